// The general-purpose peer: libsndfile turning 24-bit PCM into floats.
//
//   sndfile_peer write WAV RECORDING   writes the recording's samples as a 24-bit WAV
//   sndfile_peer read WAV              reads it with sf_readf_float, a block at a time,
//                                      and adds the samples up
#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "consume.h"

namespace {

// Walks the recording without the reader class: an 80-byte head, then the block's samples, until a
// read falls short. The first head also sets the format of the WAV file.
int write_wav(const char* wav, const char* recording) {
    std::FILE* in = std::fopen(recording, "rb");
    if (in == nullptr) return 1;
    uint8_t head[80];
    SNDFILE* out = nullptr;
    int channels = 0;
    std::vector<uint8_t> raw;
    std::vector<int> frames;
    while (std::fread(head, 1, sizeof head, in) == sizeof head) {
        int32_t count;
        // The count is copied out because the byte array need not be aligned for an int32_t.
        std::memcpy(&count, head + 16, 4);
        // Each set bit of this byte is one channel: 0x0F gives 4.
        const int block_channels = __builtin_popcount(head[14]);
        if (out == nullptr) {
            channels = block_channels;
            SF_INFO info{};
            // A block is taken as one minute, so a count of 60000 gives 1000 Hz.
            info.samplerate = count / 60;
            info.channels = channels;
            info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
            out = sf_open(wav, SFM_WRITE, &info);
            if (out == nullptr) return 1;
        }
        // The WAV file's channel count is fixed once it is open, so a block with a different one
        // ends the copy, as does an empty block.
        if (block_channels != channels || count <= 0) break;
        raw.resize(std::size_t{3} * channels * count);
        if (std::fread(raw.data(), 1, raw.size(), in) != raw.size()) break;
        frames.resize(raw.size() / 3);
        // Each little-endian 24-bit sample goes into the top three bytes of an int, the full-scale
        // form libsndfile expects, and its sign bit becomes the int's: 01 00 00 gives 256, FF FF
        // FF gives -256.
        for (std::size_t i = 0; i < frames.size(); ++i)
            frames[i] = static_cast<int>(uint32_t{raw[3 * i]} << 8 | uint32_t{raw[3 * i + 1]} << 16 |
                                         uint32_t{raw[3 * i + 2]} << 24);
        // The length is in frames; the array holds channels times as many values.
        sf_writef_int(out, frames.data(), count);
    }
    std::fclose(in);
    if (out != nullptr) sf_close(out);
    return out != nullptr ? 0 : 1;
}

int read_wav(const char* wav) {
    SF_INFO info{};
    SNDFILE* in = sf_open(wav, SFM_READ, &info);
    if (in == nullptr) {
        // A failed open leaves no handle to ask, and with a null one sf_strerror reports the error
        // of the last open.
        std::fprintf(stderr, "sndfile_peer: %s: %s\n", wav, sf_strerror(nullptr));
        return 1;
    }
    // One minute of frames at a time, as the plug-in hands a block over.
    const sf_count_t block = 60 * static_cast<sf_count_t>(info.samplerate);
    std::vector<float> values(static_cast<std::size_t>(block * info.channels));
    double sum = 0;
    long long samples = 0;
    sf_count_t got;
    // got counts frames and may be short on the last turn, so the sum and the sample count use got
    // * channels and not the buffer's size.
    while ((got = sf_readf_float(in, values.data(), block)) > 0) {
        sum += consume(values.data(), static_cast<std::size_t>(got * info.channels));
        samples += got * info.channels;
    }
    sf_close(in);
    std::printf("samples %lld, sum %.6g\n", samples, sum);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "write") == 0) return write_wav(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "read") == 0) return read_wav(argv[2]);
    std::fprintf(stderr, "usage: sndfile_peer write WAV RECORDING | sndfile_peer read WAV\n");
    return 2;
}
