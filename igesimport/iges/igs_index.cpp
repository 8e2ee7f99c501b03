/*
 * Resolves directory numbers to entities in two ways. igs_find_entity walks the chain and
 * remembers its last hit, which works while the chain is still growing. igs_index_entities then
 * measures the finished chain, fills a direct table plus a sorted side table for distant numbers,
 * and counts the report statistics in the same walk; igs_entity_by_de reads both tables. The index
 * borrows the entity pointers and does not follow later changes, so entities linked afterwards are
 * found only once it is rebuilt.
 */
#include "igesimport/iges/igs_index.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "igesimport/support/lib_alloc.h"

IgesEntity* igs_entity_head = nullptr;
IgesEntity** tableau_pointeur = nullptr;
int32_t tableau_pointeur_size = 0;
IgsStatistics igs_statistics;

namespace {

constexpr const char* TAG_INDEX = "tableau_pointeur";

// A direct table longer than this many entries per entity (plus a margin)
// would be mostly empty: a file can name DE 9999999 in a ten-line file. The
// few numbers beyond it are kept in a sorted side table instead.
constexpr int64_t INDEX_ENTRIES_PER_ENTITY = 4;
constexpr int64_t INDEX_MARGIN = 1024;

// Last hit of igs_find_entity and starting point of its next walk, so references in rising order
// need few steps.
IgesEntity* g_cache = nullptr;
std::vector<std::pair<int32_t, IgesEntity*>> g_far;   // sorted by number

// The absolute value of INT32_MIN does not fit in an int32_t, so it is mapped to INT32_MAX.
int32_t magnitude(int32_t n) { return n == INT32_MIN ? INT32_MAX : std::abs(n); }

}  // namespace

void igs_find_reset() { g_cache = nullptr; }

// Searches from the cached entity to the end, then from the head up to the cache, so no entity is
// visited twice. The cache must belong to the same chain as head, as it is tried first. Among
// duplicate numbers the hit depends on where the cache stands; a miss leaves it unchanged.
IgesEntity* igs_find_entity(int32_t seq, IgesEntity* head) {
    seq = magnitude(seq);
    if (g_cache) {
        for (IgesEntity* e = g_cache; e; e = e->next) {
            if (e->seq == seq) return g_cache = e;
        }
    }
    for (IgesEntity* e = head; e && e != g_cache; e = e->next) {
        if (e->seq == seq) return g_cache = e;
    }
    return nullptr;
}

int igs_index_entities() {
    igs_free_index();
    report_reset_statistics();
    int64_t count = 0;
    int32_t largest = 0;
    for (IgesEntity* e = igs_entity_head; e; e = e->next) {
        ++count;
        if (e->seq > largest) largest = e->seq;
    }
    // Ten entities give a cap of 10 * 4 + 1024 = 1064. If the largest number is 9999999, the table
    // gets 1065 slots and that entity goes to g_far.
    int64_t cap = count * INDEX_ENTRIES_PER_ENTITY + INDEX_MARGIN;
    // One slot more, so that the largest number is itself a valid index; slot 0 stays null.
    int32_t size = static_cast<int32_t>(std::min<int64_t>(largest, cap)) + 1;
    tableau_pointeur = static_cast<IgesEntity**>(
        s_lib_alloc(static_cast<uint32_t>(size), sizeof(IgesEntity*), TAG_INDEX));
    // The statistics were already cleared, so after this exit they are all zero.
    if (!tableau_pointeur) return 0;
    tableau_pointeur_size = size;
    for (IgesEntity* e = igs_entity_head; e; e = e->next) {
        if (e->seq > 0) {
            if (e->seq < size)
                tableau_pointeur[e->seq] = e;
            else
                g_far.emplace_back(e->seq, e);
        }
        // Entities without a positive number are counted too; pseudo types are not, since no file
        // contains them.
        if (e->type <= IGS_PSEUDO_FIRST) igs_statistics_count(e->type, e->form);
    }
    // A later entity of the same number replaces an earlier one.
    std::stable_sort(g_far.begin(), g_far.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return 1;
}

// The second parameter is ignored. A number of 0, which means no reference, answers null.
IgesEntity* igs_entity_by_de(int32_t seq, IgesEntity*) {
    seq = magnitude(seq);
    if (!tableau_pointeur || seq <= 0) return nullptr;
    if (seq < tableau_pointeur_size) return tableau_pointeur[seq];
    // upper_bound stops behind the last equal number, so the entry before it is the later
    // duplicate: among 5000, 5000, 7000 a search for 5000 takes the second.
    auto it = std::upper_bound(g_far.begin(), g_far.end(), seq,
                               [](int32_t n, const auto& p) { return n < p.first; });
    if (it == g_far.begin() || (it - 1)->first != seq) return nullptr;
    return (it - 1)->second;
}

void igs_free_index() {
    if (tableau_pointeur) s_lib_free(tableau_pointeur, TAG_INDEX);
    tableau_pointeur = nullptr;
    tableau_pointeur_size = 0;
    g_far.clear();
    // clear alone would keep the vector's capacity.
    g_far.shrink_to_fit();
}

void report_reset_statistics() { std::memset(&igs_statistics, 0, sizeof igs_statistics); }

int32_t igs_stat_row_106(int32_t form) {
    if (form >= 1 && form <= 3) return 0;
    if (form >= 11 && form <= 13) return 1;
    if (form >= 20 && form <= 21) return 2;
    if (form >= 31 && form <= 38) return 3;
    if (form == 40) return 4;
    if (form == 63) return 5;
    return -1;
}

int32_t igs_stat_row_212(int32_t form) {
    if (form >= 0 && form <= 8) return 0;
    if (form >= 100 && form <= 105) return 1;
    return -1;
}

// The position in the array is the row: the 13 listed forms take rows 0 to 12 and the range takes
// row 13.
int32_t igs_stat_row_402(int32_t form) {
    static const int32_t forms[] = {1, 2, 3, 4, 5, 7, 9, 12, 13, 14, 15, 16, 18};
    for (int32_t i = 0; i < static_cast<int32_t>(sizeof forms / sizeof forms[0]); ++i)
        if (forms[i] == form) return i;
    if (form >= 5001 && form <= 9999) return IGS_STAT_402_ROWS - 1;
    return -1;
}

// Form 4 has no row, hence the two offsets: 1-3 go to rows 0-2, 5-18 to rows 3-16, and the range
// to row 17.
int32_t igs_stat_row_406(int32_t form) {
    if (form >= 1 && form <= 3) return form - 1;
    if (form >= 5 && form <= 18) return form - 2;
    if (form >= 5001 && form <= 9999) return IGS_STAT_406_ROWS - 1;
    return -1;
}

// Type 106 form 12 raises type_count[6] and form106[1]. A form without a row still counts under
// its type, while a type outside all ranges, such as 550, is not counted.
void igs_statistics_count(int32_t type, int32_t form) {
    IgsStatistics& s = igs_statistics;
    if (type >= IGS_STAT_FIRST_TYPE && type <= IGS_STAT_LAST_TYPE) {
        int32_t row = type - IGS_STAT_FIRST_TYPE;
        // Those rows count the type ranges; the types themselves are unused.
        if (row == IGS_STAT_ROW_600 || row == IGS_STAT_ROW_5001 || row == IGS_STAT_ROW_10000) return;
        ++s.type_count[row];
        int32_t f = -1;
        switch (type) {
        case 106: f = igs_stat_row_106(form); if (f >= 0) ++s.form106[f]; break;
        case 212: f = igs_stat_row_212(form); if (f >= 0) ++s.form212[f]; break;
        case 402: f = igs_stat_row_402(form); if (f >= 0) ++s.form402[f]; break;
        case 406: f = igs_stat_row_406(form); if (f >= 0) ++s.form406[f]; break;
        default: break;
        }
    } else if (type >= 600 && type <= 699) {
        ++s.type_count[IGS_STAT_ROW_600];
    } else if (type >= 5001 && type <= 9999) {
        ++s.type_count[IGS_STAT_ROW_5001];
    } else if (type >= 10000 && type <= 99999) {
        ++s.type_count[IGS_STAT_ROW_10000];
    }
}
