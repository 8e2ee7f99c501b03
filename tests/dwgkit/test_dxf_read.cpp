// Reading DXF: each release's peculiarities from small hand-written files, the
// public sample drawings, binary DXF, and damaged input.
#include "kit_fixture.h"

#include <cmath>
#include <set>

namespace {

// M_PI is not part of standard C++, so the value is spelled out. Angles come from the library in
// radians and are compared with fractions of it.
constexpr double kPi = 3.14159265358979323846;

// One step of a list walk kept as a copy, so tests can index entities after the walk has ended. A
// spline's numbers are not in here: the data holds only a list id, which needs the open drawing to
// be read.
struct Entity {
  AdEntHeader h;
  AdEntData e;
};

// Flattens a block's list in list order. Sequence members such as VERTEX, ATTRIB and SEQEND, and
// the BLOCK and ENDBLK of a definition, each take an index of their own. A block without a list
// gives an empty vector, so callers assert the size before they index.
std::vector<Entity> entities(AdDwg d, AdHandle block) {
  std::vector<Entity> v;
  AdList* l = ad_block_list(d, block);
  if (!l) return v;
  // Starts from the first entity, wherever an earlier walk may have stopped.
  ad_start_list(l);
  Entity x;
  while (ad_next_entity(l, &x.h, &x.e)) v.push_back(x);
  return v;
}

// The collected lines live in storage shared by the tests, so they are cleared before the run and
// returned by value. A vector from one call therefore stays as it was when audit is called again.
std::vector<std::string> audit(AdDwg d) {
  AuditLines::lines().clear();
  ad_audit(d, 0, 1, AuditLines::collect);
  return AuditLines::lines();
}

TEST_F(Kit, SamplesReadAsTheFormatMeansThem) {
  const struct { const char* file; const char* version; std::map<std::string, int> model; } rows[] = {
    {"libdxf_all_R10_entities.dxf", "AC1006",
     {{"3DFACE", 1}, {"ARC", 1}, {"CIRCLE", 1}, {"DIMENSION", 3}, {"INSERT", 1}, {"LINE", 1},
      {"POINT", 1}, {"POLYLINE", 1}, {"SOLID", 1}, {"TEXT", 2}, {"TRACE", 1}}},
    {"ezdxf_Leica_Disto_S910.dxf", "AC1009", {{"LINE", 10}, {"POINT", 11}, {"TEXT", 11}}},
    {"ezdxf_bin_dxf_r12.dxf", "AC1009", {{"LINE", 3}}},
    {"ixmilia_t.r12.dxf", "AC1009", {{"LINE", 1}}},
    {"libredwg_r12_Leader.dxf", "AC1009", {{"INSERT", 3}, {"LINE", 1}, {"POLYLINE", 1}}},
    {"ezdxf_small_r13.dxf", "AC1012", {{"POLYLINE", 16}}},
  };
  // Sequence members and a release-10 3DLINE are not counted by the table.
  const std::set<std::string> members = {"VERTEX", "SEQEND", "ATTRIB", "3DLINE"};
  // Each row opens one sample and checks its release string and the tally of entity types in model
  // space.
  for (const auto& r : rows) {
    AdDwg d = ad_open(kit_sample(r.file).c_str(), 1);
    // ASSERT leaves the test here, since the calls below need a valid drawing and 0 means the open
    // failed.
    ASSERT_NE(d, 0) << r.file << ": " << ad_error_text();
    AdHeader hd;
    ad_read_header(d, &hd);
    EXPECT_STREQ(hd.acadver, r.version) << r.file;
    std::map<std::string, int> got;
    for (const auto& kv : count_entities(d, ad_model_space(d)))
      if (!members.count(kv.first)) got.insert(kv);
    // Maps are equal only if both keys and counts agree, so an unexpected entity type fails the
    // row just as a missing one does.
    EXPECT_EQ(got, r.model) << r.file;
    ad_close(d);
  }
}

// An elevation given apart from the coordinates must end up as the z of the points. The line shows
// both cases: its first point takes 2.0 from the elevation, its second keeps the 9.0 it states
// itself.
TEST_F(Kit, Release10ElevationFoldsIntoZ) {
  AdDwg d = ad_open(kit_fixture("r10_elevation.dxf").c_str(), 1);
  ASSERT_NE(d, 0) << ad_error_text();
  std::vector<Entity> v = entities(d, ad_model_space(d));
  ASSERT_EQ(v.size(), 7u);
  EXPECT_EQ(v[0].e.circle.pt0[2], 7.5);
  EXPECT_EQ(v[1].e.line.pt0[2], 2.0);
  EXPECT_EQ(v[1].e.line.pt1[2], 9.0);  // its own z wins
  EXPECT_EQ(v[2].e.text.pt0[2], 4.0);
  EXPECT_NEAR(v[2].e.text.rotang, kPi / 2, 1e-15);  // degrees in the file, radians here
  EXPECT_EQ(v[3].e.pline.elev[2], 3.0);
  EXPECT_EQ(v[5].e.vertex.bulge, 1.0);
  // The set is as large as the list only if no handle occurs twice, and 0 must not occur because
  // it stands for no entity.
  std::set<AdHandle> hs;
  for (const Entity& x : v) hs.insert(x.h.handle);
  EXPECT_EQ(hs.size(), v.size());
  EXPECT_EQ(hs.count(0), 0u);
  EXPECT_TRUE(audit(d).empty());
}

// Without handles the file can refer to layers, linetypes and blocks by name only. The test checks
// that the reader turns those names into handles that match the table entries, and that it numbers
// the entities itself.
TEST_F(Kit, Release12WithoutHandles) {
  AdDwg d = ad_open(kit_fixture("r12_nohandles.dxf").c_str(), 1);
  ASSERT_NE(d, 0) << ad_error_text();
  // The streamed part is evaluated only when the expectation fails, so indexing the first line is
  // never tried on an empty result.
  EXPECT_TRUE(audit(d).empty()) << audit(d)[0];
  AdHeader hd;
  ad_read_header(d, &hd);
  // Differs from the default of 2 that a silent header gives, so the value must have come from the
  // file.
  EXPECT_EQ(hd.lunits, 4);
  int16_t day, month, year;
  ad_date(hd.tdcreate, &day, &month, &year);
  EXPECT_EQ(year, 2000);
  AdTableEntry walls, dashed, door;
  ASSERT_EQ(ad_table_find(d, AD_TAB_LAYER, "WALLS", &walls), 1);
  // The sign belongs to the value: a layer that is switched off carries its colour as a negative
  // number.
  EXPECT_EQ(walls.layer.color, -3);
  ASSERT_EQ(ad_table_get(d, AD_TAB_LTYPE, walls.layer.ltype, &dashed), 1);
  EXPECT_STREQ(dashed.ltype.name, "DASHED");
  EXPECT_EQ(dashed.ltype.numdashes, 2);
  // A negative length is a gap and a positive one a dash, so losing the sign would change the
  // pattern.
  EXPECT_EQ(dashed.ltype.dashlength[1], -0.25);
  ASSERT_EQ(ad_table_find(d, AD_TAB_BLOCK, "DOOR", &door), 1);
  EXPECT_EQ(door.block.base[1], 2.0);
  EXPECT_EQ(door.block.flags, 2);

  std::vector<Entity> ms = entities(d, ad_model_space(d));
  ASSERT_EQ(ms.size(), 4u);  // LINE, INSERT, ATTRIB, SEQEND
  EXPECT_EQ(ms[0].h.layer, walls.handle);
  EXPECT_EQ(ms[0].h.color, 1);
  EXPECT_EQ(ms[1].h.enttype, AD_ENT_INSERT);
  EXPECT_EQ(ms[1].e.insert.block, door.handle);
  EXPECT_NEAR(ms[1].e.insert.rotang, kPi / 4, 1e-15);
  EXPECT_EQ(ms[1].e.insert.yscale, 1.0);  // default
  EXPECT_EQ(ms[2].h.enttype, AD_ENT_ATTRIB);
  EXPECT_EQ(ms[2].e.attrib.attflag, 1);
  EXPECT_EQ(ms[3].h.enttype, AD_ENT_SEQEND);
  // The paper space entity must be in this list alone; the model space list above has exactly four
  // entries without it.
  std::vector<Entity> ps = entities(d, ad_paper_space(d));
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_EQ(ps[0].e.line.pt1[1], 7.0);
  std::vector<Entity> blk = entities(d, door.handle);
  ASSERT_EQ(blk.size(), 4u);
  EXPECT_EQ(blk.front().h.enttype, AD_ENT_BLOCK);
  EXPECT_EQ(blk.back().h.enttype, AD_ENT_ENDBLK);
  EXPECT_STREQ(blk[2].e.attrib.prompt, "Number?");
  // The count leaves out the BLOCK and ENDBLK that frame the list: four entries are listed, two
  // are counted.
  EXPECT_EQ(ad_entity_count(d, door.handle), 2);
  // Table entries and entities draw on one range of handles. The set must therefore hold 3 + 4 + 1
  // + 4 = 12 different values; a clash between an entity and a layer would make it smaller.
  std::set<AdHandle> hs{walls.handle, dashed.handle, door.handle};
  for (const auto& x : ms) hs.insert(x.h.handle);
  for (const auto& x : ps) hs.insert(x.h.handle);
  for (const auto& x : blk) hs.insert(x.h.handle);
  EXPECT_EQ(hs.size(), 3 + ms.size() + ps.size() + blk.size());
}

// Here exact handle values are expected, so reading must not renumber anything. References are
// checked against the same values: the dimension names block 0x40, whose contents are then listed
// by that handle.
TEST_F(Kit, Release13SubclassMarkersAndHandles) {
  AdDwg d = ad_open(kit_fixture("r13_subclass.dxf").c_str(), 1);
  ASSERT_NE(d, 0) << ad_error_text();
  EXPECT_TRUE(audit(d).empty()) << audit(d)[0];
  EXPECT_EQ(ad_model_space(d), 0x1Fu);
  EXPECT_EQ(ad_paper_space(d), 0x1Bu);
  EXPECT_EQ(ad_ltype_byblock(d), 0x14u);
  EXPECT_EQ(ad_ltype_bylayer(d), 0x15u);
  AdTableEntry e;
  ASSERT_EQ(ad_table_find(d, AD_TAB_DIMSTYLE, "STANDARD", &e), 1);
  EXPECT_EQ(e.handle, 0x1Du);
  // Rewinding first makes the next call return the first entry of the table.
  ad_table_rewind(d, AD_TAB_LTYPE);
  ASSERT_EQ(ad_table_next(d, AD_TAB_LTYPE, &e), 1);
  EXPECT_STREQ(e.ltype.name, "CONTINUOUS");  // BYBLOCK and BYLAYER are not walked
  EXPECT_EQ(ad_table_count(d, AD_TAB_LTYPE), 1);

  std::vector<Entity> ms = entities(d, ad_model_space(d));
  ASSERT_EQ(ms.size(), 4u);
  EXPECT_EQ(ms[0].h.handle, 0x2Au);
  // This is the BYBLOCK entry from above: an entity can refer to it although walking the table
  // passes over it.
  EXPECT_EQ(ms[0].h.ltype, 0x14u);
  EXPECT_NEAR(ms[0].e.arc.endang, kPi / 2, 1e-15);
  EXPECT_EQ(ms[1].e.text.justv, 3);
  EXPECT_EQ(ms[1].e.text.justh, 2);
  EXPECT_EQ(ms[1].e.text.pt1[0], 8.0);
  EXPECT_EQ(ms[2].e.dim.block, 0x40u);
  EXPECT_EQ(ms[2].e.dim.dimstyle, 0x1Du);
  EXPECT_EQ(ms[2].e.dim.defpt3[1], 40.0);
  // The entity holds only counts and a list id. The numbers are read in sequence after
  // ad_numlist_open: first the 4 knots, then 2 points of 3 reals each. Reading in another order
  // would take coordinates for knots.
  const AdSpline& s = ms[3].e.spline;
  EXPECT_EQ(s.nknots, 4);
  EXPECT_EQ(s.nctrlpts, 2);
  ASSERT_EQ(ad_numlist_open(d, s.numlist), 1);
  double k[4], p[3];
  for (double& x : k) ASSERT_EQ(ad_numlist_next_double(d, s.numlist, &x), 1);
  EXPECT_EQ(k[2], 1.0);
  ASSERT_EQ(ad_numlist_next_point(d, s.numlist, p), 1);
  // Overwrites the first point, so the checks below are on the second.
  ASSERT_EQ(ad_numlist_next_point(d, s.numlist, p), 1);
  EXPECT_EQ(p[0], 5.0);
  EXPECT_EQ(p[1], 1.0);
  // After 4 + 6 = 10 numbers the list must be at its end; a return of 0 shows that nothing was
  // stored beyond the points.
  EXPECT_EQ(ad_numlist_next_double(d, s.numlist, &k[0]), 0);
  std::vector<Entity> ps = entities(d, ad_paper_space(d));
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_EQ(ps[0].h.handle, 0x2Eu);
  std::vector<Entity> dim = entities(d, 0x40);
  ASSERT_EQ(dim.size(), 3u);
  EXPECT_EQ(dim[1].e.line.pt1[1], 40.0);
  // New handles go on above everything the file used.
  AdHandle h;
  ad_new_handle(d, &h);
  EXPECT_GE(h, 0x100u);
}

TEST_F(Kit, LaterReleasesReadWhereTheEntitiesAreTheSame) {
  AdDwg d = ad_open(kit_fixture("r14_later.dxf").c_str(), 1);
  ASSERT_NE(d, 0) << ad_error_text();
  AdHeader hd;
  ad_read_header(d, &hd);
  EXPECT_STREQ(hd.acadver, "AC1014");
  // Its light-weight polylines read as the POLYLINE sequences of release 13.
  EXPECT_EQ(count_entities(d, ad_model_space(d)),
            (std::map<std::string, int>{{"LINE", 1}, {"POLYLINE", 2}, {"VERTEX", 5}, {"SEQEND", 2}}));
  std::vector<Entity> v = entities(d, ad_model_space(d));
  // The tally above adds up to the same figure: 1 + 2 + 5 + 2 = 10.
  ASSERT_EQ(v.size(), 10u);
  EXPECT_EQ(v[1].h.handle, 0x31u);
  EXPECT_EQ(v[1].e.pline.flags, 1);
  EXPECT_EQ(v[1].e.pline.elev[2], 2.5);
  EXPECT_EQ(v[1].h.color, 3);
  EXPECT_EQ(v[3].e.vertex.pt0[0], 1.0);
  // The elevation 2.5 and colour 3 seen on the polyline must reach its vertices as well, because
  // each vertex is now an entity with a point and a header of its own.
  EXPECT_EQ(v[3].e.vertex.pt0[2], 2.5);
  EXPECT_EQ(v[3].e.vertex.bulge, 0.5);
  EXPECT_EQ(v[3].h.color, 3);
  EXPECT_EQ(v[4].e.vertex.startwidth, 0.25);
  // Content that is left out does not make the open fail, but the audit has to name it. Exactly
  // two lines are expected, in this order.
  std::vector<std::string> lines = audit(d);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("THUMBNAILIMAGE"), std::string::npos);
  EXPECT_NE(lines[1].find("1 HATCH skipped"), std::string::npos);
}

// Binary DXF written out byte by byte: one-byte group codes (release 12).
std::string binary_r12_line() {
  // The sentinel is 22 bytes: 18 characters of text, CR, LF, 0x1A and a closing NUL. The NUL is
  // appended separately because the length given here stops before it.
  std::string b("AutoCAD Binary DXF\r\n\x1a", 21);
  b += '\0';
  // Writes a text group: code byte, characters, NUL. Appending a C string stops at its terminator,
  // so the NUL that ends the value in the file needs its own append.
  auto str = [&](int code, const char* s) {
    b += static_cast<char>(code);
    b += s;
    b += '\0';
  };
  // Writes a real group: code byte, then the eight bytes of the double as they lie in memory. The
  // length is passed to append because those bytes may contain zeros.
  auto real = [&](int code, double v) {
    b += static_cast<char>(code);
    unsigned char raw[8];
    std::memcpy(raw, &v, 8);  // the test host is little-endian, as the format
    b.append(reinterpret_cast<char*>(raw), 8);
  };
  str(0, "SECTION");
  str(2, "ENTITIES");
  str(0, "LINE");
  str(8, "0");
  // Group 62 carries a 16-bit integer, low byte first, so the bytes 05 00 mean colour 5.
  b += static_cast<char>(62);
  b += '\x05';
  b += '\0';
  real(10, 1.5);
  real(20, 2.5);
  real(30, 0.0);
  real(11, -4.0);
  real(21, 1e300);
  real(31, 0.125);
  str(0, "ENDSEC");
  str(0, "EOF");
  return b;
}

TEST_F(Kit, BinaryDxfGroupByGroup) {
  std::string path = scratch("binary.dxf");
  write_text(path, binary_r12_line());
  AdDwg d = ad_open(path.c_str(), 1);
  // Removed before the first assertion, so a failure leaves no file behind. What follows has to
  // work from the open drawing, since the path no longer exists.
  std::remove(path.c_str());
  ASSERT_NE(d, 0) << ad_error_text();
  std::vector<Entity> v = entities(d, ad_model_space(d));
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].h.color, 5);
  // Exact comparison is right here: the reals travel as bit patterns and pass through no decimal
  // text.
  EXPECT_EQ(v[0].e.line.pt0[0], 1.5);
  EXPECT_EQ(v[0].e.line.pt1[1], 1e300);
  EXPECT_EQ(v[0].e.line.pt1[2], 0.125);
  // The entity is on layer 0 although the file has no tables. That must not count as an undefined
  // layer, unlike the long layer name further down.
  EXPECT_TRUE(audit(d).empty());
}

// Each row says whether the text opens and, if so, a fragment that some audit line must contain.
// Rows that do not open have a null fragment, which the loop never reaches. The spline row
// announces 30000 in group 72 but holds a single group 40, and one weight for two points; only the
// weights have to be reported.
TEST_F(Kit, DamagedFilesReadAsFarAsTheyAreSound) {
  const struct { const char* name; std::string text; bool opens; const char* line; } rows[] = {
    {"not a drawing", "hello world\n", false, nullptr},
    {"empty", "", false, nullptr},
    {"no EOF", dxf({{0, "SECTION"}, {2, "ENTITIES"}, {0, "POINT"}, {10, "1"}, {20, "2"}}), true, "without EOF"},
    {"garbled code", dxf({{0, "SECTION"}, {2, "ENTITIES"}, {0, "POINT"}, {10, "1"}}) + "x7\nzz\n", true,
     "bad group code"},
    {"bad number", dxf({{0, "SECTION"}, {2, "ENTITIES"}, {0, "POINT"}, {10, "1..2"}}), true, "bad number"},
    {"code out of range", dxf({{0, "SECTION"}, {2, "ENTITIES"}, {0, "POINT"}, {99999, "1"}}), true,
     "bad group code"},
    {"value missing", dxf({{0, "SECTION"}, {2, "ENTITIES"}, {0, "POINT"}}) + " 10\n", true,
     "ends inside a group"},
    {"stray groups", dxf({{0, "SECTION"}, {2, "ENTITIES"}, {0, "ENDSEC"}, {70, "3"}, {0, "EOF"}}), true,
     "outside a section"},
    {"unknown section", dxf({{0, "SECTION"}, {2, "ACDSDATA"}, {0, "ENDSEC"}, {0, "EOF"}}), true,
     "ACDSDATA skipped"},
    {"handle not hex", dxf({{0, "SECTION"}, {2, "ENTITIES"}, {0, "POINT"}, {5, "XYZ"}, {0, "ENDSEC"}, {0, "EOF"}}),
     true, "bad handle"},
    {"spline counts lie",
     dxf({{0, "SECTION"}, {2, "ENTITIES"}, {0, "SPLINE"}, {70, "4"}, {72, "30000"}, {73, "2"}, {40, "0"},
          {10, "0"}, {20, "0"}, {30, "0"}, {10, "1"}, {20, "0"}, {30, "0"}, {41, "1"}, {0, "ENDSEC"}, {0, "EOF"}}),
     true, "1 weights for 2 control points"},
  };
  for (const auto& r : rows) {
    std::string path = scratch("damaged.dxf");
    write_text(path, r.text);
    AdDwg d = ad_open(path.c_str(), 1);
    std::remove(path.c_str());
    // EXPECT lets the remaining rows run after a mismatch.
    EXPECT_EQ(d != 0, r.opens) << r.name;
    if (!d) {
      EXPECT_NE(std::string(ad_error_text()), "") << r.name;
      continue;
    }
    // Problems met while reading stay with the drawing and come out through the audit, not through
    // the result of ad_open.
    std::vector<std::string> lines = audit(d);
    bool found = false;
    // Further lines are allowed; one that contains the fragment is enough.
    for (const auto& l : lines) found |= l.find(r.line) != std::string::npos;
    EXPECT_TRUE(found) << r.name << ": " << (lines.empty() ? "no lines" : lines[0]);
    ad_close(d);
  }
}

TEST_F(Kit, HeaderVariablesDefaultAndAMissingHeaderIsSaid) {
  std::string path = scratch("header.dxf");
  // The comment group 999 inside the header must be passed over without disturbing the variable
  // before it.
  write_text(path, dxf({{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1009"}, {999, "a comment"},
                        {0, "ENDSEC"}, {0, "EOF"}}));
  AdDwg d = ad_open(path.c_str(), 1);
  ASSERT_NE(d, 0);
  AdHeader hd;
  EXPECT_EQ(ad_read_header(d, &hd), 1);
  EXPECT_STREQ(hd.acadver, "AC1009");
  EXPECT_EQ(hd.lunits, 2);  // decimal, when the file does not say
  EXPECT_EQ(hd.ltscale, 1.0);
  write_text(path, dxf({{0, "SECTION"}, {2, "ENTITIES"}, {0, "ENDSEC"}, {0, "EOF"}}));
  AdDwg e = ad_open(path.c_str(), 1);
  std::remove(path.c_str());
  ASSERT_NE(e, 0);
  // A file without a HEADER section still opens; the return of 0 is how a caller learns that the
  // section was absent.
  EXPECT_EQ(ad_read_header(e, &hd), 0);
  EXPECT_EQ(hd.lunits, 2);
}

TEST_F(Kit, LongStringsAreCutAt255Bytes) {
  std::string text(300, 't'), layer(300, 'L');
  std::string path = scratch("long.dxf");
  write_text(path, dxf({{0, "SECTION"}, {2, "ENTITIES"}, {0, "TEXT"}, {8, layer}, {10, "0"}, {20, "0"},
                        {40, "1"}, {1, text}, {0, "ENDSEC"}, {0, "EOF"}}));
  AdDwg d = ad_open(path.c_str(), 1);
  std::remove(path.c_str());
  ASSERT_NE(d, 0);
  std::vector<Entity> v = entities(d, ad_model_space(d));
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(std::string(v[0].e.text.text), text.substr(0, 255));
  std::vector<std::string> lines = audit(d);  // the layer is not defined: named cut
  // Only the undefined layer is reported; cutting the strings adds no line of its own.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("LLLL"), std::string::npos);
  // Even a name of 255 letters together with the wording around it must fit the limit for one
  // audit line.
  EXPECT_LE(lines[0].size(), AD_AUDIT_LINE_MAX);
}

// Opens prefixes of 0, 7, 14 and more bytes, so that files end in the middle of codes and values.
// In the binary source the cut at 21 drops the last byte of the sentinel, and the one at 56 leaves
// two of the eight bytes of the first real. Either result of ad_open is accepted; the calls only
// have to return.
TEST_F(Kit, EveryCutOfAFileReadsOrFailsCleanly) {
  for (const char* name : {"r13_subclass.dxf", "r12_nohandles.dxf"}) {
    // Binary mode keeps the line ends as stored, so cuts can also fall inside them.
    FILE* f = std::fopen(kit_fixture(name).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string all;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
    std::fclose(f);
    std::string bin = binary_r12_line();
    for (const std::string* src : {&all, &bin}) {
      for (size_t cut = 0; cut < src->size(); cut += 7) {
        std::string path = scratch("cut.dxf");
        write_text(path, src->substr(0, cut));
        AdDwg d = ad_open(path.c_str(), 1);
        std::remove(path.c_str());
        if (d) {
          // Runs without a callback: the walk through the incomplete drawing matters here, not its
          // messages.
          ad_audit(d, 1, 1, nullptr);
          count_entities(d, ad_model_space(d));
          // Closed in each round, or one drawing for each prefix that opens would stay open.
          ad_close(d);
        }
      }
    }
  }
}

}  // namespace
