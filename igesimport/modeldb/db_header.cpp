/*
 * Creates, finds and edits the header rows that carry an element's name, flags, colour, layers and
 * model. An element row keeps its header's row number in its first field; db_Get_Header follows it
 * and answers a pointer through which callers edit the header. Layers sit in a fixed array of
 * slots, with LAYER_EMPTY marking free ones, and the add, remove and check functions sort it again
 * after their changes.
 */
#include <algorithm>
#include <cstring>
#include <functional>

#include "igesimport/modeldb/db.h"
#include "igesimport/support/dbf.h"

ElementHeader* db_Get_Header(int16_t type, int32_t row)
{
    if (!db_type_has_header(type) || !db_type_open(DB_HEADER)) return nullptr;
    const int32_t* rec = static_cast<const int32_t*>(db_row(type, row));
    if (!rec) return nullptr;
    int32_t h = *rec;
    // The limit is row_count and not confirmed, so headers of pending rows are found too; a link
    // outside the table yields null.
    if (h < 0 || h >= db_types[DB_HEADER].row_count) return nullptr;
    return static_cast<ElementHeader*>(Dbf_Record_Pointer(DB_HEADER, static_cast<uint32_t>(h)));
}

void db_header_defaults(ElementHeader* h)
{
    std::memset(h, 0, sizeof *h);
    h->colour = HDR_RESET_COLOUR;
    db_Header_Clear_Layers(h);
    h->flags = HDR_RESET_FLAGS;
    h->model = -1;
}

int db_Reset_Header(int16_t type, int32_t row)
{
    if (!db_type_has_header(type)) return 0;
    ElementHeader* h = db_Get_Header(type, row);
    if (!h) return 0;
    // This also wipes the name and detaches the element from its model, since model becomes -1.
    db_header_defaults(h);
    return 1;
}

int32_t db_Create_Header(const char* name, int dependent, int16_t group_mark, int bit1, int bit2,
                         uint8_t colour, uint8_t attribute, int style, int attr2, int attr4,
                         int state, const int16_t* layers, int32_t model)
{
    if (!db_type_open(DB_HEADER)) return -1;
    ElementHeader h;
    std::memset(&h, 0, sizeof h);
    if (name) {
        std::strncpy(h.name, name, DB_NAME_SIZE - 1);
        // strncpy leaves no terminator when the name fills the space it is given.
        h.name[DB_NAME_SIZE - 1] = '\0';
    }
    h.group_mark = group_mark;
    // Masking keeps an oversized value out of the neighbouring bits: a style of 9 is stored as 9 &
    // 7 = 1.
    h.flags = (dependent ? HDR_DEPENDENT : 0u) | (bit1 ? HDR_BIT1 : 0u) | (bit2 ? HDR_BIT2 : 0u) |
              ((static_cast<uint32_t>(style) & 7u) << HDR_STYLE_SHIFT) |
              ((static_cast<uint32_t>(attr2) & 3u) << HDR_ATTR2_SHIFT) |
              ((static_cast<uint32_t>(attr4) & 15u) << HDR_ATTR4_SHIFT);
    hdr_set_state(&h, state);
    h.colour = colour;
    h.attribute = attribute;
    for (int k = 0; k < DB_LAYER_SLOTS; ++k) h.layers[k] = layers ? layers[k] : LAYER_EMPTY;
    h.model = model;
    TypeDescriptor& d = db_types[DB_HEADER];
    int32_t row = d.confirmed;
    if (Dbf_Write(DB_HEADER, static_cast<uint32_t>(row), &h) != 0) return -1;
    d.row_count += 1;
    d.confirmed += 1;
    return row;
}

int32_t db_Update_Header(int32_t row, const ElementHeader* header)
{
    if (!db_type_open(DB_HEADER) || row < 0 || row >= db_types[DB_HEADER].row_count) return -1;
    if (Dbf_Write(DB_HEADER, static_cast<uint32_t>(row), header) != 0) return -1;
    return row;
}

void db_Header_Clear_Layers(ElementHeader* h)
{
    for (int k = 0; k < DB_LAYER_SLOTS; ++k) h->layers[k] = LAYER_EMPTY;
}

// Descending order; a lone every-layer mark among empty slots comes first.
void db_Header_Sort_Layers(ElementHeader* h)
{
    std::sort(h->layers, h->layers + DB_LAYER_SLOTS, std::greater<int16_t>());
    if (h->layers[0] == LAYER_EMPTY && h->layers[DB_LAYER_SLOTS - 1] == LAYER_ALL)
        std::swap(h->layers[0], h->layers[DB_LAYER_SLOTS - 1]);
}

// A header holding LAYER_ALL answers true for any layer asked about.
bool db_Header_Has_Layer(const ElementHeader* h, int16_t layer)
{
    for (int k = 0; k < DB_LAYER_SLOTS; ++k)
        if (h->layers[k] == LAYER_ALL || h->layers[k] == layer) return true;
    return false;
}

int db_Header_Add_Layer(ElementHeader* h, int16_t layer)
{
    // Success is also reported when nothing is stored, because the layer is already present or
    // covered by LAYER_ALL.
    if (db_Header_Has_Layer(h, layer)) return 0;
    for (int k = 0; k < DB_LAYER_SLOTS; ++k) {
        if (h->layers[k] == LAYER_EMPTY) {
            h->layers[k] = layer;
            db_Header_Sort_Layers(h);
            return 0;
        }
    }
    return DB_ERR_LAYER_FULL;
}

void db_Header_Remove_Layer(ElementHeader* h, int16_t layer)
{
    // Only exact matches are cleared, so a header holding LAYER_ALL still answers true for the
    // removed layer.
    for (int k = 0; k < DB_LAYER_SLOTS; ++k)
        if (h->layers[k] == layer) h->layers[k] = LAYER_EMPTY;
    db_Header_Sort_Layers(h);
}

int db_Header_Check_Layers(ElementHeader* h)
{
    int cleared = 0;
    for (int k = 0; k < DB_LAYER_SLOTS; ++k) {
        if (h->layers[k] > LAYER_MAX || h->layers[k] < LAYER_ALL) {
            h->layers[k] = LAYER_EMPTY;
            ++cleared;
        }
    }
    // Cleared slots may lie between used ones, so the order is restored before returning.
    db_Header_Sort_Layers(h);
    return cleared;
}

void db_Header_Copy_Layers(ElementHeader* dst, const ElementHeader* src)
{
    std::memcpy(dst->layers, src->layers, sizeof dst->layers);
}
