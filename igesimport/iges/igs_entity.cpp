/*
 * Storage layer of an import: it builds and releases the chain of entity records, the double and
 * integer arrays whose element 0 is their length, and two kinds of node chains. Functions that
 * grow an array take the address of the caller's pointer, because reallocation may move the block;
 * another copy of that pointer is stale afterwards. Parameter reads go through param_count and
 * param_get, so an index outside the list yields 0.0 instead of foreign memory. Releasing the
 * entity chain also releases what hangs on it, after the slots that pieces borrow from their
 * parent have been cleared.
 */
#include "igesimport/iges/igs_entity.h"

#include <cmath>
#include <cstring>

#include "igesimport/iges/igs_index.h"
#include "igesimport/support/lib_alloc.h"
#include "igesimport/support/mesfile.h"

namespace {

constexpr const char* TAG_ENTITY = "igs_entity";
constexpr const char* TAG_PARAMS = "param_list";
constexpr const char* TAG_INTS = "int_list";
constexpr const char* TAG_DBL = "dbl_list";
constexpr const char* TAG_PT = "pt_list";

// Largest list the 32-bit allocator can address.
constexpr int32_t PARAM_MAX = (INT32_MAX / 8) - 1;

// Callers use the result untested, which relies on mes_fatal not returning.
template <typename T>
T* must(T* p) {
    if (!p) mes_fatal(IGS_FATAL_NO_MEMORY);
    return p;
}

// igs_entity_append depends on the zero fill for a null next pointer; igs_entity_link sets it
// itself.
IgesEntity* new_zeroed() {
    return must(static_cast<IgesEntity*>(s_lib_alloc(1, sizeof(IgesEntity), TAG_ENTITY)));
}

}  // namespace

IgesEntity* igs_entity_new(IgesEntity** head) {
    IgesEntity* e = new_zeroed();
    igs_entity_link(e, head);
    return e;
}

IgesEntity* igs_entity_append(IgesEntity** head, IgesEntity** tail) {
    IgesEntity* e = new_zeroed();
    if (!*head) {
        *head = e;
    } else {
        // Without a tail the walk starts at the head. With one, the loop normally makes no step,
        // but it still catches up when igs_entity_new has linked records behind the tail.
        IgesEntity* t = *tail ? *tail : *head;
        while (t->next) t = t->next;
        t->next = e;
    }
    *tail = e;
    return e;
}

void igs_entity_link(IgesEntity* entity, IgesEntity** head) {
    if (!entity) return;
    // Cuts whatever followed the entity, so a record still inside a chain would lose its
    // successors here.
    entity->next = nullptr;
    if (!*head) {
        *head = entity;
        return;
    }
    IgesEntity* t = *head;
    while (t->next) t = t->next;
    t->next = entity;
}

// Runs three walks in a fixed order: node chains first, borrowed slots next, blocks last. The
// first two only prepare the slots that the last one frees.
void igs_free_entities(IgesEntity** head) {
    if (!head || !*head) return;
    // The cache of the lookups must not outlive the list.
    igs_find_reset();
    for (IgesEntity* e = *head; e; e = e->next) {
        if (e->type == IGS_DOUBLE_LIST_SLOT && e->params) {
            // For this type the slot holds a node chain, which must be freed node by node; nulling
            // it keeps the last walk from freeing it as one block.
            DblNode* d = reinterpret_cast<DblNode*>(e->params);
            dbl_list_free(&d);
            e->params = nullptr;
        }
    }
    // Pieces share their parent's parameters and label.
    for (IgesEntity* e = *head; e; e = e->next) {
        if (e->type == IGS_BSPLINE_PIECE || e->type == IGS_SURFACE_PIECE) {
            e->params = nullptr;
            e->label = nullptr;
        }
    }
    IgesEntity* e = *head;
    while (e) {
        // Saved first, because the record is gone when the loop advances.
        IgesEntity* next = e->next;
        if (e->params) s_lib_free(e->params, TAG_PARAMS);
        if (e->reserved) s_lib_free(e->reserved, TAG_ENTITY);
        if (e->label) s_lib_free(e->label, TAG_ENTITY);
        if (e->level_list) s_lib_free(e->level_list, TAG_INTS);
        if (e->second) s_lib_free(e->second, TAG_PARAMS);
        s_lib_free(e, TAG_ENTITY);
        e = next;
    }
    *head = nullptr;
}

// A null list asks for two slots and becomes (1, value). A list whose count is damaged also counts
// as empty, so it restarts with this single value.
void param_list_add(double value, double** list) {
    int32_t n = param_count(*list);
    if (n >= PARAM_MAX) mes_fatal(IGS_FATAL_NO_MEMORY);
    double* grown = must(static_cast<double*>(
        s_lib_realloc(*list, static_cast<uint32_t>(n + 2), sizeof(double), TAG_PARAMS)));
    grown[n + 1] = value;
    grown[0] = n + 1;
    *list = grown;
}

// The other list must not be *list itself, since the reallocation may move the block before it is
// copied. With 2 and 3 values, 6 slots are requested and the copy starts at slot 3.
void param_list_concat(double** list, const double* other) {
    int32_t m = param_count(other);
    if (m == 0) return;
    int32_t n = param_count(*list);
    // Subtracting on the right keeps the test itself from overflowing, as n + m could.
    if (n > PARAM_MAX - m) mes_fatal(IGS_FATAL_NO_MEMORY);
    double* grown = must(static_cast<double*>(
        s_lib_realloc(*list, static_cast<uint32_t>(n + m + 1), sizeof(double), TAG_PARAMS)));
    std::memcpy(grown + n + 1, other + 1, static_cast<size_t>(m) * sizeof(double));
    grown[0] = n + m;
    *list = grown;
}

// A count of 0 gives a real block holding only the count, not null, and values is not read.
double* param_list_make(const double* values, int32_t count) {
    if (count < 0 || count > PARAM_MAX) mes_fatal(IGS_FATAL_NO_MEMORY);
    double* l = must(static_cast<double*>(
        s_lib_alloc(static_cast<uint32_t>(count + 1), sizeof(double), TAG_PARAMS)));
    l[0] = count;
    if (count > 0) std::memcpy(l + 1, values, static_cast<size_t>(count) * sizeof(double));
    return l;
}

void param_list_free(double** list) {
    if (*list) s_lib_free(*list, TAG_PARAMS);
    *list = nullptr;
}

int32_t param_count(const double* list) {
    if (!list) return 0;
    double n = list[0];
    // The negated comparison also catches NaN, which would pass a plain n < 0 test.
    if (!(n >= 0.0) || n > PARAM_MAX) return 0;
    return static_cast<int32_t>(n);
}

bool param_get(const double* list, int32_t i, double* out) {
    if (i < 1 || i > param_count(list)) {
        *out = 0.0;
        return false;
    }
    *out = list[i];
    return true;
}

// Outside the list param_get has already stored 0.0, so its answer can be ignored; a stored zero
// looks the same to the caller.
double param_value(const double* list, int32_t i) {
    double v;
    param_get(list, i, &v);
    return v;
}

bool param_count_at(const double* list, int32_t i, int32_t max, int32_t* out) {
    double v;
    *out = 0;
    if (!param_get(list, i, &v)) return false;
    // Tested before the cast, because converting NaN or an out-of-range double to an integer is
    // undefined. The limit applies to the untruncated value: with max 3, 2.9 gives 2 but 3.5 is
    // refused.
    if (!std::isfinite(v) || v < 0.0 || v > static_cast<double>(max)) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// With a count of 4, first 2 and stride 3, the last value needed is 2 + 12 - 1 = 13, so a list of
// 12 values is refused. A count of 0 is accepted even when first lies beyond the end.
bool param_member_count(const double* list, int32_t count_index, int32_t first,
                        int32_t stride, int32_t* n_out) {
    int32_t n;
    int32_t have = param_count(list);
    if (!param_count_at(list, count_index, have, &n) || first < 1 || stride < 0) {
        *n_out = 0;
        return false;
    }
    // Last member value: first + n * stride - 1, computed without overflow.
    int64_t last = static_cast<int64_t>(first) + static_cast<int64_t>(n) * stride - 1;
    if (n > 0 && last > have) {
        *n_out = 0;
        return false;
    }
    *n_out = n;
    return true;
}

void int_list_add(int32_t value, int32_t** list) {
    int32_t n = *list ? (*list)[0] : 0;
    // The bound keeps the byte size of n + 2 integers within 32 signed bits.
    if (n < 0 || n >= INT32_MAX / 4 - 1) mes_fatal(IGS_FATAL_NO_MEMORY);
    int32_t* grown = must(static_cast<int32_t*>(
        s_lib_realloc(*list, static_cast<uint32_t>(n + 2), sizeof(int32_t), TAG_INTS)));
    grown[n + 1] = value;
    grown[0] = n + 1;
    *list = grown;
}

bool int_list_contains(int32_t value, const int32_t* list) {
    if (!list) return false;
    for (int32_t i = 1; i <= list[0]; ++i)
        if (list[i] == value) return true;
    return false;
}

void int_list_free(int32_t** list) {
    if (*list) s_lib_free(*list, TAG_INTS);
    *list = nullptr;
}

// Each append walks from the head, so building a long chain takes quadratic time. The new node's
// null next comes from the allocator's zero fill.
void dbl_list_append(DblNode** head, double value) {
    DblNode* n = must(static_cast<DblNode*>(s_lib_alloc(1, sizeof(DblNode), TAG_DBL)));
    n->value = value;
    if (!*head) {
        *head = n;
        return;
    }
    DblNode* t = *head;
    while (t->next) t = t->next;
    t->next = n;
}

void dbl_list_free(DblNode** head) {
    DblNode* n = *head;
    while (n) {
        DblNode* next = n->next;
        s_lib_free(n, TAG_DBL);
        n = next;
    }
    *head = nullptr;
}

void pt_list_append(PtNode** head, double x, double y, double z) {
    PtNode* n = must(static_cast<PtNode*>(s_lib_alloc(1, sizeof(PtNode), TAG_PT)));
    n->x = x;
    n->y = y;
    n->z = z;
    if (!*head) {
        *head = n;
        return;
    }
    // The head was tested above, so pt_list_last cannot answer null here.
    pt_list_last(*head)->next = n;
}

void pt_list_free(PtNode** head) {
    PtNode* n = *head;
    while (n) {
        PtNode* next = n->next;
        s_lib_free(n, TAG_PT);
        n = next;
    }
    *head = nullptr;
}

PtNode* pt_list_last(PtNode* list) {
    if (!list) return nullptr;
    while (list->next) list = list->next;
    return list;
}
