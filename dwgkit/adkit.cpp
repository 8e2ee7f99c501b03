// The toolkit's public operations over the in-memory drawing.
#include "dwgkit/adkit.h"
#include "dwgkit/ad_formats.h"
#include "dwgkit/addrawing.h"
#include "dwgkit/adfields.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace adk {

namespace {

// State shared by the whole process. Drawing number i + 1 lives in open[i], which owns it; table
// is the caller's array and mirrors the same drawings as plain pointers, so both must change
// together.
struct Kit {
  bool ready = false;
  AdOpenTable* table = nullptr;
  std::unique_ptr<Drawing> tmpl;
  std::unique_ptr<Drawing> open[AD_MAX_OPEN];
  int16_t maxopen = AD_MAX_OPEN;
  // Text of the last failure. Apart from ad_initialize, a call that succeeds leaves it alone, so
  // it means something only right after a call that failed with a message.
  char error[512] = "";
};

// Built on first use, so set_error and ad_error_text work before ad_initialize has run.
Kit& kit() {
  static Kit k;
  return k;
}

constexpr long kMaxFileBytes = 0x7FFFFFFFL;  // largest drawing read into memory

// Measures the file by seeking to its end, then reads it whole. An empty file counts as read and
// gives an empty vector. After a failed read, out may already be resized and must not be used.
bool read_file(const char* path, std::vector<unsigned char>& out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  long n = ok ? std::ftell(f) : -1;
  ok = ok && n >= 0 && n <= kMaxFileBytes && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    out.resize(static_cast<size_t>(n));
    ok = n == 0 || std::fread(out.data(), 1, out.size(), f) == out.size();
  }
  std::fclose(f);
  return ok;
}

// The callers build paths with '\\' separators (the plug-in directory, a
// backslash, "adinit.dat"): here they are '/'.
std::string native_path(const char* path) {
  std::string p(path ? path : "");
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

// Gives a new drawing the template's header and tables. The block table is left out because
// new_drawing adds the two space blocks itself. next_handle has to come along: the copied entries
// keep their handles, and counting afresh could hand those out again.
void copy_tables(Drawing& d, const Drawing& t) {
  d.header = t.header;
  for (int i = 0; i < AD_TAB_COUNT; ++i)
    if (i != AD_TAB_BLOCK) d.tables[i] = t.tables[i];
  d.special_ltype[0] = t.special_ltype[0];
  d.special_ltype[1] = t.special_ltype[1];
  d.bylayer = t.bylayer;
  d.byblock = t.byblock;
  d.next_handle = t.next_handle;
}

// Why a file that no reader takes is refused: the release its DWG version
// string names, or empty when it starts with no version string.
std::string refused_release(const unsigned char* p, size_t n) {
  // Codes are compared as prefixes of the file, each with its own length, since some have five
  // characters and some six. No code is a prefix of another, so the order of rows does not matter.
  static const struct { const char* code; const char* release; } kReleases[] = {
    {"MC0.0", "1.1"}, {"AC1.2", "1.2"}, {"AC1.3", "1.3"}, {"AC1.40", "1.4"}, {"AC1.50", "2.0"},
    {"AC2.10", "2.10"}, {"AC2.21", "2.21"}, {"AC2.22", "2.22"}, {"AC1001", "2.4"},
    {"AC1002", "2.5"}, {"AC1003", "2.6"}, {"AC1004", "9"}, {"AC1005", "9"}, {"AC1013", "14"},
    {"AC1014", "14"}, {"AC1500", "2000"}, {"AC1015", "2000"}, {"AC1018", "2004"},
    {"AC1021", "2007"}, {"AC1024", "2010"}, {"AC1027", "2013"}, {"AC1032", "2018"},
  };
  for (const auto& r : kReleases) {
    const size_t len = std::strlen(r.code);
    if (n >= len && std::memcmp(p, r.code, len) == 0)
      return std::string("release ") + r.release + " (" + r.code + ")";
  }
  // A code of the same form that the table does not know.
  constexpr size_t kCodeLen = 6;
  // Three digits must follow "AC1": "AC1099" is reported as "release code AC1099", while "AC1.99"
  // fails on the dot and gives the empty string.
  if (n >= kCodeLen && std::memcmp(p, "AC1", 3) == 0 &&
      std::all_of(p + 3, p + kCodeLen, [](unsigned char c) { return c >= '0' && c <= '9'; }))
    return "release code " + std::string(reinterpret_cast<const char*>(p), kCodeLen);
  return std::string();
}

// The entry is all zero but for its name, so its handle is 0 until new_drawing puts in the
// template's.
AdTableEntry space_entry(const char* name) {
  AdTableEntry e;
  std::memset(&e, 0, sizeof e);
  ad_strcpy(e.block.name, name);
  return e;
}

}  // namespace

// Text past 511 characters is cut off. No argument may point into the stored error text, because
// vsnprintf would then read the buffer it is writing.
void set_error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(kit().error, sizeof kit().error, fmt, ap);
  va_end(ap);
}

bool toolkit_ready() { return kit().ready; }

// The gate most public calls pass through: it turns a drawing number, counted from 1, into its
// drawing. Null comes back before ad_initialize, for a number out of range and for a closed slot.
// It sets no message, so callers that want one set their own.
Drawing* drawing(AdDwg dwg) {
  if (!kit().ready || dwg < 1 || dwg > AD_MAX_OPEN) return nullptr;
  return kit().open[dwg - 1].get();
}

// Takes the lowest free slot, so the number of a closed drawing is given out again. When every
// slot up to maxopen is taken, the drawing is destroyed on return and the answer is 0.
AdDwg register_drawing(std::unique_ptr<Drawing> d) {
  Kit& k = kit();
  for (int i = 0; i < k.maxopen; ++i)
    if (!k.open[i]) {
      // Must come before the move, after which d.get() is null.
      if (k.table) k.table->slot[i] = d.get();
      k.open[i] = std::move(d);
      return static_cast<AdDwg>(i + 1);
    }
  set_error("too many open drawings");
  return 0;
}

const Drawing* template_drawing() { return kit().tmpl.get(); }

// Builds a drawing in one of two ways. With a template it starts with that drawing's header and
// tables; without one it is a blank for a reader to fill, with each header variable at its field
// table default. Both ways end with a model space and a paper space block, whose indices later
// calls use unchecked.
std::unique_ptr<Drawing> new_drawing(const Drawing* tmpl) {
  auto d = std::make_unique<Drawing>();
  if (tmpl) {
    copy_tables(*d, *tmpl);
  } else {
    d->reading = true;  // a reader fills it; handles come at the end
    int n = 0;
    const AdHeaderVar* vars = ad_header_vars(&n);
    for (int i = 0; i < n; ++i) ad_field_set_default(&d->header, vars[i].field);
  }
  AdTableEntry ms = space_entry("*MODEL_SPACE"), ps = space_entry("*PAPER_SPACE");
  // The block table was not copied, but the spaces still take over the handles they have in the
  // template. Without a template these handles stay 0 here.
  if (tmpl && tmpl->model_space != kNone) ms.handle = tmpl->tables[AD_TAB_BLOCK][tmpl->model_space].handle;
  if (tmpl && tmpl->paper_space != kNone) ps.handle = tmpl->tables[AD_TAB_BLOCK][tmpl->paper_space].handle;
  tables_changed(*d);
  d->model_space = add_block(*d, ms);
  d->paper_space = add_block(*d, ps);
  if (!tmpl) {
    // Only the blank drawing needs these names; with a template, copy_tables has already brought
    // both entries.
    ad_strcpy(d->special_ltype[0].ltype.name, "BYLAYER");
    ad_strcpy(d->special_ltype[1].ltype.name, "BYBLOCK");
  }
  return d;
}

// Repeats the data of a BLOCK entity in its block table entry, so the table shows the same flags,
// base point and path. h is the handle of that entity, not of the block. An index past the table
// is ignored.
void sync_block_entry(Drawing& d, uint32_t block, const AdEntData& b, AdHandle h) {
  if (block >= d.tables[AD_TAB_BLOCK].size()) return;
  AdBlockEntry& e = d.tables[AD_TAB_BLOCK][block].block;
  e.flags = b.block.flags;
  std::memcpy(e.base, b.block.base, sizeof e.base);
  ad_strcpy(e.xrefpath, b.block.xrefpath);
  e.blockent = h;
}

}  // namespace adk

using namespace adk;

// Cuts the text to AD_MAX_STR characters and always ends it, so dst needs room for AD_MAX_STR + 1
// bytes. A null src gives an empty string. The two buffers must not overlap.
void ad_strcpy(char* dst, const char* src) {
  size_t n = src ? strnlen(src, AD_MAX_STR) : 0;
  if (n) std::memcpy(dst, src, n);
  dst[n] = '\0';
}

const char* ad_error_text() { return kit().error; }

// The field tables are checked first because the DXF reader walks them. The template goes into the
// kit only once it has been read and checked, so a failed call leaves the toolkit not ready and
// can be repeated. Once ready, further calls answer 1 and ignore their arguments until
// ad_shutdown.
int16_t ad_initialize(int16_t maxdwgs, long, long, long, long, AdOpenTable* table,
                      const char* initfile, int16_t) {
  Kit& k = kit();
  if (k.ready) return 1;
  const char* why = nullptr;
  if (!ad_check_field_tables(&why)) {
    set_error("field tables: %s", why);
    return 0;
  }
  std::vector<unsigned char> data;
  if (!initfile || !read_file(native_path(initfile).c_str(), data)) {
    set_error("cannot read the data file \"%s\"", initfile ? initfile : "");
    return 0;
  }
  auto t = new_drawing(nullptr);
  std::string err;
  // Parsing alone is not enough: layer "0" must exist and CONTINUOUS must be the first linetype,
  // at index 0. When only one of these two tests fails, err may have nothing to add to the
  // message.
  if (!dxf_read(*t, data.data(), data.size(), &err) ||
      find_table_name(*t, AD_TAB_LAYER, "0") < 0 ||
      find_table_name(*t, AD_TAB_LTYPE, "CONTINUOUS") != 0) {
    set_error("the data file \"%s\" is not valid %s", initfile, err.c_str());
    return 0;
  }
  k.tmpl = std::move(t);
  k.table = table;
  if (table) std::memset(table, 0, sizeof *table);
  // A limit of 5 is kept as 5 if AD_MAX_OPEN is larger; 0, a negative number or anything from
  // AD_MAX_OPEN up gives AD_MAX_OPEN.
  k.maxopen = maxdwgs > 0 && maxdwgs < AD_MAX_OPEN ? maxdwgs : AD_MAX_OPEN;
  k.ready = true;
  k.error[0] = '\0';
  return 1;
}

// Nothing is left to set up after ad_initialize, so this call and the next only tell whether it
// has succeeded.
int16_t ad_setup_entities() { return kit().ready ? 1 : 0; }
int16_t ad_setup_tables() { return kit().ready ? 1 : 0; }

// Destroys the open drawings without saving them; their numbers and the AdList pointers taken from
// them end here. The caller's table is cleared too, so it must still exist at this point.
void ad_shutdown() {
  Kit& k = kit();
  for (auto& d : k.open) d.reset();
  if (k.table) std::memset(k.table, 0, sizeof *k.table);
  k.table = nullptr;
  k.tmpl.reset();
  k.ready = false;
}

// Reads only the head of the file, offers it to each format's probe in turn and lets the first
// that accepts do the reading. If that reader fails, no other format is tried. The file is closed
// here on every path, so a reader must not close it.
AdDwg ad_open(const char* path, int16_t) {
  if (!toolkit_ready()) {
    set_error("the toolkit is not initialised");
    return 0;
  }
  FILE* f = path ? std::fopen(native_path(path).c_str(), "rb") : nullptr;
  bool ok = f && std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  ok = ok && size >= 0 && size <= kMaxFileBytes && std::fseek(f, 0, SEEK_SET) == 0;
  const size_t n = ok ? static_cast<size_t>(size) : 0;
  std::vector<unsigned char> data(std::min(n, kAdProbeBytes));
  // An empty file passes, as 0 bytes were asked for and 0 read; it is left to the probes to refuse
  // it.
  ok = ok && std::fread(data.data(), 1, data.size(), f) == data.size();
  if (!ok) {
    if (f) std::fclose(f);
    set_error("cannot read \"%s\"", path ? path : "");
    return 0;
  }
  int count = 0;
  const AdFormat* fmt = ad_formats(&count);
  for (int i = 0; i < count; ++i) {
    if (!fmt[i].probe || !fmt[i].probe(data.data(), data.size())) continue;
    auto d = new_drawing(nullptr);
    std::string err;
    bool read = false;
    if (fmt[i].read_file) {
      // The reader gets f standing just after the probed bytes, not at the start, along with the
      // full file size.
      read = fmt[i].read_file(*d, f, n, &err);
    } else {
      // Readers without a file reader get the whole file in memory.
      data.resize(n);
      // The resize kept the probed bytes, so only the rest is read, behind them. For a file that
      // fitted in the probe buffer, head equals n and the read of 0 bytes matches.
      const size_t head = std::min(n, kAdProbeBytes);
      if (std::fread(data.data() + head, 1, n - head, f) != n - head) {
        std::fclose(f);
        set_error("cannot read \"%s\"", path);
        return 0;
      }
      read = fmt[i].read(*d, data.data(), data.size(), &err);
    }
    std::fclose(f);
    if (!read) {
      set_error("%s: %s", path, err.c_str());
      return 0;
    }
    // Swapping with an empty vector gives the memory back at once, where clear() would keep the
    // capacity.
    std::vector<unsigned char>().swap(data);
    // A free slot is looked for only now, so a full table makes the call fail after the whole file
    // has been read.
    return register_drawing(std::move(d));
  }
  std::fclose(f);
  const std::string release = refused_release(data.data(), data.size());
  if (!release.empty())
    set_error("\"%s\": %s drawings are not read", path, release.c_str());
  else
    set_error("\"%s\" is not a drawing the toolkit reads", path);
  return 0;
}

// The new drawing has copies of the template's tables, so changing them does not touch the
// template.
AdDwg ad_create() {
  if (!toolkit_ready()) {
    set_error("the toolkit is not initialised");
    return 0;
  }
  return register_drawing(new_drawing(template_drawing()));
}

// Unsaved changes are lost, and lists obtained from this drawing must not be used afterwards. The
// caller's table is cleared with the slot, or it would keep a dangling pointer.
int16_t ad_close(AdDwg dwg) {
  if (!drawing(dwg)) return 0;
  kit().open[dwg - 1].reset();
  if (kit().table) kit().table->slot[dwg - 1] = nullptr;
  return 1;
}

// The first format that has this file type and says it writes this version does the work. The
// left-out counts are cleared before writing and again after a failure, so after an attempted
// write they describe that write only. When no format fits, they are not touched.
int16_t ad_save(AdDwg dwg, const char* path, int16_t filetype, int16_t version, int16_t,
                int16_t precision, int16_t handles, int16_t) {
  Drawing* d = drawing(dwg);
  if (!d || !path) {
    set_error("no such drawing");
    return 0;
  }
  constexpr int kMaxDigits = 17;  // out of range: the shortest text that reads back exactly
  // A precision of 8 is passed on as 8; 0 or 20 becomes 0, which asks for the shortest exact text.
  AdSaveOptions o{version, precision >= 1 && precision <= kMaxDigits ? precision : 0, handles != 0};
  int n = 0;
  const AdFormat* f = ad_formats(&n);
  for (int i = 0; i < n; ++i) {
    if (f[i].filetype != filetype || !f[i].writes || !f[i].writes(version)) continue;
    std::string err;
    clear_left_out(*d);
    if (!f[i].write(*d, native_path(path).c_str(), o, &err)) {
      clear_left_out(*d);
      set_error("%s: %s", path, err.c_str());
      return 0;
    }
    // What the target has no room for: one audit line per type.
    const char* kind = filetype == AD_FILE_DWG ? "DWG" : filetype == AD_FILE_DXF ? "DXF" : "binary DXF";
    const char* release = version == AD_VER_R11 ? "11" : version == AD_VER_R12 ? "12" : "13";
    note_left_out(*d, (std::string(kind) + " release " + release).c_str());
    return 1;
  }
  set_error("writing release code %d of file type %d is not available", version, filetype);
  return 0;
}

// Counts come from the last save. An answer of 0 can also mean a bad drawing number or type.
int32_t ad_save_left_out(AdDwg dwg, int16_t type) {
  Drawing* d = drawing(dwg);
  return d && type > 0 && type < AD_ENT_TYPE_COUNT ? d->left_out[type] : 0;
}

// The answer 0 has two meanings: with a bad number or null hdr nothing is written, but for a
// drawing without a header hdr is still filled.
int16_t ad_read_header(AdDwg dwg, AdHeader* hdr) {
  Drawing* d = drawing(dwg);
  if (!d || !hdr) return 0;
  *hdr = d->header;  // the defaults of every variable when the file had no header
  if (!d->has_header) set_error("the drawing has no header");
  return d->has_header ? 1 : 0;
}

int16_t ad_write_header(AdDwg dwg, const AdHeader* hdr) {
  Drawing* d = drawing(dwg);
  if (!d || !hdr) return 0;
  AdHandle seed = d->header.handseed;
  d->header = *hdr;
  // The seed only moves forward: a stale header cannot make handles collide.
  if (d->header.handseed < seed) d->header.handseed = seed;
  // The seed is one past the last handle used, so a seed of 0x50 notes 0x4F. The test keeps a seed
  // of 0 from going below zero.
  note_handle(*d, d->header.handseed > 0 ? d->header.handseed - 1 : 0);
  return 1;
}

// Julian day number to the Gregorian calendar (Fliegel and Van Flandern).
void ad_date(double julian, int16_t* day, int16_t* month, int16_t* year) {
  constexpr double kFirstDay = 1.0, kLastDay = 5373484.0;  // 4713 BC .. 9999 AD
  // Written as a negated range test so that a NaN, which fails every comparison, also ends up with
  // the fallback date.
  if (!(julian >= kFirstDay && julian <= kLastDay)) {
    *day = 1;
    *month = 1;
    *year = 1990;
    return;
  }
  // A Julian day begins at noon: the civil day is that of julian + 0.5.
  long l = static_cast<long>(std::floor(julian + 0.5)) + 68569;
  // Integer division matters throughout. n counts centuries, 146097 / 4 days each, and l becomes
  // the days left. For 2451545.0, l starts at 2520114, n is 68 and l drops to 36465.
  long n = 4 * l / 146097;
  l -= (146097 * n + 3) / 4;
  // i is the year within the century, and l becomes the day within a year that starts in March.
  // The example gives i = 99 and l = 337.
  long i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  // j is the month counted from March as 1, at about 2447 / 80 days a month. Here j = 11 and the
  // day is 337 - 336 = 1.
  long j = 80 * l / 2447;
  *day = static_cast<int16_t>(l - 2447 * j / 80);
  // l is 1 for January and February, which belong to the next calendar year, and 0 otherwise. With
  // j = 11 the month is 11 + 2 - 12 = 1 and the year 1900 + 99 + 1 = 2000.
  l = j / 11;
  *month = static_cast<int16_t>(j + 2 - 12 * l);
  *year = static_cast<int16_t>(100 * (n - 49) + i + l);
}

// ---------------------------------------------------------------- tables

namespace {

// Copies an entry for the caller, so changes to the copy do not reach the drawing.
void fill_out(const Drawing&, int table, const AdTableEntry& src, AdTableEntry* out) {
  *out = src;
  if (table == AD_TAB_BLOCK) {
    constexpr int16_t kXrefBits = 4 | 8 | 16;  // external reference, overlay, dependent
    // flag2 is worked out on each read, whatever the stored entry holds: 1 for a block tied to an
    // external reference, plus 2 for a purged one. Flags of 4 on a purged block give 3.
    out->block.flag2 = static_cast<int16_t>(((src.block.flags & kXrefBits) ? 1 : 0) |
                                            (src.purged ? 2 : 0));
  }
}

}  // namespace

// Each drawing has one cursor per table, so two walks over the same table disturb each other.
int16_t ad_table_rewind(AdDwg dwg, AdTable table) {
  Drawing* d = drawing(dwg);
  if (!d || table < 0 || table >= AD_TAB_COUNT) return 0;
  d->cursor[table] = 0;
  return 1;
}

int32_t ad_table_count(AdDwg dwg, AdTable table) {
  Drawing* d = drawing(dwg);
  if (!d || table < 0 || table >= AD_TAB_COUNT) return 0;
  return static_cast<int32_t>(d->tables[table].size());
}

// At the end it answers 0, leaves entry alone and keeps doing so until ad_table_rewind.
int16_t ad_table_next(AdDwg dwg, AdTable table, AdTableEntry* entry) {
  Drawing* d = drawing(dwg);
  if (!d || !entry || table < 0 || table >= AD_TAB_COUNT) return 0;
  if (d->cursor[table] >= d->tables[table].size()) return 0;
  fill_out(*d, table, d->tables[table][d->cursor[table]++], entry);
  return 1;
}

// BYLAYER and BYBLOCK are kept outside the linetype table: ad_table_next and ad_table_count pass
// them over, while this call and ad_table_find look there first. Handle 0 is refused early, or it
// would match a special entry that has no handle yet.
int16_t ad_table_get(AdDwg dwg, AdTable table, AdHandle h, AdTableEntry* entry) {
  Drawing* d = drawing(dwg);
  if (!d || !entry || h == 0) return 0;
  if (table == AD_TAB_LTYPE)
    for (const AdTableEntry& s : d->special_ltype)
      if (s.handle == h) {
        *entry = s;
        return 1;
      }
  int32_t i = find_table_handle(*d, table, h);
  if (i < 0) return 0;
  fill_out(*d, table, d->tables[table][i], entry);
  return 1;
}

int16_t ad_table_find(AdDwg dwg, AdTable table, const char* name, AdTableEntry* entry) {
  Drawing* d = drawing(dwg);
  if (!d || !entry || !name) return 0;
  if (table == AD_TAB_LTYPE)
    for (const AdTableEntry& s : d->special_ltype)
      if (s.handle && iequal(s.ltype.name, name)) {
        *entry = s;
        return 1;
      }
  // Reached for a special linetype as well when its handle is still 0, since the loop above skips
  // it.
  int32_t i = find_table_name(*d, table, name);
  if (i < 0) return 0;
  fill_out(*d, table, d->tables[table][i], entry);
  return 1;
}

void ad_table_clear_entry(AdTableEntry* entry) {
  if (entry) std::memset(entry, 0, sizeof *entry);
}

// Blocks go to ad_add_block, which adds them through add_block instead of add_table_entry. A
// handle given by the caller must be unused in the whole drawing; 0 skips that test.
int16_t ad_table_add(AdDwg dwg, AdTable table, AdTableEntry* entry) {
  Drawing* d = drawing(dwg);
  if (!d || !entry) return 0;
  if (table == AD_TAB_BLOCK) return ad_add_block(dwg, entry);
  if (table == AD_TAB_LTYPE &&
      (iequal(entry->ltype.name, "BYLAYER") || iequal(entry->ltype.name, "BYBLOCK"))) {
    set_error("BYLAYER and BYBLOCK are always there");
    return 0;
  }
  if (entry->handle && handle_in_use(*d, entry->handle)) {
    set_error("handle %s is in use", handle_hex(entry->handle).c_str());
    return 0;
  }
  if (add_table_entry(*d, table, *entry) < 0) {
    set_error("table entry \"%s\" refused", entry_name(*entry, table));
    return 0;
  }
  return 1;
}

int16_t ad_add_block(AdDwg dwg, AdTableEntry* entry) {
  Drawing* d = drawing(dwg);
  if (!d || !entry) return 0;
  if (entry->handle && handle_in_use(*d, entry->handle)) {
    set_error("handle %s is in use", handle_hex(entry->handle).c_str());
    return 0;
  }
  if (add_block(*d, *entry, true) == kNone) {
    set_error("block \"%s\" refused", entry->block.name);
    return 0;
  }
  return 1;
}

AdHandle ad_model_space(AdDwg dwg) {
  Drawing* d = drawing(dwg);
  return d ? d->tables[AD_TAB_BLOCK][d->model_space].handle : 0;
}

AdHandle ad_paper_space(AdDwg dwg) {
  Drawing* d = drawing(dwg);
  return d ? d->tables[AD_TAB_BLOCK][d->paper_space].handle : 0;
}

AdHandle ad_ltype_bylayer(AdDwg dwg) {
  Drawing* d = drawing(dwg);
  return d ? d->bylayer : 0;
}

AdHandle ad_ltype_byblock(AdDwg dwg) {
  Drawing* d = drawing(dwg);
  return d ? d->byblock : 0;
}

// ---------------------------------------------------------------- entities

AdList* ad_block_list(AdDwg dwg, AdHandle block) {
  Drawing* d = drawing(dwg);
  if (!d) return nullptr;
  // blocklists runs parallel to the block table, so the entry's index also finds its list. The
  // drawing owns the list; the caller must not free it or use it after ad_close.
  int32_t i = find_table_handle(*d, AD_TAB_BLOCK, block);
  return i < 0 ? nullptr : d->blocklists[i].get();
}

// Walks the whole list on each call. ad_next_entity also returns BLOCK and ENDBLK, which are not
// counted here, so a walk can give more entities than this number.
int32_t ad_entity_count32(AdDwg dwg, AdHandle block) {
  AdList* l = ad_block_list(dwg, block);
  if (!l) return 0;
  int32_t n = 0;
  for (uint32_t e : l->ents) {
    int16_t t = entity_type(*l->dwg, e);
    if (!entity_erased(*l->dwg, e) && t != AD_ENT_BLOCK && t != AD_ENT_ENDBLK) ++n;
  }
  return n;
}

// Stops at the 16-bit limit: 40000 entities give 32767, where a plain cast would come out
// negative. ad_entity_count32 has the full number.
int16_t ad_entity_count(AdDwg dwg, AdHandle block) {
  constexpr int32_t kMax16 = 32767;
  int32_t n = ad_entity_count32(dwg, block);
  return static_cast<int16_t>(n > kMax16 ? kMax16 : n);
}

int16_t ad_start_list(AdList* list) {
  if (!list) return 0;
  list->cursor = 0;
  return 1;
}

// The cursor moves on before the entity is fetched, so after a failed fetch the next call goes on
// with the following one. The answer 0 therefore does not always mean the end of the list.
int16_t ad_next_entity(AdList* list, AdEntHeader* hdr, AdEntData* data) {
  if (!list || !hdr || !data) return 0;
  while (list->cursor < list->ents.size()) {
    uint32_t e = list->ents[list->cursor++];
    if (!entity_erased(*list->dwg, e)) return get_entity(*list->dwg, e, hdr, data) ? 1 : 0;
  }
  return 0;
}

int16_t ad_entity_by_handle(AdDwg dwg, AdList* list, AdHandle h, AdEntHeader* hdr,
                            AdEntData* data) {
  Drawing* d = drawing(dwg);
  if (!d || !list || list->dwg != d || !hdr || !data) return 0;
  uint32_t e = find_entity(*d, h);
  // The kNone test must stay first, as e indexes list_of. An erased entity, or one in another
  // block's list, is reported as missing.
  if (e == kNone || entity_erased(*d, e) || d->list_of[e] != list->block) {
    set_error("no entity %s in this list", handle_hex(h).c_str());
    return 0;
  }
  // An ad_next_entity after this goes on behind the entity found: position 4 sets the cursor to 5.
  list->cursor = d->pos_of[e] + 1;
  return get_entity(*d, e, hdr, data) ? 1 : 0;
}

int16_t ad_init_entity(AdDwg dwg, int16_t type, AdEntHeader* hdr, AdEntData* data) {
  Drawing* d = drawing(dwg);
  if (!d || !hdr || !data || !ad_ent_desc(type)) return 0;
  init_entity(*d, type, *hdr, *data);
  return 1;
}

// Takes the type from the header, which must be set beforehand. It is passed by value, so it
// outlasts the refilling of the header.
int16_t ad_init_entity(AdDwg dwg, AdList* list, AdEntHeader* hdr, AdEntData* data) {
  Drawing* d = drawing(dwg);
  if (!d || !list || list->dwg != d || !hdr) return 0;
  return ad_init_entity(dwg, hdr->enttype, hdr, data);
}

int16_t ad_add_entity(AdDwg dwg, AdList* list, AdEntHeader* hdr, const AdEntData* data) {
  Drawing* d = drawing(dwg);
  if (!d || !list || list->dwg != d || !hdr || !data) return 0;
  if (!ad_ent_desc(hdr->enttype)) {
    set_error("entity type %d is not known", hdr->enttype);
    return 0;
  }
  if (hdr->handle && handle_in_use(*d, hdr->handle)) {
    set_error("handle %s is in use", handle_hex(hdr->handle).c_str());
    return 0;
  }
  uint32_t e = add_entity(*d, list->block, *hdr, *data);
  if (e == kNone) return 0;
  // Done only after the entity was accepted, so a refused BLOCK does not change the table entry
  // here.
  if (hdr->enttype == AD_ENT_BLOCK) sync_block_entry(*d, list->block, *data, hdr->handle);
  return 1;
}

int16_t ad_new_handle(AdDwg dwg, AdHandle* out) {
  Drawing* d = drawing(dwg);
  if (!d || !out) return 0;
  *out = new_handle(*d);
  return 1;
}

// ---------------------------------------------------------------- number lists

AdNumListId ad_numlist_create(AdDwg dwg) {
  Drawing* d = drawing(dwg);
  return d ? new_numlist(*d) : 0;
}

int16_t ad_numlist_append_double(AdDwg dwg, AdNumListId id, double v) {
  Drawing* d = drawing(dwg);
  std::vector<double>* l = d ? numlist(*d, id) : nullptr;
  if (!l) return 0;
  l->push_back(v);
  return 1;
}

// A point is stored as three doubles in the same flat list that ad_numlist_append_double fills, so
// the reader must know the order in which they were added.
int16_t ad_numlist_append_point(AdDwg dwg, AdNumListId id, const double p[3]) {
  Drawing* d = drawing(dwg);
  std::vector<double>* l = d ? numlist(*d, id) : nullptr;
  if (!l || !p) return 0;
  l->insert(l->end(), p, p + 3);
  return 1;
}

// Starts reading from the front; each list has a single read cursor. Ids count from 1, hence id -
// 1, and numlist must accept the id before it is used as an index.
int16_t ad_numlist_open(AdDwg dwg, AdNumListId id) {
  Drawing* d = drawing(dwg);
  if (!d || !numlist(*d, id)) return 0;
  d->numcursor[id - 1] = 0;
  return 1;
}

int16_t ad_numlist_next_double(AdDwg dwg, AdNumListId id, double* v) {
  Drawing* d = drawing(dwg);
  std::vector<double>* l = d ? numlist(*d, id) : nullptr;
  if (!l || !v || d->numcursor[id - 1] >= l->size()) return 0;
  *v = (*l)[d->numcursor[id - 1]++];
  return 1;
}

int16_t ad_numlist_next_point(AdDwg dwg, AdNumListId id, double p[3]) {
  Drawing* d = drawing(dwg);
  std::vector<double>* l = d ? numlist(*d, id) : nullptr;
  // A point is read whole or not at all. With 7 doubles, two points are read, then 6 + 3 > 7
  // answers 0 and leaves the cursor at 6, so ad_numlist_next_double can still fetch the last
  // value.
  if (!l || !p || d->numcursor[id - 1] + 3 > l->size()) return 0;
  for (int i = 0; i < 3; ++i) p[i] = (*l)[d->numcursor[id - 1]++];
  return 1;
}

// Frees nothing and keeps the cursor; it only tells whether the id names a list.
int16_t ad_numlist_close(AdDwg dwg, AdNumListId id) {
  Drawing* d = drawing(dwg);
  return d && numlist(*d, id) ? 1 : 0;
}

// Counts doubles, not points: four points give 12. An unknown id and an empty list both give 0.
int32_t ad_numlist_size(AdDwg dwg, AdNumListId id) {
  Drawing* d = drawing(dwg);
  std::vector<double>* l = d ? numlist(*d, id) : nullptr;
  return l ? static_cast<int32_t>(l->size()) : 0;
}
