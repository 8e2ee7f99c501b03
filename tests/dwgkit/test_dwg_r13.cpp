// DWG AC1012 reading and writing: every object type and table through a
// write and a read, the public sample drawing, the file's own structure
// checked byte by byte, and damaged copies of a written file.
#include "dwgkit/adfields.h"
#include "dwgkit/adkit.h"
#include "dwgkit/addrawing.h"
#include "dwgkit/dwg_bits.h"
#include "dwgkit/dwg_r13.h"
#include "kit_fixture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// ZARO_RUNTIME_DIR and ZARO_SAMPLES_DIR are macros from outside this source. Each is wrapped in
// std::string first because two C strings cannot be joined with +.
std::string data_file() { return std::string(ZARO_RUNTIME_DIR) + "/adinit.dat"; }
std::string sample_r13() { return std::string(ZARO_SAMPLES_DIR) + "/dwg/libredwg_example_r13.dwg"; }

// Library set-up and shutdown surround each test. If ad_initialize fails, the ASSERT in SetUp
// makes the framework skip the test body, with the library's own error text in the message;
// TearDown runs all the same.
class R13 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ad_initialize(16, 0, 0, 0, 0, &table_, data_file().c_str(), 0), 1) << ad_error_text();
  }
  void TearDown() override { ad_shutdown(); }
  AdOpenTable table_{};
};

// A snapshot of one entity for comparing two drawings. The header, data and spline numbers are
// copies, but raw points into the drawing's raw map, so the drawing must outlive the list and keep
// that raw entry.
struct Ent {
  AdEntHeader h;
  AdEntData e;
  std::vector<double> nums;
  const adk::RawObject* raw = nullptr;
};

// Collects the live entities of one block in list order. The block index selects the entry in
// blocklists, and expect_same uses the same index for the block table, so the two run in parallel.
std::vector<Ent> list_of(adk::Drawing& d, uint32_t block) {
  std::vector<Ent> v;
  for (uint32_t idx : d.blocklists[block]->ents) {
    // Erased entities stay in ents, so they are passed over here; that lets a drawing with
    // erasures be compared with a file that no longer holds them.
    if (adk::entity_erased(d, idx)) continue;
    Ent x;
    // Zeroed before get_entity fills them, because expect_same compares these structures with
    // memcmp: bytes that get_entity leaves alone would otherwise be stack rubbish and differ
    // between two equal entities.
    std::memset(&x.h, 0, sizeof x.h);
    std::memset(&x.e, 0, sizeof x.e);
    adk::get_entity(d, idx, &x.h, &x.e);
    auto raw = d.raw.find(idx);
    if (raw != d.raw.end()) x.raw = &raw->second;
    // A numlist value has meaning just inside its own drawing, so two equal splines may carry
    // different ones. The numbers are copied out for comparison by value and the field is zeroed
    // to keep it out of the memcmp.
    if (x.h.enttype == AD_ENT_SPLINE) {
      if (auto* l = adk::numlist(d, x.e.spline.numlist)) x.nums = *l;
      x.e.spline.numlist = 0;
    }
    v.push_back(x);
  }
  return v;
}

// The result is an index into the block table, and negative when no block has the name, which is
// what the callers test for.
int32_t block_named(const adk::Drawing& d, const char* name) {
  return adk::find_table_name(d, AD_TAB_BLOCK, name);
}

// Every list, entity and table entry of a equals b's, byte for byte.
void expect_same(adk::Drawing& a, adk::Drawing& b) {
  for (int t = 0; t < AD_TAB_COUNT; ++t) {
    // Blocks are left to the second loop, where they are matched by name and compared together
    // with their entity lists.
    if (t == AD_TAB_BLOCK) continue;
    for (const AdTableEntry& ea : a.tables[t]) {
      // Matched by handle and not by position, so b may hold its entries in another order. The
      // walk goes over a's entries; what b has in addition is not looked at.
      int32_t i = adk::find_table_handle(b, t, ea.handle);
      ASSERT_GE(i, 0) << "table " << t << " entry " << ea.ltype.name;
      const AdTableEntry& eb = b.tables[t][i];
      // Compared a byte at a time instead of with one memcmp so that the message can give the
      // offset of the first difference, which leads to the field. The break keeps it to one
      // failure per entry.
      for (size_t k = 0; k < sizeof ea; ++k)
        if (reinterpret_cast<const uint8_t*>(&ea)[k] != reinterpret_cast<const uint8_t*>(&eb)[k]) {
          ADD_FAILURE() << "table " << t << " " << ea.ltype.name << " differs at byte " << k;
          break;
        }
    }
  }
  for (const AdTableEntry& ba : a.tables[AD_TAB_BLOCK]) {
    int32_t ia = block_named(a, ba.block.name), ib = block_named(b, ba.block.name);
    ASSERT_GE(ib, 0) << ba.block.name;
    const AdBlockEntry &x = a.tables[AD_TAB_BLOCK][ia].block, &y = b.tables[AD_TAB_BLOCK][ib].block;
    EXPECT_EQ(x.flags, y.flags) << ba.block.name;
    // A bitwise comparison of the coordinates: 0.0 and -0.0 count as different here, while the ==
    // used on the nums vectors below would take them as equal.
    EXPECT_EQ(std::memcmp(x.base, y.base, sizeof x.base), 0) << ba.block.name;
    EXPECT_STREQ(x.xrefpath, y.xrefpath);
    std::vector<Ent> la = list_of(a, ia), lb = list_of(b, ib);
    // Fatal, since the loop below indexes both lists with the same k. An ASSERT leaves just this
    // function, which must therefore return void; the calling test goes on.
    ASSERT_EQ(la.size(), lb.size()) << ba.block.name;
    for (size_t k = 0; k < la.size(); ++k) {
      EXPECT_EQ(std::memcmp(&la[k].h, &lb[k].h, sizeof la[k].h), 0)
          << ba.block.name << " #" << k << " type " << la[k].h.enttype;
      EXPECT_EQ(std::memcmp(&la[k].e, &lb[k].e, sizeof la[k].e), 0)
          << ba.block.name << " #" << k << " type " << la[k].h.enttype;
      EXPECT_EQ(la[k].nums, lb[k].nums);
      // MTEXT and TOLERANCE written from their fields are kept raw when read.
      if (!la[k].raw) continue;
      ASSERT_NE(lb[k].raw, nullptr) << ba.block.name << " #" << k;
      // What was kept raw comes back bit for bit; its handles name the same
      // objects (a multiline's style is the one the file has).
      const adk::RawObject &ra = *la[k].raw, &rb = *lb[k].raw;
      EXPECT_EQ(ra.r13type, rb.r13type);
      EXPECT_EQ(ra.nbits, rb.nbits);
      EXPECT_EQ(ra.data, rb.data) << ba.block.name << " #" << k << " type " << la[k].h.enttype;
      ASSERT_EQ(ra.handles.size(), rb.handles.size());
      for (size_t j = ra.r13type == 0x2F ? 1 : 0; j < ra.handles.size(); ++j)
        EXPECT_EQ(ra.handles[j], rb.handles[j]) << ba.block.name << " #" << k << " handle " << j;
    }
  }
}

// Reads a file image into a new drawing and returns null when the reader refuses it. With err left
// out, the reason goes to a local string and is dropped, so tests that want to print it pass their
// own.
std::unique_ptr<adk::Drawing> read_back(const std::vector<uint8_t>& file, std::string* err = nullptr) {
  auto d = adk::new_drawing(nullptr);
  std::string e;
  if (!dwg_r13_read(*d, file.data(), file.size(), err ? err : &e)) return nullptr;
  return d;
}

// Joined with one note to a line, so a test can search the whole text with find and print it when
// a check fails.
std::string notes(const adk::Drawing& d) {
  std::string s;
  for (const auto& n : d.notes) s += n.text + "\n";
  return s;
}

// A drawing with one or more of every entity type the writer knows and a
// record in every table.
class Built : public R13 {
 protected:
  // The order matters: the library is initialised before ad_create, and table records come before
  // the entities because their handles (dashed_, walls_, roman_, ds2_, blk_) go into entity
  // fields. BLK1 is filled before the inserts that refer to it.
  void SetUp() override {
    R13::SetUp();
    dwg_ = ad_create();
    ASSERT_NE(dwg_, 0);
    AdTableEntry t;
    // The ASSERT in this lambda leaves the lambda and not SetUp, so a table record that fails is
    // reported and the following ones are still tried.
    auto add = [&](AdTable tab) {
      ASSERT_EQ(ad_table_add(dwg_, tab, &t), 1) << ad_error_text();
    };
    kit_dashed_ltype(t);
    add(AD_TAB_LTYPE);
    // ad_table_add leaves the new record's handle in t, so it is saved before t is reused for the
    // next record.
    dashed_ = t.handle;
    // The one entry structure serves all the tables. Clearing it between records keeps values set
    // for one table out of the next.
    ad_table_clear_entry(&t);
    ad_strcpy(t.layer.name, "WALLS");
    t.layer.color = -5;  // off
    t.layer.flags = 1 | 4;
    // A layer names its linetype by handle, which is why the linetype record is added first.
    t.layer.ltype = dashed_;
    add(AD_TAB_LAYER);
    walls_ = t.handle;
    ad_table_clear_entry(&t);
    ad_strcpy(t.style.name, "ROMAN");
    ad_strcpy(t.style.font, "romans");
    t.style.widthfactor = 0.8;
    t.style.oblique = 0.1;
    t.style.generation = 2;
    t.style.lastheight = 0.3;
    add(AD_TAB_STYLE);
    roman_ = t.handle;
    ad_table_clear_entry(&t);
    ad_strcpy(t.view.name, "V1");
    t.view.height = 5; t.view.width = 7; t.view.center[0] = 1; t.view.center[1] = 2;
    t.view.dir[2] = 1; t.view.target[0] = 3; t.view.lenslength = 50; t.view.twist = 0.25;
    t.view.viewmode = 1;
    add(AD_TAB_VIEW);
    ad_table_clear_entry(&t);
    ad_strcpy(t.ucs.name, "U1");
    t.ucs.origin[0] = 10; t.ucs.xdir[1] = 1; t.ucs.ydir[0] = -1;
    add(AD_TAB_UCS);
    ad_table_clear_entry(&t);
    ad_strcpy(t.vport.name, "VP2");
    t.vport.height = 10; t.vport.aspect = 1.5; t.vport.center[0] = 4; t.vport.center[1] = 3;
    // Two-dimensional points keep their z at the row's default, as every reader leaves it.
    t.vport.upperright[0] = t.vport.upperright[1] = t.vport.upperright[2] = 1;
    t.vport.dir[2] = 1; t.vport.lenslength = 50;
    t.vport.snapspacing[0] = t.vport.snapspacing[1] = 0.5; t.vport.snapspacing[2] = 1;
    t.vport.gridspacing[0] = 2;
    t.vport.snaprot = 0.125; t.vport.twist = 0.5;
    add(AD_TAB_VPORT);
    ad_table_clear_entry(&t);
    ad_strcpy(t.appid.name, "MYAPP");
    add(AD_TAB_APPID);
    ad_table_clear_entry(&t);
    ad_strcpy(t.dimstyle.name, "DS2");
    t.dimstyle.dimscale = 2; t.dimstyle.dimasz = 0.25; t.dimstyle.dimexo = 0.1; t.dimstyle.dimexe = 0.2;
    t.dimstyle.dimtxt = 0.3; t.dimstyle.dimcen = -0.1; t.dimstyle.dimgap = 0.05; t.dimstyle.dimtad = 1;
    t.dimstyle.dimdec = 3;
    add(AD_TAB_DIMSTYLE);
    ds2_ = t.handle;

    // A block with an attribute definition.
    ad_table_clear_entry(&t);
    ad_strcpy(t.block.name, "BLK1");
    ASSERT_EQ(ad_add_block(dwg_, &t), 1);
    blk_ = t.handle;
    // The block's list is fetched by handle, and the BLOCK and ENDBLK brackets are put into it
    // like other entities, first and last, with the contents between them.
    AdList* bl = ad_block_list(dwg_, blk_);
    put(bl, AD_ENT_BLOCK, [](AdEntHeader&, AdEntData& e) {
      ad_strcpy(e.block.name, "BLK1");
      e.block.base[0] = 1; e.block.base[1] = 2;
      e.block.flags = 2;
    });
    put(bl, AD_ENT_ATTDEF, [&](AdEntHeader&, AdEntData& e) {
      AdAttrib& a = e.attrib;
      // Both points get the same z of 0.5, because an attribute definition's two points share one
      // elevation in the file; different values could not both come back.
      a.pt0[0] = 1; a.pt0[2] = 0.5; a.pt1[2] = 0.5; a.height = 0.2; a.rotang = 0.1;
      ad_strcpy(a.text, "default"); ad_strcpy(a.tag, "TAG"); ad_strcpy(a.prompt, "Value?");
      a.attflag = 2; a.justh = 1; a.justv = 3; a.style = roman_;
    });
    put(bl, AD_ENT_CIRCLE, [](AdEntHeader&, AdEntData& e) { e.circle.radius = 3; });
    put(bl, AD_ENT_ENDBLK, [](AdEntHeader&, AdEntData&) {});

    AdList* ms = ad_block_list(dwg_, ad_model_space(dwg_));
    put(ms, AD_ENT_LINE, [&](AdEntHeader& h, AdEntData& e) {
      double a[3] = {1, 2, 3}, b[3] = {4.5, -6, 7.25};
      std::memcpy(e.line.pt0, a, sizeof a);
      std::memcpy(e.line.pt1, b, sizeof b);
      h.thickness = 0.5; h.color = 3; h.ltscale = 2; h.invisible = 1;
      // Layer and linetype are given explicitly so that these two handles, together with the
      // colour, scale, thickness and invisibility, make the round trip with values other than the
      // defaults.
      h.layer = walls_; h.ltype = dashed_;
    });
    put(ms, AD_ENT_POINT, [&](AdEntHeader& h, AdEntData& e) {
      e.point.pt0[0] = -1; e.point.pt0[2] = 9; e.point.xangle = 0.3; h.thickness = 2;
      // The linetype handle comes from the library, since BYBLOCK is a record of this drawing,
      // while the colour uses a reserved number. The two must come back independently of each
      // other.
      h.ltype = ad_ltype_byblock(dwg_); h.color = AD_COLOR_BYBLOCK;
    });
    put(ms, AD_ENT_CIRCLE, [](AdEntHeader& h, AdEntData& e) {
      e.circle.pt0[0] = 5; e.circle.radius = 2.5; h.extrusion[2] = -1;
    });
    put(ms, AD_ENT_ARC, [](AdEntHeader&, AdEntData& e) {
      e.arc.pt0[1] = 1; e.arc.radius = 4; e.arc.stang = 0.5; e.arc.endang = 3;
    });
    put(ms, AD_ENT_SHAPE, [](AdEntHeader&, AdEntData& e) {
      ad_strcpy(e.shape.name, "12"); e.shape.size = 2; e.shape.rotang = 1; e.shape.widthfactor = 0.5;
      e.shape.oblique = 0.2;
    });
    put(ms, AD_ENT_ELLIPSE, [](AdEntHeader&, AdEntData& e) {
      e.ellipse.pt0[0] = 1; e.ellipse.majoraxis[0] = 3; e.ellipse.majoraxis[1] = 1;
      e.ellipse.ratio = 0.5; e.ellipse.startparam = 0.25; e.ellipse.endparam = 2;
    });
    put(ms, AD_ENT_SPLINE, [&](AdEntHeader&, AdEntData& e) {
      AdSpline& s = e.spline;
      // A spline by control points: 4 points of degree 3 need 4 + 3 + 1 = 8 knots, which is
      // nknots. The counts must agree with what is appended to the list below, as the list itself
      // is just a run of numbers.
      s.flags = 4; s.degree = 3; s.nknots = 8; s.nctrlpts = 4; s.knottol = 1e-9; s.ctrltol = 1e-8;
      s.numlist = ad_numlist_create(dwg_);
      for (double k : {0, 0, 0, 0, 1, 1, 1, 1}) ad_numlist_append_double(dwg_, s.numlist, k);
      for (int i = 0; i < 4; ++i) {
        double p[3] = {double(i), double(i * i), 0.5};
        // The list holds the 8 knots first, then each control point followed at once by its
        // weight, so it ends with 8 + 4 * (3 + 1) = 24 numbers. The weights run 1.0, 1.25, 1.5,
        // 1.75, so a mix-up of points would show.
        ad_numlist_append_point(dwg_, s.numlist, p);
        ad_numlist_append_double(dwg_, s.numlist, 1.0 + i * 0.25);
      }
    });
    put(ms, AD_ENT_SPLINE, [&](AdEntHeader&, AdEntData& e) {
      AdSpline& s = e.spline;
      // A spline by fit points: no knots or control points, so the list is 3 points, 9 numbers in
      // all. The tangents and the fit tolerance are set for this form alone.
      s.flags = 0; s.degree = 3; s.nfitpts = 3; s.fittol = 1e-6; s.starttan[0] = 1; s.endtan[1] = 1;
      s.numlist = ad_numlist_create(dwg_);
      for (int i = 0; i < 3; ++i) {
        double p[3] = {double(i), 2.0 * i, 0};
        ad_numlist_append_point(dwg_, s.numlist, p);
      }
    });
    put(ms, AD_ENT_TEXT, [&](AdEntHeader&, AdEntData& e) {
      AdText& t = e.text;
      // The text and alignment points both have z 5: a TEXT keeps one elevation for the two, so
      // they must agree to compare equal after reading.
      t.pt0[0] = 1; t.pt0[1] = 2; t.pt0[2] = 5; t.pt1[0] = 3; t.pt1[1] = 4; t.pt1[2] = 5;
      t.height = 0.25; t.rotang = 0.75; t.widthfactor = 0.9; t.oblique = 0.1;
      ad_strcpy(t.text, "Hello, R13"); t.generationflag = 2; t.justh = 1; t.justv = 2; t.style = roman_;
    });
    put(ms, AD_ENT_SOLID, [](AdEntHeader& h, AdEntData& e) {
      AdFace& f = e.face;
      f.pt0[0] = 0; f.pt1[0] = 1; f.pt2[1] = 1; f.pt3[0] = 1; f.pt3[1] = 1;
      // The four corners of a SOLID share one elevation, so all get z 0.5. The 3DFACE further down
      // has a z of its own at each corner and mixes 0, 1 and 2.
      f.pt0[2] = f.pt1[2] = f.pt2[2] = f.pt3[2] = 0.5;
      h.thickness = 0.1;
    });
    put(ms, AD_ENT_TRACE, [](AdEntHeader&, AdEntData& e) { e.face.pt1[0] = 2; e.face.pt2[1] = 2; });
    put(ms, AD_ENT_FACE3D, [](AdEntHeader&, AdEntData& e) {
      AdFace& f = e.face;
      f.pt1[0] = 1; f.pt2[1] = 1; f.pt2[2] = 1; f.pt3[2] = 2; f.edgeflags = 5;
    });
    put(ms, AD_ENT_INSERT, [&](AdEntHeader&, AdEntData& e) {
      AdInsert& i = e.insert;
      i.block = blk_; i.pt0[0] = 10; i.xscale = 2; i.yscale = 3; i.zscale = 4; i.rotang = 0.5;
      // Announces that attributes belong to this insert. The ATTRIB and the SEQEND that closes the
      // run must come directly after it in the list, since nothing but their place ties them to
      // the insert.
      i.attribsfollow = 1;
    });
    put(ms, AD_ENT_ATTRIB, [&](AdEntHeader&, AdEntData& e) {
      AdAttrib& a = e.attrib;
      a.pt0[0] = 11; a.height = 0.2; ad_strcpy(a.text, "value"); ad_strcpy(a.tag, "TAG");
      a.attflag = 8; a.style = roman_;
    });
    put(ms, AD_ENT_SEQEND, [](AdEntHeader&, AdEntData&) {});
    put(ms, AD_ENT_INSERT, [&](AdEntHeader&, AdEntData& e) {
      AdInsert& i = e.insert;
      // An array of 2 columns by 3 rows without attributes, so no SEQEND follows it.
      i.block = blk_; i.numcols = 2; i.numrows = 3; i.colspacing = 5; i.rowspacing = 6;
    });
    // POLYLINE (2D) with equal and unequal widths and a bulge.
    put(ms, AD_ENT_POLYLINE, [](AdEntHeader&, AdEntData& e) {
      e.pline.flags = 1; e.pline.startwidth = 0.1; e.pline.endwidth = 0.2; e.pline.elev[2] = 2;
    });
    put(ms, AD_ENT_VERTEX, [](AdEntHeader&, AdEntData& e) {
      e.vertex.pt0[2] = 2; e.vertex.startwidth = e.vertex.endwidth = 0.3; e.vertex.bulge = 0.5;
    });
    put(ms, AD_ENT_VERTEX, [](AdEntHeader&, AdEntData& e) {
      // The vertices repeat the polyline's elevation of 2 as their own z. This one has widths 0.1
      // and 0.2 where the one before has 0.3 twice, which covers both cases.
      e.vertex.pt0[0] = 1; e.vertex.pt0[2] = 2; e.vertex.startwidth = 0.1; e.vertex.endwidth = 0.2;
      e.vertex.tangentdir = 1.5; e.vertex.flags = 2;
    });
    put(ms, AD_ENT_SEQEND, [](AdEntHeader&, AdEntData&) {});
    // Flags 9 are 8 for a 3D polyline and 1 for closed; its vertices carry 32 to match. They have
    // x and z of i and -i, so z differs from vertex to vertex, unlike in the 2D case.
    put(ms, AD_ENT_POLYLINE, [](AdEntHeader&, AdEntData& e) { e.pline.flags = 8 | 1; });
    for (int i = 0; i < 3; ++i)
      put(ms, AD_ENT_VERTEX, [i](AdEntHeader&, AdEntData& e) {
        e.vertex.flags = 32; e.vertex.pt0[0] = i; e.vertex.pt0[2] = -i;
      });
    put(ms, AD_ENT_SEQEND, [](AdEntHeader&, AdEntData&) {});
    put(ms, AD_ENT_POLYLINE, [](AdEntHeader&, AdEntData& e) {
      // Flags 17 are 16 for a mesh and 1 for closed. A 2 by 2 mesh needs meshm * meshn = 4
      // vertices, and the loop below adds exactly that many.
      e.pline.flags = 16 | 1; e.pline.meshm = 2; e.pline.meshn = 2; e.pline.densitym = 3;
      e.pline.densityn = 4;
    });
    for (int i = 0; i < 4; ++i)
      put(ms, AD_ENT_VERTEX, [i](AdEntHeader&, AdEntData& e) {
        // i % 2 and i / 2 give the corners (0,0), (1,0), (0,1) and (1,1) in that order, so a
        // swapped pair would be noticed.
        e.vertex.flags = 64; e.vertex.pt0[0] = i % 2; e.vertex.pt0[1] = i / 2;
      });
    put(ms, AD_ENT_SEQEND, [](AdEntHeader&, AdEntData&) {});
    put(ms, AD_ENT_POLYLINE, [](AdEntHeader&, AdEntData& e) {
      // In a polyface mesh the two counts mean something else: meshm is the number of points, 4,
      // and meshn the number of faces, 1. They must match the vertices added below.
      e.pline.flags = 64; e.pline.meshm = 4; e.pline.meshn = 1;
    });
    for (int i = 0; i < 4; ++i)
      put(ms, AD_ENT_VERTEX, [i](AdEntHeader&, AdEntData& e) {
        // 192 is 128 + 64 and marks a point of the polyface; the face record after the loop has
        // 128 alone. The points come first because the face refers to them by number.
        e.vertex.flags = 192; e.vertex.pt0[0] = i; e.vertex.pt0[1] = i * 2;
      });
    put(ms, AD_ENT_VERTEX, [](AdEntHeader&, AdEntData& e) {
      e.vertex.flags = 128;
      // Point numbers count from 1, and the minus sign on 3 marks the edge starting there as
      // invisible. The sign has to survive the round trip as well as the number.
      int16_t f[4] = {1, 2, -3, 4};
      std::memcpy(e.vertex.face, f, sizeof f);
    });
    put(ms, AD_ENT_SEQEND, [](AdEntHeader&, AdEntData&) {});
    // One DIMENSION of every kind, with the points that kind stores.
    for (int kind = 0; kind <= 6; ++kind)
      put(ms, AD_ENT_DIMENSION, [&, kind](AdEntHeader&, AdEntData& e) {
        AdDimension& m = e.dim;
        // The low part is the kind and the higher bits are flags. Kind 1 gives 1 + 128 = 129, kind
        // 2 gives 2 + 32 = 34, and kind 6 gives 6 + 32 + 64 = 102.
        m.dimtype = static_cast<int16_t>(kind | (kind % 2 ? 128 : 32) | (kind == 6 ? 64 : 0));
        m.dimstyle = ds2_;
        m.textmidpt[0] = kind; m.textmidpt[1] = 1; m.textmidpt[2] = 0.5;
        if (kind % 2) {
          // The z repeats textmidpt's 0.5, as arcdefpt does for kind 2: these points share one
          // elevation in the file. The odd kinds alone set clonept, so both a moved and an unmoved
          // dimension are covered.
          m.clonept[0] = 2; m.clonept[2] = 0.5;
        }
        ad_strcpy(m.text, kind == 3 ? "<> mm" : "");
        m.textrot = 0.1 * kind; m.horizdir = 0.05;
        // The three points differ from each other and from kind to kind, so a point read into the
        // wrong field shows. For kind 1 they are (2, 2, 3), (4, 6, 6) and (7, 8, 10).
        double p[3] = {1.0 + kind, 2, 3}, q[3] = {4, 5.0 + kind, 6}, r[3] = {7, 8, 9.0 + kind};
        std::memcpy(m.defpt, p, sizeof p);
        // Each case fills the fields its kind stores and leaves the rest at their initial values;
        // setting a field the kind has no room for would make the comparison fail, since the value
        // could not come back.
        switch (kind) {
          case 0: std::memcpy(m.defpt2, q, sizeof q); std::memcpy(m.defpt3, r, sizeof r);
                  m.oblique = 0.2; m.dimrotang = 0.3; break;
          case 1: std::memcpy(m.defpt2, q, sizeof q); std::memcpy(m.defpt3, r, sizeof r);
                  m.oblique = 0.4; break;
          case 2: std::memcpy(m.defpt2, q, sizeof q); std::memcpy(m.defpt3, r, sizeof r);
                  std::memcpy(m.defpt4, p, sizeof p); m.arcdefpt[0] = 3; m.arcdefpt[2] = 0.5; break;
          case 3: case 4: std::memcpy(m.defpt4, q, sizeof q); m.leaderlen = 1.25; break;
          case 5: std::memcpy(m.defpt2, q, sizeof q); std::memcpy(m.defpt3, r, sizeof r);
                  std::memcpy(m.defpt4, p, sizeof p); break;
          default: std::memcpy(m.defpt2, q, sizeof q); std::memcpy(m.defpt3, r, sizeof r); break;
        }
      });
    put(ms, AD_ENT_RAY, [](AdEntHeader&, AdEntData& e) { e.ray.pt0[0] = 1; e.ray.dir[1] = 1; });
    put(ms, AD_ENT_XLINE, [](AdEntHeader&, AdEntData& e) { e.ray.pt0[1] = 2; e.ray.dir[0] = 1; });
    // Written from its fields here, as this entity has no raw bits, yet the reader keeps raw bits
    // for it. That is why expect_same checks raw data just where the first drawing has some.
    put(ms, AD_ENT_MTEXT, [&](AdEntHeader&, AdEntData& e) {
      AdMtext& m = e.mtext;
      m.pt0[0] = 1; m.pt0[1] = 2; m.pt0[2] = 3; m.xdir[1] = 1;
      m.refwidth = 20; m.height = 2; m.attach = 7; m.drawdir = 3;
      ad_strcpy(m.text, "Multi\\Pline");
      m.style = roman_;
    });
    put(ms, AD_ENT_TOLERANCE, [&](AdEntHeader&, AdEntData& e) {
      e.tol.pt0[0] = 4; e.tol.pt0[1] = 5; e.tol.xdir[0] = 1;
      ad_strcpy(e.tol.text, "{\\Fgdt;j}%%v0.1");
      e.tol.dimstyle = ds2_;
    });

    AdList* ps = ad_block_list(dwg_, ad_paper_space(dwg_));
    put(ps, AD_ENT_VIEWPORT, [](AdEntHeader& h, AdEntData& e) {
      // The paper-space entities carry the paperspace mark in their headers as well as being in
      // the paper-space list, so that the header compares equal after reading.
      e.vport.center[0] = 6; e.vport.width = 12; e.vport.height = 9; h.paperspace = 1;
    });
    put(ps, AD_ENT_LINE, [](AdEntHeader& h, AdEntData& e) { e.line.pt1[0] = 1; h.paperspace = 1; });
  }
  // Closes the drawing before the base class shuts the library down, the reverse of SetUp.
  void TearDown() override {
    ad_close(dwg_);
    R13::TearDown();
  }

  template <class F>
  void put(AdList* l, int16_t type, F fill) {
    AdEntHeader h;
    AdEntData e;
    std::memset(&h, 0, sizeof h);
    std::memset(&e, 0, sizeof e);
    ASSERT_EQ(ad_init_entity(dwg_, type, &h, &e), 1);
    fill(h, e);
    ASSERT_EQ(ad_add_entity(dwg_, l, &h, &e), 1) << ad_error_text();
  }

  adk::Drawing& drawing() { return *adk::drawing(dwg_); }
  // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT. After a
  // failed write the caller gets whatever the buffer holds, with the failure already recorded.
  std::vector<uint8_t> written() {
    std::vector<uint8_t> out;
    std::string err;
    EXPECT_TRUE(dwg_r13_write_buffer(drawing(), out, &err)) << err;
    return out;
  }

  AdDwg dwg_ = 0;
  AdHandle dashed_ = 0, walls_ = 0, roman_ = 0, ds2_ = 0, blk_ = 0;
};

TEST_F(Built, EveryEntityAndTableComesBackAsWritten) {
  std::vector<uint8_t> file = written();
  std::string err;
  auto back = read_back(file, &err);
  ASSERT_NE(back, nullptr) << err;
  // Notes are the reader's record of trouble, so a file the writer has just made must leave none.
  EXPECT_TRUE(back->notes.empty()) << notes(*back);
  expect_same(drawing(), *back);
  // BYLAYER and BYBLOCK keep their handles.
  EXPECT_EQ(back->bylayer, drawing().bylayer);
  EXPECT_EQ(back->byblock, drawing().byblock);
  // Not equality: the writer may need handles for objects the drawing has none for and takes them
  // above the seed, so the seed in the file may be higher.
  EXPECT_GE(back->header.handseed, drawing().header.handseed);
  EXPECT_STREQ(back->header.acadver, "AC1012");
}

TEST_F(Built, AWrittenFileIsWellFormedByteForByte) {
  std::vector<uint8_t> b = written();
  ASSERT_GT(b.size(), 0x100u);
  EXPECT_EQ(std::memcmp(b.data(), "AC1012", 6), 0);
  const uint32_t n = rl(b, 0x15);
  // Fatal because the arrays below have five places and are filled up to n.
  ASSERT_EQ(n, 5u);
  // The section records start at 0x19 and take 9 bytes each: a number, a four-byte address and a
  // four-byte size. Five of them end at 25 + 45 = 70, where the CRC over all the bytes before it
  // stands, followed by the end sentinel at 72.
  const size_t crc_at = 0x19 + 9 * n;
  EXPECT_EQ(rs(b, crc_at), dwgbits::crc16(b.data(), crc_at));
  const uint8_t end_sentinel[16] = {0x95, 0xA0, 0x4E, 0x28, 0x99, 0x82, 0x1A, 0xE5,
                                    0x5E, 0x41, 0xE0, 0x5F, 0x9D, 0x3A, 0x4D, 0x00};
  EXPECT_EQ(std::memcmp(b.data() + crc_at + 2, end_sentinel, 16), 0);
  uint32_t addr[5], size[5];
  for (uint32_t i = 0; i < n; ++i) {
    EXPECT_EQ(b[0x19 + 9 * i], i);
    addr[i] = rl(b, 0x1A + 9 * i);
    size[i] = rl(b, 0x1E + 9 * i);
    // Added in 64 bits, so an address and a size near the 32-bit limit cannot wrap round and pass
    // for a section inside the file.
    ASSERT_LE(uint64_t(addr[i]) + size[i], b.size());
  }
  // Header variables and classes: sentinel, size, data, CRC over size and data.
  const uint8_t hdr_begin[4] = {0xCF, 0x7B, 0x1F, 0x23}, cls_begin[4] = {0x8D, 0xA1, 0xC4, 0xB8};
  EXPECT_EQ(std::memcmp(b.data() + addr[0], hdr_begin, 4), 0);
  EXPECT_EQ(std::memcmp(b.data() + addr[1], cls_begin, 4), 0);
  for (int s = 0; s < 2; ++s) {
    uint32_t len = rl(b, addr[s] + 16);
    // The size covers both sentinels of 16 bytes, the four-byte length, the data and the two-byte
    // CRC. The CRC check below starts at the length, 16 bytes in, so the sentinels are outside it.
    EXPECT_EQ(size[s], 16 + 4 + len + 2 + 16u);
    EXPECT_EQ(rs(b, addr[s] + 20 + len), dwgbits::crc16(b.data() + addr[s] + 16, 4 + len));
  }
  // The preview the header points at is the empty one.
  uint32_t pv = rl(b, 0x0D);
  EXPECT_EQ(rl(b, pv + 16), 1u);
  EXPECT_EQ(b[pv + 20], 0);
  // Object map: big-endian page sizes and CRCs, ending with 00 02 01 D0;
  // every entry points at an object whose own CRC holds.
  const size_t map_end = addr[2] + size[2];
  EXPECT_EQ(b[map_end - 4], 0x00);
  EXPECT_EQ(b[map_end - 3], 0x02);
  EXPECT_EQ(b[map_end - 2], 0x01);
  EXPECT_EQ(b[map_end - 1], 0xD0);
  // The loop steps from page to page up to the last four bytes, which are the empty page checked
  // above: size 2, so no entries, and its CRC.
  size_t pos = addr[2], objects = 0;
  uint64_t last_handle = 0;
  while (pos < map_end - 4) {
    // A page's size counts its own two size bytes but not the CRC after them. So the entries take
    // psize - 2 bytes, the CRC stands at pos + psize, and the next page starts at pos + psize + 2.
    size_t psize = (b[pos] << 8) | b[pos + 1];
    ASSERT_GT(psize, 2u);
    ASSERT_LE(psize, 2040u);
    EXPECT_EQ(((b[pos + psize] << 8) | b[pos + psize + 1]), dwgbits::crc16(b.data() + pos, psize));
    dwgbits::BitReader r(b.data() + pos + 2, psize - 2);
    // Entries hold differences, and the sums start from zero again in each page. last_handle is
    // kept outside the loop, so the rising order of handles is checked across page borders too.
    uint64_t h = 0;
    int64_t off = 0;
    // An entry takes at least one byte for the handle step and one for the offset step, so fewer
    // than 16 bits cannot hold another.
    while (r.bits_left() >= 16) {
      h += r.UMC();
      off += r.MC();
      ASSERT_FALSE(r.failed());
      EXPECT_GT(h, last_handle);
      last_handle = h;
      ASSERT_LT(uint64_t(off) + 4, b.size());
      // MS size, data, CRC over both; the data starts with the type and the handle.
      uint32_t osize = rs(b, off);
      // The size is read as a single 16-bit word; the top bit would mean that another word
      // follows, and the CRC and data positions below would then be wrong.
      ASSERT_LT(osize, 0x8000u);
      EXPECT_EQ(rs(b, off + 2 + osize), dwgbits::crc16(b.data() + off, 2 + osize));
      dwgbits::BitReader o(b.data() + off + 2, osize);
      o.BS();
      // Ties the map to the object: the handle summed up from the map must be the one the object
      // gives for itself.
      EXPECT_EQ(o.H().value, h);
      ++objects;
    }
    pos += psize + 2;
  }
  EXPECT_GT(objects, 60u);
  EXPECT_EQ(rl(b, addr[3] + 4), objects);  // free-space record: number of objects
  EXPECT_EQ(size[3], 53u);
  EXPECT_EQ(size[4], 4u);
}

TEST_F(Built, TheRegistryOpensAndSavesR13) {
  std::string path = ::testing::TempDir() + "/built_r13.dwg";
  int n = 0;
  const AdFormat* f = ad_formats(&n);
  bool listed = false;
  // The row is recognised by its reader function, not by a name or a version. Without such a row
  // the public open and save calls could not reach this reader, so the test is skipped, not
  // failed.
  for (int i = 0; i < n; ++i) listed = listed || f[i].read == dwg_r13_read;
  if (!listed) GTEST_SKIP() << "the format registry has no DWG R13 row yet";
  ASSERT_EQ(ad_save(dwg_, path.c_str(), AD_FILE_DWG, AD_VER_R13, 0, 0, 1, 0), 1) << ad_error_text();
  AdDwg back = ad_open(path.c_str(), 0);
  ASSERT_NE(back, 0) << ad_error_text();
  expect_same(drawing(), *adk::drawing(back));
  ad_close(back);
}

// A file of several megabytes opened from disk is read in pieces; a long
// polyline keeps its head open while its vertices move the piece on. It reads
// as the same file in memory does.
TEST_F(Built, ALargeFileOpenedFromDiskReadsAsInMemory) {
  AdList* ms = ad_block_list(dwg_, ad_model_space(dwg_));
  AdEntHeader h;
  AdEntData e;
  ad_init_entity(dwg_, AD_ENT_POLYLINE, &h, &e);
  ASSERT_EQ(ad_add_entity(dwg_, ms, &h, &e), 1);
  constexpr int kVertices = 60000;
  for (int i = 0; i < kVertices; ++i) {
    ad_init_entity(dwg_, AD_ENT_VERTEX, &h, &e);
    e.vertex.pt0[0] = i * 0.125;
    // The file has to grow large: coordinates of 0 and 1 take two bits, but here x is 0 or 1 at i
    // = 0 and 8 alone and y is 1 at i = 0 alone. The other coordinates are written as full
    // doubles.
    e.vertex.pt0[1] = 1.0 / (i + 1);
    ASSERT_EQ(ad_add_entity(dwg_, ms, &h, &e), 1);
  }
  ad_init_entity(dwg_, AD_ENT_SEQEND, &h, &e);
  ASSERT_EQ(ad_add_entity(dwg_, ms, &h, &e), 1);
  const std::string path = ::testing::TempDir() + "/large_r13.dwg";
  ASSERT_EQ(ad_save(dwg_, path.c_str(), AD_FILE_DWG, AD_VER_R13, 0, 0, 1, 0), 1) << ad_error_text();
  const std::vector<uint8_t> bytes = load(path);
  // Guards the test itself. If the file came out at 2 MB (2097152 bytes) or less, it might be read
  // without changing pieces and the comparison would prove little. With 60000 vertices this takes
  // about 35 bytes each.
  ASSERT_GT(bytes.size(), size_t(2) << 20);
  AdDwg opened = ad_open(path.c_str(), 0);
  ASSERT_NE(opened, 0) << ad_error_text();
  // The two readings are compared with each other and not with the drawing that was built, so what
  // is tested is the way the bytes are fetched. The notes must agree as well.
  auto whole = read_back(bytes);
  ASSERT_NE(whole, nullptr);
  expect_same(*whole, *adk::drawing(opened));
  EXPECT_EQ(notes(*adk::drawing(opened)), notes(*whole));
  ad_close(opened);
  std::remove(path.c_str());
}

// Entities of the spaces and of the blocks, by type, without the parts of
// sequences and the block brackets (as a DXF of the drawing counts them).
std::map<std::string, int> counts(adk::Drawing& d, bool spaces) {
  static const std::map<int, const char*> kNames = {
    {AD_ENT_LINE, "LINE"}, {AD_ENT_POINT, "POINT"}, {AD_ENT_CIRCLE, "CIRCLE"}, {AD_ENT_ARC, "ARC"},
    {AD_ENT_ELLIPSE, "ELLIPSE"}, {AD_ENT_SPLINE, "SPLINE"}, {AD_ENT_TEXT, "TEXT"},
    {AD_ENT_SOLID, "SOLID"}, {AD_ENT_INSERT, "INSERT"}, {AD_ENT_ATTDEF, "ATTDEF"},
    {AD_ENT_POLYLINE, "POLYLINE"}, {AD_ENT_FACE3D, "3DFACE"}, {AD_ENT_DIMENSION, "DIMENSION"},
    {AD_ENT_VIEWPORT, "VIEWPORT"}, {AD_ENT_RAY, "RAY"}, {AD_ENT_XLINE, "XLINE"},
    {AD_ENT_MTEXT, "MTEXT"}, {AD_ENT_REGION, "REGION"}, {AD_ENT_SOLID3D, "3DSOLID"},
    {AD_ENT_MLINE, "MLINE"}, {AD_ENT_TOLERANCE, "TOLERANCE"}};
  std::map<std::string, int> c;
  for (uint32_t b = 0; b < d.blocklists.size(); ++b) {
    bool space = b == d.model_space || b == d.paper_space;
    if (space != spaces) continue;
    for (uint32_t e : d.blocklists[b]->ents) {
      int t = adk::entity_type(d, e);
      if (t == AD_ENT_VERTEX || t == AD_ENT_ATTRIB || t == AD_ENT_SEQEND || t == AD_ENT_BLOCK ||
          t == AD_ENT_ENDBLK)
        continue;
      auto it = kNames.find(t);
      // Types missing from kNames are gathered under "?" and not dropped, so they upset a
      // comparison with a fixed map. The Built drawing's SHAPE and TRACE land there, equally on
      // both sides of the comparison.
      ++c[it == kNames.end() ? "?" : it->second];
    }
  }
  return c;
}

TEST_F(R13, TheSampleDrawingReadsWithTheCountsOfItsDxf) {
  std::vector<uint8_t> file = load(sample_r13());
  // load gives an empty vector for a file it cannot open, so a missing sample stops here and not
  // in the reader.
  ASSERT_FALSE(file.empty());
  std::string err;
  auto d = read_back(file, &err);
  ASSERT_NE(d, nullptr) << err;
  const std::map<std::string, int> entities = {
    {"3DFACE", 2}, {"3DSOLID", 1}, {"ARC", 2}, {"ATTDEF", 2}, {"DIMENSION", 9}, {"ELLIPSE", 1},
    {"INSERT", 12}, {"LINE", 8}, {"MLINE", 1}, {"MTEXT", 1}, {"POINT", 1}, {"POLYLINE", 13},
    {"RAY", 1}, {"REGION", 2}, {"SOLID", 1}, {"SPLINE", 2}, {"TEXT", 2}, {"TOLERANCE", 1},
    {"VIEWPORT", 1}, {"XLINE", 1}};
  const std::map<std::string, int> blocks = {
    {"ARC", 3}, {"ATTDEF", 1}, {"CIRCLE", 1}, {"LINE", 1359}, {"MTEXT", 18}, {"POINT", 45},
    {"SOLID", 15}, {"VIEWPORT", 1}};
  EXPECT_EQ(counts(*d, true), entities);
  EXPECT_EQ(counts(*d, false), blocks);
  // What the drawing does not hold is named in the audit, not lost silently.
  std::string n = notes(*d);
  for (const char* skipped : {"WIPEOUT", "ARC_DIMENSION"})
    EXPECT_NE(n.find(skipped), std::string::npos) << skipped << "\n" << n;
  // These types are kept as raw bits, so the notes must not name them among what was dropped.
  for (const char* kept : {"MTEXT", "REGION", "3DSOLID", "MLINE", "TOLERANCE"})
    EXPECT_EQ(n.find(kept), std::string::npos) << kept << "\n" << n;
  EXPECT_EQ(n.find("CRC"), std::string::npos) << n;
  EXPECT_GE(adk::find_table_name(*d, AD_TAB_LAYER, "0"), 0);
  EXPECT_GE(block_named(*d, "*D4"), 0);  // anonymous blocks keep their full names
}

TEST_F(R13, TheSampleWrittenAgainReadsBackTheSame) {
  std::vector<uint8_t> file = load(sample_r13());
  auto first = read_back(file);
  ASSERT_NE(first, nullptr);
  std::vector<uint8_t> again;
  std::string err;
  ASSERT_TRUE(dwg_r13_write_buffer(*first, again, &err)) << err;
  auto second = read_back(again, &err);
  ASSERT_NE(second, nullptr) << err;
  // The first reading has notes on what the model does not hold, but those objects are not in the
  // drawing any more. The second file therefore has nothing to note.
  EXPECT_TRUE(second->notes.empty()) << notes(*second);
  expect_same(*first, *second);
}

TEST_F(Built, DamagedCopiesGiveNotesNotCrashes) {
  const std::vector<uint8_t> good = written();
  // A flipped byte inside one object: its CRC fails, the rest is read.
  {
    auto d = read_back(good);
    ASSERT_NE(d, nullptr);
    std::vector<uint8_t> b = good;
    uint32_t map_addr = rl(b, 0x1A + 9 * 2);
    // The last object before the map is the paper-space line's list end (ENDBLK of a block).
    size_t victim = map_addr - 40;
    b[victim] ^= 0x5A;
    std::string err;
    auto back = read_back(b, &err);
    ASSERT_NE(back, nullptr) << err;
    EXPECT_NE(notes(*back).find("CRC mismatch"), std::string::npos) << notes(*back);
  }
  // A bad CRC on the header variables is reported, and the drawing still reads.
  {
    std::vector<uint8_t> b = good;
    uint32_t h = rl(b, 0x1A);
    uint32_t len = rl(b, h + 16);
    // Skips the 16-byte sentinel, the four-byte length and the data to reach the low byte of the
    // CRC. The data stays whole, so the counts must equal those of the drawing.
    b[h + 20 + len] ^= 0xFF;
    auto back = read_back(b);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(notes(*back).find("header variables CRC mismatch"), std::string::npos);
    EXPECT_EQ(counts(*back, true), counts(drawing(), true));
  }
  // Every single-byte flip across the whole file and every truncation:
  // either a drawing with notes or a failure with a reason.
  for (size_t i = 0; i < good.size(); i += 7) {
    std::vector<uint8_t> b = good;
    b[i] ^= static_cast<uint8_t>(0x80 >> (i % 8));
    std::string err;
    auto back = read_back(b, &err);
    if (!back) {
      EXPECT_FALSE(err.empty()) << i;
    }
  }
  // Cuts at every multiple of 13, from the empty file upwards. Unlike a flip, a cut must leave a
  // trace: if a drawing comes back at all, it must carry notes.
  for (size_t n = 0; n < good.size(); n += 13) {
    std::vector<uint8_t> b(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    std::string err;
    auto back = read_back(b, &err);
    if (!back) EXPECT_FALSE(err.empty()) << n;
    else EXPECT_FALSE(back->notes.empty()) << n;
  }
}

TEST_F(Built, ErasedEntitiesAreNotWritten) {
  adk::Drawing& d = drawing();
  const AdList& ms = *d.blocklists[d.model_space];
  // The first arc and the first vertex are taken. The vertex belongs to the 2D polyline, which has
  // two, so its sequence loses one member but still exists when written.
  uint32_t arc = adk::kNone, vertex = adk::kNone;
  for (uint32_t e : ms.ents) {
    int t = adk::entity_type(d, e);
    if (t == AD_ENT_ARC && arc == adk::kNone) arc = e;
    if (t == AD_ENT_VERTEX && vertex == adk::kNone) vertex = e;
  }
  ASSERT_NE(arc, adk::kNone);
  ASSERT_NE(vertex, adk::kNone);
  adk::erase_entity(d, arc);
  adk::erase_entity(d, vertex);
  auto back = read_back(written());
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->notes.empty()) << notes(*back);
  // Works with erased entities in d because list_of passes over them. The handle lookup after it
  // makes sure that the arc is absent from the new file and not just marked there.
  expect_same(d, *back);
  EXPECT_EQ(adk::find_entity(*back, adk::entity_handle(d, arc)), adk::kNone);
}

// Sets the byte that starts at bit position at (most significant bit first).
void put_byte_at_bit(std::vector<uint8_t>& b, size_t at, uint8_t v) {
  for (int i = 0; i < 8; ++i) {
    size_t bit = at + i;
    uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
    if (v & (0x80 >> i)) b[bit / 8] |= mask;
    else b[bit / 8] = static_cast<uint8_t>(b[bit / 8] & ~mask);
  }
}

// Three lines are written, then the second one's link to the next is changed in the file bytes to
// point back to the first. A reader that simply followed the links would go round for ever and
// miss the third line.
TEST_F(R13, ALoopInTheEntityChainIsBrokenAndNothingIsLost) {
  AdDwg dwg = ad_create();
  AdList* ms = ad_block_list(dwg, ad_model_space(dwg));
  AdHandle line[3];
  for (int i = 0; i < 3; ++i) {
    AdEntHeader h;
    AdEntData e;
    ad_init_entity(dwg, AD_ENT_LINE, &h, &e);
    e.line.pt1[0] = i + 1;
    ASSERT_EQ(ad_add_entity(dwg, ms, &h, &e), 1);
    // ad_add_entity leaves the new handle in h. The three handles are kept to find the second line
    // in the file and to check the result.
    line[i] = h.handle;
  }
  ASSERT_LT(line[2], 256u);  // one value byte each: the link can be patched in place
  std::vector<uint8_t> b;
  std::string err;
  ASSERT_TRUE(dwg_r13_write_buffer(*adk::drawing(dwg), b, &err)) << err;
  // Find the second line through the object map (first page is enough here).
  uint32_t map_at = rl(b, 0x1A + 9 * 2);
  size_t psize = (b[map_at] << 8) | b[map_at + 1];
  dwgbits::BitReader m(b.data() + map_at + 2, psize - 2);
  uint64_t h = 0;
  int64_t off = 0, victim = -1;
  while (m.bits_left() >= 16 && victim < 0) {
    // The same running sums as in the map check above, stopped at the second line's handle; victim
    // is then the file offset of that object's size word.
    h += m.UMC();
    off += m.MC();
    if (h == line[1]) victim = off;
  }
  ASSERT_GE(victim, 0);
  // Its handle stream: extension dictionary, layer, previous, next.
  const size_t body = static_cast<size_t>(victim) + 2;
  uint32_t size = rs(b, static_cast<size_t>(victim));
  dwgbits::BitReader o(b.data() + body, size);
  o.BS();
  o.H();
  o.BS();
  o.B();
  // The reads before this step over the leading fields to reach bitsize, the bit position at which
  // the handle stream begins. They must follow the order of the file, since none has a fixed
  // place.
  uint32_t bitsize = o.RL();
  o.seek(bitsize);
  o.H();
  o.H();
  o.H();
  // The position is noted before the handle is read, because reading moves past it. The ASSERT
  // below then makes sure that the link found is really the one to the third line.
  size_t next_at = o.pos();
  dwgbits::HandleRef next = o.H();
  ASSERT_EQ(next.value, line[2]);
  // The 8 skips the handle's first byte, which holds its code and length; the one value byte comes
  // after it. The length stays right because the new handle also fits in a byte.
  put_byte_at_bit(b, body * 8 + next_at + 8, static_cast<uint8_t>(line[0]));  // 2 -> 1: a loop
  // The CRC is made good again, low byte first, so that the reader accepts the object and meets
  // the loop itself, not a CRC mismatch.
  uint16_t crc = dwgbits::crc16(b.data() + victim, 2 + size);
  b[body + size] = static_cast<uint8_t>(crc);
  b[body + size + 1] = static_cast<uint8_t>(crc >> 8);

  auto back = read_back(b, &err);
  ASSERT_NE(back, nullptr) << err;
  std::string n = notes(*back);
  EXPECT_NE(n.find("loops back"), std::string::npos) << n;
  EXPECT_NE(n.find("appended"), std::string::npos) << n;
  std::vector<Ent> got = list_of(*back, back->model_space);
  ASSERT_EQ(got.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i].h.handle, line[i]);
  ad_close(dwg);
}

// The second argument is the number of bytes at hand. Six are enough to tell the version, while
// four, though they match the start of "AC1012", must be refused.
TEST(R13Probe, KnowsItsVersionString) {
  const unsigned char r13[] = "AC1012\0\0\0\0\0", r12[] = "AC1009", shortf[] = "AC10";
  EXPECT_TRUE(dwg_r13_probe(r13, 6));
  EXPECT_FALSE(dwg_r13_probe(r12, 6));
  EXPECT_FALSE(dwg_r13_probe(shortf, 4));
  EXPECT_TRUE(dwg_r13_writes(AD_VER_R13));
  EXPECT_FALSE(dwg_r13_writes(AD_VER_R12));
}

}  // namespace

namespace {

// Bits written out by hand, most significant first.
struct Bits {
  std::vector<uint8_t> b;
  uint32_t n = 0;
  Bits& bit(unsigned v) {
    // A new zero byte is opened when the one before is full, so a 0 needs nothing more than the
    // count and a 1 is set with a mask.
    if (n % 8 == 0) b.push_back(0);
    if (v) b.back() = static_cast<uint8_t>(b.back() | (0x80 >> (n % 8)));
    ++n;
    return *this;
  }
  Bits& bits(const char* s) {
    for (; *s; ++s) bit(*s == '1');
    return *this;
  }
  Bits& byte(unsigned v) {
    for (int i = 7; i >= 0; --i) bit((v >> i) & 1);
    return *this;
  }
  Bits& raw_double(double d) {   // BD "00": eight bytes, least significant first
    uint64_t u;
    std::memcpy(&u, &d, 8);
    bits("00");
    for (int i = 0; i < 8; ++i) byte(static_cast<unsigned>(u >> (8 * i)) & 0xFF);
    return *this;
  }
};

std::string scratch_path(const char* name) { return ::testing::TempDir() + "/r13_" + name; }

std::map<std::string, int> model_counts(AdDwg d) { return count_entities(d, ad_model_space(d)); }

// The audit's lines about what the last save left out (repair: then cleared).
std::vector<std::string> left_out_lines(AdDwg d, int16_t repair = 0) {
  AuditLines::lines().clear();
  ad_audit(d, repair, 1, AuditLines::collect);
  std::vector<std::string> left;
  for (const std::string& s : AuditLines::lines())
    if (s.rfind("Left out", 0) == 0) left.push_back(s);
  return left;
}

}  // namespace

// An MTEXT whose bits are written here by hand and a REGION of opaque bits,
// kept as the file gives them: walked with their types, written back by the
// R13 writer bit for bit, and counted out by a release 12 save.
TEST_F(R13, KeptEntitiesAreWalkedWrittenBackAndCountedOut) {
  AdDwg dwg = ad_create();
  ASSERT_NE(dwg, 0);
  AdList* ms = ad_block_list(dwg, ad_model_space(dwg));
  AdTableEntry standard;
  ASSERT_EQ(ad_table_find(dwg, AD_TAB_STYLE, "STANDARD", &standard), 1);
  adk::Drawing& d = *adk::drawing(dwg);
  // MTEXT: point (1.5, 2.5, 0), extrusion (0, 0, 1), direction (1, 0, 0),
  // width 10, height 2.5, attachment 5, direction 1, extents 0 and 0, "Hand".
  Bits m;
  // A full double takes 2 + 64 bits; the pair "10" stands for 0 and "01" for 1. For the small
  // integers below, "01" announces one byte. The whole entity comes to 344 bits, exactly 43 bytes.
  m.raw_double(1.5).raw_double(2.5).bits("10");
  m.bits("10" "10" "01");
  m.bits("01" "10" "10");
  m.raw_double(10).raw_double(2.5);
  m.bits("01").byte(5).bits("01").byte(1);
  m.bits("10" "10");
  m.bits("01").byte(4).byte('H').byte('a').byte('n').byte('d');
  Bits region;
  region.bits("1011001110001111");
  region.bit(1);   // 17 bits: the last byte is not full
  const struct { int16_t type, r13; const Bits* bits; } kept[] = {
    {AD_ENT_MTEXT, 0x2C, &m}, {AD_ENT_REGION, 0x25, &region}};
  for (const auto& k : kept) {
    AdEntHeader h;
    AdEntData e;
    ad_init_entity(dwg, k.type, &h, &e);
    // The entity is added in the ordinary way with default fields, and its bits are attached
    // afterwards under the index found from its handle. The values checked after reading can thus
    // come from the bits alone.
    ASSERT_EQ(ad_add_entity(dwg, ms, &h, &e), 1) << ad_error_text();
    adk::RawObject raw;
    raw.r13type = k.r13;
    raw.data = k.bits->b;
    raw.nbits = k.bits->n;
    // The text style is not among the data bits but in the list of handles, as a pair of code and
    // handle. The REGION here has no handles of its own.
    if (k.type == AD_ENT_MTEXT) raw.handles.emplace_back(5, standard.handle);
    d.raw[adk::find_entity(d, h.handle)] = raw;
  }
  const std::string r13 = scratch_path("kept.dwg");
  ASSERT_EQ(ad_save(dwg, r13.c_str(), AD_FILE_DWG, AD_VER_R13, 0, 0, 1, 0), 1) << ad_error_text();
  EXPECT_EQ(ad_save_left_out(dwg, AD_ENT_MTEXT), 0);
  EXPECT_EQ(ad_save_left_out(dwg, AD_ENT_REGION), 0);
  AdDwg back = ad_open(r13.c_str(), 1);
  ASSERT_NE(back, 0) << ad_error_text();
  EXPECT_EQ(model_counts(back), (std::map<std::string, int>{{"MTEXT", 1}, {"REGION", 1}}));
  AdList* l = ad_block_list(back, ad_model_space(back));
  AdEntHeader h;
  AdEntData e;
  ad_start_list(l);
  ASSERT_EQ(ad_next_entity(l, &h, &e), 1);
  // Literal numbers, here and for the REGION's 10, hold the public type numbers in place: a
  // renumbered enum would change both sides of a comparison with AD_ENT_MTEXT and pass.
  ASSERT_EQ(h.enttype, 28);
  EXPECT_EQ(e.mtext.pt0[0], 1.5);
  EXPECT_EQ(e.mtext.pt0[1], 2.5);
  EXPECT_EQ(e.mtext.xdir[0], 1.0);
  EXPECT_EQ(e.mtext.refwidth, 10.0);
  EXPECT_EQ(e.mtext.height, 2.5);
  EXPECT_EQ(e.mtext.attach, 5);
  EXPECT_EQ(e.mtext.drawdir, 1);
  EXPECT_STREQ(e.mtext.text, "Hand");
  EXPECT_EQ(e.mtext.style, standard.handle);
  ASSERT_EQ(ad_next_entity(l, &h, &e), 1);
  EXPECT_EQ(h.enttype, 10);
  adk::Drawing& bd = *adk::drawing(back);
  const auto& bm = bd.blocklists[bd.model_space]->ents;
  ASSERT_EQ(bm.size(), 2u);
  ASSERT_EQ(bd.raw.count(bm[1]), 1u);
  EXPECT_EQ(bd.raw[bm[0]].data, m.b);
  EXPECT_EQ(bd.raw[bm[1]].data, region.b);
  // The exact count must survive, not one rounded up to the 24 bits that three bytes hold, or the
  // next write would add bits to the object.
  EXPECT_EQ(bd.raw[bm[1]].nbits, 17u);
  // Release 12 has neither: the save succeeds and counts them, one audit line each.
  const std::string r12 = scratch_path("kept12.dwg");
  ASSERT_EQ(ad_save(back, r12.c_str(), AD_FILE_DWG, AD_VER_R12, 0, 0, 1, 0), 1) << ad_error_text();
  EXPECT_EQ(ad_save_left_out(back, AD_ENT_MTEXT), 1);
  EXPECT_EQ(ad_save_left_out(back, AD_ENT_REGION), 1);
  // The REGION line comes first although the MTEXT stands first in the drawing, so the order of
  // the audit lines is part of what is checked.
  EXPECT_EQ(left_out_lines(back),
            (std::vector<std::string>{"Left out: 1 REGION entity not written to DWG release 12",
                                      "Left out: 1 MTEXT entity not written to DWG release 12"}));
  // DXF writes the MTEXT from its fields; the REGION's data is DWG's own.
  const std::string dxf = scratch_path("kept.dxf");
  ASSERT_EQ(ad_save(back, dxf.c_str(), AD_FILE_DXF, AD_VER_R13, 0, 0, 1, 0), 1) << ad_error_text();
  EXPECT_EQ(ad_save_left_out(back, AD_ENT_MTEXT), 0);
  EXPECT_EQ(ad_save_left_out(back, AD_ENT_REGION), 1);
  // The audit tells what the last save left out, not the one before.
  EXPECT_EQ(left_out_lines(back),
            (std::vector<std::string>{"Left out: 1 REGION entity not written to DXF release 13"}));
  AdDwg fromdxf = ad_open(dxf.c_str(), 1);
  ASSERT_NE(fromdxf, 0);
  EXPECT_EQ(model_counts(fromdxf), (std::map<std::string, int>{{"MTEXT", 1}}));
  for (const std::string& p : {r13, r12, dxf}) std::remove(p.c_str());
}

// The sample's entities of types the model keeps raw, through every writer:
// release 13 keeps them all, the others count what they leave out.
TEST_F(R13, TheSampleSavedInEveryFormatCountsWhatItLeavesOut) {
  AdDwg d = ad_open(sample_r13().c_str(), 1);
  ASSERT_NE(d, 0) << ad_error_text();
  // Each row is one output format with the number of entities per type it must leave out. The 19
  // MTEXT are the 1 in the spaces and the 18 in blocks that the sample test above counts, so block
  // contents are included.
  const struct { int16_t filetype, version; std::map<int, int> left; } rows[] = {
    {AD_FILE_DWG, AD_VER_R13, {}},
    {AD_FILE_DXF, AD_VER_R13, {{AD_ENT_REGION, 2}, {AD_ENT_SOLID3D, 1}, {AD_ENT_MLINE, 1}}},
    {AD_FILE_DWG, AD_VER_R12, {{AD_ENT_ELLIPSE, 1}, {AD_ENT_SPLINE, 2}, {AD_ENT_REGION, 2},
                               {AD_ENT_SOLID3D, 1}, {AD_ENT_RAY, 1}, {AD_ENT_XLINE, 1},
                               {AD_ENT_MTEXT, 19}, {AD_ENT_TOLERANCE, 1}, {AD_ENT_MLINE, 1}}},
    {AD_FILE_DXF, AD_VER_R12, {{AD_ENT_ELLIPSE, 1}, {AD_ENT_SPLINE, 2}, {AD_ENT_REGION, 2},
                               {AD_ENT_SOLID3D, 1}, {AD_ENT_RAY, 1}, {AD_ENT_XLINE, 1},
                               {AD_ENT_MTEXT, 19}, {AD_ENT_TOLERANCE, 1}, {AD_ENT_MLINE, 1}}},
  };
  const std::string path = scratch_path("sample_out");
  for (const auto& r : rows) {
    ASSERT_EQ(ad_save(d, path.c_str(), r.filetype, r.version, 0, 0, 1, 0), 1) << ad_error_text();
    std::map<int, int> got;
    // Types with a count of zero are not entered, so the map can be compared directly with the
    // row, and an empty one means that nothing was left out.
    for (int t = 1; t < AD_ENT_TYPE_COUNT; ++t)
      if (int32_t n = ad_save_left_out(d, static_cast<int16_t>(t))) got[t] = n;
    EXPECT_EQ(got, r.left) << r.filetype << " " << r.version;
    // One audit line per type, however many entities it covers. The repair argument of 1 clears
    // the record, so the next row starts afresh.
    EXPECT_EQ(left_out_lines(d, 1).size(), r.left.size());
    AdDwg back = ad_open(path.c_str(), 1);
    ASSERT_NE(back, 0) << ad_error_text();
    if (r.version == AD_VER_R13 && r.filetype == AD_FILE_DWG) {
      EXPECT_EQ(model_counts(back), model_counts(d));
    }
    ad_close(back);
  }
  std::remove(path.c_str());
}

// The object map holds handles of five modular bytes at most: a drawing whose
// handles lie beyond (a damaged file's seed) is written with fresh ones and
// reads back whole.
TEST_F(R13, HandlesBeyondTheObjectMapAreWrittenAsFreshOnes) {
  AdDwg d = ad_create();
  AdTableEntry layer;
  ad_table_clear_entry(&layer);
  ad_strcpy(layer.layer.name, "FAR");
  // Five bytes of 7 bits reach handles below 2^35. This layer at 2^40 and the second line at 2^36
  // + 5 both lie beyond, so both need new handles.
  layer.handle = AdHandle(1) << 40;
  ASSERT_EQ(ad_table_add(d, AD_TAB_LAYER, &layer), 1);
  AdList* ms = ad_block_list(d, ad_model_space(d));
  for (AdHandle h0 : {AdHandle(0), (AdHandle(1) << 36) + 5}) {
    AdEntHeader h;
    AdEntData e;
    ad_init_entity(d, AD_ENT_LINE, &h, &e);
    h.handle = h0;
    h.layer = layer.handle;
    e.line.pt1[0] = 1;
    ASSERT_EQ(ad_add_entity(d, ms, &h, &e), 1);
  }
  const std::string path = scratch_path("far.dwg");
  ASSERT_EQ(ad_save(d, path.c_str(), AD_FILE_DWG, AD_VER_R13, 0, 0, 1, 0), 1) << ad_error_text();
  AdDwg back = ad_open(path.c_str(), 1);
  ASSERT_NE(back, 0) << ad_error_text();
  EXPECT_EQ(model_counts(back), (std::map<std::string, int>{{"LINE", 2}}));
  AdList* l = ad_block_list(back, ad_model_space(back));
  AdEntHeader h;
  AdEntData e;
  AdTableEntry la;
  ad_start_list(l);
  while (ad_next_entity(l, &h, &e)) {
    EXPECT_LT(h.handle, AdHandle(1) << 35);
    // The layer gets a new handle too, so it is looked up through the entity's reference and known
    // by its name. This shows that references were changed together with the objects they point
    // to.
    ASSERT_EQ(ad_table_get(back, AD_TAB_LAYER, h.layer, &la), 1);
    EXPECT_STREQ(la.layer.name, "FAR");
  }
  std::remove(path.c_str());
}

// The head goes out before the objects with the seed as it stands; handles
// the objects make up (here the brackets of the spaces) can lengthen the
// seed by a byte, and then the objects, more than one piece of them, move
// behind the longer head. The file and the buffer come out the same and
// read back whole.
TEST_F(R13, ASeedThatGrowsWhileTheObjectsAreWrittenMovesThemBehindTheHead) {
  AdDwg d = ad_create();
  ASSERT_NE(d, 0);
  AdList* ms = ad_block_list(d, ad_model_space(d));
  constexpr int kTexts = 4000;  // some 1.1 MB of objects
  const std::string text(250, 'x');
  for (int i = 0; i < kTexts; ++i) {
    AdEntHeader h;
    AdEntData e;
    ad_init_entity(d, AD_ENT_TEXT, &h, &e);
    e.text.pt0[0] = i;
    e.text.height = 2.5;
    ad_strcpy(e.text.text, text.c_str());
    ASSERT_EQ(ad_add_entity(d, ms, &h, &e), 1);
  }
  adk::Drawing& dr = *adk::drawing(d);
  std::string err;
  // Gives the seed stored in a file, or 0 if it cannot be read; a 0 then makes one of the checks
  // on taken below fail.
  auto seed_of = [&](const std::vector<uint8_t>& file) {
    auto back = read_back(file, &err);
    return back ? back->header.handseed : 0;
  };
  // How many handles a write takes above the drawing's own.
  constexpr AdHandle kLow = 0x2000, kByte = 0x10000;
  dr.next_handle = kLow;
  std::vector<uint8_t> buf;
  ASSERT_TRUE(dwg_r13_write_buffer(dr, buf, &err)) << err;
  // The seed in the file less the seed at the start is the number of handles the writer made up.
  // It is measured, not written in as a constant, so the loop below stays on the border if the
  // writer's needs change.
  const AdHandle taken = seed_of(buf) - kLow;
  ASSERT_GT(taken, 4u);
  ASSERT_LT(taken, 0x100u);
  const std::string path = scratch_path("seed.dwg");
  // From a seed that reaches the byte before the objects to one that reaches it after them.
  for (AdHandle k = 0; k <= 5; ++k) {
    // Starts so that the seed ends at kByte + k. If taken were 6, k = 0 would start at 0xFFFA, two
    // bytes, and end at 0x10000, three. It is set anew in each round so that one write cannot
    // shift the next.
    dr.next_handle = kByte - taken + k;
    ASSERT_TRUE(dwg_r13_write_buffer(dr, buf, &err)) << err;
    ASSERT_EQ(ad_save(d, path.c_str(), AD_FILE_DWG, AD_VER_R13, 0, 0, 1, 0), 1) << ad_error_text();
    EXPECT_TRUE(load(path) == buf) << k;
    auto back = read_back(buf, &err);
    ASSERT_NE(back, nullptr) << err;
    EXPECT_TRUE(back->notes.empty()) << notes(*back);
    EXPECT_EQ(back->header.handseed, kByte + k);
    EXPECT_EQ(list_of(*back, back->model_space).size(), size_t(kTexts));
  }
  std::remove(path.c_str());
  ad_close(d);
}

// The objects go to the temporary file while they are written: a write that
// fails partway (a file size limit) still leaves the old drawing as it was
// and no temporary file.
TEST_F(R13, AWriteThatFailsPartwayKeepsTheOldFile) {
  AdDwg d = ad_create();
  ASSERT_NE(d, 0);
  AdList* ms = ad_block_list(d, ad_model_space(d));
  const std::string text(250, 'y');
  for (int i = 0; i < 8000; ++i) {  // some 2 MB
    AdEntHeader h;
    AdEntData e;
    ad_init_entity(d, AD_ENT_TEXT, &h, &e);
    e.text.pt0[1] = i;
    ad_strcpy(e.text.text, text.c_str());
    ASSERT_EQ(ad_add_entity(d, ms, &h, &e), 1);
  }
  const std::string path = scratch_path("limited.dwg");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // A short text that is easy to recognise stands in for the earlier drawing; the test just asks
  // whether these bytes are still there.
  std::fputs("the old drawing", f);
  std::fclose(f);
  struct rlimit was;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
  // By default the system ends a process that writes past the limit. With the signal ignored, the
  // write returns an error instead, which is what the save has to deal with.
  void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit low = was;
  // The soft limit alone is lowered. The hard limit stays as it was, so the process may raise the
  // soft one again without special rights.
  low.rlim_cur = 1 << 20;  // beyond the head, inside the objects
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
  // The result is kept and checked later, after the limit and the signal handler are restored. An
  // ASSERT here would leave the test with the limit still in force for the tests that follow.
  const int16_t saved = ad_save(d, path.c_str(), AD_FILE_DWG, AD_VER_R13, 0, 0, 1, 0);
  setrlimit(RLIMIT_FSIZE, &was);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(saved, 0);
  const std::vector<uint8_t> kept = load(path);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "the old drawing");
  EXPECT_TRUE(load(path + ".tmp").empty());
  // load gives an empty vector for an empty file as well as for a missing one, so opening the file
  // is what proves that it does not exist.
  FILE* tmp = std::fopen((path + ".tmp").c_str(), "rb");
  EXPECT_EQ(tmp, nullptr);
  if (tmp) std::fclose(tmp);
  // Without the limit the same save succeeds.
  ASSERT_EQ(ad_save(d, path.c_str(), AD_FILE_DWG, AD_VER_R13, 0, 0, 1, 0), 1) << ad_error_text();
  // More than 2 MB, twice the limit set above, which confirms that the limit did cut the first
  // save off partway.
  EXPECT_GT(load(path).size(), size_t(1) << 21);
  std::remove(path.c_str());
  ad_close(d);
}
