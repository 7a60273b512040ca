// The index the commands keep of their paths: --index FILE, or the default
// index of those paths in the user's cache folder, and what to do where no
// index can be kept (say so in one line and go on in memory).
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "indexed_files.h"
#include "serve_index.h"

namespace vesk::tool {

// --index FILE.
void add_index_option(CLI::App* command, std::string& index_file);

// The index's file for `paths`: `given` when there is one, else the
// default one; `replace_foreign` when vesk named it (so that it may be made
// anew whatever it holds). Empty, with `note`, when there is none.
struct INDEX_CHOICE {
    std::string file;
    bool replace_foreign = false;
    std::string note;
};
INDEX_CHOICE choose_index(const std::vector<std::string>& paths, const std::string& given);

// The files of `paths` with what the chosen index holds of them loaded
// (no recording read yet). Where no index can be kept, one line on stderr
// says why and the files are kept in memory. `required`: a missing index is
// an error (vesk index), and null is answered.
std::unique_ptr<index::INDEXED_FILES> open_indexed_files(const std::vector<std::string>& paths,
                                                         const std::string& given, bool required);

// The options of the served index of `paths` (vesk serve, vesk stations):
// their names, read on every core, kept in the chosen index's file. Where
// none can be kept, one line on stderr says so and the index is kept in
// memory only.
serve::INDEX_OPTIONS served_index_options(const std::vector<std::string>& paths, const streams::NAME_OPTIONS& names,
                                          scan::STATION_FROM station_from, const std::string& given);

// The index a command over files (not folders) takes: `given`, or the
// default index of the folders holding them where one is there already;
// null where there is none (the files are then read as they are). The
// files' entries are brought up to date.
std::unique_ptr<index::INDEXED_FILES> index_of_files(const std::vector<std::string>& files, const std::string& given);

}  // namespace vesk::tool
