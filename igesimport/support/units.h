// The import's unit factor: 1.0, or 0.04 when the IGES file is in inches.
// Set by the IGES reader, read by the model database and the conversion.
#pragma once

extern double unit_factor;
