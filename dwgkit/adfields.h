// The field table: every entity type, table record and header variable is
// described once here, and the DXF reader and writer and the DWG R13 reader
// and writer walk these rows instead of keeping field lists of their own. The
// byte layout of release 10-12 DWG (options bits, byte codes, order) is in
// dwg_r12_format.cpp, whose rows name these rows for offset, kind and default.
#pragma once

#include "dwgkit/adkit.h"

#include <cstring>

// What a field holds in the records of adkit.h.
enum AdFieldKind : uint8_t {
  AF_PT3,      // three doubles (group codes c, c+10, c+20)
  AF_PT2,      // two doubles stored in a 3-double slot (z left alone)
  AF_REAL,     // double
  AF_ANGLE,    // double, radians in memory, degrees in DXF
  AF_I16,      // int16_t
  AF_I32,      // int32_t
  AF_STR,      // char[AD_STR]
  AF_REF,      // AdHandle of a table entry, named in DXF (reftable)
  AF_HANDLE,   // AdHandle written as a hex handle in DXF
  AF_NUMLIST,  // AdNumListId, filled by a hook
};

// DWG R13 data codes (bit stream).
enum AdR13Code : uint8_t {
  R13_NONE, R13_B, R13_BB, R13_BS, R13_BL, R13_BD, R13_RC, R13_RS, R13_RD,
  R13_2RD, R13_3RD, R13_2BD, R13_3BD, R13_BE, R13_BT, R13_TV, R13_H, R13_CMC,
};

enum : uint8_t {
  AFF_OCS = 1,       // point in the entity's object coordinate system
  AFF_NOWRITE = 2,   // read from DXF but written by a hook
  AFF_R12ONLY = 4,   // written to R12 DXF only
};

struct AdField {
  const char* member;   // record member, for messages and the developer note
  AdFieldKind kind;
  int16_t dxf;          // DXF group code (x of a point)
  uint16_t offset;      // byte offset in the record
  AdR13Code r13;
  double def;           // default of every component
  int8_t since;         // AdVersion of the first release that has it
  uint8_t flags;        // AFF_*
  int8_t reftable;      // AdTable of an AF_REF, else -1
  int8_t subclass;      // R13 DXF subclass index in the descriptor (0: AcDbEntity)
};

// Hooks: the named exceptions to the table.
struct AdDxfTag;
struct AdDxfReadCtx;
struct AdDxfWriteCtx;
typedef bool (*AdReadHook)(AdDxfReadCtx& c, const AdDxfTag& t, AdEntHeader& h, AdEntData& d);
typedef void (*AdEndHook)(AdDxfReadCtx& c, AdEntHeader& h, AdEntData& d);
typedef void (*AdWriteHook)(AdDxfWriteCtx& c, const AdEntHeader& h, const AdEntData& d);
typedef const char* (*AdSubclassHook)(const AdEntData& d, int index);

enum { AD_MAX_SUBCLASS = 4 };

struct AdEntDesc {
  int16_t type;              // AdEntType
  const char* dxfname;
  const char* dxfname2;      // another name read as this type, or null
  const AdField* fields;
  int nfields;
  int16_t r13type;           // DWG R13 object type (first of a family)
  int8_t since;              // AdVersion
  const char* subclass[AD_MAX_SUBCLASS];  // R13 DXF markers after AcDbEntity
  AdReadHook readhook;       // tags the table does not hold
  AdEndHook endhook;         // after the last tag
  AdWriteHook writehook;     // extra tags when writing DXF
  AdSubclassHook subclasshook;  // markers that depend on the data
};

struct AdTableDesc {
  int16_t table;             // AdTable
  const char* dxfname;       // table and record name in DXF
  const char* subclass;      // R13 record subclass marker
  const AdField* fields;     // offsets in AdTableEntry
  int nfields;
  int16_t r13type;           // DWG R13 record object type
  int16_t r13ctrltype;       // DWG R13 control object type
};

struct AdHeaderVar {
  const char* name;          // "$LUNITS"
  AdField field;             // offset in AdHeader
};

// Common entity fields (offsets in AdEntHeader).
const AdField* ad_common_fields(int* count);
// nullptr for a type without a descriptor.
const AdEntDesc* ad_ent_desc(int type);
const AdEntDesc* ad_ent_desc_by_name(const char* dxfname);
const AdEntDesc* ad_ent_desc_by_name(const char* dxfname, size_t len);
const AdTableDesc* ad_table_desc(int table);
const AdHeaderVar* ad_header_vars(int* count);

// Checks the tables: offsets inside the records, no group code twice in a type.
// Answers 0 and a message when a row is wrong.
int ad_check_field_tables(const char** why);

// Record access by row.
inline double* ad_field_dbl(void* rec, const AdField& f) {
  return reinterpret_cast<double*>(static_cast<char*>(rec) + f.offset);
}
inline const double* ad_field_dbl(const void* rec, const AdField& f) {
  return reinterpret_cast<const double*>(static_cast<const char*>(rec) + f.offset);
}
inline char* ad_field_ptr(void* rec, const AdField& f) { return static_cast<char*>(rec) + f.offset; }
inline const char* ad_field_ptr(const void* rec, const AdField& f) {
  return static_cast<const char*>(rec) + f.offset;
}
// Sets a field of a record to its default.
void ad_field_set_default(void* rec, const AdField& f);
// The group code of the extrusion, whose default is (0, 0, 1), not one value.
constexpr int16_t kAdExtrusionCode = 210;
// True when the field holds its default (inline: every entity stored asks it of every row).
inline bool ad_field_is_default(const void* rec, const AdField& f) {
  const char* p = ad_field_ptr(rec, f);
  switch (f.kind) {
    case AF_PT3: case AF_PT2: {
      double d[3];
      std::memcpy(d, p, sizeof d);
      const double z = f.dxf == kAdExtrusionCode ? 1.0 : f.def;
      return d[0] == f.def && d[1] == f.def && (f.kind == AF_PT2 || d[2] == z);
    }
    case AF_REAL: case AF_ANGLE: {
      double d;
      std::memcpy(&d, p, sizeof d);
      return d == f.def;
    }
    case AF_I16: {
      int16_t v;
      std::memcpy(&v, p, sizeof v);
      return v == static_cast<int16_t>(f.def);
    }
    case AF_I32: case AF_NUMLIST: {
      int32_t v;
      std::memcpy(&v, p, sizeof v);
      return v == static_cast<int32_t>(f.def);
    }
    case AF_STR: return p[0] == '\0';
    case AF_REF: case AF_HANDLE: {
      AdHandle h;
      std::memcpy(&h, p, sizeof h);
      return h == 0;
    }
  }
  return false;
}
