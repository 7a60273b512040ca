// The batch driver: the folder it builds, the entries it converts, skips and
// reports, and the host calls around the walk, against the recording host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "import/batch_driver.h"
#include "recording_writer.h"
#include "support/host_recorder.h"
#include "support/temp_folder.h"

namespace vesk {
namespace {

using testing::recorder;
using testing::recorder_batch_services;
using testing::recorder_progress;
using testing::reset_recorder;
using testing::TEMP_FOLDER;

using CALLS = std::vector<std::string>;
using REPORTS = std::vector<std::pair<int32_t, std::string>>;

std::string blanks(std::size_t count) { return std::string(count, ' '); }

// A one-block recording of two channels whose block starts at `seconds`.
std::vector<uint8_t> recording_at(int32_t seconds) {
    BLOCK block;
    block.channel_mask = 0x03;
    block.sample_count = 2;
    // The seconds are widened before the multiplication because the product does not fit in 32
    // bits: 1000 s are already 1,000,000,000,000 ns.
    block.time_ns = int64_t{seconds} * 1000000000;
    return encode_recording({block});
}

// The progress reports as number and text.
REPORTS reports() {
    // Leaves out the user pointer that the recorder keeps as well;
    // TheProgressCallbackBelongsToOneBatch reads that one directly.
    REPORTS seen;
    for (const auto& call : recorder().progress) seen.emplace_back(call.number, call.text);
    return seen;
}

// GoogleTest makes a new fixture for each test, so batch and temp start fresh. The recorder is
// shared by all tests and has to be reset in SetUp. A test that runs several batches resets it
// again between them, while batch keeps its state, which is what some of the tests look at.
class BatchDriver : public ::testing::Test {
protected:
    void SetUp() override { reset_recorder(); }

    // A request over `files`, which must outlive the run.
    static QTW_REQUEST request(const char* folder, const std::vector<const char*>& files,
                               int32_t* result = nullptr,
                               progress_fn progress = recorder_progress, void* user = nullptr) {
        // The braces set every member to zero first, so whatever is not assigned below is null or
        // 0.
        QTW_REQUEST r{};
        r.folder = folder;
        r.file_count = static_cast<int32_t>(files.size());
        // Only the pointer is stored. A temporary list is good for a run within the same
        // expression, but not for a request that is kept and run later.
        r.files = files.data();
        r.progress = progress;
        r.user_data = user;
        r.result = result;
        return r;
    }

    // Each run within a test works on the same BATCH, so what one batch leaves behind is there
    // when the next begins.
    int32_t run(const QTW_REQUEST& r) { return run_batch(r, recorder_batch_services(), *batch); }

    // The folder is a fixed text padded with blanks and not ended by a NUL, so the length has to
    // be given.
    std::string folder_text() const { return std::string(batch->input_folder, folder_length); }

    std::unique_ptr<BATCH> batch = std::make_unique<BATCH>();
    TEMP_FOLDER temp;
};

// A count of zero or less means no entries, even though the list holds a file that exists. No
// output may be created, but the batch is still opened and closed and its result fetched.
TEST_F(BatchDriver, WithoutEntriesStillBeginsEndsAndFetchesTheResult) {
    temp.write("a.001", recording_at(1000));
    const std::string folder = temp.path().string();
    const std::vector<const char*> files = {"a.001"};
    for (const int32_t count : {0, -1, INT32_MIN}) {
        SCOPED_TRACE(count);
        reset_recorder();
        // Set after the reset in each pass, so that the setting belongs to the run that follows.
        recorder().batch_result_value = 42;
        // A start value other than 42, so that the 42 expected below can only come from the fetch.
        int32_t result = -7;
        QTW_REQUEST r = request(folder.c_str(), files, &result);
        r.file_count = count;
        EXPECT_EQ(run(r), 0);
        EXPECT_EQ(recorder().calls, (CALLS{"begin", "end", "result"}));
        EXPECT_EQ(result, 42);
    }
}

TEST_F(BatchDriver, TreatsEveryEntryOfAMissingListAsNull) {
    recorder().batch_result_value = 5;
    int32_t result = 0;
    QTW_REQUEST r = request("folder", {}, &result);
    r.file_count = 3;
    // Three entries are counted but there is no list to read them from. Each one is skipped like a
    // null entry, without a progress call. This also replaces the pointer into the temporary list
    // handed to request above.
    r.files = nullptr;
    EXPECT_EQ(run(r), 0);
    EXPECT_EQ(recorder().calls, (CALLS{"begin", "end", "result"}));
    EXPECT_EQ(result, 5);
}

TEST_F(BatchDriver, NormalisesTheFolder) {
    const std::string a511(511, 'a');
    const std::string a512(512, 'a');
    struct CASE {
        const char* what;
        std::optional<std::string> folder;  // none: a null pointer
        std::string expected;               // before the padding blanks
    };
    // The long rows turn on the 512 positions of the field. 511 characters leave room for the
    // backslash; 512 leave none and stay without it. 600 characters are cut first, so a separator
    // at the very end is lost and none takes its place.
    const std::vector<CASE> cases = {
        {"null", std::nullopt, ".\\"},
        {"empty", std::string(), ".\\"},
        {"all blanks", std::string("    "), ".\\"},
        {"ends in a letter", std::string("data"), "data\\"},
        {"drive letter", std::string("C:"), "C:\\"},
        {"ends in a backslash", std::string("C:\\data\\"), "C:\\data\\"},
        {"ends in a slash", std::string("data/"), "data/"},
        {"letter then blanks", std::string("data   "), "data\\"},
        {"leading blanks kept", std::string("  data"), "  data\\"},
        {"backslash then blanks", std::string("data\\  "), "data\\"},
        {"511 characters", a511, a511 + "\\"},
        {"512 characters", a512, a512},
        {"600 characters", a511 + std::string(89, 'b'), a511 + "b"},
        {"600 ending in a separator", a512 + std::string(87, 'c') + "\\", a512},
    };
    const std::vector<const char*> no_files;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        reset_recorder();
        // What an earlier import left must not show through.
        std::fill(std::begin(batch->input_folder), std::end(batch->input_folder), 'Z');
        // Nor may the folder spill into the text behind it.
        std::fill(std::begin(batch->input_path), std::end(batch->input_path), 'Z');
        // An empty optional becomes a null pointer, which keeps the null case apart from the empty
        // text.
        const QTW_REQUEST r = request(c.folder ? c.folder->c_str() : nullptr, no_files);
        EXPECT_EQ(run(r), 0);
        EXPECT_EQ(folder_text(), c.expected + blanks(folder_length - c.expected.size()));
        // This holds only because the request has no files: a file entry would have its name
        // copied into input_path.
        EXPECT_EQ(std::string(batch->input_path, file_name_length),
                  std::string(file_name_length, 'Z'));
    }
}

// All four spellings of the folder must lead to the same file and the same host calls. No "result"
// is expected because the request carries no result pointer.
TEST_F(BatchDriver, OpensTheFilesThroughTheFolder) {
    temp.write("a.001", recording_at(1000));
    const std::string folder = temp.path().string();
    const std::vector<const char*> files = {"a.001"};
    for (const std::string& given : {folder, folder + "\\", folder + "/", folder + "   "}) {
        SCOPED_TRACE(given);
        reset_recorder();
        EXPECT_EQ(run(request(given.c_str(), files)), 0);
        EXPECT_EQ(recorder().calls, (CALLS{"begin", "create", "write", "progress", "end"}));
        EXPECT_EQ(reports(), (REPORTS{{1, "OUT1"}}));
    }
}

// Makes a folder the current directory while it lives.
class CURRENT_DIRECTORY {
public:
    // The member initializer saves the old directory before the body changes it. The other way
    // round, the destructor would go back to the new one.
    explicit CURRENT_DIRECTORY(const std::filesystem::path& path)
        : before_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    // Restores the directory on any way out of the scope, since the setting belongs to the whole
    // process and later tests would run under it.
    ~CURRENT_DIRECTORY() { std::filesystem::current_path(before_); }

private:
    std::filesystem::path before_;
};

TEST_F(BatchDriver, WithoutAFolderOpensTheFilesInTheCurrentDirectory) {
    temp.write("a.001", recording_at(1000));
    // A local object of the test body, so the old directory is back before the fixture destroys
    // temp. Windows does not remove a directory that is the current one of a process.
    const CURRENT_DIRECTORY inside(temp.path());
    const std::vector<const char*> files = {"a.001"};
    for (const char* folder : {static_cast<const char*>(nullptr), "", "   "}) {
        // The null check comes first because a std::string must not be built from a null pointer.
        SCOPED_TRACE(folder == nullptr ? "null" : "\"" + std::string(folder) + "\"");
        reset_recorder();
        EXPECT_EQ(run(request(folder, files)), 0);
        EXPECT_EQ(reports(), (REPORTS{{1, "OUT1"}}));
    }
}

// The number reported is the position in the whole list counted from 1, blank entries included:
// a.001 is 4, the missing file 5 and b.001 7. Blank entries cause no progress call at all, while a
// file that cannot be opened is reported as "xxx" and does not stop the walk.
TEST_F(BatchDriver, SkipsBlankEntriesAndReportsTheOthersAtTheirPositions) {
    temp.write("a.001", recording_at(1000));
    temp.write("b.001", recording_at(5000));
    const std::string folder = temp.path().string();
    const std::vector<const char*> files = {nullptr,       "",      "   ",  "a.001",
                                            "missing.001", nullptr, "b.001"};
    EXPECT_EQ(run(request(folder.c_str(), files)), 0);
    EXPECT_EQ(recorder().calls, (CALLS{"begin", "create", "write", "progress", "progress",
                                       "create", "write", "progress", "end"}));
    EXPECT_EQ(reports(), (REPORTS{{4, "OUT1"}, {5, "xxx"}, {7, "OUT2"}}));
}

TEST_F(BatchDriver, CutsAFileNameToItsFirst512Characters) {
    temp.write("a.001", recording_at(1000));
    const std::string folder = temp.path().string();
    struct CASE {
        const char* what;
        std::string name;
        std::string reported;
    };
    // Past the 512th character a name's tail is not part of it; at the 512th
    // it is, and no such file exists.
    const std::vector<CASE> cases = {
        {"tail past 512", "a.001" + blanks(507) + "TAIL", "OUT1"},
        {"tail from 512", "a.001" + blanks(506) + "TAIL", "xxx"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        reset_recorder();
        const std::vector<const char*> files = {c.name.c_str()};
        EXPECT_EQ(run(request(folder.c_str(), files)), 0);
        EXPECT_EQ(reports(), (REPORTS{{1, c.reported}}));
        // input_path holds the entry as it was cut, without the folder in front.
        EXPECT_EQ(std::string(batch->input_path, file_name_length), c.name.substr(0, 512));
    }
}

// A stop asked for by the callback is not a failure: the batch still returns 0 and makes its end
// and result calls. b.001 and c.001 are not opened, so no second create appears.
TEST_F(BatchDriver, StopAnswerEndsTheWalkButNotTheBatch) {
    temp.write("a.001", recording_at(1000));
    temp.write("b.001", recording_at(5000));
    temp.write("c.001", recording_at(9000));
    const std::string folder = temp.path().string();
    const std::vector<const char*> files = {"a.001", "b.001", "c.001"};
    recorder().stop_progress_at = 1;
    recorder().batch_result_value = 3;
    int32_t result = 0;
    EXPECT_EQ(run(request(folder.c_str(), files, &result)), 0);
    EXPECT_EQ(recorder().calls, (CALLS{"begin", "create", "write", "progress", "end", "result"}));
    EXPECT_EQ(reports(), (REPORTS{{1, "OUT1"}}));
    EXPECT_EQ(result, 3);
}

// In contrast to a stop by the callback, a failing host call makes the batch return 1. The file in
// which it happens is still reported, c.001 is never reached, and the end and result calls are
// made all the same.
TEST_F(BatchDriver, HostFailureEndsTheWalkAfterTheFileIsReported) {
    temp.write("a.001", recording_at(1000));
    temp.write("b.001", recording_at(5000));
    temp.write("c.001", recording_at(9000));
    const std::string folder = temp.path().string();
    const std::vector<const char*> files = {"a.001", "b.001", "c.001"};
    struct CASE {
        const char* what;
        // The number of the call that is to fail, counted from 1 over the whole batch; 0 lets all
        // calls succeed. The same holds for fail_write_at.
        int32_t fail_create_at;
        int32_t fail_write_at;
        CALLS calls;
        REPORTS reported;
    };
    // The text reported depends on how far the second file got. When the write fails, the output
    // already exists and its name OUT2 is reported; when creating fails, there is neither a write
    // nor a name, so the text is "xxx".
    const std::vector<CASE> cases = {
        {"write_data fails in the second file", 0, 2,
         {"begin", "create", "write", "progress", "create", "write", "progress", "end", "result"},
         {{1, "OUT1"}, {2, "OUT2"}}},
        {"create_output fails for the second file", 2, 0,
         {"begin", "create", "write", "progress", "create", "progress", "end", "result"},
         {{1, "OUT1"}, {2, "xxx"}}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        reset_recorder();
        recorder().fail_create_output_at = c.fail_create_at;
        recorder().fail_write_data_at = c.fail_write_at;
        recorder().batch_result_value = 11;
        int32_t result = 0;
        EXPECT_EQ(run(request(folder.c_str(), files, &result)), 1);
        EXPECT_EQ(recorder().calls, c.calls);
        EXPECT_EQ(reports(), c.reported);
        EXPECT_EQ(result, 11);
    }
}

TEST_F(BatchDriver, WithoutAResultPointerTheResultIsNotFetched) {
    temp.write("a.001", recording_at(1000));
    const std::string folder = temp.path().string();
    const std::vector<const char*> files = {"a.001"};
    EXPECT_EQ(run(request(folder.c_str(), files, nullptr)), 0);
    EXPECT_EQ(recorder().calls, (CALLS{"begin", "create", "write", "progress", "end"}));
}

// The three runs share one BATCH, so each sees what the one before left in conversion unless the
// batch resets it at its start.
TEST_F(BatchDriver, EveryBatchStartsWithoutFailureAndWithoutAnOpenOutput) {
    temp.write("a.001", recording_at(1000));
    temp.write("b.001", recording_at(1060));  // would continue a.001
    const std::string folder = temp.path().string();

    // The first batch fails at the host and leaves a block at 1000 s.
    const std::vector<const char*> first = {"a.001"};
    recorder().fail_write_data_at = 1;
    EXPECT_EQ(run(request(folder.c_str(), first)), 1);
    EXPECT_EQ(batch->conversion.import_failed, -1);
    // The time of the block is kept although writing it failed. Without a reset, b.001 at 1060 s
    // would count as a continuation, and the "create" expected in the next run would be missing.
    EXPECT_EQ(batch->conversion.last_block_seconds, 1000);

    // The next one converts, and its first file starts an output of its own.
    reset_recorder();
    const std::vector<const char*> second = {"b.001"};
    EXPECT_EQ(run(request(folder.c_str(), second)), 0);
    EXPECT_EQ(recorder().calls, (CALLS{"begin", "create", "write", "progress", "end"}));
    EXPECT_EQ(reports(), (REPORTS{{1, "OUT1"}}));

    // Without files the reset state is what remains.
    batch->conversion.import_failed = -1;
    // The failure mark is set by hand just before this run, and with no files nothing converts
    // afterwards, so the values checked below are those of the reset itself. The temporary empty
    // list lives until the whole expression is done, which covers the run.
    EXPECT_EQ(run(request(folder.c_str(), {})), 0);
    EXPECT_EQ(batch->conversion.import_failed, 0);
    EXPECT_EQ(batch->conversion.last_block_seconds, -999);
}

TEST_F(BatchDriver, TheProgressCallbackBelongsToOneBatch) {
    temp.write("a.001", recording_at(1000));
    const std::string folder = temp.path().string();
    const std::vector<const char*> files = {"a.001"};
    // Only its address matters: it must arrive at the callback unchanged.
    int user = 0;

    EXPECT_EQ(run(request(folder.c_str(), files, nullptr, recorder_progress, &user)), 0);
    ASSERT_EQ(recorder().progress.size(), 1u);
    EXPECT_EQ(recorder().progress[0].user, &user);

    reset_recorder();
    // The same BATCH again, now without a callback but still with a user pointer. The callback of
    // the run before must not be called, so "progress" is missing from the calls.
    EXPECT_EQ(run(request(folder.c_str(), files, nullptr, nullptr, &user)), 0);
    EXPECT_EQ(recorder().calls, (CALLS{"begin", "create", "write", "end"}));
}

}  // namespace
}  // namespace vesk
