// Reading AC1006 and AC1009 drawings into the in-memory drawing. Every address,
// count and length is checked against the file; a damaged record becomes a
// read note and is skipped, and only a file that is no drawing at all fails.
#include "dwgkit/dwg_r12.h"
#include "dwgkit/ad_bytes.h"
#include "dwgkit/dwg_r12_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

using namespace adk;
using namespace r12;

namespace {

// Turns the bytes of an AC1006 or AC1009 drawing into the tables, blocks and entities of a
// Drawing. Reader::run drives it: the file header fixes the release and the section bounds, the
// locators place each table, and then the tables, the block table, the header variables, the
// entities and the block contents are read in that order. Later steps translate record indexes
// through handle lists filled by the table pass, so the order matters. Both walks over entity
// records share one parser, whose status tells them to add, skip, jump or stop. Problems found
// after the header become notes and do not fail the read.
constexpr size_t kMinRecord10 = 4;      // type, flags, size
constexpr size_t kMinRecord12 = 6;      // and the CRC
// Also the ceiling for handles stored in entities: parse clears one that reaches it.
constexpr AdHandle kMaxSeed = AdHandle(1) << 56;  // a larger seed is damage
constexpr double kMsPerDay = 86400000.0;
constexpr int kMaxHandleBytes = 8;
constexpr int kMaxMenuTail = 45;

std::string hex(size_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%zX", v);
  return b;
}

// Place of one table as its header locator gives it. The count is signed so that a damaged value
// can show up as negative and be refused by usable.
struct Loc {
  bool present = false;
  uint16_t size = 0;
  int32_t count = 0;
  uint32_t addr = 0;
};

// Half-open range of file offsets. Equal bounds mean an empty section, which contains no address.
struct Section {
  size_t start = 0, end = 0;
  bool contains(size_t a) const { return a >= start && a < end; }
};

// What a walk does after a record: ST_OK carries an entity to add, ST_SKIP is a deleted record or
// a type not read, ST_DAMAGED failed its CRC or its fields, and ST_JUMP names another place to go
// on. Only ST_STOP gives no size to step on by.
enum Status { ST_OK, ST_SKIP, ST_DAMAGED, ST_JUMP, ST_STOP };

using Bytes = adk::FileBytes;

// Result of parsing one record. It starts as ST_STOP, so an early return in parse means that the
// walk cannot go on. The header and data of the entity are meaningful only with ST_OK.
struct Rec {
  Status st = ST_STOP;
  size_t size = 0;
  int type = 0;          // without the deleted bit
  bool deleted = false;
  bool paper = false;
  uint32_t jump = 0;
  AdEntHeader h;
  AdEntData e;
};

// Reads one drawing once. The members carry what one step learns to the next, and the drawing and
// the bytes are held by reference, so both must outlive the reader.
class Reader {
 public:
  Reader(Drawing& d, Bytes& b) : d_(d), b_(b), n_(b.size()) {}
  bool run(std::string* err);

 private:
  void note(const std::string& s) { add_note(d_, "DWG: " + s); }
  bool read_file_header(std::string* err);
  void read_locators();
  void check_sentinel(size_t at, Sent s, bool begin, const char* what);
  void read_table(int t);
  void read_block_table();
  bool record_crc_ok(const std::vector<uint8_t>& rec, int t, int32_t i);
  void read_header_vars();
  bool fits(size_t at, size_t len) const { return at <= n_ && len <= n_ - at; }
  // Field offsets are written for the AC1009 layout. From kRecBody12 on, the same field lies two
  // bytes earlier in a release 10 record, while the flag byte and the name before it stay in
  // place.
  size_t body(size_t off) const { return r10_ && off >= kRecBody12 ? off - 2 : off; }
  AdHandle ref(int model_table, int32_t idx);
  int tab_of(int model_table) const;
  Rec parse(size_t pos, const Section& s);
  bool parse_fields(In& r, Rec& rec, uint8_t flags, uint8_t extra, uint16_t opts);
  bool skip_eed(In& r);
  void walk_entities();
  void walk_blocks();
  void add(uint32_t block, Rec& r);

  Drawing& d_;
  Bytes& b_;
  size_t n_;
  std::vector<uint8_t> head_;   // file header and header variables
  bool r10_ = false;
  // End of the header variables for this release and variable count; it bounds the reads of
  // locators and variables from head_.
  size_t vars_end_ = 0;
  Section ent_, blk_, ext_;
  Loc loc_[T_COUNT];
  std::vector<AdHandle> idx_[T_COUNT];        // record index -> handle (0: none)
  // Lets ref name a dangling handle after the deleted record that the index meant.
  std::vector<std::string> deleted_[T_COUNT]; // names of deleted records
  std::vector<uint8_t> block_flags_;          // by model block index
  // Offsets count from blk_.start, as the BLOCK table stores them, not from the start of the file.
  std::unordered_map<uint32_t, uint32_t> block_at_;  // block section offset -> model block
  std::unordered_set<AdHandle> reserved_;     // handles the reader made up itself
  // The key holds the table number in the upper 32 bits and the record index in the lower: table 1
  // with index 300 gives 0x10000012C. Repeated references to the same missing record thus share
  // one handle and one note.
  std::unordered_map<uint64_t, AdHandle> dangling_;
  size_t visits_left_ = 0;
  size_t crc_bad_ = 0, unknown_ = 0, dropped_ = 0;
};

// ---------------------------------------------------------------- file header

bool Reader::read_file_header(std::string* err) {
  if (n_ < kHeaderVarsStart) {
    *err = "file too short for a drawing header";
    return false;
  }
  // A short file gives a short copy. Whether it is long enough is decided below, once the release
  // and the variable count have set vars_end_.
  head_ = b_.copy(0, std::min(n_, kVarsEnd12 + kCrcSize));
  if (head_.empty()) {
    *err = "cannot read the drawing header";
    return false;
  }
  const uint8_t* p = head_.data();
  if (std::memcmp(p, "AC1006", kVersionLen) == 0) r10_ = true;
  else if (std::memcmp(p, "AC1009", kVersionLen) != 0) {
    *err = "not a release 10, 11 or 12 drawing";
    return false;
  }
  // The variable count selects one of two header lengths per release. An unknown count is noted
  // and read with kVarsEnd10 or kVarsEnd12.
  In h(p, head_.size(), kOffVarCount);
  uint16_t nvars = h.rs();
  if (r10_) {
    vars_end_ = nvars == kVars10b ? kVarsEnd10b : kVarsEnd10;
    if (nvars != kVars10 && nvars != kVars10b) note("unexpected header variable count " + std::to_string(nvars));
  } else {
    vars_end_ = nvars == kVars11 ? kVarsEnd11 : kVarsEnd12;
    if (nvars != kVars11 && nvars != kVars12) note("unexpected header variable count " + std::to_string(nvars));
  }
  // Only AC1009 has a CRC after the variables and needs room for it. Past this test, reads up to
  // vars_end_ stay inside head_.
  if (vars_end_ + (r10_ ? 0 : kCrcSize) > head_.size()) {
    *err = "drawing header cut short";
    return false;
  }
  if (!r10_) {
    In c(p, head_.size(), vars_end_);
    if (c.rs() != crc(p, vars_end_)) note("header CRC mismatch");
  }
  In a(p, head_.size(), kOffEntStart);
  // The entity section is stored as start and end, the other two as start and length. Each read
  // moves the cursor, so the statements must keep this order.
  ent_.start = a.rl();
  ent_.end = a.rl();
  blk_.start = a.rl();
  blk_.end = blk_.start + (a.rl() & kSizeMask);
  ext_.start = a.rl();
  ext_.end = ext_.start + (a.rl() & kSizeMask);
  // A section outside the file is read as empty.
  auto clip = [this](Section& s, const char* what) {
    // A bound equal to the file size passes, so a section may run to the last byte. An end before
    // the start can come from a damaged entity address.
    if (s.end < s.start || s.start > n_ || s.end > n_) {
      note(std::string(what) + " section outside the file; not read");
      s.start = s.end = 0;
    }
  };
  clip(ent_, "entity");
  clip(blk_, "block");
  clip(ext_, "extra");
  return true;
}

// The end sentinel is the begin sentinel with every bit inverted, so a byte 0x0F at the begin is
// expected as 0xF0 at the end. A mismatch is only noted and does not stop the table or section
// from being read.
void Reader::check_sentinel(size_t at, Sent s, bool begin, const char* what) {
  if (r10_) return;  // release 10 has none
  uint8_t want[kSentinelSize];
  for (size_t i = 0; i < kSentinelSize; ++i)
    want[i] = begin ? kSentinels[s][i] : static_cast<uint8_t>(~kSentinels[s][i]);
  const uint8_t* q = b_.at(at, kSentinelSize);
  if (!q || std::memcmp(q, want, kSentinelSize) != 0)
    note(std::string(what) + (begin ? " begin" : " end") + " sentinel missing at " + hex(at));
}

// A table that release 10 lacks, or whose locator would pass the end of the variables, keeps
// present false; the table readers then leave it without a note.
void Reader::read_locators() {
  for (int t = 0; t < T_COUNT; ++t) {
    Loc& l = loc_[t];
    const size_t at = kTabs[t].locator;
    if ((r10_ && kTabs[t].size10 == 0) || at + kLocatorSize > vars_end_) continue;
    In r(head_.data(), vars_end_, at);
    l.size = r.rs();
    l.count = r.rss();
    // Steps over two bytes of the locator to reach the address.
    r.rs();
    l.addr = r.rl();
    l.present = true;
  }
}

// Searches kTabs backwards from model table to file table. Callers must test for -1 before they
// index idx_ with the result.
int Reader::tab_of(int model_table) const {
  for (int t = 0; t < T_COUNT; ++t)
    if (kTabs[t].model == model_table) return t;
  return -1;
}

// ---------------------------------------------------------------- tables

const char* table_name(int t) {
  static const char* names[T_COUNT] = { "BLOCK", "LAYER", "STYLE", "LTYPE", "VIEW",
                                        "UCS", "VPORT", "APPID", "DIMSTYLE", "VX" };
  return names[t];
}

// The usable records of a table: checked against its record size and the file.
bool usable(const Loc& l, size_t need, size_t n, int32_t* count, std::string* why) {
  *count = 0;
  // An absent or empty table is no damage, so no reason is given and the caller writes no note.
  if (!l.present || l.count == 0) return false;
  if (l.count < 0) {
    *why = "negative record count";
    return false;
  }
  if (l.size < need) {
    *why = "record size " + std::to_string(l.size) + " too small";
    return false;
  }
  // Whole records that fit before the end of the file. With 1000 bytes left, a size of 37 and a
  // count of 40, room is 27; 27 records are read and 13 are reported as beyond the end.
  uint64_t room = l.addr <= n ? (n - l.addr) / l.size : 0;
  *count = static_cast<int32_t>(std::min<uint64_t>(room, static_cast<uint64_t>(l.count)));
  // A cut table is still usable, so true can come back together with a reason and callers must
  // look at both.
  if (*count < l.count) *why = std::to_string(l.count - *count) + " records beyond the end of the file";
  return true;
}

// An AC1009 record ends with the CRC of the bytes before it, low byte first: 0x34 0x12 stands for
// 0x1234. A record that fails is passed over by the caller and its index keeps handle 0.
bool Reader::record_crc_ok(const std::vector<uint8_t>& rec, int t, int32_t i) {
  const size_t n = rec.size();
  if (r10_ || crc(rec.data(), n - kCrcSize) == (rec[n - 2] | (rec[n - 1] << 8))) return true;
  note(std::string(table_name(t)) + " record " + std::to_string(i) + ": CRC mismatch; skipped");
  return false;
}

// Adds one entry per usable record and stores its handle in idx_ under the record's index, which
// is how references in the file name it. Records that are deleted, damaged or not finite keep 0
// there, and ref then treats them as missing.
void Reader::read_table(int t) {
  const int model = kTabs[t].model;
  const Loc& l = loc_[t];
  const size_t need = r10_ ? kTabs[t].size10 : kTabs[t].size12;
  int32_t count = 0;
  std::string why;
  bool ok = usable(l, need, n_, &count, &why);
  if (!why.empty()) note(std::string(table_name(t)) + " table: " + why);
  if (l.present) {
    // The inner min keeps the subtraction from wrapping: an address smaller than a sentinel gives
    // offset 0.
    check_sentinel(l.addr - std::min<size_t>(l.addr, kSentinelSize), table_sentinel(t), true,
                   table_name(t));
    // When records were cut off, the end sentinel would lie past the end of the file, so it is
    // looked for only if all of them fit.
    if (ok && count == l.count)
      check_sentinel(l.addr + size_t(count) * l.size, table_sentinel(t), false, table_name(t));
  }
  // A table without a counterpart in the model has its sentinels checked but its records are not
  // read.
  if (!ok || model < 0) return;
  const AdTableDesc* desc = ad_table_desc(model);
  // The field with group code 70 takes the flag byte of the record.
  const AdField* flags = nullptr;
  for (int i = 0; i < desc->nfields; ++i)
    if (desc->fields[i].dxf == 70) flags = &desc->fields[i];
  int nrows = 0;
  const RecField* rows = record_fields(t, &nrows);
  idx_[t].assign(count, 0);
  deleted_[t].assign(count, std::string());
  for (int32_t i = 0; i < count; ++i) {
    const std::vector<uint8_t> keep = b_.copy(l.addr + size_t(i) * l.size, l.size);
    if (keep.empty()) break;
    if (!record_crc_ok(keep, t, i)) continue;
    const uint8_t* rec = keep.data();
    In r(rec, l.size);
    AdTableEntry e;
    // Zeroing comes before the defaults because those reach only the described fields; the other
    // bytes would be left undefined.
    std::memset(&e, 0, sizeof e);
    for (int k = 0; k < desc->nfields; ++k) ad_field_set_default(&e, desc->fields[k]);
    const uint8_t fl = r.rc();
    // The name is reached through the ltype member whatever the table, which relies on the name
    // lying at the same place in each entry type.
    r.tf(kRecNameLen, e.ltype.name);
    if (fl & kRecDeleted) {
      deleted_[t][i] = e.ltype.name;
      continue;
    }
    if (flags) *reinterpret_cast<int16_t*>(ad_field_ptr(&e, *flags)) = fl;
    bool finite = true;
    for (int k = 0; k < nrows; ++k) {
      const RecField& f = rows[k];
      const AdField* sf = shared_table_field(model, f.member);
      // Each row gets its own cursor at its own offset, so the order of the rows does not matter
      // and an unused row shifts nothing.
      In v(rec, l.size, body(f.offset));
      // A row without a shared field is still read into nothing, yet a number in it that is not
      // finite still rejects the record.
      char* dst = sf ? ad_field_ptr(&e, *sf) : nullptr;
      double tmp[3] = {0, 0, 0};
      switch (f.kind) {
        case R_RC: { uint8_t x = v.rc(); if (dst) *reinterpret_cast<int16_t*>(dst) = x; break; }
        case R_RS: { int16_t x = v.rss(); if (dst) *reinterpret_cast<int16_t*>(dst) = x; break; }
        case R_RD: case R_2RD: case R_3RD: {
          int m = f.kind == R_RD ? 1 : f.kind == R_2RD ? 2 : 3;
          for (int c = 0; c < m; ++c) {
            tmp[c] = v.rd();
            finite = finite && std::isfinite(tmp[c]);
          }
          if (dst) std::memcpy(dst, tmp, sizeof(double) * m);
          break;
        }
        case R_TF: if (dst) v.tf(f.len, dst); break;
        case R_IDX: {
          int16_t x = v.rss();
          if (dst && sf->reftable >= 0) {
            AdHandle h = ref(sf->reftable, x);
            std::memcpy(dst, &h, sizeof h);
          }
          break;
        }
      }
    }
    if (model == AD_TAB_LTYPE) {
      const size_t dashes = body(93);
      In v(rec, l.size, dashes);
      // All dash slots are read whatever numdashes says, so a bad number in an unused slot also
      // rejects the line type.
      for (int k = 0; k < AD_LTYPE_MAX_ELEMENTS; ++k) {
        e.ltype.dashlength[k] = v.rd();
        finite = finite && std::isfinite(e.ltype.dashlength[k]);
      }
      if (e.ltype.numdashes > AD_LTYPE_MAX_ELEMENTS) {
        note("line type " + std::string(e.ltype.name) + ": dash count " +
             std::to_string(e.ltype.numdashes) + " cut to 12");
        e.ltype.numdashes = AD_LTYPE_MAX_ELEMENTS;
      }
    }
    // Tested after all numbers are read, so one bad value drops the whole record instead of
    // leaving a partial entry.
    if (!finite) {
      note(std::string(table_name(t)) + " record " + std::to_string(i) + ": value not a number; skipped");
      continue;
    }
    // These two names are not added as ordinary entries. Their indexes lead to the special handles
    // that run made beforehand, so references to them match bylayer and byblock.
    if (model == AD_TAB_LTYPE && (iequal(e.ltype.name, "BYLAYER") || iequal(e.ltype.name, "BYBLOCK"))) {
      idx_[t][i] = iequal(e.ltype.name, "BYLAYER") ? d_.bylayer : d_.byblock;
      continue;
    }
    e.handle = new_handle(d_);
    // Entities read later may carry the same number in the file; parse checks this set and clears
    // theirs.
    reserved_.insert(e.handle);
    if (add_table_entry(d_, model, e) >= 0) {
      idx_[t][i] = e.handle;
    } else {
      int32_t same = find_table_name(d_, model, e.ltype.name);
      note(std::string(table_name(t)) + " record " + std::to_string(i) + " \"" + e.ltype.name +
           "\" refused" + (same >= 0 ? " (name used twice)" : ""));
      // A second record with a name already taken points to the entry that has it, so references
      // through either index resolve.
      if (same >= 0) idx_[t][i] = d_.tables[model][same].handle;
    }
  }
}

// Works like read_table, but also parses the BLOCK entity that each record points to. parse
// resolves layers and line types, so those tables must be read first; walk_blocks in turn needs
// block_at_ and block_flags_ from here.
void Reader::read_block_table() {
  const Loc& l = loc_[T_BLOCK];
  const size_t need = r10_ ? kTabs[T_BLOCK].size10 : kTabs[T_BLOCK].size12;
  int32_t count = 0;
  std::string why;
  bool ok = usable(l, need, n_, &count, &why);
  if (!why.empty()) note("BLOCK table: " + why);
  if (l.present) {
    check_sentinel(l.addr - std::min<size_t>(l.addr, kSentinelSize), S_BLOCK, true, "BLOCK");
    if (ok && count == l.count) check_sentinel(l.addr + size_t(count) * l.size, S_BLOCK, false, "BLOCK");
  }
  if (!ok) return;
  idx_[T_BLOCK].assign(count, 0);
  deleted_[T_BLOCK].assign(count, std::string());
  for (int32_t i = 0; i < count; ++i) {
    const std::vector<uint8_t> keep = b_.copy(l.addr + size_t(i) * l.size, l.size);
    if (keep.empty()) break;
    if (!record_crc_ok(keep, T_BLOCK, i)) continue;
    const uint8_t* rec = keep.data();
    In r(rec, l.size);
    AdTableEntry e;
    std::memset(&e, 0, sizeof e);
    const uint8_t fl = r.rc();
    r.tf(kRecNameLen, e.block.name);
    if (fl & kRecDeleted) {
      deleted_[T_BLOCK][i] = e.block.name;
      continue;
    }
    In a(rec, l.size, body(kRecBody12));
    // The address counts from the start of the block section, once the kBlockFlag bits are
    // removed.
    const uint32_t off = a.rl() & ~kBlockFlag;
    // The BLOCK entity gives the full name of an anonymous block.
    Rec b = parse(blk_.start + off, blk_);
    // If no BLOCK entity is found, the block is still added under its table name, but it gets no
    // place in block_at_, so walk_blocks will not fill it.
    if (b.st == ST_OK && b.type == E_BLOCK && b.e.block.name[0]) ad_strcpy(e.block.name, b.e.block.name);
    else if (b.st != ST_OK || b.type != E_BLOCK)
      note("BLOCK record " + std::to_string(i) + " \"" + e.block.name + "\": no block definition at " + hex(off));
    e.block.flags = static_cast<int16_t>(fl & ~kRecDeleted);
    e.handle = new_handle(d_);
    reserved_.insert(e.handle);
    uint32_t k = add_block(d_, e);
    // Appending the record index makes the name differ: a second *U found in record 7 is tried
    // again as *U7. If that is refused too, the record is dropped.
    if (k == kNone && find_table_name(d_, AD_TAB_BLOCK, e.block.name) >= 0) {
      // Anonymous blocks known only by their prefix: give each its own name.
      std::string name = std::string(e.block.name) + std::to_string(i);
      note("BLOCK record " + std::to_string(i) + " \"" + e.block.name + "\" renamed \"" + name + "\"");
      ad_strcpy(e.block.name, name.c_str());
      k = add_block(d_, e);
    }
    if (k == kNone) {
      note("BLOCK record " + std::to_string(i) + " refused");
      continue;
    }
    // Indexed by block in the model, not by record, so it grows as needed and gaps read as 0.
    if (block_flags_.size() <= k) block_flags_.resize(k + 1, 0);
    block_flags_[k] = static_cast<uint8_t>(e.block.flags);
    idx_[T_BLOCK][i] = e.handle;
    // emplace keeps the first entry, so if two records give the same offset, the definition goes
    // to the first block.
    if (b.st == ST_OK && b.type == E_BLOCK) block_at_.emplace(off, k);
  }
}

// Translates a record index into a handle. A negative index means no reference and gives 0. An
// index without a usable record gets a new handle that belongs to no entry, with its name in
// ref_names. The table must have been read before, or good indexes would be taken for missing
// ones.
AdHandle Reader::ref(int model_table, int32_t idx) {
  const int t = tab_of(model_table);
  if (t < 0 || idx < 0) return 0;
  if (static_cast<size_t>(idx) < idx_[t].size() && idx_[t][idx]) return idx_[t][idx];
  // A deleted or missing record: one dangling handle per index, as the audit reports it.
  const uint64_t key = (uint64_t(t) << 32) | uint32_t(idx);
  auto it = dangling_.find(key);
  if (it != dangling_.end()) return it->second;
  AdHandle h = new_handle(d_);
  reserved_.insert(h);
  std::string name = static_cast<size_t>(idx) < deleted_[t].size() ? deleted_[t][idx] : std::string();
  // A missing record without a known name is shown by its number, so index 5 becomes #5.
  if (name.empty()) name = "#" + std::to_string(idx);
  d_.ref_names[h] = name;
  ++d_.refs_unresolved;
  note(std::string(table_name(t)) + " index " + std::to_string(idx) + " names no entry");
  dangling_.emplace(key, h);
  return h;
}

// ---------------------------------------------------------------- header variables

void Reader::read_header_vars() {
  AdHeader& hd = d_.header;
  int nshared = 0;
  const AdHeaderVar* shared = ad_header_vars(&nshared);
  // Defaults go in first, because variables beyond a shorter header, or with a value that is not
  // finite, are left untouched below.
  for (int i = 0; i < nshared; ++i) ad_field_set_default(&hd, shared[i].field);
  int n = 0;
  const HeaderVar* vars = header_vars(&n);
  for (int i = 0; i < n; ++i) {
    const HeaderVar& v = vars[i];
    const AdField* f = shared_header_field(v.var);
    if (!f || v.offset >= vars_end_) continue;
    In r(head_.data(), vars_end_, v.offset);
    char* dst = ad_field_ptr(&hd, *f);
    // The header keeps names, not handles, so the index is turned into a handle and that into the
    // entry's name. A miss gives an empty name and, unlike ref, makes no dangling handle.
    auto name_of = [this](int model_table, int32_t idx) -> const char* {
      int t = tab_of(model_table);
      if (t < 0 || idx < 0 || static_cast<size_t>(idx) >= idx_[t].size()) return "";
      int32_t k = find_table_handle(d_, model_table, idx_[t][idx]);
      return k >= 0 ? entry_name(d_.tables[model_table][k], model_table) : "";
    };
    switch (v.kind) {
      case H_RC: *reinterpret_cast<int16_t*>(dst) = r.rc(); break;
      case H_RS: *reinterpret_cast<int16_t*>(dst) = r.rss(); break;
      case H_RD: case H_2RD: case H_3RD: {
        int m = v.kind == H_RD ? 1 : v.kind == H_2RD ? 2 : 3;
        double x[3] = {0, 0, 0};
        bool finite = true;
        for (int c = 0; c < m; ++c) {
          x[c] = r.rd();
          finite = finite && std::isfinite(x[c]);
        }
        if (finite) std::memcpy(dst, x, sizeof(double) * m);
        else note(std::string("header ") + v.var + " not a number");
        break;
      }
      case H_TF: {
        r.tf(v.len, dst);
        if (std::strcmp(v.var, "$MENU") == 0) {
          // The name goes on after the 15 bytes, from the second byte of its tail field.
          In t(head_.data(), vars_end_, 0x1FC);
          char tail[AD_STR];
          t.tf(kMaxMenuTail, tail);
          // The tail counts only if the first field is filled to its last byte; a shorter name has
          // already ended there.
          std::string full = std::string(dst) + (std::strlen(dst) == v.len ? tail : "");
          ad_strcpy(dst, full.c_str());
        }
        break;
      }
      // For this kind, len holds the model table to look in, not a length.
      case H_IDX: ad_strcpy(dst, name_of(v.len, r.rss())); break;
      // The codes for BYLAYER and BYBLOCK differ by release and are tested before the value is
      // taken as an index: in release 10, 256 means BYLAYER, not record 256.
      case H_LTIDX: {
        uint16_t x = r.rs();
        const uint16_t bylayer = r10_ ? 256 : kLtBylayer, byblock = r10_ ? kLtByblock10 : kLtByblock;
        if (x == bylayer) ad_strcpy(dst, "BYLAYER");
        else if (x == byblock) ad_strcpy(dst, "BYBLOCK");
        else ad_strcpy(dst, name_of(AD_TAB_LTYPE, static_cast<int16_t>(x)));
        break;
      }
      // Joins a day number and the milliseconds into that day: day 2448000 with 43200000 ms gives
      // 2448000.5.
      case H_DATE: {
        uint32_t day = r.rl(), ms = r.rl();
        *reinterpret_cast<double*>(dst) = day + ms / kMsPerDay;
        break;
      }
      case H_CODEPAGE: ad_strcpy(dst, r.rs() == kCodepage1252 ? "ANSI_1252" : ""); break;
      case H_SEED: case H_RL: case H_LOCATOR: break;  // the seed is the reader's; locators read above
    }
  }
  ad_strcpy(hd.acadver, r10_ ? "AC1006" : "AC1009");
}

// ---------------------------------------------------------------- entity records

bool Reader::skip_eed(In& r) {
  const uint16_t size = r.rs();
  if (!r.take(size)) return false;
  In x(r.p, r.pos + size, r.pos);
  // The caller's cursor passes the whole block before its groups are looked at, so the fields
  // after it can be read even if a group is wrong. The groups are walked with x, which cannot
  // leave the block.
  r.pos += size;
  while (x.left() > 0 && !x.bad) {
    const uint8_t code = x.rc();
    // Strings and binary data start with a length byte; the other groups have fixed sizes, such as
    // 24 bytes for a point of three doubles. An unknown code has no known size, so the walk ends
    // there.
    if (code == X_STRING || code == X_BINARY) x.skip(x.rc());
    else if (code == X_APP || code == X_LAYER || code == X_INT16) x.skip(2);
    else if (code == X_BRACE) x.skip(1);
    else if (code == X_HANDLE) x.skip(8);
    else if (code >= X_PT_FIRST && code <= X_PT_LAST) x.skip(24);
    else if (code >= X_REAL_FIRST && code <= X_REAL_LAST) x.skip(8);
    else if (code == X_INT32) x.skip(4);
    else return false;
  }
  return !x.bad;
}

// Reads what follows the common part of a record in file order: flagged elevation, thickness and
// handle, the viewport, then the rows of the type. It returns false on a short record, a number
// that is not finite or a handle over eight bytes; rec is then only partly filled and must not be
// used.
bool Reader::parse_fields(In& r, Rec& rec, uint8_t flags, uint8_t extra, uint16_t opts) {
  AdEntData& e = rec.e;
  // F_ELEV has two meanings. For these types it says that points are stored without z; for the
  // others, that an elevation follows.
  const bool flat = wcs_type(rec.type) && (flags & F_ELEV);
  // The two-dimensional points read, whose z is the elevation (at most five in a type).
  constexpr int kMaxOcs = 8;
  // Pointers into rec.e. Their z is set only at the end, since an elevation among the rows may
  // come after the points it applies to.
  double* ocs[kMaxOcs];
  int nocs = 0;
  auto rows_ok = [&](const std::vector<Resolved>& rows, double* elev, bool* elev_set) {
    for (const Resolved& row : rows) {
      const bool set = row.opt == 0 || ((opts & row.opt) != 0);
      // A row with opt 0 is in every record, and otherwise its bit in opts says that it is stored.
      // absent_when_set turns this round: a set bit then means that the field is left out.
      if (row.absent_when_set ? (opts & row.opt) != 0 : !set) continue;
      char* dst = row.kind == K_EXTRU ? ad_field_ptr(&rec.h, *row.f)
                  : row.f ? ad_field_ptr(&e, *row.f) : nullptr;
      double x[3] = {0, 0, 0};
      int m = 0;
      switch (row.kind) {
        case K_RC: *reinterpret_cast<int16_t*>(dst) = r.rc(); break;
        case K_RS: *reinterpret_cast<int16_t*>(dst) = r.rss(); break;
        case K_RD: m = 1; break;
        case K_2RD: m = 2; break;
        case K_3RD: case K_EXTRU: m = 3; break;
        case K_WPT: m = flat ? 2 : 3; break;
        case K_ELEV: {
          *elev = r.rd();
          *elev_set = true;
          if (!std::isfinite(*elev)) return false;
          break;
        }
        case K_TS: {
          const uint16_t len = r.rs();
          if (!r.take(len)) return false;
          // A long text is cut to AD_MAX_STR, but the cursor moves by the stored length so that
          // the next field is found.
          const size_t k = std::min<size_t>(len, AD_MAX_STR);
          std::memcpy(dst, r.p + r.pos, k);
          dst[k] = '\0';
          r.pos += len;
          break;
        }
        case K_IDX8: case K_IDX16: {
          int32_t idx = row.kind == K_IDX8 ? r.rc() : r.rss();
          AdHandle h = ref(row.f->reftable, idx);
          std::memcpy(dst, &h, sizeof h);
          break;
        }
        case K_NUMSTR: {
          std::string s = std::to_string(r.rc());
          ad_strcpy(dst, s.c_str());
          break;
        }
        case K_SKIPRC: r.rc(); break;
      }
      if (m) {
        for (int c = 0; c < m; ++c) {
          x[c] = r.rd();
          if (!std::isfinite(x[c])) return false;
        }
        if (row.kind == K_2RD) {
          double* pt = reinterpret_cast<double*>(dst);
          pt[0] = x[0];
          pt[1] = x[1];
          if (nocs < kMaxOcs) ocs[nocs++] = pt;
        } else {
          // x starts as zeros, so a flat point stored as 3 and 4 becomes 3, 4, 0.
          std::memcpy(dst, x, sizeof(double) * (row.kind == K_RD ? 1 : 3));
        }
      }
    }
    return !r.bad;
  };
  double elev = 0, over = 0;
  bool has_over = false, dummy = false;
  if (flags & F_ELEV && !wcs_type(rec.type)) {
    elev = r.rd();
    if (!std::isfinite(elev)) return false;
  }
  if (flags & F_THICK) {
    rec.h.thickness = r.rd();
    if (!std::isfinite(rec.h.thickness)) return false;
  }
  if (flags & F_HANDLE) {
    const int nb = r.rc();
    if (nb > kMaxHandleBytes) return false;
    AdHandle h = 0;
    // The high byte comes first: two bytes 0x01 0x2C give handle 0x12C.
    for (int i = 0; i < nb; ++i) h = (h << 8) | r.rc();
    rec.h.handle = h;
  }
  if (extra & X_VIEWPORT) {
    r.rss();   // the paper-space viewport it belongs to
    rec.paper = true;
  }
  if (!rows_ok(entity_rows(rec.type), &over, &has_over)) return false;
  // The rows for the kind of dimension can be chosen only now, because the common rows have just
  // filled dimtype.
  if (rec.type == E_DIMENSION &&
      !rows_ok(entity_rows(E_DIMENSION, e.dim.dimtype & kDimKindMask), &over, &dummy))
    return false;
  // An elevation among the common rows replaces the one announced by F_ELEV.
  const double z = has_over ? over : elev;
  for (int i = 0; i < nocs; ++i) ocs[i][2] = z;
  if (rec.type == E_POLYLINE) e.pline.elev[2] = z;
  return true;
}

// Reads the record at pos without adding it, so read_block_table can use it for a name alone. Any
// status but ST_STOP promises a size that is at least the minimum and stays inside the section,
// which the walks need to step on.
Rec Reader::parse(size_t pos, const Section& s) {
  Rec rec;
  const size_t min = r10_ ? kMinRecord10 : kMinRecord12;
  if (pos < s.start || pos + kMinRecord10 > s.end) return rec;
  const uint8_t* q = b_.at(pos, kMinRecord10);
  if (!q) return rec;
  In r(q, kMinRecord10);
  const uint8_t type = r.rc();
  const uint8_t flags = r.rc();
  rec.size = r.rs();
  // A size of 0 would keep a walk on the same record, and one beyond the section would carry it
  // outside.
  if (rec.size < min || rec.size > s.end - pos) return rec;  // no way on from here
  q = b_.at(pos, rec.size);
  if (!q) return rec;
  rec.type = type & ~kTypeDeleted;
  rec.deleted = (type & kTypeDeleted) != 0;
  const size_t data_end = rec.size - (r10_ ? 0 : kCrcSize);   // in the record
  if (!r10_ && crc(q, rec.size - kCrcSize) != (q[data_end] | (q[data_end + 1] << 8))) {
    // Nothing in a deleted record would be used, so its bad CRC is neither counted nor noted.
    if (!rec.deleted) {
      ++crc_bad_;
      note("entity at " + hex(pos) + ": CRC mismatch; skipped");
    }
    rec.st = ST_DAMAGED;
    return rec;
  }
  if (rec.deleted) {
    rec.st = ST_SKIP;
    return rec;
  }
  // The cursor ends before the CRC, so a record with too few fields shows as bad instead of taking
  // the CRC for data.
  In body(q, data_end, 4);
  if (rec.type == E_JUMP) {
    rec.jump = body.rl();
    rec.st = body.bad ? ST_DAMAGED : ST_JUMP;
    return rec;
  }
  const int adtype = ad_type_of(rec.type);
  if (!adtype) {
    ++unknown_;
    rec.st = ST_SKIP;
    return rec;
  }
  init_entity_defaults(static_cast<int16_t>(adtype), rec.h, rec.e);
  // The line type is stored only with F_LTYPE; without it the entity is BYLAYER.
  rec.h.ltype = d_.bylayer;
  rec.h.layer = ref(AD_TAB_LAYER, body.rss());
  const uint16_t opts = body.rs();
  const uint8_t extra = flags & F_EXTRA ? body.rc() : 0;
  bool ok = true;
  if (extra & X_EED) {
    if (!skip_eed(body)) {
      note("entity at " + hex(pos) + ": extended data damaged; passed over");
      // A wrong group inside the block costs only the extended data, and the entity is still read.
      // If the cursor itself went bad, the following fields have no known place and the entity is
      // dropped.
      ok = !body.bad;
    }
  }
  if (flags & F_COLOR) rec.h.color = body.rc();
  if (flags & F_LTYPE) {
    if (r10_) {
      // One byte cannot hold the 256 that means BYLAYER in a release 10 header, so only BYBLOCK
      // needs a test here.
      uint8_t x = body.rc();
      rec.h.ltype = x == kLtByblock10 ? d_.byblock : ref(AD_TAB_LTYPE, x);
    } else {
      uint16_t x = body.rs();
      rec.h.ltype = x == kLtBylayer ? d_.bylayer : x == kLtByblock ? d_.byblock
                                                                   : ref(AD_TAB_LTYPE, static_cast<int16_t>(x));
    }
  }
  ok = ok && parse_fields(body, rec, flags, extra, opts);
  if (!ok || body.bad) {
    note("entity at " + hex(pos) + " (type " + std::to_string(rec.type) + ") damaged; skipped");
    rec.st = ST_DAMAGED;
    return rec;
  }
  // Three zeros give no direction, so the z axis takes their place.
  if (rec.h.extrusion[0] == 0 && rec.h.extrusion[1] == 0 && rec.h.extrusion[2] == 0) rec.h.extrusion[2] = 1;
  if (rec.type == E_INSERT) rec.e.insert.attribsfollow = (flags & F_FOLLOW) ? 1 : 0;
  if (rec.type == E_POLYLINE) rec.e.pline.vertsfollow = (flags & F_FOLLOW) ? 1 : 0;
  if (rec.h.handle && (rec.h.handle >= kMaxSeed || reserved_.count(rec.h.handle))) {
    note("entity at " + hex(pos) + ": handle " + handle_hex(rec.h.handle) + " clashes; a new one is made");
    rec.h.handle = 0;
  }
  rec.st = ST_OK;
  return rec;
}

// The space flag follows from the block the entity goes into, so the two cannot disagree.
void Reader::add(uint32_t block, Rec& r) {
  r.h.paperspace = block == d_.paper_space ? 1 : 0;
  if (add_entity(d_, block, r.h, r.e) == kNone) ++dropped_;
}

// Reads the entity section and follows jumps into the extra section and back. It ends when the
// extra section runs out, when the entity section runs out and the extra one is empty or already
// visited, or when the visit budget is spent.
void Reader::walk_entities() {
  check_sentinel(ent_.start - std::min<size_t>(ent_.start, kSentinelSize), S_ENTITIES, true, "ENTITIES");
  check_sentinel(ent_.end, S_ENTITIES, false, "ENTITIES");
  const Section* cur = &ent_;
  size_t pos = ent_.start;
  bool in_seq = false, seq_paper = false, ext_seen = false, ext_linear = false;
  // Targets already taken. Each is followed once, so two jumps that lead to each other cannot go
  // round.
  std::unordered_set<uint32_t> jumped;
  for (;;) {
    if (pos >= cur->end) {
      if (cur == &ext_ || ext_seen || ext_.end <= ext_.start) break;
      // Records in the extra section that no jump reaches: read them after the rest.
      cur = &ext_;
      pos = ext_.start;
      ext_seen = ext_linear = true;   // its jumps would lead back to what was read
      continue;
    }
    if (visits_left_ == 0) {
      note("entity records revisited too often; reading stopped");
      return;
    }
    --visits_left_;
    Rec r = parse(pos, *cur);
    if (r.st == ST_STOP) {
      note("entity record at " + hex(pos) + " has a bad size; rest of the section not read");
      // Moving to the end instead of leaving the loop lets the test at its top still turn to the
      // extra section.
      pos = cur->end;
      continue;
    }
    if (r.st == ST_JUMP) {
      const bool to_extra = (r.jump & kExtraFlag) != 0;
      // With kExtraFlag set the target counts from the extra section, so 0x40 leads to ext_.start
      // + 0x40; without it the target is a file address.
      const size_t target = to_extra ? ext_.start + (r.jump & ~kExtraFlag) : r.jump;
      const Section* s = to_extra ? &ext_ : &ent_;
      if (!ext_linear && s->contains(target) && jumped.insert(r.jump).second) {
        cur = s;
        pos = target;
        ext_seen = ext_seen || to_extra;
      } else {
        note("JUMP at " + hex(pos) + " to " + hex(r.jump) + " not followed");
        pos += r.size;
      }
      continue;
    }
    pos += r.size;
    if (r.st != ST_OK) continue;
    if (r.type == E_BLOCK || r.type == E_ENDBLK) {
      note(std::string(r.type == E_BLOCK ? "BLOCK" : "ENDBLK") + " in the entity section skipped");
      continue;
    }
    bool paper = r.paper;
    const bool sub = r.type == E_VERTEX || r.type == E_ATTRIB || r.type == E_SEQEND;
    // Vertices, attributes and the SEQEND go into the space of the POLYLINE or INSERT that opened
    // the sequence: a vertex without X_VIEWPORT still lands in paper space if its polyline did.
    // This uses in_seq as the previous record left it, so it must come before the update below.
    if (in_seq && sub) paper = seq_paper;
    // An INSERT opens a sequence only if attributes follow. A SEQEND closes it, and so does any
    // entity that is not part of one.
    in_seq = r.type == E_POLYLINE || (r.type == E_INSERT && r.e.insert.attribsfollow) ||
             (in_seq && sub && r.type != E_SEQEND);
    if (r.type == E_POLYLINE || r.type == E_INSERT) seq_paper = paper;
    add(paper ? d_.paper_space : d_.model_space, r);
  }
}

// Fills the blocks that read_block_table added. cur is the block being filled, or kNone between
// blocks and after a BLOCK that cannot be used; readable records met then are counted, not added.
// The walk only moves forward, so it needs no visit budget.
void Reader::walk_blocks() {
  if (blk_.end <= blk_.start) return;
  check_sentinel(blk_.start - std::min<size_t>(blk_.start, kSentinelSize), S_BLOCKENT, true, "BLOCK ENTITIES");
  check_sentinel(blk_.end, S_BLOCKENT, false, "BLOCK ENTITIES");
  size_t pos = blk_.start;
  uint32_t cur = kNone;
  size_t outside = 0;
  while (pos < blk_.end) {
    Rec r = parse(pos, blk_);
    if (r.st == ST_STOP) {
      note("block record at " + hex(pos) + " has a bad size; rest of the block section not read");
      break;
    }
    const size_t here = pos - blk_.start;
    pos += r.size;
    if (r.st == ST_JUMP) {
      note("JUMP in the block section ignored");
      continue;
    }
    if (r.st == ST_SKIP && !r.deleted) continue;   // unknown type
    if (r.st != ST_OK) {
      // A deleted or damaged BLOCK ends the block before it; its members are dropped.
      if (r.type == E_BLOCK || r.type == E_ENDBLK) cur = kNone;
      continue;
    }
    if (r.type == E_BLOCK) {
      auto it = block_at_.find(static_cast<uint32_t>(here));
      cur = it == block_at_.end() ? kNone : it->second;
      if (cur == kNone) {
        note("block definition at " + hex(here) + " has no BLOCK record; skipped");
        continue;
      }
      // A block that already holds entities is not filled again; the members of this definition
      // then count as outside.
      if (!d_.blocklists[cur]->ents.empty()) {
        cur = kNone;
        continue;
      }
      const AdTableEntry& be = d_.tables[AD_TAB_BLOCK][cur];
      // The table entry wins over the entity for name and flags, since the block may have been
      // renamed when it was added.
      ad_strcpy(r.e.block.name, be.block.name);
      r.e.block.flags = cur < block_flags_.size() ? block_flags_[cur] : 0;
      add(cur, r);
      sync_block_entry(d_, cur, r.e, r.h.handle);
      continue;
    }
    if (cur == kNone) {
      ++outside;
      continue;
    }
    add(cur, r);
    // The ENDBLK belongs to the block it closes, so it is added before cur is cleared.
    if (r.type == E_ENDBLK) cur = kNone;
  }
  if (outside) note(std::to_string(outside) + " records outside a block definition skipped");
}

// Runs the steps once, in the order they depend on each other. Only a failure in the file header
// returns false.
bool Reader::run(std::string* err) {
  d_.reading = true;
  if (!read_file_header(err)) return false;
  read_locators();
  // The handles the reader makes up start at the file's seed.
  uint64_t seed = 0;
  // The seed is eight bytes at 0x4EE, high byte first, so it ends at 0x4F6. A shorter header has
  // none and the seed stays 0.
  if (vars_end_ >= 0x4F6) {
    for (int i = 0; i < 8; ++i) seed = (seed << 8) | head_[0x4EE + i];
  }
  if (seed >= kMaxSeed) {
    note("handle seed " + handle_hex(seed) + " out of range");
    seed = 0;
  }
  // The counter is not moved back if the drawing is already further on. Without a seed it starts
  // at 1 at the least, because 0 means no handle.
  d_.next_handle = std::max<AdHandle>(d_.next_handle, seed ? seed : 1);
  // Made before the tables, since read_table maps the BYLAYER and BYBLOCK records to these handles
  // and parse uses them as well.
  for (int s = 0; s < 2; ++s) {
    d_.special_ltype[s].handle = new_handle(d_);
    reserved_.insert(d_.special_ltype[s].handle);
  }
  d_.bylayer = d_.special_ltype[0].handle;
  d_.byblock = d_.special_ltype[1].handle;
  // A table must come after those its records refer to, because ref looks the index up at once;
  // line types therefore stand first.
  for (int t : { T_LTYPE, T_LAYER, T_STYLE, T_VIEW, T_UCS, T_VPORT, T_APPID, T_DIMSTYLE, T_VX })
    read_table(t);
  visits_left_ = n_ + 16;  // every record costs at least four bytes: a jump loop cannot hang
  read_block_table();
  // Needs the handles and names from the tables, so it cannot run before them.
  read_header_vars();
  walk_entities();
  walk_blocks();
  // A single bad record already has its own note; the total adds something only from two on.
  if (crc_bad_ > 1) note(std::to_string(crc_bad_) + " entity records with a bad CRC skipped");
  if (unknown_) note(std::to_string(unknown_) + " records of types not read skipped");
  if (dropped_) note(std::to_string(dropped_) + " entities refused by the drawing");
  // AC1009 serves releases 11 and 12 alike, so both are marked as AD_VER_R12.
  d_.version = r10_ ? AD_VER_R10 : AD_VER_R12;
  finish_reading(d_);
  return true;
}

}  // namespace

// Looks at the version string alone, so a true result does not promise that the header is whole or
// that reading will succeed.
bool dwg_r12_probe(const unsigned char* data, size_t n) {
  return n >= kVersionLen &&
         (std::memcmp(data, "AC1006", kVersionLen) == 0 || std::memcmp(data, "AC1009", kVersionLen) == 0);
}

// err may be null. run writes its message without a test, so a local string takes its place.
bool dwg_r12_read(Drawing& d, const unsigned char* data, size_t n, std::string* err) {
  std::string dummy;
  Bytes b(data, n);
  Reader r(d, b);
  return r.run(err ? err : &dummy);
}

bool dwg_r12_read_file(Drawing& d, FILE* f, size_t n, std::string* err) {
  return dwg_r12_read_file(d, f, n, err, adk::FileBytes::kWindow);
}

// Takes the bytes from f through a window of the given size instead of from memory; the reader
// works the same on both. f must stay open until the call returns.
bool dwg_r12_read_file(Drawing& d, FILE* f, size_t n, std::string* err, size_t window) {
  std::string dummy;
  Bytes b(f, n, window);
  Reader r(d, b);
  return r.run(err ? err : &dummy);
}
