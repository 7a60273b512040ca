// Where a conversion's records go: one miniSEED file holding every stream,
// the streams' records interleaved in the conversion's fixed order (each
// stream's records in time order), or an SDS archive
// of day files. Everything is written under temporary names and put in
// place by finish() once the whole run succeeded; discard() (or the
// destructor) leaves every existing file as it was.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "convert_engine.h"
#include "output_files.h"
#include "station_plan.h"

namespace vesk::mseed {

class ONE_FILE_OUTPUT {
public:
    // Makes the temporary file for `path`, which every one of `streams`
    // streams writes to.
    bool open(const std::string& path, EXISTING existing, std::size_t streams, std::string& error);
    // Ordered: the records come in the conversion's fixed order. Writes
    // given from several threads are taken one at a time.
    RECORD_OUTPUT output() { return {write, this, true}; }
    // The first error of a write, when one failed.
    std::string error() const;
    // Puts the file in place.
    bool finish(std::string& error);
    void discard();

private:
    static bool write(void* context, int stream, int64_t day, const char* record, int length);

    OUTPUT_FILE file_;
    mutable std::mutex mutex_;  // of the file and the error
    std::string error_;         // the first write that failed
};

class SDS_OUTPUT {
public:
    SDS_OUTPUT(std::string archive, const CONVERT_PLAN& plan, EXISTING existing);

    // The day files a plan writes, each with its stream; empty when the
    // existing ones may be replaced or appended to, else the first refusal.
    std::string check() const;
    RECORD_OUTPUT output() { return {write, this}; }
    std::string error() const;
    // Puts every day file in place; the errors of those that could not be.
    std::vector<std::string> finish();
    void discard();

    // The final paths of the day files of a stream that finish() put in
    // place.
    std::vector<std::string> files_of(int stream) const;

private:
    struct STREAM_FILES {
        std::map<int64_t, std::unique_ptr<OUTPUT_FILE>> days;
        OUTPUT_FILE* current = nullptr;
        int64_t current_day = 0;
        std::string error;
    };

    static bool write(void* context, int stream, int64_t day, const char* record, int length);
    bool make_folder(const std::string& folder, std::string& error);

    std::string archive_;
    const CONVERT_PLAN& plan_;
    EXISTING existing_;
    std::vector<STREAM_FILES> streams_;
    std::vector<std::vector<std::string>> placed_;  // per stream, by finish()
    std::mutex folders_mutex_;
    std::vector<std::string> made_folders_;  // by this run, outermost first
};

}  // namespace vesk::mseed
