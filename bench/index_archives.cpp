// Writes the generated archives that bench/index_figures.sh times the index
// on, in one process rather than one vesk synth per file:
//
//   index_archives hours DIR START DAYS RATE NAME...
//       for each station NAME, DAYS days of hourly files from START (Unix
//       seconds, UTC), RATE samples a second on 3 channels, one folder per
//       day of the year: DIR/NAME/DDD/NAME.0HH
//   index_archives minutes DIR START FILES NAME...
//       for each station NAME, FILES (at most 1000) files of one minute
//       each (one block, 1 Hz, 3 channels) following each other from
//       START: DIR/NAME/NAME.000, NAME.001, ...
//
// Each file's modification time is set to the end of its data, as a
// recorder leaves it, so that the archive looks old to a server that
// watches recently written files. Prints how many files it wrote.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "recording_writer.h"

namespace {

constexpr int64_t second_ns = 1000000000;

// Writes one recording of `minutes` blocks and gives it the time of its
// last sample as modification time.
bool write_one(const std::filesystem::path& path, int64_t start_s, int32_t minutes, int32_t rate, uint32_t seed) {
    vesk::SYNTH synth;
    synth.channel_mask = 0x07;
    synth.rate = rate;
    synth.minutes = minutes;
    synth.start_ns = start_s * second_ns;
    synth.seed = seed;
    if (!vesk::write_synthetic(path.string(), synth)) {
        std::fprintf(stderr, "index_archives: cannot write %s\n", path.c_str());
        return false;
    }
    const timespec end = {static_cast<time_t>(start_s + int64_t{60} * minutes), 0};
    const timespec times[2] = {end, end};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        std::fprintf(stderr, "index_archives: cannot set the time of %s\n", path.c_str());
        return false;
    }
    return true;
}

std::string three_digits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%03d", value);
    return text;
}

int usage() {
    std::fprintf(stderr,
                 "usage: index_archives hours DIR START DAYS RATE NAME...\n"
                 "       index_archives minutes DIR START FILES NAME...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) return usage();
    const std::string mode = argv[1];
    const std::filesystem::path root = argv[2];
    const int64_t start_s = std::stoll(argv[3]);
    const std::vector<std::string> names(argv + (mode == "hours" ? 6 : 5), argv + argc);
    long long written = 0;
    uint32_t seed = 1;
    if (mode == "hours") {
        const int days = std::stoi(argv[4]);
        const int rate = std::stoi(argv[5]);
        if (days < 1 || rate < 1) return usage();
        for (const std::string& name : names) {
            for (int day = 0; day < days; ++day) {
                const int64_t day_s = start_s + int64_t{86400} * day;
                const time_t day_time = static_cast<time_t>(day_s);
                std::tm utc{};
                gmtime_r(&day_time, &utc);
                const std::filesystem::path folder = root / name / three_digits(utc.tm_yday + 1);
                std::filesystem::create_directories(folder);
                for (int hour = 0; hour < 24; ++hour, ++written)
                    if (!write_one(folder / (name + "." + three_digits(hour)), day_s + int64_t{3600} * hour, 60, rate,
                                   seed++))
                        return 1;
            }
        }
    } else if (mode == "minutes") {
        const int files = std::stoi(argv[4]);
        if (files < 1 || files > 1000) return usage();
        for (const std::string& name : names) {
            const std::filesystem::path folder = root / name;
            std::filesystem::create_directories(folder);
            for (int file = 0; file < files; ++file, ++written)
                if (!write_one(folder / (name + "." + three_digits(file)), start_s + int64_t{60} * file, 1, 1, seed++))
                    return 1;
        }
    } else {
        return usage();
    }
    std::printf("%lld files\n", written);
    return 0;
}
