/*
 * Turns the layer, colour and line type of an entity into the host's attribute record. Handles are
 * looked up in the drawing's tables, matched by name against the layer list and the configured
 * styles, and the outcome is kept in two maps until dxf_attr_reset. dxf_fill_attr packs the result
 * into bytes and flag bits, while dxf_resolve_colour_style gives plain numbers that a block's
 * contents inherit. A look-up not yet in the maps overwrites dxf.table_entry, so nothing may be
 * held there across it.
 */
#include "import/dwgdxf/dxf_attr.h"

#include <cstring>
#include <unordered_map>

#include "import/dwgdxf/dxf_state.h"
#include "zarolib/wstring.h"

namespace {

constexpr uint32_t kKeptFlags = ZARO_ATTR_KIND_MASK | ZARO_ATTR_HOST_MASK;
constexpr uint32_t kImportMark = 1u << ZARO_ATTR_IMPORT_SHIFT;
// Larger colour bytes come down in steps of 15 at the end of dxf_fill_attr: colour number 18 gives
// byte 17, then 2, while byte 15 stays.
constexpr int kMaxColourByte = 15;
constexpr int kHostLayers = 256;
constexpr uint32_t kNoRecord = 0;

// What a line type means for the style bits.
enum LineTypeUse : int16_t { kStyleOfName, kByLayer, kByBlock, kNoStyle };
struct LineType {
    LineTypeUse use;
    int16_t style;
};

// Per drawing: layer handle to layer-list position (0 none), line-type
// handle to its use. The lists are fixed once the start has read them.
std::unordered_map<AdHandle, uint32_t> layer_of;
std::unordered_map<AdHandle, LineType> line_type_of;

// Ignores case for a to z only; the names must also end together, so "BYLAYER2" does not match
// "BYLAYER".
bool same_name(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return *a == *b;
}

// The layer record of a layer handle: its position in the layer list, 0 when
// no record has the layer's name.
uint32_t find_layer(AdHandle h)
{
    auto it = layer_of.find(h);
    if (it != layer_of.end()) return it->second;
    uint32_t found = kNoRecord;
    AdTableEntry* e = dxf.table_entry;
    if (ad_table_get(dxf.dwg, AD_TAB_LAYER, h, e)) {
        char16_t name[DXF_LAYER_NAME_CHARS];
        ascii_to_unicode(name, e->layer.name, DXF_LAYER_NAME_CHARS);
        // Only the first underscore turns into a space: "A_B_C" is sought as "A B_C".
        if (dxf.cfg.flag_char_layer == 1)
            for (char16_t* p = name; *p; ++p)
                if (*p == u'_') {
                    *p = u' ';
                    break;
                }
        // "PLVIEW" is the paper-space layer, not one of the drawing's.
        for (uint32_t pos = 1; pos + 1 < dxf.layers.next_free; ++pos) {
            // With next_free at 5 the loop tries positions 1 to 3 and leaves out 4, the
            // paper-space layer.
            DXF_LAYER* rec = nullptr;
            if (VLST_getptr(&dxf.layers, pos, &rec) && !wstrcmp(rec->name, name)) {
                found = pos;
                break;
            }
        }
    }
    // Failures are stored too, as 0, so an unknown layer costs one search.
    layer_of.emplace(h, found);
    return found;
}

LineType find_line_type(AdHandle h)
{
    auto it = line_type_of.find(h);
    if (it != line_type_of.end()) return it->second;
    // Stays so when the handle has no table entry or no configured style bears its name.
    LineType t{kNoStyle, 0};
    AdTableEntry* e = dxf.table_entry;
    if (ad_table_get(dxf.dwg, AD_TAB_LTYPE, h, e)) {
        if (same_name(e->ltype.name, "BYLAYER")) {
            t.use = kByLayer;
        } else if (same_name(e->ltype.name, "BYBLOCK")) {
            t.use = kByBlock;
        } else {
            char16_t name[DXF_LAYER_NAME_CHARS];
            ascii_to_unicode(name, e->ltype.name, DXF_LAYER_NAME_CHARS);
            for (const DXF_LINE_STYLE& s : dxf.cfg.styles)
                if (!wstrcmp(s.name, name)) {
                    t = LineType{kStyleOfName, s.style};
                    break;
                }
        }
    }
    line_type_of.emplace(h, t);
    return t;
}

DXF_LAYER* layer_record(uint32_t pos)
{
    DXF_LAYER* rec = nullptr;
    return pos != kNoRecord && VLST_getptr(&dxf.layers, pos, &rec) ? rec : nullptr;
}

void set_layer_bit(ZARO_ELEMENT_ATTR* attr, int16_t index)
{
    // A host index outside the set has no bit.
    if (index < 0 || index >= kHostLayers) return;
    // Index 10 sets bit 2 of byte 1.
    attr->layers[index / 8] = static_cast<uint8_t>(attr->layers[index / 8] | (1u << (index % 8)));
}

void set_style(ZARO_ELEMENT_ATTR* attr, int16_t style)
{
    // Going through uint8_t keeps a negative style from spreading its sign bits over other flags:
    // -1 becomes 255.
    attr->flags = (attr->flags & ~ZARO_ATTR_STYLE_MASK) |
                  (static_cast<uint32_t>(static_cast<uint8_t>(style)) << ZARO_ATTR_STYLE_SHIFT);
}

}  // namespace

void dxf_set_kind(ZARO_ELEMENT_ATTR* attr, uint8_t kind)
{
    attr->flags = (attr->flags & ~ZARO_ATTR_KIND_MASK) | kind;
}

// Handles and list positions hold for one drawing; without this a handle of the next could hit an
// entry of the last.
void dxf_attr_reset()
{
    layer_of.clear();
    line_type_of.clear();
}

bool dxf_layer_colour_style(AdHandle layer, int16_t* colour, int16_t* style)
{
    const DXF_LAYER* rec = layer_record(find_layer(layer));
    if (!rec) return false;
    *colour = rec->colour;
    *style = rec->line_style;
    return true;
}

// Without a layer record, BYLAYER falls back to the insertion's values, and so does a line type
// that is BYBLOCK or unknown. Unlike dxf_fill_attr it raises no warning and gives the colour
// number itself, not reduced by one.
void dxf_resolve_colour_style(const AdEntHeader* h, int16_t* colour, int16_t* style)
{
    const DXF_LAYER* rec = layer_record(find_layer(h->layer));
    *colour = h->color;
    if (h->color == AD_COLOR_BYLAYER) *colour = rec ? rec->colour : dxf.insert_colour;
    if (h->color == AD_COLOR_BYBLOCK) *colour = dxf.insert_colour;
    const LineType t = find_line_type(h->ltype);
    switch (t.use) {
    case kStyleOfName:
        *style = t.style;
        break;
    case kByLayer:
        *style = rec ? rec->line_style : dxf.insert_style;
        break;
    default:
        *style = dxf.insert_style;
    }
}

void dxf_fill_attr(ZARO_ELEMENT_ATTR* attr, uint8_t kind)
{
    const AdEntHeader* h = dxf.ent_header;
    dxf_set_kind(attr, kind);
    // Clears the style bits of any earlier use, since not every case below sets a style.
    attr->flags &= kKeptFlags;
    attr->flags |= kImportMark;
    attr->colour = static_cast<uint8_t>(h->color - 1);
    std::memset(attr->layers, 0, sizeof attr->layers);

    const DXF_LAYER* rec = layer_record(find_layer(h->layer));
    if (rec) {
        set_layer_bit(attr, rec->host_index);
        if (h->color == AD_COLOR_BYLAYER) attr->colour = static_cast<uint8_t>(rec->colour - 1);
        if (h->color == AD_COLOR_BYBLOCK) attr->colour = static_cast<uint8_t>(dxf.insert_colour - 1);
    } else {
        dxf.warnings[DXF_WARN_UNKNOWN_LAYER] = 1;
        set_style(attr, dxf.insert_style);
    }

    const LineType t = find_line_type(h->ltype);
    switch (t.use) {
    case kStyleOfName:
        set_style(attr, t.style);
        break;
    case kByLayer:
        // Without a layer record the insertion's style stays.
        if (rec) set_style(attr, rec->line_style);
        break;
    case kByBlock:
        set_style(attr, dxf.insert_style);
        break;
    case kNoStyle:
        dxf.warnings[DXF_WARN_UNKNOWN_STYLE] = 1;
        break;
    }

    while (attr->colour > kMaxColourByte) attr->colour = static_cast<uint8_t>(attr->colour - kMaxColourByte);

    // Outside the first list the entity's own layer bit gives way to that of the last layer
    // record; colour and style stay as resolved.
    if (!dxf.first_list) {
        std::memset(attr->layers, 0, sizeof attr->layers);
        DXF_LAYER* paper = nullptr;
        if (dxf.layers.next_free > 1 && VLST_getptr(&dxf.layers, dxf.layers.next_free - 1, &paper))
            set_layer_bit(attr, paper->host_index);
    }
}
