// The host service table of the module QTW_HOSTMOD: installed once by
// QTW_Init and used by every import.
//
// QTW_HOST, with 32-bit pointers: `installed` at 0, then slot k (1..19) at
// byte 4k. The slots are function pointers called with the C convention;
// five are used:
//   1 begin_batch    once per import, before the first file
//   2 create_output  at the first block of a file that starts a new output
//   3 write_data     once per block
//   7 end_batch      once per import, after the file loop
//   9 batch_result   after end_batch, when the request wants the result
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/abi.h"
#include "import/batch_driver.h"

namespace vesk {

// One entry of the host's table, as handed over; cast to its real type when
// called.
using host_entry = void(QTW_CDECL*)();

constexpr int32_t host_slots = 19;
constexpr int32_t fewest_host_entries = 12;
constexpr int32_t host_interface_version = 1;

struct QTW_HOST {
    int32_t installed;  // -1 when the last install took the table, else 0
    host_entry slots[host_slots];
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(offsetof(QTW_HOST, slots) == 4 && sizeof(QTW_HOST) == 80);
#endif

namespace host_slot {
constexpr int begin_batch = 1, create_output = 2, write_data = 3, end_batch = 7, batch_result = 9;
}

// Takes the first min(count, 19) entries of the host's table when the
// version is 1 and there are at least 12 of them; slots above keep their
// values. `installed` says whether it took them.
void install(QTW_HOST& host, const host_entry* table, int32_t count, int32_t version);

// Whether every service an import calls is there: only a table that some
// install took can fill them.
bool can_import(const QTW_HOST& host);

// The services of the table, typed for the batch driver.
BATCH_SERVICES batch_services(const QTW_HOST& host);

}  // namespace vesk
