// Handles of drawings from other programs: objects that share a handle keep
// every entity, the later one renumbered with one audit line per clash, and
// what the writers make of such a drawing holds no handle twice.
#include "dwgkit/addrawing.h"
#include "dwgkit/dwg_r13.h"
#include "kit_fixture.h"

#include <set>

namespace {

using Tags = std::vector<std::pair<int, std::string>>;

void append(Tags& t, const Tags& more) { t.insert(t.end(), more.begin(), more.end()); }

Tags entity(const char* type, const std::string& handle, const char* layer, int i) {
  const std::string x = std::to_string(i), y = std::to_string(2 * i);
  Tags t = {{0, type}, {5, handle}, {100, "AcDbEntity"}, {8, layer}};
  if (std::string(type) == "LINE") append(t, {{10, x}, {20, y}, {30, "0"}, {11, y}, {21, x}, {31, "0"}});
  if (std::string(type) == "CIRCLE") append(t, {{10, x}, {20, y}, {30, "0"}, {40, "2.5"}});
  if (std::string(type) == "POINT") append(t, {{10, x}, {20, y}, {30, "0"}});
  if (std::string(type) == "TEXT")
    append(t, {{10, x}, {20, y}, {30, "0"}, {40, "1"}, {1, "T" + x}});
  return t;
}

std::string hex(unsigned v) {
  char b[16];
  std::snprintf(b, sizeof b, "%X", v);
  return b;
}

constexpr const char* kTypes[] = {"LINE", "CIRCLE", "POINT", "TEXT"};
constexpr int kModel = 36;    // model-space entities of the fixture
constexpr int kClashes = 20;  // of them, these share a handle with something read before

// A release 13 DXF whose entities share handles with BYBLOCK (14), BYLAYER
// (15), the layer "0" (10), an entity of a block, and each other; the layer
// "WALLS" shares its handle with the line type CONTINUOUS (16).
std::string clashing_r13() {
  Tags t = {{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1012"}, {9, "$HANDSEED"},
            {5, "200"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "TABLES"}};
  append(t, {{0, "TABLE"}, {2, "LTYPE"}, {5, "5"}, {70, "3"}});
  for (const auto& lt : {std::make_pair("14", "BYBLOCK"), std::make_pair("15", "BYLAYER"),
                         std::make_pair("16", "CONTINUOUS")})
    append(t, {{0, "LTYPE"}, {5, lt.first}, {100, "AcDbSymbolTableRecord"},
               {100, "AcDbLinetypeTableRecord"}, {2, lt.second}, {70, "0"}, {3, ""}, {72, "65"},
               {73, "0"}, {40, "0.0"}});
  append(t, {{0, "ENDTAB"}, {0, "TABLE"}, {2, "LAYER"}, {5, "2"}, {70, "2"}});
  for (const auto& la : {std::make_pair("10", "0"), std::make_pair("16", "WALLS")})
    append(t, {{0, "LAYER"}, {5, la.first}, {100, "AcDbSymbolTableRecord"}, {100, "AcDbLayerTableRecord"},
               {2, la.second}, {70, "0"}, {62, "7"}, {6, "CONTINUOUS"}});
  append(t, {{0, "ENDTAB"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "BLOCKS"}});
  append(t, {{0, "BLOCK"}, {5, "30"}, {100, "AcDbEntity"}, {8, "0"}, {100, "AcDbBlockBegin"},
             {2, "PART"}, {70, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {3, "PART"}});
  append(t, entity("LINE", "41", "WALLS", 100));
  append(t, entity("CIRCLE", "42", "0", 101));
  append(t, {{0, "ENDBLK"}, {5, "31"}, {100, "AcDbEntity"}, {8, "0"}, {100, "AcDbBlockEnd"}});
  append(t, {{0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}});
  // 0-4 on BYLAYER's handle, 5-9 on BYBLOCK's, 10-12 on layer 0's, 13 on the
  // block's line, 14-25 six pairs of one handle; 26-35 their own.
  for (int i = 0; i < kModel; ++i) {
    const unsigned h = i < 5 ? 0x15 : i < 10 ? 0x14 : i < 13 ? 0x10 : i == 13 ? 0x41
                       : i < 26 ? 0x50 + (i - 14) / 2 : 0x60 + i;
    append(t, entity(kTypes[i % 4], hex(h), i % 3 ? "0" : "WALLS", i));
  }
  append(t, {{0, "ENDSEC"}, {0, "EOF"}});
  std::string s;
  for (const auto& g : t) s += std::to_string(g.first) + "\n" + g.second + "\n";
  return s;
}

std::map<std::string, int> expected_model() {
  std::map<std::string, int> n;
  for (int i = 0; i < kModel; ++i) ++n[kTypes[i % 4]];
  return n;
}

const std::map<std::string, int> kPart = {{"BLOCK", 1}, {"LINE", 1}, {"CIRCLE", 1}, {"ENDBLK", 1}};

class Handles : public Kit {
 protected:
  // Every handle of the drawing: entities of both spaces and of the blocks,
  // the entries of every table, BYLAYER and BYBLOCK. False when one is there twice.
  static bool all_handles_unique(AdDwg d, std::string* twice) {
    std::multiset<AdHandle> hs;
    // The block table holds the two spaces too.
    for (int t = 0; t < AD_TAB_COUNT; ++t) {
      AdTableEntry e;
      ad_table_rewind(d, static_cast<AdTable>(t));
      while (ad_table_next(d, static_cast<AdTable>(t), &e)) {
        hs.insert(e.handle);
        if (t != AD_TAB_BLOCK || e.handle == ad_model_space(d) || e.handle == ad_paper_space(d)) continue;
        AdList* l = ad_block_list(d, e.handle);
        AdEntHeader h;
        AdEntData x;
        ad_start_list(l);
        while (ad_next_entity(l, &h, &x)) hs.insert(h.handle);
      }
    }
    for (AdHandle space : {ad_model_space(d), ad_paper_space(d)}) {
      AdList* l = ad_block_list(d, space);
      AdEntHeader h;
      AdEntData x;
      ad_start_list(l);
      while (ad_next_entity(l, &h, &x)) hs.insert(h.handle);
    }
    hs.insert(ad_ltype_bylayer(d));
    hs.insert(ad_ltype_byblock(d));
    for (AdHandle h : hs)
      if (h == 0 || hs.count(h) > 1) {
        *twice = h ? "handle " + hex(static_cast<unsigned>(h)) + " twice" : "a zero handle";
        return false;
      }
    return true;
  }
  std::vector<std::string> audit(AdDwg d) {
    AuditLines::lines().clear();
    ad_audit(d, 0, 1, AuditLines::collect);
    return AuditLines::lines();
  }
  // Per model-space entity, its type and its layer's name, in order.
  static std::vector<std::string> model_layers(AdDwg d) {
    std::vector<std::string> v;
    AdList* l = ad_block_list(d, ad_model_space(d));
    AdEntHeader h;
    AdEntData x;
    AdTableEntry la;
    ad_start_list(l);
    while (ad_next_entity(l, &h, &x))
      v.push_back(std::string(kit_type_name(h.enttype)) + " " +
                  (ad_table_get(d, AD_TAB_LAYER, h.layer, &la) ? la.layer.name : "?"));
    return v;
  }
};

TEST_F(Handles, SharedHandlesKeepEveryEntityWithOneLineEach) {
  const std::string path = scratch("clash.dxf");
  write_text(path, clashing_r13());
  AdDwg d = ad_open(path.c_str(), 1);
  ASSERT_NE(d, 0) << ad_error_text();
  EXPECT_EQ(count_entities(d, ad_model_space(d)), expected_model());
  AdTableEntry part;
  ASSERT_EQ(ad_table_find(d, AD_TAB_BLOCK, "PART", &part), 1);
  EXPECT_EQ(count_entities(d, part.handle), kPart);
  std::string twice;
  EXPECT_TRUE(all_handles_unique(d, &twice)) << twice;
  // BYLAYER, BYBLOCK and layer "0" keep their handles; the entities move.
  EXPECT_EQ(ad_ltype_bylayer(d), 0x15u);
  EXPECT_EQ(ad_ltype_byblock(d), 0x14u);
  AdTableEntry e;
  ASSERT_EQ(ad_table_find(d, AD_TAB_LAYER, "0", &e), 1);
  EXPECT_EQ(e.handle, 0x10u);
  ASSERT_EQ(ad_table_find(d, AD_TAB_LAYER, "WALLS", &e), 1);
  EXPECT_NE(e.handle, 0x16u);
  EXPECT_GE(e.handle, 0x200u);  // fresh handles lie above the file's seed
  std::vector<std::string> lines = audit(d);
  int dup = 0;
  for (const std::string& s : lines) dup += s.find("Duplicate handle") != std::string::npos;
  EXPECT_EQ(dup, kClashes + 1) << (lines.empty() ? "" : lines[0]);
  // Each entity keeps its layer.
  const std::vector<std::string> layers = model_layers(d);
  ASSERT_EQ(layers.size(), size_t(kModel));
  for (int i = 0; i < kModel; ++i)
    EXPECT_EQ(layers[i], std::string(kTypes[i % 4]) + (i % 3 ? " 0" : " WALLS")) << i;
  ad_close(d);
  std::remove(path.c_str());
}

TEST_F(Handles, EveryWriterKeepsEveryEntityAndNoHandleTwice) {
  const std::string path = scratch("clash_src.dxf");
  write_text(path, clashing_r13());
  AdDwg d = ad_open(path.c_str(), 1);
  ASSERT_NE(d, 0) << ad_error_text();
  const struct { const char* name; int16_t filetype, version; } rows[] = {
    {"r12.dxf", AD_FILE_DXF, AD_VER_R12}, {"r13.dxf", AD_FILE_DXF, AD_VER_R13},
    {"r12b.dxf", AD_FILE_DXF_BINARY, AD_VER_R12}, {"r13b.dxf", AD_FILE_DXF_BINARY, AD_VER_R13},
    {"r12.dwg", AD_FILE_DWG, AD_VER_R12}, {"r13.dwg", AD_FILE_DWG, AD_VER_R13},
  };
  const std::vector<std::string> layers = model_layers(d);
  for (const auto& r : rows) {
    const std::string out = scratch(r.name);
    ASSERT_EQ(ad_save(d, out.c_str(), r.filetype, r.version, 0, 0, 1, 0), 1) << r.name << ad_error_text();
    AdDwg back = ad_open(out.c_str(), 1);
    ASSERT_NE(back, 0) << r.name << ad_error_text();
    EXPECT_EQ(count_entities(back, ad_model_space(back)), expected_model()) << r.name;
    AdTableEntry part;
    ASSERT_EQ(ad_table_find(back, AD_TAB_BLOCK, "PART", &part), 1) << r.name;
    EXPECT_EQ(count_entities(back, part.handle), kPart)
        << r.name;
    EXPECT_EQ(model_layers(back), layers) << r.name;
    std::string twice;
    EXPECT_TRUE(all_handles_unique(back, &twice)) << r.name << ": " << twice;
    for (const std::string& s : audit(back))
      EXPECT_EQ(s.find("Duplicate handle"), std::string::npos) << r.name << ": " << s;
    ad_close(back);
    std::remove(out.c_str());
  }
  ad_close(d);
  std::remove(path.c_str());
}

// A clash the reader did not see (made inside the drawing): the audit's repair
// renumbers the entity and leaves BYLAYER its handle.
TEST_F(Handles, AuditRepairMovesTheEntityNotTheSpecialLineType) {
  AdDwg d = ad_create();
  AdList* ms = ad_block_list(d, ad_model_space(d));
  AdEntHeader h;
  AdEntData x;
  for (int i = 0; i < 2; ++i) {
    ad_init_entity(d, AD_ENT_POINT, &h, &x);
    ASSERT_EQ(ad_add_entity(d, ms, &h, &x), 1);
  }
  // Through the interface a handle in use is refused, BYLAYER's too.
  ad_init_entity(d, AD_ENT_POINT, &h, &x);
  h.handle = ad_ltype_bylayer(d);
  EXPECT_EQ(ad_add_entity(d, ms, &h, &x), 0);
  adk::Drawing& dr = *adk::drawing(d);
  adk::set_entity_handle(dr, ms->ents[0], ad_ltype_bylayer(d));
  adk::set_entity_handle(dr, ms->ents[1], ad_ltype_byblock(d));
  const AdHandle bylayer = ad_ltype_bylayer(d), byblock = ad_ltype_byblock(d);
  AuditLines::lines().clear();
  EXPECT_EQ(ad_audit(d, 1, 1, AuditLines::collect), 2);
  for (const std::string& s : AuditLines::lines()) EXPECT_NE(s.find("POINT"), std::string::npos) << s;
  EXPECT_EQ(ad_ltype_bylayer(d), bylayer);
  EXPECT_EQ(ad_ltype_byblock(d), byblock);
  std::string twice;
  EXPECT_TRUE(all_handles_unique(d, &twice)) << twice;
  EXPECT_TRUE(audit(d).empty());
}

// Clashes made inside the drawing, in every kind: the audit names the later
// users by handle, BYLAYER and BYBLOCK first, then table entries, then
// entities in the order they were added however they were registered; an
// erased entity and handles an entity held before are no users.
TEST_F(Handles, AuditNamesLaterUsersByHandleThenKind) {
  AdDwg d = ad_create();
  AdList* ms = ad_block_list(d, ad_model_space(d));
  AdEntHeader h;
  AdEntData x;
  for (int i = 0; i < 6; ++i) {
    ad_init_entity(d, AD_ENT_POINT, &h, &x);
    ASSERT_EQ(ad_add_entity(d, ms, &h, &x), 1);
  }
  adk::Drawing& dr = *adk::drawing(d);
  const std::vector<uint32_t> e = ms->ents;
  const AdHandle bylayer = ad_ltype_bylayer(d);
  ASSERT_LT(bylayer, 0x1000u);
  // A layer on BYLAYER's handle, a line type on 2000.
  AdTableEntry t;
  ad_table_clear_entry(&t);
  ad_strcpy(t.layer.name, "WALLS");
  t.layer.ltype = bylayer;
  ASSERT_EQ(ad_table_add(d, AD_TAB_LAYER, &t), 1);
  kit_dashed_ltype(t);
  ASSERT_EQ(ad_table_add(d, AD_TAB_LTYPE, &t), 1);
  const int32_t walls = adk::find_table_name(dr, AD_TAB_LAYER, "WALLS");
  const int32_t dashed = adk::find_table_name(dr, AD_TAB_LTYPE, "DASHED");
  ASSERT_GE(walls, 0);
  ASSERT_GE(dashed, 0);
  dr.tables[AD_TAB_LAYER][walls].handle = bylayer;
  dr.tables[AD_TAB_LTYPE][dashed].handle = 0x2000;
  adk::tables_changed(dr);
  // Four entities on 1000, registered latest first; the erased one is none.
  for (int i : {5, 4, 3, 1}) adk::set_entity_handle(dr, e[i], 0x1000);
  adk::erase_entity(dr, e[4]);
  adk::set_entity_handle(dr, e[0], 0x2000);
  // One that held 1000 and 3000 before and holds 1800 twice over.
  for (AdHandle v : {0x1000, 0x1800, 0x3000, 0x1800}) adk::set_entity_handle(dr, e[2], v);
  const std::vector<std::string> want = {
    "Duplicate handle: LAYER \"WALLS\" " + hex(static_cast<unsigned>(bylayer)) + " is used by another object",
    "Duplicate handle: POINT 1000 is used by another object",
    "Duplicate handle: POINT 1000 is used by another object",
    "Duplicate handle: POINT 2000 is used by another object",
  };
  EXPECT_EQ(audit(d), want);
  AuditLines::lines().clear();
  EXPECT_EQ(ad_audit(d, 1, 1, AuditLines::collect), 4);
  // Fresh handles from the seed above 3000, in the order of the lines.
  const std::vector<std::string> mended = {
    want[0] + "; renumbered 3001", want[1] + "; renumbered 3002", want[2] + "; renumbered 3003",
    want[3] + "; renumbered 3004",
  };
  EXPECT_EQ(AuditLines::lines(), mended);
  EXPECT_EQ(dr.tables[AD_TAB_LAYER][walls].handle, 0x3001u);
  EXPECT_EQ(adk::entity_handle(dr, e[1]), 0x1000u);
  EXPECT_EQ(adk::entity_handle(dr, e[3]), 0x3002u);
  EXPECT_EQ(adk::entity_handle(dr, e[5]), 0x3003u);
  EXPECT_EQ(adk::entity_handle(dr, e[0]), 0x3004u);
  EXPECT_EQ(adk::entity_handle(dr, e[2]), 0x1800u);
  EXPECT_EQ(ad_ltype_bylayer(d), bylayer);
  EXPECT_TRUE(audit(d).empty());
  ad_close(d);
}

// A DWG R13 file whose object map lists two objects of one handle (as
// earlier writers made of such drawings): both are read, in their place in
// the entity chain, and the later one gets a fresh handle.
TEST_F(Handles, R13ObjectsSharingAHandleAreBothRead) {
  AdDwg d = ad_create();
  AdList* ms = ad_block_list(d, ad_model_space(d));
  for (int i = 0; i < 4; ++i) {
    AdEntHeader h;
    AdEntData e;
    ad_init_entity(d, AD_ENT_LINE, &h, &e);
    e.line.pt0[0] = i;
    ASSERT_EQ(ad_add_entity(d, ms, &h, &e), 1);
  }
  adk::Drawing& dr = *adk::drawing(d);
  const AdHandle first = adk::entity_handle(dr, ms->ents[0]);
  adk::set_entity_handle(dr, ms->ents[2], first);
  std::vector<uint8_t> file;
  std::string err;
  ASSERT_TRUE(dwg_r13_write_buffer(dr, file, &err)) << err;
  auto back = adk::new_drawing(nullptr);
  ASSERT_TRUE(dwg_r13_read(*back, file.data(), file.size(), &err)) << err;
  const auto& ents = back->blocklists[back->model_space]->ents;
  ASSERT_EQ(ents.size(), 4u);
  std::set<AdHandle> hs;
  for (int i = 0; i < 4; ++i) {
    AdEntHeader h;
    AdEntData e;
    adk::get_entity(*back, ents[i], &h, &e);
    EXPECT_EQ(e.line.pt0[0], i);
    hs.insert(h.handle);
  }
  EXPECT_EQ(hs.size(), 4u);
  EXPECT_EQ(adk::entity_handle(*back, ents[0]), first);
  size_t dup = 0;
  for (const adk::ReadNote& n : back->notes) dup += n.text.find("Duplicate handle: LINE") != std::string::npos;
  EXPECT_EQ(dup, 1u);
}

}  // namespace
