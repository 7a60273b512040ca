// A few hundred damaged recordings and the fuzz targets' regression corpus,
// each imported through the built plug-in's exports (the real DLL under Wine
// on Windows builds): every one must be answered, with host calls that make
// sense for the bytes the file held, and without crashing the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "checking_host.h"
#include "plugin_library.h"
#include "recording_writer.h"
#include "support/host_recorder.h"
#include "support/temp_folder.h"

namespace vesk::testing {
namespace {

// A recording of a few blocks, then damaged at random: cut anywhere, head
// fields overwritten with hostile values, bytes flipped.
std::vector<uint8_t> damaged_recording(std::mt19937& random) {
    SYNTH synth;
    synth.channel_mask = static_cast<uint8_t>(random());
    synth.rate = 1 + static_cast<int32_t>(random() % 3);
    synth.minutes = 1 + static_cast<int32_t>(random() % 4);
    synth.untimed = static_cast<int32_t>(random() % 3);
    synth.magic = random() % 2 ? magic_tolb : magic_seismic;
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < synth.minutes; ++i) {
        const std::vector<uint8_t> block = encode_block(synth_block(synth, i));
        bytes.insert(bytes.end(), block.begin(), block.end());
    }
    const int damages = 1 + static_cast<int>(random() % 4);
    for (int d = 0; d < damages && !bytes.empty(); ++d) {
        const std::size_t at = random() % bytes.size();
        switch (random() % 5) {
            case 0: bytes.resize(at); break;                                   // cut
            case 1: bytes[at] = static_cast<uint8_t>(random()); break;          // one byte
            case 2:                                                             // a hostile field
                for (std::size_t i = at; i < std::min(bytes.size(), at + 4); ++i)
                    bytes[i] = random() % 2 ? 0xFF : 0x7F;
                break;
            case 3: bytes.insert(bytes.end(), random() % 200, static_cast<uint8_t>(random())); break;
            case 4:  // a head that claims a huge block at the start
                if (bytes.size() >= 20) {
                    bytes[14] = 0xFF;
                    bytes[16] = bytes[17] = bytes[18] = 0xFF;
                    bytes[19] = 0x7F;
                }
                break;
        }
    }
    return bytes;
}

TEST(DamagedRecordings, EveryOneIsAnsweredWithoutHarmToTheHost) {
    PLUGIN_LIBRARY plugin;
    std::string error;
    ASSERT_TRUE(plugin.load(VESK_PLUGIN_PATH, error)) << error;
    const std::vector<host_entry> table = recorder_table();
    ASSERT_EQ(plugin.init(1, table.data(), static_cast<int32_t>(table.size())), 0);

    TEMP_FOLDER folder;
    std::mt19937 random(20261222);
    const std::string folder_text = folder.path().string();
    for (int n = 0; n < 300; ++n) {
        const std::vector<uint8_t> bytes = damaged_recording(random);
        folder.write("damaged.001", bytes);
        SCOPED_TRACE("recording " + std::to_string(n) + " of " + std::to_string(bytes.size()) + " bytes");

        HOST_RECORDER& host = reset_recorder();
        const char* names[] = {"damaged.001"};
        QTW_REQUEST request{};
        request.folder = folder_text.c_str();
        request.file_count = 1;
        request.files = names;
        request.progress = recorder_progress;
        int32_t result = -1;
        request.result = &result;
        ASSERT_EQ(plugin.import(&request), 0);

        ASSERT_GE(host.calls.size(), 4u);
        EXPECT_EQ(host.calls.front(), "begin");
        EXPECT_EQ(host.calls[host.calls.size() - 3], "progress");
        EXPECT_EQ(host.calls[host.calls.size() - 2], "end");
        EXPECT_EQ(host.calls.back(), "result");
        EXPECT_LE(host.count("create"), 1);
        EXPECT_EQ(host.count("unused"), 0);
        ASSERT_EQ(host.progress.size(), 1u);
        const std::string& answer = host.progress[0].text;
        EXPECT_EQ(answer, host.count("create") == 1 ? "OUT1" : "xxx");
        if (host.count("create") == 0) {
            EXPECT_EQ(host.count("write"), 0);
        }
        std::size_t values = 0;
        for (const DATA_CALL& call : host.data) {
            EXPECT_TRUE(call.pointer_valid);
            EXPECT_GE(call.channels, 0);
            EXPECT_LE(call.channels, 8);
            values += call.values.size();
        }
        // Every sample handed over came from three bytes of the file.
        EXPECT_LE(3 * values, bytes.size());
    }
}

}  // namespace
}  // namespace vesk::testing

namespace vesk::testing {
namespace {

// The committed regression corpus of the fuzz targets, replayed through the
// built plug-in with the fuzz targets' checking host, which stops the test
// program on the first fault it sees.
TEST(RegressionCorpus, EveryInputRunsThroughTheBuiltPlugin) {
    PLUGIN_LIBRARY plugin;
    std::string error;
    ASSERT_TRUE(plugin.load(VESK_PLUGIN_PATH, error)) << error;
    const fuzzing::PLUGIN_ENTRIES entries{plugin.init, plugin.import};
    int replayed = 0;
    for (const auto& [target, recordings] : {std::pair{"batch", 1}, std::pair{"batch_pair", 2}}) {
        for (const auto& entry : std::filesystem::directory_iterator(
                 std::filesystem::path(VESK_REGRESSIONS_DIR) / target)) {
            SCOPED_TRACE(entry.path().string());
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<uint8_t> input{std::istreambuf_iterator<char>(in),
                                             std::istreambuf_iterator<char>()};
            fuzzing::run_batch_input(input.data(), input.size(), recordings, entries);
            ++replayed;
        }
    }
    EXPECT_GE(replayed, 5);
}

}  // namespace
}  // namespace vesk::testing
