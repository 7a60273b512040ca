// Splitting a campaign's stations into the shares of tasks that work side
// by side (the tasks of a job array): shares balanced by bytes and decided
// by the station list and the files' sizes alone, so that every task, on
// whatever machine and in whatever order it was given the files, makes the
// same split, and the tasks together cover each station exactly once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::tool {

// Task `index` of `count`, counted from 0 as a job array counts its tasks.
struct PART {
    int index = 0;
    int count = 1;
};

// The most shares a campaign is split into.
constexpr int most_parts = 100000;

// Reads "K/N" (0 <= K < N <= most_parts); false, with `error` saying why,
// when the text is not that.
bool read_part(const std::string& text, PART& part, std::string& error);

// A station's code with the bytes of its files, or one file's station and
// size.
struct STATION_BYTES {
    std::string code;
    int64_t bytes = 0;
};

// The share (0 to parts - 1) of each station, in the order given (codes
// distinct): the stations taken largest first (equal sizes by code), each
// given to the share that holds the fewest bytes so far (equal shares: the
// lowest). No share then holds more than the largest station's size above
// any other.
std::vector<int> share_of_stations(const std::vector<STATION_BYTES>& stations, int parts);

// Which of a campaign's files belong to `part`, the files given by their
// station's code and their size: a station's files go together, and a
// station's size is that of its files.
std::vector<bool> files_in_part(const std::vector<STATION_BYTES>& files, PART part);

}  // namespace vesk::tool
