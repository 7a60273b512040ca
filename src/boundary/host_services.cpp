// Installing the host's service table.
#include "boundary/host_services.h"

#include <algorithm>

namespace vesk {

namespace {

// Copies the host's function table into QTW_HOST and hands its entries out under their real types.
// can_import checks the same five slots that batch_services casts, so it must pass before a batch
// is run. Slots are numbered from 1, hence the `k - 1`.
template <typename Function>
Function slot(const QTW_HOST& host, int k) {
    return reinterpret_cast<Function>(host.slots[k - 1]);
}

}  // namespace

void install(QTW_HOST& host, const host_entry* table, int32_t count, int32_t version) {
    host.installed = 0;
    if (version != host_interface_version) return;
    // A count of 25 takes 19 entries and 12 takes 12; 11 or a negative count is refused.
    const int32_t taken = std::min(count, host_slots);
    if (taken < fewest_host_entries || table == nullptr) return;
    std::copy(table, table + taken, host.slots);
    host.installed = -1;
}

bool can_import(const QTW_HOST& host) {
    for (int k : {host_slot::begin_batch, host_slot::create_output, host_slot::write_data,
                  host_slot::end_batch, host_slot::batch_result})
        if (host.slots[k - 1] == nullptr) return false;
    return true;
}

BATCH_SERVICES batch_services(const QTW_HOST& host) {
    return {slot<batch_call_fn>(host, host_slot::begin_batch),
            {slot<create_output_fn>(host, host_slot::create_output),
             slot<write_data_fn>(host, host_slot::write_data)},
            slot<batch_call_fn>(host, host_slot::end_batch),
            slot<batch_call_fn>(host, host_slot::batch_result)};
}

}  // namespace vesk
