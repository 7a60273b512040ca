// --part K/N: a task's share of a campaign's files.
#include "part_option.h"

#include <filesystem>
#include <fstream>
#include <iostream>

#include "file_stamp.h"

namespace vesk::tool {

// Only stores the text as typed; K/N is not taken apart here. `text` is bound by reference and has
// to live until the command line is parsed.
void add_part_option(CLI::App* command, std::string& text, const std::string& what) {
    command->add_option("--part", text,
                        what + ": only the stations of task K of N (counted from 0, as a job array's "
                               "SLURM_ARRAY_TASK_ID), shares balanced by the files' bytes")
        ->option_text("K/N");
}

void add_files_from_option(CLI::App* command, std::string& list, const std::string& what) {
    command->add_option("--files-from", list,
                        what + ", named one a line in LIST (-: standard input), for campaigns whose names do not "
                               "fit on a command line")
        ->option_text("LIST");
}

// Appends to `files` and leaves what is there already. When reading fails part way, the paths read
// before the failure stay in the list.
bool read_file_list(const std::string& list, std::vector<std::string>& files) {
    std::ifstream opened;
    if (list != "-") {
        // The name is UTF-8 text, hence u8path. Binary mode leaves line ends untouched on every
        // system, and the loop below strips the carriage return itself.
        opened.open(std::filesystem::u8path(list), std::ios::binary);
        if (!opened) return false;
    }
    std::istream& in = list == "-" ? std::cin : opened;
    std::string line;
    while (std::getline(in, line)) {
        // Stripped before the test for an empty line, so a line holding only a carriage return is
        // skipped too.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) files.push_back(line);
    }
    // Reaching the end of the input sets eof and fail but not bad, so only a real read error
    // answers false.
    return !in.bad();
}

std::vector<std::string> files_of_part(const std::vector<std::string>& files, const streams::NAME_OPTIONS& names,
                                       PART part) {
    std::vector<STATION_BYTES> stations;
    for (const std::string& path : files) {
        const int64_t size = file_stamp(path).size;
        // A size that is not positive counts as 0, so the file still belongs to its station but
        // adds no weight.
        stations.push_back({names.station ? *names.station : streams::station_from_path(path), size > 0 ? size : 0});
    }
    // One flag for each file, at the same position as in `files`.
    const std::vector<bool> in_part = files_in_part(stations, part);
    std::vector<std::string> kept;
    for (std::size_t f = 0; f < files.size(); ++f)
        if (in_part[f]) kept.push_back(files[f]);
    return kept;
}

}  // namespace vesk::tool
