// The index the server answers from: kept in the index's database, and
// watched for changes under the paths.
#include <chrono>
#include <map>
#include <set>

#include "change_watch.h"
#include "file_stamp.h"
#include "serve_index.h"

namespace vesk::serve {

INDEX_HOLDER::INDEX_HOLDER(INDEX_OPTIONS options) : options_(std::move(options)) {
    files_ = std::make_unique<index::INDEXED_FILES>(options_.paths);
    files_->track_changes();
    if (!options_.index_file.empty()) {
        std::string note, error;
        if (!files_->attach(options_.index_file, options_.replace_foreign, note, error))
            notes_.push_back(error + "; the index is kept in memory only");
        else if (!note.empty())
            notes_.push_back(note);
        if (files_->attached() && !files_->load(error))
            notes_.push_back(options_.index_file + ": cannot be read: " + error + "; the recordings are read again");
    }
    start_report_ = files_->update_all(std::max(options_.jobs, 1), nullptr);
    rebuild();
}

INDEX_HOLDER::~INDEX_HOLDER() = default;

bool INDEX_HOLDER::persistent() const { return files_->attached(); }

const std::string& INDEX_HOLDER::index_file() const { return files_->index_path(); }

void INDEX_HOLDER::rebuild() {
    // Only what changed since the index before is made anew; the first
    // index takes every file as new.
    std::vector<CHANGED_FILE> changed;
    for (std::string& path : files_->take_changes()) {
        std::shared_ptr<const scan::FILE_SUMMARY> summary = files_->shared_summary_of(path);
        last_changed_.push_back(path);
        changed.push_back({std::move(path), std::move(summary)});
    }
    const std::shared_ptr<const SERVE_INDEX> previous = current();
    const index::INDEXED_FILES& files = *files_;
    auto index = update_index(previous ? *previous : SERVE_INDEX{}, changed, files.errors(), options_,
                              [&files](const std::string& path) { return files.modified_us(path); });
    const std::lock_guard<std::mutex> lock(mutex_);
    index_ = std::move(index);
}

std::shared_ptr<const SERVE_INDEX> INDEX_HOLDER::current() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return index_;
}

bool INDEX_HOLDER::refresh() {
    const std::lock_guard<std::mutex> lock(files_mutex_);
    const index::UPDATE_REPORT report = files_->update_all(std::max(options_.jobs, 1), nullptr);
    if (!report.any()) return false;
    rebuild();
    return true;
}

namespace {

// How often the watch looks: hints and the files that may still grow every
// second, folders without hints every two, everything every half hour (for
// what hints miss: changes made from other machines of a network file
// system, a full table of watches).
constexpr auto tick = std::chrono::seconds(1);
constexpr int folder_ticks = 2;
constexpr auto walk_every = std::chrono::minutes(30);
// A file that changed stays among those looked at every second this long.
constexpr auto lately = std::chrono::minutes(10);

}  // namespace

void INDEX_HOLDER::watch(const std::function<bool()>& stopping) {
    index::CHANGE_WATCH hints;
    std::map<std::string, tool::FILE_IDENTITY> polled_folders;  // those without hints, as last seen
    std::map<std::string, std::chrono::steady_clock::time_point> changed_lately;

    // Folders get hints where the system gives them and are polled where
    // not.
    const auto arrange_folders = [&] {
        for (const std::string& folder : files_->folders()) {
            if (hints.watch(folder)) polled_folders.erase(folder);
            else if (polled_folders.count(folder) == 0) polled_folders[folder] = tool::folder_identity(folder);
        }
    };
    {
        const std::lock_guard<std::mutex> lock(files_mutex_);
        arrange_folders();
        last_changed_.clear();
    }
    auto last_walk = std::chrono::steady_clock::now();
    for (int round = 1; !stopping(); ++round) {
        index::CHANGE_HINTS seen = hints.wait(static_cast<int>(std::chrono::milliseconds(tick).count()));
        if (stopping()) break;
        const std::lock_guard<std::mutex> lock(files_mutex_);
        const auto now = std::chrono::steady_clock::now();
        // What may still grow, looked at every tick: the last file of each
        // station, and every file that changed lately. Also a file read
        // within a clock tick of a write, which may hide another.
        std::set<std::string> hot;
        {
            const std::shared_ptr<const SERVE_INDEX> index = current();
            for (const INDEX_STATION& station : index->stations) {
                const mseed::PLANNED_STATION& planned = station.plan->stations.front();
                if (!planned.files.empty()) hot.insert(station.plan->files[planned.files.back()].path);
            }
        }
        for (auto it = changed_lately.begin(); it != changed_lately.end();) {
            if (now - it->second > lately) it = changed_lately.erase(it);
            else hot.insert((it++)->first);
        }
        for (const std::string& path : hot)
            if (files_->change_of(path) != index::FILE_CHANGE::unchanged) seen.files.insert(path);
        if (round % folder_ticks == 0) {
            for (auto& [folder, identity] : polled_folders) {
                const tool::FILE_IDENTITY current_identity = tool::folder_identity(folder);
                if (!(current_identity == identity)) {
                    seen.folders.insert(folder);
                    identity = current_identity;
                }
            }
        }
        index::UPDATE_REPORT report;
        const bool walk = seen.overflow || now - last_walk > walk_every;
        if (walk) {
            report = files_->update_all(std::max(options_.jobs, 1), nullptr);
            last_walk = now;
        } else if (seen.any()) {
            const index::UPDATE_REPORT folders =
                files_->update_folders({seen.folders.begin(), seen.folders.end()});
            const index::UPDATE_REPORT files = files_->update_files({seen.files.begin(), seen.files.end()});
            report.added = folders.added + files.added;
            report.changed = folders.changed + files.changed;
            report.gone = folders.gone + files.gone;
        }
        if (!report.any()) continue;
        rebuild();
        // Files that changed (new ones found in a folder too) are looked at
        // every tick for a while: a recorder writes on.
        for (const std::string& path : last_changed_) changed_lately[path] = now;
        last_changed_.clear();
        if (walk || !seen.folders.empty()) arrange_folders();
    }
}

}  // namespace vesk::serve
