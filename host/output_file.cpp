// Outputs under temporary names of their own, put in place without replacing.
#include "output_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include "system_path.h"
#else
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#endif

namespace vesk::tool {

namespace fs = std::filesystem;

namespace {

// Writes an output under a temporary name and moves it to the final one once it is closed.
// create() opens the temporary file, the caller writes to stream(), and put_in_place() closes and
// renames it; it uses stream_ unchecked, so a successful create() must come first. discard()
// clears up after failures and also runs from the destructor. Apart from that, a SIGINT handler
// sets one flag for the whole process, which interrupted() reads.
volatile std::sig_atomic_t interrupt_seen = 0;

// Only stores to a volatile sig_atomic_t, which a signal handler is allowed to do; stopping is
// left to code that polls interrupted().
void on_interrupt(int) { interrupt_seen = 1; }

// Opens a new file for writing; fails (EEXIST) when the name is taken.
std::FILE* create_exclusively(const fs::path& path) {
#if defined(_WIN32)
    // _O_BINARY keeps newline bytes as written, and _O_NOINHERIT keeps child processes from
    // holding the file open.
    const int descriptor =
        _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (descriptor < 0) return nullptr;
    std::FILE* stream = _fdopen(descriptor, "wb");
    if (stream == nullptr) _close(descriptor);
#else
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) return nullptr;
    std::FILE* stream = fdopen(descriptor, "wb");
    if (stream == nullptr) ::close(descriptor);
#endif
    return stream;
}


int process_number() {
#if defined(_WIN32)
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

}  // namespace

// The source is left with no stream and an empty temporary path, so its destructor removes
// nothing.
OUTPUT_FILE::OUTPUT_FILE(OUTPUT_FILE&& other) noexcept
    : stream_(std::exchange(other.stream_, nullptr)),
      final_path_(std::move(other.final_path_)),
      temporary_path_(std::exchange(other.temporary_path_, {})) {}

OUTPUT_FILE& OUTPUT_FILE::operator=(OUTPUT_FILE&& other) noexcept {
    if (this != &other) {
        // An unfinished file of this object is removed before its members are overwritten.
        discard();
        stream_ = std::exchange(other.stream_, nullptr);
        final_path_ = std::move(other.final_path_);
        temporary_path_ = std::exchange(other.temporary_path_, {});
    }
    return *this;
}

bool OUTPUT_FILE::create(const fs::path& final_path, std::string& error) {
    discard();
    static std::atomic<unsigned> counter{0};
    final_path_ = final_path;
    // The process number keeps runs apart, the counter outputs of one run;
    // a name left by a run that was killed is stepped over.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        fs::path candidate = final_path;
        // For "day.png" in process 4711 the first name is "day.png.4711-1.part".
        candidate += "." + std::to_string(process_number()) + "-" + std::to_string(++counter) + ".part";
        errno = 0;
        stream_ = create_exclusively(candidate);
        if (stream_ != nullptr) {
            temporary_path_ = candidate;
            return true;
        }
        // Only a taken name is worth another try; other errors would come back each time.
        if (errno != EEXIST) break;
    }
    error = errno != 0 ? std::strerror(errno) : "no free temporary name";
    return false;
}

OUTPUT_FILE::PLACING OUTPUT_FILE::put_in_place(bool replace, std::string& error) {
    const bool written = std::ferror(stream_) == 0;
    // Closed even after a write error, and checked, because buffered bytes may fail only now.
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!written || !closed) {
        error = std::strerror(errno);
        discard();
        return PLACING::failed;
    }
#if defined(_WIN32)
    if (MoveFileExW(temporary_path_.c_str(), final_path_.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        temporary_path_.clear();
        return PLACING::placed;
    }
    // Taken before discard(), whose own system calls could change it; errno is saved below for the
    // same reason.
    const DWORD code = GetLastError();
    discard();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return PLACING::exists;
    error = system_message(code);
    return PLACING::failed;
#else
    int result;
    bool linked = false;
    if (replace) {
        result = std::rename(temporary_path_.c_str(), final_path_.c_str());
    } else {
        // Check and rename are one step, so no other run can take the name in between.
        result = renameat2(AT_FDCWD, temporary_path_.c_str(), AT_FDCWD, final_path_.c_str(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
            // A file system without the no-replace rename: a hard link under
            // the final name is made only when the name is free.
            result = link(temporary_path_.c_str(), final_path_.c_str());
            linked = true;
        }
    }
    if (result == 0) {
        // After a link both names lead to the file, so the temporary path is kept for discard() to
        // remove.
        if (!linked) temporary_path_.clear();
        discard();  // the temporary name of a linked file
        return PLACING::placed;
    }
    const int code = errno;
    discard();
    if (code == EEXIST) return PLACING::exists;
    error = std::strerror(code);
    return PLACING::failed;
#endif
}

void OUTPUT_FILE::discard() {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_path_.empty()) {
        std::error_code ignored;
        // The overload that does not throw, since the destructor and the noexcept move assignment
        // come through here.
        fs::remove(temporary_path_, ignored);
        temporary_path_.clear();
    }
}

bool path_taken(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    // A path that cannot be examined counts as taken rather than free.
    return fs::exists(status) || (error && error != std::errc::no_such_file_or_directory);
}

INTERRUPT_CATCHER::INTERRUPT_CATCHER() {
    // Cleared before the handler is installed, so that an interrupt arriving just afterwards is
    // not lost.
    interrupt_seen = 0;
    previous_ = std::signal(SIGINT, on_interrupt);
}

// SIG_ERR means that installing failed and is no handler to put back.
INTERRUPT_CATCHER::~INTERRUPT_CATCHER() { std::signal(SIGINT, previous_ == SIG_ERR ? SIG_DFL : previous_); }

bool interrupted() { return interrupt_seen != 0; }

}  // namespace vesk::tool
