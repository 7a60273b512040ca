// The shares of a campaign's stations that a job array's tasks take: every
// station in exactly one share, the same split whatever the order of the
// files, shares balanced within the largest station, and K/N as read from
// the command line.
#include "station_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

namespace vesk::tool {
namespace {

struct SPLIT_CASE {
    const char* what;
    std::vector<STATION_BYTES> stations;
    int parts;
    std::vector<int> expected;  // each station's share, in the order given
};

const std::vector<SPLIT_CASE> split_cases = {
    {"one part takes every station", {{"AAA", 5}, {"BBB", 7}, {"CCC", 0}}, 1, {0, 0, 0}},
    {"largest first, each to the lightest share", {{"AAA", 10}, {"BBB", 30}, {"CCC", 20}, {"DDD", 5}}, 2,
     {1, 0, 1, 0}},
    {"equal sizes by code", {{"DDD", 4}, {"CCC", 4}, {"BBB", 4}, {"AAA", 4}}, 2, {1, 0, 1, 0}},
    {"more parts than stations leaves the last empty", {{"ONE", 3}, {"TWO", 2}}, 4, {0, 1}},
    {"one giant and many small", {{"BIG", 1000}, {"S1", 100}, {"S2", 100}, {"S3", 100}, {"S4", 100}}, 2,
     {0, 1, 1, 1, 1}},
    {"stations of no bytes weigh nothing: all to the first share", {{"E1", 0}, {"E2", 0}, {"E3", 0}}, 3, {0, 0, 0}},
    {"three ways", {{"A", 9}, {"B", 8}, {"C", 7}, {"D", 6}, {"E", 5}, {"F", 4}}, 3, {0, 1, 2, 2, 1, 0}},
    {"no stations", {}, 3, {}},
};

// What every split must be: one share per station, within 0 .. parts - 1,
// and no share more than the largest station above any other.
void expect_whole_and_balanced(const std::vector<STATION_BYTES>& stations, int parts, const std::vector<int>& share,
                               const std::string& what) {
    ASSERT_EQ(share.size(), stations.size()) << what;
    std::vector<int64_t> load(static_cast<std::size_t>(parts), 0);
    int64_t largest = 0;
    for (std::size_t s = 0; s < stations.size(); ++s) {
        ASSERT_GE(share[s], 0) << what;
        ASSERT_LT(share[s], parts) << what;
        load[share[s]] += stations[s].bytes;
        largest = std::max(largest, stations[s].bytes);
    }
    const auto [lightest, heaviest] = std::minmax_element(load.begin(), load.end());
    EXPECT_LE(*heaviest - *lightest, largest) << what;
}

TEST(StationParts, SplitsAsTheTableSays) {
    for (const SPLIT_CASE& c : split_cases) {
        const std::vector<int> share = share_of_stations(c.stations, c.parts);
        EXPECT_EQ(share, c.expected) << c.what;
        expect_whole_and_balanced(c.stations, c.parts, share, c.what);
    }
}

// Generated campaigns: sizes spread over three orders of magnitude, some
// equal; the split of a shuffled list gives each station the same share.
TEST(StationParts, TheSameSplitWhateverTheOrder) {
    std::mt19937 random(2025);
    for (int campaign = 0; campaign < 40; ++campaign) {
        std::vector<STATION_BYTES> stations;
        const int count = 1 + campaign % 17;
        for (int s = 0; s < count; ++s)
            stations.push_back({"S" + std::to_string(s),
                                static_cast<int64_t>(random() % 3 == 0 ? 5000 : random() % 100000 + 1)});
        for (int parts = 1; parts <= 6; ++parts) {
            const std::string what = std::to_string(count) + " stations in " + std::to_string(parts) + " parts";
            const std::vector<int> share = share_of_stations(stations, parts);
            expect_whole_and_balanced(stations, parts, share, what);
            std::map<std::string, int> share_of;
            for (std::size_t s = 0; s < stations.size(); ++s) share_of[stations[s].code] = share[s];
            std::vector<STATION_BYTES> shuffled = stations;
            std::shuffle(shuffled.begin(), shuffled.end(), random);
            const std::vector<int> again = share_of_stations(shuffled, parts);
            for (std::size_t s = 0; s < shuffled.size(); ++s)
                EXPECT_EQ(again[s], share_of[shuffled[s].code]) << what << ", station " << shuffled[s].code;
        }
    }
}

// Files by station: each file in exactly one part, a station's files all in
// one, the stations weighed by the sum of their files.
TEST(StationParts, FilesGoWithTheirStation) {
    const std::vector<STATION_BYTES> files = {{"AAA", 40}, {"BBB", 25}, {"AAA", 1}, {"CCC", 30},
                                              {"BBB", 25}, {"DDD", 12}, {"CCC", 0}, {"EEE", 3}};
    // Station sizes: BBB 50, AAA 41, CCC 30, DDD 12, EEE 3.
    const std::map<int, std::vector<std::set<std::string>>> expected_stations = {
        {1, {{"AAA", "BBB", "CCC", "DDD", "EEE"}}},
        {2, {{"BBB", "DDD", "EEE"}, {"AAA", "CCC"}}},
        {3, {{"BBB"}, {"AAA", "EEE"}, {"CCC", "DDD"}}},
        {4, {{"BBB"}, {"AAA"}, {"CCC"}, {"DDD", "EEE"}}},
    };
    for (const auto& [count, shares] : expected_stations) {
        std::vector<int> parts_of_file(files.size(), 0);
        for (int index = 0; index < count; ++index) {
            const std::vector<bool> in_part = files_in_part(files, {index, count});
            ASSERT_EQ(in_part.size(), files.size());
            std::set<std::string> stations;
            for (std::size_t f = 0; f < files.size(); ++f)
                if (in_part[f]) {
                    ++parts_of_file[f];
                    stations.insert(files[f].code);
                }
            EXPECT_EQ(stations, shares[index]) << "part " << index << "/" << count;
        }
        for (std::size_t f = 0; f < files.size(); ++f)
            EXPECT_EQ(parts_of_file[f], 1) << "file " << f << " of " << files[f].code << " in " << count << " parts";
    }
}

struct PART_TEXT_CASE {
    const char* text;
    bool read;
    PART part;
    const char* error;  // a piece of the error, when not read
};

TEST(StationParts, ReadsTaskKOfN) {
    const PART_TEXT_CASE cases[] = {
        {"0/1", true, {0, 1}, ""},
        {"3/4", true, {3, 4}, ""},
        {"0/100000", true, {0, 100000}, ""},
        {"12/013", true, {12, 13}, ""},
        {"4/4", false, {}, "task 4 of 4 does not exist; tasks are counted from 0 to 3"},
        {"0/0", false, {}, "is not K/N"},
        {"1", false, {}, "'1' is not K/N"},
        {"-1/4", false, {}, "is not K/N"},
        {"1/+4", false, {}, "is not K/N"},
        {" 1/4", false, {}, "is not K/N"},
        {"1/4/5", false, {}, "is not K/N"},
        {"0/100001", false, {}, "N at most 100000"},
        {"0/99999999999", false, {}, "is not K/N"},
        {"/4", false, {}, "is not K/N"},
        {"", false, {}, "is not K/N"},
    };
    for (const PART_TEXT_CASE& c : cases) {
        PART part{-7, -7};
        std::string error;
        EXPECT_EQ(read_part(c.text, part, error), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(part.index, c.part.index) << c.text;
            EXPECT_EQ(part.count, c.part.count) << c.text;
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
            EXPECT_EQ(part.index, -7) << c.text << ": a part not read is left as it was";
        }
    }
}

}  // namespace
}  // namespace vesk::tool
