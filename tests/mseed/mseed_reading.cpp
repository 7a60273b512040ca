// miniSEED read back through libmseed.
#include "mseed_reading.h"

#include <libmseed.h>

#include <cmath>
#include <fstream>
#include <iterator>

namespace vesk::testing {

// A file that cannot be opened gives an empty vector and no error, so a caller that needs the file
// to exist must check for that itself.
std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Steps through the buffer by each record's own length and stops at the first position that does
// not parse, returning the records before it. On success error is not cleared, so callers pass in
// an empty string.
std::vector<READ_RECORD> parse_records(const std::vector<uint8_t>& bytes, std::string& error) {
    std::vector<READ_RECORD> records;
    std::vector<char> copy(bytes.begin(), bytes.end());
    std::size_t at = 0;
    while (at < copy.size()) {
        MSRecord* msr = nullptr;
        // libmseed takes the length as an int, so the buffer must stay below 2 GiB.
        const int remaining = static_cast<int>(copy.size() - at);
        // The 0 lets libmseed detect the record length and the 1 asks for decoded samples.
        const int status = msr_parse(copy.data() + at, remaining, &msr, 0, 1, 0);
        if (status != MS_NOERROR || msr == nullptr) {
            error = "no record parses at byte " + std::to_string(at) + " (" + std::to_string(status) + ")";
            msr_free(&msr);
            return records;
        }
        READ_RECORD r;
        char name[64];
        // The name comes joined by underscores; an empty location leaves two in a row, which
        // become the two dots in XX.STA..HH1.
        r.stream = msr_srcname(msr, name, 0);
        for (char& c : r.stream)
            if (c == '_') c = '.';
        r.quality = msr->dataquality;
        r.start_us = msr->starttime;
        r.rate_hz = msr_samprate(msr);
        r.dq_flags = msr->fsdh->dq_flags;
        r.sequence = msr->sequence_number;
        r.length = msr->reclen;
        r.has_1001 = msr->Blkt1001 != nullptr;
        r.encoding = msr->encoding;
        const auto* samples = static_cast<const int32_t*>(msr->datasamples);
        // The samples belong to msr and must be copied before msr_free. They are read as 32-bit
        // integers, so the encoding must decode to those.
        r.samples.assign(samples, samples + msr->numsamples);
        at += static_cast<std::size_t>(msr->reclen);
        msr_free(&msr);
        records.push_back(std::move(r));
    }
    return records;
}

std::vector<READ_RECORD> read_records(const std::string& path, std::string& error) {
    return parse_records(file_bytes(path), error);
}

std::vector<READ_RECORD> stream_records(const std::vector<READ_RECORD>& records, const std::string& stream) {
    std::vector<READ_RECORD> of;
    for (const READ_RECORD& r : records)
        if (r.stream == stream) of.push_back(r);
    return of;
}

std::vector<int32_t> stream_samples(const std::vector<READ_RECORD>& records, const std::string& stream) {
    std::vector<int32_t> samples;
    for (const READ_RECORD& r : records)
        if (r.stream == stream) samples.insert(samples.end(), r.samples.begin(), r.samples.end());
    return samples;
}

// Expects the records of one stream in file order. A record of 600 samples at 10 Hz predicts the
// next start 60000000 us later, and more than 50000 us of deviation either way, or a new rate,
// opens a new run.
std::vector<int64_t> trace_starts(const std::vector<READ_RECORD>& records) {
    std::vector<int64_t> starts;
    double expected = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const READ_RECORD& r = records[i];
        const double half_period = 0.5e6 / r.rate_hz;
        if (i == 0 || std::fabs(static_cast<double>(r.start_us) - expected) > half_period ||
            r.rate_hz != records[i - 1].rate_hz)
            starts.push_back(r.start_us);
        expected = static_cast<double>(r.start_us) + static_cast<double>(r.samples.size()) * 1e6 / r.rate_hz;
    }
    return starts;
}

}  // namespace vesk::testing
