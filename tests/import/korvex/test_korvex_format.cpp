// The Korvex record reader and writer against bytes written out here by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "import/korvex/korvex_format.h"
#include "korvex_check.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian bytes of a few doubles, written out by hand.
const Bytes k0 = {0, 0, 0, 0, 0, 0, 0x00, 0x00};
const Bytes k1 = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};      // 1.0
const Bytes k2 = {0, 0, 0, 0, 0, 0, 0x00, 0x40};      // 2.0
const Bytes k2_5 = {0, 0, 0, 0, 0, 0, 0x04, 0x40};    // 2.5
const Bytes kM5 = {0, 0, 0, 0, 0, 0, 0x14, 0xC0};     // -5.0
const Bytes k4_5 = {0, 0, 0, 0, 0, 0, 0x12, 0x40};    // 4.5
const Bytes k10 = {0, 0, 0, 0, 0, 0, 0x24, 0x40};     // 10.0

// Joins the pieces in the order given, so an expected record can be written field by field.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Encodes by shifting, independently of the writer under test, so a byte order mistake there
// cannot cancel out in the expected bytes.
Bytes le16(uint16_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

Bytes le32(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// Returns the whole stream and leaves it open, positioned at its end. The KorvexFile attached to
// it is not told, so its pos still shows where the writer stood.
Bytes file_bytes(FILE* f)
{
    // Pushes out what is still buffered before the size is taken from the end position.
    std::fflush(f);
    std::fseek(f, 0, SEEK_END);
    Bytes b(static_cast<size_t>(std::ftell(f)));
    std::rewind(f);
    EXPECT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
    return b;
}

// A stream holding the bytes, attached for reading.
struct ReadFile {
    // Owned by this object and closed in the destructor, so a ReadFile must not be copied and kf
    // must not be used after it.
    FILE* f;
    KorvexFile kf;
    explicit ReadFile(const Bytes& b) : f(std::tmpfile())
    {
        std::fwrite(b.data(), 1, b.size(), f);
        // A stream open for both needs a flush or a seek between writing and reading.
        std::fflush(f);
        // The last argument chooses reading; the tests that write pass false.
        korvex_file_attach(&kf, f, true);
    }
    ~ReadFile() { std::fclose(f); }
};

// Packs one entity payload: the header words, then the doubles, then the tail characters. The kind
// only picks the layout. The kind and text length inside the header are not derived from it, so
// the caller must put them in words, and the kind must be one korvex_entity_kind knows.
Bytes pack(uint8_t kind, std::initializer_list<int> words, std::initializer_list<double> reals,
           const std::string& tail = "")
{
    KorvexValues v{};
    for (int w : words) v.ints[v.n_ints++] = w;
    for (double d : reals) v.reals[v.n_reals++] = d;
    // Points at the caller's string without copying; it is used before this function returns.
    v.tail = reinterpret_cast<const uint8_t*>(tail.data());
    v.tail_len = static_cast<int32_t>(tail.size());
    uint8_t out[KX_RECORD_BUFFER];
    const int n = korvex_pack(korvex_entity_kind(kind)->layout, &v, out, KX_MAX_PAYLOAD);
    EXPECT_GE(n, 0);
    // A failed pack has already been recorded as a test failure; the clamp then returns an empty
    // vector instead of building one from a negative length.
    return Bytes(out, out + (n < 0 ? 0 : n));
}

TEST(KorvexFormat, FirstRecordAndEmptyTable)
{
    FILE* f = std::tmpfile();
    KorvexFile kf;
    korvex_file_attach(&kf, f, false);
    ASSERT_EQ(korvex_write_start(&kf), KX_OK);
    // 12 bytes of first record, one zero byte and 28 empty slots of 4 bytes: 12 + 1 + 112 = 125.
    EXPECT_EQ(kf.pos, 125);
    const Bytes b = file_bytes(f);
    Bytes want = cat({{1, 9, 0, 3}, k4_5, {0}});
    want.resize(125, 0);
    EXPECT_EQ(b, want);
    std::fclose(f);
}

TEST(KorvexFormat, FirstRecordCheck)
{
    // Both version limits are accepted themselves, and values just outside them are not. The wrong
    // mark, the wrong length and NaN each get a row of their own, so one check cannot hide
    // another.
    struct Row {
        int length;
        uint8_t mark;
        double version;
        short want;
    } rows[] = {
        {9, 3, 4.5, KX_OK},       {9, 3, 4.56, KX_OK},  {9, 3, 4.0, KX_OK},
        {9, 3, 4.5600001, 2},     {9, 3, 3.99, 2},      {9, 2, 4.5, 2},
        {8, 3, 4.5, 2},           {9, 3, std::nan(""), 2},
    };
    for (const Row& r : rows) {
        KorvexRecord rec{};
        rec.type = 77;  // the type byte is not checked
        rec.length = static_cast<int16_t>(r.length);
        rec.payload[0] = r.mark;
        // The mark takes payload byte 0, so the version starts at byte 1, unaligned.
        korvex_put_f64(rec.payload + 1, r.version);
        EXPECT_EQ(korvex_check_first_record(&rec), r.want) << r.version << " " << r.length;
    }
}

TEST(KorvexFormat, EntityRecordsAgainstBytes)
{
    // 0x000B is mark 3 plus a 1 from bit 3 up. 0x1504 is layer 1, colour 5 and workplane 1. The
    // fourth word, 4, is the circle's kind.
    const Bytes h = cat({le16(0x000B), le16(0x1504), le16(0x0001), le16(0x0004), le16(0)});
    // circle: centre (2, 2.5), radius -5 (normal -Z)
    EXPECT_EQ(pack(KX_KIND_CIRCLE, {0x000B, 0x1504, 1, 4, 0}, {2.0, 2.5, -5.0}), cat({h, k2, k2_5, kM5}));
    // line 103: 10-byte header then x1, y1, x2, y2
    EXPECT_EQ(pack(KX_KIND_LINE, {0x000B, 0x1504, 1, 3, 0}, {0, 1, 2, 10}),
              cat({le16(0x000B), le16(0x1504), le16(1), le16(3), le16(0), k0, k1, k2, k10}));
    // arc: seven doubles
    EXPECT_EQ(pack(KX_KIND_ARC, {3, 4, 0, 5, 0}, {1, 2, -5, 10, 0, 0, 10}).size(), 66u);
    // point: x, y, z
    EXPECT_EQ(pack(KX_KIND_POINT, {3, 4, 0, 1, 0}, {1, 2, 0}).size(), 34u);
    // text: six doubles and the characters without terminator
    const Bytes t = pack(KX_KIND_TEXT, {3 | (2 << 3), 4, 0, 12, 0}, {1, 2, 0, 0, 2.5, 4.5}, "AB");
    // Word 0 is 3 | (2 << 3) = 19: mark 3 and text length 2. The payload comes to 10 + 48 + 2 = 60
    // bytes, with nothing after the B.
    EXPECT_EQ(t, cat({le16(3 | (2 << 3)), le16(4), le16(0), le16(12), le16(0), k1, k2, k0, k0, k2_5, k4_5,
                      {'A', 'B'}}));
    // kinds the export never writes have their layouts too
    EXPECT_EQ(korvex_layout_size(korvex_entity_kind(KX_KIND_DIMENSION)->layout), 10 + 88);
    EXPECT_EQ(korvex_layout_size(korvex_entity_kind(KX_KIND_XLINE)->layout), 10 + 24);
    // A kind without a layout gives null, so the result has to be tested before layout is taken
    // from it when the kind comes from a file.
    EXPECT_EQ(korvex_entity_kind(7), nullptr);
    // the record types written
    EXPECT_EQ(korvex_entity_kind(KX_KIND_TEXT)->record, 112);
    EXPECT_EQ(korvex_entity_kind(KX_KIND_ARC)->record, 105);
}

TEST(KorvexFormat, TextsOf41And42Characters)
{
    // 41 characters: 89 bytes after the header, the most the import's list holds.
    const Bytes t41 = pack(KX_KIND_TEXT, {3, 4, 0, 12, 0}, {0, 0, 0, 0, 1, 1}, std::string(41, 'x'));
    // Word 0 holds just the mark here, so the length field of both texts is 0 although they carry
    // characters.
    const Bytes t42 = pack(KX_KIND_TEXT, {3, 4, 0, 12, 0}, {0, 0, 0, 0, 1, 1}, std::string(42, 'x'));
    EXPECT_EQ(t41.size(), 10u + 89u);
    EXPECT_EQ(t42.size(), 10u + 90u);
    KorvexValues v;
    ASSERT_EQ(korvex_unpack(korvex_entity_kind(KX_KIND_TEXT)->layout, t42.data(), static_cast<int>(t42.size()), &v), 0);
    EXPECT_EQ(v.n_ints, 5);
    EXPECT_EQ(v.n_reals, 6);
    // The tail's length comes from the payload's size, 100 - 10 - 48 = 42, and not from the length
    // field, which is 0 in this record.
    EXPECT_EQ(v.tail_len, 42);
    EXPECT_EQ(v.tail[41], 'x');
}

TEST(KorvexFormat, UnpackRefusesShortAndLongPayloads)
{
    const Bytes c = pack(KX_KIND_CIRCLE, {3, 4, 0, 4, 0}, {1, 2, 3});
    KorvexValues v;
    const char* layout = korvex_entity_kind(KX_KIND_CIRCLE)->layout;
    // 10 bytes of header and three doubles make 34, the one length this layout accepts.
    EXPECT_EQ(korvex_unpack(layout, c.data(), 34, &v), 0);
    EXPECT_DOUBLE_EQ(v.reals[2], 3.0);
    EXPECT_EQ(korvex_unpack(layout, c.data(), 33, &v), -1);
    // The vector holds 34 bytes, so the length has to be refused before the payload is read.
    EXPECT_EQ(korvex_unpack(layout, c.data(), 35, &v), -1);
    // too many values for the buffer
    KorvexValues big{};
    // Three doubles need 24 bytes and the buffer has 20; the pack must fail and not write a
    // shortened record.
    big.n_reals = 3;
    uint8_t out[20];
    EXPECT_EQ(korvex_pack("3d", &big, out, sizeof out), -1);
    EXPECT_EQ(korvex_layout_size("t3d"), -1);  // the tail comes last
    EXPECT_EQ(korvex_layout_size("q"), -1);
}

TEST(KorvexFormat, HeaderGroupAndBitSetRecords)
{
    FILE* f = std::tmpfile();
    KorvexFile kf;
    korvex_file_attach(&kf, f, false);
    KorvexValues v{};
    uint8_t buf[KX_RECORD_BUFFER];
    // record 40: inches
    v.n_ints = 1;
    v.ints[0] = KX_UNITS_INCH;
    int n = korvex_pack(korvex_record_kind(KX_REC_UNITS)->layout, &v, buf, KX_MAX_PAYLOAD);
    ASSERT_EQ(korvex_write_record(&kf, KX_REC_UNITS, n, buf), KX_OK);
    // record 60 for group 3
    v.ints[0] = 3;
    // One integer fills 2 bytes of this record; the layout itself supplies the other 24 as zeros,
    // as the expected bytes show.
    n = korvex_pack(korvex_record_kind(KX_REC_GROUP)->layout, &v, buf, KX_MAX_PAYLOAD);
    ASSERT_EQ(korvex_write_record(&kf, KX_REC_GROUP, n, buf), KX_OK);
    // record 100 of workplane 2 at (10, 2.5)
    v = KorvexValues{};
    // Three words are declared but only the first is set; the reset above leaves the other two at
    // zero, like the last two doubles.
    v.n_ints = 3;
    v.ints[0] = 2;
    v.n_reals = 4;
    v.reals[0] = 10;
    v.reals[1] = 2.5;
    n = korvex_pack(korvex_record_kind(KX_REC_GROUP_HEAD)->layout, &v, buf, KX_MAX_PAYLOAD);
    ASSERT_EQ(korvex_write_record(&kf, KX_REC_GROUP_HEAD, n, buf), KX_OK);
    // record 65 with bits 1 and 2
    uint8_t set[KX_BITSET_BYTES] = {0x06};
    // Clears the counts left from record 100, so that the bit set is packed from its tail alone.
    v = KorvexValues{};
    v.tail = set;
    v.tail_len = KX_BITSET_BYTES;
    n = korvex_pack(korvex_record_kind(65)->layout, &v, buf, KX_MAX_PAYLOAD);
    ASSERT_EQ(korvex_write_record(&kf, 65, n, buf), KX_OK);
    // A record of length 0 is just its three-byte head, so no payload pointer is needed.
    ASSERT_EQ(korvex_write_record(&kf, KX_REC_END, 0, nullptr), KX_OK);

    Bytes bits(KX_BITSET_BYTES, 0);
    bits[0] = 0x06;
    Bytes head100 = cat({le16(2), le16(0), le16(0), k10, k2_5, k0, k0});
    // Three words and four doubles make 38 bytes; the remaining 48 up to 86 must be zero.
    head100.resize(86, 0);
    const Bytes want = cat({{40, 2, 0}, le16(2), {60, 26, 0}, le16(3), Bytes(24, 0), {100, 86, 0}, head100,
                            {65, 128, 0}, bits, {255, 0, 0}});
    EXPECT_EQ(file_bytes(f), want);
    // No start block was written, so pos counts from 0: 5 + 29 + 89 + 131 + 3 = 257.
    EXPECT_EQ(kf.pos, static_cast<int64_t>(want.size()));
    std::fclose(f);
}

TEST(KorvexFormat, SectionTableRoundTripAndEnds)
{
    FILE* f = std::tmpfile();
    KorvexFile kf;
    korvex_file_attach(&kf, f, false);
    // Has to come first: it lays down the zeroed slots that the table is then written over.
    ASSERT_EQ(korvex_write_start(&kf), KX_OK);
    KorvexSectionTable t{};
    t.slot[1] = 125;
    t.slot[3] = 300;
    t.slot[11] = 500;
    t.slot[28] = 900;
    ASSERT_EQ(korvex_write_section_table(&kf, &t), KX_OK);
    Bytes b = file_bytes(f);
    // Still 125 bytes, so the table was filled in place and not appended.
    ASSERT_EQ(b.size(), 125u);
    // A slot s lies at 13 + 4 * (s - 1): slot 3 at 21, slot 11 at 53 and slot 28 at 121.
    EXPECT_EQ(Bytes(b.begin() + 13, b.begin() + 17), le32(125));
    EXPECT_EQ(Bytes(b.begin() + 21, b.begin() + 25), le32(300));
    EXPECT_EQ(Bytes(b.begin() + 53, b.begin() + 57), le32(500));
    EXPECT_EQ(Bytes(b.begin() + 121, b.begin() + 125), le32(900));
    std::fclose(f);

    // Pads the file past the highest offset, 900, to the size of 1000 that the section end calls
    // below are given.
    b.resize(1000, 0);
    ReadFile r(b);
    KorvexSectionTable back{};
    ASSERT_EQ(korvex_read_section_table(&r.kf, &back), KX_OK);
    // Compares the whole array, so the unused entries, index 0 included, must come back as zero
    // too.
    EXPECT_EQ(std::memcmp(back.slot, t.slot, sizeof t.slot), 0);
    // Each section ends where the next one begins, the last at the end of the file.
    EXPECT_EQ(korvex_section_end(&back, 1, 1000), 300);
    // The empty slots between 11 and 28 are passed over; a 0 does not count as an offset.
    EXPECT_EQ(korvex_section_end(&back, 11, 1000), 900);
    EXPECT_EQ(korvex_section_end(&back, 28, 1000), 1000);
    // Not by slot order: a later slot with a smaller offset does not end it.
    back.slot[12] = 200;
    EXPECT_EQ(korvex_section_end(&back, 11, 1000), 900);
    // Slot 1 starts at 125, and 200 is now the nearest offset above it, so it ends there although
    // slot 3 comes sooner in the table.
    EXPECT_EQ(korvex_section_end(&back, 1, 1000), 200);
    // A table cut short cannot be read.
    ReadFile cut(Bytes(b.begin(), b.begin() + 100));
    // The table needs bytes 13 to 124, and this file stops after 100.
    EXPECT_EQ(korvex_read_section_table(&cut.kf, &back), KX_ERR_READ);
}

TEST(KorvexFormat, RecordReaderLengthsAndLimits)
{
    struct Row {
        const char* name;
        Bytes bytes;
        int64_t limit;  // -1: the file
        short want;
        int16_t length;
    };
    // D0 07 is 0x07D0 = 2000. Record 59 is let past the length limit that the other rows meet.
    Bytes long59 = {59, 0xD0, 0x07};  // record 59 of 2000 bytes
    long59.resize(3 + 2000, 0xEE);
    Bytes rec1021 = {7, 0xFD, 0x03};
    rec1021.resize(3 + 1021, 1);
    // 00 04 is 0x0400 = 1024. The payload is really there, so the refusal can come only from the
    // length and not from running out of file.
    Bytes rec1024 = {7, 0x00, 0x04};
    rec1024.resize(3 + 1024, 1);
    // The last two rows use the same 5-byte record: a limit of 4 cuts its final byte off, while a
    // limit of 5 ends exactly with it and is allowed.
    const Row rows[] = {
        {"empty record", {160, 0, 0}, -1, KX_OK, 0},
        {"1021 bytes", rec1021, -1, KX_OK, 1021},
        {"1024 bytes", rec1024, -1, KX_ERR_READ, 0},
        {"negative", {7, 0xFF, 0xFF}, -1, KX_ERR_READ, 0},
        {"record 59 of 2000 bytes", long59, -1, KX_OK, 2000},
        {"payload cut", {7, 4, 0, 1, 2}, -1, KX_ERR_READ, 0},
        {"head cut", {7, 4}, -1, KX_ERR_READ, 0},
        {"passes the section end", {7, 2, 0, 1, 2}, 4, KX_ERR_READ, 0},
        {"ends at the section end", {7, 2, 0, 1, 2}, 5, KX_OK, 2},
    };
    for (const Row& row : rows) {
        ReadFile r(row.bytes);
        // Set after attaching, which has already given kf a limit; rows with -1 keep that one.
        if (row.limit >= 0) r.kf.limit = row.limit;
        KorvexRecord rec;
        EXPECT_EQ(korvex_read_record(&r.kf, &rec), row.want) << row.name;
        if (row.want == KX_OK) {
            EXPECT_EQ(rec.length, row.length) << row.name;
            // A successful read moves pos past the head and the payload, ready for the next
            // record.
            EXPECT_EQ(r.kf.pos, 3 + row.length) << row.name;
        }
    }
}

TEST(KorvexFormat, ReaderSeeksToTheTrackedPosition)
{
    const Bytes b = {10, 1, 0, 0xAA, 11, 2, 0, 0xBB, 0xCC};
    ReadFile r(b);
    KorvexRecord rec;
    // The first record takes 3 + 1 bytes, so the second starts at 4.
    korvex_file_seek(&r.kf, 4);
    ASSERT_EQ(korvex_read_record(&r.kf, &rec), KX_OK);
    EXPECT_EQ(rec.type, 11);
    EXPECT_EQ(rec.payload[1], 0xCC);
    // Goes backwards after a read, so the reader must really reposition the stream and not simply
    // carry on from where it stands.
    korvex_file_seek(&r.kf, 0);
    ASSERT_EQ(korvex_read_record(&r.kf, &rec), KX_OK);
    EXPECT_EQ(rec.type, 10);
    EXPECT_EQ(rec.payload[0], 0xAA);
    EXPECT_EQ(r.kf.pos, 4);
}

TEST(KorvexFormat, WriterRefusesOversizeAndReportsFailedWrites)
{
    FILE* f = std::tmpfile();
    KorvexFile kf;
    korvex_file_attach(&kf, f, false);
    uint8_t big[KX_RECORD_BUFFER] = {};
    // One byte over the limit is refused, and the next call shows that the limit itself is still
    // accepted on the same stream.
    EXPECT_EQ(korvex_write_record(&kf, 7, KX_MAX_PAYLOAD + 1, big), KX_ERR_WRITE);
    EXPECT_EQ(korvex_write_record(&kf, 7, KX_MAX_PAYLOAD, big), KX_OK);
    std::fclose(f);
    // A stream that cannot take the bytes.
    FILE* ro = std::fopen("/dev/null", "rb");
    ASSERT_NE(ro, nullptr);
    // Attaching again points kf at the new stream; the old one is already closed and must not be
    // touched through it.
    korvex_file_attach(&kf, ro, false);
    // The stream is open for reading only, so the write fails and the error has to reach the
    // caller.
    EXPECT_EQ(korvex_write_record(&kf, 7, 1, big), KX_ERR_WRITE);
    std::fclose(ro);
}

TEST(KorvexFormat, AttributeFields)
{
    KorvexAttr a{};
    ASSERT_EQ(korvex_attr_set(&a, KX_F_MARK, KX_MARK), 0);
    ASSERT_EQ(korvex_attr_set(&a, KX_F_LAYER, 5), 0);
    ASSERT_EQ(korvex_attr_set(&a, KX_F_COLOUR, 7), 0);
    ASSERT_EQ(korvex_attr_set(&a, KX_F_WORKPLANE, 3), 0);
    ASSERT_EQ(korvex_attr_set(&a, KX_F_LINE_CODE, 6), 0);
    ASSERT_EQ(korvex_attr_set(&a, KX_F_ARROW_SECOND, 9), 0);
    ASSERT_EQ(korvex_attr_set(&a, KX_F_ARROW_FIRST, 11), 0);
    ASSERT_EQ(korvex_attr_set(&a, KX_F_KIND, KX_KIND_LINE), 0);
    ASSERT_EQ(korvex_attr_set(&a, KX_F_ARROWED, 1), 0);
    ASSERT_EQ(korvex_attr_set(&a, KX_F_GROUP, 63), 0);
    // The fields must land on exact bits without disturbing one another. Word 1 becomes 0x14 +
    // 0x700 + 0x3000 = 0x3714, word 2 is 0x0B96 and word 3 is 0xFC23.
    EXPECT_EQ(a.w[0], 0x0003);
    EXPECT_EQ(a.w[1], (5 << 2) | (7 << 8) | (3 << 12));
    EXPECT_EQ(a.w[2], 6 | (9 << 4) | (11 << 8));
    EXPECT_EQ(a.w[3], 3 | (1 << 5) | (63 << 10));
    EXPECT_EQ(a.w[4], 0);
    // Values wider than their field are refused, the header unchanged.
    EXPECT_EQ(korvex_attr_set(&a, KX_F_WORKPLANE, 16), -1);
    EXPECT_EQ(korvex_attr_set(&a, KX_F_GROUP, 64), -1);
    EXPECT_EQ(korvex_attr_get(&a, KX_F_WORKPLANE), 3);
    // This field was not set by name, yet it reads 1: it shares bits with one that was, so setting
    // either changes what the other returns.
    EXPECT_EQ(korvex_attr_get(&a, KX_F_SUBCODE), 1);
    // Fills bits 3 to 10 of word 0: 255 << 3 is 0x7F8, and with the mark 3 still in place the word
    // is 0x7FB.
    ASSERT_EQ(korvex_attr_set(&a, KX_F_TEXT_LENGTH, 255), 0);
    EXPECT_EQ(a.w[0], 0x0003 | (255 << 3));
}

TEST(KorvexFormat, LineStylesAndArrowCodes)
{
    // File code first, host style second. These pairs convert both ways without loss.
    const int line_pairs[][2] = {{4, 1}, {3, 3}, {2, 4}, {7, 5}, {8, 6}};
    for (const auto& p : line_pairs) {
        EXPECT_EQ(korvex_line_style_to_host(static_cast<uint16_t>(p[0])), p[1]);
        EXPECT_EQ(korvex_line_code_from_host(static_cast<uint8_t>(p[1])), p[0]);
    }
    // Host styles without a partner fall back to file code 1, which itself reads back as style 0.
    // Style 2 therefore returns as 0 after a round trip.
    for (int host : {0, 2, 7, 200}) EXPECT_EQ(korvex_line_code_from_host(static_cast<uint8_t>(host)), 1);
    for (int file : {1, 5, 6, 9, 15}) EXPECT_EQ(korvex_line_style_to_host(static_cast<uint16_t>(file)), 0);

    // Again file code first. File code 0 pairs with host value 1, so the two numberings are
    // shifted and must not be mixed.
    const int arrow_pairs[][2] = {{0, 1}, {1, 2}, {2, 5}, {3, 7}, {4, 6}, {8, 3}, {9, 4}, {11, 8}};
    for (const auto& p : arrow_pairs) {
        EXPECT_EQ(korvex_arrow_to_host(static_cast<uint16_t>(p[0])), p[1]);
        EXPECT_EQ(korvex_arrow_from_host(static_cast<uint8_t>(p[1])), p[0]);
    }
    // Unpaired codes give 0 in both directions, but 0 means different things: host 0 is written as
    // file code 0, which reads back as host 1.
    for (int file : {5, 6, 7, 10, 12, 15}) EXPECT_EQ(korvex_arrow_to_host(static_cast<uint16_t>(file)), 0);
    for (int host : {0, 9, 15}) EXPECT_EQ(korvex_arrow_from_host(static_cast<uint8_t>(host)), 0);
}

TEST(KorvexFormat, Units)
{
    // The host side works in metres, so 5 mm is 0.005 and one inch is 0.0254.
    EXPECT_DOUBLE_EQ(korvex_length_to_host(5.0, KX_UNITS_MM), 0.005);
    EXPECT_DOUBLE_EQ(korvex_length_to_host(1.0, KX_UNITS_INCH), 0.0254);
    EXPECT_DOUBLE_EQ(host_length_to_korvex(0.0254, KX_UNITS_INCH), 1.0);
    EXPECT_DOUBLE_EQ(host_length_to_korvex(0.005, KX_UNITS_MM), 5.0);
    EXPECT_DOUBLE_EQ(korvex_length_to_host(1.0, 7), 0.0254);  // anything but 1 is inches
}

TEST(KorvexFormat, IgnoredRecords)
{
    for (int t : {100, 106, 115, 116, 117, 118, 121, 122, 160}) EXPECT_TRUE(korvex_record_ignored(static_cast<uint8_t>(t)));
    // The entity types the checker knows, 101, 103, 104, 105 and 112, must not be ignored, or
    // their geometry would be dropped on import.
    for (int t : {101, 103, 104, 105, 112, 114, 159, 119}) EXPECT_FALSE(korvex_record_ignored(static_cast<uint8_t>(t)));
}

// A whole file written through the format's writer passes the checker.
TEST(KorvexFormat, MinimalFilePassesTheChecker)
{
    FILE* f = std::tmpfile();
    KorvexFile kf;
    korvex_file_attach(&kf, f, false);
    KorvexSectionTable t{};
    ASSERT_EQ(korvex_write_start(&kf), KX_OK);
    // Each slot takes pos just before its section's first record is written. Here that is 125, the
    // value the checker demands for slot 1.
    t.slot[1] = static_cast<uint32_t>(kf.pos);
    uint8_t buf[KX_RECORD_BUFFER];
    KorvexValues v{};
    v.n_ints = 1;
    v.ints[0] = 1;
    korvex_pack("h", &v, buf, 2);
    korvex_write_record(&kf, KX_REC_UNITS, 2, buf);
    v = KorvexValues{};
    v.n_reals = 1;
    v.reals[0] = 1.0;
    korvex_pack("d", &v, buf, 8);
    korvex_write_record(&kf, KX_REC_SCALE, 8, buf);
    // v still counts one real from the scale record; raising the count to 4 reuses it for the
    // extents, x from 0 to 10 and y from 0 to 10.
    v.n_reals = 4;
    v.reals[0] = 0;
    v.reals[1] = 10;
    v.reals[2] = 0;
    v.reals[3] = 10;
    korvex_pack("4d", &v, buf, 32);
    korvex_write_record(&kf, KX_REC_EXTENTS, 32, buf);
    t.slot[3] = static_cast<uint32_t>(kf.pos);
    uint8_t set[KX_BITSET_BYTES] = {};
    // The drawing has no points, so even record 65 must be all zeros.
    for (int r = 65; r <= 70; ++r) korvex_write_record(&kf, static_cast<uint8_t>(r), KX_BITSET_BYTES, set);
    // Slot 11 belongs to workplane 1, so record 100 must name 1 and the line's header must carry 1
    // in its top four bits.
    t.slot[11] = static_cast<uint32_t>(kf.pos);
    v = KorvexValues{};
    v.n_ints = 3;
    v.ints[0] = 1;
    v.n_reals = 4;
    korvex_pack(korvex_record_kind(KX_REC_GROUP_HEAD)->layout, &v, buf, KX_MAX_PAYLOAD);
    korvex_write_record(&kf, KX_REC_GROUP_HEAD, 86, buf);
    // Word 1 sets layer, colour and workplane to 1, as the checker refuses 0 for the first two.
    // Group stays 0 because slot 2 is unused. The end point (10, 10) lies right on the extents'
    // corner, which is allowed.
    const Bytes line = pack(KX_KIND_LINE, {3, (1 << 2) | (1 << 8) | (1 << 12), 1, 3, 0}, {0, 0, 10, 10});
    korvex_write_record(&kf, KX_REC_LINE, static_cast<int>(line.size()), line.data());
    korvex_write_record(&kf, KX_REC_GROUP_END, 0, nullptr);
    t.slot[28] = static_cast<uint32_t>(kf.pos);
    korvex_write_record(&kf, KX_REC_END, 0, nullptr);
    // Comes last because the offsets are known only now: slot 3 at 176, slot 11 at 962 and slot 28
    // at 1099. It overwrites the zeros left by korvex_write_start.
    ASSERT_EQ(korvex_write_section_table(&kf, &t), KX_OK);
    const kxcheck::Result res = kxcheck::check(file_bytes(f));
    EXPECT_TRUE(res.ok()) << res.report();
    // Stops the test if the count is wrong, since the next line indexes the list.
    ASSERT_EQ(res.entities().size(), 1u);
    // The third double of a line is x2, which shows that the checker reads the geometry from the
    // right place.
    EXPECT_EQ(res.entities()[0].geo(2), 10.0);
    std::fclose(f);
}

}  // namespace
