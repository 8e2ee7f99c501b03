// What the Korvex plug-ins export: their protocol and the library they carry,
// without the string editing helpers, VARLST, the expression evaluator and
// the ellipse intersections.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

const char* const kPlugins[] = {"korveximp.so", "korvexexp.so"};

// Itanium names of a few members of each part.
const char* const kExported[] = {
    "_ZN9V_ELEMENTC1Ev",           // element model
    "_ZN6Spline10polygoniseEP4VLSTS1_ddddd",  // splines
    "_Z6formatP16FORMAT_STRUCTURE",  // number formatting
    "_Z12msg_get_texts",           // message catalogue
    "_Z6fwopenPKDsPKc",            // wide file helpers
    "_Z11mat_inversePK8V_MATRIXPS_",  // matrices
};
const char* const kHidden[] = {
    "_Z10strjustifyPDsss",
    "_Z10strstripchPDsDs",
    "_Z10VARLST_getP6VARLSTjPv",
    "_Z13expvars_allocP15EXPRESSION_VARS",
    "_Z13ellipse_framePK9V_ELLIPSEPA3_d",
    "_Z13intersect_CElPK8V_CIRCLEPK9V_ELLIPSEP7V_POINT",
};

TEST(KorvexExports, LibraryPartsAsTheyCarryThem)
{
    for (const char* name : kPlugins) {
        const std::string path = std::string(ZARO_RUNTIME_DIR) + "/" + name;
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << dlerror();
        const bool import = std::string(name) == "korveximp.so";
        EXPECT_NE(dlsym(h, import ? "zaro_in_get_element" : "zaro_ex_send_element"), nullptr) << name;
        for (const char* s : kExported) EXPECT_NE(dlsym(h, s), nullptr) << name << " " << s;
        for (const char* s : kHidden) EXPECT_EQ(dlsym(h, s), nullptr) << name << " " << s;
        dlclose(h);
    }
}

}  // namespace
