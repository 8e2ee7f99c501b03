// The AC1012 object layouts, written once for reading and writing: each
// layout is a template over an IO that either fills the record from a bit
// stream or writes the record to one. Entity layouts walk the rows of the
// shared field table in the order of the DWG data stream.
#pragma once

#include "dwgkit/adfields.h"
#include "dwgkit/adkit.h"
#include "dwgkit/dwg_bits.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace dwgr13 {

// Object type codes.
enum : int {
  T_TEXT = 0x01, T_ATTRIB = 0x02, T_ATTDEF = 0x03, T_BLOCK = 0x04, T_ENDBLK = 0x05,
  T_SEQEND = 0x06, T_INSERT = 0x07, T_MINSERT = 0x08, T_VERTEX2D = 0x0A, T_VERTEX3D = 0x0B,
  T_VERTEXMESH = 0x0C, T_VERTEXPFACE = 0x0D, T_VERTEXFACE = 0x0E, T_PLINE2D = 0x0F,
  T_PLINE3D = 0x10, T_ARC = 0x11, T_CIRCLE = 0x12, T_LINE = 0x13, T_DIM_ORDINATE = 0x14,
  T_DIM_LINEAR = 0x15, T_DIM_ALIGNED = 0x16, T_DIM_ANG3PT = 0x17, T_DIM_ANG2LN = 0x18,
  T_DIM_RADIUS = 0x19, T_DIM_DIAMETER = 0x1A, T_POINT = 0x1B, T_3DFACE = 0x1C,
  T_PLINEPFACE = 0x1D, T_PLINEMESH = 0x1E, T_SOLID = 0x1F, T_TRACE = 0x20, T_SHAPE = 0x21,
  T_VIEWPORT = 0x22, T_ELLIPSE = 0x23, T_SPLINE = 0x24, T_REGION = 0x25, T_3DSOLID = 0x26,
  T_BODY = 0x27, T_RAY = 0x28, T_XLINE = 0x29, T_DICTIONARY = 0x2A, T_OLEFRAME = 0x2B,
  T_MTEXT = 0x2C, T_LEADER = 0x2D, T_TOLERANCE = 0x2E, T_MLINE = 0x2F,
  T_BLOCK_CONTROL = 0x30, T_BLOCK_HEADER = 0x31, T_LAYER_CONTROL = 0x32, T_LAYER = 0x33,
  T_STYLE_CONTROL = 0x34, T_STYLE = 0x35, T_LTYPE_CONTROL = 0x38, T_LTYPE = 0x39,
  T_VIEW_CONTROL = 0x3C, T_VIEW = 0x3D, T_UCS_CONTROL = 0x3E, T_UCS = 0x3F,
  T_VPORT_CONTROL = 0x40, T_VPORT = 0x41, T_APPID_CONTROL = 0x42, T_APPID = 0x43,
  T_DIMSTYLE_CONTROL = 0x44, T_DIMSTYLE = 0x45, T_VX_CONTROL = 0x46, T_VX = 0x47,
  T_GROUP = 0x48, T_MLINESTYLE = 0x49,
  T_FIRST_CLASS = 500, T_PROXY_ENTITY = 0x1F2, T_PROXY_OBJECT = 0x1F3,
};

// Sentinels.
extern const uint8_t kSnFileHeaderEnd[16];
extern const uint8_t kSnPreviewBegin[16], kSnPreviewEnd[16];
extern const uint8_t kSnHeaderBegin[16], kSnHeaderEnd[16];
extern const uint8_t kSnClassesBegin[16], kSnClassesEnd[16];
extern const uint8_t kSnSecondBegin[16], kSnSecondEnd[16];

constexpr int kSentinel = 16;
constexpr int kLocators = 5;
constexpr size_t kFileHeaderBytes = 0x19 + 9 * kLocators + 2 + kSentinel;
constexpr int kCodePageAnsi = 30;
constexpr int kMapPageMax = 2032;   // close an object-map page before it grows past this
constexpr int kLtypeStrings = 256;  // text area of an LTYPE record
constexpr double kEmptyExtent = 1e20;

// True for the fixed codes of graphic entities.
bool is_entity_type(int type);
// AdEntType of an object type, AD_ENT_NONE for types the drawing does not hold.
int16_t ad_type_of(int r13type);
// Types whose data the drawing keeps as the file gave it (MTEXT and
// TOLERANCE are also read into their fields).
bool kept_raw(int r13type);

// Handles of the objects every AC1012 drawing has, as the header names them.
struct FileHandles {
  uint64_t seed = 0, clayer = 0, textstyle = 0, celtype = 0, dimstyle = 0, cmlstyle = 0;
  uint64_t dimtxsty = 0;
  uint64_t ctrl[10] = {};  // BLOCK LAYER STYLE LTYPE VIEW UCS VPORT APPID DIMSTYLE VX
  uint64_t group_dict = 0, mlstyle_dict = 0, nod = 0, paper = 0, model = 0;
  uint64_t bylayer = 0, byblock = 0, continuous = 0;
};
enum { C_BLOCK, C_LAYER, C_STYLE, C_LTYPE, C_VIEW, C_UCS, C_VPORT, C_APPID, C_DIMSTYLE, C_VX };

// Links an entity's handle stream carries beyond the common ones.
struct EntLinks {
  uint64_t first = 0, last = 0, seqend = 0;
};

// ---------------------------------------------------------------- IO

// Reads into the record. Constants of the layout are read and dropped.
struct ReadIO {
  static constexpr bool kWriting = false;
  dwgbits::BitReader& r;
  uint64_t self = 0;
  void b(int16_t& v) { v = static_cast<int16_t>(r.B()); }
  void bb(int16_t& v) { v = static_cast<int16_t>(r.BB()); }
  void bits4(int16_t& v) { v = static_cast<int16_t>(r.bits4()); }
  void bs(int16_t& v) { v = static_cast<int16_t>(r.BS()); }
  void rc(int16_t& v) { v = r.RC(); }
  void bl(int32_t& v) { v = static_cast<int32_t>(r.BL()); }
  void bd(double& v) { v = r.BD(); }
  void rd(double& v) { v = r.RD(); }
  void bd3(double* v) { r.BD3(v); }
  void rd2(double* v) { r.RD2(v); }
  void tv(char* s) { r.TV(s, AD_STR); }
  void cmc(int16_t& v) { v = static_cast<int16_t>(r.BS()); }
  void h(uint8_t, uint64_t& v) { v = r.H().resolve(self); }
  void kb(unsigned) { r.B(); }
  void kbb(unsigned) { r.BB(); }
  void kbs(unsigned) { r.BS(); }
  void krc(unsigned) { r.RC(); }
  void kbl(uint32_t) { r.BL(); }
  void kbd(double) { r.BD(); }
  void krd(double) { r.RD(); }
  void kbd3(double, double, double) { double t[3]; r.BD3(t); }
  void ktv(const char*) { char t[1]; r.TV(t, 1); }
  void kh(uint8_t, uint64_t) { r.H(); }
  bool ok() const { return !r.failed(); }
  size_t bits_left() const { return r.bits_left(); }
};

struct WriteIO {
  static constexpr bool kWriting = true;
  dwgbits::BitWriter& w;
  uint64_t self = 0;
  void b(int16_t v) { w.B(v != 0); }
  void bb(int16_t v) { w.BB(static_cast<unsigned>(v)); }
  void bits4(int16_t v) { w.bits4(static_cast<unsigned>(v)); }
  void bs(int16_t v) { w.BS(static_cast<uint16_t>(v)); }
  void rc(int16_t v) { w.RC(static_cast<uint8_t>(v)); }
  void bl(int32_t v) { w.BL(static_cast<uint32_t>(v)); }
  void bd(double v) { w.BD(v); }
  void rd(double v) { w.RD(v); }
  void bd3(const double* v) { w.BD3(v); }
  void rd2(const double* v) { w.RD2(v); }
  void tv(const char* s) { w.TV(s); }
  void cmc(int16_t v) { w.BS(static_cast<uint16_t>(v)); }
  void h(uint8_t code, uint64_t v) { w.H(code, v); }
  void kb(unsigned v) { w.B(v); }
  void kbb(unsigned v) { w.BB(v); }
  void kbs(unsigned v) { w.BS(static_cast<uint16_t>(v)); }
  void krc(unsigned v) { w.RC(static_cast<uint8_t>(v)); }
  void kbl(uint32_t v) { w.BL(v); }
  void kbd(double v) { w.BD(v); }
  void krd(double v) { w.RD(v); }
  void kbd3(double x, double y, double z) { w.BD(x); w.BD(y); w.BD(z); }
  void ktv(const char* s) { w.TV(s); }
  void kh(uint8_t code, uint64_t v) { w.H(code, v); }
  bool ok() const { return true; }
  size_t bits_left() const { return SIZE_MAX; }
};

// ---------------------------------------------------------------- entity rows

// One step of an entity's data stream: a row of the shared field table, or
// one of the common values whose place differs by type.
enum StepOp : uint8_t { S_ROW, S_THICK, S_EXTR, S_ELEV };
struct Step {
  StepOp op;
  const char* member;   // S_ROW: the row's member name
};

struct RowRef {
  StepOp op;
  uint16_t offset;
  AdR13Code code;
  AdFieldKind kind;
};

// The resolved steps of an object type (rows looked up once by member name);
// empty for types whose layout is written out by hand below.
const std::vector<RowRef>& entity_steps(int r13type);

template <class T, class P>
T& at(P* rec, uint16_t off) {
  return *reinterpret_cast<T*>(reinterpret_cast<char*>(rec) + off);
}

// The z of every 2RD point: the elevation stored once.
inline double first_elevation(const std::vector<RowRef>& steps, AdEntData& e) {
  for (const RowRef& s : steps)
    if (s.op == S_ROW && s.code == R13_2RD) return at<double>(&e, s.offset + 2 * sizeof(double));
  return 0.0;
}

template <class IO>
void transfer_row(IO& io, const RowRef& s, AdEntData& e) {
  switch (s.code) {
    case R13_3BD: io.bd3(&at<double>(&e, s.offset)); break;
    case R13_2RD: io.rd2(&at<double>(&e, s.offset)); break;
    case R13_BD: io.bd(at<double>(&e, s.offset)); break;
    case R13_RD: io.rd(at<double>(&e, s.offset)); break;
    case R13_BS: io.bs(at<int16_t>(&e, s.offset)); break;
    case R13_RC: io.rc(at<int16_t>(&e, s.offset)); break;
    case R13_B: io.b(at<int16_t>(&e, s.offset)); break;
    case R13_TV: io.tv(&at<char>(&e, s.offset)); break;
    default: break;
  }
}

template <class IO>
void walk_steps(IO& io, const std::vector<RowRef>& steps, AdEntHeader& h, AdEntData& e) {
  for (const RowRef& s : steps) {
    switch (s.op) {
      case S_ROW: transfer_row(io, s, e); break;
      case S_THICK: io.bd(h.thickness); break;
      case S_EXTR: io.bd3(h.extrusion); break;
      case S_ELEV: {
        double z = first_elevation(steps, e);
        io.bd(z);
        if (!IO::kWriting)
          for (const RowRef& p : steps)
            if (p.op == S_ROW && p.code == R13_2RD) at<double>(&e, p.offset + 2 * sizeof(double)) = z;
        break;
      }
    }
  }
}

// ---------------------------------------------------------------- hand layouts

// DIMENSION kinds (DXF 70, low three bits) and their object types.
int dim_type_of_kind(int kind);
int dim_kind_of_type(int type);
constexpr int16_t kDimKindMask = 7, kDimBlockOwn = 32, kDimOrdinateX = 64, kDimUserText = 128;

template <class IO>
void dimension_data(IO& io, int type, AdEntHeader& h, AdEntData& e) {
  AdDimension& d = e.dim;
  io.bd3(h.extrusion);
  io.rd2(d.textmidpt);
  double z = d.textmidpt[2];
  io.bd(z);
  int16_t f1 = 0;
  if (IO::kWriting) {
    constexpr int16_t kObserved = 8;  // bit 3 is set by every known writer
    f1 = static_cast<int16_t>(((d.dimtype & kDimUserText) ? 0 : 1) |
                              ((d.dimtype & kDimBlockOwn) ? 2 : 0) | kObserved);
  }
  io.rc(f1);
  io.tv(d.text);
  io.bd(d.textrot);
  io.bd(d.horizdir);
  io.kbd3(1.0, 1.0, 1.0);
  io.kbd(0.0);
  io.rd2(d.clonept);
  int16_t f2 = (d.dimtype & kDimOrdinateX) ? 1 : 0;
  switch (type) {
    case T_DIM_ORDINATE:
      io.bd3(d.defpt); io.bd3(d.defpt2); io.bd3(d.defpt3); io.rc(f2);
      break;
    case T_DIM_LINEAR:
      io.bd3(d.defpt2); io.bd3(d.defpt3); io.bd3(d.defpt); io.bd(d.oblique); io.bd(d.dimrotang);
      break;
    case T_DIM_ALIGNED:
      io.bd3(d.defpt2); io.bd3(d.defpt3); io.bd3(d.defpt); io.bd(d.oblique);
      break;
    case T_DIM_ANG3PT:
      io.bd3(d.defpt); io.bd3(d.defpt2); io.bd3(d.defpt3); io.bd3(d.defpt4);
      break;
    case T_DIM_ANG2LN:
      io.rd2(d.arcdefpt); io.bd3(d.defpt2); io.bd3(d.defpt3); io.bd3(d.defpt4); io.bd3(d.defpt);
      break;
    case T_DIM_RADIUS:
      io.bd3(d.defpt); io.bd3(d.defpt4); io.bd(d.leaderlen);
      break;
    default:  // diameter
      io.bd3(d.defpt4); io.bd3(d.defpt); io.bd(d.leaderlen);
      break;
  }
  if (!IO::kWriting) {
    // The elevation is the z of the text point and of a clone point that is
    // set (one left at the origin stays there).
    d.textmidpt[2] = z;
    if (d.clonept[0] != 0 || d.clonept[1] != 0) d.clonept[2] = z;
    if (type == T_DIM_ANG2LN) d.arcdefpt[2] = z;
    d.dimtype = static_cast<int16_t>(dim_kind_of_type(type) | ((f1 & 2) ? kDimBlockOwn : 0) |
                                     ((f1 & 1) ? 0 : kDimUserText) |
                                     (type == T_DIM_ORDINATE && (f2 & 1) ? kDimOrdinateX : 0));
  }
}

// POLYLINE flags (DXF 70).
constexpr int16_t kPlClosed = 1, kPlSplineFit = 4, kPl3d = 8, kPlMesh = 16, kPlPface = 64;
int pline_type_of(const AdPolyline& p);

template <class IO>
void polyline_data(IO& io, int type, AdEntHeader& h, AdEntData& e) {
  AdPolyline& p = e.pline;
  switch (type) {
    case T_PLINE2D:
      io.bs(p.flags); io.bs(p.curvetype); io.bd(p.startwidth); io.bd(p.endwidth);
      io.bd(h.thickness); io.bd(p.elev[2]); io.bd3(h.extrusion);
      break;
    case T_PLINE3D: {
      int16_t smooth = (p.flags & kPlSplineFit) ? (p.curvetype ? p.curvetype : 6) : 0;
      int16_t closed = p.flags & kPlClosed;
      io.rc(smooth);
      io.rc(closed);
      if (!IO::kWriting) {
        p.flags = static_cast<int16_t>(kPl3d | (closed & kPlClosed) | (smooth ? kPlSplineFit : 0));
        p.curvetype = smooth;
      }
      break;
    }
    case T_PLINEPFACE:
      io.bs(p.meshm); io.bs(p.meshn);
      if (!IO::kWriting) p.flags = kPlPface;
      break;
    default: {  // mesh
      int16_t f = static_cast<int16_t>(p.flags & ~kPlMesh);
      io.bs(f); io.bs(p.curvetype); io.bs(p.meshm); io.bs(p.meshn); io.bs(p.densitym);
      io.bs(p.densityn);
      if (!IO::kWriting) p.flags = static_cast<int16_t>(f | kPlMesh);
      break;
    }
  }
  if (!IO::kWriting) p.vertsfollow = 1;
}

constexpr int16_t kVxFace = 128, kVxPface = 192;

template <class IO>
void vertex_data(IO& io, int type, AdEntData& e) {
  AdVertex& v = e.vertex;
  if (type == T_VERTEXFACE) {
    for (int16_t& f : v.face) io.bs(f);
    if (!IO::kWriting) v.flags = kVxFace;
    return;
  }
  io.rc(v.flags);
  io.bd3(v.pt0);
  if (type != T_VERTEX2D) return;
  if constexpr (IO::kWriting) {
    // Equal widths are stored once, as a negative start width.
    if (v.startwidth == v.endwidth && v.startwidth > 0) io.bd(-v.startwidth);
    else { io.bd(v.startwidth); io.bd(v.endwidth); }
  } else {
    io.bd(v.startwidth);
    if (v.startwidth < 0) v.startwidth = v.endwidth = -v.startwidth;
    else io.bd(v.endwidth);
  }
  io.bd(v.bulge);
  io.bd(v.tangentdir);
}

// SPLINE flags (DXF 70).
constexpr int16_t kSpClosed = 1, kSpPeriodic = 2, kSpRational = 4;
constexpr int kMaxSplineCount = 32767;  // the record's counts are 16-bit

// Knots, control points (x, y, z and a weight when rational), fit points.
template <class IO>
bool spline_data(IO& io, AdSpline& s, std::vector<double>& nums) {
  int32_t scenario = (s.nctrlpts > 0 || s.nfitpts == 0) ? 1 : 2;
  int32_t degree = s.degree;
  io.bl(scenario);
  io.bl(degree);
  s.degree = static_cast<int16_t>(degree);
  if (scenario == 1) {
    int16_t rational = (s.flags & kSpRational) ? 1 : 0, closed = s.flags & kSpClosed;
    int16_t periodic = (s.flags & kSpPeriodic) ? 1 : 0;
    io.b(rational); io.b(closed); io.b(periodic);
    io.bd(s.knottol); io.bd(s.ctrltol);
    int32_t nk = s.nknots, nc = s.nctrlpts;
    io.bl(nk); io.bl(nc);
    int16_t weighted = rational;
    io.b(weighted);
    if (!IO::kWriting) {
      if (!io.ok() || nk < 0 || nc < 0 || nk > kMaxSplineCount || nc > kMaxSplineCount) return false;
      // Each knot takes at least two bits, each point six.
      if (static_cast<size_t>(nk) * 2 + static_cast<size_t>(nc) * 6 > io.bits_left()) return false;
      // The planar bit (8) of DXF is derived there, not stored: the flags
      // come back as the drawing's own writers set them.
      if (weighted) rational = 1;
      s.flags = static_cast<int16_t>((closed ? kSpClosed : 0) | (periodic ? kSpPeriodic : 0) |
                                     (rational ? kSpRational : 0));
      s.nknots = static_cast<int16_t>(nk);
      s.nctrlpts = static_cast<int16_t>(nc);
      s.nfitpts = 0;
      nums.assign(static_cast<size_t>(nk) + static_cast<size_t>(nc) * (weighted ? 4 : 3), 0.0);
    }
    size_t stride = weighted ? 4 : 3;
    for (int32_t i = 0; i < nk; ++i) io.bd(nums[i]);
    for (int32_t i = 0; i < nc; ++i) {
      double* p = &nums[nk + i * stride];
      io.bd3(p);
      if (weighted) io.bd(p[3]);
    }
  } else {
    io.bd(s.fittol);
    io.bd3(s.starttan);
    io.bd3(s.endtan);
    int32_t nf = s.nfitpts;
    io.bl(nf);
    if (!IO::kWriting) {
      if (!io.ok() || nf < 0 || nf > kMaxSplineCount || static_cast<size_t>(nf) * 6 > io.bits_left())
        return false;
      s.nfitpts = static_cast<int16_t>(nf);
      s.nknots = s.nctrlpts = 0;
      nums.assign(static_cast<size_t>(nf) * 3, 0.0);
    }
    for (int32_t i = 0; i < nf; ++i) io.bd3(&nums[i * 3]);
    if (!IO::kWriting) {
      s.flags = 0;
      if (nf > 1 && std::memcmp(&nums[0], &nums[(nf - 1) * 3], 3 * sizeof(double)) == 0)
        s.flags |= kSpClosed;
    }
  }
  return io.ok();
}

// ---------------------------------------------------------------- tables

// Common record data: name, referenced, xref index, xref dependent.
constexpr int16_t kTabXrefDep = 16;

template <class IO>
void record_common(IO& io, char* name, int16_t& flags) {
  io.tv(name);
  io.kb(1);
  io.kbs(0);
  int16_t dep = (flags & kTabXrefDep) ? 1 : 0;
  io.b(dep);
  if (!IO::kWriting) flags = dep ? kTabXrefDep : 0;
}

template <class IO>
void ltype_data(IO& io, AdLtypeEntry& t, int16_t& ndash_file) {
  io.tv(t.descr);
  io.bd(t.patternlength);
  io.rc(t.alignment);
  int16_t n = IO::kWriting ? t.numdashes : 0;
  if (IO::kWriting && (n < 0 || n > AD_LTYPE_MAX_ELEMENTS)) n = n < 0 ? 0 : AD_LTYPE_MAX_ELEMENTS;
  io.rc(n);
  ndash_file = n;
  for (int i = 0; i < n; ++i) {
    double len = i < AD_LTYPE_MAX_ELEMENTS ? t.dashlength[i] : 0.0;
    io.bd(len);
    if (!IO::kWriting && i < AD_LTYPE_MAX_ELEMENTS) t.dashlength[i] = len;
    io.kbs(0); io.krd(0.0); io.krd(0.0); io.kbd(1.0); io.kbd(0.0); io.kbs(0);
  }
  if (!IO::kWriting) t.numdashes = n < AD_LTYPE_MAX_ELEMENTS ? n : AD_LTYPE_MAX_ELEMENTS;
  for (int i = 0; i < kLtypeStrings; ++i) io.krc(0);
}

constexpr int16_t kLayFrozen = 1, kLayFrozenNew = 2, kLayLocked = 4;

template <class IO>
void layer_data(IO& io, AdLayerEntry& t) {
  int16_t frozen = t.flags & kLayFrozen, off = t.color < 0 ? 1 : 0;
  int16_t fnew = (t.flags & kLayFrozenNew) ? 1 : 0, locked = (t.flags & kLayLocked) ? 1 : 0;
  io.b(frozen); io.b(off); io.b(fnew); io.b(locked);
  io.cmc(t.color);
  if (!IO::kWriting) {
    t.flags = static_cast<int16_t>(t.flags | (frozen ? kLayFrozen : 0) | (fnew ? kLayFrozenNew : 0) |
                                   (locked ? kLayLocked : 0));
    if (off && t.color > 0) t.color = static_cast<int16_t>(-t.color);
  }
}

constexpr int16_t kStyShape = 1, kStyVertical = 4;

template <class IO>
void style_data(IO& io, AdStyleEntry& t) {
  int16_t shape = t.flags & kStyShape, vert = (t.flags & kStyVertical) ? 1 : 0;
  io.b(shape); io.b(vert);
  io.bd(t.height); io.bd(t.widthfactor); io.bd(t.oblique);
  io.rc(t.generation);
  io.bd(t.lastheight);
  io.tv(t.font); io.tv(t.bigfont);
  if (!IO::kWriting)
    t.flags = static_cast<int16_t>(t.flags | (shape ? kStyShape : 0) | (vert ? kStyVertical : 0));
}

template <class IO>
void view_data(IO& io, AdViewEntry& t) {
  io.bd(t.height); io.bd(t.width); io.rd2(t.center); io.bd3(t.target); io.bd3(t.dir);
  io.bd(t.twist); io.bd(t.lenslength); io.bd(t.frontclip); io.bd(t.backclip);
  io.bits4(t.viewmode);
  int16_t ps = t.flags & 1;
  io.b(ps);
  if (!IO::kWriting) t.flags = static_cast<int16_t>(t.flags | ps);
}

template <class IO>
void ucs_data(IO& io, AdUcsEntry& t) {
  io.bd3(t.origin); io.bd3(t.xdir); io.bd3(t.ydir);
}

template <class IO>
void vport_data(IO& io, AdVportEntry& t) {
  constexpr unsigned kZoomPercent = 100;
  io.bd(t.height);
  double width = t.aspect * t.height;
  io.bd(width);
  if (!IO::kWriting) t.aspect = t.height != 0 ? width / t.height : 1.0;
  io.rd2(t.center); io.bd3(t.target); io.bd3(t.dir);
  io.bd(t.twist); io.bd(t.lenslength); io.bd(t.frontclip); io.bd(t.backclip);
  io.kb(0); io.kb(0); io.kb(0); io.kb(0);  // view mode
  io.rd2(t.lowerleft); io.rd2(t.upperright);
  io.kb(0); io.kbs(kZoomPercent); io.kb(1); io.kbb(1); io.kb(0);
  io.rd2(t.gridspacing);
  io.kb(0); io.kb(0); io.kbs(0);
  io.bd(t.snaprot); io.rd2(t.snapbase); io.rd2(t.snapspacing);
}

// Dimension style values beyond those the record keeps, as a new drawing has them.
template <class IO>
void dimstyle_data(IO& io, AdDimstyleEntry& t) {
  io.kb(0); io.kb(0); io.kb(1); io.kb(1); io.kb(0); io.kb(0); io.kb(0); io.kb(0); io.kb(0);  // DIMTOL..DIMSAH
  io.kb(0); io.kb(0);                 // DIMTIX DIMSOXD
  io.krc(2); io.krc(0);               // DIMALTD DIMZIN
  io.kb(0); io.kb(0);                 // DIMSD1 DIMSD2
  io.krc(0); io.krc(0); io.krc(3);    // DIMTOLJ DIMJUST DIMFIT
  io.kb(0);                           // DIMUPT
  io.krc(0); io.krc(0); io.krc(0);    // DIMTZIN DIMALTZ DIMALTTZ
  io.rc(t.dimtad);
  io.kbs(2); io.kbs(0);               // DIMUNIT DIMAUNIT
  io.bs(t.dimdec);
  io.kbs(4); io.kbs(2); io.kbs(2);    // DIMTDEC DIMALTU DIMALTTD
  io.bd(t.dimscale); io.bd(t.dimasz); io.bd(t.dimexo);
  io.kbd(0.38);                       // DIMDLI
  io.bd(t.dimexe);
  io.kbd(0.0); io.kbd(0.0); io.kbd(0.0); io.kbd(0.0);  // DIMRND DIMDLE DIMTP DIMTM
  io.bd(t.dimtxt); io.bd(t.dimcen);
  io.kbd(0.0); io.kbd(25.4); io.kbd(1.0); io.kbd(0.0); io.kbd(1.0);  // DIMTSZ..DIMTFAC
  io.bd(t.dimgap);
  for (int i = 0; i < 5; ++i) io.ktv("");  // DIMPOST DIMAPOST DIMBLK DIMBLK1 DIMBLK2
  io.kbs(0); io.kbs(0); io.kbs(0);    // DIMCLRD DIMCLRE DIMCLRT
  io.kb(0);
}

constexpr int16_t kBlkAnon = 1, kBlkAttdefs = 2, kBlkXref = 4, kBlkOverlay = 8;

template <class IO>
void block_header_data(IO& io, AdBlockEntry& t) {
  int16_t anon = t.flags & kBlkAnon, att = (t.flags & kBlkAttdefs) ? 1 : 0;
  int16_t xref = (t.flags & kBlkXref) ? 1 : 0, over = (t.flags & kBlkOverlay) ? 1 : 0;
  io.b(anon); io.b(att); io.b(xref); io.b(over);
  io.bd3(t.base);
  io.tv(t.xrefpath);
  if (!IO::kWriting)
    t.flags = static_cast<int16_t>(t.flags | (anon ? kBlkAnon : 0) | (att ? kBlkAttdefs : 0) |
                                   (xref ? kBlkXref : 0) | (over ? kBlkOverlay : 0));
}

// Object type of each table's records and the control object that lists them.
constexpr int kRecordType[AD_TAB_COUNT] = {T_LTYPE, T_LAYER, T_STYLE, T_VIEW, T_UCS,
                                           T_VPORT, T_DIMSTYLE, T_APPID, T_BLOCK_HEADER};
constexpr int kRecordControl[AD_TAB_COUNT] = {C_LTYPE, C_LAYER, C_STYLE, C_VIEW, C_UCS,
                                              C_VPORT, C_DIMSTYLE, C_APPID, C_BLOCK};

// The data stream of a table record; ndash is the LTYPE's dash count in the file.
template <class IO>
void record_data(IO& io, int table, AdTableEntry& e, int16_t& ndash) {
  switch (table) {
    case AD_TAB_LTYPE: record_common(io, e.ltype.name, e.ltype.flags); ltype_data(io, e.ltype, ndash); break;
    case AD_TAB_LAYER: record_common(io, e.layer.name, e.layer.flags); layer_data(io, e.layer); break;
    case AD_TAB_STYLE: record_common(io, e.style.name, e.style.flags); style_data(io, e.style); break;
    case AD_TAB_VIEW: record_common(io, e.view.name, e.view.flags); view_data(io, e.view); break;
    case AD_TAB_UCS: record_common(io, e.ucs.name, e.ucs.flags); ucs_data(io, e.ucs); break;
    case AD_TAB_VPORT: record_common(io, e.vport.name, e.vport.flags); vport_data(io, e.vport); break;
    case AD_TAB_DIMSTYLE:
      record_common(io, e.dimstyle.name, e.dimstyle.flags);
      dimstyle_data(io, e.dimstyle);
      break;
    case AD_TAB_APPID: record_common(io, e.appid.name, e.appid.flags); io.krc(0); break;
    default: record_common(io, e.block.name, e.block.flags); block_header_data(io, e.block); break;
  }
}

// MTEXT: the extents are the reading program's own (written as 0); the
// rotation of the text is its x direction.
template <class IO>
void mtext_data(IO& io, AdEntHeader& h, AdMtext& m) {
  double xdir[3] = {m.xdir[0], m.xdir[1], m.xdir[2]};
  if (IO::kWriting && xdir[0] == 0 && xdir[1] == 0 && xdir[2] == 0) {
    xdir[0] = std::cos(m.rotang);
    xdir[1] = std::sin(m.rotang);
  }
  io.bd3(m.pt0);
  io.bd3(h.extrusion);
  io.bd3(xdir);
  io.bd(m.refwidth);
  io.bd(m.height);
  io.bs(m.attach);
  io.bs(m.drawdir);
  io.kbd(0.0);
  io.kbd(0.0);
  io.tv(m.text);
  if (!IO::kWriting) std::memcpy(m.xdir, xdir, sizeof xdir);
}

// TOLERANCE: releases 13 and 14 repeat the text height and gap of the
// dimension style here (written as a new style has them).
template <class IO>
void tolerance_data(IO& io, AdEntHeader& h, AdTolerance& t) {
  constexpr double kTextHeight = 0.18, kGap = 0.09;
  io.kbs(0);
  io.kbd(kTextHeight);
  io.kbd(kGap);
  io.bd3(t.pt0);
  io.bd3(t.xdir);
  io.bd3(h.extrusion);
  io.tv(t.text);
}

// The data stream of an entity after its common data. nums: a SPLINE's
// number list. False when a SPLINE's counts cannot be right.
template <class IO>
bool entity_data(IO& io, int type, AdEntHeader& h, AdEntData& e, std::vector<double>& nums) {
  const std::vector<RowRef>& steps = entity_steps(type);
  if (!steps.empty()) {
    walk_steps(io, steps, h, e);
  } else if (type == T_SHAPE) {
    AdShape& s = e.shape;
    io.bd3(s.pt0); io.bd(s.size); io.bd(s.rotang); io.bd(s.widthfactor); io.bd(s.oblique);
    io.bd(h.thickness);
    // The record names the shape; the file holds its number in the shape file.
    int16_t num = IO::kWriting ? static_cast<int16_t>(std::atoi(s.name)) : 0;
    io.bs(num);
    if (!IO::kWriting) std::snprintf(s.name, sizeof s.name, "%d", static_cast<int>(static_cast<uint16_t>(num)));
    io.bd3(h.extrusion);
  } else if (type == T_PLINE2D || type == T_PLINE3D || type == T_PLINEPFACE || type == T_PLINEMESH) {
    polyline_data(io, type, h, e);
  } else if (type >= T_VERTEX2D && type <= T_VERTEXFACE) {
    vertex_data(io, type, e);
  } else if (type >= T_DIM_ORDINATE && type <= T_DIM_DIAMETER) {
    dimension_data(io, type, h, e);
  } else if (type == T_SPLINE) {
    return spline_data(io, e.spline, nums);
  } else if (type == T_MTEXT) {
    mtext_data(io, h, e.mtext);
  } else if (type == T_TOLERANCE) {
    tolerance_data(io, h, e.tol);
  }
  return true;
}

// ---------------------------------------------------------------- header

// Julian date as day number and milliseconds.
constexpr double kMsPerDay = 86400000.0;

template <class IO>
void julian(IO& io, double& jd) {
  // A date no day number holds (a damaged header of another release) is written as none.
  constexpr double kLastDay = 2147483647.0;
  const double t = jd >= 0 && jd < kLastDay ? jd : 0.0;
  int32_t day = static_cast<int32_t>(std::floor(t));
  int32_t ms = static_cast<int32_t>(std::llround((t - day) * kMsPerDay));
  if (ms >= static_cast<int32_t>(kMsPerDay)) { ++day; ms = 0; }
  io.bl(day);
  io.bl(ms);
  if (!IO::kWriting) jd = day + ms / kMsPerDay;
}

template <class IO>
void header_vars(IO& io, AdHeader& v, FileHandles& fh) {
  constexpr double kUnitRatio = 412148564080.0;
  io.kbd(kUnitRatio); io.kbd(1.0); io.kbd(1.0); io.kbd(1.0);
  io.ktv("m"); io.ktv(""); io.ktv(""); io.ktv("");
  io.kbl(0); io.kbl(0); io.kbs(0);
  io.kh(dwgbits::kHardPointer, 0);  // current viewport entity header
  io.kb(1); io.kb(1); io.kb(0); io.kb(0);   // DIMASO DIMSHO DIMSAV PLINEGEN
  io.b(v.orthomode); io.b(v.regenmode); io.b(v.fillmode);
  io.kb(0); io.kb(1); io.kb(0); io.kb(0); io.kb(1);  // QTEXT PSLTSCALE LIMCHECK BLIPMODE USRTIMER
  io.kb(0); io.kb(0); io.kb(0); io.kb(1); io.kb(0);  // SKPOLY ANGDIR SPLFRAME ATTREQ ATTDIA
  io.kb(0); io.kb(1); io.kb(0);              // MIRRTEXT WORLDVIEW WIREFRAME
  io.b(v.tilemode);
  io.kb(0); io.kb(1); io.kb(1); io.kb(0); io.kb(0);  // PLIMCHECK VISRETAIN DELOBJ DISPSILH PELLIPSE
  io.kbs(1); io.kbs(2); io.kbs(3020);      // PROXYGRAPHICS DRAGMODE TREEDEPTH
  io.bs(v.lunits); io.bs(v.luprec); io.bs(v.aunits); io.bs(v.auprec);
  io.kbs(0);                               // OSMODE
  io.bs(v.attmode);
  io.kbs(1);                               // COORDS
  io.bs(v.pdmode);
  io.kbs(1);                               // PICKSTYLE
  for (int i = 0; i < 5; ++i) io.kbs(0);   // USERI1..5
  io.kbs(8);                               // SPLINESEGS
  for (int i = 0; i < 5; ++i) io.kbs(6);   // SURFU SURFV SURFTYPE SURFTAB1 SURFTAB2
  io.kbs(6); io.kbs(3); io.kbs(70); io.kbs(0);  // SPLINETYPE SHADEDGE SHADEDIF UNITMODE
  io.bs(v.maxactvp);
  io.kbs(4); io.kbs(0); io.kbs(50);        // ISOLINES CMLJUST TEXTQLTY
  io.bd(v.ltscale); io.bd(v.textsize);
  io.kbd(0.05); io.kbd(0.1);               // TRACEWID SKETCHINC
  io.kbd(0.0); io.kbd(0.0); io.kbd(0.0); io.kbd(0.0); io.kbd(0.0);  // FILLETRAD..PLINEWID
  for (int i = 0; i < 5; ++i) io.kbd(0.0);  // USERR1..5
  for (int i = 0; i < 4; ++i) io.kbd(0.0);  // CHAMFERA..D
  io.kbd(0.5); io.kbd(1.0); io.kbd(1.0);   // FACETRES CMLSCALE CELTSCALE
  io.tv(v.menu);
  julian(io, v.tdcreate);
  julian(io, v.tdupdate);
  io.kbl(0); io.kbl(0); io.kbl(0); io.kbl(0);  // TDINDWG TDUSRTIMER
  io.kbs(AD_COLOR_BYLAYER);                // CECOLOR
  io.h(dwgbits::kHandleOwn, fh.seed);
  io.h(dwgbits::kHardPointer, fh.clayer);
  io.h(dwgbits::kHardPointer, fh.textstyle);
  io.h(dwgbits::kHardPointer, fh.celtype);
  io.h(dwgbits::kHardPointer, fh.dimstyle);
  io.h(dwgbits::kHardPointer, fh.cmlstyle);
  io.kbd3(0, 0, 0);                        // PINSBASE
  io.kbd3(kEmptyExtent, kEmptyExtent, kEmptyExtent);
  io.kbd3(-kEmptyExtent, -kEmptyExtent, -kEmptyExtent);
  io.krd(0.0); io.krd(0.0);                // PLIMMIN
  io.krd(12.0); io.krd(9.0);               // PLIMMAX
  io.kbd(0.0);                             // PELEVATION
  io.kbd3(0, 0, 0); io.kbd3(1, 0, 0); io.kbd3(0, 1, 0);
  io.kh(dwgbits::kHardPointer, 0);         // PUCSNAME
  io.bd3(v.insbase); io.bd3(v.extmin); io.bd3(v.extmax);
  io.rd2(v.limmin); io.rd2(v.limmax);
  io.bd(v.elevation);
  io.kbd3(0, 0, 0); io.kbd3(1, 0, 0); io.kbd3(0, 1, 0);
  io.kh(dwgbits::kHardPointer, 0);         // UCSNAME
  io.kb(0); io.kb(0); io.kb(1); io.kb(1);  // DIMTOL DIMLIM DIMTIH DIMTOH
  for (int i = 0; i < 7; ++i) io.kb(0);    // DIMSE1..DIMSOXD
  io.krc(2); io.krc(0);                    // DIMALTD DIMZIN
  io.kb(0); io.kb(0);                      // DIMSD1 DIMSD2
  io.krc(0); io.krc(0); io.krc(3);         // DIMTOLJ DIMJUST DIMFIT
  io.kb(0);                                // DIMUPT
  io.krc(0); io.krc(0); io.krc(0); io.krc(0);  // DIMTZIN DIMALTZ DIMALTTZ DIMTAD
  io.kbs(2); io.kbs(0); io.kbs(4); io.kbs(4); io.kbs(2); io.kbs(2);  // DIMUNIT..DIMALTTD
  io.h(dwgbits::kHardPointer, fh.dimtxsty);
  io.bd(v.dimscale); io.bd(v.dimasz);
  io.kbd(0.0625); io.kbd(0.38); io.kbd(0.18);  // DIMEXO DIMDLI DIMEXE
  io.kbd(0.0); io.kbd(0.0); io.kbd(0.0); io.kbd(0.0);  // DIMRND DIMDLE DIMTP DIMTM
  io.bd(v.dimtxt);
  io.kbd(0.09); io.kbd(0.0); io.kbd(25.4); io.kbd(1.0); io.kbd(0.0); io.kbd(1.0); io.kbd(0.09);
  for (int i = 0; i < 5; ++i) io.ktv("");
  io.kbs(0); io.kbs(0); io.kbs(0);          // DIMCLRD DIMCLRE DIMCLRT
  for (uint64_t& c : fh.ctrl) io.h(dwgbits::kHardOwner, c);
  io.h(dwgbits::kHardPointer, fh.group_dict);
  io.h(dwgbits::kHardPointer, fh.mlstyle_dict);
  io.h(dwgbits::kHardOwner, fh.nod);
  io.h(dwgbits::kHardPointer, fh.paper);
  io.h(dwgbits::kHardPointer, fh.model);
  io.h(dwgbits::kHardPointer, fh.bylayer);
  io.h(dwgbits::kHardPointer, fh.byblock);
  io.h(dwgbits::kHardPointer, fh.continuous);
}

}  // namespace dwgr13
