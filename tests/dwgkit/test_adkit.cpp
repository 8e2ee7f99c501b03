// The toolkit's drawing operations: start and stop, new drawings, tables,
// entity lists, handles, number lists, dates.
#include "dwgkit/adfields.h"
#include "dwgkit/addrawing.h"
#include "kit_fixture.h"

#include <set>

TEST(KitStart, FailsWithoutItsDataFileAndStartsAgainAfterShutdown) {
  AdOpenTable t{};
  EXPECT_EQ(ad_initialize(16, 4096, 4096, 1024, 4096, &t, "/nonexistent/adinit.dat", 0), 0);
  EXPECT_NE(std::string(ad_error_text()).find("adinit.dat"), std::string::npos);
  EXPECT_EQ(ad_create(), 0);
  ASSERT_EQ(ad_initialize(16, 4096, 4096, 1024, 4096, &t, kit_data_file().c_str(), 0), 1);
  AdDwg d = ad_create();
  EXPECT_NE(d, 0);
  EXPECT_NE(t.slot[d - 1], nullptr);
  ad_shutdown();
  EXPECT_EQ(t.slot[d - 1], nullptr);
  ASSERT_EQ(ad_initialize(16, 4096, 4096, 1024, 4096, &t, kit_data_file().c_str(), 0), 1);
  EXPECT_NE(ad_create(), 0);
  ad_shutdown();
}

TEST_F(Kit, NewDrawingHoldsTheStandardTables) {
  AdDwg d = ad_create();
  ASSERT_NE(d, 0);
  AdTableEntry e;
  ad_table_rewind(d, AD_TAB_LTYPE);
  ASSERT_EQ(ad_table_next(d, AD_TAB_LTYPE, &e), 1);
  EXPECT_STREQ(e.ltype.name, "CONTINUOUS");
  const struct { AdTable table; const char* name; } want[] = {
    {AD_TAB_LAYER, "0"}, {AD_TAB_STYLE, "STANDARD"}, {AD_TAB_DIMSTYLE, "STANDARD"},
    {AD_TAB_VPORT, "*ACTIVE"}, {AD_TAB_APPID, "ACAD"}, {AD_TAB_LTYPE, "BYLAYER"}, {AD_TAB_LTYPE, "BYBLOCK"},
  };
  std::set<AdHandle> handles;
  for (const auto& w : want) {
    ASSERT_EQ(ad_table_find(d, w.table, w.name, &e), 1) << w.name;
    EXPECT_NE(e.handle, 0u);
    handles.insert(e.handle);
  }
  EXPECT_EQ(handles.size(), std::size(want));
  EXPECT_EQ(ad_table_find(d, AD_TAB_LTYPE, "BYLAYER", &e), 1);
  EXPECT_EQ(e.handle, ad_ltype_bylayer(d));
  EXPECT_NE(ad_model_space(d), ad_paper_space(d));
  EXPECT_EQ(ad_entity_count(d, ad_model_space(d)), 0);
  EXPECT_EQ(ad_audit(d, 0, 1, AuditLines::collect), 0);  // a clean drawing gives no lines
}

TEST_F(Kit, TablesRefuseEmptyDuplicateAndOverlongNames) {
  AdDwg d = ad_create();
  AdTableEntry e;
  ad_table_clear_entry(&e);
  EXPECT_EQ(ad_table_add(d, AD_TAB_LAYER, &e), 0);  // empty
  ad_strcpy(e.layer.name, "Walls");
  e.layer.color = -3;  // off
  EXPECT_EQ(ad_table_add(d, AD_TAB_LAYER, &e), 1);
  AdHandle walls = e.handle;
  EXPECT_NE(walls, 0u);
  ad_table_clear_entry(&e);
  ad_strcpy(e.layer.name, "WALLS");  // names compare without case
  EXPECT_EQ(ad_table_add(d, AD_TAB_LAYER, &e), 0);
  ASSERT_EQ(ad_table_get(d, AD_TAB_LAYER, walls, &e), 1);
  EXPECT_EQ(e.layer.color, -3);
  std::string longname(400, 'x');
  ad_strcpy(e.layer.name, longname.c_str());
  EXPECT_EQ(std::strlen(e.layer.name), 255u);
  EXPECT_EQ(ad_table_count(d, AD_TAB_LAYER), 2);
}

TEST_F(Kit, EntitiesWalkInOrderAndByHandleRepositions) {
  AdDwg d = ad_create();
  AdList* ms = ad_block_list(d, ad_model_space(d));
  ASSERT_NE(ms, nullptr);
  AdEntHeader h;
  AdEntData e;
  std::vector<AdHandle> hs;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(ad_init_entity(d, AD_ENT_POINT, &h, &e), 1);
    e.point.pt0[0] = i;
    ASSERT_EQ(ad_add_entity(d, ms, &h, &e), 1);
    hs.push_back(h.handle);
  }
  EXPECT_EQ(std::set<AdHandle>(hs.begin(), hs.end()).size(), 5u);
  ASSERT_EQ(ad_entity_by_handle(d, ms, hs[2], &h, &e), 1);
  EXPECT_EQ(e.point.pt0[0], 2.0);
  ASSERT_EQ(ad_next_entity(ms, &h, &e), 1);
  EXPECT_EQ(e.point.pt0[0], 3.0);
  EXPECT_EQ(h.color, AD_COLOR_BYLAYER);
  EXPECT_EQ(h.ltype, ad_ltype_bylayer(d));
  EXPECT_EQ(h.extrusion[2], 1.0);
  AdTableEntry l0;
  ad_table_find(d, AD_TAB_LAYER, "0", &l0);
  EXPECT_EQ(h.layer, l0.handle);
  EXPECT_EQ(ad_entity_by_handle(d, ms, 0x7FFFFFFF, &h, &e), 0);
  // A handle in use cannot be given to another entity.
  ad_init_entity(d, AD_ENT_POINT, &h, &e);
  h.handle = hs[0];
  EXPECT_EQ(ad_add_entity(d, ms, &h, &e), 0);
  EXPECT_EQ(ad_entity_count(d, ad_model_space(d)), 5);
}

// Every type's defaults, set by init and again by a read of an entity that
// holds only defaults: each row at its default, and the bytes of the record
// that no row of the type covers left as the caller had them.
TEST_F(Kit, DefaultsSetEveryRowAndNoOtherByte) {
  AdDwg d = ad_create();
  AdList* ms = ad_block_list(d, ad_model_space(d));
  constexpr unsigned char kFill = 0xA5;
  auto bytes_set = [](const AdField& f) -> size_t {  // what a default writes
    switch (f.kind) {
      case AF_PT3: case AF_PT2: return 24;
      case AF_REAL: case AF_ANGLE: return 8;
      case AF_I16: return 2;
      case AF_I32: case AF_NUMLIST: return 4;
      case AF_STR: return 1;
      case AF_REF: case AF_HANDLE: return 8;
    }
    return 0;
  };
  int types = 0;
  for (int t = 0; t < AD_ENT_TYPE_COUNT; ++t) {
    const AdEntDesc* desc = ad_ent_desc(t);
    if (!desc) continue;
    ++types;
    std::vector<bool> covered(sizeof(AdEntData));
    for (int i = 0; i < desc->nfields; ++i)
      for (size_t b = 0; b < bytes_set(desc->fields[i]); ++b) covered[desc->fields[i].offset + b] = true;
    auto check = [&](const AdEntData& e, const char* what) {
      for (int i = 0; i < desc->nfields; ++i)
        EXPECT_TRUE(ad_field_is_default(&e, desc->fields[i]))
            << what << " " << desc->dxfname << "." << desc->fields[i].member;
      const unsigned char* p = reinterpret_cast<const unsigned char*>(&e);
      for (size_t b = 0; b < sizeof e; ++b)
        if (!covered[b]) {
          ASSERT_EQ(p[b], kFill) << what << " " << desc->dxfname << " byte " << b;
        }
    };
    AdEntHeader h;
    AdEntData e;
    std::memset(&e, kFill, sizeof e);
    ASSERT_EQ(ad_init_entity(d, static_cast<int16_t>(t), &h, &e), 1) << desc->dxfname;
    check(e, "init");
    ASSERT_EQ(ad_add_entity(d, ms, &h, &e), 1) << desc->dxfname;
    AdEntHeader back;
    AdEntData got;
    std::memset(&got, kFill, sizeof got);
    ASSERT_EQ(ad_entity_by_handle(d, ms, h.handle, &back, &got), 1) << desc->dxfname;
    check(got, "read");
    EXPECT_EQ(back.enttype, t);
    EXPECT_EQ(back.layer, h.layer);
    EXPECT_EQ(back.color, AD_COLOR_BYLAYER);
    EXPECT_EQ(back.extrusion[2], 1.0);
  }
  EXPECT_GT(types, 20);
}

// A large drawing whose handles come in shuffled, with lookups between the
// adds (every add with a handle checks it is free): each lookup must find the
// entity that was given that handle, and the whole run must stay quick.
TEST_F(Kit, ShuffledHandlesOfALargeDrawingAreFoundBetweenAdds) {
  constexpr uint32_t kCount = 200000;
  constexpr AdHandle kBase = 0x1000;  // above the standard tables' handles
  std::vector<AdHandle> order(kCount);
  for (uint32_t i = 0; i < kCount; ++i) order[i] = kBase + i;
  uint64_t seed = 88172645463325252ull;  // xorshift64, a fixed shuffle
  for (uint32_t i = kCount - 1; i > 0; --i) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    std::swap(order[i], order[seed % (i + 1)]);
  }
  AdDwg d = ad_create();
  AdList* ms = ad_block_list(d, ad_model_space(d));
  AdEntHeader h;
  AdEntData e;
  int wrong = 0;
  for (uint32_t i = 0; i < kCount; ++i) {
    ad_init_entity(d, AD_ENT_POINT, &h, &e);
    h.handle = order[i];
    e.point.pt0[0] = static_cast<double>(order[i]);
    ASSERT_EQ(ad_add_entity(d, ms, &h, &e), 1) << i;
    // One handle added before, one never added.
    const AdHandle back = order[(i * 7919u) % (i + 1)];
    if (ad_entity_by_handle(d, ms, back, &h, &e) != 1 || e.point.pt0[0] != static_cast<double>(back))
      ++wrong;
    if (ad_entity_by_handle(d, ms, kBase + kCount + i, &h, &e) != 0) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  // Every handle is taken now, the first and the last one added included.
  for (AdHandle taken : {order[0], order[kCount / 2], order[kCount - 1]}) {
    ad_init_entity(d, AD_ENT_POINT, &h, &e);
    h.handle = taken;
    EXPECT_EQ(ad_add_entity(d, ms, &h, &e), 0);
  }
  EXPECT_EQ(ad_entity_count32(d, ad_model_space(d)), static_cast<int32_t>(kCount));
}

// Handles and references of every width come back as they were given: in the
// walk, by handle, renumbered, and rewritten in place; many distinct large
// ones as well as one that many records share.
TEST_F(Kit, HandlesAndReferencesOfEveryWidthAreKept) {
  constexpr AdHandle kFarLayer = (AdHandle(1) << 63) + 5, kFarBlock = AdHandle(0x1234567890);
  constexpr int kMany = 600;
  auto spread = [](int i) { return (AdHandle(1) << 40) + (AdHandle(i) << 20) + 3; };
  AdDwg d = ad_create();
  AdTableEntry t;
  ad_table_clear_entry(&t);
  ad_strcpy(t.layer.name, "FAR");
  t.handle = kFarLayer;
  ASSERT_EQ(ad_table_add(d, AD_TAB_LAYER, &t), 1);
  ad_table_clear_entry(&t);
  ad_strcpy(t.block.name, "FARBLOCK");
  t.handle = kFarBlock;
  ASSERT_EQ(ad_add_block(d, &t), 1);
  AdList* ms = ad_block_list(d, ad_model_space(d));
  AdEntHeader h;
  AdEntData e;
  std::vector<AdHandle> given = {0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, AdHandle(1) << 32};
  for (int i = 0; i < kMany; ++i) given.push_back(spread(i));
  for (size_t i = 0; i < given.size(); ++i) {
    ad_init_entity(d, i % 2 ? AD_ENT_INSERT : AD_ENT_POINT, &h, &e);
    h.handle = given[i];
    h.layer = kFarLayer;
    if (i % 2) e.insert.block = kFarBlock;
    ASSERT_EQ(ad_add_entity(d, ms, &h, &e), 1) << i;
  }
  ad_start_list(ms);
  for (size_t i = 0; i < given.size(); ++i) {
    ASSERT_EQ(ad_next_entity(ms, &h, &e), 1);
    EXPECT_EQ(h.handle, given[i]);
    EXPECT_EQ(h.layer, kFarLayer);
    if (i % 2) {
      EXPECT_EQ(e.insert.block, kFarBlock);
    }
  }
  for (size_t i = 0; i < given.size(); ++i) {
    ASSERT_EQ(ad_entity_by_handle(d, ms, given[i], &h, &e), 1) << i;
    EXPECT_EQ(h.handle, given[i]);
  }
  adk::Drawing& dr = *adk::drawing(d);
  const uint32_t first = ms->ents[0], second = ms->ents[1];
  adk::set_entity_handle(dr, first, kFarLayer + 1);
  EXPECT_EQ(adk::entity_handle(dr, first), kFarLayer + 1);
  EXPECT_EQ(adk::find_entity(dr, kFarLayer + 1), first);
  EXPECT_EQ(adk::find_entity(dr, given[0]), adk::kNone);
  // Rewritten in place: a large reference made small, a small one made large.
  struct Set {
    AdHandle layer, block;
  };
  auto rewrite = [](void* ctx, const AdField& f, bool, unsigned char* slot) {
    const Set& s = *static_cast<const Set*>(ctx);
    if (f.kind == AF_REF && f.reftable == AD_TAB_LAYER) std::memcpy(slot, &s.layer, sizeof s.layer);
    if (f.kind == AF_REF && f.reftable == AD_TAB_BLOCK) std::memcpy(slot, &s.block, sizeof s.block);
  };
  AdTableEntry zero;
  ASSERT_EQ(ad_table_find(d, AD_TAB_LAYER, "0", &zero), 1);
  Set small{zero.handle, 0}, large{kFarLayer, spread(kMany)};
  adk::visit_values(dr, first, rewrite, &small);
  adk::visit_values(dr, second, rewrite, &large);
  adk::get_entity(dr, first, &h, &e);
  EXPECT_EQ(h.layer, zero.handle);
  EXPECT_EQ(h.handle, kFarLayer + 1);
  adk::get_entity(dr, second, &h, &e);
  EXPECT_EQ(h.layer, kFarLayer);
  EXPECT_EQ(e.insert.block, spread(kMany));
  EXPECT_EQ(h.handle, given[1]);
  ad_close(d);
}

TEST_F(Kit, NumberListGivesExactlyItsValues) {
  AdDwg d = ad_create();
  AdNumListId id = ad_numlist_create(d);
  const double p[3] = {1, 2, 3};
  ad_numlist_append_double(d, id, 0.5);
  ad_numlist_append_point(d, id, p);
  ASSERT_EQ(ad_numlist_open(d, id), 1);
  double v, q[3];
  EXPECT_EQ(ad_numlist_next_double(d, id, &v), 1);
  EXPECT_EQ(v, 0.5);
  EXPECT_EQ(ad_numlist_next_point(d, id, q), 1);
  EXPECT_EQ(q[2], 3.0);
  EXPECT_EQ(ad_numlist_next_double(d, id, &v), 0);
  EXPECT_EQ(ad_numlist_next_point(d, id, q), 0);
  EXPECT_EQ(ad_numlist_close(d, id), 1);
  EXPECT_EQ(ad_numlist_open(d, id + 5), 0);
}

TEST_F(Kit, BlocksCarryTheirFlags) {
  AdDwg d = ad_create();
  AdTableEntry b;
  ad_table_clear_entry(&b);
  ad_strcpy(b.block.name, "XR");
  b.block.flags = 4;  // external reference
  ASSERT_EQ(ad_add_block(d, &b), 1);
  AdTableEntry out;
  ASSERT_EQ(ad_table_find(d, AD_TAB_BLOCK, "XR", &out), 1);
  EXPECT_NE(out.block.flag2, 0);
  ad_table_clear_entry(&b);
  ad_strcpy(b.block.name, "*U1");
  b.block.flags = 1;
  ASSERT_EQ(ad_add_block(d, &b), 1);
  ASSERT_EQ(ad_table_get(d, AD_TAB_BLOCK, b.handle, &out), 1);
  EXPECT_EQ(out.block.flag2, 0);
  EXPECT_EQ(out.block.flags & 1, 1);
}

// A drawing of a release no reader takes is refused with its release; a file
// that is no drawing at all says so.
TEST_F(Kit, RefusedReleasesAreNamed) {
  const struct { std::string head; const char* said; } rows[] = {
    {"AC1014", "release 14 (AC1014) drawings are not read"},
    {"AC1004", "release 9 (AC1004) drawings are not read"},
    {"AC1015", "release 2000 (AC1015) drawings are not read"},
    {"AC1.50", "release 2.0 (AC1.50) drawings are not read"},
    {"AC1099", "release code AC1099 drawings are not read"},
    {"ACAD drawing", "is not a drawing the toolkit reads"},
  };
  const std::string path = scratch("refused.dwg");
  for (const auto& r : rows) {
    // A plausible header: the version string, zeros, the byte 1 and more zeros.
    std::string file = r.head + std::string(5, '\0') + '\x01' + std::string(0x200, '\0');
    write_text(path, file);
    EXPECT_EQ(ad_open(path.c_str(), 1), 0) << r.head;
    EXPECT_NE(std::string(ad_error_text()).find(r.said), std::string::npos) << ad_error_text();
  }
  std::remove(path.c_str());
}

TEST(KitDate, JulianDaysToCalendar) {
  const struct { double jd; int d, m, y; } rows[] = {
    {2451545.0, 1, 1, 2000},     // J2000
    {2440587.5, 1, 1, 1970},     // the Unix epoch
    {2459945.75, 1, 1, 2023},    // 2023-01-01 06:00
    {0.0, 1, 1, 1990},           // no date
    {-5.0, 1, 1, 1990},
  };
  for (const auto& r : rows) {
    int16_t d, m, y;
    ad_date(r.jd, &d, &m, &y);
    EXPECT_EQ(d, r.d) << r.jd;
    EXPECT_EQ(m, r.m) << r.jd;
    EXPECT_EQ(y, r.y) << r.jd;
  }
}
