// The persistent index: a SQLite database of the recordings under some
// folders, each file with what tells whether it changed since (its
// identity) and what its heads hold (its summary, its blocks as rows).
// Several processes may share one file on a local disk: in WAL mode one
// writes at a time, the others go on reading, and every update is one
// transaction, so that none sees half of it and a process killed while it
// writes leaves the last whole index.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "file_stamp.h"
#include "file_summary.h"

struct sqlite3;

namespace vesk::index {

// The version of the tables below; an index of another version is made anew.
constexpr int index_schema_version = 1;

// One file as the index keeps it.
struct STORED_FILE {
    std::string root;               // the folder it was found under, absolute and normal
    std::string name;               // its path under the root, with '/' between folders
    tool::FILE_IDENTITY identity;   // as it was when its heads were read
    int64_t indexed_ns = 0;         // when they were read
    scan::FILE_SUMMARY summary;     // its rows, without runs (expand_rows makes them)
};

// Whether a file system (Linux statfs's f_type) is one over a network, where
// SQLite's locks do not hold.
bool network_file_system(int64_t type);

class INDEX_STORE {
public:
    INDEX_STORE() = default;
    ~INDEX_STORE();
    INDEX_STORE(const INDEX_STORE&) = delete;
    INDEX_STORE& operator=(const INDEX_STORE&) = delete;

    // Opens the index at `path`, creating it (and its folder) when missing.
    // An index of another version, or one SQLite finds damaged, is made
    // anew, with `note` saying why. A file that is no SQLite database at all
    // is made anew only when `replace_foreign` (an index file of the cache
    // folder, named by vesk); otherwise it is left alone and refused. False,
    // with `error` saying why, when no index can be kept there: a folder that
    // cannot be written, a network file system.
    bool open(const std::string& path, bool replace_foreign, std::string& note, std::string& error);
    bool is_open() const { return db_ != nullptr; }
    const std::string& path() const { return path_; }

    // Every file stored under `root`, with its rows.
    bool load(const std::string& root, std::vector<STORED_FILE>& files, std::string& error);
    // The file `name` under `root` as stored; false when none is.
    bool find(const std::string& root, const std::string& name, STORED_FILE& file, std::string& error);
    // In one transaction: stores `files` (each replacing what was stored of
    // it) and forgets `gone` (root, name).
    bool save(const std::vector<const STORED_FILE*>& files,
              const std::vector<std::pair<std::string, std::string>>& gone, std::string& error);

private:
    bool create_tables(std::string& error);
    bool check(std::string& reason);
    void close();
    bool execute(const char* sql, std::string& error);
    int64_t root_id(const std::string& root, bool create, std::string& error);

    sqlite3* db_ = nullptr;
    std::string path_;
};

}  // namespace vesk::index
