// The SDS archive layout: the civil year and day of a UTC day, and the path
// of a stream's day file (YEAR/NET/STA/CHAN.D/NET.STA.LOC.CHAN.D.YEAR.DAY).
#pragma once

#include <cstdint>
#include <string>

#include "sample_times.h"
#include "seed_names.h"

namespace vesk::mseed {

struct CIVIL_DAY {
    int64_t year;
    int day_of_year;  // 1 to 366
};

CIVIL_DAY civil_day(int64_t day);

// The day file's path inside an archive, with '/' between its parts; an
// empty location keeps its dots ("XX.STA..HH1.D.2025.356").
std::string sds_day_path(const streams::STREAM_NAME& name, int64_t day);

}  // namespace vesk::mseed
