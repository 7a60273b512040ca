// Writes every channel of a recording as a binary SAC file (little-endian,
// header version 6) holding the same counts as reals, which a 24-bit count
// keeps exactly: the input of the SAC converter that bench/run times.
//
//   sac_files RECORDING FOLDER
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "recording/recording_reader.h"
#include "sds_layout.h"

namespace {

// The SAC header: 70 reals, 40 integers and logicals, 24 eight-character
// texts (the second one sixteen); unset fields hold -12345.
struct SAC_HEAD {
    float reals[70];
    int32_t integers[40];
    char texts[192];
};
// The head is written as raw bytes, so the struct must have no padding: 70 * 4 + 40 * 4 + 192 =
// 632.
static_assert(sizeof(SAC_HEAD) == 632);

// Fills one eight-character slot, padded with blanks and without a terminating zero: "FH1" is
// stored with five blanks after it, and longer text is cut at eight. word must be 0 to 23, as it
// is not checked.
void put_text(SAC_HEAD& head, int word, const std::string& text) {
    std::memset(head.texts + 8 * word, ' ', 8);
    std::memcpy(head.texts + 8 * word, text.data(), std::min<std::size_t>(text.size(), 8));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sac_files RECORDING FOLDER\n");
        return 2;
    }
    vesk::RECORDING_READER reader;
    std::string error;
    if (!reader.open(argv[1], error)) {
        std::fprintf(stderr, "sac_files: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::vector<std::FILE*> files;
    std::vector<int64_t> written;
    std::vector<int32_t> counts;
    std::vector<float> reals;
    SAC_HEAD head;
    int64_t start_us = 0;
    int32_t frames = 0;
    vesk::READER_BLOCK block;
    while (reader.next(block)) {
        // The first block fixes the start time, the sampling interval and the set of files for the
        // whole run; later blocks only add samples.
        if (files.empty()) {
            start_us = block.time_us;
            frames = block.frames;
            for (int c = 0; c < block.channels; ++c) {
                const std::string path = std::string(argv[2]) + "/FH" + std::to_string(c + 1) + ".SAC";
                // files and written grow together, so one index stands for the same channel in
                // both. The files stay open until their heads are written after the last block.
                files.push_back(std::fopen(path.c_str(), "wb"));
                if (files.back() == nullptr) {
                    std::fprintf(stderr, "sac_files: cannot write %s\n", path.c_str());
                    return 1;
                }
                std::fseek(files.back(), sizeof(SAC_HEAD), SEEK_SET);  // the head last, when the count is known
                written.push_back(0);
            }
        }
        // Samples go to files by channel index, so a block with another channel count ends the
        // reading; what was written before it still gets its heads.
        if (block.channels != static_cast<int>(files.size())) break;
        counts.resize(static_cast<std::size_t>(block.frames) * block.channels);
        if (!reader.read_counts(block, 0, block.frames, counts.data())) break;
        reals.resize(block.frames);
        for (std::size_t c = 0; c < files.size(); ++c) {
            // Picks one channel out of the interleaved counts. The step is files.size(), which the
            // check above has made equal to the block's channel count.
            for (int32_t i = 0; i < block.frames; ++i) reals[i] = static_cast<float>(counts[i * files.size() + c]);
            std::fwrite(reals.data(), sizeof(float), reals.size(), files[c]);
            written[c] += block.frames;
        }
    }
    const int64_t day = vesk::streams::utc_day(start_us);
    const vesk::mseed::CIVIL_DAY civil = vesk::mseed::civil_day(day);
    // Microseconds since midnight, from which the hour, minute, second and millisecond fields are
    // cut.
    const int64_t in_day = start_us - day * vesk::streams::day_us;
    // If no block was read there are no files, so the loop is skipped and frames, still 0, is not
    // divided by.
    for (std::size_t c = 0; c < files.size(); ++c) {
        // One head serves all files in turn, so each pass first resets every field to unset and
        // then fills in the known ones.
        for (float& r : head.reals) r = -12345.0f;
        for (int32_t& i : head.integers) i = -12345;
        for (int w = 0; w < 24; ++w) put_text(head, w, "-12345");
        // The interval in seconds, with a block taken as one minute: 60000 frames give 0.001.
        head.reals[0] = static_cast<float>(60.0 / frames);  // DELTA
        head.reals[5] = 0.0f;                               // B
        // The time of the last sample, counted from the first: n samples span n - 1 intervals, so
        // 120000 samples at 60000 a block end at 119.999 s.
        head.reals[6] = static_cast<float>((written[c] - 1) * 60.0 / frames);  // E
        head.integers[0] = static_cast<int32_t>(civil.year);
        head.integers[1] = civil.day_of_year;
        // For 3723004000 microseconds into the day these four lines give 1 h, 3723 / 60 = 62 % 60
        // = 2 min, 3723 % 60 = 3 s and 3723004 % 1000 = 4 ms. Anything finer than a millisecond is
        // dropped.
        head.integers[2] = static_cast<int32_t>(in_day / 3600000000);
        head.integers[3] = static_cast<int32_t>(in_day / 60000000 % 60);
        head.integers[4] = static_cast<int32_t>(in_day / 1000000 % 60);
        head.integers[5] = static_cast<int32_t>(in_day / 1000 % 1000);
        head.integers[6] = 6;                                  // NVHDR
        head.integers[9] = static_cast<int32_t>(written[c]);   // NPTS
        head.integers[15] = 1;                                 // IFTYPE: time series
        head.integers[35] = 1;                                 // LEVEN
        put_text(head, 0, "BENCH");                            // KSTNM
        put_text(head, 20, "FH" + std::to_string(c + 1));      // KCMPNM
        put_text(head, 21, "XX");                              // KNETWK
        // Goes back to the 632 bytes skipped when the file was opened, so the head lands in front
        // of the samples.
        std::fseek(files[c], 0, SEEK_SET);
        std::fwrite(&head, sizeof head, 1, files[c]);
        // Closing flushes buffered output, so a write error such as a full disk may first show
        // here.
        if (std::fclose(files[c]) != 0) return 1;
    }
    std::printf("%zu SAC files of %lld samples\n", files.size(), files.empty() ? 0LL : static_cast<long long>(written[0]));
    return files.empty() ? 1 : 0;
}
