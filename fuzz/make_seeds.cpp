// Writes the seed corpus of the fuzz targets with the recording writer:
// well-formed recordings of each shape (both magics, several channel masks,
// leading blocks without a valid time) and each kind of damaged tail.
//
//   make_seeds FOLDER     (writes FOLDER/batch, FOLDER/batch_pair, ...)
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "recording_writer.h"

namespace fs = std::filesystem;
using namespace vesk;

namespace {

// Builds damaged and intact recordings in memory and writes them out as numbered seed files, one
// folder per fuzz target. Blocks are encoded minute by minute from a SYNTH and joined, and then
// the tail is damaged as asked. main collects the recordings first and reuses the same list for
// three targets, each file laid out the way its target reads it; the pairs and the scales are
// built separately. A failed write is reported at once but does not stop the run, and it shows in
// the exit code.
std::vector<uint8_t> synthetic(const SYNTH& synth) {
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < synth.minutes; ++i) {
        const std::vector<uint8_t> block = encode_block(synth_block(synth, i));
        bytes.insert(bytes.end(), block.begin(), block.end());
    }
    switch (synth.damage) {
        // Needs at least 7 bytes of blocks: with zero minutes the unsigned subtraction would wrap
        // round to a huge size.
        case DAMAGE::cut_data: bytes.resize(bytes.size() - 7); break;
        case DAMAGE::short_head: {
            const std::vector<uint8_t> head = encode_head(BLOCK{});
            // 40 of the head's bytes are half of an 80-byte block head, so a reader finds a head
            // begun but not finished.
            bytes.insert(bytes.end(), head.begin(), head.begin() + 40);
            break;
        }
        case DAMAGE::garbage: bytes.insert(bytes.end(), 100, 0xA5); break;
        // wrong_magic also ends here: the tail stays as encoded, and the damage value reaches
        // synth_block with the rest of the SYNTH.
        default: break;
    }
    return bytes;
}

bool write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    if (write_file(path.string(), bytes)) return true;
    std::fprintf(stderr, "make_seeds: cannot write %s\n", path.string().c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const fs::path root = argv[1];
    for (const char* target : {"batch", "batch_pair", "start_time", "rational", "convert"})
        fs::create_directories(root / target);

    // The position in this list becomes the seed's number. The loops give 4 masks x 5 damages x 2
    // untimed counts = 40 recordings, and the two lying heads make seed-40 and seed-41, so
    // reordering a list renames the seeds.
    std::vector<std::vector<uint8_t>> recordings;
    for (uint8_t mask : {uint8_t{0x01}, uint8_t{0x07}, uint8_t{0xFF}, uint8_t{0x00}})
        for (DAMAGE damage : {DAMAGE::none, DAMAGE::cut_data, DAMAGE::short_head, DAMAGE::garbage,
                              DAMAGE::wrong_magic})
            for (int untimed : {0, 2}) {
                SYNTH synth;
                synth.channel_mask = mask;
                synth.rate = 1;
                synth.minutes = 3;
                synth.untimed = untimed;
                synth.damage = damage;
                // The magic is tied to the untimed count, which covers both magics without
                // doubling the number of seeds.
                synth.magic = untimed == 0 ? magic_tolb : magic_seismic;
                recordings.push_back(synthetic(synth));
            }
    // Heads whose frame size or sample count lie.
    BLOCK lying;
    lying.sample_count = 2;
    lying.time_ns = 0;
    lying.frame_bytes = -80;
    recordings.push_back(encode_recording({lying}));
    // Clears the frame size so that the second recording lies in its sample count alone.
    lying.frame_bytes.reset();
    lying.sample_count = -5;
    recordings.push_back(encode_recording({lying}));

    bool ok = true;
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        const std::string name = "seed-" + std::to_string(i);
        std::vector<uint8_t> batch = {0x00};
        batch.insert(batch.end(), recordings[i].begin(), recordings[i].end());
        // &= does not short-circuit, so the remaining files are still written after one fails.
        ok &= write(root / "batch" / name, batch);
        ok &= write(root / "start_time" / name, recordings[i]);
        ok &= write(root / "convert" / name, batch);  // the options byte, then the recording
    }
    // Pairs: a recording and the one that continues it, split where the
    // first ends.
    for (int untimed : {0, 2}) {
        SYNTH first;
        first.rate = 1;
        first.minutes = 2;
        SYNTH next = first;
        // The second recording starts 120 s after the first, right where its two minutes end.
        next.start_ns = first.start_ns + int64_t{120} * 1000000000;
        next.untimed = untimed;
        const std::vector<uint8_t> a = synthetic(first), b = synthetic(next);
        // An options byte, then the first recording's length in two bytes, low byte first: 300
        // bytes would give 0x2C, 0x01. Two bytes hold lengths up to 65535.
        std::vector<uint8_t> pair = {0x00, static_cast<uint8_t>(a.size()), static_cast<uint8_t>(a.size() >> 8)};
        pair.insert(pair.end(), a.begin(), a.end());
        pair.insert(pair.end(), b.begin(), b.end());
        ok &= write(root / "batch_pair" / ("seed-" + std::to_string(untimed)), pair);
    }
    // The rational target reads a float from four bytes and also a double from eight, so the
    // four-byte seeds reach the first check and the eight-byte ones reach both.
    const std::vector<std::vector<uint8_t>> scales = {
        {0x00, 0x00, 0x80, 0x3F}, {0xDB, 0x0F, 0x49, 0x40}, {0x00, 0x00, 0x80, 0x7F},
        {0x00, 0x00, 0xC0, 0x7F, 0x00, 0x00, 0x00, 0x00}, {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}};
    for (std::size_t i = 0; i < scales.size(); ++i)
        ok &= write(root / "rational" / ("seed-" + std::to_string(i)), scales[i]);
    return ok ? 0 : 1;
}
