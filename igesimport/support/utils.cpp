/*
 * Trims strings, splits and extends paths, reads file status, swaps values and grows a byte buffer
 * on the C heap. file_info builds its name through path_split, which uses copy_part to cut each
 * part to its buffer. A ByteBuf is set up by bytebuf_init, filled through bytebuf_reserve, trimmed
 * to its contents by bytebuf_shrink and ended by bytebuf_release. Its step field decides whether
 * reserve and shrink still accept it.
 */
#include "igesimport/support/utils.h"

#include "platform/igs/filestat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Copies n characters of src into dest (size bytes), cut to fit.
void copy_part(char* dest, size_t size, const char* src, size_t n) {
    // Leaves a byte for the terminator; size must be at least 1, or size - 1 wraps.
    if (n >= size) n = size - 1;
    std::memcpy(dest, src, n);
    dest[n] = '\0';
}

// Step growth stops being doubled beyond this multiple of the step.
constexpr uint64_t kStepDoubling = 7;

}  // namespace

char* trim_chars(char* s, int low, int high, int mode) {
    if (!s || !*s) return s;
    // Where char is signed, codes from 128 up would be negative, so they are made unsigned before
    // the range test.
    auto in_range = [&](char c) {
        int code = static_cast<unsigned char>(c);
        return code >= low && code <= high;
    };
    if (mode == TRIM_END) {
        size_t len = std::strlen(s);
        while (len > 0 && in_range(s[len - 1])) --len;
        s[len] = '\0';
    } else if (mode == TRIM_START) {
        size_t skip = 0;
        while (s[skip] && in_range(s[skip])) ++skip;
        if (skip) std::memmove(s, s + skip, std::strlen(s + skip) + 1);
    }
    return s;
}

void path_split(const char* path, char* drive, char* dir, char* fname, char* ext) {
    static char spare_drive[PATH_DRIVE_SIZE], spare_dir[PATH_DIR_SIZE];
    static char spare_fname[PATH_FNAME_SIZE], spare_ext[PATH_EXT_SIZE];
    if (!drive) drive = spare_drive;
    if (!dir) dir = spare_dir;
    if (!fname) fname = spare_fname;
    if (!ext) ext = spare_ext;
    if (!path) path = "";
    const char* p = path;
    if (p[0] && p[1] == ':') {
        copy_part(drive, PATH_DRIVE_SIZE, p, 2);
        p += 2;
    } else {
        drive[0] = '\0';
    }
    const char* name = p;
    for (const char* q = p; *q; ++q)
        if (is_separator(*q)) name = q + 1;
    copy_part(dir, PATH_DIR_SIZE, p, static_cast<size_t>(name - p));
    // The last dot counts: a.b.igs gives a.b and .igs. Searching from name keeps dots in directory
    // names out of it.
    const char* dot = std::strrchr(name, '.');
    const char* end = name + std::strlen(name);
    if (!dot) dot = end;
    copy_part(fname, PATH_FNAME_SIZE, name, static_cast<size_t>(dot - name));
    copy_part(ext, PATH_EXT_SIZE, dot, static_cast<size_t>(end - dot));
}

int path_add_ext(char* path, size_t size, const char* ext) {
    if (!path || !ext || !*ext) return 0;
    const char* name = path;
    for (const char* q = path; *q; ++q)
        if (*q == ':' || is_separator(*q)) name = q + 1;
    if (std::strchr(name, '.')) return 0;
    size_t len = std::strlen(path);
    size_t add = 1 + std::strlen(ext);
    // add counts the dot and ext, and >= keeps a byte for the terminator: part and igs give 4 + 4,
    // so size must be at least 9.
    if (len + add >= size || len + add >= PATH_WORK_SIZE) return -1;
    path[len] = '.';
    std::memcpy(path + len + 1, ext, add);
    return 1;
}

bool is_regular_file(const char* path) {
    IgsFileStat st;
    return igs_file_stat(path, &st) == 0 && st.is_regular;
}

int file_info(const char* path, FileInfo* out) {
    IgsFileStat st;
    if (!out || igs_file_stat(path, &st) != 0) return -1;
    char fname[PATH_FNAME_SIZE], ext[PATH_EXT_SIZE];
    path_split(path, nullptr, nullptr, fname, ext);
    // Each part holds at most 255 characters, so the joined name needs at most 511 bytes and fits.
    std::snprintf(out->name, sizeof out->name, "%s%s", fname, ext);
    uint16_t mode = 0;
    if (st.is_char_device) mode = FILE_MODE_CHAR;
    else if (st.is_directory) mode = FILE_MODE_DIR;
    else if (st.is_regular) mode = FILE_MODE_REGULAR;
    if (st.readable) mode |= FILE_MODE_READ;
    if (st.writable) mode |= FILE_MODE_WRITE;
    if (st.executable) mode |= FILE_MODE_EXEC;
    out->mode = mode;
    out->size = st.size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(st.size);
    out->mtime = st.mtime < 0 ? 0 : st.mtime > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(st.mtime);
    return 0;
}

void swap_shorts(int16_t* a, int16_t* b) {
    int16_t t = *a;
    *a = *b;
    *b = t;
}

void swap_doubles(double* a, double* b) {
    double t = *a;
    *a = *b;
    *b = t;
}

int bytebuf_init(ByteBuf* buf, uint32_t capacity, uint32_t step) {
    buf->used = 0;
    buf->step = step;
    buf->capacity = capacity;
    buf->data = nullptr;
    // Starting without a block is valid: the first reserve passes null to realloc, which then
    // allocates.
    if (capacity == 0) return 1;
    buf->data = static_cast<unsigned char*>(std::malloc(capacity));
    if (!buf->data) {
        buf->capacity = 0;
        return 0;
    }
    return 1;
}

// Growing may move the block, so pointers from earlier calls must not be used after it. A null
// result leaves the buffer as it was.
unsigned char* bytebuf_reserve(ByteBuf* buf, uint32_t n) {
    if (buf->step == 0) return nullptr;
    uint64_t need = static_cast<uint64_t>(buf->used) + n;
    if (need > buf->capacity) {
        uint64_t cap = buf->capacity;
        while (cap < need) cap += buf->step;
        if (cap > UINT32_MAX) return nullptr;
        void* p = std::realloc(buf->data, cap);
        if (!p) return nullptr;
        buf->data = static_cast<unsigned char*>(p);
        buf->capacity = static_cast<uint32_t>(cap);
        // Doubling the step makes large buffers grow in fewer reallocations. One byte more than a
        // full 700 with step 100 gives capacity 800 and step 200.
        if (cap > kStepDoubling * buf->step && buf->step <= UINT32_MAX / 2) buf->step *= 2;
    }
    unsigned char* at = buf->data + buf->used;
    buf->used += n;
    return at;
}

unsigned char* bytebuf_shrink(ByteBuf* buf) {
    // An empty buffer is refused because realloc to size 0 may free the block.
    if (buf->step == 0 || buf->used == 0) return nullptr;
    void* p = std::realloc(buf->data, buf->used);
    if (!p) return nullptr;
    buf->data = static_cast<unsigned char*>(p);
    buf->capacity = buf->used;
    return buf->data;
}

void bytebuf_release(ByteBuf* buf) {
    std::free(buf->data);
    buf->data = nullptr;
    buf->capacity = buf->used = buf->step = 0;
}
