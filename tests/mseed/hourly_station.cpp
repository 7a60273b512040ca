// The long station of the windowed reads' tests.
#include "mseed/hourly_station.h"

#include <bit>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "recording_writer.h"

namespace vesk::testing {

// The sum is taken in unsigned 64-bit arithmetic, where overflow wraps instead of being undefined,
// and the remainder is shifted into -8388608 to 8388607, the signed 24-bit range. Time counts in
// whole milliseconds. For example, time 0, channel 0, frame 1 gives 69069 - 8388608 = -8319539.
int32_t hourly_sample(int64_t time_us, int channel, int64_t frame) {
    const uint64_t mixed = static_cast<uint64_t>(time_us / 1000) * 2654435761u + static_cast<uint64_t>(channel) * 40503u +
                           static_cast<uint64_t>(frame) * 69069u;
    return static_cast<int32_t>(mixed % 16777216u) - 8388608;
}

std::vector<std::string> write_hourly_station(const std::string& root, const HOURLY_STATION& station) {
    const int64_t minute_ns = int64_t{60} * 1000000000;
    const int channels = std::popcount(station.mask);
    std::vector<std::string> paths;
    for (int number = 1; number <= station.files; ++number) {
        // Skipping the number keeps the later names and times in place, but the answered paths
        // close up: of 48 files 47 are written, and paths[24] is file 26.
        if (station.irregular && number == 25) continue;
        std::vector<BLOCK> blocks;
        for (int minute = 0; minute < 60; ++minute) {
            const int64_t time_ns = station.start_ns + (int64_t{number - 1} * 60 + minute) * minute_ns;
            BLOCK block;
            block.channel_mask = station.mask;
            block.sample_count = station.frames;
            const bool untimed = station.irregular && ((number == 10 && (minute == 20 || minute == 21)) ||
                                                       (number == 30 && minute < 2));
            // The samples below still follow from the real time_ns, so a time worked out for an
            // untimed block can be checked by its samples.
            block.time_ns = untimed ? 0 : time_ns;
            for (int32_t frame = 0; frame < station.frames; ++frame)
                for (int c = 0; c < channels; ++c) block.samples.push_back(hourly_sample(time_ns / 1000, c, frame));
            blocks.push_back(block);
        }
        std::vector<uint8_t> bytes = encode_recording(blocks);
        if (station.irregular && number == 40) bytes = cut(bytes, bytes.size() - 100);
        char name[32];
        std::snprintf(name, sizeof name, ".%03d", number);
        const std::string path = (std::filesystem::path(root) / (station.code + name)).string();
        if (!write_file(path, bytes)) throw std::runtime_error("cannot write " + path);
        paths.push_back(path);
    }
    return paths;
}

void rewrite_two_hours_later(const HOURLY_STATION& station, const std::string& path) {
    HOURLY_STATION later = station;
    // With one file the loop never reaches number 10, so no break occurs even where irregular is
    // set.
    later.files = 1;
    later.start_ns += int64_t{2} * hour_us * 1000;
    // A folder of its own keeps the new file from landing on one of the station's files before the
    // copy.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path() / "later";
    std::filesystem::create_directories(folder);
    const std::vector<std::string> written = write_hourly_station(folder.string(), later);
    std::filesystem::copy_file(written.front(), path, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove_all(folder);
}

int64_t bytes_read_so_far() {
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    // The key is read with its colon. A file that does not open or lacks the key ends the loop and
    // gives -1.
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

}  // namespace vesk::testing
