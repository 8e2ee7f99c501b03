// The drawing's named blocks as the host's symbol files. Each block goes
// through the import's own block writer (what an expansion of it would
// deliver), and each of its elements becomes one symbol record. A file is
// written under a temporary name and takes its own only when complete.
#include "import/dwgdxf/symbol_blocks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dwgkit/adkit.h"
#include "import/dwgdxf/dxf_attr.h"
#include "import/dwgdxf/dxf_blocks.h"
#include "import/dwgdxf/dxf_records.h"
#include "import/dwgdxf/dxf_state.h"
#include "import/dwgdxf/dxf_symbol_path.h"
#include "import/dwgdxf/symbol.h"
#include "platform/plugin/files.h"
#include "platform/plugin/wformat.h"
#include "zarolib/matrix.h"
#include "zarolib/wstring.h"

namespace {

constexpr int16_t kAnonymous = 1;
constexpr const char kExtension[] = ".SYM";
constexpr size_t kExtensionChars = 4;
// Mapped names hold no "." and no "~", so this name is never a symbol's.
constexpr const char kTemporaryExtension[] = ".~SY";
// Numbered names tried for OVERWRITE_SYMBOL 2 ("_1" to "_99999").
constexpr int kMaxNumberedName = 99999;
enum : int16_t { kKeepExisting = 0, kOverwrite = 1, kNumbered = 2 };

struct NamedBlock {
    AdHandle handle;
    std::string name;
};

// The named blocks, collected first: writing a block reads the block table
// again (nested insertions), which must not move this walk.
std::vector<NamedBlock> named_blocks()
{
    std::vector<NamedBlock> blocks;
    if (!ad_table_rewind(dxf.dwg, AD_TAB_BLOCK)) return blocks;
    const int32_t count = ad_table_count(dxf.dwg, AD_TAB_BLOCK);
    AdTableEntry entry;
    for (int32_t i = 0; i < count && ad_table_next(dxf.dwg, AD_TAB_BLOCK, &entry); ++i) {
        const AdBlockEntry& b = entry.block;
        if (entry.purged || (b.flags & kAnonymous) || b.flag2 || std::strchr(b.name, '*')) continue;
        blocks.push_back({entry.handle, std::string(b.name)});
    }
    return blocks;
}

// The path with "_n" before its extension; false when it does not fit.
bool numbered_path(const char* path, int n, char* out)
{
    const size_t stem = std::strlen(path) - kExtensionChars;
    char suffix[16];
    zp_snprintf(suffix, sizeof suffix, "_%d", n);
    const size_t length = stem + std::strlen(suffix) + kExtensionChars;
    if (length > DXF_SYMBOL_PATH_MAX) return false;
    std::memcpy(out, path, stem);
    std::memcpy(out + stem, suffix, std::strlen(suffix));
    std::memcpy(out + stem + std::strlen(suffix), kExtension, kExtensionChars + 1);
    return true;
}

// Where OVERWRITE_SYMBOL puts the block: false when it is kept as it is.
// *numbered tells that the path differs from the one built.
bool target_path(const char* built, char* target, bool* numbered, bool* failed)
{
    *numbered = false;
    std::memcpy(target, built, std::strlen(built) + 1);
    if (!zp_file_exists(built)) return true;
    switch (dxf.cfg.overwrite_symbol) {
    case kKeepExisting:
        return false;
    case kNumbered:
        for (int n = 1; n <= kMaxNumberedName; ++n) {
            if (!numbered_path(built, n, target)) break;
            if (!zp_file_exists(target)) {
                *numbered = true;
                return true;
            }
        }
        *failed = true;  // no free name left
        return false;
    default:
        return true;
    }
}

template <class T>
void list_of_vlst(const VLST& v, List<T>* out)
{
    for (uint32_t p = 1; p < v.next_free; ++p) {
        T value;
        if (VLST_get(const_cast<VLST*>(&v), p, &value)) out->append(value);
    }
}

void copy_text(const V_TEXT& t, SymbolText* s)
{
    s->point = t.point;
    s->normal = t.normal;
    s->dir = t.dir;
    s->reserved72 = t.reserved72;
    s->height = t.height;
    s->width = t.width;
    s->angle = t.angle;
    s->angle2 = t.angle2;
    s->oblique = t.oblique;
    s->reserved120 = t.reserved120;
    s->reserved128 = t.reserved128;
    s->reserved152 = t.reserved152;
    s->halign = t.halign;
    s->valign = t.valign;
    s->reserved158 = t.reserved158;
    s->reserved160 = t.reserved160;
    s->text = t.text;
    s->reserved168 = t.reserved168;
}

// The element as a symbol record; its kind is the element's own. False for
// an element that has no record (a polyline of fewer than two points).
bool symbol_element_of(const V_ELEMENT& e, SymbolElement* s)
{
    s->kind = e.type;
    switch (e.type) {
    case V_ELEM_POINT:
        s->geometry.point = e.point;
        return true;
    case V_ELEM_SEGM:
        s->geometry.segm = e.segm;
        return true;
    case V_ELEM_CIRCLE:
        s->geometry.circle = e.circle;
        return true;
    case V_ELEM_ARC:
        s->geometry.arc = e.arc;
        return true;
    case V_ELEM_TEXT:
        copy_text(e.text, &s->geometry.text);
        return true;
    case V_ELEM_SPLINE: {
        // The first value is the spline's order, the second its flags.
        List<V_POINT> points;
        List<double> knots;
        List<double> weights;
        list_of_vlst(e.spline.cpts, &points);
        list_of_vlst(e.spline.knots, &knots);
        if (e.spline.is_rational()) list_of_vlst(e.spline.weights, &weights);
        return s->spline.create(&points, &knots, e.spline.is_rational() ? &weights : nullptr, e.spline.order,
                                static_cast<int16_t>(e.spline.flags)) == 1;
    }
    case V_ELEM_POLYLINE:
        return s->polyline.create(e.polyline.points, e.polyline.closed) == 1;
    default:
        return false;
    }
}

SymbolElementAttr symbol_attr_of(const ZARO_ELEMENT_ATTR& a, int16_t kind)
{
    constexpr uint32_t kStyleAndArrows = ZARO_ATTR_STYLE_MASK | ZARO_ATTR_ARROW1_MASK | ZARO_ATTR_ARROW2_MASK;
    SymbolElementAttr s{};
    s.flags = (a.flags & kStyleAndArrows) | static_cast<uint8_t>(kind);
    s.colour = a.colour;
    std::memcpy(s.layers, a.layers, sizeof s.layers);
    return s;
}

// The records of one block, each written into the open symbol file; a text's
// string is freed once its record is written. False at the first element
// that cannot be read or written.
bool write_records(DXF_RECORD_FILE* records)
{
    for (;;) {
        V_ELEMENT e;
        ZARO_ELEMENT_ATTR a;
        std::memset(&a, 0, sizeof a);
        const int r = dxf_record_read(records, &e, &a);
        if (r == DXF_RECORD_END) return true;
        if (r != DXF_RECORD_READ) return false;
        SymbolElement s;
        bool ok = true;
        if (symbol_element_of(e, &s)) {
            SymbolElementAttr sa = symbol_attr_of(a, s.kind);
            ok = symbol_write_element(&s, &sa) == SYMBOL_WRITTEN;
        }
        if (e.type == V_ELEM_TEXT) std::free(e.text.text);
        if (!ok) return false;
    }
}

// The block through the block writer: shifted by minus its base point and
// taking, for BYBLOCK, the colour and line style of its BLOCK entity's layer.
bool write_block(const NamedBlock& block, DXF_RECORD_FILE* records)
{
    AdList* list = ad_block_list(dxf.dwg, block.handle);
    int16_t colour = dxf.insert_colour, style = dxf.insert_style;
    // The layer record's values, whatever the BLOCK entity says itself;
    // without a record the top level's stay, so neither the drawing's own
    // BYBLOCK entities nor a later block take the last block's colour.
    if (list && ad_start_list(list) && ad_next_entity(list, dxf.ent_header, dxf.ent_data) &&
        dxf.ent_header->enttype == AD_ENT_BLOCK)
        dxf_layer_colour_style(dxf.ent_header->layer, &colour, &style);
    if (!dxf_records_begin(records)) return false;
    V_MATRIX identity;
    mat_identity(&identity);
    dxf_start_expansion();
    dxf_write_block(records, block.handle, identity, colour, style, true);
    dxf_records_rewind(records);
    const bool ok = write_records(records);
    dxf_records_close(records);
    return ok;
}

// One symbol file, complete under its own name or not at all.
bool write_symbol_file(const NamedBlock& block, const char* path, DXF_RECORD_FILE* records)
{
    char temporary[DXF_SYMBOL_PATH_MAX + 1];
    const size_t n = std::strlen(path);
    std::memcpy(temporary, path, n + 1);
    std::memcpy(temporary + n - kExtensionChars, kTemporaryExtension, kExtensionChars);

    SymbolHeader header{};
    header.elements = ad_entity_count32(dxf.dwg, block.handle);
    if (!symbol_open(temporary, &header, SYMBOL_MODE_WRITE)) return false;
    bool ok = write_block(block, records);
    ok = symbol_close() == 1 && ok;
    if (ok && zp_rename(temporary, path) == 0) return true;
    zp_remove(temporary);
    return false;
}

void add_name_pair(const char* built, const char* written)
{
    DXF_SYMBOL_NAME pair;
    std::memset(&pair, 0, sizeof pair);
    // A path of 255 bytes fills its field without a terminator; the lookup
    // compares the whole field.
    std::memcpy(pair.default_path, built, std::min(std::strlen(built), sizeof pair.default_path));
    std::memcpy(pair.written_path, written, std::min(std::strlen(written), sizeof pair.written_path));
    VLST_put(&dxf.symbols, dxf.symbols.next_free, &pair);
}

}  // namespace

int16_t write_blocks_as_symbols()
{
    V_MATRIX identity;
    mat_identity(&identity);
    dxf_set_insert_matrix(identity);
    char dir[DXF_SYMBOL_PATH_MAX + 1];
    if (!unicode_to_ascii(dir, dxf.symbol_dir, sizeof dir)) return 0;

    DXF_RECORD_FILE records{};
    int16_t result = 1;
    for (const NamedBlock& block : named_blocks()) {
        char built[DXF_SYMBOL_PATH_MAX + 1];
        // A name that gives no path is left out: no file, no pair.
        if (!dxf_block_symbol_path(dir, block.name.c_str(), built)) continue;
        char target[DXF_SYMBOL_PATH_MAX + 1];
        bool numbered = false, failed = false;
        if (!target_path(built, target, &numbered, &failed)) {
            if (failed) {
                result = 0;
                break;
            }
            continue;
        }
        if (!write_symbol_file(block, target, &records)) {
            result = 0;
            break;
        }
        if (numbered) add_name_pair(built, target);
    }
    dxf_records_release(&records);
    dxf_set_insert_matrix(identity);
    return result;
}
