// The start of an import: tolerances, messages, configuration, the drawing
// opened and audited, its units and layers, and the first entity.
#pragma once
#include <cstdint>

#include "host/zaro_protocol.h"

// 0 started, 9 failed (the error number says why), 35 the blocks could not
// be written as symbol files.
int16_t dxf_start_import(const ZARO_PARAMS* params, ZARO_IMPORT_INFO* info);

// Reads the import sections of "DWGDXF.CFG" in the plug-in directory into
// dxf.cfg; false with error 4 (no file) or 5 (a section or key missing).
bool dxf_read_config();
// An integer of the configuration: the item's leading decimal digits, 0 for none.
int16_t dxf_cfg_integer(const char16_t* item);
// A decimal number of the configuration: the item's leading decimal number, 0 for none.
double dxf_cfg_decimal(const char16_t* item);

// A length of the drawing in host units (metres): times 0.001 for a
// millimetre drawing, 0.0254 for an inch drawing.
double dwg_length_to_host(double length);

// The audit's line callback: the line goes to the audit text.
int16_t dxf_audit_line(const char* line);

// The drawing's layers into the layer list, "PLVIEW" last.
void dxf_read_layers();
