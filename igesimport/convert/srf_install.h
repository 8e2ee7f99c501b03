// The surface conversion's place in the program: its pass-3 converters in
// the driver's dispatch table and the hooks of pass 3 (pole transforms,
// restrictions, referrers), installed by igs_convert_install.
#pragma once

#include "igesimport/iges/igs_driver.h"

void srf_install();

// The pass-3 converters: the number of surfaces made and finished (0 by
// design: nothing to make; IGS_NOT_CONVERTED: the entity's data gave none).
int srf_pass3_plane(IgsPrepared* prep);
int srf_pass3_holes(IgsPrepared* prep);
int srf_pass3_parametric(IgsPrepared* prep);
int srf_pass3_ruled(IgsPrepared* prep);
int srf_pass3_revolution(IgsPrepared* prep);
int srf_pass3_tabulated(IgsPrepared* prep);
int srf_pass3_bspline(IgsPrepared* prep);
int srf_pass3_split(IgsPrepared* prep);
int srf_pass3_analytic(IgsPrepared* prep);

// Before pass 3: the referrer index is rebuilt and every plane's element
// row cleared (a 402 form 9 reads only planes pass 3 has made).
void srf_surfaces_start(IgesEntity* head);
// The driver's last step: the curve conversion's tables and the surface
// conversion's row, angle, route and curve tables.
void srf_free_work();
