// Change hints from inotify on Linux and ReadDirectoryChangesW on Windows.
#include "change_watch.h"

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <thread>

#if defined(_WIN32)
#include <windows.h>

#include "system_path.h"
#endif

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

// IN_ONLYDIR is no event but a condition: adding the watch fails when the path is not a folder.
// IN_MODIFY reports writes while the file is still open, IN_CLOSE_WRITE the moment its writer
// closes it.
constexpr uint32_t watched_events = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                    IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string joined(const std::string& folder, const char* name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace

// wait() reads until nothing is left, and IN_NONBLOCK is what ends that loop; a blocking read
// would hold it past its timeout. A failed init leaves -1, which the other methods test for.
CHANGE_WATCH::CHANGE_WATCH() : handle_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

bool CHANGE_WATCH::available() const { return handle_ >= 0; }

CHANGE_WATCH::~CHANGE_WATCH() {
    if (handle_ >= 0) close(handle_);
}

bool CHANGE_WATCH::watch(const std::string& folder) {
    if (handle_ < 0) return false;
    if (watching(folder)) return true;
    // For a folder already watched, inotify returns the same number again, which is how a second
    // spelling is recognised below. That spelling is not put in watched_, so watching() stays
    // false for it although watch() answers true.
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
        // Sleeping the full timeout keeps a caller that loops on wait() at its usual pace instead
        // of spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        return hints;
    }
    pollfd ready{handle_, POLLIN, 0};
    // A timeout (0) and a failed or interrupted poll (-1) both come back as no hints.
    if (poll(&ready, 1, timeout_ms) <= 0) return hints;
    alignas(inotify_event) char buffer[64 * 1024];
    while (true) {
        const ssize_t length = read(handle_, buffer, sizeof buffer);
        if (length <= 0) break;
        for (ssize_t at = 0; at < length;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof(inotify_event);
            // event.len counts the name with its zero padding, so it leads exactly to the next
            // record: with a 16-byte header and a len of 16, the next one starts 32 bytes on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            // The overflow event belongs to no watch, so it is tested before the folder lookup,
            // which would drop it.
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                hints.overflow = true;
                continue;
            }
            const auto folder = folder_of_.find(event.wd);
            if (folder == folder_of_.end()) continue;
            if ((event.mask & IN_IGNORED) != 0) {
                // The folder went, or was moved: its watch is gone too.
                hints.folders.insert(folder->second);
                // Forgetting the folder lets a later watch() add it afresh if it comes back. The
                // map entry is erased last because both lines above still read the name from it.
                watched_.erase(folder->second);
                folder_of_.erase(folder);
                continue;
            }
            // An event without a name concerns the watched folder itself, so there is no entry to
            // join to its path.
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

#elif defined(_WIN32)

namespace {

constexpr DWORD notify_filter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE |
                                FILE_NOTIFY_CHANGE_CREATION | FILE_NOTIFY_CHANGE_ATTRIBUTES;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Whether `path` is `folder` or lies under it, as spelt.
bool within(const std::string& path, const std::string& folder) {
    // The character after the prefix must be a separator, so C:\data2 is not within C:\data. A
    // folder that already ends in one, such as C:\, is covered by the last test.
    if (path == folder) return true;
    const std::size_t size = folder.size();
    return path.size() > size && path.compare(0, size, folder) == 0 &&
           (is_separator(path[size]) || (size > 0 && is_separator(folder.back())));
}

}  // namespace

// A folder tree with one read of its changes always pending; a buffer of
// 64 kB, which network shares also take.
struct CHANGE_WATCH::TREE {
    std::string folder;
    HANDLE handle = INVALID_HANDLE_VALUE;
    // While a read is pending the system writes into this structure and the buffer, so a tree must
    // stay at one address; trees_ therefore holds pointers.
    OVERLAPPED overlapped{};
    alignas(DWORD) char buffer[64 * 1024];

    ~TREE() {
        if (handle != INVALID_HANDLE_VALUE) {
            CancelIoEx(handle, &overlapped);
            DWORD ignored = 0;
            // Cancelling only asks for the end of the read. Waiting here (TRUE) makes sure the
            // system has let go of the buffer before its memory is freed, and the event is closed
            // only afterwards.
            GetOverlappedResult(handle, &overlapped, &ignored, TRUE);
            CloseHandle(handle);
        }
        if (overlapped.hEvent != nullptr) CloseHandle(overlapped.hEvent);
    }
    bool read() {
        // The event is a manual-reset one and stays signalled after a read completes, so it is
        // cleared before the next read starts.
        ResetEvent(overlapped.hEvent);
        return ReadDirectoryChangesW(handle, buffer, sizeof buffer, TRUE, notify_filter, nullptr, &overlapped,
                                     nullptr) != 0;
    }
};

CHANGE_WATCH::CHANGE_WATCH() = default;
CHANGE_WATCH::~CHANGE_WATCH() = default;

bool CHANGE_WATCH::available() const { return true; }

bool CHANGE_WATCH::watch(const std::string& folder) {
    if (watching(folder)) return true;
    // A folder inside a tree already watched needs no handle of its own, since each read covers
    // the subfolders too.
    for (const auto& tree : trees_)
        if (within(folder, tree->folder)) {
            watched_.insert(folder);
            return true;
        }
    // WaitForMultipleObjects takes no more handles than this in one call, and wait() passes one
    // event per tree.
    if (trees_.size() >= MAXIMUM_WAIT_OBJECTS) return false;
    auto tree = std::make_unique<TREE>();
    tree->folder = folder;
    // FILE_FLAG_BACKUP_SEMANTICS is required to open a folder at all, and FILE_FLAG_OVERLAPPED
    // lets the read stay pending. The sharing flags let other programs go on writing, renaming and
    // deleting there.
    tree->handle = CreateFileW(tool::system_path(folder).c_str(), FILE_LIST_DIRECTORY,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    tree->overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The first read is started here, so changes are collected from now on and not only from the
    // first wait(). On failure the tree's destructor closes what was opened.
    if (tree->handle == INVALID_HANDLE_VALUE || tree->overlapped.hEvent == nullptr || !tree->read()) return false;
    watched_.insert(folder);
    trees_.push_back(std::move(tree));
    return true;
}

CHANGE_HINTS CHANGE_WATCH::wait(int timeout_ms) {
    CHANGE_HINTS hints;
    if (trees_.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        return hints;
    }
    std::vector<HANDLE> events;
    for (const auto& tree : trees_) events.push_back(tree->overlapped.hEvent);
    // One signalled event ends the wait, but several trees may have finished by then, so all of
    // them are looked at below.
    if (WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE,
                               static_cast<DWORD>(timeout_ms)) == WAIT_TIMEOUT)
        return hints;
    for (const auto& tree : trees_) {
        DWORD length = 0;
        if (!GetOverlappedResult(tree->handle, &tree->overlapped, &length, FALSE)) {
            // This tree's read is still pending. It must be skipped before the read() at the end
            // of the loop, which would reuse an OVERLAPPED structure and buffer still in use.
            if (GetLastError() == ERROR_IO_INCOMPLETE) continue;
            hints.overflow = true;  // the folder went, or the read failed: look at everything
        } else if (length == 0) {
            hints.overflow = true;  // more changes than the buffer held
        } else {
            for (DWORD at = 0;;) {
                FILE_NOTIFY_INFORMATION entry;
                std::memcpy(&entry, tree->buffer + at, offsetof(FILE_NOTIFY_INFORMATION, FileName));
                // FileNameLength counts bytes and the name has no terminator: 10 bytes make 5
                // characters of two bytes each.
                std::wstring name(entry.FileNameLength / sizeof(wchar_t), L'\0');
                std::memcpy(name.data(), tree->buffer + at + offsetof(FILE_NOTIFY_INFORMATION, FileName),
                            entry.FileNameLength);
                // Spelt as a search of the folder spells its files.
                std::string path = tree->folder;
                if (!path.empty() && !is_separator(path.back())) path += '\\';
                path += std::filesystem::path(name).string();
                std::error_code error;
                const bool gone = entry.Action == FILE_ACTION_REMOVED || entry.Action == FILE_ACTION_RENAMED_OLD_NAME;
                // What is gone can no longer be asked whether it was a file or a folder, so it is
                // hinted as both.
                if (gone) {
                    hints.files.insert(path);
                    hints.folders.insert(path);
                } else if (std::filesystem::is_directory(std::filesystem::path(path), error)) {
                    hints.folders.insert(path);
                } else {
                    hints.files.insert(path);
                }
                if (entry.NextEntryOffset == 0) break;
                // The offset is relative to the current entry, so it is added to the position;
                // zero marks the last entry.
                at += entry.NextEntryOffset;
            }
        }
        // The next read fills the same buffer, so it starts only after the entries have been taken
        // out. If it cannot start, later changes would go unnoticed, hence the overflow.
        if (!tree->read()) hints.overflow = true;
    }
    return hints;
}

#else

CHANGE_WATCH::CHANGE_WATCH() = default;
CHANGE_WATCH::~CHANGE_WATCH() = default;

bool CHANGE_WATCH::available() const { return false; }

// Answering false for each folder tells the caller to poll it instead, while wait() below only
// keeps the time.
bool CHANGE_WATCH::watch(const std::string&) { return false; }

CHANGE_HINTS CHANGE_WATCH::wait(int timeout_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
    return {};
}

#endif

}  // namespace vesk::index
