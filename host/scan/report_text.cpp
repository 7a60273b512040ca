// The scan's report as text.
#include "report_text.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "time_text.h"

namespace vesk::scan {

namespace {

// Writes the scan as plain text, with helpers that append to one growing string through the
// printf-like add. report_text puts down a part for each station, in full or with its breaks
// alone, then the paths that could not be read or are no recordings, and in the full report a
// closing table. Times, lengths and rates are worded by the three functions outside the unnamed
// namespace, of which the JSON report uses utc_micros_text too.
constexpr int64_t second_us = 1000000;

// Formats into a fixed buffer first and a second time into a string of the right size when the
// line is longer, as long paths can make it.
void add(std::string& text, const char* format, ...) {
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    // A negative result is a formatting error; the text then stays as it was.
    if (length < 0) return;
    // The result leaves out the closing null, so a line of exactly 1024 characters does not fit
    // and takes the long way.
    if (static_cast<std::size_t>(length) < sizeof line) {
        text += line;
        return;
    }
    std::string long_line(static_cast<std::size_t>(length) + 1, '\0');
    // The first vsnprintf used up the argument list, so it has to be started again before it is
    // read a second time.
    va_start(arguments, format);
    std::vsnprintf(long_line.data(), long_line.size(), format, arguments);
    va_end(arguments);
    // Drops the place that was held for the closing null, which would otherwise end up inside the
    // report.
    long_line.pop_back();
    text += long_line;
}

const char* plural(int64_t count) { return count == 1 ? "" : "s"; }

// The share of a station's span that holds data, in percent, cut (not
// rounded) to one decimal so that a span with a gap never shows 100.0.
double percent_recorded(const STATION_REPORT& station) {
    // Also keeps the division below from a span of zero.
    if (station.span_us() <= 0) return 0;
    // Working in tenths of a percent does the cut: a share of 0.9997 becomes 999.7, then 999, then
    // 99.9.
    return std::floor(static_cast<double>(station.recorded_us) / static_cast<double>(station.span_us()) * 1000) / 10;
}

std::string span_text(int64_t start_us, int64_t end_us) {
    return utc_micros_text(start_us) + " to " + utc_micros_text(end_us);
}

// What a file holds, on one line: its time, blocks and path, and what is
// odd about it.
void add_file_line(std::string& text, const FILE_SUMMARY& file) {
    std::string when;
    // Asked first, because a file without blocks would otherwise be reported as having no valid
    // time.
    if (file.blocks == 0) when = "no whole block";
    else if (!file.has_time) when = "no valid time";
    else when = span_text(file.start_us(), file.end_us());
    std::string notes;
    // The first note opens the bracket and later ones follow a comma, as in "[damaged, untimed]";
    // the bracket is closed below only if one was opened.
    const auto note = [&notes](bool holds, const char* word) {
        if (holds) notes += (notes.empty() ? "  [" : ", ") + std::string(word);
    };
    note(file.blocks_of(BLOCK_TIME::counted_back) + file.blocks_of(BLOCK_TIME::following) > 0,
         "questionable times");
    note(file.damaged(), "damaged");
    note(file.untimed(), "untimed");
    note(file.past_reach() != nullptr, "past the plug-in's reach");
    note(!file.skip_reason.empty(), "skipped by the plug-in");
    if (!notes.empty()) notes += "]";
    // A single block gets a space in place of the "s", so that the paths stay in one column.
    add(text, "  %-56s %6lld block%s  %s%s\n", when.c_str(), static_cast<long long>(file.blocks),
        file.blocks == 1 ? " " : "s", file.path.c_str(), notes.c_str());
}

void add_rates_and_channels(std::string& text, const STATION_REPORT& station) {
    std::string rates, channels;
    for (int32_t frames : station.frames) rates += (rates.empty() ? "" : ", ") + rate_text(frames);
    for (int count : station.channels) channels += (channels.empty() ? "" : ", ") + std::to_string(count);
    add(text, "  %-12s %s\n", "rates", rates.empty() ? "none" : rates.c_str());
    add(text, "  %-12s %s\n", "channels", channels.empty() ? "none" : channels.c_str());
    // A change that is not a rate change is worded as a change of channels.
    for (const STREAM_CHANGE& change : station.changes) {
        const std::string& path = station.files[change.file]->path;
        if (change.kind == streams::STEP::rate_change)
            add(text, "  %-12s %s to %s at %s in %s\n", "rate change", rate_text(change.frames_before).c_str(),
                rate_text(change.frames_after).c_str(), utc_micros_text(change.at_us).c_str(), path.c_str());
        else
            add(text, "  %-12s %d to %d channels at %s in %s\n", "channels", change.channels_before,
                change.channels_after, utc_micros_text(change.at_us).c_str(), path.c_str());
    }
}

void add_breaks(std::string& text, const STATION_REPORT& station) {
    for (const STREAM_BREAK& b : station.breaks) {
        const std::string& before = station.files[b.file_before]->path;
        const std::string& after = station.files[b.file_after]->path;
        // Compares the indexes of the files: a break between two blocks of one file names that
        // file once.
        const std::string where = b.file_before == b.file_after ? "in " + before : "between " + before + " and " + after;
        add(text, "  %-12s %s (%s) %s\n", b.kind == streams::STEP::gap ? "gap" : "overlap",
            span_text(b.start_us, b.end_us).c_str(), length_text(b.length_us()).c_str(), where.c_str());
    }
}

// Blocks whose time is questionable, damaged files, files past the
// plug-in's reach, untimed files and the files the plug-in skips.
void add_file_troubles(std::string& text, const STATION_REPORT& station) {
    // One pass over the files for each kind of trouble, so that the lines are grouped by kind and
    // not by file.
    for (const FILE_SUMMARY* file : station.files) {
        // The runs of such a file have no place in time to print; its own line comes further down,
        // under "untimed".
        if (!file->has_time) continue;
        for (const BLOCK_RUN& run : file->runs) {
            if (run.time == BLOCK_TIME::counted_back)
                add(text, "  %-12s %lld block%s before the first valid time, %s, in %s\n", "counted back",
                    static_cast<long long>(run.blocks), plural(run.blocks),
                    span_text(run.start_us, run.end_us()).c_str(), file->path.c_str());
            if (run.time == BLOCK_TIME::following)
                add(text, "  %-12s %lld block%s without a valid time of their own, %s, in %s\n", "following",
                    static_cast<long long>(run.blocks), plural(run.blocks),
                    span_text(run.start_us, run.end_us()).c_str(), file->path.c_str());
        }
    }
    for (const FILE_SUMMARY* file : station.files)
        if (file->damaged())
            add(text, "  %-12s %s: %s at byte %lld, after %lld whole block%s\n", "damaged", file->path.c_str(),
                walk_end_text(file->end), static_cast<long long>(file->end_position),
                static_cast<long long>(file->blocks), plural(file->blocks));
    for (const FILE_SUMMARY* file : station.files) {
        const BLOCK_RUN* run = file->past_reach();
        if (run == nullptr) continue;
        // Reach is never regained within a file, so everything from this run on is left out: 12
        // blocks with first_block 10 leave out 2, from block 11.
        const int64_t left_out = file->blocks - run->first_block;
        add(text, "  %-12s %s: the plug-in stops before block %lld at byte %lld and leaves out %lld block%s",
            "past reach", file->path.c_str(), static_cast<long long>(run->first_block + 1),
            static_cast<long long>(run->position), static_cast<long long>(left_out), plural(left_out));
        // The line is put together in pieces, as the time is added only when the file has one; the
        // line end must come last.
        if (file->has_time) add(text, ", from %s", utc_micros_text(run->start_us).c_str());
        add(text, "\n");
    }
    for (const FILE_SUMMARY* file : station.files)
        if (file->untimed())
            add(text, "  %-12s %s: %lld block%s, no head carries a valid time\n", "untimed", file->path.c_str(),
                static_cast<long long>(file->blocks), plural(file->blocks));
    for (const FILE_SUMMARY* file : station.files)
        if (!file->skip_reason.empty())
            add(text, "  %-12s %s: %s\n", "skipped", file->path.c_str(), file->skip_reason.c_str());
}

std::string station_title(const STATION_REPORT& station) {
    return station.station.empty() ? "(no name)" : station.station;
}

// Starts with one line per file, then goes on to the station as a whole; the empty line at the end
// parts it from what follows.
void add_station(std::string& text, const STATION_REPORT& station) {
    add(text, "%s: %zu file%s\n", station_title(station).c_str(), station.files.size(),
        plural(static_cast<int64_t>(station.files.size())));
    for (const FILE_SUMMARY* file : station.files) add_file_line(text, *file);
    if (station.timed) {
        add(text, "  %-12s %s (%s)\n", "span", span_text(station.start_us, station.end_us).c_str(),
            length_text(station.span_us()).c_str());
        add(text, "  %-12s %s (%.1f %%) in %lld block%s\n", "recorded", length_text(station.recorded_us).c_str(),
            percent_recorded(station),
            static_cast<long long>(station.blocks), plural(station.blocks));
    } else {
        add(text, "  %-12s none: no block has a place in time\n", "span");
    }
    add_rates_and_channels(text, station);
    add_breaks(text, station);
    add_file_troubles(text, station);
    text += "\n";
}

// Needs no empty line at its end, since each station begins with its own heading of counts.
void add_gaps_only(std::string& text, const STATION_REPORT& station) {
    const std::size_t gaps = station.count_breaks(streams::STEP::gap);
    const std::size_t overlaps = station.count_breaks(streams::STEP::overlap);
    add(text, "%s: %zu gap%s, %zu overlap%s\n", station_title(station).c_str(), gaps,
        plural(static_cast<int64_t>(gaps)), overlaps, plural(static_cast<int64_t>(overlaps)));
    add_breaks(text, station);
}

void add_table(std::string& text, const ARCHIVE_SCAN& scan) {
    // 7 is the length of the heading "station"; a longer title widens the column. Bytes are
    // counted, as printf also pads by bytes.
    int width = 7;
    for (const STATION_REPORT& station : scan.stations)
        width = std::max(width, static_cast<int>(station_title(station).size()));
    add(text, "%-*s  %5s  %-19s  %-19s  %12s  %5s  %4s  %8s  %7s  %7s  %10s  %7s\n", width, "station", "files",
        "from (UTC)", "to (UTC)", "recorded", "%", "gaps", "overlaps", "damaged", "untimed", "past reach",
        "skipped");
    for (const STATION_REPORT& station : scan.stations) {
        // Counts of files, with 0 or 1 added for each; a file that is both damaged and skipped
        // counts in both columns.
        int64_t damaged = 0, untimed = 0, past_reach = 0, skipped = 0;
        for (const FILE_SUMMARY* file : station.files) {
            damaged += file->damaged();
            untimed += file->untimed();
            past_reach += file->past_reach() != nullptr;
            skipped += !file->skip_reason.empty();
        }
        // The table's times are whole seconds: the report above has the rest.
        const auto clock = [](int64_t us) {
            // Rounds down before 1970 too: -1 us gives second -1, where plain division would give
            // 0, a time after the real one.
            const std::string utc = tool::utc_text(us >= 0 ? us / second_us : -((-us + second_us - 1) / second_us));
            // Cut to the 19 characters that the column holds.
            return utc.substr(0, 19);
        };
        const std::string from = station.timed ? clock(station.start_us) : "-";
        const std::string to = station.timed ? clock(station.end_us) : "-";
        // The part below a second is taken off first, so that length_text adds no decimals: 90.5 s
        // shows as 00:01:30.
        const std::string recorded = station.timed ? length_text(station.recorded_us / second_us * second_us) : "-";
        // Remains "-" when there is no span to take a share of.
        char percent[16] = "-";
        if (station.timed && station.span_us() > 0)
            std::snprintf(percent, sizeof percent, "%.1f", percent_recorded(station));
        add(text, "%-*s  %5zu  %-19s  %-19s  %12s  %5s  %4zu  %8zu  %7lld  %7lld  %10lld  %7lld\n", width,
            station_title(station).c_str(), station.files.size(), from.c_str(), to.c_str(), recorded.c_str(),
            percent, station.count_breaks(streams::STEP::gap), station.count_breaks(streams::STEP::overlap),
            static_cast<long long>(damaged), static_cast<long long>(untimed), static_cast<long long>(past_reach),
            static_cast<long long>(skipped));
    }
}

}  // namespace

// Division in C++ cuts towards zero, so a time before 1970 can leave negative microseconds. A
// second is borrowed to bring them into 0 to 999999: -1 us becomes second -1 and 999999 us.
std::string utc_micros_text(int64_t us) {
    int64_t seconds = us / second_us;
    int64_t micros = us % second_us;
    if (micros < 0) {
        micros += second_us;
        seconds -= 1;
    }
    // The fraction is given only when there is one, so whole seconds stay short.
    return micros == 0 ? tool::utc_text(seconds) : tool::utc_text(seconds, static_cast<int32_t>(micros));
}

// Meant for lengths of zero or more. Days appear only from 86400 s on: 90061500000 us are 90061 s
// and 500000 us, which gives "1 d 01:01:01.5".
std::string length_text(int64_t us) {
    const int64_t seconds = us / second_us;
    const int64_t micros = us % second_us;
    char text[64];
    int length = 0;
    if (seconds >= 86400)
        length = std::snprintf(text, sizeof text, "%lld d ", static_cast<long long>(seconds / 86400));
    // Goes on after the days already written, or at the start of the buffer when `length` is still
    // 0.
    length += std::snprintf(text + length, sizeof text - length, "%02lld:%02lld:%02lld",
                            static_cast<long long>(seconds % 86400 / 3600),
                            static_cast<long long>(seconds % 3600 / 60), static_cast<long long>(seconds % 60));
    std::string result(text);
    if (micros != 0) {
        char fraction[16];
        // Six digits with leading zeros keep the value right: 1500 us is ".001500", cut to
        // ".0015". As micros is not 0, a digit always remains after the point.
        std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(micros));
        std::string digits(fraction);
        digits.erase(digits.find_last_not_of('0') + 1);
        result += digits;
    }
    return result;
}

// Samples in a block of 60 s, so 6000 give "100 Hz" and 90 give "1.5 Hz"; %g leaves out trailing
// zeros.
std::string rate_text(int32_t frames) {
    char text[32];
    std::snprintf(text, sizeof text, "%g Hz", frames / 60.0);
    return text;
}

std::string report_text(const ARCHIVE_SCAN& scan, bool gaps_only) {
    std::string text;
    for (const STATION_REPORT& station : scan.stations) {
        if (gaps_only) add_gaps_only(text, station);
        else add_station(text, station);
    }
    // Remembers where the stations' parts end, to tell below whether any note was added after
    // them.
    const std::size_t notes = text.size();
    for (const PATH_ERROR& error : scan.found.errors)
        add(text, "not read: %s: %s\n", error.path.c_str(), error.reason.c_str());
    for (const FILE_SUMMARY& file : scan.files)
        if (!file.readable()) add(text, "not read: %s: %s\n", file.path.c_str(), file.error.c_str());
    // Unreadable files already have their line above; without readable() they would get a second
    // one here with no reason in it.
    for (const FILE_SUMMARY& file : scan.files)
        if (file.readable() && !file.recording()) add(text, "%s: %s\n", file.path.c_str(), file.not_recording.c_str());
    // The short report still names the paths that could not be read, but has no count of other
    // files and no table.
    if (gaps_only) return text;
    if (scan.found.other_files > 0)
        add(text, "%lld other file%s in the folders do%s not pass the file filter *.0?? to *.9??\n",
            static_cast<long long>(scan.found.other_files), plural(scan.found.other_files),
            scan.found.other_files == 1 ? "es" : "");
    // Without stations the table would be a heading with no rows.
    if (scan.stations.empty()) {
        add(text, "no recordings found\n");
        return text;
    }
    if (text.size() > notes) text += "\n";  // each station's part already ends in an empty line
    add_table(text, scan);
    return text;
}

}  // namespace vesk::scan
