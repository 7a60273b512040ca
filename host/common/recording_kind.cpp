// Telling recordings from other files under the file filter.
#include "recording_kind.h"

#include "recording/file_access.h"

namespace vesk::tool {

bool is_miniseed_start(const uint8_t* bytes, std::size_t count) {
    if (count >= 3 && bytes[0] == 'M' && bytes[1] == 'S' && bytes[2] == 3) return true;
    if (count < 48) return false;
    // Sequence number: six digits, spaces or zero bytes, at least one digit.
    bool digit = false;
    for (int i = 0; i < 6; ++i) {
        const uint8_t c = bytes[i];
        if (c >= '0' && c <= '9') digit = true;
        else if (c != ' ' && c != 0) return false;
    }
    const uint8_t quality = bytes[6];
    if (!digit || (quality != 'D' && quality != 'R' && quality != 'Q' && quality != 'M')) return false;
    if (bytes[7] != ' ' && bytes[7] != 0) return false;
    // The start time's day, hour, minute and second, in either byte order.
    const auto field = [bytes](int at, bool big) {
        return big ? (bytes[at] << 8) | bytes[at + 1] : (bytes[at + 1] << 8) | bytes[at];
    };
    for (const bool big : {true, false}) {
        const int year = field(20, big), day = field(22, big);
        if (year >= 1900 && year <= 2500 && day >= 1 && day <= 366 && bytes[24] <= 23 && bytes[25] <= 59 &&
            bytes[26] <= 60)
            return true;
    }
    return false;
}

std::string not_a_recording_text(const uint8_t* bytes, std::size_t count) {
    return is_miniseed_start(bytes, count) ? "not a recording: a miniSEED file" : "not a recording";
}

std::string not_a_recording_text(const std::string& path) {
    RECORDING_FILE file;
    uint8_t bytes[64] = {};
    std::size_t count = 0;
    if (file.open(path, REACH::whole_file)) {
        count = static_cast<std::size_t>(file.size() < 64 ? file.size() : 64);
        if (!file.read_at(1, bytes, count)) count = 0;
    }
    return not_a_recording_text(bytes, count);
}

}  // namespace vesk::tool
