// The AC1006 / AC1009 file layout, described once for the reader and the
// writer: fixed addresses, sentinels, header variables, table records and the
// per-type entity layouts. Everything is little-endian bytes.
#pragma once

#include "dwgkit/adfields.h"
#include "dwgkit/adkit.h"

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace r12 {

// ---------------------------------------------------------------- file header
constexpr size_t kVersionLen = 6;
constexpr size_t kOffSections = 0x0D;     // RS 3
constexpr size_t kOffLocCount = 0x0F;     // RS 5
constexpr size_t kOffVarCount = 0x11;     // RS header variables
constexpr size_t kOffEntStart = 0x14;
constexpr size_t kOffEntEnd = 0x18;
constexpr size_t kOffBlkStart = 0x1C;
constexpr size_t kOffBlkSize = 0x20;
constexpr size_t kOffExtStart = 0x24;
constexpr size_t kOffExtSize = 0x28;
constexpr size_t kHeaderVarsStart = 0x5E;
constexpr uint32_t kBlockFlag = 0x40000000u;   // block section sizes and addresses
constexpr uint32_t kExtraFlag = 0x80000000u;   // extra section size, JUMP targets
constexpr uint32_t kSizeMask = 0x00FFFFFFu;
constexpr uint16_t kVars12 = 205, kVars11 = 204, kVars10 = 158, kVars10b = 160;
constexpr size_t kVarsEnd12 = 0x6BD, kVarsEnd11 = 0x6BB, kVarsEnd10 = 0x512, kVarsEnd10b = 0x51E;
constexpr size_t kLocatorSize = 10;
constexpr size_t kSentinelSize = 16;
constexpr size_t kCrcSize = 2;

// Tables in file order; the locator address of each (file header or header
// variables) and its record size in both releases.
enum Tab { T_BLOCK, T_LAYER, T_STYLE, T_LTYPE, T_VIEW, T_UCS, T_VPORT, T_APPID, T_DIMSTYLE, T_VX,
           T_COUNT };
struct TabInfo {
  int model;            // AdTable, -1 for VX
  size_t locator;       // where its locator sits
  uint16_t size12, size10;  // record sizes, 0: not in the release
  uint16_t auxnum;      // table number of the auxiliary header
};
extern const TabInfo kTabs[T_COUNT];

// Sentinels: each end sentinel is the complement of its begin sentinel.
enum Sent { S_ENTITIES, S_BLOCK, S_LAYER, S_STYLE, S_LTYPE, S_VIEW, S_UCS, S_VPORT, S_APPID,
            S_DIMSTYLE, S_VX, S_BLOCKENT, S_EXTRA, S_AUX, S_COUNT };
extern const uint8_t kSentinels[S_COUNT][kSentinelSize];
inline Sent table_sentinel(int t) { return static_cast<Sent>(S_BLOCK + t); }

// ---------------------------------------------------------------- bytes
// Bounded little-endian reader: past the end it answers zero and stays failed.
struct In {
  const uint8_t* p = nullptr;
  size_t n = 0, pos = 0;
  bool bad = false;
  In() = default;
  In(const uint8_t* data, size_t size, size_t at = 0) : p(data), n(size), pos(at) {
    if (at > size) bad = true;
  }
  size_t left() const { return pos <= n ? n - pos : 0; }
  bool take(size_t k) {
    if (bad || k > left()) {
      bad = true;
      pos = n;
      return false;
    }
    return true;
  }
  uint8_t rc() { return take(1) ? p[pos++] : 0; }
  uint16_t rs() {
    if (!take(2)) return 0;
    uint16_t v = static_cast<uint16_t>(p[pos] | (p[pos + 1] << 8));
    pos += 2;
    return v;
  }
  int16_t rss() { return static_cast<int16_t>(rs()); }
  uint32_t rl() {
    if (!take(4)) return 0;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[pos + i];
    pos += 4;
    return v;
  }
  double rd() {
    if (!take(8)) return 0.0;
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = (u << 8) | p[pos + i];
    pos += 8;
    double d;
    std::memcpy(&d, &u, 8);
    return d;
  }
  // A NUL-padded fixed field into dst (AD_STR bytes).
  void tf(size_t len, char* dst) {
    dst[0] = '\0';
    if (!take(len)) return;
    size_t k = 0;
    while (k < len && k < static_cast<size_t>(AD_MAX_STR) && p[pos + k]) ++k;
    std::memcpy(dst, p + pos, k);
    dst[k] = '\0';
    pos += len;
  }
  void skip(size_t k) {
    if (take(k)) pos += k;
  }
};

// Little-endian writer. With a sink, drain() hands the bytes written so far to
// the file, so a large drawing never sits in memory twice; positions stay
// absolute and put_* may only touch bytes not yet drained.
struct Out {
  std::vector<uint8_t> b;
  size_t base = 0;          // file position of b[0]
  FILE* sink = nullptr;
  bool failed = false;
  static constexpr size_t kDrainAt = size_t(1) << 20;
  size_t size() const { return base + b.size(); }
  uint8_t* at(size_t pos) { return &b[pos - base]; }
  void drain() {
    if (!sink || b.size() < kDrainAt) return;
    failed = failed || std::fwrite(b.data(), 1, b.size(), sink) != b.size();
    base += b.size();
    b.clear();
  }
  // k more bytes at the end, to be filled in by the caller.
  uint8_t* grow(size_t k) {
    const size_t n = b.size();
    b.resize(n + k);
    return b.data() + n;
  }
  void rc(uint8_t v) { b.push_back(v); }
  void rs(uint16_t v) {
    uint8_t* q = grow(2);
    q[0] = static_cast<uint8_t>(v);
    q[1] = static_cast<uint8_t>(v >> 8);
  }
  void rl(uint32_t v) {
    uint8_t* q = grow(4);
    for (int i = 0; i < 4; ++i) q[i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void rd(double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    uint8_t* q = grow(8);
    for (int i = 0; i < 8; ++i) q[i] = static_cast<uint8_t>(u >> (8 * i));
  }
  void raw(const void* p, size_t n) {
    if (n) std::memcpy(grow(n), p, n);
  }
  void put_rs(size_t pos, uint16_t v) {
    uint8_t* q = at(pos);
    q[0] = static_cast<uint8_t>(v);
    q[1] = static_cast<uint8_t>(v >> 8);
  }
};

uint16_t crc(const uint8_t* p, size_t n);

// ---------------------------------------------------------------- header variables
// How a header variable is coded at its fixed address.
enum HKind : uint8_t {
  H_RC, H_RS, H_RD, H_2RD, H_3RD, H_RL, H_TF,
  H_IDX,      // RSs index of a table entry, held by name in the header record
  H_LTIDX,    // line-type index with 32767 BYLAYER, 32766 BYBLOCK
  H_DATE,     // RL day, RL milliseconds; a Julian date in the header record
  H_SEED,     // 8 bytes, most significant first
  H_CODEPAGE, // RS code page number; its name in the header record
  H_LOCATOR,  // a table locator, filled by the writer
};
struct HeaderVar {
  uint16_t offset;
  HKind kind;
  uint8_t len;          // H_TF: field length; H_IDX: the AdTable
  const char* var;      // row of the shared header table, or null (kept at its default)
  double def[3];        // the value a new file carries
  const char* sdef;     // H_TF default
};
const HeaderVar* header_vars(int* count);
// The shared row of a header variable, or null.
const AdField* shared_header_field(const char* var);

constexpr uint16_t kLtBylayer = 32767, kLtByblock = 32766;
constexpr uint8_t kLtByblock10 = 255;
constexpr int kCodepage1252 = 30;

// ---------------------------------------------------------------- table records
enum RKind : uint8_t {
  R_RC, R_RS, R_RD, R_2RD, R_3RD, R_TF,
  R_IDX,      // RSs index of another table's entry
};
struct RecField {
  uint16_t offset;      // in the AC1009 record; AC1006 is 2 less from offset 35 on
  RKind kind;
  uint8_t len;          // R_TF length
  const char* member;   // row of the shared table record fields, or null
  double def;
};
// The fields of a table after the flags and the name.
const RecField* record_fields(int tab, int* count);
const AdField* shared_table_field(int model_table, const char* member);

constexpr size_t kRecName = 1, kRecNameLen = 32, kRecUnknown = 33, kRecBody12 = 35;
constexpr size_t kRecBody10 = 33;
constexpr uint8_t kRecDeleted = 0x80;

// ---------------------------------------------------------------- entities
constexpr uint8_t kTypeDeleted = 0x80;
enum : uint8_t {
  E_LINE = 1, E_POINT = 2, E_CIRCLE = 3, E_SHAPE = 4, E_REPEAT = 5, E_ENDREP = 6, E_TEXT = 7,
  E_ARC = 8, E_TRACE = 9, E_LOAD = 10, E_SOLID = 11, E_BLOCK = 12, E_ENDBLK = 13, E_INSERT = 14,
  E_ATTDEF = 15, E_ATTRIB = 16, E_SEQEND = 17, E_JUMP = 18, E_POLYLINE = 19, E_VERTEX = 20,
  E_LINE3D = 21, E_FACE3D = 22, E_DIMENSION = 23, E_VIEWPORT = 24, E_TYPE_MAX = 24,
};
// Flags byte.
enum : uint8_t {
  F_COLOR = 0x01, F_LTYPE = 0x02, F_ELEV = 0x04, F_THICK = 0x08, F_HANDLE = 0x20,
  F_EXTRA = 0x40, F_FOLLOW = 0x80,
};
// Extra flags byte.
enum : uint8_t { X_EED = 0x02, X_VIEWPORT = 0x04 };

enum EKind : uint8_t {
  K_RC,       // int16 member from one unsigned byte
  K_RS,       // int16 member
  K_RD,       // double
  K_2RD,      // OCS point: x, y; z is the entity's elevation
  K_3RD,      // point with z
  K_WPT,      // WCS point: 3RD, or 2RD when the flags say the points are flat
  K_TS,       // RS length and bytes
  K_IDX8,     // table reference as an RC index
  K_IDX16,    // table reference as an RSs index, -1 none
  K_ELEV,     // an RD that replaces the elevation (read only)
  K_EXTRU,    // the extrusion of the entity header
  K_NUMSTR,   // an RC number held as decimal text
  K_SKIPRC,   // an RC the model does not hold
};
struct EntRow {
  const char* member;   // row of the type's shared fields (or of the common ones for K_EXTRU)
  EKind kind;
  uint16_t opt;         // options bit, 0 always present
  bool absent_when_set; // the field is there unless opt is set
};
struct Resolved {
  const AdField* f;     // shared row (offset, kind, default, table)
  EKind kind;
  uint16_t opt;
  bool absent_when_set;
};
// Rows of an R12 entity type; for DIMENSION the common part (kind < 0) or a kind's tail.
const std::vector<Resolved>& entity_rows(int r12type, int dimkind = -1);
constexpr int kDimKinds = 7;
constexpr uint16_t kDimKindMask = 7;
// Every row names a field of the shared tables; 0 and a message when one does not.
int check_layouts(const char** why);
// The R12 type of a model entity type (0 when release 12 has none) and back.
int r12_type_of(int adtype);
int ad_type_of(int r12type);
// Types whose points are WCS and whose flag 0x04 means "two-dimensional points".
inline bool wcs_type(int t) { return t == E_LINE || t == E_POINT || t == E_LINE3D || t == E_FACE3D; }

// Extended data item codes.
enum : uint8_t {
  X_STRING = 0, X_APP = 1, X_BRACE = 2, X_LAYER = 3, X_BINARY = 4, X_HANDLE = 5,
  X_PT_FIRST = 10, X_PT_LAST = 13, X_REAL_FIRST = 40, X_REAL_LAST = 42, X_INT16 = 70, X_INT32 = 71,
};

// Auxiliary header (AC1009).
constexpr uint16_t kAuxValues = 16, kAuxSize = 138, kAuxTables = 10;

}  // namespace r12
