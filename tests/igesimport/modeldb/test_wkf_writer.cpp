/*
 * Builds small databases through the create calls, saves them as WKF streams and checks the bytes
 * against offsets and sizes worked out by hand. New elements are confirmed before the save. The
 * tests share one layout: fixed sections, then a directory of 256 entries, then one section per
 * type in use, which the tests find through the directory. One large model is compared byte for
 * byte with an independently assembled image, and one is read back and saved again. The remaining
 * tests cover failing streams and the replacement of an output file on disk.
 */
#include "db_fixture.h"
#include "wkf_bytes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "igesimport/modeldb/wkf.h"

namespace {

// Four different byte values, so a swapped byte order shows up: the file must hold 04 03 02 01.
constexpr int32_t kTime = 0x01020304;

// Fixture for tests that save to a stream and look at the bytes.
class Writer : public DbTest {
protected:
    // Saves the current database to a temporary stream and returns the bytes. The name, version
    // and time are fixed, so two saves of equal databases can be compared directly. The database
    // stays usable afterwards.
    std::vector<unsigned char> save(int expect = WKF_OK)
    {
        FILE* f = std::tmpfile();
        int16_t code = 0;
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function that
        // returns void.
        EXPECT_EQ(wkf_save(f, "IGS_ZARO", "2.34", kTime, 0, &code), expect);
        // Must come before fclose, which deletes a tmpfile.
        std::vector<unsigned char> b = stream_bytes(f);
        std::fclose(f);
        return b;
    }
    // Offset of the section that the directory names for a type.
    static int32_t section_of(const std::vector<unsigned char>& b, int type)
    {
        // The directory section starts at 88 and its header takes 16 bytes, so entries begin at
        // 104. An entry is a 2-byte code and a 4-byte offset, with -1 for a type that has no
        // section. Type 30, for example, has its offset at 104 + 180 + 2 = 286. This holds only
        // for files saved without the extras, which push the directory back.
        return le32(b, 104 + 6 * type + 2);
    }
};

// Checks the 16-byte section header: code (2 bytes), length (4), count (4), status (2), extra (4).
// The length counts from offset 6, so it includes the 10 header bytes after it, and the next
// section starts at `at` + 6 + length.
void expect_section(const std::vector<unsigned char>& b, size_t at, int code, int32_t length,
                    int32_t count, int status, int32_t extra)
{
    EXPECT_EQ(le16(b, at), code) << at;
    EXPECT_EQ(le32(b, at + 2), length) << at;
    EXPECT_EQ(le32(b, at + 6), count) << at;
    EXPECT_EQ(le16(b, at + 10), status) << at;
    EXPECT_EQ(le32(b, at + 12), extra) << at;
}

TEST_F(Writer, EmptyModelHasTheFixedSectionsOnly)
{
    std::vector<unsigned char> b = save();
    // The sections add up as 52 + 18 + 18 + 1552 = 1640, and data sections start there. Stopping
    // on a wrong size keeps the reads below inside the vector.
    ASSERT_EQ(b.size(), 1640u);
    expect_section(b, 0, 1, 46, 1, 0, 1);
    // Texts are stored as a length byte followed by the characters, with no terminator.
    EXPECT_EQ(b[16], 8);
    EXPECT_EQ(text_at(b, 17, 8), "GEOMETRY");
    EXPECT_EQ(b[25], 4);
    EXPECT_EQ(text_at(b, 26, 4), "2.12");
    EXPECT_EQ(le32(b, 30), kTime);
    EXPECT_EQ(text_at(b, 35, 8), "IGS_ZARO");
    EXPECT_EQ(text_at(b, 44, 4), "2.34");
    EXPECT_EQ(le32(b, 48), kTime);
    expect_section(b, 52, 40, 12, 1, 0, 1);
    EXPECT_EQ(le16(b, 68), 1);
    expect_section(b, 70, 3, 12, 1, 0, 1);
    EXPECT_EQ(le16(b, 86), 0);
    expect_section(b, 88, 2, 1546, 256, 0, 1);
    for (int t = 0; t < 256; ++t) {
        // Closed types keep their place in the directory but get code 0, so an entry's position
        // depends on the type number alone.
        int code = db_type_open(static_cast<int16_t>(t)) ? db_types[t].wkf_code : 0;
        EXPECT_EQ(le16(b, 104 + 6 * t), code) << t;
        EXPECT_EQ(section_of(b, t), -1) << t;
    }
    // Literal values for one open and one closed type, since the loop above takes its expectation
    // from the same db_types table the database uses.
    EXPECT_EQ(le16(b, 104 + 6 * 30), 10);
    EXPECT_EQ(le16(b, 104 + 6 * 7), 0);
}

TEST_F(Writer, PointsAndTheirHeaders)
{
    ElementHeader h;
    db_header_defaults(&h);
    std::strcpy(h.name, "ABCDEFGHIJK");   // 11 characters
    h.layers[0] = 7;
    db_Create_Point_Tmp(1.5, -2, 3, &h);
    // Created without a header argument, yet the point still gets a header record of its own,
    // checked below as row 1 with an empty name.
    db_Create_Point_Tmp(4, 5, 6, nullptr);
    db_Confirm_All_Tmp();
    std::vector<unsigned char> b = save();
    ASSERT_EQ(section_of(b, 0), 1640);
    // A point record is 28 bytes: a 4-byte header row and three doubles. The extra value is 3
    // because it starts at 1 and rises with each of the two creates.
    expect_section(b, 1640, 101, 10 + 2 * 28, 2, 0, 3);
    EXPECT_EQ(le32(b, 1656), 0);
    EXPECT_EQ(le_double(b, 1660), 1.5);
    EXPECT_EQ(le_double(b, 1668), -2.0);
    // Header row of the second point: 1656 + 28 = 1684.
    EXPECT_EQ(le32(b, 1684), 1);
    const size_t hs = 1640 + 16 + 56;
    EXPECT_EQ(section_of(b, 30), static_cast<int32_t>(hs));
    // Header records vary with the name. Each has a 2-byte length, then 56 bytes plus the name: 2
    // + 56 + 11 = 69 for the first and 58 for the unnamed one. The extra value stays 1, as
    // creating elements does not raise it for headers.
    expect_section(b, hs, 10, 10 + 69 + 58, 2, 1, 1);
    // Record: length, name, state, dependent, group mark, bits 1 and 2,
    // reserved word, colour, attribute, style, 2-bit, 4-bit, layers, longs.
    size_t r = hs + 16;
    EXPECT_EQ(le16(b, r), 67);
    EXPECT_EQ(b[r + 2], 11);
    EXPECT_EQ(text_at(b, r + 3, 11), "ABCDEFGHIJK");
    // First byte after the name: 2 for the record length, 1 for the name length and 11 characters.
    // The offsets from here on are fixed, but f itself moves with the name.
    size_t f = r + 14;
    EXPECT_EQ(b[f], 1);
    EXPECT_EQ(b[f + 1], 0);
    EXPECT_EQ(le16(b, f + 2), 0);
    EXPECT_EQ(le16(b, f + 8), 2);      // colour
    EXPECT_EQ(b[f + 14], 2);           // bits 10-13
    EXPECT_EQ(le16(b, f + 15), 7);     // first layer slot
    EXPECT_EQ(le16(b, f + 17), -1);
    // Sixteen 2-byte layer slots run from f + 15 to f + 46.
    EXPECT_EQ(le32(b, f + 47), 0);     // reserved long
    EXPECT_EQ(le32(b, f + 51), -1);    // no Model
    EXPECT_EQ(b.size(), hs + 16 + 69 + 58);
}

// Covers records that are not a plain copy of the create arguments: a radius losing its sign,
// lists of typed references, text cut to its length byte, and the two ways of sizing a text.
TEST_F(Writer, ElementRecordForms)
{
    db_Create_Circle_2d_Tmp(0, 0, 0, -2, nullptr);
    int32_t p = point(1, 1, 1);
    int32_t s1 = db_Create_Segment_Tmp(0, 0, 0, 1, 0, 0, nullptr);
    ElementRef m[3] = {{DB_POINT, p}, {DB_SEGMENT, s1}, {DB_POINT, -1}};
    db_Create_Profile_Tmp(7, 3, m, nullptr, nullptr, nullptr, 0, 0, nullptr);
    const double o[3] = {0, 0, 0}, d[3] = {1, 0, 0}, u[3] = {0, 1, 0};
    db_Create_Text_Tmp(o, d, u, std::string(300, 'x').c_str(), 2.5, nullptr);
    db_Create_Text_Sized_Tmp(o, d, u, nullptr, 3, 4, nullptr);
    int32_t rowsv[2] = {p, 7};
    db_Create_Family_Tmp(DB_POINT, 2, rowsv, nullptr);
    db_Confirm_All_Tmp();
    std::vector<unsigned char> b = save();

    size_t c = section_of(b, DB_CIRCLE) + 16;
    // The radius follows the 4-byte header row and a centre of three doubles.
    EXPECT_EQ(le_double(b, c + 28), 2.0);   // the radius without its sign

    size_t pr = section_of(b, DB_PROFILE);
    EXPECT_EQ(le16(b, pr + 10), 1);
    EXPECT_EQ(le16(b, pr + 16), 174);
    // Skips the section header and record length (18), the fixed fields (130) and the box (24) to
    // reach the member count. The record length agrees: 130 + 24 + 2 + 3 * 6 = 174.
    size_t refs = pr + 18 + 130 + 24;
    EXPECT_EQ(le16(b, refs), 3);
    EXPECT_EQ(le16(b, refs + 2), 101);
    EXPECT_EQ(le16(b, refs + 8), 103);   // members carry the WKF code
    // Third member: 2 for the count, two references of 6 bytes and the code of the third give 16.
    // Its row of -1 is written unchanged.
    EXPECT_EQ(le32(b, refs + 16), -1);

    size_t t = section_of(b, DB_TEXT);
    // The first text takes 42 common bytes, a 4-byte float size, a length byte and 255 characters.
    // The second takes 42, then 6 bytes for its sizes, and a zero length byte.
    expect_section(b, t, 108, 10 + (42 + 4 + 256) + (42 + 6 + 1), 2, 1, 3);
    size_t t0 = t + 16;
    EXPECT_EQ(le32(b, t0), 4);                 // header row, no record length
    EXPECT_EQ(le_float(b, t0 + 42), 2.5f);
    // The 300 characters are cut to 255, the largest count one byte can hold.
    EXPECT_EQ(b[t0 + 46], 255);
    size_t t1 = t0 + 42 + 4 + 256;
    EXPECT_EQ(b[t1 + 41], 1);                  // size kind
    EXPECT_EQ(b[t1 + 42], 4);                  // the second size is stored first
    EXPECT_EQ(b[t1 + 43], 3);
    EXPECT_EQ(b[t1 + 48], 0);                  // empty text

    size_t fa = section_of(b, DB_FAMILY) + 16;
    // The record length leaves out its own two bytes: header row and member type code (6), box
    // (24), count (2) and two rows of 4 make 40.
    EXPECT_EQ(le16(b, fa), 6 + 24 + 2 + 8);
    EXPECT_EQ(le16(b, fa + 6), 101);
    EXPECT_EQ(le32(b, fa + 2 + 6 + 24 + 2 + 4), 7);   // rows as stored
}

// Every type section: its code, record count, status and length, with
// the record sizes counted by hand from the field forms; the sections
// follow one another in ascending type order.
TEST_F(Writer, EverySectionHasItsRecordSize)
{
    int32_t p = point(1, 2, 3);
    db_Create_Line_3d_Tmp(0, 0, 0, 1, 0, 0, nullptr);
    db_Create_Segment_Tmp(0, 0, 0, 1, 1, 1, nullptr);
    db_Create_Arc_2d_Tmp(0, 0, 0, 1, 0, 1, 0, nullptr);
    const double xyz[3] = {1, 2, 3};
    int32_t cp = db_create_plain(DB_POLE_C_SPLINE, xyz);
    CSplineRec c{};
    c.pole_count = 1;
    c.first_pole = cp;
    c.point_row = -1;
    box_init(&c.box);
    db_create_with_header(DB_C_SPLINE, &c, nullptr);
    int32_t sp = db_Create_Pole_S_Spline_Tmp(xyz);
    int32_t s = db_Create_S_Spline_Tmp(13, 1, 1, sp, nullptr);
    int32_t lim = db_Create_Lim_S_Spline_Tmp(0.5, 0.5);
    // Supporting records such as this one, the poles and the polyline points get no element
    // header, which is why the header count at the end is 11.
    db_Create_Cont_S_Spline_Tmp(0, 1, lim);
    ElementRef two[2] = {{DB_POINT, p}, {DB_SEGMENT, 0}};
    db_Create_Set_Tmp(2, 2, two, nullptr, nullptr);
    int32_t pp = db_Create_Point_Polyline_Tmp(xyz);
    db_Create_Polyline_Tmp(0, 1, pp, nullptr);
    db_Create_Dimension_Tmp(3, 1, 2, two, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    db_Create_Group_Tmp(2, two, nullptr);
    db_Create_Piece_Tmp(1, 2.5, 1, &s, nullptr);
    db_Confirm_All_Tmp();
    std::vector<unsigned char> b = save();

    // One expected section per type, each holding a single record.
    struct Row {
        int type, code, status;
        int32_t length;   // of the section, from offset 6
    };
    // In each length, 10 is the part of the section header counted by the length. Rows with status
    // 1 then add 2 for the record length, the fixed fields, 24 for the box, and the counts with
    // their lists at 6 bytes per typed reference or 4 per plain row. Keep the rows in ascending
    // type order, because the loop compares neighbouring offsets.
    const Row table[] = {
        {DB_POINT, 101, 0, 10 + 28},
        {DB_LINE, 102, 0, 10 + 52},
        {DB_SEGMENT, 103, 0, 10 + 54},
        {DB_ARC, 105, 0, 10 + 125},
        {DB_C_SPLINE, 130, 0, 10 + 39},
        {DB_S_SPLINE, 131, 0, 10 + 48},
        {DB_SET, 80, 1, 10 + 2 + 78 + 24 + 2 + 2 + 2 * 6},
        {DB_POLYLINE, 110, 0, 10 + 35},
        {DB_DIMENSION, 109, 1, 10 + 2 + 123 + 24 + 2 + 2 * 6},
        {DB_GROUP, 60, 1, 10 + 2 + 4 + 24 + 2 + 2 * 6},
        {DB_PIECE, 62, 1, 10 + 2 + 14 + 24 + 2 + 4},
        {DB_POLE_C_SPLINE, 132, 0, 10 + 24},
        {DB_POLE_S_SPLINE, 133, 0, 10 + 24},
        {DB_CONT_S_SPLINE, 134, 0, 10 + 7},
        {DB_LIM_S_SPLINE, 135, 0, 10 + 16},
        {DB_POINT_POLYLINE, 111, 0, 10 + 24},
    };
    int32_t prev = 0;
    for (const Row& r : table) {
        int32_t at = section_of(b, r.type);
        // Starting from 0, this also catches a missing section, whose offset is -1.
        ASSERT_GT(at, prev) << r.type;
        // Creates raise the counter of types with headers only.
        const int32_t extra = r.type < DB_HEADER ? 2 : 1;
        expect_section(b, static_cast<size_t>(at), r.code, r.length, 1, r.status, extra);
        prev = at;
    }
    // The record lengths in front of the variable records.
    EXPECT_EQ(le16(b, section_of(b, DB_SET) + 16), 78 + 24 + 2 + 2 + 12);
    EXPECT_EQ(le16(b, section_of(b, DB_DIMENSION) + 16), 123 + 24 + 2 + 12);
    EXPECT_EQ(le16(b, section_of(b, DB_PIECE) + 16), 14 + 24 + 2 + 4);
    // Piece body: header row, kind, value, box, count, the S_Spline row.
    size_t pc = section_of(b, DB_PIECE) + 18;
    EXPECT_EQ(le16(b, pc + 4), 1);
    EXPECT_EQ(le_double(b, pc + 6), 2.5);
    EXPECT_EQ(le16(b, pc + 38), 1);
    EXPECT_EQ(le32(b, pc + 40), s);
    // S_Spline body: kind 13, flag 0, 1 x 1 poles, no contours yet.
    size_t ss = section_of(b, DB_S_SPLINE) + 16;
    EXPECT_EQ(b[ss + 4], 13);
    EXPECT_EQ(le16(b, ss + 6), 1);
    EXPECT_EQ(le16(b, ss + 8), 1);
    EXPECT_EQ(le32(b, ss + 10), sp);
    EXPECT_EQ(le16(b, ss + 14), 0);
    EXPECT_EQ(le32(b, ss + 16), -1);
    EXPECT_EQ(le32(b, ss + 20), -1);
    // Arc body ends with the attribute byte after both angles.
    size_t ac = section_of(b, DB_ARC) + 16;
    EXPECT_EQ(le_double(b, ac + 28), 1.0);          // radius
    EXPECT_EQ(le_double(b, ac + 36), 1.0);          // orientation (0, 0)
    // The orientation takes nine doubles from offset 36 to 107, so the angles sit at 108 and 116
    // and the attribute byte at 124, giving 125 bytes.
    EXPECT_EQ(le_double(b, ac + 116 - 8), 0.0);     // start angle
    EXPECT_EQ(le_double(b, ac + 116), 1.0);         // end angle
    // Headers: one per element, after the type sections below 30.
    EXPECT_GT(section_of(b, DB_HEADER), section_of(b, DB_PIECE));
    EXPECT_LT(section_of(b, DB_HEADER), section_of(b, DB_POLE_C_SPLINE));
    EXPECT_EQ(le32(b, section_of(b, DB_HEADER) + 6), 11);
}

// Little-endian bytes of a model file put together in the test, field by
// field from the format's tables.
struct Expected {
    // The image so far; its size is the file offset of the next byte, which the test uses for
    // directory entries.
    std::vector<unsigned char> b;
    void u8(int v) { b.push_back(static_cast<unsigned char>(v)); }
    // Also takes negative values: -1 becomes FF FF.
    void u16(int v) { u8(v & 0xFF), u8((v >> 8) & 0xFF); }
    void u32(int32_t v)
    {
        for (int k = 0; k < 4; ++k) u8(static_cast<int>((static_cast<uint32_t>(v) >> (8 * k)) & 0xFF));
    }
    void f64(double v)
    {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        for (int k = 0; k < 8; ++k) u8(static_cast<int>((u >> (8 * k)) & 0xFF));
    }
    void text(const std::string& t) { u8(static_cast<int>(t.size())), b.insert(b.end(), t.begin(), t.end()); }
    void section(int code, int32_t length, int32_t count, int status, int32_t extra)
    {
        u16(code), u32(length), u32(count), u16(status), u32(extra);
    }
    // Overwrites four bytes already appended, for offsets and lengths known only later. It does
    // not grow the image.
    void set32(size_t at, int32_t v)
    {
        for (int k = 0; k < 4; ++k) b[at + k] = static_cast<unsigned char>((static_cast<uint32_t>(v) >> (8 * k)) & 0xFF);
    }
};

// Points with headers of every name length, many enough that the file is
// far larger than anything the writer holds back: lengths of sections and
// directory entries are patched in bytes already handed to the stream.
TEST_F(Writer, LargeModelByteForByte)
{
    constexpr int kPoints = 6000;
    for (int k = 0; k < kPoints; ++k) {
        ElementHeader h;
        db_header_defaults(&h);
        // Name lengths run from 0 to 11 with a changing letter: k = 23 gives eleven times 'X'.
        // Unequal lengths mean a header record's place cannot be computed from its row.
        std::string name(static_cast<size_t>(k % 12), static_cast<char>('A' + k % 26));
        std::strcpy(h.name, name.c_str());
        h.colour = static_cast<uint8_t>(k % 251);
        // Runs from -3000 to 2999, so negative marks are written too.
        h.group_mark = static_cast<int16_t>(k - 3000);
        h.layers[0] = static_cast<int16_t>(k % 7);
        db_Create_Point_Tmp(k * 0.5, -k, k * 1e-3, &h);
    }
    db_Confirm_All_Tmp();
    ASSERT_EQ(confirmed(DB_POINT), kPoints);
    std::vector<unsigned char> file = save();

    Expected e;
    e.section(1, 46, 1, 0, 1);
    e.text("GEOMETRY"), e.text("2.12"), e.u32(kTime);
    e.text("IGS_ZARO"), e.text("2.34"), e.u32(kTime);
    e.section(40, 12, 1, 0, 1), e.u16(1);
    e.section(3, 12, 1, 0, 1), e.u16(0);
    e.section(2, 10 + 6 * 256, 256, 0, 1);
    const size_t entries = e.b.size();
    for (int t = 0; t < 256; ++t) {
        e.u16(db_type_open(static_cast<int16_t>(t)) ? db_types[t].wkf_code : 0);
        e.u32(-1);
    }
    e.set32(entries + 6 * DB_POINT + 2, static_cast<int32_t>(e.b.size()));
    e.section(101, 10 + 28 * kPoints, kPoints, 0, db_types[DB_POINT].counter);
    for (int32_t r = 0; r < kPoints; ++r) {
        const PointRec* p = rec<PointRec>(DB_POINT, r);
        e.u32(p->header), e.f64(p->x), e.f64(p->y), e.f64(p->z);
    }
    e.set32(entries + 6 * DB_HEADER + 2, static_cast<int32_t>(e.b.size()));
    const size_t headers = e.b.size();
    // The length is written as 0 here and set once the last header record is in place.
    e.section(10, 0, confirmed(DB_HEADER), 1, db_types[DB_HEADER].counter);
    for (int32_t r = 0; r < confirmed(DB_HEADER); ++r) {
        // One header was created per point, in the same order, so point row r supplies header row
        // r.
        const ElementHeader* h = hdr(DB_POINT, r);
        ASSERT_NE(h, nullptr);
        const std::string name(h->name, strnlen(h->name, DB_NAME_SIZE - 1));
        const uint32_t f = h->flags;
        // 56 is the name's length byte plus 55 bytes of fixed fields.
        e.u16(static_cast<int>(name.size()) + 56);
        e.text(name);
        // The packed flags are spread over separate bytes: bits 3-4, bit 0, then bits 1 and 2
        // after the group mark. The three fields after the attribute are bits 5-7, 8-9 and 10-13.
        e.u8((f >> 3) & 3), e.u8(f & 1), e.u16(h->group_mark), e.u8((f >> 1) & 1), e.u8((f >> 2) & 1);
        e.u16(h->reserved_word), e.u16(h->colour), e.u16(h->attribute);
        e.u8((f >> 5) & 7), e.u8((f >> 8) & 3), e.u8((f >> 10) & 15);
        for (int16_t layer : h->layers) e.u16(layer);
        e.u32(h->reserved_long), e.u32(h->model);
    }
    e.set32(headers + 2, static_cast<int32_t>(e.b.size() - headers - 6));
    // Guards the purpose of the test. The model comes to 1640 + 168,016 + 381,016 = 550,672 bytes,
    // so lowering kPoints much would fail here.
    ASSERT_GT(e.b.size(), 500000u);
    ASSERT_EQ(file.size(), e.b.size());
    // This form of std::mismatch takes no end for the second range, so the equal sizes asserted
    // above are a precondition. Comparing one index gives a single message instead of one per
    // byte.
    const size_t same = static_cast<size_t>(std::mismatch(file.begin(), file.end(), e.b.begin()).first - file.begin());
    EXPECT_EQ(same, file.size()) << "first difference at this byte";
}

// A record as long as its length can say is written and reads back: the
// writer makes room for it beyond what it usually holds.
TEST_F(Writer, LongestRecordAmongManyReadsBack)
{
    for (int k = 0; k < 3000; ++k) point(k, k, k);
    // 106 is the fixed part of a Set record: 78 + 24 + 2 + 2. The division gives 10,904 members,
    // and 106 + 65,424 = 65,530; one more member would exceed 65,535.
    const uint16_t members = (65535 - 106) / 6;   // record length 65,530
    std::vector<ElementRef> m(members, ElementRef{DB_POINT, 7});
    db_Create_Set_Tmp(1, members, m.data(), nullptr, nullptr);
    db_Confirm_All_Tmp();
    std::vector<unsigned char> b = save();
    const int32_t set = section_of(b, DB_SET);
    ASSERT_GT(set, 0);
    // The length is above 32,767, so it is compared as unsigned.
    EXPECT_EQ(static_cast<uint16_t>(le16(b, static_cast<size_t>(set) + 16)), 65530);
    EXPECT_EQ(le32(b, static_cast<size_t>(set) + 2), 10 + 2 + 65530);
    EXPECT_EQ(le16(b, static_cast<size_t>(set) + 16 + 2 + 106), 101);   // the first member's code

    // Read back into an empty database and written again: the same bytes.
    db_Free_Tables();
    db_Init_Tables();
    FILE* in = std::tmpfile();
    std::fwrite(b.data(), 1, b.size(), in);
    // C requires repositioning between writing and reading on one stream, and the read has to
    // begin at the first byte.
    std::rewind(in);
    int16_t code = 0;
    ASSERT_EQ(wkf_read_file(in, 0, &code), WKF_OK);
    std::fclose(in);
    EXPECT_TRUE(save() == b);
}

// The stream refuses bytes part way, or cannot tell its position: 61.
TEST_F(Writer, StreamFailuresGiveTheWriteError)
{
    for (int k = 0; k < 5000; ++k) point(k, 0, 0);
    // Too small on purpose: the 5000 point records alone need 140,000 bytes.
    std::vector<char> room(100000);
    FILE* small = fmemopen(room.data(), room.size(), "wb");
    ASSERT_NE(small, nullptr);
    int16_t code = 0;
    EXPECT_EQ(wkf_save(small, "IGS_ZARO", "2.34", kTime, 0, &code), WKF_ERR_WRITE);
    std::fclose(small);

    // A pipe has no file position, so the save must fail before it sends anything.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE* pipe_end = fdopen(fds[1], "wb");
    ASSERT_NE(pipe_end, nullptr);
    EXPECT_EQ(wkf_save(pipe_end, "IGS_ZARO", "2.34", kTime, 0, &code), WKF_ERR_WRITE);
    std::fclose(pipe_end);
    char byte;
    // A result of 0 means end of file. It depends on the write end being closed first, otherwise
    // the read would wait for data.
    EXPECT_EQ(read(fds[0], &byte, 1), 0);   // nothing was written
    close(fds[0]);
}

// Gives each test its own temporary directory with an output path in it, for the tests of
// wkf_write_file.
class WriteFile : public Writer {
protected:
    void SetUp() override
    {
        Writer::SetUp();
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/wkfwXXXXXX";
        dir_ = mkdtemp(tmpl);
        out_ = dir_ + "/model.wkf";
    }
    void TearDown() override
    {
        std::remove(out_.c_str());
        // The working file's name is the full output name plus a suffix, so model.wkf gives
        // model.wkf.wkf~. Both files must go before rmdir, which removes only empty directories.
        std::remove((out_ + ".wkf~").c_str());
        rmdir(dir_.c_str());
        Writer::TearDown();
    }
    std::string dir_, out_;
};

TEST_F(WriteFile, CompleteFileReplacesTheOutput)
{
    point(1, 2, 3);
    {
        FILE* old = std::fopen(out_.c_str(), "wb");
        std::fputs("old", old);
        std::fclose(old);
    }
    // wkf_write_file takes no version argument; the four characters set here keep the fixed
    // sections at 1640 bytes.
    std::strcpy(wkf_creator_version, "2.34");
    EXPECT_EQ(wkf_write_file(out_.c_str(), 0), WKF_OK);
    std::vector<unsigned char> b = file_bytes(out_);
    EXPECT_EQ(text_at(b, 35, 8), "IGS_ZARO");
    // One point section (16 + 28) and one header section with a single unnamed record (16 + 2 +
    // 56).
    EXPECT_EQ(b.size(), 1640u + 16 + 28 + 16 + 2 + 56);
    EXPECT_EQ(access((out_ + ".wkf~").c_str(), F_OK), -1);
    EXPECT_EQ(dbf_file_count, 0);   // the database was released
}

TEST_F(WriteFile, OverlongListFailsAndKeepsTheOldFile)
{
    // 11,000 members need 66,002 bytes: more than a record length holds.
    int32_t p = point(0, 0, 0);
    std::vector<ElementRef> m(11000, ElementRef{DB_POINT, p});
    db_Create_Set_Tmp(1, static_cast<uint16_t>(m.size()), m.data(), nullptr, nullptr);
    db_Confirm_All_Tmp();
    {
        FILE* old = std::fopen(out_.c_str(), "wb");
        std::fputs("previous model", old);
        std::fclose(old);
    }
    // The failure shows up during writing, so the old output and the removal of the working file
    // are both checked. The database is released here as it is after success.
    EXPECT_EQ(wkf_write_file(out_.c_str(), 0), WKF_ERR_WRITE);
    std::vector<unsigned char> b = file_bytes(out_);
    EXPECT_EQ(text_at(b, 0, b.size()), "previous model");
    EXPECT_EQ(access((out_ + ".wkf~").c_str(), F_OK), -1);
    EXPECT_EQ(dbf_file_count, 0);
}

TEST_F(WriteFile, DirectoryOutputCannotBeCreated)
{
    point(1, 2, 3);
    // Unlike a write error, a failure to create the output leaves the database loaded.
    EXPECT_EQ(wkf_write_file(dir_.c_str(), 0), WKF_ERR_CREATE);
    EXPECT_TRUE(db_type_open(DB_POINT));
    EXPECT_EQ(confirmed(DB_POINT), 1);   // the database is kept
    EXPECT_NE(dbf_file_count, 0);
}

// With the flag set to 1, three more sections stand between section 3 and the directory: 88 + 20 =
// 108, + 18 = 126, + 64 = 190. The directory therefore starts at 190, and section_of does not
// apply to such a file.
TEST_F(Writer, ExtrasWhenAsked)
{
    FILE* f = std::tmpfile();
    int16_t code = 0;
    ASSERT_EQ(wkf_save(f, "IGS_ZARO", "2.34", kTime, 1, &code), WKF_OK);
    std::vector<unsigned char> b = stream_bytes(f);
    std::fclose(f);
    expect_section(b, 88, 126, 14, 1, 0, 1);
    EXPECT_EQ(le32(b, 104), -1);
    expect_section(b, 108, 100, 12, 1, 0, 1);
    expect_section(b, 126, 122, 58, 1, 0, 1);
    expect_section(b, 190, 2, 1546, 256, 0, 1);
}

}  // namespace
