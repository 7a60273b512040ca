// Records through libmseed's mst_pack.
#include "record_packer.h"

#include <libmseed.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "sds_layout.h"

namespace vesk::mseed {

namespace {

// The message libmseed last logged on this thread, kept for the error text
// of the call that failed. A plain array: with the Windows toolchain's
// runtime (winpthreads), destroying a thread-local string at thread exit
// corrupted the heap of a program whose threads come and go, as the
// server's do.
thread_local char last_library_message[512];

void keep_message(char* message) {
    std::size_t length = std::min(std::strlen(message), sizeof last_library_message - 1);
    while (length > 0 && (message[length - 1] == '\n' || message[length - 1] == ' ')) --length;
    std::memcpy(last_library_message, message, length);
    last_library_message[length] = '\0';
}

int8_t encoding_code(ENCODING encoding) {
    switch (encoding) {
        case ENCODING::steim2: return DE_STEIM2;
        case ENCODING::steim1: return DE_STEIM1;
        case ENCODING::int32: return DE_INT32;
    }
    return DE_STEIM2;
}

// The nominal rate of a factor and multiplier as a fraction, by SEED's rules.
void header_rate(int16_t factor, int16_t multiplier, int64_t& numerator, int64_t& denominator) {
    const int64_t f = factor, m = multiplier;
    if (f > 0 && m > 0) numerator = f * m, denominator = 1;
    else if (f > 0 && m < 0) numerator = f, denominator = -m;
    else if (f < 0 && m > 0) numerator = m, denominator = -f;
    else if (f < 0 && m < 0) numerator = 1, denominator = f * m;
    else numerator = 0, denominator = 1;
}

void copy_code(char* field, const std::string& code) {
    std::memset(field, 0, 11);
    std::memcpy(field, code.data(), std::min<std::size_t>(code.size(), 10));
}

// The four codes into a record or a trace, which name them alike.
template <typename HOLDER>
void copy_codes(HOLDER* holder, const streams::STREAM_NAME& name) {
    copy_code(holder->network, name.network);
    copy_code(holder->station, name.station);
    copy_code(holder->location, name.location);
    copy_code(holder->channel, name.channel);
}

}  // namespace

std::string check_pack_options(const PACK_OPTIONS& options) {
    const int length = options.record_length;
    if (length < 256 || length > 8192 || (length & (length - 1)) != 0)
        return "--record-length: " + std::to_string(length) + " is not a power of two from 256 to 8192";
    if (!MS_ISDATAINDICATOR(options.quality))
        return std::string("--quality: '") + options.quality + "' is not one of D, R, Q, M";
    return "";
}

const char* encoding_name(ENCODING encoding) {
    switch (encoding) {
        case ENCODING::steim2: return "steim2";
        case ENCODING::steim1: return "steim1";
        case ENCODING::int32: return "int32";
    }
    return "steim2";
}

void prepare_packing() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Records are big-endian, header and data, whatever the environment
        // says; -1 tells libmseed the environment was looked at.
        MS_PACKHEADERBYTEORDER(-1);
        MS_PACKDATABYTEORDER(-1);
        ms_loginit(keep_message, nullptr, keep_message, nullptr);
    });
}

RATE_HEADER rate_header(int32_t frames) {
    if (frames <= 0) return RATE_HEADER::impossible;
    int16_t factor = 0, multiplier = 0;
    if (ms_genfactmult(frames / 60.0, &factor, &multiplier) != 0 || factor == 0 || multiplier == 0)
        return RATE_HEADER::impossible;
    int64_t numerator = 0, denominator = 1;
    header_rate(factor, multiplier, numerator, denominator);
    return numerator * 60 == int64_t{frames} * denominator ? RATE_HEADER::exact : RATE_HEADER::blockette_100;
}

RECORD_PACKER::RECORD_PACKER(const streams::STREAM_NAME& name, const PACK_OPTIONS& options, RECORD_SINK sink,
                             void* context)
    : name_(name), options_(options), sink_(sink), context_(context) {}

RECORD_PACKER::~RECORD_PACKER() {
    if (trace_ != nullptr) mst_free(&trace_);
    if (template_ != nullptr) msr_free(&template_);
}

bool RECORD_PACKER::begin(int32_t frames, bool questionable) {
    if (open() && !finish()) return false;
    const RATE_HEADER header = rate_header(frames);
    if (header == RATE_HEADER::impossible) {
        error_ = "a rate of " + std::to_string(frames) + " samples a minute cannot be written in miniSEED 2";
        return false;
    }

    // The template gives every record its codes, quality indicator, flags,
    // sequence numbers and blockettes; libmseed fills in the rest.
    template_ = msr_init(nullptr);
    trace_ = mst_init(nullptr);
    if (template_ == nullptr || trace_ == nullptr) {
        error_ = "out of memory";
        return false;
    }
    copy_codes(template_, name_);
    template_->dataquality = options_.quality;
    template_->sequence_number = sequence_;
    template_->fsdh = static_cast<fsdh_s*>(std::calloc(1, sizeof(fsdh_s)));
    if (template_->fsdh == nullptr) {
        error_ = "out of memory";
        return false;
    }
    template_->fsdh->dq_flags = questionable ? time_tag_questionable : 0;
    // Blockette 1001 carries each record's microseconds beyond the fixed
    // header's tenths of milliseconds.
    blkt_1001_s extension{};
    bool added = msr_addblockette(template_, reinterpret_cast<char*>(&extension), sizeof extension, 1001, 0);
    if (added && header == RATE_HEADER::blockette_100) {
        blkt_100_s rate{};
        rate.samprate = static_cast<float>(frames / 60.0);
        added = msr_addblockette(template_, reinterpret_cast<char*>(&rate), sizeof rate, 100, 0);
    }
    if (!added) {
        error_ = "out of memory";
        return false;
    }

    copy_codes(trace_, name_);
    trace_->dataquality = options_.quality;
    trace_->samprate = frames / 60.0;
    trace_->sampletype = 'i';
    frames_ = frames;
    added_ = packed_ = 0;
    anchors_.clear();
    return true;
}

bool RECORD_PACKER::add(int64_t block_time_us, int64_t first, const int32_t* counts, int64_t count) {
    if (!open()) {
        error_ = "no trace begun";
        return false;
    }
    if (count <= 0) return true;
    // mst_pack owns the trace's buffer: it moves what it leaves unpacked to
    // the front and reallocates it, so the buffer comes from malloc.
    const int64_t waiting = trace_->numsamples;
    auto* grown = static_cast<int32_t*>(std::realloc(trace_->datasamples, (waiting + count) * sizeof(int32_t)));
    if (grown == nullptr) {
        error_ = "out of memory";
        return false;
    }
    std::memcpy(grown + waiting, counts, count * sizeof(int32_t));
    trace_->datasamples = grown;
    trace_->numsamples = waiting + count;
    trace_->samplecnt = trace_->numsamples;
    anchors_.push_back({added_, block_time_us, first});
    added_ += count;
    samples_ += count;
    return pack(false);
}

bool RECORD_PACKER::finish() {
    if (!open()) return true;
    const bool packed = trace_->numsamples == 0 || pack(true);
    sequence_ = template_->sequence_number;
    mst_free(&trace_);
    msr_free(&template_);
    return packed;
}

bool RECORD_PACKER::pack(bool flush) {
    if (trace_->numsamples <= 0) return true;
    // The time of the first waiting sample, from the block it came from.
    while (anchors_.size() > 1 && anchors_[1].sample <= packed_) anchors_.pop_front();
    const ANCHOR& anchor = anchors_.front();
    trace_->starttime = anchor.block_time_us + streams::sample_offset_us(anchor.first + packed_ - anchor.sample, frames_);

    int64_t packed = 0;
    last_library_message[0] = '\0';
    const int records = mst_pack(trace_, take_record, this, options_.record_length,
                                 encoding_code(options_.encoding), 1, &packed, flush ? 1 : 0, 0, template_);
    if (records < 0) {
        error_ = last_library_message[0] == '\0' ? "libmseed could not pack the samples" : last_library_message;
        return false;
    }
    packed_ += packed;
    if (sink_failed_) {
        error_ = "the output could not be written";
        return false;
    }
    return true;
}

void RECORD_PACKER::take_record(char* record, int length, void* context) {
    auto* packer = static_cast<RECORD_PACKER*>(context);
    if (packer->sink_failed_) return;
    if (!packer->sink_(packer->context_, record, length)) {
        packer->sink_failed_ = true;
        return;
    }
    ++packer->records_;
    packer->bytes_ += length;
}

}  // namespace vesk::mseed
