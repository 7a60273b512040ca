// The batch driver: one import request, its listed files converted one
// after the other and reported to the host's progress callback.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/abi.h"
#include "import/host_text.h"
#include "recording/convert_file.h"

namespace vesk {

using batch_call_fn = int32_t(QTW_CDECL*)();

// QTW_REQUEST, owned by the host and only read here. With 32-bit pointers:
//   offset width field
//      0     4  -          not read
//      4     4  folder     NUL-terminated folder of the files; may be null
//      8     4  file_count entries in files
//     12     4  files      array of NUL-terminated names; an entry may be null
//     16    12  -          not read
//     28     4  progress   progress callback; may be null
//     32     4  user_data  handed back to the callback unchanged
//     36     4  result     receives the host's batch result; may be null
struct QTW_REQUEST {
    int32_t reserved_0;
    const char* folder;
    int32_t file_count;
    const char* const* files;
    int32_t reserved_16[3];
    progress_fn progress;
    void* user_data;
    int32_t* result;
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(offsetof(QTW_REQUEST, folder) == 4 && offsetof(QTW_REQUEST, file_count) == 8 &&
              offsetof(QTW_REQUEST, files) == 12 && offsetof(QTW_REQUEST, progress) == 28 &&
              offsetof(QTW_REQUEST, user_data) == 32 && offsetof(QTW_REQUEST, result) == 36 &&
              sizeof(QTW_REQUEST) == 40);
#endif

// The host services a batch calls.
struct BATCH_SERVICES {
    batch_call_fn begin_batch;
    OUTPUT_SERVICES output;
    batch_call_fn end_batch;
    batch_call_fn batch_result;
};

constexpr std::size_t folder_length = 512;
constexpr std::size_t file_name_length = 512;

// The state of the import module: the texts of the batch, the progress
// registration and what the converter keeps.
struct BATCH {
    char input_folder[folder_length]{};
    char input_path[file_name_length]{};
    ANSWER output_name{};
    PROGRESS progress;
    CONVERSION conversion;
};

// Runs the whole batch; answers 1 when a host service reported a failure,
// else 0.
int32_t run_batch(const QTW_REQUEST& request, const BATCH_SERVICES& host, BATCH& batch);

}  // namespace vesk
