// The drawing's blocks as the host's symbol files.
#pragma once
#include <cstdint>

// Writes every block of the drawing as a symbol file in the symbol directory
// and fills the symbol-name list: 1 when every block was handled (also when
// the drawing has none), 0 when a file could not be written.
int16_t write_blocks_as_symbols();
