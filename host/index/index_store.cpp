// The index's database: its tables, opening and checking it, reading and
// writing files with their rows.
#include "index_store.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#if defined(_WIN32)
#include <windows.h>

#include "system_path.h"
#else
#include <sys/vfs.h>
#endif

namespace vesk::index {

namespace fs = std::filesystem;

namespace {

// "VESK" in the database's header, so that a file of another program is
// never taken for an index.
constexpr int application_id = 0x5645534B;

const char* const schema = R"(
CREATE TABLE roots (
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL UNIQUE);
CREATE TABLE files (
  id INTEGER PRIMARY KEY,
  root INTEGER NOT NULL REFERENCES roots (id),
  name TEXT NOT NULL,
  size INTEGER NOT NULL,
  modified_ns INTEGER NOT NULL,
  changed_ns INTEGER NOT NULL,
  file_number INTEGER NOT NULL,
  volume INTEGER NOT NULL,
  indexed_ns INTEGER NOT NULL,
  error TEXT NOT NULL,
  not_recording TEXT NOT NULL,
  skip_reason TEXT NOT NULL,
  has_time INTEGER NOT NULL,
  walk_end INTEGER NOT NULL,
  end_position INTEGER NOT NULL,
  blocks INTEGER NOT NULL,
  UNIQUE (root, name));
CREATE TABLE block_rows (
  file INTEGER NOT NULL REFERENCES files (id) ON DELETE CASCADE,
  first_block INTEGER NOT NULL,
  blocks INTEGER NOT NULL,
  position INTEGER NOT NULL,
  stride INTEGER NOT NULL,
  start_us INTEGER NOT NULL,
  frames INTEGER NOT NULL,
  channels INTEGER NOT NULL,
  time_kind INTEGER NOT NULL,
  past_reach INTEGER NOT NULL,
  PRIMARY KEY (file, first_block)) WITHOUT ROWID;
)";

// A prepared statement, finalised when it goes.
struct STATEMENT {
    sqlite3_stmt* statement = nullptr;
    // A failed prepare leaves the pointer null, which operator bool reports and sqlite3_finalize
    // accepts. SQLite keeps its own copy of the SQL, so the text may be a temporary, as it is in
    // load and find.
    STATEMENT(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &statement, nullptr); }
    ~STATEMENT() { sqlite3_finalize(statement); }
    STATEMENT(const STATEMENT&) = delete;
    STATEMENT& operator=(const STATEMENT&) = delete;
    explicit operator bool() const { return statement != nullptr; }
    sqlite3_stmt* operator*() const { return statement; }
    void bind(int at, int64_t value) { sqlite3_bind_int64(statement, at, value); }
    void bind(int at, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns, so the string may
        // change or go before the statement is stepped.
        sqlite3_bind_text(statement, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    int64_t integer(int column) const { return sqlite3_column_int64(statement, column); }
    std::string text(int column) const {
        // The text is asked for before its length, as SQLite may convert the value and
        // sqlite3_column_bytes then counts the converted bytes. A NULL column gives a null pointer
        // and comes back as an empty string.
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return bytes == nullptr ? std::string() : std::string(bytes, static_cast<std::size_t>(
                                                                         sqlite3_column_bytes(statement, column)));
    }
};

// sqlite3_open_v2 leaves the handle null when it cannot allocate one, and then there is no
// connection to ask for a message.
std::string sqlite_error(sqlite3* db) { return db == nullptr ? "out of memory" : sqlite3_errmsg(db); }

// Whether the file begins as every SQLite database does.
bool sqlite_header(const std::string& path) {
    std::ifstream file(fs::u8path(path), std::ios::binary);
    char header[16] = {};
    // The 16 bytes compared are the 15 characters of the text and its closing zero. A file shorter
    // than that fails the read and counts as no database.
    return file.read(header, sizeof header) && std::memcmp(header, "SQLite format 3", 16) == 0;
}

// Gives -1 when there is no such file or it cannot be asked, which open treats like an empty file:
// SQLite may go on and create the database.
int64_t file_size(const std::string& path) {
    std::error_code error;
    const auto size = fs::file_size(fs::u8path(path), error);
    return error ? -1 : static_cast<int64_t>(size);
}

// The side files go with the database, since SQLite would take a log or journal left behind as
// belonging to the new file of that name. Errors are ignored because some of the four are usually
// missing. The connection must be closed first.
void remove_index_files(const std::string& path) {
    std::error_code error;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(fs::u8path(path + suffix), error);
}

// Why the folder of the index is no place for it, or empty when it is.
std::string unfit_folder(const fs::path& folder) {
#if defined(_WIN32)
    const std::wstring full = fs::absolute(folder).wstring();
    if (full.rfind(L"\\\\", 0) == 0) return "it lies on a network share";
    wchar_t volume[MAX_PATH] = {};
    // A share mapped to a drive letter does not begin with two backslashes, so the type of the
    // volume it lies on is asked as well.
    if (GetVolumePathNameW(full.c_str(), volume, MAX_PATH) && GetDriveTypeW(volume) == DRIVE_REMOTE)
        return "it lies on a network drive";
#else
    // When statfs itself fails the folder passes here, and opening the database decides.
    struct statfs status {};
    if (::statfs(folder.c_str(), &status) == 0 && network_file_system(static_cast<int64_t>(status.f_type)))
        return "it lies on a network file system";
#endif
    return "";
}

}  // namespace

bool network_file_system(int64_t type) {
    // The low 32 bits alone are compared, because f_type may be signed and widened: 0xFF534D42 can
    // arrive as -11317950, and the cast turns it back into the constant listed below.
    switch (static_cast<uint32_t>(type)) {
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x01021997:  // 9P
        case 0x5346414F:  // AFS
        case 0x00C36400:  // Ceph
        case 0x0BD00BD0:  // Lustre
        case 0x01161970:  // GFS2
        case 0x47504653:  // GPFS
            return true;
        default:
            return false;
    }
}

INDEX_STORE::~INDEX_STORE() { close(); }

// Runs from the destructor, at the start of open and on open's failures, so it must bear being
// called twice. The null pointer it leaves is what is_open, load, find and save test.
void INDEX_STORE::close() {
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool INDEX_STORE::execute(const char* sql, std::string& error) {
    // SQLite allocates the message, so it is freed with sqlite3_free, which takes null too.
    // sqlite3_exec stops at the first statement that fails, so a BEGIN in the same text can leave
    // its transaction open for the caller to roll back.
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = message != nullptr ? message : sqlite_error(db_);
    sqlite3_free(message);
    return false;
}

bool INDEX_STORE::create_tables(std::string& error) {
    // Tables, application_id and user_version are committed together, so another process sees
    // either an empty database or a whole index. On failure the COMMIT was not reached or did not
    // succeed; the rollback's own message is dropped, so that `error` keeps the first cause.
    std::string sql = "BEGIN IMMEDIATE;";
    sql += schema;
    sql += "PRAGMA application_id = " + std::to_string(application_id) + ";";
    sql += "PRAGMA user_version = " + std::to_string(index_schema_version) + ";";
    sql += "COMMIT;";
    if (execute(sql.c_str(), error)) return true;
    std::string ignored;
    execute("ROLLBACK", ignored);
    return false;
}

// Whether the open database is an index of this version, whole; `reason`
// says why not.
bool INDEX_STORE::check(std::string& reason) {
    // quick_check answers with the single row "ok", or with rows that describe damage; the first
    // such row ends the check and becomes the reason.
    STATEMENT check(db_, "PRAGMA quick_check");
    if (!check) {
        reason = "SQLite finds it damaged (" + sqlite_error(db_) + ")";
        return false;
    }
    while (true) {
        const int step = sqlite3_step(*check);
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW) {
            reason = "SQLite finds it damaged (" + sqlite_error(db_) + ")";
            return false;
        }
        if (check.text(0) != "ok") {
            reason = "SQLite finds it damaged (" + check.text(0) + ")";
            return false;
        }
    }
    const auto pragma = [this](const char* sql) {
        STATEMENT statement(db_, sql);
        return statement && sqlite3_step(*statement) == SQLITE_ROW ? statement.integer(0) : -1;
    };
    const int64_t id = pragma("PRAGMA application_id");
    const int64_t version = pragma("PRAGMA user_version");
    if (id != application_id) {
        reason = "it is no index of vesk";
        return false;
    }
    if (version != index_schema_version) {
        reason = "it is an index of version " + std::to_string(version) + ", this vesk keeps version " +
                 std::to_string(index_schema_version);
        return false;
    }
    return true;
}

// The folder and the file's first bytes are looked at before SQLite touches the file, then come up
// to two rounds of opening, and last the settings of the connection. The failures after a
// connection was opened close it again, so a false return leaves the store closed. `note` may be
// set although the result is true.
bool INDEX_STORE::open(const std::string& path, bool replace_foreign, std::string& note, std::string& error) {
    close();
    path_ = path;
    // The index's name is UTF-8 text, as SQLite takes it.
    const fs::path file = fs::u8path(path);
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code made;
    // The result is not looked at here: a folder that could not be made shows when SQLite cannot
    // open the file. It comes before unfit_folder, since statfs needs a folder that exists.
    fs::create_directories(folder, made);
    const std::string unfit = unfit_folder(folder);
    if (!unfit.empty()) {
        error = path + ": " + unfit, error += ", where SQLite's locks do not hold";
        return false;
    }
    const int64_t size = file_size(path);
    // A missing file (-1) and an empty one (0) pass, as SQLite takes both for a new database.
    if (size > 0 && !sqlite_header(path)) {
        if (!replace_foreign) {
            error = path + ": no SQLite database, so no index of vesk; give another --index";
            return false;
        }
        note = path + ": made anew: it was no SQLite database";
        remove_index_files(path);
    }

    // The first round keeps a whole index or fills an empty database. Otherwise it removes the
    // files, and the second round should meet an empty database. An index of version 2, where 1 is
    // expected, fails check, is removed, and gets its tables in round two. A second failure ends
    // with an error, so the loop cannot go on removing files.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // SQLITE_OPEN_NOMUTEX leaves the connection without a lock of its own, so one store must
        // not be used by two threads at once. INDEXED_FILES::look_at keeps to this by making its
        // store calls on the calling thread.
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            error = path + ": cannot be opened: " + sqlite_error(db_);
            close();
            return false;
        }
        // Another process may hold the write lock; SQLite then tries again for up to 10 seconds
        // before a statement fails as busy.
        sqlite3_busy_timeout(db_, 10000);
        sqlite3_extended_result_codes(db_, 1);
        std::string reason;
        // A new file has no tables yet; anything else must be a whole index
        // of this version.
        int64_t count = -1;
        {
            // The enclosing block finalises this statement before the journal mode is changed or
            // the database closed. When the count cannot be read it stays -1, which skips both the
            // check and the creation and leads to making the index anew.
            STATEMENT tables(db_, "SELECT count(*) FROM sqlite_master");
            if (tables && sqlite3_step(*tables) == SQLITE_ROW) count = tables.integer(0);
            else reason = "SQLite finds it damaged (" + sqlite_error(db_) + ")";
        }
        if (count > 0 && check(reason)) break;
        if (count == 0) {
            std::string wal_error;
            // The journal mode comes first because SQLite cannot switch to WAL inside a
            // transaction, and create_tables opens one.
            if (!execute("PRAGMA journal_mode = WAL", wal_error) || !create_tables(wal_error)) {
                error = path + ": cannot be written: " + wal_error;
                close();
                return false;
            }
            break;
        }
        // This compares the very words check writes, so the two texts must be changed together.
        if (reason == "it is no index of vesk" && !replace_foreign) {
            error = path + ": a SQLite database of something else, no index of vesk; give another --index";
            close();
            return false;
        }
        if (attempt == 1) {
            error = path + ": cannot be made anew: " + reason;
            close();
            return false;
        }
        note = path + ": made anew: " + reason;
        close();
        remove_index_files(path);
    }
    std::string pragma_error;
    // WAL mode is kept in the file, but synchronous and foreign_keys belong to the connection and
    // must be set at each opening. Without foreign_keys, save would delete files and leave their
    // block rows behind. With NORMAL in WAL mode a power failure may lose the latest transactions
    // but does not damage the database.
    if (!execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON", pragma_error)) {
        error = path + ": cannot be written: " + pragma_error;
        close();
        return false;
    }
    return true;
}

// Gives the root's key, 0 when it is not stored and `create` is false, or -1 with `error` set.
// Keys that SQLite assigns here begin at 1, so 0 is free to mean none. Callers run it inside their
// own transaction, so the key and the rows read with it belong together.
int64_t INDEX_STORE::root_id(const std::string& root, bool create, std::string& error) {
    {
        STATEMENT find(db_, "SELECT id FROM roots WHERE path = ?");
        find.bind(1, root);
        const int step = sqlite3_step(*find);
        if (step == SQLITE_ROW) return find.integer(0);
        if (step != SQLITE_DONE) {
            error = sqlite_error(db_);
            return -1;
        }
    }
    if (!create) return 0;
    STATEMENT insert(db_, "INSERT INTO roots (path) VALUES (?)");
    insert.bind(1, root);
    if (sqlite3_step(*insert) != SQLITE_DONE) {
        error = sqlite_error(db_);
        return -1;
    }
    return sqlite3_last_insert_rowid(db_);
}

namespace {

// The order is a contract: read_file_row takes these as columns 0 to 14, and load puts the columns
// of block_rows behind them, from 15 on. A column added here shifts both.
constexpr const char* file_columns =
    "f.id, f.name, f.size, f.modified_ns, f.changed_ns, f.file_number, f.volume, f.indexed_ns, f.error, "
    "f.not_recording, f.skip_reason, f.has_time, f.walk_end, f.end_position, f.blocks";

// `exists` is set without a column because look_at stores only files that exist, and `bytes` is
// taken from the size. The summary's path is left for the caller, who knows how the file was
// spelt. File number and volume are unsigned but go through SQLite's signed integers; the casts
// there and back keep all 64 bits.
void read_file_row(const STATEMENT& row, const std::string& root, STORED_FILE& file) {
    file.root = root;
    file.name = row.text(1);
    file.identity.exists = true;
    file.identity.size = row.integer(2);
    file.identity.modified_ns = row.integer(3);
    file.identity.changed_ns = row.integer(4);
    file.identity.file_number = static_cast<uint64_t>(row.integer(5));
    file.identity.volume = static_cast<uint64_t>(row.integer(6));
    file.indexed_ns = row.integer(7);
    scan::FILE_SUMMARY& summary = file.summary;
    summary.error = row.text(8);
    summary.not_recording = row.text(9);
    summary.skip_reason = row.text(10);
    summary.has_time = row.integer(11) != 0;
    summary.end = static_cast<WALK_END>(row.integer(12));
    summary.end_position = row.integer(13);
    summary.blocks = row.integer(14);
    summary.bytes = file.identity.size;
}

// The same nine columns begin at 15 in load's joined rows and at 1 in find's, where column 0 is
// the file.
BLOCK_ROW read_block_row(const STATEMENT& row, int first_column) {
    BLOCK_ROW block;
    block.first_block = row.integer(first_column);
    block.blocks = row.integer(first_column + 1);
    block.position = row.integer(first_column + 2);
    block.stride = row.integer(first_column + 3);
    block.start_us = row.integer(first_column + 4);
    block.frames = static_cast<int32_t>(row.integer(first_column + 5));
    block.channels = static_cast<int>(row.integer(first_column + 6));
    block.time = static_cast<BLOCK_TIME>(row.integer(first_column + 7));
    block.past_reach = row.integer(first_column + 8) != 0;
    return block;
}

// Keeps a read of several statements in one snapshot of the index.
struct READ_TRANSACTION {
    sqlite3* db;
    // BEGIN takes no lock yet; the snapshot starts with the first read. Declare it before the
    // statements that use it, so that they are finalised before the destructor commits.
    // Transactions do not nest, so save must not be called while one lives.
    explicit READ_TRANSACTION(sqlite3* db) : db(db) { sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr); }
    ~READ_TRANSACTION() { sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); }
};

}  // namespace

// A closed store or an unknown root is no error: the result is true and the list empty. After
// false the list may hold part of the files.
bool INDEX_STORE::load(const std::string& root, std::vector<STORED_FILE>& files, std::string& error) {
    files.clear();
    if (db_ == nullptr) return true;
    const READ_TRANSACTION snapshot(db_);
    const int64_t root_key = root_id(root, false, error);
    if (root_key < 0) return false;
    if (root_key == 0) return true;
    // The LEFT JOIN keeps files without block rows, and the ordering puts a file's rows side by
    // side. File 7 with three block rows and file 8 with none give ids 7, 7, 7, 8: the loop starts
    // a new entry at the first 7 and at 8, and adds no block for 8, whose column 15 is NULL.
    STATEMENT rows(db_, (std::string("SELECT ") + file_columns +
                         ", r.first_block, r.blocks, r.position, r.stride, r.start_us, r.frames, r.channels, "
                         "r.time_kind, r.past_reach FROM files f LEFT JOIN block_rows r ON r.file = f.id "
                         "WHERE f.root = ? ORDER BY f.id, r.first_block")
                            .c_str());
    if (!rows) {
        error = sqlite_error(db_);
        return false;
    }
    rows.bind(1, root_key);
    int64_t current = -1;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(*rows)) == SQLITE_ROW) {
        const int64_t id = rows.integer(0);
        if (id != current) {
            files.emplace_back();
            read_file_row(rows, root, files.back());
            current = id;
        }
        if (sqlite3_column_type(*rows, 15) != SQLITE_NULL) files.back().summary.rows.push_back(read_block_row(rows, 15));
    }
    if (step != SQLITE_DONE) {
        error = sqlite_error(db_);
        return false;
    }
    return true;
}

// A false result also covers a closed store and a root not stored; look_at answers it by reading
// the file itself.
bool INDEX_STORE::find(const std::string& root, const std::string& name, STORED_FILE& file, std::string& error) {
    if (db_ == nullptr) return false;
    const READ_TRANSACTION snapshot(db_);
    const int64_t root_key = root_id(root, false, error);
    if (root_key <= 0) return false;
    STATEMENT row(db_, (std::string("SELECT ") + file_columns + " FROM files f WHERE f.root = ? AND f.name = ?").c_str());
    row.bind(1, root_key);
    row.bind(2, name);
    if (sqlite3_step(*row) != SQLITE_ROW) return false;
    file = STORED_FILE{};
    read_file_row(row, root, file);
    STATEMENT rows(db_,
                   "SELECT file, first_block, blocks, position, stride, start_us, frames, channels, time_kind, "
                   "past_reach FROM block_rows WHERE file = ? ORDER BY first_block");
    // `row` still stands on the file found, as it has not been stepped again, so its key can be
    // read here.
    rows.bind(1, row.integer(0));
    while (sqlite3_step(*rows) == SQLITE_ROW) file.summary.rows.push_back(read_block_row(rows, 1));
    return true;
}

bool INDEX_STORE::save(const std::vector<const STORED_FILE*>& files,
                       const std::vector<std::pair<std::string, std::string>>& gone, std::string& error) {
    if (db_ == nullptr) return true;
    if (files.empty() && gone.empty()) return true;
    // IMMEDIATE takes the write lock at once, so waiting for another process happens here under
    // the busy timeout. A plain BEGIN would start as a reader and could fail at its first write if
    // another process had written since.
    if (!execute("BEGIN IMMEDIATE", error)) return false;
    // The message is fetched before ROLLBACK, which would replace the connection's last error, and
    // a text already set by root_id is kept.
    const auto fail = [this, &error] {
        if (error.empty()) error = sqlite_error(db_);
        std::string ignored;
        execute("ROLLBACK", ignored);
        return false;
    };
    {
        // The three statements are prepared once and reset for each use, with all parameters bound
        // anew. The block around them finalises them before COMMIT.
        STATEMENT forget(db_, "DELETE FROM files WHERE root = ? AND name = ?");
        STATEMENT insert(db_,
                         "INSERT INTO files (root, name, size, modified_ns, changed_ns, file_number, volume, "
                         "indexed_ns, error, not_recording, skip_reason, has_time, walk_end, end_position, blocks) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        STATEMENT insert_row(db_,
                             "INSERT INTO block_rows (file, first_block, blocks, position, stride, start_us, frames, "
                             "channels, time_kind, past_reach) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        if (!forget || !insert || !insert_row) return fail();
        const auto forget_file = [&](int64_t root, const std::string& name) {
            sqlite3_reset(*forget);
            forget.bind(1, root);
            forget.bind(2, name);
            // Deleting a row that is not there also ends in SQLITE_DONE, so files never stored
            // need no case of their own.
            return sqlite3_step(*forget) == SQLITE_DONE;
        };
        for (const auto& [root, name] : gone) {
            const int64_t root_key = root_id(root, false, error);
            if (root_key < 0) return fail();
            if (root_key > 0 && !forget_file(root_key, name)) return fail();
        }
        for (const STORED_FILE* file : files) {
            const int64_t root_key = root_id(file->root, true, error);
            // The old row is deleted even when the file only grew: the cascade clears its block
            // rows, and the insert below starts afresh under UNIQUE (root, name).
            if (root_key < 0 || !forget_file(root_key, file->name)) return fail();
            const scan::FILE_SUMMARY& summary = file->summary;
            sqlite3_reset(*insert);
            insert.bind(1, root_key);
            insert.bind(2, file->name);
            insert.bind(3, file->identity.size);
            insert.bind(4, file->identity.modified_ns);
            insert.bind(5, file->identity.changed_ns);
            insert.bind(6, static_cast<int64_t>(file->identity.file_number));
            insert.bind(7, static_cast<int64_t>(file->identity.volume));
            insert.bind(8, file->indexed_ns);
            insert.bind(9, summary.error);
            insert.bind(10, summary.not_recording);
            insert.bind(11, summary.skip_reason);
            insert.bind(12, summary.has_time ? 1 : 0);
            insert.bind(13, static_cast<int64_t>(summary.end));
            insert.bind(14, summary.end_position);
            insert.bind(15, summary.blocks);
            if (sqlite3_step(*insert) != SQLITE_DONE) return fail();
            // Taken right after the insert into files, since root_id may have inserted a row of
            // its own before it. The block rows below refer to this key.
            const int64_t id = sqlite3_last_insert_rowid(db_);
            for (const BLOCK_ROW& row : summary.rows) {
                sqlite3_reset(*insert_row);
                insert_row.bind(1, id);
                insert_row.bind(2, row.first_block);
                insert_row.bind(3, row.blocks);
                insert_row.bind(4, row.position);
                insert_row.bind(5, row.stride);
                insert_row.bind(6, row.start_us);
                insert_row.bind(7, row.frames);
                insert_row.bind(8, row.channels);
                insert_row.bind(9, static_cast<int64_t>(row.time));
                insert_row.bind(10, row.past_reach ? 1 : 0);
                if (sqlite3_step(*insert_row) != SQLITE_DONE) return fail();
            }
        }
    }
    // A COMMIT that fails, for a full disk perhaps, can leave the transaction open, so it is
    // rolled back like the other failures.
    if (!execute("COMMIT", error)) return fail();
    return true;
}

}  // namespace vesk::index
