// Shared set-up of the toolkit tests: a started toolkit and small helpers.
#pragma once

#include "dwgkit/adkit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <unistd.h>
#include <cstring>
#include <map>
#include <string>
#include <vector>

inline std::string kit_data_file() { return std::string(ZARO_RUNTIME_DIR) + "/adinit.dat"; }
inline std::string kit_fixture(const char* name) {
  return std::string(ZARO_TEST_SOURCE_DIR) + "/dwgkit/data/" + name;
}
inline std::string kit_sample(const char* name) {
  return std::string(ZARO_SAMPLES_DIR) + "/dxf/" + name;
}

// Each test gets its own toolkit run. googletest skips the test body when the ASSERT in SetUp
// fails but still calls TearDown, so ad_shutdown also runs after a failed start.
class Kit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ad_initialize(16, 4096, 4096, 1024, 4096, &table_, kit_data_file().c_str(), 0), 1)
        << ad_error_text();
    ad_setup_entities();
    ad_setup_tables();
  }
  void TearDown() override { ad_shutdown(); }

  // A file name in the scratch directory, of this process alone: the test
  // cases may run side by side.
  std::string scratch(const std::string& name) {
    std::string dir = ::testing::TempDir();
    // A slash is added only where the directory lacks one: process 123 and the name audit.dxf give
    // /tmp/dwgkit_123_audit.dxf for both /tmp and /tmp/. An empty directory gives a plain relative
    // name.
    return dir + (dir.empty() || dir.back() == '/' ? "" : "/") + "dwgkit_" + std::to_string(getpid()) +
           "_" + name;
  }
  static void write_text(const std::string& path, const std::string& text) {
    // Binary mode keeps the newlines as given, and NUL bytes in the text are written too. A failed
    // ASSERT leaves only this helper, not the test that called it.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  // DXF text from (code, value) pairs.
  static std::string dxf(const std::vector<std::pair<int, std::string>>& tags) {
    std::string s;
    for (const auto& t : tags) s += std::to_string(t.first) + "\n" + t.second + "\n";
    return s;
  }

  // ad_create fills slots of this table and ad_shutdown empties them, so it has to be a member
  // that lives until TearDown, not a local of SetUp.
  AdOpenTable table_{};
};

// A file's bytes (empty when it cannot be read) and little-endian words in them.
inline std::vector<uint8_t> load(const std::string& path) {
  std::vector<uint8_t> v;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return v;
  unsigned char buf[1 << 16];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) v.insert(v.end(), buf, buf + got);
  std::fclose(f);
  return v;
}
inline uint16_t rs(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
// The caller makes sure that at + 3 is inside the vector. The top byte is cast before its shift
// because 0x80 << 24 does not fit in a signed int. The bytes 78 56 34 12 give 0x12345678.
inline uint32_t rl(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// A dashed line type of two dashes (0.5 on, 0.25 off), the tests' usual one.
inline void kit_dashed_ltype(AdTableEntry& t) {
  ad_table_clear_entry(&t);
  ad_strcpy(t.ltype.name, "DASHED");
  ad_strcpy(t.ltype.descr, "__ __");
  t.ltype.alignment = 'A';
  t.ltype.numdashes = 2;
  // The sum of the dash lengths without their signs: 0.5 + 0.25 = 0.75.
  t.ltype.patternlength = 0.75;
  t.ltype.dashlength[0] = 0.5;
  t.ltype.dashlength[1] = -0.25;
}

// Entities of a list by type name, as the DXF names them.
inline std::map<std::string, int> count_entities(AdDwg dwg, AdHandle block);

// The audit callback is a plain function that gets only the line, so the lines go to one list
// shared by the whole process. Clear it before an audit, or the lines of earlier ones stay in it.
struct AuditLines {
  static std::vector<std::string>& lines() {
    static std::vector<std::string> v;
    return v;
  }
  static int16_t collect(const char* line) {
    lines().push_back(line);
    return 1;
  }
};

inline const char* kit_type_name(int type) {
  switch (type) {
    case AD_ENT_LINE: return "LINE";
    case AD_ENT_POINT: return "POINT";
    case AD_ENT_CIRCLE: return "CIRCLE";
    case AD_ENT_SHAPE: return "SHAPE";
    case AD_ENT_ELLIPSE: return "ELLIPSE";
    case AD_ENT_SPLINE: return "SPLINE";
    case AD_ENT_TEXT: return "TEXT";
    case AD_ENT_ARC: return "ARC";
    case AD_ENT_TRACE: return "TRACE";
    case AD_ENT_SOLID: return "SOLID";
    case AD_ENT_BLOCK: return "BLOCK";
    case AD_ENT_ENDBLK: return "ENDBLK";
    case AD_ENT_INSERT: return "INSERT";
    case AD_ENT_ATTDEF: return "ATTDEF";
    case AD_ENT_ATTRIB: return "ATTRIB";
    case AD_ENT_SEQEND: return "SEQEND";
    case AD_ENT_POLYLINE: return "POLYLINE";
    case AD_ENT_VERTEX: return "VERTEX";
    case AD_ENT_LINE3D: return "3DLINE";
    case AD_ENT_FACE3D: return "3DFACE";
    case AD_ENT_DIMENSION: return "DIMENSION";
    case AD_ENT_VIEWPORT: return "VIEWPORT";
    case AD_ENT_RAY: return "RAY";
    case AD_ENT_XLINE: return "XLINE";
    case AD_ENT_MTEXT: return "MTEXT";
    case AD_ENT_TOLERANCE: return "TOLERANCE";
    case AD_ENT_REGION: return "REGION";
    case AD_ENT_SOLID3D: return "3DSOLID";
    case AD_ENT_BODY: return "BODY";
    case AD_ENT_LEADER: return "LEADER";
    case AD_ENT_MLINE: return "MLINE";
    default: return "?";
  }
}

inline std::map<std::string, int> count_entities(AdDwg dwg, AdHandle block) {
  std::map<std::string, int> n;
  AdList* l = ad_block_list(dwg, block);
  if (!l) return n;
  // Rewinding first makes the count cover the whole list wherever an earlier walk stopped;
  // afterwards the list stands at its end.
  ad_start_list(l);
  AdEntHeader h;
  AdEntData e;
  while (ad_next_entity(l, &h, &e)) ++n[kit_type_name(h.enttype)];
  return n;
}
