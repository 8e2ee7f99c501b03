// Writing an AC1009 drawing from the in-memory drawing: header variables,
// the ten tables, the entity and block sections, an empty extra section and
// the auxiliary header, every sentinel and CRC in place. Entities that the
// release does not have (SPLINE, ELLIPSE, ...) are not written; the save counts them.
#include "dwgkit/ad_text.h"
#include "dwgkit/ad_viewport.h"
#include "dwgkit/dwg_r12.h"
#include "dwgkit/dwg_r12_format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

using namespace adk;
using namespace r12;

namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr uint16_t kMaxTs = AD_MAX_STR;
constexpr uint16_t kUnknown33 = 0xFFFF;      // the field after every record name
constexpr size_t kAnonPrefix = 2;            // "*D", "*U", "*X"
constexpr uint64_t kMaxFile = 0xFFFFFFFFull;
// Cast to a 16-bit field this becomes 0xFFFF, which is how a dimension style without a record
// reaches the header.
constexpr int16_t kNoIndex = -1;
constexpr uint8_t kBlockFlagsMask = 0x7F;

// A zeroed record of fixed size, filled at offsets.
struct Buf {
  // Offsets are not checked: the offset plus the width of the field must stay within the size the
  // buffer was made with.
  std::vector<uint8_t> b;
  explicit Buf(size_t n) : b(n, 0) {}
  void rc(size_t at, uint8_t v) { b[at] = v; }
  // Low byte first whatever the order of the host: 0x1234 is stored as 34 12. rl and rd keep the
  // same order.
  void rs(size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void rl(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void rd(size_t at, double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(u >> (8 * i));
  }
  // Copies at most len bytes and adds no terminator. A shorter string is followed by the zeros the
  // buffer started with; one that fills the field has no zero after it.
  void tf(size_t at, size_t len, const char* s) {
    size_t k = strnlen(s, len);
    std::memcpy(&b[at], s, k);
  }
};

class Writer {
 public:
  Writer(Drawing& d, const AdSaveOptions& o) : d_(d), o_(o) {}
  // With a sink the drawing goes to that file, without one the bytes end up in *file. Call it once
  // per Writer: rows, indexes and addresses pile up in the members and are not reset. err must
  // point to a string, since a failure writes to it unconditionally.
  bool run(FILE* sink, std::vector<uint8_t>* file, DwgR12WriteStats* stats, std::string* err);

 private:
  void collect_tables();
  void name_records(int t);
  void write_header_vars();
  void write_tables();
  void write_record(int t, const AdTableEntry& e, const std::string& name, Buf& r);
  void write_entities();
  void write_blocks();
  void write_aux();
  void entity(uint32_t ent, bool in_block);
  void viewport_eed(const AdViewport& vp);
  void entity_record(const AdEntHeader& h, const AdEntData& e, bool in_block, bool paper);
  void rows(const std::vector<Resolved>& rows, const AdEntHeader& h, const AdEntData& e,
            uint16_t& opts);
  // Every entity asks for its layer and line type: the answers are kept in a
  // small direct-mapped cache in front of the index.
  int index_of(int model_table, AdHandle h) const {
    if (model_table < 0 || model_table >= AD_TAB_COUNT || h == 0) return kNoIndex;
    Cached& c = cache_[model_table][h & (kIndexCache - 1)];
    if (c.handle == h) return c.index;
    auto it = index_[model_table].find(h);
    c.handle = h;
    c.index = it == index_[model_table].end() ? kNoIndex : it->second;
    return c.index;
  }
  // The position in the model's table is not the record number, because purged entries and the two
  // spaces get no record. So the name is turned into a handle first and the handle into the
  // number.
  int index_by_name(int model_table, const char* name) const {
    int32_t k = find_table_name(d_, model_table, name);
    return k < 0 ? kNoIndex : index_of(model_table, d_.tables[model_table][k].handle);
  }
  // The mark that ends a section is the one that begins it with every bit flipped, so one table
  // serves both.
  void sentinel(Sent s, bool begin) {
    for (size_t i = 0; i < kSentinelSize; ++i)
      out_.rc(begin ? kSentinels[s][i] : static_cast<uint8_t>(~kSentinels[s][i]));
  }

  Drawing& d_;
  const AdSaveOptions& o_;
  Out out_;
  DwgR12WriteStats st_;
  // The position of an entry here is its record number in the file. The pointers lead into the
  // drawing's tables (or to kAcadApp), so those tables must not be resized during a save.
  std::vector<const AdTableEntry*> rows_[T_COUNT];
  std::vector<std::string> names_[T_COUNT];  // record names as written (31 bytes at most)
  std::vector<uint32_t> blocks_;             // model block index of each BLOCK record
  // Offsets from blk_start_, not from the start of the file. Runs parallel to blocks_ and to the
  // rows of the BLOCK table.
  std::vector<uint32_t> block_addr_;
  std::unordered_map<AdHandle, int> index_[AD_TAB_COUNT];
  static constexpr size_t kIndexCache = 64;
  struct Cached {
    AdHandle handle = 0;   // 0: empty (no entry has handle 0)
    int index = 0;
  };
  mutable Cached cache_[AD_TAB_COUNT][kIndexCache];
  // File position of the first record of each table, just behind the begin sentinel.
  uint32_t table_addr_[T_COUNT] = {};
  size_t block_rec_pos_ = 0;
  size_t ent_start_ = 0, ent_end_ = 0, blk_start_ = 0, blk_end_ = 0, ext_start_ = 0;
  // Start of the last record written with F_FOLLOW; the SEQEND that closes the sequence points
  // back to it.
  size_t seq_head_ = 0;
  bool flat_ = false;                // the WCS points of this entity go without z
  bool omit_point_ = false;          // a face record: its point is not written
  int acad_ = -1;                    // APPID index of "ACAD"
  std::vector<uint8_t> head_;        // file header and header variables, placed last
  std::vector<uint8_t> block_recs_;  // the BLOCK records, patched once the blocks are written
  AdHandle seed_ = 1;
};

// Stands in as a row when the drawing has no "ACAD" application. It is not entered in index_, so
// acad_ is the only way to its number.
const AdTableEntry kAcadApp = [] {
  AdTableEntry e{};
  ad_strcpy(e.appid.name, "ACAD");
  return e;
}();

// Numbers the records of every table. It has to run before the header variables and the entities,
// since both store record numbers obtained through index_of. With entries A, B (purged) and C, the
// records are A = 0 and C = 1, although C is the third entry of the model.
void Writer::collect_tables() {
  for (int t = 0; t < T_COUNT; ++t) {
    const int model = kTabs[t].model;
    // A table without a counterpart in the model keeps no rows; it is still written as a pair of
    // sentinels with a count of 0.
    if (model < 0) continue;
    const auto& v = d_.tables[model];
    for (uint32_t i = 0; i < v.size(); ++i) {
      if (v[i].purged) continue;
      if (model == AD_TAB_BLOCK) {
        // The two spaces get no BLOCK record; their contents go to the entity section instead.
        if (i == d_.model_space || i == d_.paper_space) continue;
        blocks_.push_back(i);
      }
      // The size before the push is the number the entry is about to get. If a handle occurs
      // twice, emplace keeps the first record.
      index_[model].emplace(v[i].handle, static_cast<int>(rows_[t].size()));
      rows_[t].push_back(&v[i]);
    }
    // The application of the extended data the writer gives viewports.
    if (model == AD_TAB_APPID) {
      const int32_t k = find_table_name(d_, AD_TAB_APPID, "ACAD");
      acad_ = k >= 0 ? index_of(AD_TAB_APPID, d_.tables[AD_TAB_APPID][k].handle) : -1;
      if (acad_ < 0) {
        acad_ = static_cast<int>(rows_[t].size());
        rows_[t].push_back(&kAcadApp);
      }
    }
    // Comes after the ACAD row is added, so that names_ has one name for every row.
    name_records(t);
  }
  block_addr_.assign(blocks_.size(), 0);
  // Lookups made while the index grew are not kept.
  for (auto& t : cache_)
    for (Cached& c : t) c = Cached{};
}

// Folds case byte by byte so that names are compared without regard to it. The cast to unsigned
// char is needed because toupper is undefined for negative values, which bytes above 0x7F would be
// where char is signed.
std::string upper_name(const std::string& s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// A record holds 31 bytes of its name: a longer one is cut between two
// characters, and where the cut meets a name the table already has, it ends
// in "~N" so that no two records read back as one. Anonymous blocks keep
// their prefix only (the BLOCK entity holds the full name).
void Writer::name_records(int t) {
  const int model = kTabs[t].model;
  constexpr size_t kMax = kRecNameLen - 1;
  constexpr int kMaxTries = 100000;
  const char* cp = d_.header.dwgcodepage;
  std::vector<std::string>& out = names_[t];
  out.assign(rows_[t].size(), std::string());
  std::vector<bool> cut_needed(rows_[t].size(), false);
  std::unordered_set<std::string> used;
  for (size_t i = 0; i < rows_[t].size(); ++i) {
    const char* name = entry_name(*rows_[t][i], model);
    if (model == AD_TAB_BLOCK && name[0] == '*') {
      // "*D12" is written as "*D". These names skip the set of used names, so several records may
      // carry the same one.
      out[i].assign(name, std::min(std::strlen(name), kAnonPrefix));
      continue;
    }
    if (std::strlen(name) > kMax) {
      cut_needed[i] = true;
      continue;
    }
    out[i] = name;
    used.insert(upper_name(out[i]));
  }
  for (size_t i = 0; i < rows_[t].size(); ++i) {
    if (!cut_needed[i]) continue;
    const char* name = entry_name(*rows_[t][i], model);
    std::string cut(name, text_cut(name, kMax, cp));
    for (int k = 1; used.count(upper_name(cut)) && k < kMaxTries; ++k) {
      const std::string tail = "~" + std::to_string(k);
      // The tail takes its room from the name, so the total stays within kMax: with 31 bytes, "~1"
      // leaves at most 29 bytes of the name and "~10" at most 28.
      cut.assign(name, text_cut(name, kMax - tail.size(), cp));
      cut += tail;
    }
    used.insert(upper_name(cut));
    out[i] = cut;
  }
}

// ---------------------------------------------------------------- header

// The model's value of a shared row over the layout's default (none: the default stays).
void take_value(const AdField* f, const char* src, double x[3], int16_t* iv) {
  if (!src) return;
  if (f->kind == AF_REAL || f->kind == AF_ANGLE) std::memcpy(x, src, sizeof(double));
  if (f->kind == AF_PT3 || f->kind == AF_PT2) std::memcpy(x, src, 3 * sizeof(double));
  if (f->kind == AF_I16) std::memcpy(iv, src, sizeof *iv);
}

// Builds the header in memory and reserves its room in the output. It needs seed_ and the record
// numbers, and must come before anything else is output, since the header sits at position 0.
void Writer::write_header_vars() {
  Buf hv(kVarsEnd12);
  std::memcpy(hv.b.data(), "AC1009", kVersionLen);
  hv.rc(0x0C, 1);
  hv.rs(kOffSections, 3);
  hv.rs(kOffLocCount, 5);
  hv.rs(kOffVarCount, kVars12);
  const AdHeader& hd = d_.header;
  int n = 0;
  const HeaderVar* vars = header_vars(&n);
  for (int i = 0; i < n; ++i) {
    const HeaderVar& v = vars[i];
    const AdField* f = shared_header_field(v.var);
    const char* src = f ? ad_field_ptr(&hd, *f) : nullptr;
    double x[3] = { v.def[0], v.def[1], v.def[2] };
    const bool integer = v.kind == H_RC || v.kind == H_RS;
    // The default passes through int32_t because a double beyond the range of int16_t has no
    // defined direct conversion. A default of 65535 becomes -1 here and 0xFFFF again when written
    // as 16 bits.
    int16_t iv = integer ? static_cast<int16_t>(static_cast<int32_t>(v.def[0])) : 0;
    take_value(f, src, x, &iv);
    switch (v.kind) {
      case H_RC: hv.rc(v.offset, static_cast<uint8_t>(iv)); break;
      case H_RS: hv.rs(v.offset, static_cast<uint16_t>(iv)); break;
      // Takes the layout's default alone: take_value fetches no 32-bit integers from the model.
      case H_RL: hv.rl(v.offset, static_cast<uint32_t>(v.def[0])); break;
      case H_RD: hv.rd(v.offset, x[0]); break;
      case H_2RD: case H_3RD:
        for (int c = 0; c < (v.kind == H_2RD ? 2 : 3); ++c) hv.rd(v.offset + 8 * c, x[c]);
        break;
      case H_TF: {
        const char* s = src ? src : v.sdef;
        hv.tf(v.offset, v.len, s);
        // A menu name longer than its field continues in a second one. The length test also
        // ensures that s + v.len still lies inside the string.
        if (src && std::strcmp(v.var, "$MENU") == 0 && strnlen(s, AD_STR) > v.len)
          hv.tf(0x1FC, 44, s + v.len);   // the rest of a long name
        break;
      }
      case H_IDX: {
        // For this kind v.len holds the number of the model table, not a length. A name without a
        // record falls back to record 0, except for a dimension style, which stays -1.
        int k = index_by_name(v.len, src);
        if (k < 0 && v.len != AD_TAB_DIMSTYLE) k = 0;
        hv.rs(v.offset, static_cast<uint16_t>(k));
        break;
      }
      case H_LTIDX: {
        int k = iequal(src, "BYBLOCK") ? kLtByblock : index_by_name(AD_TAB_LTYPE, src);
        // A line type name that leads to no record is written as BYLAYER.
        hv.rs(v.offset, static_cast<uint16_t>(k < 0 ? kLtBylayer : k));
        break;
      }
      case H_DATE: {
        double t = 0;
        std::memcpy(&t, src, sizeof t);
        // The test is phrased so that a NaN fails it too. The bound 4e9 lies below 2^32, so the
        // whole day fits the unsigned 32-bit field.
        if (!(t >= 0 && t < 4e9)) t = 0;
        double day = std::floor(t);
        hv.rl(v.offset, static_cast<uint32_t>(day));
        // The day and the time of day go out as two integers: 2451545.25 gives 2451545 and 0.25 *
        // 86400000 = 21600000 milliseconds.
        hv.rl(v.offset + 4, static_cast<uint32_t>(std::lround((t - day) * kMsPerDay)));
        break;
      }
      case H_SEED:
        // The seed is stored high byte first, unlike the numbers around it: 0x1A2B ends in the
        // bytes 1A 2B after six zeros.
        for (int b = 0; b < 8; ++b) hv.rc(v.offset + b, static_cast<uint8_t>(seed_ >> (56 - 8 * b)));
        break;
      case H_CODEPAGE: hv.rs(v.offset, std::strcmp(src, "ANSI_1252") == 0 ? kCodepage1252 : 0); break;
      // Stays zero for now; run fills the locators in once the tables have their addresses.
      case H_LOCATOR: break;
    }
  }
  hv.rs(0x4EC, o_.handles ? 1 : 0);   // $HANDLING follows what is written
  hv.b.resize(kVarsEnd12 + kCrcSize, 0);  // the header CRC, computed last
  head_ = std::move(hv.b);
  // With these zeros in place, out_.size() is the true file position of all that follows.
  out_.b.assign(head_.size(), 0);      // its place in the file, filled in at the end
}

// ---------------------------------------------------------------- tables

void Writer::write_record(int t, const AdTableEntry& e, const std::string& name, Buf& r) {
  const int model = kTabs[t].model;
  const AdTableDesc* desc = ad_table_desc(model);
  int16_t flags = 0;
  // The flags have no fixed place in the model's entries, so they are found by their DXF group
  // code, 70.
  for (int i = 0; i < desc->nfields; ++i)
    if (desc->fields[i].dxf == 70) std::memcpy(&flags, ad_field_ptr(&e, desc->fields[i]), 2);
  r.rc(0, static_cast<uint8_t>(flags & kBlockFlagsMask));
  r.tf(kRecName, kRecNameLen - 1, name.c_str());
  r.rs(kRecUnknown, kUnknown33);
  int nrows = 0;
  const RecField* rows = record_fields(t, &nrows);
  for (int k = 0; k < nrows; ++k) {
    const RecField& f = rows[k];
    const AdField* sf = shared_table_field(model, f.member);
    const char* src = sf ? ad_field_ptr(&e, *sf) : nullptr;
    double x[3] = { f.def, f.def, f.def };
    const bool integer = f.kind == R_RC || f.kind == R_RS;
    int16_t iv = integer ? static_cast<int16_t>(f.def) : 0;
    take_value(sf, src, x, &iv);
    switch (f.kind) {
      case R_RC: r.rc(f.offset, static_cast<uint8_t>(iv)); break;
      case R_RS: r.rs(f.offset, static_cast<uint16_t>(iv)); break;
      case R_RD: r.rd(f.offset, x[0]); break;
      case R_2RD: r.rd(f.offset, x[0]); r.rd(f.offset + 8, x[1]); break;
      case R_3RD: for (int c = 0; c < 3; ++c) r.rd(f.offset + 8 * c, x[c]); break;
      case R_TF:
        // Cutting to one byte less than the field leaves a zero at its end, and text_cut keeps a
        // multibyte character from being split.
        if (src) r.tf(f.offset, text_cut(src, f.len - 1u, d_.header.dwgcodepage), src);
        break;
      case R_IDX: {
        AdHandle h = 0;
        if (src) std::memcpy(&h, src, sizeof h);
        // A reference that is empty or leads to no record is written as record 0.
        int k = index_of(sf->reftable, h);
        r.rs(f.offset, static_cast<uint16_t>(k < 0 ? 0 : k));
        break;
      }
    }
  }
  if (model == AD_TAB_LTYPE) {
    // The count is held between 0 and the number of dash slots, while the loop below writes every
    // slot whatever the count is.
    const int n = std::min<int>(std::max<int>(e.ltype.numdashes, 0), AD_LTYPE_MAX_ELEMENTS);
    r.rc(84, static_cast<uint8_t>(n));
    for (int i = 0; i < AD_LTYPE_MAX_ELEMENTS; ++i) r.rd(93 + 8 * i, e.ltype.dashlength[i]);
  }
}

void Writer::write_tables() {
  for (int t = 0; t < T_COUNT; ++t) {
    sentinel(table_sentinel(t), true);
    table_addr_[t] = static_cast<uint32_t>(out_.size());
    if (t == T_BLOCK) block_rec_pos_ = out_.size();
    for (size_t i = 0; i < rows_[t].size(); ++i) {
      Buf r(kTabs[t].size12);
      write_record(t, *rows_[t][i], names_[t][i], r);
      // The CRC covers the whole record except its own two bytes at the end.
      if (t != T_BLOCK) r.rs(r.b.size() - kCrcSize, crc(r.b.data(), r.b.size() - kCrcSize));
      out_.raw(r.b.data(), r.b.size());
      // BLOCK records get their address and CRC once the block section is written.
      if (t == T_BLOCK) block_recs_.insert(block_recs_.end(), r.b.begin(), r.b.end());
    }
    sentinel(table_sentinel(t), false);
  }
}

// ---------------------------------------------------------------- entities

bool xy_default(const void* rec, const AdField& f) {
  const double* p = ad_field_dbl(rec, f);
  return p[0] == f.def && p[1] == f.def;
}

// Writes the body fields of one entity in layout order and collects in opts the bits that tell a
// reader which optional ones are there. opts is added to, never cleared, so that a dimension can
// pass through twice with two row lists.
void Writer::rows(const std::vector<Resolved>& rs, const AdEntHeader& h, const AdEntData& e,
                  uint16_t& opts) {
  for (const Resolved& row : rs) {
    // The extrusion lives in the common entity header, the other fields in the entity's own data.
    // A row without a field has a null src.
    const char* src = row.kind == K_EXTRU ? ad_field_ptr(&h, *row.f)
                      : row.f ? ad_field_ptr(&e, *row.f) : nullptr;
    AdHandle ref = 0;
    if (row.kind == K_IDX8 || row.kind == K_IDX16) std::memcpy(&ref, src, sizeof ref);
    const int idx = row.kind == K_IDX8 || row.kind == K_IDX16 ? index_of(row.f->reftable, ref) : 0;
    // Optional rows come in two senses. Usually a set bit means that the field is present; with
    // absent_when_set it means that the field is missing, which happens only for the point of a
    // face record.
    bool present = row.opt == 0 || (row.absent_when_set && !omit_point_);
    if (row.absent_when_set && !present) opts = static_cast<uint16_t>(opts | row.opt);
    if (!present && !row.absent_when_set) {
      switch (row.kind) {
        case K_ELEV: case K_SKIPRC: break;
        case K_EXTRU: {
          const double* x = reinterpret_cast<const double*>(src);
          // The plain direction (0, 0, 1) is left out; it is compared exactly, so a tiny tilt is
          // still written.
          present = !(x[0] == 0 && x[1] == 0 && x[2] == 1);
          break;
        }
        case K_IDX8: present = idx > 0; break;     // absent is the first style
        // Here record 0 is written like any other, and only a missing reference leaves the field
        // out.
        case K_IDX16: present = idx >= 0; break;
        case K_2RD: present = !xy_default(&e, *row.f); break;
        default: present = !ad_field_is_default(&e, *row.f); break;
      }
      if (present) opts = static_cast<uint16_t>(opts | row.opt);
    }
    if (!present) continue;
    int16_t iv = 0;
    if (row.kind == K_RC || row.kind == K_RS) std::memcpy(&iv, src, sizeof iv);
    const double* x = reinterpret_cast<const double*>(src);
    switch (row.kind) {
      case K_RC: out_.rc(static_cast<uint8_t>(iv)); break;
      case K_RS: out_.rs(static_cast<uint16_t>(iv)); break;
      case K_RD: out_.rd(x[0]); break;
      case K_2RD: out_.rd(x[0]); out_.rd(x[1]); break;
      case K_WPT:
        out_.rd(x[0]);
        out_.rd(x[1]);
        if (!flat_) out_.rd(x[2]);
        break;
      case K_3RD: case K_EXTRU: out_.rd(x[0]); out_.rd(x[1]); out_.rd(x[2]); break;
      case K_TS: {
        // The length goes first as 16 bits and no terminator follows the text.
        const uint16_t n = static_cast<uint16_t>(strnlen(src, kMaxTs));
        out_.rs(n);
        out_.raw(src, n);
        break;
      }
      case K_IDX8: out_.rc(static_cast<uint8_t>(idx < 0 ? 0 : idx)); break;
      case K_IDX16: out_.rs(static_cast<uint16_t>(idx)); break;
      case K_NUMSTR: {
        long v = std::strtol(src, nullptr, 10);
        // Text that is no number gives 0 through strtol, and so does a value that does not fit a
        // byte: "7" is written as 7, "300" as 0.
        out_.rc(static_cast<uint8_t>(v < 0 || v > 255 ? 0 : v));
        break;
      }
      case K_ELEV: case K_SKIPRC: break;
    }
  }
}

// The elevation of an OCS entity: the z of its first two-dimensional point.
double elevation_of(int type, const AdEntData& e) {
  // A polyline has no such point and keeps its elevation in a field of its own.
  if (type == E_POLYLINE) return e.pline.elev[2];
  for (const Resolved& row : entity_rows(type))
    if (row.kind == K_2RD) return ad_field_dbl(&e, *row.f)[2];
  return 0;
}

// Writes the view of a viewport as extended data: a length, the application, then the items, each
// behind a type byte. The length is patched last and does not count its own two bytes, so with no
// items it would be 3, for the application byte and its index.
void Writer::viewport_eed(const AdViewport& vp) {
  const size_t at = out_.size();
  out_.rs(0);
  out_.rc(X_APP);
  out_.rs(static_cast<uint16_t>(acad_));
  for (const ViewItem& x : mview_items(vp)) {
    switch (x.code) {
      case 1000: {
        const size_t n = std::strlen(x.s);
        out_.rc(X_STRING);
        // The length has a single byte, so a string here must not exceed 255 bytes.
        out_.rc(static_cast<uint8_t>(n));
        out_.raw(x.s, n);
        break;
      }
      case 1002:
        out_.rc(X_BRACE);
        out_.rc(x.s[0] == '{' ? 0 : 1);
        break;
      case 1010:
        out_.rc(X_PT_FIRST);
        for (double c : x.v) out_.rd(c);
        break;
      case 1040:
        out_.rc(X_REAL_FIRST);
        out_.rd(x.v[0]);
        break;
      default:
        out_.rc(X_INT16);
        out_.rs(static_cast<uint16_t>(x.i));
        break;
    }
  }
  out_.put_rs(at, static_cast<uint16_t>(out_.size() - at - 2));
}

// Writes one complete record. The flag byte comes before the optional fields it announces, so
// everything that decides a flag is worked out first; the size and the options word are put in as
// 0 and patched once the body is out.
void Writer::entity_record(const AdEntHeader& h, const AdEntData& e, bool in_block, bool paper) {
  const int type = r12_type_of(h.enttype);
  const size_t start = out_.size();
  uint8_t flags = 0, extra = 0;
  if (h.color != AD_COLOR_BYLAYER) flags |= F_COLOR;
  int lt = -2;   // -2: BYLAYER, absent
  // The second test matters when the drawing has no BYBLOCK entry: both handles are then 0, and an
  // entity without a line type would match.
  if (h.ltype == d_.byblock && h.ltype) lt = kLtByblock;
  else if (h.ltype != d_.bylayer && h.ltype) {
    int k = index_of(AD_TAB_LTYPE, h.ltype);
    // A line type without a record leaves lt at -2, so the entity is written as BYLAYER.
    if (k >= 0) lt = k;
  }
  if (lt != -2) flags |= F_LTYPE;
  // A polyface face record names its corners by index; its point (0, 0, 0)
  // carries nothing and goes without it (options bit 0x4000).
  constexpr int16_t kFaceRecord = 128, kMeshVertex = 64;
  omit_point_ = type == E_VERTEX && (e.vertex.flags & kFaceRecord) && !(e.vertex.flags & kMeshVertex);
  const double elev = wcs_type(type) || omit_point_ ? 0 : elevation_of(type, e);
  if (elev != 0) flags |= F_ELEV;
  // Points of WCS entities lying in z = 0 go without their z, as release 12 itself writes them.
  flat_ = wcs_type(type);
  // A single point off the plane makes every point of the entity keep its z.
  for (const Resolved& row : entity_rows(type))
    if (row.kind == K_WPT && ad_field_dbl(&e, *row.f)[2] != 0) flat_ = false;
  // F_ELEV has two meanings: for an OCS entity an elevation follows in the record, for a WCS
  // entity it says that the points have no z and no value follows.
  if (flat_) flags |= F_ELEV;
  if (h.thickness != 0) flags |= F_THICK;
  int hbytes = 0;
  if (o_.handles && h.handle) {
    flags |= F_HANDLE;
    // Counts the bytes the handle needs: 0x1A2B takes two and is written below as 02 1A 2B. A
    // handle of 0 is not written at all, which the made-up BLOCK and ENDBLK records rely on.
    for (AdHandle x = h.handle; x; x >>= 8) ++hbytes;
  }
  if (paper) {
    flags |= F_EXTRA;
    extra |= X_VIEWPORT;
  }
  // A viewport's view lives in extended data.
  const bool eed = type == E_VIEWPORT && acad_ >= 0;
  if (eed) {
    flags |= F_EXTRA;
    extra |= X_EED;
  }
  if ((type == E_INSERT && e.insert.attribsfollow) || (type == E_POLYLINE && e.pline.vertsfollow))
    flags |= F_FOLLOW;
  out_.rc(static_cast<uint8_t>(type));
  out_.rc(flags);
  out_.rs(0);   // size
  int layer = index_of(AD_TAB_LAYER, h.layer);
  out_.rs(static_cast<uint16_t>(layer < 0 ? 0 : layer));
  const size_t opts_at = out_.size();
  out_.rs(0);
  if (flags & F_EXTRA) out_.rc(extra);
  if (eed) viewport_eed(e.vport);
  if (flags & F_COLOR) out_.rc(static_cast<uint8_t>(h.color));
  if (flags & F_LTYPE) out_.rs(static_cast<uint16_t>(lt));
  if ((flags & F_ELEV) && !wcs_type(type)) out_.rd(elev);
  if (flags & F_THICK) out_.rd(h.thickness);
  if (flags & F_HANDLE) {
    out_.rc(static_cast<uint8_t>(hbytes));
    for (int i = hbytes - 1; i >= 0; --i) out_.rc(static_cast<uint8_t>(h.handle >> (8 * i)));
  }
  if (extra & X_VIEWPORT) out_.rs(1);   // the first paper-space viewport
  uint16_t opts = 0;
  rows(entity_rows(type), h, e, opts);
  // The fields of a dimension that depend on its kind come as a second list, after the common
  // ones.
  if (type == E_DIMENSION) rows(entity_rows(E_DIMENSION, e.dim.dimtype & kDimKindMask), h, e, opts);
  if (type == E_SEQEND) {
    // Inside a block the position counts from the start of the block section and carries
    // kBlockFlag; elsewhere it is the plain file position.
    out_.rl(in_block ? static_cast<uint32_t>(seq_head_ - blk_start_) | kBlockFlag
                     : static_cast<uint32_t>(seq_head_));
  }
  if (flags & F_FOLLOW) seq_head_ = start;
  // The size counts the whole record from its type byte through the CRC that is still to come.
  const size_t size = out_.size() - start + kCrcSize;
  out_.put_rs(start + 2, static_cast<uint16_t>(size));
  out_.put_rs(opts_at, opts);
  // Must follow both patches, since the CRC covers the size and the options. The record goes to
  // drain only after this, while patching it is no longer needed.
  out_.rs(crc(out_.at(start), out_.size() - start));
  ++st_.entities;
  out_.drain();
}

void Writer::entity(uint32_t ent, bool in_block) {
  if (entity_erased(d_, ent)) return;
  AdEntHeader h;
  AdEntData e;
  // An entity that cannot be fetched is dropped without adding to the skipped count.
  if (!get_entity(d_, ent, &h, &e)) return;
  if (!r12_type_of(h.enttype)) {
    ++st_.skipped;
    count_left_out(d_, h.enttype);
    return;
  }
  if (h.enttype == AD_ENT_BLOCK || h.enttype == AD_ENT_ENDBLK) return;  // written by the block code
  const bool paper = !in_block && d_.list_of[ent] == d_.paper_space;
  entity_record(h, e, in_block, paper);
}

// Model space comes first, then paper space, in one section. The begin sentinel is written by run,
// the end one here.
void Writer::write_entities() {
  ent_start_ = out_.size();
  for (uint32_t b : { d_.model_space, d_.paper_space })
    for (uint32_t ent : d_.blocklists[b]->ents) entity(ent, false);
  ent_end_ = out_.size();
  sentinel(S_ENTITIES, false);
}

void Writer::write_blocks() {
  sentinel(S_BLOCKENT, true);
  blk_start_ = out_.size();
  for (size_t i = 0; i < blocks_.size(); ++i) {
    const uint32_t b = blocks_[i];
    const AdTableEntry& be = d_.tables[AD_TAB_BLOCK][b];
    const AdList& l = *d_.blocklists[b];
    block_addr_[i] = static_cast<uint32_t>(out_.size() - blk_start_);
    AdEntHeader h;
    AdEntData e;
    size_t first = 0, last = l.ents.size();
    while (first < last && entity_erased(d_, l.ents[first])) ++first;
    while (last > first && entity_erased(d_, l.ents[last - 1])) --last;
    if (first < last && entity_type(d_, l.ents[first]) == AD_ENT_BLOCK) {
      get_entity(d_, l.ents[first], &h, &e);
    } else {
      // A block whose list does not start with a BLOCK entity gets one made from its table entry,
      // without a handle.
      init_entity(d_, AD_ENT_BLOCK, h, e);
      std::memcpy(e.block.base, be.block.base, sizeof e.block.base);
      ad_strcpy(e.block.xrefpath, be.block.xrefpath);
      h.handle = 0;
    }
    // The name always comes from the table entry, also when the block has its own BLOCK entity.
    ad_strcpy(e.block.name, be.block.name);
    entity_record(h, e, true, false);
    for (size_t k = first; k < last; ++k) entity(l.ents[k], true);
    // The first test also keeps an empty list from being read at last - 1.
    if (first < last && entity_type(d_, l.ents[last - 1]) == AD_ENT_ENDBLK) {
      get_entity(d_, l.ents[last - 1], &h, &e);
    } else {
      init_entity(d_, AD_ENT_ENDBLK, h, e);
      h.handle = 0;
    }
    entity_record(h, e, true, false);
  }
  blk_end_ = out_.size();
  sentinel(S_BLOCKENT, false);
  sentinel(S_EXTRA, true);
  ext_start_ = out_.size();
  sentinel(S_EXTRA, false);
}

void Writer::write_aux() {
  const size_t at = out_.size();
  sentinel(S_AUX, true);
  const size_t data = out_.size();
  out_.rs(kAuxValues);
  out_.rs(kAuxSize);
  out_.rl(static_cast<uint32_t>(ent_start_));
  out_.rl(static_cast<uint32_t>(ent_end_));
  out_.rl(static_cast<uint32_t>(blk_start_));
  out_.rl(static_cast<uint32_t>(ext_start_));
  out_.rs(o_.handles ? 1 : 0);
  for (int b = 0; b < 8; ++b) out_.rc(static_cast<uint8_t>(seed_ >> (56 - 8 * b)));
  out_.rs(kAuxTables);
  for (int t = 0; t < T_COUNT; ++t) {
    out_.rs(kTabs[t].auxnum);
    out_.rs(kTabs[t].size12);
    out_.rs(static_cast<uint16_t>(rows_[t].size()));
    out_.rl(table_addr_[t]);
  }
  // The position of the begin sentinel, not of the data behind it. It is inside the range that the
  // CRC covers.
  out_.rl(static_cast<uint32_t>(at));
  out_.rs(crc(out_.at(data), out_.size() - data));
  sentinel(S_AUX, false);
}

// Drives the save in file order and then goes back to fill in what was unknown on the way. Nothing
// is output until the tables have been numbered and counted.
bool Writer::run(FILE* sink, std::vector<uint8_t>* file, DwgR12WriteStats* stats, std::string* err) {
  seed_ = std::max<AdHandle>(std::max<AdHandle>(d_.next_handle, d_.header.handseed), 1);
  out_.sink = sink;
  collect_tables();
  // At most 32767 rows keeps every record number at 32766 or below, so it stays positive when read
  // as a signed 16-bit value.
  for (int t = 0; t < T_COUNT; ++t)
    if (rows_[t].size() > 0x7FFF) {
      *err = "too many table entries for release 12";
      return false;
    }
  write_header_vars();
  sentinel(S_ENTITIES, true);
  write_entities();
  write_tables();
  write_blocks();
  write_aux();
  // The length of the block section shares its field with kBlockFlag and so must fit kSizeMask,
  // and addresses have 32 bits. By now part of the output may already be in the sink, so the
  // caller has to discard it.
  if (blk_end_ - blk_start_ > kSizeMask || out_.size() > kMaxFile) {
    *err = "drawing too large for release 12";
    return false;
  }
  // Addresses and locators, the BLOCK records' block addresses, then the CRCs that cover them.
  Buf hd(0);
  hd.b.swap(head_);
  hd.rl(kOffEntStart, static_cast<uint32_t>(ent_start_));
  hd.rl(kOffEntEnd, static_cast<uint32_t>(ent_end_));
  hd.rl(kOffBlkStart, static_cast<uint32_t>(blk_start_));
  hd.rl(kOffBlkSize, static_cast<uint32_t>(blk_end_ - blk_start_) | kBlockFlag);
  hd.rl(kOffExtStart, static_cast<uint32_t>(ext_start_));
  hd.rl(kOffExtSize, kExtraFlag);
  for (int t = 0; t < T_COUNT; ++t) {
    // A locator takes ten bytes: record size, row count, a zero word and the 32-bit address.
    const size_t at = kTabs[t].locator;
    hd.rs(at, kTabs[t].size12);
    hd.rs(at + 2, static_cast<uint16_t>(rows_[t].size()));
    hd.rs(at + 4, 0);
    hd.rl(at + 6, table_addr_[t]);
  }
  // Has to be the last change to the header, since it covers every address set above.
  hd.rs(kVarsEnd12, crc(hd.b.data(), kVarsEnd12));
  Buf br(0);
  br.b.swap(block_recs_);
  const size_t bsize = kTabs[T_BLOCK].size12;
  for (size_t i = 0; i < blocks_.size(); ++i) {
    const size_t rec = i * bsize;
    br.rl(rec + kRecBody12, block_addr_[i] | kBlockFlag);
    br.rs(rec + bsize - kCrcSize, crc(br.b.data() + rec, bsize - kCrcSize));
  }
  // Both lie before what may have gone to the file already.
  auto place = [this, sink](size_t pos, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return;
    if (pos >= out_.base) {
      std::memcpy(out_.at(pos), bytes.data(), bytes.size());
      return;
    }
    const size_t in_file = std::min(bytes.size(), out_.base - pos);
    out_.failed = out_.failed || std::fseek(sink, static_cast<long>(pos), SEEK_SET) != 0 ||
                  std::fwrite(bytes.data(), 1, in_file, sink) != in_file;
    if (in_file < bytes.size()) std::memcpy(out_.at(out_.base), bytes.data() + in_file, bytes.size() - in_file);
  };
  if (sink) {
    // What is still in memory goes last, after the patches of what is on disk.
    place(block_rec_pos_, br.b);
    place(0, hd.b);
    out_.failed = out_.failed || std::fseek(sink, static_cast<long>(out_.base), SEEK_SET) != 0 ||
                  std::fwrite(out_.b.data(), 1, out_.b.size(), sink) != out_.b.size();
    if (out_.failed) {
      *err = "cannot write the file";
      return false;
    }
  } else {
    place(block_rec_pos_, br.b);
    place(0, hd.b);
    file->swap(out_.b);
  }
  if (stats) *stats = st_;
  return true;
}

}  // namespace

// Releases 11 and 12 share the AC1009 format, so one writer serves both.
bool dwg_r12_writes(int16_t version) { return version == AD_VER_R11 || version == AD_VER_R12; }

// Here err may be null. On failure out keeps its old contents, as it is swapped only at the very
// end.
bool dwg_r12_write_bytes(Drawing& d, const AdSaveOptions& o, std::vector<uint8_t>& out,
                         DwgR12WriteStats* stats, std::string* err) {
  std::string dummy;
  Writer w(d, o);
  return w.run(nullptr, &out, stats, err ? err : &dummy);
}

// Unlike the version above this one needs a non-null err.
bool dwg_r12_write(Drawing& d, const char* path, const AdSaveOptions& o, std::string* err) {
  // Written beside the target and renamed: a failed save leaves the old file as it was.
  const std::string tmp = std::string(path) + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    *err = "cannot create the file";
    return false;
  }
  Writer w(d, o);
  bool ok = w.run(f, nullptr, nullptr, err);
  // fclose stands first so that it runs even after a failed save. Its result counts, because
  // buffered bytes may fail to reach the disk only then.
  ok = std::fclose(f) == 0 && ok;
  ok = ok && std::rename(tmp.c_str(), path) == 0;
  if (!ok) {
    std::remove(tmp.c_str());
    if (err->empty()) *err = "cannot write the file";
  }
  return ok;
}
