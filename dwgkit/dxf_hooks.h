// DXF reading and writing state, and the hand-written hooks the field table
// names for what its rows cannot say.
#pragma once

#include "dwgkit/adfields.h"
#include "dwgkit/addrawing.h"

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

// One group: code and value (string values point into the file's bytes).
struct AdDxfTag {
  int code = 0;
  const char* str = nullptr;
  size_t len = 0;
  double num = 0.0;      // numeric groups
  long long ival = 0;    // integer groups
};

// References by name are kept as tokens while a file is read and turned into
// handles when every table entry and block is known.
constexpr AdHandle kRefToken = AdHandle(1) << 63;

struct AdDxfReadCtx {
  adk::Drawing& d;
  int16_t version = AD_VER_R12;
  std::vector<double> knots, weights, ctrl, fit;  // SPLINE groups
  std::string mtext;                              // MTEXT chunks
  std::vector<std::pair<int, std::string>> refs;  // token -> (table, name)
  std::vector<AdHandle> ref_handle;               // token -> handle when known at once
  size_t tokens_issued = 0;                       // values that wait for the end of the read
  std::unordered_map<std::string, uint32_t> ref_index;
  std::string last_key[AD_TAB_COUNT];             // one-entry cache per table
  AdHandle last_token[AD_TAB_COUNT] = {};
  explicit AdDxfReadCtx(adk::Drawing& dd) : d(dd) {}
  AdHandle token(int table, const char* name, size_t len);
  AdHandle lookup(int table, const char* name);
};

struct AdDxfWriteCtx {
  adk::Drawing& d;
  FILE* f;
  bool binary;
  int16_t version;
  int precision;
  bool handles;
  bool failed = false;
  void tag_str(int code, const char* s);
  void tag_real(int code, double v);
  void tag_int(int code, long v);
  void tag_handle(int code, AdHandle h);
  void tag_point(int code, const double* p, bool with_z);
  const char* ref_name(int table, AdHandle h);
};

// Value kind of a group code: 0 string, 1 real, 2 int16, 3 int32, 4 int64, 5 bool, 6 binary.
int dxf_value_kind(int code);

bool dxf_hook_spline_tag(AdDxfReadCtx& c, const AdDxfTag& t, AdEntHeader& h, AdEntData& d);
void dxf_hook_spline_end(AdDxfReadCtx& c, AdEntHeader& h, AdEntData& d);
void dxf_hook_spline_write(AdDxfWriteCtx& c, const AdEntHeader& h, const AdEntData& d);
bool dxf_hook_mtext_tag(AdDxfReadCtx& c, const AdDxfTag& t, AdEntHeader& h, AdEntData& d);
void dxf_hook_mtext_end(AdDxfReadCtx& c, AdEntHeader& h, AdEntData& d);
void dxf_hook_block_write(AdDxfWriteCtx& c, const AdEntHeader& h, const AdEntData& d);
void dxf_hook_viewport_write(AdDxfWriteCtx& c, const AdEntHeader& h, const AdEntData& d);
const char* dxf_hook_polyline_subclass(const AdEntData& d, int index);
const char* dxf_hook_vertex_subclass(const AdEntData& d, int index);
const char* dxf_hook_dimension_subclass(const AdEntData& d, int index);
