// The index's files against the disk: each way a file changes, taken into
// an index kept in a database, gives what a fresh index of the files as
// they now are gives, reading only what changed; an index opened again
// reads no head; a damaged index or one of another version is made anew.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "indexed_files.h"
#include "recording_writer.h"
#include "scan/scan_fixture.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace vesk::index {
namespace {

namespace fs = std::filesystem;
using scan::testing::minute_ns;
using scan::testing::minutes_from;
using scan::testing::t0_ns;
using scan::testing::write_recording;
using testing::TEMP_FOLDER;

// What a summary says of a file, field by field, for comparing two.
std::string described(const scan::FILE_SUMMARY& file) {
    // Path, error and end state go in beside the counts, so two texts agree only for the same
    // files under the same folder. How many heads were read to get there is left out, since an
    // update and a fresh reading may differ in that.
    std::string text = file.path + " error=" + file.error + " bytes=" + std::to_string(file.bytes) +
                       " blocks=" + std::to_string(file.blocks) + " time=" + std::to_string(file.has_time) +
                       " end=" + std::to_string(static_cast<int>(file.end)) + "@" + std::to_string(file.end_position) +
                       " skip=" + file.skip_reason + " not=" + file.not_recording + "\n";
    for (const scan::BLOCK_RUN& run : file.runs)
        text += " run " + std::to_string(run.first_block) + "+" + std::to_string(run.blocks) + " @" +
                std::to_string(run.position) + " " + std::to_string(run.start_us) + ".." +
                std::to_string(run.last_start_us) + " " + std::to_string(run.frames) + "x" +
                std::to_string(run.channels) + " t" + std::to_string(static_cast<int>(run.time)) + "\n";
    // Rows are compared as well as the times they yield: a file taken in by growth has to end with
    // the same rows as one read in a single pass, not merely with equal block times.
    for (const BLOCK_ROW& row : file.rows)
        text += " row " + std::to_string(row.first_block) + "+" + std::to_string(row.blocks) + " @" +
                std::to_string(row.position) + "/" + std::to_string(row.stride) + " " + std::to_string(row.start_us) +
                "\n";
    // Asks block_time for each block in turn, so a run or row that resolves to a wrong time shows
    // even where its own fields look right.
    for (int64_t b = 0; b < file.blocks; ++b) text += " " + std::to_string(scan::block_time(file, b));
    return text;
}

std::string described(const scan::ARCHIVE_SCAN& scan) {
    // Keeps the order of scan.files, so two scans holding the same files in a different order
    // compare as unequal.
    std::string text;
    for (const scan::FILE_SUMMARY& file : scan.files) text += described(file) + "\n";
    return text;
}

// What reading every file afresh gives.
std::string fresh(const std::string& folder) {
    // No attach and no load come before update_all, so nothing is known beforehand and each file
    // is read from disk. That makes the result independent of the database under test.
    INDEXED_FILES files({folder});
    files.update_all(1, nullptr);
    return described(files.scan(scan::STATION_FROM::file_name));
}

#if !defined(_WIN32)
// Puts back a file's modification time, as a careless copy or a tool that
// keeps times would.
void set_modified(const std::string& path, const struct stat& before) {
    // utimensat takes the access time first and the modification time second. It can't set the
    // change time, which the system moves to now; that remaining trace is what tells a rewritten
    // file whose size and modification time were put back.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}
#endif

struct CHANGE_CASE {
    const char* name;
    std::function<void(const std::string& folder)> change;
    // A grown file counts under changed as well as grown. So added + changed + unchanged is the
    // number of files now present: 0 + 1 + 1 = 2 for the file that grew, 1 + 0 + 2 = 3 for the new
    // one.
    int64_t added, changed, grown, gone, unchanged;
};

TEST(IndexedFiles, EachChangeGivesWhatAFreshIndexGives) {
    // Each change acts on a folder holding ALP.001 with 10 blocks and CHA.001 with 2, and CHA.001
    // is never touched. A block takes 80 + 3 * 600 = 1880 bytes, so the file cut short keeps 3 *
    // 1880 + 100 = 5740 bytes: three whole blocks, then the fourth's head and 20 bytes of its
    // data. A rename counts as one file gone and one added.
    const std::vector<CHANGE_CASE> cases = {
        {"a new file",
         [](const std::string& folder) { write_recording(folder, "BRA.001", minutes_from(t0_ns, 3)); }, 1, 0, 0, 0, 2},
        {"a file that grew",
         [](const std::string& folder) {
             // Ten blocks a minute apart cover minutes 0 to 9, so the four appended from minute 10
             // carry on without a gap, to 14 blocks.
             std::ofstream file(fs::path(folder) / "ALP.001", std::ios::binary | std::ios::app);
             const std::vector<uint8_t> more = encode_recording(minutes_from(t0_ns + 10 * minute_ns, 4));
             file.write(reinterpret_cast<const char*>(more.data()), static_cast<std::streamsize>(more.size()));
         },
         0, 1, 1, 0, 1},
        {"a file that grew, its first head rewritten",
         [](const std::string& folder) {
             // By size and file number this looks like plain growth from 10 to 14 blocks, yet the
             // old part differs too: its first block now starts five minutes earlier. Adding only
             // the new blocks to the known rows would keep the old start and differ from the fresh
             // index.
             std::vector<BLOCK> blocks = minutes_from(t0_ns, 14);
             blocks[0].time_ns = t0_ns - 5 * minute_ns;
             const std::vector<uint8_t> bytes = encode_recording(blocks);
             // Opening with in and out together overwrites from the start without truncating, so
             // the file stays the same one on disk.
             std::fstream file(fs::path(folder) / "ALP.001", std::ios::binary | std::ios::in | std::ios::out);
             file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
         },
         0, 1, 1, 0, 1},
        {"a file cut short",
         [](const std::string& folder) { fs::resize_file(fs::path(folder) / "ALP.001", 3 * (80 + 3 * 600) + 100); },
         0, 1, 0, 0, 1},
        {"a file that vanished", [](const std::string& folder) { fs::remove(fs::path(folder) / "ALP.001"); }, 0, 0, 0,
         1, 1},
        {"a file renamed",
         [](const std::string& folder) { fs::rename(fs::path(folder) / "ALP.001", fs::path(folder) / "ALP.002"); }, 1,
         0, 0, 1, 1},
#if !defined(_WIN32)
        {"a file replaced by another of the same size and time",
         [](const std::string& folder) {
             const std::string path = (fs::path(folder) / "ALP.001").string();
             struct stat before {};
             ASSERT_EQ(stat(path.c_str(), &before), 0);
             // Ten blocks again, so the size matches, but an hour later in time. The file is
             // written in the same folder, which keeps the rename within one file system, and
             // other.tmp is gone before the update, so it isn't counted as added.
             const std::string other = write_recording(folder, "other.tmp", minutes_from(t0_ns + 60 * minute_ns, 10));
             set_modified(other, before);
             fs::rename(other, path);
         },
         0, 1, 0, 0, 1},
        {"a file rewritten in place, its size and time put back",
         [](const std::string& folder) {
             const std::string path = (fs::path(folder) / "ALP.001").string();
             struct stat before {};
             ASSERT_EQ(stat(path.c_str(), &before), 0);
             const std::vector<uint8_t> bytes = encode_recording(minutes_from(t0_ns + 90 * minute_ns, 10));
             std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
             file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
             // Closed before the time is put back: bytes still buffered would otherwise be written
             // afterwards and move the modification time again.
             file.close();
             set_modified(path, before);
         },
         0, 1, 0, 0, 1},
#endif
    };

    // Every case's folder first, then one wait, so that no file is still
    // as new as the clock's tick when it is indexed.
    TEMP_FOLDER temp;
    std::vector<std::string> folders;
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const std::string folder = (temp.path() / ("case" + std::to_string(c))).string();
        write_recording(folder, "ALP.001", minutes_from(t0_ns, 10));
        write_recording(folder, "CHA.001", minutes_from(t0_ns, 2));
        folders.push_back(folder);
    }
    // ChangesAreToldApart shows the limit: identical files read 1 s after their last write are
    // unsettled, 10 s after it unchanged. Without the wait CHA.001 might not count as unchanged.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));

    for (std::size_t c = 0; c < cases.size(); ++c) {
        const CHANGE_CASE& test = cases[c];
        SCOPED_TRACE(test.name);
        // One index per case, so no case finds files that another has stored.
        const std::string index_file = (temp.path() / ("index" + std::to_string(c) + ".sqlite")).string();
        std::string note, error;
        {
            // The inner block ends this object before the change, so what the next one knows can
            // come only from the index file.
            INDEXED_FILES files({folders[c]});
            ASSERT_TRUE(files.attach(index_file, false, note, error)) << error;
            EXPECT_EQ(note, "");
            const UPDATE_REPORT first = files.update_all(2, nullptr);
            EXPECT_EQ(first.added, 2);
            // One head per block: 10 in ALP.001 and 2 in CHA.001.
            EXPECT_EQ(first.heads_read, 10 + 2);
        }
        test.change(folders[c]);

        // A process that opens the index again takes the change, and only it.
        INDEXED_FILES files({folders[c]});
        ASSERT_TRUE(files.attach(index_file, false, note, error)) << error;
        // load has to come between attach and update_all: it brings in the kept files, against
        // which the update compares the disk. Only then can a file count as unchanged, grown or
        // gone.
        ASSERT_TRUE(files.load(error)) << error;
        const UPDATE_REPORT report = files.update_all(1, nullptr);
        EXPECT_EQ(report.added, test.added);
        EXPECT_EQ(report.changed, test.changed);
        EXPECT_EQ(report.grown, test.grown);
        EXPECT_EQ(report.gone, test.gone);
        EXPECT_EQ(report.unchanged, test.unchanged);
        EXPECT_EQ(described(files.scan(scan::STATION_FROM::file_name)), fresh(folders[c]));

        // And so does the next one, from the index alone.
        INDEXED_FILES again({folders[c]});
        ASSERT_TRUE(again.attach(index_file, false, note, error)) << error;
        // No update_all follows here, so the comparison rests on what the previous update stored
        // and can't be mended by reading the files again.
        ASSERT_TRUE(again.load(error)) << error;
        EXPECT_EQ(described(again.scan(scan::STATION_FROM::file_name)), fresh(folders[c]));
    }
}

TEST(IndexedFiles, AGrownFileIsReadFromItsLastWholeBlock) {
    TEMP_FOLDER temp;
    const std::string folder = (temp.path() / "data").string();
    // A recorder's file: 30 whole blocks and the head of the next.
    std::vector<uint8_t> bytes = encode_recording(minutes_from(t0_ns, 31));
    const std::size_t block = 80 + 3 * 600;
    // Leaves 30 * 1880 + 80 = 56480 bytes, so the last head announces data that isn't there and
    // the walk ends with cut_data.
    bytes.resize(30 * block + 80);
    fs::create_directories(folder);
    const std::string path = (fs::path(folder) / "ALP.001").string();
    ASSERT_TRUE(write_file(path, bytes));
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    INDEXED_FILES files({folder});
    files.update_all(1, nullptr);
    ASSERT_EQ(files.scan(scan::STATION_FROM::file_name).files[0].end, WALK_END::cut_data);

    // The rest of that block and two more.
    const std::vector<uint8_t> whole = encode_recording(minutes_from(t0_ns, 33));
    std::ofstream append(path, std::ios::binary | std::ios::app);
    // Both encodings start at the same time, so the longer one continues the shorter at the same
    // offset. Of its 33 * 1880 = 62040 bytes, 5560 are appended: 1800 of data for block 31 and two
    // whole blocks of 1880.
    append.write(reinterpret_cast<const char*>(whole.data()) + bytes.size(),
                 static_cast<std::streamsize>(whole.size() - bytes.size()));
    append.close();
    const UPDATE_REPORT report = files.update_files({path});
    EXPECT_EQ(report.grown, 1);
    // The first and last head of its one row, and the three new blocks.
    EXPECT_EQ(report.heads_read, 2 + 3);
    EXPECT_EQ(described(files.scan(scan::STATION_FROM::file_name)), fresh(folder));
}

TEST(IndexedFiles, AnIndexOpenedAgainReadsNoHead) {
    TEMP_FOLDER temp;
    const std::string folder = (temp.path() / "data").string();
    scan::testing::write_alpha(folder);
    // A file indexed too soon after its last write is unsettled rather than unchanged, which would
    // spoil the expectation that no head is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    const std::string index_file = (temp.path() / "index.sqlite").string();
    std::string note, error;
    {
        INDEXED_FILES files({folder});
        ASSERT_TRUE(files.attach(index_file, false, note, error)) << error;
        // Shows that the first pass does read heads, so the zero below comes from the index and
        // not from an empty folder.
        EXPECT_GT(files.update_all(4, nullptr).heads_read, 0);
    }
    INDEXED_FILES files({folder});
    ASSERT_TRUE(files.attach(index_file, false, note, error)) << error;
    ASSERT_TRUE(files.load(error)) << error;
    const UPDATE_REPORT report = files.update_all(4, nullptr);
    EXPECT_EQ(report.heads_read, 0);
    EXPECT_EQ(report.unchanged, 7);
    EXPECT_FALSE(report.any());
    EXPECT_EQ(described(files.scan(scan::STATION_FROM::file_name)), fresh(folder));
}

// Runs one statement on a database file with SQLite itself.
void run_sql(const std::string& file, const char* sql) {
    // sqlite3_open creates a file that doesn't exist, which the case of another program's database
    // relies on after removing the index.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

TEST(IndexStore, AnIndexThatCannotBeTrustedIsMadeAnew) {
    // Each case fills either note or error and leaves the other empty; a non-empty error means
    // that attach must refuse. The same junk file appears twice, with replace_foreign alone
    // deciding between making it anew and refusing it.
    struct SPOIL {
        const char* name;
        std::function<void(const std::string& file)> spoil;
        bool replace_foreign;
        const char* note;   // the reason told, after "<file>: made anew: "
        const char* error;  // or the refusal, after "<file>: "
    };
    const std::vector<SPOIL> cases = {
        {"another version", [](const std::string& file) { run_sql(file, "PRAGMA user_version = 7"); }, false,
         "it is an index of version 7, this vesk keeps version 1", ""},
        {"pages overwritten",
         [](const std::string& file) {
             // The first page, with SQLite's file header, stays intact, so the file still passes
             // for a database and the damage shows only in the pages behind it.
             std::fstream bytes(file, std::ios::binary | std::ios::in | std::ios::out);
             // Every page after the first, headers and cells alike.
             bytes.seekp(4096);
             const std::string junk(3 * 4096, '\x5a');
             bytes.write(junk.data(), static_cast<std::streamsize>(junk.size()));
         },
         false, "SQLite finds it damaged", ""},
        {"no database at all, vesk's own file",
         [](const std::string& file) {
             fs::remove(file);
             // The temporary stream is closed at the end of the statement, so the text is on disk
             // before attach looks at it.
             std::ofstream(file) << "not a database";
         },
         true, "it was no SQLite database", ""},
        {"no database at all, the user's file",
         [](const std::string& file) {
             fs::remove(file);
             std::ofstream(file) << "not a database";
         },
         false, "", "no SQLite database, so no index of vesk; give another --index"},
        {"another program's database",
         [](const std::string& file) {
             fs::remove(file);
             // Gives a valid SQLite database with a table foreign to vesk, so being readable by
             // SQLite isn't enough for a file to be replaced.
             run_sql(file, "CREATE TABLE notes (text TEXT)");
         },
         false, "", "a SQLite database of something else, no index of vesk; give another --index"},
    };
    TEMP_FOLDER temp;
    const std::string folder = (temp.path() / "data").string();
    write_recording(folder, "ALP.001", minutes_from(t0_ns, 10));
    for (const SPOIL& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string file = (temp.path() / "index.sqlite").string();
        // All cases share one path. SQLite keeps its write-ahead log and shared memory beside the
        // database under these suffixes, and a leftover log could be taken for the new file's own.
        // Removing a missing file is no error.
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file + suffix);
        std::string note, error;
        {
            INDEXED_FILES files({folder});
            ASSERT_TRUE(files.attach(file, false, note, error)) << error;
            files.update_all(1, nullptr);
        }
        test.spoil(file);
        INDEXED_FILES files({folder});
        // Cleared so that a note from the first attach can't pass for one from the second.
        note.clear();
        const bool opened = files.attach(file, test.replace_foreign, note, error);
        if (*test.error != '\0') {
            EXPECT_FALSE(opened);
            EXPECT_EQ(error, file + ": " + test.error);
            EXPECT_TRUE(fs::exists(file));  // left as it was
            continue;
        }
        ASSERT_TRUE(opened) << error;
        // rfind from position 0 tests for a prefix, so a note may go on after the listed reason,
        // whereas an error has to match in full.
        EXPECT_EQ(note.rfind(file + ": made anew: " + test.note, 0), 0u) << note;
        ASSERT_TRUE(files.load(error)) << error;
        const UPDATE_REPORT report = files.update_all(1, nullptr);
        // The index made anew is empty, so ALP.001 counts as added although the file itself never
        // changed.
        EXPECT_EQ(report.added, 1);
        EXPECT_EQ(described(files.scan(scan::STATION_FROM::file_name)), fresh(folder));
    }
}

TEST(IndexStore, NetworkFileSystemsAreTold) {
    const struct {
        // 64 bits keep values such as 0xFF534D42 positive; in a signed 32-bit type it would be
        // -11317950. 9P and tmpfs differ only in the last digit, so the whole value has to match.
        int64_t type;
        bool network;
    } cases[] = {
        {0x6969, true},       // NFS
        {0xFF534D42, true},   // CIFS
        {0xFE534D42, true},   // SMB2
        {0x01021997, true},   // 9P
        {0xEF53, false},      // ext4
        {0x58465342, false},  // XFS
        {0x01021994, false},  // tmpfs
        {0x9123683E, false},  // Btrfs
    };
    for (const auto& test : cases) EXPECT_EQ(network_file_system(test.type), test.network) << std::hex << test.type;
}

TEST(IndexedFiles, ChangesAreToldApart) {
    tool::FILE_IDENTITY known;
    known.exists = true;
    known.size = 1000;
    known.modified_ns = 5'000'000'000'000;
    known.changed_ns = 5'000'000'000'000;
    known.file_number = 42;
    known.volume = 7;
    const int64_t indexed = known.modified_ns + 10'000'000'000;  // read 10 s after it was written
    // Copies the known identity and alters the copy, so each case differs from it only in the
    // fields its lambda touches.
    const auto with = [&known](const std::function<void(tool::FILE_IDENTITY&)>& change) {
        tool::FILE_IDENTITY now = known;
        change(now);
        return now;
    };
    // A new file number or volume means replaced even with size and times equal, and a moved
    // change time alone means rewritten. A default identity gives added on the known side but
    // rewritten on the present side. In the last case nothing differs, yet a read 1 s after the
    // write is too close to rule out a later write with the same times.
    const struct {
        const char* name;
        tool::FILE_IDENTITY known, now;
        int64_t indexed_ns;
        FILE_CHANGE change;
    } cases[] = {
        {"the same", known, known, indexed, FILE_CHANGE::unchanged},
        {"unknown", tool::FILE_IDENTITY{}, known, indexed, FILE_CHANGE::added},
        {"longer", known, with([](auto& f) { f.size += 1880, f.modified_ns += 1, f.changed_ns += 1; }), indexed,
         FILE_CHANGE::grown},
        {"shorter", known, with([](auto& f) { f.size -= 1, f.modified_ns += 1, f.changed_ns += 1; }), indexed,
         FILE_CHANGE::rewritten},
        {"changed in place", known, with([](auto& f) { f.changed_ns += 1; }), indexed, FILE_CHANGE::rewritten},
        {"another file", known, with([](auto& f) { f.file_number = 43; }), indexed, FILE_CHANGE::replaced},
        {"another volume", known, with([](auto& f) { f.volume = 8; }), indexed, FILE_CHANGE::replaced},
        {"no regular file now", known, tool::FILE_IDENTITY{}, indexed, FILE_CHANGE::rewritten},
        {"read in the tick it was written", known, known, known.modified_ns + 1'000'000'000,
         FILE_CHANGE::unsettled},
    };
    for (const auto& test : cases)
        EXPECT_EQ(compare_identity(test.known, test.indexed_ns, test.now), test.change) << test.name;
}

}  // namespace
}  // namespace vesk::index
