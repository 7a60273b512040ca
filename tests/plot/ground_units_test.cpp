// Amplitudes in ground units: the unit a sensitivity's input units name,
// values as counts divided by the sensitivity, the scale a stations file
// gives a channel, and the pictures drawn in them: each panel's range and
// each tick of its axis at counts / the sensitivity, the unit named, the
// trace where the counts picture has it; the day plot's scale likewise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "amplitude.h"
#include "amplitude_units.h"
#include "canvas.h"
#include "channel_ground_scale.h"
#include "day_rows.h"
#include "picture_source.h"
#include "plot_command.h"
#include "recording_writer.h"
#include "station_inventory.h"
#include "support/png_pixels.h"
#include "support/temp_folder.h"
#include "trace_panels.h"
#include "utc_time.h"

namespace vesk::plot {
namespace {

namespace fs = std::filesystem;
using testing::TEMP_FOLDER;

// Follows a channel's sensitivity from its text in a stations file to the labels of a finished
// picture. The first tests cover the unit names, the conversion between counts and values, and the
// lookup of a channel's scale. The picture tests encode blocks of known amplitudes, read them back
// as a window in counts, and draw them with an AMPLITUDE_SCALE that turns counts into labels. The
// layout is made before the window is read, because it says how many columns to ask for. The last
// test runs the plot command and compares the pixels of its pictures.
constexpr int64_t second_ns = 1000000000;
// Midnight UTC at the start of 2025-12-22: 1766361600 s is exactly 20444 days of 86400 s.
constexpr int64_t t0_ns = int64_t{1766361600} * second_ns;

TEST(GroundUnits, SensitivityUnitsNameTheUnitDrawn) {
    struct CASE {
        const char* input;
        const char* drawn;  // empty: no ground unit
    };
    // Case and blanks make no difference, and three spellings of the acceleration unit give the
    // same name. A multiple such as KM/S is refused, not converted, since a scale holds a divisor
    // for the unit as named.
    const CASE cases[] = {
        {"M/S", "m/s"},       {"m/s", "m/s"},           {" M / S ", "m/s"},    {"M/S**2", "m/s\u00B2"},
        {"M/S^2", "m/s\u00B2"}, {"m/s/s", "m/s\u00B2"},   {"M", "m"},            {"PA", "Pa"},
        {"Pa", "Pa"},         {"V", ""},                {"COUNTS", ""},        {"", ""},
        {"M/S**3", ""},       {"KM/S", ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(ground_unit_name(c.input), c.drawn);
        GROUND_SCALE scale;
        // The sensitivity is a good one in each case, so the unit alone decides: a scale is made
        // exactly when the expected name is not empty.
        EXPECT_EQ(make_ground_scale(629145000, 1, c.input, scale), *c.drawn != '\0');
    }
    GROUND_SCALE scale;
    // With a good unit, the sensitivity alone decides. It is a divisor, so zero, a negative
    // number, NaN and infinity are refused.
    for (const double value : {0.0, -5.0, std::nan(""), HUGE_VAL}) EXPECT_FALSE(make_ground_scale(value, 1, "M/S", scale)) << value;
}

TEST(GroundUnits, ValuesAreCountsDividedByTheSensitivity) {
    struct CASE {
        double sensitivity;
        double count;
    };
    // 8388607 is the largest signed 24-bit value. The sensitivity below one makes values larger
    // than their counts, 7 / 0.001 = 7000, and a count of 0 leaves no tolerance in the round trip
    // below.
    const CASE cases[] = {{629145000, 8388607}, {629145000, -1}, {419430, 123456}, {1e-3, 7}, {83886, 0}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.sensitivity);
        SCOPED_TRACE(c.count);
        const AMPLITUDE_SCALE ground = ground_amplitudes({c.sensitivity, 1, "m/s"});
        EXPECT_EQ(ground.value(c.count), c.count / c.sensitivity);
        // The division and the multiplication back may each round, so the tolerance is relative to
        // the count: about 8.4e-6 for 8388607.
        EXPECT_NEAR(ground.count_of(ground.value(c.count)), c.count, std::abs(c.count) * 1e-12);
        EXPECT_EQ(ground.unit_text(), "m/s");
        // Counts and the host's values stay as they were drawn.
        EXPECT_EQ(counts_or_reals(false).value(c.count), c.count);
        EXPECT_EQ(counts_or_reals(true).value(c.count), real_of_count(c.count));
        EXPECT_EQ(counts_or_reals(true).count_of(real_of_count(c.count)), c.count);
    }
    EXPECT_EQ(counts_or_reals(false).unit_text(), "counts");
    EXPECT_EQ(counts_or_reals(true).unit_text(), "(host values)");
    AMPLITUDE_UNITS units;
    for (const AMPLITUDE_UNITS u : {AMPLITUDE_UNITS::counts, AMPLITUDE_UNITS::reals, AMPLITUDE_UNITS::ground}) {
        // The word of each unit has to read back as the same unit, so units_word() and
        // units_of_word() must change together.
        ASSERT_TRUE(units_of_word(units_word(u), units));
        EXPECT_EQ(units, u);
    }
    EXPECT_FALSE(units_of_word("volts", units));
}

// Defined ahead of stations_text, which is built from it: globals of one source file are
// initialised in the order they are defined.
const std::string channel_header =
    "#Network|Station|Location|Channel|Latitude|Longitude|Elevation|Depth|Azimuth|Dip|SensorDescription|Scale|"
    "ScaleFreq|ScaleUnits|SampleRate|StartTime|EndTime\n";

// Three channels of station STEP with a sensitivity each, a fourth line
// whose sensitivity is in volts, and HH5 without one.
const std::string stations_text = channel_header +
                                  "XX|STEP||HH1|46.5|8.25|1200|0|0|-90|seismometer|629145000|1|M/S|100||\n"
                                  "XX|STEP||HH2|46.5|8.25|1200|0|0|0|accelerometer|419430|1|M/S**2|100||\n"
                                  "XX|STEP||HH3|46.5|8.25|1200|0|0|0|barometer|83886|0.1|PA|100||\n"
                                  "XX|STEP||HH4|46.5|8.25|1200|0|0|0|amplifier|400000|1|V|100||\n"
                                  "XX|STEP||HH5|46.5|8.25|1200|0|0|0|geophone||||||\n";

TEST(GroundScale, AChannelsSensitivityFromTheStationsFile) {
    serve::STATION_INVENTORY inventory;
    std::string error;
    ASSERT_TRUE(inventory.read(stations_text, error)) << error;
    struct CASE {
        const char* station;
        const char* channel;
        std::optional<GROUND_SCALE> expected;
    };
    const CASE cases[] = {
        {"STEP", "HH1", GROUND_SCALE{629145000, 1, "m/s"}},
        {"STEP", "HH2", GROUND_SCALE{419430, 1, "m/s\u00B2"}},
        {"STEP", "HH3", GROUND_SCALE{83886, 0.1, "Pa"}},
        {"STEP", "HH4", std::nullopt},  // volts: no ground unit
        {"STEP", "HH5", std::nullopt},  // no sensitivity
        {"STEP", "HH6", std::nullopt},  // no line
        {"OTHER", "HH1", std::nullopt},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.station) + "." + c.channel);
        // The lines leave StartTime and EndTime blank, so the lookup at time 0, long before the
        // recording used below, is still expected to find them.
        const std::optional<GROUND_SCALE> got = serve::channel_ground_scale(inventory, "XX", c.station, "", c.channel, 0);
        // Fatal, because the lines below dereference both optionals once the first is known to
        // hold a value.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        EXPECT_EQ(got->counts_per_unit, c.expected->counts_per_unit);
        EXPECT_EQ(got->frequency_hz, c.expected->frequency_hz);
        EXPECT_EQ(got->unit, c.expected->unit);
    }
}

// Three channels at 100 Hz, each minute one block: channel n swings
// between -amplitude[n] and +amplitude[n], a second each way.
const int32_t amplitudes[3] = {3000000, 200000, 40000};

// Blocks of 6000 frames at 100 Hz last 60 s, the step between their times, so they follow each
// other without a gap.
std::vector<BLOCK> swing_blocks(int minutes) {
    std::vector<BLOCK> blocks;
    for (int m = 0; m < minutes; ++m) {
        BLOCK block;
        block.channel_mask = 0x07;
        block.sample_count = 6000;
        block.time_ns = t0_ns + m * 60 * second_ns;
        for (int f = 0; f < 6000; ++f) {
            // Frames 0 to 99 are positive, 100 to 199 negative, and so on. Both extremes occur in
            // each block, which makes the expected range of a panel exactly plus and minus its
            // amplitude.
            const int sign = (f / 100) % 2 == 0 ? 1 : -1;
            // Samples are interleaved by frame, one value for each of the three bits set in the
            // mask, so the number of values here has to match the mask.
            block.samples.insert(block.samples.end(),
                                 {sign * amplitudes[0], sign * amplitudes[1], sign * amplitudes[2]});
        }
        blocks.push_back(block);
    }
    return blocks;
}

// A text counts when its whole box lies within the bounds, so one that crosses an edge is left
// out.
std::vector<DRAWN_TEXT> texts_inside(const CANVAS& canvas, double left, double right, double top, double bottom) {
    std::vector<DRAWN_TEXT> found;
    for (const DRAWN_TEXT& text : canvas.texts())
        if (text.x + text.width <= right && text.x >= left && text.y >= top && text.y + text.height <= bottom)
            found.push_back(text);
    return found;
}

TEST(GroundPicture, PanelsShowCountsDividedByTheSensitivityInTheirUnit) {
    TEMP_FOLDER folder;
    const std::string path = folder.write("step.001", encode_recording(swing_blocks(3)));
    serve::STATION_INVENTORY inventory;
    std::string error;
    ASSERT_TRUE(inventory.read(stations_text, error)) << error;
    SOURCES sources;
    ASSERT_TRUE(read_sources({path}, sources, error)) << error;
    TRACE_LAYOUT layout;
    // Made for three panels, the same number that the layout below is asked for.
    const int height = default_trace_height(3);
    ASSERT_TRUE(trace_layout(1200, height, 3, sources.start_us, sources.end_us, layout, error));
    WINDOW_REQUEST request;
    request.start_us = sources.start_us;
    request.end_us = sources.end_us;
    // One column of data for each column of the layout, over the whole recording.
    request.columns = layout.columns();
    WINDOW window;
    ASSERT_TRUE(read_window(sources, request, window, error)) << error;

    // These three arrays run parallel to amplitudes[] and repeat the first three lines of
    // stations_text, so a change in one place needs the others changed too.
    const char* channels[3] = {"HH1", "HH2", "HH3"};
    const double sensitivities[3] = {629145000, 419430, 83886};
    const char* units[3] = {"m/s", "m/s\u00B2", "Pa"};
    TRACE_PICTURE picture;
    for (int c = 0; c < 3; ++c) {
        picture.channels.push_back(c);
        picture.labels.push_back(std::string("XX.STEP..") + channels[c]);
        // Goes through the stations file rather than building the scale by hand, so the lookup and
        // the drawing are tested together.
        const auto scale = serve::channel_ground_scale(inventory, "XX", "STEP", "", channels[c], sources.start_us);
        ASSERT_TRUE(scale) << channels[c];
        picture.units.push_back(ground_amplitudes(*scale));
    }
    CANVAS canvas(PICTURE_FORMAT::pdf, 1200, height);
    const std::vector<PANEL> panels = draw_traces(canvas, layout, window, picture);
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(channels[c]);
        const PANEL& panel = panels[static_cast<std::size_t>(c)];
        // The panel spans the counts; its range is them over the sensitivity.
        EXPECT_EQ(panel.low, -amplitudes[c]);
        EXPECT_EQ(panel.high, amplitudes[c]);
        // For HH1 this is 3000000 / 629145000, about 0.00477 m/s either way. The sensitivities are
        // doubles, so the integer amplitudes do not divide as integers.
        const std::string range = amplitude_text(-amplitudes[c] / sensitivities[c], true) + " .. " +
                                  amplitude_text(amplitudes[c] / sensitivities[c], true) + " " + units[c];
        const std::vector<DRAWN_TEXT> inside = texts_inside(canvas, panel.left, panel.right, panel.top, panel.bottom);
        bool ranged = false;
        for (const DRAWN_TEXT& text : inside) ranged = ranged || text.text == range;
        EXPECT_TRUE(ranged) << range;
        // Each tick label left of the panel sits where its value times the
        // sensitivity lies in counts.
        int ticks = 0;
        // The margin of 10 above and below lets in the labels of ticks near the panel's edges,
        // whose boxes reach past them.
        for (const DRAWN_TEXT& text : texts_inside(canvas, 0, panel.left, panel.top - 10, panel.bottom + 10)) {
            char* end = nullptr;
            const double value = std::strtod(text.text.c_str(), &end);
            // Text that is not a number from start to end is no tick label and is skipped.
            if (end == text.text.c_str() || *end != '\0') continue;
            SCOPED_TRACE(text.text);
            // The middle of the label is compared with the place of its value in counts: a label
            // of 0.002 on HH1 belongs at 0.002 * 629145000 = 1,258,290 counts.
            EXPECT_NEAR(text.y + text.height / 2, panel.y(value * sensitivities[c]), 1.5);
            ++ticks;
        }
        // Keeps the loop from passing without having found any labels to check.
        EXPECT_GE(ticks, 3);
    }
}

TEST(GroundPicture, TheDayPlotsScaleIsInGroundUnits) {
    TEMP_FOLDER folder;
    const std::string path = folder.write("step.001", encode_recording(swing_blocks(20)));
    SOURCES sources;
    std::string error;
    ASSERT_TRUE(read_sources({path}, sources, error)) << error;
    DAY_LAYOUT layout;
    ASSERT_TRUE(day_layout(1000, 0, sources.start_us, sources.end_us, 15, layout, error));
    WINDOW_REQUEST request;
    request.start_us = layout.start_us;
    // The end comes from the layout and not from the recording, so the window matches the rows
    // that are drawn.
    request.end_us = layout.end_us();
    // The rows are read as one run of columns, each row taking layout.columns() of them.
    request.columns = layout.columns() * layout.rows;
    request.channel = 1;
    request.amplitudes = true;
    WINDOW window;
    ASSERT_TRUE(read_window(sources, request, window, error)) << error;
    const int height = static_cast<int>(layout.bottom + day_margin_bottom);
    struct CASE {
        double given;  // the scale given in m/s²; 0: from the data
    };
    // A given 0.25 is 0.25 * 419430 = 104,857.5 counts, away from the swing of 200,000, so a given
    // scale that was ignored would show.
    for (const CASE c : {CASE{0}, CASE{0.25}}) {
        SCOPED_TRACE(c.given);
        const AMPLITUDE_SCALE ground = ground_amplitudes({419430, 1, "m/s\u00B2"});
        DAY_PICTURE picture;
        picture.label = "XX.STEP..HH2";
        picture.units = ground;
        // The picture takes its scale in counts, with 0 meaning that it is to come from the data,
        // so a scale given in ground units is converted first.
        picture.scale = c.given > 0 ? ground.count_of(c.given) : 0;
        CANVAS canvas(PICTURE_FORMAT::pdf, 1000, height);
        const double scale = draw_day(canvas, layout, window, picture);
        // Without a given scale, the expected one is the 99.5th percentile of the window's
        // amplitudes, in counts.
        const double expected_counts =
            c.given > 0 ? c.given * 419430 : static_cast<double>(window.histogram.percentile(0.995));
        EXPECT_NEAR(scale, expected_counts, 1e-6);
        // draw_day() returns counts, so the scale is divided by the sensitivity again to get the
        // text a reader sees.
        const std::string shown = amplitude_text(scale / 419430, true) + " m/s\u00B2";
        bool said = false;
        // Looks for the scale as a part of a text, so the words around it may change.
        for (const DRAWN_TEXT& text : canvas.texts()) said = said || text.text.find(shown) != std::string::npos;
        EXPECT_TRUE(said) << shown;
    }
}

// vesk plot --units ground: the trace where --units counts draws it, the
// labels in the unit; a channel without a sensitivity refused.
TEST(GroundPicture, PlotCommandDrawsTheSameTraceInGroundUnits) {
    TEMP_FOLDER folder;
    const std::string path = folder.write("step.001", encode_recording(swing_blocks(3)));
    const fs::path stations = folder.path() / "stations.txt";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the command reads it.
    std::ofstream(stations) << stations_text;
    // Holds HH1 alone, so the recording's other two channels have no sensitivity here.
    const fs::path partial = folder.path() / "partial.txt";
    std::ofstream(partial) << channel_header << "XX|STEP||HH1|46.5|8.25|1200|0|0|-90|seismometer|629145000|1|M/S|100||\n";
    // Returns the command's exit code: 0 for a picture drawn, 2 for a refusal. A channel of 0
    // leaves the option unset and so asks for all three; numbers start at 1, so channel 1 is HH1.
    auto plot = [&](std::optional<AMPLITUDE_UNITS> units, const fs::path& file, const std::string& name, int channel) {
        tool::PLOT_OPTIONS options;
        options.files = {path};
        options.output = (folder.path() / name).string();
        options.units = units;
        options.stations_file = file.string();
        if (channel > 0) options.channel = channel;
        return tool::run_plot(options);
    };
    auto bytes = [&](const std::string& name) { return test::file_bytes(folder.path() / name); };
    ASSERT_EQ(plot(AMPLITUDE_UNITS::counts, stations, "counts.png", 0), 0);
    ASSERT_EQ(plot(AMPLITUDE_UNITS::ground, stations, "ground.png", 0), 0);
    ASSERT_EQ(plot(std::nullopt, stations, "default.png", 0), 0);
    EXPECT_EQ(bytes("default.png"), bytes("counts.png"));  // no units given is counts, byte for byte
    EXPECT_NE(bytes("ground.png"), bytes("counts.png"));   // the labels differ

    TRACE_LAYOUT layout;
    std::string error;
    const int height = default_trace_height(3);
    // Only the places of the panels are used, so the time span may start at 0. The width and
    // height have to be those the command takes when it is given no size, or the columns below
    // would miss the panels.
    ASSERT_TRUE(trace_layout(1200, height, 3, 0, 3 * minute_us, layout, error));
    const test::PNG_PIXELS counts(test::file_bytes(folder.path() / "counts.png"));
    const test::PNG_PIXELS ground(test::file_bytes(folder.path() / "ground.png"));
    ASSERT_TRUE(counts.ok());
    ASSERT_TRUE(ground.ok());
    // Eleven columns in each panel, from 400 to 800 in steps of 40.
    for (const PANEL& panel : layout.panels)
        for (int x = 400; x <= 800; x += 40) {
            SCOPED_TRACE(x);
            // Between the labels at the panel's top left and top right.
            const int top = static_cast<int>(panel.top) + 1, bottom = static_cast<int>(panel.bottom) - 1;
            const auto drawn = ground.dark_span(x, top, bottom);
            EXPECT_EQ(drawn, counts.dark_span(x, top, bottom));
            // Two blank columns would also compare equal, so a trace has to be found there.
            EXPECT_GE(drawn.first, 0);
        }

    // Channels without a sensitivity: refused, nothing written; the one
    // with one draws.
    EXPECT_EQ(plot(AMPLITUDE_UNITS::ground, partial, "partial.png", 0), 2);
    // The refusal has to come before the output is created, so that no empty or partial picture is
    // left behind.
    EXPECT_FALSE(fs::exists(folder.path() / "partial.png"));
    // The same stations file is enough once the one channel asked for has a sensitivity.
    EXPECT_EQ(plot(AMPLITUDE_UNITS::ground, partial, "first.png", 1), 0);
    EXPECT_EQ(plot(AMPLITUDE_UNITS::ground, fs::path(), "unsaid.png", 1), 2);  // no stations file
}

}  // namespace
}  // namespace vesk::plot
