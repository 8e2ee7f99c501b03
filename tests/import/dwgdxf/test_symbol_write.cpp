// The symbol-file writer, byte by byte against files written out here: the
// header, every element kind, the numbering across files, the refusals and
// the attribute records of the close.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "import/dwgdxf/symbol.h"
#include "zarolib/valloc.h"
#include "test_symbol_bytes.h"

namespace {

using namespace symbol_bytes;

class SymbolWrite : public ::testing::Test {
protected:
    // The expected date lines are fixed texts in UTC. tzset() makes the C library take up the new
    // TZ, otherwise the machine's own zone would shift the hours.
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        path_ = temp_path("out.SYM");
    }
    // The open file is state of the module, not of the fixture. Closing it here keeps a test that
    // stopped early at an ASSERT from leaving its file open for the next one.
    void TearDown() override { symbol_close(); }

    // Opens the file with an empty header (times 0, count 0).
    void open_empty()
    {
        SymbolHeader h{};
        ASSERT_EQ(symbol_open(path_.c_str(), &h, SYMBOL_MODE_WRITE), 1);
    }
    // Closes first, because the close writes the pending attribute records and the file is
    // complete only then. The check is an EXPECT since gtest's ASSERT macros need a function that
    // returns void.
    std::string written()
    {
        EXPECT_EQ(symbol_close(), 1);
        return read_file(path_);
    }
    // What open_empty() puts in the file before any element. Time 0 shows up twice: as the date
    // text in the two lines and as the zero words after the text part.
    static std::string empty_header()
    {
        HeaderLines h;
        h.date1 = h.date2 = "Thu Jan  1 00:00:00 1970";
        return header15(h, 0, 0);
    }

    std::string path_;
};

// Sets one bit per layer: layer l is bit l % 8 of byte l / 8, so 5 gives 0x20 in byte 0 and 10
// gives 0x04 in byte 1. The number stays 0, which makes the writer assign the next free one and
// store it back.
SymbolElementAttr attr_on(std::initializer_list<int> layers, int colour = 0, uint32_t flags = 0)
{
    SymbolElementAttr a{};
    a.colour = static_cast<uint8_t>(colour);
    a.flags = flags;
    for (int l : layers) a.layers[l / 8] |= static_cast<uint8_t>(1u << (l % 8));
    return a;
}

TEST_F(SymbolWrite, EmptyHeaderIsNineteenLinesTheEpochAndEightZeroBytes)
{
    SymbolHeader h{};
    // No element follows, yet the file says 3: the count is taken from the caller's header and not
    // from what gets written.
    h.elements = 3;
    ASSERT_EQ(symbol_open(path_.c_str(), &h, SYMBOL_MODE_WRITE), 1);
    const std::string expected =
        "ZARO-CAD 1.5\n"
        "Created by : \n"
        "Date       : Thu Jan  1 00:00:00 1970\n"
        "Modified by: \n"
        "Date       : Thu Jan  1 00:00:00 1970\n"
        "Title      : \n"
        "Revision   : 0\n"
        "N.Elements : 3\n"
        "Comment    : \n"
        "\n\n\n\n\n\n\n\n\n\n"
        "\x1a" + std::string(8, '\0');
    const std::string got = written();
    EXPECT_EQ(got, expected) << first_difference(got, expected);
}

TEST_F(SymbolWrite, HeaderTextsInTheAnsiCodePage)
{
    SymbolHeader h{};
    h.created = 1000000000;
    h.modified = 2147483647;
    // copy() writes no terminator; the zeros of h{} end these texts.
    std::u16string(u"Ann \u00e9").copy(h.created_by, 20);
    std::u16string(u"Bob").copy(h.modified_by, 20);
    // A line feed would end the line early and shift every line after it.
    std::u16string(u"two\nlines").copy(h.title, 20);
    // The euro sign becomes the single byte 0x80 and the accented letter above 0xE9, so one
    // character stays one byte in the file.
    std::u16string(u"a \u20ac sign").copy(h.comment, 160);
    h.revision = -5;
    h.elements = 123456;
    std::u16string long_line(300, u'x');
    std::u16string second = u"free";
    // The header holds bare pointers to these lines, so both strings have to outlive symbol_open.
    // The entries left null come out as empty lines.
    h.free_lines[0] = &long_line[0];
    h.free_lines[3] = &second[0];
    ASSERT_EQ(symbol_open(path_.c_str(), &h, SYMBOL_MODE_WRITE), 1);

    HeaderLines e;
    e.created_by = "Ann \xe9";
    e.date1 = "Sun Sep  9 01:46:40 2001";
    e.modified_by = "Bob";
    e.date2 = "Tue Jan 19 03:14:07 2038";
    e.title = "two lines";
    e.revision = "-5";
    e.elements = "123456";
    e.comment = "a \x80 sign";
    // The 300 characters are cut to 255.
    e.free_lines[0] = std::string(255, 'x');
    e.free_lines[3] = "free";
    const std::string expected = header15(e, 1000000000u, 2147483647u);
    const std::string got = written();
    EXPECT_EQ(got, expected) << first_difference(got, expected);
}

TEST_F(SymbolWrite, PointOnLayersZeroAndFiveIsFortySevenBytes)
{
    open_empty();
    SymbolElement e;
    e.kind = SYMBOL_KIND_POINT;
    e.geometry.point = {1.5, -2.0, 3.25};
    // Style 2, arrows 1 and 2; bits 24-31 are not written.
    SymbolElementAttr a = attr_on({0, 5}, 3, 0xAB210201u);
    // Read before the write, which moves the counter on. The counter is shared by all tests of the
    // process, so no fixed number could be expected here.
    const uint16_t number = symbol_next_number();
    ASSERT_EQ(symbol_write_element(&e, &a), SYMBOL_WRITTEN);
    EXPECT_EQ(a.number, number);

    Bytes r;
    // Kind, total length, number, colour, style and two arrows, a zero word, -1 in 16 bits, a zero
    // byte, the layer count and then one byte per layer. That is 21 bytes plus 2 layers, and three
    // doubles bring it to 47.
    r.u8(1).u32(47).u32(number).u8(3).u8(2).u8(1).u8(2).u32(0).u8(255).u8(255).u8(0).u8(2).u8(0).u8(5);
    r.f64s({1.5, -2.0, 3.25});
    ASSERT_EQ(r.size(), 47u);
    const std::string expected = empty_header() + r.s;
    const std::string got = written();
    EXPECT_EQ(got, expected) << first_difference(got, expected);
}

// Each simple kind on no layer: 21 bytes, then its values in the file's order.
TEST_F(SymbolWrite, EverySimpleKindInTheFilesOrder)
{
    struct Case {
        int16_t kind;
        // Lambdas without captures convert to this plain function pointer, so each table row can
        // fill its own member of the geometry.
        void (*fill)(SymbolGeometry*);
        std::vector<double> values;
    };
    const Case cases[] = {
        {SYMBOL_KIND_POINT, [](SymbolGeometry* g) { g->point = {1, 2, 3}; }, {1, 2, 3}},
        {SYMBOL_KIND_SEGMENT, [](SymbolGeometry* g) { g->segm = {{1, 2, 3}, {4, 5, 6}}; },
         {1, 2, 3, 4, 5, 6}},
        {SYMBOL_KIND_LINE, [](SymbolGeometry* g) { g->line = {{1, 2, 3}, {0, 1, 0}}; }, {1, 2, 3, 0, 1, 0}},
        // V_CIRCLE keeps the radius before the normal; the file after it.
        {SYMBOL_KIND_CIRCLE, [](SymbolGeometry* g) { g->circle = {{1, 2, 3}, 7.5, {0, 0, 1}}; },
         {1, 2, 3, 0, 0, 1, 7.5}},
        {SYMBOL_KIND_ARC,
         [](SymbolGeometry* g) { g->arc = {{1, 2, 3}, 2.5, {0, 0, -1}, {3.5, 2, 3}, {1, 4.5, 3}}; },
         {1, 2, 3, 0, 0, -1, 3.5, 2, 3, 1, 4.5, 3, 2.5}},
        {SYMBOL_KIND_ELLIPSE,
         [](SymbolGeometry* g) { g->ellipse = {{1, 2, 3}, {1, 0, 0}, {0, 1, 0}, 4, 2}; },
         {1, 2, 3, 1, 0, 0, 0, 1, 0, 4, 2}},
        // V_ELLIPTICALARC keeps the semi-axes before the end points; the file after them.
        {SYMBOL_KIND_ELLIPTICAL_ARC,
         [](SymbolGeometry* g) { g->elliptical_arc = {{1, 2, 3}, {1, 0, 0}, {0, 1, 0}, 4, 2, {5, 2, 3}, {1, 4, 3}}; },
         {1, 2, 3, 1, 0, 0, 0, 1, 0, 5, 2, 3, 1, 4, 3, 4, 2}},
    };
    open_empty();
    std::string expected = empty_header();
    for (const Case& c : cases) {
        SymbolElement e;
        e.kind = c.kind;
        c.fill(&e.geometry);
        // The flags carry the kind in their low bits, yet style and arrows are expected as 0:
        // those bits must not reach the record.
        SymbolElementAttr a = attr_on({}, 9, static_cast<uint32_t>(c.kind));
        ASSERT_EQ(symbol_write_element(&e, &a), SYMBOL_WRITTEN) << c.kind;
        Bytes body = prefix15(a.number, 9, 0, 0, 0, -1, {});
        for (double v : c.values) body.f64(v);
        // The 5 bytes are the kind and the 32-bit length, which are not part of body. A circle has
        // seven values, so its record takes 21 + 56 = 77 bytes.
        ASSERT_EQ(body.size() + 5, 21 + 8 * c.values.size());
        expected += record(c.kind, body);
    }
    const std::string got = written();
    EXPECT_EQ(got, expected) << first_difference(got, expected);
}

TEST_F(SymbolWrite, TextRecordCarriesEveryFieldAndAtMost255Characters)
{
    open_empty();
    std::u16string long_text(300, u'a');
    // Each character differs from the others and needs both of its bytes, so a wrong cut or a lost
    // high byte shows. The last one kept is 0x100 + 254 = 0x1FE.
    for (size_t i = 0; i < long_text.size(); ++i) long_text[i] = static_cast<char16_t>(0x100 + i);
    std::u16string short_text = u"Hi";
    std::string expected = empty_header();
    // The cast gives all three entries one type, without which the list could not be deduced. The
    // null entry stands for an element with no text, written with length 0.
    for (std::u16string* t : {&long_text, &short_text, static_cast<std::u16string*>(nullptr)}) {
        SymbolElement e;
        e.kind = SYMBOL_KIND_TEXT;
        SymbolText& x = e.geometry.text;
        // Nearly every field gets a value of its own, so two fields swapped in the record would
        // show up in the comparison.
        x.point = {1, 2, 3};
        x.normal = {0, 0, 1};
        x.dir = {1, 0, 0};
        x.reserved72 = 72;
        x.height = 2.5;
        x.width = 1.75;
        x.angle = 0.5;
        x.angle2 = 0.25;
        x.oblique = 0.125;
        x.reserved120 = 120;
        x.reserved128 = 128;
        x.reserved152 = 152;
        x.halign = 1;
        x.valign = 3;
        x.reserved158 = 158;
        x.reserved160 = -160;
        x.text = t ? &(*t)[0] : nullptr;
        x.reserved168 = 168;  // has no place in the record
        SymbolElementAttr a = attr_on({1});
        ASSERT_EQ(symbol_write_element(&e, &a), SYMBOL_WRITTEN);
        Bytes body = prefix15(a.number, 0, 0, 0, 0, -1, {1});
        body.f64s({1, 2, 3, 0, 0, 1, 1, 0, 0, 2.5, 1.75, 0.5, 0.25, 0.125, 120, 128});
        // The small fields follow all the doubles, out of their order in memory: reserved72 comes
        // first here and reserved152 shrinks to one byte at the end.
        body.u16(72).u16(1).u16(3).u16(158).u16(-160).u8(152);
        const std::u16string kept = t ? t->substr(0, 255) : u"";
        body.s16(kept);
        // 16 doubles, five 16-bit values, one byte and the one-byte text length make 128 + 10 + 1
        // + 1 = 140. That length byte is why at most 255 characters fit.
        ASSERT_EQ(body.size() + 5, 21 + 1 + 140 + 2 * kept.size());
        expected += record(SYMBOL_KIND_TEXT, body);
    }
    const std::string got = written();
    EXPECT_EQ(got, expected) << first_difference(got, expected);
}

TEST_F(SymbolWrite, SplineRecordHoldsFlagsBeforeOrderThenCountsAndLists)
{
    open_empty();
    const List<V_POINT> cp = point_list(4, 10);
    const List<double> knots = real_list({0, 0, 0, 0, 1, 1, 1, 1});
    const List<double> weights = real_list({1, 0.5, 0.5, 1});
    std::string expected = empty_header();
    for (bool rational : {true, false}) {
        SymbolElement e;
        e.kind = SYMBOL_KIND_SPLINE;
        // first: the order, second: the flags.
        ASSERT_EQ(e.spline.create(&cp, &knots, rational ? &weights : nullptr, 4, 8), 1);
        SymbolElementAttr a = attr_on({2});
        ASSERT_EQ(symbol_write_element(&e, &a), SYMBOL_WRITTEN);
        const int w = rational ? 4 : 0;
        Bytes body = prefix15(a.number, 0, 0, 0, 0, -1, {2});
        // Flags, order, then the numbers of points, knots and weights. Without weights the last
        // count is 0 and the third list is absent, so a reader must go by the count.
        body.u16(8).u16(4).u16(4).u16(8).u16(w);
        for (int i = 0; i < 4; ++i) body.f64s({10.0 + i, 10.0 - i, 0.5 * i});
        body.f64s({0, 0, 0, 0, 1, 1, 1, 1});
        if (rational) body.f64s({1, 0.5, 0.5, 1});
        // With weights this is 21 + 1 + 10 + 96 + 64 + 32 = 224 bytes, without them 192.
        ASSERT_EQ(body.size() + 5, 21 + 1 + 10 + 24 * 4 + 8 * 8 + 8 * w);
        expected += record(SYMBOL_KIND_SPLINE, body);
    }
    const std::string got = written();
    EXPECT_EQ(got, expected) << first_difference(got, expected);
}

TEST_F(SymbolWrite, PolylineOfFourPointsOnOneLayerIs122Bytes)
{
    open_empty();
    const List<V_POINT> pts = point_list(4, 1);
    SymbolElement e;
    e.kind = SYMBOL_KIND_POLYLINE;
    ASSERT_EQ(e.polyline.create(&pts, 1), 1);
    SymbolElementAttr a = attr_on({7}, 4);
    ASSERT_EQ(symbol_write_element(&e, &a), SYMBOL_WRITTEN);
    Bytes r;
    r.u8(20).u32(122).u32(a.number).u8(4).u8(0).u8(0).u8(0).u32(0).u16(-1).u8(0).u8(1).u8(7);
    // The closed flag and the point count take 16 bits each, so the length is 21 + 1 + 4 + 4 * 24
    // = 122.
    r.u16(1).u16(4);
    for (int i = 0; i < 4; ++i) r.f64s({1.0 + i, 1.0 - i, 0.5 * i});
    ASSERT_EQ(r.size(), 122u);
    const std::string expected = empty_header() + r.s;
    const std::string got = written();
    EXPECT_EQ(got, expected) << first_difference(got, expected);
}

TEST_F(SymbolWrite, AllLayersWriteTheFirst255)
{
    open_empty();
    SymbolElement e;
    e.kind = SYMBOL_KIND_POINT;
    SymbolElementAttr a{};
    std::memset(a.layers, 0xFF, sizeof a.layers);
    ASSERT_EQ(symbol_write_element(&e, &a), SYMBOL_WRITTEN);
    std::vector<int> first255;
    // The record counts its layers in one byte, so no more than 255 can be listed. The writer
    // keeps the lowest ones, 0 to 254.
    for (int l = 0; l < 255; ++l) first255.push_back(l);
    Bytes body = prefix15(a.number, 0, 0, 0, 0, -1, first255);
    body.f64s({0, 0, 0});
    const std::string expected = empty_header() + record(1, body);
    const std::string got = written();
    EXPECT_EQ(got, expected) << first_difference(got, expected);
}

TEST_F(SymbolWrite, NumbersRunOnAcrossFilesAndRefusalsChangeNothing)
{
    open_empty();
    SymbolElement e;
    e.kind = SYMBOL_KIND_POINT;
    const uint16_t first = symbol_next_number();
    SymbolElementAttr a{};
    ASSERT_EQ(symbol_write_element(&e, &a), SYMBOL_WRITTEN);
    EXPECT_EQ(a.number, first);
    // A number above the counter stays and moves the counter past it.
    SymbolElementAttr b{};
    b.number = static_cast<uint16_t>(first + 5);
    ASSERT_EQ(symbol_write_element(&e, &b), SYMBOL_WRITTEN);
    EXPECT_EQ(b.number, first + 5);
    EXPECT_EQ(symbol_next_number(), first + 6);

    SymbolElementAttr used{};
    // No element here was given first + 2, but the counter has already passed it. A number counts
    // as used when it lies below the counter, even if it was skipped.
    used.number = static_cast<uint16_t>(first + 2);
    EXPECT_EQ(symbol_write_element(&e, &used), SYMBOL_NUMBER_USED);
    EXPECT_EQ(used.number, first + 2);
    SymbolElement aggregate;
    aggregate.kind = 15;
    SymbolElementAttr c{};
    EXPECT_EQ(symbol_write_element(&aggregate, &c), SYMBOL_NOT_WRITTEN);
    // A refused kind takes no number: the attribute keeps its 0 and the counter stays, so refusals
    // make no gaps in the numbering.
    EXPECT_EQ(c.number, 0);
    // The number is judged first: a used one is 10 whatever the kind.
    SymbolElementAttr used_aggregate{};
    used_aggregate.number = static_cast<uint16_t>(first + 2);
    EXPECT_EQ(symbol_write_element(&aggregate, &used_aggregate), SYMBOL_NUMBER_USED);
    EXPECT_EQ(symbol_next_number(), first + 6);
    // The refused elements left no bytes.
    EXPECT_EQ(written(), empty_header() + record(1, prefix15(first, 0, 0, 0, 0, -1, {}).f64s({0, 0, 0})) +
                             record(1, prefix15(first + 5u, 0, 0, 0, 0, -1, {}).f64s({0, 0, 0})));

    // The next file's first element takes the next number.
    const std::string second = temp_path("second.SYM");
    SymbolHeader h{};
    ASSERT_EQ(symbol_open(second.c_str(), &h, SYMBOL_MODE_WRITE), 1);
    SymbolElementAttr d{};
    ASSERT_EQ(symbol_write_element(&e, &d), SYMBOL_WRITTEN);
    // Opening a file does not reset the counter; it goes on from first + 6.
    EXPECT_EQ(d.number, first + 6);
    ASSERT_EQ(symbol_close(), 1);
    const std::string file2 = read_file(second);
    // One point on no layer: 21 + 24 = 45 bytes. The number sits behind the kind byte and the
    // 32-bit length, hence the offset of 5 below.
    ASSERT_EQ(file2.size(), empty_header().size() + 45);
    EXPECT_EQ(file2.substr(empty_header().size() + 5, 4), Bytes().u32(first + 6u).s);
}

TEST_F(SymbolWrite, NothingIsWrittenWithoutAFileOrAForm)
{
    SymbolElement e;
    e.kind = SYMBOL_KIND_POINT;
    SymbolElementAttr a{};
    // The fixture opens no file by itself, so this write comes before any symbol_open of the test.
    EXPECT_EQ(symbol_write_element(&e, &a), SYMBOL_NOT_WRITTEN);
    const std::string nowhere = ::testing::TempDir() + "no/such/dir/x.SYM";
    SymbolHeader h{};
    EXPECT_EQ(symbol_open(nowhere.c_str(), &h, SYMBOL_MODE_WRITE), 0);
    // A failed open must leave the module without a file, so the write is turned down just as
    // before it.
    EXPECT_EQ(symbol_write_element(&e, &a), SYMBOL_NOT_WRITTEN);

    // A polyline without points and kinds outside the table have no record.
    open_empty();
    SymbolElement empty_polyline;
    empty_polyline.kind = SYMBOL_KIND_POLYLINE;
    SymbolElementAttr b{};
    // A polyline whose list was never created is still written: closed 0, count 0 and no
    // coordinates, 25 bytes in all.
    EXPECT_EQ(symbol_write_element(&empty_polyline, &b), SYMBOL_WRITTEN);
    for (int16_t kind : {0, 8, 9, 11, 13, 15, 21, -1}) {
        SymbolElement other;
        other.kind = kind;
        SymbolElementAttr c{};
        EXPECT_EQ(symbol_write_element(&other, &c), SYMBOL_NOT_WRITTEN) << kind;
    }
    // A count that the record's 16 bits cannot hold is refused, not wrapped.
    const List<V_POINT> many = point_list(32768, 0);
    SymbolElement too_long;
    too_long.kind = SYMBOL_KIND_POLYLINE;
    ASSERT_EQ(too_long.polyline.create(&many, 0), 1);
    SymbolElementAttr d{};
    EXPECT_EQ(symbol_write_element(&too_long, &d), SYMBOL_NOT_WRITTEN);
    EXPECT_EQ(d.number, 0);
    // Of all the elements tried in this test only the empty polyline left bytes behind.
    Bytes body = prefix15(b.number, 0, 0, 0, 0, -1, {});
    body.u16(0).u16(0);
    EXPECT_EQ(written(), empty_header() + record(20, body));
}

SymbolAttribute attribute(const std::u16string& name, const char* format, int16_t def_value,
                          uint8_t byte_value, int32_t long_value, const std::string& data)
{
    SymbolAttribute a;
    // Both copies stop one short of the array to leave room for the terminator. copy() adds none
    // itself, and strncpy only pads up to the count it is given.
    name.copy(a.name, SYMBOL_ATTR_NAME_CHARS - 1);
    std::strncpy(a.format, format, SYMBOL_ATTR_FORMAT_CHARS - 1);
    a.def_value = def_value;
    a.byte_value = byte_value;
    a.long_value = long_value;
    a.data = block(data.data(), data.size());
    a.data_size = static_cast<uint32_t>(data.size());
    return a;
}

TEST_F(SymbolWrite, CloseWritesThePendingAttributeSets)
{
    // Data blocks in memory order: a point, a 16-bit value, two characters.
    Bytes data1;
    double xyz[3] = {1.5, 2.5, 3.5};
    int16_t k = -3;
    char16_t chars[2] = {u'O', u'K'};
    // The block is packed as in memory, with no padding between values: 24 + 2 + 4 = 30 bytes, in
    // the order the format "P k 2s" lists them.
    data1.raw(std::string(reinterpret_cast<char*>(xyz), 24));
    data1.raw(std::string(reinterpret_cast<char*>(&k), 2));
    data1.raw(std::string(reinterpret_cast<char*>(chars), 4));
    // A set holds values of one attribute: only the first brings the definition.
    Bytes data2;
    double xyz2[3] = {-1, -2, -3};
    int16_t k2 = 300;
    data2.raw(std::string(reinterpret_cast<char*>(xyz2), 24));
    // The length 4 has to be given, because the string would otherwise end at the first zero byte.
    // The bytes are 'x' and 'y' as 16-bit characters, low byte first.
    data2.raw(std::string(reinterpret_cast<char*>(&k2), 2)).raw(std::string("x\0y\0", 4));

    SymbolAttributeSet set;
    set.list = new List<SymbolAttribute>(SYMBOL_LIST_STEP);
    set.list->append(attribute(u"Part", "P k 2s", 11, 7, -2, data1.s));
    // This definition value, 12, must not appear in the file; only the 11 of the first attribute
    // does.
    set.list->append(attribute(u"Part", "P k 2s", 12, 8, 99, data2.s));
    // The pending list is independent of an open file: the set is added before open_empty() and
    // written only by the close.
    symbol_pending_sets()->append(set);

    open_empty();
    Bytes def;
    std::u16string name = u"Part";
    // The name is a fixed field of 50 characters filled with zeros. With the 16-bit value and the
    // 100-byte format it gives 100 + 2 + 100 = 202 bytes.
    name.resize(50, u'\0');
    for (char16_t c : name) def.u16(c);
    def.u16(11);
    std::string field = "P k 2s";
    field.resize(100, '\0');
    def.raw(field);
    Bytes v1;
    // Each value record starts with the byte and the 32-bit value, followed by the data block. The
    // -2 is stored as 0xFFFFFFFE.
    v1.u8(7).u32(static_cast<uint32_t>(-2)).f64s({1.5, 2.5, 3.5}).u16(-3).u16('O').u16('K');
    Bytes v2;
    v2.u8(8).u32(99).f64s({-1, -2, -3}).u16(300).u16('x').u16('y');
    const std::string expected = empty_header() + tail_record(66, def) + tail_record(67, v1) + tail_record(67, v2);
    ASSERT_EQ(def.size(), 202u);
    const std::string got = written();
    EXPECT_EQ(got, expected) << first_difference(got, expected);
    // A next free number of 1 means an empty list. Sets that stayed would be written again at the
    // close of the next file.
    EXPECT_EQ(symbol_pending_sets()->next_free(), 1u);

    // The reader takes the last value record into its current attribute.
    SymbolHeader h{};
    ASSERT_EQ(symbol_open(path_.c_str(), &h, SYMBOL_MODE_READ), SYMBOL_READ_OK);
    const SymbolReading* r = symbol_reading();
    EXPECT_EQ(r->count, 0u);
    EXPECT_EQ(r->records, 2);
    EXPECT_EQ(std::u16string(r->attribute.name), u"Part");
    EXPECT_STREQ(r->attribute.format, "P k 2s");
    ASSERT_EQ(r->attribute.data_size, 30u);
    // The block read back equals the one in memory before writing, byte for byte, and 99 below
    // also belongs to the second value: the later record replaced the first.
    EXPECT_EQ(std::string(static_cast<char*>(r->attribute.data), 30), data2.s);
    EXPECT_EQ(r->attribute.long_value, 99);
    symbol_header_release(&h);
}

}  // namespace
