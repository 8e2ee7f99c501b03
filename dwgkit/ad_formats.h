// The file formats the toolkit reads and writes. Each format is one row of
// the registry in ad_formats.cpp: a reader plugs in with a probe and a read
// function, a writer with the releases it writes and a write function.
#pragma once

#include "dwgkit/addrawing.h"

#include <cstdio>
#include <string>

struct AdSaveOptions {
  int16_t version;     // AdVersion
  int precision;       // significant digits of DXF reals
  bool handles;        // write entity handles
};

struct AdFormat {
  const char* name;
  int16_t filetype;    // AdFileType it writes, -1 read only
  bool (*probe)(const unsigned char* data, size_t n);
  bool (*read)(adk::Drawing& d, const unsigned char* data, size_t n, std::string* err);
  // Reads from the open file of n bytes without holding all of it, or null.
  bool (*read_file)(adk::Drawing& d, FILE* f, size_t n, std::string* err);
  bool (*writes)(int16_t version);
  bool (*write)(adk::Drawing& d, const char* path, const AdSaveOptions& o, std::string* err);
};

// A probe sees at most this many bytes of the start of a file.
constexpr size_t kAdProbeBytes = 4096;

const AdFormat* ad_formats(int* count);

// DXF (dxf_read.cpp, dxf_write.cpp).
bool dxf_probe(const unsigned char* data, size_t n);
bool dxf_read(adk::Drawing& d, const unsigned char* data, size_t n, std::string* err);
bool dxf_writes(int16_t version);
bool dxf_write_ascii(adk::Drawing& d, const char* path, const AdSaveOptions& o, std::string* err);
bool dxf_write_binary(adk::Drawing& d, const char* path, const AdSaveOptions& o, std::string* err);
