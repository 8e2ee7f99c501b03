// The symbol-file reader on files made by hand for versions "1.5", "1.01"
// and "1.0": stored and passed records, unknown kinds, attribute records,
// damaged and cut files; the letter codec; the fuzz corpus replayed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/corpus_files.h"
#include "fuzz/symbol/symbol_fuzz_body.h"
#include "import/dwgdxf/symbol.h"
#include "test_symbol_bytes.h"

namespace {

using namespace symbol_bytes;

// The reader keeps its current file and elements in module-wide state, reached through
// symbol_reading(). Tests that open several readable files therefore call symbol_close between
// them, and TearDown clears up after the last.
class SymbolRead : public ::testing::Test {
protected:
    void SetUp() override { path_ = temp_path("in.SYM"); }
    // Runs after failed assertions too, so neither the header's strings nor an open file is
    // carried into the next test.
    void TearDown() override
    {
        symbol_header_release(&header_);
        symbol_close();
    }
    // Writes the bytes to the test's file and opens it with a fresh header. The old strings are
    // released before the reset, which would otherwise drop the pointers to them; the reset
    // matters because an empty free line leaves its entry unchanged.
    int16_t open(const std::string& bytes)
    {
        write_file(path_, bytes);
        symbol_header_release(&header_);
        header_ = SymbolHeader{};
        return symbol_open(path_.c_str(), &header_, SYMBOL_MODE_READ);
    }
    // Indices follow the order of storing, not the record's place in the file. An index that is
    // too large is reported as a failure and entry 0 is returned so the test can go on; at least
    // one element must be stored.
    const SymbolStoredElement& stored(uint32_t i)
    {
        const SymbolReading* r = symbol_reading();
        EXPECT_LT(i, r->count);
        return *r->table[i < r->count ? i : 0];
    }
    // The shortest way to see which records were stored and in what order, used by most tests as
    // the main check.
    std::vector<int> stored_kinds()
    {
        std::vector<int> v;
        const SymbolReading* r = symbol_reading();
        for (uint32_t i = 0; i < r->count; ++i) v.push_back(r->table[i]->element.kind);
        return v;
    }

    std::string path_;
    // Owns the strings the reader puts into it until symbol_header_release; anything else placed
    // there has to be taken out first.
    SymbolHeader header_{};
};

// A whole point record with a chosen marker: 1 has it stored, -1 has it read and counted but not
// stored.
std::string point15(int marker, double x, const std::vector<int>& layers = {})
{
    return record(1, prefix15(3, 4, 0, 0, 0, marker, layers).f64s({x, 0, 0}));
}

Bytes text_geometry(double height)
{
    // Sixteen doubles, five 16-bit values and one byte, 139 bytes in all. Most values differ from
    // their neighbours, so a field read from the wrong place shows up in the checks.
    Bytes g;
    g.f64s({1, 2, 3, 0, 0, 1, 1, 0, 0, height, 0.8, 0.5, 0.25, 0.125, 120, 128});
    g.u16(72).u16(2).u16(3).u16(158).u16(160).u8(152);
    return g;
}

TEST_F(SymbolRead, Version15StoresTheMarkedRecordsOfEveryKind)
{
    HeaderLines h;
    h.created_by = "Ann";
    // One byte above 0x7F, to show that header bytes become the characters of the same code.
    h.modified_by = "Bob \xe9";
    h.title = "Bolt";
    h.revision = "12";
    h.elements = "7";
    h.comment = "M8";
    h.free_lines[2] = "third";
    std::string file = header15(h, 1000, 2000);
    // Remembers where the first record starts; the reader must report this offset and leave the
    // file standing there.
    const size_t records_at = file.size();

    // The prefix carries a text that the reader has to pass over by its count before it reaches
    // the layers.
    file += record(1, prefix15(7, 3, 2, 1, 2, 1, {0, 5}, u"skip me").f64s({1.5, -2, 3}));
    file += point15(-1, 9);                                          // read, not stored
    // For an unknown kind the length counts what follows it, here the six letters, and the reader
    // must go on right behind them.
    file += Bytes().u8(99).u32(6).raw("abcdef").s;                    // unknown kind
    file += record(14, prefix15(8, 1, 0, 0, 0, 1, {1}).raw(text_geometry(2.5).s).s16(u"Hello"));
    {
        Bytes b = prefix15(9, 0, 0, 0, 0, 1, {});
        // The two spline values, then the counts of control points, knots and weights: 3, 7 and 3,
        // so 9 + 7 + 3 = 19 doubles follow.
        b.u16(8).u16(4).u16(3).u16(7).u16(3);
        for (int i = 0; i < 3; ++i) b.f64s({double(i), 1, 2});
        b.f64s({0, 0, 0, 0.5, 1, 1, 1}).f64s({1, 0.5, 1});
        file += record(19, b);
    }
    file += record(20, prefix15(10, 0, 0, 0, 0, 1, {}).u16(1).u16(3).f64s({0, 0, 0, 1, 0, 0, 1, 1, 0}));
    file += record(11, prefix15(11, 0, 0, 0, 0, 1, {}).u16(2).u32(1).u32(2));
    // A record outside the element count, holding a name of 25 characters of which 20 are kept.
    file += tail_record(54, Bytes().u16(5).s16(u"a name of twenty-five chr"));
    // Layer 255 is the highest a byte can name and reaches the last bit of the layer set.
    file += record(4, prefix15(12, 0, 0, 0, 0, 1, {255}).f64s({1, 2, 3, 0, 0, 1, 4}));

    ASSERT_EQ(open(file), SYMBOL_READ_OK);
    EXPECT_EQ(std::u16string(header_.version), u"1.5");
    EXPECT_EQ(header_.created, 1000);
    EXPECT_EQ(header_.modified, 2000);
    EXPECT_EQ(std::u16string(header_.created_by), u"Ann");
    EXPECT_EQ(std::u16string(header_.modified_by), u"Bob \u00e9");
    EXPECT_EQ(std::u16string(header_.title), u"Bolt");
    EXPECT_EQ(header_.revision, 12);
    EXPECT_EQ(header_.elements, 7);
    EXPECT_EQ(std::u16string(header_.comment), u"M8");
    // A free line without text leaves its entry null, so users have to test for null before
    // reading one.
    EXPECT_EQ(header_.free_lines[0], nullptr);
    ASSERT_NE(header_.free_lines[2], nullptr);
    EXPECT_EQ(std::u16string(header_.free_lines[2]), u"third");

    const SymbolReading* r = symbol_reading();
    // Seven records count: the six stored ones and the point with marker -1. The unknown kind and
    // the name record do not.
    EXPECT_EQ(r->records, 7);
    EXPECT_EQ(stored_kinds(), (std::vector<int>{1, 14, 19, 20, 11, 4}));
    EXPECT_EQ(r->records_at, static_cast<long>(records_at));
    // The reader goes back to the first record after its pass through the file.
    EXPECT_EQ(std::ftell(r->file), static_cast<long>(records_at));
    EXPECT_EQ(std::u16string(r->name), u"a name of twenty-fiv");

    const SymbolStoredElement& p = stored(0);
    EXPECT_EQ(p.sequence, 1);
    EXPECT_EQ(p.attributes.number, 7);
    EXPECT_EQ(p.attributes.colour, 3);
    EXPECT_EQ(p.attributes.flags, 0x00210201u);
    // The layer set has one bit per layer, the lowest first: layers 0 and 5 give 1 + 32 = 0x21.
    EXPECT_EQ(p.attributes.layers[0], 0x21);
    EXPECT_EQ(p.element.geometry.point.y, -2.0);

    const SymbolStoredElement& t = stored(1);
    // The sequence counts records read and not elements stored, so the unstored point before this
    // text takes number 2.
    EXPECT_EQ(t.sequence, 3);
    const SymbolText& x = t.element.geometry.text;
    EXPECT_EQ(x.height, 2.5);
    EXPECT_EQ(x.width, 0.8);
    EXPECT_EQ(x.oblique, 0.125);
    EXPECT_EQ(x.reserved128, 128.0);
    EXPECT_EQ(x.reserved72, 72);
    EXPECT_EQ(x.halign, 2);
    EXPECT_EQ(x.valign, 3);
    EXPECT_EQ(x.reserved160, 160);
    EXPECT_EQ(x.reserved152, 152);
    ASSERT_NE(x.text, nullptr);
    EXPECT_EQ(std::u16string(x.text), u"Hello");

    // The file's first value is the second spline value.
    const SymbolSplineData& s = stored(2).element.spline;
    EXPECT_EQ(s.first, 4);
    EXPECT_EQ(s.second, 8);
    ASSERT_NE(s.control_points, nullptr);
    // Lists are indexed from 1, so the next free place after three control points is 4, and after
    // seven knots it is 8.
    EXPECT_EQ(s.control_points->next_free(), 4u);
    EXPECT_EQ(s.knots->next_free(), 8u);
    ASSERT_NE(s.weights, nullptr);
    double w;
    // Index 2 is the second of the weights 1, 0.5 and 1.
    ASSERT_EQ(s.weights->get(2, w), 1);
    EXPECT_EQ(w, 0.5);

    const SymbolPolyline& pl = stored(3).element.polyline;
    EXPECT_EQ(pl.closed, 1);
    ASSERT_NE(pl.points, nullptr);
    EXPECT_EQ(pl.points->next_free(), 4u);
    EXPECT_EQ(stored(4).sequence, 6);
    EXPECT_EQ(stored(5).sequence, 7);
    EXPECT_EQ(stored(5).element.geometry.circle.radius, 4.0);
    EXPECT_EQ(stored(5).element.geometry.circle.normal.z, 1.0);
    // Layer 255 = 31 * 8 + 7 is bit 7 of byte 31.
    EXPECT_EQ(stored(5).attributes.layers[31], 0x80);
}

TEST_F(SymbolRead, Version101HasNarrowTextsAndNoNumbers)
{
    HeaderLines h;
    h.version = "1.01";
    std::string file = header15(h, 5, 6);
    // The prefix has no number and both strings are narrow: one byte per character behind the
    // length byte.
    file += record(14, prefix101(2, 0, 0, 0, 1, {3}, "ignored").raw(text_geometry(1).s).s8("caf\xe9"));
    // Splines and polylines are not kinds of this version: passed over by
    // the length that follows the length field.
    file += Bytes().u8(20).u32(8).u16(0).u16(1).u32(0).s;
    // Can be found only if the eight bytes of the kind 20 record were skipped exactly.
    file += record(2, prefix101(1, 0, 0, 0, 1, {}).f64s({1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(open(file), SYMBOL_READ_OK);
    EXPECT_EQ(header_.created, 5);
    EXPECT_EQ(stored_kinds(), (std::vector<int>{14, 2}));
    // This version stores no number, so the attribute reads 0.
    EXPECT_EQ(stored(0).attributes.number, 0);
    EXPECT_EQ(stored(0).attributes.colour, 2);
    ASSERT_NE(stored(0).element.geometry.text.text, nullptr);
    EXPECT_EQ(std::u16string(stored(0).element.geometry.text.text), u"caf\u00e9");
    // The skipped record does not count: the text is 1 and this line is 2.
    EXPECT_EQ(stored(1).sequence, 2);
    EXPECT_EQ(stored(1).element.geometry.segm.end.z, 6.0);
}

TEST_F(SymbolRead, Version10HasTheTimesAsText)
{
    HeaderLines h;
    h.version = "1.0";
    // The byte 26 followed by both times as decimal text. The blank after \x1a also ends the hex
    // escape, which would otherwise take in the digits.
    std::string tail = "\x1a 123456 654321";
    // The time field has a fixed size of 21 bytes, marker included, and the first record starts
    // right behind it; the 15 characters are filled up with blanks.
    tail.resize(21, ' ');
    std::string file = header_lines(h) + tail;
    file += record(1, prefix101(0, 0, 0, 0, 1, {}).f64s({7, 8, 9}));
    ASSERT_EQ(open(file), SYMBOL_READ_OK);
    EXPECT_EQ(header_.created, 123456);
    EXPECT_EQ(header_.modified, 654321);
    EXPECT_EQ(stored_kinds(), std::vector<int>{1});
    EXPECT_EQ(stored(0).element.geometry.point.z, 9.0);
}

TEST_F(SymbolRead, AnotherVersionIsReadAsTheCurrentOne)
{
    HeaderLines h;
    h.version = "2.0";
    // The result tells the caller that the version is unknown, yet the point is read by the layout
    // of "1.5". The times 77 and 88 in the file are passed over and reported as 0.
    ASSERT_EQ(open(header15(h, 77, 88) + point15(1, 4)), SYMBOL_UNKNOWN_VERSION);
    EXPECT_EQ(std::u16string(header_.version), u"2.0");
    EXPECT_EQ(header_.created, 0);
    EXPECT_EQ(header_.modified, 0);
    EXPECT_EQ(stored_kinds(), std::vector<int>{1});
}

TEST_F(SymbolRead, FilesThatAreNoSymbolFiles)
{
    EXPECT_EQ(open(""), SYMBOL_NOT_SYMBOL);
    // The mark has to stand on the very first line; finding it on the second is not enough.
    EXPECT_EQ(open("\nZARO-CAD 1.5\n"), SYMBOL_NOT_SYMBOL);
    EXPECT_EQ(open("ZARO-CA 1.5\n"), SYMBOL_NOT_SYMBOL);
    // After a refusal no file is left open in the reader's state.
    EXPECT_EQ(symbol_reading()->file, nullptr);
    EXPECT_EQ(symbol_open((path_ + ".missing").c_str(), &header_, SYMBOL_MODE_READ), SYMBOL_NOT_OPENED);
    // A null path is answered like a file that cannot be opened.
    EXPECT_EQ(symbol_open(nullptr, &header_, SYMBOL_MODE_READ), SYMBOL_NOT_OPENED);
    // A bare first line is a symbol file of no known version.
    EXPECT_EQ(open("ZARO-CAD\n"), SYMBOL_UNKNOWN_VERSION);
}

TEST_F(SymbolRead, HeaderTextsAreCutAndLongLinesStayWhole)
{
    HeaderLines h;
    h.created_by = std::string(30, 'c');
    h.title = "0123456789012345678901234";
    h.comment = std::string(200, 'm');
    // Longer than what is kept of a line, so the rest must be consumed as well, or it would be
    // taken for the next free line.
    h.free_lines[0] = std::string(300, 'f');  // one line, however long
    h.free_lines[1] = "second";
    h.revision = "99999";
    std::string file = header15(h, 1, 2) + point15(1, 1);
    char16_t mine[] = u"kept";
    // Set before a direct call of symbol_open, because the fixture's open would reset the header
    // and lose the entry.
    header_.free_lines[4] = mine;  // an empty line leaves the entry as it was
    write_file(path_, file);
    ASSERT_EQ(symbol_open(path_.c_str(), &header_, SYMBOL_MODE_READ), SYMBOL_READ_OK);
    // Nineteen characters are kept, which with the terminating zero makes twenty; the comment is
    // cut in the same way at 159.
    EXPECT_EQ(std::u16string(header_.created_by), std::u16string(19, u'c'));
    EXPECT_EQ(std::u16string(header_.title), u"0123456789012345678");
    EXPECT_EQ(std::u16string(header_.comment), std::u16string(159, u'm'));
    // A number too large for 16 bits is held at the largest value instead of wrapping round.
    EXPECT_EQ(header_.revision, 32767);
    ASSERT_NE(header_.free_lines[0], nullptr);
    EXPECT_EQ(std::u16string(header_.free_lines[0]), std::u16string(254, u'f'));
    ASSERT_NE(header_.free_lines[1], nullptr);
    EXPECT_EQ(std::u16string(header_.free_lines[1]), u"second");
    EXPECT_EQ(header_.free_lines[4], mine);
    // The array lives on the stack, so it is taken out before TearDown hands the header's strings
    // to the release function.
    header_.free_lines[4] = nullptr;
    // The point is still found, so cutting the texts did not shift the reader's place in the file.
    EXPECT_EQ(stored_kinds(), std::vector<int>{1});
}

// The fixed layout of an attribute definition: 50 characters of 16 bits, a 16-bit value and 100
// format bytes, 202 bytes in all. Shorter names and formats are filled up with zeros.
Bytes definition(const std::u16string& name, int value, const std::string& format)
{
    Bytes d;
    std::u16string n = name;
    n.resize(50, u'\0');
    for (char16_t c : n) d.u16(c);
    d.u16(value);
    std::string f = format;
    f.resize(100, '\0');
    return d.raw(f);
}

TEST_F(SymbolRead, AttributeRecordsFillTheCurrentAttribute)
{
    std::string file = header15(HeaderLines(), 0, 0);
    // The format gives the size of the value data: one double of 8 bytes and three characters of 2
    // bytes make 14.
    file += tail_record(66, definition(u"Len", 4, "d 3s"));
    // A byte and a 32-bit value come first, then exactly the 14 bytes the format asks for.
    file += tail_record(67, Bytes().u8(1).u32(2).f64(2.5).u16('a').u16('b').u16('c'));
    // A value record whose length disagrees with the format is passed over.
    file += tail_record(67, Bytes().u8(9).u32(9).f64(9));
    // So is a definition of the wrong length.
    file += tail_record(66, definition(u"Bad", 1, "l").u8(0));
    // Its sequence of 2 below shows that the value record of the wrong length was not counted.
    file += point15(1, 5);
    ASSERT_EQ(open(file), SYMBOL_READ_OK);
    const SymbolReading* r = symbol_reading();
    EXPECT_EQ(std::u16string(r->attribute.name), u"Len");
    EXPECT_EQ(r->attribute.def_value, 4);
    EXPECT_STREQ(r->attribute.format, "d 3s");
    // The size still belongs to the first definition, so the refused one has not replaced it.
    EXPECT_EQ(r->attribute_size, 14u);
    EXPECT_EQ(r->attribute.byte_value, 1);
    EXPECT_EQ(r->attribute.long_value, 2);
    ASSERT_EQ(r->attribute.data_size, 14u);
    double d;
    // The data is packed without padding, so values are copied out by offset instead of being read
    // through a cast pointer.
    std::memcpy(&d, r->attribute.data, 8);
    EXPECT_EQ(d, 2.5);
    char16_t s[3];
    std::memcpy(s, static_cast<char*>(r->attribute.data) + 8, 6);
    // The characters have no terminator in the data; the length must be given.
    EXPECT_EQ(std::u16string(s, 3), u"abc");
    // The value record counts; the definitions do not.
    EXPECT_EQ(stored(0).sequence, 2);
}

// Each damaged record is passed over by its length, or, when its length
// cannot be trusted, ends the reading; what came before stays.
TEST_F(SymbolRead, DamagedRecordsNeverReachBeyondTheirLength)
{
    const std::string good = point15(1, 1);
    // In each case a good point stands before and after the damaged record. Kinds {1, 1} mean that
    // the reader found its way to the second point, {1} that it stopped.
    struct Case {
        const char* what;
        std::string record;
        std::vector<int> kinds;
    };
    // Claims 65535 control points, or 1,572,840 bytes, with just three doubles present; the counts
    // must be held against the record's length before anything is read by them.
    Bytes huge_spline = prefix15(1, 0, 0, 0, 0, 1, {});
    huge_spline.u16(0).u16(4).u16(65535).u16(65535).u16(65535).f64s({1, 2, 3});
    // The nine-digit counts add up to 3,999,999,996 bytes, more than a signed 32-bit integer
    // holds. The cases that end the reading have a length below the five bytes of the head, or one
    // that reaches beyond the file.
    const Case cases[] = {
        {"polyline count beyond its record",
         record(20, prefix15(1, 0, 0, 0, 0, 1, {}).u16(0).u16(65535).f64s({1, 2, 3, 4, 5, 6})), {1, 1}},
        {"spline counts beyond their record", record(19, huge_spline), {1, 1}},
        {"members beyond their record", record(11, prefix15(1, 0, 0, 0, 0, 1, {}).u16(30000).u32(1)), {1, 1}},
        {"text string beyond its record",
         record(14, prefix15(1, 0, 0, 0, 0, 1, {}).raw(text_geometry(1).s).u8(200).u16('x')), {1, 1}},
        {"layers beyond the record",
         record(1, Bytes().u32(1).u8(0).u8(0).u8(0).u8(0).u32(0).u16(1).u8(0).u8(200).u8(1).u8(2).u8(3)), {1, 1}},
        {"bytes left over", record(2, prefix15(1, 0, 0, 0, 0, 1, {}).f64s({1, 2, 3, 4, 5, 6, 7})), {1, 1}},
        {"prefix cut by the length", record(1, Bytes().u32(1).u8(2)), {1, 1}},
        {"value data of nine-digit counts",
         tail_record(66, definition(u"A", 0, "999999999s999999999s")) + tail_record(67, Bytes().u8(0).u32(0)),
         {1, 1}},
        {"element length below its head", Bytes().u8(1).u32(3).s, {1}},
        {"length beyond the file", Bytes().u8(2).u32(0x7FFFFFFF).s, {1}},
        {"unknown kind beyond the file", Bytes().u8(200).u32(1000).s, {1}},
    };
    for (const Case& c : cases) {
        const std::string file = header15(HeaderLines(), 0, 0) + good + c.record + good;
        ASSERT_EQ(open(file), SYMBOL_READ_OK) << c.what;
        EXPECT_EQ(stored_kinds(), c.kinds) << c.what;
        // Closes the file before the next case writes over it.
        symbol_close();
    }
}

// A good file cut at every byte reads the records before the cut.
TEST_F(SymbolRead, CutFilesKeepTheRecordsBeforeTheCut)
{
    HeaderLines h;
    h.title = "cut";
    std::string file = header15(h, 1, 2);
    const size_t head = file.size();
    // Offsets just behind each record, from which the loop works out how many records a cut leaves
    // whole.
    std::vector<size_t> ends;
    file += point15(1, 1);
    ends.push_back(file.size());
    file += record(14, prefix15(2, 0, 0, 0, 0, 1, {1, 2}).raw(text_geometry(1).s).s16(u"txt"));
    ends.push_back(file.size());
    file += record(20, prefix15(3, 0, 0, 0, 0, 1, {}).u16(0).u16(2).f64s({0, 0, 0, 1, 1, 1}));
    ends.push_back(file.size());
    const std::vector<int> all = {1, 14, 20};
    // The last round uses the full length, so the uncut file is checked too.
    for (size_t cut = 0; cut <= file.size(); ++cut) {
        const int16_t r = open(file.substr(0, cut));
        // The opening mark has eight characters; with fewer the file is refused and there is
        // nothing to close.
        if (cut < 8) {
            EXPECT_EQ(r, SYMBOL_NOT_SYMBOL) << cut;
            continue;
        }
        // Version "1.5" is complete at twelve bytes. From there on the file opens well even when
        // the rest of its header is cut off.
        ASSERT_EQ(r, cut < 12 ? SYMBOL_UNKNOWN_VERSION : SYMBOL_READ_OK) << cut;
        size_t whole = 0;
        while (cut >= head && whole < ends.size() && ends[whole] <= cut) ++whole;
        // A record counts only if its last byte is there; a partly cut one must not appear in the
        // table.
        EXPECT_EQ(stored_kinds(), std::vector<int>(all.begin(), all.begin() + whole)) << cut;
        symbol_header_release(&header_);
        symbol_close();
    }
}

TEST_F(SymbolRead, FilesOfTheWriterStoreNothing)
{
    SymbolHeader h{};
    h.elements = 2;
    std::u16string title = u"W";
    // Copies one character and no terminator; the zeroed header supplies that.
    title.copy(h.title, 20);
    ASSERT_EQ(symbol_open(path_.c_str(), &h, SYMBOL_MODE_WRITE), 1);
    SymbolElement e;
    e.kind = SYMBOL_KIND_CIRCLE;
    e.geometry.circle = {{1, 2, 3}, 4, {0, 0, 1}};
    SymbolElementAttr a{};
    ASSERT_EQ(symbol_write_element(&e, &a), SYMBOL_WRITTEN);
    // The second element gets its own zeroed attributes, so nothing the first write may have set
    // is passed on.
    SymbolElementAttr b{};
    ASSERT_EQ(symbol_write_element(&e, &b), SYMBOL_WRITTEN);
    ASSERT_EQ(symbol_close(), 1);
    ASSERT_EQ(symbol_open(path_.c_str(), &header_, SYMBOL_MODE_READ), SYMBOL_READ_OK);
    EXPECT_EQ(std::u16string(header_.title), u"W");
    EXPECT_EQ(header_.elements, 2);
    // Both records are read and counted, but the table stays empty, because the writer marks its
    // elements with 0xFFFF and not as ones to store.
    EXPECT_EQ(symbol_reading()->records, 2);
    EXPECT_EQ(symbol_reading()->count, 0u);
}

TEST(SymbolCodec, LettersWriteAndReadTheSameBytes)
{
    const std::string path = temp_path("codec.bin");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const uint8_t three[3] = {7, 8, 9};
    const char16_t two[2] = {0x1234, u'Z'};
    // Longer than a one-byte length can express, so it must be cut to 255 characters when written.
    std::u16string long_wide(300, u'w');
    // Blanks and other characters take nothing; "0b" writes nothing.
    ASSERT_EQ(symbol_write_format(f, "a 3b 2c d i l s S 0b x", 'Q', three, two, -0.5, -2, -3,
                                  long_wide.c_str(), "narrow"),
              1);
    // Null strings are written like empty ones, as a single length byte of 0.
    ASSERT_EQ(symbol_write_format(f, "s S", static_cast<const char16_t*>(nullptr),
                                  static_cast<const char*>(nullptr)),
              1);
    std::fclose(f);
    Bytes e;
    // The letters take 1 byte for a and b, 2 for c and i, 8 for d and 4 for l, with no padding in
    // between.
    e.u8('Q').u8(7).u8(8).u8(9).u16(0x1234).u16('Z').f64(-0.5).u16(-2).u32(static_cast<uint32_t>(-3));
    e.s16(long_wide.substr(0, 255)).s8("narrow").u8(0).u8(0);
    EXPECT_EQ(read_file(path), e.s);

    f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char a = 0;
    uint8_t b[3] = {};
    char16_t c[2] = {};
    double d = 0;
    int16_t i = 0;
    int32_t l = 0;
    char16_t* s = nullptr;
    char* n = nullptr;
    // Reading takes addresses. A counted letter such as 3b fills an array of the caller, while s
    // and S store a newly made string through a pointer to pointer.
    ASSERT_EQ(symbol_read_format(f, "a 3b 2c d i l s S", &a, b, c, &d, &i, &l, &s, &n), 1);
    EXPECT_EQ(a, 'Q');
    EXPECT_EQ(b[2], 9);
    EXPECT_EQ(c[0], 0x1234);
    EXPECT_EQ(d, -0.5);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(l, -3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::u16string(s), long_wide.substr(0, 255));
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n, "narrow");
    // Strings made by the reader belong to the caller and go back through symbol_free_string.
    symbol_free_string(s);
    symbol_free_string(n);
    // Length 0 stores null; then the file ends.
    char16_t* empty = c;  // overwritten
    // The pointer starts out non-null, so the null found afterwards must have come from the call.
    ASSERT_EQ(symbol_read_format(f, "s", &empty), 1);
    EXPECT_EQ(empty, nullptr);
    char* none = nullptr;
    ASSERT_EQ(symbol_read_format(f, "S", &none), 1);
    // The file is used up, and a value that cannot be read in full gives 0.
    EXPECT_EQ(symbol_read_format(f, "i", &i), 0);
    EXPECT_EQ(symbol_read_format(f, "", &i), 0);
    std::fclose(f);
}

TEST(SymbolFuzz, CorpusReplaysCleanly)
{
    const std::string corpus = std::string(ZARO_TEST_SOURCE_DIR) + "/../fuzz/corpus/symbol";
    const std::string path = temp_path("replay.SYM");
    size_t files = 0;
    for (const std::string& f : files_in(corpus)) {
        const std::string bytes = read_file(f);
        // Returns null when the input passes and a description of the broken rule otherwise; the
        // bytes go through a file at the given path.
        const char* fault = symbol_fuzz::read_one(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), path);
        // The message is built only when the check fails, so a null pointer is not streamed.
        EXPECT_EQ(fault, nullptr) << f << ": " << fault;
        ++files;
    }
    // Keeps the test from passing with nothing replayed, for instance when the corpus directory is
    // empty.
    EXPECT_GE(files, 10u);
}

}  // namespace
