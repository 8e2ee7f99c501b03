// Read-only mapping of a whole file, in the three steps of the Windows
// calls whose names the error texts give: open the file ("CreateFile"),
// make the mapping ("CreateFileMapping"), map a view ("MapViewOfFile").
// Each step answers 0 or the system's error number.
#pragma once
#include <cstddef>
#include <cstdint>

struct IgsFileMap {
    int fd;              // -1 while closed
    bool mapping;        // the mapping step succeeded
    uint64_t size;       // the file's size once open
    const char* view;    // null while not mapped
};

constexpr const char* IGS_MAP_STEP_OPEN = "CreateFile";
constexpr const char* IGS_MAP_STEP_MAPPING = "CreateFileMapping";
constexpr const char* IGS_MAP_STEP_VIEW = "MapViewOfFile";

// A closed map.
void igs_map_init(IgsFileMap* map);
// Opens an existing file for reading, shared for reading (map: closed or
// initialised).
int igs_map_open_file(IgsFileMap* map, const char* path);
// The mapping of the whole file; name is the mapping's name (kept on
// systems that name mappings). An empty file cannot be mapped.
int igs_map_create_mapping(IgsFileMap* map, const char* name);
// A read-only view of the whole mapping.
int igs_map_view(IgsFileMap* map);
// Releases what is open: view, mapping, file.
void igs_map_close(IgsFileMap* map);
