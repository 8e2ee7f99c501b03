// DWG of the byte-oriented releases: reading AC1006 (release 10) and AC1009
// (releases 11 and 12), writing AC1009. The reader fills the in-memory drawing
// and reports what it recovered from as read notes (audit lines); the writer
// walks the drawing. Both follow the R12 layouts of dwg_r12_format.h.
#pragma once

#include "dwgkit/ad_formats.h"
#include "dwgkit/addrawing.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// True for an AC1006 or AC1009 file.
bool dwg_r12_probe(const unsigned char* data, size_t n);
// Fills a new drawing (from new_drawing(nullptr)). Answers false only when the
// file is not a readable drawing at all; damaged parts become notes.
bool dwg_r12_read(adk::Drawing& d, const unsigned char* data, size_t n, std::string* err);
// The same from an open file of n bytes, read in pieces as the reader goes.
bool dwg_r12_read_file(adk::Drawing& d, FILE* f, size_t n, std::string* err);
// The same through a window of the given size (the one above: 1 MB).
bool dwg_r12_read_file(adk::Drawing& d, FILE* f, size_t n, std::string* err, size_t window);
// Release 12 (and 11, which shares AC1009).
bool dwg_r12_writes(int16_t version);
bool dwg_r12_write(adk::Drawing& d, const char* path, const AdSaveOptions& o, std::string* err);

// What a write left out: entities of types the release does not have.
struct DwgR12WriteStats {
  size_t entities = 0;   // entity records written (all sections)
  size_t skipped = 0;    // not written: no such entity in release 12 (SPLINE, ...)
};

// The whole file in memory.
bool dwg_r12_write_bytes(adk::Drawing& d, const AdSaveOptions& o, std::vector<uint8_t>& out,
                         DwgR12WriteStats* stats, std::string* err);
