// The plug-in as a host sees it: a library loaded at run time and its five
// exports, resolved by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boundary/exports.h"

namespace vesk {

using get_info_fn = int32_t(QTW_STDCALL*)(QTW_INFO*);
using import_fn = int32_t(QTW_STDCALL*)(const QTW_REQUEST*);
using init_fn = int32_t(QTW_STDCALL*)(int32_t, const host_entry*, int32_t);
using probe_fn = int32_t(QTW_STDCALL*)(void*, void*, int32_t, void*, void*);
using shutdown_fn = void(QTW_STDCALL*)();

class PLUGIN_LIBRARY {
public:
    PLUGIN_LIBRARY() = default;
    PLUGIN_LIBRARY(const PLUGIN_LIBRARY&) = delete;
    PLUGIN_LIBRARY& operator=(const PLUGIN_LIBRARY&) = delete;
    ~PLUGIN_LIBRARY();

    // Loads the library at `path` (UTF-8 on Windows); on failure `error`
    // says why.
    bool load(const std::string& path, std::string& error);

    // The address of an export by name, or null.
    void* symbol(const char* name) const;

    get_info_fn get_info = nullptr;
    import_fn import = nullptr;
    init_fn init = nullptr;
    probe_fn probe = nullptr;
    shutdown_fn shutdown = nullptr;

private:
    void* handle_ = nullptr;
};

// The file name of the plug-in as built for this platform.
const char* plugin_file_name();

// A host's 19-entry service table: the five services the plug-in calls in
// their slots, `unused` in every other slot.
std::vector<host_entry> service_table(const BATCH_SERVICES& services, batch_call_fn unused);

}  // namespace vesk
