/*
 * Checks how an element packs values into one byte buffer under a format string, and how an ID
 * holder keeps its own copy of such an element. Each letter fixes both the width of a field and
 * the argument that goes with it, so a load has to use letters that describe the bytes as they
 * were saved. The holder tests use a small derived class to count destructions, which shows who
 * owns what.
 */
#include "zarolib/geoobject.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(GetFormatSize, Table)
{
    // Sizes add up letter by letter without padding: "Pdcl" is 24 + 8 + 2 + 4 = 38. An unknown
    // letter such as 'I' or a null format gives -1, while an empty format is valid and gives 0.
    struct Case {
        const char* format;
        short size;
    } cases[] = {
        {"Pdcl", 38}, {"PdcI", -1}, {"", 0},   {"pvVab", 74}, {"ik", 6},
        {"t", 28},    {"s", 256},   {"sd", 264}, {nullptr, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(GetFormatSize(c.format), c.size) << (c.format ? c.format : "null");
    // 32767 bytes is the most a format may describe.
    std::string big(32767 / 8, 'd');
    EXPECT_EQ(GetFormatSize(big.c_str()), 32760);
    // 4095 doubles take 32760 bytes; two more make 32776, past the limit, so the answer is -1 and
    // not a wrapped short.
    big += "dd";
    EXPECT_EQ(GetFormatSize(big.c_str()), -1);
}

TEST(UserDefElement, SaveAndLoadPointAndDouble)
{
    UserDefElement e;
    V_POINT p = {1.5, -2.0, 3.25};
    e.SaveToBuffer("Pd", p, 2.5);
    ASSERT_NE(e.GetBuffer(), nullptr);
    // The bytes as written by hand: point then double, no gaps.
    unsigned char expect[32];
    std::memcpy(expect, &p, 24);
    double d = 2.5;
    std::memcpy(expect + 24, &d, 8);
    EXPECT_EQ(std::memcmp(e.GetBuffer(), expect, 32), 0);
    V_POINT q = {};
    double v = 0;
    e.LoadFromBuffer("Pd", &q, &v);
    EXPECT_EQ(q.x, 1.5);
    EXPECT_EQ(q.y, -2.0);
    EXPECT_EQ(q.z, 3.25);
    EXPECT_EQ(v, 2.5);
    e.ResetBuffer();
    EXPECT_EQ(e.GetBuffer(), nullptr);
}

TEST(UserDefElement, EveryLetterRoundTrips)
{
    UserDefElement e;
    V_VECTOR w = {0, 0, 1};
    USERDEF_RECORD rec;
    for (int i = 0; i < 28; ++i) rec.bytes[i] = static_cast<unsigned char>(i * 7);
    e.SaveToBuffer("Vacikts", w, 0x1FF, 0x12345, -3, 0xDEADBEEFu, rec, u"hello");
    V_VECTOR w2;
    unsigned char b;
    int16_t c, i16;
    uint32_t k;
    USERDEF_RECORD rec2;
    char16_t s[USERDEF_STRING_MAX + 1];
    // The X stands only in the load format, yet k, t and s after it still read correctly, so it
    // must not advance the read position either.
    e.LoadFromBuffer("VaciXkts", &w2, &b, &c, &i16, &k, &rec2, s);  // X takes no argument
    EXPECT_EQ(w2.z, 1.0);
    EXPECT_EQ(b, 0xFF);        // low byte
    EXPECT_EQ(c, 0x2345);      // low half
    EXPECT_EQ(i16, -3);
    EXPECT_EQ(k, 0xDEADBEEFu);
    EXPECT_EQ(std::memcmp(rec.bytes, rec2.bytes, 28), 0);
    EXPECT_EQ(std::u16string(s), u"hello");
    e.ResetBuffer();
}

TEST(UserDefElement, LongStringIsCutToItsField)
{
    UserDefElement e;
    std::u16string longer(300, u'x');
    e.SaveToBuffer("sd", longer.c_str(), 7.0);
    char16_t s[USERDEF_STRING_MAX + 1];
    double d = 0;
    e.LoadFromBuffer("sd", s, &d);
    EXPECT_EQ(std::u16string(s), std::u16string(USERDEF_STRING_MAX, u'x'));
    EXPECT_EQ(d, 7.0);  // the field after the string is intact
    // A damaged count in the buffer is bounded by the field.
    uint16_t bad = 0xFFFF;
    // The count is the first two bytes of the string field, which here starts the buffer. Loading
    // with "s" alone then reads just that first field.
    std::memcpy(e.GetBuffer(), &bad, 2);
    e.LoadFromBuffer("s", s);
    EXPECT_EQ(std::u16string(s).size(), static_cast<size_t>(USERDEF_STRING_MAX));
    e.ResetBuffer();
}

TEST(UserDefElement, RejectedFormatLeavesNoBuffer)
{
    UserDefElement e;
    // The valid 'd' before the unknown 'Q' must not leave a partly filled buffer behind.
    e.SaveToBuffer("dQ", 1.0);
    EXPECT_EQ(e.GetBuffer(), nullptr);
}

TEST(UserDefElement, NeutralAnswers)
{
    UserDefElement e;
    V_PLANE pl = {};
    V_WORKPLANE wp = {};
    V_POINT p = {};
    V_FRENET_FRAME fr = {};
    EXPECT_EQ(e.coplaner(&pl), 1);
    EXPECT_EQ(e.coplaner(&wp), 1);
    EXPECT_EQ(e.frenet_frame(0.5, &fr), 1);
    EXPECT_EQ(e.get_points(nullptr), 1);
    EXPECT_EQ(e.get_start_end_point(&p, &p), 1);
    EXPECT_EQ(e.matst_transform(nullptr, 0, nullptr), 1);
    EXPECT_EQ(e.mat_transform(nullptr), 1);
    EXPECT_EQ(e.plane(&pl), 1);
    EXPECT_EQ(e.point_derivatives(0.0, &p, nullptr, nullptr), 1);
    EXPECT_EQ(e.project_onto_plane(&pl), 1);
    EXPECT_EQ(e.project_onto_workplane(&wp), 1);
    EXPECT_EQ(e.project_point_onto(&p, &p, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(e.project_point_on(1.0, &p, nullptr), 1);
    EXPECT_EQ(e.validate(0), 1);
    EXPECT_EQ(e.length(nullptr, nullptr), 1.0);
    EXPECT_EQ(e.IsSupported(7), 0);
}

// A host class that counts its destructions.
int g_destroyed = 0;
class HostElement : public UserDefElement {
public:
    // The clone does not take over the buffer pointer, so UserDefID has to carry it across itself.
    UserDefElement* Clone() override { return new HostElement(); }
    int32_t IsSupported(uint32_t) override { return 42; }
    ~HostElement() override { ++g_destroyed; }
};

TEST(UserDefID, CopiesOwnClonesAndEachDestroysItsOwn)
{
    g_destroyed = 0;
    HostElement proto;
    int buffer_marker = 0;
    proto.SetBuffer(&buffer_marker);
    {
        UserDefID a;
        a.Set(17, &proto);
        ASSERT_NE(a.GetClassPtr(), nullptr);
        EXPECT_EQ(a.GetID(), 17u);
        EXPECT_EQ(a.GetClassPtr()->IsSupported(0), 42);  // the host's own class
        EXPECT_EQ(a.GetClassPtr()->GetBuffer(), &buffer_marker);
        UserDefID b(a);
        UserDefID c;
        c = a;
        UserDefID& same = c;
        c = same;  // self-assignment
        EXPECT_NE(b.GetClassPtr(), a.GetClassPtr());
        EXPECT_NE(c.GetClassPtr(), a.GetClassPtr());
        EXPECT_EQ(c.GetID(), 17u);
        EXPECT_EQ(c.GetClassPtr()->GetBuffer(), &buffer_marker);
    }
    // Three class objects, each destroyed once through the host's destructor.
    EXPECT_EQ(g_destroyed, 3);
}

TEST(UserDefID, EmptyAndNullSet)
{
    { UserDefID empty; }
    UserDefID a;
    // The ID is stored even when there is no object to clone.
    a.Set(5, nullptr);
    EXPECT_EQ(a.GetID(), 5u);
    EXPECT_EQ(a.GetClassPtr(), nullptr);
}

}  // namespace
