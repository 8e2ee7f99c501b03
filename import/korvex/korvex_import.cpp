// The Korvex import: start, layers, palette and the five element passes.
#include "import/korvex/korvex_import.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "msg/MSG.h"
#include "platform/plugin/codepage.h"
#include "zarolib/numformat.h"
#include "zarolib/numeric.h"
#include "zarolib/v_elem.h"
#include "zarolib/wstring.h"

namespace {

// Reads a Korvex drawing into a list of entries and then hands them to the host one call at a
// time. korvex_import_start loads the units, the entity sections and two side files; the layer,
// palette and element calls then work from the state kept in KorvexImport. korvex_import_element
// runs five passes over the same list: groups, arrowed lines, dimensions, counted aggregates and
// whatever is left. An entry that was given or used up gets pos 0, so a later pass goes past it.
// Layers have to be named and mapped before elements are fetched, because attributes are built
// through layer_map. korvex_import_end closes the stream and frees the list and the messages.
constexpr const char16_t* kMessageFile = u"korveximp.mes";
constexpr const char16_t* kNoMessages = u"Fatal  error - Cannot find KORVEX IMPORT messages in KORVEXIMP.MES";
constexpr const char16_t* kNoText = u"";
constexpr const char16_t* kLayerPrefix = u"KORVEX_";

// Values above these mark a line or a height that is not meant.
constexpr double kFarMark = 888888.0;

// Text sizes (width, height) of millimetre files: entry k = (k, 1.3 k), entry 0 = (1, 1.3).
constexpr double kMmHeightRatio = 1.3;
// Text sizes of inch files.
constexpr double kInchSizes[KXI_TEXT_SIZES][2] = {
    {0.04, 0.05}, {0.04, 0.05}, {0.08, 0.1},  {0.12, 0.15}, {0.16, 0.2},  {0.2, 0.3},
    {0.24, 0.32}, {0.27, 0.36}, {0.32, 0.41}, {0.35, 0.46}, {0.4, 0.51},  {0.43, 0.56},
    {0.47, 0.61}, {0.5, 0.5},   {0.55, 0.55}, {0.6, 0.6},
};

// Fixed fields of a delivered V_TEXT.
constexpr double kTextField120 = 0.00001;
constexpr double kTextField128 = 0.3;

// Host kinds (bits 0-7 of the flag word).
constexpr uint8_t kKindGroup = ZARO_KIND_INSERT;
constexpr uint8_t kKindArrowed = ZARO_KIND_AGGREGATE9;
constexpr uint8_t kKindCounted = ZARO_KIND_AGGREGATE10;
constexpr uint8_t kKindDimension = ZARO_KIND_DIMENSION;
constexpr uint32_t kImportMark = 1;

constexpr char16_t kRadiusMark = u'R';
constexpr char16_t kDiameterMark = 216;  // slashed O
constexpr char16_t kDegreeMark = 176;

// Guards every decoder against NaN and infinity, which a damaged record can hold in its raw
// doubles; the caller passes just the count of values its kind uses.
bool finite_all(const double* v, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// ---- the list ------------------------------------------------------------------

KorvexEntry* entry_at(const KorvexImport* s, uint32_t i)
{
    return static_cast<KorvexEntry*>(korvex_list_at(&s->entries, i));
}

uint32_t entry_count(const KorvexImport* s)
{
    return s->entries.count;
}

uint16_t field(const KorvexEntry* e, KorvexField f)
{
    return korvex_attr_get(&e->attr, f);
}

// The sign of pos tells where the geometry is: above 0 it is the file offset of a record to read
// again, below 0 the geometry is held in the entry, and 0 means the entry is used up. The header
// words stay readable after that, so a head can be marked first and decoded afterwards.
bool delivered(const KorvexEntry* e)
{
    return e->pos == 0;
}

// Fills the table in the file's own units; korvex_import_start converts it to host lengths once
// the side files had their chance to replace entries. In a millimetre file entry 5 becomes 5 by
// 6.5.
void load_text_size_defaults(KorvexImport* s)
{
    for (int k = 0; k < KXI_TEXT_SIZES; ++k) {
        if (s->units == KX_UNITS_MM) {
            const double w = k == 0 ? 1.0 : k;
            s->text_sizes[k][0] = w;
            s->text_sizes[k][1] = kMmHeightRatio * w;
        } else {
            s->text_sizes[k][0] = kInchSizes[k][0];
            s->text_sizes[k][1] = kInchSizes[k][1];
        }
    }
}

// ---- reading the drawing --------------------------------------------------------

// The header section: every record up to the section's end; record 40 sets
// the units.
short read_header(KorvexImport* s)
{
    const uint32_t start = s->table.slot[KX_SLOT_HEADER];
    // A drawing without a header section is accepted and keeps the inch default set at the start.
    if (start == 0) return KX_OK;
    if (start < KX_HEADER_OFFSET || start >= s->file.size) return KXI_ERR_READ;
    korvex_file_seek(&s->file, start);
    // The limit makes a record that runs past the section fail to read, so header parsing cannot
    // stray into the entity records behind it.
    s->file.limit = korvex_section_end(&s->table, KX_SLOT_HEADER, s->file.size);
    KorvexRecord rec;
    while (s->file.pos < s->file.limit) {
        if (korvex_read_record(&s->file, &rec) != KX_OK) return KXI_ERR_READ;
        if (rec.type != KX_REC_UNITS) continue;
        KorvexValues v;
        if (korvex_unpack(korvex_record_kind(KX_REC_UNITS)->layout, rec.payload, rec.length, &v) != 0)
            return KXI_ERR_READ;
        // Any code other than millimetres counts as inches. The size defaults depend on the units,
        // so they are loaded again here, before the user file is read over them.
        s->units = v.ints[0] == KX_UNITS_MM ? KX_UNITS_MM : KX_UNITS_INCH;
        load_text_size_defaults(s);
    }
    return KX_OK;
}

// One record of an entity section into the list.
short store_record(KorvexImport* s, KorvexRecord* rec, int64_t offset)
{
    if (rec->length < KX_ATTR_BYTES) return KXI_ERR_READ;
    // The offset has to fit the signed 32-bit pos, whose sign carries a meaning of its own.
    if (offset > INT32_MAX) return KXI_ERR_READ;
    KorvexEntry e{};
    for (int i = 0; i < KX_ATTR_WORDS; ++i) e.attr.w[i] = korvex_get_u16(rec->payload + 2 * i);
    if (rec->type == KX_REC_REGROUP) {
        // Group 0 keeps the entry out of the group pass, which starts at 1. With sub-code 1 a line
        // counts as an arrowed line in pass 2, and is dropped when its first coordinate lies
        // beyond the far mark.
        korvex_attr_set(&e.attr, KX_F_GROUP, 0);
        korvex_attr_set(&e.attr, KX_F_SUBCODE, 1);
    }
    // The kind is changed before the layout check below, so an old text is measured and later
    // decoded as a text.
    if (rec->type == KX_REC_TEXT_OLD) korvex_attr_set(&e.attr, KX_F_KIND, KX_KIND_TEXT);
    // A kind we know needs its whole layout; a text has no more characters
    // than its record holds.
    const unsigned kind = field(&e, KX_F_KIND);
    if (const KorvexEntityKind* k = korvex_entity_kind(static_cast<uint8_t>(kind))) {
        if (rec->length < korvex_layout_size(k->layout)) return KXI_ERR_READ;
    }
    // The stored count cannot exceed the bytes present: a text record of 60 bytes has 60 - 58 = 2
    // characters, so a count of 5 becomes 2. The new value is smaller than the 8-bit one it
    // replaces and therefore fits the field.
    if (kind == KX_KIND_TEXT && field(&e, KX_F_TEXT_LENGTH) > rec->length - KX_TEXT_FIXED)
        korvex_attr_set(&e.attr, KX_F_TEXT_LENGTH, static_cast<uint16_t>(rec->length - KX_TEXT_FIXED));
    const int geometry = rec->length - KX_ATTR_BYTES;
    if (geometry <= KXI_HELD_MAX) {
        std::memcpy(e.geometry, rec->payload + KX_ATTR_BYTES, static_cast<size_t>(geometry));
        e.pos = -static_cast<int32_t>(offset);  // the rest stays 0: texts end there
    } else {
        // Geometry too long for the entry stays in the file and is read again by offset when
        // needed. korvex_decode_element does this for texts alone; another kind stored this way
        // decodes to nothing.
        e.pos = static_cast<int32_t>(offset);
    }
    return korvex_list_append(&s->entries, &e) ? KX_OK : KXI_ERR_LIST;
}

// The entity section of one slot: from its record 100 to its record 160,
// which must come before the section ends.
short read_entity_section(KorvexImport* s, int slot)
{
    const uint32_t start = s->table.slot[slot];
    // The lower bound also keeps record offsets at 125 or more, so neither the offset nor its
    // negative can be 0, the value that means delivered.
    if (start < KX_HEADER_OFFSET || start >= s->file.size) return KXI_ERR_READ;
    korvex_file_seek(&s->file, start);
    s->file.limit = korvex_section_end(&s->table, slot, s->file.size);
    KorvexRecord rec;
    while (s->file.pos < s->file.limit) {
        // The position is taken before the read, which moves it past the record; reread() needs
        // the offset of the type byte.
        const int64_t at = s->file.pos;
        if (korvex_read_record(&s->file, &rec) != KX_OK) return KXI_ERR_READ;
        if (rec.type == KX_REC_GROUP_END) return KX_OK;
        if (rec.type == KX_REC_SKIPPED || korvex_record_ignored(rec.type)) continue;
        const short r = store_record(s, &rec, at);
        if (r != KX_OK) return r;
    }
    return KXI_ERR_READ;  // no record 160 inside the section
}

}  // namespace

// Checks the first record, makes the list, then loads the section table, the header and the entity
// slots in that order. Returns KX_OK or an import error; a drawing that yields no entries is an
// error too. The list stays allocated on failure and is freed by release().
short korvex_read_drawing(KorvexImport* s)
{
    // The first record: type byte, length 9, its payload.
    uint8_t head[KX_HEAD_BYTES + KX_FIRST_LENGTH];
    // The 12 bytes are read raw so that a foreign file with a wild length field is reported as not
    // Korvex; a record read would refuse the length first and give a read error. A file shorter
    // than 12 bytes still gives the read error.
    if (korvex_read_raw(&s->file, 0, head, sizeof head) != KX_OK) return KXI_ERR_READ;
    KorvexRecord rec;
    rec.type = head[0];
    rec.length = static_cast<int16_t>(korvex_get_u16(head + 1));
    std::memcpy(rec.payload, head + KX_HEAD_BYTES, KX_FIRST_LENGTH);
    if (korvex_check_first_record(&rec) != KX_OK) return KXI_ERR_NOT_KORVEX;
    if (!s->list_made) {
        if (!korvex_list_init(&s->entries, sizeof(KorvexEntry), KXI_LIST_GROWTH)) return KXI_ERR_LIST;
        // korvex_import_start uses this flag to tell failures before the list existed from later
        // ones, and release() uses it to decide whether there is a list to free.
        s->list_made = true;
    }
    if (korvex_read_section_table(&s->file, &s->table) != KX_OK) return KXI_ERR_READ;
    short r = read_header(s);
    if (r != KX_OK) return r;
    for (int slot = KX_SLOT_ENTITY_FIRST; slot <= KX_SLOT_ENTITY_LAST; ++slot) {
        const uint32_t o = s->table.slot[slot];
        if (o == 0) continue;
        // Two slots naming one section: it is read once.
        bool seen = false;
        for (int t = KX_SLOT_ENTITY_FIRST; t < slot; ++t) seen = seen || s->table.slot[t] == o;
        if (seen) continue;
        r = read_entity_section(s, slot);
        if (r != KX_OK) return r;
    }
    // The last section's limit is lifted, since long texts anywhere in the file are read again
    // later.
    s->file.limit = s->file.size;
    return entry_count(s) == 0 ? KXI_ERR_EMPTY : KX_OK;
}

// ---- side files -----------------------------------------------------------------------

namespace {

constexpr const char16_t* kUserFile = u"USERSU.DAT";
constexpr const char16_t* kColourFile = u"COLOURS.TXT";
constexpr long kUserCharsOffset = 240;
// Both size tables hold 15 pairs of doubles, 15 * 16 = 240 bytes, so the inch table at 11360
// starts right where the millimetre table at 11120 ends.
constexpr long kUserSizesMm = 11120;
constexpr long kUserSizesInch = 11360;
constexpr int kUserSizeCount = 15;
constexpr size_t kColourLineMax = 80;

bool is_separator(char16_t c)
{
    return c == u'/' || c == u'\\';
}

// Joins folder and name and opens the result. Null when the path does not fit the buffer,
// terminator included, or the file cannot be opened; the callers take both as a missing file.
FILE* open_side_file(const char16_t* folder, const char16_t* name, const char* mode)
{
    char16_t path[2 * (WPATH_MAX_BYTES + 1)];
    if (!wstrcpy_n(path, folder, sizeof path / sizeof path[0])) return nullptr;
    if (wstrlen(path) + wstrlen(name) + 1 > sizeof path / sizeof path[0]) return nullptr;
    wstrcat(path, name);
    return fwopen(path, mode);
}

// Replaces the default marks and text sizes by those of the user file. Whatever cannot be read
// keeps its default: a file ending after two mark bytes changes the decimal separator and the
// prefix mark and leaves the other two.
void read_user_file(KorvexImport* s, const char16_t* folder)
{
    FILE* f = open_side_file(folder, kUserFile, "rb");
    if (!f) return;
    uint8_t chars[4];
    if (std::fseek(f, kUserCharsOffset, SEEK_SET) == 0) {
        const size_t n = std::fread(chars, 1, sizeof chars, f);
        uint8_t* dest[4] = {&s->decimal_separator, &s->prefix_mark, &s->suffix_mark, &s->text_terminator};
        for (size_t i = 0; i < n; ++i) *dest[i] = chars[i];
    }
    // The units must be known by now, as they pick the table; the values stay in file units until
    // korvex_import_start converts them.
    const long at = s->units == KX_UNITS_INCH ? kUserSizesInch : kUserSizesMm;
    if (std::fseek(f, at, SEEK_SET) == 0) {
        // Entry 0 is left alone, because size index 0 means that a text carries its own width and
        // height.
        for (int k = 1; k <= kUserSizeCount; ++k) {
            uint8_t pair[16];
            if (std::fread(pair, 1, sizeof pair, f) != sizeof pair) break;
            const double w = korvex_get_f64(pair), h = korvex_get_f64(pair + 8);
            // A size that is not a number keeps the default.
            if (std::isfinite(w) && std::isfinite(h)) {
                s->text_sizes[k][0] = w;
                s->text_sizes[k][1] = h;
            }
        }
    }
    std::fclose(f);
}

// One whole line (cut to the line limit), false at the end of the file.
bool read_line(FILE* f, char* line, size_t size)
{
    size_t n = 0;
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        // Characters beyond the limit are dropped but still consumed up to the newline, so the
        // tail of a long line is not taken for a line of its own. One byte stays free for the
        // terminator.
        if (n + 1 < size) line[n++] = static_cast<char>(c);
    }
    if (n > 0 && line[n - 1] == '\r') --n;
    line[n] = '\0';
    // An empty line still gives true, because its newline was read; false means that nothing was
    // left.
    return any;
}

// Builds the palette from lines such as "255 128 0;text", where the numbers before the semicolon
// give one entry. Lines starting with an apostrophe or without a semicolon are skipped and take no
// index, so an entry's index is its place among the colour lines.
void read_colour_file(KorvexImport* s, const char16_t* folder)
{
    FILE* f = open_side_file(folder, kColourFile, "rb");
    if (!f) return;
    char line[kColourLineMax + 1];
    int count = 0;
    while (count < KXI_PALETTE_SIZE && read_line(f, line, sizeof line)) {
        if (line[0] == '\'') continue;
        char* semi = std::strchr(line, ';');
        if (!semi) continue;
        *semi = '\0';
        short r, g, b;
        if (std::sscanf(line, "%hd %hd %hd", &r, &g, &b) != 3) {
            count = 0;  // a bad colour line leaves no palette
            break;
        }
        s->palette[count][0] = static_cast<uint16_t>(r);
        s->palette[count][1] = static_cast<uint16_t>(g);
        s->palette[count][2] = static_cast<uint16_t>(b);
        ++count;
    }
    s->palette_count = count;
    std::fclose(f);
}

}  // namespace

// Gives the folder above the one holding the drawing, with its closing separator, by cutting after
// the second separator from the end: "C:\a\b\x.dat" gives "C:\a\". False, with folder untouched,
// when the path has fewer than two separators or the result does not fit.
bool korvex_side_folder(const char16_t* drawing, char16_t* folder, size_t size)
{
    const size_t n = wstrlen(drawing);
    size_t seen = 0, cut = 0;
    for (size_t i = n; i-- > 0;) {
        if (!is_separator(drawing[i])) continue;
        if (++seen == 2) {
            cut = i + 1;
            break;
        }
    }
    if (seen < 2 || cut + 1 > size) return false;
    std::memcpy(folder, drawing, cut * sizeof(char16_t));
    folder[cut] = 0;
    return true;
}

// Runs after korvex_read_drawing because the units choose the size table. Absent files are no
// error; the defaults simply stay.
void korvex_read_side_files(KorvexImport* s, const char16_t* drawing)
{
    char16_t folder[2 * (WPATH_MAX_BYTES + 1)];
    if (!korvex_side_folder(drawing, folder, sizeof folder / sizeof folder[0])) return;
    read_user_file(s, folder);
    read_colour_file(s, folder);
}

// ---- element decoding ------------------------------------------------------------------

namespace {

// An element in host form before it is handed over. The characters lie beside the union, not in
// it, because a text needs them together with its V_TEXT; deliver() later sets the pointer.
struct Decoded {
    short type;
    union {
        V_POINT point;
        V_SEGM segm;
        V_LINE line;
        V_CIRCLE circle;
        V_ARC arc;
        V_TEXT text;
    };
    char16_t chars[KXI_TEXT_CHARS];
};

double host_len(const KorvexImport* s, double v)
{
    return korvex_length_to_host(v, s->units);
}

V_POINT host_point(const KorvexImport* s, double x, double y)
{
    return V_POINT{host_len(s, x), host_len(s, y), 0.0};
}

// The raw record of an entry whose geometry lies in the file.
bool reread(KorvexImport* s, const KorvexEntry* e, KorvexRecord* rec)
{
    // Seeks to the record's own offset; the length test then guarantees the six doubles of a text,
    // so the subtraction that gives its character count cannot go below zero.
    korvex_file_seek(&s->file, e->pos);
    s->file.limit = s->file.size;
    return korvex_read_record(&s->file, rec) == KX_OK && rec->length >= KX_TEXT_FIXED;
}

// Drops what no longer fits and keeps one place free, so decode_text can write the terminator at
// index n without a check.
void append(char16_t* out, size_t* n, char16_t c)
{
    if (*n + 1 < KXI_TEXT_CHARS) out[(*n)++] = c;
}

// Bytes of a record as wide characters; bytes of 128 and above become '?'
// (the file's code page is not known).
void append_bytes(char16_t* out, size_t* n, const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) append(out, n, bytes[i] < 128 ? bytes[i] : u'?');
}

// The text of a dimension member: prefix, the value with its marks, suffix.
void dimension_text(const KorvexImport* s, const uint8_t* chars, size_t count, char16_t* out, size_t* n)
{
    const KorvexDimText& d = s->dim_text;
    const uint8_t* end = chars + count;
    const uint8_t* pre = static_cast<const uint8_t*>(std::memchr(chars, s->prefix_mark, count));
    // The starting values cover a text without marks: the prefix is empty and all characters
    // follow the value. A lone prefix mark leaves no suffix, a lone suffix mark no prefix, and
    // characters before a mark that was found are dropped.
    const uint8_t *p0 = chars, *p1 = chars, *s0 = chars, *s1 = end;
    if (pre) {
        p0 = pre + 1;
        const uint8_t* suf = static_cast<const uint8_t*>(std::memchr(p0, s->suffix_mark, static_cast<size_t>(end - p0)));
        p1 = suf ? suf : end;
        s0 = suf ? suf + 1 : end;
    } else {
        const uint8_t* suf = static_cast<const uint8_t*>(std::memchr(chars, s->suffix_mark, count));
        if (suf) s0 = suf + 1;
    }
    append_bytes(out, n, p0, static_cast<size_t>(p1 - p0));
    // The kind's marks stay when the value is left out.
    if (d.sub_kind == 2) append(out, n, kRadiusMark);
    if (d.sub_kind == 3) append(out, n, kDiameterMark);
    if (!d.no_value) {
        char16_t value[FORMAT_TEXT_SIZE];
        FORMAT_STRUCTURE f{};
        // The value is still in the file's units here, so the text shows the drawing's own number:
        // 25 at scale 2 gives 12.5. The scale is not 0, as fill_dimension replaced such a value by
        // 1.
        f.value = d.value / d.scale;
        f.output = value;
        f.decimals = static_cast<int16_t>(d.decimals);
        f.min_digits = d.no_leading_zero ? -1 : 1;
        f.shown = d.strip_zeros ? -1 : static_cast<int16_t>(d.decimals);
        f.separator = s->decimal_separator;
        f.keep_separator = 0;  // "12." reads as a typing error
        f.sign = 0;
        format(&f);
        for (const char16_t* c = value; *c; ++c) append(out, n, *c);
    }
    if (d.sub_kind == 4) append(out, n, kDegreeMark);
    append_bytes(out, n, s0, static_cast<size_t>(s1 - s0));
}

// Builds a text from its six doubles and the characters behind them, taken from the entry or from
// a record read again. False when a double is not finite or the finished string is empty or blank.
bool decode_text(KorvexImport* s, const KorvexEntry* e, const uint8_t* geo, size_t chars_avail, bool dim,
                 Decoded* out)
{
    double v[6];
    for (int i = 0; i < 6; ++i) v[i] = korvex_get_f64(geo + 8 * i);
    if (!finite_all(v, 6)) return false;
    size_t count = field(e, KX_F_TEXT_LENGTH);
    // Guards the read behind the doubles in both cases: the held geometry and the record buffer
    // each have their own number of bytes available.
    if (count > chars_avail) count = chars_avail;
    const uint8_t* chars = geo + 48;
    size_t n = 0;
    if (dim)
        dimension_text(s, chars, count, out->chars, &n);
    else
        append_bytes(out->chars, &n, chars, count);
    out->chars[n] = 0;
    bool blank = true;
    for (size_t i = 0; i < n && blank; ++i) blank = out->chars[i] == u' ';
    // The test follows the composition, so a dimension text with no characters of its own is kept
    // as long as its value or a mark is there.
    if (blank) return false;

    out->type = V_ELEM_TEXT;
    V_TEXT& t = out->text;
    std::memset(&t, 0, sizeof t);
    t.point = host_point(s, v[0], v[1]);
    t.normal = V_VECTOR{0, 0, 1};
    t.dir = V_VECTOR{1, 0, 0};
    t.angle = v[2];
    t.angle2 = v[3];
    const unsigned size = field(e, KX_F_SIZE_INDEX);
    // Table sizes are already in host units, while the text's own width and height still have to
    // be converted.
    if (size != 0) {
        t.width = s->text_sizes[size][0];
        t.height = s->text_sizes[size][1];
    } else {
        t.width = host_len(s, v[4]);
        t.height = host_len(s, v[5]);
    }
    t.reserved72 = static_cast<int16_t>(field(e, KX_F_SUBCODE));
    t.oblique = 0.0;
    t.reserved120 = kTextField120;
    t.reserved128 = kTextField128;
    t.reserved152 = s->text_terminator;
    t.halign = static_cast<int16_t>(field(e, KX_F_HJUST));
    t.valign = static_cast<int16_t>(field(e, KX_F_VCODE) + 1);
    t.text = nullptr;  // set on delivery
    return true;
}

// The entry as a host element; false when it decodes to nothing (delivered,
// a kind without element, a text empty or blank, a line marked far away,
// values that are not numbers, a record that cannot be read again).
bool korvex_decode_element(KorvexImport* s, uint32_t index, bool dim, Decoded* out)
{
    const KorvexEntry* e = entry_at(s, index);
    if (!e || delivered(e)) return false;
    const unsigned kind = field(e, KX_F_KIND);
    if (e->pos > 0) {
        // Other kinds need only their leading doubles, yet they are not read back from the file:
        // with a payload longer than the entry holds they give no element.
        if (kind != KX_KIND_TEXT) return false;
        KorvexRecord rec;
        if (!reread(s, e, &rec)) return false;
        return decode_text(s, e, rec.payload + KX_ATTR_BYTES,
                           static_cast<size_t>(rec.length - KX_TEXT_FIXED), dim, out);
    }
    const uint8_t* g = e->geometry;
    double v[7];
    // Seven doubles are the most a kind below uses, for the arc. Each case checks just the values
    // it reads, so bytes beyond a shorter layout cannot reject an element.
    for (int i = 0; i < 7; ++i) v[i] = korvex_get_f64(g + 8 * i);
    const V_VECTOR z = s->workplane.zaxis;
    switch (kind) {
    case KX_KIND_POINT:
        if (!finite_all(v, 3)) return false;
        out->type = V_ELEM_POINT;
        // A height at or above the far mark means that no height is given, and the point goes to
        // 0.
        out->point = V_POINT{host_len(s, v[0]), host_len(s, v[1]), v[2] >= kFarMark ? 0.0 : host_len(s, v[2])};
        return true;
    case KX_KIND_XLINE:
        if (!finite_all(v, 3)) return false;
        out->type = V_ELEM_LINE;
        out->line.point = host_point(s, v[0], v[1]);
        // The third value is the direction angle in radians; it is not a length and is not
        // converted.
        out->line.dir = V_VECTOR{std::cos(v[2]), std::sin(v[2]), 0.0};
        return true;
    case KX_KIND_LINE:
        if (!finite_all(v, 4)) return false;
        if (field(e, KX_F_SUBCODE) == 1 && v[0] > kFarMark) return false;
        out->type = V_ELEM_SEGM;
        out->segm.start = host_point(s, v[0], v[1]);
        out->segm.end = host_point(s, v[2], v[3]);
        return true;
    case KX_KIND_CIRCLE:
        if (!finite_all(v, 3)) return false;
        out->type = V_ELEM_CIRCLE;
        out->circle.center = host_point(s, v[0], v[1]);
        out->circle.radius = host_len(s, std::fabs(v[2]));
        // A negative radius stores the orientation: -5 becomes radius 5 with the workplane's
        // normal reversed. Arcs follow the same rule, which turns their sense from start to end.
        out->circle.normal = v[2] < 0 ? V_VECTOR{-z.x, -z.y, -z.z} : z;
        return true;
    case KX_KIND_ARC:
        if (!finite_all(v, 7)) return false;
        out->type = V_ELEM_ARC;
        out->arc.center = host_point(s, v[0], v[1]);
        out->arc.radius = host_len(s, std::fabs(v[2]));
        out->arc.normal = v[2] < 0 ? V_VECTOR{-z.x, -z.y, -z.z} : z;
        out->arc.start = host_point(s, v[3], v[4]);
        out->arc.end = host_point(s, v[5], v[6]);
        return true;
    case KX_KIND_TEXT:
        return decode_text(s, e, g, KXI_HELD_MAX - (KX_TEXT_FIXED - KX_ATTR_BYTES), dim, out);
    default:
        return false;
    }
}

// The host's kind for an element type.
uint8_t element_kind(short type)
{
    return static_cast<uint8_t>(type);
}

// The header as the host's attribute record.
void korvex_decode_attributes(const KorvexImport* s, const KorvexEntry* e, uint8_t kind, ZARO_ELEMENT_ATTR* a)
{
    const unsigned k = field(e, KX_F_KIND);
    uint32_t flags = kind;
    // Texts, dimensions and aggregate heads use word 2 for other things.
    if (k != KX_KIND_TEXT && k != KX_KIND_DIMENSION && k != KX_KIND_AGGREGATE) {
        const uint16_t code = field(e, KX_F_LINE_CODE);
        flags |= static_cast<uint32_t>(korvex_line_style_to_host(code)) << ZARO_ATTR_STYLE_SHIFT;
        // Code 6 has arrows at both ends and code 5 just the second one, so the first arrow field
        // is read for code 6 alone.
        if (code == KX_LINE_ARROW_BOTH)
            flags |= static_cast<uint32_t>(korvex_arrow_to_host(field(e, KX_F_ARROW_FIRST))) << ZARO_ATTR_ARROW1_SHIFT;
        if (code == KX_LINE_ARROW_SECOND || code == KX_LINE_ARROW_BOTH)
            flags |= static_cast<uint32_t>(korvex_arrow_to_host(field(e, KX_F_ARROW_SECOND))) << ZARO_ATTR_ARROW2_SHIFT;
    }
    flags |= kImportMark << ZARO_ATTR_IMPORT_SHIFT;
    a->flags = (a->flags & ZARO_ATTR_HOST_MASK) | flags;
    a->colour = static_cast<uint8_t>(field(e, KX_F_COLOUR));
    std::memset(a->layers, 0, sizeof a->layers);
    // The file's layer goes through the index the host assigned, then becomes one bit: index 10
    // sets bit 2 of byte 1. An index outside the host's range leaves the element without a layer
    // bit.
    const int16_t index = s->layer_map[field(e, KX_F_LAYER)];
    if (index >= 0 && index < ZARO_HOST_LAYERS)
        a->layers[index / 8] = static_cast<uint8_t>(a->layers[index / 8] | (1u << (index % 8)));
}

// Hands the decoded element to the host; the text goes over as a block the
// host releases with free().
bool deliver(const Decoded& d, V_ELEMENT* element)
{
    std::memset(element->value, 0, sizeof element->value);
    element->type = d.type;
    switch (d.type) {
    case V_ELEM_POINT: element->point = d.point; break;
    case V_ELEM_SEGM: element->segm = d.segm; break;
    case V_ELEM_LINE: element->line = d.line; break;
    case V_ELEM_CIRCLE: element->circle = d.circle; break;
    case V_ELEM_ARC: element->arc = d.arc; break;
    case V_ELEM_TEXT: {
        const size_t n = wstrlen(d.chars) + 1;
        char16_t* text = static_cast<char16_t*>(std::malloc(n * sizeof(char16_t)));
        if (!text) return false;
        std::memcpy(text, d.chars, n * sizeof(char16_t));
        element->text = d.text;
        element->text.text = text;
        break;
    }
    default: return false;
    }
    return true;
}

// Decodes and hands over entry i with its attributes; marks it delivered.
int16_t give(KorvexImport* s, uint32_t i, bool dim, int16_t answer, ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element)
{
    Decoded d;
    if (!korvex_decode_element(s, i, dim, &d)) return ZARO_IN_AGAIN;
    KorvexEntry* e = entry_at(s, i);
    korvex_decode_attributes(s, e, element_kind(d.type), attr);
    if (!deliver(d, element)) return ZARO_IN_AGAIN;
    e->pos = 0;
    return answer;
}

// ---- pass 1: groups ----------------------------------------------------------------------

bool group_member(const KorvexEntry* e, int group)
{
    if (delivered(e) || field(e, KX_F_GROUP) != group || field(e, KX_F_NOT_MEMBER)) return false;
    const unsigned k = field(e, KX_F_KIND);
    return k == KX_KIND_LINE || k == KX_KIND_CIRCLE || k == KX_KIND_ARC || k == KX_KIND_TEXT;
}

// The next member of the group from index i on that gives an element.
bool next_group_member(KorvexImport* s, uint32_t i, uint32_t* found)
{
    Decoded d;
    for (; i < entry_count(s); ++i)
        if (group_member(entry_at(s, i), s->group) && korvex_decode_element(s, i, false, &d)) {
            *found = i;
            return true;
        }
    return false;
}

// Opens a group, gives its members and closes it, one step per call. Members at 4 and 9 of group 2
// take four calls: open, entry 4, entry 9, close. Numbering starts at 1, since group 0 stands for
// no group.
int16_t pass_groups(KorvexImport* s, ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element)
{
    if (s->phase == 0) {
        for (; s->group < KXI_GROUPS; ++s->group) {
            uint32_t first;
            if (!s->group_used[s->group] || !next_group_member(s, 0, &first)) continue;
            // A group has no record of its own here, so its head takes layer, colour and line data
            // from the first member.
            korvex_decode_attributes(s, entry_at(s, first), kKindGroup, attr);
            s->phase = 1;
            s->member = first;
            return ZARO_IN_OPEN_GROUP;
        }
        return ZARO_IN_END;
    }
    uint32_t i;
    if (next_group_member(s, s->member, &i)) {
        s->member = i + 1;
        const int16_t r = give(s, i, false, ZARO_IN_MEMBER, attr, element);
        // Cleared even when give() failed, so a member that was chosen does not turn up again in a
        // later pass.
        entry_at(s, i)->pos = 0;
        return r;
    }
    s->phase = 0;
    ++s->group;
    return ZARO_IN_CLOSE;
}

// ---- pass 2: arrowed aggregates ----------------------------------------------------------

bool arrowed_line(const KorvexEntry* e)
{
    return field(e, KX_F_KIND) == KX_KIND_LINE && field(e, KX_F_SUBCODE) != 0;
}

// Chains nearby lines with a non-zero sub-code into one aggregate. Lines at 10, 12 and 15 give
// two: 12 is within two places of 10, while 15 is three after 12 and starts its own. Entries lying
// between the members stay in the list for later passes.
int16_t pass_arrowed(KorvexImport* s, ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element)
{
    Decoded d;
    if (s->phase == 0) {
        for (; s->cursor < entry_count(s); ++s->cursor) {
            const KorvexEntry* e = entry_at(s, s->cursor);
            if (!arrowed_line(e) || !korvex_decode_element(s, s->cursor, false, &d)) continue;
            korvex_decode_attributes(s, e, kKindArrowed, attr);
            s->phase = 1;
            s->member = s->cursor;
            // The first member is the entry at the cursor itself; without this flag the search
            // below would start behind it.
            s->first_member = true;
            return ZARO_IN_OPEN_AGGREGATE9;
        }
        return ZARO_IN_END;
    }
    uint32_t next = s->member;
    bool found = s->first_member;
    if (!found) {
        // The next member lies at most two places after the last one.
        for (uint32_t j = s->member + 1; j <= s->member + 2 && j < entry_count(s); ++j)
            if (arrowed_line(entry_at(s, j))) {
                next = j;
                found = true;
                break;
            }
    }
    // A candidate that was already delivered or decodes to nothing ends the aggregate instead of
    // being skipped.
    if (found && give(s, next, false, ZARO_IN_MEMBER, attr, element) == ZARO_IN_MEMBER) {
        s->first_member = false;
        s->member = next;
        return ZARO_IN_MEMBER;
    }
    s->phase = 0;
    // Scanning resumes right after the last member given, so entries looked at but not taken are
    // examined again.
    s->cursor = s->member + 1;
    return ZARO_IN_CLOSE;
}

// ---- pass 3: dimensions --------------------------------------------------------------------

void fill_dimension(KorvexImport* s, const KorvexEntry* e, const double* k)
{
    ZARO_DIM_HEADER& h = s->dim;
    std::memset(&h, 0, sizeof h);  // each header starts from zeros
    const int sub = field(e, KX_F_SUBCODE);
    KorvexDimText& t = s->dim_text;
    t.sub_kind = sub;
    t.decimals = field(e, KX_F_DIM_DECIMALS);
    t.no_value = field(e, KX_F_DIM_NO_VALUE) != 0;
    t.no_leading_zero = field(e, KX_F_DIM_NO_LEAD_ZERO) != 0;
    t.strip_zeros = field(e, KX_F_DIM_STRIP_ZEROS) != 0;
    // A scale that cannot divide counts as 1.
    t.scale = std::isfinite(k[2]) && k[2] != 0.0 ? k[2] : 1.0;
    const bool angular = sub == 4;
    t.value = angular ? k[3] * 180.0 / V_PI : k[3];  // the file's own units

    h.kind = static_cast<int16_t>(sub >= 1 && sub <= 4 ? sub : 0);
    h.text_position = host_point(s, k[0], k[1]);
    h.plane = s->workplane;
    // The header gets the length in host units and an angle in radians, unlike the text, which
    // shows file units and degrees.
    h.value = angular ? k[3] : host_len(s, k[3]);
    if (field(e, KX_F_DIM_TOLERANCES)) {
        h.tolerance1 = angular ? k[4] : host_len(s, k[4]);
        h.tolerance2 = angular ? k[5] : host_len(s, k[5]);
    } else {
        h.tolerance1 = V_UNDEFINED;
        h.tolerance2 = V_UNDEFINED;
    }
    switch (sub) {
    case 1:
        h.point_a = host_point(s, k[7], k[8]);
        h.point_b = host_point(s, k[9], k[10]);
        h.point_c = V_VECTOR{std::cos(k[6]), std::sin(k[6]), 0.0};
        break;
    case 2: {
        h.point_a = host_point(s, k[6], k[7]);
        h.point_b = V_POINT{0, 0, 1};
        const int16_t flags[2] = {static_cast<int16_t>(field(e, KX_F_DIM_FLAG8)),
                                  static_cast<int16_t>(field(e, KX_F_DIM_FLAG9))};
        // This sub-kind has no third point; the two flags are stored as 16-bit integers in the
        // first four bytes of point_c, so its x must not be read as a number.
        std::memcpy(&h.point_c, flags, sizeof flags);
        break;
    }
    case 3:
        // The centre of the circle is the midpoint of the two stored points: (0, 0) and (10, 4)
        // give (5, 2) before conversion.
        h.point_a = host_point(s, (k[7] + k[9]) / 2, (k[8] + k[10]) / 2);
        h.point_b = V_POINT{0, 0, 1};
        break;
    case 4: {
        const V_POINT v = host_point(s, k[6], k[7]);
        const double dx = h.text_position.x - v.x, dy = h.text_position.y - v.y;
        // The two points lie on the circle around the vertex that passes through the text
        // position. With the vertex at (0, 0), the text at (10, 0) in host units, start angle 0
        // and value pi/2, point_b is (10, 0) and point_d is (0, 10).
        const double r = std::sqrt(dx * dx + dy * dy);
        const double u = k[8], w = k[8] + k[3];
        h.point_a = v;
        h.point_c = V_VECTOR{v.x, v.y, v.z};
        h.point_b = V_POINT{v.x + r * std::cos(u), v.y + r * std::sin(u), 0.0};
        h.point_d = V_POINT{v.x + r * std::cos(w), v.y + r * std::sin(w), 0.0};
        break;
    }
    default: break;
    }
}

// A reference point of a decoded element, for a dimension without text position.
V_POINT position_of(const Decoded& d)
{
    switch (d.type) {
    case V_ELEM_POINT: return d.point;
    case V_ELEM_SEGM: return d.segm.start;
    case V_ELEM_LINE: return d.line.point;
    case V_ELEM_CIRCLE: return d.circle.center;
    case V_ELEM_ARC: return d.arc.center;
    default: return d.text.point;
    }
}

// Gives the members that follow a head, for dimensions and counted aggregates alike, and closes
// the aggregate when the count is used up. dim_open decides whether texts are composed as
// dimension texts or given as they stand.
int16_t dimension_member(KorvexImport* s, ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element)
{
    if (s->members_left == 0) {
        s->phase = 0;
        // member now stands on the first entry after the aggregate, where the pass goes on looking
        // for heads.
        s->cursor = s->member;
        s->dim_open = false;
        return ZARO_IN_CLOSE;
    }
    const uint32_t i = s->member++;
    --s->members_left;
    const int16_t r = give(s, i, s->dim_open, ZARO_IN_MEMBER, attr, element);
    entry_at(s, i)->pos = 0;  // taken by its aggregate either way
    return r;
}

int16_t pass_dimensions(KorvexImport* s, ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element)
{
    if (s->phase == 1) return dimension_member(s, attr, element);
    for (; s->cursor < entry_count(s); ++s->cursor) {
        KorvexEntry* e = entry_at(s, s->cursor);
        if (delivered(e) || field(e, KX_F_KIND) != KX_KIND_DIMENSION) continue;
        const uint32_t i = s->cursor++;
        // Marked before the checks, so a rejected dimension is not met again; sub-code and
        // geometry can still be read.
        e->pos = 0;
        const int sub = field(e, KX_F_SUBCODE);
        if (sub < 1 || sub > 6) return ZARO_IN_AGAIN;  // dropped
        double k[11];
        for (int j = 0; j < 11; ++j) k[j] = korvex_get_f64(e->geometry + 8 * j);
        if (!finite_all(k, 11)) return ZARO_IN_AGAIN;
        // Has to run before any member is decoded, since dimension_text works with the values set
        // here.
        fill_dimension(s, e, k);
        const uint32_t after = i + 1;
        if (sub >= 5) {
            // The next entry, when it is a text, carries the dimension's text.
            const KorvexEntry* t = after < entry_count(s) ? entry_at(s, after) : nullptr;
            if (!t || field(t, KX_F_KIND) != KX_KIND_TEXT) return ZARO_IN_AGAIN;
            const int16_t r = give(s, after, true, ZARO_IN_ELEMENT, attr, element);
            // The text is stepped over only when it was given; otherwise the scan continues at it.
            if (r == ZARO_IN_ELEMENT) s->cursor = after + 1;
            return r;
        }
        uint32_t n = field(e, KX_F_DIM_MEMBERS);
        // A count reaching past the end of the list is cut: with 3 entries left, a head that names
        // 5 gets 3. This keeps dimension_member from indexing beyond the list.
        if (n > entry_count(s) - after) n = entry_count(s) - after;
        // A text position of exactly (0, 0) counts as not given and is replaced by a point of the
        // first member, already in host units, if that member decodes.
        if (k[0] == 0.0 && k[1] == 0.0 && n > 0) {
            Decoded first;
            if (korvex_decode_element(s, after, true, &first)) s->dim.text_position = position_of(first);
        }
        korvex_decode_attributes(s, e, kKindDimension, attr);
        std::memset(element->value, 0, sizeof element->value);
        element->type = kKindDimension;
        s->phase = 1;
        s->member = after;
        s->members_left = n;
        s->dim_open = true;
        return ZARO_IN_OPEN_DIMENSION;
    }
    return ZARO_IN_END;
}

// ---- pass 4: counted aggregates ------------------------------------------------------------

int16_t pass_counted(KorvexImport* s, ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element)
{
    if (s->phase == 1) return dimension_member(s, attr, element);
    for (; s->cursor < entry_count(s); ++s->cursor) {
        KorvexEntry* e = entry_at(s, s->cursor);
        if (delivered(e) || field(e, KX_F_KIND) != KX_KIND_AGGREGATE) continue;
        const uint32_t after = ++s->cursor;
        e->pos = 0;
        uint32_t m = field(e, KX_F_AGG_MEMBERS);
        if (m > entry_count(s) - after) m = entry_count(s) - after;
        korvex_decode_attributes(s, e, kKindCounted, attr);
        s->phase = 1;
        s->member = after;
        s->members_left = m;
        // Texts in these aggregates are plain, so they must not pick up the value of the last
        // dimension.
        s->dim_open = false;
        return ZARO_IN_OPEN_AGGREGATE;
    }
    return ZARO_IN_END;
}

// ---- pass 5: single elements ----------------------------------------------------------------

int16_t pass_single(KorvexImport* s, ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element)
{
    while (s->cursor < entry_count(s)) {
        const uint32_t i = s->cursor++;
        if (delivered(entry_at(s, i))) continue;
        const int16_t r = give(s, i, false, ZARO_IN_ELEMENT, attr, element);
        if (r == ZARO_IN_ELEMENT) return r;
    }
    return ZARO_IN_END;
}

// Brings the shared cursors back to the start of the list; the passes reuse the same fields with
// different meanings, so none may carry over from one pass to the next.
void reset_passes(KorvexImport* s)
{
    s->pass = 1;
    s->phase = 0;
    s->cursor = 0;
    s->group = 1;
    s->member = 0;
    s->members_left = 0;
    s->first_member = false;
    s->dim_open = false;
}

// May be called repeatedly: the stream pointer and list_made are cleared, so nothing is closed or
// freed twice.
void release(KorvexImport* s)
{
    if (s->stream) std::fclose(s->stream);
    s->stream = nullptr;
    if (s->list_made) korvex_list_free(&s->entries);
    s->list_made = false;
}

void set_text(char16_t* dest, size_t size, const char16_t* text)
{
    wstrcpy_n(dest, text, size);
}

// The error and its text, taken now: the host may ask after the end of the
// import, when the catalogue is gone.
void set_error(KorvexImport* s, short error)
{
    s->error = error;
    // Without a catalogue there is nothing to look the text up in, so that one error uses a
    // built-in string.
    const char16_t* t = error == KXI_ERR_NO_MESSAGES ? kNoMessages : msg_get_text(error);
    set_text(s->error_text, KXI_ERROR_TEXT_CHARS, t ? t : kNoText);
}

}  // namespace

// ---- protocol operations ---------------------------------------------------------------------

short korvex_import_start(KorvexImport* s, const ZARO_PARAMS* params, ZARO_IMPORT_INFO* info)
{
    release(s);
    msg_free();
    const KorvexImport fresh{};
    *s = fresh;
    zarotoll = params->tolerance;
    info->count = -1;
    set_text(info->units, ZARO_UNITS_CHARS, u"MM");
    info->factor = 0.001;
    info->text1[0] = 0;
    info->text2[0] = 0;

    s->units = KX_UNITS_INCH;  // without record 40 a file is in inches
    load_text_size_defaults(s);
    s->last_layer = -1;
    // Until the host assigns an index, a file layer maps to host layer 0.
    for (int16_t& m : s->layer_map) m = 0;
    reset_passes(s);
    s->workplane = V_WORKPLANE{};
    const char16_t* name = u"ZAROCAD 2D";
    for (int i = 0; name[i]; ++i) s->workplane.name[i] = name[i];
    s->workplane.xaxis = V_VECTOR{1, 0, 0};
    s->workplane.yaxis = V_VECTOR{0, 1, 0};
    s->workplane.zaxis = V_VECTOR{0, 0, 1};
    s->decimal_separator = '.';
    s->prefix_mark = '<';
    s->suffix_mark = '>';
    s->text_terminator = ';';

    char16_t dir[ZARO_DIR_CHARS + 1];
    // The folder field is copied whole and terminated here, as it may be filled to its last
    // character.
    std::memcpy(dir, params->message_dir, sizeof params->message_dir);
    dir[ZARO_DIR_CHARS] = 0;
    if (!msg_load_file(dir, kMessageFile)) {
        set_error(s, KXI_ERR_NO_MESSAGES);
        return ZARO_IN_START_FAILED;
    }
    s->stream = params->drawing ? fwopen(params->drawing, "rb") : nullptr;
    if (!s->stream) {
        set_error(s, KXI_ERR_OPEN);
        return ZARO_IN_START_FAILED;
    }
    korvex_file_attach(&s->file, s->stream, true);
    const short r = korvex_read_drawing(s);
    if (!s->list_made) {
        // Without a list this failure has its own return code, and no error text is set.
        if (r == KXI_ERR_LIST) return KXI_START_NO_LIST;
        set_error(s, r);
        return ZARO_IN_START_FAILED;
    }
    if (r == KX_OK) korvex_read_side_files(s, params->drawing);
    // Done once, after the side files, since defaults and user sizes are both in file units;
    // decode_text takes the table values as they are.
    for (double* size : s->text_sizes) {
        size[0] = host_len(s, size[0]);
        size[1] = host_len(s, size[1]);
    }
    if (r != KX_OK) {
        set_error(s, r);
        info->count = 0;
        info->ready = 1;
        return ZARO_IN_START_FAILED;
    }
    // Notes which group numbers occur, so the group pass need not search the list for the unused
    // ones.
    for (uint32_t i = 0; i < entry_count(s); ++i) s->group_used[field(entry_at(s, i), KX_F_GROUP)] = true;
    // Counts list entries, heads and undecodable ones included, so the host may receive fewer
    // elements than this.
    info->count = static_cast<int32_t>(entry_count(s) > INT32_MAX ? INT32_MAX : entry_count(s));
    info->ready = 1;
    return ZARO_IN_STARTED;
}

// Names one layer per call, in the order of first use in the list, for example KORVEX_5 for layer
// 5. layer_given prevents repeats, and the cursor is kept between calls.
int16_t korvex_import_layer(KorvexImport* s, char16_t* name, int16_t* on)
{
    if (s->error != KXI_ERR_NONE || !s->list_made) return ZARO_IN_END;
    for (; s->layer_cursor < entry_count(s); ++s->layer_cursor) {
        const int layer = field(entry_at(s, s->layer_cursor), KX_F_LAYER);
        if (s->layer_given[layer]) continue;
        s->layer_given[layer] = true;
        s->last_layer = layer;
        ++s->layer_cursor;
        size_t n = 0;
        for (const char16_t* p = kLayerPrefix; *p; ++p) name[n++] = *p;
        char digits[8];
        std::snprintf(digits, sizeof digits, "%d", layer);
        for (const char* p = digits; *p; ++p) name[n++] = static_cast<char16_t>(*p);
        name[n] = 0;
        *on = 1;
        return 0;
    }
    return ZARO_IN_END;
}

int16_t korvex_import_set_layer(KorvexImport* s, int16_t index)
{
    // The index belongs to the layer named last, so it has to be set before the next layer is
    // asked for. Without a named layer the call has no effect.
    if (s->last_layer >= 0) s->layer_map[s->last_layer] = index;
    return 0;
}

int16_t korvex_import_palette(KorvexImport* s, int16_t* index, uint8_t* r, uint8_t* g, uint8_t* b)
{
    if (s->error != KXI_ERR_NONE || s->palette_count == 0) return ZARO_IN_END;
    // Entry 0 is not handed over; counting starts at 1, so a palette of one colour ends at once.
    if (s->palette_next == 0) s->palette_next = 1;
    if (s->palette_next >= s->palette_count) {  // only the entries read
        s->palette_next = 1;
        return ZARO_IN_END;
    }
    const int i = s->palette_next++;
    // Values were stored unsigned, so the sign is restored before clamping to a byte: -5 is held
    // as 65531 and gives 0, while 300 gives 255.
    auto byte = [](uint16_t v) { return static_cast<uint8_t>(static_cast<int16_t>(v) < 0 ? 0 : v > 255 ? 255 : v); };
    *index = static_cast<int16_t>(i);
    *r = byte(s->palette[i][0]);
    *g = byte(s->palette[i][1]);
    *b = byte(s->palette[i][2]);
    return 0;
}

// Returns the next step of the current pass and moves on to the next pass when one ends, within
// the same call. After pass 5 the number becomes 6, and further calls keep returning the end.
int16_t korvex_import_element(KorvexImport* s, ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element)
{
    if (s->error != KXI_ERR_NONE || !s->list_made) return ZARO_IN_END;
    for (;;) {
        int16_t r;
        switch (s->pass) {
        case 1: r = pass_groups(s, attr, element); break;
        case 2: r = pass_arrowed(s, attr, element); break;
        case 3: r = pass_dimensions(s, attr, element); break;
        case 4: r = pass_counted(s, attr, element); break;
        case 5: r = pass_single(s, attr, element); break;
        default: return ZARO_IN_END;
        }
        if (r != ZARO_IN_END) return r;
        // The number is taken first, because reset_passes sets the pass back to 1.
        const int next = s->pass + 1;
        reset_passes(s);
        s->pass = next;
    }
}

void korvex_import_end(KorvexImport* s)
{
    release(s);
    msg_free();
}

// A failure's text was copied when it occurred and can be fetched after korvex_import_end; without
// an error the text comes from the catalogue, or is empty when that gives none.
const char16_t* korvex_import_last_error(const KorvexImport* s)
{
    if (s->error == KXI_ERR_NONE) {
        const char16_t* t = msg_get_text(s->error);
        return t ? t : kNoText;
    }
    return s->error_text;
}
