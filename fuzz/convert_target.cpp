// Fuzz target: the converter on one arbitrary recording, with a record sink
// that checks everything it is handed: every record parses with libmseed,
// carries a planned stream's codes and the chosen length, and no stream
// gets more samples than the recording holds or than the report says. The
// first input byte chooses the options: bit 0 cuts days (SDS), bits 1-2 the
// encoding, bit 3 small pieces, bits 4-5 the record length, bit 6 two
// threads.
#include <libmseed.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "convert_engine.h"
#include "station_plan.h"

namespace {

using namespace vesk::mseed;

struct CHECKING_SINK {
    const CONVERT_PLAN* plan = nullptr;
    int record_length = 0;
    int64_t most_samples = 0;
    std::vector<int64_t> samples;  // per stream, as the records hold them
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "checking sink: %s\n", what.c_str());
    std::abort();
}

bool check_record(void* context, int stream, int64_t, const char* record, int length) {
    auto* sink = static_cast<CHECKING_SINK*>(context);
    if (stream < 0 || static_cast<std::size_t>(stream) >= sink->plan->streams.size()) fail("a stream not planned");
    if (length != sink->record_length) fail("a record of " + std::to_string(length) + " bytes");
    std::vector<char> copy(record, record + length);
    MSRecord* msr = nullptr;
    if (msr_parse(copy.data(), length, &msr, 0, 1, 0) != MS_NOERROR || msr == nullptr) fail("a record does not parse");
    char name[64];
    std::string text = msr_srcname(msr, name, 0);
    for (char& c : text)
        if (c == '_') c = '.';
    if (text != sink->plan->streams[stream].name.text()) fail("a record of " + text + " for another stream");
    if (msr->numsamples <= 0 || msr->numsamples != msr->samplecnt) fail("a record without its samples");
    sink->samples[stream] += msr->numsamples;
    if (sink->samples[stream] > sink->most_samples) fail("more samples than the recording holds");
    msr_free(&msr);
    return true;
}

std::string scratch_path() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("vesk-fuzz-convert-" + std::to_string(getpid()) + ".001")).string();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const uint8_t choice = data[0];
    const std::string path = scratch_path();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    if (size > 1) std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);

    CONVERT_PLAN plan;
    std::string usage;
    if (!plan_conversion({path}, vesk::streams::NAME_OPTIONS{}, plan, usage)) return 0;
    CONVERT_OPTIONS options;
    options.cut_days = (choice & 0x01) != 0;
    const ENCODING encodings[] = {ENCODING::steim2, ENCODING::steim1, ENCODING::int32, ENCODING::steim2};
    options.pack.encoding = encodings[(choice >> 1) & 0x03];
    options.piece_samples = (choice & 0x08) != 0 ? 7 : 16384;
    options.pack.record_length = 256 << ((choice >> 4) & 0x03);
    options.jobs = (choice & 0x40) != 0 ? 2 : 1;

    CHECKING_SINK sink;
    sink.plan = &plan;
    sink.record_length = options.pack.record_length;
    sink.most_samples = static_cast<int64_t>(size - 1) / 3;
    sink.samples.assign(plan.streams.size(), 0);
    const CONVERT_RESULT result = run_conversion(plan, options, {check_record, &sink}, nullptr, {});
    if (!result.failure.empty()) fail("the conversion failed: " + result.failure);
    for (std::size_t s = 0; s < plan.streams.size(); ++s)
        if (result.streams[s].samples != sink.samples[s])
            fail(plan.streams[s].name.text() + ": the report's samples differ from the records'");
    return 0;
}
