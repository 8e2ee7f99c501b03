/*
 * Expands inserted blocks and dimension blocks into files of element records, and fills the
 * headers for dimensions and symbol references. dxf_convert_insert and dxf_convert_dimension are
 * the top level: they open the record file, reset the counts, run the expansion and rewind the
 * file. dxf_write_block walks one block and comes back to itself through write_block_entity for
 * nested insertions and dimensions. The list, matrix, colour and style in force live in the shared
 * dxf state, so each level saves and restores them. The work buffers are overwritten by every
 * walk, so whoever starts one copies what it needs first and reads its own entity again
 * afterwards.
 */
#include "import/dwgdxf/dxf_blocks.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "import/dwgdxf/dxf_attr.h"
#include "import/dwgdxf/dxf_convert.h"
#include "import/dwgdxf/dxf_messages.h"
#include "import/dwgdxf/dxf_place.h"
#include "import/dwgdxf/dxf_records.h"
#include "import/dwgdxf/dxf_start.h"
#include "import/dwgdxf/dxf_state.h"
#include "import/dwgdxf/dxf_stream.h"
#include "import/dwgdxf/dxf_symbol_path.h"
#include "platform/plugin/files.h"
#include "zarolib/GEOMETRY.h"
#include "zarolib/matrix.h"
#include "zarolib/numeric.h"
#include "zarolib/wstring.h"

namespace {

constexpr double kNotGiven = 1e255;
constexpr int16_t kSingly = 10;
constexpr char16_t kPlaneName[] = u"Def.Import";
constexpr int16_t kAnonymous = 1;
// Dimension types (group 70, low three bits).
constexpr int16_t kDimTypeMask = 7;
// The order matters: each name's position is the value left of the dimension type after masking.
enum : int16_t { kRotated, kAligned, kAngular, kDiameter, kRadius, kAngular3, kOrdinate, kUnknownType };

// Compares exactly, without a tolerance; a NaN element makes the answer false.
bool is_identity(const V_MATRIX& m)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m.m[i][j] != (i == j ? 1.0 : 0.0)) return false;
    return true;
}

bool zero(const V_POINT& p) { return p.x == 0.0 && p.y == 0.0 && p.z == 0.0; }
bool zero_as_read(const double p[3]) { return p[0] == 0.0 && p[1] == 0.0 && p[2] == 0.0; }

// Points are transformed by a first and then by b, so chains of mul read from left to right.
V_MATRIX mul(const V_MATRIX& a, const V_MATRIX& b)
{
    V_MATRIX out;
    mat_mul(&a, &b, &out);
    return out;
}

V_MATRIX identity()
{
    V_MATRIX m;
    mat_identity(&m);
    return m;
}

V_MATRIX translation(const V_POINT& p)
{
    V_MATRIX m;
    if (zero(p))
        mat_identity(&m);
    else
        mat_translate(&m, &p);
    return m;
}

// Reads the next entity of the block: the one a vertex walk left waiting,
// or the list's next. False at the end of the list.
bool next_in_block()
{
    // The waiting entity is already in the work buffers, so nothing is read.
    if (dxf.entity_waiting) {
        dxf.entity_waiting = false;
        return true;
    }
    return ad_next_entity(dxf.list, dxf.ent_header, dxf.ent_data) != 0;
}

// The depth limit alone does not bound the work: ten levels with ten insertions each would already
// give 10^10 visits. The warning is raised as soon as either count reaches its cap.
bool budget_left()
{
    if (dxf.expansion_elements < dxf_expansion_element_cap && dxf.expansion_visits < dxf_expansion_visit_cap)
        return true;
    dxf.warnings[DXF_WARN_EXPANSION] = 1;
    return false;
}

// Past the caps the element is dropped; a text string then still belongs to the caller, which
// frees it. Only records that were really written are counted.
void write_record(DXF_RECORD_FILE* f, V_ELEMENT* e, ZARO_ELEMENT_ATTR* a)
{
    if (!budget_left()) return;
    if (dxf_record_write(f, e, a)) ++dxf.expansion_elements;
}

// The edges of a mesh in a block, as segments; the edge list is left empty.
void write_edges(DXF_RECORD_FILE* f, ZARO_ELEMENT_ATTR* attr)
{
    dxf_set_kind(attr, ZARO_KIND_SEGMENT);
    V_ELEMENT seg;
    seg.type = V_ELEM_SEGM;
    std::memset(seg.value, 0, sizeof seg.value);
    for (uint32_t i = 1; i < dxf.edges.next_free; ++i) {
        DXF_EDGE e;
        if (!VLST_get(&dxf.edges, i, &e)) continue;
        seg.segm = V_SEGM{e.start, e.end};
        write_record(f, &seg, attr);
    }
    // Without emptying the list, the next mesh would write these edges again.
    VLST_rewind(&dxf.edges);
    dxf.edge_cursor = 1;
}

// One entity of a block, converted and written.
void write_block_entity(DXF_RECORD_FILE* f)
{
    const int16_t type = dxf.ent_header->enttype;
    // Copied now because a nested expansion overwrites the header; the handle is what finds this
    // entity again.
    const AdHandle handle = dxf.ent_header->handle;
    if (type == AD_ENT_INSERT || type == AD_ENT_DIMENSION) {
        AdList* list = dxf.list;
        if (type == AD_ENT_INSERT)
            dxf_expand_insert(f);
        else
            dxf_write_dimension_block(f);
        // The nested block may have been this one: the walk goes on after it.
        dxf.entity_waiting = false;
        ad_entity_by_handle(dxf.dwg, list, handle, dxf.ent_header, dxf.ent_data);
        return;
    }
    ZARO_ELEMENT_ATTR attr;
    std::memset(&attr, 0, sizeof attr);
    attr.number = dxf.counters[DXF_COUNT_ALL];
    V_ELEMENT e;
    e.type = V_ELEM_NONE;
    std::memset(e.value, 0, sizeof e.value);
    // The converted element may differ in kind from the entity, as with a polyline that is a
    // circle or an arc, so the code returned decides below what is written.
    const int16_t c = dxf_dispatch(type, &attr, &e, 0);
    switch (type) {
    case AD_ENT_LINE:
    case AD_ENT_LINE3D:
        dxf_short_segment_to_point(&attr, &e);
        write_record(f, &e, &attr);
        break;
    case AD_ENT_POINT:
        // Points that belong to a dimension's block are left out.
        if (dxf.insertion_mark) write_record(f, &e, &attr);
        break;
    case AD_ENT_CIRCLE:
        if (e.circle.radius != 0.0) write_record(f, &e, &attr);
        break;
    case AD_ENT_ARC:
        if (e.arc.radius != 0.0) write_record(f, &e, &attr);
        break;
    case AD_ENT_TEXT:
    case AD_ENT_SOLID:
    case AD_ENT_TRACE:
    case AD_ENT_FACE3D:
    case AD_ENT_SPLINE:
        if (c == DXF_DONE) write_record(f, &e, &attr);
        break;
    case AD_ENT_POLYLINE:
        if (c == DXF_DONE || c == DXF_POLYLINE_CIRCLE || c == DXF_POLYLINE_ARC) write_record(f, &e, &attr);
        if (c == DXF_POLYLINE_MESH) write_edges(f, &attr);
        break;
    default:
        break;
    }
    // A string that went nowhere (an attribute, a text past the cap).
    if (e.type == V_ELEM_TEXT && e.text.text) {
        std::free(e.text.text);
        e.text.text = nullptr;
    }
}

// Cuts the text to n - 1 characters and always ends it with 0, so n must be at least 1.
void copy_wide(char16_t* out, const char16_t* in, size_t n)
{
    size_t i = 0;
    for (; i + 1 < n && in[i]; ++i) out[i] = in[i];
    out[i] = 0;
}

}  // namespace

int32_t dxf_expansion_element_cap = DXF_MAX_EXPANSION_ELEMENTS;
int64_t dxf_expansion_visit_cap = DXF_MAX_EXPANSION_VISITS;

// Matrix and identity flag must change together, so set the matrix through here and not directly.
void dxf_set_insert_matrix(const V_MATRIX& m)
{
    dxf.insert_matrix = m;
    dxf.insert_identity = is_identity(m);
}

// Called once per top-level conversion and not for nested blocks, so the caps hold for the whole
// tree of insertions.
void dxf_start_expansion()
{
    dxf.expansion_elements = 0;
    dxf.expansion_visits = 0;
}

// The early returns come before any shared state is changed; after that point each way out of the
// walk must pass the restoring lines at the end.
void dxf_write_block(DXF_RECORD_FILE* f, AdHandle block, const V_MATRIX& placement, int16_t colour, int16_t style,
                     bool insertion)
{
    if (!f || !block) return;
    // A block that contains itself ends here: with 32 blocks open, the next one is skipped and
    // only the warning remains.
    if (dxf.block_depth >= DXF_MAX_BLOCK_DEPTH) {
        dxf.warnings[DXF_WARN_NESTING] = 1;
        return;
    }
    AdList* list = ad_block_list(dxf.dwg, block);
    if (!list) return;
    // What the enclosing block (or the top level) had in force.
    AdList* const saved_list = dxf.list;
    const V_MATRIX saved_matrix = dxf.insert_matrix;
    const int16_t saved_colour = dxf.insert_colour, saved_style = dxf.insert_style;
    const int16_t saved_mark = dxf.insertion_mark;
    ++dxf.block_depth;

    dxf.list = list;
    ad_start_list(list);
    dxf.entity_waiting = false;
    V_POINT base{0, 0, 0};
    if (ad_next_entity(list, dxf.ent_header, dxf.ent_data)) {
        if (dxf.ent_header->enttype == AD_ENT_BLOCK)
            base = dxf_scaled(dxf.ent_data->block.base);
        else
            dxf.entity_waiting = true;  // no BLOCK entity: the first belongs to the contents
    }
    const V_POINT minus_base{-base.x, -base.y, -base.z};
    // The innermost step stands on the left. With base point (10, 0, 0), a placement that doubles
    // and then moves by 100 in x, and no enclosing matrix, the block's point (12, 0, 0) goes to 2,
    // then 4, then 104.
    dxf_set_insert_matrix(mul(mul(translation(minus_base), placement), saved_matrix));
    dxf.insert_colour = colour;
    dxf.insert_style = style;
    dxf.insertion_mark = insertion ? 1 : 0;

    while (next_in_block()) {
        if (dxf.ent_header->enttype == AD_ENT_ENDBLK) break;
        // Counts entities that yield no record as well, so blocks with nothing to write are
        // bounded too.
        ++dxf.expansion_visits;
        if (!budget_left()) break;
        write_block_entity(f);
    }

    // A flag left from this block would make the enclosing walk take the buffers for its own next
    // entity.
    dxf.entity_waiting = false;
    --dxf.block_depth;
    dxf.insertion_mark = saved_mark;
    dxf.insert_colour = saved_colour;
    dxf.insert_style = saved_style;
    // Goes through the setter so that the identity flag returns with the matrix.
    dxf_set_insert_matrix(saved_matrix);
    dxf.list = saved_list;
}

void dxf_expand_insert(DXF_RECORD_FILE* f)
{
    // Copies, since each block written below overwrites the work buffers while further columns and
    // rows still need these values.
    const AdEntHeader header = *dxf.ent_header;
    const AdInsert ins = dxf.ent_data->insert;
    int16_t colour = 0, style = 0;
    // Must come before the block is entered: BYBLOCK here means the colour and style of the
    // enclosing insertion, which dxf_write_block replaces.
    dxf_resolve_colour_style(&header, &colour, &style);

    // Placement in the insertion's own coordinates: scaled, shifted to its
    // column and row, rotated, moved to the insertion point, then to world.
    V_MATRIX scale = identity(), rotation = identity();
    if (ins.xscale != 1.0 || ins.yscale != 1.0 || ins.zscale != 1.0)
        mat_nuscale(&scale, ins.xscale, ins.yscale, ins.zscale);
    if (ins.rotang != 0.0 && std::isfinite(ins.rotang)) mat_rotate(&rotation, ins.rotang, 'Z');
    const V_MATRIX move = translation(dxf_scaled(ins.pt0));
    // The insertion point is given in the entity's own coordinate system, so the extrusion is
    // applied after the move.
    const DXF_PLACING own = dxf_placing(header.extrusion, true);
    const V_MATRIX after_shift = mul(mul(rotation, move), own.to_world);

    // Copies only along an axis with a spacing; each copy takes the caps.
    int32_t columns = ins.numcols > 1 ? ins.numcols : 1, rows = ins.numrows > 1 ? ins.numrows : 1;
    const double dx = dwg_length_to_host(ins.colspacing), dy = dwg_length_to_host(ins.rowspacing);
    // Copies without a spacing would lie on top of each other, so one is enough.
    if (dx == 0.0 || !std::isfinite(dx)) columns = 1;
    if (dy == 0.0 || !std::isfinite(dy)) rows = 1;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            // Each copy is checked and counted even if its block is empty; otherwise huge column
            // and row counts could run on without reaching a cap.
            if (!budget_left()) return;
            ++dxf.expansion_visits;
            // The shift stands between scale and rotation: it turns with the insertion but is not
            // scaled. With a spacing of 50 and a scale of 2 the second column lies 50 from the
            // first, not 100.
            const V_MATRIX shift = translation(V_POINT{c * dx, r * dy, 0.0});
            dxf_write_block(f, ins.block, mul(mul(scale, shift), after_shift), colour, style, true);
        }
}

// The block is only moved, by clonept; the false leaves its POINT entities out.
void dxf_write_dimension_block(DXF_RECORD_FILE* f)
{
    const AdEntHeader header = *dxf.ent_header;
    const AdDimension dim = dxf.ent_data->dim;
    int16_t colour = 0, style = 0;
    dxf_resolve_colour_style(&header, &colour, &style);
    dxf_write_block(f, dim.block, translation(dxf_scaled(dim.clonept)), colour, style, false);
}

// Reads the DIMENSION from the work buffers, so it must run before its block is expanded.
// degenerate_dim and dim_warn are written only when the elements come singly and are otherwise
// left as they were.
void dxf_fill_dim_header()
{
    const AdDimension& d = dxf.ent_data->dim;
    ZARO_DIM_HEADER& h = dxf.dim_header;
    // Each dimension from zeros: a dimension without text has its text at (0, 0, 0).
    std::memset(&h, 0, sizeof h);
    copy_wide(h.plane.name, kPlaneName, V_WORKPLANE_NAME_LEN);
    h.plane.xaxis = V_VECTOR{1, 0, 0};
    h.plane.yaxis = V_VECTOR{0, 1, 0};
    h.plane.zaxis = V_VECTOR{0, 0, 1};
    h.factor = 1.0;
    h.value = 0.0;
    h.tolerance1 = kNotGiven;
    h.tolerance2 = kNotGiven;

    const V_POINT p10 = dxf_scaled(d.defpt), p13 = dxf_scaled(d.defpt2), p14 = dxf_scaled(d.defpt3), p15 = dxf_scaled(d.defpt4);
    // The higher bits are flags: 33 & 7 gives 1, an aligned dimension.
    const int16_t type = static_cast<int16_t>(d.dimtype & kDimTypeMask);
    bool no_points = false;
    switch (type) {
    case kRotated:
    case kAligned: {
        h.kind = ZARO_DIM_LINEAR;
        h.point_a = p13;
        h.point_b = p14;
        // A rotated dimension measures along its line; an aligned one runs
        // from its first point to its second.
        V_VECTOR dir = wpl.xaxis;
        if (type == kRotated && d.dimrotang != 0.0 && std::isfinite(d.dimrotang))
            nvector_rotate(&wpl.xaxis, &wpl.zaxis, d.dimrotang, &dir);
        // Coinciding points give no direction; the x axis of the work plane stands in.
        if (type == kAligned && nvector_PP(&p13, &p14, &dir) != 0) dir = wpl.xaxis;
        h.point_c = dir;
        V_VECTOR span;
        vector_PP(&p13, &p14, &span);
        // The span projected on the direction. From (0, 0, 0) to (30, 40, 0), a dimension along x
        // measures 30; an aligned one has direction (0.6, 0.8, 0) and measures 18 + 32 = 50.
        h.value = std::fabs(real_adotb(&span, &dir));
        // Tested on the values as read: both points exactly at the origin count as not given.
        no_points = zero_as_read(d.defpt2) && zero_as_read(d.defpt3);
        break;
    }
    // The value stays 0 for angular dimensions; only the four points are passed on.
    case kAngular:
    case kAngular3:
        h.kind = ZARO_DIM_ANGULAR;
        h.point_a = p10;
        h.point_b = p15;
        h.point_c = V_VECTOR{p13.x, p13.y, p13.z};
        h.point_d = p14;
        no_points = zero_as_read(d.defpt) && zero_as_read(d.defpt4);
        break;
    case kDiameter:
        h.kind = ZARO_DIM_DIAMETER;
        // The two points lie opposite each other on the circle, so the centre is their midpoint:
        // (0, 0, 0) and (10, 0, 0) give centre (5, 0, 0) and value 10.
        h.point_a = V_POINT{(p10.x + p15.x) / 2, (p10.y + p15.y) / 2, (p10.z + p15.z) / 2};
        h.point_b = V_POINT{0, 0, 1};
        h.value = real_dist_PP(&p10, &p15);
        no_points = zero_as_read(d.defpt) && zero_as_read(d.defpt4);
        break;
    case kRadius:
        h.kind = ZARO_DIM_RADIUS;
        // Here the first point is the centre itself and the distance to the other is the radius.
        h.point_a = p10;
        h.point_b = V_POINT{0, 0, 1};
        h.value = real_dist_PP(&p10, &p15);
        no_points = zero_as_read(d.defpt) && zero_as_read(d.defpt4);
        break;
    default:
        // Ordinate dimensions and type 7 are no linear measure: their
        // elements come singly, without a warning.
        dxf.degenerate_dim = kSingly;
        dxf.dim_warn = false;
        return;
    }
    if (no_points) {
        dxf.degenerate_dim = kSingly;
        dxf.dim_warn = true;
    }
}

int16_t dxf_symbol_reference()
{
    // dxf_convert_insert compares the result with DXF_INSERT_EXPANDED, so the two values must
    // agree.
    constexpr int16_t kNoSymbol = 3;
    const AdInsert ins = dxf.ent_data->insert;
    ZARO_SYM_HEADER& h = dxf.sym_header;
    // Scale, rotation and insertion point stay separate here, unlike in dxf_expand_insert, which
    // multiplies them into one placement.
    std::memset(&h, 0, sizeof h);
    mat_identity(&h.scale);
    mat_identity(&h.rotation);
    h.insertion = dxf_scaled(ins.pt0);
    if (ins.xscale != 1.0 || ins.yscale != 1.0 || ins.zscale != 1.0)
        mat_nuscale(&h.scale, ins.xscale, ins.yscale, ins.zscale);
    if (ins.rotang != 0.0) mat_rotate(&h.rotation, ins.rotang, 'Z');

    AdTableEntry* e = dxf.table_entry;
    if (!ad_table_get(dxf.dwg, AD_TAB_BLOCK, ins.block, e)) return kNoSymbol;
    if ((e->block.flags & kAnonymous) || std::strchr(e->block.name, '*')) return kNoSymbol;
    char dir[DXF_SYMBOL_PATH_MAX + 1];
    char path[DXF_SYMBOL_PATH_MAX + 1];
    if (!unicode_to_ascii(dir, dxf.symbol_dir, sizeof dir) || !dxf_block_symbol_path(dir, e->block.name, path))
        return kNoSymbol;
    // A block written under a numbered name is found through its pair.
    for (uint32_t i = 1; i < dxf.symbols.next_free; ++i) {
        DXF_SYMBOL_NAME* rec = nullptr;
        if (!VLST_getptr(&dxf.symbols, i, &rec)) continue;
        // The comparison is bounded by the size of the field, so a path that fills it needs no
        // closing 0; the copy below adds one for the same reason.
        if (!std::strncmp(rec->default_path, path, sizeof rec->default_path)) {
            std::memcpy(path, rec->written_path, sizeof rec->written_path);
            path[sizeof rec->written_path] = 0;
            break;
        }
    }
    ascii_to_unicode(h.path, path, ZARO_SYM_PATH_CHARS);
    return 0;
}

int16_t dxf_convert_dimension(ZARO_ELEMENT_ATTR*, V_ELEMENT*, int16_t expand)
{
    if (!expand) return DXF_DONE;
    const AdHandle handle = dxf.ent_header->handle;
    // The header comes first because writing the block replaces the DIMENSION in the work buffers.
    dxf_fill_dim_header();
    DXF_RECORD_FILE* f = &dxf.dim_file;
    if (!dxf_records_begin(f)) return DXF_NOTHING;
    dxf_start_expansion();
    dxf_write_dimension_block(f);
    dxf_records_rewind(f);
    dxf.entity_waiting = false;
    // The caller finds its DIMENSION in the work buffers again, and the list can go on from it.
    ad_entity_by_handle(dxf.dwg, dxf.list, handle, dxf.ent_header, dxf.ent_data);
    return DXF_DONE;
}

// With symbols and groups both switched on, the insertion becomes a reference to a symbol file,
// and is expanded only if its block cannot be a symbol; that case has its own return code. With
// either switched off it is expanded and returns DXF_DONE.
int16_t dxf_convert_insert(ZARO_ELEMENT_ATTR*, V_ELEMENT*, int16_t expand)
{
    if (!expand) return DXF_DONE;
    const AdHandle handle = dxf.ent_header->handle;
    DXF_RECORD_FILE* f = &dxf.insert_file;
    if (!dxf_records_begin(f)) return DXF_NOTHING;
    dxf_start_expansion();
    int16_t code = DXF_DONE;
    if (dxf.cfg.create_symbol && dxf.cfg.create_group) {
        if (dxf_symbol_reference() == DXF_INSERT_EXPANDED) {
            dxf_expand_insert(f);
            code = DXF_INSERT_EXPANDED;
        } else {
            char path[DXF_SYMBOL_PATH_MAX + 1];
            // A reference is of use only if the symbol file exists; otherwise the error is set and
            // the record file closed.
            if (!unicode_to_ascii(path, dxf.sym_header.path, sizeof path) || !zp_file_exists(path)) {
                dxf_set_error(DXF_MSG_SYMBOL_MISSING);
                // No aggregate was opened: nothing may close one.
                dxf_records_close(f);
            }
        }
    } else {
        dxf_expand_insert(f);
    }
    dxf_records_rewind(f);
    dxf.entity_waiting = false;
    ad_entity_by_handle(dxf.dwg, dxf.list, handle, dxf.ent_header, dxf.ent_data);
    return code;
}
