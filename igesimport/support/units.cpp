/*
 * Holds the one definition of the factor, starting at 1.0.
 */
#include "igesimport/support/units.h"

double unit_factor = 1.0;
