// DXF writer, releases 12 and 13, ASCII and binary, walking the field table.
#include "dwgkit/ad_formats.h"
#include "dwgkit/ad_viewport.h"
#include "dwgkit/dxf_hooks.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace adk;

namespace {

// 18 letters, CR, LF and 0x1A make 21 bytes, and the string's own NUL makes 22, so the length
// constant must count the terminator that strlen would drop.
constexpr char kBinarySentinel[] = "AutoCAD Binary DXF\r\n\x1a";  // and its NUL
constexpr size_t kBinarySentinelLen = 22;
constexpr double kRadToDeg = 180.0 / 3.14159265358979323846;
constexpr size_t kWriteBuffer = size_t(1) << 20;
constexpr int kWideCodeEscape = 255;  // one-byte codes: 255 announces a two-byte code

// Handles the writer makes up for objects the model does not keep.
struct Extra {
  // Stays zero for release 12, where tables carry no handle. The same holds for the two
  // dictionaries and the space markers below.
  AdHandle table[AD_TAB_COUNT];
  AdHandle dict_root, dict_group;
  // Index 0 is model space and 1 is paper space, the same numbering as the space argument of
  // write_entity.
  AdHandle space_begin[2], space_end[2];
  // Indexed by position in the block table, so both vectors must be as long as that table, purged
  // entries included.
  std::vector<AdHandle> begin, end;  // per block: markers its list lacks
};

// Order of the tables in the file. BLOCK comes last and is skipped below release 13.
const int kTableOrder[] = {AD_TAB_VPORT, AD_TAB_LTYPE, AD_TAB_LAYER, AD_TAB_STYLE, AD_TAB_VIEW,
                           AD_TAB_UCS, AD_TAB_APPID, AD_TAB_DIMSTYLE, AD_TAB_BLOCK};

// ENDBLK and SEQEND may have no fields, yet they close a block or a run of sub-entities, so they
// pass without any.
bool type_in_release(const AdEntDesc* d, int16_t version) {
  if (d->since > version) return false;
  // Types whose data the model does not keep are not written.
  return d->nfields > 0 || d->type == AD_ENT_ENDBLK || d->type == AD_ENT_SEQEND;
}

// An entity kept as a DWG file gave it is written from its fields only when
// they were read.
bool fields_known(const Drawing& d, uint32_t ent) {
  // No raw record means the entity did not come in that way, and its fields count as known.
  auto it = d.raw.find(ent);
  return it == d.raw.end() || it->second.decoded;
}

// Points and names are written even when they hold their defaults.
bool always_written(int16_t type, const AdField& f) {
  // Points return here and never reach the code tests below. Code 210, the extrusion direction, is
  // left out when default, as are the spline's own points.
  if (f.kind == AF_PT3 || f.kind == AF_PT2) return type != AD_ENT_SPLINE && f.dxf != 210;
  // Code 66 on a POLYLINE announces that vertices follow, so it has to be present even if the
  // stored value equals the default.
  return f.dxf == 1 || f.dxf == 2 || f.dxf == 40 || (type == AD_ENT_POLYLINE && f.dxf == 66);
}

}  // namespace

namespace {

// Writes the group code of a binary file. Release 13 uses two bytes, low byte first, for every
// code. Release 12 uses one byte and escapes from 255 up: code 210 is D2, while 1001 (0x3E9)
// becomes FF E9 03.
void put_code(AdDxfWriteCtx& c, int code) {
  if (c.version >= AD_VER_R13) {
    unsigned char b[2] = {static_cast<unsigned char>(code & 0xFF), static_cast<unsigned char>((code >> 8) & 0xFF)};
    std::fwrite(b, 1, 2, c.f);
  } else if (code >= kWideCodeEscape) {
    unsigned char b[3] = {kWideCodeEscape, static_cast<unsigned char>(code & 0xFF),
                          static_cast<unsigned char>((code >> 8) & 0xFF)};
    std::fwrite(b, 1, 3, c.f);
  } else {
    std::fputc(code, c.f);
  }
}

// Shifting gives little-endian output whatever the host's byte order. Negative integers arrive
// sign-extended, so their low bytes are right at each width: -1 in 2 bytes is FF FF. bytes must
// not exceed 8.
void put_le(FILE* f, uint64_t v, int bytes) {
  unsigned char b[8];
  for (int i = 0; i < bytes; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
  std::fwrite(b, 1, static_cast<size_t>(bytes), f);
}

}  // namespace

// Reals with `places` decimal places, trailing zeros dropped, as DXF output
// counts its precision: large values (dates, survey coordinates) keep every
// integer digit. 0 places, or a value too large for the buffer, give the
// shortest text that reads back exactly.
static const char* format_real(char* buf, size_t size, double v, int places) {
  // Starting from an error makes places <= 0 fall into the shortest form below without a separate
  // branch.
  std::to_chars_result r{buf, std::errc::value_too_large};
  // One byte of the buffer is held back for the NUL, which to_chars does not write.
  if (places > 0) r = std::to_chars(buf, buf + size - 1, v, std::chars_format::fixed, places);
  if (r.ec != std::errc()) {
    // Reached for 1e300, for instance: its 301 integer digits do not fit a 64-byte buffer, so it
    // comes out as 1e+300.
    r = std::to_chars(buf, buf + size - 1, v);
    *r.ptr = '\0';
    return buf;
  }
  char* end = r.ptr;
  // With 6 places 2.500000 is cut to 2.5 and 3.000000 to 3.0. The text is not terminated yet,
  // hence memchr with a length.
  char* dot = static_cast<char*>(std::memchr(buf, '.', static_cast<size_t>(end - buf)));
  if (dot) {
    while (end > dot + 2 && end[-1] == '0') --end;  // keep one digit after the point
  }
  *end = '\0';
  // A tiny negative such as -0.00000001 rounds to -0.000000 at 6 places and is trimmed to -0.0.
  // The sign is dropped so that it reads as plain zero.
  if (std::strcmp(buf, "-0.0") == 0) return std::strcpy(buf, "0.0");
  return buf;
}

void AdDxfWriteCtx::tag_str(int code, const char* s) {
  if (binary) {
    put_code(*this, code);
    // The NUL is written too, since it is what ends a string in binary DXF.
    std::fwrite(s, 1, std::strlen(s) + 1, f);
    return;
  }
  std::fprintf(f, "%3d\n%s\n", code, s);
}

void AdDxfWriteCtx::tag_real(int code, double v) {
  if (binary) {
    put_code(*this, code);
    // The bits are copied into an integer so that put_le can fix the byte order of the double as
    // well.
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    put_le(f, bits, 8);
    return;
  }
  char buf[64];
  std::fprintf(f, "%3d\n%s\n", code, format_real(buf, sizeof buf, v, precision));
}

void AdDxfWriteCtx::tag_int(int code, long v) {
  if (binary) {
    put_code(*this, code);
    // The width follows the group code, not the type of the field, because a reader knows just the
    // code. A wrong width would shift everything after it.
    switch (dxf_value_kind(code)) {
      case 3: put_le(f, static_cast<uint64_t>(v), 4); break;
      case 4: put_le(f, static_cast<uint64_t>(v), 8); break;
      case 5: std::fputc(static_cast<int>(v & 0xFF), f); break;
      default: put_le(f, static_cast<uint64_t>(v), 2); break;
    }
    return;
  }
  std::fprintf(f, "%3d\n%6ld\n", code, v);
}

// Handles go out as hexadecimal text in both ASCII and binary files.
void AdDxfWriteCtx::tag_handle(int code, AdHandle h) { tag_str(code, handle_hex(h).c_str()); }

// Y and Z take the code of X plus 10 and plus 20: a point at 10 fills 10, 20, 30, and one at 210
// fills 210, 220, 230.
void AdDxfWriteCtx::tag_point(int code, const double* p, bool with_z) {
  tag_real(code, p[0]);
  tag_real(code + 10, p[1]);
  if (with_z) tag_real(code + 20, p[2]);
}

// Turns a handle into the name DXF uses for references. The result points into the drawing or at a
// literal, so it must be used before the drawing changes. Null means no name is known, and each
// caller chooses between a fallback and writing nothing.
const char* AdDxfWriteCtx::ref_name(int table, AdHandle h) {
  if (h == 0) return nullptr;
  // The two special linetypes are held apart from the linetype table, so they are tested before
  // the table search.
  if (table == AD_TAB_LTYPE) {
    if (h == d.bylayer) return "BYLAYER";
    if (h == d.byblock) return "BYBLOCK";
  }
  int32_t i = find_table_handle(d, table, h);
  if (i >= 0) {
    // The two space blocks get their fixed names whatever their table entries say.
    if (table == AD_TAB_BLOCK && static_cast<uint32_t>(i) == d.model_space) return "*MODEL_SPACE";
    if (table == AD_TAB_BLOCK && static_cast<uint32_t>(i) == d.paper_space) return "*PAPER_SPACE";
    return entry_name(d.tables[table][i], table);
  }
  auto it = d.ref_names.find(h);  // a dangling name keeps its name in the file
  return it == d.ref_names.end() ? nullptr : it->second.c_str();
}

namespace {

// Writes one field of any record the field table describes: entity data, common entity data,
// header or table entry. Values are copied out with memcpy because the table gives just a byte
// address. Whether a default is worth writing is for the caller to decide.
void write_field(AdDxfWriteCtx& c, const void* rec, const AdField& f) {
  const char* p = ad_field_ptr(rec, f);
  switch (f.kind) {
    case AF_PT3: case AF_PT2: {
      double v[3];
      std::memcpy(v, p, sizeof v);
      c.tag_point(f.dxf, v, f.kind == AF_PT3);
      break;
    }
    case AF_REAL: case AF_ANGLE: {
      double v;
      std::memcpy(&v, p, sizeof v);
      // Angles are held in radians and written in degrees: pi/2 goes out as 90.
      c.tag_real(f.dxf, f.kind == AF_ANGLE ? v * kRadToDeg : v);
      break;
    }
    case AF_I16: {
      int16_t v;
      std::memcpy(&v, p, sizeof v);
      c.tag_int(f.dxf, v);
      break;
    }
    case AF_I32: {
      int32_t v;
      std::memcpy(&v, p, sizeof v);
      c.tag_int(f.dxf, v);
      break;
    }
    case AF_STR: c.tag_str(f.dxf, p); break;
    case AF_REF: {
      AdHandle h;
      std::memcpy(&h, p, sizeof h);
      // A reference without a name writes no tag at all. Callers that need the tag resolve the
      // name themselves and supply a fallback.
      if (const char* n = c.ref_name(f.reftable, h)) c.tag_str(f.dxf, n);
      break;
    }
    case AF_HANDLE: {
      AdHandle h;
      std::memcpy(&h, p, sizeof h);
      c.tag_handle(f.dxf, h);
      break;
    }
    // A number list is spread over several codes, which a write hook has to do; see
    // dxf_hook_spline_write.
    case AF_NUMLIST: break;
  }
}

// Level s counts from 1. The type's hook has the first say, and a null from it falls back to the
// fixed marker, which may be null too.
const char* subclass_marker(const AdEntDesc* desc, const AdEntData& e, int s) {
  const char* m = desc->subclasshook ? desc->subclasshook(e, s) : nullptr;
  return m ? m : desc->subclass[s - 1];
}

// space: 0 model, 1 paper, -1 a block (its entities keep their own group 67).
void write_entity(AdDxfWriteCtx& c, uint32_t ent, AdHandle owner, int space) {
  if (entity_erased(c.d, ent)) return;
  AdEntHeader h;
  AdEntData e;
  get_entity(c.d, ent, &h, &e);
  // Changes the local copy of the header, not the drawing.
  if (space >= 0) h.paperspace = static_cast<int16_t>(space);  // the list decides the space
  const AdEntDesc* desc = ad_ent_desc(h.enttype);
  if (!desc || !type_in_release(desc, c.version) || !fields_known(c.d, ent)) {
    count_left_out(c.d, h.enttype);
    return;
  }
  const bool r13 = c.version >= AD_VER_R13;
  // Release 13 has no separate 3DLINE entity, so both kinds of line share one name there.
  c.tag_str(0, h.enttype == AD_ENT_LINE3D && r13 ? "LINE" : desc->dxfname);
  if (r13 || c.handles) c.tag_handle(5, h.handle);
  if (r13) {
    c.tag_handle(330, owner);
    c.tag_str(100, "AcDbEntity");
  }
  int nc = 0;
  const AdField* common = ad_common_fields(&nc);
  for (int i = 0; i < nc; ++i) {
    const AdField& f = common[i];
    // Common fields of subclass 1 wait until the marker of the first level has been written.
    if (f.subclass != 0 || f.since > c.version) continue;
    if (f.dxf == 8) {
      const char* n = c.ref_name(AD_TAB_LAYER, h.layer);
      // The layer tag is written for every entity, with layer 0 standing in when the handle has no
      // name.
      c.tag_str(8, n ? n : "0");
    } else if (!ad_field_is_default(&h, f)) {
      // A missing code 6 already means BYLAYER, so an explicit reference to it adds nothing.
      if (f.dxf == 6 && h.ltype == c.d.bylayer) continue;
      write_field(c, &h, f);
    }
  }
  for (int s = 1; s <= AD_MAX_SUBCLASS; ++s) {
    bool any = false;
    for (int i = 0; i < desc->nfields && !any; ++i) any = desc->fields[i].subclass == s;
    const char* marker = subclass_marker(desc, e, s);
    // An empty level is skipped, except the first, which must still run for the common fields that
    // belong to it.
    if (!any && !marker && s > 1) continue;
    if (r13 && marker) c.tag_str(100, marker);
    for (int i = 0; i < desc->nfields; ++i) {
      const AdField& f = desc->fields[i];
      if (f.subclass != s || f.since > c.version || (f.flags & AFF_NOWRITE)) continue;
      if (ad_field_is_default(&e, f) && !always_written(h.enttype, f)) continue;
      write_field(c, &e, f);
    }
    // These come after the entity's own first-level fields but before the next marker.
    if (s == 1)
      for (int i = 0; i < nc; ++i)
        if (common[i].subclass == 1 && !ad_field_is_default(&h, common[i])) write_field(c, &h, common[i]);
  }
  // Hook tags land after all table-driven fields, under the last marker written.
  if (desc->writehook) desc->writehook(c, h, e);
}

void write_header(AdDxfWriteCtx& c) {
  const bool r13 = c.version >= AD_VER_R13;
  c.tag_str(0, "SECTION");
  c.tag_str(2, "HEADER");
  int n = 0;
  const AdHeaderVar* vars = ad_header_vars(&n);
  AdHeader hd = c.d.header;
  // The seed is set in a copy, from the drawing's next handle. A handle taken after this point
  // would collide with the seed in the file, so write_dxf takes them all beforehand.
  hd.handseed = c.d.next_handle;
  for (int i = 0; i < n; ++i) {
    const AdHeaderVar& v = vars[i];
    if (v.field.since > c.version) continue;
    const std::string name = v.name;
    // Handles are mandatory in release 13, so the switch is written just for release 12, and the
    // seed there just when handles are on.
    if (name == "$HANDLING" && r13) continue;
    if (name == "$HANDSEED" && !r13 && !c.handles) continue;
    c.tag_str(9, v.name);
    if (name == "$ACADVER") c.tag_str(1, r13 ? "AC1012" : "AC1009");
    else if (name == "$HANDLING") c.tag_int(70, c.handles ? 1 : 0);
    else if (name == "$DWGCODEPAGE") c.tag_str(3, hd.dwgcodepage[0] ? hd.dwgcodepage : "ANSI_1252");
    else write_field(c, &hd, v.field);
  }
  c.tag_str(0, "ENDSEC");
}

// Unlike entity fields, table fields are written even when they hold defaults.
void write_table_entry(AdDxfWriteCtx& c, int table, const AdTableEntry& e, const Extra& x) {
  const AdTableDesc* desc = ad_table_desc(table);
  const bool r13 = c.version >= AD_VER_R13;
  c.tag_str(0, desc->dxfname);
  if (r13) {
    // In a DIMSTYLE entry code 5 is already the name of an arrow block, so its handle moves to
    // 105.
    c.tag_handle(table == AD_TAB_DIMSTYLE ? 105 : 5, e.handle);
    c.tag_handle(330, x.table[table]);
    c.tag_str(100, "AcDbSymbolTableRecord");
    c.tag_str(100, desc->subclass);
  }
  for (int i = 0; i < desc->nfields; ++i) {
    const AdField& f = desc->fields[i];
    if (f.since > c.version) continue;
    if (table == AD_TAB_BLOCK && f.dxf != 2) continue;  // the rest lives in the BLOCK entity
    if (f.dxf == 2 && table == AD_TAB_BLOCK) {
      // Going through ref_name gives the space blocks the same names here as in the BLOCKS
      // section.
      const char* n = c.ref_name(AD_TAB_BLOCK, e.handle);
      c.tag_str(2, n ? n : e.block.name);
      continue;
    }
    if (f.kind == AF_REF) {
      AdHandle h;
      std::memcpy(&h, ad_field_ptr(&e, f), sizeof h);
      const char* n = c.ref_name(f.reftable, h);
      // Unlike write_field, an unresolved reference still gets its tag.
      c.tag_str(f.dxf, n ? n : "CONTINUOUS");
      continue;
    }
    write_field(c, &e, f);
  }
  if (table == AD_TAB_LTYPE) {
    // The count is clamped to the array before it drives the loop: -2 writes no dashes, and a
    // count above the limit stops at the last element.
    int n = e.ltype.numdashes;
    if (n < 0) n = 0;
    if (n > AD_LTYPE_MAX_ELEMENTS) n = AD_LTYPE_MAX_ELEMENTS;
    for (int i = 0; i < n; ++i) {
      c.tag_real(49, e.ltype.dashlength[i]);
      // Release 13 follows each dash with an element type, and 0 is a plain dash without shape or
      // text.
      if (r13) c.tag_int(74, 0);
    }
  }
}

// Rows are gathered before anything is written, so the count in code 70 matches the entries that
// follow. Three linetypes, one of them purged, give 2 in release 12 and 4 in release 13, where the
// two special ones are added.
void write_tables(AdDxfWriteCtx& c, const Extra& x) {
  const bool r13 = c.version >= AD_VER_R13;
  c.tag_str(0, "SECTION");
  c.tag_str(2, "TABLES");
  for (int table : kTableOrder) {
    const AdTableDesc* desc = ad_table_desc(table);
    if (table == AD_TAB_BLOCK && !r13) continue;
    if ((table == AD_TAB_APPID || table == AD_TAB_DIMSTYLE) && c.version < AD_VER_R11) continue;
    std::vector<const AdTableEntry*> rows;
    if (table == AD_TAB_LTYPE && r13) {
      rows.push_back(&c.d.special_ltype[1]);
      rows.push_back(&c.d.special_ltype[0]);
    }
    for (const AdTableEntry& e : c.d.tables[table])
      if (!e.purged) rows.push_back(&e);
    // The application of the extended data release 12 writes.
    static const AdTableEntry kAcad = [] {
      // Static because rows keeps a pointer to it until the table is written.
      AdTableEntry e{};
      ad_strcpy(e.appid.name, "ACAD");
      return e;
    }();
    // Extended data may name just a registered application, and the viewport hook writes its data
    // under ACAD.
    if (table == AD_TAB_APPID && !r13 && find_table_name(c.d, AD_TAB_APPID, "ACAD") < 0) rows.push_back(&kAcad);
    c.tag_str(0, "TABLE");
    c.tag_str(2, desc->dxfname);
    if (r13) {
      c.tag_handle(5, x.table[table]);
      c.tag_str(330, "0");
      c.tag_str(100, "AcDbSymbolTable");
    }
    c.tag_int(70, static_cast<long>(rows.size()));
    for (const AdTableEntry* e : rows) write_table_entry(c, table, *e, x);
    c.tag_str(0, "ENDTAB");
  }
  c.tag_str(0, "ENDSEC");
}

// Makes a BLOCK or ENDBLK out of nothing but a name and handles, on layer 0 with its base point at
// the origin. The name is ignored for ENDBLK.
void write_block_marker(AdDxfWriteCtx& c, bool begin, AdHandle h, AdHandle owner, const char* name) {
  const bool r13 = c.version >= AD_VER_R13;
  c.tag_str(0, begin ? "BLOCK" : "ENDBLK");
  if (r13 || c.handles) c.tag_handle(5, h);
  if (r13) {
    c.tag_handle(330, owner);
    c.tag_str(100, "AcDbEntity");
  }
  c.tag_str(8, "0");
  if (r13) c.tag_str(100, begin ? "AcDbBlockBegin" : "AcDbBlockEnd");
  if (begin) {
    c.tag_str(2, name);
    c.tag_int(70, 0);
    const double zero[3] = {0, 0, 0};
    c.tag_point(10, zero, true);
    if (r13) c.tag_str(3, name);
  }
}

void write_blocks(AdDxfWriteCtx& c, const Extra& x) {
  const bool r13 = c.version >= AD_VER_R13;
  c.tag_str(0, "SECTION");
  c.tag_str(2, "BLOCKS");
  if (r13)
    for (int s = 0; s < 2; ++s) {
      uint32_t b = s == 0 ? c.d.model_space : c.d.paper_space;
      AdHandle owner = c.d.tables[AD_TAB_BLOCK][b].handle;
      const char* name = s == 0 ? "*MODEL_SPACE" : "*PAPER_SPACE";
      write_block_marker(c, true, x.space_begin[s], owner, name);
      write_block_marker(c, false, x.space_end[s], owner, name);
    }
  // The index is needed as well as the entry, because the entity lists and the made-up markers run
  // parallel to the table.
  for (uint32_t b = 0; b < c.d.tables[AD_TAB_BLOCK].size(); ++b) {
    if (b == c.d.model_space || b == c.d.paper_space) continue;
    const AdTableEntry& be = c.d.tables[AD_TAB_BLOCK][b];
    if (be.purged) continue;
    const AdList& l = *c.d.blocklists[b];
    // A block is written BLOCK ... ENDBLK even when its list lacks either.
    size_t first = 0, last = l.ents.size();
    while (first < last && entity_erased(c.d, l.ents[first])) ++first;
    while (last > first && entity_erased(c.d, l.ents[last - 1])) --last;
    // The tests look past erased entities at either end. For a list of erased, BLOCK, LINE, first
    // is 1 and last is 3: the BLOCK is found and only ENDBLK is made up. An empty or fully erased
    // list has first equal to last and gets both markers.
    bool has_begin = first < last && entity_type(c.d, l.ents[first]) == AD_ENT_BLOCK;
    bool has_end = first < last && entity_type(c.d, l.ents[last - 1]) == AD_ENT_ENDBLK;
    if (!has_begin) write_block_marker(c, true, x.begin[b], be.handle, be.block.name);
    for (size_t i = first; i < last; ++i) write_entity(c, l.ents[i], be.handle, -1);
    if (!has_end) write_block_marker(c, false, x.end[b], be.handle, be.block.name);
  }
  c.tag_str(0, "ENDSEC");
}

void write_entities(AdDxfWriteCtx& c) {
  c.tag_str(0, "SECTION");
  c.tag_str(2, "ENTITIES");
  for (uint32_t b : {c.d.model_space, c.d.paper_space}) {
    AdHandle owner = c.d.tables[AD_TAB_BLOCK][b].handle;
    // The comparison yields 1 for paper space and 0 for model space, which is what the space
    // argument expects.
    for (uint32_t ent : c.d.blocklists[b]->ents) write_entity(c, ent, owner, b == c.d.paper_space);
  }
  c.tag_str(0, "ENDSEC");
}

// The smallest useful object tree: a root dictionary, which must come first and has owner 0, and
// an empty group dictionary that it owns.
void write_objects(AdDxfWriteCtx& c, const Extra& x) {
  c.tag_str(0, "SECTION");
  c.tag_str(2, "OBJECTS");
  c.tag_str(0, "DICTIONARY");
  c.tag_handle(5, x.dict_root);
  c.tag_str(330, "0");
  c.tag_str(100, "AcDbDictionary");
  c.tag_str(3, "ACAD_GROUP");
  c.tag_handle(350, x.dict_group);
  c.tag_str(0, "DICTIONARY");
  c.tag_handle(5, x.dict_group);
  c.tag_handle(330, x.dict_root);
  c.tag_str(100, "AcDbDictionary");
  c.tag_str(0, "ENDSEC");
}

// Takes handles, writes the sections in file order, then swaps the finished file into place.
// Handles come from the drawing itself, so a save moves its next handle on. On failure err is
// filled and false returned.
bool write_dxf(Drawing& d, const char* path, const AdSaveOptions& o, bool binary, std::string* err) {
  if (!dxf_writes(o.version)) {
    *err = "release not written as DXF";
    return false;
  }
  // Written beside the target and renamed at the end: a failed save leaves no
  // partial drawing behind.
  std::string tmp = std::string(path) + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    *err = "cannot create the file";
    return false;
  }
  // The stream uses this buffer until fclose, so it must outlive the stream, and setvbuf has to
  // come before the first write.
  std::vector<char> buf(kWriteBuffer);
  std::setvbuf(f, buf.data(), _IOFBF, buf.size());
  // Release 13 forces handles on whatever the options ask for.
  AdDxfWriteCtx c{d, f, binary, o.version, o.precision, o.handles || o.version >= AD_VER_R13};
  Extra x{};
  if (o.version >= AD_VER_R13) {
    for (AdHandle& h : x.table) h = new_handle(d);
    x.dict_root = new_handle(d);
    x.dict_group = new_handle(d);
    for (int s = 0; s < 2; ++s) {
      x.space_begin[s] = new_handle(d);
      x.space_end[s] = new_handle(d);
    }
  }
  // Every handle is taken before the header gives the seed.
  size_t nb = d.tables[AD_TAB_BLOCK].size();
  x.begin.assign(nb, 0);
  x.end.assign(nb, 0);
  // Every block gets a pair, needed or not, because its list is not examined until write_blocks.
  // Unused ones just leave gaps in the numbering.
  for (size_t b = 0; b < nb; ++b) {
    x.begin[b] = new_handle(d);
    x.end[b] = new_handle(d);
  }
  if (binary) std::fwrite(kBinarySentinel, 1, kBinarySentinelLen, f);
  write_header(c);
  write_tables(c, x);
  write_blocks(c, x);
  write_entities(c);
  if (o.version >= AD_VER_R13) write_objects(c, x);
  c.tag_str(0, "EOF");
  // The error flag has to be read before the stream is closed. Closing can fail too, when the last
  // buffered bytes do not fit, and it stands first in the next expression so that it runs even
  // after an earlier error.
  bool ok = !std::ferror(f);
  ok = (std::fclose(f) == 0) && ok;
  if (ok && std::rename(tmp.c_str(), path) != 0) {
    // On some platforms rename refuses to replace an existing file, so the target is removed and
    // the rename tried once more.
    std::remove(path);
    ok = std::rename(tmp.c_str(), path) == 0;
  }
  if (!ok) {
    std::remove(tmp.c_str());
    *err = "write failed";
  }
  return ok;
}

}  // namespace

// ---------------------------------------------------------------- hooks

void dxf_hook_spline_write(AdDxfWriteCtx& c, const AdEntHeader&, const AdEntData& e) {
  constexpr int16_t kRational = 4;
  const std::vector<double>* l = numlist(c.d, e.spline.numlist);
  if (!l) return;
  // Negative counts become zero before the conversion to size_t could make them huge.
  size_t nk = e.spline.nknots > 0 ? static_cast<size_t>(e.spline.nknots) : 0;
  size_t ncp = e.spline.nctrlpts > 0 ? static_cast<size_t>(e.spline.nctrlpts) : 0;
  size_t nfit = e.spline.nfitpts > 0 ? static_cast<size_t>(e.spline.nfitpts) : 0;
  bool rational = (e.spline.flags & kRational) != 0;
  size_t stride = rational ? 4 : 3;
  size_t at = 0;
  // Only what the list really holds is written, whatever the counts say.
  for (size_t i = 0; i < nk && at < l->size(); ++i) c.tag_real(40, (*l)[at++]);
  // Weights are interleaved with the points in the list but written after all of them, so they are
  // held back here.
  std::vector<double> w;
  for (size_t i = 0; i < ncp && at + stride <= l->size(); ++i, at += stride) {
    c.tag_point(10, &(*l)[at], true);
    if (rational) w.push_back((*l)[at + 3]);
  }
  for (double v : w) c.tag_real(41, v);
  for (size_t i = 0; i < nfit && at + 3 <= l->size(); ++i, at += 3) c.tag_point(11, &(*l)[at], true);
}

// Release 12 keeps a viewport's view in extended data; readers need it there.
void dxf_hook_viewport_write(AdDxfWriteCtx& c, const AdEntHeader&, const AdEntData& e) {
  if (c.version >= AD_VER_R13) return;
  // The application name must open the group of extended data, ahead of its items.
  c.tag_str(1001, "ACAD");
  for (const ViewItem& x : mview_items(e.vport)) {
    switch (x.code) {
      case 1010: c.tag_point(1010, x.v, true); break;
      case 1040: c.tag_real(1040, x.v[0]); break;
      case 1070: c.tag_int(1070, x.i); break;
      default: c.tag_str(x.code, x.s); break;
    }
  }
}

void dxf_hook_block_write(AdDxfWriteCtx& c, const AdEntHeader&, const AdEntData& e) {
  // Release 13 repeats the block name in code 3, as write_block_marker does for a made-up BLOCK.
  if (c.version >= AD_VER_R13) c.tag_str(3, e.block.name);
}

// The first matching flag wins, so flags 80 (64 + 16) give a polyface mesh. Other levels return
// null and keep the fixed marker.
const char* dxf_hook_polyline_subclass(const AdEntData& e, int index) {
  if (index != 1) return nullptr;
  constexpr int16_t k3d = 8, kMesh = 16, kPface = 64;
  if (e.pline.flags & kPface) return "AcDbPolyFaceMesh";
  if (e.pline.flags & kMesh) return "AcDbPolygonMesh";
  if (e.pline.flags & k3d) return "AcDb3dPolyline";
  return "AcDb2dPolyline";
}

// Bits 64 and 128 together tell the cases apart: 128 alone is a face record, 192 a polyface
// vertex, and 64 alone a polygon mesh vertex. A face record takes its marker at level 3 and the
// others at level 2.
const char* dxf_hook_vertex_subclass(const AdEntData& e, int index) {
  constexpr int16_t k3d = 32, kMesh = 64, kFace = 128;
  const int16_t fl = e.vertex.flags;
  const bool face = (fl & kFace) && !(fl & kMesh);
  if (index == 2) {
    if (face) return nullptr;
    if ((fl & kFace) && (fl & kMesh)) return "AcDbPolyFaceMeshVertex";
    if (fl & kMesh) return "AcDbPolygonMeshVertex";
    if (fl & k3d) return "AcDb3dPolylineVertex";
    return "AcDb2dVertex";
  }
  if (index == 3) return face ? "AcDbFaceRecord" : nullptr;
  return nullptr;
}

const char* dxf_hook_dimension_subclass(const AdEntData& e, int index) {
  static const char* const kKind[] = {
    "AcDbAlignedDimension", "AcDbAlignedDimension", "AcDb2LineAngularDimension",
    "AcDbDiametricDimension", "AcDbRadialDimension", "AcDb3PointAngularDimension",
    "AcDbOrdinateDimension", "AcDbAlignedDimension"};
  constexpr int kKindMask = 7;
  // The low three bits give the kind and the rest are flags: 36 is 32 + 4, a radial dimension. The
  // mask keeps the index within the eight names.
  int kind = e.dim.dimtype & kKindMask;
  if (index == 2) return kKind[kind];
  // A rotated dimension is derived from the aligned one, so kind 0 gets both markers, aligned at
  // level 2 and rotated at level 3.
  if (index == 3) return kind == 0 ? "AcDbRotatedDimension" : nullptr;
  return nullptr;
}

// ---------------------------------------------------------------- entry points

bool dxf_writes(int16_t version) { return version == AD_VER_R12 || version == AD_VER_R13; }

bool dxf_write_ascii(Drawing& d, const char* path, const AdSaveOptions& o, std::string* err) {
  return write_dxf(d, path, o, false, err);
}

bool dxf_write_binary(Drawing& d, const char* path, const AdSaveOptions& o, std::string* err) {
  return write_dxf(d, path, o, true, err);
}
