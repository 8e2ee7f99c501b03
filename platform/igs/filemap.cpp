/*
 * Opens a regular file and maps it read-only in steps that must run in order: open, create
 * mapping, view. Each step checks what the one before left in IgsFileMap and answers EBADF if it
 * is missing. Closing works from any stage and leaves the map ready for another open.
 */
#include "platform/igs/filemap.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/igs/filestat.h"

namespace {

// The Windows error "the volume for a file has been externally altered",
// which an empty file's mapping gives; here EINVAL, as mmap answers.
constexpr int kEmptyFileError = EINVAL;

}  // namespace

void igs_map_init(IgsFileMap* map)
{
    map->fd = -1;
    map->mapping = false;
    map->size = 0;
    map->view = nullptr;
}

int igs_map_open_file(IgsFileMap* map, const char* path)
{
    // Reads the map's fields, so the map must have been initialised before its first open.
    igs_map_close(map);
    std::vector<char> native(std::char_traits<char>::length(path) + 1);
    if (igs_native_path(path, native.data(), native.size()) != 0) return ENAMETOOLONG;
    const int fd = ::open(native.data(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno ? errno : EIO;
    struct stat st;
    int e = 0;
    // errno is saved in e before the descriptor is closed, because close may change it.
    if (::fstat(fd, &st) != 0) e = errno ? errno : EIO;
    else if (!S_ISREG(st.st_mode)) e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (e != 0) {
        ::close(fd);
        return e;
    }
    // The map takes the descriptor only after all checks, so a failed open leaves it closed.
    map->fd = fd;
    map->size = static_cast<uint64_t>(st.st_size);
    return 0;
}

int igs_map_create_mapping(IgsFileMap* map, const char*)
{
    if (map->fd < 0) return EBADF;
    struct stat st;
    if (::fstat(map->fd, &st) != 0) return errno ? errno : EIO;
    if (st.st_size <= 0) return kEmptyFileError;
    if (static_cast<uint64_t>(st.st_size) > SIZE_MAX) return EFBIG;
    // The size is taken afresh because the file may have changed since the open; the view and its
    // later release both use this value.
    map->size = static_cast<uint64_t>(st.st_size);
    map->mapping = true;
    return 0;
}

int igs_map_view(IgsFileMap* map)
{
    if (!map->mapping) return EBADF;
    void* p = ::mmap(nullptr, static_cast<size_t>(map->size), PROT_READ, MAP_SHARED, map->fd, 0);
    if (p == MAP_FAILED) return errno ? errno : EIO;
    map->view = static_cast<const char*>(p);
    return 0;
}

void igs_map_close(IgsFileMap* map)
{
    // The view must go before igs_map_init resets the size that munmap needs.
    if (map->view) ::munmap(const_cast<char*>(map->view), static_cast<size_t>(map->size));
    if (map->fd >= 0) ::close(map->fd);
    igs_map_init(map);
}
