// Change hints from inotify on Linux; none elsewhere.
#include "change_watch.h"

#include <chrono>
#include <thread>

#if defined(__linux__)
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace vesk::index {

#if defined(__linux__)

namespace {

constexpr uint32_t watched_events = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                    IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string joined(const std::string& folder, const char* name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace

CHANGE_WATCH::CHANGE_WATCH() : handle_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

CHANGE_WATCH::~CHANGE_WATCH() {
    if (handle_ >= 0) close(handle_);
}

bool CHANGE_WATCH::watch(const std::string& folder) {
    if (handle_ < 0) return false;
    if (watching(folder)) return true;
    const int watch = inotify_add_watch(handle_, folder.c_str(), watched_events);
    if (watch < 0) return false;
    // One folder reached under two spellings keeps the first.
    if (folder_of_.count(watch) != 0) return true;
    folder_of_[watch] = folder;
    watched_.insert(folder);
    return true;
}

CHANGE_HINTS CHANGE_WATCH::wait(int timeout_ms) {
    CHANGE_HINTS hints;
    if (handle_ < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        return hints;
    }
    pollfd ready{handle_, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) <= 0) return hints;
    alignas(inotify_event) char buffer[64 * 1024];
    while (true) {
        const ssize_t length = read(handle_, buffer, sizeof buffer);
        if (length <= 0) break;
        for (ssize_t at = 0; at < length;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof(inotify_event);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                hints.overflow = true;
                continue;
            }
            const auto folder = folder_of_.find(event.wd);
            if (folder == folder_of_.end()) continue;
            if ((event.mask & IN_IGNORED) != 0) {
                // The folder went, or was moved: its watch is gone too.
                hints.folders.insert(folder->second);
                watched_.erase(folder->second);
                folder_of_.erase(folder);
                continue;
            }
            if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0 || event.len == 0) {
                hints.folders.insert(folder->second);
                continue;
            }
            const std::string path = joined(folder->second, name);
            if ((event.mask & IN_ISDIR) != 0) hints.folders.insert(path);
            else hints.files.insert(path);
        }
    }
    return hints;
}

#else

CHANGE_WATCH::CHANGE_WATCH() = default;
CHANGE_WATCH::~CHANGE_WATCH() = default;

bool CHANGE_WATCH::watch(const std::string&) { return false; }

CHANGE_HINTS CHANGE_WATCH::wait(int timeout_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
    return {};
}

#endif

}  // namespace vesk::index
