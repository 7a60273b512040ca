// Civil days and SDS paths.
#include "sds_layout.h"

#include <cstdio>

namespace vesk::mseed {

CIVIL_DAY civil_day(int64_t day) {
    // The civil year of a day count, by 400-year eras of 146,097 days
    // starting on 0000-03-01; the day of the year counts from January 1.
    const int64_t z = day + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t day_of_era = z - era * 146097;
    const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_from_march = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t month_index = (5 * day_from_march + 2) / 153;  // 0 = March
    const int64_t year = year_of_era + era * 400 + (month_index >= 10 ? 1 : 0);
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // Days of January and February come after the March-based count.
    const int64_t day_of_year = month_index >= 10 ? day_from_march - 306 + 1
                                                  : day_from_march + 59 + (leap ? 1 : 0) + 1;
    return {year, static_cast<int>(day_of_year)};
}

std::string sds_day_path(const streams::STREAM_NAME& name, int64_t day) {
    const CIVIL_DAY civil = civil_day(day);
    char year_day[32];
    std::snprintf(year_day, sizeof year_day, "%04lld.%03d", static_cast<long long>(civil.year), civil.day_of_year);
    const std::string year = std::string(year_day).substr(0, std::string(year_day).find('.'));
    return year + "/" + name.network + "/" + name.station + "/" + name.channel + ".D/" + name.network + "." +
           name.station + "." + name.location + "." + name.channel + ".D." + year_day;
}

}  // namespace vesk::mseed
