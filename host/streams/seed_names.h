// SEED names of the streams a recording holds: network, station, location
// and channel codes, their defaults and their limits.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vesk::streams {

// The default station code of a recording: its file name before the
// extension, upper-cased, letters and digits only, at most 5 characters.
// Empty when nothing of the name is left.
std::string station_from_path(const std::string& path);

// A station code made from a name (a folder's, say) as from a file's stem.
std::string station_code_from(const std::string& name);

// The FDSN band code of a sample rate in hertz, for broadband instruments:
// J from 5000 Hz, F from 1000, C from 250, H from 80, B from 10, M above 1,
// L at 1, V from 0.1, U below that.
char band_code(double rate_hz);

// The default channel code of channel `number` (1 to 8) at a sample rate:
// band code, instrument H, the number as orientation ("HH1" at 100 Hz).
std::string default_channel_code(double rate_hz, int number);

enum class CODE { network, station, location, channel };

// Whether a code keeps SEED's limits: upper-case letters and digits, 1 to 2
// characters for a network, 1 to 5 for a station, up to 2 for a location
// (empty is the usual), 1 to 3 for a channel.
bool valid_code(CODE kind, const std::string& code);

// "network", "station", ...: for messages.
const char* code_name(CODE kind);

// The names a user gives for the streams of a run; what is not given takes
// its default.
struct NAME_OPTIONS {
    std::string network = "XX";          // unregistered temporary networks
    std::optional<std::string> station;  // default: from each file's name
    std::string location;                // default: empty
    std::vector<std::string> channels;   // one per channel; default: from the rate
};

struct STREAM_NAME {
    std::string network, station, location, channel;

    // "XX.STA..HH1"
    std::string text() const { return network + "." + station + "." + location + "." + channel; }
};

// Empty when every code given keeps SEED's limits; otherwise a message
// naming the bad code ("--channels: HHZZ is not a channel code ...").
std::string check_names(const NAME_OPTIONS& names);

// The name of channel `number` (1-based) of the recording at `path`, whose
// blocks hold `channels` channels at `rate_hz`. False, with `error` set,
// when the station cannot be made from the file's name or --channels does
// not give one code per channel.
bool stream_name(const NAME_OPTIONS& names, const std::string& path, double rate_hz, int channels,
                 int number, STREAM_NAME& name, std::string& error);

}  // namespace vesk::streams
