// The audit: each finding, its repair, the order of the lines and their length.
#include "kit_fixture.h"

#include <cmath>
#include <limits>
#include <set>

namespace {

using Tags = std::vector<std::pair<int, std::string>>;

// EOF is left out so that cat can join this section with others; open adds it once at the end.
Tags entities_section(const Tags& body) {
  Tags t = {{0, "SECTION"}, {2, "ENTITIES"}};
  t.insert(t.end(), body.begin(), body.end());
  t.push_back({0, "ENDSEC"});
  return t;
}

// The line runs from (0,0,0) to (1,0,0). Without a handle no group 5 is written; a given one is
// hex text, as DXF has it.
Tags line_on(const char* layer, const char* handle = nullptr) {
  Tags t = {{0, "LINE"}};
  if (handle) t.push_back({5, handle});
  Tags rest = {{8, layer}, {10, "0"}, {20, "0"}, {30, "0"}, {11, "1"}, {21, "0"}, {31, "0"}};
  t.insert(t.end(), rest.begin(), rest.end());
  return t;
}

Tags cat(std::initializer_list<Tags> parts) {
  Tags all;
  for (const Tags& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class Audit : public Kit {
 protected:
  AdDwg open(const Tags& tags) {
    Tags t = tags;
    t.push_back({0, "EOF"});
    std::string path = scratch("audit.dxf");
    write_text(path, dxf(t));
    AdDwg d = ad_open(path.c_str(), 1);
    std::remove(path.c_str());
    // ASSERT needs a void function and this one returns a value, so after a failed open the test
    // goes on with 0.
    EXPECT_NE(d, 0) << ad_error_text();
    return d;
  }
  // The shared list is cleared first, so its size can be compared with the count the audit
  // returns. The caller gets a copy, which the next run does not change.
  std::vector<std::string> run(AdDwg d, int16_t repair) {
    AuditLines::lines().clear();
    int32_t n = ad_audit(d, repair, 1, AuditLines::collect);
    EXPECT_EQ(n, static_cast<int32_t>(AuditLines::lines().size()));
    return AuditLines::lines();
  }
  // One finding whose line holds `want`; the repair leaves a clean drawing.
  void expect_one_and_mended(AdDwg d, const char* want) {
    // Four audits in a row: report, report again, repair, report. The repairing run must still
    // give its one line, and the last must give none.
    std::vector<std::string> before = run(d, 0);
    ASSERT_EQ(before.size(), 1u) << (before.empty() ? "" : before[0] + " | " + before.back());
    EXPECT_NE(before[0].find(want), std::string::npos) << before[0];
    EXPECT_EQ(run(d, 0).size(), 1u);  // reporting alone changes nothing
    std::vector<std::string> fixed = run(d, 1);
    ASSERT_EQ(fixed.size(), 1u);
    EXPECT_NE(fixed[0].find(want), std::string::npos);
    std::vector<std::string> after = run(d, 0);
    // The message, and with it after[0], is evaluated only when the check fails, so an empty
    // vector is not indexed.
    EXPECT_TRUE(after.empty()) << after[0];
  }
};

// The missing layer is on the LINE and the missing line type on the POINT, so each repair can be
// checked alone. Two findings rule out expect_one_and_mended.
TEST_F(Audit, DanglingLayerAndLineTypeGoToZeroAndContinuous) {
  AdDwg d = open(entities_section(cat({line_on("GHOST"), {{0, "POINT"}, {8, "0"}, {6, "NOSUCH"}}})));
  std::vector<std::string> lines = run(d, 1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\"GHOST\""), std::string::npos);
  EXPECT_NE(lines[1].find("\"NOSUCH\""), std::string::npos);
  EXPECT_TRUE(run(d, 0).empty());
  AdTableEntry zero, cont;
  ad_table_find(d, AD_TAB_LAYER, "0", &zero);
  ad_table_find(d, AD_TAB_LTYPE, "CONTINUOUS", &cont);
  AdList* l = ad_block_list(d, ad_model_space(d));
  AdEntHeader h;
  AdEntData e;
  ASSERT_EQ(ad_next_entity(l, &h, &e), 1);
  EXPECT_EQ(h.layer, zero.handle);
  ASSERT_EQ(ad_next_entity(l, &h, &e), 1);
  EXPECT_EQ(h.ltype, cont.handle);
}

// The INSERT announces attributes with group 66, so the ATTRIB and SEQEND belong to it. All three
// go under a single finding, and only the POINT behind them stays.
TEST_F(Audit, InsertOfAMissingBlockGoesWithItsAttributes) {
  AdDwg d = open(entities_section({{0, "INSERT"}, {8, "0"}, {66, "1"}, {2, "NOWHERE"}, {10, "0"}, {20, "0"},
                                   {0, "ATTRIB"}, {8, "0"}, {10, "0"}, {20, "0"}, {40, "1"}, {1, "v"}, {2, "T"},
                                   {0, "SEQEND"}, {8, "0"}, {0, "POINT"}, {8, "0"}, {10, "1"}, {20, "1"}}));
  expect_one_and_mended(d, "\"NOWHERE\"");
  EXPECT_EQ(count_entities(d, ad_model_space(d)), (std::map<std::string, int>{{"POINT", 1}}));
}

TEST_F(Audit, MissingSeqendIsMadeUp) {
  AdDwg d = open(entities_section(
      {{0, "POLYLINE"}, {8, "0"}, {66, "1"}, {0, "VERTEX"}, {8, "0"}, {10, "0"}, {20, "0"},
       {0, "VERTEX"}, {8, "0"}, {10, "1"}, {20, "0"}, {0, "POINT"}, {8, "0"}, {10, "5"}, {20, "5"}}));
  expect_one_and_mended(d, "Missing SEQEND");
  std::map<std::string, int> n = count_entities(d, ad_model_space(d));
  EXPECT_EQ(n["SEQEND"], 1);
  AdList* l = ad_block_list(d, ad_model_space(d));
  ad_start_list(l);
  AdEntHeader h;
  AdEntData e;
  std::vector<int16_t> types;
  while (ad_next_entity(l, &h, &e)) types.push_back(h.enttype);
  // Counts alone cannot show where the SEQEND went. It has to stand right after the last VERTEX,
  // before the POINT that ended the polyline.
  EXPECT_EQ(types, (std::vector<int16_t>{AD_ENT_POLYLINE, AD_ENT_VERTEX, AD_ENT_VERTEX, AD_ENT_SEQEND,
                                         AD_ENT_POINT}));
}

// The section ends while block B is still open. The repair adds the ENDBLK and keeps the POINT
// already in the block.
TEST_F(Audit, MissingEndblkIsMadeUp) {
  AdDwg d = open({{0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {8, "0"}, {2, "B"}, {70, "0"}, {10, "0"},
                  {20, "0"}, {0, "POINT"}, {8, "0"}, {10, "1"}, {20, "1"}, {0, "ENDSEC"}});
  expect_one_and_mended(d, "Missing ENDBLK");
  AdTableEntry b;
  ASSERT_EQ(ad_table_find(d, AD_TAB_BLOCK, "B", &b), 1);
  EXPECT_EQ(count_entities(d, b.handle),
            (std::map<std::string, int>{{"BLOCK", 1}, {"ENDBLK", 1}, {"POINT", 1}}));
}

// Group 72 claims 8 knots but only four 40 groups follow; the 2 control points of group 73 are
// right. The repair lowers nknots to 4 and keeps the values: 4 knots and 2 points of 3 numbers
// make 10.
TEST_F(Audit, BadSplineCountsAreSetToWhatTheListHolds) {
  AdDwg d = open(entities_section({{0, "SPLINE"}, {8, "0"}, {70, "0"}, {71, "1"}, {72, "8"}, {73, "2"},
                                   {40, "0"}, {40, "0"}, {40, "1"}, {40, "1"}, {10, "0"}, {20, "0"},
                                   {30, "0"}, {10, "2"}, {20, "1"}, {30, "0"}}));
  expect_one_and_mended(d, "Bad count");
  AdList* l = ad_block_list(d, ad_model_space(d));
  AdEntHeader h;
  AdEntData e;
  ASSERT_EQ(ad_next_entity(l, &h, &e), 1);
  EXPECT_EQ(e.spline.nknots, 4);
  EXPECT_EQ(e.spline.nctrlpts, 2);
  EXPECT_EQ(ad_numlist_size(d, e.spline.numlist), 4 + 2 * 3);
}

// Only the bad x becomes 0; the y of 1 next to it stays. The arc's extrusion (0,0,0) gives no
// direction and gets z = 1.
TEST_F(Audit, NotANumberAndZeroExtrusion) {
  AdDwg d = open(entities_section({{0, "CIRCLE"}, {8, "0"}, {10, "nan"}, {20, "1"}, {40, "2"},
                                   {0, "ARC"}, {8, "0"}, {10, "0"}, {20, "0"}, {40, "1"}, {210, "0"},
                                   {220, "0"}, {230, "0"}}));
  std::vector<std::string> lines = run(d, 1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("Not a number: CIRCLE"), std::string::npos);
  EXPECT_NE(lines[1].find("Zero extrusion: ARC"), std::string::npos);
  EXPECT_TRUE(run(d, 0).empty());
  AdList* l = ad_block_list(d, ad_model_space(d));
  AdEntHeader h;
  AdEntData e;
  ASSERT_EQ(ad_next_entity(l, &h, &e), 1);
  EXPECT_EQ(e.circle.pt0[0], 0.0);
  EXPECT_EQ(e.circle.pt0[1], 1.0);
  ASSERT_EQ(ad_next_entity(l, &h, &e), 1);
  EXPECT_EQ(h.extrusion[2], 1.0);
}

// Two entities sharing 2A make one finding. One of them keeps 2A and the other gets a handle that
// is not 2B either, hence three distinct ones.
TEST_F(Audit, DuplicateHandlesAreRenumbered) {
  AdDwg d = open(entities_section(cat({line_on("0", "2A"), line_on("0", "2A"), line_on("0", "2B")})));
  expect_one_and_mended(d, "Duplicate handle: LINE 2A");
  std::set<AdHandle> hs;
  AdList* l = ad_block_list(d, ad_model_space(d));
  AdEntHeader h;
  AdEntData e;
  while (ad_next_entity(l, &h, &e)) hs.insert(h.handle);
  EXPECT_EQ(hs.size(), 3u);
  EXPECT_EQ(hs.count(0x2A), 1u);
  // Both keep answering to their own handle.
  for (AdHandle x : hs) EXPECT_EQ(ad_entity_by_handle(d, l, x, &h, &e), 1);
}

// A inserts B and B inserts A. Removing one INSERT is enough to break the loop, and the test
// expects it to be the one in B.
TEST_F(Audit, InsertCycleIsBroken) {
  auto block = [](const char* name, const char* inserts) {
    return Tags{{0, "BLOCK"}, {8, "0"}, {2, name}, {70, "0"}, {10, "0"}, {20, "0"}, {0, "INSERT"}, {8, "0"},
                {2, inserts}, {10, "0"}, {20, "0"}, {0, "ENDBLK"}, {8, "0"}};
  };
  AdDwg d = open(cat({{{0, "SECTION"}, {2, "BLOCKS"}}, block("A", "B"), block("B", "A"), {{0, "ENDSEC"}},
                      entities_section({{0, "INSERT"}, {8, "0"}, {2, "A"}, {10, "0"}, {20, "0"}})}));
  expect_one_and_mended(d, "Insert cycle");
  AdTableEntry b;
  ad_table_find(d, AD_TAB_BLOCK, "B", &b);
  EXPECT_EQ(count_entities(d, b.handle).count("INSERT"), 0u);
}

TEST_F(Audit, LinesComeInTheirFixedOrderAndStayShort) {
  std::string longname(250, 'L');
  Tags spline = {{0, "SPLINE"}, {8, "0"}, {72, "3"}, {40, "0"}};
  Tags open_polyline = {{0, "POLYLINE"}, {8, "0"}, {0, "VERTEX"}, {8, "0"}, {10, "0"}, {20, "0"}};
  Tags mystery = {{0, "SECTION"}, {2, "MYSTERY"}, {0, "ENDSEC"}};
  AdDwg d = open(cat({entities_section(cat({spline, open_polyline, line_on(longname.c_str())})), mystery}));
  std::vector<std::string> lines = run(d, 0);
  // The file has the spline first and the unknown section last, but the lines come by kind of
  // finding, not by place in the file.
  const char* order[] = {"MYSTERY", "Dangling reference", "Missing SEQEND", "Bad count"};
  ASSERT_EQ(lines.size(), std::size(order));
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].find(order[i]), std::string::npos) << lines[i];
    EXPECT_LE(lines[i].size(), AD_AUDIT_LINE_MAX);
  }
  run(d, 1);
  EXPECT_TRUE(run(d, 0).empty());
}

// Neither finding needs a file: a block added by call has no BLOCK or ENDBLK entity until the
// repair adds both, and the NaN is set straight in the record.
TEST_F(Audit, RepairsDrawingsBuiltThroughTheInterface) {
  AdDwg d = ad_create();
  AdTableEntry b;
  ad_table_clear_entry(&b);
  ad_strcpy(b.block.name, "EMPTY");
  ad_add_block(d, &b);
  AdEntHeader h;
  AdEntData e;
  ad_init_entity(d, AD_ENT_LINE, &h, &e);
  e.line.pt1[0] = std::numeric_limits<double>::quiet_NaN();
  ad_add_entity(d, ad_block_list(d, ad_model_space(d)), &h, &e);
  std::vector<std::string> lines = run(d, 1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\"EMPTY\" has no entities"), std::string::npos);
  EXPECT_NE(lines[1].find("Not a number"), std::string::npos);
  EXPECT_TRUE(run(d, 0).empty());
  EXPECT_EQ(count_entities(d, b.handle), (std::map<std::string, int>{{"BLOCK", 1}, {"ENDBLK", 1}}));
  // ad_create and ad_open return 0 on failure, so it names no drawing. The audit answers -1, which
  // stays apart from 0, the count for a drawing without findings.
  EXPECT_EQ(ad_audit(0, 1, 1, AuditLines::collect), -1);
}

}  // namespace
