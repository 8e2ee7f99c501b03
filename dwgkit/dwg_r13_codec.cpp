/*
 * Holds the release 13 tables that tie object types to the in-memory entity types, along with the
 * section marks. The small functions translate type numbers in both directions where several file
 * types share one model type. For entities laid out field by field, static step lists give the
 * order of the fields by member name. The first call to entity_steps resolves all these names
 * against the field descriptors into offsets and kinds, and later calls hand out the finished
 * lists. A type without a list gets an empty one.
 */
#include "dwgkit/dwg_r13_codec.h"

#include <cstdio>

namespace dwgr13 {

const uint8_t kSnFileHeaderEnd[16] = {0x95, 0xA0, 0x4E, 0x28, 0x99, 0x82, 0x1A, 0xE5,
                                      0x5E, 0x41, 0xE0, 0x5F, 0x9D, 0x3A, 0x4D, 0x00};
const uint8_t kSnPreviewBegin[16] = {0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28,
                                     0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B};
// The begin mark with every bit flipped, as 0x1F against 0xE0; the other begin and end pairs below
// are related in the same way.
const uint8_t kSnPreviewEnd[16] = {0xE0, 0xDA, 0x92, 0xF8, 0x2B, 0xC9, 0xD7, 0xD7,
                                   0x62, 0xA8, 0x35, 0xC0, 0x62, 0xBB, 0xEF, 0xD4};
const uint8_t kSnHeaderBegin[16] = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                    0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
const uint8_t kSnHeaderEnd[16] = {0x30, 0x84, 0xE0, 0xDC, 0x02, 0x21, 0xC7, 0x56,
                                  0xA0, 0x83, 0x97, 0x47, 0xB1, 0x92, 0xCC, 0xA0};
const uint8_t kSnClassesBegin[16] = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                     0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};
const uint8_t kSnClassesEnd[16] = {0x72, 0x5E, 0x3B, 0x47, 0x3B, 0x56, 0x07, 0x3A,
                                   0x3F, 0x23, 0x0B, 0xA0, 0x18, 0x30, 0x49, 0x75};
const uint8_t kSnSecondBegin[16] = {0xD4, 0x7B, 0x21, 0xCE, 0x28, 0x93, 0x9F, 0xBF,
                                    0x53, 0x24, 0x40, 0x09, 0x12, 0x3C, 0xAA, 0x01};
const uint8_t kSnSecondEnd[16] = {0x2B, 0x84, 0xDE, 0x31, 0xD7, 0x6C, 0x60, 0x40,
                                  0xAC, 0xDB, 0xBF, 0xF6, 0xED, 0xC3, 0x55, 0xFE};

// Being an entity here does not mean that the model knows the type: T_OLEFRAME passes, yet
// ad_type_of gives AD_ENT_NONE for it.
bool is_entity_type(int t) {
  return (t >= T_TEXT && t <= T_XLINE && t != 0x09) || (t >= T_OLEFRAME && t <= T_MLINE);
}

// Several file types fall together here, such as T_INSERT and T_MINSERT, so the result alone does
// not lead back. For dimensions and polylines the way back goes through dim_type_of_kind and
// pline_type_of, which look at the kind or the flags.
int16_t ad_type_of(int t) {
  switch (t) {
    case T_TEXT: return AD_ENT_TEXT;
    case T_ATTRIB: return AD_ENT_ATTRIB;
    case T_ATTDEF: return AD_ENT_ATTDEF;
    case T_BLOCK: return AD_ENT_BLOCK;
    case T_ENDBLK: return AD_ENT_ENDBLK;
    case T_SEQEND: return AD_ENT_SEQEND;
    case T_INSERT: case T_MINSERT: return AD_ENT_INSERT;
    case T_VERTEX2D: case T_VERTEX3D: case T_VERTEXMESH: case T_VERTEXPFACE: case T_VERTEXFACE:
      return AD_ENT_VERTEX;
    case T_PLINE2D: case T_PLINE3D: case T_PLINEPFACE: case T_PLINEMESH: return AD_ENT_POLYLINE;
    case T_ARC: return AD_ENT_ARC;
    case T_CIRCLE: return AD_ENT_CIRCLE;
    case T_LINE: return AD_ENT_LINE;
    case T_DIM_ORDINATE: case T_DIM_LINEAR: case T_DIM_ALIGNED: case T_DIM_ANG3PT:
    case T_DIM_ANG2LN: case T_DIM_RADIUS: case T_DIM_DIAMETER: return AD_ENT_DIMENSION;
    case T_POINT: return AD_ENT_POINT;
    case T_3DFACE: return AD_ENT_FACE3D;
    case T_SOLID: return AD_ENT_SOLID;
    case T_TRACE: return AD_ENT_TRACE;
    case T_SHAPE: return AD_ENT_SHAPE;
    case T_VIEWPORT: return AD_ENT_VIEWPORT;
    case T_ELLIPSE: return AD_ENT_ELLIPSE;
    case T_SPLINE: return AD_ENT_SPLINE;
    case T_RAY: return AD_ENT_RAY;
    case T_XLINE: return AD_ENT_XLINE;
    case T_MTEXT: return AD_ENT_MTEXT;
    case T_TOLERANCE: return AD_ENT_TOLERANCE;
    case T_LEADER: return AD_ENT_LEADER;
    case T_MLINE: return AD_ENT_MLINE;
    case T_REGION: return AD_ENT_REGION;
    case T_3DSOLID: return AD_ENT_SOLID3D;
    case T_BODY: return AD_ENT_BODY;
    default: return AD_ENT_NONE;
  }
}

// None of these types has a step list below, so entity_steps returns an empty list for each of
// them.
bool kept_raw(int type) {
  return type == T_MTEXT || type == T_TOLERANCE || type == T_LEADER || type == T_MLINE ||
         type == T_REGION || type == T_3DSOLID || type == T_BODY;
}

int dim_type_of_kind(int kind) {
  // The position in this array is the dimension kind, so the order must not change: kind 3 gives
  // T_DIM_DIAMETER. A kind outside 0 to 6 counts as linear.
  static const int kTypes[] = {T_DIM_LINEAR, T_DIM_ALIGNED, T_DIM_ANG2LN, T_DIM_DIAMETER,
                               T_DIM_RADIUS, T_DIM_ANG3PT, T_DIM_ORDINATE};
  return kind >= 0 && kind <= 6 ? kTypes[kind] : T_DIM_LINEAR;
}

// Searches the same array backwards, which keeps the two directions in step. A type that is no
// dimension gives 0, the linear kind.
int dim_kind_of_type(int type) {
  for (int k = 0; k <= 6; ++k)
    if (dim_type_of_kind(k) == type) return k;
  return 0;
}

// The order of the tests settles which type wins when more than one flag is set: polyface, then
// mesh, then 3D.
int pline_type_of(const AdPolyline& p) {
  if (p.flags & kPlPface) return T_PLINEPFACE;
  if (p.flags & kPlMesh) return T_PLINEMESH;
  if (p.flags & kPl3d) return T_PLINE3D;
  return T_PLINE2D;
}

namespace {

#define R(m) { S_ROW, m }
// These three steps are told apart by their op and have no member name to look up.
constexpr Step kTh = {S_THICK, nullptr}, kEx = {S_EXTR, nullptr}, kEl = {S_ELEV, nullptr};

// The order within a list is the order of the fields in the object, so a step cannot be moved for
// tidiness. In an arc, for example, thickness and extrusion stand between the radius and the
// angles.
const Step kLineSteps[] = {R("line.pt0"), R("line.pt1"), kTh, kEx};
const Step kPointSteps[] = {R("point.pt0"), kTh, kEx, R("point.xangle")};
const Step kCircleSteps[] = {R("circle.pt0"), R("circle.radius"), kTh, kEx};
const Step kArcSteps[] = {R("arc.pt0"), R("arc.radius"), kTh, kEx, R("arc.stang"), R("arc.endang")};
const Step kTextSteps[] = {kEl, R("text.pt0"), R("text.pt1"), kEx, kTh, R("text.oblique"),
                           R("text.rotang"), R("text.height"), R("text.widthfactor"),
                           R("text.text"), R("text.generationflag"), R("text.justh"),
                           R("text.justv")};
// Shared by both attribute types, with the prompt added for ATTDEF. The names are looked up in
// each type's own descriptor, so both must have these "attrib." rows.
#define ATT_STEPS                                                                         \
  kEl, R("attrib.pt0"), R("attrib.pt1"), kEx, kTh, R("attrib.oblique"), R("attrib.rotang"), \
      R("attrib.height"), R("attrib.widthfactor"), R("attrib.text"),                       \
      R("attrib.generationflag"), R("attrib.justh"), R("attrib.justv"), R("attrib.tag"),   \
      R("attrib.fieldlen"), R("attrib.attflag")
const Step kAttribSteps[] = {ATT_STEPS};
const Step kAttdefSteps[] = {ATT_STEPS, R("attrib.prompt")};
const Step kBlockSteps[] = {R("block.name")};
#define INSERT_STEPS \
  R("insert.pt0"), R("insert.xscale"), R("insert.yscale"), R("insert.zscale"), \
      R("insert.rotang"), kEx, R("insert.attribsfollow")
const Step kInsertSteps[] = {INSERT_STEPS};
const Step kMinsertSteps[] = {INSERT_STEPS, R("insert.numcols"), R("insert.numrows"),
                              R("insert.colspacing"), R("insert.rowspacing")};
const Step kTraceSteps[] = {kTh, kEl, R("face.pt0"), R("face.pt1"), R("face.pt2"), R("face.pt3"), kEx};
const Step kFaceSteps[] = {R("face.pt0"), R("face.pt1"), R("face.pt2"), R("face.pt3"),
                           R("face.edgeflags")};
const Step kEllipseSteps[] = {R("ellipse.pt0"), R("ellipse.majoraxis"), kEx, R("ellipse.ratio"),
                              R("ellipse.startparam"), R("ellipse.endparam")};
const Step kRaySteps[] = {R("ray.pt0"), R("ray.dir")};
const Step kViewportSteps[] = {R("vport.center"), R("vport.width"), R("vport.height")};
#undef R

struct StepList {
  int type;
  const Step* steps;
  size_t n;
};
// The count comes from sizeof, so the argument must be the array itself and not a pointer.
#define SL(t, a) { t, a, sizeof(a) / sizeof(a[0]) }
const StepList kLists[] = {
  SL(T_LINE, kLineSteps), SL(T_POINT, kPointSteps), SL(T_CIRCLE, kCircleSteps),
  SL(T_ARC, kArcSteps), SL(T_TEXT, kTextSteps), SL(T_ATTRIB, kAttribSteps),
  SL(T_ATTDEF, kAttdefSteps), SL(T_BLOCK, kBlockSteps), SL(T_INSERT, kInsertSteps),
  SL(T_MINSERT, kMinsertSteps), SL(T_SOLID, kTraceSteps), SL(T_TRACE, kTraceSteps),
  SL(T_3DFACE, kFaceSteps), SL(T_ELLIPSE, kEllipseSteps), SL(T_RAY, kRaySteps),
  SL(T_XLINE, kRaySteps), SL(T_VIEWPORT, kViewportSteps),
};
#undef SL

// The lists are indexed directly by type number. A list for a type above T_MLINE would need this
// raised first.
constexpr int kTypeSlots = T_MLINE + 1;

struct Resolved {
  std::vector<RowRef> v[kTypeSlots];
  Resolved() {
    for (const StepList& l : kLists) {
      const AdEntDesc* d = ad_ent_desc(ad_type_of(l.type));
      for (size_t i = 0; i < l.n; ++i) {
        const Step& s = l.steps[i];
        if (s.op != S_ROW) {
          // Only the op matters here; the other values are fillers.
          v[l.type].push_back({s.op, 0, R13_NONE, AF_REAL});
          continue;
        }
        const AdField* f = nullptr;
        for (int k = 0; d && k < d->nfields; ++k)
          if (std::strcmp(d->fields[k].member, s.member) == 0) f = &d->fields[k];
        if (!f) {
          // A row renamed in the field table: the layout cannot be trusted.
          std::fprintf(stderr, "dwg r13: no field row \"%s\"\n", s.member);
          // Drops the steps gathered so far too, so that the type ends up with no list instead of
          // a partial one. The other types are not affected.
          v[l.type].clear();
          break;
        }
        v[l.type].push_back({S_ROW, f->offset, f->r13, f->kind});
      }
    }
  }
};

}  // namespace

const std::vector<RowRef>& entity_steps(int r13type) {
  // Built on the first call and kept until the program ends, so the returned references stay
  // valid. Types of 0 or less, or above T_MLINE, get the shared empty list.
  static const Resolved r;
  static const std::vector<RowRef> none;
  return r13type > 0 && r13type < kTypeSlots ? r.v[r13type] : none;
}

}  // namespace dwgr13
