// SEED names and their defaults.
#include "seed_names.h"

#include <filesystem>

namespace vesk::streams {

// Drops the folders and the last extension, then leaves the cleaning to station_code_from, so that
// names from paths and from folders follow the same rules. "rec/st-01.x.dat" has the stem
// "st-01.x" and gives "ST01X". stream_name falls back on this when no station was given and turns
// an empty answer into an error.
std::string station_from_path(const std::string& path) {
    return station_code_from(std::filesystem::path(path).stem().string());
}

// Letters and digits are tested as plain ASCII ranges, so the result does not depend on the locale
// and the bytes of accented letters are dropped.
std::string station_code_from(const std::string& name) {
    std::string code;
    for (char c : name) {
        // The limit counts characters kept, not characters read: "a--b--c--d--e--f" still gives
        // "ABCDE".
        if (code.size() == 5) break;
        if (c >= 'a' && c <= 'z') code += static_cast<char>(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) code += c;
    }
    return code;
}

// The first threshold met from the top wins, so the order of the tests matters: 100 Hz fails the
// test for 250 and stops at 80, giving H.
char band_code(double rate_hz) {
    if (rate_hz >= 5000) return 'J';
    if (rate_hz >= 1000) return 'F';
    if (rate_hz >= 250) return 'C';
    if (rate_hz >= 80) return 'H';
    if (rate_hz >= 10) return 'B';
    // Strictly above, so that exactly 1 Hz falls through to L; 60 samples in a 60 s block divide
    // to exactly 1.
    if (rate_hz > 1) return 'M';
    if (rate_hz == 1) return 'L';
    if (rate_hz >= 0.1) return 'V';
    return 'U';
}

// The number becomes one character by adding it to '0', so it has to be a single digit.
std::string default_channel_code(double rate_hz, int number) {
    return std::string{band_code(rate_hz), 'H', static_cast<char>('0' + number)};
}

bool valid_code(CODE kind, const std::string& code) {
    for (char c : code)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    // An empty code passes the loop above, so these lengths alone decide about it: it is valid as
    // a location and refused for the other kinds.
    switch (kind) {
        case CODE::network: return code.size() >= 1 && code.size() <= 2;
        case CODE::station: return code.size() >= 1 && code.size() <= 5;
        case CODE::location: return code.size() <= 2;
        case CODE::channel: return code.size() >= 1 && code.size() <= 3;
    }
    return false;
}

const char* code_name(CODE kind) {
    switch (kind) {
        case CODE::network: return "network";
        case CODE::station: return "station";
        case CODE::location: return "location";
        case CODE::channel: return "channel";
    }
    return "code";
}

// Stops at the first bad code, in the order network, station, location, channels. A station that
// was not given is skipped, while one given as an empty text is refused.
std::string check_names(const NAME_OPTIONS& names) {
    const auto bad = [](const char* option, CODE kind, const std::string& code) {
        return std::string(option) + ": '" + code + "' is not a " + code_name(kind) +
               " code (upper-case letters and digits, " +
               (kind == CODE::network    ? "1 to 2"
                : kind == CODE::station  ? "1 to 5"
                : kind == CODE::location ? "up to 2"
                                         : "1 to 3") +
               " characters)";
    };
    if (!valid_code(CODE::network, names.network)) return bad("--network", CODE::network, names.network);
    if (names.station && !valid_code(CODE::station, *names.station))
        return bad("--station", CODE::station, *names.station);
    if (!valid_code(CODE::location, names.location)) return bad("--location", CODE::location, names.location);
    for (const std::string& channel : names.channels)
        if (!valid_code(CODE::channel, channel)) return bad("--channels", CODE::channel, channel);
    return "";
}

// Fills `name` as it goes, so after a false answer it may hold some of the codes and must not be
// used. The codes given by the user are taken as they are; check_names has to have passed them
// before.
bool stream_name(const NAME_OPTIONS& names, const std::string& path, double rate_hz, int channels,
                 int number, STREAM_NAME& name, std::string& error) {
    name.network = names.network;
    name.location = names.location;
    name.station = names.station ? *names.station : station_from_path(path);
    if (name.station.empty()) {
        error = path + ": no station code can be made from the file's name; give --station";
        return false;
    }
    // This test keeps the index number - 1 below within the list, as long as number lies in 1 to
    // channels.
    if (!names.channels.empty() && static_cast<int>(names.channels.size()) != channels) {
        error = path + ": --channels gives " + std::to_string(names.channels.size()) +
                " codes for " + std::to_string(channels) + " channels";
        return false;
    }
    name.channel = names.channels.empty() ? default_channel_code(rate_hz, number) : names.channels[number - 1];
    return true;
}

}  // namespace vesk::streams
