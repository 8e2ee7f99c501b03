/*
 * Writes models to a temporary file, reads them back and compares, then feeds the reader damaged,
 * cut and old-format files. build_model creates the sample, write_model turns it into bytes and
 * read_bytes loads bytes into the open tables. A load adds to what is already there, so tests that
 * want an empty database call reopen between writing and reading. The reader must shift each
 * reference by the rows present before the load, and a failed load must leave the row counts as
 * they were.
 */
#include "db_fixture.h"
#include "wkf_bytes.h"

#include <cmath>
#include <string>

#include "igesimport/modeldb/wkf.h"

namespace {

const double kPi = std::acos(-1.0);

// One element of every kind the writer stores.
void build_model()
{
    ElementHeader h;
    db_header_defaults(&h);
    std::strcpy(h.name, "FIRST");
    // Layers are kept in descending order, so 12 stands before 3 in the file as well.
    db_Header_Add_Layer(&h, 12);
    db_Header_Add_Layer(&h, 3);
    h.colour = 9;
    int32_t p = db_Create_Point_Tmp(1, 2, 3, &h);
    db_Create_Line_3d_Tmp(0, 1, 0, 1, 0, 0, nullptr);
    int32_t s = db_Create_Segment_Tmp(0, 0, 0, 3, 4, 0, nullptr);
    // The radius is given as -2 and is expected back as 2.
    db_Create_Circle_3d_Tmp(1, 1, 1, -2, 0, 0, 1, nullptr);
    const double orient[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    int32_t a = db_Create_Arc_3d_Tmp(1, 1, 5, 2, orient, 0, kPi / 2, 3, nullptr);
    const double xyz[3] = {1, 1, 1};
    int32_t cp = -1;
    // A curve finds its poles by first row and count, so the four are created in a row and the
    // first is remembered.
    for (int k = 0; k < 4; ++k) {
        Point3d q = {double(k), 0, 0};
        int32_t r = db_create_plain(DB_POLE_C_SPLINE, &q);
        if (k == 0) cp = r;
    }
    CSplineRec c{};
    c.kind = 10;
    c.pole_count = 4;
    c.first_pole = cp;
    // Links the curve to the point, which gives the reader one more kind of reference to carry
    // over.
    c.point_row = p;
    box_init(&c.box);
    box_add_xyz(&c.box, 0, 0, 0);
    db_create_with_header(DB_C_SPLINE, &c, nullptr);
    int32_t sp = -1;
    for (int k = 0; k < 4; ++k) {
        int32_t r = db_Create_Pole_S_Spline_Tmp(xyz);
        if (k == 0) sp = r;
    }
    int32_t lim = db_Create_Lim_S_Spline_Tmp(0.25, 0.75);
    db_Create_Lim_S_Spline_Tmp(1, 0);
    int32_t cont = db_Create_Cont_S_Spline_Tmp(0, 2, lim);
    int32_t ss = db_Create_S_Spline_Tmp(13, 2, 2, sp, nullptr);
    SSplineRec* sr = static_cast<SSplineRec*>(db_row(DB_S_SPLINE, ss));
    // The contour is attached by hand, as the create call has no argument for it.
    sr->contour_count = 1;
    sr->first_contour = cont;
    ElementRef members[2] = {{DB_POINT, p}, {DB_SEGMENT, s}};
    const double nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    db_Create_Set_Tmp(2, 2, members, nine, nullptr);
    ElementRef arcm = {DB_ARC, a};
    const double depths[3] = {0, 0, 1};
    db_Create_Profile_Tmp(3, 1, &arcm, depths, nullptr, nullptr, 1, 1, nullptr);
    const double o[3] = {0, 0, 0}, d[3] = {1, 0, 0}, u[3] = {0, 0, 1};
    db_Create_Text_Tmp(o, d, u, "HELLO", 2.5, nullptr);
    // A text without a string must come back with a null pointer, not with an empty string.
    db_Create_Text_Sized_Tmp(o, d, u, nullptr, 3, 4, nullptr);
    int32_t first = -1;
    for (int k = 0; k < 3; ++k) {
        const double q[3] = {double(k), 1, 0};
        int32_t r = db_Create_Point_Polyline_Tmp(q);
        if (k == 0) first = r;
    }
    db_Create_Polyline_Tmp(0, 3, first, nullptr);
    const double eight[8] = {1, 2, 3, 4, 5, 6, 7, 8}, two[2] = {9, 10}, three[3] = {0.5, 1.5, 2.5};
    db_Create_Dimension_Tmp(2, 1, 2, members, xyz, eight, two, three, 6, nullptr);
    int32_t rowsv[1] = {p};
    db_Create_Family_Tmp(DB_POINT, 1, rowsv, nullptr);
    db_Create_Group_Tmp(2, members, nullptr);
    int32_t pieces[1] = {ss};
    db_Create_Piece_Tmp(2, 1.25, 1, pieces, nullptr);
    db_Confirm_All_Tmp();
}

std::vector<unsigned char> write_model()
{
    FILE* f = std::tmpfile();
    int16_t code = 0;
    // The same arguments are used each time, so that two writes of the same model can be compared
    // byte by byte.
    EXPECT_EQ(wkf_save(f, "IGS_ZARO", "2.34", 77, 0, &code), WKF_OK);
    // The bytes are taken before the close, which deletes the temporary file.
    std::vector<unsigned char> b = stream_bytes(f);
    std::fclose(f);
    return b;
}

int read_bytes(const std::vector<unsigned char>& b, int16_t* code = nullptr)
{
    FILE* f = std::tmpfile();
    // The cut to length 0 has no data to write and simply leaves an empty file.
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
    std::rewind(f);
    int16_t c = 0;
    int rc = wkf_read_file(f, 0, code ? code : &c);
    std::fclose(f);
    return rc;
}

struct Counts {
    // Rows and confirmed rows are both kept, so that pending leftovers of a failed load show up as
    // well.
    int32_t rows[DB_TYPE_SLOTS];
    int32_t confirmed[DB_TYPE_SLOTS];
    bool operator==(const Counts& o) const
    {
        return std::memcmp(rows, o.rows, sizeof rows) == 0 && std::memcmp(confirmed, o.confirmed, sizeof confirmed) == 0;
    }
};

Counts counts()
{
    Counts c;
    // Every slot is filled, because the comparison runs over the raw arrays.
    for (int t = 0; t < DB_TYPE_SLOTS; ++t) {
        c.rows[t] = db_types[t].row_count;
        c.confirmed[t] = db_types[t].confirmed;
    }
    return c;
}

class Reader : public DbTest {
protected:
    void reopen()
    {
        // Starts over with empty tables within the same test.
        db_Free_Tables();
        db_Init_Tables();
    }
};

TEST_F(Reader, RoundTripOfEveryType)
{
    build_model();
    Counts written = counts();
    std::vector<unsigned char> file = write_model();
    reopen();
    int16_t at = 0;
    // If the read fails, the message shows the code that it passed back.
    ASSERT_EQ(read_bytes(file, &at), WKF_OK) << "section " << at;
    for (int t = 0; t < db_type_count; ++t) EXPECT_EQ(db_types[t].confirmed, written.confirmed[t]) << t;
    EXPECT_EQ(wkf_info.format_version, 212);
    EXPECT_STREQ(wkf_info.creator, "IGS_ZARO");

    const ElementHeader* h = hdr(DB_POINT, 0);
    EXPECT_STREQ(h->name, "FIRST");
    EXPECT_EQ(h->colour, 9);
    EXPECT_EQ(h->layers[0], 12);
    EXPECT_EQ(h->layers[1], 3);
    EXPECT_EQ(h->flags, 0x808u | HDR_DEPENDENT);   // a member of the Dimension
    EXPECT_EQ(rec<PointRec>(DB_POINT, 0)->z, 3.0);
    // The line runs through (0, 1) and (1, 0), so its slope is -1.
    EXPECT_EQ(rec<LineRec>(DB_LINE, 0)->k, -1.0);
    EXPECT_EQ(rec<SegmentRec>(DB_SEGMENT, 0)->length, 5.0);
    EXPECT_EQ(rec<CircleRec>(DB_CIRCLE, 0)->radius, 2.0);
    const ArcRec* a = rec<ArcRec>(DB_ARC, 0);
    EXPECT_EQ(a->attribute, 3);
    // At pi / 2 the arc ends 2 along its local y axis. The matrix turns that into z, so the end
    // lies at 5 + 2.
    EXPECT_NEAR(a->ez, 7.0, 1e-12);
    EXPECT_EQ(a->rotated, 1);
    const CSplineRec* c = rec<CSplineRec>(DB_C_SPLINE, 0);
    EXPECT_EQ(c->pole_count, 4);
    EXPECT_EQ(c->point_row, 0);
    const SSplineRec* s = rec<SSplineRec>(DB_S_SPLINE, 0);
    EXPECT_EQ(s->kind, 13);
    EXPECT_EQ(s->contour_count, 1);
    EXPECT_EQ(rec<ContRec>(DB_CONT_S_SPLINE, s->first_contour)->count, 2);
    EXPECT_EQ(rec<LimRec>(DB_LIM_S_SPLINE, 0)->v, 0.75);
    const SetRec* set = rec<SetRec>(DB_SET, 0);
    EXPECT_EQ(set->count, 2);
    EXPECT_EQ(set->members[1].type, DB_SEGMENT);
    EXPECT_EQ(set->values[8], 9.0);
    const ProfileRec* pr = rec<ProfileRec>(DB_PROFILE, 0);
    EXPECT_EQ(pr->flags & (PRF_CLOSED | PRF_ORIENT_ASKED), PRF_CLOSED | PRF_ORIENT_ASKED);
    EXPECT_EQ(pr->members[0].type, DB_ARC);
    EXPECT_EQ(pr->depth[2], 1.0);
    EXPECT_STREQ(rec<TextRec>(DB_TEXT, 0)->text, "HELLO");
    // The text runs along x with its upright along z. Their cross product points to -y, the second
    // axis taken negatively.
    EXPECT_EQ(rec<TextRec>(DB_TEXT, 0)->plane_code, -2);
    EXPECT_EQ(rec<TextRec>(DB_TEXT, 0)->height, 2.5f);
    EXPECT_EQ(rec<TextRec>(DB_TEXT, 1)->text, nullptr);
    EXPECT_EQ(rec<TextRec>(DB_TEXT, 1)->sizes[0], 4);
    EXPECT_EQ(rec<PolylineRec>(DB_POLYLINE, 0)->count, 3);
    const DimensionRec* d = rec<DimensionRec>(DB_DIMENSION, 0);
    EXPECT_EQ(d->values2[1], 10.0);
    EXPECT_EQ(d->floats[2], 2.5f);
    EXPECT_EQ(d->value8, 6);
    EXPECT_EQ(d->count, 2);
    EXPECT_EQ(rec<FamilyRec>(DB_FAMILY, 0)->member_type, DB_POINT);
    EXPECT_EQ(rec<GroupRec>(DB_GROUP, 0)->members[0].row, 0);
    EXPECT_EQ(rec<PieceRec>(DB_PIECE, 0)->value, 1.25);
    EXPECT_EQ(rec<PieceRec>(DB_PIECE, 0)->rows[0], 0);
    // The file written again is the same file.
    EXPECT_EQ(write_model(), file);
}

TEST_F(Reader, SecondLoadPointsIntoItsOwnCopy)
{
    build_model();
    std::vector<unsigned char> file = write_model();
    reopen();
    // There is no reopen between the two loads, so the second one has to append.
    ASSERT_EQ(read_bytes(file), WKF_OK);
    ASSERT_EQ(read_bytes(file), WKF_OK);
    EXPECT_EQ(confirmed(DB_SET), 2);
    const SetRec* second = rec<SetRec>(DB_SET, 1);
    EXPECT_EQ(second->members[0].row, 1);   // the second Point
    // Both loads bring the same number of headers, so the shift is half of the total.
    EXPECT_EQ(second->header, rec<SetRec>(DB_SET, 0)->header + confirmed(DB_HEADER) / 2);
    const SSplineRec* s = rec<SSplineRec>(DB_S_SPLINE, 1);
    // The first load left four poles, one contour and two trim points. The second surface
    // therefore starts at pole 4 and contour 1, and its contour at trim point 2.
    EXPECT_EQ(s->first_pole, 4);
    EXPECT_EQ(s->first_contour, 1);
    EXPECT_EQ(rec<ContRec>(DB_CONT_S_SPLINE, 1)->first_point, 2);
    EXPECT_EQ(rec<PieceRec>(DB_PIECE, 1)->rows[0], 1);
    EXPECT_EQ(rec<CSplineRec>(DB_C_SPLINE, 1)->first_pole, 4);
}

TEST_F(Reader, NoRowStaysNoRow)
{
    // The surface has no contour, so its first_contour is -1.
    db_Create_S_Spline_Tmp(1, 1, 1, 0, nullptr);
    const double p[3] = {0, 0, 0};
    db_Create_Pole_S_Spline_Tmp(p);
    db_Confirm_All_Tmp();
    std::vector<unsigned char> file = write_model();
    // With one contour already present, shifting -1 like a real row would give 0 and attach the
    // surface to this contour. The -1 must pass unshifted.
    db_Create_Cont_S_Spline_Tmp(0, 0, 0);   // rows before the load
    db_Confirm_All_Tmp();
    ASSERT_EQ(read_bytes(file), WKF_OK);
    EXPECT_EQ(rec<SSplineRec>(DB_S_SPLINE, 1)->first_contour, -1);
}

// A Profile whose Piece was deleted holds the "no row" double: the file
// reads back with it unchanged.
TEST_F(Reader, DeletedPieceReferenceReadsBack)
{
    int32_t piece = db_Create_Piece_Tmp(1, 0.0, 0, nullptr, nullptr);
    // Here the third reference holds a row number as a double.
    const double refs[6] = {0, 0, static_cast<double>(piece), 0, 0, 0};
    int32_t prf = db_Create_Profile_Tmp(20, 0, nullptr, nullptr, nullptr, refs, 0, 0, nullptr);
    db_Confirm_All_Tmp();
    db_Set_State(DB_PIECE, piece, 0);
    // Deleting the piece turns the reference into 2^32 - 1, which is -1 seen as an unsigned 32-bit
    // number.
    ASSERT_EQ(rec<ProfileRec>(DB_PROFILE, prf)->refs[2], 4294967295.0);
    std::vector<unsigned char> file = write_model();
    // These rows make the shift for the load non-zero, so a "no row" value that was shifted by
    // mistake would no longer compare equal.
    point(0, 0, 0);   // rows before the load
    db_Create_Piece_Tmp(1, 0.0, 0, nullptr, nullptr);
    db_Confirm_All_Tmp();
    ASSERT_EQ(read_bytes(file), WKF_OK);
    EXPECT_EQ(rec<ProfileRec>(DB_PROFILE, 1)->refs[2], 4294967295.0);
}

TEST_F(Reader, TrimPointsAreClampedToTheUnitSquare)
{
    db_Create_Lim_S_Spline_Tmp(-0.5, 1.5);
    db_Confirm_All_Tmp();
    std::vector<unsigned char> file = write_model();
    reopen();
    ASSERT_EQ(read_bytes(file), WKF_OK);
    // Values outside 0 to 1 are moved to the nearer end: -0.5 becomes 0 and 1.5 becomes 1.
    EXPECT_EQ(rec<LimRec>(DB_LIM_S_SPLINE, 0)->u, 0.0);
    EXPECT_EQ(rec<LimRec>(DB_LIM_S_SPLINE, 0)->v, 1.0);
}

// The scan counts every section's records; the directory and the two
// one-value sections are done at once, each loaded record by its step.
TEST_F(Reader, ProgressCountsEverySection)
{
    point(1, 2, 3);
    point(4, 5, 6);
    std::vector<unsigned char> file = write_model();
    reopen();
    ASSERT_EQ(read_bytes(file), WKF_OK);
    // The terms are the two one-value sections, the 256 directory entries, two headers and two
    // points, 262 in all. The done count must arrive at exactly this figure.
    EXPECT_EQ(progress_total, 1 + 1 + 256 + 2 + 2);
    EXPECT_EQ(progress_done, progress_total);
}

TEST_F(Reader, EveryModelRecordIsKept)
{
    double m[16];
    mat4_identity(m);
    // The array is reused for both creates. The values 5 and 6 tell the two records apart and show
    // that each kept its own copy.
    m[3] = 5;
    db_Create_Model_Tmp(m, -1, nullptr);
    m[3] = 6;
    db_Create_Model_Tmp(m, -1, nullptr);
    db_Confirm_All_Tmp();
    std::vector<unsigned char> file = write_model();
    reopen();
    ASSERT_EQ(read_bytes(file), WKF_OK);
    ASSERT_EQ(confirmed(DB_MODEL), 2);
    EXPECT_EQ(rec<ModelRec>(DB_MODEL, 0)->local[3], 5.0);
    EXPECT_EQ(rec<ModelRec>(DB_MODEL, 1)->global[3], 6.0);
}

TEST_F(Reader, TruncatedFilesLeaveTheDatabaseAsItWas)
{
    build_model();
    std::vector<unsigned char> file = write_model();
    reopen();
    // A row is present before the loads, so that undoing a failed one can be told from clearing
    // the whole table.
    point(9, 9, 9);
    Counts before = counts();
    // Tries each length from 0 up to one byte less than the full file, which puts the cut into
    // every section and field.
    for (size_t n = 0; n < file.size(); ++n) {
        std::vector<unsigned char> cut(file.begin(), file.begin() + static_cast<long>(n));
        EXPECT_NE(read_bytes(cut), WKF_OK) << n;
        // Stops at the first difference, since later lengths would be compared against a state
        // that is already wrong.
        ASSERT_TRUE(counts() == before) << n;
    }
    EXPECT_EQ(rec<PointRec>(DB_POINT, 0)->x, 9.0);
}

TEST_F(Reader, DamagedFilesAreRefused)
{
    build_model();
    std::vector<unsigned char> file = write_model();
    reopen();
    Counts before = counts();
    struct Case { const char* what; size_t at; std::vector<unsigned char> bytes; int expect; };
    // The directory entries begin at byte 104 and take 6 bytes each: a 2-byte code and a 4-byte
    // offset of the section.
    const size_t set_section = static_cast<size_t>(le32(file, 104 + 6 * DB_SET + 2));
    // Skips the 16-byte section head and the fields before the member list. At set_refs stands the
    // 2-byte member count, followed by the type code and then the row of the first member.
    const size_t set_refs = set_section + 16 + 2 + 78 + 24 + 2;
    // Each case overwrites a few bytes of a good file. In a section the length stands at 2 and the
    // record count at 6. The point section begins at 1640, right behind the directory: 104 + 256 *
    // 6.
    const Case cases[] = {
        {"first section is not the header", 0, {40, 0}, WKF_ERR_NOT_WKF},
        {"magic", 17, {'X'}, WKF_ERR_NOT_WKF},
        {"section length beyond the file", 2, {0xFF, 0xFF, 0xFF, 0x7F}, WKF_ERR_NOT_WKF},
        {"directory offset", 104 + 2, {0x10, 0, 0, 0}, WKF_ERR_READ},
        {"member row beyond its table", set_refs + 4, {0x40, 0, 0, 0}, WKF_ERR_READ},
        {"member code of no type", set_refs + 2, {0x63, 0}, WKF_ERR_CODE},
        {"member count beyond the record", set_refs, {0xFF, 0x7F}, WKF_ERR_READ},
        {"record count beyond the section", set_section + 6, {0xFF, 0xFF, 0, 0}, WKF_ERR_READ},
        {"point section count", 1640 + 6, {0xFF, 0xFF, 0xFF, 0x7F}, WKF_ERR_READ},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> bad = file;
        // The checked access throws if a position lies outside the file, instead of writing past
        // its end.
        for (size_t k = 0; k < c.bytes.size(); ++k) bad.at(c.at + k) = c.bytes[k];
        EXPECT_EQ(read_bytes(bad), c.expect) << c.what;
        EXPECT_TRUE(counts() == before) << c.what;
    }
    // A file of the fixed sections without the directory.
    std::vector<unsigned char> no_dir(file.begin(), file.begin() + 88);
    // Byte 88 is where the directory section would begin, 16 bytes before its first entry.
    EXPECT_EQ(read_bytes(no_dir), WKF_ERR_NOT_WKF);
    EXPECT_TRUE(counts() == before);
}

TEST_F(Reader, LongInfoTextsAreCut)
{
    FILE* f = std::tmpfile();
    int16_t code = 0;
    const std::string creator(200, 'C');
    ASSERT_EQ(wkf_save(f, creator.c_str(), std::string(250, '9').c_str(), 1, 0, &code), WKF_OK);
    std::vector<unsigned char> file = stream_bytes(f);
    std::fclose(f);
    ASSERT_EQ(read_bytes(file), WKF_OK);
    // The reader keeps 20 characters of each text, whatever length the file holds.
    EXPECT_EQ(std::string(wkf_info.creator), std::string(20, 'C'));
    EXPECT_EQ(std::strlen(wkf_info.creator_version), 20u);
}

// Little-endian bytes written out by hand.
struct Bytes {
    // The calls append at the end and return the object, so the fields of a record can be chained
    // in file order.
    std::vector<unsigned char> b;
    Bytes& u8(int v) { b.push_back(static_cast<unsigned char>(v)); return *this; }
    Bytes& i16(int v) { u8(v & 0xFF); return u8((v >> 8) & 0xFF); }
    Bytes& i32(int32_t v) { for (int k = 0; k < 4; ++k) u8((v >> (8 * k)) & 0xFF); return *this; }
    Bytes& f64(double d) { uint64_t v; std::memcpy(&v, &d, 8); for (int k = 0; k < 8; ++k) u8(int((v >> (8 * k)) & 0xFF)); return *this; }
    // A text is one length byte followed by its characters, without a terminator, so it can hold
    // at most 255.
    Bytes& str(const std::string& s) { u8(int(s.size())); for (char c : s) u8(c); return *this; }
    // Writes the 16-byte section head with a length of 0 and returns where it starts. The caller
    // passes that position to end once the records are written.
    size_t section(int code, int32_t count) { size_t at = b.size(); i16(code).i32(0).i32(count).i16(0).i32(1); return at; }
    // The stored length leaves out the first six bytes, which are the code and the length itself.
    void end(size_t at) { int32_t len = int32_t(b.size() - at - 6); for (int k = 0; k < 4; ++k) b[at + 2 + k] = (len >> (8 * k)) & 0xFF; }
    void put32(size_t at, int32_t v) { for (int k = 0; k < 4; ++k) b[at + k] = (v >> (8 * k)) & 0xFF; }
};

TEST_F(Reader, FormatOneHundredHeaders)
{
    Bytes f;
    size_t s = f.section(1, 1);
    f.str("GEOMETRY").str("1.00").i32(0).str("ZAROCAM").str("1.00").i32(0);
    f.end(s);
    s = f.section(2, 256);
    size_t dir = f.b.size();
    // Two types get a code, and each offset starts as -1 for no section. The real offsets are
    // patched in when their sections begin.
    for (int t = 0; t < 256; ++t) f.i16(t == 0 ? 101 : (t == 30 ? 10 : 0)).i32(-1);
    f.end(s);
    s = f.section(10, 1);
    // Entry 30 lies at 6 * 30 in the directory, with the offset behind its 2-byte code.
    f.put32(dir + 6 * 30 + 2, int32_t(s));
    size_t rl = f.b.size();
    // Reserves the record length, which is filled in after the last field.
    f.i16(0).str("OLD");
    // dependent, group mark, reserved word, colour, style, 2-bit, ignored, state
    f.u8(1).u8(0).u8(0).u8(3).u8(2).u8(1).u8(0).u8(1);
    // One bit per layer, highest bit first: 0x90 is 1001 0000, which sets layers 0 and 3. The 32
    // bytes cover 256 layers.
    for (int k = 0; k < 32; ++k) f.u8(k == 0 ? 0x90 : 0);   // layers 0 and 3
    f.i16(5);
    // The length does not count its own two bytes. It is 4 + 8 + 32 + 2 = 46, so writing the low
    // byte is enough.
    f.b[rl] = static_cast<unsigned char>(f.b.size() - rl - 2);
    f.end(s);
    s = f.section(101, 1);
    f.put32(dir + 2, int32_t(s));
    // A point record is the row of its header followed by three doubles.
    f.i32(0).f64(1).f64(2).f64(3);
    f.end(s);
    ASSERT_EQ(read_bytes(f.b), WKF_OK);
    // The old spelling of the creator is replaced by the hyphenated one.
    EXPECT_STREQ(wkf_info.creator, "ZARO-CAM");
    const ElementHeader* h = hdr(DB_POINT, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->name, "OLD");
    // The colour byte 3 is translated to 28 and also sets the attribute.
    EXPECT_EQ(h->colour, 28);
    EXPECT_EQ(h->attribute, 28);
    // The bits were read in ascending order, but the list in memory is descending.
    EXPECT_EQ(h->layers[0], 3);
    EXPECT_EQ(h->layers[1], 0);
    EXPECT_EQ(h->reserved_long, 5);
    // The last term has no byte in the old record; it is the same value that the header defaults
    // carry.
    EXPECT_EQ(h->flags, HDR_DEPENDENT | (1u << 3) | (2u << 5) | (1u << 8) | (2u << 10));
    EXPECT_EQ(rec<PointRec>(DB_POINT, 0)->y, 2.0);
}

}  // namespace

namespace {

// The fuzzer's seeds, replayed: every one is a complete model file.
TEST_F(Reader, FuzzSeedsReadBack)
{
    for (const char* name : {"empty.wkf", "points.wkf", "every_type.wkf"}) {
        std::vector<unsigned char> b =
            file_bytes(std::string(ZARO_TEST_SOURCE_DIR) + "/../fuzz/corpus/wkf_reader/" + name);
        // Even the seed without elements has bytes in it, so an empty buffer means that the seed
        // could not be used.
        ASSERT_FALSE(b.empty()) << name;
        EXPECT_EQ(read_bytes(b), WKF_OK) << name;
    }
    // The seeds pile up in the same tables, and the last one has to bring at least one surface.
    EXPECT_GT(confirmed(DB_S_SPLINE), 0);
}

// A damaged file whose section counts saturate the progress figures: the
// read ends without overflowing them.
TEST_F(Reader, SaturatedProgressCountsDoNotOverflow)
{
    std::vector<unsigned char> b =
        file_bytes(std::string(ZARO_TEST_SOURCE_DIR) + "/igesimport/modeldb/data/progress_overflow.wkf");
    ASSERT_FALSE(b.empty());
    // The load itself has to succeed, so oversized counts must not be reported as an error.
    EXPECT_EQ(read_bytes(b), WKF_OK);
}

}  // namespace
