// Keeping an index's files up to date.
#include "indexed_files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <set>
#include <thread>

#include "recording/recording_reader.h"
#include "recording/start_time.h"
#include "skip_reason.h"
#if defined(_WIN32)
#include "system_path.h"
#endif

namespace vesk::index {

namespace fs = std::filesystem;

namespace {

// File systems keep modification times to a tick as coarse as 2 s (FAT); a
// file written within that of when it was read may have changed unseen.
constexpr int64_t unsettled_ns = int64_t{2000000000};

// Files looked at and stored in one transaction.
constexpr std::size_t files_a_transaction = 256;

// The system clock is used and not a steady one, because the result is compared with the
// modification times of files.
int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Whether `path` lies under `folder`, both as spelt when found.
bool lies_under(const std::string& path, const std::string& folder) {
    // The comparison is of text alone, so a relative spelling never matches an absolute one. Under
    // "/data", "/data/a" matches, "/data2/a" does not because its sixth character is no separator,
    // and "/data/" does not because nothing follows. A folder that ends in a separator, such as
    // "/", needs no further one.
    if (folder.empty()) return false;
    if (is_separator(folder.back())) return path.size() > folder.size() && path.rfind(folder, 0) == 0;
    return path.size() > folder.size() + 1 && path.rfind(folder, 0) == 0 && is_separator(path[folder.size()]);
}

fs::path absolute_normal(const std::string& path) {
    std::error_code error;
    const fs::path here = fs::current_path(error);
    // An absolute path replaces the current folder in this join, and a relative one is put behind
    // it: "../data" from "/work" gives "/data". Dots are resolved in the text, without following
    // links. These strings are keys of the index, so changing how they are made loses touch with
    // what is stored.
    return (here / fs::path(path)).lexically_normal();
}

bool same_blocks(const scan::FILE_SUMMARY& a, const scan::FILE_SUMMARY& b) {
    // A field added to BLOCK_ROW that matters to readers must be added here too, or look_at keeps
    // the old summary of a file in which only that field differs.
    const auto row_key = [](const BLOCK_ROW& r) {
        return std::tuple(r.first_block, r.blocks, r.position, r.stride, r.start_us, r.frames, r.channels, r.time,
                          r.past_reach);
    };
    if (a.rows.size() != b.rows.size()) return false;
    for (std::size_t i = 0; i < a.rows.size(); ++i)
        if (row_key(a.rows[i]) != row_key(b.rows[i])) return false;
    return a.error == b.error && a.not_recording == b.not_recording && a.end == b.end &&
           a.end_position == b.end_position && a.bytes == b.bytes && a.skip_reason == b.skip_reason &&
           a.has_time == b.has_time;
}

}  // namespace

const char* change_text(FILE_CHANGE change) {
    switch (change) {
        case FILE_CHANGE::unchanged: return "unchanged";
        case FILE_CHANGE::added: return "new";
        case FILE_CHANGE::grown: return "grown";
        case FILE_CHANGE::rewritten: return "rewritten";
        case FILE_CHANGE::replaced: return "replaced";
        case FILE_CHANGE::unsettled: return "unsettled";
    }
    return "";
}

// The tests go from the strongest sign to the weakest. Another file number or volume means another
// file, even with the same size and times. Growth is judged by size alone, so it is only a hint,
// which extend_summary verifies against the file's heads. A file that shrank, or kept its size
// with other times, counts as rewritten.
FILE_CHANGE compare_identity(const tool::FILE_IDENTITY& known, int64_t indexed_ns, const tool::FILE_IDENTITY& now) {
    if (!known.exists) return FILE_CHANGE::added;
    // Not a regular file now (or not to be looked at): read again, which
    // says what it is.
    if (!now.exists) return FILE_CHANGE::rewritten;
    if (known.file_number != now.file_number || known.volume != now.volume) return FILE_CHANGE::replaced;
    if (known.size == now.size && known.modified_ns == now.modified_ns && known.changed_ns == now.changed_ns) {
        // Read at 10 s, a file last modified at 8.5 s is unsettled, since 8.5 is not below 10 - 2,
        // and one modified at 7.9 s is unchanged. An unsettled file settles once it has been read
        // more than two seconds after its last change. Times later than the reading are unsettled
        // too.
        if (now.modified_ns >= indexed_ns - unsettled_ns || now.changed_ns >= indexed_ns - unsettled_ns)
            return FILE_CHANGE::unsettled;
        return FILE_CHANGE::unchanged;
    }
    if (now.size > known.size) return FILE_CHANGE::grown;
    return FILE_CHANGE::rewritten;
}

// Instead of walking a grown file from its start, verifies the known rows at their ends and walks
// on from where the last walk stopped. Any doubt falls back to a whole reading, so the result does
// not depend on the guess that the file merely grew. `heads_read` is added to, and after a
// fallback it holds the heads tried as well as the whole walk.
scan::FILE_SUMMARY extend_summary(const scan::FILE_SUMMARY& known, const std::string& path, int64_t& heads_read) {
    const auto whole = [&] {
        scan::FILE_SUMMARY summary = scan::summarize_file(path);
        heads_read += summary.blocks;
        return summary;
    };
    // The walk can resume only if the rows reach exactly to known.blocks, as both the next block's
    // number and the time before it come from there.
    if (!known.recording() || !known.has_time || known.rows.empty() || known.rows.back().end_block() != known.blocks)
        return whole();
    RECORDING_READER reader;
    std::string error;
    if (!reader.open(path, error) || !reader.has_time()) return whole();
    // The first and the last head of every row must still be what they were.
    READER_BLOCK block;
    for (const BLOCK_ROW& row : known.rows) {
        // A row of blocks 10 to 19 has heads 10 and 19 read, so the cost follows the number of
        // rows and not of blocks. A row of one block has its head read twice.
        for (const int64_t b : {row.first_block, row.end_block() - 1}) {
            // The reader is handed the time of the block before, as though it had walked there;
            // block 0 has none and gets 0.
            const int64_t previous = b > 0 ? scan::block_time(known, b - 1) : 0;
            reader.resume_at(b, row.position_of(b), previous);
            ++heads_read;
            if (!reader.next(block) || block.time_us != row.time_of(b) || block.frames != row.frames ||
                block.channels != row.channels || block.time != row.time)
                return whole();
        }
    }
    scan::FILE_SUMMARY summary = known;
    summary.path = path;
    // With 100 blocks known, 0 to 99, the reader goes on at block 100, at the position where the
    // last walk ended and with the time of block 99 as the one before.
    reader.resume_at(known.blocks, known.end_position, scan::block_time(known, known.blocks - 1));
    // Once a block lies past the reach, those after it count as past it too, so the flag starts
    // from the last known row and is never cleared.
    bool past_reach = known.rows.back().past_reach;
    while (reader.next(block)) {
        ++heads_read;
        past_reach = past_reach || !within_plugin_reach(block.position, block.head);
        scan::add_block(summary, block, data_stride(block.head), past_reach);
    }
    // These are taken after the loop, when the reader has reached the new end. The skip reason is
    // worked out anew, because the one copied from `known` was judged on the shorter file.
    summary.bytes = reader.size();
    summary.end = reader.end();
    summary.end_position = reader.end_position();
    summary.skip_reason = tool::skip_reason(scan_recording(path), reader.first_time_ns());
    return summary;
}

// Grown files are already among the changed ones, so they stand in brackets and are not added up.
// One added, two changed, one of them grown, three unchanged and 40 heads give "1 file new, 2
// changed (1 grown), 3 unchanged, 0 gone; 40 blocks walked".
std::string report_text(const UPDATE_REPORT& report) {
    const auto files = [](int64_t count) { return std::to_string(count) + (count == 1 ? " file" : " files"); };
    std::string text = files(report.added) + " new, " + std::to_string(report.changed) + " changed";
    if (report.grown > 0) text += " (" + std::to_string(report.grown) + " grown)";
    text += ", " + std::to_string(report.unchanged) + " unchanged, " + std::to_string(report.gone) + " gone; " +
            std::to_string(report.heads_read) + (report.heads_read == 1 ? " block" : " blocks") + " walked";
    return text;
}

// The paths are kept as spelt, since files_ is keyed by names that begin with them and lies_under
// compares text.
INDEXED_FILES::INDEXED_FILES(std::vector<std::string> paths) : paths_(std::move(paths)) {}

bool INDEXED_FILES::attach(const std::string& index_path, bool replace_foreign, std::string& note,
                           std::string& error) {
    // Attaching is optional and comes before load. Without an open store, load, find and save do
    // nothing, and the files are tracked in memory alone.
    return store_.open(index_path, replace_foreign, note, error);
}

// Turns a path as spelt into the key the index uses. Given the folder "/data", "/data/a/b" becomes
// root "/data" and name "a/b"; given as a file, "/data/a" becomes root "/data" and name "a". The
// first path given that matches decides, so their order counts where they overlap. load derives
// its roots the same way, and the two must agree or stored files are not found again.
FILE_PLACE INDEXED_FILES::place_of(const std::string& path) const {
    for (const std::string& given : paths_) {
        if (path == given) {
            const fs::path file = absolute_normal(given);
            return {file.parent_path().generic_string(), file.filename().generic_string()};
        }
        if (lies_under(path, given))
            return {absolute_normal(given).generic_string(),
                    fs::path(path).lexically_relative(fs::path(given)).generic_string()};
    }
    const fs::path file = absolute_normal(path);
    return {file.parent_path().generic_string(), file.filename().generic_string()};
}

bool INDEXED_FILES::load(std::string& error) {
    if (!store_.is_open()) return true;
    // Stored files of each root, named as the paths given name them: under
    // a folder as a search of it spells them, a file given as given.
    std::map<std::string, std::vector<STORED_FILE>> by_root;
    // The pointers lead into the vectors of by_root, which are not resized once filled and do not
    // move when the map gains another root. Each root is read from the store once, however many
    // given files share it.
    std::map<std::string, std::map<std::string, STORED_FILE*>> by_name;  // root -> name -> its file
    // A path already known is left as it is, so loading does not overwrite a summary read since.
    // The path is set and the runs are expanded before the summary becomes const and shared.
    const auto take = [this](const std::string& path, STORED_FILE& stored) {
        if (files_.count(path) != 0) return;
        KNOWN known;
        known.identity = stored.identity;
        known.indexed_ns = stored.indexed_ns;
        scan::FILE_SUMMARY summary = std::move(stored.summary);
        summary.path = path;
        scan::expand_rows(summary);
        known.summary = std::make_shared<const scan::FILE_SUMMARY>(std::move(summary));
        known.stored_in_index = true;
        files_.emplace(path, std::move(known));
        note_change(path);
    };
    for (const std::string& given : paths_) {
        fs::path root = absolute_normal(given);
        std::error_code status_error;
        const bool folder = fs::is_directory(fs::path(given), status_error);
        // The name is taken before `root` is cut to its parent. A path that no longer exists is no
        // folder either, so it is looked up as a file and a later update can report it gone.
        const std::string own_name = root.filename().generic_string();
        if (!folder) root = root.parent_path();
        const std::string key = root.generic_string();
        if (by_root.count(key) == 0) {
            if (!store_.load(key, by_root[key], error)) return false;
            for (STORED_FILE& stored : by_root[key]) by_name[key][stored.name] = &stored;
        }
        if (!folder) {
            const auto stored = by_name[key].find(own_name);
            if (stored != by_name[key].end()) take(given, *stored->second);
            continue;
        }
        // fs::path's operator/, without a path made for every file: the
        // folder, a separator unless it ends in one, the name in the
        // system's separators.
        const bool plain = !given.empty() && given.back() != ':';
        // The spelling must match the one a search of the folder gives, or the next update takes
        // the stored files for gone and the same files for new. "/data" and the name "a/b" give
        // "/data/a/b", and "/data/" gets no second separator. A path ending in a colon, like "C:",
        // is left to fs::path, which puts no separator after a drive.
        for (STORED_FILE& stored : by_root[key]) {
            std::string path;
            if (plain) {
                path = given;
                if (!is_separator(given.back())) path += static_cast<char>(fs::path::preferred_separator);
                std::string name = stored.name;
                if (fs::path::preferred_separator != '/') std::replace(name.begin(), name.end(), '/', '\\');
                path += name;
            } else {
                path = (fs::path(given) / fs::path(stored.name)).make_preferred().string();
            }
            take(path, stored);
        }
    }
    return true;
}

// Works in three stages: it asks for the identity of all paths in parallel, sorts out on the
// calling thread what needs reading, then lets a pool read those files while the calling thread
// stores them batch by batch. files_, the changes and the store are touched by the calling thread
// alone, so they need no lock. The summaries in files_ are read by the pool, which is why an entry
// is replaced only after its task is done.
UPDATE_REPORT INDEXED_FILES::look_at(const std::vector<std::string>& paths, int jobs,
                                     const std::function<void(int64_t, int64_t)>& progress) {
    UPDATE_REPORT report;
    const std::size_t threads = static_cast<std::size_t>(std::max(jobs, 1));
    // Runs `work(i)` for i in [0, count) on the threads, each taking the
    // next i as it is free.
    const auto in_parallel = [threads](std::size_t count, const std::function<void(std::size_t)>& work) {
        // The counter hands out each index once, and a thread stops when it draws one past the
        // end. The calling thread works too, so the pool starts at 1: four threads and two items
        // make one extra thread, and no items make none.
        std::atomic<std::size_t> next{0};
        const auto run = [&] {
            for (std::size_t i = next++; i < count; i = next++) work(i);
        };
        std::vector<std::thread> pool;
        for (std::size_t t = 1; t < std::min(threads, count); ++t) pool.emplace_back(run);
        run();
        for (std::thread& thread : pool) thread.join();
    };

    // What each file is now, looked at on every thread.
    std::vector<tool::FILE_IDENTITY> identities(paths.size());
    // The vector has its full size beforehand and each call writes its own element, so no lock is
    // needed.
    in_parallel(paths.size(), [&](std::size_t i) { identities[i] = tool::file_identity(paths[i]); });

    // Tasks are held by pointer because the atomic flag makes them impossible to move. `known`
    // points at a summary that files_ owns and must not be used once that entry has been replaced.
    struct TASK {
        std::string path;
        FILE_CHANGE change = FILE_CHANGE::added;
        const scan::FILE_SUMMARY* known = nullptr;  // what was known of it, in files_
        STORED_FILE result;
        bool from_index = false;
        bool kept = false;  // read again as it was known
        int64_t heads_read = 0;
        std::atomic<bool> done{false};
    };
    std::vector<std::unique_ptr<TASK>> tasks;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto known = files_.find(paths[i]);
        const FILE_CHANGE change = known == files_.end()
                                       ? FILE_CHANGE::added
                                       : compare_identity(known->second.identity, known->second.indexed_ns,
                                                          identities[i]);
        if (change == FILE_CHANGE::unchanged) {
            ++report.unchanged;
            continue;
        }
        auto task = std::make_unique<TASK>();
        task->path = paths[i];
        task->change = change;
        if (known != files_.end()) task->known = known->second.summary.get();
        // The identity was taken before the file is read. If the file is written meanwhile, its
        // identity differs from this one at the next look and it is read again.
        task->result.identity = identities[i];
        const FILE_PLACE place = place_of(task->path);
        task->result.root = place.root;
        task->result.name = place.name;
        // Another process sharing the index may have read the file as it is
        // now: then its summary is taken from there.
        STORED_FILE stored;
        std::string error;
        // Equal identities are not enough: a copy made within two seconds of the file's last
        // change may miss something, so compare_identity must also call the stored reading
        // unchanged.
        if (task->result.identity.exists && store_.find(place.root, place.name, stored, error) &&
            stored.identity == task->result.identity &&
            compare_identity(stored.identity, stored.indexed_ns, task->result.identity) == FILE_CHANGE::unchanged) {
            task->result = std::move(stored);
            task->result.summary.path = task->path;
            scan::expand_rows(task->result.summary);
            task->from_index = true;
        }
        tasks.push_back(std::move(task));
    }
    const int64_t total = static_cast<int64_t>(paths.size());
    // Unchanged files count as done from the start: with 900 of 1000 unchanged, the progress
    // begins at 900 of 1000.
    int64_t done = report.unchanged;
    if (progress) progress(done, total);
    if (tasks.empty()) return report;

    // The files are read on the threads while this one stores them, a few
    // hundred a transaction, in their order: a process killed meanwhile
    // leaves whole transactions only.
    std::mutex mutex;
    std::condition_variable finished;
    std::atomic<std::size_t> next{0};
    const auto read = [&] {
        // Tasks are drawn in order, so the first batch tends to be complete first. A task answered
        // from the index is only marked as done.
        for (std::size_t t = next++; t < tasks.size(); t = next++) {
            TASK& task = *tasks[t];
            if (!task.from_index) {
                // The time is taken before the reading begins, so a change during it falls on the
                // later side and leaves the file unsettled.
                task.result.indexed_ns = now_ns();
                try {
                    if (task.change == FILE_CHANGE::grown && task.known != nullptr) {
                        task.result.summary = extend_summary(*task.known, task.path, task.heads_read);
                    } else {
                        task.result.summary = scan::summarize_file(task.path);
                        task.heads_read += task.result.summary.blocks;
                    }
                } catch (const std::exception& e) {
                    // An exception that left the thread's function would end the program. It
                    // becomes the summary's error instead, and the file is stored with it, so it
                    // is not read again until it changes.
                    task.result.summary = scan::FILE_SUMMARY{};
                    task.result.summary.path = task.path;
                    task.result.summary.error = e.what();
                }
            }
            {
                // The flag is set under the mutex so that the waiting thread cannot test it, find
                // it false and then miss the notification. One notification is enough, as a single
                // thread waits.
                const std::lock_guard<std::mutex> lock(mutex);
                task.done = true;
            }
            finished.notify_one();
        }
    };
    std::vector<std::thread> pool;
    // The count starts at 0 here, unlike in in_parallel, because the calling thread stores and
    // does not read.
    for (std::size_t t = 0; t < std::min(threads, tasks.size()); ++t) pool.emplace_back(read);

    // 600 tasks are stored as 0 to 255, 256 to 511 and 512 to 599. The pool does not pause between
    // batches, so later tasks may be done before their turn.
    for (std::size_t first = 0; first < tasks.size(); first += files_a_transaction) {
        const std::size_t end = std::min(tasks.size(), first + files_a_transaction);
        {
            std::unique_lock<std::mutex> lock(mutex);
            finished.wait(lock, [&] {
                for (std::size_t t = first; t < end; ++t)
                    if (!tasks[t]->done) return false;
                return true;
            });
        }
        std::vector<const STORED_FILE*> store;
        for (std::size_t t = first; t < end; ++t) {
            TASK& task = *tasks[t];
            report.heads_read += task.heads_read;
            // An unsettled file that reads the same as before counts as unchanged. It is still
            // stored, since its new indexed_ns is what lets it settle.
            task.kept = task.known != nullptr && task.change == FILE_CHANGE::unsettled &&
                        same_blocks(*task.known, task.result.summary);
            if (task.known == nullptr) ++report.added;
            else if (task.kept)
                ++report.unchanged;
            else {
                ++report.changed;
                if (task.change == FILE_CHANGE::grown) ++report.grown;
            }
            // What cannot be looked at as a regular file is read again each
            // time, never stored.
            if (!task.from_index && task.result.identity.exists) store.push_back(&task.result);
        }
        std::string error;
        // The results are taken into files_ whether or not the save succeeds; stored_in_index
        // keeps the difference.
        const bool saved = store_.save(store, {}, error);
        // Only files done are changed here; the threads read the summaries
        // of files yet to do, which are others.
        for (std::size_t t = first; t < end; ++t) {
            TASK& task = *tasks[t];
            KNOWN& known = files_[task.path];
            // A file read again as it was keeps its summary, which indexes
            // made before share.
            if (!task.kept) {
                // A new summary is put in place and the old one is not altered, so whoever holds
                // it through shared_summary_of keeps a consistent one. The move must come after
                // the save, which still reads the result.
                known.summary = std::make_shared<const scan::FILE_SUMMARY>(std::move(task.result.summary));
                note_change(task.path);
            }
            known.identity = task.result.identity;
            known.indexed_ns = task.result.indexed_ns;
            known.stored_in_index = saved && known.identity.exists;
            // Releases the rows and texts of a finished file, as the tasks themselves live until
            // the whole run ends.
            task.result = STORED_FILE{};
        }
        done += static_cast<int64_t>(end - first);
        if (progress) progress(done, total);
    }
    for (std::thread& thread : pool) thread.join();
    return report;
}

// Paths not known are passed over without counting. An entry leaves files_ first and the index
// afterwards, all of them in one transaction; with nothing gone, save returns without opening one.
void INDEXED_FILES::forget(const std::vector<std::string>& paths, UPDATE_REPORT& report) {
    std::vector<std::pair<std::string, std::string>> gone;
    for (const std::string& path : paths) {
        const auto known = files_.find(path);
        if (known == files_.end()) continue;
        const FILE_PLACE place = place_of(path);
        gone.push_back({place.root, place.name});
        files_.erase(known);
        note_change(path);
        ++report.gone;
    }
    std::string error;
    store_.save({}, gone, error);
}

UPDATE_REPORT INDEXED_FILES::update_all(int jobs, const std::function<void(int64_t, int64_t)>& progress) {
    const scan::ARCHIVE_FILES found = scan::find_recordings(paths_);
    errors_ = found.errors;
    other_files_ = found.other_files;
    // A set makes the test for each known file quick. The missing paths are gathered in a list of
    // their own, because forget erases from files_, which must not happen while it is being
    // iterated.
    const std::set<std::string> present(found.files.begin(), found.files.end());
    std::vector<std::string> gone;
    for (const auto& [path, known] : files_)
        if (present.count(path) == 0) gone.push_back(path);
    UPDATE_REPORT report = look_at(found.files, jobs, progress);
    forget(gone, report);
    return report;
}

UPDATE_REPORT INDEXED_FILES::update_files(const std::vector<std::string>& paths) {
    std::vector<std::string> look, gone;
    for (const std::string& path : paths) {
        std::error_code error;
        const bool known = files_.count(path) != 0;
        // Only a clear answer that the file is not there makes it gone. If the question itself
        // fails, a known file is looked at and not forgotten.
        if (!fs::exists(fs::path(path), error) && !error) {
            if (known) gone.push_back(path);
            continue;
        }
        if (!known) {
            // A new file counts when the paths take it: named itself, or
            // under a folder given, with a recording's name.
            const bool given = std::find(paths_.begin(), paths_.end(), path) != paths_.end();
            const bool under = std::any_of(paths_.begin(), paths_.end(),
                                           [&path](const std::string& p) { return lies_under(path, p); });
            if (!given && !(under && scan::is_recording_name(fs::path(path).filename().string()))) continue;
            // A folder can bear a recording's name too; one found under a given folder is no new
            // file.
            if (!given && fs::is_directory(fs::path(path), error)) continue;
        }
        look.push_back(path);
    }
    UPDATE_REPORT report = look_at(look, 1, nullptr);
    forget(gone, report);
    return report;
}

// Searches each of the folders again and compares the result with the known files under that
// folder alone, so files elsewhere are not taken for gone. Folders outside the paths given are
// ignored.
UPDATE_REPORT INDEXED_FILES::update_folders(const std::vector<std::string>& folders) {
    UPDATE_REPORT report;
    for (const std::string& folder : folders) {
        const bool taken = std::any_of(paths_.begin(), paths_.end(), [&folder](const std::string& p) {
            return p == folder || lies_under(folder, p);
        });
        if (!taken) continue;
        std::error_code error;
        scan::ARCHIVE_FILES found;
        // For a folder that has vanished, `found` stays empty, and the known files under it are
        // forgotten.
        if (fs::is_directory(fs::path(folder), error)) found = scan::find_recordings({folder});
        const std::set<std::string> present(found.files.begin(), found.files.end());
        std::vector<std::string> gone;
        for (const auto& [path, known] : files_)
            if (lies_under(path, folder) && present.count(path) == 0) gone.push_back(path);
        const UPDATE_REPORT part = look_at(found.files, 1, nullptr);
        report.added += part.added;
        report.changed += part.changed;
        report.grown += part.grown;
        report.unchanged += part.unchanged;
        report.heads_read += part.heads_read;
        // forget counts straight into the total, which is why `gone` is missing from the sums
        // above.
        forget(gone, report);
    }
    return report;
}

// Builds the same result as a scan of the disk, from memory and without opening a file. The errors
// and other files are those of the last update_all; the partial updates leave them as they were.
// Both lists are filled in one loop, so an index into one fits the other.
scan::ARCHIVE_SCAN INDEXED_FILES::scan(scan::STATION_FROM from) const {
    scan::ARCHIVE_SCAN scan;
    scan.found.errors = errors_;
    scan.found.other_files = other_files_;
    scan.files.reserve(files_.size());
    for (const auto& [path, known] : files_) {
        scan.found.files.push_back(path);
        scan.files.push_back(*known.summary);
    }
    scan.stations = scan::group_stations(scan.files, from);
    return scan;
}

std::vector<std::string> INDEXED_FILES::files() const {
    std::vector<std::string> files;
    files.reserve(files_.size());
    for (const auto& [path, known] : files_) files.push_back(path);
    return files;
}

std::vector<std::string> INDEXED_FILES::folders() const {
    std::set<std::string> folders;
    // Copied because trailing separators are cut off: "/data/" and "/data" become one entry, while
    // "/" keeps its single character.
    for (std::string given : paths_) {
        std::error_code error;
        if (!fs::is_directory(fs::path(given), error)) continue;
        while (given.size() > 1 && is_separator(given.back())) given.pop_back();
        folders.insert(given);
    }
    for (const auto& [path, known] : files_) {
        // The parent of each known file is added, so subfolders and the folders of files given
        // singly are covered. "/a" gives "/", and a bare name without a separator gives none.
        const std::size_t cut = path.find_last_of("/\\");
        if (cut != std::string::npos) folders.insert(path.substr(0, cut == 0 ? 1 : cut));
    }
    return {folders.begin(), folders.end()};
}

FILE_CHANGE INDEXED_FILES::change_of(const std::string& path) const {
    const auto known = files_.find(path);
    if (known == files_.end()) return FILE_CHANGE::added;
    // Looks at the file as it is now but records nothing; an update is still needed to take the
    // change in.
    return compare_identity(known->second.identity, known->second.indexed_ns, tool::file_identity(path));
}

// The pointer holds until the file's summary is replaced or the file is forgotten. Use
// shared_summary_of to keep one across updates.
const scan::FILE_SUMMARY* INDEXED_FILES::summary_of(const std::string& path) const {
    const auto known = files_.find(path);
    return known == files_.end() ? nullptr : known->second.summary.get();
}

std::shared_ptr<const scan::FILE_SUMMARY> INDEXED_FILES::shared_summary_of(const std::string& path) const {
    const auto known = files_.find(path);
    return known == files_.end() ? nullptr : known->second.summary;
}

void INDEXED_FILES::note_change(const std::string& path) {
    if (tracking_changes_) changes_.insert(path);
}

std::vector<std::string> INDEXED_FILES::take_changes() {
    // The list is emptied as it is handed over, so a call returns what changed since the one
    // before.
    std::vector<std::string> changes(changes_.begin(), changes_.end());
    changes_.clear();
    return changes;
}

tool::FILE_IDENTITY INDEXED_FILES::identity_of(const std::string& path) const {
    const auto known = files_.find(path);
    return known == files_.end() ? tool::FILE_IDENTITY{} : known->second.identity;
}

mseed::PLANNED_FILE planned_file(const scan::FILE_SUMMARY& summary) {
    mseed::PLANNED_FILE file;
    file.path = summary.path;
    // A file that is no recording, or has no time, is returned with its path alone, and rows_known
    // keeps its default.
    if (!summary.recording() || !summary.has_time) return file;
    file.size = summary.bytes;
    file.has_time = summary.has_time;
    file.blocks = summary.blocks;
    file.start_us = summary.rows.empty() ? 0 : summary.rows.front().start_us;
    file.rows = summary.rows;
    file.rows_known = true;
    file.end = summary.end;
    file.end_position = summary.end_position;
    return file;
}

std::string default_index_path(const std::vector<std::string>& paths, std::string& error) {
    fs::path cache;
#if defined(_WIN32)
    if (const wchar_t* local = _wgetenv(L"LOCALAPPDATA"); local != nullptr && *local != L'\0') cache = fs::path(local);
#else
    // A relative XDG_CACHE_HOME is passed over in favour of HOME, as it would name another folder
    // from each working directory.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') cache = fs::path(xdg);
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') cache = fs::path(home) / ".cache";
#endif
    if (cache.empty()) {
        error = "no cache folder for the index (neither XDG_CACHE_HOME nor HOME is set); give --index";
        return "";
    }
    // One index for each set of paths, whatever their order or spelling:
    // named for the first folder, and told apart by a hash (FNV-1a) of all.
    std::set<std::string> roots;
    // The set sorts the paths and drops repeats, so "a b", "b a" and "a ./b" lead to the same
    // index when given in the same folder.
    for (const std::string& path : paths) roots.insert(absolute_normal(path).generic_string());
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const std::string& root : roots) {
        // The line break marks where a root ends: without it, the two roots "/a" and "/b" would
        // hash like the single root "/a/b". Any change to this loop or to absolute_normal gives
        // other names, and the indexes already kept would no longer be found.
        for (const unsigned char c : root + '\n') {
            hash ^= c;
            hash *= 0x100000001b3ULL;
        }
    }
    fs::path first = roots.empty() ? fs::path() : fs::path(*roots.begin());
    // A path with a closing separator has an empty last part, so "/data/" is labelled by its
    // parent path, "data".
    if (first.filename().empty()) first = first.parent_path();
    std::string label = first.filename().string();
    // Other bytes become underscores, so "my data" turns into "my_data". The cast is needed
    // because isalnum is undefined for negative values. Two folders may end up with the same
    // label; the hash tells them apart.
    for (char& c : label)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') c = '_';
    if (label.empty()) label = "index";
    // With 40 bytes of label, a dash, 16 digits and ".sqlite", the file's name stays within 64
    // bytes.
    label = label.substr(0, 40);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    // In UTF-8, as SQLite takes it.
    const fs::path index = cache / "vesk" / (label + "-" + hex + ".sqlite");
#if defined(_WIN32)
    return tool::utf8_text(index.wstring());
#else
    return index.string();
#endif
}

}  // namespace vesk::index
