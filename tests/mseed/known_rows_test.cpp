// What the index knows of a file, its rows, standing in for the file: the
// reader resumed at any known block gives what a walk from the start gives,
// and a plan made from the scan's summaries is, field by field, the plan
// read from the files, for a table of file layouts, without reading them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>

#include "file_summary.h"
#include "recording/recording_reader.h"
#include "scan/scan_fixture.h"
#include "station_plan.h"

namespace vesk::mseed {
namespace {

using scan::testing::block_at;
using scan::testing::minute_ns;
using scan::testing::minutes_from;
using scan::testing::second_ns;
using scan::testing::t0_ns;
using vesk::testing::TEMP_FOLDER;

// A file of a layout: its name and its bytes.
struct LAYOUT_FILE {
    std::string name;
    std::vector<uint8_t> bytes;
};

// The first list is taken by value and extended, so the caller's own stays as it was. No times are
// shifted: the second list must already start where it should follow.
std::vector<BLOCK> joined(std::vector<BLOCK> a, const std::vector<BLOCK>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

LAYOUT_FILE recording(const std::string& name, const std::vector<BLOCK>& blocks) {
    return {name, encode_recording(blocks)};
}

// The files come from a function, so a layout's bytes are encoded when its turn comes and not for
// the whole table at once. The text in what labels every failure of that layout.
struct LAYOUT {
    const char* what;
    std::function<std::vector<LAYOUT_FILE>()> files;
    const char* station = nullptr;  // --station, when given
};

std::vector<LAYOUT> layouts() {
    const int64_t ms = 1000000;
    return {
        {"one continuous file", [] { return std::vector{recording("A.001", minutes_from(t0_ns, 30))}; }},
        {"two files with a gap",
         [] {
             return std::vector{recording("A.001", minutes_from(t0_ns, 10)),
                                recording("A.002", minutes_from(t0_ns + 15 * minute_ns, 10))};
         }},
        {"files overlapping",
         [] {
             // The first file runs to minute 10 and the second starts at minute 8, so two minutes
             // are covered twice.
             return std::vector{recording("A.001", minutes_from(t0_ns, 10)),
                                recording("A.002", minutes_from(t0_ns + 8 * minute_ns, 10))};
         }},
        {"a rate change within a file and between files",
         [] {
             // The rate changes once between blocks of the first file and once more at the file
             // boundary, while the times run on without a gap: 5 + 5 minutes, then the second file
             // at minute 10.
             return std::vector{
                 recording("A.001", joined(minutes_from(t0_ns, 5), minutes_from(t0_ns + 5 * minute_ns, 5, 1200))),
                 recording("A.002", minutes_from(t0_ns + 10 * minute_ns, 3, 6000))};
         }},
        {"blocks without a valid time at the start, counted back",
         [] {
             std::vector<BLOCK> blocks = minutes_from(t0_ns, 12);
             // Block 3 is the first with a time, at minute 3, so the three before it can get
             // theirs only by counting back from it.
             blocks[0].time_ns = blocks[1].time_ns = blocks[2].time_ns = 0;
             return std::vector{recording("A.001", blocks)};
         }},
        {"blocks without a valid time in the middle, following",
         [] {
             std::vector<BLOCK> blocks = minutes_from(t0_ns, 12);
             // Block 4 still has its time, so blocks 5 and 6 can follow from it, and block 7 has
             // its own again.
             blocks[5].time_ns = blocks[6].time_ns = 0;
             return std::vector{recording("A.001", blocks)};
         }},
        {"a damaged tail",
         [] {
             // Two kinds of damage: the first file's last block lacks 100 bytes, and the second
             // has whole blocks followed by 30 bytes that are no block.
             const std::vector<uint8_t> bytes = encode_recording(minutes_from(t0_ns, 6, 600, 0x07));
             return std::vector{LAYOUT_FILE{"A.001", cut(bytes, bytes.size() - 100)},
                                LAYOUT_FILE{"A.002", concat({encode_recording(minutes_from(t0_ns + 6 * minute_ns, 2)),
                                                             std::vector<uint8_t>(30, 'x')})}};
         }},
        {"a block without samples and a change of channels",
         [] {
             std::vector<BLOCK> blocks = minutes_from(t0_ns, 4);
             // The block with zero frames takes up minute 4, so the three-channel blocks start at
             // minute 5 and time stays regular across both changes.
             blocks.push_back(block_at(t0_ns + 4 * minute_ns, 0));
             return std::vector{
                 recording("A.001", joined(blocks, minutes_from(t0_ns + 5 * minute_ns, 4, 600, 0x07)))};
         }},
        {"steps of the block clock that continue",
         [] {
             std::vector<BLOCK> blocks = minutes_from(t0_ns, 8);
             // Every block from the fifth on is moved by the same 20 ms. There is thus one step,
             // between blocks 3 and 4, and the spacing after it is a full minute again.
             for (std::size_t b = 4; b < blocks.size(); ++b) blocks[b].time_ns += 20 * ms;
             return std::vector{recording("A.001", blocks)};
         }},
        {"a file across UTC midnight",
         [] {
             // Twenty blocks from minute 1430 reach minute 1450, past the 1440 minutes of a day.
             return std::vector{recording("A.001", minutes_from(t0_ns + 1430 * minute_ns, 20, 1200, 0x03))};
         }},
        {"files out of order, two stations, a file without a time and one that is no recording",
         [] {
             // The paths are handed over in this order, with A.002 ahead of A.001, so both ways of
             // planning have to put them in the same order themselves. C.001 has blocks but no
             // time in any of them, and notes.001 holds no block at all.
             return std::vector{recording("B.001", minutes_from(t0_ns + 3 * minute_ns, 3, 6000)),
                                recording("A.002", minutes_from(t0_ns + 20 * minute_ns, 4)),
                                recording("A.001", minutes_from(t0_ns, 4)),
                                recording("C.001", {block_at(0), block_at(0)}),
                                LAYOUT_FILE{"notes.001", std::vector<uint8_t>(200, 'x')}};
         }},
        {"one station named for all",
         [] {
             // The names would give two stations. The station option puts both files under one
             // code, and their times overlap in part: minutes 0 to 3 and 3 to 6 meet without a gap
             // once joined.
             return std::vector{recording("B.001", minutes_from(t0_ns + 3 * minute_ns, 3)),
                                recording("A.001", minutes_from(t0_ns, 3))};
         },
         "ALL"},
    };
}

// What an index keeps of a file, as its summary holds it.
PLANNED_FILE facts_of(const scan::FILE_SUMMARY& summary) {
    PLANNED_FILE file;
    file.path = summary.path;
    // An unreadable file passes on its path and error alone; the other fields keep their defaults,
    // which the plan read from the files has to match.
    if (!summary.readable()) {
        file.error = summary.error;
        return file;
    }
    file.size = summary.bytes;
    file.has_time = summary.has_time;
    // A readable file may have no rows, and front() on an empty vector is undefined, so the start
    // is then 0.
    file.start_us = summary.rows.empty() ? 0 : summary.rows.front().start_us;
    file.blocks = summary.blocks;
    file.rows = summary.rows;
    // Set for readable files even when rows is empty. The comparison of plans includes this flag,
    // so a plan read from the files must carry it too.
    file.rows_known = true;
    file.end = summary.end;
    file.end_position = summary.end_position;
    return file;
}

void expect_same_rows(const std::vector<BLOCK_ROW>& a, const std::vector<BLOCK_ROW>& b, const std::string& what) {
    // On a size mismatch this leaves the helper, which keeps the loop from indexing past the
    // shorter list. The calling test goes on.
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t r = 0; r < a.size(); ++r) {
        const std::string row = what + ", row " + std::to_string(r);
        EXPECT_EQ(a[r].first_block, b[r].first_block) << row;
        EXPECT_EQ(a[r].blocks, b[r].blocks) << row;
        EXPECT_EQ(a[r].position, b[r].position) << row;
        EXPECT_EQ(a[r].stride, b[r].stride) << row;
        EXPECT_EQ(a[r].start_us, b[r].start_us) << row;
        EXPECT_EQ(a[r].frames, b[r].frames) << row;
        EXPECT_EQ(a[r].channels, b[r].channels) << row;
        EXPECT_EQ(a[r].time, b[r].time) << row;
        EXPECT_EQ(a[r].past_reach, b[r].past_reach) << row;
    }
}

// Files, stations and streams are compared by position, so a different order is a failure even if
// the contents agree. Each list's size is asserted first because the loops index both sides; a
// mismatch there ends the comparison, whereas a differing field is reported and the rest still
// compared.
void expect_same_plan(const CONVERT_PLAN& a, const CONVERT_PLAN& b, const std::string& what) {
    EXPECT_EQ(a.total_bytes, b.total_bytes) << what;
    ASSERT_EQ(a.files.size(), b.files.size()) << what;
    for (std::size_t f = 0; f < a.files.size(); ++f) {
        const PLANNED_FILE& x = a.files[f];
        const PLANNED_FILE& y = b.files[f];
        const std::string file = what + ", " + x.path;
        EXPECT_EQ(x.path, y.path) << file;
        EXPECT_EQ(x.size, y.size) << file;
        EXPECT_EQ(x.has_time, y.has_time) << file;
        EXPECT_EQ(x.start_us, y.start_us) << file;
        EXPECT_EQ(x.blocks, y.blocks) << file;
        EXPECT_EQ(x.error, y.error) << file;
        EXPECT_EQ(x.station, y.station) << file;
        EXPECT_EQ(x.rows_known, y.rows_known) << file;
        EXPECT_EQ(x.end, y.end) << file;
        EXPECT_EQ(x.end_position, y.end_position) << file;
        expect_same_rows(x.rows, y.rows, file);
    }
    ASSERT_EQ(a.stations.size(), b.stations.size()) << what;
    for (std::size_t s = 0; s < a.stations.size(); ++s) {
        const std::string station = what + ", station " + a.stations[s].code;
        EXPECT_EQ(a.stations[s].code, b.stations[s].code) << station;
        EXPECT_EQ(a.stations[s].files, b.stations[s].files) << station;
        EXPECT_EQ(a.stations[s].streams, b.stations[s].streams) << station;
        EXPECT_EQ(a.stations[s].stream_of_channel, b.stations[s].stream_of_channel) << station;
    }
    ASSERT_EQ(a.streams.size(), b.streams.size()) << what;
    for (std::size_t s = 0; s < a.streams.size(); ++s) {
        const std::string stream = what + ", stream " + a.streams[s].name.text();
        EXPECT_EQ(a.streams[s].name.text(), b.streams[s].name.text()) << stream;
        EXPECT_EQ(a.streams[s].station, b.streams[s].station) << stream;
        EXPECT_EQ(a.streams[s].days, b.streams[s].days) << stream;
    }
}

TEST(KnownRows, APlanFromTheIndexFactsIsThePlanReadFromTheFiles) {
    for (const LAYOUT& layout : layouts()) {
        // Each layout gets a fresh folder, since the layouts reuse names such as A.001 and would
        // otherwise find one another's files.
        TEMP_FOLDER folder;
        std::vector<std::string> paths;
        for (const LAYOUT_FILE& file : layout.files()) paths.push_back(folder.write(file.name, file.bytes));
        // The path is listed but never written, so the two ways must also agree on a file that
        // cannot be opened, down to its error text.
        paths.push_back((folder.path() / "A.009").string());  // no such file
        streams::NAME_OPTIONS names;
        if (layout.station != nullptr) names.station = layout.station;

        CONVERT_PLAN read;
        std::string read_error;
        ASSERT_TRUE(plan_conversion(paths, names, read, read_error)) << layout.what << ": " << read_error;
        // Two plans without streams would match and show little, so every layout has to yield at
        // least one.
        ASSERT_FALSE(read.streams.empty()) << layout.what;
        std::vector<PLANNED_FILE> facts;
        // The summaries need the files on disk, so they are made before the folder is emptied.
        for (const std::string& path : paths) facts.push_back(facts_of(scan::summarize_file(path)));

        // The facts stand in for the files: they are not read again.
        std::filesystem::remove_all(folder.path());
        // The folder comes back empty, so a plan that still opened one of the paths would find
        // nothing there and differ from the one read earlier.
        std::filesystem::create_directory(folder.path());
        CONVERT_PLAN known;
        std::string known_error;
        ASSERT_TRUE(plan_from_files(facts, names, known, known_error)) << layout.what << ": " << known_error;
        expect_same_plan(known, read, layout.what);
    }
}

TEST(KnownRows, TheNamesThatDoNotFitAreTheSameUsageError) {
    TEMP_FOLDER folder;
    // A.001 has three channels (mask 0x07). Two codes are therefore one too few, while HHZ, HHZ,
    // HHE has the right length and fails for the repeated code alone.
    const std::vector<std::string> paths = {folder.write("A.001", encode_recording(minutes_from(t0_ns, 2, 600, 0x07))),
                                            folder.write("_.001", encode_recording(minutes_from(t0_ns, 2)))};
    struct CASE {
        const char* what;
        std::vector<std::string> paths;
        std::vector<std::string> channels;
    };
    const CASE cases[] = {
        {"--channels of the wrong length", {paths[0]}, {"HHZ", "HHN"}},
        {"--channels naming one code twice", {paths[0]}, {"HHZ", "HHZ", "HHE"}},
        {"no station code from the name", {paths[0], paths[1]}, {}},
    };
    // Here the files stay in place: what is compared is the refusal and its wording, not whether
    // the files are read again.
    for (const CASE& c : cases) {
        streams::NAME_OPTIONS names;
        names.channels = c.channels;
        CONVERT_PLAN read, known;
        std::string read_error, known_error;
        EXPECT_FALSE(plan_conversion(c.paths, names, read, read_error)) << c.what;
        std::vector<PLANNED_FILE> facts;
        for (const std::string& path : c.paths) facts.push_back(facts_of(scan::summarize_file(path)));
        EXPECT_FALSE(plan_from_files(facts, names, known, known_error)) << c.what;
        // Without this check, two refusals that both gave no message would pass as the same error.
        EXPECT_FALSE(read_error.empty()) << c.what;
        EXPECT_EQ(known_error, read_error) << c.what;
    }
}

TEST(KnownRows, TheWritableBlocksOfARowAreTheOnesWhoseSamplesCanBeWritten) {
    struct CASE {
        const char* what;
        BLOCK_ROW row;
        // The expected range is half-open: first is the first writable block and end is one past
        // the last, so equal values mean none.
        int64_t first, end;
    };
    const int64_t first_us = earliest_record_us;
    // Rows give first block, count, position, stride, start, frames and channels, then how the
    // time came about. The stride is 80 bytes plus three per sample: 80 + 3 * 600 = 1880. In the
    // row before 1900, blocks 0 and 1 start too early and block 2 lands exactly on the earliest
    // time, giving 2 to 5. In the row past 9999, block 7 starts four blocks before the latest
    // time, so block 10 is the last that fits and block 11, starting on that time, is out: 7 to
    // 11.
    const CASE cases[] = {
        {"all", {3, 10, 1, 1880, int64_t{1766361600} * 1000000, 600, 1, BLOCK_TIME::stored, false}, 3, 13},
        {"no samples", {0, 4, 1, 80, int64_t{1766361600} * 1000000, 0, 1, BLOCK_TIME::stored, false}, 0, 0},
        {"no channels", {2, 4, 1, 80, int64_t{1766361600} * 1000000, 600, 0, BLOCK_TIME::stored, false}, 2, 2},
        {"the first two before 1900",
         {0, 5, 1, 1880, first_us - 2 * block_micros, 600, 1, BLOCK_TIME::counted_back, false}, 2, 5},
        {"the last two past 9999",
         {7, 6, 1, 1880, latest_record_us - block_micros - 3 * block_micros, 600, 1, BLOCK_TIME::stored, false}, 7,
         11},
        {"a rate miniSEED 2 cannot carry",
         {0, 2, 1, 80 + int64_t{3} * 715827883, int64_t{1766361600} * 1000000, 715827883, 1, BLOCK_TIME::stored, false}, 0,
         0},
    };
    for (const CASE& c : cases) {
        const auto [first, end] = writable_blocks(c.row);
        EXPECT_EQ(first, c.first) << c.what;
        EXPECT_EQ(end, c.end) << c.what;
        // The range is worked out for the row as a whole; this checks it against the rule for a
        // single block, which answers an empty text when the block can be written. The two must
        // agree on every block of the row, inside the range and outside.
        for (int64_t b = c.row.first_block; b < c.row.end_block(); ++b)
            EXPECT_EQ(b >= first && b < end, unwritable_block(c.row.channels, c.row.frames, c.row.time_of(b)).empty())
                << c.what << ", block " << b;
    }
}

TEST(KnownRows, TheWindowBlocksOfARowHoldItsSamplesInTheWindow) {
    // Ten blocks at 10 Hz from t0: a sample every 100 ms.
    const int64_t t0 = int64_t{1766361600} * 1000000;
    // Blocks 5 to 14, so the end is 15. Block b starts at t0 + (b - 5) minutes and its last sample
    // lies 100 ms before the next block.
    const BLOCK_ROW row{5, 10, 1, 1880, t0, 600, 1, BLOCK_TIME::stored, false};
    struct CASE {
        const char* what;
        int64_t start_us, end_us;
        int64_t first, end;
    };
    // Both ends of the window are inclusive: from t0 to t0 still gives block 5. A window starting
    // 50 ms before block 8 misses block 7, whose last sample is 100 ms before it, but reaches
    // block 8's first sample, hence 8 to 9. An empty answer keeps its place, 5 to 5 before the row
    // and 15 to 15 after it. The widest window uses the limits of int64_t, so the arithmetic on
    // its ends must not overflow.
    const CASE cases[] = {
        {"everything", std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 5, 15},
        {"before the row", t0 - 2 * block_micros, t0 - 1, 5, 5},
        {"after the row", t0 + 10 * block_micros, t0 + 11 * block_micros, 15, 15},
        {"the first sample", t0, t0, 5, 6},
        {"the last sample", t0 + 10 * block_micros - 100000, t0 + 10 * block_micros, 14, 15},
        {"after the last sample of a block, up to the next", t0 + 3 * block_micros - 50000, t0 + 3 * block_micros,
         8, 9},
        {"on a block's start", t0 + 3 * block_micros, t0 + 3 * block_micros, 8, 9},
        {"between two samples of a block", t0 + 3 * block_micros + 20000, t0 + 3 * block_micros + 80000, 8, 9},
        {"across two blocks", t0 + 3 * block_micros + 20000, t0 + 4 * block_micros + 80000, 8, 10},
    };
    for (const CASE& c : cases) {
        const auto [first, end] = window_blocks(row, c.start_us, c.end_us);
        EXPECT_EQ(first, c.first) << c.what;
        EXPECT_EQ(end, c.end) << c.what;
        // No block outside holds a sample of the window.
        for (int64_t b = row.first_block; b < row.end_block(); ++b) {
            // Only blocks left out are examined. A block inside the range may hold no sample of
            // the window, as with the window from 20 ms to 80 ms after block 8's start, which
            // falls between two samples and still answers 8 to 9.
            if (b >= first && b < end) continue;
            for (int64_t i = 0; i < row.frames; ++i) {
                // 600 frames in a minute put the samples 100000 microseconds apart.
                const int64_t time_us = row.time_of(b) + i * 100000;
                EXPECT_FALSE(time_us >= c.start_us && time_us <= c.end_us) << c.what << ", block " << b;
            }
        }
    }
}

// Every block of a walk from the start.
std::vector<READER_BLOCK> walk_of(const std::string& path) {
    RECORDING_READER reader;
    std::string error;
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns one.
    EXPECT_TRUE(reader.open(path, error)) << error;
    std::vector<READER_BLOCK> blocks;
    READER_BLOCK block;
    while (reader.next(block)) blocks.push_back(block);
    // The walk ends the same way at the end of the file and at damage, and the list does not tell
    // which. A caller that cares has to check the count or ask a reader of its own.
    return blocks;
}

void expect_same_block(const READER_BLOCK& a, const READER_BLOCK& b, const std::string& what) {
    EXPECT_EQ(a.index, b.index) << what;
    EXPECT_EQ(a.position, b.position) << what;
    EXPECT_EQ(a.time_us, b.time_us) << what;
    EXPECT_EQ(a.time, b.time) << what;
    EXPECT_EQ(a.frames, b.frames) << what;
    EXPECT_EQ(a.channels, b.channels) << what;
    // Comparing the raw head bytes as well shows that the same head was read, not just that the
    // derived fields came out equal.
    EXPECT_EQ(a.head.bytes, b.head.bytes) << what;
}

TEST(KnownRows, AReaderResumedAtAKnownBlockGoesOnAsAWalkFromTheStart) {
    // Counted back, stored, following, stored again, a cut tail.
    std::vector<BLOCK> blocks = minutes_from(t0_ns, 12);
    // Block 2 is the first with a time, so blocks 0 and 1 are counted back from it.
    blocks[0].time_ns = blocks[1].time_ns = 0;
    // Blocks 6 and 7 follow from block 5, so a reader resumed at either must be told the time
    // before it.
    blocks[6].time_ns = blocks[7].time_ns = 0;
    blocks[9].time_ns += 250 * 1000000;  // a step, then following again
    // Block 10 has to follow from block 9 with its 250 ms step, not from the regular minutes.
    blocks[10].time_ns = 0;
    const std::vector<uint8_t> bytes = encode_recording(blocks);
    TEMP_FOLDER folder;
    // Seven bytes short, the twelfth block is incomplete and the walk gives eleven.
    const std::string path = folder.write("A.001", cut(bytes, bytes.size() - 7));
    const std::vector<READER_BLOCK> walked = walk_of(path);
    ASSERT_EQ(walked.size(), 11u);
    // A second walk is needed because walk_of gives back the blocks but not how and where its
    // reader stopped.
    RECORDING_READER walk;
    std::string error;
    ASSERT_TRUE(walk.open(path, error));
    READER_BLOCK last;
    while (walk.next(last)) {
    }

    RECORDING_READER reader;
    // The one reader serves every start below, so resume_at must also clear the end state that the
    // previous run left behind.
    ASSERT_TRUE(reader.open(path, error)) << error;
    // Each block in turn, in an order no walk takes, then on to the end.
    for (const std::size_t b : {std::size_t{7}, std::size_t{0}, std::size_t{10}, std::size_t{1}, std::size_t{6},
                                std::size_t{9}, std::size_t{3}}) {
        // Block 0 has no predecessor and gets 0. For the others it is the time the walk gave the
        // block before, whether stored or derived: resuming at 7 passes the time that block 6 got
        // by following.
        const int64_t previous_us = b > 0 ? walked[b - 1].time_us : 0;
        reader.resume_at(static_cast<int64_t>(b), walked[b].position, previous_us);
        for (std::size_t k = b; k < walked.size(); ++k) {
            READER_BLOCK block;
            ASSERT_TRUE(reader.next(block)) << "from block " << b << ", block " << k;
            expect_same_block(block, walked[k], "from block " + std::to_string(b) + ", block " + std::to_string(k));
        }
        READER_BLOCK beyond;
        EXPECT_FALSE(reader.next(beyond)) << "from block " << b;
        EXPECT_EQ(reader.end(), walk.end()) << "from block " << b;
        // Agreeing with the full walk is not enough, as both could stop for the same wrong reason,
        // so the cause is fixed here.
        EXPECT_EQ(reader.end(), WALK_END::cut_data);
        EXPECT_EQ(reader.end_position(), walk.end_position()) << "from block " << b;
    }

    // A head where no block is ends the walk there.
    reader.resume_at(3, walked[3].position + 1, walked[2].time_us);
    READER_BLOCK block;
    EXPECT_FALSE(reader.next(block));
    EXPECT_EQ(reader.end(), WALK_END::wrong_magic);
    // This position lies beyond even the uncut bytes, and the file is seven shorter. With nothing
    // left to read, the walk reports the end of the file rather than cut data.
    reader.resume_at(12, static_cast<int64_t>(bytes.size()) + 1, 0);
    EXPECT_FALSE(reader.next(block));
    EXPECT_EQ(reader.end(), WALK_END::end_of_file);
}

TEST(KnownRows, RowsAddedAsAWalkMeetsBlocksAreTheScansRows) {
    std::vector<BLOCK> blocks = joined(minutes_from(t0_ns, 6), minutes_from(t0_ns + 6 * minute_ns, 3, 1200));
    // Block 0 is counted back from block 1.
    blocks[0].time_ns = 0;
    // Block 3 follows from block 2, which splits the stored blocks 1 and 2 from block 4.
    blocks[3].time_ns = 0;
    // Block 5 now starts at five and a half minutes, out of step with block 4, while block 6 stays
    // at minute 6 with the new rate.
    blocks[5].time_ns += 30 * second_ns;
    TEMP_FOLDER folder;
    const std::string path = folder.write("A.001", encode_recording(blocks));
    std::vector<BLOCK_ROW> rows;
    // The rows grow one block at a time in file order, as they would during a conversion or any
    // other walk, without a summary at hand.
    for (const READER_BLOCK& block : walk_of(path)) add_to_rows(rows, block, data_stride(block.head), false);
    const scan::FILE_SUMMARY summary = scan::summarize_file(path);
    // Counted back; stored; following; stored; a step; a rate change.
    EXPECT_EQ(rows.size(), 6u);
    expect_same_rows(rows, summary.rows, "rows");
}

}  // namespace
}  // namespace vesk::mseed
