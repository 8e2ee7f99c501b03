// The plug-in called directly through its exports, in the scratch
// directory of a DrawimpTest; for the test programs that link drawimp.
#pragma once
#include <cstring>
#include <string>

#include "dxf_fixture.h"
#include "host/zaro_protocol.h"
#include "import/dwgdxf/dxf_state.h"

namespace dxf_fixture {

inline std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

inline std::string narrow(const char16_t* s)
{
    std::string out;
    for (; s && *s; ++s) out += static_cast<char>(*s);
    return out;
}

// The plug-in called directly, through its exports.
class DirectImport : public DrawimpTest {
protected:
    void SetUp() override
    {
        DrawimpTest::SetUp();
        std::memset(&params_, 0, sizeof params_);
        put(params_.plugin_dir, plug());
        put(params_.message_dir, plug());
        put(params_.symbol_dir, plug());
        params_.tolerance.linear = 1e-6;
        params_.tolerance.angular = 2e-6;
        std::memset(&info_, 0, sizeof info_);
    }
    void TearDown() override
    {
        zaro_in_end_import();
        DrawimpTest::TearDown();
    }

    static void put(char16_t* field, const std::string& s)
    {
        const std::u16string w = wide(s);
        ASSERT_LE(w.size(), static_cast<size_t>(ZARO_DIR_CHARS));
        std::memcpy(field, w.data(), w.size() * sizeof(char16_t));
    }

    int16_t start(const std::string& dxf_text)
    {
        host_write_file(path("d.dxf"), dxf_text);
        drawing_ = wide(path("d.dxf"));
        params_.drawing = drawing_.c_str();
        return zaro_in_start_import(&params_, &info_);
    }

    const DXF_LAYER& layer(uint32_t pos)
    {
        DXF_LAYER* rec = nullptr;
        EXPECT_EQ(VLST_getptr(&dxf.layers, pos, &rec), 1);
        return *rec;
    }

    ZARO_PARAMS params_;
    ZARO_IMPORT_INFO info_;
    std::u16string drawing_;
};

// A drawing of release 12 with one point and the layers given.
inline std::string drawing_with(int lunits, const std::vector<Layer>& layers = {{"0", 7, "CONTINUOUS"}})
{
    return header("AC1009", lunits) + tables(layers) + entities(point(1, 2)) + eof();
}

}  // namespace dxf_fixture
