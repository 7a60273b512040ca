// The index the server keeps up to date against a full build of the same
// files: after files grew, appeared and vanished, station by station,
// stream by stream and span by span, for each way stations are made; and
// the stations no change touched are the very ones of the index before.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "recording_writer.h"
#include "scan/scan_fixture.h"
#include "serve_index.h"

namespace vesk::serve {
namespace {

namespace fs = std::filesystem;
using scan::testing::block_at;
using scan::testing::minute_ns;
using scan::testing::minutes_from;
using scan::testing::t0_ns;
using scan::testing::write_recording;
using vesk::testing::TEMP_FOLDER;

// These text_of overloads turn parts of an index into text, so that a failed comparison prints
// both sides in full. A field added to one of these types goes unnoticed by the comparison until
// it is written here too.
std::string text_of(const std::vector<BLOCK_ROW>& rows) {
    std::string text;
    for (const BLOCK_ROW& row : rows)
        text += " [" + std::to_string(row.first_block) + "+" + std::to_string(row.blocks) + " @" +
                std::to_string(row.position) + "/" + std::to_string(row.stride) + " " + std::to_string(row.start_us) +
                " " + std::to_string(row.frames) + "x" + std::to_string(row.channels) + " t" +
                std::to_string(static_cast<int>(row.time)) + (row.past_reach ? " past" : "") + "]";
    return text;
}

// Writes the station's own fields, its block runs, and the files and streams of its plan. The
// update time is included, so an index kept up to date must arrive at the same one as a full build
// made later; it cannot depend on when the index was built.
std::string text_of(const INDEX_STATION& station) {
    std::string text = station.network + "." + station.code + " " + std::to_string(station.start_us) + ".." +
                       std::to_string(station.end_us) + " updated " + std::to_string(station.updated_us) + "\n streams";
    for (const int s : station.streams) text += " " + std::to_string(s);
    text += "\n blocks " + std::to_string(station.blocks.size());
    for (std::size_t r = 0; r < station.blocks.run_count(); ++r) {
        const STATION_BLOCKS::RUN& run = station.blocks.run(r);
        // A run stores only its first block; where it ends is asked of the container by the run's
        // number.
        text += " [" + std::to_string(run.first) + ".." + std::to_string(station.blocks.run_end(r)) + " " +
                std::to_string(run.start_us) + " " + std::to_string(run.frames) + "x" + std::to_string(run.channels) +
                (run.questionable ? " ?" : "") + "]";
    }
    const mseed::CONVERT_PLAN& plan = *station.plan;
    // A station carries a plan of its own, and only the first station of that plan is read, which
    // has to exist. The numbers in its list are places in plan.files.
    for (const int f : plan.stations.front().files) {
        const mseed::PLANNED_FILE& file = plan.files[f];
        text += "\n file " + file.path + " " + std::to_string(file.start_us) + " " + std::to_string(file.blocks) +
                " blocks" + text_of(file.rows);
    }
    for (const mseed::PLANNED_STREAM& stream : plan.streams) {
        text += "\n plan stream " + stream.name.text() + " days";
        for (const int64_t day : stream.days) text += " " + std::to_string(day);
    }
    return text;
}

// Writes the station and plan stream as numbers, so two indexes compare equal only if they also
// order their stations and streams alike.
std::string text_of(const INDEX_STREAM& stream) {
    std::string text = stream.name.text() + " of station " + std::to_string(stream.station) + ", plan stream " +
                       std::to_string(stream.plan_stream) + ", updated " + std::to_string(stream.updated_us);
    for (const INDEX_SPAN& span : stream.spans)
        text += "\n span " + std::to_string(span.first_block) + ".." + std::to_string(span.last_block) + " " +
                std::to_string(span.start_us) + ".." + std::to_string(span.end_us) + " " +
                std::to_string(span.frames) + " " + std::to_string(span.samples);
    return text;
}

std::string text_of(const scan::STATION_REPORT& report) {
    std::string text = report.station + " " + std::to_string(report.start_us) + ".." + std::to_string(report.end_us) +
                       " recorded " + std::to_string(report.recorded_us) + ", " + std::to_string(report.blocks) +
                       " blocks";
    // The report holds pointers to summaries. Their content is written, not their addresses,
    // because two indexes of the same files may keep separate copies.
    for (const scan::FILE_SUMMARY* file : report.files)
        text += "\n file " + file->path + " " + std::to_string(file->blocks) + text_of(file->rows);
    for (const scan::STREAM_BREAK& b : report.breaks)
        text += "\n break " + std::to_string(static_cast<int>(b.kind)) + " " + std::to_string(b.start_us) + ".." +
                std::to_string(b.end_us) + " files " + std::to_string(b.file_before) + ", " +
                std::to_string(b.file_after);
    for (const scan::STREAM_CHANGE& c : report.changes)
        text += "\n change " + std::to_string(static_cast<int>(c.kind)) + " at " + std::to_string(c.at_us);
    return text;
}

// One line a file in the order of the list, so a different order counts as a difference too.
std::string text_of(const std::vector<LEFT_OUT_FILE>& files) {
    std::string text;
    for (const LEFT_OUT_FILE& file : files) text += file.path + ": " + file.reason + "\n";
    return text;
}

// The two indexes hold the same, apart from when they were built.
void expect_same(const SERVE_INDEX& kept, const SERVE_INDEX& full, const std::string& what) {
    // The size checks are ASSERTs because the loops index both sides. Inside this helper an ASSERT
    // returns only from the helper, so the calling test goes on to its next check.
    ASSERT_EQ(kept.stations.size(), full.stations.size()) << what;
    for (std::size_t s = 0; s < full.stations.size(); ++s) {
        EXPECT_EQ(text_of(kept.stations[s]), text_of(full.stations[s])) << what << ", station " << s;
        // Compares the blocks with their own equality as well, besides the runs written out in the
        // text.
        EXPECT_TRUE(kept.stations[s].blocks == full.stations[s].blocks) << what << ", station " << s;
    }
    ASSERT_EQ(kept.streams.size(), full.streams.size()) << what;
    for (std::size_t s = 0; s < full.streams.size(); ++s)
        EXPECT_EQ(text_of(kept.streams[s]), text_of(full.streams[s])) << what << ", stream " << s;
    EXPECT_EQ(text_of(kept.left_out), text_of(full.left_out)) << what;
    EXPECT_EQ(kept.names_error, full.names_error) << what;
    EXPECT_EQ(kept.paths, full.paths) << what;
    ASSERT_EQ(kept.scan.stations.size(), full.scan.stations.size()) << what;
    for (std::size_t r = 0; r < full.scan.stations.size(); ++r) {
        EXPECT_EQ(text_of(*kept.scan.stations[r]), text_of(*full.scan.stations[r])) << what << ", report " << r;
        // Each report pointer must point into the part this very index holds, at the same place in
        // the list. A pointer into a part held only by an earlier index would dangle once that
        // index was freed.
        EXPECT_EQ(kept.scan.stations[r], &kept.scan.parts[r]->report) << what << ", report " << r;
    }
}

// Adds blocks behind the bytes already in the file, as a recorder still running would, and leaves
// the earlier bytes untouched. The stream closes when the function returns, so the new size is on
// disk before the refresh looks.
void append_blocks(const std::string& path, const std::vector<BLOCK>& blocks) {
    std::ofstream file(path, std::ios::binary | std::ios::app);
    const std::vector<uint8_t> bytes = encode_recording(blocks);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Stations ALPHA, BRAVO, CHARL and DELTA in folders of their names, ECHO in
// folder DEL_TA (of code DELTA when stations come from folders), FOXTR's
// file without a valid time and a file that is no recording.
void write_stations(const std::string& root) {
    write_recording(root, "ALPHA/ALPHA.001", minutes_from(t0_ns, 30, 120, 0x03));
    // Begins at minute 30, exactly where ALPHA.001 ends, so the two files follow each other
    // without a gap.
    write_recording(root, "ALPHA/ALPHA.002", minutes_from(t0_ns + 30 * minute_ns, 30, 120, 0x03));
    write_recording(root, "BRAVO/BRAVO.001", minutes_from(t0_ns, 20));
    // Three files of ten minutes each, end to end. Removing the middle one later leaves minutes 10
    // to 20 empty.
    for (int f = 0; f < 3; ++f)
        write_recording(root, "CHARL/CHARL.00" + std::to_string(f + 1), minutes_from(t0_ns + f * 10 * minute_ns, 10));
    write_recording(root, "DELTA/DELTA.001", minutes_from(t0_ns, 15, 600, 0x07));
    // Starts at minute 15, where DELTA.001 ends, with the same rate and channel mask: taken by
    // folder, the two files make one continuous station DELTA, and by file name they are two
    // stations.
    write_recording(root, "DEL_TA/ECHO.001", minutes_from(t0_ns + 15 * minute_ns, 5, 600, 0x07));
    write_recording(root, "FOXTR/FOXTR.001", {block_at(0), block_at(0), block_at(0)});
    std::ofstream(fs::path(root) / "notes.001") << "not a recording";
}

// One change to the files on disk, between two states of the index. The name goes into the failure
// messages and also decides which checks the test makes.
struct STEP {
    const char* name;
    std::function<void(const std::string& root)> change;
};

const std::vector<STEP> steps = {
    {"a file grown, one added, one removed",
     [](const std::string& root) {
         append_blocks((fs::path(root) / "ALPHA" / "ALPHA.002").string(), minutes_from(t0_ns + 60 * minute_ns, 5, 120, 0x03));
         // BRAVO.001 ends at minute 20 and this file begins at minute 40, so the added file brings
         // a gap of 20 minutes with it.
         write_recording(root, "BRAVO/BRAVO.002", minutes_from(t0_ns + 40 * minute_ns, 10));
         fs::remove(fs::path(root) / "CHARL" / "CHARL.002");
     }},
    {"a station gone, one new, a file given valid times and one that no longer reads as a recording",
     [](const std::string& root) {
         fs::remove_all(fs::path(root) / "BRAVO");
         write_recording(root, "GOLF/GOLF.001", minutes_from(t0_ns + 5 * minute_ns, 4, 6000));
         write_recording(root, "FOXTR/FOXTR.001", minutes_from(t0_ns, 3));
         // Cuts the file to a few bytes of text. The first step removed CHARL.002, so CHARL is
         // left with CHARL.001 alone.
         std::ofstream(fs::path(root) / "CHARL" / "CHARL.003", std::ios::binary | std::ios::trunc) << "garbage";
     }},
    {"the last file of a station grown again",
     [](const std::string& root) {
         append_blocks((fs::path(root) / "ALPHA" / "ALPHA.002").string(), minutes_from(t0_ns + 65 * minute_ns, 2, 120, 0x03));
     }},
};

// One way of forming stations from the files, tried with all the steps. When untouched is null,
// the checks for stations carried over are skipped.
struct MAKING {
    const char* name;
    scan::STATION_FROM from;
    std::optional<std::string> station;  // one station of every file
    const char* untouched;               // a station no step changes
};

// DELTA fits both of the first two rows because no step writes to DELTA or DEL_TA. With one
// station for all files each step changes that station, so there is none to name.
const MAKING makings[] = {
    {"stations by file name", scan::STATION_FROM::file_name, std::nullopt, "DELTA"},
    {"stations by folder", scan::STATION_FROM::folder, std::nullopt, "DELTA"},
    {"one station named for all", scan::STATION_FROM::file_name, std::string("ALL"), nullptr},
};

// Returns a pointer into the index, valid only while the caller keeps that index alive, or null
// when no station has the code.
const INDEX_STATION* station_named(const SERVE_INDEX& index, const std::string& code) {
    for (const INDEX_STATION& station : index.stations)
        if (station.code == code) return &station;
    return nullptr;
}

TEST(IndexUpdate, AChangedIndexIsTheFullIndexOfTheSameFiles) {
    for (const MAKING& making : makings) {
        // A new folder for each making, because the steps leave the files changed.
        TEMP_FOLDER folder;
        const std::string root = folder.path().string();
        write_stations(root);
        INDEX_OPTIONS options;
        options.paths = {root};
        options.station_from = making.from;
        options.names.station = making.station;
        INDEX_HOLDER holder(options);
        expect_same(*holder.current(), *build_index(options), std::string(making.name) + ", at first");
        for (const STEP& step : steps) {
            const std::string what = std::string(making.name) + ", " + step.name;
            // Keeps the earlier index alive through the refresh. The checks below compare
            // addresses, which would mean nothing if the old objects had been freed and their
            // memory used again.
            const std::shared_ptr<const SERVE_INDEX> before = holder.current();
            step.change(root);
            ASSERT_TRUE(holder.refresh()) << what;
            const std::shared_ptr<const SERVE_INDEX> after = holder.current();
            // The reference is built from nothing after each step, so an error that an update
            // carries forward shows at the step that made it.
            expect_same(*after, *build_index(options), what);
            if (making.untouched == nullptr) continue;
            // The station no change touched is taken as it was, with its
            // plan, its blocks and its files' summaries.
            const INDEX_STATION* was = station_named(*before, making.untouched);
            const INDEX_STATION* is = station_named(*after, making.untouched);
            ASSERT_TRUE(was != nullptr && is != nullptr) << what;
            // Compares the shared pointers, not what they point to: the plan has to be the same
            // object, not an equal one made again.
            EXPECT_EQ(is->plan, was->plan) << what;
            ASSERT_GT(is->blocks.run_count(), 0u) << what;
            // Equal addresses of the first run show that both stations use the same stored blocks.
            // The check before makes sure there is a first run.
            EXPECT_EQ(&is->blocks.run(0), &was->blocks.run(0)) << what;
            for (const auto& part : after->scan.parts) {
                if (part->report.station != making.untouched) continue;
                bool shared = false;
                // Looks through all earlier parts, since stations that came or went may have moved
                // this one to another place in the list.
                for (const auto& earlier : before->scan.parts) shared = shared || earlier == part;
                EXPECT_TRUE(shared) << what;
            }
            // The stations a change touched are made anew.
            const INDEX_STATION* grown_before = station_named(*before, "ALPHA");
            const INDEX_STATION* grown_after = station_named(*after, "ALPHA");
            ASSERT_TRUE(grown_before != nullptr && grown_after != nullptr) << what;
            // Only the steps whose name contains "grown", the first and the last, write to ALPHA.
            // Renaming a step without that word would silently drop this check.
            if (std::string(step.name).find("grown") != std::string::npos) {
                EXPECT_NE(grown_after->plan, grown_before->plan) << what;
            }
        }
    }
}

}  // namespace
}  // namespace vesk::serve
