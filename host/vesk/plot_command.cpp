// Drawing pictures of recordings: the heads first (where the files lie,
// their channels and rate, where each was cut), then the window's data in
// one streaming pass into the envelope, then the picture.
#include "plot_command.h"

#include "window_options.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "amplitude_units.h"
#include "canvas.h"
#if defined(VESK_SERVE)
#include "channel_ground_scale.h"
#include "stations_option.h"
#endif
#include "day_rows.h"
#include "picture_source.h"
#include "recording/recording_reader.h"
#include "trace_panels.h"
#include "utc_time.h"

namespace vesk::tool {

namespace {

using namespace vesk::plot;

// Prints the problem and answers 1, the status for trouble with files or drawing; mistakes in the
// command line go through usage_error instead.
int file_error(const std::string& text) {
    std::fprintf(stderr, "vesk: %s\n", text.c_str());
    return 1;
}

// The units asked for: --units, or --reals (which is --units reals).
bool chosen_units(const PLOT_OPTIONS& options, AMPLITUDE_UNITS& units, std::string& error) {
    // --reals sets the starting choice and --units may only confirm it: --reals with --units reals
    // passes, --reals with --units counts is refused.
    units = options.reals ? AMPLITUDE_UNITS::reals : AMPLITUDE_UNITS::counts;
    if (!options.units) return true;
    if (options.reals && *options.units != AMPLITUDE_UNITS::reals) {
        error = std::string("--reals and --units ") + units_word(*options.units) + " ask for different units";
        return false;
    }
    units = *options.units;
    return true;
}

// Where ground units come from: the sensitivities of the station metadata.
// The server's pieces are not in the fuzz build, so neither is --stations.
struct GROUND_SOURCE {
#if defined(VESK_SERVE)
    metadata::STATION_METADATA metadata;
#endif
    // Stays false without --stations, and also in builds without VESK_SERVE, where nothing sets
    // it; stream_units then refuses ground units.
    bool given = false;

    // Looks up the sensitivity of one channel at one moment, `time_us`. Nullopt means that no
    // scale is known, which stream_units turns into an error.
    std::optional<GROUND_SCALE> scale(const streams::STREAM_NAME& name, int64_t time_us) const {
#if defined(VESK_SERVE)
        if (given)
            return serve::channel_ground_scale(metadata, name.network, name.station, name.location, name.channel,
                                               time_us);
#endif
        (void)name;
        (void)time_us;
        return std::nullopt;
    }
};

// How a stream's amplitudes are drawn; false with `error` when ground units
// are asked for and its sensitivity is not known.
bool stream_units(AMPLITUDE_UNITS units, const GROUND_SOURCE& ground, const streams::STREAM_NAME& name,
                  int64_t time_us, AMPLITUDE_SCALE& scale, std::string& error) {
    // Counts and reals need no metadata, so `ground`, `name` and `time_us` matter only for ground
    // units.
    if (units != AMPLITUDE_UNITS::ground) {
        scale = counts_or_reals(units == AMPLITUDE_UNITS::reals);
        return true;
    }
    // Told apart from a failed lookup below, so that the user learns whether the metadata was not
    // given or lacks this channel.
    if (!ground.given) {
        error = "--units ground: give --stations FILE with the channels' sensitivities (StationXML's "
                "InstrumentSensitivity, or Scale, ScaleFreq and ScaleUnits in station text)";
        return false;
    }
    const std::optional<GROUND_SCALE> found = ground.scale(name, time_us);
    if (!found) {
        error = "--units ground: no sensitivity in ground units (M/S, M/S**2, M, PA) for " + name.text() +
                " in the station metadata at the data's start";
        return false;
    }
    scale = ground_amplitudes(*found);
    return true;
}

// Gives the file's name without its folder, why the walk through its blocks ended and where, to be
// written beside the cut mark.
std::string cut_text(const SOURCE_FILE& file) {
    return std::filesystem::path(file.path).filename().string() + ": " + walk_end_text(file.end) + " at byte " +
           std::to_string(file.end_position);
}

}  // namespace

// Works from cheap checks to costly steps: options, station metadata, the files' heads, the
// layout, and only then the window's data. The picture is built in memory and written last, so a
// failure before that leaves an existing output untouched.
int run_plot(const PLOT_OPTIONS& options) {
    if (const std::string problem = streams::check_names(options.names); !problem.empty()) return usage_error(problem);
    AMPLITUDE_UNITS units = AMPLITUDE_UNITS::counts;
    std::string error;
    if (!chosen_units(options, units, error)) return usage_error(error);
    PICTURE_FORMAT format;
    if (!picture_format_of(options.output, format))
        return usage_error(options.output + ": unknown picture type (the name ends in .png, .svg or .pdf)");
    // An end of the window that was not given is filled in from the data's span once the heads are
    // read; until then its value must not be used.
    int64_t start_us = 0, end_us = 0;
    if (!read_window_time(options.window.start, "--start", start_us, error) ||
        !read_window_time(options.window.end, "--end", end_us, error))
        return usage_error(error);
    // Compared here only when both times were given; a single one can be judged only against the
    // data's span, further down.
    if (options.window.start && options.window.end && end_us <= start_us)
        return usage_error("--end " + *options.window.end + " is not after --start " + *options.window.start);

    GROUND_SOURCE ground;
#if defined(VESK_SERVE)
    std::vector<std::string> stations_files = options.stations_files;
    // Files from both option fields are loaded together as one set of metadata.
    if (!options.stations_file.empty()) stations_files.push_back(options.stations_file);
    if (!stations_files.empty()) {
        if (!ground.metadata.load(stations_files, error)) return file_error(error);
        ground.given = true;
    }
#endif

    SOURCES sources;
    if (!read_sources(options.files, sources, error)) return file_error(error);
    // Files without blocks sort last, so when no file has a block the front one is as good as any
    // to explain why. Past this point the front file has at least one block, which the rate and
    // the names below rely on.
    if (!sources.any_block()) {
        const SOURCE_FILE& file = sources.files.front();
        return file_error(file.path + ": holds no whole block (" + walk_end_text(file.end) + " at byte " +
                          std::to_string(file.end_position) + ")");
    }

    // One station in one picture; its streams named as the converter names them.
    // The first file in time (files without blocks come last) names them.
    const SOURCE_FILE& first = sources.files.front();
    // `frames` counts the samples of one minute: 6000 frames give 100 Hz.
    const double rate_hz = first.frames / 60.0;
    streams::STREAM_NAME name;
    // Channel 1 is enough here, since this name serves only to compare stations.
    if (!streams::stream_name(options.names, first.path, rate_hz, first.channels, 1, name, error))
        return usage_error(error);
    for (const SOURCE_FILE& file : sources.files) {
        streams::STREAM_NAME other;
        // A file without blocks adds nothing to the picture, so its station is not compared; nor
        // is that of a file for which no name can be formed.
        if (file.blocks == 0 || !streams::stream_name(options.names, file.path, rate_hz, first.channels, 1, other, error))
            continue;
        if (other.station != name.station)
            return usage_error(first.path + " is station " + name.station + " but " + file.path + " is " +
                               other.station + ": one picture shows one station (give --station to join them)");
    }
    // The option's own check allows 1 to 8; how many channels there really are is known only now
    // that the heads are read.
    if (options.channel && *options.channel > sources.channels)
        return usage_error("--channel " + std::to_string(*options.channel) + ": the recordings hold " +
                           std::to_string(sources.channels) + " channel" + (sources.channels == 1 ? "" : "s"));

    // Has to come before the overlap check and the layouts, which take both times as set.
    if (!options.window.start) start_us = sources.start_us;
    if (!options.window.end) end_us = sources.end_us;
    const std::string window_text = span_text(start_us, end_us);
    const std::string data_text = span_text(sources.start_us, sources.end_us);
    // The end of a span is exclusive, so a window that only touches the data is refused. The first
    // test also catches a lone --start past the data: with data from 10:00 to 11:00 and --start
    // 11:30, the end defaults to 11:00, before the start.
    if (end_us <= start_us || end_us <= sources.start_us || start_us >= sources.end_us)
        return usage_error("no samples in " + window_text + " (the recordings hold " + data_text + ")");

    std::vector<CUT_MARK> cuts;
    // The mark goes where the file's whole blocks end. A file without blocks has no time of its
    // own, so its mark goes to the start of all the data.
    for (const SOURCE_FILE& file : sources.files)
        if (file.cut()) cuts.push_back({file.blocks > 0 ? file.end_us : sources.start_us, cut_text(file)});

    // Checked once the command line is known good, before the data is read.
    auto output_taken = [&options] {
        // The error_code overload does not throw; when the check itself fails, the output counts
        // as absent and write_picture, which is also given `force`, has the last word.
        std::error_code ignored;
        return !options.force && std::filesystem::exists(options.output, ignored);
    };
    const std::string taken = options.output + ": exists (use --force to overwrite)";
    const int width = options.width;
    auto canvas = std::unique_ptr<CANVAS>();
    WINDOW window;
    std::string summary;
    if (options.day) {
        const int channel = options.channel.value_or(1);
        DAY_LAYOUT layout;
        // A height of 0 tells day_layout that none was given.
        if (!day_layout(width, options.height.value_or(0), start_us, end_us, options.row_minutes, layout, error))
            return usage_error(error);
        const int height = static_cast<int>(layout.bottom + day_margin_bottom);
        WINDOW_REQUEST request;
        // The request takes the layout's span and not the window asked for, so that the columns
        // read match the rows drawn.
        request.start_us = layout.start_us;
        request.end_us = layout.end_us();
        // The rows are read as one long run of columns: 24 rows of 1000 columns make 24000, the
        // rows following each other in time.
        request.columns = layout.columns() * layout.rows;
        // Channels count from 1 on the command line and from 0 in the request.
        request.channel = channel - 1;
        request.amplitudes = true;
        if (output_taken()) return file_error(taken);
        if (!read_window(sources, request, window, error)) return file_error(error);
        // An empty histogram means that the channel has no sample in the span, although the
        // recordings overlap the window.
        if (window.histogram.total() == 0)
            return usage_error("no samples of channel " + std::to_string(channel) + " in " + window_text +
                               " (the recordings hold " + data_text + ")");
        streams::STREAM_NAME stream;
        // Named again for the channel drawn, because `name` above was made for channel 1.
        if (!streams::stream_name(options.names, first.path, rate_hz, first.channels, channel, stream, error))
            return usage_error(error);
        DAY_PICTURE picture;
        picture.label = stream.text();
        AMPLITUDE_SCALE scale;
        // The sensitivity is taken at the start of the first row, and that one scale serves the
        // whole picture.
        if (!stream_units(units, ground, stream, layout.start_us, scale, error)) return usage_error(error);
        picture.units = scale;
        // --scale is given in the units drawn, while the picture takes it in counts. Left unset,
        // the drawing chooses its own scale.
        if (options.scale) picture.scale = scale.count_of(*options.scale);
        // The times and texts are parallel lists and have to grow together.
        for (const CUT_MARK& cut : cuts) {
            picture.cuts.push_back(cut.time_us);
            picture.cut_texts.push_back(cut.text);
        }
        canvas = std::make_unique<CANVAS>(format, width, height);
        draw_day(*canvas, layout, window, picture);
        summary = "day plot of " + stream.text() + ", " + std::to_string(layout.rows) + " rows of " +
                  std::to_string(options.row_minutes) + " min, " + span_text(layout.start_us, layout.end_us());
        if (units == AMPLITUDE_UNITS::ground) summary += ", in " + scale.unit_text();
    } else {
        TRACE_PICTURE picture;
        picture.reals = units == AMPLITUDE_UNITS::reals;
        picture.cuts = cuts;
        // Without --channel there is a panel for each channel, including those that only a later
        // file holds.
        const int panels = options.channel ? 1 : sources.channels;
        for (int number = 1; number <= sources.channels; ++number) {
            if (options.channel && number != *options.channel) continue;
            streams::STREAM_NAME stream;
            // Later files may hold more channels than the first. With 3 channels in the first
            // file, channel 4 is named as channel 3 so that the call gets a number in range, and
            // the next step puts "channel 4" in place of the channel's part.
            if (!streams::stream_name(options.names, first.path, rate_hz, first.channels, std::min(number, first.channels),
                                    stream, error))
                return usage_error(error);
            if (number > first.channels) stream.channel = "channel " + std::to_string(number);
            AMPLITUDE_SCALE scale;
            if (!stream_units(units, ground, stream, start_us, scale, error)) return usage_error(error);
            picture.units.push_back(scale);
            // The position of the panel's data in the window: with --channel only that channel is
            // read, so it lies at 0; otherwise all are read and channel 3 lies at 2.
            picture.channels.push_back(options.channel ? 0 : number - 1);
            picture.labels.push_back(stream.text());
        }
        const int height = options.height.value_or(default_trace_height(panels));
        TRACE_LAYOUT layout;
        // Needs the number of panels and the final height, and comes before the request because
        // the layout decides how many columns are read.
        if (!trace_layout(width, height, panels, start_us, end_us, layout, error)) return usage_error(error);
        WINDOW_REQUEST request;
        request.start_us = start_us;
        request.end_us = end_us;
        request.columns = layout.columns();
        if (options.channel) request.channel = *options.channel - 1;
        // Under two samples a column: a line through every sample.
        const double samples_per_column = sources.most_frames / 60.0 * static_cast<double>(end_us - start_us) /
                                          1e6 / layout.columns();
        // At 100 Hz, 10 seconds over 1000 columns is one sample a column, so the points are kept;
        // a minute makes six, and the envelope is enough.
        request.keep_points = samples_per_column < 2;
        if (output_taken()) return file_error(taken);
        if (!read_window(sources, request, window, error)) return file_error(error);
        // A window can overlap the recordings' span and still fall into a gap between two files,
        // so the marks are searched for a column that holds data.
        bool any = false;
        for (uint8_t mark : window.marks) any = any || (mark & mark_data) != 0;
        if (!any) return usage_error("no samples in " + window_text + " (the recordings hold " + data_text + ")");
        // A line through the samples needs every point; where they were not asked for or not all
        // kept, the envelope is drawn.
        picture.line = request.keep_points && window.points_whole;
        canvas = std::make_unique<CANVAS>(format, width, height);
        draw_traces(*canvas, layout, window, picture);
        summary = "traces of " + std::to_string(panels) + " channel" + (panels == 1 ? "" : "s") + ", " + window_text;
        if (units == AMPLITUDE_UNITS::ground) {
            std::string names;
            for (const AMPLITUDE_SCALE& scale : picture.units)
                if (names.find(scale.unit_text()) == std::string::npos)
                    names += (names.empty() ? "" : ", ") + scale.unit_text();
            summary += ", in " + names;
        }
    }

    // Checked before finish, so that a drawing that went wrong is reported with the canvas's own
    // reason and no bytes of it are written.
    if (!canvas->ok(error)) return file_error(options.output + ": cannot be drawn: " + error);
    const std::string bytes = canvas->finish();
    if (bytes.empty()) return file_error(options.output + ": cannot be drawn");
    if (!write_picture(options.output, bytes, options.force, error)) return file_error(options.output + ": " + error);
    // Cut files are listed on stdout after the picture is written. They are a notice and not a
    // failure: the status stays 0.
    for (const SOURCE_FILE& file : sources.files)
        if (file.cut())
            std::printf("%s: %s at byte %lld; drawn up to %s UTC\n", file.path.c_str(), walk_end_text(file.end),
                        static_cast<long long>(file.end_position),
                        file.blocks > 0 ? date_time_text(file.end_us).c_str() : "its start (no whole block)");
    std::printf("wrote %s: %s\n", options.output.c_str(), summary.c_str());
    return 0;
}

COMMAND add_plot_command(CLI::App& vesk) {
    // Shared with the option callbacks and the answered lambda, which run after this function has
    // returned.
    auto options = std::make_shared<PLOT_OPTIONS>();
    CLI::App* command = vesk.add_subcommand(
        "plot", "Draw a quick-look picture of recordings: stacked trace panels, or a day plot (PNG, SVG, PDF)");
    command->add_option("files", options->files, "Recordings of one station; several join in time order")
        ->required();
    command->add_option("-o,--output", options->output, "The picture: .png, .svg or .pdf")->required();
    add_window_options(command, options->window, "the data's start", "the data's end");
    command->add_option("--width", options->width, "Picture width in pixels")
        ->check(CLI::Range(200, 8000))
        ->capture_default_str();
    // Set through a callback so that the field stays empty unless the option is given; run_plot
    // then picks a default that fits the kind of picture.
    command->add_option_function<int>(
               "--height", [options](int height) { options->height = height; },
               "Picture height in pixels (default: 130 a panel, or 16 a row of a day plot)")
        ->check(CLI::Range(100, 8000));
    command->add_flag("--reals", options->reals, "Amplitudes in the host's values (count x 1000 / 2^23): --units reals");
    // IsMember refuses other words as a usage error. The field stays empty when the option is
    // absent, which lets chosen_units tell an explicit --units counts from the default.
    command->add_option_function<std::string>(
               "--units",
               [options](const std::string& word) {
                   AMPLITUDE_UNITS units;
                   if (units_of_word(word, units)) options->units = units;
               },
               "Amplitudes in counts, the host's values (reals), or ground units (ground: counts divided by each "
               "channel's sensitivity from --stations, in m/s, m/s\u00B2, m or Pa as its units say)")
        ->check(CLI::IsMember({"counts", "reals", "ground"}));
#if defined(VESK_SERVE)
    add_stations_option(command, options->stations_files, "whose channels' sensitivities give --units ground");
#endif
    command->add_flag("--day", options->day, "A day plot (helicorder) of one channel");
    // The range is only a first limit; run_plot compares the number with the channels the
    // recordings hold.
    command->add_option_function<int>(
               "--channel", [options](int channel) { options->channel = channel; },
               "The channel, 1 to 8 (a day plot: default 1; traces: only this one)")
        ->check(CLI::Range(1, 8));
    command->add_option("--row-minutes", options->row_minutes, "Minutes of each row of a day plot")
        ->check(CLI::Range(1, 1440))
        ->capture_default_str();
    // Only positive numbers pass, so a given scale is not zero; an empty field leaves the choice
    // to the day plot.
    command->add_option_function<double>(
               "--scale", [options](double scale) { options->scale = scale; },
               "Amplitude drawn 0.4 of the row spacing from its row's line in a day plot, in the units drawn (default: the 99.5th "
               "percentile of |amplitude|); traces are clipped at one row spacing")
        ->check(CLI::PositiveNumber);
    command->add_flag("--force", options->force, "Replace an existing picture");
    add_name_options(command, options->names);
    // Nothing is drawn while the options are set up; the lambda is run once parsing has chosen
    // this command.
    return {command, [options] { return run_plot(*options); }};
}

}  // namespace vesk::tool
