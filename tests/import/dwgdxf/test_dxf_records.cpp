// Element records of the temporary files against bytes written out here,
// and the dimension header's text position found in them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/zaro_protocol.h"
#include "import/dwgdxf/dxf_records.h"
#include "import/dwgdxf/dxf_state.h"
#include "zarolib/v_elem.h"

namespace {

// Low byte first, written by shifts so that the expected bytes do not depend on the byte order of
// the machine running the test.
void put16(std::string* s, int v)
{
    s->push_back(static_cast<char>(v & 0xFF));
    s->push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string* s, uint32_t v)
{
    for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// binary64, little-endian.
void put_double(std::string* s, double d)
{
    // The bits are copied into an integer because shifts need one, and reading the double through
    // an integer pointer would be undefined behaviour.
    uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    for (int i = 0; i < 8; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A record of fixed size: 2 bytes of type, 176 of value with x, y and z at the front, and 44 of
// attributes, 222 in all. The attributes are filled with a non-zero byte, so a reader that lands
// among them does not find zeros.
std::string value_record(int type, double x, double y, double z)
{
    std::string s;
    put16(&s, type);
    put_double(&s, x);
    put_double(&s, y);
    put_double(&s, z);
    s.append(176 - 24, '\0');
    s.append(44, '\x11');
    return s;
}

// A polyline record varies in length: type, a 32-bit count, 24 bytes for each point, then the 44
// attribute bytes. The count stated and the points written are separate arguments so that a test
// can make them disagree.
std::string polyline_record(uint32_t points, uint32_t written)
{
    std::string s;
    put16(&s, 20);
    put32(&s, points);
    for (uint32_t i = 0; i < written; ++i)
        for (int k = 0; k < 3; ++k) put_double(&s, 100.0 + i);
    s.append(44, '\x22');
    return s;
}

// std::tmpfile opens in binary update mode, so the bytes are stored untranslated. The rewind puts
// reading at the first byte and is also what C requires between writing and reading one stream.
FILE* file_of(const std::string& bytes)
{
    FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

// Records of the bytes given, from their start.
DXF_RECORD_FILE records_of(const std::string& bytes)
{
    // The initialiser goes by position, so it must follow any change in the order of the fields of
    // DXF_RECORD_FILE; two fields of like type changing places would still compile. The byte count
    // tells the reader where the records end.
    return DXF_RECORD_FILE{file_of(bytes), true, static_cast<long>(bytes.size()), 0, nullptr, 0, true};
}

// A fresh file of records to write into.
DXF_RECORD_FILE fresh()
{
    // The record file is zeroed before dxf_records_begin sees it. The check is an EXPECT because
    // an ASSERT returns without a value and does not compile in a function that returns one.
    DXF_RECORD_FILE r{};
    EXPECT_TRUE(dxf_records_begin(&r));
    return r;
}

TEST(DxfRecords, FirstTextGivesTheTextPosition)
{
    // To reach the first text the search must step over a fixed record of 222 bytes and a polyline
    // of 2 + 4 + 2 x 24 + 44 = 98, which puts it at byte 320. The second text, at (7,7,7), must
    // not replace it.
    const std::string bytes = value_record(2, 9, 9, 9) + polyline_record(2, 2) + value_record(14, 1.5, -2, 3) +
                              value_record(14, 7, 7, 7);
    DXF_RECORD_FILE f = records_of(bytes);
    V_POINT p{0, 0, 0};
    ASSERT_TRUE(dxf_record_find_text(&f, &p));
    EXPECT_EQ(p.x, 1.5);
    EXPECT_EQ(p.y, -2.0);
    EXPECT_EQ(p.z, 3.0);
    dxf_records_release(&f);
}

TEST(DxfRecords, DamagedOrTextlessFilesGiveNoPosition)
{
    // In the two polyline cases a valid text follows, but it must not be found, since a false
    // count leaves no way to know where the next record starts. The last case keeps 20 bytes: the
    // type, x, y and just 2 bytes of z.
    const std::string cases[] = {
        "",
        value_record(2, 1, 1, 1) + value_record(4, 2, 2, 2),
        polyline_record(1000000000u, 1) + value_record(14, 1, 1, 1),  // count past the end
        polyline_record(0x80000000u, 0) + value_record(14, 1, 1, 1),  // negative count
        value_record(14, 1, 1, 1).substr(0, 20),                      // cut inside the value
    };
    for (const std::string& bytes : cases) {
        DXF_RECORD_FILE f = records_of(bytes);
        V_POINT p{5, 5, 5};
        EXPECT_FALSE(dxf_record_find_text(&f, &p));
        // A failed search must leave the caller's point as it was, which is why it starts at 5 and
        // not at zero.
        EXPECT_EQ(p.x, 5.0);
        dxf_records_release(&f);
    }
}

TEST(DxfRecords, DimHeaderTakesThePositionAndRewindsTheFile)
{
    // The header and its record file belong to the global dxf state that zaro_in_get_dim_header
    // reads, so the test sets up both before the call.
    std::memset(&dxf.dim_header, 0, sizeof dxf.dim_header);
    dxf.dim_header.kind = ZARO_DIM_RADIUS;
    dxf.dim_header.value = 4.0;
    dxf.dim_file = records_of(value_record(5, 0, 0, 0) + value_record(14, 10, 20, 30));
    ZARO_DIM_HEADER h;
    // Filled with a pattern so that a field the call fails to set cannot pass for a correct one.
    std::memset(&h, 0xEE, sizeof h);
    zaro_in_get_dim_header(&h);
    EXPECT_EQ(h.kind, ZARO_DIM_RADIUS);
    EXPECT_EQ(h.value, 4.0);
    EXPECT_EQ(h.text_position.x, 10.0);
    EXPECT_EQ(h.text_position.z, 30.0);
    // The search for the text moves through the same file from which the dimension's elements are
    // read, so the stream and the recorded position must both return to the start, or those reads
    // would begin past the first records.
    EXPECT_EQ(std::ftell(dxf.dim_file.stream), 0);
    EXPECT_EQ(dxf.dim_file.at, 0);

    // Without a text the header keeps the position it has (the dimension's
    // conversion starts it at zeros).
    dxf_records_release(&dxf.dim_file);
    dxf.dim_file = records_of(value_record(2, 1, 1, 1));
    zaro_in_get_dim_header(&h);
    EXPECT_EQ(h.text_position.y, 20.0);
    EXPECT_EQ(std::ftell(dxf.dim_file.stream), 0);
    dxf_records_release(&dxf.dim_file);
}

}  // namespace

namespace {

V_ELEMENT text_element(const char16_t* s)
{
    V_ELEMENT e;
    e.type = V_ELEM_TEXT;
    // The value is cleared before the fields are set, because the text record test compares all
    // its bytes, including those no field here fills.
    std::memset(e.value, 0, sizeof e.value);
    e.text.point = V_POINT{1, 2, 3};
    e.text.normal = V_VECTOR{0, 0, 1};
    e.text.dir = V_VECTOR{1, 0, 0};
    e.text.height = 2.5;
    e.text.width = 1.25;
    e.text.oblique = 0.5;
    e.text.halign = 2;
    e.text.valign = 3;
    const size_t n = std::char_traits<char16_t>::length(s) + 1;
    // The string comes from malloc since whoever ends up owning it releases it with free. A
    // successful dxf_record_write takes it over and clears the pointer; after a read it belongs to
    // the reader.
    e.text.text = static_cast<char16_t*>(std::malloc(n * sizeof(char16_t)));
    std::memcpy(e.text.text, s, n * sizeof(char16_t));
    return e;
}

ZARO_ELEMENT_ATTR attr_of(uint32_t flags)
{
    ZARO_ELEMENT_ATTR a;
    // Clearing the whole structure also zeroes the three bytes between the layers and the number,
    // which are part of the record. The first and last layer bytes are set so that a shift at
    // either end of the 32 shows.
    std::memset(&a, 0, sizeof a);
    a.flags = flags;
    a.colour = 9;
    a.layers[0] = 0x02;
    a.layers[31] = 0x80;
    a.number = 77;
    return a;
}

TEST(DxfRecords, ATextRecordHoldsItsFieldsAndAKeyToItsString)
{
    DXF_RECORD_FILE f = fresh();
    V_ELEMENT e = text_element(u"Hi");
    const ZARO_ELEMENT_ATTR a = attr_of(0x0100000E);
    ASSERT_TRUE(dxf_record_write(&f, &e, &a));
    EXPECT_EQ(e.text.text, nullptr);  // the string now waits in the table
    // The table of waiting strings is shared by all record files and the count is absolute, so
    // this holds only if no earlier test has left a string in it.
    EXPECT_EQ(dxf_pending_count(), 1u);

    // The offsets in the comments below count from the end of the two type bytes: nine doubles
    // fill 0 to 71, the seven after the gap fill 80 to 135, and the value ends at 176. The string
    // itself is not in the record, just its 32-bit key at 164.
    std::string want;
    put16(&want, 14);
    for (double d : {1.0, 2.0, 3.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0}) put_double(&want, d);
    want.append(8, '\0');  // 72: reserved, 74: unused
    for (double d : {2.5, 1.25, 0.0, 0.0, 0.5, 0.0, 0.0}) put_double(&want, d);
    want.append(18, '\0');  // 136 to 153
    put16(&want, 2);
    put16(&want, 3);
    want.append(6, '\0');  // 158 to 163
    put32(&want, 1);       // 164: the first key
    want.append(8, '\0');
    // The 44 attribute bytes: flags 4, colour 1, layers 32, padding 3, number 4.
    put32(&want, 0x0100000E);
    want.push_back(9);
    want.push_back(2);
    want.append(30, '\0');
    want.push_back(static_cast<char>(0x80));
    want.append(3, '\0');
    put32(&want, 77);
    // A small aggregate's records stay in memory.
    ASSERT_FALSE(f.in_file);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.mem), static_cast<size_t>(f.end)), want);
    // Writing leaves the position behind the last record, so reading needs a rewind first.
    dxf_records_rewind(&f);

    // Read back, the string is handed over and the table forgets it.
    V_ELEMENT back;
    ZARO_ELEMENT_ATTR b;
    ASSERT_EQ(dxf_record_read(&f, &back, &b), DXF_RECORD_READ);
    EXPECT_EQ(back.type, V_ELEM_TEXT);
    EXPECT_EQ(std::u16string(back.text.text), u"Hi");
    EXPECT_EQ(back.text.halign, 2);
    EXPECT_EQ(back.text.height, 2.5);
    EXPECT_EQ(b.flags, a.flags);
    EXPECT_EQ(b.colour, a.colour);
    EXPECT_EQ(std::memcmp(b.layers, a.layers, sizeof a.layers), 0);
    EXPECT_EQ(b.number, a.number);
    EXPECT_EQ(dxf_pending_count(), 0u);
    std::free(back.text.text);
    EXPECT_EQ(dxf_record_read(&f, &back, &b), DXF_RECORD_END);
    // Written over by the next aggregate: only its records are read.
    ASSERT_TRUE(dxf_records_begin(&f));
    V_ELEMENT point;
    point.type = V_ELEM_POINT;
    point.point = V_POINT{7, 8, 9};
    ASSERT_TRUE(dxf_record_write(&f, &point, &a));
    dxf_records_rewind(&f);
    ASSERT_EQ(dxf_record_read(&f, &back, &b), DXF_RECORD_READ);
    EXPECT_EQ(back.type, V_ELEM_POINT);
    EXPECT_EQ(back.point.z, 9.0);
    EXPECT_EQ(dxf_record_read(&f, &back, &b), DXF_RECORD_END);
    dxf_records_release(&f);
}

TEST(DxfRecords, EveryTypeReadsBackAsWritten)
{
    DXF_RECORD_FILE f = fresh();
    const ZARO_ELEMENT_ATTR a = attr_of(0x01000014);
    V_ELEMENT point, segm, circle, arc, poly, spline;
    point.type = V_ELEM_POINT;
    point.point = V_POINT{1, 2, 3};
    segm.type = V_ELEM_SEGM;
    segm.segm = V_SEGM{{1, 2, 3}, {4, 5, 6}};
    circle.type = V_ELEM_CIRCLE;
    circle.circle = V_CIRCLE{{1, 2, 3}, 4, {0, 0, 1}};
    arc.type = V_ELEM_ARC;
    arc.arc = V_ARC{{0, 0, 0}, 1, {0, 0, -1}, {1, 0, 0}, {0, -1, 0}};
    // A closed polyline comes back open, its first point again at its end.
    poly.type = V_ELEM_POLYLINE;
    // Three corners go in as a closed polyline and four points must come back, since the record
    // has no closed mark and the closing side survives only as a repeated first point.
    List<V_POINT> pts(10);
    pts.append(V_POINT{0, 0, 0});
    pts.append(V_POINT{1, 0, 0});
    pts.append(V_POINT{1, 1, 0});
    ASSERT_TRUE(poly.polyline.create(&pts, 1));
    spline.type = V_ELEM_SPLINE;
    // Order 2 with 2 control points needs 2 + 2 = 4 knots, and there is one weight for each
    // control point.
    spline.spline.init_db(2, 4, 2, 4, 2);
    const double knots[] = {0, 0, 1, 1}, weights[] = {1, 0.5};
    const V_POINT cpts[] = {{0, 0, 0}, {1, 2, 3}};
    // Putting at next_free appends. These lists count from 1, so next_free is always one more than
    // the number of entries.
    for (double k : knots) VLST_put(&spline.spline.knots, spline.spline.knots.next_free, &k);
    for (int i = 0; i < 2; ++i) {
        VLST_put(&spline.spline.cpts, spline.spline.cpts.next_free, &cpts[i]);
        VLST_put(&spline.spline.weights, spline.spline.weights.next_free, &weights[i]);
    }
    for (V_ELEMENT* e : {&point, &segm, &circle, &arc, &poly, &spline}) ASSERT_TRUE(dxf_record_write(&f, e, &a));
    dxf_records_rewind(&f);

    V_ELEMENT e[6];
    ZARO_ELEMENT_ATTR b;
    for (V_ELEMENT& x : e) ASSERT_EQ(dxf_record_read(&f, &x, &b), DXF_RECORD_READ);
    EXPECT_EQ(dxf_record_read(&f, &e[0], &b), DXF_RECORD_END);
    // The values are compared as raw bytes, so the doubles must come back bit for bit and not
    // merely close.
    EXPECT_EQ(std::memcmp(&e[0].point, &point.point, sizeof point.point), 0);
    EXPECT_EQ(std::memcmp(&e[1].segm, &segm.segm, sizeof segm.segm), 0);
    EXPECT_EQ(std::memcmp(&e[2].circle, &circle.circle, sizeof circle.circle), 0);
    EXPECT_EQ(std::memcmp(&e[3].arc, &arc.arc, sizeof arc.arc), 0);
    ASSERT_EQ(e[4].type, V_ELEM_POLYLINE);
    EXPECT_EQ(e[4].polyline.closed, 0);
    ASSERT_EQ(e[4].polyline.count(), 4u);
    V_POINT last;
    // Index 4 is the last point, as the list counts from 1; it must equal the first corner,
    // (0,0,0).
    e[4].polyline.points->get(4, last);
    EXPECT_EQ(last.x, 0.0);
    EXPECT_EQ(last.y, 0.0);
    const Spline& s = e[5].spline;
    ASSERT_EQ(e[5].type, V_ELEM_SPLINE);
    EXPECT_EQ(s.order, 2);
    EXPECT_EQ(s.flags, 4);
    // One past the last entry: 2 control points give 3, 4 knots give 5 and 2 weights give 3.
    ASSERT_EQ(s.cpts.next_free, 3u);
    ASSERT_EQ(s.knots.next_free, 5u);
    ASSERT_EQ(s.weights.next_free, 3u);
    Spline& t = e[5].spline;
    V_POINT c;
    double w = 0, k = 0;
    // Later entries are read, not the first, so that a reader repeating one value would be caught:
    // the second point has z 3, the second weight is 0.5 and the third knot is 1.
    ASSERT_TRUE(VLST_get(&t.cpts, 2, &c));
    ASSERT_TRUE(VLST_get(&t.weights, 2, &w));
    ASSERT_TRUE(VLST_get(&t.knots, 3, &k));
    EXPECT_EQ(c.z, 3.0);
    EXPECT_EQ(w, 0.5);
    EXPECT_EQ(k, 1.0);
    dxf_records_release(&f);
}

TEST(DxfRecords, ALargeAggregateMovesToTheFileAndReadsBackInOrder)
{
    DXF_RECORD_FILE f = fresh();
    const ZARO_ELEMENT_ATTR a = attr_of(0);
    constexpr int kRecords = 3000;  // 3000 x 222 bytes, past what memory keeps
    for (int i = 0; i < kRecords; ++i) {
        // The x coordinate carries the record's number and the string its parity, so the loop
        // below notices both records out of order and a key that leads to the wrong string.
        V_ELEMENT e = text_element(i % 2 ? u"odd" : u"even");
        e.text.point.x = i;
        ASSERT_TRUE(dxf_record_write(&f, &e, &a));
    }
    EXPECT_TRUE(f.in_file);
    // 666000 bytes in all: the end counts the records written while they were still in memory as
    // well as those that went to the file.
    EXPECT_EQ(f.end, 222L * kRecords);
    dxf_records_rewind(&f);
    for (int i = 0; i < kRecords; ++i) {
        V_ELEMENT e;
        ZARO_ELEMENT_ATTR b;
        ASSERT_EQ(dxf_record_read(&f, &e, &b), DXF_RECORD_READ) << i;
        EXPECT_EQ(e.text.point.x, i);
        EXPECT_EQ(std::u16string(e.text.text), i % 2 ? u"odd" : u"even");
        std::free(e.text.text);
    }
    V_ELEMENT e;
    ZARO_ELEMENT_ATTR b;
    EXPECT_EQ(dxf_record_read(&f, &e, &b), DXF_RECORD_END);
    dxf_records_release(&f);
}

TEST(DxfRecords, StringsNeverReadAreFreedAtTheEnd)
{
    DXF_RECORD_FILE f = fresh();
    const ZARO_ELEMENT_ATTR a = attr_of(0);
    for (int i = 0; i < 3; ++i) {
        V_ELEMENT e = text_element(u"left behind");
        ASSERT_TRUE(dxf_record_write(&f, &e, &a));
    }
    // Releasing the record file does not touch the strings, which wait in the shared table until
    // they are read or freed together.
    dxf_records_release(&f);
    EXPECT_EQ(dxf_pending_count(), 3u);
    dxf_pending_free_all();  // the leak check proves them freed
    EXPECT_EQ(dxf_pending_count(), 0u);
}

TEST(DxfRecords, DamagedSplineAndTypeRecordsAreRefused)
{
    // The spline record is 18 bytes long, but its first count claims 1000000 points, which would
    // need 24 million bytes. The unknown type has 300 bytes behind it, more than a fixed record
    // needs, so it must be refused for its type and not for being short.
    std::string huge;
    put16(&huge, 19);
    put16(&huge, 4);
    put16(&huge, 0);
    for (uint32_t n : {1000000u, 4u, 0u}) put32(&huge, n);  // far more points than bytes
    std::string unknown;
    put16(&unknown, 77);
    unknown.append(300, '\0');
    for (const std::string& bytes : {huge, unknown}) {
        DXF_RECORD_FILE f = records_of(bytes);
        V_ELEMENT e;
        ZARO_ELEMENT_ATTR a;
        EXPECT_EQ(dxf_record_read(&f, &e, &a), DXF_RECORD_DAMAGED);
        // The failed read may have moved the position, so the text search is started again from
        // the first record; it must stop at the same damage.
        dxf_records_rewind(&f);
        V_POINT p;
        EXPECT_FALSE(dxf_record_find_text(&f, &p));
        dxf_records_release(&f);
    }
}

}  // namespace
