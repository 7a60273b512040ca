// The index against the converter: its spans are the segments a whole
// conversion writes, cut windows list exactly what dataselect returns read
// back with libmseed, and a dataselect answer is the bytes of the
// conversion of the same window.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "convert_engine.h"
#include "dataselect_answer.h"
#include "mseed/mseed_reading.h"
#include "scan/scan_fixture.h"
#include "serve_index.h"

namespace vesk::serve {
namespace {

using vesk::testing::MEMORY_OUTPUT;
using vesk::testing::TEMP_FOLDER;
using scan::testing::minute_us;
using scan::testing::t0_us;

// Each test that declares one gets its own freshly written recordings and index. The folder is
// declared first and so destroyed last, after the index built over its files.
struct CAMPAIGN {
    TEMP_FOLDER folder;
    // The paths write_alpha returned, kept so that a test can plan a conversion straight from the
    // files, without going through the index.
    std::vector<std::string> alpha;
    std::shared_ptr<const SERVE_INDEX> index;

    CAMPAIGN() {
        alpha = scan::testing::write_alpha(folder.path().string());
        // A second station, continuous, at 100 Hz.
        scan::testing::write_recording(folder.path().string(), "BRAVO.001",
                                       scan::testing::minutes_from(scan::testing::t0_ns, 4, 6000));
        INDEX_OPTIONS options;
        options.paths = {folder.path().string()};
        index = build_index(options);
    }

    // Throws instead of returning null, so a missing station ends the test with its code in the
    // message. The reference points into the index and holds as long as the campaign does.
    const INDEX_STATION& station(const std::string& code) const {
        for (const INDEX_STATION& s : index->stations)
            if (s.code == code) return s;
        throw std::runtime_error("no station " + code);
    }
};

// Drains a producer into one byte vector. The loop ends as soon as next returns false, which alone
// does not tell a finished answer from a broken one; complete is checked afterwards for that
// reason, with the failure text in the message. The bytes gathered so far are returned either way,
// since EXPECT does not stop the test.
std::vector<uint8_t> produce(const std::shared_ptr<const SERVE_INDEX>& index, const DATASELECT_PLAN& plan, int jobs) {
    PRODUCER_OPTIONS options;
    options.jobs = jobs;
    options.buffered_bytes = 16 * 1024;  // small, so that making waits for taking
    DATASELECT_PRODUCER producer(index, plan, options);
    std::vector<uint8_t> bytes;
    std::string chunk;
    while (producer.next(chunk)) bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    EXPECT_TRUE(producer.complete()) << producer.failure();
    return bytes;
}

// Runs of a stream's records at one rate that follow each other within
// half a sample: their first sample's time and their samples. (Where a run
// ends, records tell only by counting from their start at the nominal rate,
// which a block's own clock may step away from within half a sample.)
struct RUN {
    int64_t start_us, end_us, samples;
    double rate_hz = 0;
    // end_us stays out because records give only a nominal end. rate_hz stays out too: it serves
    // to decide which records and spans join, not to compare the finished runs.
    bool operator==(const RUN& other) const { return start_us == other.start_us && samples == other.samples; }
};

// Lets gtest print the runs of a failed comparison as start and sample count, the two values that
// equality looks at.
std::ostream& operator<<(std::ostream& out, const RUN& run) {
    return out << "{" << run.start_us << ", " << run.samples << "}";
}

// Walks the records in the order given and either extends the last run or opens a new one, so the
// records must be those of one stream in time order. At 10 Hz the period is 100000 us: a record
// that starts up to 50000 us before or after the run's end joins it, one 50001 us away begins a
// new run.
std::vector<RUN> runs_of(const std::vector<testing::READ_RECORD>& records) {
    std::vector<RUN> runs;
    for (const testing::READ_RECORD& record : records) {
        const int64_t period = static_cast<int64_t>(1e6 / record.rate_hz);
        // The end is exclusive, one period after the last sample: 600 samples at 10 Hz end
        // 60000000 us after the record's start.
        const int64_t end = record.start_us + static_cast<int64_t>(std::llround(record.samples.size() * 1e6 / record.rate_hz));
        if (!runs.empty() && runs.back().rate_hz == record.rate_hz &&
            std::llabs(record.start_us - runs.back().end_us) <= period / 2) {
            // The end is taken from the record just joined, not added up over the run, so each
            // comparison measures only the step from one record to the next and small clock steps
            // do not pile up.
            runs.back().end_us = end;
            runs.back().samples += static_cast<int64_t>(record.samples.size());
        } else {
            runs.push_back({record.start_us, end, static_cast<int64_t>(record.samples.size()), record.rate_hz});
        }
    }
    return runs;
}

// Converts ALPHA with default options from the plan the index itself holds, then compares span by
// span with the segments that the conversion reports. The index's spans therefore have to break
// where the writer breaks.
TEST(ServeIndex, SpansAreTheSegmentsAWholeConversionWrites) {
    const CAMPAIGN campaign;
    ASSERT_EQ(campaign.index->stations.size(), 2u);
    const INDEX_STATION& alpha = campaign.station("ALPHA");
    MEMORY_OUTPUT output;
    const mseed::CONVERT_RESULT result =
        mseed::run_conversion(*alpha.plan, {}, {MEMORY_OUTPUT::write, &output, true}, nullptr, nullptr);
    ASSERT_TRUE(result.failure.empty()) << result.failure;
    for (const int s : alpha.streams) {
        const INDEX_STREAM& stream = campaign.index->streams[s];
        // Two numberings meet here: s counts the streams of the whole index, while plan_stream is
        // the stream's place in its own station's plan, and the conversion's results are ordered
        // by the latter.
        const std::vector<mseed::SEGMENT>& segments = result.streams[stream.plan_stream].segments;
        // The sizes have to agree before the loop, which indexes both lists with the same k.
        ASSERT_EQ(stream.spans.size(), segments.size()) << stream.name.text();
        for (std::size_t k = 0; k < segments.size(); ++k) {
            EXPECT_EQ(stream.spans[k].start_us, segments[k].start_us) << stream.name.text() << " segment " << k;
            EXPECT_EQ(stream.spans[k].end_us, segments[k].end_us) << stream.name.text() << " segment " << k;
            EXPECT_EQ(stream.spans[k].samples, segments[k].samples) << stream.name.text() << " segment " << k;
        }
    }
}

// For each window three things have to agree: the sample count the plan announces, the records
// read back from the answer, and the index's spans cut by clip_span. The last two are compared as
// runs, stream by stream.
TEST(ServeIndex, CutWindowsListWhatDataselectReturns) {
    const CAMPAIGN campaign;
    const int64_t ms = 1000;
    struct WINDOW {
        const char* what;
        int64_t start_us, end_us;
    };
    // ALPHA at 10 Hz samples every 100 ms from 00:00 (see write_alpha).
    const WINDOW windows[] = {
        {"everything", open_start, open_end},
        {"on samples", t0_us + 3 * minute_us, t0_us + 5 * minute_us},
        {"between samples", t0_us + 3 * minute_us + 50 * ms, t0_us + 5 * minute_us + 50 * ms},
        {"inside one block", t0_us + 4 * minute_us + 10000 * ms, t0_us + 4 * minute_us + 20000 * ms},
        {"across the gap between files", t0_us + 9 * minute_us, t0_us + 11 * minute_us},
        {"across the rate change", t0_us + 22 * minute_us, t0_us + 24 * minute_us},
        {"end equal to start, on a sample", t0_us + 4 * minute_us, t0_us + 4 * minute_us},
        {"end equal to start, between samples", t0_us + 4 * minute_us + 50 * ms, t0_us + 4 * minute_us + 50 * ms},
        {"before the data", t0_us - 10 * minute_us, t0_us - 5 * minute_us},
    };
    for (const WINDOW& window : windows) {
        DATASELECT_QUERY query;
        // No stream pattern is set, so the line selects both ALPHA and BRAVO, and the loop below
        // goes through every stream of the index.
        SELECTION_LINE line;
        line.start_us = window.start_us;
        line.end_us = window.end_us;
        query.lines = {line};
        const DATASELECT_PLAN plan = plan_dataselect(*campaign.index, query);
        std::string error;
        const std::vector<testing::READ_RECORD> records =
            testing::parse_records(produce(campaign.index, plan, 3), error);
        ASSERT_TRUE(error.empty()) << window.what << ": " << error;
        int64_t read_samples = 0;
        for (const testing::READ_RECORD& record : records) read_samples += static_cast<int64_t>(record.samples.size());
        EXPECT_EQ(read_samples, plan.samples) << window.what;
        // A stream with nothing in the window is compared as well: both lists are then empty, so a
        // stray record in the answer would show.
        for (const INDEX_STREAM& stream : campaign.index->streams) {
            std::vector<RUN> listed;
            for (const INDEX_SPAN& span : stream.spans) {
                const CLIPPED_SPAN part =
                    clip_span(campaign.index->station_of(stream), span, window.start_us, window.end_us);
                // Spans wholly outside the window come back with no samples and are dropped. A
                // block lasts a minute, so frames / 60.0 is the rate: 600 frames give 10 Hz.
                if (part.samples > 0) listed.push_back({part.start_us, part.end_us, part.samples, span.frames / 60.0});
            }
            // A change of channel count is no break that records show.
            std::vector<RUN> joined;
            for (const RUN& run : listed) {
                // Half a sample period in microseconds, 50000 at 10 Hz, the same tolerance runs_of
                // uses. Both sides have to join by one rule, or equal data would compare as
                // different runs.
                const int64_t half = static_cast<int64_t>(5e5 / run.rate_hz);
                if (!joined.empty() && joined.back().rate_hz == run.rate_hz &&
                    std::llabs(run.start_us - joined.back().end_us) <= half) {
                    joined.back().end_us = run.end_us;
                    joined.back().samples += run.samples;
                } else {
                    joined.push_back(run);
                }
            }
            EXPECT_EQ(runs_of(testing::stream_records(records, stream.name.text())), joined)
                << window.what << ", " << stream.name.text();
        }
    }
}

// A window's end takes in a sample that lies exactly on it, so start equal to end still selects
// one sample. The time chosen is the second sample of BRAVO's second minute.
TEST(ServeIndex, OneSampleWhenEndEqualsStartOnASample) {
    const CAMPAIGN campaign;
    DATASELECT_QUERY query;
    SELECTION_LINE line;
    line.streams.station.patterns = {"BRAVO"};
    line.start_us = line.end_us = t0_us + minute_us + 10 * 1000;  // 100 Hz: a sample every 10 ms
    query.lines = {line};
    const DATASELECT_PLAN plan = plan_dataselect(*campaign.index, query);
    ASSERT_EQ(plan.parts.size(), 1u);
    EXPECT_EQ(plan.samples, 1);
    std::string error;
    const auto records = testing::parse_records(produce(campaign.index, plan, 1), error);
    ASSERT_EQ(records.size(), 1u) << error;
    EXPECT_EQ(records[0].start_us, line.start_us);
    EXPECT_EQ(records[0].samples.size(), 1u);
}

TEST(ServeIndex, DataselectGivesTheBytesOfTheConversionOfTheSameWindow) {
    const CAMPAIGN campaign;
    // The odd microseconds put both bounds off the whole tenths of a second, so the two ways of
    // cutting have to round to the same samples to give equal bytes.
    const int64_t start = t0_us + 5 * minute_us + 123456, end = t0_us + 25 * minute_us + 654321;
    DATASELECT_QUERY query;
    SELECTION_LINE line;
    line.streams.station.patterns = {"ALPHA"};
    line.start_us = start;
    line.end_us = end;
    query.lines = {line};
    const DATASELECT_PLAN plan = plan_dataselect(*campaign.index, query);
    ASSERT_EQ(plan.parts.size(), 1u);

    // This plan is made from the file paths, not taken from the index, so the comparison also
    // covers the plan that the index made for the station.
    mseed::CONVERT_PLAN converted;
    std::string usage;
    ASSERT_TRUE(mseed::plan_conversion(campaign.alpha, {}, converted, usage)) << usage;
    mseed::CONVERT_OPTIONS options;
    options.start_us = start;
    options.end_us = end;
    MEMORY_OUTPUT output;
    const mseed::CONVERT_RESULT result =
        mseed::run_conversion(converted, options, {MEMORY_OUTPUT::write, &output, true}, nullptr, nullptr);
    ASSERT_TRUE(result.failure.empty());
    // Without this the comparison below would also hold if both sides wrote nothing.
    ASSERT_GT(output.bytes.size(), 0u);
    // The answer has to come out in the same byte order whether one thread or four make it.
    for (const int jobs : {1, 4}) EXPECT_EQ(produce(campaign.index, plan, jobs), output.bytes) << jobs << " threads";
}

TEST(ServeIndex, NotRecordingsAreLeftOutAndMakeNoStation) {
    TEMP_FOLDER folder;
    scan::testing::write_recording(folder.path().string(), "ALP.001",
                                   scan::testing::minutes_from(scan::testing::t0_ns, 2, 600));
    // A miniSEED day file passes the file filter by its day-of-year ending.
    std::vector<uint8_t> record(512, 0);
    // The start of a miniSEED 2 header: six digits of sequence number, the quality letter D and a
    // blank. The copy takes the 19 characters and leaves out the terminating zero of the array.
    const char head[] = "000001D XX.ALP..HH1";
    std::copy(head, head + 19, record.begin());
    record[20] = 0x07, record[21] = 0xE9, record[22] = 0x01, record[23] = 0x64;  // 2025, day 356
    folder.write("XX.ALP..HH1.D.2025.356", record);
    folder.write("notes.001", std::vector<uint8_t>(200, 'x'));
    INDEX_OPTIONS options;
    options.paths = {folder.path().string()};
    const auto index = build_index(options);
    ASSERT_EQ(index->stations.size(), 1u);
    EXPECT_EQ(index->stations[0].code, "ALP");
    // Keyed by file name because the full paths contain the temporary folder. A file that was not
    // left out reads as an empty reason below and fails the comparison.
    std::map<std::string, std::string> reasons;
    for (const LEFT_OUT_FILE& file : index->left_out)
        reasons[std::filesystem::path(file.path).filename().string()] = file.reason;
    EXPECT_EQ(reasons["XX.ALP..HH1.D.2025.356"], "not a recording: a miniSEED file");
    EXPECT_EQ(reasons["notes.001"], "not a recording");
}

TEST(ServeIndex, ARefreshTakesNewAndGrownFiles) {
    TEMP_FOLDER folder;
    const std::string path = scan::testing::write_recording(folder.path().string(), "ALP.001",
                                                            scan::testing::minutes_from(scan::testing::t0_ns, 2));
    INDEX_OPTIONS options;
    options.paths = {folder.path().string()};
    INDEX_HOLDER holder(options);
    // The holder has built its index on construction, so a refresh with no file changed has
    // nothing to do and returns false.
    EXPECT_FALSE(holder.refresh());
    ASSERT_EQ(holder.current()->streams.size(), 1u);
    EXPECT_EQ(holder.current()->streams[0].spans[0].samples, 2 * 600);
    // Holds the first index by shared pointer across the refresh, as a request in progress would.
    const auto before = holder.current();
    // Writes the same file name again with five minutes in place of two, so the known file has
    // grown, while the next line adds a file of a new station.
    scan::testing::write_recording(folder.path().string(), "ALP.001", scan::testing::minutes_from(scan::testing::t0_ns, 5));
    scan::testing::write_recording(folder.path().string(), "BRA.001", scan::testing::minutes_from(scan::testing::t0_ns, 1));
    EXPECT_TRUE(holder.refresh());
    EXPECT_EQ(holder.current()->stations.size(), 2u);
    EXPECT_EQ(holder.current()->streams[0].spans[0].samples, 5 * 600);
    // A request that began before keeps its index.
    EXPECT_EQ(before->streams[0].spans[0].samples, 2 * 600);
}

}  // namespace
}  // namespace vesk::serve
