// Numbers of the messages in "DWGDXF.MES" that the import uses.
#pragma once
#include <cstdint>

// Names the numbers by which the import picks its message texts. The numbers belong to the message
// file, so a constant here and its entry there have to change together. They are not dense: 2, 3,
// 6, 15, 16, 19 and 32 have no name here, so the range cannot be walked or used as a table index
// without allowing for gaps.
constexpr int16_t DXF_MSG_OPEN_FAILED = 1;      // buffers, toolkit start or opening failed
constexpr int16_t DXF_MSG_CFG_UNREADABLE = 4;
constexpr int16_t DXF_MSG_CFG_MISSING = 5;      // a section or key is missing
constexpr int16_t DXF_MSG_UNITS_MM = 7;
constexpr int16_t DXF_MSG_UNITS_INCH = 8;
constexpr int16_t DXF_MSG_UNITS_OTHER = 9;
constexpr int16_t DXF_MSG_REPORT_TITLE = 10;
constexpr int16_t DXF_MSG_INPUT_FILE = 11;
constexpr int16_t DXF_MSG_NO_HEADER = 12;
constexpr int16_t DXF_MSG_RELEASE = 13;
constexpr int16_t DXF_MSG_DEGENERATE_DIM = 14;
constexpr int16_t DXF_MSG_CREATED = 17;
constexpr int16_t DXF_MSG_UPDATED = 18;
// The counts by kind run from 21 to 31 without a gap, but the one for splines is 42, so a loop
// over this range alone leaves the splines out.
constexpr int16_t DXF_MSG_COUNT_ALL = 20;
constexpr int16_t DXF_MSG_COUNT_POINTS = 21;
constexpr int16_t DXF_MSG_COUNT_LINES = 22;
constexpr int16_t DXF_MSG_COUNT_CIRCLES = 23;
constexpr int16_t DXF_MSG_COUNT_ARCS = 24;
constexpr int16_t DXF_MSG_COUNT_POLYLINES = 25;
constexpr int16_t DXF_MSG_COUNT_SOLIDS = 26;
constexpr int16_t DXF_MSG_COUNT_TRACES = 27;
constexpr int16_t DXF_MSG_COUNT_FACES = 28;
constexpr int16_t DXF_MSG_COUNT_TEXTS = 29;
constexpr int16_t DXF_MSG_COUNT_DIMENSIONS = 30;
constexpr int16_t DXF_MSG_COUNT_INSERTS = 31;
constexpr int16_t DXF_MSG_LAYERS_OFF = 33;
constexpr int16_t DXF_MSG_POLYLINE_POINTS = 34;
constexpr int16_t DXF_MSG_SYMBOLS_FAILED = 35;
constexpr int16_t DXF_MSG_SYMBOL_MISSING = 36;
constexpr int16_t DXF_MSG_UNKNOWN_LAYER = 37;
constexpr int16_t DXF_MSG_UNKNOWN_STYLE = 38;
constexpr int16_t DXF_MSG_UNKNOWN_TYPES = 39;
constexpr int16_t DXF_MSG_NO_ENTITY = 40;
constexpr int16_t DXF_MSG_AUDIT = 41;
constexpr int16_t DXF_MSG_COUNT_SPLINES = 42;
constexpr int16_t DXF_MSG_NESTING = 43;          // insertions nested too deep
constexpr int16_t DXF_MSG_EXPANSION_CAP = 44;    // an expansion cut at its cap
