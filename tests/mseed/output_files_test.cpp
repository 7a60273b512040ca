// Outputs under temporary names: created exclusively, put in place without
// replacing what another run put there meanwhile, and gone without a trace
// when discarded; a stopped conversion leaves every existing file as it was.
#include "output_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>

#include "convert_engine.h"
#include "mseed_reading.h"
#include "record_outputs.h"
#include "recording_writer.h"
#include "station_plan.h"
#include "support/temp_folder.h"

namespace vesk::mseed {
namespace {

namespace fs = std::filesystem;
using testing::READ_RECORD;
using testing::TEMP_FOLDER;

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// The ASSERT returns from this helper alone: a failed write marks the test as failed, but the
// caller carries on.
void put(const fs::path& path, const std::string& text) { ASSERT_TRUE(write_file(path.string(), bytes_of(text))); }

// A missing file reads as an empty string, so comparing with a non-empty text also proves that the
// file exists.
std::string text_of(const fs::path& path) {
    const std::vector<uint8_t> bytes = testing::file_bytes(path.string());
    return {bytes.begin(), bytes.end()};
}

// The names in a folder other than `keep`.
std::vector<std::string> others(const fs::path& folder, const std::string& keep) {
    // Looks at the folder itself without descending, and hidden names are listed too, which is how
    // leftover temporary files show up. An empty keep matches no entry and so lists everything.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != keep) names.push_back(entry.path().filename().string());
    return names;
}

// Each case plays one order of events: the file is created under a policy, its data is written,
// another run possibly changes the final name, and then this run tries to take its place. What the
// other run did must survive in all the conflicting cases.
TEST(OutputFiles, WhatIsAtTheFinalNameDecides) {
    const struct {
        const char* what;
        bool existing;                  // a file is there when the run starts
        EXISTING policy;
        const char* meanwhile;          // what another run does before this one is done
        bool placed;
        const char* final_text;
    } cases[] = {
        {"a new file", false, EXISTING::refuse, nullptr, true, "new"},
        {"a new file another run made meanwhile", false, EXISTING::refuse, "create", false, "theirs"},
        {"--force replaces what it found", true, EXISTING::replace, nullptr, true, "new"},
        {"--force, but another run replaced it meanwhile", true, EXISTING::replace, "replace", false, "theirs"},
        {"--append adds to what it found", true, EXISTING::append, nullptr, true, "old+new"},
        {"--append, but another run appended meanwhile", true, EXISTING::append, "append", false, "old+theirs"},
        {"--append, but another run replaced it meanwhile", true, EXISTING::append, "replace", false, "theirs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TEMP_FOLDER folder;
        const fs::path path = folder.path() / "XX.STA..HH1.D.2025.356";
        if (c.existing) put(path, "old+");
        OUTPUT_FILE file;
        std::string error;
        ASSERT_TRUE(file.create(path.string(), c.policy, error)) << error;
        ASSERT_TRUE(file.write("new", 3, error));
        // The change has to come after create, which has by then accepted what was at the final
        // name, and before put_in_place, which must notice the difference.
        if (c.meanwhile != nullptr) {
            const std::string them = c.meanwhile;
            if (them == "append") {
                // The unnamed stream is closed at the end of the statement, so the added text is
                // in the file before put_in_place looks.
                std::ofstream(path, std::ios::app) << "theirs";
            } else {
                const fs::path theirs = folder.path() / "theirs.tmp";
                put(theirs, "theirs");
                // The rename puts a different file under the same name, whereas the append branch
                // changes the one already there; both kinds of interference must be noticed.
                fs::rename(theirs, path);
            }
        }
        EXPECT_EQ(file.put_in_place(error), c.placed) << error;
        if (!c.placed) {
            EXPECT_NE(error.find("another run"), std::string::npos) << error;
        }
        // Called after success as well as after a refusal: it must leave a placed file alone,
        // which the text check shows, and remove the temporary one otherwise, which the empty
        // listing shows.
        file.discard();
        std::string expected = c.final_text;
        if (c.policy == EXISTING::append && c.placed) expected = "old+new";
        EXPECT_EQ(text_of(path), expected);
        EXPECT_TRUE(others(folder.path(), path.filename().string()).empty());
    }
}

TEST(OutputFiles, TemporaryNamesAreHiddenUniqueAndRefuseExistingFiles) {
    TEMP_FOLDER folder;
    const fs::path path = folder.path() / "out.mseed";
    // Both files may be created under refuse because nothing is at the final name yet; the
    // conflict shows when the second one is put in place.
    OUTPUT_FILE a, b;
    std::string error;
    ASSERT_TRUE(a.create(path.string(), EXISTING::refuse, error));
    ASSERT_TRUE(b.create(path.string(), EXISTING::refuse, error));
    const std::vector<std::string> temporary = others(folder.path(), "");
    ASSERT_EQ(temporary.size(), 2u);
    // rfind with position 0 can match at the start alone, so this tests for the prefix. The
    // leading dot is what hides the name.
    for (const std::string& name : temporary) EXPECT_EQ(name.rfind(".out.mseed.vesk-", 0), 0u) << name;
    // The first to finish wins; the second keeps its hands off.
    ASSERT_TRUE(a.write("first", 5, error));
    ASSERT_TRUE(b.write("second", 6, error));
    EXPECT_TRUE(a.put_in_place(error));
    EXPECT_FALSE(b.put_in_place(error));
    b.discard();
    EXPECT_EQ(text_of(path), "first");
    EXPECT_EQ(others(folder.path(), "out.mseed").size(), 0u);
    // A file there is refused before anything is written.
    OUTPUT_FILE c;
    EXPECT_FALSE(c.create(path.string(), EXISTING::refuse, error));
    EXPECT_EQ(error, path.string() + ": exists (use --force to replace it or --append to add to it)");
    EXPECT_EQ(others(folder.path(), "out.mseed").size(), 0u);
}

// A conversion stopped midway, as Ctrl-C stops it.
TEST(OutputFiles, AStoppedConversionLeavesEveryFileAsItWas) {
    // The same interruption is played against both kinds of output, each with a file already at a
    // name the conversion would write.
    for (const bool archive : {false, true}) {
        SCOPED_TRACE(archive ? "archive" : "one file");
        TEMP_FOLDER folder;
        std::vector<BLOCK> blocks;
        for (int b = 0; b < 20; ++b) {
            BLOCK block;
            block.channel_mask = 0x07;
            block.sample_count = 6000;
            // The blocks follow each other by a minute from 00:00 to 00:20, so the whole recording
            // falls on day 356 and the archive run aims at the existing HH1 file.
            block.time_ns = (int64_t{1766361600} + 60 * b) * 1000000000;
            blocks.push_back(block);
        }
        const std::string recording = folder.write("sta.001", encode_recording(blocks));
        const fs::path out = folder.path() / "out";
        fs::create_directory(out);
        const fs::path existing = archive ? out / "2025/XX/STA/HH1.D/XX.STA..HH1.D.2025.356" : out / "all.mseed";
        fs::create_directories(existing.parent_path());
        put(existing, "existing");

        CONVERT_PLAN plan;
        std::string error;
        ASSERT_TRUE(plan_conversion({recording}, streams::NAME_OPTIONS{}, plan, error));
        std::atomic<bool> stop{false};
        // Wraps the real output so that the test can count records and raise the stop flag from
        // inside the run, at a point that does not depend on timing.
        struct STOPPING {
            RECORD_OUTPUT inner;
            std::atomic<bool>* stop;
            std::atomic<int> records{0};  // streams write from several threads
        } stopping;
        ONE_FILE_OUTPUT one_file;
        SDS_OUTPUT sds(out.string(), plan, EXISTING::replace);
        if (archive) {
            stopping.inner = sds.output();
        } else {
            ASSERT_TRUE(one_file.open(existing.string(), EXISTING::replace, plan.streams.size(), error));
            stopping.inner = one_file.output();
        }
        stopping.stop = &stop;
        const RECORD_OUTPUT output{[](void* context, int stream, int64_t day, const char* record, int length) {
                                       auto* s = static_cast<STOPPING*>(context);
                                       // The atomic increment gives the value 3 to exactly one
                                       // caller, even with several threads writing. That record
                                       // and any that follow are still passed on, so there is
                                       // unfinished output to clean up.
                                       if (++s->records == 3) s->stop->store(true);
                                       return s->inner.write(s->inner.context, stream, day, record, length);
                                   },
                                   &stopping};
        CONVERT_OPTIONS options;
        options.cut_days = archive;
        options.jobs = 4;
        // Small pieces mean that much work is left when the third record arrives: each channel has
        // 20 * 6000 / 500 = 240 pieces.
        options.piece_samples = 500;
        const CONVERT_RESULT result = run_conversion(plan, options, output, &stop, {});
        EXPECT_TRUE(result.interrupted);
        // An interrupted run is discarded and not finished, which has to remove the temporary
        // files and leave the final names untouched.
        if (archive) sds.discard();
        else one_file.discard();
        EXPECT_EQ(text_of(existing), "existing");
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(out))
            if (entry.is_regular_file() && entry.path() != existing) left.push_back(entry.path().string());
        // The message is evaluated just when the check fails, that is when left has an entry, so
        // front() is not called on an empty vector.
        EXPECT_TRUE(left.empty()) << left.front();
        // Folders this run made are gone too.
        if (archive) {
            // The HH1 folder was made by the test itself and stays; HH2 did not exist before the
            // run and must not remain.
            EXPECT_FALSE(fs::exists(out / "2025/XX/STA/HH2.D"));
        }
    }
}

// One file holds every stream with their records interleaved: piece by
// piece, so that a run holds back only the records of the pieces in
// flight. Each stream's records are still in time order and numbered in
// order, whatever the threads, and a station with fewer pieces ends early
// without holding the others back.
TEST(OneFileOutput, InterleavesStreamsPieceByPieceInTimeOrder) {
    TEMP_FOLDER folder;
    std::vector<BLOCK> north, south;
    for (int b = 0; b < 6; ++b) {
        BLOCK block;
        block.channel_mask = 0x07;
        block.sample_count = 6000;
        block.time_ns = (int64_t{1766361600} + 60 * b) * 1000000000;
        north.push_back(block);
        // The block was already copied into north, so changing its mask here affects the south
        // copy alone. South gets two channels and two minutes, north three channels and six
        // minutes.
        if (b < 2) {
            block.channel_mask = 0x03;
            south.push_back(block);
        }
    }
    const std::string files[] = {folder.write("north.001", encode_recording(north)),
                                 folder.write("south.001", encode_recording(south))};
    CONVERT_PLAN plan;
    std::string error;
    ASSERT_TRUE(plan_conversion({files[0], files[1]}, streams::NAME_OPTIONS{}, plan, error)) << error;
    ASSERT_EQ(plan.streams.size(), 5u);
    std::vector<uint8_t> first;
    for (int jobs : {1, 4}) {
        const std::string path = (folder.path() / ("j" + std::to_string(jobs) + ".mseed")).string();
        ONE_FILE_OUTPUT one_file;
        ASSERT_TRUE(one_file.open(path, EXISTING::refuse, plan.streams.size(), error)) << error;
        CONVERT_OPTIONS options;
        options.jobs = jobs;
        // A north channel has 36000 samples, or 24 pieces, and a south channel 12000, or 8 pieces.
        // Together that makes 3 * 24 + 2 * 8 = 88 pieces.
        options.piece_samples = 1500;
        options.pack.record_length = 512;
        const CONVERT_RESULT result = run_conversion(plan, options, one_file.output(), nullptr, {});
        ASSERT_TRUE(result.failure.empty()) << result.failure;
        // The file is read back under its final name, so finish must come first.
        ASSERT_TRUE(one_file.finish(error)) << error;

        const std::vector<READ_RECORD> records = testing::read_records(path, error);
        ASSERT_TRUE(error.empty()) << error;
        std::map<std::string, std::vector<const READ_RECORD*>> by_stream;
        std::size_t switches = 0;
        for (std::size_t r = 0; r < records.size(); ++r) {
            // The map stores pointers into records, which must not grow or be reassigned while
            // they are in use.
            by_stream[records[r].stream].push_back(&records[r]);
            if (r > 0 && records[r].stream != records[r - 1].stream) ++switches;
        }
        ASSERT_EQ(by_stream.size(), 5u);
        for (const auto& [stream, own] : by_stream)
            for (std::size_t k = 0; k < own.size(); ++k) {
                // Numbering starts at 1 and runs per stream, not over the file, although the
                // streams' records are mixed.
                EXPECT_EQ(own[k]->sequence, static_cast<int>(k + 1)) << stream;
                if (k > 0) {
                    EXPECT_GT(own[k]->start_us, own[k - 1]->start_us) << stream;
                }
            }
        // Stream by stream would switch four times; piece by piece, about
        // once per piece of each channel.
        EXPECT_GT(switches, 50u);
        // The south station's two blocks (of the north's six) end near
        // the middle of the file, not after the north's last records.
        const std::size_t south_end = by_stream["XX.SOUTH..HH2"].back() - records.data();
        // If pieces are written round by round, the south is done after 8 rounds of 5 pieces, 40
        // of 88 or about 45 percent, which leaves some room below the limit of 60.
        EXPECT_LT(south_end, records.size() * 6 / 10);
        const std::vector<uint8_t> bytes = testing::file_bytes(path);
        // The run with one job comes first in the loop and sets the bytes that the run with four
        // must match.
        if (jobs == 1) first = bytes;
        else EXPECT_EQ(bytes, first);
    }
}

}  // namespace
}  // namespace vesk::mseed
