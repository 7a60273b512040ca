// The five exports and the module state of the plug-in. No exception leaves
// an export: each answers its failure code instead.
#include "boundary/exports.h"

namespace {

// The module state, in one place: the host's service table and the import
// module. Both start constant-initialised, so loading runs no code.
constinit vesk::QTW_HOST host_table{};
constinit vesk::BATCH batch{};

constexpr char name_text[] = "Vesk";
constexpr char short_name_text[] = "Vesk";
constexpr char display_name_text[] = "Vesk";
constexpr char filter_text[] =
    "Vesk files(*.nnn)|*.0??;*.1??;*.2??;*.3??;*.4??;*.5??;*.6??;*.7??;*.8??;*.9??|"
    "All files(*.*)|*.*|";
static_assert(sizeof(filter_text) == 98);

}  // namespace

extern "C" {

QTW_EXPORT int32_t QTW_STDCALL QTW_GetInfo(QTW_INFO* info) {
    if (info == nullptr) return 0;
    info->size = 32;
    info->version = 1;
    info->name = name_text;
    info->short_name = short_name_text;
    info->filter = filter_text;
    info->display_name = display_name_text;
    info->attributes = 0x60;
    return 0;
}

QTW_EXPORT int32_t QTW_STDCALL QTW_Import(const vesk::QTW_REQUEST* request) {
    if (request == nullptr || !vesk::can_import(host_table)) return 1;
    try {
        return vesk::run_batch(*request, vesk::batch_services(host_table), batch);
    } catch (...) {
        return 1;
    }
}

QTW_EXPORT int32_t QTW_STDCALL QTW_Init(int32_t version, const vesk::host_entry* table,
                                        int32_t count) {
    vesk::install(host_table, table, count, version);
    return host_table.installed != 0 ? 0 : 1;
}

QTW_EXPORT int32_t QTW_STDCALL QTW_Probe(void*, void*, int32_t, void*, void*) { return 0; }

QTW_EXPORT void QTW_STDCALL QTW_Shutdown() { vesk::forget_progress(batch.progress); }
}
