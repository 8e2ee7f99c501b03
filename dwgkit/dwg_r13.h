// DWG release 13 (AC1012) reading and writing over the in-memory drawing.
// The format registry plugs these in; tests, the benchmark and the fuzz
// target call them directly.
#pragma once

#include "dwgkit/ad_formats.h"
#include "dwgkit/addrawing.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// True when the bytes start like an AC1012 drawing.
bool dwg_r13_probe(const unsigned char* data, size_t n);
// Fills an empty drawing (made by new_drawing(nullptr)). A damaged object is
// skipped with a note for the audit; only a file whose structure cannot be
// found at all fails, with the reason in *err.
bool dwg_r13_read(adk::Drawing& d, const unsigned char* data, size_t n, std::string* err);
// The same from an open file of n bytes, read in pieces as the reader goes.
bool dwg_r13_read_file(adk::Drawing& d, FILE* f, size_t n, std::string* err);
// The same through a window of the given size (the one above: 1 MB).
bool dwg_r13_read_file(adk::Drawing& d, FILE* f, size_t n, std::string* err, size_t window);
struct DwgR13ReadOptions {
  // false: an object whose CRC fails is still read (noted), so a fuzzer's
  // mutations reach the object layouts.
  bool skip_bad_crc = true;
};
bool dwg_r13_read_with(adk::Drawing& d, const unsigned char* data, size_t n,
                       const DwgR13ReadOptions& o, std::string* err);
bool dwg_r13_writes(int16_t version);
bool dwg_r13_write(adk::Drawing& d, const char* path, const AdSaveOptions& o, std::string* err);
// The whole file in memory.
bool dwg_r13_write_buffer(adk::Drawing& d, std::vector<uint8_t>& out, std::string* err);
