// fdsnws-availability answers on a small index built by hand: two
// stations, one with a gap, a rate change, an overlapping block and blocks
// a few microseconds off the minute, one at 100 Hz starting off the minute.
// The spans listed are checked against spans found from the samples' own
// times, window by window; every format is written out for one case; then
// merging, ordering, limits, qualities, refusals and no data.
#include "availability_answer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fdsn_time.h"

namespace vesk::serve {
namespace {

// Times in these tests are int64 counts of microseconds. Offsets are built as whole multiples of
// this, so 60 * second_us + 3 is exactly 60.000003 s, with no rounding through a double.
constexpr int64_t second_us = 1000000;

// Dereferences the parse result without a check, so the text has to be a time that parse_fdsn_time
// accepts. It is called here with literals alone, while the constants below are being initialised.
int64_t at(const char* text) { return *parse_fdsn_time(text); }

// Start of the data and the origin of the offsets in the tests. The constants here are initialised
// before a test runs, and fixture() runs on the first call of index(), so it finds them set.
const int64_t t0 = at("2025-01-01T00:00:00Z");
// The three update times differ and run BRAVO, HHN, HHZ from oldest to newest. That is neither the
// code order nor its reverse, so a sort by latest update can't be mistaken for a sort by codes.
const int64_t alpha_hhn_updated = at("2025-01-02T00:00:00Z");
const int64_t alpha_hhz_updated = at("2025-01-03T00:00:00Z");
const int64_t bravo_updated = at("2025-01-01T12:00:00Z");
// Passed to the code under test as the current time, in place of a clock. It shows up as "created"
// in the JSON bodies, which can therefore be compared as fixed text.
const int64_t now = at("2025-02-01T00:00:00Z");

// Builds a span over blocks first to last, both included, as positions in station.blocks. The
// frame count comes from the first block, so the blocks of one span must share it. The end is 60 s
// after the last block's own start: for C that is 479.999996 + 60 = 539.999996, not 540.
INDEX_SPAN span_of(const INDEX_STATION& station, std::size_t first, std::size_t last) {
    INDEX_SPAN span;
    span.first_block = first;
    span.last_block = last;
    span.frames = station.blocks[first].frames;
    span.start_us = station.blocks[first].time_us;
    span.end_us = station.blocks[last].time_us + 60 * second_us;
    // Widened to 64 bits before multiplying. A has 3 blocks of 4 frames, so (2 - 0 + 1) * 4 = 12
    // samples; first must not be greater than last, or the unsigned difference wraps.
    span.samples = int64_t{span.frames} * static_cast<int64_t>(last - first + 1);
    return span;
}

// The station argument is the station's position in SERVE_INDEX::stations and must agree with the
// network and code given beside it. Spans are left empty for the caller to fill in, since they
// need the station's blocks.
INDEX_STREAM stream_of(int station, const char* network, const char* code, const char* location,
                       const char* channel, int64_t updated_us) {
    INDEX_STREAM stream;
    stream.name = {network, code, location, channel};
    stream.station = station;
    stream.updated_us = updated_us;
    return stream;
}

// Station ALPHA, 4 samples a minute (one each 15 s) then 7 (8.571429 s
// apart, rounded), in seconds from t0:
//   A: blocks at 0, 60.000003, 120        [0, 180)
//   gap of 120 s
//   B: blocks at 300, 360                 [300, 420)
//   C: blocks at 420, 479.999996, 7 frames [420, 539.999996), the rate changes, touching B
//   D: a block at 330, fed after C        [330, 390), overlapping B
// HHZ holds A, B, C and D; HHN only A and B, listed B first. Station BRAVO, 100 Hz: E,
// blocks at 30 and 90, [30, 150).
SERVE_INDEX fixture() {
    // Stations, streams and spans refer to one another by position, so the orders used below must
    // agree. Adding or moving a block shifts the numbers passed to span_of, and moving a stream
    // shifts those in the stations' streams lists.
    SERVE_INDEX index;
    INDEX_STATION alpha;
    alpha.network = "XX";
    alpha.code = "ALPHA";
    // Offset from t0 and frame count of each block, in the order fed rather than in time order: D
    // at 330 s comes last, as block 7. A is blocks 0 to 2, B is 3 and 4, C is 5 and 6.
    const std::pair<int64_t, int32_t> alpha_blocks[] = {
        {0, 4}, {60 * second_us + 3, 4}, {120 * second_us, 4}, {300 * second_us, 4},
        {360 * second_us, 4}, {420 * second_us, 7}, {480 * second_us - 4, 7}, {330 * second_us, 4},
    };
    for (const auto& [offset, frames] : alpha_blocks) alpha.blocks.push_back({t0 + offset, frames, 2, false});
    // Positions in index.streams as assigned at the end: HHN is 0 and HHZ is 1, while BRAVO's BHZ
    // is 2. Both ALPHA streams share the same blocks and differ in the spans that point into them.
    alpha.streams = {0, 1};
    INDEX_STATION bravo;
    bravo.network = "XX";
    bravo.code = "BRAVO";
    // 6000 frames in a 60 s block give 100 Hz, a sample each 10000 microseconds. The blocks start
    // at half minutes, so code that assumed blocks on the minute would give wrong times here.
    for (const int64_t offset : {30 * second_us, 90 * second_us}) bravo.blocks.push_back({t0 + offset, 6000, 1, false});
    bravo.streams = {2};

    INDEX_STREAM hhn = stream_of(0, "XX", "ALPHA", "", "HHN", alpha_hhn_updated);
    // B is put before A on purpose: answers must come out in time order even when the index lists
    // spans otherwise. JoinsInTimeOrder relies on this.
    hhn.spans = {span_of(alpha, 3, 4), span_of(alpha, 0, 2)};
    INDEX_STREAM hhz = stream_of(0, "XX", "ALPHA", "", "HHZ", alpha_hhz_updated);
    hhz.spans = {span_of(alpha, 0, 2), span_of(alpha, 3, 4), span_of(alpha, 5, 6), span_of(alpha, 7, 7)};
    INDEX_STREAM bhz = stream_of(1, "XX", "BRAVO", "00", "BHZ", bravo_updated);
    bhz.spans = {span_of(bravo, 0, 1)};

    index.stations = {alpha, bravo};
    index.streams = {hhn, hhz, bhz};
    return index;
}

// Built once, on first use, and shared by the tests as const, so no test can change what another
// sees. References into it, such as those from stream_named, stay valid for the whole run.
const SERVE_INDEX& index() {
    static const SERVE_INDEX built = fixture();
    return built;
}

// Splits on commas. An empty list gives no items at all and so no patterns, which is different
// from "--", which gives one pattern that is the empty string. "HHN,BHZ" gives two patterns, and
// either may match.
CODE_PATTERNS patterns(const std::string& list) {
    CODE_PATTERNS codes;
    std::stringstream items(list);
    for (std::string item; std::getline(items, item, ',');) codes.patterns.push_back(item == "--" ? "" : item);
    return codes;
}

// A selection line; an empty list matches every code, "--" is the empty
// location.
SELECTION_LINE select(const std::string& station, const std::string& channel, int64_t start_us = open_start,
                      int64_t end_us = open_end, const std::string& location = "") {
    SELECTION_LINE line;
    line.streams.station = patterns(station);
    line.streams.channel = patterns(channel);
    line.streams.location = patterns(location);
    line.start_us = start_us;
    line.end_us = end_us;
    return line;
}

// Format, order, limit, qualities and merging keep the defaults of AVAILABILITY_QUERY, and tests
// change them on the result. The tests that read text rows without setting a format depend on text
// being the default.
AVAILABILITY_QUERY query_of(std::vector<SELECTION_LINE> lines, bool extent = false) {
    AVAILABILITY_QUERY query;
    query.extent = extent;
    query.lines = std::move(lines);
    return query;
}

// One call's outcome together with both of its outputs, so that a test can look at whichever the
// outcome calls for. A test should check the outcome before it reads the body or the error.
struct ANSWERED {
    OUTCOME outcome = OUTCOME::refused;
    DOCUMENT document;
    QUERY_ERROR error;
};

// The single way these tests reach answer_availability: the shared index, the fixed current time,
// and a fresh document and error for each call, so nothing is carried over from an earlier answer.
ANSWERED answer(const AVAILABILITY_QUERY& query) {
    ANSWERED answered;
    answered.outcome = answer_availability(index(), query, now, answered.document, answered.error);
    return answered;
}

// A newline at the end of the text does not produce an extra empty line. A body with and one
// without its last newline therefore give the same list; the tests comparing whole bodies are the
// ones that pin that newline.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The body's lines after its header line.
std::vector<std::string> rows_of(const ANSWERED& answered) {
    std::vector<std::string> lines = lines_of(answered.document.body);
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
}

// The text of frames / 60 in Hz, written by hand so that the expected rows don't depend on the
// formatting under test: 4 / 60 is 0.066667 and 6000 / 60 is 100.0. A frame count not listed makes
// at() throw, so a new one in the fixture needs an entry.
std::string rate_field(int32_t frames) {
    static const std::map<int32_t, std::string> fields = {{4, "0.066667"}, {7, "0.116667"}, {6000, "100.0"}};
    return fields.at(frames);
}

// A half-open stretch: start_us is the time of a sample, end_us is where the next one would lie.
// The window it was cut with has an inclusive end instead, so the two ends are not
// interchangeable.
struct EXPECTED_SPAN {
    int64_t start_us, end_us;
    int32_t frames;
};

// The spans of `stream` within [start_us, end_us], found from the time of
// every sample: sample i of a block lies at the block's time plus
// round(i x 60 s / frames); a span runs from its first sample inside to
// where the sample after its last one inside would lie.
std::vector<EXPECTED_SPAN> spans_from_samples(const INDEX_STREAM& stream, int64_t start_us, int64_t end_us) {
    const INDEX_STATION& station = index().station_of(stream);
    std::vector<EXPECTED_SPAN> found;
    for (const INDEX_SPAN& span : stream.spans) {
        bool inside = false;
        EXPECTED_SPAN cut{0, 0, span.frames};
        for (std::size_t b = span.first_block; b <= span.last_block; ++b) {
            const int64_t block_us = station.blocks[b].time_us;
            for (int32_t i = 0; i < span.frames; ++i) {
                // Multiplies before dividing and rounds once per sample, so the error doesn't
                // build up. With 7 frames, sample 1 is at 8571429 and sample 6 at 51428571; six
                // steps of the rounded 8571429 would give 51428574.
                const int64_t time_us = block_us + std::llround(i * 60e6 / span.frames);
                // Both ends of the window are inclusive: with an end of 165 s, A's sample at 120 +
                // 45 = 165 is kept and the span runs to 180.
                if (time_us < start_us || time_us > end_us) continue;
                // Has to come before inside is set, as the flag is what marks the first sample
                // found; later samples move the end alone.
                if (!inside) cut.start_us = time_us;
                inside = true;
                // Overwritten by each sample inside, so the last one decides. It counts from that
                // sample's own block, not from the start of the next: a window ending at 50 s has
                // its last sample at 45 s and the span ends at 60.000000, though the next block
                // starts at 60.000003.
                cut.end_us = block_us + std::llround((i + 1) * 60e6 / span.frames);
            }
        }
        if (inside) found.push_back(cut);
    }
    // Needed for HHN, which lists B before A, and for cuts that start together. In a window from
    // 345 s on, B and D both begin at 345 with 4 frames, so the end decides: D, ending at 390,
    // goes before B, ending at 420.
    std::sort(found.begin(), found.end(), [](const EXPECTED_SPAN& a, const EXPECTED_SPAN& b) {
        return std::tie(a.start_us, a.frames, a.end_us) < std::tie(b.start_us, b.frames, b.end_us);
    });
    return found;
}

// The leading columns of a text row. Columns are separated by spaces, so an empty location has to
// be written as "--" or the fields after it would shift.
std::string codes_text(const INDEX_STREAM& stream) {
    return stream.name.network + " " + stream.name.station + " " +
           (stream.name.location.empty() ? "--" : stream.name.location) + " " + stream.name.channel;
}

// The channel alone identifies a stream because the fixture has no channel twice; a second station
// with an HHZ would make this return whichever comes first. An unknown name throws, which fails
// the test instead of checking nothing.
const INDEX_STREAM& stream_named(const std::string& channel) {
    for (const INDEX_STREAM& stream : index().streams)
        if (stream.name.channel == channel) return stream;
    throw std::logic_error("no stream " + channel);
}

// Checks /query for one window against the spans found from the samples,
// and /extent against the first and last of them.
void check_window(const std::string& channel, int64_t start_us, int64_t end_us) {
    const INDEX_STREAM& stream = stream_named(channel);
    const std::vector<EXPECTED_SPAN> expected = spans_from_samples(stream, start_us, end_us);
    const ANSWERED spans = answer(query_of({select("", channel, start_us, end_us)}));
    const ANSWERED extent = answer(query_of({select("", channel, start_us, end_us)}, true));
    // A window without a sample has to give no_data, even if it lies inside a span. From 75.000002
    // to 75.000002 falls within A but just misses its sample at 75.000003.
    if (expected.empty()) {
        EXPECT_EQ(spans.outcome, OUTCOME::no_data);
        EXPECT_EQ(extent.outcome, OUTCOME::no_data);
        return;
    }
    ASSERT_EQ(spans.outcome, OUTCOME::document);
    std::vector<std::string> expected_rows;
    // Grouped by frame count because /extent gives one row for each rate. The spans arrive sorted
    // by start, so the front of each list is the earliest of its rate.
    std::map<int32_t, std::vector<EXPECTED_SPAN>> by_rate;
    for (const EXPECTED_SPAN& span : expected) {
        expected_rows.push_back(codes_text(stream) + " D " + rate_field(span.frames) + " " +
                                fdsn_time_text(span.start_us) + " " + fdsn_time_text(span.end_us));
        by_rate[span.frames].push_back(span);
    }
    EXPECT_EQ(rows_of(spans), expected_rows);

    ASSERT_EQ(extent.outcome, OUTCOME::document);
    // One /extent row for each rate, in the order of their earliest samples.
    std::vector<std::pair<int64_t, std::string>> extent_rows;
    for (const auto& [frames, list] : by_rate) {
        int64_t latest = list.front().end_us;
        // The latest end need not belong to the last span: D starts after B but ends at 390,
        // before B's 420. Taking the last span's end would report too early a time.
        for (const EXPECTED_SPAN& span : list) latest = std::max(latest, span.end_us);
        extent_rows.emplace_back(list.front().start_us,
                                 codes_text(stream) + " D " + rate_field(frames) + " " +
                                     fdsn_time_text(list.front().start_us) + " " + fdsn_time_text(latest) + " " +
                                     fdsn_time_text(stream.updated_us) + " " + std::to_string(list.size()) + " OPEN");
    }
    // The map runs by frame count, but rows are expected by earliest sample, so the pairs are
    // sorted on their start time; equal starts would fall back on the row text.
    std::sort(extent_rows.begin(), extent_rows.end());
    std::vector<std::string> expected_extent;
    for (const auto& row : extent_rows) expected_extent.push_back(row.second);
    EXPECT_EQ(rows_of(extent), expected_extent);
}

// Windows that cut the spans everywhere they can be cut.
TEST(AvailabilitySpans, AreTheSamplesInsideEachWindow) {
    // Start and end are inclusive. From 428.571429 s the first sample is the rounded one at that
    // very time; from one microsecond later it is the next, at 420 + 17.142857 = 437.142857. At
    // 100 Hz, the window from 89.995 to 90.005 s holds just the sample at 90, giving [90, 90.01)
    // across the edge of two blocks.
    const struct {
        const char* what;
        const char* channel;
        int64_t start_us, end_us;
    } cases[] = {
        {"the whole stream", "HHZ", open_start, open_end},
        {"from and to a sample", "HHZ", t0 + 15 * second_us, t0 + 165 * second_us},
        {"from and to times between samples", "HHZ", t0 + 16 * second_us, t0 + 100 * second_us},
        {"inside one block", "HHZ", t0 + 61 * second_us, t0 + 89 * second_us},
        {"across the gap", "HHZ", t0 + 160 * second_us, t0 + 310 * second_us},
        {"end equal to start, on a sample", "HHZ", t0 + 15 * second_us, t0 + 15 * second_us},
        {"end equal to start, on a shifted sample", "HHZ", t0 + 75 * second_us + 3, t0 + 75 * second_us + 3},
        {"end equal to start, just before a shifted sample", "HHZ", t0 + 75 * second_us + 2,
         t0 + 75 * second_us + 2},
        {"end one microsecond before a sample", "HHZ", t0, t0 + 15 * second_us - 1},
        {"across the rate change", "HHZ", t0 + 400 * second_us, t0 + 430 * second_us},
        {"inside the overlap", "HHZ", t0 + 340 * second_us, t0 + 350 * second_us},
        {"from a rounded sample", "HHZ", t0 + 420 * second_us + 8571429, t0 + 440 * second_us},
        {"from just after a rounded sample", "HHZ", t0 + 420 * second_us + 8571430, t0 + 440 * second_us},
        {"to the last sample of a block", "HHZ", t0 + 421 * second_us, t0 + 420 * second_us + 51428571},
        {"inside the gap", "HHZ", t0 + 200 * second_us, t0 + 280 * second_us},
        {"before the data", "HHZ", t0 - 100 * second_us, t0 - 1},
        {"after the data", "HHZ", t0 + 540 * second_us, open_end},
        {"at 100 Hz between samples", "BHZ", t0 + 30 * second_us + 5000, t0 + 31 * second_us},
        {"at 100 Hz across the blocks' edge", "BHZ", t0 + 89 * second_us + 995000, t0 + 90 * second_us + 5000},
        {"at 100 Hz, one sample", "BHZ", t0 + 90 * second_us, t0 + 90 * second_us},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        check_window(c.channel, c.start_us, c.end_us);
    }
}

// Every window whose ends lie on a sample of HHZ, or a microsecond to either
// side of one.
TEST(AvailabilitySpans, AreTheSamplesInsideWindowsAtEverySampleEdge) {
    const INDEX_STREAM& stream = stream_named("HHZ");
    const INDEX_STATION& station = index().station_of(stream);
    // The open ends are put among the edges, so windows open on one side or on both are tried with
    // each cut. Repeated edges do no harm here, as they are removed before the windows are formed.
    std::vector<int64_t> edges = {open_start, open_end};
    // Frame i runs up to and including span.frames, one past the last sample, so that the end of
    // each block is an edge too. For the block at 60.000003 that adds 120.000003, just after the
    // next block starts at 120.
    for (const INDEX_SPAN& span : stream.spans)
        for (std::size_t b = span.first_block; b <= span.last_block; ++b)
            for (int32_t i = 0; i <= span.frames; ++i)
                for (const int64_t side : {-1, 0, 1})
                    edges.push_back(station.blocks[b].time_us + std::llround(i * 60e6 / span.frames) + side);
    std::sort(edges.begin(), edges.end());
    // std::unique drops neighbours alone, so the sort has to come first. Edges repeat where blocks
    // touch or overlap, and each repeat would run a whole row of windows again.
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    for (const int64_t start_us : edges) {
        for (const int64_t end_us : edges) {
            // Reversed windows are left out, but equal ends stay: they ask for a single instant,
            // which holds a sample or misses it by a microsecond.
            if (end_us < start_us) continue;
            SCOPED_TRACE(fdsn_time_text(start_us) + " to " + fdsn_time_text(end_us));
            check_window("HHZ", start_us, end_us);
            // Thousands of windows are tried and one mistake would tend to fail many, so the first
            // failing window ends the test and its trace shows the two times.
            if (HasFailure()) return;
        }
    }
}

// The selection of the fixed texts below: HHZ and BHZ from 100 s to 350 s,
// which cuts A inside a block, B and D at the end, and E at a sample.
AVAILABILITY_QUERY small_case(bool extent, AVAILABILITY_FORMAT format) {
    AVAILABILITY_QUERY query = query_of({select("", "HHZ,BHZ", t0 + 100 * second_us, t0 + 350 * second_us)}, extent);
    query.format = format;
    return query;
}

TEST(AvailabilityFormats, QueryIsWrittenAsClientsReadIt) {
    // Whole bodies are compared, so spacing, field order and the last newline count. Text and
    // GeoCSV write the rate with six decimals, JSON at full precision. An empty location is "--"
    // in text, an empty field in GeoCSV and an empty string in JSON. In the request case, ending
    // on 360 s instead of 345 would take in B's next sample, as window ends are inclusive.
    const struct {
        AVAILABILITY_FORMAT format;
        bool show_latest_update;
        const char* content_type;
        const char* body;
    } cases[] = {
        {AVAILABILITY_FORMAT::text, false, "text/plain",
         "#Network Station Location Channel Quality SampleRate Earliest Latest\n"
         "XX ALPHA -- HHZ D 0.066667 2025-01-01T00:01:45.000003Z 2025-01-01T00:03:00.000000Z\n"
         "XX ALPHA -- HHZ D 0.066667 2025-01-01T00:05:00.000000Z 2025-01-01T00:06:00.000000Z\n"
         "XX ALPHA -- HHZ D 0.066667 2025-01-01T00:05:30.000000Z 2025-01-01T00:06:00.000000Z\n"
         "XX BRAVO 00 BHZ D 100.0 2025-01-01T00:01:40.000000Z 2025-01-01T00:02:30.000000Z\n"},
        {AVAILABILITY_FORMAT::text, true, "text/plain",
         "#Network Station Location Channel Quality SampleRate Earliest Latest Updated\n"
         "XX ALPHA -- HHZ D 0.066667 2025-01-01T00:01:45.000003Z 2025-01-01T00:03:00.000000Z "
         "2025-01-03T00:00:00.000000Z\n"
         "XX ALPHA -- HHZ D 0.066667 2025-01-01T00:05:00.000000Z 2025-01-01T00:06:00.000000Z "
         "2025-01-03T00:00:00.000000Z\n"
         "XX ALPHA -- HHZ D 0.066667 2025-01-01T00:05:30.000000Z 2025-01-01T00:06:00.000000Z "
         "2025-01-03T00:00:00.000000Z\n"
         "XX BRAVO 00 BHZ D 100.0 2025-01-01T00:01:40.000000Z 2025-01-01T00:02:30.000000Z "
         "2025-01-01T12:00:00.000000Z\n"},
        {AVAILABILITY_FORMAT::geocsv, false, "text/csv",
         "#dataset: GeoCSV 2.0\n"
         "#delimiter: |\n"
         "#field_unit: unitless|unitless|unitless|unitless|unitless|hertz|ISO_8601|ISO_8601\n"
         "#field_type: string|string|string|string|string|float|datetime|datetime\n"
         "Network|Station|Location|Channel|Quality|SampleRate|Earliest|Latest\n"
         "XX|ALPHA||HHZ|D|0.066667|2025-01-01T00:01:45.000003Z|2025-01-01T00:03:00.000000Z\n"
         "XX|ALPHA||HHZ|D|0.066667|2025-01-01T00:05:00.000000Z|2025-01-01T00:06:00.000000Z\n"
         "XX|ALPHA||HHZ|D|0.066667|2025-01-01T00:05:30.000000Z|2025-01-01T00:06:00.000000Z\n"
         "XX|BRAVO|00|BHZ|D|100.0|2025-01-01T00:01:40.000000Z|2025-01-01T00:02:30.000000Z\n"},
        {AVAILABILITY_FORMAT::geocsv, true, "text/csv",
         "#dataset: GeoCSV 2.0\n"
         "#delimiter: |\n"
         "#field_unit: unitless|unitless|unitless|unitless|unitless|hertz|ISO_8601|ISO_8601|ISO_8601\n"
         "#field_type: string|string|string|string|string|float|datetime|datetime|datetime\n"
         "Network|Station|Location|Channel|Quality|SampleRate|Earliest|Latest|Updated\n"
         "XX|ALPHA||HHZ|D|0.066667|2025-01-01T00:01:45.000003Z|2025-01-01T00:03:00.000000Z|"
         "2025-01-03T00:00:00.000000Z\n"
         "XX|ALPHA||HHZ|D|0.066667|2025-01-01T00:05:00.000000Z|2025-01-01T00:06:00.000000Z|"
         "2025-01-03T00:00:00.000000Z\n"
         "XX|ALPHA||HHZ|D|0.066667|2025-01-01T00:05:30.000000Z|2025-01-01T00:06:00.000000Z|"
         "2025-01-03T00:00:00.000000Z\n"
         "XX|BRAVO|00|BHZ|D|100.0|2025-01-01T00:01:40.000000Z|2025-01-01T00:02:30.000000Z|"
         "2025-01-01T12:00:00.000000Z\n"},
        {AVAILABILITY_FORMAT::json, false, "application/json",
         "{\"created\":\"2025-02-01T00:00:00.000000Z\",\"version\":1.0,\"datasources\":["
         "{\"network\":\"XX\",\"station\":\"ALPHA\",\"location\":\"\",\"channel\":\"HHZ\",\"quality\":\"D\","
         "\"samplerate\":0.06666666666666667,\"timespans\":["
         "[\"2025-01-01T00:01:45.000003Z\",\"2025-01-01T00:03:00.000000Z\"],"
         "[\"2025-01-01T00:05:00.000000Z\",\"2025-01-01T00:06:00.000000Z\"],"
         "[\"2025-01-01T00:05:30.000000Z\",\"2025-01-01T00:06:00.000000Z\"]]},"
         "{\"network\":\"XX\",\"station\":\"BRAVO\",\"location\":\"00\",\"channel\":\"BHZ\",\"quality\":\"D\","
         "\"samplerate\":100.0,\"timespans\":["
         "[\"2025-01-01T00:01:40.000000Z\",\"2025-01-01T00:02:30.000000Z\"]]}]}\n"},
        {AVAILABILITY_FORMAT::json, true, "application/json",
         "{\"created\":\"2025-02-01T00:00:00.000000Z\",\"version\":1.0,\"datasources\":["
         "{\"network\":\"XX\",\"station\":\"ALPHA\",\"location\":\"\",\"channel\":\"HHZ\",\"quality\":\"D\","
         "\"samplerate\":0.06666666666666667,\"updated\":\"2025-01-03T00:00:00.000000Z\",\"timespans\":["
         "[\"2025-01-01T00:01:45.000003Z\",\"2025-01-01T00:03:00.000000Z\"],"
         "[\"2025-01-01T00:05:00.000000Z\",\"2025-01-01T00:06:00.000000Z\"],"
         "[\"2025-01-01T00:05:30.000000Z\",\"2025-01-01T00:06:00.000000Z\"]]},"
         "{\"network\":\"XX\",\"station\":\"BRAVO\",\"location\":\"00\",\"channel\":\"BHZ\",\"quality\":\"D\","
         "\"samplerate\":100.0,\"updated\":\"2025-01-01T12:00:00.000000Z\",\"timespans\":["
         "[\"2025-01-01T00:01:40.000000Z\",\"2025-01-01T00:02:30.000000Z\"]]}]}\n"},
        // Each window ends on its last sample; B and D overlap, so one
        // window holds both.
        {AVAILABILITY_FORMAT::request, false, "text/plain",
         "XX ALPHA -- HHZ 2025-01-01T00:01:45.000003Z 2025-01-01T00:02:45.000000Z\n"
         "XX ALPHA -- HHZ 2025-01-01T00:05:00.000000Z 2025-01-01T00:05:45.000000Z\n"
         "XX BRAVO 00 BHZ 2025-01-01T00:01:40.000000Z 2025-01-01T00:02:29.990000Z\n"},
    };
    for (const auto& c : cases) {
        AVAILABILITY_QUERY query = small_case(false, c.format);
        // Adds the update time to the /query answer: a last column in text and GeoCSV, and a field
        // ahead of the timespans in JSON. The cases with and without it select the same spans.
        query.show_latest_update = c.show_latest_update;
        const ANSWERED answered = answer(query);
        ASSERT_EQ(answered.outcome, OUTCOME::document) << c.body;
        EXPECT_EQ(answered.document.content_type, c.content_type) << c.body;
        EXPECT_EQ(answered.document.body, c.body);
    }
}

TEST(AvailabilityFormats, ExtentIsWrittenAsClientsReadIt) {
    // HHZ has one row here, as its three spans share a rate: earliest 105.000003 s, latest 360 s,
    // count 3. The update time is there without show_latest_update being set. The request window
    // runs from the first sample to the last, 345 s, straight over the gap, which has no samples
    // to select.
    const struct {
        AVAILABILITY_FORMAT format;
        const char* content_type;
        const char* body;
    } cases[] = {
        {AVAILABILITY_FORMAT::text, "text/plain",
         "#Network Station Location Channel Quality SampleRate Earliest Latest Updated TimeSpans Restriction\n"
         "XX ALPHA -- HHZ D 0.066667 2025-01-01T00:01:45.000003Z 2025-01-01T00:06:00.000000Z "
         "2025-01-03T00:00:00.000000Z 3 OPEN\n"
         "XX BRAVO 00 BHZ D 100.0 2025-01-01T00:01:40.000000Z 2025-01-01T00:02:30.000000Z "
         "2025-01-01T12:00:00.000000Z 1 OPEN\n"},
        {AVAILABILITY_FORMAT::geocsv, "text/csv",
         "#dataset: GeoCSV 2.0\n"
         "#delimiter: |\n"
         "#field_unit: unitless|unitless|unitless|unitless|unitless|hertz|ISO_8601|ISO_8601|ISO_8601|unitless|"
         "unitless\n"
         "#field_type: string|string|string|string|string|float|datetime|datetime|datetime|integer|string\n"
         "Network|Station|Location|Channel|Quality|SampleRate|Earliest|Latest|Updated|TimeSpans|Restriction\n"
         "XX|ALPHA||HHZ|D|0.066667|2025-01-01T00:01:45.000003Z|2025-01-01T00:06:00.000000Z|"
         "2025-01-03T00:00:00.000000Z|3|OPEN\n"
         "XX|BRAVO|00|BHZ|D|100.0|2025-01-01T00:01:40.000000Z|2025-01-01T00:02:30.000000Z|"
         "2025-01-01T12:00:00.000000Z|1|OPEN\n"},
        {AVAILABILITY_FORMAT::json, "application/json",
         "{\"created\":\"2025-02-01T00:00:00.000000Z\",\"version\":1.0,\"datasources\":["
         "{\"network\":\"XX\",\"station\":\"ALPHA\",\"location\":\"\",\"channel\":\"HHZ\",\"quality\":\"D\","
         "\"samplerate\":0.06666666666666667,\"earliest\":\"2025-01-01T00:01:45.000003Z\","
         "\"latest\":\"2025-01-01T00:06:00.000000Z\",\"updated\":\"2025-01-03T00:00:00.000000Z\","
         "\"timespanCount\":3,\"restriction\":\"OPEN\"},"
         "{\"network\":\"XX\",\"station\":\"BRAVO\",\"location\":\"00\",\"channel\":\"BHZ\",\"quality\":\"D\","
         "\"samplerate\":100.0,\"earliest\":\"2025-01-01T00:01:40.000000Z\","
         "\"latest\":\"2025-01-01T00:02:30.000000Z\",\"updated\":\"2025-01-01T12:00:00.000000Z\","
         "\"timespanCount\":1,\"restriction\":\"OPEN\"}]}\n"},
        {AVAILABILITY_FORMAT::request, "text/plain",
         "XX ALPHA -- HHZ 2025-01-01T00:01:45.000003Z 2025-01-01T00:05:45.000000Z\n"
         "XX BRAVO 00 BHZ 2025-01-01T00:01:40.000000Z 2025-01-01T00:02:29.990000Z\n"},
    };
    for (const auto& c : cases) {
        const ANSWERED answered = answer(small_case(true, c.format));
        ASSERT_EQ(answered.outcome, OUTCOME::document) << c.body;
        EXPECT_EQ(answered.document.content_type, c.content_type) << c.body;
        EXPECT_EQ(answered.document.body, c.body);
    }
}

// Checks the fields and their types through a parser rather than the exact text, so it still tells
// what a client needs if the fixed bodies above are changed. at() throws on a missing field, which
// fails the test.
TEST(AvailabilityFormats, JsonHoldsWhatSeisplotjsRequires) {
    for (const bool extent : {false, true}) {
        const ANSWERED answered = answer(small_case(extent, AVAILABILITY_FORMAT::json));
        ASSERT_EQ(answered.outcome, OUTCOME::document);
        const nlohmann::json root = nlohmann::json::parse(answered.document.body);
        EXPECT_TRUE(root.at("version").is_number());
        ASSERT_TRUE(root.at("datasources").is_array());
        // Without this an empty list would pass, since the loop below would have nothing to check.
        ASSERT_FALSE(root.at("datasources").empty());
        for (const nlohmann::json& source : root.at("datasources")) {
            for (const char* code : {"network", "station", "location", "channel"})
                EXPECT_TRUE(source.at(code).is_string()) << code;
            if (extent) {
                EXPECT_TRUE(source.at("earliest").is_string());
                EXPECT_TRUE(source.at("latest").is_string());
            } else {
                for (const nlohmann::json& span : source.at("timespans")) {
                    // Must stop the test on failure, as the next line indexes both entries and
                    // reading past the end of a const JSON array is undefined.
                    ASSERT_EQ(span.size(), 2u);
                    EXPECT_TRUE(span[0].is_string() && span[1].is_string());
                }
            }
        }
    }
}

// Lines of the request format as dataselect's POST parser reads them.
std::vector<SELECTION_LINE> request_lines(const std::string& body) {
    std::vector<SELECTION_LINE> lines;
    for (const std::string& text : lines_of(body)) {
        std::stringstream fields(text);
        std::string network, station, location, channel, start, end;
        fields >> network >> station >> location >> channel >> start >> end;
        SELECTION_LINE line = select(station, channel, *parse_fdsn_time(start), *parse_fdsn_time(end), location);
        // Set here because select() takes no network; left alone, the line would match by its
        // default and the network column would go untested.
        line.streams.network = patterns(network);
        lines.push_back(line);
    }
    return lines;
}

// POSTing the request format back must select exactly the spans it came
// from: each once, none cut shorter.
TEST(AvailabilityFormats, RequestSelectsExactlyTheSpansListed) {
    // For each selection the spans are listed as text, the same query is written in request
    // format, and those lines are asked as a new query. Its listing must equal the first one byte
    // for byte, so a span lost, repeated or cut differently shows up.
    const struct {
        const char* what;
        std::vector<SELECTION_LINE> lines;
    } cases[] = {
        {"everything", {select("", "")}},
        {"a window cutting every stream", {select("", "", t0 + 100 * second_us, t0 + 350 * second_us)}},
        {"the overlap", {select("", "HHZ", t0 + 340 * second_us, t0 + 350 * second_us)}},
        {"the rate change", {select("", "HHZ", t0 + 400 * second_us, t0 + 430 * second_us)}},
        {"inside a block", {select("", "HHZ", t0 + 61 * second_us, t0 + 89 * second_us)}},
        // The sample after C's last one inside would lie after the next
        // block's start.
        {"ending just before an early block", {select("", "HHZ", t0 + 400 * second_us, t0 + 480 * second_us - 5)}},
        {"ending between samples", {select("", "", t0 + 16 * second_us, t0 + 520 * second_us)}},
        {"two lines",
         {select("ALPHA", "HHN", t0 + 100 * second_us, t0 + 320 * second_us),
          select("BRAVO", "", t0 + 50 * second_us, t0 + 60 * second_us)}},
    };
    for (const auto& c : cases) {
        AVAILABILITY_QUERY query = query_of(c.lines);
        const ANSWERED listed = answer(query);
        ASSERT_EQ(listed.outcome, OUTCOME::document) << c.what;
        // Changes the format and nothing else, so the request lines describe the same selection as
        // the listing. The third query is built afresh and thus answers in text again.
        query.format = AVAILABILITY_FORMAT::request;
        const ANSWERED request = answer(query);
        ASSERT_EQ(request.outcome, OUTCOME::document) << c.what;
        const ANSWERED again = answer(query_of(request_lines(request.document.body)));
        ASSERT_EQ(again.outcome, OUTCOME::document) << c.what;
        EXPECT_EQ(again.document.body, listed.document.body) << c.what << "\n" << request.document.body;

        // The windows from /extent are coarser, reaching from the first to the last sample over
        // any gaps, yet they too must lead back to the same list of spans. The comparison is with
        // the /query listing, not with an /extent one.
        query.extent = true;
        const ANSWERED extent_request = answer(query);
        ASSERT_EQ(extent_request.outcome, OUTCOME::document) << c.what;
        EXPECT_EQ(answer(query_of(request_lines(extent_request.document.body))).document.body,
                  listed.document.body)
            << c.what << "\n" << extent_request.document.body;
    }
}

// Spans of HHZ over all its data, in seconds from t0: A [0, 180), B [300,
// 420), D [330, 390) at 4 samples a minute, C [420, 539.999996) at 7.
TEST(AvailabilityMerging, JoinsSpansOnlyAsAsked) {
    // Rounding rather than truncating matters: 539.999996 has no exact double, and a product a
    // hair below 539999996 would lose a microsecond if cut off.
    auto span = [](double start_s, double end_s) {
        return fdsn_time_text(t0 + std::llround(start_s * 1e6)) + " " + fdsn_time_text(t0 + std::llround(end_s * 1e6));
    };
    const std::string slow = "XX ALPHA -- HHZ D 0.066667 ", fast = "XX ALPHA -- HHZ D 0.116667 ";
    const std::string any_rate = "XX ALPHA -- HHZ D ";
    const std::string full_header = "#Network Station Location Channel Quality SampleRate Earliest Latest";
    const std::string no_rate_header = "#Network Station Location Channel Quality Earliest Latest";
    // Overlapping and touching are kept apart: merging overlaps joins D into B, but C, which
    // starts at 420 where B ends, stays separate. A gap limit joins spans whose distance is at
    // most the limit. A to B is 300 - 180 = 120 s, so 120.0 joins them and 119.999999 does not.
    // Spans of different rates join only if samplerate merging is on as well.
    const struct {
        const char* what;
        bool samplerate, quality, overlap;
        // Empty means that gaps are not merged at all, while 0.0 asks for spans that touch or
        // overlap to be joined; the two give different rows above.
        std::optional<double> gaps_s;
        std::string header;
        std::vector<std::string> rows;
    } cases[] = {
        {"nothing", false, false, false, {}, full_header,
         {slow + span(0, 180), slow + span(300, 420), slow + span(330, 390), fast + span(420, 539.999996)}},
        {"overlap", false, false, true, {}, full_header,
         {slow + span(0, 180), slow + span(300, 420), fast + span(420, 539.999996)}},
        {"samplerate", true, false, false, {}, no_rate_header,
         {any_rate + span(0, 180), any_rate + span(300, 420), any_rate + span(330, 390), any_rate + span(420, 539.999996)}},
        {"samplerate and overlap: touching spans stay apart", true, false, true, {}, no_rate_header,
         {any_rate + span(0, 180), any_rate + span(300, 420), any_rate + span(420, 539.999996)}},
        {"gaps of 0 s within each rate", false, false, false, 0.0, full_header,
         {slow + span(0, 180), slow + span(300, 420), fast + span(420, 539.999996)}},
        {"gaps of 0 s across rates", true, false, false, 0.0, no_rate_header,
         {any_rate + span(0, 180), any_rate + span(300, 539.999996)}},
        {"gaps of 120 s", true, false, false, 120.0, no_rate_header, {any_rate + span(0, 539.999996)}},
        {"gaps just under 120 s", true, false, false, 119.999999, no_rate_header,
         {any_rate + span(0, 180), any_rate + span(300, 539.999996)}},
        {"quality", false, true, false, {}, "#Network Station Location Channel SampleRate Earliest Latest",
         {"XX ALPHA -- HHZ 0.066667 " + span(0, 180), "XX ALPHA -- HHZ 0.066667 " + span(300, 420),
          "XX ALPHA -- HHZ 0.066667 " + span(330, 390), "XX ALPHA -- HHZ 0.116667 " + span(420, 539.999996)}},
    };
    for (const auto& c : cases) {
        AVAILABILITY_QUERY query = query_of({select("ALPHA", "HHZ")});
        query.merge_samplerate = c.samplerate;
        query.merge_quality = c.quality;
        query.merge_overlap = c.overlap;
        query.merge_gaps_s = c.gaps_s;
        const ANSWERED answered = answer(query);
        ASSERT_EQ(answered.outcome, OUTCOME::document) << c.what;
        // The header is compared along with the rows because merging by samplerate or quality
        // removes that column from both.
        std::vector<std::string> header_and_rows = {c.header};
        header_and_rows.insert(header_and_rows.end(), c.rows.begin(), c.rows.end());
        EXPECT_EQ(lines_of(answered.document.body), header_and_rows) << c.what;
    }
}

// HHN's spans are listed out of time order: they are joined in time order.
TEST(AvailabilityMerging, JoinsInTimeOrder) {
    // HHN lists B [300, 420) before A [0, 180). Joined in that order, A would seem to start 420 s
    // before B ends and pass for an overlap under any limit. In time order the gap is 120 s, so a
    // limit of 119 keeps two rows and 120 gives one.
    AVAILABILITY_QUERY query = query_of({select("ALPHA", "HHN")});
    query.merge_gaps_s = 119.0;
    EXPECT_EQ(rows_of(answer(query)),
              (std::vector<std::string>{
                  "XX ALPHA -- HHN D 0.066667 2025-01-01T00:00:00.000000Z 2025-01-01T00:03:00.000000Z",
                  "XX ALPHA -- HHN D 0.066667 2025-01-01T00:05:00.000000Z 2025-01-01T00:07:00.000000Z"}));
    query.merge_gaps_s = 120.0;
    EXPECT_EQ(rows_of(answer(query)),
              (std::vector<std::string>{
                  "XX ALPHA -- HHN D 0.066667 2025-01-01T00:00:00.000000Z 2025-01-01T00:07:00.000000Z"}));
}

TEST(AvailabilityMerging, ExtentRowsJoinAcrossRatesWhenAsked) {
    // Merging rates and qualities turns the two HHZ rows into one and drops both columns. It joins
    // rows, not spans: the count stays 4, for A, B, C and D, although B and D overlap. The latest
    // time is C's end at 539.999996 s.
    AVAILABILITY_QUERY query = query_of({select("ALPHA", "HHZ")}, true);
    query.merge_samplerate = true;
    query.merge_quality = true;
    const ANSWERED answered = answer(query);
    ASSERT_EQ(answered.outcome, OUTCOME::document);
    EXPECT_EQ(answered.document.body,
              "#Network Station Location Channel Earliest Latest Updated TimeSpans Restriction\n"
              "XX ALPHA -- HHZ 2025-01-01T00:00:00.000000Z 2025-01-01T00:08:59.999996Z "
              "2025-01-03T00:00:00.000000Z 4 OPEN\n");
}

// A short label of each row: channel, then the offset of its first sample
// from t0 in seconds (for /query) or its rate field (for /extent).
std::vector<std::string> labels(const ANSWERED& answered, bool extent) {
    std::vector<std::string> list;
    for (const std::string& row : rows_of(answered)) {
        std::stringstream fields(row);
        std::string network, station, location, channel, quality, rate, earliest;
        fields >> network >> station >> location >> channel >> quality >> rate >> earliest;
        list.push_back(extent ? channel + "/" + rate
                              : channel + "@" + std::to_string((*parse_fdsn_time(earliest) - t0) / second_us));
    }
    return list;
}

TEST(AvailabilityOrder, QuerySpansFollowTheOrderAndLimit) {
    // Sorting by span count uses the count for a stream at one rate, not for the stream: HHZ at 7
    // frames has 1 and comes first, while its 4-frame spans have 3 and come last. Ties follow the
    // codes, then time. The limit is applied after sorting, so 2 with the newest update first
    // gives two HHZ spans. A limit equal to or above the 7 spans cuts nothing.
    const struct {
        AVAILABILITY_ORDER order;
        std::optional<int64_t> limit;
        std::vector<std::string> labels;
    } cases[] = {
        {AVAILABILITY_ORDER::nslc_time_quality_samplerate, {},
         {"HHN@0", "HHN@300", "HHZ@0", "HHZ@300", "HHZ@330", "HHZ@420", "BHZ@30"}},
        {AVAILABILITY_ORDER::latestupdate, {},
         {"BHZ@30", "HHN@0", "HHN@300", "HHZ@0", "HHZ@300", "HHZ@330", "HHZ@420"}},
        {AVAILABILITY_ORDER::latestupdate_desc, {},
         {"HHZ@0", "HHZ@300", "HHZ@330", "HHZ@420", "HHN@0", "HHN@300", "BHZ@30"}},
        {AVAILABILITY_ORDER::timespancount, {},
         {"HHZ@420", "BHZ@30", "HHN@0", "HHN@300", "HHZ@0", "HHZ@300", "HHZ@330"}},
        {AVAILABILITY_ORDER::nslc_time_quality_samplerate, 3, {"HHN@0", "HHN@300", "HHZ@0"}},
        {AVAILABILITY_ORDER::latestupdate_desc, 2, {"HHZ@0", "HHZ@300"}},
        {AVAILABILITY_ORDER::latestupdate, 7,
         {"BHZ@30", "HHN@0", "HHN@300", "HHZ@0", "HHZ@300", "HHZ@330", "HHZ@420"}},
        {AVAILABILITY_ORDER::latestupdate, 1000,
         {"BHZ@30", "HHN@0", "HHN@300", "HHZ@0", "HHZ@300", "HHZ@330", "HHZ@420"}},
    };
    for (const auto& c : cases) {
        AVAILABILITY_QUERY query = query_of({select("", "")});
        query.order = c.order;
        query.limit = c.limit;
        const ANSWERED answered = answer(query);
        ASSERT_EQ(answered.outcome, OUTCOME::document);
        // The order's number and the limit identify the failing case; 0 stands for no limit and
        // can't be confused with a case, as none here uses it.
        EXPECT_EQ(labels(answered, false), c.labels) << static_cast<int>(c.order) << " " << c.limit.value_or(0);
    }
}

TEST(AvailabilityOrder, ExtentRowsFollowTheOrderAndLimit) {
    // The limit counts rows here, not spans. The counts are 3, 2, 1 and 1, and the two rows with 1
    // keep code order, HHZ before BHZ, in both directions, so a descending order is not the
    // ascending one reversed.
    const struct {
        AVAILABILITY_ORDER order;
        std::optional<int64_t> limit;
        std::vector<std::string> labels;
    } cases[] = {
        {AVAILABILITY_ORDER::nslc_time_quality_samplerate, {},
         {"HHN/0.066667", "HHZ/0.066667", "HHZ/0.116667", "BHZ/100.0"}},
        {AVAILABILITY_ORDER::timespancount, {}, {"HHZ/0.116667", "BHZ/100.0", "HHN/0.066667", "HHZ/0.066667"}},
        {AVAILABILITY_ORDER::timespancount_desc, {},
         {"HHZ/0.066667", "HHN/0.066667", "HHZ/0.116667", "BHZ/100.0"}},
        {AVAILABILITY_ORDER::latestupdate, {}, {"BHZ/100.0", "HHN/0.066667", "HHZ/0.066667", "HHZ/0.116667"}},
        {AVAILABILITY_ORDER::latestupdate_desc, {},
         {"HHZ/0.066667", "HHZ/0.116667", "HHN/0.066667", "BHZ/100.0"}},
        {AVAILABILITY_ORDER::timespancount_desc, 2, {"HHZ/0.066667", "HHN/0.066667"}},
        {AVAILABILITY_ORDER::nslc_time_quality_samplerate, 1, {"HHN/0.066667"}},
    };
    for (const auto& c : cases) {
        AVAILABILITY_QUERY query = query_of({select("", "")}, true);
        query.order = c.order;
        query.limit = c.limit;
        const ANSWERED answered = answer(query);
        ASSERT_EQ(answered.outcome, OUTCOME::document);
        EXPECT_EQ(labels(answered, true), c.labels) << static_cast<int>(c.order) << " " << c.limit.value_or(0);
    }
}

// The plain case without window, limit or merging. The slow HHZ row ends at 00:07:00, which is B's
// end and not that of D, the span starting last. The fast row starts at the same moment, showing
// that touching spans of different rates are still counted in separate rows.
TEST(AvailabilityOrder, ExtentOfEverything) {
    const ANSWERED answered = answer(query_of({select("", "")}, true));
    ASSERT_EQ(answered.outcome, OUTCOME::document);
    EXPECT_EQ(answered.document.body,
              "#Network Station Location Channel Quality SampleRate Earliest Latest Updated TimeSpans Restriction\n"
              "XX ALPHA -- HHN D 0.066667 2025-01-01T00:00:00.000000Z 2025-01-01T00:07:00.000000Z "
              "2025-01-02T00:00:00.000000Z 2 OPEN\n"
              "XX ALPHA -- HHZ D 0.066667 2025-01-01T00:00:00.000000Z 2025-01-01T00:07:00.000000Z "
              "2025-01-03T00:00:00.000000Z 3 OPEN\n"
              "XX ALPHA -- HHZ D 0.116667 2025-01-01T00:07:00.000000Z 2025-01-01T00:08:59.999996Z "
              "2025-01-03T00:00:00.000000Z 1 OPEN\n"
              "XX BRAVO 00 BHZ D 100.0 2025-01-01T00:00:30.000000Z 2025-01-01T00:02:30.000000Z "
              "2025-01-01T12:00:00.000000Z 1 OPEN\n");
}

TEST(AvailabilitySelection, QualityOtherThanDSelectsNothing) {
    // The data has quality D. No qualities at all means no restriction, and a list matches if D or
    // '*' is among its entries, wherever it stands. BRAVO is used because it has one stream with
    // one span, so both endpoints give exactly one row when they select.
    const struct {
        std::vector<char> qualities;
        bool selects;
    } cases[] = {
        {{}, true}, {{'D'}, true}, {{'M', 'D'}, true}, {{'*'}, true},
        {{'R'}, false}, {{'Q', 'M'}, false}, {{'M'}, false},
    };
    for (const auto& c : cases) {
        for (const bool extent : {false, true}) {
            AVAILABILITY_QUERY query = query_of({select("BRAVO", "")}, extent);
            query.qualities = c.qualities;
            const ANSWERED answered = answer(query);
            EXPECT_EQ(answered.outcome, c.selects ? OUTCOME::document : OUTCOME::no_data)
                << std::string(c.qualities.begin(), c.qualities.end()) << (extent ? " extent" : " query");
            if (c.selects) {
                EXPECT_EQ(rows_of(answered).size(), 1u);
            }
        }
    }
}

TEST(AvailabilitySelection, CodesSelectStreams) {
    // A stream is selected when each of its codes matches, and a list matches if one of its
    // patterns does. "B*" with "*Z" picks BHZ alone, since HHZ belongs to ALPHA. ALPHA's streams
    // have an empty location, which "--" finds and "00" excludes.
    const struct {
        SELECTION_LINE line;
        std::vector<std::string> channels;  // of the /extent rows
    } cases[] = {
        {select("ALPHA", ""), {"HHN/0.066667", "HHZ/0.066667", "HHZ/0.116667"}},
        {select("", "HH?"), {"HHN/0.066667", "HHZ/0.066667", "HHZ/0.116667"}},
        {select("", "", open_start, open_end, "--"), {"HHN/0.066667", "HHZ/0.066667", "HHZ/0.116667"}},
        {select("", "", open_start, open_end, "00"), {"BHZ/100.0"}},
        {select("B*", "*Z"), {"BHZ/100.0"}},
        {select("ALPHA,BRAVO", "HHN,BHZ"), {"HHN/0.066667", "BHZ/100.0"}},
        {select("ZULU", ""), {}},
        {select("", "HHE"), {}},
    };
    for (const auto& c : cases) {
        const ANSWERED answered = answer(query_of({c.line}, true));
        // An empty list marks a case that selects nothing. The answer must then be no_data rather
        // than a document with just a header.
        if (c.channels.empty()) {
            EXPECT_EQ(answered.outcome, OUTCOME::no_data);
            continue;
        }
        ASSERT_EQ(answered.outcome, OUTCOME::document);
        EXPECT_EQ(labels(answered, true), c.channels);
    }
    // A query without lines selects nothing, unlike a line with empty lists, which selects
    // everything.
    EXPECT_EQ(answer(query_of({})).outcome, OUTCOME::no_data);
}

TEST(AvailabilitySelection, ValuesNoParserLetsThroughAreRefused) {
    // The query is built directly here and so doesn't pass through request parsing, which lets
    // these values reach answer_availability itself.
    AVAILABILITY_QUERY query = query_of({select("", "")});
    query.limit = 0;
    ANSWERED answered = answer(query);
    EXPECT_EQ(answered.outcome, OUTCOME::refused);
    EXPECT_EQ(answered.error.status, 400);
    // Looks for the parameter's name alone, so the rest of the message may be reworded.
    EXPECT_NE(answered.error.message.find("limit"), std::string::npos);

    // Takes the first bad value out again, so that the second refusal can come only from the
    // negative gap. The message has to use the name "mergegaps", not the field's name
    // merge_gaps_s.
    query.limit.reset();
    query.merge_gaps_s = -1.0;
    answered = answer(query);
    EXPECT_EQ(answered.outcome, OUTCOME::refused);
    EXPECT_NE(answered.error.message.find("mergegaps"), std::string::npos);
}

}  // namespace
}  // namespace vesk::serve
