// The packing options.
#include "pack_options.h"

#include <map>
#include <string>

namespace vesk::tool {

// Binds both options to `pack` by reference, so `pack` must outlive the parse; an option that is
// not given leaves its value as it was.
void add_pack_options(CLI::App* command, mseed::PACK_OPTIONS& pack) {
    command->add_option("--record-length", pack.record_length, "Record length in bytes: a power of two from 256 to 8192")
        ->capture_default_str();
    command->add_option_function<std::string>(
        "--encoding",
        [&pack](const std::string& name) {
            const std::map<std::string, mseed::ENCODING> encodings = {
                {"steim2", mseed::ENCODING::steim2}, {"steim1", mseed::ENCODING::steim1},
                {"int32", mseed::ENCODING::int32}};
            // The match is exact, so "Steim2" is refused.
            const auto found = encodings.find(name);
            // ValidationError is a CLI::ParseError, which run_vesk turns into a usage error.
            if (found == encodings.end())
                throw CLI::ValidationError("--encoding", "'" + name + "' is none of steim2, steim1, int32");
            pack.encoding = found->second;
        },
        "Data encoding: steim2, steim1 or int32 (default: steim2)")
        ->option_text("steim2|steim1|int32");
}

}  // namespace vesk::tool
