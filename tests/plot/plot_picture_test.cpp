// Pictures drawn by vesk plot, checked for what matters rather than by their
// bytes: the size, a full-scale step in the right panel and column, the
// shades of gaps, overlaps and questionable times, the texts drawn (from the
// canvas's record) and that none of them covers another, and the output
// rules.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "canvas.h"
#include "day_rows.h"
#include "picture_source.h"
#include "plot_command.h"
#include "recording_writer.h"
#include "support/png_pixels.h"
#include "support/temp_folder.h"
#include "trace_panels.h"
#include "utc_time.h"

namespace vesk::plot {
namespace {

namespace fs = std::filesystem;
using testing::TEMP_FOLDER;

// Generated recordings run through the plotting code, and what comes out is compared with
// positions, colours, counts and texts worked out from the input. Some tests call run_plot and
// read the PNG's pixels back, finding their places by repeating the layout with the picture's size
// and span. Others go step by step through read_sources, a layout, read_window and a draw
// function, then look at the window's numbers or the canvas's texts. The last two cover replacing
// files and choosing a format by extension. Blocks take nanoseconds while layouts and windows take
// microseconds, so both t0 constants must name the same midnight.
constexpr int64_t second_ns = 1000000000;
constexpr int64_t t0_ns = int64_t{1766361600} * second_ns;
constexpr int64_t t0_us = int64_t{1766361600} * second_us;

// Blocks of three channels at 100 Hz: channels 1 and 3 quiet, channel 2
// at the bottom of the 24-bit range until `step_us`, at its top after.
std::vector<BLOCK> step_blocks(int minutes, int64_t step_us) {
    std::vector<BLOCK> blocks;
    for (int m = 0; m < minutes; ++m) {
        BLOCK block;
        block.channel_mask = 0x07;
        // 6000 samples at 100 Hz fill the minute exactly, so each block ends where the next begins
        // and there is no gap until a test changes the times.
        block.sample_count = 6000;
        block.time_ns = t0_ns + m * 60 * second_ns;
        for (int f = 0; f < 6000; ++f) {
            // Samples are 10000 microseconds apart. A step 270 s after t0_us falls in block 4 at f
            // = 3000, since 240 s + 3000 * 10 ms = 270 s, and that sample is the first at the top.
            const int64_t time = t0_us + m * minute_us + int64_t{f} * 10000;
            // One count per channel is appended for each instant, so the channels lie interleaved.
            // The quiet ones cycle through -3 .. 3 and -2 .. 2, ranges that the label checks rely
            // on.
            block.samples.insert(block.samples.end(), {(f % 7) - 3, time < step_us ? -8388608 : 8388607, (f % 5) - 2});
        }
        blocks.push_back(block);
    }
    return blocks;
}

// Whether a pixel shows a colour, to within cairo's rounding.
bool shows(uint32_t pixel, COLOR color) {
    // Red sits in bits 16 to 23 of the pixel, green in 8 to 15 and blue in 0 to 7. Each may be off
    // by 2 of 255, and higher bits are not compared.
    const double wanted[3] = {color.red, color.green, color.blue};
    for (int i = 0; i < 3; ++i)
        if (std::abs(static_cast<double>(pixel >> (16 - 8 * i) & 0xFF) - wanted[i] * 255) > 2) return false;
    return true;
}

// Whatever is not set here keeps the defaults of PLOT_OPTIONS; a test that needs a width, a
// channel or force sets it on the result.
tool::PLOT_OPTIONS options_for(std::vector<std::string> files, const fs::path& output) {
    tool::PLOT_OPTIONS options;
    options.files = std::move(files);
    options.output = output.string();
    return options;
}

// Whether two drawn texts' boxes overlap.
bool overlap(const DRAWN_TEXT& a, const DRAWN_TEXT& b) {
    // The comparisons are strict, so boxes that share just an edge pass: one from x = 0 with width
    // 10 and one from x = 10 do not overlap.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Each text must also lie wholly inside the picture, as one running off the edge would be
// unreadable without covering another. The checks are EXPECTs, so one run names all the texts and
// pairs at fault.
void expect_no_text_covers_another(const std::vector<DRAWN_TEXT>& texts, int width, int height) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_GE(texts[i].x, 0) << texts[i].text;
        EXPECT_LE(texts[i].x + texts[i].width, width) << texts[i].text;
        EXPECT_GE(texts[i].y, 0) << texts[i].text;
        EXPECT_LE(texts[i].y + texts[i].height, height) << texts[i].text;
        // Starting at i + 1 takes each pair once and keeps a text from being compared with itself,
        // which would count as an overlap.
        for (std::size_t j = i + 1; j < texts.size(); ++j)
            EXPECT_FALSE(overlap(texts[i], texts[j])) << texts[i].text << " / " << texts[j].text;
    }
}

std::vector<std::string> texts_of(const CANVAS& canvas) {
    std::vector<std::string> texts;
    for (const DRAWN_TEXT& text : canvas.texts()) texts.push_back(text.text);
    return texts;
}

// The whole string must match, not a part of it: a search for "UTC" is not satisfied by a title
// that ends in UTC.
bool has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The step comes 4 min 30 s into 10 minutes, 45% along the time axis and in the middle of a block,
// so a block boundary cannot be mistaken for it.
TEST(TracePicture, AFullScaleStepShowsInItsPanelAndColumnOnly) {
    TEMP_FOLDER folder;
    const int64_t step_us = t0_us + 4 * minute_us + 30 * second_us;
    const std::string path = folder.write("step.001", encode_recording(step_blocks(10, step_us)));
    const fs::path output = folder.path() / "step.png";
    tool::PLOT_OPTIONS options = options_for({path}, output);
    options.width = 900;
    ASSERT_EQ(tool::run_plot(options), 0);

    const test::PNG_PIXELS picture(test::file_bytes(output));
    ASSERT_TRUE(picture.ok());
    const int height = default_trace_height(3);
    EXPECT_EQ(picture.width(), 900);
    EXPECT_EQ(picture.height(), height);

    // The layout is computed again to learn where things were drawn. Its size, channel count and
    // span must equal those of the picture, or the probes below look in the wrong places.
    TRACE_LAYOUT layout;
    std::string error;
    ASSERT_TRUE(trace_layout(900, height, 3, t0_us, t0_us + 10 * minute_us, layout, error));
    const int step_x = static_cast<int>(layout.axis.x(step_us));
    // Channel 2's panel: at the bottom before the step, at the top after,
    // from top to bottom in the step's column.
    const PANEL range{0, layout.panels[1].top, 0, layout.panels[1].bottom, -8388608, 8388607};
    // Rows count downwards, so top is the smaller number although it stands for the highest count.
    // The hand-made range serves just for this mapping from counts to rows.
    const int top = static_cast<int>(range.y(8388607)), bottom = static_cast<int>(range.y(-8388608));
    const int inside_top = static_cast<int>(layout.panels[1].top) + 1;
    const int inside_bottom = static_cast<int>(layout.panels[1].bottom) - 1;
    // Tick marks rise from the panel's bottom edge: columns of none.
    auto tick_at = [&](int x) { return picture.dark(x, inside_bottom); };
    for (int x : {step_x - 150, step_x - 40, step_x - 3}) {
        SCOPED_TRACE(x);
        // Moving aside by one column brings the nearest probe to step_x - 2 at most, still clear
        // of the three columns searched for the step itself.
        if (tick_at(x)) ++x;
        const auto [first, last] = picture.dark_span(x, inside_top, inside_bottom);
        EXPECT_GE(first, bottom - 2);
        EXPECT_LE(last, bottom + 2);
    }
    for (int x : {step_x + 3, step_x + 40, step_x + 150}) {
        SCOPED_TRACE(x);
        // After the step the trace is at the top, so a tick in the same column would stretch the
        // dark span down to the bottom edge and fail the check on last.
        if (tick_at(x)) ++x;
        const auto [first, last] = picture.dark_span(x, inside_top, inside_bottom);
        EXPECT_GE(first, top - 2);
        EXPECT_LE(last, top + 2);
    }
    // The step's time is truncated to a whole pixel, so the vertical stroke may land one column to
    // either side; one full column among the three is enough.
    bool full_column = false;
    for (int x = step_x - 1; x <= step_x + 1; ++x) {
        const auto [first, last] = picture.dark_span(x, inside_top, inside_bottom);
        // Without first >= 0 a negative first row would pass as lying above the top.
        full_column = full_column || (first >= 0 && first <= top + 2 && last >= bottom - 2);
    }
    EXPECT_TRUE(full_column);
    // The quiet panels: their traces stay near their middles in that column.
    for (int p : {0, 2}) {
        SCOPED_TRACE(p);
        const PANEL& panel = layout.panels[static_cast<std::size_t>(p)];
        const int x = tick_at(step_x) ? step_x + 2 : step_x;
        const auto [first, last] = picture.dark_span(x, static_cast<int>(panel.top) + 1,
                                                     static_cast<int>(panel.bottom) - 1);
        // A stroke from channel 2 running through the whole picture would reach within three rows
        // of these panels' edges and fail here. Panels count from zero, so 0 and 2 are channels 1
        // and 3.
        EXPECT_GT(first, static_cast<int>(panel.top) + 3);
        EXPECT_LT(last, static_cast<int>(panel.bottom) - 3);
    }
}

// In seconds after t0 the blocks cover 0-60 and 60-120 (counted back from the third), 120-180,
// 300-360 and 330-390. The gap is therefore 180-300, the overlap 330-360, and the span ends at
// 390.
TEST(TracePicture, ShadesGapsOverlapsAndQuestionableTimes) {
    TEMP_FOLDER folder;
    // Two leading blocks without a valid time (counted back), a block, a
    // two-minute gap, then a block starting 30 s before the one before it
    // ends (an overlap).
    std::vector<BLOCK> blocks = step_blocks(5, t0_us + 10 * minute_us);
    blocks[0].time_ns = 0;
    blocks[1].time_ns = 0;
    blocks[3].time_ns = t0_ns + 5 * 60 * second_ns;
    blocks[4].time_ns = t0_ns + 5 * 60 * second_ns + 30 * second_ns;
    const std::string path = folder.write("marks.001", encode_recording(blocks));
    const fs::path output = folder.path() / "marks.png";
    tool::PLOT_OPTIONS options = options_for({path}, output);
    options.width = 1000;
    options.channel = 2;  // level until the step after the window: the trace keeps to the middle
    ASSERT_EQ(tool::run_plot(options), 0);

    const test::PNG_PIXELS picture(test::file_bytes(output));
    ASSERT_TRUE(picture.ok());
    TRACE_LAYOUT layout;
    std::string error;
    ASSERT_TRUE(trace_layout(1000, default_trace_height(1), 1, t0_us, t0_us + 390 * second_us, layout, error));
    const PANEL& panel = layout.panels.front();
    // A quarter of the way down the panel is clear of the level trace in its middle, so the probes
    // meet the background shading.
    const int y = static_cast<int>(panel.top + (panel.bottom - panel.top) / 4);
    auto colour_at = [&](int64_t time_us) { return picture.at(static_cast<int>(layout.axis.x(time_us)), y); };
    // Off the round times where grid lines run.
    const COLOR paper{1, 1, 1};
    // Each probe falls inside one stretch: 27 s in the questionable blocks, 147 s in the block
    // with a valid time, 243 s in the gap, 347 s in the overlap and 373 s in the last block after
    // the overlap ends.
    EXPECT_TRUE(shows(colour_at(t0_us + 27 * second_us), questionable_color));
    EXPECT_TRUE(shows(colour_at(t0_us + 147 * second_us), paper));
    EXPECT_TRUE(shows(colour_at(t0_us + 243 * second_us), gap_color));
    EXPECT_TRUE(shows(colour_at(t0_us + 347 * second_us), overlap_color));
    EXPECT_TRUE(shows(colour_at(t0_us + 373 * second_us), paper));
}

TEST(TracePicture, DrawsItsLabelsAndSpanWithoutOneTextOverAnother) {
    TEMP_FOLDER folder;
    std::vector<BLOCK> blocks = step_blocks(10, t0_us + 5 * minute_us);
    // Dropping the last 100 bytes leaves the tenth block incomplete. None of it counts, so the
    // source ends at 9 minutes, which is also the end in the title checked below.
    const std::string path = folder.write("lab.001", cut(encode_recording(blocks), encode_recording(blocks).size() - 100));
    SOURCES sources;
    std::string error;
    ASSERT_TRUE(read_sources({path}, sources, error));
    ASSERT_EQ(sources.files.size(), 1u);
    EXPECT_TRUE(sources.files[0].cut());
    EXPECT_EQ(sources.files[0].end, WALK_END::cut_data);
    EXPECT_EQ(sources.files[0].end_us, t0_us + 9 * minute_us);

    // The narrow picture is where texts would collide. There the cut's long note and the 00:05
    // label are not required, while the other texts are required at both widths.
    for (int width : {1200, 420}) {
        SCOPED_TRACE(width);
        TRACE_LAYOUT layout;
        ASSERT_TRUE(trace_layout(width, 500, 3, sources.start_us, sources.end_us, layout, error));
        WINDOW_REQUEST request;
        request.start_us = sources.start_us;
        request.end_us = sources.end_us;
        // One column of the window per column of the layout keeps the envelope and the drawing in
        // step.
        request.columns = layout.columns();
        WINDOW window;
        ASSERT_TRUE(read_window(sources, request, window, error));
        TRACE_PICTURE picture;
        picture.channels = {0, 1, 2};
        picture.labels = {"XX.LAB..HH1", "XX.LAB..HH2", "XX.LAB..HH3"};
        // The note is the test's own wording, not one derived from the file, so it must come back
        // from the canvas unchanged.
        picture.cuts = {{sources.files[0].end_us, "lab.001: a data block cut at byte 12345"}};
        CANVAS canvas(PICTURE_FORMAT::pdf, width, 500);
        const std::vector<PANEL> panels = draw_traces(canvas, layout, window, picture);
        const std::vector<std::string> texts = texts_of(canvas);
        EXPECT_TRUE(has(texts, "2025-12-22 00:00:00 - 00:09:00 UTC"));
        for (const std::string& label : picture.labels) EXPECT_TRUE(has(texts, label)) << label;
        EXPECT_TRUE(has(texts, "-8388608 .. 8388607 counts"));
        EXPECT_TRUE(has(texts, "-3 .. 3 counts"));
        EXPECT_TRUE(has(texts, "cut end of file"));
        if (width == 1200) {
            EXPECT_TRUE(has(texts, "lab.001: a data block cut at byte 12345"));
            EXPECT_TRUE(has(texts, "00:05"));
        }
        // The first label is the start's date, so the note beside the
        // axis names only the time scale.
        EXPECT_TRUE(has(texts, "2025-12-22"));
        EXPECT_TRUE(has(texts, "UTC"));
        // The returned panels carry the range each was drawn with; channel 2 spans both rails
        // because its step at 5 minutes lies before the cut.
        EXPECT_EQ(panels[1].low, -8388608);
        EXPECT_EQ(panels[1].high, 8388607);
        expect_no_text_covers_another(canvas.texts(), width, 500);
        EXPECT_FALSE(canvas.finish().empty());
    }
}

TEST(TracePicture, ShortSpansAreALineThroughEverySample) {
    TEMP_FOLDER folder;
    const std::string path = folder.write("short.001", encode_recording(step_blocks(2, t0_us + minute_us)));
    SOURCES sources;
    std::string error;
    ASSERT_TRUE(read_sources({path}, sources, error));
    WINDOW_REQUEST request;
    request.start_us = t0_us + 59 * second_us;
    request.end_us = t0_us + 61 * second_us;
    request.columns = 800;
    request.keep_points = true;
    WINDOW window;
    ASSERT_TRUE(read_window(sources, request, window, error));
    ASSERT_TRUE(window.points_whole);
    ASSERT_EQ(window.points.size(), 3u);
    // The end is exclusive: samples run from 59.00 s to 60.99 s, and the one at 61.00 s is left
    // out. Index 99 is thus 59.99 s, the last low one, and index 100 is exactly 60 s, the first of
    // the second block.
    ASSERT_EQ(window.points[1].size(), 200u);  // 2 s at 100 Hz
    EXPECT_EQ(window.points[1][99].count, -8388608);
    EXPECT_EQ(window.points[1][100].count, 8388607);
    EXPECT_EQ(window.points[1][100].time_us, t0_us + minute_us);
    EXPECT_TRUE(window.points[1][0].starts_line);
    EXPECT_FALSE(window.points[1][100].starts_line);  // the next block continues
    // Beyond four samples a column, the points give way to the envelope.
    request.columns = 40;
    // 200 samples over 40 columns make 5 a column, where 800 columns had a quarter of a sample
    // each. keep_points is still set, so the density alone turns the points off.
    ASSERT_TRUE(read_window(sources, request, window, error));
    EXPECT_FALSE(window.points_whole);
}

TEST(PictureSource, TheWindowReadSideBySideIsTheEnvelopeOfEverySample) {
    // More blocks than one batch, so that several parts read and merge;
    // test_sample spreads the counts over the whole 24-bit range.
    TEMP_FOLDER folder;
    std::vector<BLOCK> blocks;
    for (int m = 0; m < 75; ++m) {
        BLOCK block;
        // Three bits are set, 0, 1 and 3, so the block holds three channels with a hole in their
        // numbering. Indexes below count the channels present, not the bits.
        block.channel_mask = 0x0B;
        block.sample_count = 1200 + (m % 3);  // rates that do not divide the minute too
        block.time_ns = t0_ns + m * 60 * second_ns;
        blocks.push_back(block);
    }
    const std::string path = folder.write("many.001", encode_recording(blocks));
    SOURCES sources;
    std::string error;
    ASSERT_TRUE(read_sources({path}, sources, error));
    for (int channel : {-1, 1}) {
        SCOPED_TRACE(channel);
        WINDOW_REQUEST request;
        // The start lies inside the second block and off the sample times, and the end leaves out
        // the last two blocks, so both edges of the window are tested.
        request.start_us = t0_us + 90 * second_us + 1234;
        request.end_us = t0_us + 73 * minute_us;
        request.columns = 1111;
        request.channel = channel;
        request.amplitudes = channel >= 0;
        WINDOW window;
        ASSERT_TRUE(read_window(sources, request, window, error));

        // A plain single pass over all samples builds the reference. With channel -1 all three
        // channels are kept; with channel 1 there is one, along with its sums and histogram.
        const int kept = channel >= 0 ? 1 : 3;
        ENVELOPE expected = make_envelope(request.start_us, request.end_us, request.columns, kept);
        std::vector<int64_t> sums(1111, 0);
        int64_t samples = 0;
        for (const BLOCK& block : blocks) {
            const std::vector<int32_t> values = block_samples(block);
            const int64_t time_us = block.time_ns / 1000;
            for (int32_t f = 0; f < block.sample_count; ++f) {
                // Multiplying before dividing keeps rounding from adding up. At 1201 samples, f =
                // 3 gives 149875 microseconds, while three times the truncated spacing of 49958
                // would give 149874.
                const int64_t time = time_us + int64_t{f} * 60000000 / block.sample_count;
                if (time < request.start_us || time >= request.end_us) continue;
                const auto column = static_cast<std::size_t>(column_of(expected, time));
                for (int c = 0; c < kept; ++c) {
                    // Values are interleaved in threes whatever is kept, so the stride stays 3
                    // here, while the envelope's stride is kept.
                    const int32_t v = values[static_cast<std::size_t>(f) * 3 + (channel >= 0 ? channel : c)];
                    expected.low[column * kept + c] = std::min(expected.low[column * kept + c], v);
                    expected.high[column * kept + c] = std::max(expected.high[column * kept + c], v);
                    if (channel >= 0) sums[column] += v;
                }
                // Counted once per instant, outside the channel loop, to match the histogram of a
                // single channel.
                ++samples;
            }
        }
        EXPECT_EQ(window.envelope.low, expected.low);
        EXPECT_EQ(window.envelope.high, expected.high);
        if (channel >= 0) {
            EXPECT_EQ(window.sums, sums);
            EXPECT_EQ(window.histogram.total(), samples);
        }
    }
}

TEST(DayPlot, RowsOfFixedMinutesOnOneScaleLabelledWithTheirStart) {
    TEMP_FOLDER folder;
    SYNTH synth;
    synth.rate = 20;
    synth.minutes = 120;
    synth.start_ns = t0_ns + 7 * 60 * second_ns;  // rows still start on the quarter hour
    synth.event_s = 3000;
    const std::string path = (folder.path() / "heli.001").string();
    ASSERT_TRUE(write_synthetic(path, synth));
    SOURCES sources;
    std::string error;
    ASSERT_TRUE(read_sources({path}, sources, error));
    DAY_LAYOUT layout;
    ASSERT_TRUE(day_layout(1000, 0, sources.start_us, sources.end_us, 15, layout, error));
    EXPECT_EQ(layout.start_us, t0_us);
    // The data run from 00:07 to 02:07. Rows of 15 minutes from 00:00 need a ninth, 02:00 to
    // 02:15, to hold the last seven minutes.
    EXPECT_EQ(layout.rows, 9);  // 00:00 to 02:15
    WINDOW_REQUEST request;
    request.start_us = layout.start_us;
    request.end_us = layout.end_us();
    // All rows are read as one window, end to end, so row r begins at column r * layout.columns().
    request.columns = layout.columns() * layout.rows;
    request.channel = 0;
    request.amplitudes = true;
    WINDOW window;
    ASSERT_TRUE(read_window(sources, request, window, error));
    EXPECT_EQ(window.histogram.total(), int64_t{120} * 1200);
    // The first row's first seven minutes hold no samples.
    const int seventh_minute = layout.columns() * 7 / 15;
    for (int column = 0; column < seventh_minute - 1; ++column) EXPECT_EQ(window.samples[column], 0);
    EXPECT_GT(window.samples[seventh_minute + 1], 0);

    const int height = static_cast<int>(layout.bottom + day_margin_bottom);
    CANVAS canvas(PICTURE_FORMAT::png, 1000, height);
    DAY_PICTURE picture;
    picture.label = "XX.HELI..BH1";
    const double scale = draw_day(canvas, layout, window, picture);
    // With no scale set, draw_day takes the 99.5th percentile of the amplitudes, so a few large
    // ones do not flatten the rest.
    EXPECT_EQ(scale, static_cast<double>(window.histogram.percentile(0.995)));
    const std::vector<std::string> texts = texts_of(canvas);
    for (const char* row : {"00:00", "00:15", "01:00", "02:00"}) EXPECT_TRUE(has(texts, row)) << row;
    // 02:15 is where the last row ends, not the start of a row.
    EXPECT_FALSE(has(texts, "02:15"));
    EXPECT_TRUE(has(texts, "minutes after the row's start (UTC)"));
    expect_no_text_covers_another(canvas.texts(), 1000, height);

    // A scale given is the one drawn.
    CANVAS given(PICTURE_FORMAT::png, 1000, height);
    picture.scale = 12345;
    EXPECT_EQ(draw_day(given, layout, window, picture), 12345);
}

TEST(PlotOutput, KeepsAnExistingPictureUnlessForcedAndLeavesNoTemporaryFile) {
    TEMP_FOLDER folder;
    const std::string path = folder.write("keep.001", encode_recording(step_blocks(2, t0_us)));
    const fs::path output = folder.path() / "keep.svg";
    ASSERT_TRUE(write_file(output.string(), {'o', 'l', 'd'}));
    tool::PLOT_OPTIONS options = options_for({path}, output);
    // The refusal must show in the exit code and leave the three old bytes as they were.
    EXPECT_EQ(tool::run_plot(options), 1);
    EXPECT_EQ(fs::file_size(output), 3u);
    options.force = true;
    EXPECT_EQ(tool::run_plot(options), 0);
    EXPECT_GT(fs::file_size(output), 1000u);
    // Counting must come before taken.png is written below, which would make a third entry.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 2u);  // the recording and the picture

    // write_picture on its own: a name another run took meanwhile is not
    // replaced without force.
    std::string error;
    const fs::path taken = folder.path() / "taken.png";
    ASSERT_TRUE(write_file(taken.string(), {'x'}));
    EXPECT_FALSE(write_picture(taken.string(), "new bytes", false, error));
    EXPECT_EQ(error, "exists (use --force to overwrite)");
    EXPECT_EQ(fs::file_size(taken), 1u);
    EXPECT_TRUE(write_picture(taken.string(), "new bytes", true, error));
    EXPECT_EQ(fs::file_size(taken), 9u);
}

TEST(PlotOutput, PictureTypesByExtension) {
    // format has no value until a call succeeds, so it is compared just for the cases marked ok.
    PICTURE_FORMAT format;
    struct CASE {
        const char* path;
        bool ok;
        PICTURE_FORMAT format;
    };
    // Case is ignored and the last extension decides: x.png.txt is refused, and so is a bare png
    // without a dot.
    const CASE cases[] = {{"a.png", true, PICTURE_FORMAT::png}, {"b/A.PNG", true, PICTURE_FORMAT::png},
                          {"x.svg", true, PICTURE_FORMAT::svg}, {"x.Pdf", true, PICTURE_FORMAT::pdf},
                          {"x.jpg", false, {}},                 {"png", false, {}},
                          {"x.png.txt", false, {}}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(picture_format_of(c.path, format), c.ok);
        if (c.ok) {
            EXPECT_EQ(format, c.format);
        }
    }
}

}  // namespace
}  // namespace vesk::plot
