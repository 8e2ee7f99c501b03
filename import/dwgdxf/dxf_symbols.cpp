#include "import/dwgdxf/dxf_symbols.h"

// No block is written as a symbol file yet: every block counts as handled.
int16_t write_blocks_as_symbols() { return 1; }
