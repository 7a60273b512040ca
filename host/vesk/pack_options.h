// --record-length and --encoding, how the commands that write miniSEED
// (convert, serve) pack their records, defined once.
#pragma once

#include <CLI/CLI.hpp>

#include "record_packer.h"

namespace vesk::tool {

// Adds the options into `pack`; check it with mseed::check_pack_options
// once parsed.
void add_pack_options(CLI::App* command, mseed::PACK_OPTIONS& pack);

}  // namespace vesk::tool
