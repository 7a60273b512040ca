// SEED names of the streams a recording holds: network, station, location
// and channel codes, their defaults and their limits.
#pragma once

#include <string>

namespace vesk::mseed {

// The default station code of a recording: its file name before the
// extension, upper-cased, letters and digits only, at most 5 characters.
// Empty when nothing of the name is left.
std::string station_from_path(const std::string& path);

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

}  // namespace vesk::mseed
