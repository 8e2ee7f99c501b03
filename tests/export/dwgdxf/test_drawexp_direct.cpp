// drawexp's door called in this process: the start's failures and texts, an
// allocation refused, calls in any state, two exports in one process; and
// the text codes, checked against texts written by hand.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "dwg_rows.h"
#include "export/dwgdxf/dwgexp_text.h"
#include "host/host_run.h"
#include "host/zaro_protocol.h"
#include "zarolib/v_elem.h"

namespace fs = std::filesystem;

namespace {

const char16_t kNoError[] = u"FILE MESSAGE NOT FOUND";
const char16_t kToolkitError[] =
    u"Out of memory, the DWG/DXF toolkit did not start, or the drawing cannot be opened or created";
const char16_t kSaveError[] = u"A line type could not be added to the drawing, or the drawing could not be saved";
const char16_t kKeyError[] = u"A section or a key is missing in the configuration file DWGDXF.CFG";

std::u16string wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

std::u16string text(const char16_t* t)
{
    return t ? std::u16string(t) : u"(null)";
}

// The plug-in's own copies of what its library keeps (this program has others).
void* plugin_symbol(const char* name)
{
    const std::string path = std::string(ZARO_RUNTIME_DIR) + "/drawexp.so";
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    void* s = h ? dlsym(h, name) : nullptr;
    if (h) dlclose(h);
    return s;
}

class DirectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(::testing::TempDir()) / (std::string("dwgexp_direct_") + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "plugin");
        fs::copy_file(fs::path(ZARO_RUNTIME_DIR) / "adinit.dat", dir_ / "plugin" / "adinit.dat");
        config("# ARROW_HEIGHT = 0.003\n# ARROW_ANGLE = 15\n# DIST_TXT_DIMENSION = 0.001\n");
        params("out.dwg");
        std::memset(&info_, 0, sizeof info_);
        std::memcpy(info_.units_name, u"MILLIMETERS", sizeof u"MILLIMETERS");
        info_.text1[0] = u'x';
        info_.text2[0] = u'y';
    }
    void TearDown() override
    {
        zaro_ex_free_export();
        fs::remove_all(dir_);
    }

    void config(const std::string& dims, int release = 12)
    {
        host_write_file((dir_ / "plugin" / "DWGDXF.CFG").string(),
                        "[EXPORT_DIMENSIONS]\n" + dims + "[EXPORT_PRECISION]\n# NUM_DECIMALS = 4\n" +
                            "[EXPORT_VERSION]\n# DXF_AUTOCAD_REL = " + std::to_string(release) + "\n");
    }
    void params(const std::string& out)
    {
        std::memset(&p_, 0, sizeof p_);
        const std::u16string plugin = wide((dir_ / "plugin").string()), msg = wide(ZARO_RUNTIME_DIR);
        std::memcpy(p_.plugin_dir, plugin.data(), plugin.size() * 2);
        std::memcpy(p_.message_dir, msg.data(), msg.size() * 2);
        drawing_ = wide((dir_ / out).string());
        p_.drawing = drawing_.c_str();
        for (int i = 0; i < 12; ++i) reinterpret_cast<double*>(&p_.tolerance)[i] = 0.25 + i;
        p_.tolerance.linear = 1e-6;
        p_.tolerance.angular = 1e-6;
        p_.tolerance.chord_error = 0.0001;
        p_.tolerance.angle_error = 0.05;
        p_.diameter_char = 0xD8;
        p_.degree_char = 0xB0;
    }
    int16_t start() { return zaro_ex_start_export(&p_, &info_); }
    int16_t point(double x, int layer = -1)
    {
        ZARO_ELEMENT_ATTR a{};
        if (layer >= 0) a.layers[layer / 8] = static_cast<uint8_t>(1u << (layer % 8));
        V_ELEMENT e;
        e.type = V_ELEM_POINT;
        e.point = V_POINT{x, 0, 0};
        return zaro_ex_send_element(&a, &e);
    }
    dwgrows::Drawing read(const std::string& out) { return dwgrows::read((dir_ / out).string()); }

    fs::path dir_;
    ZARO_PARAMS p_{};
    ZARO_EXPORT_INFO info_{};
    std::u16string drawing_;
};

TEST_F(DirectTest, StartFailuresAndTheirTexts)
{
    EXPECT_STREQ(zaro_ex_get_version(), "3.0");
    // No message file: 9, and no number to give a text to.
    std::memset(p_.message_dir, 0, sizeof p_.message_dir);
    EXPECT_EQ(start(), ZARO_EX_FAILED);
    EXPECT_EQ(text(zaro_ex_get_last_error()), kNoError);
    zaro_ex_free_export();
    // No toolkit data file.
    params("out.dwg");
    fs::remove(dir_ / "plugin" / "adinit.dat");
    EXPECT_EQ(start(), ZARO_EX_FAILED);
    EXPECT_EQ(text(zaro_ex_get_last_error()), kToolkitError);
    zaro_ex_free_export();
    // The text stays after the catalogue is gone.
    EXPECT_EQ(text(zaro_ex_get_last_error()), kToolkitError);
    // No drawing path.
    fs::copy_file(fs::path(ZARO_RUNTIME_DIR) / "adinit.dat", dir_ / "plugin" / "adinit.dat");
    p_.drawing = nullptr;
    EXPECT_EQ(start(), ZARO_EX_FAILED);
    EXPECT_EQ(text(zaro_ex_get_last_error()), kToolkitError);
    zaro_ex_free_export();
    EXPECT_FALSE(fs::exists(dir_ / "out.dwg"));
    // Then a good start: the texts of ZARO_EXPORT_INFO emptied, no error.
    params("out.dwg");
    EXPECT_EQ(start(), ZARO_EX_DONE);
    EXPECT_EQ(info_.text1[0], 0);
    EXPECT_EQ(info_.text2[0], 0);
    EXPECT_EQ(text(zaro_ex_get_last_error()), kNoError);
    EXPECT_EQ(zaro_ex_end_export(), ZARO_EX_DONE);
}

TEST_F(DirectTest, EveryToleranceIsTheHosts)
{
    const V_TOLERANCE* t = static_cast<const V_TOLERANCE*>(plugin_symbol("zarotoll"));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(start(), ZARO_EX_DONE);
    EXPECT_EQ(std::memcmp(t, &p_.tolerance, sizeof *t), 0);
}

TEST_F(DirectTest, RefusedAllocationsFailTheStartCleanly)
{
    auto fail_at = reinterpret_cast<void (*)(unsigned long, int)>(plugin_symbol("_Z15zp_heap_fail_atmi"));
    auto counted = reinterpret_cast<unsigned long (*)()>(plugin_symbol("_Z19zp_heap_allocationsv"));
    ASSERT_NE(fail_at, nullptr);
    ASSERT_NE(counted, nullptr);
    // The allocations of a whole start, counted.
    constexpr unsigned long kNever = 1ul << 40;
    fail_at(kNever, 0);
    ASSERT_EQ(start(), ZARO_EX_DONE);
    const unsigned long n = counted();
    fail_at(0, 0);
    zaro_ex_free_export();
    // Each of them refused in turn: the start fails with a text, or gets
    // round it, and leaves nothing behind (the leak check runs at the end).
    bool toolkit_text = false;
    for (unsigned long i = 1; i <= n; ++i) {
        fail_at(i, 0);
        const int16_t r = start();
        fail_at(0, 0);
        if (r != ZARO_EX_DONE) {
            const std::u16string t = text(zaro_ex_get_last_error());
            EXPECT_TRUE(t == kNoError || t == kToolkitError) << i;
            toolkit_text = toolkit_text || t == kToolkitError;
        }
        zaro_ex_free_export();
    }
    EXPECT_TRUE(toolkit_text) << "a work record refused gives error 1";
    // The plug-in works as before.
    ASSERT_EQ(start(), ZARO_EX_DONE);
    EXPECT_EQ(point(0.001), ZARO_EX_DONE);
    EXPECT_EQ(zaro_ex_end_export(), ZARO_EX_DONE);
    EXPECT_EQ(read("out.dwg").model.size(), 1u);
}

TEST_F(DirectTest, CallsInAnyState)
{
    // Before a start.
    ZARO_ELEMENT_ATTR a{};
    ZARO_DIM_HEADER h{};
    EXPECT_EQ(point(0), ZARO_EX_FAILED);
    EXPECT_EQ(zaro_ex_send_layer(u"A"), 8);
    EXPECT_EQ(zaro_ex_send_workplane(nullptr), 8);
    EXPECT_EQ(zaro_ex_send_palette_def(1, 2, 3, 4), 8);
    EXPECT_EQ(zaro_ex_send_view(nullptr), 8);
    EXPECT_EQ(zaro_ex_start_aggregate(15), 0);
    EXPECT_EQ(zaro_ex_send_dim_header(&a, h), 1);
    EXPECT_EQ(zaro_ex_end_aggregate(), 0);
    // Error 2, with no catalogue to give its text.
    EXPECT_EQ(zaro_ex_end_export(), ZARO_EX_FAILED);
    EXPECT_EQ(text(zaro_ex_get_last_error()), u"import/export message not available");
    zaro_ex_free_export();
    zaro_ex_free_export();
    // A second start while an export runs leaves it as it was.
    ASSERT_EQ(start(), ZARO_EX_DONE);
    EXPECT_EQ(point(0.001), ZARO_EX_DONE);
    EXPECT_EQ(start(), ZARO_EX_FAILED);
    EXPECT_EQ(point(0.002), ZARO_EX_DONE);
    EXPECT_EQ(zaro_ex_end_export(), ZARO_EX_DONE);
    // After the end, before the free.
    EXPECT_EQ(point(0.003), ZARO_EX_FAILED);
    EXPECT_EQ(zaro_ex_end_export(), ZARO_EX_FAILED);
    EXPECT_TRUE(dwgrows::same_rows({"POINT 0 CONTINUOUS 1 10=1,0,0", "POINT 0 CONTINUOUS 1 10=2,0,0"},
                                   read("out.dwg").model));
}

TEST_F(DirectTest, ExportsInOneProcess)
{
    ZARO_ELEMENT_ATTR a{};
    ZARO_DIM_HEADER h{};
    h.kind = ZARO_DIM_LINEAR;
    h.plane.zaxis = V_VECTOR{0, 0, 1};
    auto dimension = [&] {
        zaro_ex_start_aggregate(15);
        zaro_ex_send_dim_header(&a, h);
        zaro_ex_end_aggregate();
    };
    // The first: a key missing (reported by the first element only), two dimensions.
    config("# ARROW_ANGLE = 30\n# DIST_TXT_DIMENSION = 0.001\n");
    params("first.dwg");
    ASSERT_EQ(start(), ZARO_EX_DONE);
    zaro_ex_send_layer(u"A");
    zaro_ex_send_layer(u"B");
    EXPECT_EQ(point(0.001, 2), ZARO_EX_FAILED);
    EXPECT_EQ(text(zaro_ex_get_last_error()), kKeyError);
    EXPECT_EQ(point(0.001, 2), ZARO_EX_DONE);
    dimension();
    dimension();
    EXPECT_EQ(zaro_ex_end_export(), ZARO_EX_DONE);
    zaro_ex_free_export();
    const dwgrows::Drawing first = read("first.dwg");
    ASSERT_EQ(first.block_names.size(), 2u);
    const int k = std::stoi(first.block_names[0].substr(1));
    EXPECT_EQ(first.block_names[1], "D" + std::to_string(k + 1));
    EXPECT_TRUE(dwgrows::same_rows({"POINT B CONTINUOUS 1 10=1,0,0"}, {first.model[0]}));
    // The second fails to save; its drawing goes with the free.
    config("# ARROW_HEIGHT = 0.003\n# ARROW_ANGLE = 15\n# DIST_TXT_DIMENSION = 0.001\n");
    params("missing/second.dwg");
    ASSERT_EQ(start(), ZARO_EX_DONE);
    EXPECT_EQ(point(0.005), ZARO_EX_DONE);
    EXPECT_EQ(zaro_ex_end_export(), ZARO_EX_FAILED);
    EXPECT_EQ(text(zaro_ex_get_last_error()), kSaveError);
    zaro_ex_free_export();
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
    // The third starts clean: layers count from 1 again, the shipped values
    // stand for the keys now missing, the dimension blocks count on.
    config("# DIST_TXT_DIMENSION = 0.001\n", 13);
    params("third.dwg");
    ASSERT_EQ(start(), ZARO_EX_DONE);
    zaro_ex_send_layer(u"C");
    EXPECT_EQ(point(0.001, 1), ZARO_EX_FAILED);
    zaro_ex_start_aggregate(15);
    zaro_ex_send_dim_header(&a, h);
    a.flags = ZARO_KIND_SEGMENT | (1u << ZARO_ATTR_ARROW1_SHIFT);
    V_ELEMENT seg;
    seg.type = V_ELEM_SEGM;
    seg.segm = V_SEGM{{0, 0, 0}, {0.1, 0, 0}};
    EXPECT_EQ(zaro_ex_send_aggregate(&a, &seg), ZARO_EX_DONE);
    zaro_ex_end_aggregate();
    EXPECT_EQ(zaro_ex_end_export(), ZARO_EX_DONE);
    const dwgrows::Drawing d = read("third.dwg");
    EXPECT_EQ(d.acadver, "AC1012");
    const std::string name = "D" + std::to_string(k + 2);
    EXPECT_EQ(d.block_names, std::vector<std::string>{name});
    ASSERT_EQ(d.model.size(), 2u);
    EXPECT_TRUE(dwgrows::same_rows({"POINT C CONTINUOUS 1 10=1,0,0"}, {d.model[0]}));
    ASSERT_EQ(d.blocks.at(name).size(), 4u);
    EXPECT_TRUE(dwgrows::same_rows({"LINE C CONTINUOUS 1 10=11.19615242,0,0 11=100,0,0"}, {d.blocks.at(name)[2]}));
}

// What drawexp exports: the protocol and the library it carries (the core
// library, splines, messages, parameter files, the extrusion matrix), not the
// ellipse intersections, nor the construction library, nor its toolkit.
TEST(DrawexpExports, TheProtocolAndTheLibraryItCarries)
{
    const std::string path = std::string(ZARO_RUNTIME_DIR) + "/drawexp.so";
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    for (const char* op : ZARO_EX_OPERATIONS) EXPECT_NE(dlsym(h, op), nullptr) << op;
    const char* const exported[] = {
        "_ZN9V_ELEMENTC1Ev", "_ZN6Spline10polygoniseEP4VLSTS1_ddddd", "_Z12msg_get_texts",
        "_Z15RP_load_sectionPKDs", "_Z10VARLST_getP6VARLSTjPv", "_Z13expvars_allocP15EXPRESSION_VARS",
        "_Z10strjustifyPDsss", "_Z20dwg_extrusion_matrixddd", "zarotoll",
    };
    const char* const hidden[] = {
        "_Z13ellipse_framePK9V_ELLIPSEPA3_d", "_Z13intersect_CElPK8V_CIRCLEPK9V_ELLIPSEP7V_POINT",
        "_Z11bbox_EllistPFsP9V_ELEMENTPjsiEP8V_BOUNDS", "_Z7ad_savesPKcssssss",
        "_Z13ad_initializesllllP11AdOpenTablePKcs",
    };
    for (const char* s : exported) EXPECT_NE(dlsym(h, s), nullptr) << s;
    for (const char* s : hidden) EXPECT_EQ(dlsym(h, s), nullptr) << s;
    dlclose(h);
}

TEST(TextCodes, EveryOccurrenceInOnePass)
{
    const struct {
        const char16_t* in;
        char16_t diameter, degree;
        const char16_t* out;
    } rows[] = {
        {u"\u00D810\u00F10.1 \u00D8", 0xD8, 0xB0, u"%%c10%%p0.1 %%c"},
        {u"90\u00B0 and 45\u00B0", 0xD8, 0xB0, u"90%%d and 45%%d"},
        {u"", 0xD8, 0xB0, u""},
        {u"no codes", 0xD8, 0xB0, u"no codes"},
        // A character 0 matches nothing (not even the end of the text).
        {u"\u00D8\u00B0", 0, 0, u"\u00D8\u00B0"},
        // A code is not looked at again.
        {u"%c", u'%', u'c', u"%%c%%d"},
        {u"\u00F1\u00F1", 0xF1, 0xB0, u"%%c%%c"},
    };
    for (const auto& r : rows) {
        std::u16string s = r.in;
        dwgexp_text_codes(&s, r.diameter, r.degree);
        EXPECT_EQ(s, std::u16string(r.out));
    }
    // Long texts have no limit of their own.
    std::u16string s = std::u16string(100, u'a') + u"\u00D8" + std::u16string(200, u'b') + u"\u00D8";
    dwgexp_text_codes(&s, 0xD8, 0xB0);
    EXPECT_EQ(s, std::u16string(100, u'a') + u"%%c" + std::u16string(200, u'b') + u"%%c");
}

// Texts in the drawing's code page (bytes written out by hand): plain ASCII,
// Latin-1 and 1252 letters, an accent composed with its letter, and what the
// code page cannot hold.
TEST(TextCodes, TextsInTheCodePage)
{
    const struct {
        std::u16string in;
        std::string out;
        bool exact;
    } rows[] = {
        {u"Part 10", "Part 10", true},
        {u"~\u007F", "~\x7F", true},
        {u"caf\u00E9", "caf\xE9", true},
        {u"e\u0301t\u00E9", "\xE9t\xE9", true},
        {u"\u20AC 5", "\x80 5", true},
        {u"x\u4E2Dy", "x?y", false},
        {std::u16string(300, u'a'), std::string(300, 'a'), true},
    };
    for (const auto& r : rows) {
        std::string out = "left over";
        EXPECT_EQ(dwgexp_to_ansi(r.in.data(), r.in.size(), &out), r.exact) << r.out;
        EXPECT_EQ(out, r.out);
    }
    std::string out = "left over";
    EXPECT_TRUE(dwgexp_to_ansi(u"", 0, &out));
    EXPECT_EQ(out, "");
}

TEST(TextCodes, FieldsAreCutBeforeAHalfCode)
{
    const struct {
        std::string in;
        size_t kept;
    } rows[] = {
        {std::string(300, 'a'), 255},
        {std::string(255, 'a'), 255},
        {std::string(254, 'a') + "%%c", 254},
        {std::string(253, 'a') + "%%c", 253},
        {std::string(252, 'a') + "%%c", 255},
    };
    for (const auto& r : rows) {
        std::string s = r.in;
        dwgexp_cut_field(&s);
        EXPECT_EQ(s, r.in.substr(0, r.kept)) << r.in.size();
    }
}

}  // namespace
