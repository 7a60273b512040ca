// Loading the plug-in with the platform's dynamic loader.
#include "plugin_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#endif

namespace vesk {

#if defined(_WIN32)

const char* plugin_file_name() { return "QTW.In.Vesk.dll"; }

// Unloading the library invalidates the addresses load() resolved, so no copy of the five function
// pointers may be called once this object is gone.
PLUGIN_LIBRARY::~PLUGIN_LIBRARY() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* PLUGIN_LIBRARY::symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

static bool open_library(const std::string& path, void*& handle, std::string& error) {
    // The path is UTF-8, so that a library in any folder loads.
    std::wstring wide(path.size() + 1, L'\0');
    // The length of -1 makes the conversion include the terminating zero. The buffer suffices
    // because UTF-8 never takes fewer bytes than UTF-16 takes units.
    const int length = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    wide.resize(length > 0 ? static_cast<std::size_t>(length) : 1);
    handle = LoadLibraryW(wide.c_str());
    if (handle == nullptr) error = "cannot load the library (error " + std::to_string(GetLastError()) + ")";
    return handle != nullptr;
}

#else

const char* plugin_file_name() { return "libQTW.In.Vesk.so"; }

PLUGIN_LIBRARY::~PLUGIN_LIBRARY() {
    if (handle_ != nullptr) dlclose(handle_);
}

void* PLUGIN_LIBRARY::symbol(const char* name) const { return dlsym(handle_, name); }

static bool open_library(const std::string& path, void*& handle, std::string& error) {
    // Opening a named pipe or a device would wait on it.
    struct stat status;
    // A path that stat cannot find is passed on, so that dlopen can search for a bare library name
    // or give its own reason.
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        error = "not a library file";
        return false;
    }
    // RTLD_NOW makes an unresolved symbol fail here and not at some later call; RTLD_LOCAL keeps
    // the plug-in's symbols from serving libraries loaded after it.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) error = dlerror();
    return handle != nullptr;
}

#endif

bool PLUGIN_LIBRARY::load(const std::string& path, std::string& error) {
    if (!open_library(path, handle_, error)) return false;
    get_info = reinterpret_cast<get_info_fn>(symbol("QTW_GetInfo"));
    import = reinterpret_cast<import_fn>(symbol("QTW_Import"));
    init = reinterpret_cast<init_fn>(symbol("QTW_Init"));
    probe = reinterpret_cast<probe_fn>(symbol("QTW_Probe"));
    shutdown = reinterpret_cast<shutdown_fn>(symbol("QTW_Shutdown"));
    // When an export is missing the library stays loaded, with the exports that were found still
    // set; the destructor unloads it.
    if (get_info && import && init && probe && shutdown) return true;
    error = "the library lacks one of the plug-in's exports";
    return false;
}

std::vector<host_entry> service_table(const BATCH_SERVICES& services, batch_call_fn unused) {
    // Slots are numbered from 1 and the vector from 0, hence the -1 below. Filling the table first
    // leaves no slot null, so a call through a slot not set below reaches `unused`.
    std::vector<host_entry> table(host_slots, reinterpret_cast<host_entry>(unused));
    table[host_slot::begin_batch - 1] = reinterpret_cast<host_entry>(services.begin_batch);
    table[host_slot::create_output - 1] = reinterpret_cast<host_entry>(services.output.create_output);
    table[host_slot::write_data - 1] = reinterpret_cast<host_entry>(services.output.write_data);
    table[host_slot::end_batch - 1] = reinterpret_cast<host_entry>(services.end_batch);
    table[host_slot::batch_result - 1] = reinterpret_cast<host_entry>(services.batch_result);
    return table;
}

}  // namespace vesk
