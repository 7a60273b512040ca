// The SQLite under the server's index, in both builds: release 3.40.1 from
// Debian's patched source, serialized threading, SQL that stores and reads
// back what it was given, and write-ahead logging on a database file whose
// name is not ASCII.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "support/temp_folder.h"

namespace vesk::index {
namespace {

namespace fs = std::filesystem;
using testing::TEMP_FOLDER;

struct CLOSE_DATABASE {
    void operator()(sqlite3* database) const { sqlite3_close(database); }
};
struct FINALIZE_STATEMENT {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using DATABASE = std::unique_ptr<sqlite3, CLOSE_DATABASE>;
using STATEMENT = std::unique_ptr<sqlite3_stmt, FINALIZE_STATEMENT>;

// Opens a database (":memory:" or a file name in UTF-8), failing the test
// when SQLite cannot.
DATABASE open_database(const std::string& name) {
    sqlite3* raw = nullptr;
    const int result = sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    DATABASE database(raw);
    EXPECT_EQ(result, SQLITE_OK) << (raw ? sqlite3_errmsg(raw) : "no memory");
    return result == SQLITE_OK ? std::move(database) : nullptr;
}

STATEMENT prepare(sqlite3* database, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    const int result = sqlite3_prepare_v2(database, sql, -1, &raw, nullptr);
    EXPECT_EQ(result, SQLITE_OK) << sql << ": " << sqlite3_errmsg(database);
    return STATEMENT(raw);
}

void execute(sqlite3* database, const char* sql) {
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(database, sql, nullptr, nullptr, &message), SQLITE_OK)
        << sql << ": " << (message ? message : "");
    sqlite3_free(message);
}

// The text in the first column of the statement's only row.
std::string single_text(sqlite3* database, const char* sql) {
    STATEMENT statement = prepare(database, sql);
    if (!statement) return "";
    EXPECT_EQ(sqlite3_step(statement.get()), SQLITE_ROW) << sql << ": " << sqlite3_errmsg(database);
    const unsigned char* text = sqlite3_column_text(statement.get(), 0);
    std::string answer = text ? reinterpret_cast<const char*>(text) : "";
    EXPECT_EQ(sqlite3_step(statement.get()), SQLITE_DONE) << sql;
    return answer;
}

std::string utf8_of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

TEST(SqliteLibrary, IsTheReleaseDebianShips) {
    EXPECT_STREQ(sqlite3_libversion(), "3.40.1");
    EXPECT_EQ(sqlite3_libversion_number(), 3040001);
    // The library linked is the one whose header was compiled against, and
    // it carries Debian's patches: SQLite marks the check-in of a patched
    // tree with "alt1" in place of the hash's last characters.
    EXPECT_STREQ(sqlite3_sourceid(), SQLITE_SOURCE_ID);
    EXPECT_STREQ(sqlite3_sourceid(),
                 "2022-12-28 14:03:47 df5c253c0b3dd24916e4ec7cf77d3db5294cc9fd45ae7b9c5e82ad8197f3alt1");
    // Serialized: a connection may be handed between threads.
    EXPECT_EQ(sqlite3_threadsafe(), 1);
}

TEST(SqliteLibrary, StoresAndReadsBackRows) {
    DATABASE database = open_database(":memory:");
    ASSERT_TRUE(database);
    execute(database.get(), "CREATE TABLE segment (station TEXT NOT NULL, start_ns INTEGER NOT NULL, rate REAL)");

    const struct {
        const char* station;
        int64_t start_ns;
        double rate;
    } rows[] = {
        {"KWS01", INT64_C(1700000000123456789), 250.0},
        {"Øst-2", INT64_C(-5), 0.5},
        {"KWS01", INT64_MAX, 1000.0},
    };
    STATEMENT insert = prepare(database.get(), "INSERT INTO segment VALUES (?1, ?2, ?3)");
    ASSERT_TRUE(insert);
    for (const auto& row : rows) {
        sqlite3_bind_text(insert.get(), 1, row.station, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert.get(), 2, row.start_ns);
        sqlite3_bind_double(insert.get(), 3, row.rate);
        EXPECT_EQ(sqlite3_step(insert.get()), SQLITE_DONE) << sqlite3_errmsg(database.get());
        sqlite3_reset(insert.get());
    }

    STATEMENT select = prepare(database.get(),
                               "SELECT station, start_ns, rate FROM segment WHERE station = ?1 ORDER BY start_ns");
    ASSERT_TRUE(select);
    sqlite3_bind_text(select.get(), 1, "KWS01", -1, SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(select.get()), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 0)), "KWS01");
    EXPECT_EQ(sqlite3_column_int64(select.get(), 1), INT64_C(1700000000123456789));
    EXPECT_EQ(sqlite3_column_double(select.get(), 2), 250.0);
    ASSERT_EQ(sqlite3_step(select.get()), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int64(select.get(), 1), INT64_MAX);
    EXPECT_EQ(sqlite3_column_double(select.get(), 2), 1000.0);
    EXPECT_EQ(sqlite3_step(select.get()), SQLITE_DONE);

    EXPECT_EQ(single_text(database.get(), "SELECT station FROM segment WHERE start_ns < 0"), "Øst-2");
    EXPECT_EQ(single_text(database.get(), "SELECT count(*) FROM segment"), "3");
}

TEST(SqliteLibrary, ExplainsWhatItRefuses) {
    DATABASE database = open_database(":memory:");
    ASSERT_TRUE(database);
    execute(database.get(), "CREATE TABLE segment (station TEXT NOT NULL)");

    sqlite3_stmt* raw = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(database.get(), "SELECT * FROM missing", -1, &raw, nullptr), SQLITE_ERROR);
    EXPECT_EQ(raw, nullptr);
    EXPECT_STREQ(sqlite3_errmsg(database.get()), "no such table: missing");

    EXPECT_EQ(sqlite3_exec(database.get(), "INSERT INTO segment VALUES (NULL)", nullptr, nullptr, nullptr),
              SQLITE_CONSTRAINT);
    EXPECT_EQ(sqlite3_extended_errcode(database.get()), SQLITE_CONSTRAINT_NOTNULL);
    EXPECT_STREQ(sqlite3_errmsg(database.get()), "NOT NULL constraint failed: segment.station");
}

TEST(SqliteLibrary, KeepsAWriteAheadLogBesideAFile) {
    const TEMP_FOLDER folder;
    const fs::path file = folder.path() / fs::path(u8"índice.sqlite");
    const fs::path log = folder.path() / fs::path(u8"índice.sqlite-wal");
    {
        DATABASE writer = open_database(utf8_of(file));
        ASSERT_TRUE(writer);
        EXPECT_EQ(single_text(writer.get(), "PRAGMA journal_mode = WAL"), "wal");
        execute(writer.get(), "CREATE TABLE station (code TEXT PRIMARY KEY)");
        execute(writer.get(), "INSERT INTO station VALUES ('KWS01'), ('KWS02')");
        // The name arrived as UTF-8 and is the file's name on disk, and the
        // committed rows wait in the log until a checkpoint.
        EXPECT_TRUE(fs::exists(file));
        EXPECT_TRUE(fs::exists(log));
        EXPECT_GT(fs::file_size(log), 0u);

        // A second connection sees what the first committed, and the mode
        // stays with the file.
        DATABASE reader = open_database(utf8_of(file));
        ASSERT_TRUE(reader);
        EXPECT_EQ(single_text(reader.get(), "PRAGMA journal_mode"), "wal");
        EXPECT_EQ(single_text(reader.get(),
                              "SELECT group_concat(code, ',') FROM (SELECT code FROM station ORDER BY code)"),
                  "KWS01,KWS02");
    }
    // Closing the last connection folds the log into the file and removes it.
    EXPECT_FALSE(fs::exists(log));
    DATABASE again = open_database(utf8_of(file));
    ASSERT_TRUE(again);
    EXPECT_EQ(single_text(again.get(), "SELECT count(*) FROM station"), "2");
}

}  // namespace
}  // namespace vesk::index
