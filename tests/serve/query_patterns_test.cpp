// Matching stream codes against the patterns of a selection: the FDSN
// wildcards, letters without regard to case, the empty location, and lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "selection.h"

namespace vesk::serve {
namespace {

// Three tables of cases drive the matching: matches_pattern on one pattern, CODE_PATTERNS on a
// list, and last a STREAM_SELECTOR that tests four codes together. The first table dwells on the
// edges, where * may stand for no characters at all while ? needs exactly one.
TEST(CodePatterns, WildcardsMatchRunsAndSingleCharactersWithoutRegardToCase) {
    const struct {
        const char* pattern;
        const char* code;
        bool matches;
    } cases[] = {
        {"*", "", true},        {"*", "BHZ", true},       {"**", "", true},        {"?", "", false},
        {"?", "B", true},       {"?", "BH", false},       {"*?", "", false},       {"?*", "A", true},
        {"H?Z", "HHZ", true},   {"H?Z", "HZ", false},     {"H?Z", "HHHZ", false},  {"H?Z", "HHN", false},
        {"h?z", "HHZ", true},   {"HHZ", "hhz", true},     {"HHZ", "HHZ", true},    {"HHZ", "HHN", false},
        {"", "", true},         {"", "00", false},        {"00", "", false},       {"0*", "00", true},
        {"0*", "10", false},    {"*Z", "BHZ", true},      {"*Z", "BHN", false},    {"B*Z", "BZ", true},
        {"B*Z", "BHHZ", true},  {"B*Z", "BHZN", false},   {"*H*", "BHZ", true},    {"*H*", "BZN", false},
        {"A*B*C", "AXBXC", true}, {"A*B*C", "AXBXD", false}, {"*AB", "AAB", true}, {"*ABC", "ABABC", true},
        {"*A?C", "AAABC", true}, {"AB", "ABC", false},     {"ABC", "AB", false},    {"?*?", "AB", true},
        {"?*?", "A", false},    {"*?*?*", "AB", true},
    };
    // The row *ABC on ABABC asks for going back: the first AB fits, then A stands where C is
    // wanted, and only a later start for ABC reaches the end.
    for (const auto& c : cases)
        EXPECT_EQ(matches_pattern(c.pattern, c.code), c.matches) << c.pattern << " on " << c.code;
}

// An empty list and a list holding the empty string differ: the first accepts ANY, the second only
// the empty code.
TEST(CodePatterns, AListMatchesWhenOnePatternDoesAndNoPatternMatchesEveryCode) {
    const struct {
        std::vector<std::string> patterns;
        const char* code;
        bool matches;
    } cases[] = {
        {{}, "", true},           {{}, "ANY", true},        {{""}, "", true},        {{""}, "00", false},
        {{"", "00"}, "", true},   {{"", "00"}, "00", true}, {{"", "00"}, "10", false}, {{"H?Z", "*N"}, "HHZ", true},
        {{"H?Z", "*N"}, "BHN", true}, {{"H?Z", "*N"}, "BHE", false},
    };
    for (const auto& c : cases) EXPECT_EQ(CODE_PATTERNS{c.patterns}.matches(c.code), c.matches) << c.code;

    // The station patterns stay unset, so ANY and OTHER both pass. Each EXPECT_FALSE below breaks
    // just one of the other three codes.
    STREAM_SELECTOR selector;
    selector.network.patterns = {"XX"};
    selector.location.patterns = {""};
    selector.channel.patterns = {"HH?"};
    EXPECT_TRUE(selector.matches("XX", "ANY", "", "HHZ"));
    EXPECT_TRUE(selector.matches("xx", "OTHER", "", "hhn"));
    EXPECT_FALSE(selector.matches("YY", "ANY", "", "HHZ"));
    EXPECT_FALSE(selector.matches("XX", "ANY", "00", "HHZ"));
    EXPECT_FALSE(selector.matches("XX", "ANY", "", "BHZ"));
}

}  // namespace
}  // namespace vesk::serve
