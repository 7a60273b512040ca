// The scan's reports: the JSON of a generated campaign checked field by
// field, and the text report's lines and table.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "archive_scan.h"
#include "report_json.h"
#include "report_text.h"
#include "scan/scan_fixture.h"

namespace vesk::scan {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using nlohmann::ordered_json;
using vesk::testing::TEMP_FOLDER;

// Takes both spellings of an instant by hand, so the UTC text is checked and not merely converted
// again. ordered_json compares keys in their order too, so "utc" has to come before "us".
ordered_json time_of(int64_t us, const char* utc) { return {{"utc", utc}, {"us", us}}; }

// ALPHA, BETA (two files, one in a subfolder), a file that is no recording
// and two that the filter leaves out.
struct CAMPAIGN {
    TEMP_FOLDER folder;
    // Indexed by file number less one, not by time: alpha[5] is ALPHA.006. The paths stay as the
    // writer returned them, because the reports are compared with them as text.
    std::vector<std::string> alpha;
    std::string beta_1, beta_2, junk;

    CAMPAIGN() {
        const std::string root = folder.path().string();
        alpha = write_alpha(root);
        beta_1 = write_recording(root, "BETA.001", minutes_from(t0_ns, 5, 6000, 0x07));
        // BETA.001 ends at 00:05, where this file starts, so the two join only if the scan enters
        // the subfolder and takes the station from the file name alone.
        beta_2 = write_recording(root, "later/BETA.002", minutes_from(t0_ns + 5 * minute_ns, 5, 6000, 0x07));
        junk = folder.write("junk.001", std::vector<uint8_t>(100, 'x'));
        folder.write("notes.txt", {'h', 'i'});
        // Its block has the time of BETA's first one, so letting it through the filter would upset
        // BETA's expected files and breaks. With notes.txt it makes the two other files.
        write_recording(root, "later/BETA.trc", minutes_from(t0_ns, 1));
    }
};

TEST(ScanJson, EveryFieldOfACampaign) {
    CAMPAIGN campaign;
    const ARCHIVE_SCAN scan = scan_archive({campaign.folder.path().string()}, STATION_FROM::file_name, 4);
    const ordered_json report = report_json(scan, false);

    EXPECT_EQ(report["not_read"], ordered_json::array());
    EXPECT_EQ(report["other_files"], 2);
    // junk.001 passes the file filter but holds no block head: it is no
    // recording, and makes no station.
    ASSERT_EQ(report["stations"].size(), 2u);
    const ordered_json& alpha = report["stations"][0];
    EXPECT_EQ(alpha["station"], "ALPHA");
    EXPECT_EQ(report["stations"][1]["station"], "BETA");
    ordered_json junk;
    junk["path"] = campaign.junk;
    junk["reason"] = "not a recording";
    EXPECT_EQ(report["not_recordings"], ordered_json::array({junk}));

    EXPECT_EQ(alpha["start"], time_of(t0_us, "2025-12-22 00:00:00 UTC"));
    EXPECT_EQ(alpha["end"], time_of(t0_us + 43 * minute_us, "2025-12-22 00:43:00 UTC"));
    EXPECT_EQ(alpha["span_seconds"], 2580.0);
    // Overlapped time counts once, and the 20 ms step counts as recorded: 600 s, 180 s, 120.02 s
    // from 00:15:30, 630 s from 00:17:30.08 and 180 s from 00:40 make 1710.02 s.
    EXPECT_DOUBLE_EQ(alpha["recorded_seconds"].get<double>(), 1710.02);
    // By file number 10 + 7 + 5 + 3 + 2 + 3 + 3: blocks without a valid time count, the cut one in
    // ALPHA.005 does not.
    EXPECT_EQ(alpha["blocks"], 33);
    EXPECT_EQ(alpha["sample_rates_hz"], ordered_json::parse("[10.0, 20.0]"));
    EXPECT_EQ(alpha["channels"], ordered_json::parse("[1, 3]"));

    const std::string& a = campaign.alpha[0];
    const std::string& b = campaign.alpha[1];
    const std::string& c = campaign.alpha[2];
    // An overlap runs from the start of the later block to the end of the one before: a block
    // ending at 00:18:30.08 and the next starting at 00:18:00.08 give 30 s. The 20 ms step at
    // 00:16:30 must not appear here.
    const ordered_json breaks = ordered_json::array({
        {{"kind", "gap"},
         {"start", time_of(t0_us + 600000000, "2025-12-22 00:10:00 UTC")},
         {"end", time_of(t0_us + 630000000, "2025-12-22 00:10:30 UTC")},
         {"seconds", 30.0},
         {"file_before", a},
         {"file_after", b}},
        {{"kind", "gap"},
         {"start", time_of(t0_us + 810000000, "2025-12-22 00:13:30 UTC")},
         {"end", time_of(t0_us + 930000000, "2025-12-22 00:15:30 UTC")},
         {"seconds", 120.0},
         {"file_before", b},
         {"file_after", b}},
        {{"kind", "gap"},
         {"start", time_of(t0_us + 1050020000, "2025-12-22 00:17:30.020000 UTC")},
         {"end", time_of(t0_us + 1050080000, "2025-12-22 00:17:30.080000 UTC")},
         {"seconds", 0.06},
         {"file_before", b},
         {"file_after", b}},
        {{"kind", "overlap"},
         {"start", time_of(t0_us + 1080080000, "2025-12-22 00:18:00.080000 UTC")},
         {"end", time_of(t0_us + 1110080000, "2025-12-22 00:18:30.080000 UTC")},
         {"seconds", 30.0},
         {"file_before", b},
         {"file_after", b}},
        {{"kind", "overlap"},
         {"start", time_of(t0_us + 1080080000, "2025-12-22 00:18:00.080000 UTC")},
         {"end", time_of(t0_us + 1140080000, "2025-12-22 00:19:00.080000 UTC")},
         {"seconds", 60.0},
         {"file_before", b},
         {"file_after", c}},
        {{"kind", "gap"},
         {"start", time_of(t0_us + 1680080000, "2025-12-22 00:28:00.080000 UTC")},
         {"end", time_of(t0_us + 2400000000, "2025-12-22 00:40:00 UTC")},
         {"seconds", 719.92},
         {"file_before", campaign.alpha[4]},
         {"file_after", campaign.alpha[6]}},
    });
    EXPECT_EQ(alpha["gaps_and_overlaps"], breaks) << alpha["gaps_and_overlaps"].dump(1);

    // Both changes fall where one file joins the next without a gap, so they are listed apart from
    // the breaks. An entry gives rate and channels even when only one of them differs.
    const ordered_json changes = ordered_json::array({
        {{"kind", "sample rate change"},
         {"at", time_of(t0_us + 1380080000, "2025-12-22 00:23:00.080000 UTC")},
         {"file", campaign.alpha[3]},
         {"sample_rate_hz", {{"before", 10.0}, {"after", 20.0}}},
         {"channels", {{"before", 1}, {"after", 1}}}},
        {{"kind", "channel count change"},
         {"at", time_of(t0_us + 1560080000, "2025-12-22 00:26:00.080000 UTC")},
         {"file", campaign.alpha[4]},
         {"sample_rate_hz", {{"before", 20.0}, {"after", 20.0}}},
         {"channels", {{"before", 1}, {"after", 3}}}},
    });
    EXPECT_EQ(alpha["changes"], changes);

    // Lists blocks whose time was worked out from a neighbour in the same file. ALPHA.006 has no
    // valid time to count from, so it is reported as untimed instead.
    const ordered_json questionable = ordered_json::array({
        {{"file", a},
         {"kind", "counted back"},
         {"blocks", 2},
         {"start", time_of(t0_us, "2025-12-22 00:00:00 UTC")},
         {"end", time_of(t0_us + 120000000, "2025-12-22 00:02:00 UTC")}},
        {{"file", campaign.alpha[6]},
         {"kind", "following"},
         {"blocks", 1},
         {"start", time_of(t0_us + 2460000000, "2025-12-22 00:41:00 UTC")},
         {"end", time_of(t0_us + 2520000000, "2025-12-22 00:42:00 UTC")}},
    });
    EXPECT_EQ(alpha["questionable"], questionable);
    EXPECT_EQ(alpha["summary"], ordered_json::parse(R"({"files": 7, "gaps": 4, "overlaps": 2, "damaged": 1,
        "untimed": 1, "past_plugin_reach": 0, "skipped": 1})"));

    // Files in time order; three of them field by field.
    ASSERT_EQ(alpha["files"].size(), 7u);
    // A block here is 80 bytes of head and 600 samples of 3 bytes. The walk's end is counted from
    // 1, so after 18800 bytes it is byte 18801.
    const ordered_json first = {
        {"path", a},
        {"bytes", 10 * (80 + 1800)},
        {"blocks", 10},
        {"start", time_of(t0_us, "2025-12-22 00:00:00 UTC")},
        {"end", time_of(t0_us + 600000000, "2025-12-22 00:10:00 UTC")},
        {"sample_rates_hz", {10.0}},
        {"channels", {1}},
        {"counted_back_blocks", 2},
        {"following_blocks", 0},
        {"untimed", false},
        {"damaged", false},
        {"walk_end", {{"reason", "end of file"}, {"byte", 10 * (80 + 1800) + 1}}},
        {"past_plugin_reach", nullptr},
        {"plugin_skips", nullptr},
    };
    EXPECT_EQ(alpha["files"][0], first);
    const ordered_json& damaged = alpha["files"][4];
    EXPECT_EQ(damaged["path"], campaign.alpha[4]);
    EXPECT_EQ(damaged["blocks"], 2);
    EXPECT_EQ(damaged["damaged"], true);
    // Two whole blocks of 10880 bytes take 21760, so the cut one begins at byte 21761, counted
    // from 1.
    EXPECT_EQ(damaged["walk_end"], ordered_json({{"reason", "a data block cut"}, {"byte", 21761}}));
    EXPECT_EQ(damaged["end"], time_of(t0_us + 1680080000, "2025-12-22 00:28:00.080000 UTC"));
    // With no start to sort by, ALPHA.006 comes after ALPHA.007.
    const ordered_json& untimed = alpha["files"][6];
    EXPECT_EQ(untimed["path"], campaign.alpha[5]);
    EXPECT_EQ(untimed["start"], nullptr);
    EXPECT_EQ(untimed["end"], nullptr);
    EXPECT_EQ(untimed["untimed"], true);
    EXPECT_EQ(untimed["plugin_skips"], "no block head carries a valid time");

    // BETA joins its subfolder's file without a break.
    const ordered_json& beta = report["stations"][1];
    EXPECT_EQ(beta["files"][0]["path"], campaign.beta_1);
    EXPECT_EQ(beta["files"][1]["path"], campaign.beta_2);
    EXPECT_EQ(beta["gaps_and_overlaps"], ordered_json::array());
    EXPECT_EQ(beta["recorded_seconds"], 600.0);
    EXPECT_EQ(beta["sample_rates_hz"], ordered_json::parse("[100.0]"));

    // The short answer: spans and breaks alone.
    const ordered_json short_answer = report_json(scan, true);
    // Comparing the whole object also checks that the short form carries no other field.
    EXPECT_EQ(short_answer["stations"][0],
              ordered_json({{"station", "ALPHA"}, {"start", alpha["start"]}, {"end", alpha["end"]},
                            {"gaps_and_overlaps", breaks}}));
}

TEST(ScanJson, UnreadablePathsAreListedWithTheirReasons) {
    TEMP_FOLDER folder;
    const std::string a = write_recording(folder.path().string(), "A.001", minutes_from(t0_ns, 1));
    const std::string missing = (folder.path() / "gone").string();
    // One good file among bad paths: the failures do not stop the scan, are listed in the order
    // given, and make all_read() false while A still becomes a station.
    const ARCHIVE_SCAN scan = scan_archive({a, missing, folder.path().string() + "/x.001"},
                                           STATION_FROM::file_name, 2);
    EXPECT_FALSE(scan.all_read());
    const ordered_json report = report_json(scan, false);
    ASSERT_EQ(report["not_read"].size(), 2u);
    EXPECT_EQ(report["not_read"][0], ordered_json({{"path", missing}, {"reason", "no such file or folder"}}));
    EXPECT_EQ(report["not_read"][1]["path"], folder.path().string() + "/x.001");
    EXPECT_EQ(report["stations"].size(), 1u);
}

// getline yields no empty last element for a closing line break, which matters to the tests that
// count lines or index from the end. Blank lines in between are kept.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Compares whole lines, so indentation and column spacing count, and a wanted text inside a longer
// line is not found.
bool has_line(const std::vector<std::string>& lines, const std::string& wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

TEST(ScanText, StationsWithTheirBreaksAndTroublesThenATable) {
    CAMPAIGN campaign;
    const ARCHIVE_SCAN scan = scan_archive({campaign.folder.path().string()}, STATION_FROM::file_name, 4);
    const std::vector<std::string> lines = lines_of(report_text(scan, false));
    const std::string& b = campaign.alpha[1];
    // The lines may stand in any order here. The share is cut, not rounded: 1710.02 s of 2580 s is
    // 66.28 %, shown as 66.2.
    for (const std::string& wanted : std::vector<std::string>{
             "ALPHA: 7 files",
             "  span         2025-12-22 00:00:00 UTC to 2025-12-22 00:43:00 UTC (00:43:00)",
             "  recorded     00:28:30.02 (66.2 %) in 33 blocks",
             "  rates        10 Hz, 20 Hz",
             "  rate change  10 Hz to 20 Hz at 2025-12-22 00:23:00.080000 UTC in " + campaign.alpha[3],
             "  gap          2025-12-22 00:17:30.020000 UTC to 2025-12-22 00:17:30.080000 UTC (00:00:00.06) in " + b,
             "  overlap      2025-12-22 00:18:00.080000 UTC to 2025-12-22 00:19:00.080000 UTC (00:01:00) between " +
                 b + " and " + campaign.alpha[2],
             "  damaged      " + campaign.alpha[4] + ": a data block cut at byte 21761, after 2 whole blocks",
             "  untimed      " + campaign.alpha[5] + ": 3 blocks, no head carries a valid time",
             campaign.junk + ": not a recording",
             "2 other files in the folders do not pass the file filter *.0?? to *.9??",
         })
        EXPECT_TRUE(has_line(lines, wanted)) << "no line: " << wanted;

    // The table closes the report, one row per station in order.
    ASSERT_GE(lines.size(), 3u);
    // The last three lines are the header, ALPHA and BETA. The assertion above keeps this unsigned
    // subtraction from wrapping round.
    const std::size_t table = lines.size() - 3;
    EXPECT_EQ(lines[table].rfind("station  files  from (UTC)", 0), 0u) << lines[table];
    // The table drops the fraction of the recorded length: 00:28:30.02 becomes 00:28:30.
    EXPECT_EQ(lines[table + 1],
              "ALPHA        7  2025-12-22 00:00:00  2025-12-22 00:43:00      00:28:30   66.2     4         2"
              "        1        1           0        1");
    EXPECT_EQ(lines[table + 2].rfind("BETA         2  2025-12-22 00:00:00  2025-12-22 00:10:00", 0), 0u);

    const std::vector<std::string> short_lines = lines_of(report_text(scan, true));
    // ALPHA's heading, its six breaks, BETA's heading at index 7 and one line after it.
    EXPECT_EQ(short_lines.size(), 1 + 6 + 1 + 1u);
    EXPECT_EQ(short_lines[0], "ALPHA: 4 gaps, 2 overlaps");
    EXPECT_EQ(short_lines[7], "BETA: 0 gaps, 0 overlaps");
}

TEST(ScanText, LengthsAndTimes) {
    EXPECT_EQ(length_text(0), "00:00:00");
    EXPECT_EQ(length_text(60000), "00:00:00.06");
    // 3723 s is 1 h 2 min 3 s. The single microsecond needs all six decimals, while the 60 ms
    // above lose their trailing zeros.
    EXPECT_EQ(length_text(3723000001), "01:02:03.000001");
    EXPECT_EQ(length_text(int64_t{2} * 86400000000 + 3600000000), "2 d 01:00:00");
    EXPECT_EQ(utc_micros_text(t0_us), "2025-12-22 00:00:00 UTC");
    // A time before 1970 has to go down to the earlier second; cutting toward zero would land on
    // 00:00:00 with a negative fraction.
    EXPECT_EQ(utc_micros_text(-1), "1969-12-31 23:59:59.999999 UTC");
    // The rate is given in samples per minute: 6000 / 60 is 100 Hz, and 1 / 60 shows as 0.0166667
    // Hz.
    EXPECT_EQ(rate_text(6000), "100 Hz");
    EXPECT_EQ(rate_text(1), "0.0166667 Hz");
}

}  // namespace
}  // namespace vesk::scan
