// A station's saved quality (its STA_qc.json) read back: the campaign's
// tables and summary made from what was read equal those made from the
// station's own result, and what is no station's result is refused with
// its reason.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "qc/qc_fixture.h"
#include "qc_outputs.h"
#include "qc_run.h"
#include "station_plan.h"
#include "support/temp_folder.h"

namespace vesk::qc {
namespace {

using testing::day0;
using testing::SIGNAL;

// The station read from `signal` over the day before day0 (no samples)
// and day0.
STATION_QC station_of(const std::string& code, const SIGNAL& signal) {
    // Each call writes its own recording to a temporary folder and returns only the finished
    // result, so everything that needs the file must happen before the return.
    vesk::testing::TEMP_FOLDER folder;
    const std::string path = (folder.path() / (code + ".001")).string();
    testing::write_signal(path, signal);
    mseed::CONVERT_PLAN plan;
    std::string usage;
    // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value and do not compile
    // in a function that returns one. A plan that fails is reported here, and the code below still
    // runs.
    EXPECT_TRUE(mseed::plan_conversion({path}, {}, plan, usage)) << usage;
    QC_OPTIONS options;
    // The range starts one day before the recording, so days[0] is a day without samples and
    // days[1] holds the signal. The hand-made figures and the checks further down rely on that
    // order.
    options.first_day = day0 - 1;
    options.last_day = day0;
    return station_qc(plan, 0, options);
}

// The station as its file holds it, read back.
SAVED_STATION saved_of(const STATION_QC& station) {
    // The replace handler turns bytes that are not valid UTF-8 into the replacement character.
    // With the default handler dump() would throw on the \xff in QCC's second error.
    const std::string text =
        station_json(station).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    SAVED_STATION saved;
    std::string error;
    // Reading goes through parsed text instead of the JSON object in memory, so number formatting
    // and replaced bytes are part of what is tested.
    EXPECT_TRUE(read_station_json(nlohmann::ordered_json::parse(text), saved, error)) << error;
    return saved;
}

// Builds three stations that differ on purpose: QCA has gaps and clipping, QCB never changes
// value, and QCC carries fields set by hand. The noise has a fixed seed.
std::vector<STATION_QC> campaign() {
    // The lambdas copy this shared pointer, not the noise, and keep it alive as long as they
    // exist. Its 100 * 60 * 90 = 540000 values cover QCA's 90 minutes at 100 Hz; QCC needs only 50
    // * 60 * 60 = 180000 of them. The lookups are not bounds-checked, so a longer or faster signal
    // needs a longer vector.
    auto values = std::make_shared<std::vector<int32_t>>(testing::gaussian_noise(100 * 60 * 90, 800, 11));
    std::vector<STATION_QC> stations;
    // Noise with blocks left out (gaps, windows with gaps) and a clipped
    // spike; then a constant, stuck channel.
    stations.push_back(station_of("QCA", {100, 90, {5, 40, 41}, [values](int64_t i) {
                                              // One sample at the highest count is what makes
                                              // clipped_samples non-zero, which the round-trip
                                              // test checks at its end.
                                              return i == 100000 ? highest_count : (*values)[static_cast<std::size_t>(i)];
                                          }}));
    stations.push_back(station_of("QCB", {20, 120, {}, [](int64_t) { return 7; }}));
    // A station whose densities went through a response, with figures
    // against the models and a read that failed: fields no recording here
    // makes.
    STATION_QC accelerated = station_of("QCC", {50, 60, {}, [values](int64_t i) {
                                                    return (*values)[static_cast<std::size_t>(i)] / 3;
                                                }});
    // These are assignments to a finished result: nothing is computed again, so the flag and
    // figures need not agree with the samples. at() throws if the channel or the day is not there,
    // which makes the plain [] on the following lines valid.
    accelerated.channels.at(0).acceleration = true;
    accelerated.channels[0].days.at(1).pct_below_nlnm = 12.5;
    // The sum is 0.30000000000000004, not 0.3, so a writer that rounded to fewer than 17
    // significant digits would fail the exact comparison. The 1.0 / 3 below tests the same.
    accelerated.channels[0].days[1].pct_above_nhnm = 0.1 + 0.2;  // a double that prints long
    accelerated.channels[0].days[1].damaged_file_ends = 2;
    accelerated.channels[0].days[1].percent_counted_time = 1.0 / 3;
    // The lone \xff is no valid UTF-8 and comes back as the replacement character, so this text
    // cannot equal the original after a round trip.
    accelerated.errors = {"QCC.002: cannot be read", "QCC.003: ends inside a block \xff"};
    stations.push_back(accelerated);
    return stations;
}

// Every station goes through text and back, and both halves of the outcome are kept: `read` feeds
// the tables and the summary, `documents` feeds the campaign's JSON. Fields are compared first, so
// that a failure names the field before the larger texts differ.
TEST(QcSavedStation, ReadBackMakesTheSameCampaignFiles) {
    const std::vector<STATION_QC> stations = campaign();
    std::vector<STATION_QC> read;
    std::vector<nlohmann::ordered_json> documents;
    for (const STATION_QC& station : stations) {
        SAVED_STATION saved = saved_of(station);
        read.push_back(saved.station);
        documents.push_back(saved.json);
    }
    // The sizes compared with ASSERT, here and in the loops, guard the indexing that follows: a
    // short vector ends the test instead of being read past its end.
    ASSERT_EQ(read.size(), stations.size());
    for (std::size_t s = 0; s < stations.size(); ++s) {
        SCOPED_TRACE(stations[s].code);
        EXPECT_EQ(read[s].code, stations[s].code);
        // Only the number of errors is compared, because QCC's invalid byte has been replaced in
        // the text read back.
        EXPECT_EQ(read[s].errors.size(), stations[s].errors.size());
        ASSERT_EQ(read[s].channels.size(), stations[s].channels.size());
        for (std::size_t c = 0; c < stations[s].channels.size(); ++c) {
            const CHANNEL_QC &was = stations[s].channels[c], &is = read[s].channels[c];
            EXPECT_EQ(is.name.text(), was.name.text());
            EXPECT_EQ(is.target, was.target);
            EXPECT_EQ(is.rate_hz, was.rate_hz);
            EXPECT_EQ(is.acceleration, was.acceleration);
            ASSERT_EQ(is.days.size(), was.days.size());
            for (std::size_t d = 0; d < was.days.size(); ++d) {
                const DAY_METRICS &a = is.days[d], &b = was.days[d];
                EXPECT_EQ(a.day, b.day);
                EXPECT_EQ(a.samples, b.samples);
                EXPECT_EQ(a.num_gaps, b.num_gaps);
                EXPECT_EQ(a.num_overlaps, b.num_overlaps);
                EXPECT_EQ(a.num_spikes, b.num_spikes);
                EXPECT_EQ(a.clipped_samples, b.clipped_samples);
                EXPECT_EQ(a.damaged_file_ends, b.damaged_file_ends);
                EXPECT_EQ(a.psd_windows, b.psd_windows);
                EXPECT_EQ(a.psd_windows_with_gaps, b.psd_windows_with_gaps);
                // Every real to the last bit (none the same as none).
                const auto same = [](double x, double y) { return std::isnan(x) ? std::isnan(y) : x == y; };
                // Only the first element spells out std::pair: it fixes the type of the list, and
                // the bare braces after it convert to that type. A missing metric is NaN, which is
                // unequal even to itself, hence `same` in place of EXPECT_EQ.
                for (const auto& [x, y] : {std::pair{a.percent_availability, b.percent_availability},
                                           {a.max_gap, b.max_gap},
                                           {a.max_overlap, b.max_overlap},
                                           {a.sample_min, b.sample_min},
                                           {a.sample_max, b.sample_max},
                                           {a.sample_mean, b.sample_mean},
                                           {a.sample_median, b.sample_median},
                                           {a.sample_rms, b.sample_rms},
                                           {a.max_constant_s, b.max_constant_s},
                                           {a.percent_counted_time, b.percent_counted_time},
                                           {a.pct_below_nlnm, b.pct_below_nlnm},
                                           {a.pct_above_nhnm, b.pct_above_nhnm}})
                    EXPECT_TRUE(same(x, y)) << y << " read back as " << x << " on day " << d;
            }
        }
        EXPECT_EQ(metrics_rows(read[s]), metrics_rows(stations[s]));
    }
    // The summary, the campaign's JSON: the same text.
    EXPECT_EQ(summary_text(read), summary_text(stations));
    // Texts are compared, not JSON values: an invalid byte would still be raw in a station's own
    // result but already replaced in a document read back, and dumping makes the two alike.
    const auto dump = [](const nlohmann::ordered_json& json) {
        return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    };
    EXPECT_EQ(dump(campaign_json(documents, day0 - 1, day0)), dump(campaign_json(stations, day0 - 1, day0)));
    // The figures are not all alike: the comparison above could fail.
    EXPECT_NE(metrics_rows(read[0]), metrics_rows(read[1]));
    // The unrecorded rest of the day is one gap by itself, so more than one shows that the blocks
    // left out were counted too.
    EXPECT_GT(read[0].channels.at(0).days.at(1).num_gaps, 1);
    EXPECT_GT(read[0].channels[0].days[1].clipped_samples, 0);
    EXPECT_TRUE(dead_day(read[1].channels.at(0).days.at(1)));
    EXPECT_EQ(read[0].channels[0].days[0].samples, 0);
}

// `name` becomes the test's suffix, so it must be unique and made of letters and digits. `json`
// must be well-formed: parse() throws on bad syntax before read_station_json can refuse anything.
struct BAD_CASE {
    const char* name;
    const char* json;
    const char* reason;  // a part of the error
};

class BAD_SAVED_STATIONS : public ::testing::TestWithParam<BAD_CASE> {};

TEST_P(BAD_SAVED_STATIONS, AreRefusedWithTheirReason) {
    SAVED_STATION saved;
    std::string error;
    EXPECT_FALSE(read_station_json(nlohmann::ordered_json::parse(GetParam().json), saved, error));
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

// A day row with every metric, to be spoilt one field at a time.
#define DAY_ROW(DATE, SAMPLES, GAPS)                                                                              \
    "{\"date\":" DATE ",\"samples\":" SAMPLES ",\"percent_availability\":50,\"num_gaps\":" GAPS                \
    ",\"max_gap\":1,\"num_overlaps\":0,\"max_overlap\":0,\"sample_min\":1,\"sample_max\":2,\"sample_mean\":1.5,"  \
    "\"sample_median\":1.5,\"sample_rms\":0.5,\"num_spikes\":0,\"clipped_samples\":0,\"max_constant_run\":0.01," \
    "\"percent_counted_time\":0,\"damaged_file_ends\":0,\"psd_windows\":0,\"psd_windows_with_gaps\":0,"           \
    "\"pct_below_nlnm\":null,\"pct_above_nhnm\":null}"
// Arguments are string literals holding raw JSON, quotes included, so a case can pass null, a
// number or text for the same field. An empty DAYS gives an empty list; several days are joined
// with a "," literal, since a bare comma would split the macro's argument.
#define CHANNEL(TARGET, UNIT, DAYS) \
    "{\"target\":" TARGET ",\"sample_rate_hz\":100,\"unit\":" UNIT ",\"days\":[" DAYS "]}"
// The errors list is fixed as empty, so cases about the top level or the errors themselves write
// out their JSON in full.
#define STATION(CHANNELS) "{\"station\":\"QCA\",\"channels\":[" CHANNELS "],\"errors\":[]}"
#define COUNTS "\"dB re 1 count^2/Hz\""

// Cases run from the document's shape through the channel to the day. A target needs five parts
// split by dots, of which the location may be empty but the channel may not. A count of 1.5 and a
// count given as text are refused for different reasons, and days must follow one another without
// a hole: the 24th after the 22nd is refused.
INSTANTIATE_TEST_SUITE_P(
    QcSavedStation, BAD_SAVED_STATIONS,
    ::testing::Values(
        BAD_CASE{"NotAnObject", "[]", "not a station's quality"},
        BAD_CASE{"NoErrors", "{\"station\":\"QCA\",\"channels\":[]}", "not a station's quality"},
        BAD_CASE{"StationIsNoText", "{\"station\":7,\"channels\":[],\"errors\":[]}", "not a station's quality"},
        BAD_CASE{"TargetOfFourCodes", STATION(CHANNEL("\"XX.QCA..HHZ\"", COUNTS, "")), "without its target"},
        BAD_CASE{"TargetWithoutChannel", STATION(CHANNEL("\"XX.QCA...D\"", COUNTS, "")), "without its target"},
        BAD_CASE{"UnknownUnit", STATION(CHANNEL("\"XX.QCA..HHZ.D\"", "\"m/s\"", "")), "unit m/s"},
        BAD_CASE{"DayWithoutDate", STATION(CHANNEL("\"XX.QCA..HHZ.D\"", COUNTS, DAY_ROW("null", "1", "1"))),
                 "without its date"},
        BAD_CASE{"DateThatIsNone", STATION(CHANNEL("\"XX.QCA..HHZ.D\"", COUNTS, DAY_ROW("\"2025-02-29\"", "1", "1"))),
                 "without its date"},
        BAD_CASE{"NegativeSamples", STATION(CHANNEL("\"XX.QCA..HHZ.D\"", COUNTS, DAY_ROW("\"2025-12-22\"", "-1", "1"))),
                 "no sample count"},
        BAD_CASE{"GapsNoWholeNumber",
                 STATION(CHANNEL("\"XX.QCA..HHZ.D\"", COUNTS, DAY_ROW("\"2025-12-22\"", "1", "1.5"))),
                 "num_gaps is no count"},
        BAD_CASE{"GapsAsText", STATION(CHANNEL("\"XX.QCA..HHZ.D\"", COUNTS, DAY_ROW("\"2025-12-22\"", "1", "\"1\""))),
                 "no num_gaps"},
        BAD_CASE{"DaysOutOfOrder",
                 STATION(CHANNEL("\"XX.QCA..HHZ.D\"", COUNTS,
                                 DAY_ROW("\"2025-12-22\"", "1", "1") "," DAY_ROW("\"2025-12-24\"", "1", "1"))),
                 "2025-12-24 does not follow 2025-12-22"},
        BAD_CASE{"ErrorIsNoText", "{\"station\":\"QCA\",\"channels\":[],\"errors\":[1]}", "no text"}),
    [](const ::testing::TestParamInfo<BAD_CASE>& info) { return std::string(info.param.name); });

// The control for the cases above: the same macros with nothing spoilt must be accepted, otherwise
// those cases could be refused for a fault in the template instead of the field they change.
TEST(QcSavedStation, AGoodRowOfTheBadCasesIsRead) {
    SAVED_STATION saved;
    std::string error;
    ASSERT_TRUE(read_station_json(
        nlohmann::ordered_json::parse(STATION(CHANNEL("\"XX.QCA..HHZ.D\"", COUNTS,
                                                      DAY_ROW("\"2025-12-22\"", "3", "2") "," DAY_ROW("\"2025-12-23\"", "0", "1")))),
        saved, error))
        << error;
    ASSERT_EQ(saved.station.channels.size(), 1u);
    const CHANNEL_QC& channel = saved.station.channels[0];
    EXPECT_EQ(channel.name.location, "");
    EXPECT_EQ(channel.name.channel, "HHZ");
    ASSERT_EQ(channel.days.size(), 2u);
    EXPECT_EQ(channel.days[0].day, day0);
    EXPECT_EQ(channel.days[0].num_gaps, 2);
    EXPECT_EQ(channel.days[0].sample_mean, 1.5);
    // null in the file is read as NaN, not as 0, which would be a real percentage.
    EXPECT_TRUE(std::isnan(channel.days[0].pct_below_nlnm));
    EXPECT_EQ(channel.days[1].day, day0 + 1);
}

struct DATE_CASE {
    const char* text;
    bool valid;
    int64_t day;
};

// Days count from 1970-01-01 and go negative before it. For 2000-02-29: 30 * 365 + 7 leap days =
// 10957 up to the new year, + 31 + 28 = 11016. The year 2000 has a 29 February and 1900 has none,
// so the century rule is covered both ways.
TEST(QcSavedStation, DatesToDays) {
    const DATE_CASE cases[] = {
        {"1970-01-01", true, 0},      {"1969-12-31", true, -1},      {"2025-12-22", true, day0},
        {"2000-02-29", true, 11016},  {"2024-03-01", true, 19783},   {"1900-03-01", true, -25508},
        {"2025-02-29", false, 0},     {"1900-02-29", false, 0},      {"2025-13-01", false, 0},
        {"2025-00-10", false, 0},     {"2025-12-00", false, 0},      {"25-12-22", false, 0},
        {"2025-12-2x", false, 0},     {"2025/12/22", false, 0},      {"", false, 0},
    };
    for (const DATE_CASE& c : cases) {
        // No case expects 12345, so a call that returns true without setting the day fails the
        // comparison below.
        int64_t day = 12345;
        EXPECT_EQ(day_of_text(c.text, day), c.valid) << c.text;
        // For a refused date only the return value is checked; what `day` holds then is left open.
        // An accepted date must also turn back into exactly the same text.
        if (c.valid) {
            EXPECT_EQ(day, c.day) << c.text;
            EXPECT_EQ(day_text(day), c.text);
        }
    }
}

}  // namespace
}  // namespace vesk::qc
