// The import as a host runs it, for timing: loads the plug-in, installs host
// services that consume every sample (they add them up, so nothing can be
// left out), imports the named files of a folder in one batch, and prints
// the samples, their sum and the process's peak resident memory.
//
//   import_run PLUGIN FOLDER NAME...
//   import_run PLUGIN --load-only        (loading alone, to tell start-up apart)
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "consume.h"
#include "plugin_library.h"

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

namespace {

double sum = 0;
long long samples = 0;
int outputs = 0;

int32_t QTW_CDECL no_op() { return 0; }

int32_t QTW_CDECL create_output(const uint8_t*, char* name) {
    std::memcpy(name, "bench", 5);
    ++outputs;
    return 0;
}

int32_t QTW_CDECL write_data(const float* values, int32_t channels, int32_t count) {
    const long long n = channels > 0 && count > 0 ? static_cast<long long>(channels) * count : 0;
    sum += consume(values, static_cast<std::size_t>(n));
    samples += n;
    return 0;
}

double peak_rss_mb() {
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
    return counters.PeakWorkingSetSize / 1048576.0;
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: import_run PLUGIN FOLDER NAME... | import_run PLUGIN --load-only\n");
        return 2;
    }
    vesk::PLUGIN_LIBRARY plugin;
    std::string error;
    if (!plugin.load(argv[1], error)) {
        std::fprintf(stderr, "import_run: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::vector<vesk::host_entry> table =
        vesk::service_table({no_op, {create_output, write_data}, no_op, no_op}, no_op);
    if (plugin.init(1, table.data(), static_cast<int32_t>(table.size())) != 0) return 1;
    if (std::strcmp(argv[2], "--load-only") == 0) return 0;

    std::vector<const char*> names(argv + 3, argv + argc);
    vesk::QTW_REQUEST request{};
    request.folder = argv[2];
    request.file_count = static_cast<int32_t>(names.size());
    request.files = names.data();
    const int32_t answer = plugin.import(&request);
    std::printf("answer %d, outputs %d, samples %lld, sum %.6g, peak_rss_mb %.1f\n", answer, outputs,
                samples, sum, peak_rss_mb());
    return answer;
}
