// Filling up parameter lists to what each entity type needs, the checks of
// the counts that the conversion loops over, clamping and status digits.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "igesimport/iges/igs_reader.h"

#include "igesimport/iges/igs_internal.h"
#include "igesimport/support/lib_alloc.h"
#include "igesimport/support/mesfile.h"

namespace {

constexpr const char* TAG_PARAMS = "param_list";
// Padding supplies trailing values a writer left out. A need that goes
// further beyond what the file holds than this is a damaged count.
constexpr double PAD_SLACK = 64.0;
constexpr int STATUS_DIGITS = 8;

// Value i read as a count: a finite number, not negative. -1 otherwise.
double count_at(const double* list, int32_t i) {
    double v = param_value(list, i);
    if (!std::isfinite(v) || v < 0.0) return -1.0;
    return std::floor(v);
}

// Values that an entity's type needs; 0 for none. Negative: a damaged count.
// Computed in doubles, exact for any size a file can hold.
double values_needed(const IgesEntity* e) {
    const double* l = e->params;
    bool has = l != nullptr;
    switch (e->type) {
    case 100: return 7;
    case 104: return 11;
    case 108: return 9;
    case 110: return 6;
    case 116: return 4;
    case 124: return 12;
    case 102: {
        if (!has) return 0;
        double n = count_at(l, 1);
        return n < 0 ? -1 : n + 1;
    }
    case 106: {
        if (!has) return 0;
        double ip = param_value(l, 1), n = count_at(l, 2);
        if (n < 0) return -1;
        return ip == 1.0 ? 2 * n + 3 : ip == 2.0 ? 3 * n + 2 : 6 * n + 2;
    }
    case 112: {
        if (!has) return 0;
        double n = count_at(l, 4);
        return n < 0 ? -1 : 13 * n + 17;
    }
    case 114: {
        if (!has) return 0;
        double m = count_at(l, 3), n = count_at(l, 4);
        if (m < 0 || n < 0) return -1;
        return 48 * (m + 1) * (n + 1) + m + n + 6;
    }
    case 118:
    case 122: return has ? 4 : 0;
    case 126: {
        if (!has) return 0;
        double k = count_at(l, 1), m = count_at(l, 2);
        if (k < 0 || m < 0) return -1;
        return 5 * k + m + 17;
    }
    case 128: {
        if (!has) return 0;
        double k1 = count_at(l, 1), k2 = count_at(l, 2), m1 = count_at(l, 3), m2 = count_at(l, 4);
        if (k1 < 0 || k2 < 0 || m1 < 0 || m2 < 0) return -1;
        return 4 * (k1 + 1) * (k2 + 1) + k1 + k2 + m1 + m2 + 17;
    }
    case 308: {
        if (param_count(l) < 3) return 2;
        double n = count_at(l, 2);
        return n < 0 ? -1 : n + 2;
    }
    default: return 0;
    }
}

// Values that the members named by an entity's own counts occupy; the
// conversion loops over them. 0 when the type has no such count checked.
double members_needed(const IgesEntity* e) {
    const double* l = e->params;
    if (!l) return 0;
    double n;
    switch (e->type) {
    case 212:   // NS text blocks of 11 values (the string takes no slot)
        n = count_at(l, 1);
        return n < 0 ? -1 : 1 + 11 * n;
    case 214:   // N points after arrow sizes, ZT and the head
        n = count_at(l, 1);
        return n < 0 ? -1 : 6 + 2 * n;
    case 308:
    case 320:   // depth, N members
        n = count_at(l, 2);
        return n < 0 ? -1 : 2 + n;
    case 402:
        switch (e->form) {
        case 1: case 7: case 14: case 15:   // N members
            n = count_at(l, 1);
            return n < 0 ? -1 : 1 + n;
        case 3: case 4: {                   // N views, M entities, views from value 3
            n = count_at(l, 1);
            double m = count_at(l, 2);
            return (n < 0 || m < 0) ? -1 : 2 + n;
        }
        case 9: {                           // parents, NC children, parent, children
            n = count_at(l, 2);
            double np = count_at(l, 1);
            return (n < 0 || np < 0) ? -1 : 3 + n;
        }
        default: return 0;
        }
    case 404: {   // N views of 3 values, then M annotations
        n = count_at(l, 1);
        if (n < 0) return -1;
        if (3 * n + 2 > param_count(l)) return 3 * n + 2;
        double m = count_at(l, 3 * static_cast<int32_t>(n) + 2);
        return m < 0 ? -1 : 3 * n + 2 + m;
    }
    case 406:
        if (e->form != 1) return 0;
        n = count_at(l, 1);
        return n < 0 ? -1 : 1 + n;
    default: return 0;
    }
}

// An impossible count is damage the report names, like a cut-off entity.
void skip_entity(IgesEntity* e, const char* what) {
    igs_trace("IGES DE %d type %d: %s count out of range, entity skipped", e->seq, e->type, what);
    param_list_free(&e->params);
    e->damage |= IGS_DAMAGE_BAD_COUNT;
    igs_note_damaged(e);
}

void pad_to(IgesEntity* e, int32_t need) {
    int32_t have = param_count(e->params);
    if (need <= have) return;
    double* grown = static_cast<double*>(
        s_lib_realloc(e->params, static_cast<uint32_t>(need + 1), sizeof(double), TAG_PARAMS));
    if (!grown) mes_fatal(IGS_FATAL_NO_MEMORY);
    for (int32_t i = have + 1; i <= need; ++i) grown[i] = 0.0;
    grown[0] = need;
    e->params = grown;
}

}  // namespace

void igs_pad_parameters(IgesEntity* head) {
    for (IgesEntity* e = head; e; e = e->next) {
        console_spinner(1);
        // A damaged entity is not made up from zeros.
        if (e->type > IGS_PSEUDO_FIRST || e->damage) continue;
        double need = values_needed(e);
        double have = param_count(e->params);
        if (need < 0 || need > have + PAD_SLACK + have) {
            skip_entity(e, "parameter");
            continue;
        }
        if (need > have) pad_to(e, static_cast<int32_t>(need));
        double members = members_needed(e);
        if (members < 0 || members > param_count(e->params)) skip_entity(e, "member");
    }
}

int igs_clamp_parameters(IgesEntity* entity) {
    if (!entity || entity->type == 0 || !entity->params || entity->type > IGS_PSEUDO_FIRST) return 1;
    const double largest = std::numeric_limits<double>::max();
    int untouched = 1;
    double* l = entity->params;
    int32_t n = param_count(l);
    for (int32_t i = 1; i <= n; ++i) {
        double v = l[i];
        if (std::isnan(v)) {
            l[i] = 0.0;
            untouched = 0;
        } else if (std::fabs(v) >= largest) {
            l[i] = v > 0 ? IGS_CLAMP_VALUE : -IGS_CLAMP_VALUE;
            untouched = 0;
        }
    }
    return untouched;
}

int igs_status_digit(int32_t status, int k) {
    if (k < 1 || k > STATUS_DIGITS) return 0;
    // The field has eight columns: its magnitude below 10^8.
    int64_t s = std::llabs(static_cast<int64_t>(status)) % 100000000;
    for (int i = STATUS_DIGITS; i > k; --i) s /= 10;
    return static_cast<int>(s % 10);
}
