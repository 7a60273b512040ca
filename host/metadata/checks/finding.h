// A finding about a campaign's station metadata, in the columns of the
// report data centres get from EarthScope's stationxml-validator
// (RuleId,Type,Network,Station,Channel,Location,StartDate,EndDate,Message),
// so that a user can lay ours beside theirs; and the ways vesk prints them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vesk::metadata {

enum class FINDING_TYPE {
    error,    // a data centre refuses it, or a client computes wrong amplitudes from it
    warning,  // worth a look; the metadata still pass
};

struct FINDING {
    std::string rule;  // the validator's rule number where the meaning is the same ("403"), else ours ("D1")
    FINDING_TYPE type = FINDING_TYPE::error;
    std::string network, station, channel, location;  // empty where the finding is about a level above
    std::string start_date, end_date;                 // FDSN times of what it is about; empty when open or none
    std::string message;
};

const char* finding_type_text(FINDING_TYPE type);  // "Error", "Warning"

// "RuleId,Type,Network,Station,Channel,Location,StartDate,EndDate,Message"
extern const char* const findings_csv_header;

// One finding as a CSV row (no line end): fields holding a comma, a quote
// or a line end are quoted, quotes doubled.
std::string finding_csv_row(const FINDING& finding);

// The header and one row a finding, each line ending in "\n".
std::string findings_csv(const std::vector<FINDING>& findings);

// How many findings there are of each type: "2 errors, 1 warning"; "no
// findings" for none.
std::string findings_count_text(const std::vector<FINDING>& findings);

// What the server prints at its start instead of a line per finding: the
// count, the first `first_n` findings (errors first, each as "Error 421
// 7A.ALPHA..HHZ: message"), and where to see the rest. Empty without
// findings.
std::vector<std::string> summarise_findings(const std::vector<FINDING>& findings, std::size_t first_n);

}  // namespace vesk::metadata
