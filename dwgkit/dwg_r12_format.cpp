// The AC1006 / AC1009 layouts: sentinels, header variables, table records and
// entity rows. Entity and record rows name the shared field rows they fill, so
// offsets, kinds and defaults come from the one description of each record.
#include "dwgkit/dwg_r12_format.h"
#include "dwgkit/dwg_bits.h"

#include <deque>

namespace r12 {

// Indexed by the T_ numbers, in the same order as kRecs. The second column is the header offset of
// the table's locator; from T_UCS on it repeats the H_LOCATOR rows of kVars. The third is the
// record size, two bytes past the end of the last field: a layer's last field is at 37 and two
// bytes long, so it ends at 39 and the record takes 41. The last row has no model table, hence the
// -1.
const TabInfo kTabs[T_COUNT] = {
  { AD_TAB_BLOCK, 0x2C, 45, 37, 1 },   { AD_TAB_LAYER, 0x36, 41, 37, 2 },
  { AD_TAB_STYLE, 0x40, 198, 194, 3 }, { AD_TAB_LTYPE, 0x4A, 191, 187, 5 },
  { AD_TAB_VIEW, 0x54, 153, 149, 6 },  { AD_TAB_UCS, 0x3EF, 109, 105, 7 },
  { AD_TAB_VPORT, 0x500, 253, 249, 8 }, { AD_TAB_APPID, 0x512, 37, 33, 9 },
  { AD_TAB_DIMSTYLE, 0x522, 324, 0, 10 }, { -1, 0x69F, 43, 0, 11 },
};

// One row for each S_ number, in that order. A row left out would be filled with zeros without a
// compile error, so raising S_COUNT means adding a row here at the matching place.
const uint8_t kSentinels[S_COUNT][kSentinelSize] = {
  { 0xC4, 0x6E, 0x68, 0x54, 0xF8, 0x6E, 0x33, 0x30, 0x63, 0x3E, 0xC1, 0x85, 0x2A, 0xDC, 0x94, 0x01 },
  { 0xDB, 0xEF, 0xB3, 0xF0, 0xC7, 0x3E, 0x6D, 0xA6, 0xC9, 0xB6, 0x24, 0x5C, 0x4C, 0x6F, 0x32, 0xCB },
  { 0x0E, 0xC4, 0x64, 0x6F, 0xBB, 0x1D, 0xD3, 0x8B, 0x00, 0x49, 0xC2, 0xEF, 0x18, 0xEA, 0x6F, 0xFB },
  { 0xE2, 0x3E, 0xC1, 0x82, 0x43, 0x9F, 0x61, 0x77, 0x50, 0xAB, 0xC7, 0x66, 0x96, 0x00, 0x06, 0x18 },
  { 0xAC, 0x90, 0x1A, 0xCA, 0x1C, 0xBD, 0x95, 0x15, 0x16, 0x16, 0x4C, 0x14, 0xCE, 0x18, 0x88, 0xAF },
  { 0xC1, 0x3C, 0xAA, 0x56, 0x68, 0xF4, 0xB4, 0x1E, 0x4B, 0x74, 0xF4, 0x08, 0x42, 0x4D, 0xBF, 0xA5 },
  { 0x60, 0x4A, 0xFA, 0x3D, 0x84, 0x90, 0xCC, 0x5B, 0xEF, 0xE7, 0xD6, 0xA5, 0x7F, 0x1E, 0x61, 0xCD },
  { 0xF6, 0xED, 0x44, 0x61, 0x2A, 0xDC, 0xE4, 0x7B, 0x4E, 0xB9, 0x2B, 0xBB, 0x66, 0x60, 0x63, 0x8D },
  { 0xE1, 0x25, 0xC2, 0x50, 0x36, 0x68, 0x6C, 0x0C, 0x3B, 0xD3, 0x5D, 0x56, 0xC1, 0x79, 0x1C, 0x3A },
  { 0xB4, 0x18, 0x3E, 0x42, 0xC9, 0x9F, 0xFF, 0xE5, 0xB6, 0xE2, 0xCB, 0xB3, 0x75, 0xC3, 0xC3, 0xB0 },
  { 0xE0, 0xCA, 0x36, 0x7C, 0xCE, 0xE7, 0x58, 0x6F, 0x2B, 0x7D, 0x74, 0x55, 0x05, 0xF1, 0x44, 0x7F },
  { 0x72, 0x2B, 0x7D, 0xEC, 0x3E, 0x8C, 0x88, 0x6C, 0x7A, 0x72, 0x0A, 0xFD, 0xC8, 0x6C, 0x84, 0x26 },
  { 0xD5, 0xF9, 0xD3, 0xBB, 0x0A, 0xA9, 0x69, 0xA6, 0xCD, 0x1C, 0x87, 0xC7, 0xEE, 0x80, 0x4B, 0x17 },
  { 0x29, 0x8D, 0xD1, 0x49, 0xA9, 0x73, 0x1F, 0xEA, 0x99, 0xDE, 0x32, 0xF9, 0x4D, 0x0A, 0xE0, 0x19 },
};

// Fixes the seed for the callers of this namespace; an empty run therefore gives 0xC0C1, not zero.
uint16_t crc(const uint8_t* p, size_t n) { return dwgbits::crc16(p, n, dwgbits::kCrcSeed); }

// ---------------------------------------------------------------- header variables
namespace {

// Used inverted, as +1e20 for the minimum and -1e20 for the maximum, so the first point taken in
// by min and max replaces both.
constexpr double kBig = 1e20;                 // empty paper-space extents
constexpr double kUnitRatio = 412148564080.0;  // observed in every release 12 file

// The third slot of a row depends on its kind and is zero for plain numbers. The three values are
// the default, of which a single number uses the first, a pair two and a triple all three.
#define V(off, k, var, a, b, c) { off, k, 0, var, { a, b, c }, nullptr }
// For text the third slot is the field's length in bytes and the default is the string at the end,
// so the three numbers stay zero.
#define VT(off, len, var, s) { off, H_TF, len, var, { 0, 0, 0 }, s }
// For an index the third slot is the model's AD_TAB_ number. H_LOCATOR rows put a T_ number in the
// same slot, and the two numberings must not be mixed.
#define VI(off, tab, var) { off, H_IDX, tab, var, { 0, 0, 0 }, nullptr }
// Rows run in ascending offset, and where fields adjoin, an offset plus its size gives the next:
// $LIMMIN at 0x0A8 is two doubles, 16 bytes, so $LIMMAX sits at 0x0B8. Some byte ranges have no
// row, such as 0x251 to 0x2E0. A row with a name is tied to the shared header variable of that
// name, which check_layouts() verifies; a row with a null name has nothing but its default here.
const HeaderVar kVars[] = {
  V(0x05E, H_3RD, "$INSBASE", 0, 0, 0),
  V(0x076, H_RS, nullptr, 0, 0, 0),            // $PLINEGEN
  V(0x078, H_3RD, "$EXTMIN", kBig, kBig, kBig),
  V(0x090, H_3RD, "$EXTMAX", -kBig, -kBig, -kBig),
  V(0x0A8, H_2RD, "$LIMMIN", 0, 0, 0),
  V(0x0B8, H_2RD, "$LIMMAX", 12, 9, 0),
  V(0x0C8, H_3RD, nullptr, 6.25, 4.5, 0),      // $VIEWCTR
  V(0x0E0, H_RD, nullptr, 9, 0, 0),            // $VIEWSIZE
  V(0x0E8, H_RS, nullptr, 0, 0, 0),            // $SNAPMODE
  V(0x0EA, H_2RD, nullptr, 1, 1, 0),           // $SNAPUNIT
  V(0x0FA, H_2RD, nullptr, 0, 0, 0),           // $SNAPBASE
  V(0x10A, H_RD, nullptr, 0, 0, 0),            // $SNAPANG
  V(0x112, H_RS, nullptr, 0, 0, 0),            // $SNAPSTYLE
  V(0x114, H_RS, nullptr, 0, 0, 0),            // $SNAPISOPAIR
  V(0x116, H_RS, nullptr, 0, 0, 0),            // $GRIDMODE
  V(0x118, H_2RD, nullptr, 0, 0, 0),           // $GRIDUNIT
  V(0x128, H_RS, "$ORTHOMODE", 0, 0, 0),
  V(0x12A, H_RS, "$REGENMODE", 1, 0, 0),
  V(0x12C, H_RS, "$FILLMODE", 1, 0, 0),
  V(0x12E, H_RS, nullptr, 0, 0, 0),            // $QTEXTMODE
  V(0x130, H_RS, nullptr, 2, 0, 0),            // $DRAGMODE
  V(0x132, H_RD, "$LTSCALE", 1, 0, 0),
  V(0x13A, H_RD, "$TEXTSIZE", 0.2, 0, 0),
  V(0x142, H_RD, nullptr, 0.05, 0, 0),         // $TRACEWID
  VI(0x14A, AD_TAB_LAYER, "$CLAYER"),
  V(0x14C, H_RL, nullptr, 0x0F, 0, 0),
  V(0x150, H_RL, nullptr, 0, 0, 0),
  V(0x154, H_RS, nullptr, 0, 0, 0),
  V(0x156, H_RS, nullptr, 0, 0, 0),            // $PSLTSCALE
  V(0x158, H_RS, nullptr, 3020, 0, 0),         // $TREEDEPTH
  V(0x15A, H_RS, nullptr, 0, 0, 0),
  V(0x15C, H_RD, nullptr, 1, 0, 0),            // aspect ratio of the viewport
  V(0x164, H_RS, "$LUNITS", 2, 0, 0),
  V(0x166, H_RS, "$LUPREC", 4, 0, 0),
  V(0x168, H_RS, nullptr, 0, 0, 0),            // $AXISMODE
  V(0x16A, H_2RD, nullptr, 0, 0, 0),           // $AXISUNIT
  V(0x17A, H_RD, nullptr, 0.1, 0, 0),          // $SKETCHINC
  V(0x182, H_RD, nullptr, 0, 0, 0),            // $FILLETRAD
  V(0x18A, H_RS, "$AUNITS", 0, 0, 0),
  V(0x18C, H_RS, "$AUPREC", 0, 0, 0),
  VI(0x18E, AD_TAB_STYLE, "$TEXTSTYLE"),
  V(0x190, H_RS, nullptr, 0, 0, 0),            // $OSMODE
  V(0x192, H_RS, "$ATTMODE", 1, 0, 0),
  VT(0x194, 15, "$MENU", "acad"),              // continued at 0x1FC
  V(0x1A3, H_RD, "$DIMSCALE", 1, 0, 0),
  V(0x1AB, H_RD, "$DIMASZ", 0.18, 0, 0),
  V(0x1B3, H_RD, nullptr, 0.0625, 0, 0),       // $DIMEXO
  V(0x1BB, H_RD, nullptr, 0.38, 0, 0),         // $DIMDLI
  V(0x1C3, H_RD, nullptr, 0.18, 0, 0),         // $DIMEXE
  V(0x1CB, H_RD, nullptr, 0, 0, 0),            // $DIMTP
  V(0x1D3, H_RD, nullptr, 0, 0, 0),            // $DIMTM
  V(0x1DB, H_RD, "$DIMTXT", 0.18, 0, 0),
  V(0x1E3, H_RD, nullptr, 0.09, 0, 0),         // $DIMCEN
  V(0x1EB, H_RD, nullptr, 0, 0, 0),            // $DIMTSZ
  V(0x1F3, H_RC, nullptr, 0, 0, 0),            // $DIMTOL
  V(0x1F4, H_RC, nullptr, 0, 0, 0),            // $DIMLIM
  V(0x1F5, H_RC, nullptr, 1, 0, 0),            // $DIMTIH
  V(0x1F6, H_RC, nullptr, 1, 0, 0),            // $DIMTOH
  V(0x1F7, H_RC, nullptr, 0, 0, 0),            // $DIMSE1
  V(0x1F8, H_RC, nullptr, 0, 0, 0),            // $DIMSE2
  V(0x1F9, H_RC, nullptr, 0, 0, 0),            // $DIMTAD
  V(0x1FA, H_RC, nullptr, 0, 0, 0),            // $LIMCHECK
  VT(0x1FB, 46, nullptr, ""),                  // $MENU tail from its second byte
  V(0x229, H_RD, "$ELEVATION", 0, 0, 0),
  V(0x231, H_RD, nullptr, 0, 0, 0),            // $THICKNESS
  V(0x239, H_3RD, nullptr, 0, 0, 1),           // $VIEWDIR
  V(0x2E1, H_RS, nullptr, 0, 0, 0),
  V(0x2E3, H_RS, nullptr, 0, 0, 0),            // $BLIPMODE
  V(0x2E5, H_RC, nullptr, 0, 0, 0),            // $DIMZIN
  V(0x2E6, H_RD, nullptr, 0, 0, 0),            // $DIMRND
  V(0x2EE, H_RD, nullptr, 0, 0, 0),            // $DIMDLE
  VT(0x2F6, 33, nullptr, ""),                  // $DIMBLK
  V(0x317, H_RS, nullptr, 100, 0, 0),          // circle zoom percent
  V(0x319, H_RS, nullptr, 0, 0, 0),            // $COORDS
  V(0x31B, H_RS, nullptr, AD_COLOR_BYLAYER, 0, 0),  // $CECOLOR
  { 0x31D, H_LTIDX, AD_TAB_LTYPE, "$CELTYPE", { 0, 0, 0 }, nullptr },
  { 0x31F, H_DATE, 0, "$TDCREATE", { 0, 0, 0 }, nullptr },
  { 0x327, H_DATE, 0, "$TDUPDATE", { 0, 0, 0 }, nullptr },
  V(0x32F, H_RL, nullptr, 0, 0, 0),            // $TDINDWG
  V(0x333, H_RL, nullptr, 0, 0, 0),
  V(0x337, H_RL, nullptr, 0, 0, 0),            // $TDUSRTIMER
  V(0x33B, H_RL, nullptr, 0, 0, 0),
  V(0x33F, H_RS, nullptr, 1, 0, 0),            // $USRTIMER
  V(0x341, H_RS, nullptr, 1, 0, 0),            // $FASTZOOM
  V(0x343, H_RS, nullptr, 0, 0, 0),            // $SKPOLY
  V(0x353, H_RD, nullptr, 0, 0, 0),            // $ANGBASE
  V(0x35B, H_RS, nullptr, 0, 0, 0),            // $ANGDIR
  V(0x35D, H_RS, "$PDMODE", 0, 0, 0),
  V(0x35F, H_RD, nullptr, 0, 0, 0),            // $PDSIZE
  V(0x367, H_RD, nullptr, 0, 0, 0),            // $PLINEWID
  V(0x3A1, H_RC, nullptr, 0, 0, 0),            // $DIMALT
  V(0x3A2, H_RC, nullptr, 2, 0, 0),            // $DIMALTD
  V(0x3A3, H_RC, nullptr, 1, 0, 0),            // $DIMASO
  V(0x3A4, H_RC, nullptr, 1, 0, 0),            // $DIMSHO
  VT(0x3A5, 16, nullptr, ""),                  // $DIMPOST
  VT(0x3B5, 16, nullptr, ""),                  // $DIMAPOST
  V(0x3C5, H_RD, nullptr, 25.4, 0, 0),         // $DIMALTF
  V(0x3CD, H_RD, nullptr, 1, 0, 0),            // $DIMLFAC
  V(0x3D5, H_RS, nullptr, 8, 0, 0),            // $SPLINESEGS
  V(0x3D7, H_RS, nullptr, 0, 0, 0),            // $SPLFRAME
  V(0x3D9, H_RS, nullptr, 1, 0, 0),            // $ATTREQ
  V(0x3DB, H_RS, nullptr, 0, 0, 0),            // $ATTDIA
  V(0x3DD, H_RD, nullptr, 0, 0, 0),            // $CHAMFERA
  V(0x3E5, H_RD, nullptr, 0, 0, 0),            // $CHAMFERB
  V(0x3ED, H_RS, nullptr, 1, 0, 0),            // $MIRRTEXT
  { 0x3EF, H_LOCATOR, T_UCS, nullptr, { 0, 0, 0 }, nullptr },
  { 0x3F9, H_CODEPAGE, 0, "$DWGCODEPAGE", { 0, 0, 0 }, nullptr },
  V(0x3FB, H_3RD, nullptr, 0, 0, 0),           // $UCSORG
  V(0x413, H_3RD, nullptr, 1, 0, 0),           // $UCSXDIR
  V(0x42B, H_3RD, nullptr, 0, 1, 0),           // $UCSYDIR
  V(0x443, H_3RD, nullptr, 0, 0, 0),           // $TARGET
  V(0x45B, H_RD, nullptr, 50, 0, 0),           // $LENSLENGTH
  V(0x463, H_RD, nullptr, 0, 0, 0),            // $VIEWTWIST
  V(0x46B, H_RD, nullptr, 0, 0, 0),            // $FRONTZ
  V(0x473, H_RD, nullptr, 0, 0, 0),            // $BACKZ
  V(0x47B, H_RS, nullptr, 0, 0, 0),            // $VIEWMODE
  V(0x47D, H_RC, nullptr, 0, 0, 0),            // $DIMTOFL
  VT(0x47E, 33, nullptr, ""),                  // $DIMBLK1
  VT(0x49F, 33, nullptr, ""),                  // $DIMBLK2
  V(0x4C0, H_RC, nullptr, 0, 0, 0),            // $DIMSAH
  V(0x4C1, H_RC, nullptr, 0, 0, 0),            // $DIMTIX
  V(0x4C2, H_RC, nullptr, 0, 0, 0),            // $DIMSOXD
  V(0x4C3, H_RD, nullptr, 0, 0, 0),            // $DIMTVP
  VT(0x4CB, 33, nullptr, ""),
  V(0x4EC, H_RS, "$HANDLING", 0, 0, 0),
  { 0x4EE, H_SEED, 0, "$HANDSEED", { 0, 0, 0 }, nullptr },
  V(0x4F6, H_RS, nullptr, 6, 0, 0),            // $SURFU
  V(0x4F8, H_RS, nullptr, 6, 0, 0),            // $SURFV
  V(0x4FA, H_RS, nullptr, 6, 0, 0),            // $SURFTYPE
  V(0x4FC, H_RS, nullptr, 6, 0, 0),            // $SURFTAB1
  V(0x4FE, H_RS, nullptr, 6, 0, 0),            // $SURFTAB2
  { 0x500, H_LOCATOR, T_VPORT, nullptr, { 0, 0, 0 }, nullptr },
  V(0x50A, H_RS, nullptr, 0, 0, 0),            // $FLATLAND
  V(0x50C, H_RS, nullptr, 6, 0, 0),            // $SPLINETYPE
  V(0x50E, H_RS, nullptr, 1, 0, 0),            // $UCSICON
  V(0x510, H_RS, nullptr, 0xFFFF, 0, 0),       // $UCSNAME: none
  { 0x512, H_LOCATOR, T_APPID, nullptr, { 0, 0, 0 }, nullptr },
  V(0x51C, H_RS, nullptr, 1, 0, 0),            // $WORLDVIEW
  V(0x51E, H_RS, nullptr, 5, 0, 0),
  V(0x520, H_RS, nullptr, 1, 0, 0),
  { 0x522, H_LOCATOR, T_DIMSTYLE, nullptr, { 0, 0, 0 }, nullptr },
  VI(0x52C, AD_TAB_DIMSTYLE, "$DIMSTYLE"),
  V(0x52E, H_RS, nullptr, 0, 0, 0),
  V(0x530, H_RC, nullptr, 0, 0, 0),
  V(0x531, H_RS, nullptr, 0, 0, 0),            // $DIMCLRD
  V(0x533, H_RS, nullptr, 0, 0, 0),            // $DIMCLRE
  V(0x535, H_RS, nullptr, 0, 0, 0),            // $DIMCLRT
  V(0x537, H_RS, nullptr, 3, 0, 0),            // $SHADEDGE
  V(0x539, H_RS, nullptr, 70, 0, 0),           // $SHADEDIF
  V(0x53B, H_RS, nullptr, 0, 0, 0),
  V(0x53D, H_RS, nullptr, 0, 0, 0),            // $UNITMODE
  V(0x53F, H_RD, nullptr, kUnitRatio, 0, 0),
  V(0x547, H_RD, nullptr, 1, 0, 0),
  V(0x54F, H_RD, nullptr, 1, 0, 0),
  V(0x557, H_RD, nullptr, 1, 0, 0),
  VT(0x55F, 32, nullptr, "m"),
  VT(0x57F, 32, nullptr, ""),
  VT(0x59F, 32, nullptr, ""),
  VT(0x5BF, 32, nullptr, ""),
  V(0x5DF, H_RD, nullptr, 1, 0, 0),            // $DIMTFAC
  V(0x5E7, H_3RD, nullptr, 0, 0, 0),           // $PUCSORG
  V(0x5FF, H_3RD, nullptr, 1, 0, 0),           // $PUCSXDIR
  V(0x617, H_3RD, nullptr, 0, 1, 0),           // $PUCSYDIR
  V(0x62F, H_RS, nullptr, 0xFFFF, 0, 0),       // $PUCSNAME: none
  V(0x631, H_RS, "$TILEMODE", 1, 0, 0),
  V(0x633, H_RS, nullptr, 0, 0, 0),            // $PLIMCHECK
  V(0x635, H_RS, nullptr, 0, 0, 0),
  V(0x637, H_3RD, nullptr, kBig, kBig, kBig),  // $PEXTMIN
  V(0x64F, H_3RD, nullptr, -kBig, -kBig, -kBig),  // $PEXTMAX
  V(0x667, H_2RD, nullptr, 0, 0, 0),           // $PLIMMIN
  V(0x677, H_2RD, nullptr, 12, 9, 0),          // $PLIMMAX
  V(0x687, H_3RD, nullptr, 0, 0, 0),           // $PINSBASE
  { 0x69F, H_LOCATOR, T_VX, nullptr, { 0, 0, 0 }, nullptr },
  V(0x6A9, H_RS, "$MAXACTVP", 16, 0, 0),
  V(0x6AB, H_RD, nullptr, 0.09, 0, 0),         // $DIMGAP
  V(0x6B3, H_RD, nullptr, 0, 0, 0),            // $PELEVATION
  V(0x6BB, H_RS, nullptr, 0, 0, 0),            // $VISRETAIN
};
#undef V
#undef VT
#undef VI

}  // namespace

const HeaderVar* header_vars(int* count) {
  *count = static_cast<int>(sizeof(kVars) / sizeof(kVars[0]));
  // The table is static and constant, so the pointer stays good for the whole run and callers do
  // not free it.
  return kVars;
}

// Searches the shared variables by exact, case-sensitive name. Null comes back both for a null
// name, as unnamed rows have, and for a name the shared table lacks, so a caller that must tell
// them apart tests var first.
const AdField* shared_header_field(const char* var) {
  if (!var) return nullptr;
  int n = 0;
  const AdHeaderVar* hv = ad_header_vars(&n);
  for (int i = 0; i < n; ++i)
    if (std::strcmp(hv[i].name, var) == 0) return &hv[i].field;
  return nullptr;
}

// ---------------------------------------------------------------- table records
namespace {

// The zero is the length slot, which only text rows fill; the default is held as a double whatever
// the kind, so 'A' for the linetype alignment is stored as 65.
#define RF(off, k, m, def) { off, k, 0, m, def }
// Text rows have no default string, only a fixed length in bytes.
#define RT(off, len, m) { off, R_TF, len, m, 0.0 }
// A row without a member is a value the model does not hold: written as its
// default, passed over when reading.
const RecField kBlockRec[] = {
  // 35: RL block address, written by the block code.
  RF(39, R_RS, nullptr, -1), RF(41, R_RS, nullptr, -1),
};
// Two 16-bit fields side by side, at 35 and 37; the linetype is an index and not a name.
const RecField kLayerRec[] = {
  RF(35, R_RS, "layer.color", 7), RF(37, R_IDX, "layer.ltype", 0),
};
// The single byte at 59 puts the double after it at the odd offset 60, so these fields cannot be
// overlaid with an aligned struct. The two 64-byte names end at 196.
const RecField kStyleRec[] = {
  RF(35, R_RD, "style.height", 0), RF(43, R_RD, "style.widthfactor", 1),
  RF(51, R_RD, "style.oblique", 0), RF(59, R_RC, "style.generation", 0),
  RF(60, R_RD, "style.lastheight", 0.2), RT(68, 64, "style.font"), RT(132, 64, "style.bigfont"),
};
// The dashes begin at 93 whatever numdashes says: twelve doubles of 8 bytes run to 189, and two
// more bytes make the 191 of kTabs.
const RecField kLtypeRec[] = {
  RT(35, 48, "ltype.descr"), RF(83, R_RC, "ltype.alignment", 'A'),
  RF(84, R_RC, "ltype.numdashes", 0), RF(85, R_RD, "ltype.patternlength", 0),
  // The twelve dash lengths (93 + 8 i) are read and written by the record code.
};
// The row at 91 has no member but still accounts for two bytes between the direction, which ends
// at 91, and the target, which starts at 93.
const RecField kViewRec[] = {
  RF(35, R_RD, "view.height", 0), RF(43, R_2RD, "view.center", 0), RF(59, R_RD, "view.width", 0),
  RF(67, R_3RD, "view.dir", 0), RF(91, R_RS, nullptr, 0), RF(93, R_3RD, "view.target", 0),
  RF(117, R_RS, "view.viewmode", 0), RF(119, R_RD, "view.lenslength", 50),
  RF(127, R_RD, "view.frontclip", 0), RF(135, R_RD, "view.backclip", 0),
  RF(143, R_RD, "view.twist", 0),
};
// Three triples of 24 bytes each, from 35 to 107, with no gaps.
const RecField kUcsRec[] = {
  RF(35, R_3RD, "ucs.origin", 0), RF(59, R_3RD, "ucs.xdir", 0), RF(83, R_3RD, "ucs.ydir", 0),
};
// The eight 16-bit rows from 179 to 193 have no member, so a viewport's view mode, zoom, snap and
// grid switches do not survive a read; on writing they take the defaults given here.
const RecField kVportRec[] = {
  RF(35, R_2RD, "vport.lowerleft", 0), RF(51, R_2RD, "vport.upperright", 1),
  RF(67, R_3RD, "vport.target", 0), RF(91, R_3RD, "vport.dir", 0), RF(115, R_RD, "vport.twist", 0),
  RF(123, R_RD, "vport.height", 1), RF(131, R_2RD, "vport.center", 0),
  RF(147, R_RD, "vport.aspect", 1), RF(155, R_RD, "vport.lenslength", 50),
  RF(163, R_RD, "vport.frontclip", 0), RF(171, R_RD, "vport.backclip", 0),
  RF(179, R_RS, nullptr, 0),    // view mode
  RF(181, R_RS, nullptr, 100),  // circle zoom
  RF(183, R_RS, nullptr, 1),    // fast zoom
  RF(185, R_RS, nullptr, 1),    // UCS icon
  RF(187, R_RS, nullptr, 0), RF(189, R_RS, nullptr, 0),  // snap, grid
  RF(191, R_RS, nullptr, 0), RF(193, R_RS, nullptr, 0),  // snap style, isopair
  RF(195, R_RD, "vport.snaprot", 0), RF(203, R_2RD, "vport.snapbase", 0),
  RF(219, R_2RD, "vport.snapspacing", 1), RF(235, R_2RD, "vport.gridspacing", 0),
};
// Fifteen doubles fill 35 to 154 and fourteen single bytes 155 to 168. No row describes 169 to
// 305, and the last two doubles follow at 306 and 314.
const RecField kDimstyleRec[] = {
  RF(35, R_RD, "dimstyle.dimscale", 1), RF(43, R_RD, "dimstyle.dimasz", 0.18),
  RF(51, R_RD, "dimstyle.dimexo", 0.0625), RF(59, R_RD, nullptr, 0.38),      // DIMDLI
  RF(67, R_RD, "dimstyle.dimexe", 0.18), RF(75, R_RD, nullptr, 0),           // DIMRND
  RF(83, R_RD, nullptr, 0), RF(91, R_RD, nullptr, 0), RF(99, R_RD, nullptr, 0),  // DLE, TP, TM
  RF(107, R_RD, "dimstyle.dimtxt", 0.18), RF(115, R_RD, "dimstyle.dimcen", 0.09),
  RF(123, R_RD, nullptr, 0), RF(131, R_RD, nullptr, 25.4), RF(139, R_RD, nullptr, 1),  // TSZ, ALTF, LFAC
  RF(147, R_RD, nullptr, 0),                                                   // DIMTVP
  RF(155, R_RC, nullptr, 0), RF(156, R_RC, nullptr, 0), RF(157, R_RC, nullptr, 1),  // TOL, LIM, TIH
  RF(158, R_RC, nullptr, 1), RF(159, R_RC, nullptr, 0), RF(160, R_RC, nullptr, 0),  // TOH, SE1, SE2
  RF(161, R_RC, "dimstyle.dimtad", 0),
  RF(162, R_RC, nullptr, 0), RF(163, R_RC, nullptr, 0), RF(164, R_RC, nullptr, 2),  // ZIN, ALT, ALTD
  RF(165, R_RC, nullptr, 0), RF(166, R_RC, nullptr, 0), RF(167, R_RC, nullptr, 0),  // TOFL, SAH, TIX
  RF(168, R_RC, nullptr, 0),                                                   // DIMSOXD
  RF(306, R_RD, nullptr, 1),                                                   // DIMTFAC
  RF(314, R_RD, "dimstyle.dimgap", 0.09),
};
#undef RF
#undef RT

// Pairs a row array with its length, because the arrays differ in size and decay to plain
// pointers.
struct RecTable { const RecField* rows; int n; };
#define RN(a) { a, static_cast<int>(sizeof(a) / sizeof(a[0])) }
// Must keep the T_ order of kTabs, as both are indexed by the same number. The two empty entries
// are T_APPID and T_VX, which have no fields of their own described here.
const RecTable kRecs[T_COUNT] = {
  RN(kBlockRec), RN(kLayerRec), RN(kStyleRec), RN(kLtypeRec), RN(kViewRec),
  RN(kUcsRec), RN(kVportRec), { nullptr, 0 }, RN(kDimstyleRec), { nullptr, 0 },
};
#undef RN

}  // namespace

// The index is not checked, so tab must be from 0 to T_COUNT - 1. A table without rows answers
// null with a count of zero, which a counting loop passes over without touching the pointer.
const RecField* record_fields(int tab, int* count) {
  *count = kRecs[tab].n;
  return kRecs[tab].rows;
}

// Takes the model's table number, not a T_ number; kTabs[t].model converts one to the other.
const AdField* shared_table_field(int model_table, const char* member) {
  const AdTableDesc* desc = ad_table_desc(model_table);
  // Rows without a member reach this with a null name, and an unknown table has no description;
  // both count as not found.
  if (!desc || !member) return nullptr;
  for (int i = 0; i < desc->nfields; ++i)
    if (std::strcmp(desc->fields[i].member, member) == 0) return &desc->fields[i];
  return nullptr;
}

// ---------------------------------------------------------------- entity rows
namespace {

// One entity type before its names are looked up: the file's type number, the toolkit's, and the
// rows in the order the fields follow one another. Unlike table records these rows have no
// offsets, since optional fields make the positions vary.
struct Layout {
  int r12type;
  int adtype;
  std::vector<EntRow> rows;
};

// For the types that keep the extrusion under option bit 0x01. Others use another bit, such as
// 0x08 in a polyline or 0x100 in an insert, and spell out their own row.
const EntRow kExtru1 = { "extrusion", K_EXTRU, 0x01, false };

// Builds the rows for TEXT, ATTDEF and ATTRIB, which share most fields. ATTDEF alone has a prompt,
// and it stands before the tag, so the pushes below must stay in this order.
std::vector<EntRow> text_rows(bool attdef, bool attrib) {
  // ATTDEF and ATTRIB shift the options of TEXT up by one bit.
  const char* s = attdef || attrib ? "attrib" : "text";
  // Joins the prefix and the field name, so "height" becomes "text.height" or "attrib.height".
  auto m = [s](const char* f) {
    // A deque does not move its elements when it grows at the end. In a vector, growth would move
    // the strings and leave earlier c_str() pointers dangling.
    static std::deque<std::string> keep;  // the rows point into it for good
    keep.push_back(std::string(s) + "." + f);
    return keep.back().c_str();
  };
  const int sh = attdef || attrib ? 1 : 0;
  std::vector<EntRow> r = {
    { m("pt0"), K_2RD, 0, false }, { m("height"), K_RD, 0, false }, { m("text"), K_TS, 0, false },
  };
  if (attdef) r.push_back({ "attrib.prompt", K_TS, 0, false });
  if (attdef || attrib) {
    r.push_back({ "attrib.tag", K_TS, 0, false });
    r.push_back({ "attrib.attflag", K_RC, 0, false });
  }
  // Written with the bits TEXT uses; an opt of zero, as in the rows above, marks a field that is
  // present without any option bit.
  const EntRow opt[] = {
    { m("rotang"), K_RD, 0x01, false }, { m("widthfactor"), K_RD, 0x02, false },
    { m("oblique"), K_RD, 0x04, false }, { m("style"), K_IDX8, 0x08, false },
    { m("generationflag"), K_RC, 0x10, false }, { m("justh"), K_RC, 0x20, false },
    { m("pt1"), K_2RD, 0x40, false }, { "extrusion", K_EXTRU, 0x80, false },
    { m("justv"), K_RC, 0x100, false },
  };
  for (EntRow o : opt) {
    // For an attribute the rotation moves from 0x01 to 0x02 and the vertical justification from
    // 0x100 to 0x200, which leaves 0x01 without a row.
    o.opt = static_cast<uint16_t>(o.opt << sh);
    r.push_back(o);
  }
  return r;
}

// Lists every entity type with its rows. The order within a list is the order of the fields in the
// record, so a new row has to go exactly where its bytes stand, in most lists by ascending option
// bit.
std::vector<Layout> build_layouts() {
  std::vector<Layout> v;
  // Both line types share these rows and the members of the plain line; only the type numbers
  // differ.
  const std::vector<EntRow> line = {
    { "line.pt0", K_WPT, 0, false }, { "line.pt1", K_WPT, 0, false }, kExtru1 };
  v.push_back({ E_LINE, AD_ENT_LINE, line });
  v.push_back({ E_LINE3D, AD_ENT_LINE3D, line });
  v.push_back({ E_POINT, AD_ENT_POINT,
                { { "point.pt0", K_WPT, 0, false }, kExtru1, { "point.xangle", K_RD, 0x02, false } } });
  // The center is named twice: as a pair that is always there and, after the extrusion, as an
  // elevation under 0x02. Both rows resolve to the same shared field.
  v.push_back({ E_CIRCLE, AD_ENT_CIRCLE,
                { { "circle.pt0", K_2RD, 0, false }, { "circle.radius", K_RD, 0, false }, kExtru1,
                  { "circle.pt0", K_ELEV, 0x02, false } } });
  // As for the circle, with the two angles between the radius and the optional fields.
  v.push_back({ E_ARC, AD_ENT_ARC,
                { { "arc.pt0", K_2RD, 0, false }, { "arc.radius", K_RD, 0, false },
                  { "arc.stang", K_RD, 0, false }, { "arc.endang", K_RD, 0, false }, kExtru1,
                  { "arc.pt0", K_ELEV, 0x02, false } } });
  // The four corners are stored as pairs, and the single elevation row at the end names only the
  // first of them.
  const std::vector<EntRow> trace = {
    { "face.pt0", K_2RD, 0, false }, { "face.pt1", K_2RD, 0, false },
    { "face.pt2", K_2RD, 0, false }, { "face.pt3", K_2RD, 0, false }, kExtru1,
    { "face.pt0", K_ELEV, 0x02, false } };
  v.push_back({ E_SOLID, AD_ENT_SOLID, trace });
  v.push_back({ E_TRACE, AD_ENT_TRACE, trace });
  // Uses the same face members as SOLID and TRACE but gives each corner a K_WPT row, so it needs
  // no separate elevation and has no extrusion.
  v.push_back({ E_FACE3D, AD_ENT_FACE3D,
                { { "face.pt0", K_WPT, 0, false }, { "face.pt1", K_WPT, 0, false },
                  { "face.pt2", K_WPT, 0, false }, { "face.pt3", K_WPT, 0, false },
                  { "face.edgeflags", K_RS, 0x01, false } } });
  v.push_back({ E_TEXT, AD_ENT_TEXT, text_rows(false, false) });
  v.push_back({ E_ATTDEF, AD_ENT_ATTDEF, text_rows(true, false) });
  v.push_back({ E_ATTRIB, AD_ENT_ATTRIB, text_rows(false, true) });
  // The row under 0x02 has no member: it stands for a byte that is passed over, and dropping it
  // would misplace the width factor and the oblique angle whenever that bit is set.
  v.push_back({ E_SHAPE, AD_ENT_SHAPE,
                { { "shape.pt0", K_2RD, 0, false }, { "shape.size", K_RD, 0, false },
                  { "shape.name", K_NUMSTR, 0, false }, { "shape.rotang", K_RD, 0x01, false },
                  { nullptr, K_SKIPRC, 0x02, false }, { "shape.widthfactor", K_RD, 0x04, false },
                  { "shape.oblique", K_RD, 0x08, false } } });
  // Even the name is optional here, under 0x04, and it comes after the external reference path.
  v.push_back({ E_BLOCK, AD_ENT_BLOCK,
                { { "block.base", K_2RD, 0, false }, { "block.xrefpath", K_TS, 0x02, false },
                  { "block.name", K_TS, 0x04, false } } });
  // An empty list still matters, because the entry records which toolkit type the number stands
  // for.
  v.push_back({ E_ENDBLK, AD_ENT_ENDBLK, {} });
  v.push_back({ E_SEQEND, AD_ENT_SEQEND, {} });   // its head address is the writer's
  // The Z scale follows the rotation instead of the other two scales, in step with its bit 0x08.
  v.push_back({ E_INSERT, AD_ENT_INSERT,
                { { "insert.block", K_IDX16, 0, false }, { "insert.pt0", K_2RD, 0, false },
                  { "insert.xscale", K_RD, 0x01, false }, { "insert.yscale", K_RD, 0x02, false },
                  { "insert.rotang", K_RD, 0x04, false }, { "insert.zscale", K_RD, 0x08, false },
                  { "insert.numcols", K_RS, 0x10, false }, { "insert.numrows", K_RS, 0x20, false },
                  { "insert.colspacing", K_RD, 0x40, false },
                  { "insert.rowspacing", K_RD, 0x80, false },
                  { "extrusion", K_EXTRU, 0x100, false } } });
  // No row is unconditional, so a polyline with no option bits set has no bytes of its own from
  // this list.
  v.push_back({ E_POLYLINE, AD_ENT_POLYLINE,
                { { "pline.flags", K_RC, 0x01, false }, { "pline.startwidth", K_RD, 0x02, false },
                  { "pline.endwidth", K_RD, 0x04, false }, { "extrusion", K_EXTRU, 0x08, false },
                  { "pline.meshm", K_RS, 0x10, false }, { "pline.meshn", K_RS, 0x20, false },
                  { "pline.densitym", K_RS, 0x40, false }, { "pline.densityn", K_RS, 0x80, false },
                  { "pline.curvetype", K_RS, 0x100, false } } });
  // The one row with the reversed sense: the point is there unless 0x4000 is set. It comes first
  // although its bit is the highest, so bit order does not give field order here.
  v.push_back({ E_VERTEX, AD_ENT_VERTEX,
                { { "vertex.pt0", K_2RD, 0x4000, true }, { "vertex.startwidth", K_RD, 0x01, false },
                  { "vertex.endwidth", K_RD, 0x02, false }, { "vertex.bulge", K_RD, 0x04, false },
                  { "vertex.flags", K_RC, 0x08, false }, { "vertex.tangentdir", K_RD, 0x10, false },
                  { "vertex.face[0]", K_RS, 0x20, false }, { "vertex.face[1]", K_RS, 0x40, false },
                  { "vertex.face[2]", K_RS, 0x80, false }, { "vertex.face[3]", K_RS, 0x100, false } } });
  // Only the head that all dimensions share, using bits 0x01 to 0x04. The rest depends on the kind
  // and comes from dim_rows(), whose bits go on from 0x08.
  v.push_back({ E_DIMENSION, AD_ENT_DIMENSION,
                { { "dim.block", K_IDX16, 0, false }, { "dim.defpt", K_3RD, 0, false },
                  { "dim.textmidpt", K_2RD, 0, false }, { "dim.clonept", K_2RD, 0x01, false },
                  { "dim.dimtype", K_RC, 0x02, false }, { "dim.text", K_TS, 0x04, false } } });
  // All four fields are unconditional, so option bits play no part in this type's own data.
  v.push_back({ E_VIEWPORT, AD_ENT_VIEWPORT,
                { { "vport.center", K_3RD, 0, false }, { "vport.width", K_RD, 0, false },
                  { "vport.height", K_RD, 0, false }, { "vport.id", K_RS, 0, false } } });
  return v;
}

// The tail of a DIMENSION by kind (low three bits of its flags).
std::vector<EntRow> dim_rows(int kind) {
  // Each field keeps one bit whatever the kind, so the lists below differ only in which fields
  // they pick, and all of them follow ascending bits.
  const EntRow p13 = { "dim.defpt2", K_3RD, 0x08, false }, p14 = { "dim.defpt3", K_3RD, 0x10, false };
  const EntRow p15 = { "dim.defpt4", K_3RD, 0x20, false }, p16 = { "dim.arcdefpt", K_2RD, 0x40, false };
  const EntRow lead = { "dim.leaderlen", K_RD, 0x80, false };
  const EntRow rot = { "dim.dimrotang", K_RD, 0x100, false };
  const EntRow obl = { "dim.oblique", K_RD, 0x200, false };
  const EntRow trot = { "dim.textrot", K_RD, 0x400, false };
  const EntRow ext = { "extrusion", K_EXTRU, 0x4000, false };
  const EntRow style = { "dim.dimstyle", K_IDX16, 0x8000, false };
  switch (kind) {
    // The only kind with an oblique angle; the rotation is shared with kind 1 alone.
    case 0: return { p13, p14, rot, obl, trot, ext, style };
    case 1: return { p13, p14, rot, trot, style };
    // Both kinds use all four further points, the last of them a pair and not a triple.
    case 2: case 5: return { p13, p14, p15, p16, trot, style };
    // The leader length appears only here, and the points under 0x08 and 0x10 are not part of
    // these kinds.
    case 3: case 4: return { p15, lead, trot, ext, style };
    // Kinds without a list of their own still get the first two points, the text rotation and the
    // style.
    default: return { p13, p14, trot, style };
  }
}

// Compares whole member names, prefix included, so "circle.pt0" never matches "arc.pt0". The name
// must not be null; resolve() sees to that before it calls.
const AdField* find_row(const AdField* rows, int n, const char* member) {
  for (int i = 0; i < n; ++i)
    if (std::strcmp(rows[i].member, member) == 0) return &rows[i];
  return nullptr;
}

// Filled while tables() builds its static, so it means nothing until tables() has run once.
int g_unresolved = 0;  // rows naming a member the shared table lacks

// Turns member names into pointers to the shared field descriptions, so that reading and writing
// need no string comparison. The order of the rows is kept, and the names themselves are not
// carried over.
std::vector<Resolved> resolve(int adtype, const std::vector<EntRow>& rows) {
  std::vector<Resolved> out;
  const AdEntDesc* desc = ad_ent_desc(adtype);
  int nc = 0;
  const AdField* common = ad_common_fields(&nc);
  for (const EntRow& r : rows) {
    const AdField* f = nullptr;
    // The extrusion belongs to the fields common to all entities, so it is looked up there and not
    // under the entity's own type.
    if (r.kind == K_EXTRU) f = find_row(common, nc, "extrusion");
    else if (r.member && desc) f = find_row(desc->fields, desc->nfields, r.member);
    // A skipped byte rightly has no field and is kept with a null pointer, which users of the rows
    // must expect. Any other row without a field is counted and dropped; since rows have no
    // offsets, a dropped one would misplace every field after it.
    if (!f && r.kind != K_SKIPRC) {
      ++g_unresolved;
      continue;
    }
    out.push_back({ f, r.kind, r.opt, r.absent_when_set });
  }
  return out;
}

// Everything is indexed by type number, with slot 0 left for no type. A number that
// build_layouts() does not list keeps an empty row list and a toolkit type of zero.
struct Tables {
  std::vector<Resolved> rows[E_TYPE_MAX + 1];
  std::vector<Resolved> dim[kDimKinds];
  int adtype[E_TYPE_MAX + 1] = {};
  int r12type[AD_ENT_TYPE_COUNT] = {};   // the first release 12 type of each toolkit type
};

// Built once, on first use; asked for each entity written, so the fast path
// is only the guard of a local static.
const Tables& tables() {
  // The language runs this initializer once even if several threads arrive together, and the
  // result is constant afterwards, so references into it stay valid.
  static const Tables t = [] {
    Tables n;
    for (const Layout& l : build_layouts()) {
      n.rows[l.r12type] = resolve(l.adtype, l.rows);
      n.adtype[l.r12type] = l.adtype;
    }
    // The tails are resolved for every kind in advance, including those that take the default
    // list, so choosing one later is a plain index.
    for (int k = 0; k < kDimKinds; ++k) n.dim[k] = resolve(AD_ENT_DIMENSION, dim_rows(k));
    // Runs downwards so that the lowest number is stored last and wins when two release 12 types
    // share a toolkit type. The test keeps unlisted slots, and types too large for the array, from
    // being used as an index.
    for (int i = E_TYPE_MAX; i >= 1; --i)
      if (n.adtype[i] > 0 && n.adtype[i] < AD_ENT_TYPE_COUNT) n.r12type[n.adtype[i]] = i;
    return n;
  }();
  return t;
}

}  // namespace

// For a DIMENSION a negative dimkind gives the shared head and any other value the tail, so a
// whole dimension takes two calls. For other types dimkind is ignored.
const std::vector<Resolved>& entity_rows(int r12type, int dimkind) {
  const Tables& t = tables();
  // The remainder keeps a kind taken from file data inside the array.
  if (r12type == E_DIMENSION && dimkind >= 0) return t.dim[dimkind % kDimKinds];
  // Static because a reference to it is returned; a type number out of range gets this empty list
  // instead of an error.
  static const std::vector<Resolved> none;
  return r12type > 0 && r12type <= E_TYPE_MAX ? t.rows[r12type] : none;
}

// Answers 1 when every name in the layouts is known to the shared tables, otherwise 0 with the
// first reason in *why. On success *why is left untouched, so the caller must test the result
// first.
int check_layouts(const char** why) {
  // Forces the build, without which the count of unresolved rows would still be zero and the test
  // below would pass unearned.
  tables();
  if (g_unresolved) {
    *why = "entity row names no shared field";
    return 0;
  }
  // Table rows are checked by name here because, unlike entity rows, they are not resolved in
  // advance. T_APPID and T_VX have no rows, so the -1 model number of the latter is never looked
  // up.
  for (int t = 0; t < T_COUNT; ++t) {
    int n = 0;
    const RecField* rows = record_fields(t, &n);
    for (int i = 0; i < n; ++i)
      if (rows[i].member && !shared_table_field(kTabs[t].model, rows[i].member)) {
        *why = "table record row names no shared field";
        return 0;
      }
  }
  int n = 0;
  const HeaderVar* vars = header_vars(&n);
  // Most header rows have no name and are passed over; only a name that finds nothing is an error.
  for (int i = 0; i < n; ++i)
    if (vars[i].var && !shared_header_field(vars[i].var)) {
      *why = "header variable names no shared variable";
      return 0;
    }
  return 1;
}

// Zero means either a number out of range or one without a layout, so type bytes from a file can
// be passed in directly.
int ad_type_of(int r12type) {
  return r12type > 0 && r12type <= E_TYPE_MAX ? tables().adtype[r12type] : 0;
}

int r12_type_of(int adtype) {
  const Tables& t = tables();
  // A direct lookup for the usual types, and zero for one that release 12 does not have.
  if (adtype > 0 && adtype < AD_ENT_TYPE_COUNT) return t.r12type[adtype];
  for (int i = 1; i <= E_TYPE_MAX; ++i)
    if (t.adtype[i] == adtype) return i;
  return 0;
}

}  // namespace r12
