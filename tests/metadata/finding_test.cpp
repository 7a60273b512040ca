// Findings as vesk prints them: CSV rows in the validator's columns, their
// counts, and the summary the server prints at its start.
#include <gtest/gtest.h>

#include "finding.h"

namespace vesk::metadata {
namespace {

// Network, station, empty location code and start are fixed, so a case sets just what it tests.
// The initialiser is positional and follows the order of the CSV columns.
FINDING finding(const std::string& rule, FINDING_TYPE type, const std::string& message,
                const std::string& channel = "HHZ") {
    return {rule, type, "7A", "ALPHA", channel, "", "2025-12-22T00:00:00.000000Z", "", message};
}

TEST(FindingCsv, QuotesWhatWouldSplitAField) {
    struct CASE {
        std::string message, row;
    };
    // A comma, a double quote or a line break puts the message in quotes, and a double quote
    // inside it is written twice. The line break itself stays in the field.
    const std::vector<CASE> cases = {
        {"plain words", "403,Error,7A,ALPHA,HHZ,,2025-12-22T00:00:00.000000Z,,plain words"},
        {"a, b", "403,Error,7A,ALPHA,HHZ,,2025-12-22T00:00:00.000000Z,,\"a, b\""},
        {"takes 'counts' \"here\"", "403,Error,7A,ALPHA,HHZ,,2025-12-22T00:00:00.000000Z,,\"takes 'counts' \"\"here\"\"\""},
        {"two\nlines", "403,Error,7A,ALPHA,HHZ,,2025-12-22T00:00:00.000000Z,,\"two\nlines\""},
    };
    for (const CASE& c : cases) EXPECT_EQ(finding_csv_row(finding("403", FINDING_TYPE::error, c.message)), c.row);
    // With no findings the header line is still written.
    EXPECT_EQ(findings_csv({}), "RuleId,Type,Network,Station,Channel,Location,StartDate,EndDate,Message\n");
}

TEST(FindingCounts, NameEachType) {
    const FINDING e = finding("D1", FINDING_TYPE::error, "x"), w = finding("332", FINDING_TYPE::warning, "y");
    // Errors are named first although the last case begins with the warning, and a type without
    // findings is left out.
    const std::vector<std::pair<std::vector<FINDING>, std::string>> cases = {
        {{}, "no findings"}, {{e}, "1 error"}, {{w, w}, "2 warnings"}, {{w, e, e}, "2 errors, 1 warning"}};
    for (const auto& [findings, text] : cases) EXPECT_EQ(findings_count_text(findings), text);
}

TEST(FindingSummary, ShowsErrorsFirstAndPointsToTheRest) {
    const std::vector<FINDING> findings = {finding("332", FINDING_TYPE::warning, "Azimuth 40", "HHN"),
                                           finding("D1", FINDING_TYPE::error, "data outside"),
                                           finding("D6", FINDING_TYPE::warning, "network XX", ""),
                                           finding("R3", FINDING_TYPE::error, "A0")};
    // Four findings with a limit of 3: errors D1 and R3 move ahead of warning 332, and D6 is the
    // one counted as left out.
    EXPECT_EQ(summarise_findings(findings, 3),
              (std::vector<std::string>{"station metadata: 2 errors, 2 warnings",
                                        "  Error D1 7A.ALPHA..HHZ: data outside", "  Error R3 7A.ALPHA..HHZ: A0",
                                        "  Warning 332 7A.ALPHA..HHN: Azimuth 40",
                                        "  ... and 1 more: run vesk stations for the rest"}));
    EXPECT_EQ(summarise_findings(findings, 10).back(), "  vesk stations prints them with the merged StationXML");
    // Element 0 is the headline, so D6, the last of four, is at 4. Its channel is empty, and the
    // name ends at the station without dots.
    EXPECT_EQ(summarise_findings(findings, 10)[4], "  Warning D6 7A.ALPHA: network XX");
    // No findings give no lines, not even a headline.
    EXPECT_TRUE(summarise_findings({}, 3).empty());
}

}  // namespace
}  // namespace vesk::metadata
