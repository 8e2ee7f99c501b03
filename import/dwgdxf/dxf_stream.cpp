#include "import/dwgdxf/dxf_stream.h"

#include <cstdio>
#include <cstring>

#include "import/dwgdxf/dxf_state.h"
#include "zarolib/GEOMETRY.h"
#include "zarolib/numeric.h"

namespace {

// Converter codes the conversion step reads.
constexpr int16_t kAttribHidden = 1;
constexpr int16_t kPolylineMesh = 1, kPolylineNothing = 2, kPolylineCircle = 4, kPolylineArc = 5;
constexpr int16_t kInsertExpanded = 3;

// The entity types and their converters; a type that is not here is listed
// in the report as not converted.
const DXF_ENTITY_ROW kRows[] = {
    {AD_ENT_LINE, ZARO_KIND_SEGMENT, V_ELEM_SEGM, nullptr},
    {AD_ENT_LINE3D, ZARO_KIND_SEGMENT, V_ELEM_SEGM, nullptr},
    {AD_ENT_POINT, ZARO_KIND_POINT, V_ELEM_POINT, nullptr},
    {AD_ENT_CIRCLE, ZARO_KIND_CIRCLE, V_ELEM_CIRCLE, nullptr},
    {AD_ENT_ARC, ZARO_KIND_ARC, V_ELEM_ARC, nullptr},
    {AD_ENT_SPLINE, ZARO_KIND_SPLINE, V_ELEM_SPLINE, nullptr},
    {AD_ENT_SOLID, ZARO_KIND_POLYLINE, V_ELEM_POLYLINE, nullptr},
    {AD_ENT_TRACE, ZARO_KIND_POLYLINE, V_ELEM_POLYLINE, nullptr},
    {AD_ENT_FACE3D, ZARO_KIND_POLYLINE, V_ELEM_POLYLINE, nullptr},
    // The element type follows the converter's code (polyline, segment, circle, arc).
    {AD_ENT_POLYLINE, ZARO_KIND_POLYLINE, V_ELEM_POLYLINE, nullptr},
    {AD_ENT_TEXT, ZARO_KIND_TEXT, V_ELEM_TEXT, nullptr},
    {AD_ENT_ATTRIB, ZARO_KIND_TEXT, V_ELEM_TEXT, nullptr},
    {AD_ENT_DIMENSION, ZARO_KIND_DIMENSION, 15, nullptr},
    {AD_ENT_INSERT, ZARO_KIND_INSERT, V_ELEM_NONE, nullptr},
};

void count(DxfCounter c)
{
    if (dxf.counters[c] < INT32_MAX) ++dxf.counters[c];
}

void note_unknown_type(int16_t type)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d ", type);
    const size_t have = std::strlen(dxf.unknown_types), add = std::strlen(text);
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
    dxf.first_list = 0;
    return read_into_buffers();
}

// The step of each type after its converter: counters and the host's answer.
// The element is looked at only when a converter made it.
int16_t result_of(int16_t type, int16_t c, bool converted, V_ELEMENT* element, ZARO_ELEMENT_ATTR* attr)
{
    switch (type) {
    case AD_ENT_LINE:
    case AD_ENT_LINE3D:
        count(DXF_COUNT_LINES);
        if (converted && toll_testp(real_dist_PP(&element->segm.start, &element->segm.end)) == 0.0) {
            attr->flags = (attr->flags & ~ZARO_ATTR_KIND_MASK) | ZARO_KIND_POINT;
            const V_POINT start = element->segm.start;
            element->type = V_ELEM_POINT;
            element->point = start;
        }
        return ZARO_IN_ELEMENT;
    case AD_ENT_POINT:
        count(DXF_COUNT_POINTS);
        return ZARO_IN_ELEMENT;
    case AD_ENT_CIRCLE:
        count(DXF_COUNT_CIRCLES);
        return converted && element->circle.radius == 0.0 ? ZARO_IN_AGAIN : ZARO_IN_ELEMENT;
    case AD_ENT_ARC:
        count(DXF_COUNT_ARCS);
        return converted && element->arc.radius == 0.0 ? ZARO_IN_AGAIN : ZARO_IN_ELEMENT;
    case AD_ENT_SPLINE:
        count(DXF_COUNT_SPLINES);
        return ZARO_IN_ELEMENT;
    case AD_ENT_TEXT:
        count(DXF_COUNT_TEXTS);
        return ZARO_IN_ELEMENT;
    case AD_ENT_ATTRIB:
        if (c == kAttribHidden) return ZARO_IN_AGAIN;
        count(DXF_COUNT_TEXTS);
        return ZARO_IN_ELEMENT;
    case AD_ENT_TRACE:
        count(DXF_COUNT_TRACES);
        return ZARO_IN_ELEMENT;
    case AD_ENT_SOLID:
        count(DXF_COUNT_SOLIDS);
        return ZARO_IN_ELEMENT;
    case AD_ENT_FACE3D:
        count(DXF_COUNT_FACES);
        return ZARO_IN_ELEMENT;
    case AD_ENT_POLYLINE:
        count(c == kPolylineCircle ? DXF_COUNT_CIRCLES : c == kPolylineArc ? DXF_COUNT_ARCS : DXF_COUNT_POLYLINES);
        if (c == kPolylineMesh) return ZARO_IN_OPEN_AGGREGATE;
        return c == kPolylineNothing ? ZARO_IN_AGAIN : ZARO_IN_ELEMENT;
    case AD_ENT_DIMENSION:
        count(DXF_COUNT_DIMENSIONS);
        return dxf.degenerate_dim ? ZARO_IN_AGAIN : ZARO_IN_OPEN_DIMENSION;
    case AD_ENT_INSERT: {
        count(DXF_COUNT_INSERTS);
        if (c == kInsertExpanded) return ZARO_IN_OPEN_GROUP;
        const bool symbol = dxf.cfg.create_symbol != 0, group = dxf.cfg.create_group != 0;
        if (symbol && group) return ZARO_IN_SYMBOL;
        return group && !symbol ? ZARO_IN_OPEN_GROUP : ZARO_IN_AGAIN;
    }
    default:
        return ZARO_IN_AGAIN;
    }
}

}  // namespace

const DXF_ENTITY_ROW* dxf_entity_row(int16_t type)
{
    for (const DXF_ENTITY_ROW& r : kRows)
        if (r.type == type) return &r;
    return nullptr;
}

int16_t dxf_entity_ignored(int16_t type)
{
    return type == AD_ENT_ENDBLK || type == AD_ENT_ATTDEF || type == AD_ENT_SEQEND ? 1 : 0;
}

bool dxf_first_entity()
{
    dxf.list = ad_block_list(dxf.dwg, ad_model_space(dxf.dwg));
    ad_start_list(dxf.list);
    dxf.first_list = 1;
    if (read_into_buffers()) return true;
    return start_paper_space();
}

bool dxf_next_entity()
{
    if (read_into_buffers()) return true;
    return dxf.first_list && start_paper_space();
}

int16_t dxf_dispatch(int16_t type, ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element, int16_t expand)
{
    const DXF_ENTITY_ROW* row = dxf_entity_row(type);
    if (!row) {
        if (!dxf_entity_ignored(type)) note_unknown_type(type);
        return 0;
    }
    if (!row->convert) return 0;
    const int16_t c = row->convert(attr, element, expand);
    if (row->element_type) element->type = row->element_type;
    return c;
}

int16_t dxf_convert_entity(ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element, int16_t* result)
{
    const int16_t type = dxf.ent_header->enttype;
    const DXF_ENTITY_ROW* row = dxf_entity_row(type);
    const bool converted = row && row->convert;
    const int16_t c = dxf_dispatch(type, attr, element, 1);
    const int16_t r = result_of(type, c, converted, element, attr);
    // Read and counted, but not yet converted.
    *result = converted ? r : ZARO_IN_AGAIN;
    count(DXF_COUNT_ALL);
    return dxf_next_entity() ? 0 : ZARO_IN_END;
}

int16_t dxf_get_element(ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element)
{
    if (!attr || !element) return ZARO_IN_END;
    attr->number = dxf.counters[DXF_COUNT_ALL];
    if (!dxf.running) return ZARO_IN_END;
    dxf.error = DXF_NO_ERROR;

    // Edges of the last polyface mesh.
    if (dxf.edges.next_free > 1) {
        element->type = V_ELEM_SEGM;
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

    if (dxf.end_of_entities) {
        dxf.degenerate_dim = 0;
        return ZARO_IN_END;
    }
    int16_t result = ZARO_IN_AGAIN;
    if (dxf_convert_entity(attr, element, &result) == ZARO_IN_END) dxf.end_of_entities = 1;
    return dxf.error != DXF_NO_ERROR ? ZARO_IN_ERROR : result;
}
