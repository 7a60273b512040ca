// A channel's response for its day, from the station metadata.
#include "qc_responses.h"

#include <array>
#include <cctype>
#include <utility>

#include "response.h"
#include "sample_times.h"

namespace vesk::qc {

// Finds a channel's response for a day and scales it to counts per metre, whatever length unit the
// metadata uses. ground_motion_of reads a unit as a length followed by a time part.
// metadata_responses returns a function that looks up the channel, turns away unusable responses
// and units that are no ground motion, and pairs the scaled response with the differentiations
// left to reach acceleration.
std::optional<GROUND_MOTION> ground_motion_of(const std::string& unit) {
    std::string u;
    for (const char c : unit)
        if (c != ' ') u += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::array<std::pair<const char*, double>, 7> lengths = {
        {{"meters", 1}, {"meter", 1}, {"m", 1}, {"cm", 1e-2}, {"mm", 1e-3}, {"um", 1e-6}, {"nm", 1e-9}}};
    static const std::array<std::pair<const char*, int>, 11> per_time = {
        {{"", 2}, {"/s", 1}, {"/sec", 1}, {"/s**2", 0}, {"/s^2", 0}, {"/s2", 0}, {"/s/s", 0}, {"/sec**2", 0},
         {"/sec^2", 0}, {"/sec2", 0}, {"/sec/sec", 0}}};
    for (const auto& [length, metres] : lengths) {
        const std::string head = length;
        if (u.compare(0, head.size(), head) != 0) continue;
        // A short head can match a longer unit, so the whole tail must match too and the order of
        // the table does not matter: "mm/s" leaves "m/s" after "m", which is no time part, then
        // "/s" after "mm".
        const std::string tail = u.substr(head.size());
        for (const auto& [time, differentiations] : per_time)
            if (tail == time) return GROUND_MOTION{differentiations, metres};
    }
    return std::nullopt;
}

RESPONSE_OF metadata_responses(const metadata::STATION_METADATA& metadata) {
    return [&metadata](const streams::STREAM_NAME& name, int64_t day) -> std::optional<PSD_RESPONSE> {
        const auto found = metadata.find(name.network, name.station, name.location, name.channel,
                                         day * streams::day_us + streams::day_us / 2);
        if (found.channel == nullptr || !found.channel->response || !found.channel->response->usable()) return std::nullopt;
        const metadata::RESPONSE& response = *found.channel->response;
        const std::optional<GROUND_MOTION> motion = ground_motion_of(response.sensitivity->input_units.name);
        if (!motion) return std::nullopt;
        // Counts per nanometre are 1e9 counts per metre.
        const double per_metre = 1 / motion->metres;
        // The inner function refers to the metadata's own response, so it too is valid only while
        // the metadata lives.
        return PSD_RESPONSE{[&response, per_metre](double hz) { return metadata::response_at(response, hz) * per_metre; },
                            motion->differentiations};
    };
}

}  // namespace vesk::qc
