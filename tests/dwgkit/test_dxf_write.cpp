// Round trips: a drawing with every entity type and table is written as DXF of
// release 12 and 13, ASCII and binary, read back and compared.
#include "dwgkit/adfields.h"
#include "kit_fixture.h"

#include <cmath>

namespace {

// Angles are set in radians here while DXF stores degrees, so each one is converted twice on a
// round trip and is compared with a tolerance.
constexpr double kPi = 3.14159265358979323846;

struct Built {
  AdDwg dwg;
  AdHandle dimblock;
};

// Returns the handle that adding the entry stored in e, for use in later references. EXPECT is
// used because ASSERT returns without a value and so works only in void functions.
AdHandle add_table(AdDwg d, AdTable t, AdTableEntry& e) {
  EXPECT_EQ(ad_table_add(d, t, &e), 1) << ad_error_text();
  return e.handle;
}

// Appends to the end of the list, so the order of calls is the order in which the comparison later
// meets the entities. A failed ASSERT leaves only this helper; the building goes on.
void add(AdDwg d, AdList* l, AdEntHeader& h, AdEntData& e) {
  ASSERT_EQ(ad_add_entity(d, l, &h, &e), 1) << ad_error_text();
}

// Builds the drawing that the round trips compare against. Entries come before whatever refers to
// them, since references are handles: the linetype before the layer, the style before the text,
// the blocks before the insert and the dimension. One t, h and e serve throughout, so each must be
// cleared or initialised anew before the next use, or values would carry over.
Built build_drawing() {
  AdDwg d = ad_create();
  AdTableEntry t;
  kit_dashed_ltype(t);
  AdHandle dashed = add_table(d, AD_TAB_LTYPE, t);
  ad_table_clear_entry(&t);
  ad_strcpy(t.layer.name, "L1");
  // The negative sign must survive the trip along with the number.
  t.layer.color = -5;
  t.layer.ltype = dashed;
  AdHandle l1 = add_table(d, AD_TAB_LAYER, t);
  ad_table_clear_entry(&t);
  ad_strcpy(t.style.name, "S2");
  ad_strcpy(t.style.font, "romans.shx");
  t.style.widthfactor = 0.8;
  t.style.lastheight = 3.5;
  AdHandle s2 = add_table(d, AD_TAB_STYLE, t);
  ad_table_clear_entry(&t);
  ad_strcpy(t.view.name, "V1");
  t.view.height = 10;
  t.view.width = 20;
  t.view.dir[2] = 1;
  add_table(d, AD_TAB_VIEW, t);
  ad_table_clear_entry(&t);
  ad_strcpy(t.ucs.name, "U1");
  t.ucs.origin[0] = 5;
  t.ucs.xdir[0] = 1;
  t.ucs.ydir[1] = 1;
  add_table(d, AD_TAB_UCS, t);
  ad_table_clear_entry(&t);
  ad_strcpy(t.appid.name, "APP1");
  add_table(d, AD_TAB_APPID, t);
  ad_table_clear_entry(&t);
  ad_strcpy(t.dimstyle.name, "DS2");
  t.dimstyle.dimscale = 2;
  t.dimstyle.dimasz = 3;
  AdHandle ds2 = add_table(d, AD_TAB_DIMSTYLE, t);

  AdEntHeader h;
  AdEntData e;
  // Blocks: B1 with an attribute definition, *D1 for the dimension.
  ad_table_clear_entry(&t);
  ad_strcpy(t.block.name, "B1");
  EXPECT_EQ(ad_add_block(d, &t), 1);
  AdHandle b1 = t.handle;
  AdList* bl = ad_block_list(d, b1);
  // A block's list is framed by entities of its own: BLOCK first, repeating the name and giving
  // the base point, then the contents, then ENDBLK.
  ad_init_entity(d, AD_ENT_BLOCK, &h, &e);
  ad_strcpy(e.block.name, "B1");
  e.block.base[0] = 1;
  e.block.base[1] = 2;
  add(d, bl, h, e);
  ad_init_entity(d, AD_ENT_LINE, &h, &e);
  e.line.pt1[0] = 10;
  add(d, bl, h, e);
  ad_init_entity(d, AD_ENT_ATTDEF, &h, &e);
  ad_strcpy(e.attrib.tag, "TAG");
  ad_strcpy(e.attrib.prompt, "Value?");
  ad_strcpy(e.attrib.text, "dflt");
  e.attrib.height = 2.5;
  e.attrib.attflag = 1;
  e.attrib.justv = 2;
  add(d, bl, h, e);
  ad_init_entity(d, AD_ENT_ENDBLK, &h, &e);
  add(d, bl, h, e);
  ad_table_clear_entry(&t);
  // The star marks an anonymous block, here the picture of the dimension added further down. Its
  // flag is set both in the table entry and in the BLOCK entity.
  ad_strcpy(t.block.name, "*D1");
  t.block.flags = 1;
  EXPECT_EQ(ad_add_block(d, &t), 1);
  AdHandle dblock = t.handle;
  bl = ad_block_list(d, dblock);
  ad_init_entity(d, AD_ENT_BLOCK, &h, &e);
  ad_strcpy(e.block.name, "*D1");
  e.block.flags = 1;
  add(d, bl, h, e);
  ad_init_entity(d, AD_ENT_LINE, &h, &e);
  e.line.pt1[1] = 4;
  add(d, bl, h, e);
  ad_init_entity(d, AD_ENT_ENDBLK, &h, &e);
  add(d, bl, h, e);

  AdList* ms = ad_block_list(d, ad_model_space(d));
  ad_init_entity(d, AD_ENT_LINE, &h, &e);
  h.layer = l1;
  h.ltype = dashed;
  h.color = 3;
  h.thickness = 0.5;
  e.line.pt0[0] = 1.25;
  e.line.pt0[1] = -2.5;
  e.line.pt0[2] = 3;
  // A value that shows lost decimals: cut to six places it would read back as 0, and the
  // difference of 1e-7 is far above the 1e-12 that expect_same_fields allows.
  e.line.pt1[0] = 1e-7;
  e.line.pt1[1] = 123456.789;
  add(d, ms, h, e);
  ad_init_entity(d, AD_ENT_POINT, &h, &e);
  h.color = AD_COLOR_BYBLOCK;
  e.point.pt0[0] = 7;
  add(d, ms, h, e);
  ad_init_entity(d, AD_ENT_CIRCLE, &h, &e);
  // The normal points down the z axis, so the extrusion has to be stored and read back, and the
  // centre must come through with its coordinates unchanged.
  h.extrusion[0] = 0;
  h.extrusion[2] = -1;
  e.circle.pt0[0] = 4;
  e.circle.pt0[2] = 2;
  e.circle.radius = 2.5;
  add(d, ms, h, e);
  ad_init_entity(d, AD_ENT_ARC, &h, &e);
  e.arc.radius = 10;
  e.arc.stang = 0.0;
  e.arc.endang = kPi / 2;
  add(d, ms, h, e);
  ad_init_entity(d, AD_ENT_TEXT, &h, &e);
  e.text.pt0[0] = 1;
  e.text.pt1[0] = 9;
  e.text.height = 3.5;
  e.text.rotang = kPi / 6;
  e.text.widthfactor = 0.75;
  e.text.oblique = 0.2;
  e.text.justh = 2;
  e.text.justv = 3;
  e.text.style = s2;
  // The space after the escape matters: a hex digit there would be taken as part of the character
  // code. The %%c must come back as the three characters it is, not as a symbol.
  ad_strcpy(e.text.text, "Caf\xE9 %%c10");  // Windows-1252 e acute
  add(d, ms, h, e);
  ad_init_entity(d, AD_ENT_SHAPE, &h, &e);
  ad_strcpy(e.shape.name, "BOX");
  e.shape.size = 2;
  add(d, ms, h, e);
  // The three types share the face data, so one loop fills them; the first corner is left as
  // initialised, and only 3DFACE gets edge flags.
  for (int16_t type : {AD_ENT_TRACE, AD_ENT_SOLID, AD_ENT_FACE3D}) {
    ad_init_entity(d, type, &h, &e);
    e.face.pt1[0] = 1;
    e.face.pt2[1] = 1;
    e.face.pt3[0] = 1;
    e.face.pt3[1] = 1;
    if (type == AD_ENT_FACE3D) e.face.edgeflags = 5;
    add(d, ms, h, e);
  }
  // Release 13 has no 3DLINE, so it comes back as a LINE there; expect_same_list allows for that.
  ad_init_entity(d, AD_ENT_LINE3D, &h, &e);
  e.line.pt1[2] = 5;
  add(d, ms, h, e);
  // The sequence is expressed by position alone: the POLYLINE, its vertices, then SEQEND must
  // follow each other in the list.
  ad_init_entity(d, AD_ENT_POLYLINE, &h, &e);
  e.pline.flags = 1;
  e.pline.elev[2] = 0.5;
  add(d, ms, h, e);
  for (int i = 0; i < 3; ++i) {
    ad_init_entity(d, AD_ENT_VERTEX, &h, &e);
    // The points are (0,0), (1,1) and (2,4). Only the middle vertex has a bulge, so one that
    // slipped to a neighbour would be noticed.
    e.vertex.pt0[0] = i;
    e.vertex.pt0[1] = i * i;
    e.vertex.bulge = i == 1 ? -0.5 : 0.0;
    add(d, ms, h, e);
  }
  ad_init_entity(d, AD_ENT_SEQEND, &h, &e);
  add(d, ms, h, e);
  ad_init_entity(d, AD_ENT_INSERT, &h, &e);
  e.insert.block = b1;
  e.insert.pt0[0] = 100;
  e.insert.xscale = 2;
  e.insert.rotang = kPi;
  e.insert.numcols = 3;
  e.insert.colspacing = 12.5;
  // Announces that ATTRIB entities follow, which makes the closing SEQEND below part of this
  // insert.
  e.insert.attribsfollow = 1;
  add(d, ms, h, e);
  ad_init_entity(d, AD_ENT_ATTRIB, &h, &e);
  ad_strcpy(e.attrib.tag, "TAG");
  ad_strcpy(e.attrib.text, "42");
  e.attrib.height = 2.5;
  e.attrib.justh = 1;
  e.attrib.justv = 1;
  add(d, ms, h, e);
  ad_init_entity(d, AD_ENT_SEQEND, &h, &e);
  add(d, ms, h, e);
  ad_init_entity(d, AD_ENT_DIMENSION, &h, &e);
  e.dim.block = dblock;
  e.dim.dimstyle = ds2;
  e.dim.dimtype = 0;
  e.dim.defpt2[0] = 30;
  e.dim.defpt3[1] = 40;
  e.dim.defpt[0] = 5;
  e.dim.textmidpt[1] = 6;
  e.dim.dimrotang = kPi / 2;
  add(d, ms, h, e);
  // Release 12 has no ELLIPSE, SPLINE, MTEXT, RAY, XLINE or TOLERANCE. Files of that release leave
  // them out, and the comparison passes over them through written_in.
  ad_init_entity(d, AD_ENT_ELLIPSE, &h, &e);
  e.ellipse.majoraxis[0] = 4;
  e.ellipse.ratio = 0.5;
  e.ellipse.endparam = kPi;
  add(d, ms, h, e);
  ad_init_entity(d, AD_ENT_SPLINE, &h, &e);
  // The counts must agree with what is appended to the number list: 3 control points of degree 2
  // need 3 + 2 + 1 = 6 knots. The list holds the knots first, then x, y, z and weight for each
  // point, 6 + 3 * 4 = 18 numbers.
  e.spline.flags = 4;
  e.spline.degree = 2;
  e.spline.nknots = 6;
  e.spline.nctrlpts = 3;
  e.spline.numlist = ad_numlist_create(d);
  for (double k : {0.0, 0.0, 0.0, 1.0, 1.0, 1.0}) ad_numlist_append_double(d, e.spline.numlist, k);
  for (int i = 0; i < 3; ++i) {
    const double p[3] = {double(i), i == 1 ? 1.0 : 0.0, 0.0};
    ad_numlist_append_point(d, e.spline.numlist, p);
    // The middle weight is the cosine of 45 degrees, which turns this right-angled control polygon
    // into a quarter circle. It needs all its digits to come back, since number lists are compared
    // almost to the last bit.
    ad_numlist_append_double(d, e.spline.numlist, i == 1 ? 0.70710678118654757 : 1.0);
  }
  add(d, ms, h, e);
  ad_init_entity(d, AD_ENT_MTEXT, &h, &e);
  // The text holds a single backslash followed by P, a paragraph code that must pass through
  // unconverted.
  ad_strcpy(e.mtext.text, "two\\Plines");
  e.mtext.height = 2;
  e.mtext.refwidth = 40;
  e.mtext.xdir[0] = 1;
  add(d, ms, h, e);
  for (int16_t type : {AD_ENT_RAY, AD_ENT_XLINE}) {
    ad_init_entity(d, type, &h, &e);
    e.ray.dir[1] = 1;
    add(d, ms, h, e);
  }
  ad_init_entity(d, AD_ENT_TOLERANCE, &h, &e);
  ad_strcpy(e.tol.text, "{\\Fgdt;j}%%v0.1");
  e.tol.xdir[0] = 1;
  e.tol.dimstyle = ds2;
  add(d, ms, h, e);
  AdList* ps = ad_block_list(d, ad_paper_space(d));
  ad_init_entity(d, AD_ENT_VIEWPORT, &h, &e);
  h.paperspace = 1;
  e.vport.width = 297;
  e.vport.height = 210;
  e.vport.id = 1;
  add(d, ps, h, e);
  ad_init_entity(d, AD_ENT_LINE, &h, &e);  // the list, not the flag, puts it in paper space
  e.line.pt1[0] = 50;
  add(d, ps, h, e);
  return {d, dblock};
}

// Name of a referenced entry, so references compare across drawings.
std::string ref_name(AdDwg d, int table, AdHandle h) {
  AdTableEntry e;
  // An unset reference gives an empty name, so unset on both sides compares equal.
  if (h == 0) return "";
  // A handle that leads nowhere gives a text of its own, so it shows up in the failure message
  // beside the name expected.
  if (!ad_table_get(d, static_cast<AdTable>(table), h, &e)) return "<dangling>";
  // Reads the name through ltype whatever the table is. This holds only while the name sits at the
  // same place in each kind of entry; expect_same_tables relies on it too.
  return e.ltype.name;
}

// Tells whether a file of this release can hold the type. The type must have a descriptor, as the
// pointer is used without a check.
bool written_in(int16_t type, int16_t version) {
  const AdEntDesc* d = ad_ent_desc(type);
  return d->since <= version;
}

// Compares two structs through their field descriptions. Each row gives the place of a member and
// its kind, and the kind decides how the bytes are read. Both a and b must be the struct the rows
// describe: an entity header, entity data or a table entry.
void expect_same_fields(AdDwg da, const void* a, AdDwg db, const void* b, const AdField* rows, int n,
                        const std::string& what) {
  for (int i = 0; i < n; ++i) {
    const AdField& f = rows[i];
    const char* pa = ad_field_ptr(a, f);
    const char* pb = ad_field_ptr(b, f);
    switch (f.kind) {
      case AF_PT3: case AF_PT2:
        for (int c = 0; c < (f.kind == AF_PT3 ? 3 : 2); ++c)
          EXPECT_NEAR(reinterpret_cast<const double*>(pa)[c], reinterpret_cast<const double*>(pb)[c], 1e-12)
              << what << " " << f.member;
        break;
      case AF_REAL: case AF_ANGLE:
        EXPECT_NEAR(*reinterpret_cast<const double*>(pa), *reinterpret_cast<const double*>(pb), 1e-12)
            << what << " " << f.member;
        break;
      case AF_I16:
        EXPECT_EQ(*reinterpret_cast<const int16_t*>(pa), *reinterpret_cast<const int16_t*>(pb))
            << what << " " << f.member;
        break;
      case AF_STR: EXPECT_STREQ(pa, pb) << what << " " << f.member; break;
      // Handles are compared by the names they lead to, each looked up in its own drawing.
      case AF_REF:
        EXPECT_EQ(ref_name(da, f.reftable, *reinterpret_cast<const AdHandle*>(pa)),
                  ref_name(db, f.reftable, *reinterpret_cast<const AdHandle*>(pb)))
            << what << " " << f.member;
        break;
      // Kinds not listed above are passed over. Dash lengths and spline numbers are compared by
      // the callers.
      default: break;
    }
  }
}

void expect_same_numlist(AdDwg da, AdNumListId a, AdDwg db, AdNumListId b) {
  // With equal sizes settled first, the loop need only watch for the end of one list.
  ASSERT_EQ(ad_numlist_size(da, a), ad_numlist_size(db, b));
  ad_numlist_open(da, a);
  ad_numlist_open(db, b);
  double x, y;
  while (ad_numlist_next_double(da, a, &x)) {
    ASSERT_EQ(ad_numlist_next_double(db, b, &y), 1);
    EXPECT_DOUBLE_EQ(x, y);
  }
}

// Walks both lists in step. A source entity the release cannot hold is skipped without moving on
// in the reread list, which must therefore contain exactly the rest, in the same order.
void expect_same_list(AdDwg da, AdHandle ba, AdDwg db, AdHandle bb, int16_t version, bool handles) {
  AdList* la = ad_block_list(da, ba);
  AdList* lb = ad_block_list(db, bb);
  ASSERT_TRUE(la && lb);
  ad_start_list(la);
  ad_start_list(lb);
  AdEntHeader ha, hb;
  AdEntData ea, eb;
  int nc = 0;
  const AdField* common = ad_common_fields(&nc);
  while (ad_next_entity(la, &ha, &ea)) {
    if (!written_in(ha.enttype, version)) continue;
    ASSERT_EQ(ad_next_entity(lb, &hb, &eb), 1) << "missing " << kit_type_name(ha.enttype);
    // From release 13 a 3DLINE is expected back as a LINE, while release 12 keeps the type. Its
    // fields can still be compared by the source type's description, because both kinds use the
    // line data.
    int16_t want = ha.enttype == AD_ENT_LINE3D && version >= AD_VER_R13 ? int16_t(AD_ENT_LINE) : ha.enttype;
    ASSERT_EQ(hb.enttype, want);
    std::string what = kit_type_name(ha.enttype);
    if (handles) {
      EXPECT_EQ(ha.handle, hb.handle) << what;
    }
    for (int i = 0; i < nc; ++i) {
      // Header fields newer than the release cannot be in the file, so they are not compared.
      if (common[i].since > version || common[i].dxf == 67) continue;  // the space is the list's
      expect_same_fields(da, &ha, db, &hb, &common[i], 1, what);
    }
    const AdEntDesc* desc = ad_ent_desc(ha.enttype);
    for (int i = 0; i < desc->nfields; ++i)
      if (desc->fields[i].since <= version)
        expect_same_fields(da, &ea, db, &eb, &desc->fields[i], 1, what);
    if (ha.enttype == AD_ENT_SPLINE) expect_same_numlist(da, ea.spline.numlist, db, eb.spline.numlist);
  }
  // Nothing may be left over, or the file would have gained an entity.
  EXPECT_EQ(ad_next_entity(lb, &hb, &eb), 0);
}

// Matches entries by name, so their order may differ. The loop stops before the block table, whose
// entries the round trip test compares together with their contents.
void expect_same_tables(AdDwg da, AdDwg db, int16_t version) {
  for (int t = 0; t < AD_TAB_BLOCK; ++t) {
    // These two tables do not exist before release 11.
    if (version < AD_VER_R11 && (t == AD_TAB_APPID || t == AD_TAB_DIMSTYLE)) continue;
    const AdTableDesc* desc = ad_table_desc(t);
    // Looking up the source names cannot reveal additional entries in the reread drawing;
    // comparing the counts does.
    EXPECT_EQ(ad_table_count(da, static_cast<AdTable>(t)), ad_table_count(db, static_cast<AdTable>(t)))
        << desc->dxfname;
    AdTableEntry a, b;
    ad_table_rewind(da, static_cast<AdTable>(t));
    while (ad_table_next(da, static_cast<AdTable>(t), &a)) {
      ASSERT_EQ(ad_table_find(db, static_cast<AdTable>(t), a.ltype.name, &b), 1) << a.ltype.name;
      expect_same_fields(da, &a, db, &b, desc->fields, desc->nfields, desc->dxfname);
      if (t == AD_TAB_LTYPE) {
        for (int i = 0; i < a.ltype.numdashes; ++i) EXPECT_EQ(a.ltype.dashlength[i], b.ltype.dashlength[i]);
      }
    }
  }
}

// One way of saving. The name goes into both the scratch file and the test name, so it must keep
// to letters and digits, which googletest accepts.
struct Variant {
  const char* name;
  int16_t filetype;
  int16_t version;
};

// Joins the kit fixture with a parameter, so the one test body below runs once for each Variant
// and reads it with GetParam.
class RoundTrip : public Kit, public ::testing::WithParamInterface<Variant> {};

TEST_P(RoundTrip, EveryEntityTypeAndTableComesBack) {
  const Variant v = GetParam();
  Built src = build_drawing();
  std::string path = scratch(std::string("roundtrip_") + v.name + ".dxf");
  // The sixth argument is the number of decimal places that the precision test sets to 6. With 0
  // the reals must keep enough digits for 1e-7 and the spline weight to come back.
  ASSERT_EQ(ad_save(src.dwg, path.c_str(), v.filetype, v.version, 0, 0, 1, 1), 1) << ad_error_text();
  AdDwg back = ad_open(path.c_str(), 1);
  ASSERT_NE(back, 0) << ad_error_text();
  AuditLines::lines().clear();
  EXPECT_EQ(ad_audit(back, 0, 1, AuditLines::collect), 0)
      << (AuditLines::lines().empty() ? "" : AuditLines::lines()[0]);
  AdHeader hd;
  ASSERT_EQ(ad_read_header(back, &hd), 1);
  EXPECT_STREQ(hd.acadver, v.version >= AD_VER_R13 ? "AC1012" : "AC1009");
  expect_same_tables(src.dwg, back, v.version);
  // The last argument asks for equal handles too, so writing and reading must keep them.
  expect_same_list(src.dwg, ad_model_space(src.dwg), back, ad_model_space(back), v.version, true);
  expect_same_list(src.dwg, ad_paper_space(src.dwg), back, ad_paper_space(back), v.version, true);
  // Blocks are found by name, then their entries and framed lists are compared.
  for (const char* name : {"B1", "*D1"}) {
    AdTableEntry a, b;
    ASSERT_EQ(ad_table_find(src.dwg, AD_TAB_BLOCK, name, &a), 1);
    ASSERT_EQ(ad_table_find(back, AD_TAB_BLOCK, name, &b), 1) << name;
    EXPECT_EQ(a.block.flags, b.block.flags);
    EXPECT_EQ(a.block.base[1], b.block.base[1]);
    expect_same_list(src.dwg, a.handle, back, b.handle, v.version, true);
  }
  std::remove(path.c_str());
}

// Two releases, each as text and as binary; the lambda makes the variant's name the last part of
// the test name.
INSTANTIATE_TEST_SUITE_P(Releases, RoundTrip,
                         ::testing::Values(Variant{"r12", AD_FILE_DXF, AD_VER_R12},
                                           Variant{"r12bin", AD_FILE_DXF_BINARY, AD_VER_R12},
                                           Variant{"r13", AD_FILE_DXF, AD_VER_R13},
                                           Variant{"r13bin", AD_FILE_DXF_BINARY, AD_VER_R13}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Kit, SaveRefusesReleasesItDoesNotWriteAndLeavesNoFile) {
  AdDwg d = ad_create();
  std::string path = scratch("refused.dxf");
  // A file left from an earlier run would make the check below fail.
  std::remove(path.c_str());
  EXPECT_EQ(ad_save(d, path.c_str(), AD_FILE_DXF, 3, 0, 6, 1, 1), 0);
  EXPECT_EQ(ad_save(d, path.c_str(), AD_FILE_DWG, 1, 0, 6, 1, 1), 0);
  // The refusal has to come before a file is created, or an empty one would be left at the path.
  EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
  EXPECT_EQ(ad_save(d, "/nonexistent-dir/x.dxf", AD_FILE_DXF, AD_VER_R12, 0, 6, 1, 1), 0);
}

// Precision counts decimal places: large values (dates, survey coordinates)
// keep every integer digit.
TEST_F(Kit, PrecisionLimitsTheDecimalPlacesOfReals) {
  // Each input is paired with what six decimal places leave of it: 1/3 becomes 0.333333, 1e-7
  // becomes 0 and 1e300 is untouched. 2451545.25 shows that places are counted and not significant
  // digits, since six digits would lose its end.
  const struct { double in, out; } rows[] = {
    {1.0 / 3.0, 0.333333}, {2451545.25, 2451545.25}, {-1234567.0000004, -1234567.0},
    {1e-7, 0.0}, {1e300, 1e300},
  };
  AdDwg d = ad_create();
  AdEntHeader h;
  AdEntData e;
  // The points carry no mark of their row, so adding them in row order is what lets the loop below
  // pair them up again.
  for (const auto& r : rows) {
    ad_init_entity(d, AD_ENT_POINT, &h, &e);
    e.point.pt0[0] = r.in;
    ad_add_entity(d, ad_block_list(d, ad_model_space(d)), &h, &e);
  }
  std::string path = scratch("precision.dxf");
  ASSERT_EQ(ad_save(d, path.c_str(), AD_FILE_DXF, AD_VER_R12, 0, 6, 1, 1), 1);
  AdDwg back = ad_open(path.c_str(), 1);
  std::remove(path.c_str());
  ASSERT_NE(back, 0);
  AdList* l = ad_block_list(back, ad_model_space(back));
  for (const auto& r : rows) {
    ASSERT_EQ(ad_next_entity(l, &h, &e), 1);
    // Exact comparison works because the decimal text in the file and the literal in the table
    // stand for the same number and so give the same double.
    EXPECT_EQ(e.point.pt0[0], r.out) << r.in;
  }
}

}  // namespace
