// The summary, the ISPAQ-layout CSV and the JSON of a campaign's quality.
#include "qc_outputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sample_times.h"

namespace vesk::qc {

namespace {

// Year, month and day of a day since 1970-01-01 (the proleptic Gregorian
// calendar).
void civil_date(int64_t day, int64_t& year, int& month, int& day_of_month) {
    // Moves day 0 from 1970-01-01 to 1 March of year 0, so that a leap day falls at the end of a
    // counted year. Day 0 becomes 719468: era 4, day 135080 of the era, year 369 of it, day 306 of
    // that year, which comes out as 1 January 1970.
    day += 719468;
    // C++ division rounds toward zero; subtracting 146096 first makes it round down for negative
    // days, so of_era stays within 0 .. 146096.
    const int64_t era = (day >= 0 ? day : day - 146096) / 146097;
    const int64_t of_era = day - era * 146097;
    // Takes out the leap days passed so far, so that the division by 365 does not run into the
    // next year near an era's end.
    const int64_t year_of_era = (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
    const int64_t of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Months are counted from March (0) to February (11). The 153 days of five months in a row
    // give the uneven month lengths without a table.
    const int64_t shifted_month = (5 * of_year + 2) / 153;
    day_of_month = static_cast<int>(of_year - (153 * shifted_month + 2) / 5 + 1);
    month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    // January and February belong to the counted year that began the March before, so the calendar
    // year is one higher.
    year = year_of_era + era * 400 + (month <= 2);
}

// A figure for the CSVs and the summary's thresholds, to six significant digits: 99.987654 becomes
// 99.9877. NaN, this tool's mark for no value, becomes NULL.
std::string number(double value) {
    if (std::isnan(value)) return "NULL";
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// JSON has no NaN, so a missing value is written as null, which saved_number turns back into
// no_value. Unlike in number(), the double is passed on unrounded.
nlohmann::ordered_json json_number(double value) {
    return std::isnan(value) ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(value);
}

// The metrics a day row carries, in the order written, and how a saved
// row's value goes back into its field (a count from a whole number; a
// count shown as none, as spikes are on a day without samples, is 0).
struct METRIC {
    // Both the metric's name in the CSV rows and its key in the JSON. read_day looks for the same
    // key, so a renamed metric makes station JSON saved earlier unreadable.
    const char* name;
    // Counts are returned as doubles too, so that one loop can write the whole list; NaN stands
    // for no value.
    double (*value)(const DAY_METRICS&);
    void (*set)(DAY_METRICS&, double);
    // Makes read_day insist on a whole number of 0 or more and turn null into 0 before `set` casts
    // the value to an integer.
    bool count = false;
};
// metrics_rows, station_json and read_day all walk this list. A metric added here is written by
// the first two and demanded by the third, which then refuses JSON saved without it. The sample
// count is not in the list: station_json and read_day handle it by themselves.
const METRIC day_metric_list[] = {
    {"percent_availability", [](const DAY_METRICS& d) { return d.percent_availability; },
     [](DAY_METRICS& d, double v) { d.percent_availability = v; }},
    {"num_gaps", [](const DAY_METRICS& d) { return static_cast<double>(d.num_gaps); },
     [](DAY_METRICS& d, double v) { d.num_gaps = static_cast<int64_t>(v); }, true},
    {"max_gap", [](const DAY_METRICS& d) { return d.max_gap; },
     [](DAY_METRICS& d, double v) { d.max_gap = v; }},
    {"num_overlaps", [](const DAY_METRICS& d) { return static_cast<double>(d.num_overlaps); },
     [](DAY_METRICS& d, double v) { d.num_overlaps = static_cast<int64_t>(v); }, true},
    {"max_overlap", [](const DAY_METRICS& d) { return d.max_overlap; },
     [](DAY_METRICS& d, double v) { d.max_overlap = v; }},
    {"sample_min", [](const DAY_METRICS& d) { return d.sample_min; },
     [](DAY_METRICS& d, double v) { d.sample_min = v; }},
    {"sample_max", [](const DAY_METRICS& d) { return d.sample_max; },
     [](DAY_METRICS& d, double v) { d.sample_max = v; }},
    {"sample_mean", [](const DAY_METRICS& d) { return d.sample_mean; },
     [](DAY_METRICS& d, double v) { d.sample_mean = v; }},
    {"sample_median", [](const DAY_METRICS& d) { return d.sample_median; },
     [](DAY_METRICS& d, double v) { d.sample_median = v; }},
    {"sample_rms", [](const DAY_METRICS& d) { return d.sample_rms; },
     [](DAY_METRICS& d, double v) { d.sample_rms = v; }},
    {"num_spikes", [](const DAY_METRICS& d) { return d.any() ? static_cast<double>(d.num_spikes) : no_value; },
     [](DAY_METRICS& d, double v) { d.num_spikes = static_cast<int64_t>(v); }, true},
    {"clipped_samples", [](const DAY_METRICS& d) { return static_cast<double>(d.clipped_samples); },
     [](DAY_METRICS& d, double v) { d.clipped_samples = static_cast<int64_t>(v); }, true},
    {"max_constant_run", [](const DAY_METRICS& d) { return d.max_constant_s; },
     [](DAY_METRICS& d, double v) { d.max_constant_s = v; }},
    {"percent_counted_time", [](const DAY_METRICS& d) { return d.percent_counted_time; },
     [](DAY_METRICS& d, double v) { d.percent_counted_time = v; }},
    {"damaged_file_ends", [](const DAY_METRICS& d) { return static_cast<double>(d.damaged_file_ends); },
     [](DAY_METRICS& d, double v) { d.damaged_file_ends = static_cast<int64_t>(v); }, true},
    {"psd_windows", [](const DAY_METRICS& d) { return static_cast<double>(d.psd_windows); },
     [](DAY_METRICS& d, double v) { d.psd_windows = static_cast<int64_t>(v); }, true},
    {"psd_windows_with_gaps", [](const DAY_METRICS& d) { return static_cast<double>(d.psd_windows_with_gaps); },
     [](DAY_METRICS& d, double v) { d.psd_windows_with_gaps = static_cast<int64_t>(v); }, true},
    {"pct_below_nlnm", [](const DAY_METRICS& d) { return d.pct_below_nlnm; },
     [](DAY_METRICS& d, double v) { d.pct_below_nlnm = v; }},
    {"pct_above_nhnm", [](const DAY_METRICS& d) { return d.pct_above_nhnm; },
     [](DAY_METRICS& d, double v) { d.pct_above_nhnm = v; }},
};

// Appends the threshold that was met to a flagged figure: "3 clipped" with "> 0" becomes "3
// clipped (! > 0)".
std::string flagged(const std::string& text, bool flag, const std::string& threshold) {
    return flag ? text + " (! " + threshold + ")" : text;
}

}  // namespace

// The padding to four, two and two digits gives years 0 to 9999 the ten characters day_of_text
// asks for, and lets it compare a date with its text.
std::string day_text(int64_t day) {
    int64_t year;
    int month, day_of_month;
    civil_date(day, year, month, day_of_month);
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d", static_cast<long long>(year), month, day_of_month);
    return text;
}

std::string ispaq_time(int64_t time_us) {
    const int64_t day = streams::utc_day(time_us);
    // Whole seconds into the day; a fraction of a second is cut off, not rounded. 45296 s gives
    // 12:34:56 below.
    const int64_t seconds = (time_us - day * streams::day_us) / 1000000;
    char text[48];
    std::snprintf(text, sizeof text, "%sT%02d:%02d:%02d", day_text(day).c_str(), static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return text;
}

// A day without samples is not dead but empty, whatever the threshold. A constant stretch exactly
// as long as the threshold counts as dead.
bool dead_day(const DAY_METRICS& day, const THRESHOLDS& thresholds) {
    return day.any() && day.max_constant_s >= thresholds.constant_from_s;
}

// Writes one line per channel. The days are first folded into sums, extremes and flags, then each
// figure becomes an item, flagged where its threshold is met. Some flags come from a single day
// while the figure beside them covers all the days, so a flag cannot be worked out again from the
// printed line.
std::string summary_text(const std::vector<STATION_QC>& stations, const THRESHOLDS& thresholds) {
    std::string text;
    // One buffer serves all the figures. Each text is copied into `items` before the next snprintf
    // overwrites it, so a figure has to be pushed before the next is formatted.
    char figure[96];
    for (const STATION_QC& station : stations)
        for (const CHANNEL_QC& channel : station.channels) {
            int64_t days_with_data = 0, gaps = 0, overlaps = 0, clipped = 0, spikes = 0, damaged = 0, windows = 0,
                    windows_with_gaps = 0;
            // The lowest availability starts at the highest possible share, so that the first day
            // below 100 % replaces it.
            double availability = 0, lowest_availability = 100, longest_gap = 0, constant = 0, counted = 0;
            double below = 0, above = 0;
            int model_days = 0;
            bool gap_flag = false, spike_flag = false;
            for (const DAY_METRICS& day : channel.days) {
                days_with_data += day.any();
                // Days without samples take part with their 0 %, so the mean printed later covers
                // the channel's whole span of days and not just those with data.
                availability += day.percent_availability;
                lowest_availability = std::min(lowest_availability, day.percent_availability);
                gaps += day.num_gaps;
                longest_gap = std::max(longest_gap, day.max_gap);
                overlaps += day.num_overlaps;
                clipped += day.clipped_samples;
                spikes += day.num_spikes;
                // Judged day by day: many days just under the threshold raise no flag, however
                // large their sum.
                spike_flag |= day.num_spikes >= thresholds.spikes_from;
                constant = std::max(constant, day.max_constant_s);
                counted += day.percent_counted_time;
                damaged += day.damaged_file_ends;
                windows += day.psd_windows;
                windows_with_gaps += day.psd_windows_with_gaps;
                // Gaps per percent of availability: 10 gaps on a day 50 % available give 0.2. The
                // test for more than 0 comes first to avoid dividing by zero on an empty day,
                // which shows up in the lowest availability instead.
                gap_flag |= day.percent_availability > 0 &&
                            day.num_gaps / day.percent_availability >= thresholds.gaps_per_availability;
                // Days without a comparison to the noise models are skipped, since one NaN would
                // turn the whole sum into NaN. They are left out of the divisor too, which is why
                // model_days is kept apart from the number of days.
                if (!std::isnan(day.pct_below_nlnm)) below += day.pct_below_nlnm, above += day.pct_above_nhnm, ++model_days;
            }
            // At least 1, so that a channel without days does not divide zero by zero.
            const double days = static_cast<double>(std::max<std::size_t>(channel.days.size(), 1));
            std::vector<std::string> items;
            std::snprintf(figure, sizeof figure, "%lld of %zu day%s", static_cast<long long>(days_with_data),
                          channel.days.size(), channel.days.size() == 1 ? "" : "s");
            items.push_back(figure);
            // Each day weighs the same in the mean: days of 100 % and 50 % give "availability
            // 75.000 % (lowest day 50.000 %)".
            std::snprintf(figure, sizeof figure, "availability %.3f %% (lowest day %.3f %%)", availability / days,
                          lowest_availability);
            // The flag follows the worst day, not the mean, so one bad day in a long campaign is
            // still marked. A day exactly at the threshold passes.
            items.push_back(flagged(figure, lowest_availability < thresholds.availability_below,
                                    "a day below " + number(thresholds.availability_below) + " %"));
            std::snprintf(figure, sizeof figure, "%lld gap%s (longest %g s)", static_cast<long long>(gaps), gaps == 1 ? "" : "s",
                          longest_gap);
            items.push_back(flagged(figure, gap_flag, "gaps per % available >= " + number(thresholds.gaps_per_availability)));
            std::snprintf(figure, sizeof figure, "%lld overlap%s", static_cast<long long>(overlaps), overlaps == 1 ? "" : "s");
            items.push_back(flagged(figure, overlaps > 0, "> 0"));
            std::snprintf(figure, sizeof figure, "%lld clipped", static_cast<long long>(clipped));
            items.push_back(flagged(figure, clipped > 0, "> 0"));
            std::snprintf(figure, sizeof figure, "%lld spike%s", static_cast<long long>(spikes), spikes == 1 ? "" : "s");
            items.push_back(flagged(figure, spike_flag, "a day >= " + std::to_string(thresholds.spikes_from)));
            // The longest stretch found on any one day, not a sum over the days. It is compared as
            // in dead_day, so one dead day is enough to flag the channel.
            std::snprintf(figure, sizeof figure, "longest constant %g s", constant);
            items.push_back(flagged(figure, constant >= thresholds.constant_from_s,
                                    "dead or stuck: >= " + number(thresholds.constant_from_s) + " s"));
            std::snprintf(figure, sizeof figure, "time counted %.3f %%", counted / days);
            // The unrounded sum is tested, so a share too small for three decimals is flagged even
            // though it prints as 0.000 %.
            items.push_back(flagged(figure, counted > 0, "> 0"));
            std::snprintf(figure, sizeof figure, "%lld damaged file end%s", static_cast<long long>(damaged), damaged == 1 ? "" : "s");
            items.push_back(flagged(figure, damaged > 0, "> 0"));
            std::snprintf(figure, sizeof figure, "PSD %lld window%s (%lld with gaps)", static_cast<long long>(windows),
                          windows == 1 ? "" : "s", static_cast<long long>(windows_with_gaps));
            items.push_back(figure);
            if (model_days > 0) {
                std::snprintf(figure, sizeof figure, "%.1f %% below NLNM", below / model_days);
                // The flag compares the unrounded mean: with a threshold of 20, a mean of 20.04
                // prints as 20.0 and is flagged all the same.
                items.push_back(flagged(figure, below / model_days > thresholds.below_nlnm_above,
                                        "> " + number(thresholds.below_nlnm_above) + " %"));
                std::snprintf(figure, sizeof figure, "%.1f %% above NHNM", above / model_days);
                items.push_back(flagged(figure, above / model_days > thresholds.above_nhnm_above,
                                        "> " + number(thresholds.above_nhnm_above) + " %"));
            } else {
                // Either the channel has acceleration densities but no day with a comparison, or
                // its densities are in counts, which models given in acceleration cannot be held
                // against.
                items.push_back(channel.acceleration ? "no PSD against the models" : "PSD in counts (no response)");
            }
            std::snprintf(figure, sizeof figure, "%g Hz", channel.rate_hz);
            text += channel.name.text() + "  " + figure;
            for (const std::string& item : items) text += ", " + item;
            text += "\n";
        }
    return text;
}

// One row per metric per day: target, start, end, name, value. The end is 00:00:00 of the
// following day. Unlike psd_csv and pdf_csv, this writes no header row, so the rows of several
// stations can be joined.
std::string metrics_rows(const STATION_QC& station) {
    std::string rows;
    for (const CHANNEL_QC& channel : station.channels)
        for (const DAY_METRICS& day : channel.days) {
            const std::string span = "," + ispaq_time(day.day * streams::day_us) + "," +
                                     ispaq_time((day.day + 1) * streams::day_us) + ",";
            for (const METRIC& metric : day_metric_list)
                rows += channel.target + span + metric.name + "," + number(metric.value(day)) + "\n";
        }
    return rows;
}

// One row per period bin of each window, or of the windows of `day` alone when it is given. The
// header is written even when no window matches.
std::string psd_csv(const CHANNEL_QC& channel, std::optional<int64_t> day) {
    std::string text = "target,starttime,endtime,frequency,power\n";
    // The end of a window is its start plus the standard 3600 s, 3600000000 in microseconds, which
    // is more than 32 bits hold.
    const int64_t length_us = static_cast<int64_t>(ppsd_window_s * 1e6);
    for (const WINDOW_PSD& window : channel.windows) {
        // A window belongs to the day it starts in: one from 23:30 to 00:30 is listed under the
        // earlier day only.
        if (day && streams::utc_day(window.start_us) != *day) continue;
        const std::string head = channel.target + "," + ispaq_time(window.start_us) + "," +
                                 ispaq_time(window.start_us + length_us) + ",";
        // The window's values are matched to the histogram's period bins by index, so the
        // histogram must have at least as many periods as the window has values. Periods run from
        // the shortest up, so frequencies run downwards.
        for (std::size_t p = 0; p < window.db.size(); ++p)
            text += head + number(1.0 / channel.ppsd.periods[p].centre_s) + "," + number(window.db[p]) + "\n";
    }
    return text;
}

// Lists only the bins with hits; a bin that is absent means 0. The power is the centre of the 1-dB
// bin: bin 79 from -200 dB is written as -120.5.
std::string pdf_csv(const CHANNEL_QC& channel) {
    std::string text = "frequency,power,hits\n";
    const PPSD_HISTOGRAM& ppsd = channel.ppsd;
    for (std::size_t p = 0; p < ppsd.periods.size(); ++p)
        for (int b = 0; b < ppsd.db.count; ++b)
            if (ppsd.at(p, b) > 0)
                text += number(1.0 / ppsd.periods[p].centre_s) + "," + number(ppsd.db.centre(b)) + "," +
                        std::to_string(ppsd.at(p, b)) + "\n";
    return text;
}

// The form read_station_json reads back. Its keys, the unit texts and the metric names must stay
// the same in both.
nlohmann::ordered_json station_json(const STATION_QC& station) {
    using nlohmann::ordered_json;
    // Made an array explicitly: a default JSON value is null, and a station without channels would
    // then be refused by read_station_json.
    ordered_json channels = ordered_json::array();
    for (const CHANNEL_QC& channel : station.channels) {
        ordered_json days = ordered_json::array();
        for (const DAY_METRICS& day : channel.days) {
            ordered_json row{{"date", day_text(day.day)}, {"samples", day.samples}};
            // Counts go out as floating-point numbers here, which is why read_day tests them for
            // being whole instead of asking for a JSON integer, as it does for the samples.
            for (const METRIC& metric : day_metric_list) row[metric.name] = json_number(metric.value(day));
            days.push_back(row);
        }
        ordered_json periods = ordered_json::array(), mode = ordered_json::array(), median = ordered_json::array();
        // The two differ in their reference point: the mode is the centre of its dB bin, the
        // median the lower edge. If both fall in the bin from -121 to -120 dB, they are -120.5 and
        // -121.
        const std::vector<double> modes = channel.ppsd.mode_db(), medians = channel.ppsd.percentile_db(0.5);
        for (std::size_t p = 0; p < channel.ppsd.periods.size(); ++p) {
            periods.push_back(channel.ppsd.periods[p].centre_s);
            mode.push_back(json_number(modes[p]));
            median.push_back(json_number(medians[p]));
        }
        channels.push_back({{"target", channel.target},
                            {"sample_rate_hz", channel.rate_hz},
                            {"unit", channel.acceleration ? "dB re 1 (m/s^2)^2/Hz" : "dB re 1 count^2/Hz"},
                            {"days", days},
                            {"ppsd",
                             {{"windows", channel.ppsd.windows},
                              {"db_low", channel.ppsd.db.low_db},
                              {"db_high", channel.ppsd.db.high_db()},
                              {"period_s", periods},
                              {"mode_db", mode},
                              {"median_db", median}}}});
    }
    ordered_json errors = ordered_json::array();
    for (const std::string& error : station.errors) errors.push_back(error);
    return {{"station", station.code}, {"channels", channels}, {"errors", errors}};
}

// Converts the stations and leaves the frame to the overload below, so that fresh and saved
// stations end up in the same layout.
nlohmann::ordered_json campaign_json(const std::vector<STATION_QC>& stations, int64_t first_day, int64_t last_day) {
    std::vector<nlohmann::ordered_json> list;
    list.reserve(stations.size());
    for (const STATION_QC& station : stations) list.push_back(station_json(station));
    return campaign_json(list, first_day, last_day);
}

// Takes stations that are JSON already, such as SAVED_STATION::json, and puts them in unchanged.
nlohmann::ordered_json campaign_json(const std::vector<nlohmann::ordered_json>& stations, int64_t first_day,
                                     int64_t last_day) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const nlohmann::ordered_json& station : stations) list.push_back(station);
    // A first day after the last one stands for no days at all and gives null for both.
    return {{"first_day", first_day <= last_day ? nlohmann::ordered_json(day_text(first_day)) : nullptr},
            {"last_day", first_day <= last_day ? nlohmann::ordered_json(day_text(last_day)) : nullptr},
            {"stations", list}};
}

// The reverse of day_text. `day` may already be overwritten when the answer is false, so it is to
// be used only after true.
bool day_of_text(const std::string& text, int64_t& day) {
    // The length is tested first; the indexing and the substr calls below rely on it.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    // With digits alone in these places, stoll and stoi cannot throw, nor accept a sign or a
    // space.
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return false;
    int64_t year = std::stoll(text.substr(0, 4));
    const int month = std::stoi(text.substr(5, 2)), day_of_month = std::stoi(text.substr(8, 2));
    // Days since 1970-01-01 of a proleptic Gregorian date, in eras of 400
    // years that begin on 1 March; a date that is none (02-30) does not
    // come back to its text.
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t year_of_era = year - era * 400;
    // Days since 1 March, with months counted from March as 0. For 1 January the month is 10: (153
    // * 10 + 2) / 5 = 306, plus 1 - 1, gives 306, the same day of the year civil_date finds for
    // 1970-01-01.
    const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day_of_month - 1;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    day = era * 146097 + day_of_era - 719468;
    return month >= 1 && month <= 12 && day_of_month >= 1 && day_text(day) == text;
}

namespace {

// A metric's saved value: a number, or null for none.
bool saved_number(const nlohmann::ordered_json& value, double& number) {
    if (value.is_null()) {
        number = no_value;
        return true;
    }
    if (!value.is_number()) return false;
    number = value.get<double>();
    return true;
}

// "XX.STA..HHZ.D": the stream's codes (SEED's codes hold no dot).
bool stream_of_target(const std::string& target, streams::STREAM_NAME& name) {
    // Starts with one empty code, so that each dot opens the next and empty codes keep their
    // place: "XX.STA..HHZ.D" gives XX, STA, an empty one, HHZ and D.
    std::vector<std::string> codes(1);
    for (const char c : target) {
        if (c == '.')
            codes.emplace_back();
        else
            codes.back() += c;
    }
    // The second and fourth codes must be there; the others may be empty. The fifth is not kept in
    // `name`, only in the channel's target text.
    if (codes.size() != 5 || codes[1].empty() || codes[3].empty()) return false;
    name = {codes[0], codes[1], codes[2], codes[3]};
    return true;
}

bool read_day(const nlohmann::ordered_json& row, DAY_METRICS& day, std::string& error) {
    // The order matters: `row` is const, and indexing a const JSON object by a key it lacks is
    // undefined, so contains() goes before each access and the type test before get().
    if (!row.is_object() || !row.contains("date") || !row["date"].is_string() ||
        !day_of_text(row["date"].get<std::string>(), day.day)) {
        error = "a day without its date";
        return false;
    }
    const std::string date = row["date"].get<std::string>();
    if (!row.contains("samples") || !row["samples"].is_number_integer() || row["samples"].get<int64_t>() < 0) {
        error = date + ": no sample count";
        return false;
    }
    day.samples = row["samples"].get<int64_t>();
    for (const METRIC& metric : day_metric_list) {
        double value = 0;
        // A metric that is missing is an error, while one that is null is a known absence of a
        // value.
        if (!row.contains(metric.name) || !saved_number(row[metric.name], value)) {
            error = date + ": no " + metric.name;
            return false;
        }
        if (metric.count) {
            // A day without samples is saved with null spikes; this brings them back to the
            // field's 0 and keeps NaN away from the integer cast in `set`.
            if (std::isnan(value)) value = 0;
            // The limit lies just under the largest int64_t, about 9.22e18, so the cast stays
            // defined. A value such as 2.5 differs from its floor and is refused.
            if (value < 0 || value > 9e18 || value != std::floor(value)) {
                error = date + ": " + metric.name + " is no count";
                return false;
            }
        }
        metric.set(day, value);
    }
    return true;
}

}  // namespace

// Checks and reads a station written by station_json. It stops at the first fault with the reason
// in `error`; `saved` may then be partly filled and is to be used only after true.
bool read_station_json(const nlohmann::ordered_json& json, SAVED_STATION& saved, std::string& error) {
    saved = {};
    if (!json.is_object() || !json.contains("station") || !json["station"].is_string() || !json.contains("channels") ||
        !json["channels"].is_array() || !json.contains("errors") || !json["errors"].is_array()) {
        error = "not a station's quality (station, channels and errors)";
        return false;
    }
    STATION_QC& station = saved.station;
    station.code = json["station"].get<std::string>();
    for (const nlohmann::ordered_json& item : json["channels"]) {
        CHANNEL_QC channel;
        if (!item.is_object() || !item.contains("target") || !item["target"].is_string() ||
            !stream_of_target(item["target"].get<std::string>(), channel.name)) {
            error = "a channel without its target (N.S.L.C.Q)";
            return false;
        }
        channel.target = item["target"].get<std::string>();
        if (!item.contains("sample_rate_hz") || !item["sample_rate_hz"].is_number() || !item.contains("unit") ||
            !item["unit"].is_string() || !item.contains("days") || !item["days"].is_array()) {
            error = channel.target + ": no sample rate, unit or days";
            return false;
        }
        channel.rate_hz = item["sample_rate_hz"].get<double>();
        const std::string unit = item["unit"].get<std::string>();
        // The unit is compared as exact text, because it alone tells whether the densities are
        // acceleration or counts.
        if (unit != "dB re 1 (m/s^2)^2/Hz" && unit != "dB re 1 count^2/Hz") {
            error = channel.target + ": unit " + unit + " is none of this tool's";
            return false;
        }
        channel.acceleration = unit == "dB re 1 (m/s^2)^2/Hz";
        for (const nlohmann::ordered_json& row : item["days"]) {
            DAY_METRICS day;
            if (!read_day(row, day, error)) {
                error = channel.target + ": " + error;
                return false;
            }
            // Days must follow one another without a break, a repeat or a step back; a day without
            // data needs its own row. After 2024-02-28 only 2024-02-29 is accepted.
            if (!channel.days.empty() && day.day != channel.days.back().day + 1) {
                error = channel.target + ": " + day_text(day.day) + " does not follow " +
                        day_text(channel.days.back().day);
                return false;
            }
            channel.days.push_back(day);
        }
        // The PPSD part is optional, and only its number of windows is restored. The period bins,
        // the hits and the single windows stay empty, so psd_csv and pdf_csv give just their
        // headers for such a channel.
        if (item.contains("ppsd") && item["ppsd"].is_object() && item["ppsd"].contains("windows") &&
            item["ppsd"]["windows"].is_number_integer())
            channel.ppsd.windows = item["ppsd"]["windows"].get<int64_t>();
        station.channels.push_back(std::move(channel));
    }
    for (const nlohmann::ordered_json& item : json["errors"]) {
        if (!item.is_string()) {
            error = "an error that is no text";
            return false;
        }
        station.errors.push_back(item.get<std::string>());
    }
    // The JSON is kept whole beside the parsed fields, so that what they do not hold, such as the
    // mode and median curves, can still be passed to campaign_json.
    saved.json = json;
    return true;
}

}  // namespace vesk::qc
