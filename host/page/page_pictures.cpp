// The pictures of the page's views.
#include "page_pictures.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>

#include "availability_picture.h"
#include "availability_rows.h"
#include "canvas.h"
#include "day_rows.h"
#include "page_params.h"
#include "page_request.h"
#include "page_window.h"
#include "picture_source.h"
#include "served_names.h"
#include "spectrogram_picture.h"
#include "trace_panels.h"

namespace vesk::serve {

namespace {

// The order is shared by three things: view_names, whose index is cast to this type, the bit
// positions of bit(), and the loop that names the takers of a parameter. A new view must go into
// the enum and view_names at the same place.
enum class VIEW { station, day, campaign, spectrogram };
const std::vector<std::string> view_names = {"station", "day", "campaign", "spectrogram"};

// Gives each view its own bit, so that a set of views fits one number: station 1, day 2, campaign
// 4, spectrogram 8. filtered_views is then 1 + 2 + 8 = 11.
constexpr unsigned bit(VIEW view) { return 1u << static_cast<unsigned>(view); }
constexpr unsigned filtered_views = bit(VIEW::station) | bit(VIEW::day) | bit(VIEW::spectrogram);

// The views that take each parameter beyond format, width and view.
struct PARAMETER_USE {
    const char* name;
    // The views that accept the parameter, as a sum of their bits.
    unsigned views;
};
// Read twice by answer_picture: for the names the query parser accepts, and to refuse a parameter
// the chosen view does not take. A parameter missing from this table is refused as unknown before
// any view sees it.
constexpr PARAMETER_USE parameter_uses[] = {
    {"height", filtered_views},         {"filter", filtered_views},
    {"low", filtered_views},            {"high", filtered_views},
    {"order", filtered_views},          {"row_minutes", bit(VIEW::day)},
    {"scale", bit(VIEW::day)},          {"rows", bit(VIEW::campaign)},
    {"window", bit(VIEW::spectrogram)}, {"columns", bit(VIEW::spectrogram)},
    {"range", bit(VIEW::spectrogram)}, {"units", bit(VIEW::station) | bit(VIEW::day)},
};

// What every view's picture takes.
struct PICTURE_ASK {
    plot::PICTURE_FORMAT format = plot::PICTURE_FORMAT::png;
    int width = 1200, height = 0;  // 0: the view's own height
};

// One picture is drawn at a time: cairo and its fonts were set up for the
// one-picture commands.
std::mutex drawing_lock;

// Empty bytes mean that drawing failed. The answer is touched only once there is a picture to
// send.
OUTCOME picture_document(const PICTURE_ASK& ask, std::string bytes, HTTP_ANSWER& answer, QUERY_ERROR& error) {
    if (bytes.empty()) return refused(error, 500, "the picture cannot be drawn");
    answer.status = 200;
    answer.content_type = ask.format == plot::PICTURE_FORMAT::png ? "image/png" : "image/svg+xml";
    answer.body = std::move(bytes);
    return OUTCOME::document;
}

// The canvas is asked for its state before finish() is called, so a drawing problem is reported
// with its reason. Callers hold drawing_lock throughout, because their return expression is
// evaluated before the guard is released.
OUTCOME canvas_document(const PICTURE_ASK& ask, plot::CANVAS& canvas, HTTP_ANSWER& answer, QUERY_ERROR& error) {
    std::string problem;
    if (!canvas.ok(problem)) return refused(error, 500, "the picture cannot be drawn: " + problem);
    return picture_document(ask, canvas.finish(), answer, error);
}

// A layout fails on the size as a whole, so the message blames the height if the request set one
// and otherwise the width.
std::string layout_problem(const PICTURE_ASK& ask, const std::string& problem) {
    return (ask.height > 0 ? "height: " : "width: ") + problem;
}

// Why vesk plot's reading of the station's files failed, for the page: it
// begins with the path of the file it could not read, which the page names
// relative to the path served.
std::string reading_failure(const SERVE_INDEX& index, const INDEX_STATION& station, const std::string& failure) {
    // The text is compared with each path followed by a colon and a space, so a path that is
    // merely the beginning of a longer one does not match. The part kept after the path starts at
    // that colon.
    for (const std::string& path : station_files(index, station))
        if (failure.compare(0, path.size() + 2, path + ": ") == 0)
            return "the recordings could not be read: " + served_name(index.paths, path) + failure.substr(path.size());
    return "the recordings could not be read: " + failure;
}

// The cut ends of the station's files, as vesk plot marks them.
std::vector<plot::CUT_MARK> cut_marks(const plot::SOURCES& sources) {
    // Each mark sits at the end time of what was read from the file. A file with no blocks has no
    // such time and is marked at the start of the sources. The text carries only the file's name,
    // not its directory.
    std::vector<plot::CUT_MARK> cuts;
    for (const plot::SOURCE_FILE& file : sources.files)
        if (file.cut())
            cuts.push_back({file.blocks > 0 ? file.end_us : sources.start_us,
                            std::filesystem::path(file.path).filename().string() + ": " + walk_end_text(file.end) +
                                " at byte " + std::to_string(file.end_position)});
    return cuts;
}

std::string stream_label(const INDEX_STREAM& stream, const std::optional<signal::FILTER_DESIGN>& design) {
    return stream.name.text() + (design ? ", " + filter_text(*design) : std::string());
}

// How a stream's amplitudes are drawn in `units`: ground units from the
// sensitivity the station list gives the page (at the station's start, as
// the page takes it), so that the picture names the unit the page shows.
bool stream_scale(const PAGE_SETTINGS& settings, const INDEX_STATION& station, const INDEX_STREAM& stream,
                  plot::AMPLITUDE_UNITS units, plot::AMPLITUDE_SCALE& scale, QUERY_ERROR& error) {
    // Counts and reals need nothing from the station metadata, so they cannot be refused here.
    if (units != plot::AMPLITUDE_UNITS::ground) {
        scale = plot::counts_or_reals(units == plot::AMPLITUDE_UNITS::reals);
        return true;
    }
    // Stays empty both when no ground_scale function is set and when the function knows no
    // sensitivity for the stream; either way the request is refused, not drawn in another unit.
    std::optional<plot::GROUND_SCALE> ground;
    if (settings.ground_scale)
        ground = settings.ground_scale(station.network, station.code, stream.name.location, stream.name.channel,
                                       station.start_us);
    if (!ground) {
        // refused() is called here for filling `error`; its outcome is dropped because this
        // function reports by bool.
        refused(error, 400, "units: no sensitivity in ground units for " + stream.name.text() +
                                " in the station metadata (vesk serve --stations)");
        return false;
    }
    scale = plot::ground_amplitudes(*ground);
    return true;
}

// ---- station and day ------------------------------------------------------

// The trace panels of the selected streams: without a filter the station's
// files read as vesk plot reads them, with one the plan's streams read
// through it, as the envelope endpoint reads them.
OUTCOME station_picture(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, const std::vector<int>& streams,
                        const INDEX_STATION& station, const WINDOW_PLAN& plan,
                        const std::optional<signal::FILTER_DESIGN>& design, const WINDOW_FILTER& filter,
                        plot::AMPLITUDE_UNITS units, const plot::SOURCES& sources, const PICTURE_ASK& ask,
                        HTTP_ANSWER& answer, QUERY_ERROR& error) {
    plot::TRACE_PICTURE picture;
    picture.cuts = cut_marks(sources);
    picture.reals = units == plot::AMPLITUDE_UNITS::reals;
    std::vector<int> drawn;  // the streams drawn, one panel each
    // Collects the unit, channel and label of each panel in step, so that entry i of all three
    // lists describes panel i.
    for (const int s : streams) {
        const int channel = channel_of(station, index.streams[s]);
        // Without a filter the panel is drawn from the files' own channels, so a stream whose
        // channel the sources do not hold gets no panel. With a filter no stream is skipped, and
        // the slots filled further down rely on that.
        if (!design && (channel < 0 || channel >= std::max(sources.channels, 1))) continue;
        plot::AMPLITUDE_SCALE scale;
        if (!stream_scale(settings, station, index.streams[s], units, scale, error)) return OUTCOME::refused;
        picture.units.push_back(scale);
        // With a filter the window is put together below with one channel per stream, so the
        // channel is the panel's place, 0, 1, 2 and so on; without one it is the channel number in
        // the files.
        picture.channels.push_back(design ? static_cast<int>(drawn.size()) : channel);
        picture.labels.push_back(stream_label(index.streams[s], design));
        drawn.push_back(s);
    }
    const int panels = static_cast<int>(picture.channels.size());
    const int height = ask.height > 0 ? ask.height : plot::default_trace_height(panels);
    plot::TRACE_LAYOUT layout;
    std::string problem;
    // The layout comes before any samples are read, because it gives the number of columns to read
    // for and refuses an impossible size early.
    if (!plot::trace_layout(ask.width, height, panels, plan.start_us, plan.end_us, layout, problem))
        return refused(error, 400, layout_problem(ask, problem));
    // Estimates the samples that fall on one pixel column, taking most_frames as a count per
    // minute. With 6000 of them, a window of 10 s and 1000 columns it is 6000 / 60 * 10 / 1000 =
    // 1.
    const double per_column =
        sources.most_frames / 60.0 * static_cast<double>(plan.end_us - plan.start_us) / 1e6 / layout.columns();
    // Below two samples per column the single samples are kept, so that they can be joined by a
    // line; above that only the lowest and highest value of each column are used.
    const bool keep_points = per_column < 2;
    plot::WINDOW window;
    std::string failure;
    if (!design) {
        plot::WINDOW_REQUEST read;
        read.start_us = plan.start_us;
        read.end_us = plan.end_us;
        read.columns = layout.columns();
        read.keep_points = keep_points;
        if (!plot::read_window(sources, read, window, failure))
            return refused(error, 503, reading_failure(index, station, failure));
    } else {
        // One envelope per stream comes back, each with a single channel, in the order of
        // `streams`.
        WINDOW_ENVELOPES envelopes;
        if (!read_envelopes(index, plan, layout.columns(), std::vector<bool>(streams.size(), keep_points), &filter,
                            false, page_threads(settings), envelopes, failure))
            return refused(error, 503, "the recordings could not be read: " + failure);
        // The streams as the channels of one window; the marks of them all.
        window.envelope = plot::make_envelope(plan.start_us, plan.end_us, layout.columns(), std::max(panels, 1));
        // One mark byte per column, shared by all panels.
        window.marks.assign(static_cast<std::size_t>(layout.columns()), 0);
        window.points_whole = keep_points;
        // The slot is the stream's place in `streams`, and equals the channel number given to its
        // panel above because no stream was skipped there.
        for (std::size_t slot = 0; slot < streams.size(); ++slot) {
            const plot::ENVELOPE& envelope = envelopes.envelopes[slot];
            for (int c = 0; c < layout.columns(); ++c) {
                // The channels of a column lie next to each other: with 2 channels, column 3 of
                // slot 1 is at 3 * 2 + 1 = 7.
                const std::size_t at = static_cast<std::size_t>(c) * window.envelope.channels + slot;
                window.envelope.low[at] = envelope.low_at(c, 0);
                window.envelope.high[at] = envelope.high_at(c, 0);
            }
            // Marks are joined bit by bit, so a mark of any one stream shows in the shared row and
            // none erases another.
            const std::vector<uint8_t> marks = stream_marks(index, index.streams[streams[slot]], envelope);
            for (std::size_t c = 0; c < marks.size(); ++c) window.marks[c] |= marks[c];
            window.points.push_back(std::move(envelopes.points[slot]));
        }
    }
    // Keeping points was only a request: read_window reports through points_whole whether all of
    // them are there, and without that no line is drawn.
    picture.line = keep_points && window.points_whole;
    // Taken only after the recordings have been read, so that a long read does not hold up other
    // requests' drawing.
    std::lock_guard<std::mutex> drawing(drawing_lock);
    plot::CANVAS canvas(ask.format, ask.width, height);
    plot::draw_traces(canvas, layout, window, picture);
    return canvas_document(ask, canvas, answer, error);
}

// The defaults hold for a request that leaves the parameters out; an empty scale leaves the choice
// of scale to the picture.
struct DAY_ASK {
    int64_t row_minutes = 15;
    std::optional<double> scale;  // counts at 0.4 of the row spacing
    plot::AMPLITUDE_UNITS units = plot::AMPLITUDE_UNITS::counts;
};

OUTCOME day_picture(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, const DAY_ASK& day, int stream_index,
                    const INDEX_STATION& station, const WINDOW_PLAN& plan,
                    const std::optional<signal::FILTER_DESIGN>& design, const plot::SOURCES& sources,
                    const PICTURE_ASK& ask, HTTP_ANSWER& answer, QUERY_ERROR& error) {
    const int64_t row_minutes = day.row_minutes;
    const std::optional<double>& scale = day.scale;
    const INDEX_STREAM& stream = index.streams[stream_index];
    plot::DAY_LAYOUT layout;
    std::string problem;
    // From here on the times read are the layout's, not the window's, so that samples and rows
    // cover the same span.
    if (!plot::day_layout(ask.width, ask.height, plan.start_us, plan.end_us, static_cast<int>(row_minutes), layout,
                          problem))
        return refused(error, 400, layout_problem(ask, problem));
    plot::WINDOW window;
    std::string failure;
    // All rows are read as one long run of columns: 96 rows of 1000 columns are one envelope of
    // 96000.
    const int columns = layout.columns() * layout.rows;
    if (!design) {
        plot::WINDOW_REQUEST read;
        read.start_us = layout.start_us;
        read.end_us = layout.end_us();
        read.columns = columns;
        read.channel = channel_of(station, stream);
        // Asks for the amplitude figures as well, which the station picture does not request.
        read.amplitudes = true;
        if (!plot::read_window(sources, read, window, failure))
            return refused(error, 503, reading_failure(index, station, failure));
    } else {
        // The rows' whole span, read through the filter designed for its rates.
        const WINDOW_PLAN rows = plan_window(index, {stream_index}, layout.start_us, layout.end_us());
        // The filter is planned anew for the rows' span, which need not hold the same data as the
        // window; the caller's filter was planned for the window and is not passed in.
        WINDOW_FILTER filter;
        if (!plan_filter(index, rows, design, filter, error)) return OUTCOME::refused;
        WINDOW_ENVELOPES envelopes;
        if (!read_envelopes(index, rows, columns, {false}, &filter, true, page_threads(settings), envelopes, failure))
            return refused(error, 503, "the recordings could not be read: " + failure);
        window.envelope = std::move(envelopes.envelopes[0]);
        window.marks = stream_marks(index, stream, window.envelope);
        // The histogram, sums and samples are there because read_envelopes was called with true
        // after the filter, where station_picture passes false. Index 0 is the only stream of this
        // plan.
        window.histogram = envelopes.histograms[0];
        window.sums = std::move(envelopes.sums[0]);
        window.samples = std::move(envelopes.samples[0]);
    }
    plot::DAY_PICTURE picture;
    picture.label = stream_label(stream, design);
    plot::AMPLITUDE_SCALE units;
    if (!stream_scale(settings, station, stream, day.units, units, error)) return OUTCOME::refused;
    picture.units = units;
    // Without a scale from the request, the picture keeps the value its type starts with.
    if (scale) picture.scale = *scale;
    // Times and texts go into two lists that must stay in step, entry i of one belonging to entry
    // i of the other.
    for (const plot::CUT_MARK& cut : cut_marks(sources)) {
        picture.cuts.push_back(cut.time_us);
        picture.cut_texts.push_back(cut.text);
    }
    std::lock_guard<std::mutex> drawing(drawing_lock);
    // The height follows from the rows as laid out plus the bottom margin, not directly from
    // ask.height.
    plot::CANVAS canvas(ask.format, ask.width, static_cast<int>(layout.bottom + plot::day_margin_bottom));
    plot::draw_day(canvas, layout, window, picture);
    return canvas_document(ask, canvas, answer, error);
}

OUTCOME trace_picture(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, const HTTP_REQUEST& request,
                      const PAGE_QUERY& query, bool day_plot, const PICTURE_ASK& ask, HTTP_ANSWER& answer,
                      QUERY_ERROR& error) {
    // The steps run from cheap to costly: parameters, then the selection, then the limit and the
    // filter from the index, and the station's files only at the end, so that most refusals cost
    // no reading of recordings.
    DAY_ASK day;
    if (day_plot) {
        if (!page_integer(query, "row_minutes", 1, 1440, 15, day.row_minutes, error) ||
            !page_decimal(query, "scale", day.scale, error))
            return OUTCOME::refused;
        // The text can be fetched without a check, since day.scale is set only when the parameter
        // was given. Zero and negative values are both refused.
        if (day.scale && !(*day.scale > 0)) return refused(error, 400, "scale: " + *query.value("scale") + " is not above 0");
    }
    std::size_t units_index = 0;
    if (!page_word(query, "units", {"counts", "reals", "ground"}, 0, units_index, error)) return OUTCOME::refused;
    const auto units = static_cast<plot::AMPLITUDE_UNITS>(units_index);  // the words in its order
    day.units = units;
    std::optional<signal::FILTER_DESIGN> design;
    if (!page_filter(query, design, error)) return OUTCOME::refused;
    std::vector<int> streams;
    int64_t start_us = 0, end_us = 0;
    if (!select_window(index, settings, query, request.query, streams, start_us, end_us, error)) return OUTCOME::refused;
    int station_index = 0;
    // The panels share one station's files and cut marks, so a selection across several stations
    // is refused.
    if (!one_station(index, streams, "a picture", station_index, error)) return OUTCOME::refused;
    if (day_plot && streams.size() != 1)
        return refused(error, 400, "channel: the selection holds " + std::to_string(streams.size()) +
                                       " streams; a day plot takes one");
    const INDEX_STATION& station = index.stations[station_index];
    const WINDOW_PLAN plan = plan_window(index, streams, start_us, end_us);
    // Counted from the plan, so a window over the limit is refused before its samples are read.
    if (!within_limit(settings, plan.total_samples(), error)) return OUTCOME::refused;
    if (plan.total_samples() == 0)
        return refused(error, 404, "no samples of the selection in " + fdsn_time_text(start_us) + " to " + fdsn_time_text(end_us));
    // Planned for day plots too, although day_picture makes its own: corners that do not suit the
    // window's streams are refused here, before any file is read.
    WINDOW_FILTER filter;
    if (!plan_filter(index, plan, design, filter, error)) return OUTCOME::refused;

    plot::SOURCES sources;
    std::string failure;
    // Needed with a filter as well, because the cut marks, and in the station picture the sample
    // density, come from the sources.
    if (!plot::read_sources(station_files(index, station), sources, failure))
        return refused(error, 503, reading_failure(index, station, failure));
    if (day_plot)
        return day_picture(index, settings, day, streams.front(), station, plan, design, sources, ask, answer, error);
    return station_picture(index, settings, streams, station, plan, design, filter, units, sources, ask, answer, error);
}

// ---- campaign ---------------------------------------------------------------

// The campaign view's rows: each station with selected streams, as the
// scan reports it, and with channel rows its selected streams' channels
// under it, cut to the window.
OUTCOME campaign_picture(const SERVE_INDEX& index, const HTTP_REQUEST& request, const PAGE_QUERY& query,
                         const PICTURE_ASK& ask, HTTP_ANSWER& answer, QUERY_ERROR& error) {
    std::size_t rows_word = 0;
    if (!page_word(query, "rows", {"stations", "channels"}, 0, rows_word, error)) return OUTCOME::refused;
    const bool channel_rows = rows_word == 1;
    std::vector<int> streams;
    int64_t start_us = 0, end_us = 0;
    // This overload takes no settings, and no sample limit is applied here: the view draws from
    // the scan's report and reads no samples.
    if (!select_window(index, query, request.query, streams, start_us, end_us, error)) return OUTCOME::refused;

    // Holds the station rows in the order of the scan's reports, which is why a report's number
    // can index them below.
    const scan::AVAILABILITY station_rows = scan::availability_rows(index.scan.stations, false);
    // Left empty unless channel rows are wanted, so that the innermost loop below then adds
    // nothing.
    const scan::AVAILABILITY channels =
        channel_rows ? scan::availability_rows(index.scan.stations, true) : scan::AVAILABILITY{};
    scan::AVAILABILITY rows;
    for (std::size_t s = 0; s < index.stations.size(); ++s) {
        const INDEX_STATION& station = index.stations[s];
        // A station with none of its streams selected is left out altogether, while one with a
        // single selected stream still shows its full station row.
        std::vector<int> chosen;  // its selected streams
        for (const int stream : station.streams)
            if (std::find(streams.begin(), streams.end(), stream) != streams.end()) chosen.push_back(stream);
        if (chosen.empty()) continue;
        // A station can have several reports, and each gets its own row, followed at once by the
        // channel rows of that same report.
        for (const std::size_t report : station_reports(index, station)) {
            // A copy, because the label is replaced by the plain station code while station_rows
            // stays as it was.
            scan::AVAILABILITY_ROW row = station_rows.rows[report];
            row.label = station.code;
            rows.rows.push_back(std::move(row));
            for (const int stream : chosen) {
                const INDEX_STREAM& named = index.streams[stream];
                // channel_of counts from 0, the rows of the report from 1.
                const int channel = channel_of(station, named) + 1;
                for (const scan::AVAILABILITY_ROW& channel_row : channels.rows) {
                    if (channel_row.report != report || channel_row.channel != channel) continue;
                    rows.rows.push_back(channel_row);
                    // Gives for example "ABC 00.HHZ", or "ABC HHZ" when the location is empty, so
                    // that no stray point appears.
                    rows.rows.back().label = station.code + " " +
                                             (named.name.location.empty() ? "" : named.name.location + ".") +
                                             named.name.channel;
                }
            }
        }
    }
    // The cut to the window comes last and acts on station and channel rows alike.
    const scan::AVAILABILITY within = scan::availability_within(rows, start_us, end_us);
    scan::AVAILABILITY_PICTURE picture;
    std::string problem;
    {
        // The block ends the lock as soon as the picture's bytes exist; building the answer does
        // not need it.
        std::lock_guard<std::mutex> drawing(drawing_lock);
        if (!scan::draw_availability(within, ask.format, ask.width, picture, problem))
            return refused(error, 500, "the picture cannot be drawn: " + problem);
    }
    return picture_document(ask, std::move(picture.bytes), answer, error);
}

// ---- spectrogram -------------------------------------------------------------

std::string duration_text(double seconds) {
    // Four significant digits, in seconds from 1 s up and in milliseconds below: 2.56 gives "2.56
    // s" and 0.32 gives "320 ms".
    char text[32];
    if (seconds >= 1) std::snprintf(text, sizeof text, "%.4g s", seconds);
    else std::snprintf(text, sizeof text, "%.4g ms", seconds * 1000);
    return text;
}

OUTCOME spectrogram_picture(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, const HTTP_REQUEST& request,
                            const PAGE_QUERY& query, const PICTURE_ASK& ask, HTTP_ANSWER& answer, QUERY_ERROR& error) {
    int64_t range = 60;
    if (!page_integer(query, "range", 10, 160, 60, range, error)) return OUTCOME::refused;
    plot::SPECTROGRAM_LAYOUT layout;
    std::string problem;
    // The times 0 and 1 only fill the place: the request below needs the layout's width to settle
    // its columns, and the real window is known only after that. The axis is therefore set once
    // the request has been read.
    if (!plot::spectrogram_layout(ask.width, ask.height, 0, 1, layout, problem))
        return refused(error, 400, layout_problem(ask, problem));
    SPECTROGRAM_REQUEST asked;
    if (!spectrogram_request(index, settings, query, request.query, layout.width(), asked, error)) return OUTCOME::refused;
    layout.axis.start_us = asked.start_us;
    layout.axis.end_us = asked.end_us;
    WINDOW_SPECTROGRAM spectrogram;
    std::string failure;
    // The filter is passed by pointer, null when none was asked for; asked.filter is not used
    // without a design.
    if (!read_spectrogram(index, asked.plan, static_cast<int>(asked.window), static_cast<int>(asked.columns),
                          asked.design ? &asked.filter : nullptr, page_threads(settings), spectrogram, failure))
        return refused(error, 503, "the recordings could not be read: " + failure);

    plot::SPECTROGRAM_PICTURE picture;
    picture.label = index.streams[asked.stream].name.text();
    // The note tells how long the window lasts: 256 samples at 100 Hz are 2.56 s. The lower bound
    // on the rate keeps the division from being by zero when no rate is known.
    picture.note = "window " + std::to_string(asked.window) + " samples (" +
                   duration_text(asked.window / std::max(spectrogram.rate_hz(), 1e-9)) + "), Hann; " +
                   (asked.design ? "filtered: " + filter_text(*asked.design) + "; " : std::string()) +
                   "power spectral density, dB re 1 count^2/Hz";
    picture.columns = spectrogram.columns;
    picture.rows = spectrogram.rows;
    // Moved out rather than copied, so the spectrogram must not be used for these two after this
    // point.
    picture.frequencies_hz = std::move(spectrogram.frequencies_hz);
    picture.power_db = std::move(spectrogram.power_db);
    // Cells without a value carry one marker in the reading code and another in the plotting code;
    // left untranslated, they would be drawn as real levels.
    for (int32_t& db : picture.power_db)
        if (db == no_power) db = plot::missing_power;
    picture.range_db = static_cast<double>(range);
    std::lock_guard<std::mutex> drawing(drawing_lock);
    // The canvas needs an actual height, so the 0 that stands for none given is replaced here.
    plot::CANVAS canvas(ask.format, ask.width, ask.height > 0 ? ask.height : plot::default_spectrogram_height);
    plot::draw_spectrogram(canvas, layout, picture);
    return canvas_document(ask, canvas, answer, error);
}

}  // namespace

// Reads and checks what all views share, settles the view, refuses parameters that view does not
// take, and only then hands over to the view's own function, which reads the rest from the same
// query.
OUTCOME answer_picture(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, const HTTP_REQUEST& request,
                       HTTP_ANSWER& answer, QUERY_ERROR& error) {
    // These four are accepted with every view, so they are not in parameter_uses; the table adds
    // the others.
    std::vector<std::string> names = {"format", "width", "view", "day"};
    for (const PARAMETER_USE& use : parameter_uses) names.push_back(use.name);
    PAGE_QUERY query;
    if (!parse_page_query(request.query, names, query, error)) return OUTCOME::refused;
    std::size_t format = 0, view_index = 0, day = 0;
    // A height of 0 means none was given. It lies outside the range of 100 to 8000, but
    // page_integer returns its fallback unchecked, while a request that sends height=0 is refused.
    int64_t width = 1200, height = 0;
    if (!page_word(query, "format", {"png", "svg"}, 0, format, error) ||
        !page_integer(query, "width", 200, 8000, 1200, width, error) ||
        !page_integer(query, "height", 100, 8000, 0, height, error) ||
        !page_word(query, "view", view_names, 0, view_index, error) ||
        !page_word(query, "day", {"0", "1", "false", "true"}, 0, day, error))
        return OUTCOME::refused;
    // day=1 is view=day, as it was before views were named.
    VIEW view = static_cast<VIEW>(view_index);
    // The words for true sit at the odd places, "1" at 1 and "true" at 3, so the remainder tells
    // yes from no.
    if (day % 2 == 1) {
        // Only a view that was actually named can contradict day=1; the fallback view gives way to
        // it. With day=0 the view stays as it was.
        if (query.value("view") && view != VIEW::day)
            return refused(error, 400, "day: day=1 asks for view=day, not view=" + view_names[view_index]);
        view = VIEW::day;
    }
    // For rows=channels with view=station the table has 4 and the view's bit is 1; they share no
    // bit, so the request is refused with view=campaign named as the taker. A parameter sent empty
    // counts as absent and passes.
    for (const PARAMETER_USE& use : parameter_uses)
        if (query.value(use.name) && (use.views & bit(view)) == 0) {
            std::string takers;
            for (std::size_t v = 0; v < view_names.size(); ++v)
                if ((use.views & (1u << v)) != 0) takers += (takers.empty() ? "view=" : ", view=") + view_names[v];
            return refused(error, 400, std::string(use.name) + ": not taken by view=" +
                                           view_names[static_cast<std::size_t>(view)] + ", only by " + takers);
        }
    PICTURE_ASK ask;
    ask.format = format == 0 ? plot::PICTURE_FORMAT::png : plot::PICTURE_FORMAT::svg;
    // The narrowing is harmless, as page_integer has held both sizes to 8000 at most.
    ask.width = static_cast<int>(width);
    ask.height = static_cast<int>(height);
    // Every view is listed and there is no default, so a compiler that warns about unhandled
    // enumerators can point here when a view is added. The station view leaves the switch for the
    // last return.
    switch (view) {
        case VIEW::campaign: return campaign_picture(index, request, query, ask, answer, error);
        case VIEW::spectrogram: return spectrogram_picture(index, settings, request, query, ask, answer, error);
        case VIEW::day: return trace_picture(index, settings, request, query, true, ask, answer, error);
        case VIEW::station: break;
    }
    return trace_picture(index, settings, request, query, false, ask, answer, error);
}

}  // namespace vesk::serve
