// Loading a plug-in and reaching what it exports: the protocol operations
// (C linkage) and the parts of its library through which the host makes and
// destroys elements, so that one allocator owns every element's lists.
#pragma once
#include <string>

#include "host/zaro_protocol.h"
#include "zarolib/v_elem.h"

// The file name of a plug-in called NAME beside the host.
std::string host_plugin_file_name(const std::string& name);
// PLUGIN as given: a path when it holds a '/', else a name beside the host.
std::string host_plugin_path(const std::string& plugin, const std::string& host_dir);
// The directory of a file (its real path), or "" when it does not exist.
std::string host_file_dir(const std::string& path);

struct HostPlugin {
    void* handle = nullptr;
    std::string path;
    std::string dir;  // where it lies
};

// Opens the plug-in; "" on success, else why not.
std::string host_open_plugin(const std::string& path, HostPlugin* plugin);
void host_close_plugin(HostPlugin* plugin);
void* host_symbol(const HostPlugin& plugin, const char* name);

// The export called name as a function of type F; a missing one is added to
// the comma-separated list of missing names.
template <class F>
void host_take(const HostPlugin& plugin, const char* name, F* out, std::string* missing)
{
    void* s = host_symbol(plugin, name);
    if (!s) {
        if (!missing->empty()) *missing += ", ";
        *missing += name;
    }
    *out = reinterpret_cast<F>(s);
}

// The import protocol of a plug-in.
struct HostImportOps {
    decltype(&zaro_in_get_version) get_version;
    decltype(&zaro_in_start_import) start_import;
    decltype(&zaro_in_get_layer) get_layer;
    decltype(&zaro_in_set_layer_index) set_layer_index;
    decltype(&zaro_in_get_view) get_view;
    decltype(&zaro_in_get_palette_def) get_palette_def;
    decltype(&zaro_in_get_element) get_element;
    decltype(&zaro_in_get_dim_header) get_dim_header;
    decltype(&zaro_in_get_sym_header) get_sym_header;
    decltype(&zaro_in_end_import) end_import;
    decltype(&zaro_in_get_last_error) get_last_error;
    decltype(&zaro_in_get_work_on) get_work_on;
    decltype(&zaro_in_get_paras_fun) get_paras_fun;
    decltype(&zaro_in_paras_message) paras_message;
};

// Every operation of the import protocol; "" when all are there, else the
// names that are missing.
std::string host_import_ops(const HostPlugin& plugin, HostImportOps* ops);

// The element-model members the host calls in the plug-in's library.
struct HostElementLib {
    void (*construct)(V_ELEMENT*) = nullptr;
    void (*destroy_userdef)(UserDefID*) = nullptr;
    void (*destroy_polyline)(Polyline*) = nullptr;
    void (*destroy_spline)(Spline*) = nullptr;
};

// "" when the plug-in exports them, else the names that are missing.
std::string host_element_lib(const HostPlugin& plugin, HostElementLib* lib);
// A new element of type 0 with its value bytes zeroed; null when out of memory.
V_ELEMENT* host_element_new(const HostElementLib& lib);
// Destroys the element as its destructor would (userdef, polyline, spline).
void host_element_delete(const HostElementLib& lib, V_ELEMENT* element);
