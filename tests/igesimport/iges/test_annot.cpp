// Annotations converted the whole way: IGES fixtures written here, the
// import run, the model file read back, and each Dimension's kind and
// members compared with values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "iges_fixture.h"
#include "igesimport/iges/igs_annot.h"
#include "igesimport/iges/igs_driver.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/modeldb/wkf.h"
#include "igesimport/support/lib_alloc.h"
#include "igesimport/support/mesfile.h"

namespace {

using fixture::Ent;

// Subordinate switch 01: a part of a dimension, not converted on its own.
constexpr long DEPENDENT = 10000;
const double R = std::sqrt(0.5);

// A member as read back: 'T' text (origin, direction, up, height), 'S'
// segment (start, end), 'A' arc (centre, radius, start, end).
struct Member {
    char kind;
    std::vector<double> v;
    std::string text = {};
};

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

Ent dep(int type, const std::string& params, int form = 0)
{
    Ent e{type, params, form};
    e.status = DEPENDENT;
    return e;
}

// Parts shared by the cases. The note "AB": size min(4 / 2, 1) = 1 at (1, 1, 0).
const Ent kNote = dep(212, "212,1,2,4.,1.,0,0.,0.,0,0,1.,1.,0.,2HAB;");
const Member kNoteText = {'T', {1, 1, 0, 1, 0, 0, 0, 1, 0, 1}, "AB"};
// Leader up: H (0, 0), P1 (0, 4), AH = AW = 2: u = (0, 1), barbs (-1, 2), (1, 2).
const Ent kLeaderUp = dep(214, "214,1,2.,2.,0.,0.,0.,0.,4.;");
const std::vector<Member> kLeaderUpSegs = {
    {'S', {0, 0, 0, -1, 2, 0}}, {'S', {0, 0, 0, 1, 2, 0}}, {'S', {0, 0, 0, 0, 4, 0}}};
// Leader right: H (0, 0), P1 (4, 0): barbs (2, 1), (2, -1).
const Ent kLeaderRight = dep(214, "214,1,2.,2.,0.,0.,0.,4.,0.;");
const std::vector<Member> kLeaderRightSegs = {
    {'S', {0, 0, 0, 2, 1, 0}}, {'S', {0, 0, 0, 2, -1, 0}}, {'S', {0, 0, 0, 4, 0, 0}}};
// Witness lines (106 form 40): (0, 0)-(6, 0); and (0, 0), (0, 0), (0, 6),
// whose first pair coincides and gives nothing.
const Ent kWitnessA = dep(106, "106,1,2,0.,0.,0.,6.,0.;", 40);
const Ent kWitnessB = dep(106, "106,1,3,0.,0.,0.,0.,0.,0.,6.;", 40);
const Member kWitnessASeg = {'S', {0, 0, 0, 6, 0, 0}};
const Member kWitnessBSeg = {'S', {0, 0, 0, 0, 6, 0}};
// A 124 moving by (1, 2, 3).
const Ent kShift = {124, "124,1.,0.,0.,1.,0.,1.,0.,2.,0.,0.,1.,3.;"};

std::vector<Member> cat(std::vector<std::vector<Member>> parts)
{
    std::vector<Member> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class Annot : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(load_mess((std::string(ZARO_RUNTIME_DIR) + "/interfac.mes").c_str()), MES_LOAD_OK);
        import_options = ImportOptions{0, 1, 1, 1, 1, 0, 1, 0, 0, 0, 1.0};
        igs_dispatch_reset();
    }
    void TearDown() override
    {
        if (loaded_) db_Free_Tables();
        mes_release();
    }
    // Converts the entities and loads the model file into the database.
    int16_t convert(const std::vector<Ent>& ents, const std::string& name)
    {
        if (loaded_) db_Free_Tables();
        loaded_ = false;
        const std::string dir = ::testing::TempDir() + "/";
        const std::string in = dir + name + ".igs", out = dir + name + ".wkf";
        std::ofstream(in, std::ios::binary) << fixture::file(ents);
        const int16_t result = igs_convert_file(in.c_str(), out.c_str());
        report_ = slurp(dir + name + ".doc");
        if (result != 0) return result;
        db_Init_Tables();
        loaded_ = true;
        FILE* f = std::fopen(out.c_str(), "rb");
        EXPECT_NE(f, nullptr);
        if (!f) return -1;
        int16_t code = 0;
        EXPECT_EQ(wkf_read_file(f, 0, &code), 0) << name;
        std::fclose(f);
        return result;
    }
    static int32_t count(int16_t type) { return db_types[type].confirmed; }
    static const DimensionRec* dimension(int32_t row)
    {
        return static_cast<const DimensionRec*>(db_row(DB_DIMENSION, row));
    }
    static std::vector<Member> members(int32_t row)
    {
        std::vector<Member> out;
        const DimensionRec* d = dimension(row);
        for (uint16_t k = 0; d && k < d->count; ++k) {
            const ElementRef& r = d->members[k];
            if (r.type == DB_SEGMENT) {
                const SegmentRec* s = static_cast<const SegmentRec*>(db_row(DB_SEGMENT, r.row));
                out.push_back({'S', {s->sx, s->sy, s->sz, s->ex, s->ey, s->ez}});
            } else if (r.type == DB_TEXT) {
                const TextRec* t = static_cast<const TextRec*>(db_row(DB_TEXT, r.row));
                out.push_back({'T',
                               {t->origin[0], t->origin[1], t->origin[2], t->dir[0], t->dir[1],
                                t->dir[2], t->up[0], t->up[1], t->up[2], t->height},
                               t->text ? t->text : ""});
            } else if (r.type == DB_ARC) {
                const ArcRec* a = static_cast<const ArcRec*>(db_row(DB_ARC, r.row));
                out.push_back({'A', {a->cx, a->cy, a->cz, a->radius, a->start, a->end}});
            } else {
                out.push_back({'?', {double(r.type)}});
            }
        }
        return out;
    }
    static void expect_members(const std::vector<Member>& got, const std::vector<Member>& want,
                               const std::string& what)
    {
        ASSERT_EQ(got.size(), want.size()) << what;
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].kind, want[k].kind) << what << " member " << k;
            EXPECT_EQ(got[k].text, want[k].text) << what << " member " << k;
            ASSERT_EQ(got[k].v.size(), want[k].v.size()) << what << " member " << k;
            for (size_t i = 0; i < got[k].v.size(); ++i)
                EXPECT_NEAR(got[k].v[i], want[k].v[i], 1e-6) << what << " member " << k << " value " << i;
        }
    }
    bool loaded_ = false;
    std::string report_;
};

}  // namespace

TEST_F(Annot, EachEntityGivesOneDimensionOfItsKind)
{
    struct Case {
        const char* what;
        std::vector<Ent> ents;   // parts first: entity k has DE 2k + 1
        uint8_t kind;
        std::vector<Member> members;
    };
    const Case cases[] = {
        // Sizes min(10 / 2, 4, 3 / 1, 6) = 3 for both; "$" of font 1001 is
        // 248, "x" of font 1002 is 234; the second string turned by pi / 2.
        {"212",
         {{212, "212,2,2,10.,4.,1001,0.,0.,0,0,1.,2.,0.,2H1$,1,3.,6.,1002,0.,1.5707963267948966,"
                "0,0,5.,6.,0.,1Hx;"}},
         IGS_DIM_NOTE,
         {{'T', {1, 2, 0, 1, 0, 0, 0, 1, 0, 3}, "1\xF8"}, {'T', {5, 6, 0, 0, 1, 0, -1, 0, 0, 3}, "\xEA"}}},
        // N = 3, AH = 2, AW = 1, ZT = 5, H (0, 0): u = (1, 0), barbs (2, +-0.5).
        {"214 of three points",
         {{214, "214,3,2.,1.,5.,0.,0.,4.,0.,4.,3.,8.,3.;"}},
         IGS_DIM_GENERAL,
         {{'S', {0, 0, 5, 2, 0.5, 5}},
          {'S', {0, 0, 5, 2, -0.5, 5}},
          {'S', {0, 0, 5, 4, 0, 5}},
          {'S', {4, 0, 5, 4, 3, 5}},
          {'S', {4, 3, 5, 8, 3, 5}}}},
        // The first point on the head: no direction, so no barbs.
        {"214 whose first point is its head",
         {{214, "214,2,2.,1.,0.,1.,1.,1.,1.,3.,1.;"}},
         IGS_DIM_GENERAL,
         {{'S', {1, 1, 0, 1, 1, 0}}, {'S', {1, 1, 0, 3, 1, 0}}}},
        // Pairs 1-2 and 3-4 at ZT = 1; the fifth point is alone.
        {"106 form 20",
         {{106, "106,1,5,1.,0.,0.,10.,0.,0.,5.,0.,-5.,7.,7.;", 20}},
         IGS_DIM_GENERAL,
         {{'S', {0, 0, 1, 10, 0, 1}}, {'S', {0, 5, 1, 0, -5, 1}}}},
        {"106 form 21 under a matrix",
         {kShift, {106, "106,1,2,0.,1.,1.,3.,1.;", 21, 1}},
         IGS_DIM_GENERAL,
         {{'S', {2, 3, 3, 4, 3, 3}}}},
        // Leaders of ZT = 2 about V (0, 0), R = 5. Leader 7 from H (0, 5)
        // to P1 (5, 0) turns clockwise: R = -5 from pi / 2 to 0, barbs
        // along u = (r, -r); leader 9 runs back: R = 5 from 0 to pi / 2.
        {"202 with leaders",
         {kNote, kWitnessA, kWitnessB, dep(214, "214,1,1.,1.,2.,0.,5.,5.,0.;"),
          dep(214, "214,1,1.,1.,2.,5.,0.,0.,5.;"), {202, "202,1,3,5,0.,0.,5.,7,9;"}},
         IGS_DIM_ANGULAR,
         {kNoteText,
          kWitnessASeg,
          kWitnessBSeg,
          {'S', {0, 5, 2, 1.5 * R, 5 - 0.5 * R, 2}},
          {'S', {0, 5, 2, 0.5 * R, 5 - 1.5 * R, 2}},
          {'A', {0, 0, 2, -5, M_PI / 2, 0}},
          {'S', {5, 0, 2, 5 - 1.5 * R, 0.5 * R, 2}},
          {'S', {5, 0, 2, 5 - 0.5 * R, 1.5 * R, 2}},
          {'A', {0, 0, 2, 5, 0, M_PI / 2}}}},
        {"202 without leaders",
         {kNote, kWitnessA, kWitnessB, {202, "202,1,3,5,0.,0.,5.,0,0;"}},
         IGS_DIM_ANGULAR,
         {kNoteText, kWitnessASeg, kWitnessBSeg}},
        {"206 with one leader",
         {kNote, kLeaderUp, {206, "206,1,3,0;"}},
         IGS_DIM_GENERAL,
         cat({{kNoteText}, kLeaderUpSegs})},
        {"210 with two leaders",
         {kNote, kLeaderUp, kLeaderRight, {210, "210,1,2,3,5;"}},
         IGS_DIM_GENERAL,
         cat({{kNoteText}, kLeaderUpSegs, kLeaderRightSegs})},
        {"216",
         {kNote, kLeaderUp, kLeaderRight, kWitnessA, kWitnessB, {216, "216,1,3,5,7,9;"}},
         IGS_DIM_LINEAR,
         cat({{kNoteText}, kLeaderUpSegs, kLeaderRightSegs, {kWitnessASeg, kWitnessBSeg}})},
        {"218 with a witness line",
         {kNote, kWitnessA, {218, "218,1,3;"}},
         IGS_DIM_LINEAR,
         {kNoteText, kWitnessASeg}},
        {"218 with a leader",
         {kNote, kLeaderUp, {218, "218,1,3;"}},
         IGS_DIM_LINEAR,
         cat({{kNoteText}, kLeaderUpSegs})},
        {"220", {kNote, kLeaderUp, {220, "220,1,3;"}}, IGS_DIM_GENERAL, cat({{kNoteText}, kLeaderUpSegs})},
        {"222", {kNote, kLeaderUp, {222, "222,1,3,0.,0.;"}}, IGS_DIM_RADIUS, cat({{kNoteText}, kLeaderUpSegs})},
        // The dimension's matrix moves its parts.
        {"222 under a matrix",
         {kShift, kNote, kLeaderUp, {222, "222,3,5,0.,0.;", 0, 1}},
         IGS_DIM_RADIUS,
         {{'T', {2, 3, 3, 1, 0, 0, 0, 1, 0, 1}, "AB"},
          {'S', {1, 2, 3, 0, 4, 3}},
          {'S', {1, 2, 3, 2, 4, 3}},
          {'S', {1, 2, 3, 1, 6, 3}}}},
        // One geometry entity (a line of its own) and one leader.
        {"228",
         {kNote, {110, "110,0.,0.,0.,1.,0.,0.;"}, kLeaderUp, {228, "228,1,1,3,1,5;"}},
         IGS_DIM_GENERAL,
         cat({{kNoteText}, kLeaderUpSegs})},
    };
    int n = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(convert(c.ents, "case" + std::to_string(n++)), 0) << c.what;
        ASSERT_EQ(count(DB_DIMENSION), 1) << c.what;
        const DimensionRec* d = dimension(0);
        EXPECT_EQ(d->kind, c.kind) << c.what;
        EXPECT_EQ(d->flag, IGS_DIM_FLAG) << c.what;
        expect_members(members(0), c.members, c.what);
        // Every member is a part of its Dimension: dependent and kept.
        for (uint16_t k = 0; k < d->count; ++k) {
            const ElementHeader* h = db_Get_Header(d->members[k].type, d->members[k].row);
            ASSERT_NE(h, nullptr);
            EXPECT_TRUE(h->flags & HDR_DEPENDENT) << c.what;
            EXPECT_EQ(hdr_state(h), 1) << c.what;
        }
        EXPECT_EQ(hdr_state(db_Get_Header(DB_DIMENSION, 0)), 1) << c.what;
        EXPECT_EQ(igs_unconverted_count, 0) << c.what;
    }
}

TEST_F(Annot, DimensionsOffMakesNothing)
{
    const std::vector<Ent> ents = {kNote, kLeaderUp, kLeaderRight, kWitnessA, kWitnessB,
                                   {216, "216,1,3,5,7,9;"}, {212, kNote.params}};
    import_options.dimensions = 0;
    ASSERT_EQ(convert(ents, "off"), 0);
    for (int16_t type : {DB_DIMENSION, DB_TEXT, DB_SEGMENT, DB_ARC}) EXPECT_EQ(count(type), 0) << type;
    EXPECT_EQ(igs_unconverted_count, 0);
}

TEST_F(Annot, NotesNoDimensionUsedComeInTheSecondPass)
{
    // Two dependent notes: the first is the 216's, the second no one's.
    const std::vector<Ent> ents = {kNote, dep(212, "212,1,1,2.,3.,0,0.,0.,0,0,7.,8.,0.,1HZ;"),
                                   kLeaderUp, {216, "216,1,5,0,0,0;"}};
    ASSERT_EQ(convert(ents, "pass2"), 0);
    ASSERT_EQ(count(DB_DIMENSION), 2);
    EXPECT_EQ(count(DB_TEXT), 2);   // the first note once, inside the 216
    EXPECT_EQ(dimension(0)->kind, IGS_DIM_LINEAR);
    expect_members(members(0), cat({{kNoteText}, kLeaderUpSegs}), "216");
    EXPECT_EQ(dimension(1)->kind, IGS_DIM_NOTE);
    expect_members(members(1), {{'T', {7, 8, 0, 1, 0, 0, 0, 1, 0, 2}, "Z"}}, "pass 2");
}

TEST_F(Annot, NoteReadsOnlyItsOwnStrings)
{
    // The first note's second string has no text of its own; the next
    // string in the table is the neighbour's "ZZ". NC = 5 for "AB" maps
    // the two characters there are, NC = 1 for "CD" only the first.
    const std::vector<Ent> ents = {
        {212, "212,3,5,10.,4.,0,0.,0.,0,0,0.,0.,0.,2HAB,1,10.,4.,0,0.,0.,0,0,0.,5.,0.,2HCD,"
              "2,10.,4.,0,0.,0.,0,0,0.,9.,0.;"},
        {212, "212,1,2,10.,4.,0,0.,0.,0,0,3.,3.,0.,2HZZ;"}};
    ASSERT_EQ(convert(ents, "own"), 0);
    ASSERT_EQ(count(DB_DIMENSION), 2);
    expect_members(members(0),
                   {{'T', {0, 0, 0, 1, 0, 0, 0, 1, 0, 2}, "AB"}, {'T', {0, 5, 0, 1, 0, 0, 0, 1, 0, 2}, "C"}},
                   "first note");
    expect_members(members(1), {{'T', {3, 3, 0, 1, 0, 0, 0, 1, 0, 4}, "ZZ"}}, "second note");
}

TEST_F(Annot, HollerithTextAcrossRecordsKeepsItsBytes)
{
    // 70 characters of Windows-1251 (Cyrillic), longer than a P record.
    std::string text;
    for (int k = 0; k < 70; ++k) text += static_cast<char>(0xC0 + k % 64);
    const std::vector<Ent> ents = {
        {212, "212,1,70,70.,2.,0,0.,0.,0,0,0.,0.,0.,70H" + text + ";"}};
    const std::string file = fixture::file(ents);
    ASSERT_NE(file.find(text.substr(0, 30)), std::string::npos);
    ASSERT_EQ(file.find(text), std::string::npos);   // cut by the records
    ASSERT_EQ(convert(ents, "cp1251"), 0);
    ASSERT_EQ(count(DB_DIMENSION), 1);
    expect_members(members(0), {{'T', {0, 0, 0, 1, 0, 0, 0, 1, 0, 1}, text}}, "cp1251");
}

TEST_F(Annot, NotePlacedInItsViewInDrawingMode)
{
    // View (DE 3): scale 0.5, origin (100, 50) from the drawing (DE 5),
    // matrix (DE 1) turning 90 degrees about z. The note at (10, 4, 0)
    // goes to V (-4, 10, 0), scaled and moved to (98, 55, 0); its
    // direction turns to (0, 1, 0); its size stays min(6 / 2, 4) = 3.
    Ent view = {410, "410,1,0.5,0,0,0,0,0,0;", 0, 1};
    Ent note = {212, "212,1,2,6.,4.,0,0.,0.,0,0,10.,4.,0.,2HAB;"};
    note.view = 3;
    const std::vector<Ent> ents = {{124, "124,0.,-1.,0.,0.,1.,0.,0.,0.,0.,0.,1.,0.;"}, view,
                                   {404, "404,1,3,100.,50.,0;"}, note};
    import_options.drawing_mode = 1;
    import_options.scale_factor = 0.0;
    ASSERT_EQ(convert(ents, "drawing"), 0);
    ASSERT_EQ(count(DB_DIMENSION), 1);
    expect_members(members(0), {{'T', {98, 55, 0, 0, 1, 0, -1, 0, 0, 3}, "AB"}}, "placed note");
}

TEST_F(Annot, AnnotationsBeyondOneDimensionRecordAreSkippedAndCounted)
{
    // A leader of N points has N + 2 members. The largest Dimension the
    // model file holds is 65535 bytes: 149 + 6 per member, 10897 members;
    // the writer itself takes that many and refuses one more.
    ASSERT_EQ(IGS_DIM_MAX_MEMBERS, 10897);
    for (int extra : {0, 1}) {
        db_Init_Tables();
        const int32_t seg = db_Create_Segment_Tmp(0, 0, 0, 1, 0, 0, nullptr);
        const std::vector<ElementRef> refs(IGS_DIM_MAX_MEMBERS + extra, ElementRef{DB_SEGMENT, seg});
        ASSERT_GE(db_Create_Dimension_Tmp(IGS_DIM_GENERAL, 1, uint16_t(refs.size()), refs.data(),
                                          nullptr, nullptr, nullptr, nullptr, 0, nullptr),
                  0);
        db_Confirm_All_Tmp();
        const std::string out = ::testing::TempDir() + "/dimension_record.wkf";
        EXPECT_EQ(wkf_write_file(out.c_str(), 0), extra ? WKF_ERR_WRITE : WKF_OK) << extra;
        if (fdescr) db_Free_Tables();
    }
    auto leader = [](int n) {
        std::string p = "214," + std::to_string(n) + ",1.,1.,0.,0.,0.";
        for (int k = 1; k <= n; ++k) p += "," + std::to_string(k) + ".,0.";
        return Ent{214, p + ";"};
    };
    ASSERT_EQ(convert({leader(10895)}, "largest"), 0);
    ASSERT_EQ(count(DB_DIMENSION), 1);
    EXPECT_EQ(dimension(0)->count, 10897);
    EXPECT_EQ(igs_unconverted_count, 0);

    const std::string log = ::testing::TempDir() + "/annot_trace.log";
    std::remove(log.c_str());
    setenv("TRACE", log.c_str(), 1);
    trace_log_reset();
    const int16_t result = convert({leader(10896), kLeaderRight}, "too_large");
    unsetenv("TRACE");
    trace_log_reset();
    ASSERT_EQ(result, 0);
    EXPECT_EQ(count(DB_DIMENSION), 0);   // the dependent leader has no dimension
    EXPECT_EQ(count(DB_SEGMENT), 0);
    EXPECT_EQ(igs_unconverted_count, 1);
    EXPECT_NE(report_.find("214                 1         Leader\n",
                           report_.find("Entities left unconverted")),
              std::string::npos)
        << report_;
    EXPECT_NE(slurp(log).find("D1 (type 214) not converted: more than 10897 members"), std::string::npos)
        << slurp(log);
}

TEST_F(Annot, PartsBeyondWhatTheModelHoldsAreRefused)
{
    // The Dimension's box is made of floats: nothing beyond them, and
    // nothing infinite, reaches the model; the annotation is counted.
    const struct {
        const char* what;
        Ent ent;
    } cases[] = {
        {"leader far out", {214, "214,1,1.,1.,0.,1.E300,0.,0.,0.;"}},
        {"note far out", {212, "212,1,2,4.,1.,0,0.,0.,0,0,1.E300,1.,0.,2HAB;"}},
        {"note too large", {212, "212,1,2,4.E38,3.E38,0,0.,0.,0,0,0.,0.,0.,2HAB;"}},
        {"clamped leader", {214, "214,1,1.,1.,0.,1.E309,0.,0.,0.;"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        ASSERT_EQ(convert({c.ent}, "far" + std::to_string(n++)), 0) << c.what;
        EXPECT_EQ(count(DB_DIMENSION), 0) << c.what;
        EXPECT_EQ(count(DB_SEGMENT) + count(DB_TEXT), 0) << c.what;
        EXPECT_EQ(igs_unconverted_count, 1) << c.what;
    }
}

TEST(AnnotFonts, SymbolFontsMapTheirCharacters)
{
    const struct {
        int32_t font;
        const char* in;
        const char* out;
    } cases[] = {
        {1001, "1$", "1\xF8"},
        {1001, "#elno", "+\x09\xC1\xED\x09"},
        {1001, "bcdAZ", "bcdAZ"},
        {1002, "$#bcdefgh", "\xF8+\xF6\xF3\xF2\x7F\xFB\xEA\xF0"},
        {1002, "lmnopqrst", "U\xEF\xF7\xE4\x18\x19\x1A\x1B\xE8"},
        {1002, "uvxz{|}~", "\xE9\xE2\xEA\xE0\xEB\xE6\xE3_"},
        {1002, "aiwy1AB\xC0", "aiwy1AB\xC0"},
        {1, "$#e", "$#e"},
    };
    for (const auto& c : cases) {
        std::string s = c.in;
        igs_map_font(&s[0], c.font);
        EXPECT_EQ(s, c.out) << c.font << " " << c.in;
    }
}
