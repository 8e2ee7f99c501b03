// The geometry conversion's place in the program: one call at start-up
// registers its pass-1 converters in the driver's dispatch table and sets
// the hooks through which the driver, pass 1 and the view copies reach it
// (the reading side never links this folder).
#pragma once

#include "igesimport/iges/igs_driver.h"

// Registers and hooks everything; calling it again changes nothing.
void igs_convert_install();

// The pass-1 converters it registers: conic arcs (104), parametric spline
// curves (112) and offset curves (130, which make nothing).
int cnv_pass1_conic(IgsPrepared* prep);
int cnv_pass1_parametric(IgsPrepared* prep);
int cnv_pass1_offset(IgsPrepared* prep);

// The driver's last step: releases the working tables of the conversion.
void cnv_free_work();
