// The converter: one recording in, its blocks handed to the host as reals,
// a 128-character answer out: the name of the output the host created for
// it, "---" when it continues the previous output, "xxx" when no output was
// created for it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/abi.h"
#include "header/trace_head.h"
#include "recording/start_time.h"
#include "recording/vesk_format.h"

namespace vesk {

// Host services the converter calls, with the C calling convention. The
// header and name buffer belong to the converter and are valid only during
// the call; create_output writes the new output's name into the 512 blanks
// of `name`. Both answer 0 for success.
using create_output_fn = int32_t(QTW_CDECL*)(const uint8_t* header, char* name);
using write_data_fn = int32_t(QTW_CDECL*)(const float* samples, int32_t channels,
                                          int32_t samples_per_channel);

struct OUTPUT_SERVICES {
    create_output_fn create_output;
    write_data_fn write_data;
};

constexpr std::size_t answer_length = 128;
constexpr std::size_t created_name_length = 512;
constexpr int32_t smallest_accepted_start = 100;
constexpr int32_t true_flag = -1;

using ANSWER = std::array<char, answer_length>;

// What the converter keeps between files of an import, and its buffers.
struct CONVERSION {
    int32_t last_block_seconds = no_time;  // seconds of the last block handed over
    int32_t import_failed = 0;             // -1 once a host service answered failure
    VESK_HEAD data_head{};
    uint8_t trace_header[trace_head_size]{};
    char created_name[created_name_length]{};
};

// Converts the recording named by `name` (trailing blanks are not part of it).
ANSWER convert_file(std::string_view name, CONVERSION& state, const OUTPUT_SERVICES& host);

}  // namespace vesk
