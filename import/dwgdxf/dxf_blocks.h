// The contents of blocks as element records: a dimension's block, an
// inserted block (with its column and row copies, nested insertions and
// dimensions expanded in place), and the reference to a block's symbol file.
#pragma once
#include <cstdint>
#include "import/dwgdxf/dxf_records.h"

#include "dwgkit/adkit.h"
#include "zarolib/vectors.h"

// Insertions nested deeper than this are left out (a cycle ends here).
constexpr int16_t DXF_MAX_BLOCK_DEPTH = 32;
// What one expansion at the top level writes and visits at most.
constexpr int32_t DXF_MAX_EXPANSION_ELEMENTS = 1000000;
constexpr int64_t DXF_MAX_EXPANSION_VISITS = 4000000;
// The caps in force (the values above at load; a fuzzer lowers them to keep
// each input quick).
extern int32_t dxf_expansion_element_cap;
extern int64_t dxf_expansion_visit_cap;
// The insert matrix and whether it is the identity.
void dxf_set_insert_matrix(const V_MATRIX& m);

// Resets the caps of one expansion.
void dxf_start_expansion();

// Writes the block's entities into the file as element records: each point
// of the block is shifted by minus the block's base point, transformed by
// the placement and then by the insert matrix in force. Elements that take
// their colour or line type BYBLOCK get the colour and style given; POINT
// entities are written only for an insertion.
void dxf_write_block(DXF_RECORD_FILE* file, AdHandle block, const V_MATRIX& placement, int16_t colour, int16_t style,
                     bool insertion);

// The INSERT in the work buffers expanded into the file: its block once per
// column and row copy.
void dxf_expand_insert(DXF_RECORD_FILE* file);
// The elements of the DIMENSION in the work buffers (its block) into the file.
void dxf_write_dimension_block(DXF_RECORD_FILE* file);

// The dimension header of the DIMENSION in the work buffers (dxf.dim_header)
// and whether its elements come singly (dxf.degenerate_dim, dxf.dim_warn).
void dxf_fill_dim_header();

// The symbol header of the INSERT in the work buffers (dxf.sym_header):
// 3 when its block cannot be a symbol (anonymous, a "*" in its name, no
// block, or a name that gives no path), else 0.
int16_t dxf_symbol_reference();
