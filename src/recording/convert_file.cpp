// The conversion of one recording: the start-time scan, then the data pass
// that continues the open output or has the host create one, and hands every
// whole block over.
#include "recording/convert_file.h"

#include <new>
#include <vector>

#include "common/fixed_text.h"
#include "recording/block_walk.h"
#include "recording/file_access.h"
#include "recording/sample_conversion.h"
#include "recording/start_time.h"

namespace vesk {

namespace {

ANSWER answer_text(std::string_view text) {
    ANSWER answer;
    set_fixed_text(answer.data(), answer.size(), text.data(), text.size());
    return answer;
}

// Whether `start` lies exactly one block after the last block handed over,
// in wrapping 32-bit arithmetic.
bool continues(int32_t last_block_seconds, int32_t start) {
    return static_cast<uint32_t>(last_block_seconds) + static_cast<uint32_t>(seconds_per_block) ==
           static_cast<uint32_t>(start);
}

// The block's buffer, kept for the whole call and grown when a block needs
// more, so that consecutive blocks reuse the same memory. The stored samples
// are read into its last three quarters and converted in place, front to
// back, into the reals the host receives.
struct BLOCK_BUFFER {
    std::vector<float> reals;

    // Room for a block of `elements` samples; false when it cannot be made.
    bool make(std::size_t elements) {
        try {
            reals.resize(elements);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    uint8_t* stored() { return reinterpret_cast<uint8_t*>(reals.data()) + reals.size(); }
};

}  // namespace

ANSWER convert_file(std::string_view name, CONVERSION& state, const OUTPUT_SERVICES& host) {
    name = name.substr(0, trimmed_length(name.data(), name.size()));
    ANSWER answer = answer_text("xxx");

    const START_TIME start = scan_start_time(name);
    if (start.seconds < smallest_accepted_start) return answer;

    RECORDING_FILE file;
    if (!file.open(name)) return answer;

    BLOCK_BUFFER buffer;
    BLOCK_WALK walk(file);
    VESK_HEAD& head = state.data_head;
    for (; walk.read_head(head); walk.advance(data_stride(head))) {
        if (walk.position() == 1) {
            if (continues(state.last_block_seconds, start.seconds)) {
                answer = answer_text("---");
            } else {
                fill_header_from_head(state.trace_header, head_values(head), start.seconds,
                                      start.micros);
                fill_blanks(state.created_name, created_name_length);
                if (host.create_output(state.trace_header, state.created_name) != 0) {
                    // No output was created: nothing of this file is handed
                    // over, so the output still open at the host stays intact.
                    state.import_failed = true_flag;
                    break;
                }
                answer = answer_text(std::string_view(
                    state.created_name, trimmed_length(state.created_name, created_name_length)));
            }
        }

        // A data block that the rest of the file cannot hold ends the pass
        // before anything is made for it.
        if (!walk.data_fits(head)) break;
        const auto elements = static_cast<std::size_t>(data_bytes(head) / 3);
        if (!buffer.make(elements)) break;
        if (!file.read_next(buffer.stored(), 3 * elements)) break;
        samples_to_reals(buffer.stored(), elements, buffer.reals.data());

        // An empty block still gets a valid address.
        float no_samples = 0.0f;
        const float* reals = elements > 0 ? buffer.reals.data() : &no_samples;
        const int channels = channel_count(channel_mask(head));
        if (host.write_data(reals, channels, sample_count(head)) != 0) state.import_failed = true_flag;
        state.last_block_seconds = whole_seconds(time_ns(head));
    }
    return answer;
}

}  // namespace vesk
