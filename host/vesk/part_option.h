// --part K/N, for commands whose work is a campaign's stations, each
// station's outputs its own (convert --sds, qc -o): task K of N takes only
// the files of its share of the stations, as a job array's tasks do, so
// that N tasks together do what one run does.
#pragma once

#include <string>
#include <vector>

#include "command.h"
#include "seed_names.h"
#include "station_parts.h"

namespace vesk::tool {

// Adds --part K/N to `command`, read into `text`.
void add_part_option(CLI::App* command, std::string& text, const std::string& what);

// Adds --files-from LIST to `command`, read into `list`; `what` names the
// recordings it gives ("More recordings").
void add_files_from_option(CLI::App* command, std::string& list, const std::string& what);

// Adds the paths named in `list`, one a line (a carriage return before the
// line's end is not part of the path; empty lines are skipped), read from
// standard input for "-": a campaign's files, however many. False when it
// cannot be read.
bool read_file_list(const std::string& list, std::vector<std::string>& files);

// The files of the stations in `part`, in the order given: each file's
// station as planning names it (--station, or from the file's name), its
// size as the system tells it (0 when it cannot), so that the split reads
// no recording and every task makes the same one.
std::vector<std::string> files_of_part(const std::vector<std::string>& files, const streams::NAME_OPTIONS& names,
                                       PART part);

}  // namespace vesk::tool
