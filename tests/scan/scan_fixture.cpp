// The scan's generated archives.
#include "scan/scan_fixture.h"

#include <filesystem>
#include <stdexcept>

namespace vesk::scan::testing {

BLOCK block_at(int64_t time_ns, int32_t samples, uint8_t mask) {
    BLOCK block;
    block.channel_mask = mask;
    block.sample_count = samples;
    block.time_ns = time_ns;
    return block;
}

// Spaces the blocks a minute apart, which leaves no gap because a block lasts a minute whatever
// its sample count: 600 samples give 10 Hz, 1200 give 20 Hz.
std::vector<BLOCK> minutes_from(int64_t start_ns, int count, int32_t samples, uint8_t mask) {
    std::vector<BLOCK> blocks;
    for (int i = 0; i < count; ++i) blocks.push_back(block_at(start_ns + i * minute_ns, samples, mask));
    return blocks;
}

std::string write_recording(const std::string& root, const std::string& name, const std::vector<BLOCK>& blocks) {
    // In the system's own separators, as a search of the folders spells it.
    const std::filesystem::path path = (std::filesystem::path(root) / name).make_preferred();
    std::filesystem::create_directories(path.parent_path());
    if (!write_file(path.string(), encode_recording(blocks))) throw std::runtime_error("cannot write " + name);
    return path.string();
}

std::vector<std::string> write_alpha(const std::string& root) {
    const int64_t ms = 1000000;
    std::vector<std::string> paths;

    std::vector<BLOCK> first = minutes_from(t0_ns, 10);
    // With no time of their own, these two are counted back from the third block at 00:02, so the
    // file still starts at 00:00.
    first[0].time_ns = first[1].time_ns = 0;
    paths.push_back(write_recording(root, "ALPHA.001", first));

    const int64_t second_start = t0_ns + 10 * minute_ns + 30 * second_ns;
    std::vector<BLOCK> second = minutes_from(second_start, 3);
    second.push_back(block_at(t0_ns + 15 * minute_ns + 30 * second_ns));
    // The block before ends at 00:16:30, so this one starts 20 ms late, which still continues the
    // stream. It ends at 00:17:30.02, and the next start at 00:17:30.08 leaves the 60 ms that
    // count as a gap.
    second.push_back(block_at(t0_ns + 16 * minute_ns + 30 * second_ns + 20 * ms));
    second.push_back(block_at(t0_ns + 17 * minute_ns + 30 * second_ns + 80 * ms));
    second.push_back(block_at(t0_ns + 18 * minute_ns + 80 * ms));
    paths.push_back(write_recording(root, "ALPHA.002", second));

    paths.push_back(write_recording(root, "ALPHA.003", minutes_from(t0_ns + 18 * minute_ns + 80 * ms, 5)));
    paths.push_back(write_recording(root, "ALPHA.004", minutes_from(t0_ns + 23 * minute_ns + 80 * ms, 3, 1200)));

    std::vector<BLOCK> fifth = minutes_from(t0_ns + 26 * minute_ns + 80 * ms, 3, 1200, 0x07);
    const std::vector<uint8_t> bytes = encode_recording(fifth);
    const std::string fifth_path = (std::filesystem::path(root) / "ALPHA.005").string();
    // A block of three channels takes 80 + 3 * 1200 * 3 = 10880 bytes, so dropping 100 cuts only
    // the last one and leaves two whole.
    if (!write_file(fifth_path, cut(bytes, bytes.size() - 100))) throw std::runtime_error("cannot write ALPHA.005");
    paths.push_back(fifth_path);

    paths.push_back(write_recording(root, "ALPHA.006", {block_at(0), block_at(0), block_at(0)}));

    std::vector<BLOCK> seventh = minutes_from(t0_ns + 40 * minute_ns, 3, 1200, 0x07);
    // Without a time, this block follows the one at 00:40 and is placed at 00:41.
    seventh[1].time_ns = 0;
    paths.push_back(write_recording(root, "ALPHA.007", seventh));
    return paths;
}

}  // namespace vesk::scan::testing
