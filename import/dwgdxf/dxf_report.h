// The import report and the end of an import.
#pragma once

// Writes the report at the report path: nothing when it cannot be created.
void dxf_write_report();
// The report, then everything the start set up is released.
void dxf_end_import();
