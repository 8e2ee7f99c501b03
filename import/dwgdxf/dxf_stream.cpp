/*
 * Hands the drawing to the host one element per call, converting each entity through a table of
 * converters indexed by type. The work buffers are kept one entity ahead: a call converts what
 * they hold, then reads the next entity, passing from model space to paper space when the first
 * list runs out. An entity that yields several elements leaves them in the edge list or in a
 * record file, and later calls empty these before another entity is converted. The start must have
 * read the first entity, and the cursors and flags of this hand-over live in the shared dxf state.
 */
#include "import/dwgdxf/dxf_stream.h"

#include <cstdio>
#include <cstring>

#include "import/dwgdxf/dxf_attr.h"
#include "import/dwgdxf/dxf_convert.h"
#include "import/dwgdxf/dxf_records.h"
#include "import/dwgdxf/dxf_state.h"
#include "zarolib/GEOMETRY.h"
#include "zarolib/numeric.h"

namespace {

constexpr int16_t kDimensionElement = 15;

// The entity types and their converters; a type that is not here is listed
// in the report as not converted.
constexpr DXF_ENTITY_ROW kRows[] = {
    {AD_ENT_LINE, ZARO_KIND_SEGMENT, V_ELEM_SEGM, dxf_convert_line},
    {AD_ENT_LINE3D, ZARO_KIND_SEGMENT, V_ELEM_SEGM, dxf_convert_line},
    {AD_ENT_POINT, ZARO_KIND_POINT, V_ELEM_POINT, dxf_convert_point},
    {AD_ENT_CIRCLE, ZARO_KIND_CIRCLE, V_ELEM_CIRCLE, dxf_convert_circle},
    {AD_ENT_ARC, ZARO_KIND_ARC, V_ELEM_ARC, dxf_convert_arc},
    {AD_ENT_SPLINE, ZARO_KIND_SPLINE, V_ELEM_SPLINE, dxf_convert_spline},
    {AD_ENT_SOLID, ZARO_KIND_POLYLINE, V_ELEM_POLYLINE, dxf_convert_corners},
    {AD_ENT_TRACE, ZARO_KIND_POLYLINE, V_ELEM_POLYLINE, dxf_convert_corners},
    {AD_ENT_FACE3D, ZARO_KIND_POLYLINE, V_ELEM_POLYLINE, dxf_convert_corners},
    // A polyline, its edges, a circle or an arc: the converter sets the type.
    {AD_ENT_POLYLINE, ZARO_KIND_POLYLINE, V_ELEM_NONE, dxf_convert_polyline},
    {AD_ENT_TEXT, ZARO_KIND_TEXT, V_ELEM_TEXT, dxf_convert_text},
    {AD_ENT_ATTRIB, ZARO_KIND_TEXT, V_ELEM_TEXT, dxf_convert_attrib},
    {AD_ENT_DIMENSION, ZARO_KIND_DIMENSION, kDimensionElement, dxf_convert_dimension},
    {AD_ENT_INSERT, ZARO_KIND_INSERT, V_ELEM_NONE, dxf_convert_insert},
};
// Taken from the table, so the check and the index below follow when a row is added.
constexpr size_t kRowCount = sizeof kRows / sizeof kRows[0];

// One row per type: a second row for a type would never be reached.
constexpr bool rows_unique()
{
    for (size_t i = 0; i < kRowCount; ++i)
        for (size_t j = i + 1; j < kRowCount; ++j)
            if (kRows[i].type == kRows[j].type) return false;
    return true;
}
static_assert(rows_unique(), "an entity type has two rows");

// The row of each type number, found once.
struct RowIndex {
    const DXF_ENTITY_ROW* of[AD_ENT_TYPE_COUNT] = {};
    constexpr RowIndex()
    {
        for (size_t i = 0; i < kRowCount; ++i) of[kRows[i].type] = &kRows[i];
    }
};
constexpr RowIndex kIndex;

// Stops at the largest 32-bit value, so a count cannot wrap to a negative number.
void count(DxfCounter c)
{
    if (dxf.counters[c] < INT32_MAX) ++dxf.counters[c];
}

void note_unknown_type(int16_t type)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d ", type);
    const size_t have = std::strlen(dxf.unknown_types), add = std::strlen(text);
    // A number is added whole or not at all. With 250 characters present, "31 " still fits, since
    // 253 and the terminator fill the 254 bytes; with 251 it is left out.
    if (have + add < static_cast<size_t>(DXF_UNKNOWN_TYPES)) std::memcpy(dxf.unknown_types + have, text, add + 1);
}

bool read_into_buffers()
{
    return dxf.list && ad_next_entity(dxf.list, dxf.ent_header, dxf.ent_data);
}

bool start_paper_space()
{
    dxf.list = ad_block_list(dxf.dwg, ad_paper_space(dxf.dwg));
    ad_start_list(dxf.list);
    // Cleared so that dxf_next_entity does not start paper space again when this list ends.
    dxf.first_list = 0;
    return read_into_buffers();
}

// The answer of a drawing entity after its converter, with its count.
int16_t result_of(int16_t type, int16_t c, V_ELEMENT* element, ZARO_ELEMENT_ATTR* attr)
{
    const bool done = c == DXF_DONE;
    switch (type) {
    case AD_ENT_LINE:
    case AD_ENT_LINE3D:
        count(DXF_COUNT_LINES);
        dxf_short_segment_to_point(attr, element);
        return ZARO_IN_ELEMENT;
    case AD_ENT_POINT:
        count(DXF_COUNT_POINTS);
        return ZARO_IN_ELEMENT;
    case AD_ENT_CIRCLE:
        count(DXF_COUNT_CIRCLES);
        return element->circle.radius == 0.0 ? ZARO_IN_AGAIN : ZARO_IN_ELEMENT;
    case AD_ENT_ARC:
        count(DXF_COUNT_ARCS);
        return element->arc.radius == 0.0 ? ZARO_IN_AGAIN : ZARO_IN_ELEMENT;
    case AD_ENT_SPLINE:
        count(DXF_COUNT_SPLINES);
        return done ? ZARO_IN_ELEMENT : ZARO_IN_AGAIN;
    case AD_ENT_TEXT:
        count(DXF_COUNT_TEXTS);
        return ZARO_IN_ELEMENT;
    case AD_ENT_ATTRIB:
        // A hidden attribute leaves before the count, so it is missing from the texts though still
        // part of the overall total.
        if (c == DXF_ATTRIB_HIDDEN) return ZARO_IN_AGAIN;
        count(DXF_COUNT_TEXTS);
        return ZARO_IN_ELEMENT;
    case AD_ENT_TRACE:
    case AD_ENT_SOLID:
    case AD_ENT_FACE3D:
        count(type == AD_ENT_TRACE ? DXF_COUNT_TRACES : type == AD_ENT_SOLID ? DXF_COUNT_SOLIDS : DXF_COUNT_FACES);
        return done ? ZARO_IN_ELEMENT : ZARO_IN_AGAIN;
    case AD_ENT_POLYLINE:
        count(c == DXF_POLYLINE_CIRCLE ? DXF_COUNT_CIRCLES
                                       : c == DXF_POLYLINE_ARC ? DXF_COUNT_ARCS : DXF_COUNT_POLYLINES);
        // An aggregate opens only when an edge will close it.
        if (c == DXF_POLYLINE_MESH) return dxf.edges.next_free > 1 ? ZARO_IN_OPEN_AGGREGATE : ZARO_IN_AGAIN;
        return c == DXF_POLYLINE_NOTHING ? ZARO_IN_AGAIN : ZARO_IN_ELEMENT;
    case AD_ENT_DIMENSION:
        count(DXF_COUNT_DIMENSIONS);
        // A degenerate dimension opens no aggregate. Its elements wait in dim_file, and the calls
        // that follow deliver them singly.
        return !done || dxf.degenerate_dim ? ZARO_IN_AGAIN : ZARO_IN_OPEN_DIMENSION;
    case AD_ENT_INSERT: {
        count(DXF_COUNT_INSERTS);
        if (c == DXF_NOTHING) return ZARO_IN_AGAIN;
        if (c == DXF_INSERT_EXPANDED) return ZARO_IN_OPEN_GROUP;
        // Both settings give a symbol and groups alone open a group. Without groups the answer is
        // ZARO_IN_AGAIN, and elements left in insert_file then come one by one.
        const bool symbol = dxf.cfg.create_symbol != 0, group = dxf.cfg.create_group != 0;
        if (symbol && group) return ZARO_IN_SYMBOL;
        return group ? ZARO_IN_OPEN_GROUP : ZARO_IN_AGAIN;
    }
    default:
        return ZARO_IN_AGAIN;
    }
}

// The next record of a temporary file into the host's records, the running
// number and the host's own flag bits kept; false at the file's end (the
// file is then closed).
bool next_record(DXF_RECORD_FILE* file, ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element)
{
    // Reading a record overwrites the attributes, so the host's values are saved first and put
    // back whether or not a record was read.
    const int32_t number = attr->number;
    const uint32_t host_bits = attr->flags & ZARO_ATTR_HOST_MASK;
    const int r = dxf_record_read(file, element, attr);
    attr->number = number;
    attr->flags = (attr->flags & ~ZARO_ATTR_HOST_MASK) | host_bits;
    if (r == DXF_RECORD_READ) return true;
    // A damaged rest is dropped with it.
    dxf_records_close(file);
    return false;
}

}  // namespace

const DXF_ENTITY_ROW* dxf_entity_row(int16_t type)
{
    return type >= 0 && type < AD_ENT_TYPE_COUNT ? kIndex.of[type] : nullptr;
}

int16_t dxf_entity_ignored(int16_t type)
{
    // These types produce no element and are passed over without a place in the report's list of
    // unconverted types.
    return type == AD_ENT_ENDBLK || type == AD_ENT_ATTDEF || type == AD_ENT_SEQEND ? 1 : 0;
}

// Returns false only when both model space and paper space yield no entity, which the start
// reports as an error.
bool dxf_first_entity()
{
    dxf.entity_waiting = false;
    dxf.list = ad_block_list(dxf.dwg, ad_model_space(dxf.dwg));
    ad_start_list(dxf.list);
    dxf.first_list = 1;
    if (read_into_buffers()) return true;
    return start_paper_space();
}

bool dxf_next_entity()
{
    // The buffers already hold the entity to convert next, so reading here would lose it; the flag
    // is used up instead.
    if (dxf.entity_waiting) {
        dxf.entity_waiting = false;
        return true;
    }
    if (read_into_buffers()) return true;
    // When paper space runs out first_list is 0, and the result is false for good.
    return dxf.first_list && start_paper_space();
}

int16_t dxf_dispatch(int16_t type, ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element, int16_t expand)
{
    const DXF_ENTITY_ROW* row = dxf_entity_row(type);
    if (!row) {
        if (!dxf_entity_ignored(type)) note_unknown_type(type);
        // Neither the attributes nor the element were touched, so a caller has to look up the row
        // itself to tell this from a real conversion.
        return DXF_DONE;
    }
    dxf_fill_attr(attr, row->kind);
    const int16_t c = row->convert(attr, element, expand);
    // A row with element type 0 leaves the choice to its converter, and after any other answer
    // than DXF_DONE the type is not set here.
    if (c == DXF_DONE && row->element_type) element->type = row->element_type;
    return c;
}

int16_t dxf_convert_entity(ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element, int16_t* result)
{
    // The type is taken before the conversion, because a polyline's vertex walk reads further
    // entities into the same buffers.
    const int16_t type = dxf.ent_header->enttype;
    const int16_t c = dxf_dispatch(type, attr, element, 1);
    *result = dxf_entity_row(type) ? result_of(type, c, element, attr) : ZARO_IN_AGAIN;
    count(DXF_COUNT_ALL);
    // The return value speaks of the next entity and result of the one just converted, so the last
    // entity can still be delivered when this is ZARO_IN_END.
    return dxf_next_entity() ? 0 : ZARO_IN_END;
}

int16_t dxf_get_element(ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element)
{
    if (!attr || !element) return ZARO_IN_END;
    // The number of entities converted so far: 0 on the first call, and unchanged while the
    // members of one aggregate are handed out.
    attr->number = dxf.counters[DXF_COUNT_ALL];
    // Comes before the error is cleared, so the error of a failed start survives for the report.
    if (!dxf.running) return ZARO_IN_END;
    dxf.error = DXF_NO_ERROR;

    // Edges of the last polygon or polyface mesh.
    if (dxf.edges.next_free > 1) {
        element->type = V_ELEM_SEGM;
        // With three edges next_free is 4: cursors 1 to 3 give a member each, and the fourth call
        // closes the aggregate and empties the list for the next mesh.
        if (dxf.edge_cursor >= dxf.edges.next_free) {
            dxf.edge_cursor = 1;
            VLST_rewind(&dxf.edges);
            return ZARO_IN_CLOSE;
        }
        DXF_EDGE edge;
        if (VLST_get(&dxf.edges, dxf.edge_cursor++, &edge)) {
            element->segm.start = edge.start;
            element->segm.end = edge.end;
        }
        return ZARO_IN_MEMBER;
    }

    // The elements of the last dimension: a member each, or singly when the
    // dimension has no measure of its own.
    if (dxf.dim_file.open) {
        const bool singly = dxf.degenerate_dim != 0;
        if (singly && dxf.dim_warn) dxf.warnings[DXF_WARN_DEGENERATE_DIM] = 1;
        if (next_record(&dxf.dim_file, attr, element)) return singly ? ZARO_IN_ELEMENT : ZARO_IN_MEMBER;
        // An opened dimension must be closed with an answer of its own. Elements that came singly
        // opened nothing, so the call carries on and looks for the next element at once.
        if (!singly) return ZARO_IN_CLOSE;
        dxf.degenerate_dim = 0;
        dxf.dim_warn = false;
    }

    // The elements of the last insertion: a group's members, or singly.
    if (dxf.insert_file.open) {
        const bool group = dxf.cfg.create_group != 0;
        if (next_record(&dxf.insert_file, attr, element)) return group ? ZARO_IN_MEMBER : ZARO_IN_ELEMENT;
        return group ? ZARO_IN_CLOSE : ZARO_IN_AGAIN;
    }

    // Tested only after the edges and record files, so that the parts of the last entity are
    // delivered before the end is announced.
    if (dxf.end_of_entities) {
        dxf.degenerate_dim = 0;
        return ZARO_IN_END;
    }
    int16_t result = ZARO_IN_AGAIN;
    if (dxf_convert_entity(attr, element, &result) == ZARO_IN_END) dxf.end_of_entities = 1;
    // An error set during the conversion replaces the answer, but the entity is already counted
    // and passed, so the next call goes on with the one after it.
    return dxf.error != DXF_NO_ERROR ? ZARO_IN_ERROR : result;
}
