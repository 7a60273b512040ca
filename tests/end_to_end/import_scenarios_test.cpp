// Whole imports through the built plug-in, loaded as the host loads it: the
// recorder's service table goes in through QTW_Init, requests go in through
// QTW_Import, and every host call, progress report, answer and batch result
// that comes back is compared with what the recordings on disk call for.
//
// The loaded plug-in keeps its own module state, apart from the code linked
// into this program; only the recorder is shared, through the pointers of
// its table and its progress callback.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include "plugin_library.h"
#include "recording_writer.h"
#include "support/host_recorder.h"
#include "support/temp_folder.h"

namespace vesk::testing {
namespace {

constexpr int64_t nanos = 1'000'000'000;
constexpr int64_t base = 1'700'000'000;  // seconds of the first block of most recordings
constexpr int32_t host_result = 1234;    // what the recorder's batch_result answers
constexpr int32_t untouched = -777;      // the result integer before an import

// The value handed to the plug-in as user_data; every progress call must
// bring back its address.
int user_marker;

// ---------------------------------------------------------------------------
// Recordings

// `count` consecutive blocks 60 s apart, the first at `seconds` and a
// quarter second.
std::vector<BLOCK> minutes(int64_t seconds, int count, uint8_t mask = 0x07,
                           int32_t samples = 20) {
    std::vector<BLOCK> blocks;
    for (int k = 0; k < count; ++k) {
        BLOCK block;
        block.channel_mask = mask;
        block.sample_count = samples;
        block.time_ns = (seconds + 60 * k) * nanos + 250'000'000;
        blocks.push_back(block);
    }
    return blocks;
}

// Data bytes of one block that minutes() makes with its defaults: 20 samples
// of 3 channels.
constexpr std::size_t minute_data = 20 * 3 * 3;

// A block whose time is not valid yet (below 30 s).
BLOCK untimed(int64_t time_ns) {
    BLOCK block;
    block.sample_count = 20;
    block.time_ns = time_ns;
    return block;
}

BLOCK at_seconds(int64_t seconds) { return minutes(seconds, 1)[0]; }

BLOCK with_magic(BLOCK block, const char (&magic)[13]) {
    for (int i = 0; i < 12; ++i) block.magic[i] = magic[i];
    return block;
}

BLOCK with_seismic_magic(BLOCK block) {
    block.magic = magic_seismic;
    return block;
}

// The head of a block that claims 8 channels of INT32_MAX samples, followed
// by a few bytes of data: far less than it claims.
std::vector<uint8_t> lying_block(int64_t seconds) {
    BLOCK block;
    block.channel_mask = 0xFF;
    block.sample_count = INT32_MAX;
    block.time_ns = seconds * nanos;
    std::vector<uint8_t> bytes = encode_head(block);
    bytes.insert(bytes.end(), 120, 0x11);
    return bytes;
}

// One file of a scenario: its blocks as the writer writes them, then
// `cut` bytes taken off the end and `tail` appended.
struct FIXTURE_FILE {
    std::string name;  // inside the scenario's folder, '/' between folders
    std::vector<BLOCK> blocks{};
    std::size_t cut = 0;
    std::vector<uint8_t> tail{};

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> all = encode_recording(blocks);
        all.resize(all.size() - cut);
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    }
};

// ---------------------------------------------------------------------------
// The request

// How the request names the scenario's folder.
enum class FOLDER {
    plain,               // the folder's path as the platform writes it
    trailing_backslash,  // ... followed by a backslash
    trailing_slash,      // ... followed by a slash
    trailing_spaces,     // ... followed by three spaces
    backslashes,         // every separator a backslash
    slashes,             // every separator a slash
    other,               // a subfolder that does not hold the files
    null_current,        // no folder; the files lie in the current folder
    empty_current,       // an empty folder text; likewise
    spaces_current,      // a folder text of spaces; likewise
};

bool in_current_folder(FOLDER form) {
    return form == FOLDER::null_current || form == FOLDER::empty_current ||
           form == FOLDER::spaces_current;
}

std::optional<std::string> folder_text(FOLDER form, const std::filesystem::path& folder) {
    std::string text = folder.string();
    switch (form) {
    case FOLDER::plain: return text;
    case FOLDER::trailing_backslash: return text + "\\";
    case FOLDER::trailing_slash: return text + "/";
    case FOLDER::trailing_spaces: return text + "   ";
    case FOLDER::backslashes:
        for (char& c : text)
            if (c == '/') c = '\\';
        return text;
    case FOLDER::slashes:
        for (char& c : text)
            if (c == '\\') c = '/';
        return text;
    case FOLDER::other: return (folder / "elsewhere").string();
    case FOLDER::null_current: return std::nullopt;
    case FOLDER::empty_current: return std::string();
    case FOLDER::spaces_current: return std::string("   ");
    }
    return text;
}

// Makes a folder the current one for as long as it lives.
class CURRENT_FOLDER {
public:
    explicit CURRENT_FOLDER(const std::filesystem::path& folder)
        : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~CURRENT_FOLDER() { std::filesystem::current_path(saved_); }
    CURRENT_FOLDER(const CURRENT_FOLDER&) = delete;
    CURRENT_FOLDER& operator=(const CURRENT_FOLDER&) = delete;

private:
    std::filesystem::path saved_;
};

// How the recorder answers.
struct KNOBS {
    int32_t fail_create_output_at = 0;
    int32_t fail_write_data_at = 0;
    int32_t stop_progress_at = 0;
    int32_t stop_answer = 1;
};

struct PROGRESS_ROW {
    int32_t number;
    std::string text;
};

// A block handed over: file and block index in the scenario's files.
struct BLOCK_REF {
    int file;
    int block;
};

struct SCENARIO {
    std::string title{};
    std::vector<FIXTURE_FILE> files{};
    // The request's entries; nullopt is a null entry. When empty, the files'
    // names in order.
    std::vector<std::optional<std::string>> names{};
    FOLDER folder = FOLDER::plain;
    KNOBS knobs{};
    bool with_progress = true;
    bool with_result = true;
    bool install_table = true;

    // Expected: the host calls in order, the progress reports, the blocks
    // handed to write_data, QTW_Import's answer and the result integer.
    std::string calls{};
    std::vector<PROGRESS_ROW> progress{};
    std::vector<BLOCK_REF> written{};
    int32_t answer = 0;
    int32_t result = host_result;
};

struct IMPORT_RUN {
    int32_t answer;
    int32_t result;
    HOST_RECORDER host;
};

// Writes the scenario's files into a fresh folder, installs the recorder's
// table through the plug-in's QTW_Init (unless the scenario says not to),
// imports the files through its QTW_Import and answers what came back.
IMPORT_RUN run_scenario(const PLUGIN_LIBRARY& plugin, const SCENARIO& scenario) {
    const TEMP_FOLDER folder;
    for (const FIXTURE_FILE& file : scenario.files) {
        std::filesystem::create_directories((folder.path() / file.name).parent_path());
        folder.write(file.name, file.bytes());
    }

    std::vector<std::optional<std::string>> names = scenario.names;
    if (names.empty())
        for (const FIXTURE_FILE& file : scenario.files) names.push_back(file.name);
    std::vector<const char*> entries;
    for (const auto& name : names) entries.push_back(name ? name->c_str() : nullptr);
    const std::optional<std::string> folder_name = folder_text(scenario.folder, folder.path());

    HOST_RECORDER& host = reset_recorder();
    host.fail_create_output_at = scenario.knobs.fail_create_output_at;
    host.fail_write_data_at = scenario.knobs.fail_write_data_at;
    host.stop_progress_at = scenario.knobs.stop_progress_at;
    host.stop_answer = scenario.knobs.stop_answer;
    host.batch_result_value = host_result;

    if (scenario.install_table) {
        const std::vector<host_entry> table = recorder_table();
        EXPECT_EQ(plugin.init(1, table.data(), static_cast<int32_t>(table.size())), 0);
    }

    int32_t result = untouched;
    QTW_REQUEST request{};
    request.reserved_0 = 0x5A5A5A5A;  // bytes the plug-in does not read
    for (int32_t& word : request.reserved_16) word = 0x5A5A5A5A;
    request.folder = folder_name ? folder_name->c_str() : nullptr;
    request.file_count = static_cast<int32_t>(entries.size());
    request.files = entries.data();
    request.progress = scenario.with_progress ? recorder_progress : nullptr;
    request.user_data = &user_marker;
    request.result = scenario.with_result ? &result : nullptr;

    int32_t answer;
    if (in_current_folder(scenario.folder)) {
        const CURRENT_FOLDER current(folder.path());
        answer = plugin.import(&request);
    } else {
        answer = plugin.import(&request);
    }
    return {answer, result, host};
}

// ---------------------------------------------------------------------------
// Checks

std::string call_sequence(const HOST_RECORDER& host) {
    std::string text;
    for (const std::string& call : host.calls) text += (text.empty() ? "" : " ") + call;
    return text;
}

// A stored sample as the host must receive it: v x 1000 / 2^23 in double
// (exact), rounded once to single precision.
uint32_t real_bits(int32_t sample) {
    return std::bit_cast<uint32_t>(static_cast<float>(static_cast<double>(sample) * 1000.0 /
                                                      8388608.0));
}

void expect_block(const DATA_CALL& call, const BLOCK& block) {
    EXPECT_EQ(call.channels, std::popcount(block.channel_mask));
    EXPECT_EQ(call.samples_per_channel, block.sample_count);
    EXPECT_TRUE(call.pointer_valid);
    const std::vector<int32_t> samples = block_samples(block);
    ASSERT_EQ(call.values.size(), samples.size());
    for (std::size_t k = 0; k < samples.size(); ++k) {
        if (std::bit_cast<uint32_t>(call.values[k]) != real_bits(samples[k])) {
            ADD_FAILURE() << "value " << k << " of the block: sample " << samples[k]
                          << " arrived as " << call.values[k];
            return;
        }
    }
}

void expect_outcome(const SCENARIO& scenario, const IMPORT_RUN& run) {
    EXPECT_EQ(call_sequence(run.host), scenario.calls);
    EXPECT_EQ(run.answer, scenario.answer);
    EXPECT_EQ(run.result, scenario.result);

    ASSERT_EQ(run.host.progress.size(), scenario.progress.size());
    for (std::size_t k = 0; k < scenario.progress.size(); ++k) {
        SCOPED_TRACE("progress call " + std::to_string(k + 1));
        EXPECT_EQ(run.host.progress[k].number, scenario.progress[k].number);
        EXPECT_EQ(run.host.progress[k].text, scenario.progress[k].text);
        EXPECT_EQ(run.host.progress[k].user, &user_marker);
    }

    for (const OUTPUT_CALL& output : run.host.outputs) EXPECT_TRUE(output.name_buffer_blank);

    ASSERT_EQ(run.host.data.size(), scenario.written.size());
    for (std::size_t k = 0; k < scenario.written.size(); ++k) {
        const BLOCK_REF ref = scenario.written[k];
        SCOPED_TRACE("write_data call " + std::to_string(k + 1) + ": block " +
                     std::to_string(ref.block + 1) + " of file " + std::to_string(ref.file + 1));
        expect_block(run.host.data[k], scenario.files[ref.file].blocks[ref.block]);
    }
}

// ---------------------------------------------------------------------------
// The plug-in

// The plug-in file the build made; on Windows it lies beside this program.
std::filesystem::path plugin_file() {
    std::filesystem::path path(VESK_PLUGIN_PATH);
#if defined(_WIN32)
    if (path.is_relative()) {
        char program[MAX_PATH];
        const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
        path = std::filesystem::path(std::string(program, length)).parent_path() / path;
    }
#endif
    return path;
}

// Loads the plug-in for one test suite and unloads it after the suite, so
// that no handle of this file outlives its tests.
class ImportScenarios : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        plugin_ = new PLUGIN_LIBRARY;
        if (!plugin_->load(VESK_PLUGIN_PATH, load_error_)) {
            delete plugin_;
            plugin_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete plugin_;
        plugin_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(plugin_, nullptr) << "cannot load " << VESK_PLUGIN_PATH << ": " << load_error_;
    }

    static IMPORT_RUN run(const SCENARIO& scenario) { return run_scenario(*plugin_, scenario); }

    static void run_table(const std::vector<SCENARIO>& scenarios) {
        for (const SCENARIO& scenario : scenarios) {
            SCOPED_TRACE(scenario.title);
            expect_outcome(scenario, run(scenario));
        }
    }

private:
    static inline PLUGIN_LIBRARY* plugin_ = nullptr;
    static inline std::string load_error_;
};

// ---------------------------------------------------------------------------
// Continuation: a file joins the open output exactly when its start lies
// 60 s after the last block handed over.

TEST_F(ImportScenarios, FilesJoinOnlyWhenTheStartIsSixtySecondsAfterTheLastBlock) {
    run_table({
        {.title = "file 2 starts 60 s after file 1's last block",
         .files = {{"a.001", minutes(base, 3, 0x07, 6000)},
                   {"b.002", {with_seismic_magic(at_seconds(base + 180)),
                              with_seismic_magic(at_seconds(base + 240))}}},
         .calls = "begin create write write write progress write write progress end result",
         .progress = {{1, "OUT1"}, {2, "---"}},
         .written = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}}},
        {.title = "file 2 starts 59 s after file 1's last block",
         .files = {{"a.001", minutes(base, 3)}, {"b.002", minutes(base + 179, 2)}},
         .calls = "begin create write write write progress create write write progress end "
                  "result",
         .progress = {{1, "OUT1"}, {2, "OUT2"}},
         .written = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}}},
        {.title = "file 2 starts 61 s after file 1's last block",
         .files = {{"a.001", minutes(base, 3)}, {"b.002", minutes(base + 181, 2)}},
         .calls = "begin create write write write progress create write write progress end "
                  "result",
         .progress = {{1, "OUT1"}, {2, "OUT2"}},
         .written = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}}},
        {.title = "file 2 starts 60 s after file 1's first block, not its last",
         .files = {{"a.001", minutes(base, 3)}, {"b.002", minutes(base + 60, 1)}},
         .calls = "begin create write write write progress create write progress end result",
         .progress = {{1, "OUT1"}, {2, "OUT2"}},
         .written = {{0, 0}, {0, 1}, {0, 2}, {1, 0}}},
        {.title = "three one-minute files in a row make one output",
         .files = {{"a.001", minutes(base, 1)},
                   {"b.002", minutes(base + 60, 1)},
                   {"c.003", minutes(base + 120, 2)}},
         .calls = "begin create write progress write progress write write progress end result",
         .progress = {{1, "OUT1"}, {2, "---"}, {3, "---"}},
         .written = {{0, 0}, {1, 0}, {2, 0}, {2, 1}}},
        {.title = "full-scale samples, and blocks with no channels or no samples",
         .files = {{"a.001",
                    [] {
                        std::vector<BLOCK> blocks = minutes(base, 4);
                        blocks[0].sample_count = 2;
                        blocks[0].samples = {-8388608, 8388607, 4194304, 1, -1, 0};
                        blocks[1].channel_mask = 0x00;  // 0 channels: the head alone
                        blocks[2].sample_count = -5;    // stepped over as no samples
                        blocks[3].channel_mask = 0xFF;  // 8 channels, unlike the first block
                        return blocks;
                    }()},
                   {"b.002", minutes(base + 240, 1)}},
         .calls = "begin create write write write write progress write progress end result",
         .progress = {{1, "OUT1"}, {2, "---"}},
         .written = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}}},
    });
}

// A file whose first blocks carry no valid time starts where the scan counts
// back to: 60 s before the first timed block for every block ahead of it.
TEST_F(ImportScenarios, ABackCountedStartDecidesTheContinuation) {
    run_table({
        {.title = "two untimed blocks, the third makes the start last + 60",
         .files = {{"a.001", minutes(base, 2)},
                   {"b.002", {untimed(0), untimed(0), at_seconds(base + 60 + 180)}}},
         .calls = "begin create write write progress write write write progress end result",
         .progress = {{1, "OUT1"}, {2, "---"}},
         .written = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}}},
        {.title = "the third block's own time is last + 60: the start is 120 s earlier",
         .files = {{"a.001", minutes(base, 2)},
                   {"b.002", {untimed(0), untimed(29'999'999'999), at_seconds(base + 120)}}},
         .calls = "begin create write write progress create write write write progress end "
                  "result",
         .progress = {{1, "OUT1"}, {2, "OUT2"}},
         .written = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}}},
        {.title = "one untimed block too many: the start is last",
         .files = {{"a.001", minutes(base, 2)},
                   {"b.002",
                    {untimed(0), untimed(0), untimed(0), at_seconds(base + 60 + 180)}}},
         .calls = "begin create write write progress create write write write write progress "
                  "end result",
         .progress = {{1, "OUT1"}, {2, "OUT2"}},
         .written = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}},
    });
}

// ---------------------------------------------------------------------------
// Skipped files: "xxx", no host call, and the output of the file before
// stays open for the file after.

TEST_F(ImportScenarios, SkippedFilesCallNothingAndLeaveTheOutputOpen) {
    // Each skipped file sits between a file of two blocks and a file that
    // continues it; a skipped file that carries a time has the one the
    // following file would continue from.
    const auto around = [](std::string title, std::vector<FIXTURE_FILE> middle) {
        SCENARIO scenario{
            .title = std::move(title),
            .files = {{"a.001", minutes(base, 2)}, {"c.003", minutes(base + 120, 1)}},
            .names = {"a.001", "b.002", "c.003"},
            .calls = "begin create write write progress progress write progress end result",
            .progress = {{1, "OUT1"}, {2, "xxx"}, {3, "---"}},
            .written = {{0, 0}, {0, 1}, {1, 0}}};
        for (FIXTURE_FILE& file : middle) scenario.files.push_back(std::move(file));
        return scenario;
    };
    BLOCK below_100 = at_seconds(99);
    below_100.time_ns = 99'999'999'999;
    run_table({
        around("a missing file", {}),
        around("an empty file", {{"b.002", {}}}),
        around("a file shorter than one head",
               {{"b.002", {at_seconds(base + 120)}, minute_data + 1}}),
        around("a head whose magic ends in a blank",
               {{"b.002", {with_magic(at_seconds(base + 120), "TOLB_VESK_2 ")}}}),
        around("a head whose magic is in lower case",
               {{"b.002", {with_magic(at_seconds(base + 120), "seismicdata\0")}}}),
        around("a start of 99.99 s", {{"b.002", {below_100}}}),
        around("a start counted back below 100 s",
               {{"b.002", {untimed(0), untimed(0), at_seconds(200)}}}),
        around("no block with a valid time", {{"b.002", {untimed(0), untimed(25 * nanos)}}}),
        around("a wrong magic ahead of the first timed block",
               {{"b.002", {untimed(0), with_magic(at_seconds(base + 180), "TOLB_VESK_1\0")}}}),
        {.title = "a start of exactly 100 s is converted",
         .files = {{"a.001", {at_seconds(100)}}},
         .calls = "begin create write progress end result",
         .progress = {{1, "OUT1"}},
         .written = {{0, 0}}},
    });
}

// ---------------------------------------------------------------------------
// A refusal of create_output or write_data lets the current file finish,
// converts no further file and makes the answer 1.

TEST_F(ImportScenarios, AHostFailureEndsTheBatchAfterTheCurrentFile) {
    const std::vector<FIXTURE_FILE> three = {{"a.001", minutes(base, 2)},
                                             {"b.002", minutes(base + 1000, 3)},
                                             {"c.003", minutes(base + 2000, 1)}};
    run_table({
        {.title = "create_output refused for file 1",
         .files = three,
         .knobs = {.fail_create_output_at = 1},
         .calls = "begin create progress end result",
         .progress = {{1, "xxx"}},
         .answer = 1},
        {.title = "create_output refused for file 2",
         .files = three,
         .knobs = {.fail_create_output_at = 2},
         .calls = "begin create write write progress create progress end result",
         .progress = {{1, "OUT1"}, {2, "xxx"}},
         .written = {{0, 0}, {0, 1}},
         .answer = 1},
        {.title = "write_data refused in the middle of file 2",
         .files = three,
         .knobs = {.fail_write_data_at = 4},
         .calls = "begin create write write progress create write write write progress end "
                  "result",
         .progress = {{1, "OUT1"}, {2, "OUT2"}},
         .written = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}},
         .answer = 1},
        {.title = "write_data refused in the middle of a continuing file 2",
         .files = {{"a.001", minutes(base, 2)},
                   {"b.002", minutes(base + 120, 3)},
                   {"c.003", minutes(base + 300, 1)}},
         .knobs = {.fail_write_data_at = 4},
         .calls = "begin create write write progress write write write progress end result",
         .progress = {{1, "OUT1"}, {2, "---"}},
         .written = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}},
         .answer = 1},
        {.title = "write_data refused for the last block of the last file",
         .files = three,
         .knobs = {.fail_write_data_at = 6},
         .calls = "begin create write write progress create write write write progress create "
                  "write progress end result",
         .progress = {{1, "OUT1"}, {2, "OUT2"}, {3, "OUT3"}},
         .written = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {2, 0}},
         .answer = 1},
    });
}

// ---------------------------------------------------------------------------
// The progress callback, the result pointer and user_data.

TEST_F(ImportScenarios, TheCallbackCanStopTheBatchAndTheResultComesBack) {
    const std::vector<FIXTURE_FILE> three = {{"a.001", minutes(base, 2)},
                                             {"b.002", minutes(base + 120, 1)},
                                             {"c.003", minutes(base + 1000, 1)}};
    run_table({
        {.title = "go on every time",
         .files = three,
         .calls = "begin create write write progress write progress create write progress end "
                  "result",
         .progress = {{1, "OUT1"}, {2, "---"}, {3, "OUT2"}},
         .written = {{0, 0}, {0, 1}, {1, 0}, {2, 0}}},
        {.title = "stop answer 1 after file 1",
         .files = three,
         .knobs = {.stop_progress_at = 1, .stop_answer = 1},
         .calls = "begin create write write progress end result",
         .progress = {{1, "OUT1"}},
         .written = {{0, 0}, {0, 1}}},
        {.title = "stop answer -1 after file 1",
         .files = three,
         .knobs = {.stop_progress_at = 1, .stop_answer = -1},
         .calls = "begin create write write progress end result",
         .progress = {{1, "OUT1"}},
         .written = {{0, 0}, {0, 1}}},
        {.title = "stop answer after file 2, a skipped one",
         .files = three,
         .names = {"a.001", "gone.002", "c.003"},
         .knobs = {.stop_progress_at = 2, .stop_answer = 7},
         .calls = "begin create write write progress progress end result",
         .progress = {{1, "OUT1"}, {2, "xxx"}},
         .written = {{0, 0}, {0, 1}}},
        {.title = "no result pointer",
         .files = three,
         .with_result = false,
         .calls = "begin create write write progress write progress create write progress end",
         .progress = {{1, "OUT1"}, {2, "---"}, {3, "OUT2"}},
         .written = {{0, 0}, {0, 1}, {1, 0}, {2, 0}},
         .result = untouched},
        {.title = "no progress callback",
         .files = three,
         .with_progress = false,
         .calls = "begin create write write write create write end result",
         .written = {{0, 0}, {0, 1}, {1, 0}, {2, 0}}},
        {.title = "no files",
         .files = {},
         .names = {},
         .calls = "begin end result"},
    });
}

// Entries that are null, empty or all spaces are neither converted nor
// reported, and later entries keep their own positions.
TEST_F(ImportScenarios, SkippedEntriesKeepTheNumberingOfLaterEntries) {
    run_table({
        {.title = "null, empty and all-space entries",
         .files = {{"a.001", minutes(base, 1)}, {"b.002", minutes(base + 60, 1)}},
         .names = {std::nullopt, "", "   ", "a.001", std::nullopt, "b.002"},
         .calls = "begin create write progress write progress end result",
         .progress = {{4, "OUT1"}, {6, "---"}},
         .written = {{0, 0}, {1, 0}}},
        {.title = "a name with trailing spaces",
         .files = {{"a.001", minutes(base, 1)}},
         .names = {"", "a.001    "},
         .calls = "begin create write progress end result",
         .progress = {{2, "OUT1"}},
         .written = {{0, 0}}},
        {.title = "only empty entries",
         .files = {{"a.001", minutes(base, 1)}},
         .names = {std::nullopt, ""},
         .calls = "begin end result"},
    });
}

// ---------------------------------------------------------------------------
// The folder of the request, as written by the host, finds the real files.

TEST_F(ImportScenarios, TheFolderIsNormalisedToFindTheFiles) {
    const auto one_file = [](std::string title, FOLDER folder, std::string on_disk,
                             std::string listed) {
        return SCENARIO{.title = std::move(title),
                        .files = {{std::move(on_disk), minutes(base, 2)}},
                        .names = {std::move(listed)},
                        .folder = folder,
                        .calls = "begin create write write progress end result",
                        .progress = {{1, "OUT1"}},
                        .written = {{0, 0}, {0, 1}}};
    };
    run_table({
        one_file("no trailing separator", FOLDER::plain, "a.001", "a.001"),
        one_file("a trailing backslash", FOLDER::trailing_backslash, "a.001", "a.001"),
        one_file("a trailing slash", FOLDER::trailing_slash, "a.001", "a.001"),
        one_file("trailing spaces", FOLDER::trailing_spaces, "a.001", "a.001"),
        one_file("every separator a backslash", FOLDER::backslashes, "a.001", "a.001"),
        one_file("every separator a slash", FOLDER::slashes, "a.001", "a.001"),
        one_file("a name with a folder part and a backslash", FOLDER::plain, "sub/a.001",
                 "sub\\a.001"),
        one_file("a name with a folder part and a slash", FOLDER::trailing_backslash,
                 "sub/a.001", "sub/a.001"),
        one_file("no folder: the current folder", FOLDER::null_current, "a.001", "a.001"),
        one_file("an empty folder: the current folder", FOLDER::empty_current, "a.001",
                 "a.001"),
        one_file("a folder of spaces: the current folder", FOLDER::spaces_current, "a.001",
                 "a.001"),
        one_file("no folder, a name with a folder part", FOLDER::null_current, "sub/a.001",
                 "sub\\a.001"),
        {.title = "a folder that does not hold the file",
         .files = {{"a.001", minutes(base, 2)}},
         .folder = FOLDER::other,
         .calls = "begin progress end result",
         .progress = {{1, "xxx"}}},
    });
}

// ---------------------------------------------------------------------------
// Damaged recordings: every whole block before the damage is handed over,
// nothing of the damaged block, and the answer is the usual one.

TEST_F(ImportScenarios, ADamagedFileHandsOverTheBlocksBeforeTheDamage) {
    // The second file starts 60 s after the last block that was handed over,
    // so it continues only if the damaged block left no trace.
    const auto then_next = [](std::string title, FIXTURE_FILE damaged, int32_t whole_blocks) {
        SCENARIO scenario{.title = std::move(title),
                          .files = {std::move(damaged),
                                    {"b.002", minutes(base + 60 * whole_blocks, 1)}}};
        scenario.calls = "begin create";
        for (int k = 0; k < whole_blocks; ++k) {
            scenario.calls += " write";
            scenario.written.push_back({0, k});
        }
        scenario.calls += " progress write progress end result";
        scenario.written.push_back({1, 0});
        scenario.progress = {{1, "OUT1"}, {2, "---"}};
        return scenario;
    };
    run_table({
        then_next("the last block one byte short", {"a.001", minutes(base, 3), 1}, 2),
        then_next("the last block without its data", {"a.001", minutes(base, 3), minute_data}, 2),
        then_next("the last head cut short", {"a.001", minutes(base, 3), minute_data + 1}, 2),
        then_next("trailing garbage",
                  {"a.001", minutes(base, 3), 0, std::vector<uint8_t>(50, 0xAB)}, 3),
        then_next("trailing bytes of a head, fewer than 80",
                  {"a.001", minutes(base, 3), 0,
                   [] {
                       std::vector<uint8_t> head = encode_head(at_seconds(base + 180));
                       head.resize(79);
                       return head;
                   }()},
                  3),
        then_next("a head claiming 8 x INT32_MAX samples after two blocks",
                  {"a.001", minutes(base, 2), 0, lying_block(base + 120)}, 2),
        then_next("a wrong magic in the middle",
                  {"a.001",
                   {at_seconds(base), with_magic(at_seconds(base + 60), "TOLB_VESK_3\0"),
                    at_seconds(base + 120)}},
                  1),
        {.title = "a first head claiming 8 x INT32_MAX samples",
         .files = {{"a.001", {}, 0, lying_block(base)}},
         .calls = "begin create progress end result",
         .progress = {{1, "OUT1"}}},
    });
}

// ---------------------------------------------------------------------------
// The trace header handed to create_output, in the fields that come from the
// recording.

struct FIELD {
    const char* name;
    std::size_t offset;
    std::vector<uint8_t> bytes;
};

struct HEADER_CASE {
    std::string title;
    std::vector<FIXTURE_FILE> files;
    std::size_t output;  // which create_output call, from 0
    int present;         // channel records marked present
    std::vector<FIELD> fields;
};

BLOCK head_block(uint8_t mask, int32_t samples, int64_t time_ns, int16_t aux_value,
                 int32_t aux_fixed_1, int32_t aux_fixed_2) {
    BLOCK block;
    block.channel_mask = mask;
    block.sample_count = samples;
    block.time_ns = time_ns;
    block.aux_value = aux_value;
    block.aux_fixed_1 = aux_fixed_1;
    block.aux_fixed_2 = aux_fixed_2;
    return block;
}

TEST_F(ImportScenarios, TheHeaderDescribesTheRecording) {
    const std::vector<uint8_t> magic = {0x3C, 0x41, 0x54, 0x45, 0x58, 0x48, 0x47, 0x3E};
    const std::vector<HEADER_CASE> cases = {
        {"a first head with a valid time",
         {{"a.001",
           {head_block(0x07, 6000, 1'700'000'123'456'789'012, -5, 3, -250),
            head_block(0xFF, 60, 1'700'000'183'456'789'012, 9, 9, 9)}}},
         0,
         3,
         {{"magic", 0, magic},
          {"channel_count", 8, {0x03, 0x00}},
          {"sample_rate 100.0", 16, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x59, 0x40}},
          {"start 1700000123 s 456789 us", 24, {0x7B, 0xF1, 0x53, 0x65, 0x55, 0xF8, 0x06, 0x00}},
          {"double_956 3 x 1e-5", 956, {0x6A, 0x1D, 0x55, 0x4D, 0x10, 0x75, 0xFF, 0x3E}},
          {"double_964 -250 x 1e-5", 964, {0x7B, 0x14, 0xAE, 0x47, 0xE1, 0x7A, 0x64, 0xBF}},
          {"float_972 -5.0", 972, {0x00, 0x00, 0xA0, 0xC0}}}},
        {"two untimed blocks ahead: the start counted back, the rest from the first head",
         {{"a.001",
           {head_block(0x05, 60, 0, 1234, 100, 12'345'678),
            head_block(0x05, 60, 29'999'999'999, 1, 1, 1),
            head_block(0xFF, 600, 1'700'000'120'000'002'500, 7, 7, 7)}}},
         0,
         2,
         {{"magic", 0, magic},
          {"channel_count", 8, {0x02, 0x00}},
          {"sample_rate 1.0", 16, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}},
          {"start 1700000000 s 3 us", 24, {0x00, 0xF1, 0x53, 0x65, 0x03, 0x00, 0x00, 0x00}},
          {"double_956 100 x 1e-5", 956, {0xFC, 0xA9, 0xF1, 0xD2, 0x4D, 0x62, 0x50, 0x3F}},
          {"double_964 12345678 x 1e-5", 964, {0xE2, 0x5D, 0x2E, 0xE2, 0x3B, 0xDD, 0x5E, 0x40}},
          {"float_972 1234.0", 972, {0x00, 0x40, 0x9A, 0x44}}}},
        {"the second output's header comes from its own file",
         {{"a.001", {head_block(0x01, 60, base * nanos, 1, 1, 1)}},
          {"b.002", {head_block(0xFF, 1000, (base + 600) * nanos + 999'999'500, -1, -1, -1)}}},
         1,
         8,
         {{"magic", 0, magic},
          {"channel_count", 8, {0x08, 0x00}},
          {"sample_rate 1000 / 60", 16, {0xAB, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x30, 0x40}},
          {"start 1700000600 s 1000000 us", 24, {0x58, 0xF3, 0x53, 0x65, 0x40, 0x42, 0x0F, 0x00}},
          {"double_956 -1 x 1e-5", 956, {0xF1, 0x68, 0xE3, 0x88, 0xB5, 0xF8, 0xE4, 0xBE}},
          {"double_964 -1 x 1e-5", 964, {0xF1, 0x68, 0xE3, 0x88, 0xB5, 0xF8, 0xE4, 0xBE}},
          {"float_972 -1.0", 972, {0x00, 0x00, 0x80, 0xBF}}}},
    };
    for (const HEADER_CASE& c : cases) {
        SCOPED_TRACE(c.title);
        const IMPORT_RUN result = run({.files = c.files});
        ASSERT_GT(result.host.outputs.size(), c.output);
        const std::vector<uint8_t>& header = result.host.outputs[c.output].header;
        ASSERT_EQ(header.size(), 2048u);
        for (const FIELD& field : c.fields) {
            SCOPED_TRACE(field.name);
            const std::vector<uint8_t> got(header.begin() + field.offset,
                                           header.begin() + field.offset + field.bytes.size());
            EXPECT_EQ(got, field.bytes);
        }
        for (int i = 1; i <= 16; ++i) {
            SCOPED_TRACE("present flag of channel " + std::to_string(i));
            const std::size_t at = 88 + 54 * (i - 1);
            const std::vector<uint8_t> flag(header.begin() + at, header.begin() + at + 2);
            EXPECT_EQ(flag, (i <= c.present ? std::vector<uint8_t>{0xFF, 0xFF}
                                            : std::vector<uint8_t>{0x00, 0x00}));
        }
    }
}

// ---------------------------------------------------------------------------
// Batches one after the other.

TEST_F(ImportScenarios, ABatchAfterABatchStartsFresh) {
    const IMPORT_RUN first = run({.files = {{"a.001", minutes(base, 2)}}});
    EXPECT_EQ(call_sequence(first.host), "begin create write write progress end result");

    // It would continue a.001 within one batch.
    const SCENARIO second{.title = "the next batch",
                          .files = {{"b.002", minutes(base + 120, 1)}},
                          .calls = "begin create write progress end result",
                          .progress = {{1, "OUT1"}},
                          .written = {{0, 0}}};
    expect_outcome(second, run(second));

    // A batch without a callback calls none, whatever the batch before had.
    const SCENARIO third{.title = "a batch without a callback",
                         .files = {{"c.003", minutes(base + 180, 1)}},
                         .with_progress = false,
                         .calls = "begin create write end result",
                         .written = {{0, 0}}};
    expect_outcome(third, run(third));
}

// ---------------------------------------------------------------------------
// An import before any QTW_Init. The plug-in is loaded from a copy of its
// file under another name, so that it starts from its load state whatever
// else in this program holds the plug-in loaded. The built file is held
// loaded, with a table installed, while the copy is refused.

TEST(ImportBeforeInit, IsRefusedWithoutCallingAnything) {
    std::string error;
    PLUGIN_LIBRARY built_plugin;
    ASSERT_TRUE(built_plugin.load(VESK_PLUGIN_PATH, error)) << error;
    const std::vector<host_entry> table = recorder_table();
    ASSERT_EQ(built_plugin.init(1, table.data(), static_cast<int32_t>(table.size())), 0);

    const TEMP_FOLDER folder;
    const std::filesystem::path built = plugin_file();
    const std::filesystem::path copy = folder.path() / ("fresh-" + built.filename().string());
    std::filesystem::copy_file(built, copy);

    PLUGIN_LIBRARY fresh;  // unloaded before the folder goes
    ASSERT_TRUE(fresh.load(copy.string(), error)) << error;

    SCENARIO refused{.title = "before QTW_Init",
                     .files = {{"a.001", minutes(base, 1)}},
                     .install_table = false,
                     .calls = "",
                     .answer = 1,
                     .result = untouched};
    {
        SCOPED_TRACE(refused.title);
        expect_outcome(refused, run_scenario(fresh, refused));
    }

    const SCENARIO installed{.title = "after QTW_Init",
                             .files = {{"a.001", minutes(base, 1)}},
                             .calls = "begin create write progress end result",
                             .progress = {{1, "OUT1"}},
                             .written = {{0, 0}}};
    SCOPED_TRACE(installed.title);
    expect_outcome(installed, run_scenario(fresh, installed));
}

}  // namespace
}  // namespace vesk::testing
