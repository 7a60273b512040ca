// The read limit: reads a recording block by block, head then data, into
// one buffer with read() and does nothing else with it; prints the bytes
// read.
//
//   read_limit RECORDING
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

bool read_all(int descriptor, uint8_t* buffer, std::size_t count) {
    while (count > 0) {
        const ssize_t got = read(descriptor, buffer, count);
        if (got <= 0) return false;
        buffer += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: read_limit RECORDING\n");
        return 2;
    }
    const int descriptor = open(argv[1], O_RDONLY);
    if (descriptor < 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<uint8_t> buffer(1 << 20);
    long long total = 0;
    uint8_t head[80];
    while (read_all(descriptor, head, sizeof head)) {
        const int channels = __builtin_popcount(head[14]);
        int32_t count;
        std::memcpy(&count, head + 16, 4);
        const std::size_t bytes = count > 0 ? std::size_t{3} * channels * count : 0;
        if (buffer.size() < bytes) buffer.resize(bytes);
        if (!read_all(descriptor, buffer.data(), bytes)) break;
        total += 80 + static_cast<long long>(bytes);
    }
    close(descriptor);
    std::printf("read %lld bytes\n", total);
    return 0;
}
