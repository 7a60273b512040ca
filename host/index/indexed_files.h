// The files of an index as one process knows them: the paths given, every
// recording found under them with its identity and summary, kept up to
// date against the disk and, when there is one, against the index's
// database. Only what changed is read again: a new file whole, a file that
// grew from its last whole block, a file replaced or rewritten whole; a
// file that vanished is forgotten.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive_files.h"
#include "archive_scan.h"
#include "file_stamp.h"
#include "index_store.h"
#include "station_plan.h"
#include "station_report.h"

namespace vesk::index {

// How a file on disk differs from what the index knows of it.
enum class FILE_CHANGE {
    unchanged,
    added,      // the index knows no such file
    grown,      // the same file, longer
    rewritten,  // the same file, written again (shorter, or changed in place)
    replaced,   // another file under its name
    unsettled,  // written so close to when it was read that a change could hide in the same clock tick
};

const char* change_text(FILE_CHANGE change);

// Compares what the index knows of a file (`known`, read at `indexed_ns`)
// with the file as it is now.
FILE_CHANGE compare_identity(const tool::FILE_IDENTITY& known, int64_t indexed_ns, const tool::FILE_IDENTITY& now);

// A file's summary brought up to date from `known`, the summary of the file
// when it was shorter: its known blocks are checked against the first and
// last head of each row, and only the blocks after them are read. Where a
// known head no longer holds, or the file had no valid time, the whole file
// is read. `heads_read` counts the heads read.
scan::FILE_SUMMARY extend_summary(const scan::FILE_SUMMARY& known, const std::string& path, int64_t& heads_read);

struct UPDATE_REPORT {
    int64_t added = 0, changed = 0, grown = 0, unchanged = 0, gone = 0;
    int64_t heads_read = 0;  // heads of whole blocks read from the recordings
    bool any() const { return added + changed + gone > 0; }
};

// "3 files new, 1 changed (1 grown), 17516 unchanged, 0 gone; 240 blocks walked"
// (the heads read)
std::string report_text(const UPDATE_REPORT& report);

// The place of a file in the index: the folder it was found under (made
// absolute and normal) and its path under it. A file given on its own lies
// in its folder under its own name.
struct FILE_PLACE {
    std::string root;
    std::string name;
};

class INDEXED_FILES {
public:
    explicit INDEXED_FILES(std::vector<std::string> paths);

    // Keeps the files in the index at `index_path` from now on (see
    // INDEX_STORE::open); false, with `error`, when it cannot.
    bool attach(const std::string& index_path, bool replace_foreign, std::string& note, std::string& error);
    bool attached() const { return store_.is_open(); }
    const std::string& index_path() const { return store_.path(); }

    // Takes what the index holds of the paths, reading no recording.
    bool load(std::string& error);

    // Walks the paths and looks at every file; reads what changed (with
    // `jobs` threads) and stores it, a few hundred files a transaction.
    // `progress` (may be empty) is told the files looked at so far.
    UPDATE_REPORT update_all(int jobs, const std::function<void(int64_t done, int64_t total)>& progress);

    // Looks again at these files only (paths as found, or new files under
    // the paths); a path that no longer names a file is forgotten.
    UPDATE_REPORT update_files(const std::vector<std::string>& paths);

    // Walks these folders (as found, or new ones under the paths) for files
    // that appeared or vanished, and looks again at what they hold.
    UPDATE_REPORT update_folders(const std::vector<std::string>& folders);

    // The files as a scan of the paths would find and summarise them.
    scan::ARCHIVE_SCAN scan(scan::STATION_FROM from) const;

    const std::vector<std::string>& paths() const { return paths_; }
    // The files found, sorted, each once.
    std::vector<std::string> files() const;
    // Folders holding the files found, and the folders given.
    std::vector<std::string> folders() const;
    // How the file at `path` differs now from what is known of it (a
    // file not known is added).
    FILE_CHANGE change_of(const std::string& path) const;
    // The summary of a file found, or null.
    const scan::FILE_SUMMARY* summary_of(const std::string& path) const;
    // The same, shared: a summary is made once and never changed, so that
    // what holds it keeps it as it was (a file that changes gets another).
    std::shared_ptr<const scan::FILE_SUMMARY> shared_summary_of(const std::string& path) const;
    // From now on, keeps the paths of the files found, gone or read anew,
    // for take_changes.
    void track_changes() { tracking_changes_ = true; }
    // The files found, gone or read anew since this was last asked (each
    // once, sorted): what an index made before must take again.
    std::vector<std::string> take_changes();
    // The paths that could not be searched at the last walk.
    const std::vector<scan::PATH_ERROR>& errors() const { return errors_; }
    // When a file was last written as last looked at, in microseconds since
    // the epoch.
    int64_t modified_us(const std::string& path) const { return identity_of(path).modified_ns / 1000; }
    // The identity of a file as last looked at (exists is false when unknown).
    tool::FILE_IDENTITY identity_of(const std::string& path) const;

    FILE_PLACE place_of(const std::string& path) const;

private:
    // What is known of a file, a few words besides its summary: a deployment
    // has hundreds of thousands of them. Its place in the index follows
    // from its path (place_of).
    struct KNOWN {
        tool::FILE_IDENTITY identity;  // as it was when its heads were read
        int64_t indexed_ns = 0;        // when they were read
        std::shared_ptr<const scan::FILE_SUMMARY> summary;  // with its runs made
        bool stored_in_index = false;
    };
    UPDATE_REPORT look_at(const std::vector<std::string>& paths, int jobs,
                          const std::function<void(int64_t, int64_t)>& progress);
    void forget(const std::vector<std::string>& paths, UPDATE_REPORT& report);
    void note_change(const std::string& path);

    std::vector<std::string> paths_;
    INDEX_STORE store_;
    std::map<std::string, KNOWN> files_;  // by path as found
    std::vector<scan::PATH_ERROR> errors_;
    bool tracking_changes_ = false;
    std::set<std::string> changes_;  // see take_changes
    int64_t other_files_ = 0;
};

// What the plan of a conversion needs of a file, from its summary: its
// facts and rows when it is a recording with a valid time (so that the
// conversion reads only the blocks it needs), else only its path (so that
// planning reads it and says why it cannot be converted).
mseed::PLANNED_FILE planned_file(const scan::FILE_SUMMARY& summary);

// The default index of `paths` in the user's cache folder
// ($XDG_CACHE_HOME/vesk/, else ~/.cache/vesk/; %LOCALAPPDATA%\vesk\ on
// Windows), named for the paths made absolute; empty, with `error`, when
// there is no such folder.
std::string default_index_path(const std::vector<std::string>& paths, std::string& error);

}  // namespace vesk::index
