// The fuzz input as a file on disk, for readers that take a path. The name
// is unique per process so parallel fuzz jobs do not share it; the file is
// removed when the object goes.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

class TempInput {
public:
    // name_tail ends the file name, e.g. "_catalogue.mes".
    TempInput(const uint8_t* data, size_t size, const char* name_tail)
    {
        const char* dir = std::getenv("TMPDIR");
        dir_ = dir && *dir ? dir : "/tmp";
        name_ = "zaro_fuzz_" + std::to_string(static_cast<long>(getpid())) + name_tail;
        FILE* f = std::fopen(path().c_str(), "wb");
        if (!f) return;
        ok_ = std::fwrite(data, 1, size, f) == size;
        ok_ = std::fclose(f) == 0 && ok_;
    }
    ~TempInput() { std::remove(path().c_str()); }
    TempInput(const TempInput&) = delete;
    TempInput& operator=(const TempInput&) = delete;

    bool ok() const { return ok_; }
    const std::string& dir() const { return dir_; }
    const std::string& name() const { return name_; }
    std::string path() const { return dir_ + "/" + name_; }

private:
    std::string dir_;
    std::string name_;
    bool ok_ = false;
};

// ASCII text as 16-bit characters (paths of the fuzz runs are ASCII).
inline std::u16string temp_wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}
