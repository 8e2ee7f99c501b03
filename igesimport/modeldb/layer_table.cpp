/*
 * Keeps a growable array of layer records in which a slot is found by number or, for the numbers
 * -1 and -2, by name. Writers look a record up with LayerFind, take a slot from sLayerCreate when
 * there is none, and put in copies of the caller's text and list, so the table owns its strings
 * and lists. Readers get either copies they must free or a pointer that lasts only until the table
 * changes. Record 0 of the module's own table is the current layer, so whatever reorders that
 * table also changes which layer is current.
 */
#include "igesimport/modeldb/layer_table.h"

#include <algorithm>
#include <cstring>

#include "igesimport/support/lib_alloc.h"

namespace {

LayerTable g_current = {nullptr, 0};
// The answer LayerFindRecord gives for an unknown layer. It is shared and rewritten at the next
// miss, and it owns no memory.
LayerRecord g_default;

// These two numbers can stand in many records at once, so they cannot identify one; the name has
// to.
bool is_lookup_by_name(int16_t number) { return number == LAYER_FREE || number == LAYER_SUM; }

// The number is left out of the test on purpose: a numbered record without text, flags or list
// tells a reader no more than the default record does.
bool is_plain(const LayerRecord& r)
{
    return !r.comment && !r.flag_a && !r.flag_b && !r.flag_c && !r.sum_list;
}

// A null result means either an empty list or no memory; only the failed flag tells the two apart.
int16_t* copy_list(int16_t count, const int16_t* list, const char* tag, bool* failed)
{
    *failed = false;
    if (count <= 0 || !list) return nullptr;
    int16_t* c = static_cast<int16_t*>(s_lib_alloc(static_cast<uint32_t>(count), sizeof(int16_t), tag));
    if (!c) {
        *failed = true;
        return nullptr;
    }
    std::memcpy(c, list, static_cast<size_t>(count) * sizeof(int16_t));
    return c;
}

// Replaces the content of a record with copies of the given values.
int store(LayerRecord* r, int16_t number, const char* comment, uint8_t a, uint8_t b, uint8_t c,
          int16_t sum_count, const int16_t* list, const char* comment_tag, const char* list_tag)
{
    // Both copies are made before the old content is freed. A failure therefore leaves the record
    // as it was, and the arguments may point into the record itself.
    char* text = nullptr;
    if (comment) {
        text = s_lib_strdup(comment, comment_tag);
        if (!text) return LAYER_ERR_MEMORY;
    }
    bool failed;
    int16_t* sums = copy_list(sum_count, list, list_tag, &failed);
    if (failed) {
        s_lib_free(text, comment_tag);
        return LAYER_ERR_MEMORY;
    }
    LayerFree(r);
    r->number = number;
    r->comment = text;
    r->flag_a = a;
    r->flag_b = b;
    r->flag_c = c;
    // The count follows the list: a count of 3 given with a null list is stored as 0.
    r->sum_count = sums ? sum_count : 0;
    r->sum_list = sums;
    return 0;
}

}  // namespace

LayerTable* layer_current() { return &g_current; }

void layer_table_release(LayerTable* t)
{
    for (int i = 0; i < t->count; ++i) LayerFree(&t->records[i]);
    s_lib_free(t->records, "LayerGet");
    t->records = nullptr;
    t->count = 0;
}

void LayerInit(LayerRecord* r)
{
    r->number = LAYER_FREE;
    r->comment = nullptr;
    r->flag_a = r->flag_b = r->flag_c = 0;
    r->sum_count = 0;
    r->sum_list = nullptr;
}

// Releases the two owned blocks but leaves number, flags and sum_count standing, so a record that
// stays in use must be refilled or passed to LayerInit afterwards.
void LayerFree(LayerRecord* r)
{
    if (r->comment) s_lib_free(r->comment, "LayerFree comment");
    if (r->sum_list) s_lib_free(r->sum_list, "LayerFree sum list");
    r->comment = nullptr;
    r->sum_list = nullptr;
}

// Overwrites the target without freeing it, so r must not own anything when this is called. On
// success it owns its copies, to be released with LayerFree.
int ltLayerCopy(LayerRecord* r, int16_t number, const char* comment, uint8_t a, uint8_t b,
                uint8_t c, int16_t sum_count, const int16_t* sum_list)
{
    LayerInit(r);
    r->number = number;
    r->flag_a = a;
    r->flag_b = b;
    r->flag_c = c;
    if (comment) r->comment = s_lib_strdup(comment, "ltLayerCopy comment");
    bool failed;
    r->sum_list = copy_list(sum_count, sum_list, "ltLayerCopy sum list", &failed);
    if (failed) {
        s_lib_free(r->comment, "ltLayerCopy comment");
        r->comment = nullptr;
        return LAYER_ERR_MEMORY;
    }
    r->sum_count = r->sum_list ? sum_count : 0;
    return 0;
}

// For -1 and -2 only the name is compared, whatever number the record has: LayerFind(t, -2, "A")
// can return a record numbered 7 whose comment is "A". A null name then finds nothing. For other
// numbers the name is ignored. The first match wins.
int LayerFind(const LayerTable* t, int16_t number, const char* name)
{
    for (int i = 0; i < t->count; ++i) {
        const LayerRecord& r = t->records[i];
        if (is_lookup_by_name(number)) {
            if (name && r.comment && std::strcmp(r.comment, name) == 0) return i;
        } else if (r.number == number) {
            return i;
        }
    }
    return -1;
}

// Returns the index of a free slot, or -1. The slot still carries LAYER_FREE, so the caller must
// set a number before the next call or it gets the same slot again. Growing may move the array,
// which makes earlier record pointers stale.
int sLayerCreate(LayerTable* t)
{
    for (int i = 0; i < t->count; ++i)
        if (t->records[i].number == LAYER_FREE) return i;
    // The count is an int16_t, so 32767 records is the limit.
    if (t->count == INT16_MAX) return -1;
    void* grown = s_lib_realloc(t->records, static_cast<uint32_t>(t->count + 1), sizeof(LayerRecord),
                                "sLayerCreate list");
    if (!grown) return -1;
    t->records = static_cast<LayerRecord*>(grown);
    LayerInit(&t->records[t->count]);
    return t->count++;
}

// Empty content for a known layer clears its slot: number 5 with no comment, zero flags and no
// list frees record 5. If layer 5 is unknown, the same call adds a plain record for it.
int LayerPut(LayerTable* t, int16_t number, const char* comment, uint8_t a, uint8_t b, uint8_t c,
             int16_t sum_count, const int16_t* sum_list)
{
    int i = LayerFind(t, number, comment);
    if (i >= 0 && !a && !b && !c && !comment && sum_count <= 0) {
        LayerClear(t, i);
        return 0;
    }
    if (i < 0) i = sLayerCreate(t);
    if (i < 0) return LAYER_ERR_MEMORY;
    return store(&t->records[i], number, comment, a, b, c, sum_count, sum_list,
                 "sLayerPutNormal comment", "sLayerPutSum sum list");
}

// A miss is not an error: out becomes an empty record with the asked number and the result is 0.
// On a hit, out holds copies the caller frees with LayerFree.
int LayerLookup(const LayerTable* t, int16_t number, const char* name, LayerRecord* out)
{
    int i = LayerFind(t, number, name);
    if (i < 0) {
        LayerInit(out);
        out->number = number;
        return 0;
    }
    const LayerRecord& r = t->records[i];
    return ltLayerCopy(out, r.number, r.comment, r.flag_a, r.flag_b, r.flag_c, r.sum_count, r.sum_list);
}

const LayerRecord* LayerFindRecord(const LayerTable* t, int16_t number, const char* name)
{
    int i = LayerFind(t, number, name);
    if (i >= 0) return &t->records[i];
    LayerInit(&g_default);
    g_default.number = number;
    return &g_default;
}

// Replaces the comment with name and drops any sum list, but carries flag c over from the existing
// record, since the caller has no argument for it.
int sLayerPutNormal(LayerTable* t, int16_t number, const char* name, uint8_t a, uint8_t b)
{
    int i = LayerFind(t, number, name);
    uint8_t c = i >= 0 ? t->records[i].flag_c : 0;
    if (i < 0) i = sLayerCreate(t);
    if (i < 0) return LAYER_ERR_MEMORY;
    return store(&t->records[i], number, name, a, b, c, 0, nullptr, "sLayerPutNormal comment",
                 "sLayerPutSum sum list");
}

// Works in two steps: sLayerPutNormal makes the record with zero flags and no list, then the
// record is searched again and turned into a sum layer by setting its number to -2. If the list
// copy fails, the first step stays in force.
int sLayerPutSum(LayerTable* t, int16_t number, const char* name, int16_t count, const int16_t* list)
{
    int rc = sLayerPutNormal(t, number, name, 0, 0);
    if (rc != 0) return rc;
    int i = LayerFind(t, LAYER_SUM, name);
    if (i < 0) i = LayerFind(t, number, name);
    if (i < 0) return LAYER_ERR_MEMORY;
    LayerRecord& r = t->records[i];
    bool failed;
    int16_t* sums = copy_list(count, list, "sLayerPutSum sum list", &failed);
    if (failed) return LAYER_ERR_MEMORY;
    if (r.sum_list) s_lib_free(r.sum_list, "sLayerPutSum sum list");
    r.number = LAYER_SUM;
    r.sum_list = sums;
    r.sum_count = sums ? count : 0;
    return 0;
}

// Unknown layers read as an empty name, zero flags and no list. The list handed out is a separate
// block that the caller must free.
int LayerGet(const LayerTable* t, int16_t number, const char* name, char* buffer, size_t size,
             uint8_t* a, uint8_t* b, int16_t* sum_count, int16_t** sum_list)
{
    const LayerRecord* r = LayerFindRecord(t, number, name);
    if (buffer && size > 0) {
        std::strncpy(buffer, r->comment ? r->comment : "", size - 1);
        // strncpy writes no terminator when the name fills the buffer; with size 4, "ABCDE"
        // becomes "ABC".
        buffer[size - 1] = '\0';
    }
    *a = r->flag_a;
    *b = r->flag_b;
    *sum_count = r->sum_count;
    bool failed;
    *sum_list = copy_list(r->sum_count, r->sum_list, "LayerGet", &failed);
    return failed ? LAYER_ERR_MEMORY : 0;
}

// The slot stays in the table as a free one, so the indices of other records do not shift.
void LayerClear(LayerTable* t, int index)
{
    if (index < 0 || index >= t->count) return;
    LayerFree(&t->records[index]);
    LayerInit(&t->records[index]);
}

// A number already present is not added twice. Holes left by LayerSumRemove are filled before the
// list grows: putting 5 into 3, -1, 7 gives 3, 5, 7.
int sLayerSumPut(LayerRecord* r, int16_t number)
{
    if (LayerSumHas(r, number)) return 0;
    for (int i = 0; i < r->sum_count; ++i) {
        if (r->sum_list[i] == -1) {
            r->sum_list[i] = number;
            return 0;
        }
    }
    if (r->sum_count == INT16_MAX) return LAYER_ERR_MEMORY;
    void* grown = s_lib_realloc(r->sum_list, static_cast<uint32_t>(r->sum_count + 1), sizeof(int16_t),
                                "sLayerSumPut sum list");
    if (!grown) return LAYER_ERR_MEMORY;
    r->sum_list = static_cast<int16_t*>(grown);
    r->sum_list[r->sum_count++] = number;
    return 0;
}

// Marks the number as a hole and trims holes off the end, without shrinking the block. Removing 5
// from 3, 5, 7 leaves 3, -1, 7 and returns 7; removing 7 next leaves just 3 and returns 3. An
// emptied list returns -1.
int16_t LayerSumRemove(LayerRecord* r, int16_t number)
{
    for (int i = 0; i < r->sum_count; ++i)
        if (r->sum_list[i] == number) r->sum_list[i] = -1;
    while (r->sum_count > 0 && r->sum_list[r->sum_count - 1] == -1) --r->sum_count;
    return r->sum_count > 0 ? r->sum_list[r->sum_count - 1] : -1;
}

bool LayerSumHas(const LayerRecord* r, int16_t number)
{
    for (int i = 0; i < r->sum_count && r->sum_list; ++i)
        if (r->sum_list[i] == number) return true;
    return false;
}

// Searches the module's table without a name, so -1 and -2 match nothing and unknown layers count
// as unflagged.
bool LayerAnyFlagA(const int16_t* numbers, int count)
{
    for (int k = 0; k < count && numbers; ++k) {
        int i = LayerFind(&g_current, numbers[k], nullptr);
        if (i >= 0 && g_current.records[i].flag_a) return true;
    }
    return false;
}

int LayerSetCurrent(int16_t number, const char* name)
{
    LayerTable* t = &g_current;
    if (t->count == 0 && sLayerCreate(t) < 0) return LAYER_ERR_MEMORY;
    if (t->records[0].number == number && !is_lookup_by_name(number)) return 0;
    int i = LayerFind(t, number, name);
    if (i == 0) return 0;
    if (i > 0) {
        // Swapping moves the owned pointers with the records, so nothing is copied or freed.
        std::swap(t->records[0], t->records[i]);
        return 0;
    }
    // Not in the table: the old first record moves to a free or new slot.
    if (t->records[0].number != LAYER_FREE) {
        int j = sLayerCreate(t);
        if (j < 0) return LAYER_ERR_MEMORY;
        std::swap(t->records[0], t->records[j]);
    }
    LayerFree(&t->records[0]);
    LayerInit(&t->records[0]);
    t->records[0].number = number;
    return 0;
}

uint8_t LayerGetFlagA(const LayerTable* t, int16_t number, const char* name) { return LayerFindRecord(t, number, name)->flag_a; }
uint8_t LayerGetFlagB(const LayerTable* t, int16_t number, const char* name) { return LayerFindRecord(t, number, name)->flag_b; }
uint8_t LayerGetFlagC(const LayerTable* t, int16_t number, const char* name) { return LayerFindRecord(t, number, name)->flag_c; }

// The index which picks flag a, b or c as 0, 1 or 2. An unknown layer is created with name as its
// comment; a known one that ends up with nothing but its number is cleared.
static int set_flag(LayerTable* t, int16_t number, const char* name, int which, uint8_t value)
{
    LayerRecord cur;
    LayerInit(&cur);
    int i = LayerFind(t, number, name);
    // This is a shallow copy that shares text and list with the table's record, so cur must not be
    // freed.
    if (i >= 0) cur = t->records[i];
    else cur.number = number;
    uint8_t f[3] = {cur.flag_a, cur.flag_b, cur.flag_c};
    f[which] = value;
    const char* comment = i >= 0 ? cur.comment : name;
    int16_t num = i >= 0 ? cur.number : number;
    if (i >= 0 && !f[0] && !f[1] && !f[2] && !cur.comment && cur.sum_count <= 0) {
        LayerClear(t, i);
        return 0;
    }
    if (i < 0) i = sLayerCreate(t);
    if (i < 0) return LAYER_ERR_MEMORY;
    // Copy first: the record's own texts are the sources.
    LayerRecord fresh;
    int rc = ltLayerCopy(&fresh, num, comment, f[0], f[1], f[2], cur.sum_count, cur.sum_list);
    if (rc != 0) return rc;
    LayerFree(&t->records[i]);
    t->records[i] = fresh;
    return 0;
}

int LayerSetFlagA(LayerTable* t, int16_t number, const char* name, uint8_t value) { return set_flag(t, number, name, 0, value); }
int LayerSetFlagB(LayerTable* t, int16_t number, const char* name, uint8_t value) { return set_flag(t, number, name, 1, value); }
int LayerSetFlagC(LayerTable* t, int16_t number, const char* name, uint8_t value) { return set_flag(t, number, name, 2, value); }

int sLayerSetComment(LayerTable* t, int16_t number, const char* name, const char* text)
{
    int i = LayerFind(t, number, name);
    if (i < 0) {
        i = sLayerCreate(t);
        if (i < 0) return LAYER_ERR_MEMORY;
        t->records[i].number = number;
    }
    LayerRecord& r = t->records[i];
    // The copy comes before the free because text may be the record's own comment. A null text
    // removes the comment.
    char* copy = nullptr;
    if (text) {
        copy = s_lib_strdup(text, "sLayerSetComment comment");
        if (!copy) return LAYER_ERR_MEMORY;
    }
    if (r.comment) s_lib_free(r.comment, "LayerSetComment free comment");
    r.comment = copy;
    return 0;
}

// Sum layers come first, then free slots, then numbered layers: 5, -1, 3, -2 becomes -2, -1, 3, 5.
// Indices held by callers, and the current layer in record 0, change with it.
void LayerSort(LayerTable* t)
{
    std::stable_sort(t->records, t->records + t->count,
                     [](const LayerRecord& a, const LayerRecord& b) { return a.number < b.number; });
}

// Turns plain records into free slots for sLayerCreate to reuse; the count and the array keep
// their size.
void LayerCompact(LayerTable* t)
{
    for (int i = 0; i < t->count; ++i)
        if (is_plain(t->records[i])) t->records[i].number = LAYER_FREE;
    LayerSort(t);
}
