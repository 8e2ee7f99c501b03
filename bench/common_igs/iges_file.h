// The IGES benchmarks' input files: a start record and the global
// section, each entity's directory pair, and its parameter records, which
// go to a second file appended behind the directory when the file closes.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace igsbench {

// Parameter text cut into pieces of at most 64 columns, each ending on a
// delimiter.
inline std::vector<std::string> cut(const std::string& text)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t n = text.size() - pos;
        if (n > 64) n = text.find_last_of(",;", pos + 63) + 1 - pos;
        out.push_back(text.substr(pos, n));
        pos += n;
    }
    return out;
}

// Size of a file in bytes, 0 when it cannot be opened.
inline double file_bytes(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    const double size = static_cast<double>(std::ftell(f));
    std::fclose(f);
    return size;
}

class IgesFile {
public:
    IgesFile() = default;
    IgesFile(const IgesFile&) = delete;
    IgesFile& operator=(const IgesFile&) = delete;
    ~IgesFile()
    {
        if (f_) std::fclose(f_);
        if (pf_) {
            std::fclose(pf_);
            std::remove(ptmp_.c_str());
        }
    }

    // Opens the file and its parameter side file and writes the start
    // record and the global section (millimetres).
    bool open(const std::string& path, const char* start_text)
    {
        f_ = std::fopen(path.c_str(), "w");
        ptmp_ = path + ".p";
        pf_ = std::fopen(ptmp_.c_str(), "w");
        if (!f_ || !pf_) return false;
        record(f_, start_text, 'S', 1);
        record(f_, "1H,,1H;,5HBENCH,9Hbench.igs,5HBENCH,3H1.0,32,38,6,308,15,5HBENCH,1.,2,2HMM,1,", 'G', 1);
        record(f_, "1.,15H20240101.000000,1.E-6,1000.,6HAUTHOR,3HORG,11,0;", 'G', 2);
        return true;
    }

    // Adds an entity from its parameter text (its type first, ';' last);
    // answers its directory number.
    long add(int type, const std::string& params, int form = 0, long status = 0, long matrix = 0)
    {
        const std::vector<std::string> lines = cut(params);
        char a[128], b[128];
        std::snprintf(a, sizeof a, "%8d%8ld%8d%8d%8d%8d%8ld%8d%08ld", type, pseq_, 0, 1, 1, 0, matrix, 0,
                      status);
        std::snprintf(b, sizeof b, "%8d%8d%8d%8d%8d%8s%8s%8s%8d", type, 0, 0,
                      static_cast<int>(lines.size()), form, "", "", "", 0);
        record(f_, a, 'D', de_);
        record(f_, b, 'D', de_ + 1);
        for (const std::string& l : lines) {
            char r[128];
            std::snprintf(r, sizeof r, "%-64.64s%8ld", l.c_str(), de_);
            record(pf_, r, 'P', pseq_++);
        }
        bytes_ += 81L * (2 + static_cast<long>(lines.size()));
        ++entities_;
        de_ += 2;
        return de_ - 2;
    }

    // Appends the parameter section and the terminate record.
    bool close()
    {
        std::fclose(pf_);
        pf_ = nullptr;
        bool ok = false;
        if (std::FILE* pf = std::fopen(ptmp_.c_str(), "r")) {
            std::vector<char> buf(1 << 20);
            size_t n;
            ok = true;
            while ((n = std::fread(buf.data(), 1, buf.size(), pf)) > 0)
                ok = std::fwrite(buf.data(), 1, n, f_) == n && ok;
            std::fclose(pf);
        }
        std::remove(ptmp_.c_str());
        char t[128];
        std::snprintf(t, sizeof t, "S%7dG%7dD%7ldP%7ld", 1, 2, de_ - 1, pseq_ - 1);
        record(f_, t, 'T', 1);
        ok = std::fclose(f_) == 0 && ok;
        f_ = nullptr;
        return ok;
    }

    long entities() const { return entities_; }
    // Bytes written so far, line ends included.
    long bytes() const { return bytes_; }

private:
    static void record(std::FILE* f, const std::string& data, char letter, long seq)
    {
        std::fprintf(f, "%-72.72s%c%7ld\n", data.c_str(), letter, seq);
    }

    std::FILE* f_ = nullptr;
    std::FILE* pf_ = nullptr;
    std::string ptmp_;
    long de_ = 1, pseq_ = 1, entities_ = 0, bytes_ = 0;
};

}  // namespace igsbench
