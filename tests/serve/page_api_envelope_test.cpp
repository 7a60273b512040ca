// The page's envelopes and samples against per-column minima and maxima
// computed directly from the samples written: a spike of one sample at
// every zoom, windows that cut blocks, a gap, a block of questionable
// time, filtered envelopes against the whole stretch filtered at once, no
// ringing across a gap, and answers that do not depend on the threads.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "butterworth.h"
#include "fdsn_time.h"
#include "page_api.h"
#include "picture_source.h"
#include "scan/scan_fixture.h"

namespace vesk::serve {
namespace {

using nlohmann::json;
using scan::testing::minute_ns;
using scan::testing::t0_ns;
using scan::testing::t0_us;
using vesk::testing::TEMP_FOLDER;

// 600 frames at 100000 us last exactly 60 s, one minute, so blocks written at consecutive minutes
// join without a gap. Changing either constant without the other would open gaps or overlaps
// between all the blocks below.
constexpr int32_t frames = 600;  // 10 Hz
constexpr int channels = 3;
constexpr int64_t period_us = 100000;

// A written block as the reader times it, and its samples, channel fastest.
struct WRITTEN {
    int64_t time_us;
    std::vector<int32_t> samples;
};

// Quiet counts on an offset, different in every channel and block.
int32_t quiet(int64_t time_us, int channel, int i) {
    // The remainder lies in 0 to 1998, so channel 0 stays within 19001 to 20999, channel 1 within
    // 39001 to 40999 and channel 2 within 59001 to 60999. The ranges never meet, so a value taken
    // from the wrong channel cannot pass for the right one. From one minute to the next the
    // pattern shifts by 60 * 7 = 420.
    const int64_t x = time_us / 1000000 * 7 + i * 37 + channel * 101;
    return static_cast<int32_t>(x % 1999) - 999 + 20000 * (channel + 1);
}

// One sample to overwrite: `sample` is the frame within the block and `channel` counts from 0, so
// {10, 2, 17} lands at index 17 * 3 + 2 = 53 of minute 10's samples.
struct SPIKE {
    int minute, channel, sample;
    int32_t value;
};

// `time_ns` is the time put in the head, `timed_us` the time the counts are computed from. They
// are separate because an untimed block carries 0 in its head while its samples still belong to a
// known minute.
BLOCK block_of(int64_t time_ns, int64_t timed_us, const std::vector<SPIKE>& spikes, int minute) {
    BLOCK block = scan::testing::block_at(time_ns, frames, 0x07);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) block.samples.push_back(quiet(timed_us, c, i));
    // Spikes replace quiet counts, so this runs after the block is filled. Those of other minutes
    // are passed over, which lets one list serve every block of a recording.
    for (const SPIKE& spike : spikes)
        if (spike.minute == minute) block.samples[spike.sample * channels + spike.channel] = spike.value;
    return block;
}

// Writes blocks at the given minutes (a negative minute: a head without a
// valid time, following the block before) into `name`.
std::vector<WRITTEN> write_minutes(const std::string& root, const std::string& name, const std::vector<int>& minutes,
                                   const std::vector<SPIKE>& spikes) {
    std::vector<BLOCK> blocks;
    std::vector<WRITTEN> written;
    int previous = 0;
    for (const int m : minutes) {
        // In {9, 10, -1, 12, 13} the -1 becomes minute 11. A list must start with a timed minute:
        // a leading -1 would count from `previous` = 0 and give minute 1 with nothing before it to
        // follow.
        const int minute = m < 0 ? previous + 1 : m;
        // The 64-bit factor matters: as int, the product would overflow from minute 36 on.
        const int64_t timed_us = t0_us + minute * int64_t{60000000};
        blocks.push_back(block_of(m < 0 ? 0 : t0_ns + minute * minute_ns, timed_us, spikes, minute));
        // What is kept is the time the reader is expected to arrive at, not the 0 in an untimed
        // head, so the direct answers can treat all blocks alike.
        written.push_back({timed_us, blocks.back().samples});
        previous = minute;
    }
    scan::testing::write_recording(root, name, blocks);
    return written;
}

// One spike in each channel: in the middle of a block, near the start of one and negative, and on
// the very last frame of one. All lie far outside the quiet ranges, so a single lost sample
// changes a column's minimum or maximum visibly.
const std::vector<SPIKE> spikes = {{2, 0, 333, 7000000}, {10, 2, 17, -6500000}, {12, 1, 599, 3000000}};

// Station PAGE: minutes 0 to 5, a gap, minutes 9 to 13 with minute 11's
// head untimed (it follows the block before: questionable).
struct CAMPAIGN {
    // Declared first, so it is constructed before the index and destroyed after it: the folder
    // object outlives the index built over its files.
    TEMP_FOLDER folder;
    // In time order: entries 0 to 5 are the first stretch, 6 to 10 the second. The filter test
    // cuts the list at 6 and relies on this.
    std::vector<WRITTEN> blocks;
    std::shared_ptr<const SERVE_INDEX> index;

    CAMPAIGN() {
        const std::string root = folder.path().string();
        blocks = write_minutes(root, "PAGE.001", {0, 1, 2, 3, 4, 5}, spikes);
        const std::vector<WRITTEN> later = write_minutes(root, "PAGE.002", {9, 10, -1, 12, 13}, spikes);
        blocks.insert(blocks.end(), later.begin(), later.end());
        INDEX_OPTIONS options;
        options.paths = {root};
        index = build_index(options);
    }
};

const CAMPAIGN& campaign() {
    // Built at the first call and shared by the tests that ask for it. The first call comes from a
    // test body, when the namespace-level `spikes` list is already constructed.
    static const CAMPAIGN made;
    return made;
}

// For an answer that is not a document, `type` stays empty and `body` holds the error's message,
// which is what the status assertions print.
struct CALL {
    int status = 0;
    std::string type, body;
};

// Hands the request straight to the page's handler, with no connection between. The query goes in
// exactly as the test spells it.
CALL get(const SERVE_INDEX& index, const std::string& path, const std::string& query, int jobs = 4) {
    PAGE_SETTINGS settings;
    settings.jobs = jobs;
    HTTP_REQUEST request;
    request.method = "GET";
    request.path = path;
    request.query = query;
    request.target = path + "?" + query;
    HTTP_ANSWER answer;
    QUERY_ERROR error;
    const OUTCOME outcome = answer_page_api(index, settings, request, answer, error);
    if (outcome != OUTCOME::document) return {error.status, "", error.message};
    return {answer.status, answer.content_type, answer.body};
}

// Per-column minima and maxima of one channel, straight from the samples.
struct DIRECT {
    // A column without a sample holds no value, which must match null in the answer, not 0.
    std::vector<std::optional<int32_t>> low, high;
};

int64_t column_of(int64_t t, int64_t start, int64_t end, int columns) {
    // Multiplying before dividing keeps the column exact in integers. With a window of 1000 us and
    // 3 columns, offset 333 gives 999 / 1000 = column 0 and offset 334 gives 1002 / 1000 = column
    // 1. For t < end the result stays below `columns`. An earlier t could truncate to column 0, so
    // the caller drops those first.
    const int64_t offset = (t - start) * columns;
    return offset / (end - start);  // t >= start here
}

// With `replaced`, values come from that list instead of the blocks. It must hold one value of the
// one channel for each frame of `blocks`, in the same order, and `k` is the position in it. `k`
// advances in the loop header, so frames skipped as outside the window are still counted.
DIRECT direct_envelope(const std::vector<WRITTEN>& blocks, int channel, int64_t start, int64_t end, int columns,
                       const std::vector<int32_t>* replaced = nullptr) {
    DIRECT d{std::vector<std::optional<int32_t>>(columns), std::vector<std::optional<int32_t>>(columns)};
    std::size_t k = 0;
    for (const WRITTEN& block : blocks)
        for (int i = 0; i < frames; ++i, ++k) {
            const int64_t t = block.time_us + i * period_us;
            // Windows include their start and exclude their end, here and in direct_samples.
            if (t < start || t >= end) continue;
            const int32_t v = replaced ? (*replaced)[k] : block.samples[i * channels + channel];
            auto& low = d.low[column_of(t, start, end, columns)];
            auto& high = d.high[column_of(t, start, end, columns)];
            low = low ? std::min(*low, v) : v;
            high = high ? std::max(*high, v) : v;
        }
    return d;
}

// Times and counts of one channel inside the window, in block order. The number of pairs also
// tells which mode the page should choose.
std::vector<std::pair<int64_t, int32_t>> direct_samples(const std::vector<WRITTEN>& blocks, int channel, int64_t start,
                                                        int64_t end) {
    std::vector<std::pair<int64_t, int32_t>> samples;
    for (const WRITTEN& block : blocks)
        for (int i = 0; i < frames; ++i) {
            const int64_t t = block.time_us + i * period_us;
            if (t >= start && t < end) samples.push_back({t, block.samples[i * channels + channel]});
        }
    return samples;
}

std::string window_query(const std::string& selection, int64_t start, int64_t end, int columns) {
    return selection + "&start=" + fdsn_time_text(start) + "&end=" + fdsn_time_text(end) +
           "&columns=" + std::to_string(columns);
}

// A failed ASSERT in this helper leaves only the helper, not the test that called it. The size is
// asserted before any column is indexed.
void expect_envelope(const json& channel, const DIRECT& direct, const std::string& what) {
    ASSERT_EQ(channel["mode"], "envelope") << what;
    ASSERT_EQ(channel["min"].size(), direct.low.size()) << what;
    for (std::size_t c = 0; c < direct.low.size(); ++c) {
        if (!direct.low[c]) {
            EXPECT_TRUE(channel["min"][c].is_null() && channel["max"][c].is_null()) << what << ", column " << c;
            continue;
        }
        EXPECT_EQ(channel["min"][c], *direct.low[c]) << what << ", column " << c;
        EXPECT_EQ(channel["max"][c], *direct.high[c]) << what << ", column " << c;
    }
}

// Serves both endpoints: an envelope answer names its mode, which must then be samples, while a
// samples answer has no mode.
void expect_samples(const json& channel, int64_t start, const std::vector<std::pair<int64_t, int32_t>>& direct,
                    const std::string& what) {
    if (channel.contains("mode")) {
        ASSERT_EQ(channel["mode"], "samples") << what;
    }
    ASSERT_EQ(channel["counts"].size(), direct.size()) << what;
    for (std::size_t i = 0; i < direct.size(); ++i) {
        // Offsets count from the window's start, not from the first sample: a window that opens
        // 50000 us before its only sample gives offset 50000.
        EXPECT_EQ(channel["offsets_us"][i], direct[i].first - start) << what << ", sample " << i;
        EXPECT_EQ(channel["counts"][i], direct[i].second) << what << ", sample " << i;
    }
}

TEST(PageEnvelope, MatchesTheSamplesAtEveryZoomAroundASpike) {
    const CAMPAIGN& c = campaign();
    // Frame 333 of minute 2, 33.3 s into the block, where `spikes` puts 7000000 in channel 0.
    const int64_t spike_us = t0_us + 2 * 60000000 + 333 * period_us;
    struct ZOOM {
        int64_t before_us, after_us;  // the window around the spike
        int columns;
        bool samples;  // under two samples a column
    };
    // The modes follow from the counts: 970 samples reach 2 * 480 = 960 and 201 reach 2 * 100, so
    // both are envelopes, while 199 fall short and are listed. The first three windows open
    // exactly at t0, and the last two hold one sample each.
    const ZOOM zooms[] = {
        {2 * 60000000LL + 333 * period_us, 12 * 60000000LL, 1, false},  // the whole data in one column
        {2 * 60000000LL + 333 * period_us, 12 * 60000000LL, 7, false},
        {2 * 60000000LL + 333 * period_us, 12 * 60000000LL, 1000, false},
        {300000000, 300000000, 100, false},
        {60000000, 37000000, 480, false},  // 970 samples: just over two a column
        {10000000, 10100000, 100, false},  // 201 samples: just two a column
        {10000000, 9900000, 100, true},    // 199 samples
        {1234567, 2345678, 100, true},
        {50000, 50001, 1, true},   // the spike alone
        {1, 1, 8000, true},
    };
    for (const ZOOM& zoom : zooms) {
        const int64_t start = spike_us - zoom.before_us, end = spike_us + zoom.after_us;
        const std::string what = "window " + fdsn_time_text(start) + " to " + fdsn_time_text(end) + ", " +
                                 std::to_string(zoom.columns) + " columns";
        const CALL call = get(*c.index, "/vesk/1/envelope", window_query("sta=PAGE", start, end, zoom.columns));
        ASSERT_EQ(call.status, 200) << call.body;
        const json answer = json::parse(call.body);
        ASSERT_EQ(answer["channels"].size(), 3u);
        for (int channel = 0; channel < channels; ++channel) {
            const json& j = answer["channels"][channel];
            EXPECT_EQ(j["channel"], "BH" + std::to_string(channel + 1));
            if (zoom.samples) expect_samples(j, start, direct_samples(c.blocks, channel, start, end), what);
            else expect_envelope(j, direct_envelope(c.blocks, channel, start, end, zoom.columns), what);
        }
        // The spike always shows.
        const json& first = answer["channels"][0];
        // This compares with the written constant rather than with direct_envelope, so a mistake
        // shared by the page and the helper would still show. Listed samples need no such check,
        // since each one was compared above.
        if (!zoom.samples) {
            int32_t highest = INT32_MIN;
            for (const json& v : first["max"])
                if (!v.is_null()) highest = std::max(highest, v.get<int32_t>());
            EXPECT_EQ(highest, 7000000) << what;
        }
    }
}

TEST(PageEnvelope, WindowsThatCutBlocksMatchTheSamples) {
    const CAMPAIGN& c = campaign();
    // Not a multiple of 100000 us, so the edge falls between two samples: the first one inside is
    // at 12.4 s of its minute.
    const int64_t odd = 12345678;
    const std::pair<int64_t, int64_t> windows[] = {
        {t0_us + 60000000 + odd, t0_us + 10 * 60000000 + 7654321},  // across the gap
        {t0_us - 3600000000LL, t0_us + 14 * 60000000LL + 3600000000LL},  // beyond the data on both sides
        {t0_us + 5 * 60000000 + 59950000, t0_us + 9 * 60000000 + 50001},  // the gap and a sample on each side
        {t0_us + 4 * 60000000 + 1, t0_us + 4 * 60000000 + 60000000 - 1},  // one block but its first sample
    };
    for (const auto& [start, end] : windows)
        for (const int columns : {3, 250, 4999}) {
            const std::string what = fdsn_time_text(start) + " to " + fdsn_time_text(end) + ", " +
                                     std::to_string(columns) + " columns";
            const CALL call = get(*c.index, "/vesk/1/envelope", window_query("sta=PAGE&cha=BH1,BH3", start, end, columns));
            ASSERT_EQ(call.status, 200) << call.body;
            const json answer = json::parse(call.body);
            ASSERT_EQ(answer["channels"].size(), 2u);
            // Pairs of the position in the answer and the channel in the files: with BH2 left out,
            // BH3 is the answer's second entry but still channel 2 of the samples.
            for (const auto& [index, channel] : {std::pair{0, 0}, std::pair{1, 2}}) {
                const json& j = answer["channels"][index];
                const auto direct = direct_samples(c.blocks, channel, start, end);
                EXPECT_EQ(j["samples"], direct.size()) << what;
                // The test takes the page's choice of mode and then checks it against the direct
                // count. The one-block window holds 599 samples, so 250 columns need an envelope
                // (599 >= 500) and 4999 need samples.
                if (j["mode"] == "samples") {
                    EXPECT_LT(direct.size(), 2u * columns) << what;
                    expect_samples(j, start, direct, what);
                } else {
                    EXPECT_GE(direct.size(), 2u * columns) << what;
                    expect_envelope(j, direct_envelope(c.blocks, channel, start, end, columns), what);
                }
            }
        }
}

// The bits of each column, from the marks' runs.
std::vector<int> column_marks(const json& channel, int columns) {
    // A run is [first column, number of columns, bits], so [6, 3, 2] sets columns 6, 7 and 8 to 2.
    // Columns in no run keep 0.
    std::vector<int> marks(columns, 0);
    for (const json& run : channel["marks"])
        for (int k = 0; k < run[1].get<int>(); ++k) marks[run[0].get<int>() + k] = run[2].get<int>();
    return marks;
}

TEST(PageEnvelope, MarksShowDataTheGapAndTheQuestionableBlock) {
    const CAMPAIGN& c = campaign();
    // 16 columns of one minute each from minute 0.
    const CALL call = get(*c.index, "/vesk/1/envelope", window_query("sta=PAGE&cha=BH2", t0_us, t0_us + 16 * 60000000LL, 16));
    ASSERT_EQ(call.status, 200) << call.body;
    const json j = json::parse(call.body)["channels"][0];
    // Minutes 0-5 data, 6-8 the gap, 9-13 data with 11 questionable, 14-15 nothing.
    const std::vector<int> expected = {1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 9, 1, 1, 0, 0};
    EXPECT_EQ(column_marks(j, 16), expected);
    for (int column : {6, 7, 8, 14, 15}) EXPECT_TRUE(j["min"][column].is_null()) << column;
    // A gap narrower than a column still marks the column it is in.
    const CALL wide = get(*c.index, "/vesk/1/envelope", window_query("sta=PAGE&cha=BH2", t0_us, t0_us + 16 * 60000000LL, 2));
    const json w = json::parse(wide.body)["channels"][0];
    // Each column now spans eight minutes and joins the bits of all it covers: minutes 0 to 7 give
    // 1 + 2 = 3, minutes 8 to 15 give 1 + 2 + 8 = 11.
    EXPECT_EQ(column_marks(w, 2), (std::vector<int>{3, 11}));
}

TEST(PageEnvelope, SamplesOfAWindowAreEverySampleWithTheirLines) {
    const CAMPAIGN& c = campaign();
    const int64_t start = t0_us + 5 * 60000000 + 58000000, end = t0_us + 9 * 60000000 + 1000000;
    const CALL call = get(*c.index, "/vesk/1/samples", "sta=PAGE&cha=BH1&start=" + fdsn_time_text(start) + "&end=" + fdsn_time_text(end));
    ASSERT_EQ(call.status, 200) << call.body;
    const json j = json::parse(call.body)["channels"][0];
    const auto direct = direct_samples(c.blocks, 0, start, end);
    // 20 samples from 58.0 to 59.9 s of minute 5 and 10 from 0.0 to 0.9 s of minute 9.
    ASSERT_EQ(direct.size(), 30u);
    EXPECT_FALSE(j.contains("mode"));
    expect_samples(j, start, direct, "the samples across the gap");
    // `lines` holds the index at which each unbroken line starts, so the second is 20, the first
    // sample after the gap. The extra parentheses keep the macro from splitting at the comma.
    EXPECT_EQ(j["lines"], (json{0, 20}));  // a line starts after the gap
}

TEST(PageEnvelope, AnswersDoNotDependOnTheThreads) {
    const CAMPAIGN& c = campaign();
    // One plain and one filtered query, both without start and end, so the window is the page's
    // own default.
    for (const std::string& query : {std::string("sta=PAGE&columns=777"), std::string("sta=PAGE&columns=50&filter=bandpass&low=0.2&high=2&order=3")}) {
        const CALL one = get(*c.index, "/vesk/1/envelope", query, 1);
        for (const int jobs : {2, 3, 16}) {
            const CALL many = get(*c.index, "/vesk/1/envelope", query, jobs);
            // The whole body is compared as text, so even a different last digit or order of
            // fields counts as a difference.
            EXPECT_EQ(many.body, one.body) << query << " with " << jobs << " threads";
        }
    }
}

TEST(PageEnvelope, MatchesVeskPlotsReaderOnAStationThatBreaksInEveryWay) {
    // ALPHA's first stream is channel 1 of every block: its envelope and
    // marks are what vesk plot reads of channel 1 from the same files,
    // across counted-back and following blocks, gaps, overlaps, a change
    // of rate and of channel count and a cut file.
    TEMP_FOLDER folder;
    // The same files are read along two paths: by name through plot::read_sources, and by folder
    // through the index.
    const std::vector<std::string> paths = scan::testing::write_alpha(folder.path().string());
    INDEX_OPTIONS options;
    options.paths = {folder.path().string()};
    const auto index = build_index(options);
    plot::SOURCES sources;
    std::string error;
    ASSERT_TRUE(plot::read_sources(paths, sources, error)) << error;
    const std::pair<int64_t, int64_t> windows[] = {{t0_us, t0_us + 44 * 60000000LL},
                                                   {t0_us + 9 * 60000000LL + 1234567, t0_us + 27 * 60000000LL + 7654321},
                                                   {t0_us + 17 * 60000000LL, t0_us + 20 * 60000000LL}};
    for (const auto& [start, end] : windows)
        for (const int columns : {1, 13, 500, 3000}) {
            const std::string what = fdsn_time_text(start) + " to " + fdsn_time_text(end) + ", " + std::to_string(columns) + " columns";
            plot::WINDOW_REQUEST request;
            request.start_us = start;
            request.end_us = end;
            request.columns = columns;
            // The plot reader counts channels from 0, so this is the BH1 asked of the page below.
            request.channel = 0;
            plot::WINDOW window;
            ASSERT_TRUE(plot::read_window(sources, request, window, error)) << error;
            const CALL call = get(*index, "/vesk/1/envelope", window_query("sta=ALPHA&cha=BH1", start, end, columns));
            ASSERT_EQ(call.status, 200) << call.body;
            const json j = json::parse(call.body)["channels"][0];
            if (j["mode"] != "envelope") continue;  // vesk plot draws these as points
            for (int c = 0; c < columns; ++c) {
                // Where the plot reader has no value the page must answer null. low_at and high_at
                // are read only for columns that have one.
                if (!window.envelope.has(c, 0)) {
                    EXPECT_TRUE(j["min"][c].is_null()) << what << ", column " << c;
                    continue;
                }
                EXPECT_EQ(j["min"][c], window.envelope.low_at(c, 0)) << what << ", column " << c;
                EXPECT_EQ(j["max"][c], window.envelope.high_at(c, 0)) << what << ", column " << c;
            }
            const std::vector<int> marks = column_marks(j, columns);
            // Marks are compared in every column, including those without samples, where they tell
            // a gap from no data.
            for (int c = 0; c < columns; ++c) EXPECT_EQ(marks[c], window.marks[c]) << what << ", column " << c;
        }
}

// ---- filtered -------------------------------------------------------------

TEST(PageFilter, AFilteredEnvelopeIsTheWholeStretchFilteredAtOnce) {
    const CAMPAIGN& c = campaign();
    // The second stretch (minutes 9 to 13) of BH2, filtered whole as the
    // data's own ends take it, against windows that cut it.
    const std::vector<WRITTEN> second(c.blocks.begin() + 6, c.blocks.end());
    struct CASE {
        signal::FILTER_DESIGN design;
        std::string query;
    };
    // Each design must say the same as its query: band, low corner, high corner, order, with 0 for
    // a corner the band does not use. The highpass query names no order, so it also relies on the
    // page's default being 4.
    const CASE cases[] = {
        {{signal::BAND::highpass, 0.05, 0, 4}, "filter=highpass&low=0.05"},
        {{signal::BAND::lowpass, 0, 1, 6}, "filter=lowpass&high=1&order=6"},
        {{signal::BAND::bandpass, 0.5, 3, 2}, "filter=bandpass&low=0.5&high=3&order=2"},
    };
    for (const CASE& k : cases) {
        std::vector<double> values;
        for (const WRITTEN& block : second)
            for (int i = 0; i < frames; ++i) values.push_back(block.samples[i * channels + 1]);
        const auto sections = signal::butterworth_sections(k.design, 10);
        // Filters `values` in place. Both edges are ends of the data: the gap lies before minute 9
        // and nothing follows minute 13. The rate of 10 given above must agree with `period_us`.
        signal::filter_both_ways(sections, values.data(), static_cast<int64_t>(values.size()), signal::EDGE::data_end,
                                 signal::EDGE::data_end, signal::transient_samples(sections, 262144));
        std::vector<int32_t> filtered;
        // Rounded to whole counts, so the filtered values can stand in for the written samples in
        // direct_envelope.
        for (const double v : values) filtered.push_back(static_cast<int32_t>(std::llround(v)));
        for (const auto& [start, end] : {std::pair{t0_us + 9 * 60000000LL, t0_us + 14 * 60000000LL},
                                         std::pair{t0_us + 10 * 60000000LL + 333333, t0_us + 12 * 60000000LL + 7}}) {
            // Few enough for an envelope in both windows: 3000 and 1197 samples, against the 240
            // at which listing stops.
            const int columns = 120;
            const CALL call = get(*c.index, "/vesk/1/envelope", window_query("sta=PAGE&cha=BH2&" + k.query, start, end, columns));
            ASSERT_EQ(call.status, 200) << call.body;
            const json j = json::parse(call.body)["channels"][0];
            // `filtered` starts at minute 9, so it must be paired with `second`; with all the
            // blocks, its positions would be off by 3600 frames.
            const DIRECT direct = direct_envelope(second, 1, start, end, columns, &filtered);
            for (int col = 0; col < columns; ++col) {
                // Asserted, not expected: reading a null as a number below would throw.
                ASSERT_EQ(j["min"][col].is_null(), !direct.low[col].has_value()) << k.query << " column " << col;
                if (!direct.low[col]) continue;
                // One count of tolerance, since a window filtered from part of the stretch may
                // round to the neighbouring integer.
                EXPECT_NEAR(j["min"][col].get<double>(), *direct.low[col], 1.0) << k.query << " column " << col;
                EXPECT_NEAR(j["max"][col].get<double>(), *direct.high[col], 1.0) << k.query << " column " << col;
            }
            EXPECT_EQ(json::parse(call.body)["filter"]["type"], signal::band_name(k.design.band));
        }
    }
}

TEST(PageFilter, NothingRingsAcrossAGap) {
    // RING has a huge step at the end of its first stretch, then a gap;
    // SOLO holds only RING's second stretch. Filtered, the second stretch
    // is the same in both: each stretch is filtered on its own.
    TEMP_FOLDER folder;
    const std::string root = folder.path().string();
    // The last three frames before the gap swing by 16 million counts each, so a filter run on
    // across the gap would carry a large disturbance into minute 6.
    const std::vector<SPIKE> step = {{4, 0, 599, 8000000}, {4, 0, 598, -8000000}, {4, 0, 597, 8000000}};
    write_minutes(root, "RING.001", {0, 1, 2, 3, 4}, step);
    write_minutes(root, "RING.002", {6, 7, 8, 9}, {});
    // Quiet counts depend only on time, channel and frame, so these blocks have the same samples
    // as RING.002.
    write_minutes(root, "SOLO.001", {6, 7, 8, 9}, {});
    INDEX_OPTIONS options;
    options.paths = {root};
    const auto index = build_index(options);
    // Exactly the second stretch. Its 2400 samples in 300 columns call for an envelope, so `min`
    // and `max` are present.
    const int64_t start = t0_us + 6 * 60000000LL, end = t0_us + 10 * 60000000LL;
    for (const std::string filter : {"filter=highpass&low=0.02&order=8", "filter=lowpass&high=0.1&order=2",
                                     "filter=bandpass&low=0.1&high=1"}) {
        const CALL ring = get(*index, "/vesk/1/envelope", window_query("sta=RING&cha=BH1&" + filter, start, end, 300));
        const CALL solo = get(*index, "/vesk/1/envelope", window_query("sta=SOLO&cha=BH1&" + filter, start, end, 300));
        ASSERT_EQ(ring.status, 200) << ring.body;
        ASSERT_EQ(solo.status, 200) << solo.body;
        // Exact equality, without the tolerance of the test above: equal samples under the same
        // filter must give equal results, and any trace of RING's first stretch would show.
        EXPECT_EQ(json::parse(ring.body)["channels"][0]["min"], json::parse(solo.body)["channels"][0]["min"]) << filter;
        EXPECT_EQ(json::parse(ring.body)["channels"][0]["max"], json::parse(solo.body)["channels"][0]["max"]) << filter;
        // And the step is there, filtered, before the gap.
        const CALL before = get(*index, "/vesk/1/envelope",
                                window_query("sta=RING&cha=BH1&" + filter, t0_us + 4 * 60000000LL, t0_us + 5 * 60000000LL, 1));
        const json step_column = json::parse(before.body)["channels"][0];
        // Unfiltered quiet counts of BH1 span at most 1998, so a range above 10000 shows that the
        // step went through the filter. Without this check the comparison above could pass with no
        // step in the data.
        EXPECT_GT(step_column["max"][0].get<int64_t>() - step_column["min"][0].get<int64_t>(), 10000) << filter;
    }
}

}  // namespace
}  // namespace vesk::serve
