/*
 * Locates and loads a plug-in, resolves its exports by name, and makes and destroys elements
 * through the plug-in's own constructor and destructors. host_open_plugin comes first; the lookups
 * then fill a table of function pointers and return the names they did not find. A table is usable
 * only if that list is empty, and only until host_close_plugin.
 */
#include "host/host_plugin.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstring>
#include <new>

namespace {

// The library is exported with C++ linkage; these are its names under the
// Itanium C++ ABI that the plug-ins are built with. The destructor of
// V_ELEMENT is inline, so the host calls its members' destructors in the
// order it would.
constexpr const char* kElementConstruct = "_ZN9V_ELEMENTC1Ev";
// The number in each name is the length of the class name and D1 marks the complete-object
// destructor, so renaming a class changes its symbol.
constexpr const char* kUserDefIdDestroy = "_ZN9UserDefIDD1Ev";
constexpr const char* kPolylineDestroy = "_ZN8PolylineD1Ev";
constexpr const char* kSplineDestroy = "_ZN6SplineD1Ev";

}  // namespace

// "drawimp" becomes "drawimp.so", and "drawimp.so" stays. A bare ".so" counts as a name and
// becomes ".so.so".
std::string host_plugin_file_name(const std::string& name)
{
    const std::string ext = ".so";
    if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
        return name;
    return name + ext;
}

std::string host_plugin_path(const std::string& plugin, const std::string& host_dir)
{
    if (plugin.find('/') != std::string::npos) return plugin;
    // The result holds a '/', so dlopen takes it as a path and doesn't search the library
    // directories.
    return host_dir + "/" + host_plugin_file_name(plugin);
}

std::string host_file_dir(const std::string& path)
{
    char buf[PATH_MAX];
    // realpath follows symbolic links, so a linked plug-in yields the directory of the real file.
    if (!realpath(path.c_str(), buf)) return "";
    std::string full = buf;
    const size_t slash = full.rfind('/');
    if (slash == std::string::npos) return ".";
    // "/a/b/x.so" gives "/a/b"; "/x.so" gives "/", where cutting at the slash would leave nothing.
    return slash == 0 ? "/" : full.substr(0, slash);
}

// A missing file is reported before dlopen is tried. After a failure the handle is null, provided
// the caller passed a fresh HostPlugin.
std::string host_open_plugin(const std::string& path, HostPlugin* plugin)
{
    plugin->path = path;
    plugin->dir = host_file_dir(path);
    if (plugin->dir.empty()) return "no plug-in " + path;
    // Resolved at once, kept to itself: the plug-in binds to its own library.
    plugin->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!plugin->handle) {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char* e = dlerror();
        return std::string("cannot load ") + path + ": " + (e ? e : "unknown error");
    }
    return "";
}

void host_close_plugin(HostPlugin* plugin)
{
    if (plugin->handle) dlclose(plugin->handle);
    // Makes a second close harmless and later lookups return null.
    plugin->handle = nullptr;
}

void* host_symbol(const HostPlugin& plugin, const char* name)
{
    // Without the test, dlsym would take a null handle as RTLD_DEFAULT where that is 0, and search
    // the host's own symbols.
    return plugin.handle ? dlsym(plugin.handle, name) : nullptr;
}

// Goes on after a missing name so that the list is complete. Operations that the import driver
// doesn't call are required as well.
std::string host_import_ops(const HostPlugin& p, HostImportOps* ops)
{
    std::string missing;
    host_take(p, "zaro_in_get_version", &ops->get_version, &missing);
    host_take(p, "zaro_in_start_import", &ops->start_import, &missing);
    host_take(p, "zaro_in_get_layer", &ops->get_layer, &missing);
    host_take(p, "zaro_in_set_layer_index", &ops->set_layer_index, &missing);
    host_take(p, "zaro_in_get_view", &ops->get_view, &missing);
    host_take(p, "zaro_in_get_palette_def", &ops->get_palette_def, &missing);
    host_take(p, "zaro_in_get_element", &ops->get_element, &missing);
    host_take(p, "zaro_in_get_dim_header", &ops->get_dim_header, &missing);
    host_take(p, "zaro_in_get_sym_header", &ops->get_sym_header, &missing);
    host_take(p, "zaro_in_end_import", &ops->end_import, &missing);
    host_take(p, "zaro_in_get_last_error", &ops->get_last_error, &missing);
    host_take(p, "zaro_in_get_work_on", &ops->get_work_on, &missing);
    host_take(p, "zaro_in_get_paras_fun", &ops->get_paras_fun, &missing);
    host_take(p, "zaro_in_paras_message", &ops->paras_message, &missing);
    return missing;
}

std::string host_element_lib(const HostPlugin& p, HostElementLib* lib)
{
    std::string missing;
    host_take(p, kElementConstruct, &lib->construct, &missing);
    host_take(p, kUserDefIdDestroy, &lib->destroy_userdef, &missing);
    host_take(p, kPolylineDestroy, &lib->destroy_polyline, &missing);
    host_take(p, kSplineDestroy, &lib->destroy_spline, &missing);
    return missing;
}

V_ELEMENT* host_element_new(const HostElementLib& lib)
{
    // Plain memory from the host, on which the plug-in's constructor then runs;
    // host_element_delete returns it with the matching operator delete.
    void* mem = ::operator new(sizeof(V_ELEMENT), std::nothrow);
    if (!mem) return nullptr;
    V_ELEMENT* e = static_cast<V_ELEMENT*>(mem);
    lib.construct(e);
    // The constructor leaves the value bytes as they were: a transcript must not
    // show them.
    std::memset(e->value, 0, sizeof e->value);
    return e;
}

// Destroys just these three members and frees the memory. A text the element points to must have
// been released before.
void host_element_delete(const HostElementLib& lib, V_ELEMENT* e)
{
    if (!e) return;
    lib.destroy_userdef(&e->userdef);
    lib.destroy_polyline(&e->polyline);
    lib.destroy_spline(&e->spline);
    ::operator delete(e);
}
