// SEED names: station codes from file names, band codes from sample rates,
// the limits of every code, and the errors a user sees for bad ones.
#include "seed_names.h"

#include <gtest/gtest.h>

namespace vesk::streams {
namespace {

// Checks the naming functions with tables of inputs and expected answers, from the single rules up
// to the whole name. The first three tests take the station code from a path, the band letter from
// a rate and the validity of a code separately. The last two go through NAME_OPTIONS: check_names
// answers an empty text or a message, and stream_name joins options, path, rate and channel number
// into a name or fails with an error.
TEST(SeedNames, StationCodesComeFromTheFileStem) {
    const struct {
        const char* path;
        const char* station;
    } cases[] = {
        {"examples/station.001", "STATI"}, {"day.001", "DAY"},        {"A/b-c_d.012", "BCD"},
        {"x.y.001", "XY"},                 {"ÄÖ9z.001", "9Z"},        {"___.001", ""},
        {"folder.001/ST01.005", "ST01"},
    };
    // The last extension goes, other characters than ASCII letters and digits are dropped, and the
    // rest is upper-cased and cut to five: "station.001" gives STATI, "x.y.001" gives XY.
    for (const auto& c : cases) EXPECT_EQ(station_from_path(c.path), c.station) << c.path;
}

TEST(SeedNames, BandCodesFollowTheSampleRate) {
    const struct {
        double rate;
        char band;
    } cases[] = {
        {35791394, 'J'}, {5000, 'J'}, {4999.98, 'F'}, {1000, 'F'}, {999.98, 'C'}, {250, 'C'},
        {249.98, 'H'},   {100, 'H'},  {80, 'H'},      {79.98, 'B'}, {20, 'B'},     {10, 'B'},
        {9.98, 'M'},     {61 / 60.0, 'M'}, {1, 'L'},  {59 / 60.0, 'V'}, {0.1, 'V'}, {1 / 60.0, 'U'},
    };
    // Lower bounds belong to the faster band: 80 is H, 79.98 is B. Around 1 Hz, 61/60 is M, 1 is L
    // and 59/60 is V.
    for (const auto& c : cases) EXPECT_EQ(band_code(c.rate), c.band) << c.rate;
    EXPECT_EQ(default_channel_code(100, 1), "HH1");
    EXPECT_EQ(default_channel_code(20, 8), "BH8");
}

TEST(SeedNames, CodesKeepSeedsLimits) {
    const struct {
        CODE kind;
        const char* code;
        bool valid;
    } cases[] = {
        {CODE::network, "XX", true},   {CODE::network, "X", true},     {CODE::network, "XXX", false},
        {CODE::network, "", false},    {CODE::network, "xx", false},   {CODE::station, "ABCDE", true},
        {CODE::station, "ABCDEF", false}, {CODE::station, "", false},  {CODE::station, "A B", false},
        {CODE::location, "", true},    {CODE::location, "00", true},   {CODE::location, "000", false},
        {CODE::location, "-1", false}, {CODE::channel, "HHZ", true},   {CODE::channel, "HHZZ", false},
        {CODE::channel, "", false},    {CODE::channel, "hhz", false},
    };
    // Location is the one kind whose code may be empty.
    for (const auto& c : cases) EXPECT_EQ(valid_code(c.kind, c.code), c.valid) << code_name(c.kind) << " " << c.code;
}

TEST(SeedNames, BadNamesAreReportedByOptionAndCode) {
    NAME_OPTIONS names;
    EXPECT_EQ(check_names(names), "");
    names.channels = {"HHZ", "HHn"};
    EXPECT_EQ(check_names(names),
              "--channels: 'HHn' is not a channel code (upper-case letters and digits, 1 to 3 characters)");
    names.channels.clear();
    names.station = "TOOLONG";
    EXPECT_EQ(check_names(names),
              "--station: 'TOOLONG' is not a station code (upper-case letters and digits, 1 to 5 characters)");
    names.station.reset();
    // Unset passed above, but a network set to empty text is checked and refused.
    names.network = "";
    EXPECT_NE(check_names(names).find("--network: ''"), std::string::npos);
}

TEST(SeedNames, StreamNamesTakeTheDefaultsOrWhatWasGiven) {
    NAME_OPTIONS names;
    STREAM_NAME name;
    std::string error;
    ASSERT_TRUE(stream_name(names, "data/stat1.001", 100, 3, 2, name, error));
    // Channel 2 of 3 ends the default code; the empty location leaves two dots together.
    EXPECT_EQ(name.text(), "XX.STAT1..HH2");

    names.network = "7A";
    names.station = "KIRU";
    names.location = "00";
    names.channels = {"HHZ", "HHN", "HHE"};
    ASSERT_TRUE(stream_name(names, "data/stat1.001", 100, 3, 3, name, error));
    EXPECT_EQ(name.text(), "7A.KIRU.00.HHE");

    // The code count must equal the channel count, although channel 1 has a code here.
    EXPECT_FALSE(stream_name(names, "data/stat1.001", 100, 2, 1, name, error));
    EXPECT_EQ(error, "data/stat1.001: --channels gives 3 codes for 2 channels");
    // Fresh options drop KIRU, so the station must come from "__", which leaves nothing.
    names = NAME_OPTIONS{};
    EXPECT_FALSE(stream_name(names, "data/__.001", 100, 1, 1, name, error));
    EXPECT_EQ(error, "data/__.001: no station code can be made from the file's name; give --station");
}

}  // namespace
}  // namespace vesk::streams
