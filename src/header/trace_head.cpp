// Default trace headers and the header built from a block head.
#include "header/trace_head.h"

#include <bit>
#include <cstring>

#include "common/fixed_text.h"
#include "header/field_packing.h"
#include "header/rational_scale.h"

namespace vesk {

namespace {

// Builds the trace header in a caller-owned buffer, in layers. fill_default_header clears the
// buffer, writes the defaults and has fill_default_channel set up each channel record;
// fill_header_from_head starts with that call and then overwrites single fields. The order
// matters, since the clearing would wipe anything written before it.
constexpr int16_t true_word = -1;

}  // namespace

void fill_default_channel(uint8_t* record) {
    // Clears the label as well, so a caller must write the label after this call.
    std::memset(record, 0, trace_channel_size);
    put_int32(record, channel_field::scale, static_cast<int32_t>(0x80010001u));
    put_int16(record, channel_field::present, 0);
    put_int16(record, channel_field::word_2, 1);
    put_int16(record, channel_field::word_4, 1);
    put_float(record, channel_field::float_6, 100.0f);
    put_text(record, channel_field::channel_name, 16, "UNKNOWN");
}

void fill_default_header(uint8_t* buffer, std::size_t length) {
    std::memset(buffer, 0, length);
    put_text(buffer, trace_field::magic, 8, "<ATTXHD>");
    put_text(buffer, trace_field::end_mark, 2, "$$");
    put_int16(buffer, trace_field::word_10, 32);
    put_double(buffer, trace_field::sample_rate, 1.0);
    put_int32(buffer, trace_field::dword_12, 0);
    put_int16(buffer, trace_field::word_58, 0);
    put_int16(buffer, trace_field::word_60, 0);
    put_text(buffer, trace_field::head_name, 16, "UNKNOWN");
    put_float(buffer, trace_field::float_980, 1.0f);
    for (int channel = 1; channel <= trace_channel_records; ++channel) {
        // Record 2 starts at 88 + 54 = 142, and record 16 at 898, ending just before offset 952.
        uint8_t* record = buffer + channel_record_offset(channel);
        fill_default_channel(record);
        const auto label = int_to_text(channel);
        put_text(record, channel_field::label, 4,
                 std::string_view(label.data(), trimmed_length(label.data(), label.size())));
    }
}

void fill_header_from_head(uint8_t* header, const HEAD_VALUES& head, int32_t start_seconds,
                           int32_t start_micros) {
    fill_default_header(header, trace_head_size);
    put_text(header, trace_field::magic, 8, "<ATEXHG>");
    // The explicit length keeps the NUL; built from the literal alone, the view would be empty and
    // the field all blanks.
    put_text(header, trace_field::head_name, 16, std::string_view("\0", 1));
    // Counts the set bits and drops their positions: mask 0b00100101 fills records 1 to 3, not 1,
    // 3 and 6. An 8-bit mask gives at most 8, well within the 16 records.
    const int channels = std::popcount(head.channel_mask);
    put_int16(header, trace_field::channel_count, static_cast<int16_t>(channels));
    // Treats the count as one minute of samples: 15000 gives 250.0 per second. Dividing by a real
    // keeps the fraction.
    put_double(header, trace_field::sample_rate, static_cast<double>(head.sample_count) / 60.0);
    put_int16(header, trace_field::word_58, 33);
    put_int16(header, trace_field::word_60, 0);
    put_int32(header, trace_field::start_seconds, start_seconds);
    put_int32(header, trace_field::start_micros, start_micros);
    put_int32(header, trace_field::dword_952, 0);
    put_int32(header, trace_field::dword_976, 1);
    put_double(header, trace_field::double_956, static_cast<double>(head.aux_fixed_1) * 1.0e-5);
    put_double(header, trace_field::double_964, static_cast<double>(head.aux_fixed_2) * 1.0e-5);
    put_float(header, trace_field::float_972, static_cast<float>(head.aux_value));
    // Records past `channels` keep `present` at 0 from the defaults, and the present ones keep
    // their default label, name and float_6.
    for (int channel = 1; channel <= channels; ++channel) {
        uint8_t* record = header + channel_record_offset(channel);
        put_int16(record, channel_field::present, true_word);
        put_int16(record, channel_field::word_2, 3);
        put_int16(record, channel_field::word_4, 1);
        put_float(record, channel_field::float_38, 0.0f);
        // For 1.0 the first convergent is already 1/1, so the packed word is 0x80010001, the same
        // as the default.
        put_int32(record, channel_field::scale, static_cast<int32_t>(pack_rational(1.0f)));
    }
}

}  // namespace vesk
