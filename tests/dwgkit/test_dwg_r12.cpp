// Release 10-12 DWG: record layouts against bytes written out here, the sample
// drawings, round trips, and damaged files.
#include "dwgkit/addrawing.h"
#include "dwgkit/adfields.h"
#include "dwgkit/dwg_r12.h"
#include "dwgkit/dwg_r12_format.h"
#include "kit_fixture.h"

#include <cmath>
#include <fstream>
#include <set>

using adk::Drawing;

namespace {

// ---------------------------------------------------------------- bytes by hand
struct Bytes {
  // The bytes built so far. The record builders below also resize this vector and patch size bytes
  // in it directly, so it is not only appended to.
  std::vector<uint8_t> b;
  // Keeps the low eight bits and returns the object, which lets a record be written as one chain
  // of fields in file order.
  Bytes& u8(unsigned v) { b.push_back(static_cast<uint8_t>(v)); return *this; }
  // Low byte first, as the format stores its integers: 0x1A2B is pushed as 2B 1A.
  Bytes& u16(unsigned v) { u8(v & 0xFF); return u8((v >> 8) & 0xFF); }
  Bytes& u32(uint32_t v) { u16(v & 0xFFFF); return u16(v >> 16); }
  // Copies the bit pattern into an integer and emits it by shifting, low byte first. 1.0, whose
  // bits are 0x3FF0000000000000, gives six zero bytes, then F0 and 3F.
  Bytes& f64(double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    for (int i = 0; i < 8; ++i) u8(static_cast<unsigned>(u >> (8 * i)) & 0xFF);
    return *this;
  }
  Bytes& pt(double x, double y) { return f64(x).f64(y); }
  Bytes& pt(double x, double y, double z) { return f64(x).f64(y).f64(z); }
  // A 16-bit length followed by the characters without a terminator: "Hi" gives 02 00 48 69.
  Bytes& str(const char* s) {
    size_t n = std::strlen(s);
    u16(static_cast<unsigned>(n));
    b.insert(b.end(), s, s + n);
    return *this;
  }
};

// Bitwise reflected CRC-16 (0xA001), a different algorithm from the toolkit's table.
uint16_t crc_bitwise(const uint8_t* p, size_t n) {
  // The starting value is part of the checksum: the header, entity and table record checks all
  // pass through this function and depend on it.
  uint16_t c = 0xC0C1;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // Shifts one bit out at the low end and folds the polynomial in when that bit was 1; eight
    // turns use up the byte just mixed in.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
  }
  return c;
}

// A release 12 entity record: type, flags, size, layer, options, body, CRC.
std::vector<uint8_t> record(unsigned type, unsigned flags, unsigned opts, const Bytes& body,
                            const Bytes& common = Bytes()) {
  // The body and the common part are given apart because the common fields (colour, elevation,
  // thickness, handle) stand between the eight-byte head and the body, whatever the entity type.
  Bytes r;
  // The first zero word holds the place of the size, which is not known yet; the second is the
  // layer index, so an expected record is always on layer 0.
  r.u8(type).u8(flags).u16(0).u16(0).u16(opts);
  r.b.insert(r.b.end(), common.b.begin(), common.b.end());
  r.b.insert(r.b.end(), body.b.begin(), body.b.end());
  // The size counts the whole record with its two CRC bytes. A LINE with two 3D points has 8 + 48
  // + 2 = 58.
  const size_t size = r.b.size() + 2;
  // The size must be in place before the CRC is taken, since the CRC covers the head as well.
  r.b[2] = static_cast<uint8_t>(size);
  r.b[3] = static_cast<uint8_t>(size >> 8);
  r.u16(crc_bitwise(r.b.data(), r.b.size()));
  return r.b;
}

std::string sample(const char* name) { return std::string(ZARO_SAMPLES_DIR) + "/dwg/" + name; }

// Returns the drawing whether or not the read succeeded, so that a test on damaged bytes can look
// at what was kept and at the notes. The error text is dropped; callers that care pass ok.
std::unique_ptr<Drawing> read_bytes(const std::vector<uint8_t>& f, bool* ok = nullptr) {
  auto d = adk::new_drawing(nullptr);
  std::string err;
  bool r = dwg_r12_read(*d, f.data(), f.size(), &err);
  if (ok) *ok = r;
  return d;
}

// Writes to memory as release 12. The check is an EXPECT because a fatal assertion cannot stand in
// a function that returns a value; after a failure the caller gets whatever is in out.
std::vector<uint8_t> write_bytes(Drawing& d, bool handles = false, DwgR12WriteStats* st = nullptr) {
  std::vector<uint8_t> out;
  std::string err;
  AdSaveOptions o{AD_VER_R12, 0, handles};
  EXPECT_TRUE(dwg_r12_write_bytes(d, o, out, st, &err)) << err;
  return out;
}

// Counts by DXF name over a list, leaving out what DXF counts apart.
std::map<std::string, int> counts(const Drawing& d, uint32_t block) {
  // A type that does not occur has no entry, not a zero, so the map can be compared directly with
  // a literal list of expected counts.
  std::map<std::string, int> n;
  for (uint32_t ent : d.blocklists[block]->ents) {
    int t = adk::entity_type(d, ent);
    if (t == AD_ENT_VERTEX || t == AD_ENT_SEQEND || t == AD_ENT_ATTRIB || t == AD_ENT_BLOCK ||
        t == AD_ENT_ENDBLK)
      continue;
    ++n[kit_type_name(t)];
  }
  return n;
}
// Sums the counts of the lists other than model and paper space, so one map stands for the
// contents of all block definitions together.
std::map<std::string, int> block_counts(const Drawing& d) {
  std::map<std::string, int> n;
  for (uint32_t b = 0; b < d.blocklists.size(); ++b) {
    if (b == d.model_space || b == d.paper_space) continue;
    for (auto& kv : counts(d, b)) n[kv.first] += kv.second;
  }
  return n;
}

// Value-by-value equality of two entities through the shared rows; references
// compare by the name of what they name.
std::string ref_name(const Drawing& d, int table, AdHandle h) {
  // No reference gives an empty string, while a handle that the table does not hold gives "?", so
  // a dangling reference and a missing one compare as different.
  if (h == 0) return "";
  // BYLAYER and BYBLOCK are recognised by the drawing's own two handles before the table is
  // searched.
  if (table == AD_TAB_LTYPE && h == d.bylayer) return "BYLAYER";
  if (table == AD_TAB_LTYPE && h == d.byblock) return "BYBLOCK";
  int32_t k = adk::find_table_handle(d, table, h);
  return k >= 0 ? adk::entry_name(d.tables[table][k], table) : "?";
}
// Turns an entity into one line of text, the type name followed by member=value pairs, so that
// entities of two drawings can be compared and a mismatch shows which field differs. Handles of
// the entity itself stay out of the text.
std::string describe(const Drawing& d, uint32_t ent) {
  AdEntHeader h;
  AdEntData e;
  adk::get_entity(d, ent, &h, &e);
  std::string s = kit_type_name(h.enttype);
  int nc = 0;
  const AdField* common = ad_common_fields(&nc);
  const AdEntDesc* desc = ad_ent_desc(h.enttype);
  auto field = [&](const void* rec, const AdField& f) {
    const char* p = ad_field_ptr(rec, f);
    // Holds numbers and points only. Strings and references return their own std::string from the
    // switch, so a long text is not cut to this size.
    char buf[128];
    switch (f.kind) {
      case AF_PT3: case AF_PT2: {
        const double* x = reinterpret_cast<const double*>(p);
        // Seventeen significant digits tell any two different doubles apart, so equal text means
        // equal values. Both point kinds print three numbers.
        std::snprintf(buf, sizeof buf, "(%.17g,%.17g,%.17g)", x[0], x[1], x[2]);
        break;
      }
      case AF_REAL: case AF_ANGLE: std::snprintf(buf, sizeof buf, "%.17g", *reinterpret_cast<const double*>(p)); break;
      case AF_I16: std::snprintf(buf, sizeof buf, "%d", *reinterpret_cast<const int16_t*>(p)); break;
      case AF_STR: return std::string(" ") + f.member + "=\"" + p + "\"";
      case AF_REF: {
        AdHandle x;
        // Copied bytewise rather than read through a cast pointer.
        std::memcpy(&x, p, 8);
        return std::string(" ") + f.member + "=" + ref_name(d, f.reftable, x);
      }
      // A field of a kind not listed above adds nothing to the text and so is not compared.
      default: return std::string();
    }
    return std::string(" ") + f.member + "=" + buf;
  };
  // The common fields a release 12 record carries (no line-type scale,
  // invisibility or space flag of its own).
  const std::set<std::string> r12_common = {"layer", "ltype", "color", "thickness", "extrusion"};
  for (int i = 0; i < nc; ++i)
    if (r12_common.count(common[i].member)) s += field(&h, common[i]);
  // A type without a descriptor skips this loop and is described by its common fields alone.
  for (int i = 0; desc && i < desc->nfields; ++i) s += field(&e, desc->fields[i]);
  return s;
}
// Keeps the list's order, so comparing two results checks the sequence of the entities as well as
// their values.
std::vector<std::string> describe_list(const Drawing& d, uint32_t block) {
  std::vector<std::string> v;
  for (uint32_t ent : d.blocklists[block]->ents) v.push_back(describe(d, ent));
  return v;
}

class R12 : public Kit {
 protected:
  // Makes a new drawing and points dwg_ at it; model() and add() work on that one from then on. A
  // test that calls this in a loop closes the previous drawing itself.
  Drawing& fresh() {
    dwg_ = ad_create();
    EXPECT_NE(dwg_, 0);
    return *adk::drawing(dwg_);
  }
  // The assertion leaves only this helper when it fails; the test that called it goes on with the
  // failure recorded.
  void add(AdList* l, AdEntHeader& h, AdEntData& e) { ASSERT_EQ(ad_add_entity(dwg_, l, &h, &e), 1); }
  AdList* model() { return ad_block_list(dwg_, ad_model_space(dwg_)); }
  AdDwg dwg_ = 0;
};

// The first entity record of a written file.
std::vector<uint8_t> first_record(const std::vector<uint8_t>& f, size_t skip = 0) {
  // Offset 0x14 of the header holds the address of the entity section, which is where the first
  // record begins.
  size_t at = rl(f, 0x14);
  // Records have no index; each is reached by adding up the sizes, stored two bytes into every
  // record, of those before it.
  for (size_t i = 0; i < skip; ++i) at += rs(f, at + 2);
  return std::vector<uint8_t>(f.begin() + at, f.begin() + at + rs(f, at + 2));
}

// The records of a section run, deleted ones left out.
std::vector<std::vector<uint8_t>> section_records(const std::vector<uint8_t>& f) {
  std::vector<std::vector<uint8_t>> v;
  // The first run is the entity section, given by start and end. The second is the block section,
  // given by start and size, where the size shares its word with a marker in the top byte:
  // 0x40000123 means 0x123 bytes.
  const size_t runs[2][2] = {{rl(f, 0x14), rl(f, 0x18)}, {rl(f, 0x1C), rl(f, 0x1C) + (rl(f, 0x20) & 0xFFFFFF)}};
  // Steps by each record's own size, so the file has to be whole. Bit 0x80 of the type byte marks
  // a deleted entity, which is stepped over but not collected.
  for (const auto& run : runs)
    for (size_t p = run[0]; p < run[1]; p += rs(f, p + 2))
      if (!(f[p] & 0x80)) v.emplace_back(f.begin() + p, f.begin() + p + rs(f, p + 2));
  return v;
}
// A table locator holds the record size at +0, the record count at +2 and the table's address at
// +6. Records are of fixed size, so the address just grows by that size; bit 0x80 of a record's
// first byte leaves it out.
std::vector<std::vector<uint8_t>> table_records(const std::vector<uint8_t>& f, size_t locator) {
  std::vector<std::vector<uint8_t>> v;
  const size_t size = rs(f, locator);
  for (size_t i = 0, at = rl(f, locator + 6); i < rs(f, locator + 2); ++i, at += size)
    if (!(f[at] & 0x80)) v.emplace_back(f.begin() + at, f.begin() + at + size);
  return v;
}

}  // namespace

// ---------------------------------------------------------------- file structure

TEST(R12Layouts, EveryRowNamesASharedField) {
  // Starts as an empty string so that the failure message has something to print even if the check
  // does not set it.
  const char* why = "";
  EXPECT_EQ(r12::check_layouts(&why), 1) << why;
}

TEST(R12Crc, MatchesTheHeaderChecksumOfRealFiles) {
  for (const char* name : {"libredwg_r11_entities-2d.dwg", "ac1009_aligned_DIM1.DWG"}) {
    std::vector<uint8_t> f = load(sample(name));
    // The checksum occupies 0x6BD and 0x6BE, so this keeps the reads below inside the file.
    ASSERT_GT(f.size(), 0x6BFu) << name;
    EXPECT_EQ(crc_bitwise(f.data(), 0x6BD), rs(f, 0x6BD)) << name;
  }
}

TEST_F(R12, EmptyDrawingHasTheFixedLayout) {
  Drawing& d = fresh();
  std::vector<uint8_t> f = write_bytes(d);
  // Guards the fixed offsets read below; a shorter result ends the test here instead of reading
  // past the end.
  ASSERT_GT(f.size(), 0x700u);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 6), "AC1009");
  EXPECT_EQ(rs(f, 0x11), 205);
  EXPECT_EQ(rs(f, 0x6BD), crc_bitwise(f.data(), 0x6BD));
  const uint8_t ent_begin[4] = {0xC4, 0x6E, 0x68, 0x54};
  EXPECT_EQ(std::memcmp(&f[0x6BF], ent_begin, 4), 0);
  // The header's 0x6BD bytes, 2 bytes of CRC and a 16-byte sentinel come first: 0x6BD + 2 + 16 =
  // 0x6CF.
  EXPECT_EQ(rl(f, 0x14), 0x6CFu);
  EXPECT_EQ(rl(f, 0x18), 0x6CFu);                 // no entities
  // The top byte of the block section's size word is a marker and is checked apart from the size.
  EXPECT_EQ(rl(f, 0x20) & 0xFF000000u, 0x40000000u);
  EXPECT_EQ(rl(f, 0x28), 0x80000000u);
  // Tables back to back: BLOCK right after the entity end sentinel and the next begin sentinel.
  EXPECT_EQ(rl(f, 0x2C + 6), 0x6CFu + 32);
  // Every end sentinel is the complement of its begin sentinel.
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(f[0x6CF + i], static_cast<uint8_t>(~f[0x6BF + i]));
  // The auxiliary header closes the file and points back at itself.
  const size_t aux = f.size() - 16 - 2 - 136 - 16;
  // Counted from the end of the file, the auxiliary header is a begin sentinel of 16 bytes, a body
  // of 136, a CRC of 2 and an end sentinel of 16. The body starts at aux + 16, its last four bytes
  // at aux + 148 hold aux itself, and the CRC follows at aux + 152.
  EXPECT_EQ(rl(f, aux + 148), aux);
  EXPECT_EQ(rs(f, aux + 152), crc_bitwise(&f[aux + 16], 136));
  EXPECT_EQ(rl(f, aux + 20), 0x6CFu);
}

TEST_F(R12, TableRecordsHaveTheirLayout) {
  Drawing& d = fresh();
  std::vector<uint8_t> f = write_bytes(d);
  // LAYER "0": colour 7, line type index 0.
  ASSERT_EQ(rs(f, 0x36), 41);
  // A new drawing has the single layer "0", so the record compared below is the whole table.
  ASSERT_EQ(rs(f, 0x36 + 2), 1);
  Bytes layer;
  layer.u8(0).u8('0');
  // One flag byte and a 32-byte name field padded with zeros make 33 bytes. With three 16-bit
  // fields and the CRC the record comes to 33 + 6 + 2 = 41, the size the locator states.
  layer.b.resize(33, 0);
  layer.u16(0xFFFF).u16(7).u16(0);
  layer.u16(crc_bitwise(layer.b.data(), layer.b.size()));
  const size_t at = rl(f, 0x36 + 6);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + at, f.begin() + at + 41), layer.b);
  // LTYPE CONTINUOUS: description, 'A', no dashes.
  const size_t lt = rl(f, 0x4A + 6);
  ASSERT_EQ(rs(f, 0x4A), 191);
  // Reads the name up to its zero byte; the flag byte before it is why the name starts at 1 and
  // not at 0.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[lt + 1])), "CONTINUOUS");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[lt + 35])), "Solid line");
  EXPECT_EQ(f[lt + 83], 'A');
  EXPECT_EQ(f[lt + 84], 0);
  // The CRC fills the last two of the 191 bytes and covers the 189 before it.
  EXPECT_EQ(rs(f, lt + 189), crc_bitwise(&f[lt], 189));
}

// ---------------------------------------------------------------- entity layouts

TEST_F(R12, EntityRecordsHaveTheirLayout) {
  // Adds one entity after another and notes the expected bytes of each in the same order; the file
  // is then walked once and compared record by record.
  Drawing& d = fresh();
  AdEntHeader h;
  AdEntData e;
  // One entry per entity except SEQEND, whose content depends on an address and is checked
  // separately in the walk below.
  std::vector<std::vector<uint8_t>> want;

  // Resets both structures to defaults, which the expected records rely on: the TEXT after the red
  // circle must carry no colour, and the POLYLINE after the arc no thickness.
  ad_init_entity(dwg_, AD_ENT_LINE, &h, &e);
  e.line.pt0[0] = 1; e.line.pt0[1] = 2; e.line.pt0[2] = 3;
  e.line.pt1[0] = 4; e.line.pt1[1] = 5; e.line.pt1[2] = 6;
  add(model(), h, e);
  // A LINE keeps z inside its two points, so nothing goes into the common part and the flags stay
  // 0.
  want.push_back(record(1, 0, 0, Bytes().pt(1, 2, 3).pt(4, 5, 6)));

  // An OCS entity with z: the elevation goes in the common part (flags 0x04).
  ad_init_entity(dwg_, AD_ENT_CIRCLE, &h, &e);
  e.circle.pt0[0] = 10; e.circle.pt0[1] = 20; e.circle.pt0[2] = 7.5;
  e.circle.radius = 2;
  // A colour other than the default sets flag 0x01 and adds one byte ahead of the elevation.
  h.color = 1;
  add(model(), h, e);
  want.push_back(record(3, 0x01 | 0x04, 0, Bytes().pt(10, 20).f64(2), Bytes().u8(1).f64(7.5)));

  // TEXT with a rotation and a width: options 0x01 and 0x02.
  ad_init_entity(dwg_, AD_ENT_TEXT, &h, &e);
  e.text.pt0[0] = 1; e.text.pt0[1] = 1;
  e.text.height = 0.25;
  e.text.rotang = 0.5;
  e.text.widthfactor = 0.8;
  ad_strcpy(e.text.text, "Hi");
  add(model(), h, e);
  // The optional fields come after the fixed ones, in the order of their option bits: rotation,
  // then width factor.
  want.push_back(record(7, 0, 0x03, Bytes().pt(1, 1).f64(0.25).str("Hi").f64(0.5).f64(0.8)));

  // ARC with a thickness and a reversed extrusion.
  ad_init_entity(dwg_, AD_ENT_ARC, &h, &e);
  e.arc.radius = 3;
  e.arc.stang = 0.25;
  e.arc.endang = 1.5;
  h.thickness = 2;
  h.extrusion[2] = -1;
  add(model(), h, e);
  // Thickness is a common field with flag 0x08, while the extrusion belongs to the body, announced
  // by options 0x01 and written last.
  want.push_back(record(8, 0x08, 0x01, Bytes().pt(0, 0).f64(3).f64(0.25).f64(1.5).pt(0, 0, -1),
                        Bytes().f64(2)));

  // A closed 3D polyline, one vertex, the SEQEND pointing back at the POLYLINE.
  ad_init_entity(dwg_, AD_ENT_POLYLINE, &h, &e);
  // 9 is 1 for closed plus 8 for a 3D polyline.
  e.pline.flags = 9;
  add(model(), h, e);
  // Options 0x01 announces the byte with the polyline's flags.
  want.push_back(record(19, 0x80, 0x01, Bytes().u8(9)));
  ad_init_entity(dwg_, AD_ENT_VERTEX, &h, &e);
  e.vertex.pt0[0] = 1; e.vertex.pt0[1] = 2; e.vertex.pt0[2] = 3;
  e.vertex.flags = 32;
  add(model(), h, e);
  // As with the circle, the vertex's z moves to the common part under flag 0x04 and leaves a 2D
  // point in the body; options 0x08 announces the vertex flags.
  want.push_back(record(20, 0x04, 0x08, Bytes().pt(1, 2).u8(32), Bytes().f64(3)));
  // Nothing is pushed to want here, so the DIMENSION that follows gets index 6.
  ad_init_entity(dwg_, AD_ENT_SEQEND, &h, &e);
  add(model(), h, e);

  // An aligned DIMENSION (kind 1) naming no block: block index -1.
  ad_init_entity(dwg_, AD_ENT_DIMENSION, &h, &e);
  // Three optional fields follow from this kind: the type byte and the two points defpt2 and
  // defpt3, matching the three option bits in the expected record.
  e.dim.dimtype = 1;
  e.dim.defpt[0] = 5;
  e.dim.textmidpt[0] = 2; e.dim.textmidpt[1] = 3;
  e.dim.defpt2[0] = 1;
  e.dim.defpt3[1] = 1;
  add(model(), h, e);
  want.push_back(record(23, 0, 0x02 | 0x08 | 0x10,
                        Bytes().u16(0xFFFF).pt(5, 0, 0).pt(2, 3).u8(1).pt(1, 0, 0).pt(0, 1, 0)));

  std::vector<uint8_t> f = write_bytes(d);
  // The running address in the file, moved on by the expected sizes, so a record of the wrong
  // length also spoils the comparison of the next.
  size_t at = rl(f, 0x14);
  for (size_t i = 0; i < want.size(); ++i) {
    // Entries 0 to 5 are LINE, CIRCLE, TEXT, ARC, POLYLINE and VERTEX. The SEQEND lies between the
    // VERTEX and entry 6, so it is checked and stepped over before the DIMENSION is compared.
    if (i == 6) {
      // SEQEND: its RL is the absolute address of the POLYLINE.
      const size_t poly = at - want[4].size() - want[5].size();
      // Type 17 is SEQEND. Its address follows the eight-byte head, at offset 8.
      EXPECT_EQ(f[at], 17);
      EXPECT_EQ(rl(f, at + 8), poly);
      at += rs(f, at + 2);
    }
    // Checked before the slice is taken, so that its end iterator cannot lie past the file.
    ASSERT_LE(at + want[i].size(), f.size());
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + at, f.begin() + at + want[i].size()), want[i]) << "record " << i;
    at += want[i].size();
  }
  // The walk must finish exactly at the section end stored in the header, with no bytes left
  // between.
  EXPECT_EQ(at, rl(f, 0x18));
}

TEST_F(R12, HandlesAreWrittenMostSignificantFirst) {
  Drawing& d = fresh();
  AdEntHeader h;
  AdEntData e;
  ad_init_entity(dwg_, AD_ENT_POINT, &h, &e);
  // Needs two bytes, so a wrong byte order would show. The common part then holds a count of 2
  // followed by 1A 2B, unlike the format's other integers, which have the low byte first.
  h.handle = 0x1A2B;
  add(model(), h, e);
  std::vector<uint8_t> f = write_bytes(d, true);
  EXPECT_EQ(rs(f, 0x4EC), 1);   // $HANDLING
  std::vector<uint8_t> r = first_record(f);
  // Flags 0x04 on a POINT: the point lies in z = 0 and goes without its z.
  EXPECT_EQ(r, record(2, 0x20 | 0x04, 0, Bytes().pt(0, 0), Bytes().u8(2).u8(0x1A).u8(0x2B)));
  // The seed lies above every handle.
  uint64_t seed = 0;
  // The seed's eight bytes are also stored with the most significant first, so each byte shifts
  // the earlier ones up.
  for (int i = 0; i < 8; ++i) seed = (seed << 8) | f[0x4EE + i];
  EXPECT_GT(seed, 0x1A2Bu);
}

// ---------------------------------------------------------------- samples

struct SampleCase {
  const char* file;
  int16_t version;
  // Expected counts by type name: one map for model space, the other for the contents of all other
  // blocks except paper space.
  std::map<std::string, int> model, blocks;
};

TEST(R12Samples, ReadWithTheCountsOfTheirDxf) {
  const SampleCase cases[] = {
    {"libredwg_r10_entities.dwg", AD_VER_R10,
     {{"3DFACE", 1}, {"3DLINE", 1}, {"ARC", 1}, {"ATTDEF", 1}, {"CIRCLE", 1}, {"DIMENSION", 1},
      {"INSERT", 2}, {"LINE", 1}, {"POINT", 1}, {"POLYLINE", 2}, {"SHAPE", 1}, {"SOLID", 1},
      {"TEXT", 1}, {"TRACE", 1}},
     {{"ATTDEF", 1}, {"LINE", 5}, {"POINT", 3}, {"SOLID", 2}}},
    {"libredwg_r11_entities-2d.dwg", AD_VER_R12,
     {{"ARC", 1}, {"ATTDEF", 1}, {"CIRCLE", 1}, {"DIMENSION", 1}, {"INSERT", 2}, {"LINE", 1},
      {"POINT", 1}, {"POLYLINE", 1}, {"SHAPE", 1}, {"SOLID", 1}, {"TEXT", 1}, {"TRACE", 1}},
     {{"ATTDEF", 1}, {"LINE", 4}, {"POINT", 3}, {"SOLID", 2}}},
    {"ac1009_aligned_DIM1.DWG", AD_VER_R12,
     {{"DIMENSION", 1}},
     {{"LINE", 4}, {"POINT", 3}, {"SOLID", 2}, {"TEXT", 1}}},
  };
  for (const SampleCase& c : cases) {
    std::vector<uint8_t> f = load(sample(c.file));
    ASSERT_FALSE(f.empty()) << c.file;
    EXPECT_TRUE(dwg_r12_probe(f.data(), f.size()));
    bool ok = false;
    auto d = read_bytes(f, &ok);
    ASSERT_TRUE(ok) << c.file;
    EXPECT_EQ(d->version, c.version) << c.file;
    // The message reads the first note only when the check has failed, and then there is one.
    EXPECT_TRUE(d->notes.empty()) << c.file << ": " << d->notes.front().text;
    EXPECT_EQ(counts(*d, d->model_space), c.model) << c.file;
    EXPECT_EQ(block_counts(*d), c.blocks) << c.file;
    EXPECT_STREQ(d->header.clayer, "0");
    // Every entity has a handle of its own.
    std::set<AdHandle> seen;
    // insert() reports false for a value already in the set, so a handle used twice fails here.
    for (uint32_t i = 0; i < d->off.size(); ++i) EXPECT_TRUE(seen.insert(adk::entity_handle(*d, i)).second);

    // Written again and read back: the same entities, value for value.
    std::vector<uint8_t> again = write_bytes(*d, true);
    auto d2 = read_bytes(again, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(d2->notes.empty()) << c.file << ": " << d2->notes.front().text;
    // Blocks are paired by name, since the second drawing may keep them at other indexes.
    for (uint32_t b = 0; b < d->blocklists.size(); ++b) {
      int32_t k = adk::find_table_name(*d2, AD_TAB_BLOCK, d->tables[AD_TAB_BLOCK][b].block.name);
      ASSERT_GE(k, 0) << d->tables[AD_TAB_BLOCK][b].block.name;
      // The texts name layers, line types and blocks instead of giving their handles, so the
      // comparison does not depend on equal handles in the two drawings.
      EXPECT_EQ(describe_list(*d, b), describe_list(*d2, static_cast<uint32_t>(k))) << c.file;
    }
  }
}

TEST(R12Samples, SampleEntitiesHoldTheirValues) {
  auto d = read_bytes(load(sample("ac1009_aligned_DIM1.DWG")));
  const auto& ms = d->blocklists[d->model_space]->ents;
  ASSERT_EQ(ms.size(), 1u);
  AdEntHeader h;
  AdEntData e;
  adk::get_entity(*d, ms[0], &h, &e);
  // The low three bits hold the kind and the higher ones are flags, so a stored 129 still gives 1.
  EXPECT_EQ(e.dim.dimtype & 7, 1);               // aligned
  // Dimension pictures live in anonymous blocks whose names begin with *D, followed by a number.
  EXPECT_EQ(ref_name(*d, AD_TAB_BLOCK, e.dim.block).substr(0, 2), "*D");
  EXPECT_EQ(ref_name(*d, AD_TAB_LAYER, h.layer), "0");
}

// ---------------------------------------------------------------- round trips

TEST_F(R12, RoundTripKeepsEveryValue) {
  Drawing& d = fresh();
  AdEntHeader h;
  AdEntData e;
  AdTableEntry lt;
  kit_dashed_ltype(lt);
  // The line type goes in first, because the layer and the line below refer to it by the handle in
  // lt.
  ASSERT_EQ(ad_table_add(dwg_, AD_TAB_LTYPE, &lt), 1);
  AdTableEntry la;
  ad_table_clear_entry(&la);
  ad_strcpy(la.layer.name, "WALLS");
  // The sign carries the on/off state and the magnitude the colour, so both have to survive in the
  // one number.
  la.layer.color = -3;          // off
  la.layer.ltype = lt.handle;
  ASSERT_EQ(ad_table_add(dwg_, AD_TAB_LAYER, &la), 1);

  AdTableEntry b;
  ad_table_clear_entry(&b);
  ad_strcpy(b.block.name, "PIN");
  ASSERT_EQ(ad_add_block(dwg_, &b), 1);
  AdList* bl = ad_block_list(dwg_, b.handle);
  // A block's list opens with a BLOCK entity and closes with an ENDBLK; the circle between them is
  // the content.
  ad_init_entity(dwg_, AD_ENT_BLOCK, &h, &e);
  ad_strcpy(e.block.name, "PIN");
  e.block.base[0] = 1;
  add(bl, h, e);
  ad_init_entity(dwg_, AD_ENT_CIRCLE, &h, &e);
  e.circle.radius = 0.5;
  add(bl, h, e);
  ad_init_entity(dwg_, AD_ENT_ENDBLK, &h, &e);
  add(bl, h, e);

  ad_init_entity(dwg_, AD_ENT_LINE, &h, &e);
  h.layer = la.handle;
  h.ltype = lt.handle;
  h.color = 5;
  // An extreme exponent and a z on one end only: neither rounding nor a shared elevation for both
  // ends would pass the comparison.
  e.line.pt1[0] = 1e-300;
  e.line.pt1[2] = -7.25;
  add(model(), h, e);
  ad_init_entity(dwg_, AD_ENT_INSERT, &h, &e);
  e.insert.block = b.handle;
  e.insert.pt0[0] = 3; e.insert.pt0[2] = 1.5;
  e.insert.xscale = 2; e.insert.zscale = -1; e.insert.rotang = 0.125;
  e.insert.numcols = 3; e.insert.colspacing = 4;
  // BYBLOCK has a different kind of index from ordinary line types in the file, and is compared by
  // name after reading.
  h.ltype = ad_ltype_byblock(dwg_);
  add(model(), h, e);
  ad_init_entity(dwg_, AD_ENT_TEXT, &h, &e);
  ad_strcpy(e.text.text, std::string(300, 'x').c_str());   // cut at 255 by the model
  e.text.justh = 2; e.text.justv = 3;
  e.text.pt1[0] = 9; e.text.pt1[1] = 8;
  e.text.oblique = 0.1;
  add(model(), h, e);
  ad_init_entity(dwg_, AD_ENT_FACE3D, &h, &e);
  e.face.pt2[2] = 4;
  e.face.edgeflags = 5;
  add(model(), h, e);
  // Covers the seven dimension kinds. Bit 128 is set on top of each, so kind 3 is stored as 131
  // and both the kind and the flag must come back.
  for (int kind = 0; kind < 7; ++kind) {
    ad_init_entity(dwg_, AD_ENT_DIMENSION, &h, &e);
    e.dim.dimtype = static_cast<int16_t>(kind | 128);
    e.dim.block = b.handle;
    // A different x for each kind, which makes dimensions read in the wrong order visible.
    e.dim.defpt[0] = kind;
    // Only what every kind stores; the kinds' own points are checked below.
    e.dim.textmidpt[0] = 1; e.dim.textmidpt[1] = 2; e.dim.clonept[0] = 5;
    e.dim.textrot = 0.25;
    ad_strcpy(e.dim.text, "<>");
    add(model(), h, e);
  }
  // Paper space keeps its entities apart.
  AdList* ps = ad_block_list(dwg_, ad_paper_space(dwg_));
  ad_init_entity(dwg_, AD_ENT_POINT, &h, &e);
  e.point.pt0[0] = 42;
  add(ps, h, e);

  std::vector<uint8_t> f = write_bytes(d, true);
  bool ok = false;
  auto d2 = read_bytes(f, &ok);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(d2->notes.empty()) << d2->notes.front().text;
  // Compares model space, paper space and the user's block, each looked up by name in the drawing
  // read back.
  for (uint32_t blk : {d.model_space, d.paper_space, static_cast<uint32_t>(adk::find_table_name(d, AD_TAB_BLOCK, "PIN"))}) {
    int32_t k = adk::find_table_name(*d2, AD_TAB_BLOCK, d.tables[AD_TAB_BLOCK][blk].block.name);
    ASSERT_GE(k, 0);
    std::vector<std::string> a = describe_list(d, blk), r = describe_list(*d2, static_cast<uint32_t>(k));
    EXPECT_EQ(a, r);
    // Stops the test on a length mismatch, because the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(a.size(), r.size());
    // Handles survive.
    for (size_t i = 0; i < a.size(); ++i)
      EXPECT_EQ(adk::entity_handle(d, d.blocklists[blk]->ents[i]),
                adk::entity_handle(*d2, d2->blocklists[k]->ents[i]));
  }
  // Line type and layer records.
  int32_t k = adk::find_table_name(*d2, AD_TAB_LTYPE, "DASHED");
  ASSERT_GE(k, 0);
  const AdLtypeEntry& l2 = d2->tables[AD_TAB_LTYPE][k].ltype;
  EXPECT_STREQ(l2.descr, "__ __");
  EXPECT_EQ(l2.numdashes, 2);
  // A negative dash length is a gap, so the sign matters as much as the number.
  EXPECT_EQ(l2.dashlength[1], -0.25);
  k = adk::find_table_name(*d2, AD_TAB_LAYER, "WALLS");
  ASSERT_GE(k, 0);
  EXPECT_EQ(d2->tables[AD_TAB_LAYER][k].layer.color, -3);
  EXPECT_EQ(ref_name(*d2, AD_TAB_LTYPE, d2->tables[AD_TAB_LAYER][k].layer.ltype), "DASHED");

  // A second round gives the same bytes but for the handle seed and its CRCs.
  std::vector<uint8_t> f2 = write_bytes(*d2, true);
  // A record dropped or added in the second round would change the length.
  ASSERT_EQ(f.size(), f2.size());
}

TEST_F(R12, DimensionKindsKeepTheFieldsOfTheirLayout) {
  // Each kind stores its own points (linear: 13 14 and rotation; radius: 15 and leader; ...).
  struct Case { int kind; bool p13, p15, p16, leader, rot; };
  // The columns follow the struct: p13 stands for defpt2, p15 for defpt4, p16 for arcdefpt, then
  // leaderlen and dimrotang.
  const Case cases[] = {
    {0, true, false, false, false, true}, {1, true, false, false, false, true},
    {2, true, true, true, false, false}, {3, false, true, false, true, false},
    {4, false, true, false, true, false}, {5, true, true, true, false, false},
    {6, true, false, false, false, false},
  };
  Drawing& d = fresh();
  AdEntHeader h;
  AdEntData e;
  for (const Case& c : cases) {
    ad_init_entity(dwg_, AD_ENT_DIMENSION, &h, &e);
    e.dim.dimtype = static_cast<int16_t>(c.kind);
    // The five fields are set on each kind, whether that kind stores them or not, so that the
    // check can tell a kept value from a dropped one.
    e.dim.defpt2[0] = 1; e.dim.defpt4[1] = 2; e.dim.arcdefpt[0] = 3;
    e.dim.leaderlen = 4; e.dim.dimrotang = 5;
    add(model(), h, e);
  }
  auto d2 = read_bytes(write_bytes(d));
  const auto& ms = d2->blocklists[d2->model_space]->ents;
  ASSERT_EQ(ms.size(), 7u);
  // Entities come back in the order added, so index i picks the matching row. Kind 3 must return
  // defpt4 y = 2 and leaderlen = 4, with 0 in defpt2, arcdefpt and dimrotang.
  for (size_t i = 0; i < 7; ++i) {
    adk::get_entity(*d2, ms[i], &h, &e);
    const Case& c = cases[i];
    EXPECT_EQ(e.dim.dimtype, c.kind);
    EXPECT_EQ(e.dim.defpt2[0], c.p13 ? 1 : 0) << c.kind;
    EXPECT_EQ(e.dim.defpt4[1], c.p15 ? 2 : 0) << c.kind;
    EXPECT_EQ(e.dim.arcdefpt[0], c.p16 ? 3 : 0) << c.kind;
    EXPECT_EQ(e.dim.leaderlen, c.leader ? 4 : 0) << c.kind;
    EXPECT_EQ(e.dim.dimrotang, c.rot ? 5 : 0) << c.kind;
  }
}

TEST_F(R12, SplineIsNotWrittenToRelease12) {
  Drawing& d = fresh();
  AdEntHeader h;
  AdEntData e;
  ad_init_entity(dwg_, AD_ENT_SPLINE, &h, &e);
  add(model(), h, e);
  ad_init_entity(dwg_, AD_ENT_LINE, &h, &e);
  add(model(), h, e);
  DwgR12WriteStats st;
  auto d2 = read_bytes(write_bytes(d, false, &st));
  // The entity without a release 12 record is counted instead of failing the save, and the LINE
  // after it is still written.
  EXPECT_EQ(st.skipped, 1u);
  EXPECT_EQ(st.entities, 1u);
  EXPECT_EQ(counts(*d2, d2->model_space), (std::map<std::string, int>{{"LINE", 1}}));
}

TEST_F(R12, SavedThroughTheToolkitAndOpenedAgain) {
  fresh();
  AdEntHeader h;
  AdEntData e;
  ad_init_entity(dwg_, AD_ENT_LINE, &h, &e);
  e.line.pt1[0] = 2;
  add(model(), h, e);
  const std::string path = scratch("r12_saved.dwg");
  // Goes through the public save and open calls and a real file, where most other tests use the
  // in-memory reader and writer.
  ASSERT_EQ(ad_save(dwg_, path.c_str(), AD_FILE_DWG, AD_VER_R12, 0, 6, 1, 1), 1) << ad_error_text();
  AdDwg back = ad_open(path.c_str(), 0);
  ASSERT_NE(back, 0) << ad_error_text();
  EXPECT_EQ(count_entities(back, ad_model_space(back)), (std::map<std::string, int>{{"LINE", 1}}));
  std::remove(path.c_str());
}

// ---------------------------------------------------------------- damaged files

TEST_F(R12, DamagedEntityRecordIsAnAuditLineAndSkipped) {
  Drawing& d = fresh();
  AdEntHeader h;
  AdEntData e;
  for (int i = 0; i < 3; ++i) {
    ad_init_entity(dwg_, AD_ENT_LINE, &h, &e);
    e.line.pt0[0] = i;
    add(model(), h, e);
  }
  std::vector<uint8_t> f = write_bytes(d);
  // The second record starts where the first one's size ends.
  const size_t second = rl(f, 0x14) + rs(f, rl(f, 0x14) + 2);
  f[second + 10] ^= 0x55;   // inside the start point: the CRC no longer matches
  auto d2 = read_bytes(f);
  ASSERT_EQ(d2->blocklists[d2->model_space]->ents.size(), 2u);
  AdEntData e2;
  adk::get_entity(*d2, d2->blocklists[d2->model_space]->ents[1], &h, &e2);
  // The entity at index 1 is the third line, x = 2. The damaged record's size is still good, so
  // the reader steps over it and finds the next.
  EXPECT_EQ(e2.line.pt0[0], 2);
  ASSERT_FALSE(d2->notes.empty());
  EXPECT_NE(d2->notes[0].text.find("CRC"), std::string::npos);
}

TEST_F(R12, BadCountsAndAddressesGiveNotesNotCrashes) {
  Drawing& d = fresh();
  AdEntHeader h;
  AdEntData e;
  ad_init_entity(dwg_, AD_ENT_LINE, &h, &e);
  add(model(), h, e);
  const std::vector<uint8_t> good = write_bytes(d);
  // A place in the file, a value written there in the given number of bytes, and a description for
  // failure messages.
  struct Patch { size_t at; uint32_t value; int bytes; const char* what; };
  // 0x36 is the LAYER locator with its count at +2 and its address at +6; 0x18 and 0x1C are the
  // entity end and the block section start.
  const Patch patches[] = {
    {0x36 + 2, 0x7FFF, 2, "layer count beyond the file"},
    {0x36 + 2, 0x8000, 2, "negative layer count"},
    {0x36, 3, 2, "layer record size too small"},
    {0x36 + 6, 0xFFFFFFF0u, 4, "layer address beyond the file"},
    {0x18, 0xFFFFFFF0u, 4, "entity end beyond the file"},
    {0x1C, 0xFFFFFFF0u, 4, "block section beyond the file"},
    {0x4EE, 0xFF, 1, "handle seed out of range"},
  };
  for (const Patch& p : patches) {
    // Each patch starts from the undamaged bytes, so the faults do not add up.
    std::vector<uint8_t> f = good;
    for (int i = 0; i < p.bytes; ++i) f[p.at + i] = static_cast<uint8_t>(p.value >> (8 * i));
    bool ok = false;
    auto d2 = read_bytes(f, &ok);
    // Such damage does not make the read fail: it reports success, and the notes say what was
    // wrong.
    EXPECT_TRUE(ok) << p.what;
    EXPECT_FALSE(d2->notes.empty()) << p.what;
  }
  // An entity size running past its section stops that section only.
  std::vector<uint8_t> f = good;
  // Sets the first entity's size to 0x7FFF, 32767 bytes, far more than the section holds. With no
  // usable size there is no next record to go to.
  f[rl(f, 0x14) + 2] = 0xFF;
  f[rl(f, 0x14) + 3] = 0x7F;
  auto d2 = read_bytes(f);
  EXPECT_TRUE(d2->blocklists[d2->model_space]->ents.empty());
  EXPECT_FALSE(d2->notes.empty());
}

TEST(R12Damage, EveryTruncationAndScatteredBytesAreSurvived) {
  std::vector<uint8_t> f = load(sample("libredwg_r11_entities-2d.dwg"));
  ASSERT_FALSE(f.empty());
  // A step of 7 puts the cuts inside fields as well as between them. It starts at length 0, an
  // empty buffer.
  for (size_t n = 0; n < f.size(); n += 7) {
    std::vector<uint8_t> cut(f.begin(), f.begin() + n);
    bool ok = true;
    auto d = read_bytes(cut, &ok);
    // Up to the end of the header's CRC the result is fixed: failure. For longer cuts the test
    // asks only that the read returns.
    if (n < 0x6BF) {
      EXPECT_FALSE(ok) << n;   // no complete header: not a drawing
    }
  }
  // A fixed seed gives the same 300 damaged files on each run, so a failure can be repeated.
  uint32_t seed = 12345;
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> g = f;
    for (int k = 0; k < 8; ++k) {
      seed = seed * 1103515245u + 12345u;
      // One number supplies both choices: its upper 24 bits pick the position, its top 8 the new
      // value. Unsigned arithmetic wraps, which the generator relies on.
      g[(seed >> 8) % g.size()] = static_cast<uint8_t>(seed >> 24);
    }
    // The result is dropped on purpose of the loop: a round passes when the read comes back at
    // all.
    read_bytes(g);
  }
}

// A hand-made release 10 file: no sentinels, no CRCs, one-byte line types.
std::vector<uint8_t> r10_file(const std::vector<std::vector<uint8_t>>& ents,
                              const std::vector<std::vector<uint8_t>>& extra) {
  // A zero-filled header leaves the table locators with count 0, so such a file has entities but
  // no table records. The entities start right after it, at 0x512, an address the tests below use
  // directly.
  std::vector<uint8_t> f(0x512, 0);
  std::memcpy(f.data(), "AC1006", 6);
  f[0x0C] = 1;
  f[0x11] = 158;
  auto put32 = [&f](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i)); };
  size_t ent_start = f.size();
  for (const auto& r : ents) f.insert(f.end(), r.begin(), r.end());
  size_t ent_end = f.size();
  // Taken before the extra records are appended, so it equals the entity end and the two sections
  // lie back to back.
  size_t ext_start = f.size();
  for (const auto& r : extra) f.insert(f.end(), r.begin(), r.end());
  put32(0x14, static_cast<uint32_t>(ent_start));
  put32(0x18, static_cast<uint32_t>(ent_end));
  put32(0x1C, static_cast<uint32_t>(ext_start));
  // Only the marker in the top byte is set: the block section is empty.
  put32(0x20, 0x40000000u);
  put32(0x24, static_cast<uint32_t>(ext_start));
  // The extra section's size shares its word with the marker bit 0x80000000.
  put32(0x28, 0x80000000u | static_cast<uint32_t>(f.size() - ext_start));
  return f;
}
// Both ends share the same x, and common can hold the fields that the flags announce.
std::vector<uint8_t> r10_line(double x, unsigned flags = 0, const Bytes& common = Bytes()) {
  Bytes r;
  r.u8(1).u8(flags).u16(0).u16(0).u16(0);
  r.b.insert(r.b.end(), common.b.begin(), common.b.end());
  r.pt(x, 0, 0).pt(x, 1, 0);
  // The size is written last and without a CRC to count: 8 + 48 = 56 for a plain line. Only the
  // low byte is set, so the record must stay below 256 bytes.
  r.b[2] = static_cast<uint8_t>(r.b.size());
  return r.b;
}
// A JUMP is eight bytes: type 18, flags, its size, and the target address where other records have
// layer and options.
std::vector<uint8_t> r10_jump(uint32_t target) {
  Bytes r;
  r.u8(18).u8(0).u16(8).u32(target);
  return r.b;
}
// The start x of each model space entity in reading order. It reads the line data without looking
// at the type, so it suits only drawings made of lines.
std::vector<double> xs(const Drawing& d) {
  std::vector<double> v;
  for (uint32_t ent : d.blocklists[d.model_space]->ents) {
    AdEntHeader h;
    AdEntData e;
    adk::get_entity(d, ent, &h, &e);
    v.push_back(e.line.pt0[0]);
  }
  return v;
}

TEST(R12Release10, JumpsAreFollowedAndLoopsEnd) {
  // A line is 56 bytes and a jump 8, from which the targets below are worked out.
  const size_t line = r10_line(0).size(), jump = 8, start = 0x512;
  // Entity section: 1, JUMP to extra, 2 (replaced), 3; extra: 9, JUMP back to 3.
  std::vector<uint8_t> f = r10_file(
      {r10_line(1), r10_jump(0x80000000u), r10_line(2), r10_line(3)},
      {r10_line(9), r10_jump(static_cast<uint32_t>(start + line + jump + line))});
  // Target 0x80000000 means offset 0 of the extra section, so 9 is read after 1. The jump back
  // goes to 0x512 + 56 + 8 + 56 = 0x58A, the line with x = 3, and the line with x = 2 is never
  // reached.
  auto d = read_bytes(f);
  EXPECT_EQ(xs(*d), (std::vector<double>{1, 9, 3}));
  // A JUMP to itself: read once, then passed over.
  std::vector<uint8_t> g = r10_file({r10_line(1), r10_jump(static_cast<uint32_t>(start + line)), r10_line(2)}, {});
  // The jump at 0x512 + 56 = 0x54A names its own address. Reading goes on with the record after
  // it, and a note tells of the loop.
  auto d2 = read_bytes(g);
  EXPECT_EQ(xs(*d2), (std::vector<double>{1, 2}));
  EXPECT_FALSE(d2->notes.empty());
  // Extra records no jump reaches come last, and their jump back reads nothing twice.
  auto d3 = read_bytes(r10_file({r10_line(1), r10_line(2)}, {r10_line(9), r10_jump(static_cast<uint32_t>(start))}));
  EXPECT_EQ(xs(*d3), (std::vector<double>{1, 2, 9}));
}

TEST(R12Release10, DeletedEntitiesAndOneByteLineTypes) {
  std::vector<uint8_t> deleted = r10_line(5);
  // The type byte turns from 0x01 into 0x81; the record keeps its size, so the reader can still
  // step over it.
  deleted[0] |= 0x80;
  // Flags 0x02: line type RC 255 is BYBLOCK; flags 0x04 on a LINE: two-dimensional points.
  Bytes flat;
  flat.u8(1).u8(0x02 | 0x04).u16(0).u16(0).u16(0).u8(255).pt(7, 8).pt(9, 10);
  // 8 bytes of head, 1 of line type and 32 for two 2D points: 41.
  flat.b[2] = static_cast<uint8_t>(flat.b.size());
  auto d = read_bytes(r10_file({r10_line(1), deleted, flat.b}, {}));
  ASSERT_EQ(xs(*d), (std::vector<double>{1, 7}));
  AdEntHeader h;
  AdEntData e;
  adk::get_entity(*d, d->blocklists[d->model_space]->ents[1], &h, &e);
  EXPECT_EQ(h.ltype, d->byblock);
  EXPECT_EQ(e.line.pt1[0], 9);
  EXPECT_EQ(e.line.pt1[1], 10);
  // A two-dimensional line has no z in its record and comes back with 0.
  EXPECT_EQ(e.line.pt1[2], 0);
  EXPECT_EQ(d->version, AD_VER_R10);
}

TEST(R12Probe, TakesOnlyReleases10To12) {
  const char* heads[] = {"AC1006", "AC1009", "AC1012", "AC1004", "AC10"};
  const bool want[] = {true, true, false, false, false};
  // The length passed is that of the text alone, so "AC10" also tests a buffer shorter than the
  // six-byte version mark.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(dwg_r12_probe(reinterpret_cast<const unsigned char*>(heads[i]), std::strlen(heads[i])), want[i]);
}

TEST_F(R12, AHandleUsedTwiceIsMadeNew) {
  Drawing& d = fresh();
  AdEntHeader h;
  AdEntData e;
  // Both handles fit in one byte, so the two records have the same layout and only that byte has
  // to be changed.
  for (AdHandle hd : {0x30, 0x31}) {
    ad_init_entity(dwg_, AD_ENT_POINT, &h, &e);
    h.handle = hd;
    add(model(), h, e);
  }
  std::vector<uint8_t> f = write_bytes(d, true);
  // The second record's one handle byte (after type, flags, size, layer, options, count).
  const size_t second = rl(f, 0x14) + rs(f, rl(f, 0x14) + 2);
  // 8 bytes of head and one count byte come before the handle, hence offset 9.
  ASSERT_EQ(f[second + 9], 0x31);
  f[second + 9] = 0x30;
  const size_t size = rs(f, second + 2);
  // The CRC is made to fit the changed byte; otherwise the record would be dropped for its
  // checksum and the doubled handle never seen.
  const uint16_t c = crc_bitwise(&f[second], size - 2);
  f[second + size - 2] = static_cast<uint8_t>(c);
  f[second + size - 1] = static_cast<uint8_t>(c >> 8);
  auto d2 = read_bytes(f);
  const auto& ms = d2->blocklists[d2->model_space]->ents;
  ASSERT_EQ(ms.size(), 2u);
  // The first user of the handle keeps it; the second gets a new one that is neither 0x30 nor 0.
  EXPECT_EQ(adk::entity_handle(*d2, ms[0]), 0x30u);
  EXPECT_NE(adk::entity_handle(*d2, ms[1]), 0x30u);
  EXPECT_NE(adk::entity_handle(*d2, ms[1]), 0u);
  EXPECT_FALSE(d2->notes.empty());
}

TEST_F(R12, HeaderVariablesRoundTrip) {
  Drawing& d = fresh();
  // A reference into the drawing, so the assignments change what is written.
  AdHeader& hd = d.header;
  hd.lunits = 4;
  hd.luprec = 2;
  hd.ltscale = 2.5;
  hd.textsize = 3.5;
  hd.insbase[0] = 1; hd.insbase[2] = 3;
  hd.limmax[0] = 594; hd.limmax[1] = 420;
  // A day number with a fraction. The file keeps it as two integers: day 2460000 and 0.5 *
  // 86400000 = 43200000 milliseconds.
  hd.tdcreate = 2460000.5;
  ad_strcpy(hd.menu, "a_menu_name_longer_than_fifteen");
  ad_strcpy(hd.clayer, "0");
  ad_strcpy(hd.celtype, "BYBLOCK");
  std::vector<uint8_t> f = write_bytes(d);
  auto d2 = read_bytes(f);
  const AdHeader& h2 = d2->header;
  EXPECT_EQ(h2.lunits, 4);
  EXPECT_EQ(h2.luprec, 2);
  EXPECT_EQ(h2.ltscale, 2.5);
  EXPECT_EQ(h2.textsize, 3.5);
  EXPECT_EQ(h2.insbase[2], 3);
  EXPECT_EQ(h2.limmax[0], 594);
  EXPECT_EQ(h2.tdcreate, 2460000.5);
  EXPECT_STREQ(h2.menu, "a_menu_name_longer_than_fifteen");
  EXPECT_STREQ(h2.celtype, "BYBLOCK");
  EXPECT_STREQ(h2.acadver, "AC1009");
  // Fixed places, by hand: $LUNITS at 0x164, $LTSCALE at 0x132, $CELTYPE 32766 at 0x31D.
  EXPECT_EQ(rs(f, 0x164), 4);
  double lts;
  // Copied out because 0x132 is not a multiple of eight, so the double does not lie aligned in the
  // buffer.
  std::memcpy(&lts, &f[0x132], 8);
  EXPECT_EQ(lts, 2.5);
  EXPECT_EQ(rs(f, 0x31D), 32766);
  EXPECT_EQ(rl(f, 0x31F), 2460000u);
  EXPECT_EQ(rl(f, 0x323), 43200000u);   // half a day in milliseconds
}

TEST_F(R12, SamplesAuditCleanAndDamageShowsAsAuditLines) {
  for (const char* name : {"libredwg_r10_entities.dwg", "libredwg_r11_entities-2d.dwg", "ac1009_aligned_DIM1.DWG"}) {
    AdDwg d = ad_open(sample(name).c_str(), 0);
    ASSERT_NE(d, 0) << ad_error_text();
    // The collected lines are shared between audits and have to be emptied before each one.
    AuditLines::lines().clear();
    EXPECT_EQ(ad_audit(d, 0, 1, AuditLines::collect), 0) << name << ": " << AuditLines::lines().front();
    ad_close(d);
  }
  // A copy with one entity's CRC broken: the audit names it.
  std::vector<uint8_t> f = load(sample("libredwg_r11_entities-2d.dwg"));
  f[rl(f, 0x14) + 8] ^= 0xFF;
  const std::string path = scratch("r12_damaged.dwg");
  {
    // The inner scope closes the stream, so the bytes are on disk before ad_open reads them.
    std::ofstream o(path, std::ios::binary);
    o.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
  }
  AdDwg d = ad_open(path.c_str(), 0);
  ASSERT_NE(d, 0) << ad_error_text();
  AuditLines::lines().clear();
  EXPECT_GE(ad_audit(d, 0, 1, AuditLines::collect), 1);
  ASSERT_FALSE(AuditLines::lines().empty());
  EXPECT_NE(AuditLines::lines().front().find("CRC"), std::string::npos) << AuditLines::lines().front();
  ad_close(d);
  std::remove(path.c_str());
}

TEST_F(R12, FailedSaveLeavesNoFile) {
  fresh();
  const std::string path = scratch("no_such_dir/r12.dwg");
  // The directory in the path does not exist, so the file cannot be created and the save must
  // return 0.
  EXPECT_EQ(ad_save(dwg_, path.c_str(), AD_FILE_DWG, AD_VER_R12, 0, 6, 1, 1), 0);
  EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
}

TEST_F(R12, FileStreamedToDiskEqualsTheBytesInMemory) {
  // Large enough that the writer hands bytes to the file before it patches the header.
  Drawing& d = fresh();
  AdEntHeader h;
  AdEntData e;
  AdTableEntry b;
  ad_table_clear_entry(&b);
  ad_strcpy(b.block.name, "B");
  ASSERT_EQ(ad_add_block(dwg_, &b), 1);
  AdList* bl = ad_block_list(dwg_, b.handle);
  ad_init_entity(dwg_, AD_ENT_POINT, &h, &e);
  add(bl, h, e);
  for (int i = 0; i < 60000; ++i) {   // half in the block: its record is on disk when patched
    ad_init_entity(dwg_, AD_ENT_LINE, &h, &e);
    e.line.pt1[0] = i;
    // Odd numbers go to the block and even ones to model space, which gives both sections 30000
    // lines.
    add(i % 2 ? bl : model(), h, e);
  }
  const std::vector<uint8_t> mem = write_bytes(d, true);
  // Head and points alone take 56 bytes a line, 3360000 in all, above the 2097152 asked for here.
  ASSERT_GT(mem.size(), size_t(2) << 20);
  const std::string path = scratch("r12_streamed.dwg");
  std::string err;
  AdSaveOptions o{AD_VER_R12, 0, true};
  ASSERT_TRUE(dwg_r12_write(d, path.c_str(), o, &err)) << err;
  // The save to disk and the save to memory must agree in every byte, the header patched at the
  // end included.
  EXPECT_TRUE(load(path) == mem);
  // Opened from the file, read in pieces (records cross the pieces' bounds),
  // it holds what the bytes in memory hold.
  AdDwg opened = ad_open(path.c_str(), 0);
  ASSERT_NE(opened, 0) << ad_error_text();
  const Drawing& piecewise = *adk::drawing(opened);
  auto whole = read_bytes(mem);
  ASSERT_EQ(piecewise.blocklists.size(), whole->blocklists.size());
  for (uint32_t blk = 0; blk < whole->blocklists.size(); ++blk)
    EXPECT_TRUE(describe_list(piecewise, blk) == describe_list(*whole, blk)) << blk;
  EXPECT_EQ(piecewise.notes.size(), whole->notes.size());
  std::remove(path.c_str());
}

TEST(R12Samples, RewrittenRecordsEqualTheOriginalBytes) {
  // Without handles, as the samples are: what the writer makes is what release 12 made.
  for (const char* name : {"ac1009_aligned_DIM1.DWG", "libredwg_r11_entities-2d.dwg"}) {
    std::vector<uint8_t> f = load(sample(name));
    auto d = read_bytes(f);
    std::vector<uint8_t> g = write_bytes(*d, false);
    auto a = section_records(f), b = section_records(g);
    // Equal numbers of live records are needed before they can be compared pairwise; deleted ones
    // were left out of both lists.
    ASSERT_EQ(a.size(), b.size()) << name;
    for (size_t i = 0; i < a.size(); ++i) {
      // SEQEND holds an address and SHAPE a style index the drawing does not keep.
      if (a[i][0] == 17 || a[i][0] == 4) continue;
      EXPECT_EQ(a[i], b[i]) << name << " record " << i << " type " << int(a[i][0]);
    }
    for (size_t loc : {size_t(0x36), size_t(0x40), size_t(0x500)})   // LAYER, STYLE, VPORT
      EXPECT_EQ(table_records(f, loc), table_records(g, loc)) << name << " table " << loc;
  }
}

TEST_F(R12, ViewUcsAndDimstyleRecordsRoundTrip) {
  Drawing& d = fresh();
  AdTableEntry v;
  ad_table_clear_entry(&v);
  ad_strcpy(v.view.name, "TOP");
  v.view.height = 10; v.view.width = 20; v.view.center[0] = 5; v.view.dir[2] = 1;
  v.view.lenslength = 35; v.view.twist = 0.5;
  ASSERT_EQ(ad_table_add(dwg_, AD_TAB_VIEW, &v), 1);
  AdTableEntry u;
  ad_table_clear_entry(&u);
  ad_strcpy(u.ucs.name, "TILT");
  u.ucs.origin[0] = 1; u.ucs.origin[1] = 2; u.ucs.origin[2] = 3;
  // The axes are (1,0,0) and (0,0,1), a plane standing upright, so an exchange of the two would
  // show in the bytes.
  u.ucs.xdir[0] = 1; u.ucs.ydir[2] = 1;
  ASSERT_EQ(ad_table_add(dwg_, AD_TAB_UCS, &u), 1);
  std::vector<uint8_t> f = write_bytes(d);
  // UCS record by hand: origin, x axis, y axis after the name and the field at 33.
  ASSERT_EQ(rs(f, 0x3EF), 109);
  ASSERT_EQ(rs(f, 0x3EF + 2), 1);
  Bytes ucs;
  ucs.u8(0).u8('T').u8('I').u8('L').u8('T');
  // The same 33-byte start as a LAYER record. A 16-bit field, three 3D points and the CRC bring it
  // to 33 + 2 + 72 + 2 = 109.
  ucs.b.resize(33, 0);
  ucs.u16(0xFFFF).pt(1, 2, 3).pt(1, 0, 0).pt(0, 0, 1);
  ucs.u16(crc_bitwise(ucs.b.data(), ucs.b.size()));
  // at(0) throws when the table has no live record, where an index would read out of bounds.
  EXPECT_EQ(table_records(f, 0x3EF).at(0), ucs.b);

  auto d2 = read_bytes(f);
  int32_t k = adk::find_table_name(*d2, AD_TAB_VIEW, "TOP");
  ASSERT_GE(k, 0);
  const AdViewEntry& v2 = d2->tables[AD_TAB_VIEW][k].view;
  EXPECT_EQ(v2.height, 10);
  EXPECT_EQ(v2.width, 20);
  EXPECT_EQ(v2.center[0], 5);
  EXPECT_EQ(v2.lenslength, 35);
  EXPECT_EQ(v2.twist, 0.5);
  k = adk::find_table_name(*d2, AD_TAB_DIMSTYLE, "STANDARD");
  ASSERT_GE(k, 0);
  // STANDARD was not added by the test; it comes with a new drawing, and its values there are the
  // expected ones.
  int32_t k0 = adk::find_table_name(d, AD_TAB_DIMSTYLE, "STANDARD");
  ASSERT_GE(k0, 0);
  const AdDimstyleEntry &s1 = d.tables[AD_TAB_DIMSTYLE][k0].dimstyle, &s2 = d2->tables[AD_TAB_DIMSTYLE][k].dimstyle;
  EXPECT_EQ(s2.dimasz, s1.dimasz);
  EXPECT_EQ(s2.dimtxt, s1.dimtxt);
  EXPECT_EQ(s2.dimgap, s1.dimgap);
  EXPECT_EQ(s2.dimexo, s1.dimexo);
}

// Release 12 records hold 31 bytes of a name: a longer one is cut between two
// characters (never inside a two-byte character or a \U+XXXX escape), and a cut
// that meets a name already there ends in "~N".
TEST_F(R12, LongNamesAreCutBetweenCharacters) {
  std::string greek, escaped, kana;
  for (int i = 0; i < 20; ++i) greek += "\xCE\xB1";            // U+03B1 in UTF-8, 40 bytes
  for (int i = 0; i < 6; ++i) escaped += "\\U+03B1";           // 42 bytes
  for (int i = 0; i < 16; ++i) kana += "\x82\xA0";             // Shift JIS, 32 bytes
  const std::string longa = "Layer-with-a-long-name-number-01-A", longb = "Layer-with-a-long-name-number-01-B";
  // With two-byte characters the 31st byte would be half of the 16th, so 30 are kept. An escape
  // has 7 bytes: four make 28 and a fifth would end at 35. "Short" fits and is not changed.
  const struct { std::string name, written; const char* codepage; } rows[] = {
    {greek, greek.substr(0, 30), "ANSI_1252"},
    {escaped, escaped.substr(0, 28), "ANSI_1252"},
    {kana, kana.substr(0, 30), "ANSI_932"},
    {kana, kana.substr(0, 31), "ANSI_1252"},   // single bytes: 31 of them
    {"Short", "Short", "ANSI_1252"},
  };
  for (const auto& r : rows) {
    Drawing& d = fresh();
    // The code page decides whether 82 A0 is one character or two, so it must be set before the
    // write.
    ad_strcpy(d.header.dwgcodepage, r.codepage);
    AdTableEntry e;
    ad_table_clear_entry(&e);
    ad_strcpy(e.layer.name, r.name.c_str());
    e.layer.color = 3;
    ASSERT_EQ(ad_table_add(dwg_, AD_TAB_LAYER, &e), 1);
    std::vector<uint8_t> f = write_bytes(d);
    const auto recs = table_records(f, 0x36);
    // Record 0 is the layer "0" and record 1 the one added above.
    ASSERT_EQ(recs.size(), 2u);
    // The name field: the bytes written, then zeros to its end.
    std::vector<uint8_t> field(32, 0);
    std::memcpy(field.data(), r.written.data(), r.written.size());
    EXPECT_EQ(std::vector<uint8_t>(recs[1].begin() + 1, recs[1].begin() + 33), field) << r.name;
    auto back = read_bytes(f);
    EXPECT_GE(adk::find_table_name(*back, AD_TAB_LAYER, r.written.c_str()), 0) << r.name;
    // The next turn puts a new drawing in dwg_, so this one is closed first.
    ad_close(dwg_);
  }
  // Two names alike in their first 31 bytes stay two layers, and an entity on
  // each stays on its own.
  Drawing& d = fresh();
  for (const std::string& n : {longa, longb}) {
    AdTableEntry e;
    ad_table_clear_entry(&e);
    ad_strcpy(e.layer.name, n.c_str());
    ASSERT_EQ(ad_table_add(dwg_, AD_TAB_LAYER, &e), 1);
    AdEntHeader h;
    AdEntData x;
    ad_init_entity(dwg_, AD_ENT_POINT, &h, &x);
    h.layer = e.handle;
    add(model(), h, x);
  }
  auto back = read_bytes(write_bytes(d));
  // The first layer keeps the plain cut, "Layer-with-a-long-name-number-0". The second would be
  // the same, so it gives up two more characters for the suffix,
  // "Layer-with-a-long-name-number~1", and is again 31 bytes long.
  const std::string cut = longa.substr(0, 31), cut2 = longa.substr(0, 29) + "~1";
  const int32_t a = adk::find_table_name(*back, AD_TAB_LAYER, cut.c_str());
  const int32_t b = adk::find_table_name(*back, AD_TAB_LAYER, cut2.c_str());
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  const auto& ms = back->blocklists[back->model_space]->ents;
  ASSERT_EQ(ms.size(), 2u);
  AdEntHeader h;
  AdEntData x;
  adk::get_entity(*back, ms[0], &h, &x);
  // Compares handles within the drawing read back: the first point belongs to the plain cut, the
  // second to the one with the suffix.
  EXPECT_EQ(h.layer, back->tables[AD_TAB_LAYER][a].handle);
  adk::get_entity(*back, ms[1], &h, &x);
  EXPECT_EQ(h.layer, back->tables[AD_TAB_LAYER][b].handle);
}

// A polyface face record (VERTEX flags 128) names its corners; its point is
// written away with options bit 0x4000, and a record with the point reads the same.
TEST_F(R12, FaceRecordsGoWithoutTheirPoint) {
  Drawing& d = fresh();
  AdEntHeader h;
  AdEntData e;
  ad_init_entity(dwg_, AD_ENT_POLYLINE, &h, &e);
  // 64 marks a polyface mesh; meshm and meshn then give its 3 vertices and 1 face.
  e.pline.flags = 64;
  e.pline.meshm = 3;
  e.pline.meshn = 1;
  add(model(), h, e);
  for (int i = 0; i < 3; ++i) {
    ad_init_entity(dwg_, AD_ENT_VERTEX, &h, &e);
    // 192 is 128 + 64, a corner point of the mesh, while the face record below has 128 alone.
    e.vertex.flags = 192;
    e.vertex.pt0[0] = i;
    e.vertex.pt0[1] = 2 * i;
    e.vertex.pt0[2] = 1;
    add(model(), h, e);
  }
  ad_init_entity(dwg_, AD_ENT_VERTEX, &h, &e);
  e.vertex.flags = 128;
  e.vertex.face[0] = 1;
  e.vertex.face[1] = 2;
  // Corners are numbered from 1, and a minus sign marks the edge that starts there as invisible.
  // As a 16-bit value -3 is 0xFFFD.
  e.vertex.face[2] = -3;
  add(model(), h, e);
  ad_init_entity(dwg_, AD_ENT_SEQEND, &h, &e);
  add(model(), h, e);
  // In the file the POLYLINE is record 0, the three points are 1 to 3 and the face record is 4.
  std::vector<uint8_t> f = write_bytes(d);
  // Options: 0x4000 no point, 0x08 flags, 0x20/0x40/0x80 three corners.
  EXPECT_EQ(first_record(f, 4), record(20, 0, 0x4000 | 0x08 | 0x20 | 0x40 | 0x80,
                                       Bytes().u8(128).u16(1).u16(2).u16(0xFFFD)));
  // The polyface vertices keep their points.
  EXPECT_EQ(first_record(f, 1), record(20, 0x04, 0x08, Bytes().pt(0, 0).u8(192), Bytes().f64(1)));
  // Release 10 records by hand, one face record with its point, one without.
  auto face = [](bool point) {
    Bytes r;
    r.u8(20).u8(0).u16(0).u16(0).u16((point ? 0 : 0x4000) | 0x08 | 0x20 | 0x40 | 0x80);
    // The point is present when bit 0x4000 is clear, so the option word and this line must use the
    // same condition.
    if (point) r.pt(0, 0);
    r.u8(128).u16(4).u16(5).u16(6);
    r.b[2] = static_cast<uint8_t>(r.b.size());
    return r.b;
  };
  Bytes poly;
  poly.u8(19).u8(0x80).u16(0).u16(0).u16(0x01).u8(64);
  poly.b[2] = static_cast<uint8_t>(poly.b.size());
  Bytes seqend;
  // The address is that of the POLYLINE, the first record after the 0x512-byte header.
  seqend.u8(17).u8(0).u16(0).u16(0).u16(0).u32(0x512);
  seqend.b[2] = static_cast<uint8_t>(seqend.b.size());
  auto d2 = read_bytes(r10_file({poly.b, face(true), face(false), seqend.b}, {}));
  const auto& ms = d2->blocklists[d2->model_space]->ents;
  ASSERT_EQ(ms.size(), 4u);
  // 1 is the face record with its point and 2 the one without; the same corners must come out of
  // both.
  for (int i : {1, 2}) {
    adk::get_entity(*d2, ms[i], &h, &e);
    EXPECT_EQ(e.vertex.flags, 128) << i;
    EXPECT_EQ(e.vertex.face[0], 4) << i;
    EXPECT_EQ(e.vertex.face[2], 6) << i;
  }
}

// A release 12 VIEWPORT carries its view in extended data of "ACAD": the
// string MVIEW and the braced group of view values.
TEST_F(R12, ViewportsCarryTheirViewInExtendedData) {
  Drawing& d = fresh();
  AdEntHeader h;
  AdEntData e;
  ad_init_entity(dwg_, AD_ENT_VIEWPORT, &h, &e);
  e.vport.center[0] = 100;
  e.vport.center[1] = 80;
  e.vport.width = 40;
  e.vport.height = 30;
  e.vport.id = 2;
  // Added to the paper space list directly, because add() is used with model() elsewhere and the
  // record must carry the paper space field.
  ASSERT_EQ(ad_add_entity(dwg_, ad_block_list(dwg_, ad_paper_space(dwg_)), &h, &e), 1);
  std::vector<uint8_t> f = write_bytes(d);
  AdTableEntry acad;
  ASSERT_EQ(ad_table_find(dwg_, AD_TAB_APPID, "ACAD", &acad), 1);
  Bytes x;
  x.u8(1).u16(0);                                   // application: APPID 0, "ACAD"
  // Each item starts with a type byte. For a string, type 0, a length byte comes next, here 5.
  x.u8(0).u8(5);
  for (char c : std::string("MVIEW")) x.u8(static_cast<unsigned char>(c));
  // Type 2 is a brace, with 0 to open and 1 to close; type 70 is followed by a 16-bit number.
  x.u8(2).u8(0).u8(70).u16(16);
  x.u8(10).pt(0, 0, 0).u8(10).pt(0, 0, 1);          // target, direction
  // Type 40 is followed by a double. The entity's height 30 and its centre 100, 80 appear again
  // among these values.
  for (double v : {0.0, 30.0, 100.0, 80.0, 50.0, 0.0, 0.0}) x.u8(40).f64(v);
  for (unsigned v : {0u, 100u, 1u, 3u, 0u, 0u, 0u, 0u}) x.u8(70).u16(v);
  for (double v : {0.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0}) x.u8(40).f64(v);
  // An inner group is opened and closed with nothing in it, then the outer one is closed.
  x.u8(70).u16(0).u8(2).u8(0).u8(2).u8(1).u8(2).u8(1);
  Bytes common;
  // The common part starts with a further byte of flags, brought in by 0x40 in the record's own,
  // and then the length of the extended data, which has to be known before the data is copied in.
  common.u8(0x04 | 0x02).u16(static_cast<unsigned>(x.b.size()));
  common.b.insert(common.b.end(), x.b.begin(), x.b.end());
  common.u16(1);                                    // its paper-space viewport
  EXPECT_EQ(first_record(f), record(24, 0x40, 0, Bytes().pt(100, 80, 0).f64(40).f64(30).u16(2), common));
  auto back = read_bytes(f);
  // The message indexes the notes only after the check has failed, when the list is not empty.
  EXPECT_TRUE(back->notes.empty()) << back->notes[0].text;
  const auto& ps = back->blocklists[back->paper_space]->ents;
  ASSERT_EQ(ps.size(), 1u);
  adk::get_entity(*back, ps[0], &h, &e);
  EXPECT_EQ(e.vport.width, 40);
  EXPECT_EQ(e.vport.id, 2);
}
