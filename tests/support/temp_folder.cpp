// Temporary folders for tests.
#include "support/temp_folder.h"

#include <atomic>
#include <chrono>
#include <stdexcept>

#include "recording_writer.h"

namespace vesk::testing {

// Makes a uniquely named folder, fills it on request and deletes it with the object; the clock
// stamp and a process-wide atomic counter form the name.
TEMP_FOLDER::TEMP_FOLDER() {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = std::filesystem::temp_directory_path() /
                ("vesk-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        // False means the folder already exists, so the next attempt takes a new counter value.
        if (std::filesystem::create_directory(path_)) return;
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TEMP_FOLDER::~TEMP_FOLDER() {
    std::error_code ignored;
    // The error_code overload reports failures without throwing from the destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::string TEMP_FOLDER::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string full = (path_ / name).string();
    if (!write_file(full, bytes)) throw std::runtime_error("cannot write " + full);
    return full;
}

}  // namespace vesk::testing
