// Findings printed: CSV rows, counts and the server's summary.
#include "finding.h"

#include <algorithm>

namespace vesk::metadata {

// The names stand in the order in which finding_csv_row fills its fields, with Channel before
// Location; a column moved here must be moved there too.
const char* const findings_csv_header = "RuleId,Type,Network,Station,Channel,Location,StartDate,EndDate,Message";

const char* finding_type_text(FINDING_TYPE type) { return type == FINDING_TYPE::error ? "Error" : "Warning"; }

namespace {

// Text without a comma, quote or line end passes through unchanged, so an empty field stays empty.
// Otherwise say "N" becomes "say ""N""": one quote opens, each inner one is doubled, one closes.
std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string counted(std::size_t count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// "7A.ALPHA..HHZ", "7A.ALPHA", "7A": down to the level the finding is about.
std::string where(const FINDING& finding) {
    // Location goes before channel here, and an empty location still gets its dot, which makes the
    // two dots of 7A.ALPHA..HHZ. With all the codes empty the text is empty, and
    // summarise_findings then leaves the place out.
    std::string text = finding.network;
    if (!finding.station.empty()) text += "." + finding.station;
    if (!finding.channel.empty()) text += "." + finding.location + "." + finding.channel;
    return text;
}

}  // namespace

std::string finding_csv_row(const FINDING& finding) {
    const std::vector<std::string> fields = {finding.rule,       finding_type_text(finding.type),
                                             finding.network,    finding.station,
                                             finding.channel,    finding.location,
                                             finding.start_date, finding.end_date,
                                             finding.message};
    std::string row;
    // Empty fields are written as well, so a row holds eight separating commas and its columns
    // stay under the header's.
    for (std::size_t i = 0; i < fields.size(); ++i) row += (i ? "," : "") + csv_field(fields[i]);
    return row;
}

std::string findings_csv(const std::vector<FINDING>& findings) {
    std::string text = std::string(findings_csv_header) + "\n";
    for (const FINDING& finding : findings) text += finding_csv_row(finding) + "\n";
    return text;
}

std::string findings_count_text(const std::vector<FINDING>& findings) {
    if (findings.empty()) return "no findings";
    const std::size_t errors = static_cast<std::size_t>(std::count_if(
        findings.begin(), findings.end(), [](const FINDING& finding) { return finding.type == FINDING_TYPE::error; }));
    const std::size_t warnings = findings.size() - errors;
    if (errors && warnings) return counted(errors, "error") + ", " + counted(warnings, "warning");
    return errors ? counted(errors, "error") : counted(warnings, "warning");
}

std::vector<std::string> summarise_findings(const std::vector<FINDING>& findings, std::size_t first_n) {
    if (findings.empty()) return {};
    // Sorting pointers leaves the caller's list in its own order and copies no finding.
    std::vector<const FINDING*> ordered;
    for (const FINDING& finding : findings) ordered.push_back(&finding);
    // The stable sort keeps findings of one type in the order the caller gave them; two errors
    // compare as equal, as the sort needs.
    std::stable_sort(ordered.begin(), ordered.end(), [](const FINDING* a, const FINDING* b) {
        return a->type == FINDING_TYPE::error && b->type != FINDING_TYPE::error;
    });
    std::vector<std::string> lines = {"station metadata: " + findings_count_text(findings)};
    // With 5 findings and first_n 3 the result is five lines: the count, three findings and "...
    // and 2 more". A first_n above the number of findings shows them all.
    const std::size_t shown = std::min(first_n, ordered.size());
    for (std::size_t i = 0; i < shown; ++i) {
        const FINDING& finding = *ordered[i];
        const std::string place = where(finding);
        lines.push_back("  " + std::string(finding_type_text(finding.type)) + " " + finding.rule +
                        (place.empty() ? "" : " " + place) + ": " + finding.message);
    }
    if (shown < ordered.size())
        lines.push_back("  ... and " + std::to_string(ordered.size() - shown) +
                        " more: run vesk stations for the rest");
    else
        lines.push_back("  vesk stations prints them with the merged StationXML");
    return lines;
}

}  // namespace vesk::metadata
