// Stations into shares balanced by bytes.
#include "station_parts.h"

#include <algorithm>
#include <map>
#include <numeric>

namespace vesk::tool {

namespace {

// A count of decimal digits only, at most most_parts; -1 otherwise.
int count_of(const std::string& digits) {
    // Six digits are enough to write most_parts, and stopping there keeps value at 999999 or less,
    // so the int cannot overflow below.
    if (digits.empty() || digits.size() > 6) return -1;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value <= most_parts ? value : -1;
}

}  // namespace

bool read_part(const std::string& text, PART& part, std::string& error) {
    const std::size_t slash = text.find('/');
    // Without a slash both numbers become -1 and fail the one test below. A second slash, as in
    // "1/2/3", ends up in the count's text and fails there as a non-digit.
    const int index = slash == std::string::npos ? -1 : count_of(text.substr(0, slash));
    const int count = slash == std::string::npos ? -1 : count_of(text.substr(slash + 1));
    if (index < 0 || count < 1) {
        error = "--part: '" + text + "' is not K/N (task K of N, counted from 0; N at most " +
                std::to_string(most_parts) + ")";
        return false;
    }
    if (index >= count) {
        error = "--part: task " + std::to_string(index) + " of " + std::to_string(count) +
                " does not exist; tasks are counted from 0 to " + std::to_string(count - 1);
        return false;
    }
    part = {index, count};
    return true;
}

std::vector<int> share_of_stations(const std::vector<STATION_BYTES>& stations, int parts) {
    std::vector<int> share(stations.size(), 0);
    if (parts <= 1) return share;
    std::vector<std::size_t> order(stations.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // With distinct codes no two stations compare equal, so the order, and with it the split, does
    // not depend on the order given.
    std::sort(order.begin(), order.end(), [&stations](std::size_t a, std::size_t b) {
        if (stations[a].bytes != stations[b].bytes) return stations[a].bytes > stations[b].bytes;
        return stations[a].code < stations[b].code;
    });
    std::vector<int64_t> load(static_cast<std::size_t>(parts), 0);
    for (std::size_t s : order) {
        // Sizes 5, 4, 3, 3 in two parts go to shares 0, 1, 1, 0: after 5 and 4 the loads are 5 and
        // 4, the first 3 makes the second 7, and the last 3 makes the first 8.
        const auto least = std::min_element(load.begin(), load.end());  // the first of equals
        *least += std::max<int64_t>(stations[s].bytes, 0);
        share[s] = static_cast<int>(least - load.begin());
    }
    return share;
}

std::vector<bool> files_in_part(const std::vector<STATION_BYTES>& files, PART part) {
    std::map<std::string, int64_t> bytes_of;
    // A negative size counts as zero, so it cannot take bytes away from the station's other files.
    for (const STATION_BYTES& file : files) bytes_of[file.code] += std::max<int64_t>(file.bytes, 0);
    std::vector<STATION_BYTES> stations;
    // The map hands the stations over by code, with no trace of the order of the files.
    for (const auto& [code, bytes] : bytes_of) stations.push_back({code, bytes});
    const std::vector<int> share = share_of_stations(stations, part.count);
    std::map<std::string, int> share_of;
    for (std::size_t s = 0; s < stations.size(); ++s) share_of[stations[s].code] = share[s];
    std::vector<bool> in_part;
    in_part.reserve(files.size());
    for (const STATION_BYTES& file : files) in_part.push_back(share_of[file.code] == part.index);
    return in_part;
}

}  // namespace vesk::tool
