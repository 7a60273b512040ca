// Times of samples and the SDS archive layout: which UTC day a sample falls
// in, where a block is cut at midnight, and the path of a stream's day file
// (YEAR/NET/STA/CHAN.D/NET.STA.LOC.CHAN.D.YEAR.DAY).
#pragma once

#include <cstdint>
#include <string>

#include "seed_names.h"

namespace vesk::mseed {

constexpr int64_t day_us = int64_t{86400} * 1000000;
constexpr int64_t block_us = 60000000;

// Microseconds from a block's start to its sample `index` when the block
// holds `frames` samples in 60 s: index x 60 s / frames, rounded to the
// nearest microsecond, halves up.
int64_t sample_offset_us(int64_t index, int32_t frames);

// The first sample of a block (starting at `block_time_us`, `frames`
// samples) whose time, as records carry it, lies at or after `at_us`;
// `frames` when none does.
int64_t first_sample_at_or_after(int64_t block_time_us, int32_t frames, int64_t at_us);

// Days since 1970-01-01 of the UTC day holding `time_us` (earlier times
// give negative days).
int64_t utc_day(int64_t time_us);

struct CIVIL_DAY {
    int64_t year;
    int day_of_year;  // 1 to 366
};

CIVIL_DAY civil_day(int64_t day);

// The day file's path inside an archive, with '/' between its parts; an
// empty location keeps its dots ("XX.STA..HH1.D.2025.356").
std::string sds_day_path(const STREAM_NAME& name, int64_t day);

}  // namespace vesk::mseed
