// The plug-in's outward face: five exports with the standard Windows calling
// convention, and the descriptor the host reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "boundary/host_services.h"
#include "common/abi.h"
#include "import/batch_driver.h"

// QTW_INFO, owned by the host and filled by QTW_GetInfo. With 32-bit pointers:
//   offset width field
//      0     4  size          32
//      4     4  version       1
//      8     4  name          "Vesk"
//     12     4  short_name    "Vesk"
//     16     4  filter        the file-dialog filter
//     20     4  display_name  "Vesk"
//     24     8  attributes    0x60
// The texts are static and valid while the library is loaded.
struct QTW_INFO {
    int32_t size;
    int32_t version;
    const char* name;
    const char* short_name;
    const char* filter;
    const char* display_name;
    int64_t attributes;
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(offsetof(QTW_INFO, name) == 8 && offsetof(QTW_INFO, filter) == 16 &&
              offsetof(QTW_INFO, display_name) == 20 && offsetof(QTW_INFO, attributes) == 24 &&
              sizeof(QTW_INFO) == 32);
#endif

extern "C" {

// Fills the descriptor; always 0.
QTW_EXPORT int32_t QTW_STDCALL QTW_GetInfo(QTW_INFO* info);

// Runs one batch; 1 when a host service reported a failure or the import was
// refused (no request, no service table), else 0.
QTW_EXPORT int32_t QTW_STDCALL QTW_Import(const vesk::QTW_REQUEST* request);

// Installs the host's service table; 0 installed, 1 refused.
QTW_EXPORT int32_t QTW_STDCALL QTW_Init(int32_t version, const vesk::host_entry* table,
                                        int32_t count);

// Always 0; reads none of its arguments.
QTW_EXPORT int32_t QTW_STDCALL QTW_Probe(void* first, void* second, int32_t third, void* fourth,
                                         void* fifth);

// Forgets the registered progress callback, nothing else.
QTW_EXPORT void QTW_STDCALL QTW_Shutdown();
}
