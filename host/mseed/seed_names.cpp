// SEED names and their defaults.
#include "seed_names.h"

#include <filesystem>

namespace vesk::mseed {

// Each file name character is tested before it is added, so "ab-12_north.dat" gives "AB12N": the
// dash and underscore are dropped and the loop stops at five characters.
std::string station_from_path(const std::string& path) {
    // stem() drops only the last extension, so "a.b.c" still contributes "AB".
    const std::string stem = std::filesystem::path(path).stem().string();
    std::string code;
    for (char c : stem) {
        if (code.size() == 5) break;
        if (c >= 'a' && c <= 'z') code += static_cast<char>(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) code += c;
    }
    return code;
}

char band_code(double rate_hz) {
    if (rate_hz >= 5000) return 'J';
    if (rate_hz >= 1000) return 'F';
    if (rate_hz >= 250) return 'C';
    if (rate_hz >= 80) return 'H';
    if (rate_hz >= 10) return 'B';
    if (rate_hz > 1) return 'M';
    // The exact comparison holds for whole-second sampling: 60 samples per 60 s divide to exactly
    // 1.0 and give L, while 61 give M and 59 give V.
    if (rate_hz == 1) return 'L';
    if (rate_hz >= 0.1) return 'V';
    return 'U';
}

std::string default_channel_code(double rate_hz, int number) {
    // The number becomes a single character, so it must stay a single digit.
    return std::string{band_code(rate_hz), 'H', static_cast<char>('0' + number)};
}

bool valid_code(CODE kind, const std::string& code) {
    for (char c : code)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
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

}  // namespace vesk::mseed
