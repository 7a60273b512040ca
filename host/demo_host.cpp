// A minimal host of the plug-in: loads it, prints its descriptor, installs
// host services that count what they receive, imports the files given on the
// command line in one batch and prints every answer as the progress callback
// hears it.
//
//   demo_host PLUGIN FILE...
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plugin_library.h"

namespace {

// Runs one import through a plug-in from start to end: main loads it, reads its descriptor, passes
// it the service table with init, makes one import request and shuts it down. The services take no
// context argument, so they share the list of outputs: create_output appends an entry, write_data
// adds to the last one, and batch_result answers with the length of the list. The progress
// callback gets the file names through the request instead. The totals are printed after the
// import has returned.
struct OUTPUT {
    std::string name;
    int32_t channels = 0;
    double sample_rate = 0;
    long long blocks = 0;
    long long samples = 0;
};

std::vector<OUTPUT> outputs;

int32_t QTW_CDECL begin_batch() { return 0; }
int32_t QTW_CDECL end_batch() { return 0; }
int32_t QTW_CDECL batch_result() { return static_cast<int32_t>(outputs.size()); }

int32_t QTW_CDECL create_output(const uint8_t* header, char* name) {
    OUTPUT output;
    // Numbered from the outputs made so far, so the first is trace-1 and the second trace-2.
    output.name = "trace-" + std::to_string(outputs.size() + 1);
    // Two bytes, low one first: 44 and 1 give 44 + 256 = 300 channels.
    output.channels = header[8] | header[9] << 8;
    // Copied bytewise, because the header is a plain byte pointer that need not be aligned for a
    // double.
    std::memcpy(&output.sample_rate, header + 16, sizeof output.sample_rate);
    std::memcpy(name, output.name.data(), output.name.size());
    outputs.push_back(output);
    return 0;
}

int32_t QTW_CDECL write_data(const float*, int32_t channels, int32_t samples) {
    // Data before the first output has no entry to be counted in, so it is refused with 1.
    if (outputs.empty()) return 1;
    outputs.back().blocks += 1;
    // Counts values over all channels: 3 channels of 1200 samples add 3600. A negative sample
    // count adds nothing.
    outputs.back().samples += static_cast<long long>(channels) * (samples > 0 ? samples : 0);
    return 0;
}

int32_t QTW_CDECL unused_service() { return 0; }

int32_t QTW_CDECL progress(int32_t number, const char* text, void* files) {
    // The pointer is the request's user_data; file numbers start at 1, hence the index number - 1.
    const auto& names = *static_cast<const std::vector<std::string>*>(files);
    std::printf("  file %d  %-24s -> %s\n", number, names[number - 1].c_str(), text);
    return 0;
}

std::string printable(const char* text) {
    std::string out;
    for (; *text != '\0'; ++text) out += *text;
    return '"' + out + '"';
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: demo_host PLUGIN [FILE...]\n");
        return 2;
    }
    vesk::PLUGIN_LIBRARY plugin;
    std::string error;
    if (!plugin.load(argv[1], error)) {
        std::fprintf(stderr, "demo_host: %s: %s\n", argv[1], error.c_str());
        return 1;
    }

    QTW_INFO info{};
    plugin.get_info(&info);
    std::printf("plug-in %s\n  size %d, version %d\n  name %s, short name %s, display name %s\n"
                "  filter %s\n  attributes 0x%llx\n",
                argv[1], info.size, info.version, printable(info.name).c_str(),
                printable(info.short_name).c_str(), printable(info.display_name).c_str(),
                printable(info.filter).c_str(), static_cast<unsigned long long>(info.attributes));

    // Every slot gets a function that answers 0, so that no entry is null; the services this host
    // provides then replace theirs.
    std::vector<vesk::host_entry> table(vesk::host_slots,
                                        reinterpret_cast<vesk::host_entry>(unused_service));
    table[0] = reinterpret_cast<vesk::host_entry>(begin_batch);
    table[1] = reinterpret_cast<vesk::host_entry>(create_output);
    table[2] = reinterpret_cast<vesk::host_entry>(write_data);
    table[6] = reinterpret_cast<vesk::host_entry>(end_batch);
    table[8] = reinterpret_cast<vesk::host_entry>(batch_result);
    if (plugin.init(1, table.data(), static_cast<int32_t>(table.size())) != 0) {
        std::fprintf(stderr, "demo_host: the plug-in refused the service table\n");
        return 1;
    }
    if (argc == 2) return 0;

    // The request holds pointers into these strings, so the vector must stay alive and unchanged
    // until the import returns.
    std::vector<std::string> names(argv + 2, argv + argc);
    std::vector<const char*> files;
    for (const std::string& name : names) files.push_back(name.c_str());
    vesk::QTW_REQUEST request{};
    request.folder = nullptr;
    request.file_count = static_cast<int32_t>(files.size());
    request.files = files.data();
    request.progress = progress;
    request.user_data = &names;
    int32_t result = 0;
    request.result = &result;

    std::printf("import of %zu files\n", files.size());
    const int32_t answer = plugin.import(&request);
    plugin.shutdown();
    std::printf("import answered %d; the host made %d outputs\n", answer, result);
    for (const OUTPUT& output : outputs)
        std::printf("  %-8s %d channels at %g Hz, %lld blocks, %lld samples\n", output.name.c_str(),
                    output.channels, output.sample_rate, output.blocks, output.samples);
    return answer == 0 ? 0 : 1;
}
