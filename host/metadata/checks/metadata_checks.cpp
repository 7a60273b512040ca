// The checks of station metadata, against itself and against the data.
#include "metadata_checks.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <iterator>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "fdsn_time.h"
#include "great_circle.h"
#include "seed_names.h"

namespace vesk::metadata {

namespace {

using serve::fdsn_time_text;

// An absent time is an open end of an epoch; it becomes an empty column, not a made-up date.
std::string time_text(const std::optional<int64_t>& time_us) { return time_us ? fdsn_time_text(*time_us) : ""; }

// "125", "0.5": a number as a user wrote it, without trailing zeros.
std::string number_text(double value) {
    char text[64];
    // Ten significant digits hide binary rounding, so 0.1 prints as 0.1 and 100.0 as 100; very
    // large or small values switch to an exponent.
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// Takes a fraction, not a percentage: 0.05 prints as "5.00 %". The sensitivity checks pass a
// quotient less 1, so the sign says whether the stages give more or less than stated.
std::string percent_text(double ratio) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %%", 100 * ratio);
    return text;
}

bool relatively_equal(double a, double b, double tolerance) {
    // The tolerance is a share of the larger magnitude, so the order of a and b does not matter:
    // 96 and 100 are equal within 0.05, as 4 <= 5. Two zeros are equal, by the test on scale.
    const double scale = std::max(std::fabs(a), std::fabs(b));
    return scale == 0 || std::fabs(a - b) <= tolerance * scale;
}

// A duration as a user reads it: "1 h", "3 min 20 s", "40 s".
std::string duration_text(int64_t us) {
    // Whole seconds choose the unit, while days, hours and short times are printed from the
    // microseconds: 5400 s gives "1.5 h" and 200 s "3 min 20 s". Between a minute and an hour any
    // fraction of a second is dropped.
    const int64_t seconds = us / 1000000;
    char text[64];
    if (seconds >= 86400)
        std::snprintf(text, sizeof text, "%.1f days", static_cast<double>(us) / 86400e6);
    else if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%.1f h", static_cast<double>(us) / 3600e6);
    else if (seconds >= 60)
        std::snprintf(text, sizeof text, "%lld min %lld s", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%.3g s", static_cast<double>(us) / 1e6);
    return text;
}

// Both a text for messages and the key by which D5 matches metadata to data. Location comes before
// channel, unlike in the CSV columns; all four are strings, so the compiler does not notice
// swapped arguments.
std::string codes_text(const std::string& network, const std::string& station, const std::string& location,
                       const std::string& channel) {
    return network + "." + station + "." + location + "." + channel;
}

// Findings as they are made, with the columns of what they are about.
class REPORT {
public:
    // The about_ methods differ in the level they fill in: codes below the level of the finding
    // stay empty, and the dates are the epoch of the network, station or channel concerned.
    // FINDING is filled by position, so these lists must follow the order of its members, where
    // channel stands before location.
    void about_network(const METADATA_NETWORK& network, const std::string& rule, FINDING_TYPE type,
                       const std::string& message) {
        add({rule, type, network.code, "", "", "", time_text(network.start_us), time_text(network.end_us), message});
    }
    void about_station(const METADATA_NETWORK& network, const METADATA_STATION& station, const std::string& rule,
                       FINDING_TYPE type, const std::string& message) {
        add({rule, type, network.code, station.code, "", "", time_text(station.start_us), time_text(station.end_us),
             message});
    }
    void about_channel(const METADATA_NETWORK& network, const METADATA_STATION& station,
                       const METADATA_CHANNEL& channel, const std::string& rule, FINDING_TYPE type,
                       const std::string& message) {
        add({rule, type, network.code, station.code, channel.code, channel.location_code,
             time_text(channel.start_us), time_text(channel.end_us), message});
    }
    // For findings about recordings: the dates are the times of the data, not an epoch's. D4
    // passes a name with empty location and channel to speak of a whole station.
    void about_data(const streams::STREAM_NAME& name, int64_t start_us, int64_t end_us, const std::string& rule,
                    FINDING_TYPE type, const std::string& message) {
        add({rule, type, name.network, name.station, name.channel, name.location, fdsn_time_text(start_us),
             fdsn_time_text(end_us), message});
    }
    // Gives a reference that can be changed, so that check_metadata can move the list out at the
    // end.
    std::vector<FINDING>& findings() { return findings_; }

private:
    void add(FINDING finding) { findings_.push_back(std::move(finding)); }
    std::vector<FINDING> findings_;
};

constexpr FINDING_TYPE error = FINDING_TYPE::error;
constexpr FINDING_TYPE warning = FINDING_TYPE::warning;

// ----------------------------------------------------------------------
// The data against the metadata.

struct SPAN {
    // The end is exclusive: two spans where one ends as the other starts touch but do not overlap.
    // The tests below rely on this.
    int64_t start_us, end_us;
};

// The parts of `span` no epoch covers.
std::vector<SPAN> uncovered_parts(SPAN span, const std::vector<const METADATA_CHANNEL*>& epochs) {
    // Starts with the whole span and cuts each epoch out of what is left. With a span 0 to 100 and
    // epochs 20 to 50 and 50 to 80, the first leaves 0 to 20 and 50 to 100, the second 0 to 20 and
    // 80 to 100. Without epochs the whole span comes back.
    std::vector<SPAN> parts = {span};
    for (const METADATA_CHANNEL* epoch : epochs) {
        // An epoch without a start or an end reaches to the limit of the type, so it needs no case
        // of its own below.
        const int64_t start = epoch->start_us.value_or(INT64_MIN), end = epoch->end_us.value_or(INT64_MAX);
        std::vector<SPAN> left;
        for (const SPAN& part : parts) {
            // The epoch misses this part or only touches it, so the part is kept whole. Past this
            // test they do overlap.
            if (end <= part.start_us || start >= part.end_us) {
                left.push_back(part);
                continue;
            }
            // Both tests can hold: an epoch inside the part splits it in two. When neither holds
            // the epoch covers the part, and nothing of it is kept.
            if (part.start_us < start) left.push_back({part.start_us, start});
            if (end < part.end_us) left.push_back({end, part.end_us});
        }
        // The next epoch is cut from the remainder only, so overlapping epochs and their order do
        // not change which times are left.
        parts = std::move(left);
    }
    return parts;
}

std::string span_list(const std::vector<SPAN>& spans) {
    // Limits the length of the message: five spans are written as the first three and " and 2
    // more".
    constexpr std::size_t shown = 3;
    std::string text;
    for (std::size_t i = 0; i < std::min(shown, spans.size()); ++i)
        text += std::string(i ? ", " : "") + fdsn_time_text(spans[i].start_us) + " to " +
                fdsn_time_text(spans[i].end_us) + " (" + duration_text(spans[i].end_us - spans[i].start_us) + ")";
    if (spans.size() > shown) text += " and " + std::to_string(spans.size() - shown) + " more";
    return text;
}

// A missing start or end counts as open. Data that begin exactly when the epoch ends are outside
// it, in line with uncovered_parts.
bool overlaps(const METADATA_NODE& node, int64_t start_us, int64_t end_us) {
    return (!node.start_us || *node.start_us < end_us) && (!node.end_us || start_us < *node.end_us);
}

// The last stage with a decimation, or null.
const DECIMATION* last_decimation(const RESPONSE& response) {
    // The result points into the response, so it may be used only while that response lives and is
    // not changed.
    const DECIMATION* last = nullptr;
    for (const RESPONSE_STAGE& stage : response.stages)
        if (stage.decimation) last = &*stage.decimation;
    return last;
}

// What other naming options would name a channel the metadata lack as the
// metadata name it: "name the channels with --channels HHZ,HHN,HHE", or
// with --network and --location as well; empty when none would.
std::string naming_hint(const DATA_CHANNEL& channel, const std::vector<DATA_CHANNEL>& data,
                        const STATION_METADATA& metadata, const streams::NAME_OPTIONS& names) {
    // Works in three steps, network, location, channels, each using the codes settled by the one
    // before. The hint must be a single clear answer: wherever several codes would fit, or none,
    // the whole hint is dropped by returning an empty text.
    const streams::STREAM_NAME& name = channel.name;
    std::vector<std::string> options;

    // The network: the data's when the metadata have the station under it,
    // else the one network that has it.
    std::set<std::string> networks;
    // Collects each network that has a station of this code, whatever network the recordings are
    // named under.
    for (const METADATA_NETWORK& network : metadata.networks)
        for (const METADATA_STATION& station : network.stations)
            if (station.code == name.station) networks.insert(network.code);
    if (networks.empty()) return "";
    std::string network = name.network;
    if (!networks.count(network)) {
        // Two networks with this station would leave it open which one is meant.
        if (networks.size() != 1) return "";
        network = *networks.begin();
        options.push_back("--network " + network);
    }
    // Channels from all epochs of the station go into one list, so a code can be in it several
    // times; their order decides the pairing of codes further down.
    std::vector<const METADATA_CHANNEL*> channels;  // the station's, in the order of the files
    for (const METADATA_NETWORK& given : metadata.networks)
        if (given.code == network)
            for (const METADATA_STATION& station : given.stations)
                if (station.code == name.station)
                    for (const METADATA_CHANNEL& other : station.channels) channels.push_back(&other);

    // The location likewise.
    std::set<std::string> locations;
    // As a set this holds each location once, however many channels and epochs share it. A station
    // without channels leaves it empty, and unless the name's own location is found the size test
    // below then ends the hint.
    for (const METADATA_CHANNEL* other : channels) locations.insert(other->location_code);
    std::string location = name.location;
    if (!locations.count(location)) {
        if (locations.size() != 1) return "";
        // An empty location is a valid code. It is written as two quotes so that a shell passes it
        // on as an argument instead of dropping it.
        location = *locations.begin();
        options.push_back("--location " + (location.empty() ? std::string("''") : location));
    }

    // The channels: when the station's channels the metadata lack are as
    // many as its metadata channels no recording holds.
    const auto has_metadata = [&](const std::string& code) {
        // Asks with the network and location settled above, not with those of the recordings;
        // otherwise a wrong network would make each channel look unmatched.
        return !metadata.find_all(network, name.station, location, code).empty();
    };
    if (!has_metadata(name.channel)) {
        std::vector<std::string> data_codes, unmatched_data, unmatched_metadata;
        // Gathers the channels recorded under the same present name, in the order of the data; the
        // list built from them must have one entry for each.
        for (const DATA_CHANNEL& other : data)
            if (other.name.network == name.network && other.name.station == name.station &&
                other.name.location == name.location)
                data_codes.push_back(other.name.channel);
        // Splits off the recorded codes the metadata lack. The loop after it does the reverse,
        // taking metadata codes no recording has, and takes a code with several epochs once.
        for (const std::string& code : data_codes)
            if (!has_metadata(code)) unmatched_data.push_back(code);
        for (const METADATA_CHANNEL* other : channels)
            if (other->location_code == location &&
                std::find(data_codes.begin(), data_codes.end(), other->code) == data_codes.end() &&
                std::find(unmatched_metadata.begin(), unmatched_metadata.end(), other->code) ==
                    unmatched_metadata.end())
                unmatched_metadata.push_back(other->code);
        // The codes are paired by position alone, so a different number on the two sides leaves no
        // pairing to offer.
        if (unmatched_metadata.empty() || unmatched_metadata.size() != unmatched_data.size()) return "";
        // Channels the data and the metadata name alike keep their codes.
        std::string list;
        // Counts only the codes that are replaced. With data HHZ, HH1, HH2 and metadata HHZ, HHN,
        // HHE, HHZ stays, HH1 takes HHN (next 0) and HH2 takes HHE (next 1), giving "HHZ,HHN,HHE".
        // The equal sizes tested above keep next within the list.
        std::size_t next = 0;
        for (const std::string& code : data_codes)
            list += (list.empty() ? "" : ",") + (has_metadata(code) ? code : unmatched_metadata[next++]);
        // When the user already names channels, but another number of them than this station
        // records, a list of this length would not fit in place of theirs.
        if (names.channels.size() > 0 && names.channels.size() != data_codes.size()) return "";
        options.push_back("--channels " + list);
    }
    if (options.empty()) return "";
    std::string text;
    for (const std::string& option : options) text += " " + option;
    // The shorter wording fits only when --channels is the sole option. The text begins with a
    // space, since each option was added with one before it.
    return std::string(options.size() == 1 && options[0].rfind("--channels", 0) == 0 ? "name the channels with"
                                                                                      : "name them with") +
           text;
}

// The sample rates a band code stands for, [low, high) in Hz: SEED's
// pairs of broadband and short-period bands, M, and the long-period bands
// around their nominal rates. False for codes of other kinds (A, O, the
// very long periods), which are not checked.
bool band_rates(char band, double& low, double& high) {
    // High is exclusive, so neighbouring bands share a limit without both taking it: 80 Hz is H or
    // E, not B or S.
    switch (band) {
        case 'J': low = 5000, high = INFINITY; return true;
        case 'F': case 'G': low = 1000, high = 5000; return true;
        case 'C': case 'D': low = 250, high = 1000; return true;
        case 'H': case 'E': low = 80, high = 250; return true;
        case 'B': case 'S': low = 10, high = 80; return true;
        // The next double after 1.0 stands in for "more than 1": with a low limit inclusive and a
        // high one exclusive, it puts exactly 1 Hz in L and anything above it in M.
        case 'M': low = std::nextafter(1.0, 2.0), high = 10; return true;
        case 'L': low = 0.5, high = std::nextafter(1.0, 2.0); return true;
        case 'V': low = 0.05, high = 0.5; return true;
        case 'U': low = 0.005, high = 0.05; return true;
        default: return false;
    }
}

// The band codes SEED gives a rate, as a user reads them.
std::string bands_for(double rate_hz) {
    // band_code gives one letter, while in band_rates two letters share most of these ranges; both
    // are named here, so that the reader may keep the one that fits the instrument.
    const char broadband = streams::band_code(rate_hz);
    switch (broadband) {
        case 'F': return "F or G";
        case 'C': return "C or D";
        case 'H': return "H or E";
        case 'B': return "B or S";
        default: return std::string(1, broadband);
    }
}

// Takes each recorded channel through the checks in an order that matters: its rate against its
// band code, which needs no metadata, then whether the metadata have its station, then the channel
// itself, and only then its epochs and their rates. A channel that fails to be found leaves the
// loop there. D5 looks the other way round at the end.
void check_data(const std::vector<DATA_CHANNEL>& data, const STATION_METADATA& metadata,
                const streams::NAME_OPTIONS& names, REPORT& report) {
    // Filled from all channels before the loop starts, those without spans included, so D5 does
    // not call a channel unrecorded because its list of spans is empty.
    std::set<std::string> data_codes;
    for (const DATA_CHANNEL& channel : data)
        data_codes.insert(codes_text(channel.name.network, channel.name.station, channel.name.location,
                                     channel.name.channel));
    // Stations already reported as missing, so that their further channels add no second finding.
    std::set<std::string> told_stations;
    for (const DATA_CHANNEL& channel : data) {
        // Without spans there are no times or rates to compare, and front() below needs at least
        // one.
        if (channel.spans.empty()) continue;
        const streams::STREAM_NAME& name = channel.name;
        // Takes the spans to be in order of their start. Their ends need not be in order, as a
        // long span can outlast a later one, so the last end is searched for.
        const int64_t first_us = channel.spans.front().start_us;
        int64_t last_us = first_us;
        for (const DATA_SPAN& span : channel.spans) last_us = std::max(last_us, span.end_us);

        // D8: the band code against the data's rate, once a channel.
        double low = 0, high = 0;
        // Codes of another length are left to rule 301 when the metadata use them; a band without
        // limits in band_rates is passed over.
        if (name.channel.size() == 3 && band_rates(name.channel[0], low, high))
            for (const DATA_SPAN& span : channel.spans)
                if (!(span.rate_hz >= low && span.rate_hz < high)) {
                    report.about_data(name, first_us, last_us, "D8", warning,
                                      "the data are at " + number_text(span.rate_hz) + " Hz, and band code " +
                                          name.channel.substr(0, 1) + " is for " + number_text(low) +
                                          (std::isinf(high) ? " Hz and more" : " to " + number_text(high) + " Hz") +
                                          ": SEED's band at " + number_text(span.rate_hz) + " Hz is " +
                                          bands_for(span.rate_hz) + "; name the channels for their rate");
                    // The first span that does not fit is reported, with the dates of the whole
                    // channel; further spans would only repeat the advice.
                    break;
                }

        // A station the metadata lack altogether: one finding for all its channels.
        if (metadata.find_stations(name.network, name.station).empty()) {
            const std::string station = name.network + "." + name.station;
            // insert says false for a station already in the set. The channel still skips the rest
            // of the loop, since there are no epochs to compare it with.
            if (!told_stations.insert(station).second) continue;
            std::string codes;
            // Widened below over each channel of the station, so that the one finding covers the
            // times of all its data and not just of the channel that was met first.
            int64_t station_first_us = first_us, station_last_us = last_us;
            for (const DATA_CHANNEL& other : data) {
                if (other.name.network != name.network || other.name.station != name.station) continue;
                codes += (codes.empty() ? "" : ", ") + other.name.location + "." + other.name.channel;
                for (const DATA_SPAN& span : other.spans) {
                    station_first_us = std::min(station_first_us, span.start_us);
                    station_last_us = std::max(station_last_us, span.end_us);
                }
            }
            // The hint is worked out from this first channel, but its --channels list covers the
            // other channels recorded under the same network, station and location.
            const std::string hint = naming_hint(channel, data, metadata, names);
            // Location and channel stay empty, which makes this a finding about the station; the
            // message lists the channels instead.
            report.about_data({name.network, name.station, "", ""}, station_first_us, station_last_us, "D4", error,
                              "the recordings hold station " + station + " (" + codes +
                                  ") but no metadata file names it: its coordinates are unknown (served as 0), "
                                  "data centres will not take its data and clients cannot correct it" +
                                  (hint.empty() ? "" : "; " + hint));
            continue;
        }
        // Gives the epochs of this channel, each with the network and station it belongs to, which
        // the D2 and D3 findings need for their columns.
        const std::vector<STATION_METADATA::FOUND> found =
            metadata.find_all(name.network, name.station, name.location, name.channel);
        if (found.empty()) {
            // The station is known here but not this channel under it, so the finding is made for
            // each channel separately.
            const std::string hint = naming_hint(channel, data, metadata, names);
            report.about_data(name, first_us, last_us, "D4", error,
                              "the recordings hold " + name.text() +
                                  " but no metadata file names it: data centres will not take its data and "
                                  "clients cannot correct it" +
                                  (hint.empty() ? "" : "; " + hint));
            continue;
        }
        std::vector<const METADATA_CHANNEL*> epochs;
        // Only the channel pointers are needed to cut the epochs out of the spans; they point into
        // the metadata, which stay unchanged throughout the checks.
        for (const STATION_METADATA::FOUND& epoch : found) epochs.push_back(epoch.channel);

        // D1: one finding for all the samples no epoch covers.
        std::vector<SPAN> uncovered;
        for (const DATA_SPAN& span : channel.spans)
            for (const SPAN& part : uncovered_parts({span.start_us, span.end_us}, epochs)) {
                // Joins a part to the one before when they touch or overlap: 0 to 10 and 10 to 25
                // become 0 to 25, so one gap in the metadata that runs over several spans is told
                // as one. This too relies on spans in order of their start.
                if (!uncovered.empty() && part.start_us <= uncovered.back().end_us)
                    uncovered.back().end_us = std::max(uncovered.back().end_us, part.end_us);
                else
                    uncovered.push_back(part);
            }
        // The date columns run from the first uncovered time to the last, which may include
        // covered times between; the message lists the uncovered parts themselves.
        if (!uncovered.empty())
            report.about_data(name, uncovered.front().start_us, uncovered.back().end_us, "D1", error,
                              "data outside every epoch of the channel: " + span_list(uncovered) +
                                  "; open or extend an epoch over them");

        // D2 and D3: each rate the data has inside an epoch, once an epoch.
        for (const STATION_METADATA::FOUND& epoch : found) {
            // Holds the rates already looked at in this epoch, so many spans at one wrong rate
            // give one finding. It is new for each epoch because another epoch can state another
            // rate.
            std::set<double> told;
            for (const DATA_SPAN& span : channel.spans) {
                // Only data inside the epoch are compared with it: after a change of rate, the
                // older spans belong to the older epoch.
                if (!overlaps(*epoch.channel, span.start_us, span.end_us) || told.count(span.rate_hz)) continue;
                told.insert(span.rate_hz);
                const METADATA_CHANNEL& meta = *epoch.channel;
                // The tolerance is relative: at 100 Hz a difference up to 0.01 Hz passes, at 1 Hz
                // only 0.0001 Hz. A rate a little off through rounding or clock drift is so not
                // reported.
                if (meta.sample_rate && !relatively_equal(*meta.sample_rate, span.rate_hz, 1e-4)) {
                    report.about_channel(*epoch.network, *epoch.station, meta, "D2", error,
                                         "the data are at " + number_text(span.rate_hz) +
                                             " Hz, the channel's SampleRate says " + number_text(*meta.sample_rate) +
                                             " Hz");
                    continue;
                }
                const DECIMATION* last = meta.response ? last_decimation(*meta.response) : nullptr;
                // Compares with the response only where the channel states no rate. Where it does,
                // D2 has compared the data with that rate, and rule 421 compares the rate with the
                // decimation. The tolerance here is in Hz, not relative.
                if (!meta.sample_rate && last && std::fabs(last->output_sample_rate() - span.rate_hz) > 1e-4)
                    report.about_channel(*epoch.network, *epoch.station, meta, "D3", error,
                                         "the data are at " + number_text(span.rate_hz) +
                                             " Hz, the response's last decimation gives " +
                                             number_text(last->output_sample_rate()) + " Hz");
            }
        }
    }

    // D5: metadata that no recording holds.
    for (const METADATA_NETWORK& network : metadata.networks)
        for (const METADATA_STATION& station : network.stations)
            for (const METADATA_CHANNEL& channel : station.channels)
                if (!data_codes.count(codes_text(network.code, station.code, channel.location_code, channel.code)))
                    report.about_channel(network, station, channel, "D5", warning,
                                         codes_text(network.code, station.code, channel.location_code, channel.code) +
                                             " is in the metadata but no recording holds it: it is served "
                                             "without data; check its codes against the recordings'");
}

// ----------------------------------------------------------------------
// The metadata by themselves.

bool all_of_class(const std::string& code, std::size_t low, std::size_t high) {
    // A low of 0 lets an empty code pass, as the location needs. Only ASCII capitals and digits
    // count, whatever the locale, so a lower-case code is reported.
    if (code.size() < low || code.size() > high) return false;
    return std::all_of(code.begin(), code.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// A node's epoch: start present (when required) and before its end.
void check_epoch(const METADATA_NODE& node, bool start_required, const std::function<void(const std::string&)>& tell) {
    // A station text file gives no epochs: the data's are served for them.
    if (start_required && node.xml.given() && !node.start_us) tell("no startDate");
    // An epoch that starts and ends at the same time fails as well. The caller's tell adds the
    // rule number and the level, which differ for networks, stations and channels.
    if (node.start_us && node.end_us && !(*node.start_us < *node.end_us))
        tell("startDate " + fdsn_time_text(*node.start_us) + " is not before endDate " + fdsn_time_text(*node.end_us));
}

// The counterpart of overlaps for two epochs: missing ends are taken as open, and an epoch that
// starts just when the other ends does not overlap it, so successive epochs can share a date.
bool epochs_overlap(const METADATA_NODE& a, const METADATA_NODE& b) {
    const int64_t a_start = a.start_us.value_or(INT64_MIN), a_end = a.end_us.value_or(INT64_MAX);
    const int64_t b_start = b.start_us.value_or(INT64_MIN), b_end = b.end_us.value_or(INT64_MAX);
    return a_start < b_end && b_start < a_end;
}

// A child with an open start or end reaches beyond a parent that has one, so it is not enclosed: a
// channel without an endDate fails in a station that has one. A side the parent leaves open
// accepts anything, and equal times pass.
bool encloses(const METADATA_NODE& parent, const METADATA_NODE& child) {
    if (parent.start_us && (!child.start_us || *child.start_us < *parent.start_us)) return false;
    if (parent.end_us && (!child.end_us || *child.end_us > *parent.end_us)) return false;
    return true;
}

// The angle between two azimuths, from 0 to 180 degrees.
double azimuth_difference(double a, double b) {
    // Measures the shorter way round the circle: 350 and 10 differ by 340, which is over 180, so
    // the result is 20.
    double difference = std::fmod(std::fabs(a - b), 360.0);
    return difference > 180 ? 360 - difference : difference;
}

// Five degrees off still counts as near. Because the difference goes round the circle, 357 is 3
// from 0 and no 360 is needed in the list.
bool near_azimuth(double azimuth, std::initializer_list<double> nominal) {
    for (const double value : nominal)
        if (azimuth_difference(azimuth, value) <= 5) return true;
    return false;
}

// The channels of a station's state of health (clock, mass positions,
// supply, logs, GPS...), which data centres leave out of the checks of
// position, orientation and response, and any typed HEALTH, FLAG or
// MAINTENANCE. '?' stands for any last letter or digit.
bool state_of_health(const METADATA_CHANNEL& channel) {
    // The types are looked at before the code, so a channel typed HEALTH is left out even when its
    // code looks seismic.
    for (const std::string& type : channel.types)
        if (type == "HEALTH" || type == "FLAG" || type == "MAINTENANCE") return true;
    static const char* const codes[] = {
        "ACE", "ATC", "EX?", "GAN", "GEL", "GLA", "GLO", "GNS", "GPL", "GPS", "GST", "LC?", "LDE", "LDN", "LDZ",
        "LEE", "LED", "LEO", "LEP", "LII", "LKI", "LOG", "LPL", "OAC", "OCF", "QBD", "QBP", "QDG", "QDL", "QDR",
        "QEF", "QG1", "QGD", "QID", "QLD", "QPD", "QRD", "QRT", "QTH", "QTP", "QWD", "SBT", "SC?", "SDG", "SDL",
        "SDT", "SIO", "SMD", "SNI", "SOH", "SPK", "SPO", "SRD", "SSL", "SSQ", "STH", "SWR", "TS?", "VAP", "VCE",
        "VCO", "VCQ", "VDT", "VE?", "VFP", "VKI", "VM?", "VPB"};
    if (channel.code.size() != 3) return false;
    // The first two characters must agree, then the third unless the table has '?': VMZ matches
    // "VM?", while GPX matches neither "GPL" nor "GPS". The length test above makes the third
    // character readable.
    for (const char* code : codes)
        if (channel.code.compare(0, 2, code, 2) == 0 && (code[2] == '?' || channel.code[2] == code[2])) return true;
    return false;
}

// Seismic channels: instrument code H, L, M or N (seismometers, gravimeter
// and accelerometers), whose orientation and response matter; mass
// positions (VM?) are of the state of health.
bool seismic(const METADATA_CHANNEL& channel) {
    // The test for three characters comes first because this line reads the second one, and the
    // callers read the third without testing the length again.
    return channel.code.size() == 3 && std::string("HLMN").find(channel.code[1]) != std::string::npos &&
           !state_of_health(channel);
}

std::string lower_case(std::string text) {
    // The cast to unsigned char is needed: tolower is undefined for negative values, which a plain
    // char holds for bytes beyond ASCII on many platforms.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The unit names data centres know (SI symbols or names, ** for powers,
// singular), and whether `name` is one, or one but for its case.
enum class UNIT_NAME { known, known_but_case, unknown };
UNIT_NAME unit_name_kind(const std::string& name) {
    static const char* const known[] = {
        "meter", "m", "m/s", "m/s**2", "centimeter", "cm", "cm/s", "cm/s**2", "millimeter", "mm", "mm/s", "mm/s**2",
        "mm/hour", "micrometer", "um", "um/s", "um/s**2", "nanometer", "nm", "nm/s", "nm/s**2", "second", "s",
        "millisecond", "ms", "microsecond", "us", "nanosecond", "ns", "minute", "min", "hour", "radian", "rad",
        "microradian", "urad", "nanoradian", "nrad", "rad/s", "rad/s**2", "degree", "deg", "kelvin", "K", "celsius",
        "degC", "candela", "cd", "pascal", "Pa", "kilopascal", "kPa", "hectopascal", "hPa", "bar", "bars",
        "millibar", "mbar", "ampere", "amperes", "A", "milliamp", "mA", "volt", "V", "millivolt", "mV",
        "microvolt", "uV", "ohm", "hertz", "Hz", "newton", "N", "joule", "J", "tesla", "T", "nanotesla", "nT",
        "strain", "m/m", "m**3/m**3", "cm/cm", "mm/mm", "um/um", "nm/nm", "microstrain", "watt", "W",
        "milliwatt", "mW", "V/m", "W/m**2", "hit/(cm**2*hour)", "gap", "reboot", "byte", "bit", "bit/s",
        "percent", "%", "count", "counts", "number", "unitless", "unknown"};
    // An exact match returns at once. A match but for case, such as "M/S" for "m/s", is only
    // remembered while the loop goes on, so that an exact name further down the table would still
    // win.
    UNIT_NAME kind = UNIT_NAME::unknown;
    for (const char* unit : known) {
        if (name == unit) return UNIT_NAME::known;
        if (lower_case(name) == lower_case(unit)) kind = UNIT_NAME::known_but_case;
    }
    return kind;
}

// 222, 223, 304 and 305: a channel against its station's place, its
// sensor's description, a response without a sample rate.
void check_channel_place(const METADATA_NETWORK& network, const METADATA_STATION& station,
                         const METADATA_CHANNEL& channel, REPORT& report) {
    // Ties the finding to this channel, so that the checks below give only rule, type and message.
    const auto tell = [&](const std::string& rule, FINDING_TYPE type, const std::string& message) {
        report.about_channel(network, station, channel, rule, type, message);
    };
    // A description of blanks or dashes counts as none: at least one letter or digit must be in
    // it. It is asked only of metadata from StationXML.
    const bool described = std::any_of(channel.sensor.description.begin(), channel.sensor.description.end(),
                                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    if (channel.xml.given() && !described)
        tell("304", warning, "no Sensor Description: say which sensor recorded it (the Nominal Response Library's name)");
    // Placed after 304, so a state-of-health channel is still asked for its sensor's description
    // but not for position or sample rate.
    if (state_of_health(channel)) return;
    // (A station at 0/0 has its own finding, C1.)
    if (channel.latitude && channel.longitude && station.latitude && station.longitude &&
        !(*station.latitude == 0 && *station.longitude == 0)) {
        const double km = great_circle_km(*station.latitude, *station.longitude, *channel.latitude, *channel.longitude);
        // Strictly more than 1 km along the great circle. The distance is rounded to a tenth for
        // the message only: 2.345 km is written as 2.3.
        if (km > 1)
            tell("222", warning,
                 "the channel lies " + number_text(std::round(km * 10) / 10) +
                     " km from its station: one of the two positions is wrong");
    }
    if (channel.elevation && station.elevation && std::fabs(*channel.elevation - *station.elevation) > 1000)
        tell("223", warning,
             "the channel's Elevation " + number_text(*channel.elevation) + " m is over 1 km from its station's, " +
                 number_text(*station.elevation) + " m: one of the two is wrong");
    // A missing rate and a rate of 0 are treated alike. The response must hold a sensitivity or a
    // stage; an empty one is left to check_response.
    if ((!channel.sample_rate || *channel.sample_rate == 0) && channel.response &&
        (channel.response->sensitivity || !channel.response->stages.empty()))
        tell("305", warning, "a Response without a SampleRate above 0: give the channel's SampleRate");
}

void check_orientation(const METADATA_NETWORK& network, const METADATA_STATION& station,
                       const METADATA_CHANNEL& channel, REPORT& report) {
    if (!seismic(channel)) return;
    // Both values are read below without another test, so the check has to stop here when one is
    // missing.
    if (!channel.azimuth || !channel.dip) {
        report.about_channel(network, station, channel, "320", error,
                             std::string("no ") + (!channel.azimuth && !channel.dip ? "Azimuth and Dip"
                                                   : !channel.azimuth             ? "Azimuth"
                                                                                  : "Dip") +
                                 ": a seismic channel needs both");
        return;
    }
    const double azimuth = *channel.azimuth, dip = *channel.dip;
    const char orientation = channel.code[2];
    const std::string values = "Azimuth " + number_text(azimuth) + ", Dip " + number_text(dip);
    // Both conditions must hold: Azimuth 357 with Dip 0 passes, being 3 degrees from north, while
    // Azimuth 10 or Dip -8 is reported. South passes too, as a sensor's polarity may be reversed.
    if (orientation == 'N' && !(near_azimuth(azimuth, {0, 180}) && std::fabs(dip) <= 5))
        report.about_channel(network, station, channel, "332", warning,
                             values + ": an N channel points within 5 degrees of north or south and lies flat; "
                                      "otherwise name it 1 or 2");
    if (orientation == 'E' && !(near_azimuth(azimuth, {90, 270}) && std::fabs(dip) <= 5))
        report.about_channel(network, station, channel, "333", warning,
                             values + ": an E channel points within 5 degrees of east or west and lies flat; "
                                      "otherwise name it 1 or 2");
    // Dip may be up or down, -90 or 90, within 5 degrees. The Azimuth has to be near 0 as well, so
    // Azimuth 90 with Dip -90 is also reported. Other orientation letters, 1, 2 and 3 among them,
    // have no fixed direction to test here.
    if (orientation == 'Z' && !(near_azimuth(azimuth, {0}) && std::fabs(dip) >= 85))
        report.about_channel(network, station, channel, "334", warning,
                             values + ": a Z channel points within 5 degrees of vertical; otherwise name it 3");
}

// O1: horizontals 1 and 2 of one sensor (same location, band and
// instrument, epochs that meet) 90 degrees apart, within 5.
void check_horizontals(const METADATA_NETWORK& network, const METADATA_STATION& station, REPORT& report) {
    for (const METADATA_CHANNEL& one : station.channels) {
        // seismic comes first because it makes sure the code has three characters. A 1 without an
        // Azimuth is left to rule 320.
        if (!seismic(one) || one.code[2] != '1' || !one.azimuth) continue;
        for (const METADATA_CHANNEL& two : station.channels) {
            // The second channel has not been through seismic, so its length is tested before its
            // third character is read. Sensors that stood at different times may point
            // differently, hence the test of the epochs.
            if (two.code.size() != 3 || two.code[2] != '2' || two.code.compare(0, 2, one.code, 0, 2) != 0 ||
                two.location_code != one.location_code || !two.azimuth || !epochs_overlap(one, two))
                continue;
            const double apart = azimuth_difference(*one.azimuth, *two.azimuth);
            // The difference lies between 0 and 180, so a 2 to the left of the 1 passes as well as
            // one to the right: Azimuths 10 and 280 differ by 270, which counts as 90. The finding
            // is put under channel 2.
            if (std::fabs(apart - 90) > 5)
                report.about_channel(network, station, two, "O1", warning,
                                     one.code + " at Azimuth " + number_text(*one.azimuth) + " and " + two.code +
                                         " at " + number_text(*two.azimuth) + " are " + number_text(apart) +
                                         " degrees apart, not 90: one of them is wrong");
        }
    }
}

bool digital_stage(const RESPONSE_STAGE& stage) {
    // A FIR stage counts as digital by its kind; coefficients and poles and zeros exist in analog
    // form too, so there the transfer type decides.
    return stage.filter == STAGE_FILTER::fir ||
           (stage.filter == STAGE_FILTER::coefficients &&
            stage.coefficients.transfer == COEFFICIENTS_TRANSFER::digital) ||
           (stage.filter == STAGE_FILTER::poles_zeros && stage.poles_zeros.transfer == TRANSFER_FUNCTION::digital);
}

// Works from the outside in: first the cases with nothing to check, which return, then what the
// whole chain must have, then each stage in order. The loop carries units, decimation and gains
// from stage to stage, and the last checks compare what it ends with to the channel's SampleRate
// and the stated sensitivity.
void check_response(const METADATA_NETWORK& network, const METADATA_STATION& station,
                    const METADATA_CHANNEL& channel, REPORT& report) {
    if (!seismic(channel)) return;
    const auto tell = [&](const std::string& rule, FINDING_TYPE type, const std::string& message) {
        report.about_channel(network, station, channel, rule, type, message);
    };
    if (!channel.response) {
        tell("R1", error, "no Response: clients cannot turn its counts into ground motion");
        return;
    }
    const RESPONSE& response = *channel.response;
    if (response.polynomial) return;  // no frequency response to check
    // A sensitivity alone has its own message, since it gives a scale but no stages. Both cases
    // return, as the checks below need at least one stage.
    if (response.stages.empty()) {
        tell("R1", error,
             response.sensitivity
                 ? "a Response with a sensitivity and no stage (as a station text file gives it): ObsPy's "
                   "remove_sensitivity and remove_response fail on it; give the stages in StationXML"
                 : "an empty Response: clients cannot turn its counts into ground motion");
        return;
    }
    if (!response.sensitivity) {
        // Not a reason to stop: the stages can still be checked among themselves, and each later
        // use of the sensitivity tests that it is there.
        tell("416", error, "stages without an InstrumentSensitivity");
    } else if (!(response.sensitivity->value > 0)) {
        // Written as not above 0, so that a value that is not a number fails the test too.
        tell("410", error, "InstrumentSensitivity Value " + number_text(response.sensitivity->value) +
                               " is not above 0");
    }

    // 405: a measured list cannot stand for the whole chain.
    if (response.stages.size() == 1 && response.stages[0].filter == STAGE_FILTER::response_list)
        tell("405", error, "a ResponseList is the only stage: give the stages it was measured from");

    // 411: the sensitivity holds at a frequency the data can have.
    if (response.sensitivity && channel.sample_rate && *channel.sample_rate > 0 &&
        !(response.sensitivity->frequency < *channel.sample_rate / 2))
        tell("411", warning,
             "InstrumentSensitivity Frequency " + number_text(response.sensitivity->frequency) +
                 " Hz is not below half the SampleRate, " + number_text(*channel.sample_rate / 2) + " Hz");

    // 321: a seismometer's chain goes from velocity to counts.
    if (channel.code[1] == 'H' || channel.code[1] == 'L') {
        // Stages without a filter, such as a bare gain, are passed over, because the units are
        // compared only between stages that have one. Both pointers stay null if no stage has a
        // filter, and each is tested before use.
        const RESPONSE_STAGE* first = nullptr;
        const RESPONSE_STAGE* last = nullptr;
        for (const RESPONSE_STAGE& stage : response.stages)
            if (stage.filter != STAGE_FILTER::none) {
                if (!first) first = &stage;
                last = &stage;
            }
        static const char* const velocities[] = {"m/s", "cm/s", "mm/s", "um/s", "nm/s"};
        // The case of the name is ignored here: "M/S" is velocity and passes, and rule 402 tells
        // about its spelling. Acceleration or volts at the start are reported.
        if (first && std::none_of(std::begin(velocities), std::end(velocities),
                                  [&](const char* unit) { return lower_case(first->input_units.name) == unit; }))
            tell("321", warning,
                 "stage " + std::to_string(first->number) + " takes '" + first->input_units.name +
                     "': a seismometer's (instrument code " + channel.code.substr(1, 1) +
                     ") chain starts in velocity, m/s");
        // Either spelling of count will do at the end of the chain; 403 asks only that
        // neighbouring stages use the same one.
        if (last && lower_case(last->output_units.name) != "count" && lower_case(last->output_units.name) != "counts")
            tell("321", warning,
                 "stage " + std::to_string(last->number) + " gives '" + last->output_units.name +
                     "': the chain ends in count");
    }

    // 420: a digitizer's chain decimates somewhere.
    if (std::none_of(response.stages.begin(), response.stages.end(),
                     [](const RESPONSE_STAGE& stage) { return stage.decimation.has_value(); }))
        tell("420", warning, "no stage has a Decimation: the digitizer's stages are missing");

    // Stage numbers, units, gains, decimations.
    const RESPONSE_STAGE* previous_with_units = nullptr;
    // The latest decimation met so far, which need not be in the stage just before; after the loop
    // it is the last one, which 421 compares with the SampleRate.
    const DECIMATION* previous_decimation = nullptr;
    // Stays true only while each gain is stated at exactly the sensitivity's frequency. Only then
    // may the gains be multiplied and compared with it; otherwise the response has to be computed
    // at that frequency.
    bool gains_at_sensitivity = response.sensitivity.has_value();
    double gain_product = 1;
    for (std::size_t i = 0; i < response.stages.size(); ++i) {
        const RESPONSE_STAGE& stage = response.stages[i];
        const std::string named = "stage " + std::to_string(stage.number);
        // Compares the number with the position in the list, counted from 1: stages numbered 1, 3
        // give a finding for the second, "stage 2 of the response is numbered 3". A repeated or
        // misplaced number shows up in the same way.
        if (stage.number != static_cast<int>(i) + 1)
            tell("401", error, "stage " + std::to_string(i + 1) + " of the response is numbered " +
                                   std::to_string(stage.number) + ": stages go 1, 2, 3, ...");
        if (stage.filter != STAGE_FILTER::none) {
            // 402: unit names from the dictionary data centres check against.
            for (const RESPONSE_UNITS* units : {&stage.input_units, &stage.output_units}) {
                // The input and output units are looked up separately, so a stage can give two
                // findings.
                const UNIT_NAME kind = unit_name_kind(units->name);
                if (kind == UNIT_NAME::unknown)
                    tell("402", error, named + ": '" + units->name + "' is no unit name data centres know (m/s, V, count, Pa, ...)");
                else if (kind == UNIT_NAME::known_but_case)
                    tell("402", warning, named + ": '" + units->name + "' is a unit name in another case (m/s, V, count)");
            }
            // Compares with the last stage that had a filter, so a gain-only stage between the two
            // does not break the chain. The names must agree letter for letter: "counts" followed
            // by "count" is reported though 402 knows both.
            if (previous_with_units && stage.input_units.name != previous_with_units->output_units.name)
                tell("403", error,
                     named + " takes '" + stage.input_units.name + "' where stage " +
                         std::to_string(previous_with_units->number) + " gives '" +
                         previous_with_units->output_units.name + "': units chain exactly, case and plural included");
            previous_with_units = &stage;
        }
        // The checks of gain, decimation and filter from here on leave a polynomial stage out; its
        // units have been checked above.
        if (stage.filter == STAGE_FILTER::polynomial) continue;
        // A missing gain and one of 0 or below share the rule but not the message. A negative gain
        // still goes into the product below.
        if (!stage.gain || !(stage.gain->value > 0))
            tell("413", error, named + (stage.gain ? " has StageGain " + number_text(stage.gain->value) + ", not above 0"
                                                   : " has no StageGain"));
        if (stage.filter == STAGE_FILTER::none && stage.decimation && stage.gain)
            tell("423", error, named + " decimates and has a gain but no filter: give the filter it decimates with");
        // 414: a zero at 0 Hz makes the stage 0 there, where no gain can be stated.
        if (stage.filter == STAGE_FILTER::poles_zeros &&
            std::any_of(stage.poles_zeros.zeros.begin(), stage.poles_zeros.zeros.end(),
                        [](const std::complex<double>& zero) { return zero == 0.0; })) {
            if (stage.gain && stage.gain->frequency == 0)
                tell("414", error, named + " has a zero at the origin and its StageGain at 0 Hz, where it is 0");
            if (response.sensitivity && response.sensitivity->frequency == 0)
                tell("414", error, named + " has a zero at the origin and the InstrumentSensitivity is at 0 Hz, where the chain is 0");
        }
        // When both are missing this names the Decimation, as 413 has already told of the gain.
        if (digital_stage(stage) && (!stage.decimation || !stage.gain))
            tell("404", error, named + " is digital and has no " + (stage.decimation ? "StageGain" : "Decimation"));
        if (stage.decimation) {
            // The first decimation has nothing before it to agree with. After one that gives 200
            // Hz the next must take 200 Hz, within 0.0001 Hz; stages without a decimation between
            // them leave the rate as it is.
            if (previous_decimation &&
                std::fabs(stage.decimation->input_sample_rate - previous_decimation->output_sample_rate()) > 1e-4)
                tell("422", error,
                     named + " decimates from " + number_text(stage.decimation->input_sample_rate) +
                         " Hz, the stage before gives " + number_text(previous_decimation->output_sample_rate()) +
                         " Hz");
            // Has to follow the comparison above, or the stage would be compared with its own
            // output.
            previous_decimation = &*stage.decimation;
        }
        if (stage.gain) {
            gain_product *= stage.gain->value;
            // One gain at another frequency is enough to rule out the plain product, since a
            // filter's gain can differ between the two frequencies.
            if (!response.sensitivity || stage.gain->frequency != response.sensitivity->frequency)
                gains_at_sensitivity = false;
        } else {
            // A stage without a gain leaves the product incomplete, so it must not be held against
            // the sensitivity.
            gains_at_sensitivity = false;
        }

        // R5: an analog filter's complex poles and zeros come in conjugate
        // pairs (a lost sign leaves one alone), and no pole lies in the
        // right half-plane (one there makes the filter unstable).
        if (stage.filter == STAGE_FILTER::poles_zeros && stage.poles_zeros.transfer != TRANSFER_FUNCTION::digital) {
            // Gives back the first root without a partner, or nothing when all have one. A real
            // root is its own conjugate and is skipped; -4.4 + 4.4i needs a -4.4 - 4.4i in the
            // same list.
            const auto unpaired = [](const std::vector<std::complex<double>>& roots) -> std::optional<std::complex<double>> {
                for (const std::complex<double>& root : roots) {
                    if (root.imag() == 0) continue;
                    // Relative to the size of the root, so that partners rounded a little
                    // differently still match, for small roots as for large ones.
                    const double tolerance = 1e-6 * std::abs(root);
                    const bool paired = std::any_of(roots.begin(), roots.end(), [&](const std::complex<double>& other) {
                        return std::abs(other - std::conj(root)) <= tolerance;
                    });
                    if (!paired) return root;
                }
                return std::nullopt;
            };
            const auto root_text = [](const std::complex<double>& root) {
                // The sign of the imaginary part is written as the operator, with the magnitude
                // after it: -4.4 - 4.4i, not -4.4 + -4.4i.
                return number_text(root.real()) + (root.imag() < 0 ? " - " : " + ") + number_text(std::fabs(root.imag())) + "i";
            };
            // Poles and zeros go through the same test one list after the other, giving at most
            // one finding each.
            for (const auto& [roots, what] : {std::pair{&stage.poles_zeros.poles, "pole"}, std::pair{&stage.poles_zeros.zeros, "zero"}})
                if (const auto alone = unpaired(*roots))
                    tell("R5", error,
                         named + ": the " + what + " " + root_text(*alone) + " has no conjugate, " +
                             root_text(std::conj(*alone)) + ": a sign is lost, and the response is not that of a real filter");
            for (const std::complex<double>& pole : stage.poles_zeros.poles)
                if (pole.real() > 0) {
                    tell("R5", error,
                         named + ": the pole " + root_text(pole) +
                             " is not in the left half-plane: the filter would be unstable; its real part's sign is lost");
                    // One such pole is enough to make the filter unstable, so the rest are not
                    // listed. A pole on the axis itself, with real part 0, is not reported.
                    break;
                }
        }

        // R3: A0 makes the poles and zeros 1 at their normalisation frequency.
        if (stage.filter == STAGE_FILTER::poles_zeros) {
            // Can be without a value, in which case there is nothing to compare with and the check
            // is passed over.
            const std::optional<double> expected = expected_normalization_factor(stage);
            const double given = stage.poles_zeros.normalization_factor;
            // The factor may be 2 % off. The quotient in the message is the size the poles and
            // zeros get with the factor as given: 2 given where 4 is expected makes them 0.5
            // instead of 1.
            if (expected && !relatively_equal(given, *expected, 0.02))
                tell("R3", error,
                     named + ": NormalizationFactor " + number_text(given) + " makes the poles and zeros " +
                         number_text(std::fabs(given / *expected)) + " at " +
                         number_text(stage.poles_zeros.normalization_frequency) + " Hz, not 1 (it would be " +
                         number_text(*expected) +
                         "); a factor of 2π to a power says poles in Hz were given as RADIANS/SECOND or the "
                         "other way round");
        }
        // R4: a FIR (or a digital numerator-only filter) sums to 1.
        std::vector<double> taps;
        // Uses taps() and not the stored coefficients of the stage, so that the sum is taken over
        // the list that method gives.
        if (stage.filter == STAGE_FILTER::fir) taps = stage.fir.taps();
        // With denominators the gain at 0 Hz would not be the sum of the numerators alone, so such
        // a stage leaves the list empty and is not checked.
        if (stage.filter == STAGE_FILTER::coefficients &&
            stage.coefficients.transfer == COEFFICIENTS_TRANSFER::digital && stage.coefficients.denominators.empty())
            taps = stage.coefficients.numerators;
        if (!taps.empty()) {
            double sum = 0;
            for (const double tap : taps) sum += tap;
            // At 0 Hz each coefficient counts with its full value, so their sum is the filter's
            // gain there. A sum of 0.99 passes, 0.97 is reported.
            if (std::fabs(sum - 1) > 0.02)
                tell("R4", warning,
                     named + ": its " + std::to_string(taps.size()) + " coefficients sum to " + number_text(sum) +
                         ", not 1: its gain at 0 Hz is not its StageGain (evalresp renormalises it)");
        }
    }

    // 421: the last decimation gives the channel's SampleRate.
    if (channel.sample_rate && previous_decimation &&
        std::fabs(previous_decimation->output_sample_rate() - *channel.sample_rate) > 1e-4)
        tell("421", error,
             "the last decimation gives " + number_text(previous_decimation->output_sample_rate()) +
                 " Hz, the channel's SampleRate is " + number_text(*channel.sample_rate) + " Hz");

    // 412 / R2: the stated sensitivity against the stages.
    if (response.sensitivity && response.sensitivity->value > 0) {
        // Above 0 by the test before, so the quotients in both messages can be formed.
        const double stated = response.sensitivity->value;
        if (gains_at_sensitivity) {
            // Gains of 1500 and 400000 multiply to 600000000. A stated 650000000 differs by
            // 50000000, more than 5 % of it (32500000), and the message ends in "-7.69 %". At 5 %
            // or less the two count as the same.
            if (!relatively_equal(gain_product, stated, 0.05))
                tell("412", error,
                     "InstrumentSensitivity " + number_text(stated) + " is not the product of the stage gains, " +
                         number_text(gain_product) + " (" + percent_text(gain_product / stated - 1) + ")");
        } else if (const std::optional<double> computed = computed_sensitivity(response)) {
            // Reached when the gains are stated at other frequencies or one is missing, so the
            // value is computed from the stages instead. If none can be computed, nothing is
            // reported.
            if (!relatively_equal(*computed, stated, 0.05))
                tell("R2", error,
                     "InstrumentSensitivity " + number_text(stated) + " at " +
                         number_text(response.sensitivity->frequency) + " Hz; the stages there give " +
                         number_text(*computed) + " (" + percent_text(*computed / stated - 1) +
                         "): a stage gain or the sensitivity is wrong");
        }
    }
}

// D6 and D7: codes and dates meant for tests and templates.
constexpr int64_t day_us = 86400000000LL;

// Any time on the first day of 1970 counts, not just midnight. A node without a start is no
// placeholder; check_epoch deals with it.
bool placeholder_start(const METADATA_NODE& node) { return node.start_us && *node.start_us >= 0 && *node.start_us < day_us; }

// Goes down from networks to stations to channels and checks each against its parent, its earlier
// siblings and its own contents. A finding at one level does not stop the levels below, so one run
// reports them all.
void check_metadata_alone(const STATION_METADATA& metadata, REPORT& report) {
    for (std::size_t n = 0; n < metadata.networks.size(); ++n) {
        const METADATA_NETWORK& network = metadata.networks[n];
        if (!all_of_class(network.code, 1, 2))
            report.about_network(network, "101", error,
                                 "network code '" + network.code + "' is not 1 or 2 letters and digits");
        // A network may go without a startDate; only an end that is not after the start is
        // reported for it.
        check_epoch(network, false, [&](const std::string& what) {
            report.about_network(network, "110", error, "network " + network.code + ": " + what);
        });
        if (network.code == "XX")
            report.about_network(network, "D6", warning,
                                 "network XX is for tests and examples: data under it should never be "
                                 "distributed; register a temporary network code with FDSN before submitting");
        if (placeholder_start(network))
            report.about_network(network, "D7", error,
                                 "startDate 1970-01-01, the Nominal Response Library's placeholder: give the "
                                 "network's real start");

        for (std::size_t s = 0; s < network.stations.size(); ++s) {
            const METADATA_STATION& station = network.stations[s];
            // Fixes network and station for the findings of this level; tell_channel further down
            // does the same for a channel.
            const auto tell = [&](const std::string& rule, FINDING_TYPE type, const std::string& message) {
                report.about_station(network, station, rule, type, message);
            };
            if (!all_of_class(station.code, 1, 5))
                tell("201", error, "station code '" + station.code + "' is not 1 to 5 letters and digits");
            check_epoch(station, true, [&](const std::string& what) { tell("210", error, what); });
            // A station code may appear several times, once for each epoch, as long as the epochs
            // do not overlap. Looking only at earlier entries takes each pair once, and the later
            // one gets the finding.
            for (std::size_t other = 0; other < s; ++other)
                if (network.stations[other].code == station.code && epochs_overlap(network.stations[other], station))
                    tell("111", error, "this epoch of " + station.code + " overlaps an earlier one");
            if (!encloses(network, station))
                tell("112", error, "the station's epoch is not within network " + network.code + "'s");
            if (!station.latitude || !station.longitude)
                tell("C1", error,
                     "no Latitude and Longitude: clients (ObsPy's readers) fail on the whole document; give them");
            else if (*station.latitude == 0 && *station.longitude == 0)
                tell("C1", error, "Latitude and Longitude 0/0, a placeholder: give where the station stood");
            // One finding even if both the code and the date are placeholders; the message then
            // names the code.
            if (station.code == "YY" || placeholder_start(station))
                tell("D7", error,
                     std::string(station.code == "YY" ? "station code YY" : "startDate 1970-01-01") +
                         ", a placeholder of the Nominal Response Library: give the station's own");
            // Called once for the station and not for each channel, because it goes through the
            // pairs of channels itself.
            check_horizontals(network, station, report);

            for (std::size_t c = 0; c < station.channels.size(); ++c) {
                const METADATA_CHANNEL& channel = station.channels[c];
                const auto tell_channel = [&](const std::string& rule, FINDING_TYPE type, const std::string& message) {
                    report.about_channel(network, station, channel, rule, type, message);
                };
                if (!all_of_class(channel.code, 3, 3))
                    tell_channel("301", error, "channel code '" + channel.code + "' is not 3 letters and digits");
                // The lower limit of 0 lets the empty location code pass.
                if (!all_of_class(channel.location_code, 0, 2))
                    tell_channel("302", error,
                                 "location code '" + channel.location_code + "' is not up to 2 letters and digits");
                check_epoch(channel, true, [&](const std::string& what) { tell_channel("310", error, what); });
                for (std::size_t other = 0; other < c; ++other) {
                    const METADATA_CHANNEL& earlier = station.channels[other];
                    // The location is part of what makes a channel: HHZ at 00 and HHZ at 10 may
                    // run at the same time. Each earlier epoch that overlaps gives its own
                    // finding.
                    if (earlier.code == channel.code && earlier.location_code == channel.location_code &&
                        epochs_overlap(earlier, channel))
                        tell_channel("211", error, "this epoch overlaps an earlier one of the same channel");
                }
                if (!encloses(station, channel))
                    tell_channel("212", error, "the channel's epoch is not within station " + station.code + "'s");
                if (channel.code == "ZZZ" || placeholder_start(channel))
                    tell_channel("D7", error,
                                 std::string(channel.code == "ZZZ" ? "channel code ZZZ" : "startDate 1970-01-01") +
                                     ", a placeholder of the Nominal Response Library: give the channel's own");
                // Called for each channel; these three decide for themselves, by code and type,
                // which channels they apply to, so nothing is filtered here.
                check_channel_place(network, station, channel, report);
                check_orientation(network, station, channel, report);
                check_response(network, station, channel, report);
            }
        }
    }
}

}  // namespace

std::vector<FINDING> check_metadata(const std::vector<DATA_CHANNEL>& data, const STATION_METADATA& metadata,
                                    const streams::NAME_OPTIONS& names) {
    REPORT report;
    // Findings come out in the order they are made: those about the data first, then those about
    // the metadata by themselves. Neither check reads what the other reported.
    check_data(data, metadata, names, report);
    check_metadata_alone(metadata, report);
    // findings() gives a reference to the member, so without the move the list would be copied;
    // report is not used again.
    return std::move(report.findings());
}

}  // namespace vesk::metadata
