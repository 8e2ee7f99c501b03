// What pass 3 does to the surface splines a converter has just made from
// the prepared entity: the header (colour, the blank rule, name, layers),
// the entity's 124 matrix on the poles, the orientation byte, the placement
// into its view in drawing mode, and then the restriction by the entity's
// 143 and 144 referrers (one surface) or the kept state (several). The
// geometry conversion installs the pole transforms and the restriction
// through the hooks below.
#pragma once
#include <cstdint>

#include "igesimport/iges/igs_driver.h"

// Status text of the restriction step; state given to surfaces that only
// their referrers keep.
constexpr int IGS_MSG_RESTRICTION = 72;

// Hooks of the geometry conversion (null: the step is skipped). The
// transforms answer 1 done, 0 nothing to do, -1 refused (a pole would not
// be finite).
extern int (*igs_hook_transform_surface)(int32_t row, const double* matrix);
extern int (*igs_hook_scale_surface)(int32_t row, double s, double ox, double oy, double oz);
extern void (*igs_hook_restrict_surface)(IgesEntity* entity, int32_t row, IgesEntity* head,
                                         uint8_t native);
extern int32_t (*igs_hook_surface_users)(const IgesEntity* entity, IgesEntity* head);

// How the surfaces of one entity are finished.
struct Pass3Steps {
    bool view;        // placed into the entity's view in drawing mode
    bool hidden;      // header state 0 (kept only when restricted)
    uint8_t native;   // the surface kept its IGES parameters
};

// Finishes the count surfaces made for the prepared entity, rows first ..
// first + count - 1 of table 6 (confirmed). A surface whose poles the
// matrix or view would make non-finite gets state 0 and is not counted.
// Answers how many were finished; the entity's element row becomes first.
int pass3_finish_surfaces(IgsPrepared* prep, int32_t first, int32_t count, const Pass3Steps& steps);
