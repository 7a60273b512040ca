// The scan's reading: which files of a tree it takes, what it finds in each
// from the heads alone (runs, damage, the plug-in's reach and skips), how it
// groups them by station, and where each station's stream breaks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "archive_scan.h"
#include "recording/recording_reader.h"
#include "report_json.h"
#include "report_text.h"
#include "scan/scan_fixture.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace vesk::scan {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using vesk::testing::TEMP_FOLDER;

TEST(ArchiveFiles, TheFileFilterTakesThreeCharacterExtensionsStartingWithADigit) {
    // Only what follows the last dot counts, so "a.b.123" passes and "day.001.txt" fails. After
    // the leading digit any characters will do, as in "9zz" and "5_-". A name that is nothing but
    // an extension, ".001", still passes, while "001" has no dot and so no extension.
    const struct {
        const char* name;
        bool taken;
    } cases[] = {{"day.001", true},  {"day.9zz", true},  {"DAY.5_-", true},   {"a.b.123", true},
                 {".001", true},     {"day.a01", false}, {"day.01", false},   {"day.0001", false},
                 {"day.trc", false}, {"day", false},     {"001", false},      {"day.001.txt", false}};
    for (const auto& c : cases) EXPECT_EQ(is_recording_name(c.name), c.taken) << c.name;
}

TEST(ArchiveFiles, FoldersAreSearchedThroughTheirSubfoldersForRecordingsOnly) {
    TEMP_FOLDER folder;
    const std::string root = folder.path().string();
    const std::string a = write_recording(root, "A.001", minutes_from(t0_ns, 1));
    const std::string b = write_recording(root, "deeper/still/B.002", minutes_from(t0_ns, 1));
    write_recording(root, "notes.txt", minutes_from(t0_ns, 1));
    write_recording(root, "deeper/A.001.trc", minutes_from(t0_ns, 1));
    // The extension rule applies to files, so this folder must be neither listed as a recording
    // nor counted among the other files.
    fs::create_directories(folder.path() / "folder.003");  // a folder with a recording's name is searched
    const std::string c = write_recording(root, "folder.003/C.003", minutes_from(t0_ns, 1));

    // The same file named again, directly and through a longer path, is
    // taken once; a missing path is an error of its own.
    const std::string again = (folder.path() / "deeper" / ".." / "A.001").string();
    // The root already yields A.001, so the two further spellings of it test that files are
    // compared by where they lead and not by the text of the path.
    const ARCHIVE_FILES found = find_recordings({root, a, again, (folder.path() / "missing").string()});
    EXPECT_EQ(found.files, (std::vector<std::string>{a, b, c}));
    // The two are notes.txt and deeper/A.001.trc, whose last extension is trc.
    EXPECT_EQ(found.other_files, 2);
    ASSERT_EQ(found.errors.size(), 1u);
    EXPECT_EQ(found.errors[0].path, (folder.path() / "missing").string());
    EXPECT_EQ(found.errors[0].reason, "no such file or folder");

    // A file named on its own is taken whatever its name.
    EXPECT_EQ(find_recordings({(folder.path() / "notes.txt").string()}).files.size(), 1u);
}

#if !defined(_WIN32)
// Opening a pipe for reading normally blocks until something opens it for writing, and nothing
// here does. A scan that opened it like a file would hang this test rather than fail it.
TEST(ArchiveFiles, ANamedPipeAmongTheRecordingsIsReportedNotWaitedOn) {
    TEMP_FOLDER folder;
    const std::string root = folder.path().string();
    write_recording(root, "A.001", minutes_from(t0_ns, 2));
    ASSERT_EQ(mkfifo((folder.path() / "pipe.002").c_str(), 0600), 0);
    const ARCHIVE_SCAN scan = scan_archive({root}, STATION_FROM::file_name, 4);
    // The pipe keeps its entry in the file list, with an error in place of contents. One such
    // entry is enough to make all_read() false.
    ASSERT_EQ(scan.files.size(), 2u);
    EXPECT_EQ(scan.files[1].error, "not a recording but a named pipe");
    EXPECT_FALSE(scan.all_read());
    // By its file name the pipe would give a station PIPE. Only A may appear, because a file that
    // was not read adds no station.
    ASSERT_EQ(scan.stations.size(), 1u);
    EXPECT_EQ(scan.stations[0].station, "A");
}
#endif

TEST(FileSummary, RunsBreakWhereTheStreamOrTheKindOfTimeBreaks) {
    TEMP_FOLDER folder;
    const std::vector<std::string> alpha = write_alpha(folder.path().string());

    const FILE_SUMMARY first = summarize_file(alpha[0]);
    // The ten blocks follow each other without a gap. The split after the second comes only from
    // the way the time was obtained, counted back before it and stored from there on.
    ASSERT_EQ(first.runs.size(), 2u);
    EXPECT_EQ(first.runs[0].time, BLOCK_TIME::counted_back);
    EXPECT_EQ(first.runs[0].blocks, 2);
    EXPECT_EQ(first.runs[0].start_us, t0_us);
    EXPECT_EQ(first.runs[1].time, BLOCK_TIME::stored);
    EXPECT_EQ(first.runs[1].first_block, 2);
    // Positions count bytes from 1. A block here is an 80 byte head and 600 samples of 3 bytes,
    // 1880 bytes, so the third block begins at 2 x 1880 + 1 = 3761.
    EXPECT_EQ(first.runs[1].position, 2 * (80 + 3 * 600) + 1);
    EXPECT_EQ(first.runs[1].end_us(), t0_us + 10 * minute_us);
    EXPECT_EQ(first.blocks, 10);
    EXPECT_EQ(first.end, WALK_END::end_of_file);
    EXPECT_FALSE(first.damaged());
    EXPECT_EQ(first.skip_reason, "");

    // 3 blocks, a gap, 2 blocks 20 ms apart (within half a sample period
    // at 10 Hz), a gap of 60 ms, an overlap.
    const FILE_SUMMARY second = summarize_file(alpha[1]);
    std::vector<int64_t> run_blocks;
    for (const BLOCK_RUN& run : second.runs) run_blocks.push_back(run.blocks);
    // At 10 Hz a sample lasts 100 ms, so a step may be off by up to 50 ms within a run. The 20 ms
    // slip therefore stays inside the run of two, while the 60 ms gap ends it.
    EXPECT_EQ(run_blocks, (std::vector<int64_t>{3, 2, 1, 1}));

    const FILE_SUMMARY fifth = summarize_file(alpha[4]);
    EXPECT_EQ(fifth.blocks, 2);
    EXPECT_TRUE(fifth.damaged());
    EXPECT_EQ(fifth.end, WALK_END::cut_data);
    // Two whole blocks of 3 channels take 80 + 9 x 1200 = 10880 bytes each. The walk stops at byte
    // 21761, the head of the third block, whose data is cut short; that block is not counted in
    // blocks.
    EXPECT_EQ(fifth.end_position, 2 * (80 + 9 * 1200) + 1);

    const FILE_SUMMARY untimed = summarize_file(alpha[5]);
    EXPECT_TRUE(untimed.untimed());
    EXPECT_EQ(untimed.blocks_of(BLOCK_TIME::none), 3);
    EXPECT_EQ(untimed.skip_reason, "no block head carries a valid time");

    const FILE_SUMMARY seventh = summarize_file(alpha[6]);
    // The file covers minutes 40 to 43 without a break, yet its middle block stands alone as a run
    // because its time is of another kind than its neighbours'.
    ASSERT_EQ(seventh.runs.size(), 3u);
    EXPECT_EQ(seventh.runs[1].time, BLOCK_TIME::following);
    EXPECT_EQ(seventh.runs[1].start_us, t0_us + 41 * minute_us);
}

// Two independent readings must agree on every file of the fixture, the cut and the untimed ones
// included: the summary's rows against the reader's blocks, and the runs rebuilt from the rows
// against those found by the walk.
TEST(FileSummary, EachBlocksTimeIsItsRowsAndTheRowsGiveTheWalksRuns) {
    TEMP_FOLDER folder;
    for (const std::string& path : write_alpha(folder.path().string())) {
        const FILE_SUMMARY summary = summarize_file(path);
        RECORDING_READER reader;
        std::string error;
        ASSERT_TRUE(reader.open(path, error)) << path << ": " << error;
        READER_BLOCK block;
        int64_t blocks = 0;
        while (reader.next(block)) {
            EXPECT_EQ(block_time(summary, block.index), block.time_us) << path << ", block " << block.index;
            ++blocks;
        }
        EXPECT_EQ(blocks, summary.blocks) << path;
        // As the index keeps a file: its rows, the runs made from them.
        FILE_SUMMARY kept = summary;
        // Runs and block count are emptied first, so that whatever is compared below was made by
        // expand_rows from the rows and not left over from the copy.
        kept.runs.clear();
        kept.blocks = 0;
        expand_rows(kept);
        EXPECT_EQ(kept.blocks, summary.blocks) << path;
        ASSERT_EQ(kept.runs.size(), summary.runs.size()) << path;
        for (std::size_t r = 0; r < summary.runs.size(); ++r) {
            const BLOCK_RUN& a = kept.runs[r];
            const BLOCK_RUN& b = summary.runs[r];
            // The last start is compared as well as the first, since it does not follow from the
            // block count. In ALPHA.002 the run of two starts at 15 min 30 s, and its second block
            // 20 ms later than one minute after that.
            EXPECT_EQ(std::tie(a.first_block, a.blocks, a.position, a.start_us, a.last_start_us, a.frames, a.channels,
                               a.time, a.past_reach),
                      std::tie(b.first_block, b.blocks, b.position, b.start_us, b.last_start_us, b.frames, b.channels,
                               b.time, b.past_reach))
                << path << ", run " << r;
        }
    }
}

TEST(FileSummary, AFileWithoutBlockHeadsIsReadButHoldsNothing) {
    TEMP_FOLDER folder;
    // 300 bytes are more than the 80 of a head, so the walk ends on the wrong magic and not for
    // want of bytes.
    const FILE_SUMMARY junk = summarize_file(folder.write("junk.001", std::vector<uint8_t>(300, 'x')));
    EXPECT_TRUE(junk.readable());
    EXPECT_EQ(junk.blocks, 0);
    EXPECT_EQ(junk.end, WALK_END::wrong_magic);
    EXPECT_EQ(junk.end_position, 1);
    // Untimed means blocks without a time. A file with no blocks at all is not untimed, and its
    // skip reason differs accordingly.
    EXPECT_FALSE(junk.untimed());
    EXPECT_EQ(junk.skip_reason, "no block head at the start");

    const FILE_SUMMARY missing = summarize_file((folder.path() / "missing.001").string());
    EXPECT_FALSE(missing.readable());
    // Damage is a finding about contents that were read, so a file that could not be opened is
    // unreadable but not damaged.
    EXPECT_FALSE(missing.damaged());
}

TEST(FileSummary, AWholeFilePastTwoGibibytesIsReadToItsEndAndThePluginsReachMarked) {
    // 1500 blocks of 8 channels at 1000 Hz, 2,160,120,000 bytes: heads only,
    // the data left as holes. The plug-in reaches 1491 blocks whole.
    TEMP_FOLDER folder;
    const std::string path = (folder.path() / "long.001").string();
    // 80 + 24 x 60000 = 1,440,080 bytes. 1491 such blocks end at 2,147,159,280, which leaves
    // 324,368 bytes up to 2^31, too few for another block.
    const int64_t stride = 80 + 24 * 60000;
    {
        std::ofstream file(path, std::ios::binary);
        for (int i = 0; i < 1500; ++i) {
            const std::vector<uint8_t> head = encode_head(block_at(t0_ns + i * minute_ns, 60000, 0xFF));
            // The product is 64-bit because stride is. In 32 bits it would overflow from i = 1492
            // on.
            file.seekp(i * stride);
            file.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
        }
        ASSERT_TRUE(file.good());
    }
    // Only heads were written, so the file still ends right after the last one. Extending it
    // supplies the last block's data, without which the walk would report a cut block. The stream
    // is closed by then, so all heads are in the file.
    fs::resize_file(path, 1500 * stride);

    const FILE_SUMMARY summary = summarize_file(path);
    EXPECT_EQ(summary.bytes, 2160120000);
    EXPECT_EQ(summary.blocks, 1500);
    EXPECT_EQ(summary.end, WALK_END::end_of_file);
    EXPECT_FALSE(summary.damaged());
    // Time, rate and channels run on unchanged through all 1500 blocks; the reach alone splits
    // them in two.
    ASSERT_EQ(summary.runs.size(), 2u);
    const BLOCK_RUN* past = summary.past_reach();
    ASSERT_NE(past, nullptr);
    EXPECT_EQ(past->first_block, 1491);
    EXPECT_EQ(past->blocks, 9);
    EXPECT_EQ(past->position, 1491 * stride + 1);
    EXPECT_EQ(past->start_us, t0_us + 1491 * minute_us);
    EXPECT_EQ(summary.skip_reason, "");  // the plug-in imports what it reaches

    // The station's stream does not break at the reach.
    ARCHIVE_SCAN scan = scan_archive({path}, STATION_FROM::file_name, 2);
    ASSERT_EQ(scan.stations.size(), 1u);
    EXPECT_TRUE(scan.stations[0].breaks.empty());
    // Blocks past the reach count as recorded, because the station report describes the archive
    // and not what the plug-in can import.
    EXPECT_EQ(scan.stations[0].recorded_us, 1500 * minute_us);
}

TEST(FileSummary, EveryBlockAfterOneThePluginCannotHandOverLiesPastItsReach) {
    // A first block of 1.8 GB, inside 2^31 bytes but more reals than the
    // host's 32-bit sizes count: the plug-in's walk ends there, so the small
    // block after it, whose bytes lie within reach, is never imported.
    TEMP_FOLDER folder;
    const std::string path = (folder.path() / "huge.001").string();
    // 75,000,000 frames of 8 channels are 600,000,000 reals, or 2,400,000,000 bytes at four bytes
    // each, while the stored block takes only 1,800,000,080 bytes.
    const std::vector<uint8_t> big = encode_head(block_at(t0_ns, 75000000, 0xFF));
    const std::vector<uint8_t> small = encode_block(block_at(t0_ns + minute_ns, 3));
    {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(big.data()), static_cast<std::streamsize>(big.size()));
        // The big block's data is skipped over and left as a hole. The small block written behind
        // it has its data with it, so the file needs no resizing.
        file.seekp(80 + 24 * std::streamoff{75000000});
        file.write(reinterpret_cast<const char*>(small.data()), static_cast<std::streamsize>(small.size()));
        ASSERT_TRUE(file.good());
    }
    const FILE_SUMMARY summary = summarize_file(path);
    EXPECT_EQ(summary.blocks, 2);
    ASSERT_EQ(summary.runs.size(), 2u);  // the rate changes
    ASSERT_NE(summary.past_reach(), nullptr);
    // The reach already ends at the big block itself, so the first run past it starts at block 0.
    EXPECT_EQ(summary.past_reach()->first_block, 0);
    EXPECT_TRUE(summary.runs[1].past_reach);
}

TEST(StationReport, AlphasStreamBreaksWhereItWasWritten) {
    TEMP_FOLDER folder;
    const std::vector<std::string> alpha = write_alpha(folder.path().string());
    const ARCHIVE_SCAN scan = scan_archive({folder.path().string()}, STATION_FROM::file_name, 3);
    ASSERT_EQ(scan.stations.size(), 1u);
    const STATION_REPORT& station = scan.stations[0];
    EXPECT_EQ(station.station, "ALPHA");

    // Files in time order, the untimed one last.
    std::vector<std::string> order;
    // The untimed file has no place in time and goes last, which moves ALPHA.007 to index 5. The
    // file indices checked below refer to this order, not to the order of the names.
    for (const FILE_SUMMARY* file : station.files) order.push_back(file->path);
    EXPECT_EQ(order, (std::vector<std::string>{alpha[0], alpha[1], alpha[2], alpha[3], alpha[4], alpha[6],
                                               alpha[5]}));

    const int64_t ms = 1000;
    struct EXPECTED {
        streams::STEP kind;
        int64_t start_us, end_us;
        std::size_t before, after;
    };
    // Each break runs from the earlier to the later of two times: the end of the data so far and
    // the start of the next block. The fourth is an overlap because a block starts at 18 min 80 ms
    // although the one before it lasts until 18 min 30 s 80 ms. Equal file indices mean a break
    // inside one file.
    const EXPECTED expected[] = {
        {streams::STEP::gap, t0_us + 10 * minute_us, t0_us + 10 * minute_us + 30000 * ms, 0, 1},
        {streams::STEP::gap, t0_us + 13 * minute_us + 30000 * ms, t0_us + 15 * minute_us + 30000 * ms, 1, 1},
        {streams::STEP::gap, t0_us + 17 * minute_us + 30020 * ms, t0_us + 17 * minute_us + 30080 * ms, 1, 1},
        {streams::STEP::overlap, t0_us + 18 * minute_us + 80 * ms, t0_us + 18 * minute_us + 30080 * ms, 1, 1},
        {streams::STEP::overlap, t0_us + 18 * minute_us + 80 * ms, t0_us + 19 * minute_us + 80 * ms, 1, 2},
        {streams::STEP::gap, t0_us + 28 * minute_us + 80 * ms, t0_us + 40 * minute_us, 4, 5},
    };
    ASSERT_EQ(station.breaks.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(station.breaks[i].kind, expected[i].kind);
        EXPECT_EQ(station.breaks[i].start_us, expected[i].start_us);
        EXPECT_EQ(station.breaks[i].end_us, expected[i].end_us);
        EXPECT_EQ(station.breaks[i].file_before, expected[i].before);
        EXPECT_EQ(station.breaks[i].file_after, expected[i].after);
    }

    // A change of rate or channels is listed apart from the breaks, as time runs on across it:
    // ALPHA.004 starts exactly where ALPHA.003 ends.
    ASSERT_EQ(station.changes.size(), 2u);
    EXPECT_EQ(station.changes[0].kind, streams::STEP::rate_change);
    EXPECT_EQ(station.changes[0].at_us, t0_us + 23 * minute_us + 80 * ms);
    EXPECT_EQ(station.changes[0].file, 3u);
    EXPECT_EQ(station.changes[0].frames_before, 600);
    EXPECT_EQ(station.changes[0].frames_after, 1200);
    EXPECT_EQ(station.changes[1].kind, streams::STEP::channels_change);
    EXPECT_EQ(station.changes[1].channels_before, 1);
    EXPECT_EQ(station.changes[1].channels_after, 3);

    EXPECT_EQ(station.start_us, t0_us);
    EXPECT_EQ(station.end_us, t0_us + 43 * minute_us);
    // Overlapped time counts once. The 30 timed blocks make 1800 s, less 30 s and 60 s of overlap,
    // which leaves 1710 s; the 20 ms slip inside a run is counted as recorded.
    EXPECT_EQ(station.recorded_us, (600 + 180 + 120) * 1000 * ms + 20 * ms + 630 * 1000 * ms + 180 * 1000 * ms);
    // The three untimed blocks are included here, although they add nothing to the recorded time.
    EXPECT_EQ(station.blocks, 33);
    EXPECT_EQ(station.frames, (std::set<int32_t>{600, 1200}));
    EXPECT_EQ(station.channels, (std::set<int>{1, 3}));
}

// A new file must be measured against the latest end reached so far, not against the end of the
// file before it. Otherwise S.003, which starts at minute 120, would seem to follow a gap from
// minute 40, where S.002 ends.
TEST(StationReport, AFileInsideAnothersTimeIsAnOverlapNotAGapAfterIt) {
    TEMP_FOLDER folder;
    const std::string root = folder.path().string();
    write_recording(root, "S.001", minutes_from(t0_ns, 120));
    write_recording(root, "S.002", minutes_from(t0_ns + 30 * minute_ns, 10));
    write_recording(root, "S.003", minutes_from(t0_ns + 120 * minute_ns, 10));
    const ARCHIVE_SCAN scan = scan_archive({root}, STATION_FROM::file_name, 1);
    const STATION_REPORT& station = scan.stations.at(0);
    ASSERT_EQ(station.breaks.size(), 1u);
    EXPECT_EQ(station.breaks[0].kind, streams::STEP::overlap);
    EXPECT_EQ(station.breaks[0].start_us, t0_us + 30 * minute_us);
    EXPECT_EQ(station.breaks[0].end_us, t0_us + 40 * minute_us);
    // The files hold 140 minutes, but the ten of S.002 lie within S.001 and are not added again.
    EXPECT_EQ(station.recorded_us, 130 * minute_us);
}

TEST(StationReport, StationsComeFromFileNamesOrFromTheirFolders) {
    // Two stations keep the same file names in folders of their own.
    TEMP_FOLDER folder;
    const std::string root = folder.path().string();
    for (const char* station : {"NORTH", "south-2"}) {
        write_recording(root, std::string(station) + "/day.001", minutes_from(t0_ns, 60));
        write_recording(root, std::string(station) + "/day.002", minutes_from(t0_ns + 60 * minute_ns, 60));
    }

    const ARCHIVE_SCAN by_name = scan_archive({root}, STATION_FROM::file_name, 2);
    ASSERT_EQ(by_name.stations.size(), 1u);
    EXPECT_EQ(by_name.stations[0].station, "DAY");
    EXPECT_EQ(by_name.stations[0].files.size(), 4u);
    // Both folders cover the same two hours, so under one name the second day.001 and the second
    // day.002 each overlap their twin.
    EXPECT_EQ(by_name.stations[0].count_breaks(streams::STEP::overlap), 2u);

    const ARCHIVE_SCAN by_folder = scan_archive({root}, STATION_FROM::folder, 2);
    ASSERT_EQ(by_folder.stations.size(), 2u);
    for (const STATION_REPORT& station : by_folder.stations) {
        EXPECT_EQ(station.files.size(), 2u);
        EXPECT_TRUE(station.breaks.empty()) << station.station;
        EXPECT_EQ(station.recorded_us, 120 * minute_us);
    }
    EXPECT_EQ(by_folder.stations[0].station, "NORTH");
    // A folder's name is kept as written, hyphen and lower case included, while a file name is
    // reduced to capitals and digits, as "st-07b" to ST07B below.
    EXPECT_EQ(by_folder.stations[1].station, "south-2");
    // A bare file name has no folder in its path, so the station is named after the current
    // folder.
    EXPECT_EQ(station_of("day.001", STATION_FROM::folder), fs::current_path().filename().string());
    EXPECT_EQ(station_of("x/y/st-07b.001", STATION_FROM::file_name), "ST07B");
}

TEST(ArchiveScan, TheReportIsTheSameForEveryNumberOfThreads) {
    TEMP_FOLDER folder;
    const std::string root = folder.path().string();
    write_alpha(root);
    // Files start ten minutes apart but last 10, 11 or 12 minutes in turn, so each of these
    // stations has overlaps to report. With ALPHA's gaps, changes and damage, the compared reports
    // are not trivially equal.
    for (int s = 0; s < 6; ++s)
        for (int f = 0; f < 8; ++f)
            write_recording(root, "S" + std::to_string(s) + "/S" + std::to_string(s) + ".00" + std::to_string(f),
                            minutes_from(t0_ns + (f * 10 + s) * minute_ns, 10 + f % 3));
    const ARCHIVE_SCAN one = scan_archive({root}, STATION_FROM::file_name, 1);
    const std::string json = report_json(one, false).dump(1);
    const std::string text = report_text(one, false);
    // Six stations S0 to S5 and ALPHA.
    ASSERT_EQ(one.stations.size(), 7u);
    // Whole reports are compared as text, so files or stations that came out in the order the
    // threads finished would show up here.
    for (int jobs : {2, 5, 16}) {
        const ARCHIVE_SCAN many = scan_archive({root}, STATION_FROM::file_name, jobs);
        EXPECT_EQ(report_json(many, false).dump(1), json) << jobs;
        EXPECT_EQ(report_text(many, false), text) << jobs;
    }
}

}  // namespace
}  // namespace vesk::scan
