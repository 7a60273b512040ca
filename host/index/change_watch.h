// Hints of changes under folders, from the system where it gives them
// (inotify on Linux, directory change notifications on Windows): files
// written, created, moved or deleted, and folders made or removed. A hint
// only says where to look again; what changed is decided by looking. Where
// the system gives none (network file systems, a full table of watches)
// the folders are polled instead.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vesk::index {

struct CHANGE_HINTS {
    std::set<std::string> files;    // written, created, moved in or out, deleted
    std::set<std::string> folders;  // made, moved or removed under a watched folder, or gone itself
    bool overflow = false;          // hints were lost: everything must be looked at
    bool any() const { return overflow || !files.empty() || !folders.empty(); }
};

class CHANGE_WATCH {
public:
    CHANGE_WATCH();
    ~CHANGE_WATCH();
    CHANGE_WATCH(const CHANGE_WATCH&) = delete;
    CHANGE_WATCH& operator=(const CHANGE_WATCH&) = delete;

    // Whether the system gives hints at all.
    bool available() const;
    // Watches the entries of `folder` (on Windows its whole tree, so that
    // its subfolders are watched with it); false when it cannot (no hints
    // here, no watch left).
    bool watch(const std::string& folder);
    bool watching(const std::string& folder) const { return watched_.count(folder) != 0; }

    // Waits up to `timeout_ms` for hints and takes those that came.
    CHANGE_HINTS wait(int timeout_ms);

private:
#if defined(_WIN32)
    struct TREE;  // one watched folder tree: its handle, its pending read
    std::vector<std::unique_ptr<TREE>> trees_;
#else
    int handle_ = -1;
    std::map<int, std::string> folder_of_;  // by watch
#endif
    std::set<std::string> watched_;
};

}  // namespace vesk::index
