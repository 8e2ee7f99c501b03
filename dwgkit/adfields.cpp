// The field tables of every entity type, table record and header variable.
// Rows of an entity type follow the order of its DWG R13 data stream; the DXF
// writer groups them by subclass marker.
#include "dwgkit/adfields.h"
#include "dwgkit/dxf_hooks.h"

#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

// An ellipse's end parameter defaults to this while its start defaults to 0, so an ELLIPSE that
// gives neither is a full closed one.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kTol = 1e-10;        // SPLINE knot, control and fit tolerances
constexpr double kDimAsz = 0.18;      // DIMASZ of a new dimension style
constexpr double kTextSize = 0.2;     // $TEXTSIZE of a new drawing
constexpr int kExtrusionCode = kAdExtrusionCode;

// The casts to uint16_t would wrap an offset above 65535 without a warning, so each record struct
// these four macros address has to stay below 64 KB.
#define OE(m) static_cast<uint16_t>(offsetof(AdEntData, m))
#define OH(m) static_cast<uint16_t>(offsetof(AdEntHeader, m))
#define OT(m) static_cast<uint16_t>(offsetof(AdTableEntry, m))
#define OV(m) static_cast<uint16_t>(offsetof(AdHeader, m))
// member, kind, dxf, r13, default, since, flags, table, subclass
#define FE(m, k, g, b13, def, since, fl, sub) \
  { #m, k, g, OE(m), b13, def, since, fl, -1, sub }
// A reference row: the member holds a handle, and tab names the table that handle points into. The
// other row macros put -1 there, for no table.
#define FR(m, g, tab, b13, since, sub) \
  { #m, AF_REF, g, OE(m), b13, 0.0, since, 0, tab, sub }
// A table record row with no place in the R13 stream description (R13_NONE). A row that has an R13
// encoding uses FTX instead.
#define FT(m, k, g, def, since) \
  { #m, k, g, OT(m), R13_NONE, def, since, 0, -1, 1 }
#define FTX(m, k, g, b13, def, since) \
  { #m, k, g, OT(m), b13, def, since, 0, -1, 1 }
// A reference from one table record to another, such as a layer to its line type. It takes no
// default because ad_field_set_default gives every reference the handle 0.
#define FTR(m, g, tab, since) \
  { #m, AF_REF, g, OT(m), R13_H, 0.0, since, 0, tab, 1 }

// Short names for the since column, the first release that knows the row. They keep the rows below
// readable as tables.
const int8_t R10 = AD_VER_R10, R11 = AD_VER_R11, R12 = AD_VER_R12, R13 = AD_VER_R13;

// Common entity data (offsets in AdEntHeader).
const AdField kCommon[] = {
  { "layer", AF_REF, 8, OH(layer), R13_H, 0.0, R10, 0, AD_TAB_LAYER, 0 },
  { "ltype", AF_REF, 6, OH(ltype), R13_H, 0.0, R10, 0, AD_TAB_LTYPE, 0 },
  { "color", AF_I16, 62, OH(color), R13_CMC, 256.0, R10, 0, -1, 0 },
  { "ltscale", AF_REAL, 48, OH(ltscale), R13_BD, 1.0, R13, 0, -1, 0 },
  { "invisible", AF_I16, 60, OH(invisible), R13_BS, 0.0, R13, 0, -1, 0 },
  { "paperspace", AF_I16, 67, OH(paperspace), R13_BB, 0.0, R11, 0, -1, 0 },
  { "thickness", AF_REAL, 39, OH(thickness), R13_BT, 0.0, R10, 0, -1, 1 },
  { "extrusion", AF_PT3, 210, OH(extrusion), R13_BE, 0.0, R10, 0, -1, 1 },
};

// LINE and 3DLINE share these rows and the same R13 type, so a change here affects both. The end
// points carry no AFF_OCS, unlike the centre of a CIRCLE.
const AdField kLine[] = {
  FE(line.pt0, AF_PT3, 10, R13_3BD, 0.0, R10, 0, 1),
  FE(line.pt1, AF_PT3, 11, R13_3BD, 0.0, R10, 0, 1),
};
const AdField kPoint[] = {
  FE(point.pt0, AF_PT3, 10, R13_3BD, 0.0, R10, 0, 1),
  FE(point.xangle, AF_ANGLE, 50, R13_BD, 0.0, R11, 0, 1),
};
const AdField kCircle[] = {
  FE(circle.pt0, AF_PT3, 10, R13_3BD, 0.0, R10, AFF_OCS, 1),
  FE(circle.radius, AF_REAL, 40, R13_BD, 0.0, R10, 0, 1),
};
// The last column picks the subclass marker: centre and radius (1) go under AcDbCircle, the two
// angles (2) under AcDbArc, matching the two markers in the ARC description.
const AdField kArc[] = {
  FE(arc.pt0, AF_PT3, 10, R13_3BD, 0.0, R10, AFF_OCS, 1),
  FE(arc.radius, AF_REAL, 40, R13_BD, 0.0, R10, 0, 1),
  FE(arc.stang, AF_ANGLE, 50, R13_BD, 0.0, R10, 0, 2),
  FE(arc.endang, AF_ANGLE, 51, R13_BD, 0.0, R10, 0, 2),
};
// The name is text in memory but a bit short in the R13 stream, so it can't be copied across as
// the R13_TV strings are.
const AdField kShape[] = {
  FE(shape.pt0, AF_PT3, 10, R13_3BD, 0.0, R10, AFF_OCS, 1),
  FE(shape.size, AF_REAL, 40, R13_BD, 0.0, R10, 0, 1),
  FE(shape.rotang, AF_ANGLE, 50, R13_BD, 0.0, R10, 0, 1),
  FE(shape.widthfactor, AF_REAL, 41, R13_BD, 1.0, R10, 0, 1),
  FE(shape.oblique, AF_ANGLE, 51, R13_BD, 0.0, R10, 0, 1),
  FE(shape.name, AF_STR, 2, R13_BS, 0.0, R10, 0, 1),
};
const AdField kEllipse[] = {
  FE(ellipse.pt0, AF_PT3, 10, R13_3BD, 0.0, R13, 0, 1),
  FE(ellipse.majoraxis, AF_PT3, 11, R13_3BD, 0.0, R13, 0, 1),
  FE(ellipse.ratio, AF_REAL, 40, R13_BD, 1.0, R13, 0, 1),
  FE(ellipse.startparam, AF_REAL, 41, R13_BD, 0.0, R13, 0, 1),
  FE(ellipse.endparam, AF_REAL, 42, R13_BD, kTwoPi, R13, 0, 1),
};
// Degree and counts are bit longs in the stream but 16-bit members here, so larger values don't
// fit. Knots, control points and fit points repeat their group codes and so can't be rows; the
// SPLINE hooks deal with them. The numlist row has group code 0 and AFF_NOWRITE because it is an
// id that means something only within the open drawing.
const AdField kSpline[] = {
  FE(spline.flags, AF_I16, 70, R13_BS, 0.0, R13, 0, 1),
  FE(spline.degree, AF_I16, 71, R13_BL, 3.0, R13, 0, 1),
  FE(spline.nknots, AF_I16, 72, R13_BL, 0.0, R13, 0, 1),
  FE(spline.nctrlpts, AF_I16, 73, R13_BL, 0.0, R13, 0, 1),
  FE(spline.nfitpts, AF_I16, 74, R13_BL, 0.0, R13, 0, 1),
  FE(spline.knottol, AF_REAL, 42, R13_BD, kTol, R13, 0, 1),
  FE(spline.ctrltol, AF_REAL, 43, R13_BD, kTol, R13, 0, 1),
  FE(spline.fittol, AF_REAL, 44, R13_BD, kTol, R13, 0, 1),
  FE(spline.starttan, AF_PT3, 12, R13_3BD, 0.0, R13, 0, 1),
  FE(spline.endtan, AF_PT3, 13, R13_3BD, 0.0, R13, 0, 1),
  FE(spline.numlist, AF_NUMLIST, 0, R13_NONE, 0.0, R13, AFF_NOWRITE, 1),
};
// TEXT: the 73 group sits behind a second AcDbText marker in R13.
#define TEXT_ROWS(T)                                                     \
  FE(T.pt0, AF_PT3, 10, R13_2RD, 0.0, R10, AFF_OCS, 1),                  \
  FE(T.pt1, AF_PT3, 11, R13_2RD, 0.0, R10, AFF_OCS, 1),                  \
  FE(T.oblique, AF_ANGLE, 51, R13_BD, 0.0, R10, 0, 1),                   \
  FE(T.rotang, AF_ANGLE, 50, R13_BD, 0.0, R10, 0, 1),                    \
  FE(T.height, AF_REAL, 40, R13_BD, 0.0, R10, 0, 1),                     \
  FE(T.widthfactor, AF_REAL, 41, R13_BD, 1.0, R10, 0, 1),                \
  FE(T.text, AF_STR, 1, R13_TV, 0.0, R10, 0, 1),                         \
  FE(T.generationflag, AF_I16, 71, R13_BS, 0.0, R10, 0, 1),              \
  FE(T.justh, AF_I16, 72, R13_BS, 0.0, R10, 0, 1),                       \
  FR(T.style, 7, AD_TAB_STYLE, R13_H, R10, 1)
// The vertical justification stays out of TEXT_ROWS because its code differs: 73 here, but 74 in
// ATTDEF and ATTRIB, where 73 is the field length.
const AdField kText[] = {
  TEXT_ROWS(text),
  FE(text.justv, AF_I16, 73, R13_BS, 0.0, R11, 0, 2),
};
// ATTDEF and ATTRIB store into the same attrib member, so these rows and kAttrib have to agree
// except for the prompt, which only the definition has.
const AdField kAttdef[] = {
  TEXT_ROWS(attrib),
  FE(attrib.justv, AF_I16, 74, R13_BS, 0.0, R11, 0, 2),
  FE(attrib.tag, AF_STR, 2, R13_TV, 0.0, R10, 0, 2),
  FE(attrib.fieldlen, AF_I16, 73, R13_BS, 0.0, R10, 0, 2),
  FE(attrib.attflag, AF_I16, 70, R13_RC, 0.0, R10, 0, 2),
  FE(attrib.prompt, AF_STR, 3, R13_TV, 0.0, R10, 0, 2),
};
const AdField kAttrib[] = {
  TEXT_ROWS(attrib),
  FE(attrib.justv, AF_I16, 74, R13_BS, 0.0, R11, 0, 2),
  FE(attrib.tag, AF_STR, 2, R13_TV, 0.0, R10, 0, 2),
  FE(attrib.fieldlen, AF_I16, 73, R13_BS, 0.0, R10, 0, 2),
  FE(attrib.attflag, AF_I16, 70, R13_RC, 0.0, R10, 0, 2),
};
// TRACE and SOLID both use these rows. They fill the same face member as 3DFACE, but as 2D points
// flagged AFF_OCS, while kFace3d takes full 3D points without that flag.
const AdField kTrace[] = {
  FE(face.pt0, AF_PT3, 10, R13_2RD, 0.0, R10, AFF_OCS, 1),
  FE(face.pt1, AF_PT3, 11, R13_2RD, 0.0, R10, AFF_OCS, 1),
  FE(face.pt2, AF_PT3, 12, R13_2RD, 0.0, R10, AFF_OCS, 1),
  FE(face.pt3, AF_PT3, 13, R13_2RD, 0.0, R10, AFF_OCS, 1),
};
const AdField kFace3d[] = {
  FE(face.pt0, AF_PT3, 10, R13_3BD, 0.0, R10, 0, 1),
  FE(face.pt1, AF_PT3, 11, R13_3BD, 0.0, R10, 0, 1),
  FE(face.pt2, AF_PT3, 12, R13_3BD, 0.0, R10, 0, 1),
  FE(face.pt3, AF_PT3, 13, R13_3BD, 0.0, R10, 0, 1),
  FE(face.edgeflags, AF_I16, 70, R13_BS, 0.0, R11, 0, 1),
};
// Only the name is in the R13 stream of the BLOCK entity. Flags, base point and xref path are
// R13_NONE here because kBlockRec carries them in the table record; sync_block_entry keeps the two
// in step.
const AdField kBlock[] = {
  FE(block.name, AF_STR, 2, R13_TV, 0.0, R10, 0, 1),
  FE(block.flags, AF_I16, 70, R13_NONE, 0.0, R10, 0, 1),
  FE(block.base, AF_PT3, 10, R13_NONE, 0.0, R10, AFF_OCS, 1),
  FE(block.xrefpath, AF_STR, 1, R13_NONE, 0.0, R11, 0, 1),
};
// Scales and the row and column counts default to 1, so a plain INSERT that names none of them is
// one copy at natural size.
const AdField kInsert[] = {
  FE(insert.pt0, AF_PT3, 10, R13_3BD, 0.0, R10, AFF_OCS, 1),
  FE(insert.xscale, AF_REAL, 41, R13_BD, 1.0, R10, 0, 1),
  FE(insert.yscale, AF_REAL, 42, R13_BD, 1.0, R10, 0, 1),
  FE(insert.zscale, AF_REAL, 43, R13_BD, 1.0, R10, 0, 1),
  FE(insert.rotang, AF_ANGLE, 50, R13_BD, 0.0, R10, 0, 1),
  FE(insert.attribsfollow, AF_I16, 66, R13_B, 0.0, R10, 0, 1),
  FR(insert.block, 2, AD_TAB_BLOCK, R13_H, R10, 1),
  FE(insert.numcols, AF_I16, 70, R13_BS, 1.0, R10, 0, 1),
  FE(insert.numrows, AF_I16, 71, R13_BS, 1.0, R10, 0, 1),
  FE(insert.colspacing, AF_REAL, 44, R13_BD, 0.0, R10, 0, 1),
  FE(insert.rowspacing, AF_REAL, 45, R13_BD, 0.0, R10, 0, 1),
};
// The elevation is a 3D point in memory and in DXF (group 10) but a single double in the R13
// stream. vertsfollow has no place in that stream, and its default of 1 says that vertices come
// next.
const AdField kPolyline[] = {
  FE(pline.vertsfollow, AF_I16, 66, R13_NONE, 1.0, R10, 0, 1),
  FE(pline.flags, AF_I16, 70, R13_BS, 0.0, R10, 0, 1),
  FE(pline.curvetype, AF_I16, 75, R13_BS, 0.0, R10, 0, 1),
  FE(pline.startwidth, AF_REAL, 40, R13_BD, 0.0, R10, 0, 1),
  FE(pline.endwidth, AF_REAL, 41, R13_BD, 0.0, R10, 0, 1),
  FE(pline.elev, AF_PT3, 10, R13_BD, 0.0, R10, AFF_OCS, 1),
  FE(pline.meshm, AF_I16, 71, R13_BS, 0.0, R10, 0, 1),
  FE(pline.meshn, AF_I16, 72, R13_BS, 0.0, R10, 0, 1),
  FE(pline.densitym, AF_I16, 73, R13_BS, 0.0, R10, 0, 1),
  FE(pline.densityn, AF_I16, 74, R13_BS, 0.0, R10, 0, 1),
};
// The rows use subclasses 2 and 3, but the VERTEX description names a marker for 1 only. Which
// marker applies depends on the kind of vertex, so it is left to dxf_hook_vertex_subclass.
const AdField kVertex[] = {
  FE(vertex.flags, AF_I16, 70, R13_RC, 0.0, R10, 0, 2),
  FE(vertex.pt0, AF_PT3, 10, R13_3BD, 0.0, R10, AFF_OCS, 2),
  FE(vertex.startwidth, AF_REAL, 40, R13_BD, 0.0, R10, 0, 2),
  FE(vertex.endwidth, AF_REAL, 41, R13_BD, 0.0, R10, 0, 2),
  FE(vertex.bulge, AF_REAL, 42, R13_BD, 0.0, R10, 0, 2),
  FE(vertex.tangentdir, AF_ANGLE, 50, R13_BD, 0.0, R10, 0, 2),
  FE(vertex.face[0], AF_I16, 71, R13_BS, 0.0, R11, 0, 3),
  FE(vertex.face[1], AF_I16, 72, R13_BS, 0.0, R11, 0, 3),
  FE(vertex.face[2], AF_I16, 73, R13_BS, 0.0, R11, 0, 3),
  FE(vertex.face[3], AF_I16, 74, R13_BS, 0.0, R11, 0, 3),
};
// One table serves all kinds of dimension, with dimtype telling them apart, so the definition
// points of every kind need distinct codes (10 and 13 to 16). As with VERTEX, a hook supplies the
// markers beyond the first.
const AdField kDimension[] = {
  FE(dim.textmidpt, AF_PT3, 11, R13_2RD, 0.0, R10, AFF_OCS, 1),
  FE(dim.dimtype, AF_I16, 70, R13_RC, 0.0, R10, 0, 1),
  FE(dim.text, AF_STR, 1, R13_TV, 0.0, R10, 0, 1),
  FE(dim.textrot, AF_ANGLE, 53, R13_BD, 0.0, R11, 0, 1),
  FE(dim.horizdir, AF_ANGLE, 51, R13_BD, 0.0, R11, 0, 1),
  FE(dim.clonept, AF_PT3, 12, R13_3BD, 0.0, R10, AFF_OCS, 1),
  FE(dim.defpt, AF_PT3, 10, R13_3BD, 0.0, R10, 0, 1),
  FR(dim.dimstyle, 3, AD_TAB_DIMSTYLE, R13_H, R11, 1),
  FR(dim.block, 2, AD_TAB_BLOCK, R13_H, R10, 1),
  FE(dim.defpt2, AF_PT3, 13, R13_3BD, 0.0, R10, 0, 2),
  FE(dim.defpt3, AF_PT3, 14, R13_3BD, 0.0, R10, 0, 2),
  FE(dim.defpt4, AF_PT3, 15, R13_3BD, 0.0, R10, 0, 2),
  FE(dim.arcdefpt, AF_PT3, 16, R13_2RD, 0.0, R10, AFF_OCS, 2),
  FE(dim.leaderlen, AF_REAL, 40, R13_BD, 0.0, R10, 0, 2),
  FE(dim.oblique, AF_ANGLE, 52, R13_BD, 0.0, R10, 0, 2),
  FE(dim.dimrotang, AF_ANGLE, 50, R13_BD, 0.0, R10, 0, 3),
};
// Status and id have DXF groups but no place in the R13 entity stream, so a drawing read from
// there leaves them to be set by other means.
const AdField kViewport[] = {
  FE(vport.center, AF_PT3, 10, R13_3BD, 0.0, R11, 0, 1),
  FE(vport.width, AF_REAL, 40, R13_BD, 0.0, R11, 0, 1),
  FE(vport.height, AF_REAL, 41, R13_BD, 0.0, R11, 0, 1),
  FE(vport.status, AF_I16, 68, R13_NONE, 0.0, R11, 0, 1),
  FE(vport.id, AF_I16, 69, R13_NONE, 0.0, R11, 0, 1),
};
// Shared by RAY and XLINE, which differ only in R13 type and marker.
const AdField kRay[] = {
  FE(ray.pt0, AF_PT3, 10, R13_3BD, 0.0, R13, 0, 1),
  FE(ray.dir, AF_PT3, 11, R13_3BD, 0.0, R13, 0, 1),
};
// The rotation exists only as a DXF group; the R13 stream gives the direction through xdir alone.
// Code that needs the angle of an MTEXT has to allow for either form.
const AdField kMtext[] = {
  FE(mtext.pt0, AF_PT3, 10, R13_3BD, 0.0, R13, 0, 1),
  FE(mtext.xdir, AF_PT3, 11, R13_3BD, 0.0, R13, 0, 1),
  FE(mtext.refwidth, AF_REAL, 41, R13_BD, 0.0, R13, 0, 1),
  FE(mtext.height, AF_REAL, 40, R13_BD, 0.0, R13, 0, 1),
  FE(mtext.attach, AF_I16, 71, R13_BS, 1.0, R13, 0, 1),
  FE(mtext.drawdir, AF_I16, 72, R13_BS, 1.0, R13, 0, 1),
  FE(mtext.text, AF_STR, 1, R13_TV, 0.0, R13, 0, 1),
  FE(mtext.rotang, AF_ANGLE, 50, R13_NONE, 0.0, R13, 0, 1),
  FR(mtext.style, 7, AD_TAB_STYLE, R13_H, R13, 1),
};
const AdField kTolerance[] = {
  FR(tol.dimstyle, 3, AD_TAB_DIMSTYLE, R13_H, R13, 1),
  FE(tol.pt0, AF_PT3, 10, R13_3BD, 0.0, R13, 0, 1),
  FE(tol.xdir, AF_PT3, 11, R13_3BD, 0.0, R13, 0, 1),
  FE(tol.text, AF_STR, 1, R13_TV, 0.0, R13, 0, 1),
};

// Works on true arrays only: given a pointer it would compile and yield a wrong count. Types
// without rows therefore write nullptr and 0 by hand.
#define N(a) static_cast<int>(sizeof(a) / sizeof(a[0]))
// Stands for the four hook slots in their order: tag, end, write, subclass. An entry that needs
// just one of them has to spell out all four.
#define HOOKS_NONE nullptr, nullptr, nullptr, nullptr

// type, DXF name, second name, rows, R13 type, since, markers, hooks
const AdEntDesc kEntities[] = {
  { AD_ENT_LINE, "LINE", nullptr, kLine, N(kLine), 0x13, R10, { "AcDbLine" }, HOOKS_NONE },
  { AD_ENT_POINT, "POINT", nullptr, kPoint, N(kPoint), 0x1B, R10, { "AcDbPoint" }, HOOKS_NONE },
  { AD_ENT_CIRCLE, "CIRCLE", nullptr, kCircle, N(kCircle), 0x12, R10, { "AcDbCircle" }, HOOKS_NONE },
  { AD_ENT_SHAPE, "SHAPE", nullptr, kShape, N(kShape), 0x21, R10, { "AcDbShape" }, HOOKS_NONE },
  { AD_ENT_ELLIPSE, "ELLIPSE", nullptr, kEllipse, N(kEllipse), 0x23, R13, { "AcDbEllipse" }, HOOKS_NONE },
  { AD_ENT_SPLINE, "SPLINE", nullptr, kSpline, N(kSpline), 0x24, R13, { "AcDbSpline" },
    dxf_hook_spline_tag, dxf_hook_spline_end, dxf_hook_spline_write, nullptr },
  { AD_ENT_TEXT, "TEXT", nullptr, kText, N(kText), 0x01, R10, { "AcDbText", "AcDbText" }, HOOKS_NONE },
  { AD_ENT_ARC, "ARC", nullptr, kArc, N(kArc), 0x11, R10, { "AcDbCircle", "AcDbArc" }, HOOKS_NONE },
  { AD_ENT_TRACE, "TRACE", nullptr, kTrace, N(kTrace), 0x20, R10, { "AcDbTrace" }, HOOKS_NONE },
  { AD_ENT_REGION, "REGION", nullptr, nullptr, 0, 0x25, R13, { "AcDbModelerGeometry" }, HOOKS_NONE },
  { AD_ENT_SOLID, "SOLID", nullptr, kTrace, N(kTrace), 0x1F, R10, { "AcDbTrace" }, HOOKS_NONE },
  { AD_ENT_BLOCK, "BLOCK", nullptr, kBlock, N(kBlock), 0x04, R10, { "AcDbBlockBegin" },
    nullptr, nullptr, dxf_hook_block_write, nullptr },
  { AD_ENT_ENDBLK, "ENDBLK", nullptr, nullptr, 0, 0x05, R10, { "AcDbBlockEnd" }, HOOKS_NONE },
  { AD_ENT_INSERT, "INSERT", nullptr, kInsert, N(kInsert), 0x07, R10, { "AcDbBlockReference" }, HOOKS_NONE },
  { AD_ENT_ATTDEF, "ATTDEF", nullptr, kAttdef, N(kAttdef), 0x03, R10,
    { "AcDbText", "AcDbAttributeDefinition" }, HOOKS_NONE },
  { AD_ENT_ATTRIB, "ATTRIB", nullptr, kAttrib, N(kAttrib), 0x02, R10,
    { "AcDbText", "AcDbAttribute" }, HOOKS_NONE },
  { AD_ENT_SEQEND, "SEQEND", nullptr, nullptr, 0, 0x06, R10, { nullptr }, HOOKS_NONE },
  { AD_ENT_POLYLINE, "POLYLINE", nullptr, kPolyline, N(kPolyline), 0x0F, R10, { nullptr },
    nullptr, nullptr, nullptr, dxf_hook_polyline_subclass },
  { AD_ENT_VERTEX, "VERTEX", nullptr, kVertex, N(kVertex), 0x0A, R10, { "AcDbVertex" },
    nullptr, nullptr, nullptr, dxf_hook_vertex_subclass },
  { AD_ENT_LINE3D, "3DLINE", nullptr, kLine, N(kLine), 0x13, R10, { "AcDbLine" }, HOOKS_NONE },
  { AD_ENT_FACE3D, "3DFACE", nullptr, kFace3d, N(kFace3d), 0x1C, R10, { "AcDbFace" }, HOOKS_NONE },
  { AD_ENT_DIMENSION, "DIMENSION", nullptr, kDimension, N(kDimension), 0x14, R10,
    { "AcDbDimension" }, nullptr, nullptr, nullptr, dxf_hook_dimension_subclass },
  { AD_ENT_VIEWPORT, "VIEWPORT", nullptr, kViewport, N(kViewport), 0x22, R11, { "AcDbViewport" },
    nullptr, nullptr, dxf_hook_viewport_write, nullptr },
  { AD_ENT_SOLID3D, "3DSOLID", nullptr, nullptr, 0, 0x26, R13, { "AcDbModelerGeometry" }, HOOKS_NONE },
  { AD_ENT_RAY, "RAY", nullptr, kRay, N(kRay), 0x28, R13, { "AcDbRay" }, HOOKS_NONE },
  { AD_ENT_XLINE, "XLINE", nullptr, kRay, N(kRay), 0x29, R13, { "AcDbXline" }, HOOKS_NONE },
  { AD_ENT_MTEXT, "MTEXT", nullptr, kMtext, N(kMtext), 0x2C, R13, { "AcDbMText" },
    dxf_hook_mtext_tag, dxf_hook_mtext_end, nullptr, nullptr },
  { AD_ENT_LEADER, "LEADER", nullptr, nullptr, 0, 0x2D, R13, { "AcDbLeader" }, HOOKS_NONE },
  { AD_ENT_TOLERANCE, "TOLERANCE", nullptr, kTolerance, N(kTolerance), 0x2E, R13, { "AcDbFcf" }, HOOKS_NONE },
  { AD_ENT_MLINE, "MLINE", nullptr, nullptr, 0, 0x2F, R13, { "AcDbMline" }, HOOKS_NONE },
  { AD_ENT_BODY, "BODY", nullptr, nullptr, 0, 0x27, R13, { "AcDbModelerGeometry" }, HOOKS_NONE },
};

// Table records (offsets in AdTableEntry).
const AdField kLtypeRec[] = {
  FTX(ltype.name, AF_STR, 2, R13_TV, 0.0, R10),
  FTX(ltype.flags, AF_I16, 70, R13_B, 0.0, R10),
  FTX(ltype.descr, AF_STR, 3, R13_TV, 0.0, R10),
  FTX(ltype.alignment, AF_I16, 72, R13_RC, 65.0, R10),
  FTX(ltype.numdashes, AF_I16, 73, R13_RC, 0.0, R10),
  FTX(ltype.patternlength, AF_REAL, 40, R13_BD, 0.0, R10),
};
// The flags are 16 bits in memory but their stream code is a single bit, so the other flag bits
// don't travel through this row. The same holds for the other records with R13_B flags.
const AdField kLayerRec[] = {
  FTX(layer.name, AF_STR, 2, R13_TV, 0.0, R10),
  FTX(layer.flags, AF_I16, 70, R13_B, 0.0, R10),
  FTX(layer.color, AF_I16, 62, R13_CMC, 7.0, R10),
  FTR(layer.ltype, 6, AD_TAB_LTYPE, R10),
};
// The last used height defaults to the same constant as $TEXTSIZE, so a new style and a new header
// agree on 0.2.
const AdField kStyleRec[] = {
  FTX(style.name, AF_STR, 2, R13_TV, 0.0, R10),
  FTX(style.flags, AF_I16, 70, R13_B, 0.0, R10),
  FTX(style.height, AF_REAL, 40, R13_BD, 0.0, R10),
  FTX(style.widthfactor, AF_REAL, 41, R13_BD, 1.0, R10),
  FTX(style.oblique, AF_ANGLE, 50, R13_BD, 0.0, R10),
  FTX(style.generation, AF_I16, 71, R13_RC, 0.0, R10),
  FTX(style.lastheight, AF_REAL, 42, R13_BD, kTextSize, R10),
  FTX(style.font, AF_STR, 3, R13_TV, 0.0, R10),
  FTX(style.bigfont, AF_STR, 4, R13_TV, 0.0, R11),
};
const AdField kViewRec[] = {
  FT(view.name, AF_STR, 2, 0.0, R10), FT(view.flags, AF_I16, 70, 0.0, R10),
  FT(view.height, AF_REAL, 40, 0.0, R10), FT(view.center, AF_PT2, 10, 0.0, R10),
  FT(view.width, AF_REAL, 41, 0.0, R10), FT(view.dir, AF_PT3, 11, 0.0, R10),
  FT(view.target, AF_PT3, 12, 0.0, R11), FT(view.lenslength, AF_REAL, 42, 50.0, R11),
  FT(view.frontclip, AF_REAL, 43, 0.0, R11), FT(view.backclip, AF_REAL, 44, 0.0, R11),
  FT(view.twist, AF_ANGLE, 50, 0.0, R11), FT(view.viewmode, AF_I16, 71, 0.0, R11),
};
// A row has one default for all three coordinates, so xdir and ydir default to zero vectors, not
// to (1,0,0) and (0,1,0). Real axes have to come from whatever fills the entry.
const AdField kUcsRec[] = {
  FT(ucs.name, AF_STR, 2, 0.0, R10), FT(ucs.flags, AF_I16, 70, 0.0, R10),
  FT(ucs.origin, AF_PT3, 10, 0.0, R10), FT(ucs.xdir, AF_PT3, 11, 0.0, R10),
  FT(ucs.ydir, AF_PT3, 12, 0.0, R10),
};
// Lower left defaults to (0,0) and upper right to (1,1), so a new viewport covers the whole
// screen. The single default of 1.0 is written to each coordinate.
const AdField kVportRec[] = {
  FT(vport.name, AF_STR, 2, 0.0, R10), FT(vport.flags, AF_I16, 70, 0.0, R10),
  FT(vport.lowerleft, AF_PT2, 10, 0.0, R10), FT(vport.upperright, AF_PT2, 11, 1.0, R10),
  FT(vport.center, AF_PT2, 12, 0.0, R10), FT(vport.snapbase, AF_PT2, 13, 0.0, R10),
  FT(vport.snapspacing, AF_PT2, 14, 1.0, R10), FT(vport.gridspacing, AF_PT2, 15, 0.0, R10),
  FT(vport.dir, AF_PT3, 16, 0.0, R10), FT(vport.target, AF_PT3, 17, 0.0, R10),
  FT(vport.height, AF_REAL, 40, 1.0, R10), FT(vport.aspect, AF_REAL, 41, 1.0, R10),
  FT(vport.lenslength, AF_REAL, 42, 50.0, R10), FT(vport.frontclip, AF_REAL, 43, 0.0, R10),
  FT(vport.backclip, AF_REAL, 44, 0.0, R10), FT(vport.snaprot, AF_ANGLE, 50, 0.0, R10),
  FT(vport.twist, AF_ANGLE, 51, 0.0, R10),
};
// Arrow size, extension and text height share one constant, which also feeds $DIMASZ and $DIMTXT
// in the header. Changing it moves all five defaults together.
const AdField kDimstyleRec[] = {
  FT(dimstyle.name, AF_STR, 2, 0.0, R11), FT(dimstyle.flags, AF_I16, 70, 0.0, R11),
  FT(dimstyle.dimscale, AF_REAL, 40, 1.0, R11), FT(dimstyle.dimasz, AF_REAL, 41, kDimAsz, R11),
  FT(dimstyle.dimexo, AF_REAL, 42, 0.0625, R11), FT(dimstyle.dimexe, AF_REAL, 44, kDimAsz, R11),
  FT(dimstyle.dimtxt, AF_REAL, 140, kDimAsz, R11), FT(dimstyle.dimcen, AF_REAL, 141, 0.09, R11),
  FT(dimstyle.dimgap, AF_REAL, 147, 0.09, R11), FT(dimstyle.dimtad, AF_I16, 77, 0.0, R11),
};
const AdField kAppidRec[] = {
  FT(appid.name, AF_STR, 2, 0.0, R11), FT(appid.flags, AF_I16, 70, 0.0, R11),
};
// Holds for the R13 stream what the BLOCK entity rows leave out: flags, base point and xref path.
const AdField kBlockRec[] = {
  FTX(block.name, AF_STR, 2, R13_TV, 0.0, R10),
  FTX(block.flags, AF_I16, 70, R13_B, 0.0, R10),
  FTX(block.base, AF_PT3, 10, R13_3BD, 0.0, R10),
  FTX(block.xrefpath, AF_STR, 1, R13_TV, 0.0, R11),
};

// ad_table_desc indexes this array directly, so the rows have to stand in the order of the AD_TAB_
// values, with one row for each. kEntities has no such rule, since its entries are looked up by
// their type field.
const AdTableDesc kTables[] = {
  { AD_TAB_LTYPE, "LTYPE", "AcDbLinetypeTableRecord", kLtypeRec, N(kLtypeRec), 0x39, 0x38 },
  { AD_TAB_LAYER, "LAYER", "AcDbLayerTableRecord", kLayerRec, N(kLayerRec), 0x33, 0x32 },
  { AD_TAB_STYLE, "STYLE", "AcDbTextStyleTableRecord", kStyleRec, N(kStyleRec), 0x35, 0x34 },
  { AD_TAB_VIEW, "VIEW", "AcDbViewTableRecord", kViewRec, N(kViewRec), 0x3D, 0x3C },
  { AD_TAB_UCS, "UCS", "AcDbUCSTableRecord", kUcsRec, N(kUcsRec), 0x3F, 0x3E },
  { AD_TAB_VPORT, "VPORT", "AcDbViewportTableRecord", kVportRec, N(kVportRec), 0x41, 0x40 },
  { AD_TAB_DIMSTYLE, "DIMSTYLE", "AcDbDimStyleTableRecord", kDimstyleRec, N(kDimstyleRec), 0x45, 0x44 },
  { AD_TAB_APPID, "APPID", "AcDbRegAppTableRecord", kAppidRec, N(kAppidRec), 0x43, 0x42 },
  { AD_TAB_BLOCK, "BLOCK_RECORD", "AcDbBlockTableRecord", kBlockRec, N(kBlockRec), 0x31, 0x30 },
};

// Builds the variable's name and an ordinary field row over AdHeader, so header values can go
// through the same field code as entity members. No header row has an R13 stream code.
#define HV(n, m, k, g, def, since) \
  { n, { #m, k, g, OV(m), R13_NONE, def, since, 0, -1, 0 } }
// Group codes repeat freely here (10, 40 and 70 many times) because a value is identified by its
// variable name first. Current layer, line type and styles are kept as names, not as handles like
// the entity references.
const AdHeaderVar kHeader[] = {
  HV("$ACADVER", acadver, AF_STR, 1, 0.0, R10),
  HV("$INSBASE", insbase, AF_PT3, 10, 0.0, R10),
  HV("$EXTMIN", extmin, AF_PT3, 10, 0.0, R10),
  HV("$EXTMAX", extmax, AF_PT3, 10, 0.0, R10),
  HV("$LIMMIN", limmin, AF_PT2, 10, 0.0, R10),
  HV("$LIMMAX", limmax, AF_PT2, 10, 0.0, R10),
  HV("$ORTHOMODE", orthomode, AF_I16, 70, 0.0, R10),
  HV("$REGENMODE", regenmode, AF_I16, 70, 1.0, R10),
  HV("$FILLMODE", fillmode, AF_I16, 70, 1.0, R10),
  HV("$LTSCALE", ltscale, AF_REAL, 40, 1.0, R10),
  HV("$ATTMODE", attmode, AF_I16, 70, 1.0, R10),
  HV("$TEXTSIZE", textsize, AF_REAL, 40, kTextSize, R10),
  HV("$TEXTSTYLE", textstyle, AF_STR, 7, 0.0, R10),
  HV("$CLAYER", clayer, AF_STR, 8, 0.0, R10),
  HV("$CELTYPE", celtype, AF_STR, 6, 0.0, R10),
  HV("$DIMSCALE", dimscale, AF_REAL, 40, 1.0, R10),
  HV("$DIMASZ", dimasz, AF_REAL, 40, kDimAsz, R10),
  HV("$DIMTXT", dimtxt, AF_REAL, 40, kDimAsz, R10),
  HV("$DIMSTYLE", dimstyle, AF_STR, 2, 0.0, R11),
  HV("$LUNITS", lunits, AF_I16, 70, 2.0, R10),
  HV("$LUPREC", luprec, AF_I16, 70, 4.0, R10),
  HV("$AUNITS", aunits, AF_I16, 70, 0.0, R10),
  HV("$AUPREC", auprec, AF_I16, 70, 0.0, R10),
  HV("$MENU", menu, AF_STR, 1, 0.0, R10),
  HV("$ELEVATION", elevation, AF_REAL, 40, 0.0, R10),
  HV("$PDMODE", pdmode, AF_I16, 70, 0.0, R10),
  HV("$TDCREATE", tdcreate, AF_REAL, 40, 0.0, R10),
  HV("$TDUPDATE", tdupdate, AF_REAL, 40, 0.0, R10),
  HV("$HANDLING", handling, AF_I16, 70, 1.0, R10),
  HV("$HANDSEED", handseed, AF_HANDLE, 5, 0.0, R10),
  HV("$TILEMODE", tilemode, AF_I16, 70, 1.0, R11),
  HV("$MAXACTVP", maxactvp, AF_I16, 70, 16.0, R11),
  HV("$DWGCODEPAGE", dwgcodepage, AF_STR, 3, 0.0, R12),
};

// Gives the end of the furthest field, not the sum of sizes, so rows may come in any order or
// overlap. A row of kind AF_PT3 at offset 24 ends at 24 + 24 = 48. With no rows, as for REGION,
// the result is 0 and rows may be null.
size_t record_size_of(const AdField* rows, int n) {
  size_t end = 0;
  for (int i = 0; i < n; ++i) {
    // A kind missing from the switch counts as zero bytes and would weaken the bounds check, so a
    // new AF_ kind needs a case here as well as in ad_field_set_default.
    size_t sz = 0;
    switch (rows[i].kind) {
      case AF_PT3: case AF_PT2: sz = 3 * sizeof(double); break;
      // A 2D point counts as three doubles too, because ad_field_set_default writes three for both
      // kinds. A member described as AF_PT2 needs that room.
      case AF_REAL: case AF_ANGLE: sz = sizeof(double); break;
      case AF_I16: sz = sizeof(int16_t); break;
      // AF_NUMLIST is measured as four bytes but written as an AdNumListId, so that type has to
      // stay the same size.
      case AF_I32: case AF_NUMLIST: sz = sizeof(int32_t); break;
      // Strings lie inside the record as buffers of AD_STR bytes; a member described as AF_STR has
      // to be that long.
      case AF_STR: sz = AD_STR; break;
      case AF_REF: case AF_HANDLE: sz = sizeof(AdHandle); break;
    }
    if (rows[i].offset + sz > end) end = rows[i].offset + sz;
  }
  return end;
}

// Within one record a code must lead to one member only, or a value read from DXF could land in
// the wrong one. Comparing all pairs is cheap enough for tables this short.
bool group_codes_unique(const AdField* rows, int n) {
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (rows[i].dxf != 0 && rows[i].dxf == rows[j].dxf) return false;
  return true;
}

}  // namespace

// count has to point to an int. The rows live as long as the program, so the caller frees nothing.
const AdField* ad_common_fields(int* count) {
  *count = N(kCommon);
  return kCommon;
}

// The first call turns the list into an array indexed by type, so later calls cost one range check
// and one read.
const AdEntDesc* ad_ent_desc(int type) {
  static const AdEntDesc* byType[AD_ENT_TYPE_COUNT] = {};
  static bool built = false;
  if (!built) {
    // The type is used as an index unchecked, so every entry of kEntities needs one below
    // AD_ENT_TYPE_COUNT. A type with no entry keeps its null slot.
    for (const AdEntDesc& d : kEntities) byType[d.type] = &d;
    built = true;
  }
  // 0 counts as no type. Callers get null for it, for numbers outside the range and for types
  // without a description, and have to test for that.
  if (type <= 0 || type >= AD_ENT_TYPE_COUNT) return nullptr;
  return byType[type];
}

// The name is given by pointer and length, so it may lie inside a larger read buffer without a
// closing zero. The match is exact, including letter case: "line" finds nothing and gives null.
const AdEntDesc* ad_ent_desc_by_name(const char* name, size_t len) {
  // Readers ask once per entity: a hash of the names.
  static const std::unordered_map<std::string_view, const AdEntDesc*> byName = [] {
    // The keys are views of the string literals in kEntities, which outlive the map, so no name is
    // copied.
    std::unordered_map<std::string_view, const AdEntDesc*> m;
    for (const AdEntDesc& d : kEntities) {
      // emplace keeps the entry already there, so if two descriptions had the same name the
      // earlier one would win.
      m.emplace(d.dxfname, &d);
      // The second name is optional, and a string_view can't be built from a null pointer.
      if (d.dxfname2) m.emplace(d.dxfname2, &d);
    }
    return m;
  }();
  auto it = byName.find(std::string_view(name, len));
  return it == byName.end() ? nullptr : it->second;
}

// For names that end in a zero byte; name must not be null.
const AdEntDesc* ad_ent_desc_by_name(const char* name) {
  return ad_ent_desc_by_name(name, std::strlen(name));
}

// Returns the row at that position without checking its table field. ad_check_field_tables is what
// proves that position and table agree.
const AdTableDesc* ad_table_desc(int table) {
  if (table < 0 || table >= AD_TAB_COUNT) return nullptr;
  return &kTables[table];
}

const AdHeaderVar* ad_header_vars(int* count) {
  *count = N(kHeader);
  return kHeader;
}

// Returns 1 when the tables hold together. At the first failure it returns 0 and points *why at a
// fixed text; on success *why is left as it was. It catches slips in hand-edited rows that the
// compiler accepts.
int ad_check_field_tables(const char** why) {
  for (const AdEntDesc& d : kEntities) {
    // The limit is the whole data record, not the part that belongs to this type, so a row naming
    // another type's member passes.
    if (record_size_of(d.fields, d.nfields) > sizeof(AdEntData)) {
      *why = "entity row outside the data record";
      return 0;
    }
    // Only the type's own rows are compared. A new row also has to keep clear of the codes in
    // kCommon: 8, 6, 62, 48, 60, 67, 39 and 210.
    if (!group_codes_unique(d.fields, d.nfields)) {
      *why = "group code twice in one entity type";
      return 0;
    }
    // Entries are told apart by address, since each one would otherwise match itself. A second
    // entry for a type would replace the first in the array of ad_ent_desc.
    for (const AdEntDesc& e : kEntities)
      if (&e != &d && e.type == d.type) {
        *why = "entity type described twice";
        return 0;
      }
  }
  for (int t = 0; t < AD_TAB_COUNT; ++t) {
    // A row out of place would make ad_table_desc hand out the fields of another table, and values
    // would then be written to the wrong offsets.
    if (kTables[t].table != t) {
      *why = "table rows out of order";
      return 0;
    }
    if (record_size_of(kTables[t].fields, kTables[t].nfields) > sizeof(AdTableEntry) ||
        !group_codes_unique(kTables[t].fields, kTables[t].nfields)) {
      *why = "bad table record row";
      return 0;
    }
  }
  // The common rows are offsets into AdEntHeader, a different struct from the one the entity rows
  // address, so they are measured on their own.
  if (record_size_of(kCommon, N(kCommon)) > sizeof(AdEntHeader)) {
    *why = "common row outside the header record";
    return 0;
  }
  return 1;
}

// The packed entities leave out fields equal to their default, so a default in the tables matters
// for stored records as well as for new ones. rec has to be the struct that the row's offset was
// taken from.
void ad_field_set_default(void* rec, const AdField& f) {
  char* p = ad_field_ptr(rec, f);
  switch (f.kind) {
    case AF_PT3: case AF_PT2: {
      double* d = reinterpret_cast<double*>(p);
      d[0] = d[1] = d[2] = f.def;
      // One default can't express the vector (0,0,1), so the row's 0.0 sets x and y and this sets
      // z. The test is on the group code, so it applies to any point row with the extrusion code.
      if (f.dxf == kExtrusionCode) d[2] = 1.0;
      break;
    }
    case AF_REAL: case AF_ANGLE: *reinterpret_cast<double*>(p) = f.def; break;
    // Defaults are kept as doubles for all kinds and cut to the member's type here: the colour
    // default 256.0 becomes 256. An integer default has to fit 16 bits.
    case AF_I16: *reinterpret_cast<int16_t*>(p) = static_cast<int16_t>(f.def); break;
    case AF_I32: *reinterpret_cast<int32_t*>(p) = static_cast<int32_t>(f.def); break;
    // List ids start at 1, as the drawing finds a list at id - 1, so 0 means no list.
    case AF_NUMLIST: *reinterpret_cast<AdNumListId*>(p) = 0; break;
    // Just the first byte is cleared and the rest of the buffer keeps its old contents, so records
    // can't be compared byte by byte.
    case AF_STR: p[0] = '\0'; break;
    // References and handles ignore the default column and become 0, which names no object. A
    // layer or line type has to be filled in afterwards.
    case AF_REF: case AF_HANDLE: *reinterpret_cast<AdHandle*>(p) = 0; break;
  }
}

