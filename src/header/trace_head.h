// The trace header handed to the host with every new output: exactly 2048
// bytes in the host's own format, little-endian, with 16 channel records.
//
// TRACE_HEAD
//   offset width type     field          default                 filled from a block head
//      0     8  text     magic          "<ATTXHD>"              "<ATEXHG>"
//      8     2  int16    channel_count  0                       channels of the recording
//     10     2  int16    word_10        32
//     12     4  int32    dword_12       0
//     16     8  float64  sample_rate    1.0                     samples per second
//     24     4  int32    start_seconds  0                       start, whole seconds
//     28     4  int32    start_micros   0                       start, microseconds
//     32    26  zero
//     58     2  int16    word_58        0                       33
//     60     2  int16    word_60        0                       0
//     62    16  text     head_name      "UNKNOWN"               NUL and 15 blanks
//     78    10  zero
//     88   864  records  channels       16 TRACE_CHANNEL        first channel_count marked present
//    952     4  int32    dword_952      0                       0
//    956     8  float64  double_956     0.0                     aux_fixed_1 x 1.0e-5
//    964     8  float64  double_964     0.0                     aux_fixed_2 x 1.0e-5
//    972     4  float32  float_972      0.0                     aux_value
//    976     4  int32    dword_976      0                       1
//    980     4  float32  float_980      1.0
//    984  1062  zero
//   2046     2  text     end_mark       "$$"
//
// TRACE_CHANNEL, 54 bytes; channel i (1..16) starts at 88 + 54 x (i - 1)
//   offset width type     field          default                 present channels
//      0     2  int16    present        0                       -1
//      2     2  int16    word_2         1                       3
//      4     2  int16    word_4         1                       1
//      6     4  float32  float_6        100.0
//     10     4  text     label          channel number i
//     14    16  text     channel_name   "UNKNOWN"
//     30     4  int32    scale          0x80010001 (1/1)        packed rational of 1.0
//     34     4  zero
//     38     4  float32  float_38       0.0                     0.0
//     42    12  zero
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk {

constexpr std::size_t trace_head_size = 2048;
constexpr std::size_t trace_channel_size = 54;
constexpr int trace_channel_records = 16;
constexpr std::size_t trace_channels_offset = 88;

// Offsets in the TRACE_HEAD.
namespace trace_field {
constexpr std::size_t magic = 0, channel_count = 8, word_10 = 10, dword_12 = 12,
                      sample_rate = 16, start_seconds = 24, start_micros = 28, word_58 = 58,
                      word_60 = 60, head_name = 62, dword_952 = 952, double_956 = 956,
                      double_964 = 964, float_972 = 972, dword_976 = 976, float_980 = 980,
                      end_mark = 2046;
}

// Offsets in a TRACE_CHANNEL record.
namespace channel_field {
constexpr std::size_t present = 0, word_2 = 2, word_4 = 4, float_6 = 6, label = 10,
                      channel_name = 14, scale = 30, float_38 = 38;
}

static_assert(trace_channels_offset + trace_channel_records * trace_channel_size ==
              trace_field::dword_952);

// The values a block head gives the header; nothing else of the head is used.
struct HEAD_VALUES {
    uint8_t channel_mask;
    int32_t sample_count;
    int16_t aux_value;
    int32_t aux_fixed_1;
    int32_t aux_fixed_2;
};

constexpr std::size_t channel_record_offset(int channel) {
    return trace_channels_offset + trace_channel_size * static_cast<std::size_t>(channel - 1);
}

// Clears all `length` bytes of the buffer and writes the default header; the
// buffer must hold at least the 2048 bytes of a header.
void fill_default_header(uint8_t* buffer, std::size_t length);

// Writes the default content of one 54-byte channel record, all but its label.
void fill_default_channel(uint8_t* record);

// The header describing a recording: the defaults, overwritten with what the
// first block head and the start time say.
void fill_header_from_head(uint8_t* header, const HEAD_VALUES& head, int32_t start_seconds,
                           int32_t start_micros);

}  // namespace vesk
