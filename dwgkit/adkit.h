// The DWG/DXF toolkit: drawings held in memory, read from and written to DXF
// (and DWG through the format registry), with an audit.
//
// Drawings are named by a 16-bit handle; entities, table entries and blocks by
// 8-byte handles. Callers pass their own zeroed buffers for one entity header,
// one entity's data and one table entry. Narrow strings are in the ANSI code
// page (Windows-1252) and are cut at AD_MAX_STR bytes.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int16_t AdDwg;       // drawing handle, 0 = none
typedef uint64_t AdHandle;   // entity / table entry handle, 0 = none
typedef uint32_t AdNumListId;  // number list of an entity, 0 = none

constexpr int AD_MAX_STR = 255;
constexpr int AD_STR = AD_MAX_STR + 1;
constexpr int AD_MAX_OPEN = 16;
constexpr size_t AD_AUDIT_LINE_MAX = 253;
// Sizes of the zeroed work buffers callers allocate for one entity header, one
// entity's data and one table entry; the records below fit in them.
constexpr size_t AD_ENT_HEADER_BUFFER = 104;
constexpr size_t AD_ENT_DATA_BUFFER = 1112;
constexpr size_t AD_TABLE_ENTRY_BUFFER = 1368;

// Entity types, numbered as the import's unknown-type list and report show them.
enum AdEntType : int16_t {
  AD_ENT_NONE = 0,
  AD_ENT_LINE = 1, AD_ENT_POINT = 2, AD_ENT_CIRCLE = 3, AD_ENT_SHAPE = 4,
  AD_ENT_ELLIPSE = 5, AD_ENT_SPLINE = 6, AD_ENT_TEXT = 7, AD_ENT_ARC = 8,
  AD_ENT_TRACE = 9, AD_ENT_REGION = 10, AD_ENT_SOLID = 11, AD_ENT_BLOCK = 12,
  AD_ENT_ENDBLK = 13, AD_ENT_INSERT = 14, AD_ENT_ATTDEF = 15, AD_ENT_ATTRIB = 16,
  AD_ENT_SEQEND = 17, AD_ENT_POLYLINE = 19, AD_ENT_VERTEX = 20,
  AD_ENT_LINE3D = 21, AD_ENT_FACE3D = 22, AD_ENT_DIMENSION = 23,
  AD_ENT_VIEWPORT = 24, AD_ENT_SOLID3D = 25, AD_ENT_RAY = 26, AD_ENT_XLINE = 27,
  AD_ENT_MTEXT = 28, AD_ENT_LEADER = 29, AD_ENT_TOLERANCE = 30,
  AD_ENT_MLINE = 31, AD_ENT_DICTIONARY = 32, AD_ENT_MLINESTYLE = 33,
  AD_ENT_CLASS = 34, AD_ENT_BODY = 35, AD_ENT_GROUP = 36, AD_ENT_ZOMBIE = 37,
  AD_ENT_XRECORD = 38,
  AD_ENT_TYPE_COUNT = 39
};

// Release codes, as the save call takes them; also the "first release" of a field.
enum AdVersion : int16_t {
  AD_VER_R10 = 2,  // AC1006
  AD_VER_R11 = 3,  // AC1009 written by release 11
  AD_VER_R12 = 4,  // AC1009
  AD_VER_R13 = 5,  // AC1012
  AD_VER_R14 = 6,  // AC1014 and later: read where the entities are the same
};

enum AdFileType : int16_t { AD_FILE_DWG = 0, AD_FILE_DXF = 1, AD_FILE_DXF_BINARY = 2 };

// Colour numbers of the entity header.
enum { AD_COLOR_BYBLOCK = 0, AD_COLOR_BYLAYER = 256 };

// ---------------------------------------------------------------- records

struct AdEntHeader {
  int16_t enttype;        // AdEntType
  int16_t color;          // 0 BYBLOCK, 1..255, 256 BYLAYER
  int16_t paperspace;     // group 67
  int16_t invisible;      // group 60
  AdHandle handle;        // own handle (0 on add: a new one is taken)
  AdHandle layer;         // LAYER entry
  AdHandle ltype;         // LTYPE entry (BYLAYER and BYBLOCK are entries too)
  double extrusion[3];    // group 210; (0,0,1) by default
  double thickness;       // group 39
  double ltscale;         // group 48
  int16_t extrusion_valid;  // caller's flag on add: 0 ignores extrusion[] and gives (0,0,1)
  int16_t pad_[3];
};

// Per-type data. Points are three doubles as stored (OCS for the OCS entities);
// angles in radians.
struct AdLine { double pt0[3], pt1[3]; };
struct AdPoint { double pt0[3]; double xangle; };
struct AdCircle { double pt0[3]; double radius; };
struct AdArc { double pt0[3]; double radius, stang, endang; };
struct AdShape { double pt0[3]; double size, rotang, widthfactor, oblique; char name[AD_STR]; };
struct AdEllipse { double pt0[3], majoraxis[3]; double ratio, startparam, endparam; };
struct AdSpline {
  int16_t flags, degree, nknots, nctrlpts, nfitpts, pad_;
  double knottol, ctrltol, fittol;
  double starttan[3], endtan[3];
  AdNumListId numlist;    // knots; control points (x, y, z[, weight]); fit points
};
struct AdText {
  double pt0[3], pt1[3];
  double height, rotang, widthfactor, oblique;
  int16_t generationflag, justh, justv, pad_;
  AdHandle style;
  char text[AD_STR];
};
struct AdAttrib {             // ATTRIB and ATTDEF
  double pt0[3], pt1[3];
  double height, rotang, widthfactor, oblique;
  int16_t generationflag, justh, justv, attflag, fieldlen, pad_;
  AdHandle style;
  char text[AD_STR];          // value (ATTRIB) or default value (ATTDEF)
  char tag[AD_STR];
  char prompt[AD_STR];        // ATTDEF only
};
struct AdFace { double pt0[3], pt1[3], pt2[3], pt3[3]; int16_t edgeflags; };  // SOLID, TRACE, 3DFACE
struct AdBlock { double base[3]; int16_t flags; char name[AD_STR]; char xrefpath[AD_STR]; };
struct AdInsert {
  AdHandle block;
  double pt0[3];
  double xscale, yscale, zscale, rotang;
  int16_t numcols, numrows, attribsfollow, pad_;
  double colspacing, rowspacing;
};
struct AdPolyline {
  double elev[3];             // (0, 0, elevation)
  double startwidth, endwidth;
  int16_t flags, meshm, meshn, densitym, densityn, curvetype, vertsfollow;
};
struct AdVertex {
  double pt0[3];
  double startwidth, endwidth, bulge, tangentdir;
  int16_t flags, face[4];
};
struct AdDimension {
  AdHandle block;             // the *D block, 0 when the dimension has none
  AdHandle dimstyle;
  double defpt[3], textmidpt[3], clonept[3], defpt2[3], defpt3[3], defpt4[3], arcdefpt[3];
  double leaderlen, dimrotang, oblique, textrot, horizdir;
  int16_t dimtype, pad_[3];
  char text[AD_STR];
};
struct AdViewport { double center[3]; double width, height; int16_t status, id; };
struct AdRay { double pt0[3], dir[3]; };    // RAY and XLINE
struct AdMtext {
  double pt0[3], xdir[3];
  double height, refwidth, rotang;
  int16_t attach, drawdir;
  AdHandle style;
  char text[AD_STR];
};
struct AdTolerance { double pt0[3], xdir[3]; AdHandle dimstyle; char text[AD_STR]; };

union AdEntData {
  AdLine line;          // LINE, LINE3D
  AdPoint point;
  AdCircle circle;
  AdArc arc;
  AdShape shape;
  AdEllipse ellipse;
  AdSpline spline;
  AdText text;
  AdAttrib attrib;      // ATTRIB, ATTDEF
  AdFace face;          // SOLID, TRACE, FACE3D
  AdBlock block;
  AdInsert insert;
  AdPolyline pline;
  AdVertex vertex;
  AdDimension dim;
  AdViewport vport;
  AdRay ray;            // RAY, XLINE
  AdMtext mtext;
  AdTolerance tol;
};

// Tables.
enum AdTable : int16_t {
  AD_TAB_LTYPE = 0, AD_TAB_LAYER, AD_TAB_STYLE, AD_TAB_VIEW, AD_TAB_UCS,
  AD_TAB_VPORT, AD_TAB_DIMSTYLE, AD_TAB_APPID, AD_TAB_BLOCK, AD_TAB_COUNT
};

constexpr int AD_LTYPE_MAX_ELEMENTS = 12;

struct AdLtypeEntry {
  char name[AD_STR];
  char descr[AD_STR];
  int16_t flags, alignment, numdashes, pad_;
  double patternlength;
  double dashlength[AD_LTYPE_MAX_ELEMENTS];
};
struct AdLayerEntry {
  char name[AD_STR];
  int16_t color;          // negative when the layer is off
  int16_t flags;          // group 70: 1 frozen, 4 locked
  AdHandle ltype;
};
struct AdStyleEntry {
  char name[AD_STR];
  char font[AD_STR];
  char bigfont[AD_STR];
  int16_t flags, generation;
  double height, widthfactor, oblique, lastheight;
};
struct AdViewEntry {
  char name[AD_STR];
  int16_t flags, viewmode;
  double center[3], dir[3], target[3];
  double height, width, lenslength, frontclip, backclip, twist;
};
struct AdUcsEntry { char name[AD_STR]; int16_t flags; double origin[3], xdir[3], ydir[3]; };
struct AdVportEntry {
  char name[AD_STR];
  int16_t flags, pad_[3];
  double lowerleft[3], upperright[3], center[3], snapbase[3], snapspacing[3], gridspacing[3];
  double dir[3], target[3];
  double height, aspect, lenslength, frontclip, backclip, snaprot, twist;
};
struct AdDimstyleEntry {
  char name[AD_STR];
  int16_t flags, dimtad, dimdec, pad_;
  double dimscale, dimasz, dimexo, dimexe, dimtxt, dimcen, dimgap;
};
struct AdAppidEntry { char name[AD_STR]; int16_t flags; };
struct AdBlockEntry {
  char name[AD_STR];
  int16_t flags;          // group 70: bit 0 anonymous, 4 external reference
  int16_t flag2;          // non-zero: external reference, xref-dependent or erased
  double base[3];
  char xrefpath[AD_STR];
  AdHandle blockent;      // its BLOCK entity
};

struct AdTableEntry {
  unsigned char purged;   // leading flag byte: non-zero for an entry that is gone
  unsigned char pad_[7];
  AdHandle handle;
  union {
    AdLtypeEntry ltype;
    AdLayerEntry layer;
    AdStyleEntry style;
    AdViewEntry view;
    AdUcsEntry ucs;
    AdVportEntry vport;
    AdDimstyleEntry dimstyle;
    AdAppidEntry appid;
    AdBlockEntry block;
  };
};

// Header variables (the ones the toolkit models; others are kept raw).
struct AdHeader {
  char acadver[AD_STR];   // $ACADVER as found, e.g. "AC1009"
  char dwgcodepage[AD_STR];
  double insbase[3], extmin[3], extmax[3], limmin[3], limmax[3];
  double elevation, ltscale, textsize, dimscale, dimasz, dimtxt;
  double tdcreate, tdupdate;  // Julian dates
  int16_t lunits, luprec, aunits, auprec, orthomode, regenmode, fillmode;
  int16_t attmode, tilemode, maxactvp, pdmode, handling, measurement, pad_;
  AdHandle handseed;
  char clayer[AD_STR], celtype[AD_STR], textstyle[AD_STR], dimstyle[AD_STR];
  char menu[AD_STR];
};

// ---------------------------------------------------------------- operations
// Results: non-zero success / true, 0 failure, unless said otherwise.

struct AdOpenTable { void* slot[AD_MAX_OPEN]; };

// Starts the toolkit: reads the data file (narrow path of "adinit.dat").
// The four sizes are accepted for compatibility (buffer sizes of the old kits).
int16_t ad_initialize(int16_t maxdwgs, long bufsize1, long bufsize2, long bufsize3,
                      long bufsize4, AdOpenTable* table, const char* initfile, int16_t flags);
int16_t ad_setup_entities();  // made once after initialising
int16_t ad_setup_tables();
void ad_shutdown();           // closes every drawing; ad_initialize may follow
const char* ad_error_text();  // last error, never null

AdDwg ad_open(const char* path, int16_t mode);
AdDwg ad_create();
int16_t ad_close(AdDwg dwg);
// Saves as DWG (AD_FILE_DWG) or DXF. precision: decimal places of DXF reals, as
// AutoCAD's DXF output counts them (out of 1..17: the shortest text that reads
// back exactly). handles: write entity handles (always for R13).
// Entities the target has no room for (SPLINE, ELLIPSE or MTEXT in release 12,
// REGION or 3DSOLID in DXF, ...) are left out and the save still succeeds:
// ad_save_left_out counts them per type, and the next audit gives one line
// per type left out.
int16_t ad_save(AdDwg dwg, const char* path, int16_t filetype, int16_t version,
                int16_t reserved, int16_t precision, int16_t handles, int16_t reserved2);
// Entities of the type (AdEntType) the last save of the drawing left out; 0
// after a failed save.
int32_t ad_save_left_out(AdDwg dwg, int16_t type);

typedef int16_t (*AdAuditLineFn)(const char* line);
// Audits the drawing: one callback per finding, in a fixed order. repair != 0
// mends what is reported. Answers the number of findings, or -1 on failure.
int32_t ad_audit(AdDwg dwg, int16_t repair, int16_t report, AdAuditLineFn fn);

int16_t ad_read_header(AdDwg dwg, AdHeader* hdr);
int16_t ad_write_header(AdDwg dwg, const AdHeader* hdr);
// Julian date to day, month, year; 0 gives 1, 1, 1990.
void ad_date(double julian, int16_t* day, int16_t* month, int16_t* year);

// Tables: rewind, count, next entry (0 after the last), entry by handle or name.
int16_t ad_table_rewind(AdDwg dwg, AdTable table);
int32_t ad_table_count(AdDwg dwg, AdTable table);
int16_t ad_table_next(AdDwg dwg, AdTable table, AdTableEntry* entry);
int16_t ad_table_get(AdDwg dwg, AdTable table, AdHandle handle, AdTableEntry* entry);
int16_t ad_table_find(AdDwg dwg, AdTable table, const char* name, AdTableEntry* entry);
void ad_table_clear_entry(AdTableEntry* entry);
// Adds the entry (entry->handle 0: a new one is taken and written back).
// Refuses an empty or duplicate name.
int16_t ad_table_add(AdDwg dwg, AdTable table, AdTableEntry* entry);
// Adds a block header and its entity list (BLOCK and ENDBLK are the caller's).
int16_t ad_add_block(AdDwg dwg, AdTableEntry* entry);

AdHandle ad_model_space(AdDwg dwg);
AdHandle ad_paper_space(AdDwg dwg);
AdHandle ad_ltype_bylayer(AdDwg dwg);
AdHandle ad_ltype_byblock(AdDwg dwg);

struct AdList;  // an entity list with its read cursor, owned by the drawing
AdList* ad_block_list(AdDwg dwg, AdHandle block);
int16_t ad_entity_count(AdDwg dwg, AdHandle block);    // saturates at 32767
int32_t ad_entity_count32(AdDwg dwg, AdHandle block);
int16_t ad_start_list(AdList* list);
int16_t ad_next_entity(AdList* list, AdEntHeader* hdr, AdEntData* data);
int16_t ad_entity_by_handle(AdDwg dwg, AdList* list, AdHandle h, AdEntHeader* hdr,
                            AdEntData* data);

// Writing entities: init sets the type's defaults (layer "0", BYLAYER, colour
// 256); add appends to the list (hdr->handle 0: a new handle is taken).
int16_t ad_init_entity(AdDwg dwg, int16_t type, AdEntHeader* hdr, AdEntData* data);
// The same for the type already set in hdr->enttype, for an entity of the list.
int16_t ad_init_entity(AdDwg dwg, AdList* list, AdEntHeader* hdr, AdEntData* data);
int16_t ad_add_entity(AdDwg dwg, AdList* list, AdEntHeader* hdr, const AdEntData* data);
int16_t ad_new_handle(AdDwg dwg, AdHandle* out);

// Number lists (SPLINE data).
AdNumListId ad_numlist_create(AdDwg dwg);
int16_t ad_numlist_append_double(AdDwg dwg, AdNumListId id, double v);
int16_t ad_numlist_append_point(AdDwg dwg, AdNumListId id, const double p[3]);
int16_t ad_numlist_open(AdDwg dwg, AdNumListId id);   // rewinds the read cursor
int16_t ad_numlist_next_double(AdDwg dwg, AdNumListId id, double* v);
int16_t ad_numlist_next_point(AdDwg dwg, AdNumListId id, double p[3]);
int16_t ad_numlist_close(AdDwg dwg, AdNumListId id);
int32_t ad_numlist_size(AdDwg dwg, AdNumListId id);

// Copies src into a fixed field of AD_STR bytes, cut at AD_MAX_STR bytes.
void ad_strcpy(char* dst, const char* src);

// The records are the toolkit's own (callers allocate them), so only their
// handle fields are fixed: 8-byte handles at the same offsets on 32 and 64 bits.
static_assert(sizeof(AdHandle) == 8, "entity handles are 8 bytes");
static_assert(sizeof(AdDwg) == 2, "drawing handles are 16-bit");
static_assert(offsetof(AdEntHeader, handle) == 8 && offsetof(AdEntHeader, layer) == 16 &&
                  offsetof(AdEntHeader, ltype) == 24 && offsetof(AdEntHeader, extrusion) == 32 &&
                  sizeof(AdEntHeader) == 80,
              "entity header layout");
static_assert(offsetof(AdTableEntry, handle) == 8 && offsetof(AdTableEntry, ltype) == 16,
              "table entry layout");
static_assert(sizeof(AdEntHeader) <= AD_ENT_HEADER_BUFFER && sizeof(AdEntData) <= AD_ENT_DATA_BUFFER &&
                  sizeof(AdTableEntry) <= AD_TABLE_ENTRY_BUFFER,
              "the records fit the callers' work buffers");
