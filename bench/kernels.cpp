// Benchmarks of the plug-in's inner routines: the sample conversion over a
// whole block, decoding a block head, and building the trace header.
#include <benchmark/benchmark.h>

#include <vector>

#include "header/trace_head.h"
#include "recording/sample_conversion.h"
#include "recording/vesk_format.h"
#include "recording_writer.h"

namespace {

constexpr int block_values = 8 * 60000;  // one minute of 8 channels at 1000 Hz

// The bytes are built with append_sample, so the conversion benchmarks start from the plug-in's
// own packed form, read back at three bytes a value.
std::vector<uint8_t> sample_bytes() {
    std::vector<uint8_t> bytes;
    // Samples lie interleaved, frame by frame: i % 8 is the channel and i / 8 the frame, so i = 17
    // is channel 1 of frame 2.
    for (int i = 0; i < block_values; ++i) vesk::append_sample(bytes, vesk::test_sample(0, i % 8, i / 8));
    return bytes;
}

void convert_block(benchmark::State& state) {
    const std::vector<uint8_t> raw = sample_bytes();
    std::vector<float> real(block_values);
    for (auto _ : state) {
        vesk::samples_to_reals(raw.data(), block_values, real.data());
        // Nothing reads the converted values, so without this pair the compiler could drop the
        // conversion: the first lets the buffer's address escape, the second makes its contents
        // count as read.
        benchmark::DoNotOptimize(real.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * block_values);
    // Only the packed input counts as bytes, 480000 x 3 = 1440000 an iteration, not the floats
    // written.
    state.SetBytesProcessed(state.iterations() * block_values * 3);
}
BENCHMARK(convert_block);

// Does convert_block's work one value at a time on the same input, so the two rates can be set
// against each other.
void convert_block_scalar(benchmark::State& state) {
    const std::vector<uint8_t> raw = sample_bytes();
    std::vector<float> real(block_values);
    for (auto _ : state) {
        for (int i = 0; i < block_values; ++i) real[i] = vesk::sample_to_real(raw.data() + 3 * i);
        benchmark::DoNotOptimize(real.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * block_values);
    state.SetBytesProcessed(state.iterations() * block_values * 3);
}
BENCHMARK(convert_block_scalar);

void decode_head(benchmark::State& state) {
    vesk::BLOCK block;
    block.sample_count = 60000;
    // Both numbers fit a 32-bit int but their product, about 1.77e18, does not; the int64_t
    // operand makes the multiplication 64-bit.
    block.time_ns = int64_t{1766361600} * 1000000000;
    const std::vector<uint8_t> bytes = vesk::encode_head(block);
    vesk::VESK_HEAD head;
    std::copy(bytes.begin(), bytes.end(), head.bytes.begin());
    for (auto _ : state) {
        // Makes the compiler take head as unknown in each iteration; otherwise it could decode the
        // constant bytes once and time an empty loop.
        benchmark::DoNotOptimize(head);
        const bool valid = vesk::is_block_head(head);
        const int64_t stride = vesk::data_stride(head) + vesk::scan_stride(head);
        const int32_t seconds = vesk::whole_seconds(vesk::time_ns(head));
        const vesk::HEAD_VALUES values = vesk::head_values(head);
        benchmark::DoNotOptimize(valid);
        benchmark::DoNotOptimize(stride);
        benchmark::DoNotOptimize(seconds);
        benchmark::DoNotOptimize(values);
    }
}
BENCHMARK(decode_head);

void fill_header(benchmark::State& state) {
    uint8_t header[vesk::trace_head_size];
    const vesk::HEAD_VALUES values{0xFF, 60000, -5, 4712345, 1534567};
    for (auto _ : state) {
        vesk::fill_header_from_head(header, values, 1766361600, 250000);
        benchmark::DoNotOptimize(header);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(fill_header);

}  // namespace

BENCHMARK_MAIN();
