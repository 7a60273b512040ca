// The page's endpoints in-process on an index of generated recordings: the
// station list with the scan's report, the shape of the JSON answers,
// every bad parameter's 400 naming it, 404 and 413, spectrograms and
// spectra of a recorded tone, pictures (read back pixel by pixel: the
// campaign's gap, the spectrogram's tone, what a filter takes away), the
// convert line, and the files every answer names, relative to the paths
// served.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <numbers>

#include "availability_picture.h"
#include "fdsn_query.h"
#include "fdsn_time.h"
#include "page_api.h"
#include "recording/vesk_format.h"
#include "scan/scan_fixture.h"
#include "support/png_pixels.h"
#include "spectrogram_picture.h"
#include "trace_panels.h"
#include "utc_time.h"

namespace vesk::serve {
namespace {

using nlohmann::json;
using scan::testing::minute_ns;
using scan::testing::second_ns;
using scan::testing::t0_ns;
using scan::testing::t0_us;
using vesk::testing::TEMP_FOLDER;

// A block lasts one minute, so 6000 frames are 100 samples a second.
constexpr int32_t tone_frames = 6000;  // 100 Hz
// Chosen to fall exactly on a spectral row: 12.5 * 256 / 100 is row 32 of a 256 sample window, and
// 12.5 * 1024 / 100 is bin 128 of 1024. With another value the tone would spread over neighbouring
// rows, and the exact row numbers below would no longer hold.
constexpr double tone_hz = 12.5;
constexpr double tone_amplitude = 3000;

// Blocks of one channel at 100 Hz holding a tone on an offset.
BLOCK tone_block(int64_t time_ns, int minute) {
    BLOCK block = scan::testing::block_at(time_ns, tone_frames, 0x01);
    for (int i = 0; i < tone_frames; ++i) {
        // Time runs on from the minute given, not from zero in each block, so the tone keeps its
        // phase from one block into the next.
        const double t = minute * 60.0 + i / 100.0;
        block.samples.push_back(static_cast<int32_t>(std::lround(
            -15000 + tone_amplitude * std::sin(2 * std::numbers::pi * tone_hz * t) + 40 * std::sin(2 * std::numbers::pi * 0.7 * t))));
    }
    return block;
}

// TONE: minutes 0-3 and 5-6 of a tone at 100 Hz. ALPHA: the scan's
// campaign station (gaps, overlaps, changes, counted-back and following
// blocks, a cut file, an untimed one), its first stream at 10 Hz.
struct CAMPAIGN {
    // Declared first so that the files outlive the index built over them.
    TEMP_FOLDER folder;
    std::shared_ptr<const SERVE_INDEX> index;
    std::vector<std::string> alpha;

    CAMPAIGN() {
        const std::string root = folder.path().string();
        std::vector<BLOCK> first, second;
        // The minute is given twice, as the block's time and as the tone's phase. Minute 4 is in
        // neither list, which makes the gap from 4:00 to 5:00 that many tests below look for.
        for (int m : {0, 1, 2, 3}) first.push_back(tone_block(t0_ns + m * minute_ns, m));
        for (int m : {5, 6}) second.push_back(tone_block(t0_ns + m * minute_ns, m));
        scan::testing::write_recording(root, "TONE.001", first);
        scan::testing::write_recording(root, "TONE.002", second);
        alpha = scan::testing::write_alpha(root);
        INDEX_OPTIONS options;
        options.paths = {root};
        index = build_index(options);
    }
};

// Built on first use and shared by the tests of this program from then on. Nothing may change its
// files or index; a test that removes files or needs other recordings makes a folder of its own.
const CAMPAIGN& campaign() {
    static const CAMPAIGN made;
    return made;
}

// What a call came to. For a refusal the type is empty and the body holds the error message, so
// tests can read status and body the same way in both cases.
struct CALL {
    int status = 0;
    std::string type, body;
};

// Calls the page's handler directly, with no socket or server between. With max_samples 0 the
// tests expect all 36000 samples of TONE to be answered, so 0 stands for no limit.
CALL get_from(const SERVE_INDEX& index, const std::string& path, const std::string& query, int64_t max_samples = 0) {
    PAGE_SETTINGS settings;
    settings.max_samples = max_samples;
    settings.jobs = 3;
    HTTP_REQUEST request;
    request.method = "GET";
    request.path = path;
    request.query = query;
    request.target = path + (query.empty() ? "" : "?" + query);
    // The convert answer builds its dataselect URL on this host, and the test of that answer
    // expects the same address.
    request.host = "127.0.0.1:8080";
    HTTP_ANSWER answer;
    QUERY_ERROR error;
    const OUTCOME outcome = answer_page_api(index, settings, request, answer, error);
    // An outcome other than a document leaves the answer unused; the status and message then come
    // from the error.
    if (outcome != OUTCOME::document) return {error.status, "", error.message};
    EXPECT_EQ(answer.status, 200);
    return {answer.status, answer.content_type, answer.body};
}

CALL get(const std::string& path, const std::string& query, int64_t max_samples = 0) {
    return get_from(*campaign().index, path, query, max_samples);
}

TEST(PageStations, HoldEveryStationWithItsStreamsSpansAndTheScansReport) {
    const CALL call = get("/vesk/1/stations", "");
    ASSERT_EQ(call.status, 200) << call.body;
    EXPECT_EQ(call.type, "application/json");
    const json answer = json::parse(call.body);
    for (const char* key : {"version", "built_us", "built", "max_samples", "start_us", "end_us", "start", "end",
                            "colors", "stations", "left_out"})
        EXPECT_TRUE(answer.contains(key)) << key;
    ASSERT_EQ(answer["stations"].size(), 2u);
    // The two are read by position: ALPHA comes first in the answer although TONE was written
    // first.
    const json& alpha = answer["stations"][0];
    const json& tone = answer["stations"][1];
    EXPECT_EQ(alpha["station"], "ALPHA");
    EXPECT_EQ(tone["station"], "TONE");
    EXPECT_EQ(tone["network"], "XX");
    EXPECT_EQ(tone["start_us"], t0_us);
    // Ends are exclusive: the last block starts at minute 6 and lasts to minute 7, one sample
    // period past its last sample.
    EXPECT_EQ(tone["end_us"], t0_us + 7 * 60000000LL);
    EXPECT_EQ(tone["start"], "2025-12-22T00:00:00.000000Z");
    ASSERT_EQ(tone["streams"].size(), 1u);
    const json& stream = tone["streams"][0];
    EXPECT_EQ(stream["channel"], "HH1");
    EXPECT_EQ(stream["location"], "");
    EXPECT_EQ(stream["sample_rates_hz"], json::array({100}));
    // Counts times reals_per_count are the reals the plug-in hands the host,
    // to the bit, across the whole 24-bit range.
    const double reals_per_count = stream["reals_per_count"].get<double>();
    // The list holds both ends of the signed 24-bit range and 4194305, which is 2^22 + 1 and needs
    // its lowest bit kept, so a factor that is slightly off would show.
    for (const int32_t count : {1, -1, 3, 1000, -8388608, 8388607, 4194305}) {
        // Keeps the low 24 bits of the two's complement form: -1 becomes 0xFFFFFF and -8388608
        // becomes 0x800000.
        const uint32_t stored = static_cast<uint32_t>(count) & 0xFFFFFF;
        // The lowest byte goes first: 4194305 is 0x400001 and is stored as 01 00 40.
        const uint8_t bytes[3] = {static_cast<uint8_t>(stored), static_cast<uint8_t>(stored >> 8),
                                  static_cast<uint8_t>(stored >> 16)};
        // The product is formed in double and rounded to float once, and the comparison is exact,
        // not within a tolerance.
        EXPECT_EQ(static_cast<float>(count * reals_per_count), sample_to_real(bytes)) << count;
    }
    EXPECT_EQ(stream["samples"], 6 * tone_frames);
    // A span is an array of start, end, samples and rate. Four minutes of 6000 frames give 24000
    // samples, two minutes 12000.
    EXPECT_EQ(stream["spans"], (json{{t0_us, t0_us + 4 * 60000000LL, 4 * tone_frames, 100},
                                     {t0_us + 5 * 60000000LL, t0_us + 7 * 60000000LL, 2 * tone_frames, 100}}));
    ASSERT_EQ(tone["gaps"].size(), 1u);
    EXPECT_EQ(tone["gaps"][0][0], t0_us + 4 * 60000000LL);
    EXPECT_EQ(tone["gaps"][0][1], t0_us + 5 * 60000000LL);
    EXPECT_EQ(tone["stretches"], (json{{t0_us, t0_us + 4 * 60000000LL, "data"},
                                       {t0_us + 5 * 60000000LL, t0_us + 7 * 60000000LL, "data"}}));
    EXPECT_EQ(tone["summary"]["files"], 2);

    // ALPHA as vesk scan reports it (tests/scan/scan_fixture.h).
    EXPECT_EQ(alpha["summary"], (json{{"files", 7}, {"gaps", 4}, {"overlaps", 2}, {"damaged", 1}, {"untimed", 1},
                                      {"past_plugin_reach", 0}}));
    EXPECT_EQ(alpha["gaps"].size(), 4u);
    EXPECT_EQ(alpha["overlaps"].size(), 2u);
    // Counted back: ALPHA.001's first two blocks; following: ALPHA.007's middle one.
    ASSERT_EQ(alpha["questionable"].size(), 2u);
    // A questionable entry holds start, end, number of blocks and the reason, here two blocks of
    // one minute each.
    EXPECT_EQ(alpha["questionable"][0][0], t0_us);
    EXPECT_EQ(alpha["questionable"][0][1], t0_us + 2 * 60000000LL);
    EXPECT_EQ(alpha["questionable"][0][2], 2);
    EXPECT_EQ(alpha["questionable"][0][3], "counted back");
    EXPECT_EQ(alpha["questionable"][1][3], "following");
    ASSERT_EQ(alpha["damaged"].size(), 1u);
    EXPECT_EQ(alpha["damaged"][0][0], t0_us + 28 * 60000000LL + 80000);
    // The fourth element of a damaged entry is the file, given without its folder.
    EXPECT_EQ(alpha["damaged"][0][3], "ALPHA.005");
    EXPECT_EQ(alpha["untimed"], json::array({"ALPHA.006"}));
    // Searches all stretches, because the test asks only that the damage appears among them, not
    // at which place.
    bool has_damaged_stretch = false;
    for (const json& stretch : alpha["stretches"]) has_damaged_stretch |= stretch[2] == "damaged";
    EXPECT_TRUE(has_damaged_stretch);
    // ALPHA's streams: channel 1 at 10 and 20 Hz, channels 2 and 3 only at the end.
    ASSERT_GE(alpha["streams"].size(), 3u);
    for (const json& s : alpha["streams"])
        for (const json& span : s["spans"]) {
            ASSERT_EQ(span.size(), 4u);
            EXPECT_LT(span[0].get<int64_t>(), span[1].get<int64_t>());
        }
    // The page takes its colours from this answer, so changing the palette means changing these
    // two strings as well.
    EXPECT_EQ(answer["colors"]["data"], "#306bb0");
    EXPECT_EQ(answer["colors"]["gap"], "#db1414");
}

// A campaign served by its absolute path, with a station in a subfolder
// (two files, a gap between them) and a file that is no recording, beside
// a file served on its own: every file the station list, the convert line
// and a read's error name is named relative to the path served, and no
// answer holds a folder of the server.
TEST(PageFileNames, AreRelativeToThePathsServed) {
    TEMP_FOLDER folder;
    const std::string root = folder.path().string();
    const std::string campaign_folder = root + "/campaign";
    scan::testing::write_recording(campaign_folder, "sub/DEEP.001", scan::testing::minutes_from(t0_ns, 3));
    const std::string second = scan::testing::write_recording(campaign_folder, "sub/DEEP.002",
                                                              scan::testing::minutes_from(t0_ns + 5 * minute_ns, 2));
    scan::testing::write_recording(campaign_folder, "TOP.001", scan::testing::minutes_from(t0_ns, 2));
    folder.write("campaign/notes.001", {'n', 'o', 't', 'e', 's', '\n'});
    const std::string single =
        scan::testing::write_recording(root + "/elsewhere", "ONE.001", scan::testing::minutes_from(t0_ns, 2));
    INDEX_OPTIONS options;
    // The folder is given with a trailing slash, which must not end up in the relative names or
    // shift them. The other entry is a single file, whose relative name is its bare file name.
    options.paths = {campaign_folder + "/", single};
    const auto index = build_index(options);
    // Neither the temporary folder nor any name that begins at the root.
    const std::string folder_name = folder.path().filename().string();
    // Looks for three signs of a server path: the temporary folder's name, a JSON string that
    // begins with a slash, and a slash after a blank, as an absolute path in a command or a
    // message would have it.
    const auto holds_no_folder = [&folder_name](const std::string& what, const std::string& text) {
        EXPECT_EQ(text.find(folder_name), std::string::npos) << what << ": " << text;
        EXPECT_EQ(text.find("\"/"), std::string::npos) << what << ": " << text;
        EXPECT_EQ(text.find(" /"), std::string::npos) << what << ": " << text;
    };

    const CALL stations = get_from(*index, "/vesk/1/stations", "");
    ASSERT_EQ(stations.status, 200) << stations.body;
    holds_no_folder("stations", stations.body);
    const json answer = json::parse(stations.body);
    std::map<std::string, json> by_code;
    // Sorted by station code, so the checks below do not depend on the order of stations in the
    // answer.
    for (const json& station : answer["stations"]) by_code[station["station"].get<std::string>()] = station;
    ASSERT_EQ(by_code.size(), 3u) << stations.body;
    EXPECT_EQ(by_code["DEEP"]["files"], json::array({"sub/DEEP.001", "sub/DEEP.002"}));
    ASSERT_EQ(by_code["DEEP"]["gaps"].size(), 1u);
    // After its start and end, a gap names the file before it and the file after it.
    EXPECT_EQ(by_code["DEEP"]["gaps"][0][2], "sub/DEEP.001");
    EXPECT_EQ(by_code["DEEP"]["gaps"][0][3], "sub/DEEP.002");
    EXPECT_EQ(by_code["TOP"]["files"], json::array({"TOP.001"}));
    EXPECT_EQ(by_code["ONE"]["files"], json::array({"ONE.001"}));
    ASSERT_EQ(answer["left_out"].size(), 1u);
    EXPECT_EQ(answer["left_out"][0]["path"], "notes.001");

    const CALL convert = get_from(*index, "/vesk/1/convert", "sta=DEEP");
    ASSERT_EQ(convert.status, 200) << convert.body;
    holds_no_folder("convert", convert.body);
    // The blank before -o and the newline at the end pin the whole tail of the command, so a
    // further file or a longer path would fail.
    EXPECT_NE(convert.body.find(" -o XX.DEEP.mseed sub/DEEP.001 sub/DEEP.002\n"), std::string::npos) << convert.body;

    // A file gone since it was indexed: the reads that need it say which.
    ASSERT_TRUE(std::filesystem::remove(second));
    // Only this beginning is compared. What follows the last colon is the reason the read failed,
    // and the test leaves its wording open.
    const std::string failure = "the recordings could not be read: sub/DEEP.002: ";
    // The index still lists the removed file, so planning succeeds and the failure comes only when
    // the samples are read. Both endpoints have to report it as 503, not answer with what is left.
    for (const auto& [path, query] : {std::pair{"/vesk/1/envelope", "sta=DEEP"}, std::pair{"/vesk/1/picture", "sta=DEEP"}}) {
        const CALL call = get_from(*index, path, query);
        EXPECT_EQ(call.status, 503) << path << ": " << call.body;
        EXPECT_EQ(call.body.substr(0, failure.size()), failure) << path;
        holds_no_folder(path, call.body);
    }
}

TEST(PageEnvelopeShape, IsCompactArraysOfTheColumns) {
    const CALL call = get("/vesk/1/envelope", "sta=TONE&columns=64");
    ASSERT_EQ(call.status, 200) << call.body;
    // Holds as long as no text value in the answer contains a blank itself.
    EXPECT_EQ(call.body.find(' '), std::string::npos);  // compact
    const json answer = json::parse(call.body);
    EXPECT_EQ(answer["start_us"], t0_us);
    EXPECT_EQ(answer["end_us"], t0_us + 7 * 60000000LL);
    EXPECT_EQ(answer["columns"], 64);
    EXPECT_TRUE(answer["filter"].is_null());
    ASSERT_EQ(answer["channels"].size(), 1u);
    const json& channel = answer["channels"][0];
    for (const char* key : {"network", "station", "location", "channel", "sample_rate_hz", "samples", "mode", "min", "max", "marks"})
        EXPECT_TRUE(channel.contains(key)) << key;
    EXPECT_EQ(channel["mode"], "envelope");
    EXPECT_EQ(channel["samples"], 6 * tone_frames);
    ASSERT_EQ(channel["min"].size(), 64u);
    for (std::size_t c = 0; c < 64; ++c) {
        // Columns inside the gap are null in the answer and have no numbers to compare; the loop
        // further down checks exactly which ones they are.
        if (channel["min"][c].is_null()) continue;
        EXPECT_TRUE(channel["min"][c].is_number_integer());
        EXPECT_LE(channel["min"][c].get<int>(), channel["max"][c].get<int>());
        // At 100 Hz the tone has eight samples a period and so meets its peaks exactly. The slow
        // ripple adds up to 40 counts either way, and the tolerance of 60 leaves room for it.
        EXPECT_NEAR(channel["min"][c].get<int>(), -15000 - tone_amplitude, 60);
        EXPECT_NEAR(channel["max"][c].get<int>(), -15000 + tone_amplitude, 60);
    }
    // 64 columns of 6.5625 s: the gap (240 s to 300 s) begins in column 36
    // and ends in column 45, leaving 37 to 44 empty.
    for (int c = 37; c <= 44; ++c) EXPECT_TRUE(channel["min"][c].is_null()) << c;
    // Column 36 covers 236.25 s to 242.8125 s and still holds the last 3.75 s before the gap.
    // Column 45 ends at 301.875 s and holds the first 1.875 s after it.
    EXPECT_FALSE(channel["min"][36].is_null());
    EXPECT_FALSE(channel["min"][45].is_null());
    // Each mark is a first column, a number of columns and a set of bits, 1 for data and 2 for a
    // gap, so the two columns at the gap's edges carry 3. The marks cover the width without holes:
    // 36 + 1 + 8 + 1 + 18 = 64.
    EXPECT_EQ(channel["marks"], (json{{0, 36, 1}, {36, 1, 3}, {37, 8, 2}, {45, 1, 3}, {46, 18, 1}}));
}

TEST(PageSpectrogram, TheTonesRowIsTheBrightestAndTheGapHasNoFrames) {
    // The high-pass at 1 Hz takes down the offset of -15000 counts, which is five times the tone's
    // amplitude and would compete with it for the brightest row.
    const CALL call = get("/vesk/1/spectrogram", "sta=TONE&window=256&columns=14&filter=highpass&low=1");
    ASSERT_EQ(call.status, 200) << call.body;
    const json answer = json::parse(call.body);
    // A window of 256 samples gives 256 / 2 + 1 rows, from 0 Hz up to and including 50 Hz.
    EXPECT_EQ(answer["rows"], 129);
    EXPECT_EQ(answer["window"], 256);
    EXPECT_EQ(answer["sample_rate_hz"], 100);
    EXPECT_EQ(answer["filter"]["type"], "highpass");
    ASSERT_EQ(answer["frequencies_hz"].size(), 129u);
    EXPECT_EQ(answer["frequencies_hz"][32], 12.5);
    ASSERT_EQ(answer["power_db"].size(), 129u * 14);
    ASSERT_EQ(answer["times_us"].size(), 14u);
    EXPECT_EQ(answer["times_us"][0], t0_us + 15000000);  // columns of 30 s
    // The powers are one flat array, row after row with 14 columns each: row 32 in column 8 is
    // element 32 * 14 + 8 = 456.
    const auto power = [&](int row, int column) { return answer["power_db"][row * 14 + column]; };
    for (int column = 0; column < 14; ++column) {
        if (column == 8 || column == 9) {  // 4:00 to 5:00
            EXPECT_EQ(answer["frames"][column], 0);
            EXPECT_TRUE(power(32, column).is_null());
            continue;
        }
        EXPECT_GT(answer["frames"][column].get<int>(), 0) << column;
        // A plain search for the largest value; on a tie the lower row stays, since only a greater
        // value replaces it.
        int best = 0;
        for (int row = 1; row < 129; ++row)
            if (power(row, column).get<int>() > power(best, column).get<int>()) best = row;
        EXPECT_EQ(best, 32) << "column " << column;
    }
}

TEST(PageSpectrum, ReadsTheTonesAmplitude) {
    // The window of 180 s lies wholly inside the first recording, so no gap cuts the row of
    // frames.
    const CALL call = get("/vesk/1/spectrum", "sta=TONE&start=2025-12-22T00:00:10&end=2025-12-22T00:03:10&window=1024");
    ASSERT_EQ(call.status, 200) << call.body;
    const json answer = json::parse(call.body);
    const json& channel = answer["channels"][0];
    // The first frame takes 1024 samples and each further one 512 more: (18000 - 1024) / 512 is
    // 33.2, so 33 more fit, 34 in all.
    EXPECT_EQ(channel["frames"], 34);  // 18000 samples: frames of 1024, 512 apart
    const int bin = 128;               // 12.5 Hz at 100 Hz in 1024
    EXPECT_EQ(channel["frequencies_hz"][bin], 12.5);
    EXPECT_NEAR(channel["amplitude"][bin].get<double>(), tone_amplitude, 0.01 * tone_amplitude);
    // Ten bins, nearly 1 Hz, away from the tone the spectrum must be down below one count, so the
    // tone may not leak that far.
    EXPECT_LT(channel["amplitude"][bin + 10].get<double>(), 1.0);
    // The default window: the largest power of two in a quarter of the
    // longest stretch (3000 samples: 512; 24000: 4096), at most 8192.
    for (const auto& [end, window] : {std::pair{"2025-12-22T00:00:30", 512}, std::pair{"2025-12-22T00:04:00", 4096}}) {
        const CALL whole = get("/vesk/1/spectrum", std::string("sta=TONE&start=2025-12-22T00:00:00&end=") + end);
        EXPECT_EQ(json::parse(whole.body)["window"], window) << end;
    }
    // A tenth of a second is about ten samples, and a quarter of that is below the smallest
    // window. The window then stays at 16, no frame fits into the stretch, and the amplitudes come
    // back as an empty array, not as an error.
    const CALL shortest = get("/vesk/1/spectrum", "sta=TONE&start=2025-12-22T00:00:00&end=2025-12-22T00:00:00.1");
    EXPECT_EQ(json::parse(shortest.body)["window"], 16);
    EXPECT_EQ(json::parse(shortest.body)["channels"][0]["frames"], 0);
    EXPECT_EQ(json::parse(shortest.body)["channels"][0]["amplitude"], json::array());
}

TEST(PagePicture, IsVeskPlotsPngOrSvg) {
    const CALL png = get("/vesk/1/picture", "sta=TONE&width=640");
    ASSERT_EQ(png.status, 200) << png.body;
    EXPECT_EQ(png.type, "image/png");
    // The width read below sits in bytes 16 to 19, so the body has to be longer than the file's
    // signature and the start of its first chunk.
    ASSERT_GT(png.body.size(), 24u);
    EXPECT_EQ(png.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // Puts four bytes together, highest first. The casts to uint8_t matter: where char is signed,
    // a byte of 0x80 or more would otherwise spread its sign over the higher bits.
    const auto be32 = [&](std::size_t at) {
        return (static_cast<uint8_t>(png.body[at]) << 24) | (static_cast<uint8_t>(png.body[at + 1]) << 16) |
               (static_cast<uint8_t>(png.body[at + 2]) << 8) | static_cast<uint8_t>(png.body[at + 3]);
    };
    // Offset 16 is 8 bytes of signature, 4 of chunk length and 4 of chunk type.
    EXPECT_EQ(be32(16), 640u);  // IHDR width
    // day=1 asks for the day view without naming it, and row_minutes is taken only by that view.
    const CALL svg = get("/vesk/1/picture", "sta=TONE&format=svg&day=1&row_minutes=2");
    ASSERT_EQ(svg.status, 200) << svg.body;
    EXPECT_EQ(svg.type, "image/svg+xml");
    EXPECT_NE(svg.body.find("<svg"), std::string::npos);
}

using test::near;
using test::rgb;
using PIXELS = test::PNG_PIXELS;

// The rows of the picture that hold a run of at least `least` pixels of `color`.
std::vector<int> rows_with(const PIXELS& pixels, uint32_t color, int least) {
    std::vector<int> rows;
    for (int y = 0; y < pixels.height(); ++y) {
        int run = 0, longest = 0;
        for (int x = 0; x < pixels.width(); ++x) {
            // A pixel of another colour sets the run back to zero, so scattered pixels of the
            // colour, as in text or thin lines, do not add up to a bar.
            run = near(pixels.at(x, y), color) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest >= least) rows.push_back(y);
    }
    return rows;
}

TEST(PagePicture, TheCampaignShowsTheGapWhereItLiesInTheWindow) {
    // TONE's gap is 4:00 to 5:00: at 4/7 to 5/7 of its whole span, and at
    // 1/3 to 2/3 of the window 3:00 to 6:00 (the rows cut to the window).
    struct CASE {
        std::string window;
        double gap_from, gap_to;  // fractions of the bar's extent
    };
    // The whole span is seven minutes with the gap in the fifth. The cut window is three minutes
    // long with the gap in its second.
    const CASE cases[] = {{"", 4.0 / 7, 5.0 / 7}, {"&start=2025-12-22T00:03:00&end=2025-12-22T00:06:00", 1.0 / 3, 2.0 / 3}};
    const uint32_t data = rgb(scan::availability_color::data), gap = rgb(scan::availability_color::gap);
    for (const CASE& c : cases) {
        const CALL call = get("/vesk/1/picture", "view=campaign&sta=TONE&width=900" + c.window);
        ASSERT_EQ(call.status, 200) << call.body;
        EXPECT_EQ(call.type, "image/png");
        PIXELS pixels(call.body);
        ASSERT_TRUE(pixels.ok());
        EXPECT_EQ(pixels.width(), 900);
        // One station row: one bar of data, its gap mark under it.
        const std::vector<int> bar = rows_with(pixels, data, 100);
        ASSERT_FALSE(bar.empty()) << c.window;
        // The rows found must be consecutive: last minus first plus one equals their number only
        // if none is missing between them.
        EXPECT_EQ(bar.back() - bar.front() + 1, static_cast<int>(bar.size())) << "one bar only" << c.window;
        // Measured along the middle row of the bar, away from its upper and lower edges.
        const int y = (bar.front() + bar.back()) / 2;
        int first = -1, last = -1, gap_first = -1, gap_end = -1;
        for (int x = 0; x < pixels.width(); ++x) {
            if (!near(pixels.at(x, y), data)) continue;
            if (first < 0) first = x;
            // A data pixel more than one step after the last one closes a hole. Only the first
            // hole is kept, from the pixel after the old data up to this one: data at 399 and next
            // at 500 gives 400 to 500.
            if (last >= 0 && x > last + 1 && gap_first < 0) {
                gap_first = last + 1;
                gap_end = x;
            }
            last = x;
        }
        ASSERT_GE(gap_first, 0) << "the gap is open" << c.window;
        const double extent = last + 1 - first;
        // Positions are compared as fractions of the bar's own length, so the test needs no
        // knowledge of the margins. The tolerance is one and a half pixels in the same measure.
        EXPECT_NEAR((gap_first - first) / extent, c.gap_from, 1.5 / extent) << c.window;
        EXPECT_NEAR((gap_end - first) / extent, c.gap_to, 1.5 / extent) << c.window;
        // The red mark lies under the open columns.
        const int mark_y = bar.back() + 3;
        EXPECT_TRUE(near(pixels.at((gap_first + gap_end) / 2, mark_y), gap)) << c.window;
        // Five pixels into the bar there is data, so no gap mark may lie under it.
        EXPECT_FALSE(near(pixels.at(first + 5, mark_y), gap)) << c.window;
    }
    // Rows per channel: the station's row and its stream's under it.
    const CALL channels = get("/vesk/1/picture", "view=campaign&sta=TONE&rows=channels&width=900");
    ASSERT_EQ(channels.status, 200) << channels.body;
    const std::vector<int> bars = rows_with(PIXELS(channels.body), data, 100);
    int runs = 0;
    // Counts groups of consecutive rows: a row begins a group if it is the first or does not
    // follow directly on the one before. Rows 10, 11, 12, 30, 31 make two.
    for (std::size_t i = 0; i < bars.size(); ++i) runs += i == 0 || bars[i] != bars[i - 1] + 1;
    EXPECT_EQ(runs, 2);
    // Every station without a selection; an SVG on asking.
    const CALL all = get("/vesk/1/picture", "view=campaign&format=svg");
    ASSERT_EQ(all.status, 200) << all.body;
    EXPECT_EQ(all.type, "image/svg+xml");
    EXPECT_NE(all.body.find("<svg"), std::string::npos);
}

TEST(PagePicture, TheSpectrogramsBrightestRowIsTheTone) {
    const int width = 700, height = 400;
    // The layout is computed here only to learn where the image lies within the picture; the
    // picture itself comes from the endpoint. Width and height must be the ones sent in the
    // request.
    plot::SPECTROGRAM_LAYOUT layout;
    std::string problem;
    ASSERT_TRUE(plot::spectrogram_layout(width, height, 0, 1, layout, problem)) << problem;
    const CALL call = get("/vesk/1/picture", "view=spectrogram&sta=TONE&window=256&filter=highpass&low=1&width=" +
                                                 std::to_string(width) + "&height=" + std::to_string(height));
    ASSERT_EQ(call.status, 200) << call.body;
    EXPECT_EQ(call.type, "image/png");
    PIXELS pixels(call.body);
    ASSERT_TRUE(pixels.ok());
    ASSERT_EQ(pixels.height(), height);
    const int left = static_cast<int>(layout.axis.left), right = static_cast<int>(layout.axis.right);
    const int top = static_cast<int>(layout.top), bottom = static_cast<int>(layout.bottom);
    // Of the first four minutes (before the gap), the brightest pixel row.
    const int x_end = left + (right - left) * 4 / 7 - 2;
    int brightest = top;
    double best = -1;
    // Adds up red, green and blue over the columns of each pixel row. This finds the strongest
    // frequency because the viridis scale gets lighter as the power rises.
    for (int y = top; y < bottom; ++y) {
        double sum = 0;
        for (int x = left + 2; x < x_end; ++x) {
            const uint32_t p = pixels.at(x, y);
            sum += (p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF);
        }
        if (sum > best) best = sum, brightest = y;
    }
    // 129 rows from -0.195 Hz to 50.195 Hz over the image's height.
    const double step = 100.0 / 256;
    // Turns a pixel row back into a frequency. Each spectral row is drawn around its own
    // frequency, so the image reaches half a step beyond 0 and 50 Hz; the 0.5 takes the middle of
    // the pixel. The tone lies (12.5 + 0.195) / 50.39, about a quarter, up from the bottom.
    const double hz = -step / 2 + (bottom - brightest - 0.5) / (bottom - top) * (50 + step);
    EXPECT_NEAR(hz, tone_hz, step);
    // The gap (4:00 to 5:00) has no frame: white.
    const int gap_x = left + (right - left) * 9 / 14;
    EXPECT_EQ(pixels.at(gap_x, (top + bottom) / 2), 0xFFFFFFu);
    // The colour scale's range: a quiet row (40 Hz, only the counts'
    // rounding, some 130 dB below the tone) lies below a scale of 10 dB,
    // at its bottom colour, and within one of 160 dB.
    const int quiet_y = bottom - static_cast<int>(40.0 / 50 * (bottom - top));
    for (const auto& [range, below] : {std::pair{10, true}, std::pair{160, false}}) {
        const CALL call = get("/vesk/1/picture", "view=spectrogram&sta=TONE&window=256&range=" + std::to_string(range) +
                                                     "&width=" + std::to_string(width) + "&height=" + std::to_string(height));
        ASSERT_EQ(call.status, 200) << call.body;
        // Both ranges are checked with one comparison: the pixel has to equal the scale's lowest
        // colour at 10 dB and has to differ from it at 160 dB.
        EXPECT_EQ(PIXELS(call.body).at(left + 20, quiet_y) == rgb(plot::viridis(0)), below) << "range " << range;
    }
}

TEST(PagePicture, AHighpassTakesTheSlowTrendOutOfTheTraces) {
    // TREND: four minutes at 100 Hz of a slow swing of 20000 counts (half a
    // period) with a 5 Hz tone of 500 on it and a spike of 8000 at 2:00,
    // which sets the filtered panel's scale. Unfiltered the trace climbs
    // the panel; high-passed at 0.5 Hz it keeps to one height, that of 0.
    TEMP_FOLDER folder;
    std::vector<BLOCK> blocks;
    for (int m = 0; m < 4; ++m) {
        BLOCK block = scan::testing::block_at(t0_ns + m * minute_ns, tone_frames, 0x01);
        for (int i = 0; i < tone_frames; ++i) {
            const double t = m * 60.0 + i / 100.0;
            // Over the 240 s the cosine goes through half a period, so the swing rises from -20000
            // to 20000 and passes 0 at 2:00.
            block.samples.push_back(static_cast<int32_t>(std::lround(-20000 * std::cos(std::numbers::pi * t / 240) +
                                                                     500 * std::sin(2 * std::numbers::pi * 5 * t))));
        }
        // The first sample of the third block is the one at 2:00, where the swing and the tone are
        // both 0, so the spike stands at 8000 counts.
        if (m == 2) block.samples[0] += 8000;
        blocks.push_back(block);
    }
    scan::testing::write_recording(folder.path().string(), "TREND.001", blocks);
    INDEX_OPTIONS options;
    options.paths = {folder.path().string()};
    const auto index = build_index(options);
    const int width = 640;
    plot::TRACE_LAYOUT layout;
    std::string problem;
    // The request below gives no height, so the layout is computed with the default height for one
    // panel. With another height the panel's edges would not match the picture's.
    ASSERT_TRUE(plot::trace_layout(width, plot::default_trace_height(1), 1, t0_us, t0_us + 4 * 60000000LL, layout, problem));
    const plot::PANEL& panel = layout.panels[0];
    // The middle of the ink of every tenth column, the spike's left out,
    // between the labels at the panel's top and the ticks at its foot.
    const double spike_x = layout.axis.x(t0_us + 2 * 60000000LL);
    std::vector<int> xs;
    for (int x = static_cast<int>(panel.left) + 10; x < static_cast<int>(panel.right) - 10; x += 10)
        if (std::abs(x - spike_x) > 12) xs.push_back(x);
    // Draws the picture with the given filter and returns, for each sampled column, the height
    // halfway between its first and last dark pixel. The results come in the order of xs, so two
    // pictures can be compared column by column.
    const auto middles = [&](const std::string& filter) {
        HTTP_REQUEST request;
        request.path = "/vesk/1/picture";
        request.query = "sta=TREND&width=" + std::to_string(width) + filter;
        HTTP_ANSWER answer;
        QUERY_ERROR error;
        PAGE_SETTINGS settings;
        settings.jobs = 2;
        EXPECT_EQ(answer_page_api(*index, settings, request, answer, error), OUTCOME::document) << error.message;
        PIXELS pixels(answer.body);
        std::vector<double> middle;
        for (const int x : xs) {
            int first = -1, last = -1;
            for (int y = static_cast<int>(panel.top) + 22; y < static_cast<int>(panel.bottom) - 7; ++y)
                if (pixels.dark(x, y)) {
                    if (first < 0) first = y;
                    last = y;
                }
            // A column without ink gives -1, which the check on the lowest value below turns into
            // a failure.
            middle.push_back(first < 0 ? -1 : (first + last) / 2.0);
        }
        return middle;
    };
    const std::vector<double> raw = middles(""), filtered = middles("&filter=highpass&low=0.5");
    ASSERT_EQ(raw.size(), filtered.size());
    const double panel_height = panel.bottom - panel.top;
    // Unfiltered: climbing, from 0.3 of the window to 0.7 by well over a
    // third of the panel.
    const auto at = [&](const std::vector<double>& middle, double fraction) {
        // Takes the first sampled column at or beyond the given fraction of the panel's width, or
        // the last one if none is.
        const double x = panel.left + fraction * (panel.right - panel.left);
        std::size_t i = 0;
        while (i + 1 < xs.size() && xs[i] < x) ++i;
        return middle[i];
    };
    // Pixel rows count downwards, so a climbing trace has the larger value on the left. The swing
    // goes from about -11760 to 11760 counts between these points, more than half of the trace's
    // full range of about 41000.
    EXPECT_GT(at(raw, 0.3) - at(raw, 0.7), 0.4 * panel_height);
    // High-passed: one height everywhere.
    const auto [lowest, highest] = std::minmax_element(filtered.begin(), filtered.end());
    // Also catches a column where no trace was found, since that is marked with -1.
    EXPECT_GE(*lowest, 0);
    EXPECT_LE(*highest - *lowest, 1) << "the middle of the ink moves from " << *lowest << " to " << *highest;
    // That height is 0 on the panel's scale, with the spike (about 8000) near its top.
    EXPECT_GT(*lowest, panel.top + 0.75 * panel_height);
}

TEST(PageConvert, GivesTheCommandAndTheDataselectUrlOfTheWindow) {
    const CALL call = get("/vesk/1/convert", "sta=TONE&start=2025-12-22T00:01:00&end=2025-12-22T00:06:00");
    ASSERT_EQ(call.status, 200) << call.body;
    const std::size_t newline = call.body.find('\n');
    ASSERT_NE(newline, std::string::npos);
    const std::string command = call.body.substr(0, newline);
    // The answer is two lines, each with its newline. The length leaves out both: in "ab\ncd\n"
    // the first newline is at 2, and 6 - 2 - 2 = 2 characters remain, "cd".
    const std::string url = call.body.substr(newline + 1, call.body.size() - newline - 2);
    // The page's end is exclusive, while a conversion takes in a sample lying on its end. The
    // command therefore ends one microsecond earlier, so that a sample at 00:06:00 exactly stays
    // out. Both files are named because the window reaches over the gap.
    EXPECT_EQ(command, "vesk convert --start 2025-12-22T00:01:00.000000Z --end 2025-12-22T00:05:59.999999Z"
                       " --network XX --station TONE --channels HH1 --record-length 4096 --encoding steim2"
                       " -o XX.TONE.mseed TONE.001 TONE.002");
    // vesk convert takes the times as written.
    int64_t start = 0, end = 0;
    EXPECT_TRUE(plot::parse_utc("2025-12-22T00:01:00.000000Z", start));
    EXPECT_TRUE(plot::parse_utc("2025-12-22T00:05:59.999999Z", end));
    EXPECT_EQ(start, t0_us + 60000000);
    EXPECT_EQ(end, t0_us + 6 * 60000000LL - 1);
    // The URL is a dataselect query of the same window.
    const std::string prefix = "http://127.0.0.1:8080/fdsnws/dataselect/1/query?";
    ASSERT_EQ(url.substr(0, prefix.size()), prefix);
    DATASELECT_QUERY query;
    QUERY_ERROR error;
    // Read back with the parser of the dataselect query itself, so the URL is tested as something
    // that can be asked, not as a fixed string.
    ASSERT_TRUE(parse_dataselect_get(url.substr(prefix.size()), query, error)) << error.message;
    EXPECT_EQ(query.lines[0].start_us, start);
    EXPECT_EQ(query.lines[0].end_us, end);
    // The location is given as an empty string, the way TONE's stream is listed in the station
    // answer.
    EXPECT_TRUE(query.lines[0].streams.matches("XX", "TONE", "", "HH1"));
}

TEST(PageRefusals, EveryBadParameterIsA400NamingIt) {
    struct CASE {
        std::string path, query, message;  // the message's start
    };
    // Many rows sit just outside a limit: columns 0 and 8001, order 9, a corner at exactly 50 Hz.
    // Some parameters are fine alone and refused together: 4000 columns and a window of 65536 are
    // each allowed, but make 4000 * 32769, over 131 million values. Rows that speak of 2 stations
    // or 3 streams depend on what the campaign holds.
    const CASE cases[] = {
        {"envelope", "sta=TONE&columns=0", "columns: 0 is outside 1 to 8000"},
        {"envelope", "sta=TONE&columns=8001", "columns: 8001 is outside 1 to 8000"},
        {"envelope", "sta=TONE&columns=12x", "columns: '12x' is not an integer"},
        {"envelope", "sta=TONE&columns=5&columns=6", "parameter 'columns' given twice"},
        {"envelope", "sta=TONE&zoom=2", "unknown parameter 'zoom'"},
        {"envelope", "sta=TONE&filter=notch", "filter: 'notch' is not one of none, highpass, lowpass, bandpass"},
        {"envelope", "sta=TONE&filter=highpass", "low: required with filter=highpass"},
        {"envelope", "sta=TONE&filter=lowpass&low=1&high=2", "low: not taken by filter=lowpass"},
        {"envelope", "sta=TONE&filter=bandpass&low=1", "high: required with filter=bandpass"},
        {"envelope", "sta=TONE&filter=bandpass&low=3&high=2", "low: 3 Hz is not below high, 2 Hz"},
        {"envelope", "sta=TONE&filter=lowpass&high=50", "high: 50 Hz is at or above the Nyquist frequency (50 Hz) of XX.TONE..HH1"},
        {"envelope", "sta=TONE&filter=highpass&low=-1", "low: -1 Hz is not above 0 Hz"},
        {"envelope", "sta=TONE&filter=highpass&low=1e3", "low: '1e3' is not a decimal number"},
        {"envelope", "sta=TONE&filter=highpass&low=1&order=9", "order: 9 is outside 1 to 8"},
        {"envelope", "sta=TONE&low=1", "low: given without filter"},
        {"envelope", "sta=TONE&start=2025-13-01", "starttime: "},
        {"envelope", "sta=TONE&cha=HHZZ", "channel: "},
        {"envelope", "sta=TONE&start=2025-12-22T00:02:00&end=2025-12-22T00:02:00", "endtime 2025-12-22T00:02:00.000000Z is not after starttime"},
        {"envelope", "sta=TONE&start=2025-12-22T00:03:00&end=2025-12-22T00:02:00", "endtime "},
        {"samples", "sta=TONE&end=2025-12-22T00:02:00", "starttime: required"},
        {"samples", "sta=TONE&start=2025-12-22T00:02:00&columns=4", "unknown parameter 'columns'"},
        {"spectrogram", "sta=TONE&window=300", "window: 300 is not a power of two from 16 to 65536"},
        {"spectrogram", "sta=TONE&window=8", "window: 8 is not a power of two from 16 to 65536"},
        {"spectrogram", "sta=TONE&columns=4001", "columns: 4001 is outside 1 to 4000"},
        {"spectrogram", "sta=TONE&columns=4000&window=65536", "columns: 4000 columns of 32769 rows"},
        {"spectrogram", "sta=ALPHA", "channel: the selection holds 3 streams"},
        {"spectrum", "sta=TONE&window=131072", "window: 131072 is not a power of two from 16 to 65536"},
        {"picture", "sta=TONE&format=gif", "format: 'gif' is not one of png, svg"},
        {"picture", "sta=TONE&width=100", "width: 100 is outside 200 to 8000"},
        {"picture", "sta=TONE&height=9000", "height: 9000 is outside 100 to 8000"},
        {"picture", "sta=TONE&day=yes", "day: 'yes' is not one of 0, 1, false, true"},
        {"picture", "sta=TONE&row_minutes=5", "row_minutes: not taken by view=station, only by view=day"},
        {"picture", "sta=TONE&view=map", "view: 'map' is not one of station, day, campaign, spectrogram"},
        {"picture", "sta=TONE&view=station&day=1", "day: day=1 asks for view=day, not view=station"},
        {"picture", "view=campaign&filter=highpass&low=1", "filter: not taken by view=campaign"},
        {"picture", "view=campaign&height=400", "height: not taken by view=campaign"},
        {"picture", "view=campaign&rows=all", "rows: 'all' is not one of stations, channels"},
        {"picture", "sta=TONE&window=256", "window: not taken by view=station, only by view=spectrogram"},
        {"picture", "sta=TONE&filter=highpass&low=50", "low: 50 Hz is at or above the Nyquist frequency (50 Hz) of XX.TONE..HH1"},
        {"picture", "sta=TONE&view=day&filter=bandpass&low=1", "high: required with filter=bandpass"},
        {"picture", "sta=TONE&view=spectrogram&range=5", "range: 5 is outside 10 to 160"},
        {"picture", "sta=TONE&view=spectrogram&window=300", "window: 300 is not a power of two from 16 to 65536"},
        {"picture", "sta=TONE&view=spectrogram&width=200", "width: 200 leaves no room for the spectrogram"},
        {"picture", "sta=ALPHA&view=spectrogram", "channel: the selection holds 3 streams"},
        {"picture", "sta=TONE&day=1&scale=0", "scale: 0 is not above 0"},
        {"picture", "sta=ALPHA&day=1", "channel: the selection holds 3 streams; a day plot takes one"},
        {"picture", "", "station: the selection holds streams of 2 stations (XX.ALPHA, XX.TONE)"},
        {"convert", "sta=*", "station: the selection holds streams of 2 stations"},
        {"convert", "sta=TONE&columns=3", "unknown parameter 'columns'"},
        {"stations", "net=XX", "network: not taken"},
    };
    for (const CASE& c : cases) {
        const CALL call = get("/vesk/1/" + c.path, c.query);
        EXPECT_EQ(call.status, 400) << c.path << "?" << c.query << ": " << call.body;
        // Compares only as much of the body as the expected start is long. A shorter body is taken
        // whole and printed as a mismatch.
        EXPECT_EQ(call.body.substr(0, c.message.size()), c.message) << c.path << "?" << c.query;
    }
}

TEST(PageRefusals, UnknownPathsAndEmptySelectionsAre404) {
    // Two kinds of not found: paths that name no endpoint, and real endpoints whose selection
    // matches no stream. A well-formed selection without data is thus a 404, not a 400.
    for (const auto& [path, query] : {std::pair{"/vesk/1/nothing", ""}, std::pair{"/vesk/1/", ""},
                                      std::pair{"/vesk/1/envelope", "sta=NONE"}, std::pair{"/vesk/1/spectrum", "net=ZZ"}}) {
        const CALL call = get(path, query);
        EXPECT_EQ(call.status, 404) << path << "?" << query << ": " << call.body;
    }
}

TEST(PageRefusals, WindowsOverTheSampleLimitAre413) {
    // TONE holds 36000 samples, 24000 of them in its first 4 minutes.
    struct CASE {
        std::string path, query;
        int64_t limit;
        int status;
    };
    // The limit itself is still allowed: 36000 samples pass under 36000 and fail under 35999. The
    // last two rows show that the end is exclusive, since ten seconds at 100 Hz count 1000
    // samples, without the one at 00:00:10.
    const CASE cases[] = {
        {"envelope", "sta=TONE", 35999, 413},
        {"envelope", "sta=TONE", 36000, 200},
        {"envelope", "sta=TONE&end=2025-12-22T00:04:00", 23999, 413},
        {"envelope", "sta=TONE&end=2025-12-22T00:04:00", 24000, 200},
        {"spectrogram", "sta=TONE", 1000, 413},
        {"spectrum", "sta=TONE", 1000, 413},
        {"picture", "sta=TONE", 1000, 413},
        {"picture", "sta=TONE&view=spectrogram", 1000, 413},
        {"samples", "sta=TONE&start=2025-12-22T00:00:00&end=2025-12-22T00:00:10", 999, 413},
        {"samples", "sta=TONE&start=2025-12-22T00:00:00&end=2025-12-22T00:00:10", 1000, 200},
    };
    for (const CASE& c : cases) {
        const CALL call = get("/vesk/1/" + c.path, c.query, c.limit);
        EXPECT_EQ(call.status, c.status) << c.path << "?" << c.query << " under " << c.limit << ": " << call.body;
        if (c.status == 413) {
            // The refusal must quote the limit in force, so that the reader knows how far to
            // narrow the window.
            EXPECT_NE(call.body.find(std::to_string(c.limit)), std::string::npos) << call.body;
        }
    }
}

TEST(PageRefusals, TheSamplesOfAWindowAreCappedPerStream) {
    // 200000 samples a stream at most: 2001 s at 100 Hz is more, whatever
    // the server's own limit.
    TEMP_FOLDER folder;
    std::vector<BLOCK> blocks;
    // 34 minutes are 2040 s, so the recording goes on past both ends asked for below and the
    // windows are not cut short by the end of the data.
    for (int m = 0; m < 34; ++m) blocks.push_back(scan::testing::block_at(t0_ns + m * minute_ns, tone_frames, 0x01));
    scan::testing::write_recording(folder.path().string(), "LONG.001", blocks);
    INDEX_OPTIONS options;
    options.paths = {folder.path().string()};
    const auto index = build_index(options);
    // 00:33:20 is 2000 s, exactly 200000 samples, and is answered. One hundredth of a second more
    // takes in one further sample and is refused.
    for (const auto& [end, status] : {std::pair{"2025-12-22T00:33:20", 200}, std::pair{"2025-12-22T00:33:20.01", 413}}) {
        HTTP_REQUEST request;
        request.path = "/vesk/1/samples";
        request.query = std::string("sta=LONG&start=2025-12-22T00:00:00&end=") + end;
        HTTP_ANSWER answer;
        QUERY_ERROR error;
        // Uses the settings as they are by default, so the refusal comes from the cap per stream
        // and not from a limit set by the test.
        const OUTCOME outcome = answer_page_api(*index, PAGE_SETTINGS{}, request, answer, error);
        EXPECT_EQ(outcome == OUTCOME::document ? answer.status : error.status, status) << end << ": " << error.message;
    }
}

}  // namespace
}  // namespace vesk::serve
