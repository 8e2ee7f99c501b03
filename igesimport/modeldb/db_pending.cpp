/*
 * Moves rows from pending to confirmed, deletes elements and packs the tables. In a type's table
 * the rows below confirmed are settled and those from there to row_count are pending; confirming
 * raises the first number, rolling back lowers the second. Deleting sets state 0, and a confirmed
 * row then stays until db_Compress. Compression marks what live elements use in one map per type,
 * packs the rows and then rewrites stored row numbers through the maps, so these steps must keep
 * their order.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "igesimport/modeldb/db.h"
#include "igesimport/support/dbf.h"
#include "igesimport/support/lib_alloc.h"
#include "igesimport/support/mesfile.h"

// ------------------------------------------------------------ confirmation

int16_t db_Confirm_All_Tmp()
{
    // Confirming moves the boundary, not the rows: confirmed becomes row_count. The commit
    // callbacks run first, while the rows are still pending.
    for (int16_t t = 0; t < db_type_count; ++t) {
        if (!db_type_open(t)) continue;
        TypeDescriptor& d = db_types[t];
        if (db_callbacks[t].commit)
            for (int32_t r = d.confirmed; r < d.row_count; ++r)
                if (db_callbacks[t].commit(t, r) == -1) break;
        d.confirmed = d.row_count;
        d.mark = -1;
    }
    return db_type_count;
}

// Releases what pending records own before row_count falls, as the rows are out of reach
// afterwards. For a type with headers, confirmed 10, row_count 13 and counter 14 become row_count
// 10 and counter 11.
void db_Rollback_All()
{
    for (int16_t t = 0; t < db_type_count; ++t) {
        if (!db_type_open(t)) continue;
        TypeDescriptor& d = db_types[t];
        int32_t pending = d.row_count - d.confirmed;
        for (int32_t r = d.confirmed; r < d.row_count; ++r) db_Release_Record(t, r);
        // Only creates of types with headers raise the counter; it never
        // falls below its start value.
        if ((d.flags & DB_HAS_HEADER) && pending > 0) {
            d.counter -= pending;
            if (d.counter < 1) d.counter = 1;
        }
        d.row_count = d.confirmed;
        d.mark = -1;
    }
}

// Confirms one element of the list and rolls back whatever else is pending in the open types. With
// confirmed 5 and pending rows 5 to 7, confirming row 7 moves it to row 5, makes confirmed 6,
// drops the rest and returns 5. A row that is already confirmed gives -1.
int32_t db_Confirm_Tmp(const ElementRef* list, int index)
{
    if (!list || index < 0) return -1;
    const int16_t T = list[index].type;
    const int32_t R = list[index].row;
    char line[64];
    std::snprintf(line, sizeof line, "db_Confirm_Tmp type: %d num: %d", T, static_cast<int>(R));
    trace_line(line);
    int32_t* rec = static_cast<int32_t*>(db_row(T, R));
    ElementHeader* h = db_Get_Header(T, R);
    if (!rec || !h || R < db_types[T].confirmed) return -1;
    // Copied out first, because the write goes into the same table the header lives in.
    ElementHeader copy = *h;
    const int32_t H = db_types[DB_HEADER].confirmed;
    if (Dbf_Write(DB_HEADER, static_cast<uint32_t>(H), &copy) != 0) return -1;
    if (db_types[DB_HEADER].row_count <= H) db_types[DB_HEADER].row_count = H + 1;
    *rec = H;
    if (db_callbacks[T].commit && db_callbacks[T].commit(T, R) == -1) return -1;
    const int32_t C = db_types[T].confirmed;
    if (R != C) {
        const uint16_t size = Dbf_Descriptor(static_cast<uint16_t>(T))->record_size;
        std::vector<unsigned char> moved(size);
        std::memcpy(moved.data(), rec, size);
        db_Release_Record(T, C);
        if (Dbf_Write(static_cast<uint16_t>(T), static_cast<uint32_t>(C), moved.data()) != 0) return -1;
        // The old row no longer owns what moved with the record.
        std::memset(rec, 0, size);
        // Zero would be a valid row number, so the cleared record needs -1 to say that it has
        // none.
        if (T == DB_S_SPLINE) static_cast<SSplineRec*>(static_cast<void*>(rec))->facet_row = -1;
    }
    // Raised before the rollback, which would otherwise drop the element just moved.
    db_types[DB_HEADER].confirmed += 1;
    db_types[T].confirmed += 1;
    if (db_types[T].row_count < db_types[T].confirmed) db_types[T].row_count = db_types[T].confirmed;
    db_Rollback_All();
    return C;
}

// A second call keeps the first mark, until going back, confirming all or rolling back clears it.
void db_Set_Mark(int16_t type)
{
    if (db_type_open(type) && db_types[type].mark == -1) db_types[type].mark = db_types[type].row_count;
}

void db_Back_To_Mark(int16_t type)
{
    if (!db_type_open(type) || db_types[type].mark == -1) return;
    db_types[type].row_count = db_types[type].mark;
    db_types[type].mark = -1;
}

// ------------------------------------------------------------ states and deletion

void db_Set_State(int16_t type, int32_t row, int state)
{
    if (type < 0 || type >= DB_TYPE_SLOTS) return;
    // With a header, the state is kept in two bits and an unchanged one returns early, so the
    // callback sees changes only. Types without headers go straight to the callback.
    if (db_type_has_header(type)) {
        ElementHeader* h = db_Get_Header(type, row);
        if (!h) return;
        if (hdr_state(h) == (state & 3)) return;
        hdr_set_state(h, state);
    }
    if (db_callbacks[type].state) db_callbacks[type].state(type, row, state);
}

namespace {

// Removes every occurrence of a row from a Family; true when it emptied.
bool family_drop(FamilyRec* f, int32_t row)
{
    // The list closes up in place: [4, 7, 4] without 4 becomes [7], result false. A family that
    // was empty before gives false too.
    if (!f->rows) return false;
    uint16_t j = 0;
    for (uint16_t k = 0; k < f->count; ++k)
        if (f->rows[k] != row) f->rows[j++] = f->rows[k];
    bool changed = j != f->count;
    f->count = j;
    return changed && j == 0;
}

void delete_from_lists(int16_t type, int32_t row)
{
    if (db_type_open(DB_FAMILY)) {
        // The type test is needed because a family stores bare row numbers, which would also match
        // elements of other types.
        for (int32_t r = 0; r < db_types[DB_FAMILY].confirmed; ++r) {
            FamilyRec* f = static_cast<FamilyRec*>(db_row(DB_FAMILY, r));
            const ElementHeader* fh = db_Get_Header(DB_FAMILY, r);
            if (!f || !fh || hdr_state(fh) == 0 || f->member_type != type) continue;
            if (family_drop(f, row)) db_Delete_Elem(DB_FAMILY, r);
        }
    }
    if (db_type_open(DB_GROUP)) {
        for (int32_t r = 0; r < db_types[DB_GROUP].confirmed; ++r) {
            const GroupRec* g = static_cast<const GroupRec*>(db_row(DB_GROUP, r));
            const ElementHeader* gh = db_Get_Header(DB_GROUP, r);
            if (!g || !gh || hdr_state(gh) == 0) continue;
            uint16_t pos;
            bool removed = false;
            while ((pos = db_Group_Find_Element(r, type, row)) != DB_NOT_FOUND) {
                db_Group_Remove_Element(r, pos);
                removed = true;
            }
            if (removed && g->count == 0) db_Delete_Elem(DB_GROUP, r);
        }
    }
    db_hook_delete_links(type, row);
}

}  // namespace

// Lists and hook come first, while the element is still live, then the state. A pending row is
// also taken out of its table; a confirmed one keeps its place so that other row numbers stay
// valid until compression.
void db_Delete_Elem(int16_t type, int32_t row)
{
    if (!db_type_has_header(type) || row < 0 || row >= db_types[type].row_count) return;
    ElementHeader* h = db_Get_Header(type, row);
    if (!h || hdr_state(h) == 0) return;
    if (h->group_mark != 0) delete_from_lists(type, row);
    db_hook_delete(type, row);
    db_Set_State(type, row, 0);
    if (row >= db_types[type].confirmed) db_Remove_Tmp(type, row);
}

void db_Undelete_Elem(int16_t type, int32_t row) { db_Set_State(type, row, 1); }

// Gives the slot back only when the row and its header are both last in their tables, since
// otherwise later rows would change number. In other cases the row stays, with state 0 and its
// contents released.
bool db_Remove_Tmp(int16_t type, int32_t row)
{
    if (!db_type_has_header(type) || row < db_types[type].confirmed || row >= db_types[type].row_count)
        return false;
    const int32_t* rec = static_cast<const int32_t*>(db_row(type, row));
    bool last = rec && *rec == db_types[DB_HEADER].row_count - 1 && row == db_types[type].row_count - 1;
    if (!last) db_Set_State(type, row, 0);
    // The record is still addressable for the callbacks before it goes.
    if (db_callbacks[type].remove) db_callbacks[type].remove(type, row);
    db_Release_Record(type, row);
    if (last) {
        db_types[DB_HEADER].row_count -= 1;
        db_types[type].row_count -= 1;
        db_types[type].counter -= 1;
    }
    return true;
}

// The list ends at row -1. The result counts its entries, including confirmed ones, which are
// skipped.
int db_Delete_Tmp_List(const ElementRef* list)
{
    if (!list) return 0;
    int n = 0;
    for (; list[n].row != -1; ++n) {
        const ElementRef& e = list[n];
        if (db_type_open(e.type) && e.row >= db_types[e.type].confirmed) db_Delete_Elem(e.type, e.row);
    }
    return n;
}

// ------------------------------------------------------------ compression

namespace {

// One entry per confirmed row. While marking, -1 means unused and the row's own number means kept;
// pack_type then replaces the kept ones with the new row. A type without confirmed rows has no
// map.
int32_t* g_maps[DB_TYPE_SLOTS];
int32_t g_map_size[DB_TYPE_SLOTS];
std::vector<ElementRef> g_work;
bool g_walking = false;

int32_t* map_entry(int16_t type, int32_t row)
{
    if (type < 0 || type >= DB_TYPE_SLOTS || !g_maps[type] || row < 0 || row >= g_map_size[type])
        return nullptr;
    return &g_maps[type][row];
}

void mark_members(const ElementRef* m, uint16_t count, bool skip_empty)
{
    for (uint16_t k = 0; k < count && m; ++k) {
        if (skip_empty && m[k].row == -1) continue;
        db_compress_mark(m[k].type, m[k].row);
    }
}

// Walks what a kept element uses.
void walk(int16_t type, int32_t row)
{
    const void* rec = db_row(type, row);
    if (!rec) return;
    switch (type) {
    case DB_C_SPLINE: {
        const CSplineRec* c = static_cast<const CSplineRec*>(rec);
        for (int32_t k = 0; k < c->pole_count; ++k) db_compress_mark(DB_POLE_C_SPLINE, c->first_pole + k);
        if (c->point_row != -1) db_compress_mark(DB_POINT, c->point_row);
        break;
    }
    case DB_SET: {
        const SetRec* s = static_cast<const SetRec*>(rec);
        mark_members(s->members, s->count, true);
        break;
    }
    case DB_PROFILE: {
        const ProfileRec* p = static_cast<const ProfileRec*>(rec);
        mark_members(p->members, p->count, true);
        break;
    }
    case DB_DIMENSION: {
        const DimensionRec* d = static_cast<const DimensionRec*>(rec);
        mark_members(d->members, d->count, true);
        break;
    }
    case DB_POLYLINE: {
        const PolylineRec* p = static_cast<const PolylineRec*>(rec);
        for (int32_t k = 0; k < p->count; ++k) db_compress_mark(DB_POINT_POLYLINE, p->first_point + k);
        break;
    }
    // Nothing is followed here. For families and groups this means that being listed doesn't keep
    // a member; if nothing else does, its entry becomes -1 in remap_type.
    case DB_POINT: case DB_LINE: case DB_SEGMENT: case DB_CIRCLE: case DB_ARC: case DB_MODEL:
    case DB_TEXT: case DB_FAMILY: case DB_GROUP: case DB_POLE_C_SPLINE: case DB_POINT_POLYLINE:
    case 63:
        break;
    default:
        db_hook_compress_mark(type, row);
        break;
    }
}

void map_ref(ElementRef* m, uint16_t count)
{
    for (uint16_t k = 0; k < count && m; ++k)
        if (m[k].row != -1) m[k].row = db_compress_map(m[k].type, m[k].row);
}

// A row kept in a double; -1 and the "no row" value stay as they are.
void map_double_row(double* v, int16_t table)
{
    // !(v >= 0) also catches NaN, and the range test must precede the cast, which is undefined for
    // values int32_t can't hold. 12.0 becomes 9.0 if row 12 moved to 9; 12.5 is no row and stays.
    if (*v == -1.0 || !(*v >= 0.0) || *v >= 2147483647.0 || *v != std::floor(*v)) return;
    *v = static_cast<double>(db_compress_map(table, static_cast<int32_t>(*v)));
}

// The kind decides which slots of refs hold rows and of which table. walk doesn't follow them, so
// a reference turns into -1 unless its target is kept for another reason.
void remap_profile_refs(ProfileRec* p)
{
    switch (p->kind) {
    case 7: case 10: map_double_row(&p->refs[2], DB_PROFILE); break;
    case 8: case 36: map_double_row(&p->refs[2], DB_TYPE_51); break;
    case 20: case 21: map_double_row(&p->refs[2], DB_PIECE); break;
    case 24:
        map_double_row(&p->refs[2], DB_PROFILE);
        map_double_row(&p->refs[4], DB_TYPE_51);
        break;
    default: break;
    }
}

void remap_type(int16_t t)
{
    for (int32_t r = 0; r < db_types[t].confirmed; ++r) {
        void* rec = db_row(t, r);
        if (!rec) continue;
        switch (t) {
        case DB_C_SPLINE: {
            CSplineRec* c = static_cast<CSplineRec*>(rec);
            // Mapping the first pole is enough: walk marks the whole run and packing keeps the
            // order, so the run stays unbroken. Polylines rely on the same.
            c->first_pole = db_compress_map(DB_POLE_C_SPLINE, c->first_pole);
            if (c->point_row != -1) c->point_row = db_compress_map(DB_POINT, c->point_row);
            break;
        }
        case DB_SET: { SetRec* s = static_cast<SetRec*>(rec); map_ref(s->members, s->count); break; }
        case DB_PROFILE: {
            ProfileRec* p = static_cast<ProfileRec*>(rec);
            remap_profile_refs(p);
            map_ref(p->members, p->count);
            break;
        }
        case DB_POLYLINE: {
            PolylineRec* p = static_cast<PolylineRec*>(rec);
            p->first_point = db_compress_map(DB_POINT_POLYLINE, p->first_point);
            break;
        }
        case DB_DIMENSION: { DimensionRec* d = static_cast<DimensionRec*>(rec); map_ref(d->members, d->count); break; }
        case DB_GROUP: { GroupRec* g = static_cast<GroupRec*>(rec); map_ref(g->members, g->count); break; }
        case DB_FAMILY: {
            FamilyRec* f = static_cast<FamilyRec*>(rec);
            for (uint16_t k = 0; k < f->count && f->rows; ++k) f->rows[k] = db_compress_map(f->member_type, f->rows[k]);
            break;
        }
        case DB_HEADER: {
            ElementHeader* h = static_cast<ElementHeader*>(rec);
            if (h->model != -1) h->model = db_compress_map(DB_MODEL, h->model);
            break;
        }
        default: break;
        }
    }
    if (t == DB_MODEL && db_current_model != -1) db_current_model = db_compress_map(DB_MODEL, db_current_model);
    if (t == DB_S_SPLINE || t == DB_TYPE_17 || t == DB_PIECE || t == DB_CONT_S_SPLINE)
        db_hook_compress_remap(t);
}

// Slides the kept rows down and turns their marks into new numbers: [0, -1, 2, 3] becomes [0, -1,
// 1, 2] with 3 rows left. j never passes r, so a move can't overwrite a row that is still to be
// read.
void pack_type(int16_t t)
{
    TypeDescriptor& d = db_types[t];
    const uint16_t size = Dbf_Descriptor(static_cast<uint16_t>(t))->record_size;
    int32_t j = 0;
    for (int32_t r = 0; r < d.confirmed; ++r) {
        if (g_maps[t][r] == -1) {
            db_Release_Record(t, r);
            continue;
        }
        g_maps[t][r] = j;
        if (j != r) {
            const void* src = Dbf_Record_Pointer(static_cast<uint16_t>(t), static_cast<uint32_t>(r));
            void* dst = Dbf_Record_Address(static_cast<uint16_t>(t), static_cast<uint32_t>(j));
            if (src && dst) std::memmove(dst, src, size);
        }
        ++j;
    }
    d.confirmed = d.row_count = j;
    // The tail is cut without a release, since its records were moved down or have been released
    // already.
    Dbf_Truncate(static_cast<uint16_t>(t), static_cast<uint32_t>(j));
}

}  // namespace

int32_t db_compress_map(int16_t type, int32_t row)
{
    if (row == -1) return -1;
    int32_t* e = map_entry(type, row);
    return e ? *e : -1;
}

// Calls made while walking only add to the list, and the outermost call works it off. An entry is
// marked before it is walked, which also ends cycles.
void db_compress_mark(int16_t type, int32_t row)
{
    g_work.push_back({type, row});
    if (g_walking) return;
    // An explicit work list: nested lists cannot run the stack out.
    g_walking = true;
    while (!g_work.empty()) {
        ElementRef e = g_work.back();
        g_work.pop_back();
        int32_t* entry = map_entry(e.type, e.row);
        if (!entry || *entry != -1) continue;   // not a confirmed row, or already marked
        if (db_type_has_header(e.type)) {
            const int32_t* rec = static_cast<const int32_t*>(db_row(e.type, e.row));
            if (rec && *rec != -1) {
                int32_t* he = map_entry(DB_HEADER, *rec);
                if (he) *he = *rec;
            }
        }
        *entry = e.row;
        walk(e.type, e.row);
    }
    g_walking = false;
}

int db_Compress()
{
    for (int t = 0; t < DB_TYPE_SLOTS; ++t) {
        g_maps[t] = nullptr;
        g_map_size[t] = 0;
    }
    for (int16_t t = 0; t < db_type_count; ++t) {
        if (!db_type_open(t) || db_types[t].confirmed == 0) continue;
        int32_t n = db_types[t].confirmed;
        g_maps[t] = static_cast<int32_t*>(s_lib_alloc(static_cast<uint32_t>(n), sizeof(int32_t), "db_Compress"));
        if (!g_maps[t]) mes_fatal(DB_FATAL_NO_MEMORY);
        for (int32_t r = 0; r < n; ++r) g_maps[t][r] = -1;
        g_map_size[t] = n;
    }
    // Marking starts from live elements that aren't dependent. Dependent ones, and rows without
    // headers such as poles, survive only if something kept uses them.
    for (int16_t t = 0; t < db_type_count; ++t) {
        if (!db_type_has_header(t)) continue;
        for (int32_t r = 0; r < db_types[t].confirmed; ++r) {
            const int32_t* rec = static_cast<const int32_t*>(db_row(t, r));
            const ElementHeader* h = db_Get_Header(t, r);
            if (!rec || *rec == -1 || !h || hdr_state(h) == 0 || (h->flags & HDR_DEPENDENT)) continue;
            db_compress_mark(t, r);
        }
    }
    // Pending rows go with the packing; what they own goes with them.
    for (int16_t t = 0; t < db_type_count; ++t) {
        if (!db_type_open(t)) continue;
        for (int32_t r = db_types[t].confirmed; r < db_types[t].row_count; ++r) db_Release_Record(t, r);
        db_types[t].row_count = db_types[t].confirmed;
    }
    for (int16_t t = 0; t < db_type_count; ++t)
        if (g_maps[t]) pack_type(t);
    // Until this loop has run, elements still hold their old header numbers. It needs the header
    // map after packing, when that gives new rows.
    for (int16_t t = 0; t < db_type_count; ++t) {
        if (!db_type_has_header(t)) continue;
        for (int32_t r = 0; r < db_types[t].confirmed; ++r) {
            int32_t* rec = static_cast<int32_t*>(db_row(t, r));
            if (rec && *rec != -1) *rec = db_compress_map(DB_HEADER, *rec);
        }
    }
    for (int16_t t = 0; t < db_type_count; ++t)
        if (db_type_open(t)) remap_type(t);
    // The remapping and its hooks read the maps, so they are freed last; from here on
    // db_compress_map gives -1.
    for (int t = 0; t < DB_TYPE_SLOTS; ++t) {
        if (g_maps[t]) s_lib_free(g_maps[t], "db_Compress");
        g_maps[t] = nullptr;
        g_map_size[t] = 0;
    }
    db_hook_compress_end();
    return 1;
}

