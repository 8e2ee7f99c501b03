// The drawing's blocks as the host's symbol files.
#pragma once
#include <cstdint>

// Writes every named block of the drawing as a symbol file in the symbol
// directory, as "OVERWRITE_SYMBOL" says, and fills the symbol-name list with
// the blocks written under a numbered name: 1 when every block was handled
// (also when the drawing has none), 0 when a file could not be written.
int16_t write_blocks_as_symbols();
