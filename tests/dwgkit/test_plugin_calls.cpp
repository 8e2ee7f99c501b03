// What the import and export plug-ins take from the toolkit: the entity type
// numbers, the caller's buffers, the values they read back from every file
// type the toolkit writes (layer colours, entity colours, block flags, header
// variables, line types), the end of each walk, the 16-bit entity count and
// number lists that give exactly their counts.
#include "kit_fixture.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Audits the drawing and expects exactly this many findings. The collected lines are shared
// between audits, so they are cleared first; the first one is shown when the count is wrong.
void expect_audit(AdDwg d, int16_t repair, int32_t findings) {
  AuditLines::lines().clear();
  EXPECT_EQ(ad_audit(d, repair, 1, AuditLines::collect), findings)
      << (AuditLines::lines().empty() ? "" : AuditLines::lines()[0]);
}

// The type numbers the import's unknown-type list and report show, by hand.
TEST(PluginCalls, EntityTypeNumbersAreThoseTheImportReports) {
  // The numbers are spelled out so that a constant that is moved fails here. There is no type 18,
  // and a later test uses that gap as an invalid type.
  const struct { int type, number; } rows[] = {
    {AD_ENT_LINE, 1}, {AD_ENT_POINT, 2}, {AD_ENT_CIRCLE, 3}, {AD_ENT_SHAPE, 4},
    {AD_ENT_ELLIPSE, 5}, {AD_ENT_SPLINE, 6}, {AD_ENT_TEXT, 7}, {AD_ENT_ARC, 8},
    {AD_ENT_TRACE, 9}, {AD_ENT_REGION, 10}, {AD_ENT_SOLID, 11}, {AD_ENT_BLOCK, 12},
    {AD_ENT_ENDBLK, 13}, {AD_ENT_INSERT, 14}, {AD_ENT_ATTDEF, 15}, {AD_ENT_ATTRIB, 16},
    {AD_ENT_SEQEND, 17}, {AD_ENT_POLYLINE, 19}, {AD_ENT_VERTEX, 20}, {AD_ENT_LINE3D, 21},
    {AD_ENT_FACE3D, 22}, {AD_ENT_DIMENSION, 23}, {AD_ENT_VIEWPORT, 24}, {AD_ENT_SOLID3D, 25},
    {AD_ENT_RAY, 26}, {AD_ENT_XLINE, 27}, {AD_ENT_MTEXT, 28}, {AD_ENT_LEADER, 29},
    {AD_ENT_TOLERANCE, 30}, {AD_ENT_MLINE, 31}, {AD_ENT_DICTIONARY, 32}, {AD_ENT_MLINESTYLE, 33},
    {AD_ENT_CLASS, 34}, {AD_ENT_BODY, 35}, {AD_ENT_GROUP, 36}, {AD_ENT_ZOMBIE, 37},
    {AD_ENT_XRECORD, 38},
  };
  for (const auto& r : rows) EXPECT_EQ(r.type, r.number);
  EXPECT_EQ(AD_VER_R12, 4);
  EXPECT_EQ(AD_VER_R13, 5);
  EXPECT_EQ(AD_FILE_DWG, 0);
  // The import's zeroed work buffers are of these sizes.
  EXPECT_LE(sizeof(AdEntHeader), AD_ENT_HEADER_BUFFER);
  EXPECT_LE(sizeof(AdEntData), AD_ENT_DATA_BUFFER);
  EXPECT_LE(sizeof(AdTableEntry), AD_TABLE_ENTRY_BUFFER);
  // The buffer sizes are pinned as plain numbers too: a structure may grow up to its buffer, but
  // the buffer itself may not change unnoticed.
  EXPECT_EQ(AD_ENT_HEADER_BUFFER, 104u);
  EXPECT_EQ(AD_ENT_DATA_BUFFER, 1112u);
  EXPECT_EQ(AD_TABLE_ENTRY_BUFFER, 1368u);
}

// The drawing the export builds, in the calls it makes.
struct Exported {
  // The handles belong to this drawing. After a round trip the test finds things again by name, or
  // through handles it has just read.
  AdDwg dwg;
  AdHandle dashdot, walls, xref, anon, dimblock;
};

// Builds the drawing in order of dependence: header, line types, layers, blocks, then model space.
// Layers refer to line types by handle, and entities refer to layers, line types and the
// dimension's block, so the things referred to must exist first.
Exported export_like(int16_t lunits) {
  Exported x{};
  x.dwg = ad_create();
  AdDwg d = x.dwg;
  AdHeader hd;
  // The header is read, changed and written back whole, so the fields not touched here keep the
  // values of a new drawing.
  EXPECT_EQ(ad_read_header(d, &hd), 1);
  hd.lunits = lunits;
  // Julian days begin at noon, so .25 is 18:00 and .75 is 06:00 of the next calendar day. For the
  // second date a reader that merely dropped the fraction would land on 31 December 2022.
  hd.tdcreate = 2451545.25;  // 1 January 2000, 18:00
  hd.tdupdate = 2459945.75;  // 1 January 2023, 06:00
  EXPECT_EQ(ad_write_header(d, &hd), 1);
  AdTableEntry t;
  // The first line type of the walk is taken by its position, not looked up by name; the layer
  // "On" uses it.
  ad_table_rewind(d, AD_TAB_LTYPE);
  EXPECT_EQ(ad_table_next(d, AD_TAB_LTYPE, &t), 1);
  const AdHandle continuous = t.handle;
  ad_table_clear_entry(&t);
  ad_strcpy(t.ltype.name, "DASHDOT");
  ad_strcpy(t.ltype.descr, "_ . _ . _ .");
  t.ltype.numdashes = 4;
  t.ltype.patternlength = 1.0;
  // Positive lengths are drawn, negative ones are gaps and zero is a dot. The absolute values, 0.5
  // + 0.25 + 0 + 0.25, add up to the pattern length of 1.0.
  const double dashes[4] = {0.5, -0.25, 0.0, -0.25};
  for (int i = 0; i < 4; ++i) t.ltype.dashlength[i] = dashes[i];
  // The handle is drawn before the entry is added, and is kept in x for the layer and the circle
  // that refer to it.
  EXPECT_EQ(ad_new_handle(d, &t.handle), 1);
  EXPECT_EQ(ad_table_add(d, AD_TAB_LTYPE, &t), 1) << ad_error_text();
  x.dashdot = t.handle;
  ad_table_clear_entry(&t);
  ad_strcpy(t.layer.name, "Walls");
  // The sign holds the on or off state and the magnitude the colour, so the layer remembers colour
  // 7 while it is off.
  t.layer.color = -7;  // switched off
  t.layer.ltype = x.dashdot;
  ad_new_handle(d, &t.handle);
  EXPECT_EQ(ad_table_add(d, AD_TAB_LAYER, &t), 1) << ad_error_text();
  x.walls = t.handle;
  ad_table_clear_entry(&t);
  ad_strcpy(t.layer.name, "On");
  t.layer.color = 1;
  t.layer.ltype = continuous;
  ad_new_handle(d, &t.handle);
  EXPECT_EQ(ad_table_add(d, AD_TAB_LAYER, &t), 1);

  // The block lambda and the entities below all reuse this pair; ad_init_entity sets it up afresh
  // before each use.
  AdEntHeader h;
  AdEntData e;
  // Adds a block's table entry and then fills its list: BLOCK first, ENDBLK last, a line between
  // them unless flag 4 marks an external reference. Name, flags and path are given twice, in the
  // table entry and in the BLOCK entity, and have to agree.
  auto block = [&](const char* name, int16_t flags, const char* path, AdHandle* out) {
    AdTableEntry b;
    ad_table_clear_entry(&b);
    ad_strcpy(b.block.name, name);
    b.block.flags = flags;
    ad_strcpy(b.block.xrefpath, path);
    ad_new_handle(d, &b.handle);
    EXPECT_EQ(ad_add_block(d, &b), 1) << ad_error_text();
    *out = b.handle;
    AdList* l = ad_block_list(d, b.handle);
    EXPECT_NE(l, nullptr);
    ad_init_entity(d, AD_ENT_BLOCK, &h, &e);
    ad_strcpy(e.block.name, name);
    e.block.flags = flags;
    ad_strcpy(e.block.xrefpath, path);
    EXPECT_EQ(ad_add_entity(d, l, &h, &e), 1);
    if (!(flags & 4)) {  // an external reference's contents are in its own file
      ad_init_entity(d, AD_ENT_LINE, &h, &e);
      e.line.pt1[0] = 1;
      EXPECT_EQ(ad_add_entity(d, l, &h, &e), 1);
    }
    ad_init_entity(d, AD_ENT_ENDBLK, &h, &e);
    EXPECT_EQ(ad_add_entity(d, l, &h, &e), 1);
  };
  // One ordinary block, which the dimension below refers to, one external reference (flag 4) and
  // one anonymous block (flag 1), the three kinds the read-back tells apart.
  block("D1", 0, "", &x.dimblock);
  block("XR", 4, "parts/xr.dwg", &x.xref);
  block("*U2", 1, "", &x.anon);

  AdList* ms = ad_block_list(d, ad_model_space(d));
  // Colour and line type go in pairs: both by block, both by layer, and both set outright.
  const struct { int16_t color; AdHandle ltype; } ents[] = {
    {AD_COLOR_BYBLOCK, ad_ltype_byblock(d)}, {AD_COLOR_BYLAYER, ad_ltype_bylayer(d)}, {5, x.dashdot},
  };
  for (const auto& c : ents) {
    ad_init_entity(d, AD_ENT_CIRCLE, &h, &e);
    h.layer = x.walls;
    h.color = c.color;
    h.ltype = c.ltype;
    // The default direction is +1 in z, so a writer or reader that loses the extrusion shows up in
    // the read-back.
    h.extrusion[2] = -1;
    e.circle.radius = 2;
    ad_new_handle(d, &h.handle);
    EXPECT_EQ(ad_add_entity(d, ms, &h, &e), 1);
  }
  // No handle is asked for here, unlike for the circles; the read-back takes the dimension's
  // handle from the entity it has read.
  ad_init_entity(d, AD_ENT_DIMENSION, &h, &e);
  e.dim.block = x.dimblock;
  e.dim.dimtype = 0;
  e.dim.defpt2[0] = 30;
  e.dim.defpt3[1] = 40;
  e.dim.dimrotang = kPi / 2;
  EXPECT_EQ(ad_add_entity(d, ms, &h, &e), 1);
  return x;
}

// One row of the round trip: the name, which also goes into the scratch file's name, what to save,
// and the version string the header must report afterwards.
struct Saved {
  const char* name;
  int16_t filetype, version;
  const char* acadver;
};

class PluginRoundTrip : public Kit, public ::testing::WithParamInterface<Saved> {};

// Saves the export's drawing, opens the file and walks it as the import does: header, layers with
// their line types, blocks, then model space. Line types, layers and the dimension's block are
// reached through the handles read back, so a wrong reference fails even where all the entries are
// there.
TEST_P(PluginRoundTrip, WhatTheImportReadsIsWhatTheExportWrote) {
  const Saved s = GetParam();
  Exported x = export_like(3);
  std::string path = scratch(std::string("plugin_") + s.name);
  ASSERT_EQ(ad_save(x.dwg, path.c_str(), s.filetype, s.version, 0, 6, 1, 1), 1) << ad_error_text();
  AdDwg d = ad_open(path.c_str(), 1);
  // The file can go at once, since the checks below work on the opened drawing.
  std::remove(path.c_str());
  ASSERT_NE(d, 0) << ad_error_text();
  // Repair is on, yet no finding is allowed: a file the toolkit wrote must need no mending.
  expect_audit(d, 1, 0);

  AdHeader hd;
  ASSERT_EQ(ad_read_header(d, &hd), 1);
  EXPECT_STREQ(hd.acadver, s.acadver);
  EXPECT_EQ(hd.lunits, 3);
  int16_t day, month, year;
  ad_date(hd.tdcreate, &day, &month, &year);
  // Day, month and year are packed into one number: 1 January 2000 gives 10000 + 100 + 2000 =
  // 12100.
  EXPECT_EQ(day * 10000 + month * 100 + year, 10000 + 100 + 2000);
  ad_date(hd.tdupdate, &day, &month, &year);
  EXPECT_EQ(day * 10000 + month * 100 + year, 10000 + 100 + 2023);

  // Layers as the import walks them: count asked anew, flag byte, colour, line type by handle.
  AdTableEntry t, lt;
  ad_table_rewind(d, AD_TAB_LAYER);
  int seen = 0;
  // The count and the walk must agree: ad_table_next has to deliver an entry for each one counted,
  // and the call after the loop must find nothing more.
  for (int32_t i = 0; i < ad_table_count(d, AD_TAB_LAYER); ++i) {
    ASSERT_EQ(ad_table_next(d, AD_TAB_LAYER, &t), 1);
    EXPECT_EQ(t.purged, 0);
    if (std::strcmp(t.layer.name, "Walls") != 0) continue;
    ++seen;
    EXPECT_EQ(t.layer.color, -7);
    ASSERT_EQ(ad_table_get(d, AD_TAB_LTYPE, t.layer.ltype, &lt), 1);
    EXPECT_STREQ(lt.ltype.name, "DASHDOT");
    EXPECT_EQ(lt.ltype.numdashes, 4);
    EXPECT_EQ(lt.ltype.dashlength[0], 0.5);
    EXPECT_EQ(lt.ltype.dashlength[2], 0.0);
    EXPECT_EQ(lt.ltype.patternlength, 1.0);
  }
  // Guards the checks inside the loop, which would pass unseen if no layer were named "Walls".
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(ad_table_next(d, AD_TAB_LAYER, &t), 0);  // after the last

  // Blocks: anonymous flag, the second flag byte, entity list and count.
  const struct { const char* name; int anon; bool second; } blocks[] = {
    {"D1", 0, false}, {"XR", 0, true}, {"*U2", 1, false},
  };
  for (const auto& b : blocks) {
    ASSERT_EQ(ad_table_find(d, AD_TAB_BLOCK, b.name, &t), 1) << b.name;
    EXPECT_EQ(t.block.flags & 1, b.anon) << b.name;
    EXPECT_EQ(t.block.flag2 != 0, b.second) << b.name;
    // The count leaves out BLOCK and ENDBLK: D1 and *U2 hold one line and give 1, the external
    // reference gives 0. The list itself still opens with the BLOCK entity, as checked below.
    EXPECT_EQ(ad_entity_count(d, t.handle), b.second ? 0 : 1) << b.name;
    AdList* l = ad_block_list(d, t.handle);
    ASSERT_NE(l, nullptr);
    AdEntHeader h;
    AdEntData e;
    ad_start_list(l);
    ASSERT_EQ(ad_next_entity(l, &h, &e), 1);
    EXPECT_EQ(h.enttype, AD_ENT_BLOCK) << b.name;
  }

  // Entities: colour numbers, line types by handle, extrusion, the dimension's block by handle.
  AdList* ms = ad_block_list(d, ad_model_space(d));
  ASSERT_NE(ms, nullptr);
  ad_start_list(ms);
  AdEntHeader h;
  AdEntData e;
  const struct { int16_t color; const char* ltype; } want[] = {
    {AD_COLOR_BYBLOCK, "BYBLOCK"}, {AD_COLOR_BYLAYER, "BYLAYER"}, {5, "DASHDOT"},
  };
  // The circles must come back in the order they were added, because the rows are matched by
  // position.
  for (const auto& w : want) {
    ASSERT_EQ(ad_next_entity(ms, &h, &e), 1);
    EXPECT_EQ(h.enttype, AD_ENT_CIRCLE);
    EXPECT_EQ(h.color, w.color);
    // BYBLOCK and BYLAYER are found through the line type table by handle, just like an ordinary
    // line type.
    ASSERT_EQ(ad_table_get(d, AD_TAB_LTYPE, h.ltype, &lt), 1);
    EXPECT_STREQ(lt.ltype.name, w.ltype);
    ASSERT_EQ(ad_table_get(d, AD_TAB_LAYER, h.layer, &t), 1);
    EXPECT_STREQ(t.layer.name, "Walls");
    EXPECT_EQ(h.extrusion[2], -1.0);
  }
  ASSERT_EQ(ad_next_entity(ms, &h, &e), 1);
  ASSERT_EQ(h.enttype, AD_ENT_DIMENSION);
  ASSERT_EQ(ad_table_get(d, AD_TAB_BLOCK, e.dim.block, &t), 1);
  EXPECT_STREQ(t.block.name, "D1");
  EXPECT_EQ(e.dim.defpt2[0], 30.0);
  EXPECT_EQ(e.dim.defpt3[1], 40.0);
  EXPECT_NEAR(e.dim.dimrotang, kPi / 2, 1e-12);
  const AdHandle dim = h.handle;
  EXPECT_EQ(ad_next_entity(ms, &h, &e), 0);  // the end of the list, and it stays there
  EXPECT_EQ(ad_next_entity(ms, &h, &e), 0);
  ASSERT_EQ(ad_entity_by_handle(d, ms, dim, &h, &e), 1);
  EXPECT_EQ(h.enttype, AD_ENT_DIMENSION);
  // Looking an entity up by its handle must not restart the walk, which is still at its end.
  EXPECT_EQ(ad_next_entity(ms, &h, &e), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, PluginRoundTrip,
                         ::testing::Values(Saved{"dxf12", AD_FILE_DXF, AD_VER_R12, "AC1009"},
                                           Saved{"dxf13", AD_FILE_DXF, AD_VER_R13, "AC1012"},
                                           Saved{"bin13", AD_FILE_DXF_BINARY, AD_VER_R13, "AC1012"},
                                           Saved{"dwg12", AD_FILE_DWG, AD_VER_R12, "AC1009"},
                                           Saved{"dwg13", AD_FILE_DWG, AD_VER_R13, "AC1012"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers the form of ad_init_entity that takes the list and reads the type from the header, where
// the other form takes the type as an argument.
TEST_F(Kit, InitialiseTakesTheTypeFromTheHeaderAndTheFlagGovernsTheExtrusion) {
  AdDwg d = ad_create();
  AdList* ms = ad_block_list(d, ad_model_space(d));
  AdEntHeader h;
  AdEntData e;
  // Everything but the type is zero, so the colour and layer checked below can only come from the
  // call.
  std::memset(&h, 0, sizeof h);
  h.enttype = AD_ENT_ARC;
  ASSERT_EQ(ad_init_entity(d, ms, &h, &e), 1);
  EXPECT_EQ(h.enttype, AD_ENT_ARC);
  EXPECT_EQ(h.color, AD_COLOR_BYLAYER);
  AdTableEntry l0;
  ASSERT_EQ(ad_table_find(d, AD_TAB_LAYER, "0", &l0), 1);
  EXPECT_EQ(h.layer, l0.handle);
  h.enttype = 18;  // no such type
  EXPECT_EQ(ad_init_entity(d, ms, &h, &e), 0);

  // Without the flag the direction in the header is not the entity's.
  const struct { int16_t valid; double z; } rows[] = {{0, 1.0}, {1, -1.0}};
  // The same downward direction is stored twice: with the flag at 0 it comes back as the default
  // 1, with the flag at 1 as -1.
  for (const auto& r : rows) {
    ad_init_entity(d, AD_ENT_CIRCLE, &h, &e);
    h.extrusion[2] = -1;
    h.extrusion_valid = r.valid;
    ASSERT_EQ(ad_add_entity(d, ms, &h, &e), 1);
    AdEntHeader back;
    ASSERT_EQ(ad_entity_by_handle(d, ms, h.handle, &back, &e), 1);
    EXPECT_EQ(back.extrusion[2], r.z) << r.valid;
  }
}

TEST_F(Kit, EntityCountIsSixteenBitAndSaturates) {
  AdDwg d = ad_create();
  AdList* ms = ad_block_list(d, ad_model_space(d));
  AdEntHeader h;
  AdEntData e;
  // More than the 32767 a signed 16-bit count can hold: the short count must stop at that limit
  // and not wrap to a negative number, while the 32-bit one gives all 40000.
  constexpr int kMany = 40000;
  for (int i = 0; i < kMany; ++i) {
    ad_init_entity(d, AD_ENT_POINT, &h, &e);
    ASSERT_EQ(ad_add_entity(d, ms, &h, &e), 1);
  }
  EXPECT_EQ(ad_entity_count(d, ad_model_space(d)), 32767);
  EXPECT_EQ(ad_entity_count32(d, ad_model_space(d)), kMany);
  EXPECT_EQ(ad_entity_count(d, 0x7FFFFFFF), 0);  // no such block
}

// A SPLINE whose counts do not fit the 16-bit fields: after the repair its
// counts and its number list agree, so a reader that takes the counts reads
// exactly the list.
TEST_F(Kit, RepairedSplineCountsAndItsNumberListAgree) {
  // Just above the 16-bit limit of 32767, so the knot count of the file cannot be stored as it
  // stands.
  constexpr int kKnots = 33000;
  // In a SPLINE, group 71 is the degree, 72 the number of knots, 73 that of control points and 74
  // that of fit points.
  std::string s = dxf({{0, "SECTION"}, {2, "ENTITIES"}, {0, "SPLINE"}, {8, "0"}, {70, "0"}, {71, "3"},
                       {72, std::to_string(kKnots)}, {73, "2"}, {74, "0"}});
  // Each knot's value is its own index, so the last one read later tells which part of the list
  // was kept.
  for (int i = 0; i < kKnots; ++i) s += "40\n" + std::to_string(i) + "\n";
  s += dxf({{10, "1"}, {20, "2"}, {30, "3"}, {10, "4"}, {20, "5"}, {30, "6"}, {0, "ENDSEC"}, {0, "EOF"}});
  std::string path = scratch("wide_spline.dxf");
  write_text(path, s);
  AdDwg d = ad_open(path.c_str(), 1);
  std::remove(path.c_str());
  ASSERT_NE(d, 0) << ad_error_text();
  // The first audit repairs and must find something; the second only looks and must find nothing,
  // so one repair is enough.
  EXPECT_GE(ad_audit(d, 1, 1, AuditLines::collect), 1);
  expect_audit(d, 0, 0);
  AdList* ms = ad_block_list(d, ad_model_space(d));
  AdEntHeader h;
  AdEntData e;
  ASSERT_EQ(ad_next_entity(ms, &h, &e), 1);
  ASSERT_EQ(h.enttype, AD_ENT_SPLINE);
  const int32_t k = e.spline.nknots, n = e.spline.nctrlpts, m = e.spline.nfitpts;
  ASSERT_GE(k, 0);
  ASSERT_GE(n, 0);
  ASSERT_GE(m, 0);
  // A knot takes one number and a point three. The list runs knots, control points, fit points,
  // and the reads below follow that order.
  EXPECT_EQ(ad_numlist_size(d, e.spline.numlist), k + 3 * n + 3 * m);
  ASSERT_EQ(ad_numlist_open(d, e.spline.numlist), 1);
  double v, p[3];
  for (int32_t i = 0; i < k; ++i) ASSERT_EQ(ad_numlist_next_double(d, e.spline.numlist, &v), 1);
  EXPECT_EQ(v, k - 1.0);  // the knots kept are the first ones
  for (int32_t i = 0; i < n + m; ++i) ASSERT_EQ(ad_numlist_next_point(d, e.spline.numlist, p), 1);
  // After exactly the counted items the list must be used up, with no surplus number left behind.
  EXPECT_EQ(ad_numlist_next_double(d, e.spline.numlist, &v), 0);
  EXPECT_EQ(ad_numlist_close(d, e.spline.numlist), 1);
}

// Members given to an external reference's block are not written to R13,
// whose block record links none: the file reads back without orphans.
TEST_F(Kit, ExternalReferenceBlockOfR13HoldsNoOrphans) {
  AdDwg d = ad_create();
  AdTableEntry b;
  ad_table_clear_entry(&b);
  ad_strcpy(b.block.name, "XR");
  b.block.flags = 4;
  ad_strcpy(b.block.xrefpath, "xr.dwg");
  ASSERT_EQ(ad_add_block(d, &b), 1);
  AdList* l = ad_block_list(d, b.handle);
  AdEntHeader h;
  AdEntData e;
  // The block gets a LINE between BLOCK and ENDBLK although flag 4 makes it an external reference;
  // that line is the member that must not reach the file.
  for (int16_t type : {AD_ENT_BLOCK, AD_ENT_LINE, AD_ENT_ENDBLK}) {
    ad_init_entity(d, type, &h, &e);
    if (type == AD_ENT_BLOCK) {
      ad_strcpy(e.block.name, "XR");
      e.block.flags = 4;
      ad_strcpy(e.block.xrefpath, "xr.dwg");
    }
    ASSERT_EQ(ad_add_entity(d, l, &h, &e), 1);
  }
  std::string path = scratch("xref13.dwg");
  ASSERT_EQ(ad_save(d, path.c_str(), AD_FILE_DWG, AD_VER_R13, 0, 6, 1, 1), 1) << ad_error_text();
  AdDwg back = ad_open(path.c_str(), 1);
  std::remove(path.c_str());
  ASSERT_NE(back, 0) << ad_error_text();
  // An audit without repair reports what the reader delivered, so a stray member would show as a
  // finding here.
  expect_audit(back, 0, 0);
  AdTableEntry out;
  ASSERT_EQ(ad_table_find(back, AD_TAB_BLOCK, "XR", &out), 1);
  EXPECT_NE(out.block.flag2, 0);
  EXPECT_STREQ(out.block.xrefpath, "xr.dwg");
  // The line is gone, while the block itself keeps its path and its external reference mark.
  EXPECT_EQ(ad_entity_count(back, out.handle), 0);
}

// The plug-ins join their directory and a file name with a backslash.
TEST(PluginCallsPaths, BackslashSeparatedPathsAreOpened) {
  // Just the last slash of the data file's path is replaced, the one a plug-in would have put
  // there when joining the directory and the name.
  std::string data = kit_data_file();
  const size_t slash = data.rfind('/');
  ASSERT_NE(slash, std::string::npos);
  data[slash] = '\\';
  AdOpenTable t{};
  // This test does not use the Kit fixture, so it starts the toolkit itself, with the backslash
  // path, and shuts it down at the end.
  ASSERT_EQ(ad_initialize(16, 4096, 4096, 1024, 4096, &t, data.c_str(), 0), 1) << ad_error_text();
  AdDwg d = ad_create();
  ASSERT_NE(d, 0);
  std::string dir = ::testing::TempDir();
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  // The process number keeps test runs that go on at the same time from using one file.
  const std::string name = "dwgkit_" + std::to_string(getpid()) + "_backslash.dwg";
  const std::string joined = dir + "\\" + name;
  // Both versions are saved under one name, so the second save also has to replace the first file
  // through the backslash path.
  for (int16_t version : {AD_VER_R12, AD_VER_R13}) {
    ASSERT_EQ(ad_save(d, joined.c_str(), AD_FILE_DWG, version, 0, 6, 1, 1), 1) << ad_error_text();
    AdDwg back = ad_open(joined.c_str(), 1);
    EXPECT_NE(back, 0) << ad_error_text();
    ad_close(back);
  }
  // The C library takes a backslash as part of the name on POSIX systems, so the file is removed
  // by its path with a slash.
  std::remove((dir + "/" + name).c_str());
  ad_shutdown();
}

}  // namespace
