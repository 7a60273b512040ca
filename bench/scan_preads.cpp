// The floor of a scan: the block heads of an archive read one pread() at a
// time in one thread, each head decoded just enough to step to the next,
// and nothing else. bench/run times it beside `vesk scan` on the same tree.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive_files.h"
#include "recording/vesk_format.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: scan_preads PATH...\n");
        return 2;
    }
    const vesk::scan::ARCHIVE_FILES found = vesk::scan::find_recordings({argv + 1, argv + argc});
    long long heads = 0;
    for (const std::string& path : found.files) {
        const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0) continue;
        vesk::VESK_HEAD head;
        for (off_t offset = 0;;) {
            if (pread(file, head.bytes.data(), head.bytes.size(), offset) != static_cast<ssize_t>(head.bytes.size()) ||
                !vesk::is_block_head(head))
                break;
            ++heads;
            offset += vesk::data_stride(head);
        }
        close(file);
    }
    std::printf("%zu files, %lld heads\n", found.files.size(), heads);
    return 0;
}
