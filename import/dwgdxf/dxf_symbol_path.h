// The symbol file of a drawing block: the one place where a block's name
// becomes a file name, shared by the insertions that refer to symbols and
// the writing of blocks as symbol files.
#pragma once
#include <cstddef>

// Longest path (bytes, terminator excluded).
constexpr size_t DXF_SYMBOL_PATH_MAX = 255;

// The path of the block's symbol file: the directory, "\", the name and
// ".SYM". In the name letters, digits, "_", "-", "$" and blanks stay; every
// other byte (so "/", "\", "." and "%" among them) becomes "%XX" in
// hexadecimal, so the file name never leaves the directory. False for an
// empty name or a path longer than DXF_SYMBOL_PATH_MAX bytes; out then holds
// "". out has room for DXF_SYMBOL_PATH_MAX + 1 bytes.
bool dxf_block_symbol_path(const char* directory, const char* block_name, char* out);
