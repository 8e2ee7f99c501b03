// DXF reader: ASCII and binary, releases 10 to 13 (later releases where their
// entities are the same). Every group is checked against what is left of the
// file; a damaged file reads as far as it is sound and leaves notes for the audit.
#include "dwgkit/ad_formats.h"
#include "dwgkit/dxf_hooks.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>

using namespace adk;

namespace {

// The closing NUL of this array is part of what a file must hold, so dxf_read compares 21 bytes as
// text and then tests the 22nd by itself.
constexpr char kBinarySentinel[] = "AutoCAD Binary DXF\r\n\x1a";  // followed by a NUL
// 18 letters and blanks, then CR, LF and 0x1A make 21 bytes, and the NUL after them makes 22.
constexpr size_t kBinarySentinelLen = 22;
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
constexpr int kMaxCode = 1071;       // highest group code of the format
// Size of the arrays in CodeMap. A code has to be tested against it before it is used as an index,
// since the file may give codes up to kMaxCode.
constexpr int kMapCodes = 300;       // entity and table rows use codes below this
constexpr size_t kProbeBytes = kAdProbeBytes;

// The order is part of the interface: dxf_value_kind casts these to the numbers 0 to 6 that its
// declaration lists.
enum ValType { V_STR, V_DBL, V_I16, V_I32, V_I64, V_BOOL, V_BIN };

// Gives the kind of value a group code carries. The binary source takes the size of the value from
// this answer, so one wrong range puts it out of step with every group that follows. Codes in none
// of the ranges, such as 0 to 9, 100 or 999, are strings.
ValType value_type(int c) {
  if (c >= 10 && c <= 59) return V_DBL;
  if (c >= 60 && c <= 79) return V_I16;
  if (c >= 90 && c <= 99) return V_I32;
  if ((c >= 110 && c <= 149) || (c >= 210 && c <= 239) || (c >= 460 && c <= 469) ||
      (c >= 1010 && c <= 1059))
    return V_DBL;
  if (c >= 160 && c <= 169) return V_I64;
  if ((c >= 170 && c <= 179) || (c >= 270 && c <= 289) || (c >= 370 && c <= 389) ||
      (c >= 400 && c <= 409) || (c >= 1060 && c <= 1070))
    return V_I16;
  if ((c >= 420 && c <= 429) || (c >= 440 && c <= 459) || c == 1071) return V_I32;
  if (c >= 290 && c <= 299) return V_BOOL;
  if ((c >= 310 && c <= 319) || c == 1004) return V_BIN;
  return V_STR;
}

}  // namespace

int dxf_value_kind(int code) { return static_cast<int>(value_type(code)); }

namespace {

// ---------------------------------------------------------------- tag sources

class TagSource {
 public:
  virtual ~TagSource() = default;
  // false at the end of the data or at a group that cannot be read (error set).
  virtual bool next(AdDxfTag& t) = 0;
  // Position just past what was last read, for use in notes.
  virtual std::string where() const = 0;
  // Empty after next() returned false means a plain end of the data; otherwise it says why the
  // group could not be read.
  std::string error;
};

// Stops at e, so a value made of blanks alone gives e and counts as empty.
const char* skip_blanks(const char* p, const char* e) {
  while (p < e && (*p == ' ' || *p == '\t')) ++p;
  return p;
}

// A group is two lines, the code and then the value. Strings are not copied, so the buffer has to
// outlive every tag taken from it. Numeric groups get num or ival and keep the text of the line in
// str as well.
class AsciiSource : public TagSource {
 public:
  AsciiSource(const char* p, size_t n) : p_(p), end_(p + n) {}
  bool next(AdDxfTag& t) override {
    const char* s;
    size_t n;
    // No code line left is the normal end, so error stays empty here, unlike the missing value
    // line below.
    if (!line(s, n)) return false;
    // Codes are often padded, as in "  0", and from_chars does not skip leading blanks, so they
    // are trimmed on both sides first.
    const char* b = skip_blanks(s, s + n);
    const char* e = s + n;
    while (e > b && (e[-1] == ' ' || e[-1] == '\t')) --e;
    int code = 0;
    auto r = std::from_chars(b, e, code);
    // Testing r.ptr refuses a line such as "10x", of which from_chars would take only the 10.
    if (r.ec != std::errc() || r.ptr != e || code < -5 || code > kMaxCode) {
      error = "bad group code";
      return false;
    }
    if (!line(s, n)) {
      error = "file ends inside a group";
      return false;
    }
    t.code = code;
    // String values keep their blanks, which can be part of a text; only the numeric branches
    // trim.
    t.str = s;
    t.len = n;
    ValType vt = value_type(code);
    if (vt == V_DBL) {
      const char* v = skip_blanks(s, s + n);
      auto rr = std::from_chars(v, s + n, t.num);
      if (rr.ec == std::errc() && skip_blanks(rr.ptr, s + n) != s + n) {
        error = "bad number";
        return false;
      }
      if (rr.ec != std::errc()) {
        // from_chars leaves num unchanged when a value does not fit a double. strtod gives the
        // nearest it can instead: 1e999 becomes infinity and 1e-999 becomes 0.
        if (rr.ec == std::errc::result_out_of_range) {
          t.num = std::strtod(std::string(v, s + n).c_str(), nullptr);
        } else {
          error = "bad number";
          return false;
        }
      }
    } else if (vt == V_I16 || vt == V_I32 || vt == V_I64 || vt == V_BOOL) {
      const char* v = skip_blanks(s, s + n);
      const char* ve = s + n;
      while (ve > v && (ve[-1] == ' ' || ve[-1] == '\t')) --ve;
      auto rr = std::from_chars(v, ve, t.ival);
      // For "70.0" the integer parse stops at the point, so r.ptr is not at the end and the text
      // is parsed again as a real, which gives 70.
      if (rr.ec != std::errc() || rr.ptr != ve) {
        double dv = 0;  // some writers put reals where integers belong
        auto rd = std::from_chars(v, ve, dv);
        // Casting a real outside the range of long long is undefined, so the limit lies just under
        // 2 to the 63rd. Written as a negated "less than", the test also refuses NaN.
        if (rd.ec != std::errc() || !(std::fabs(dv) < 9.2e18)) {
          error = "bad integer";
          return false;
        }
        // The cast cuts toward zero, so 2.9 is read as 2.
        t.ival = static_cast<long long>(dv);
      }
    }
    return true;
  }
  std::string where() const override { return "line " + std::to_string(lineno_); }

 private:
  // Cuts the next line out of the buffer without its LF or CRLF. An empty line is a valid line
  // with n = 0, and a last line without a line end still counts; false means that nothing is left.
  bool line(const char*& s, size_t& n) {
    if (p_ >= end_) return false;
    s = p_;
    const char* nl = static_cast<const char*>(std::memchr(p_, '\n', static_cast<size_t>(end_ - p_)));
    const char* e = nl ? nl : end_;
    p_ = nl ? nl + 1 : end_;
    if (e > s && e[-1] == '\r') --e;
    n = static_cast<size_t>(e - s);
    ++lineno_;
    return true;
  }
  const char* p_;
  const char* end_;
  size_t lineno_ = 0;
};

// Groups follow each other without separators: a code of one or two bytes, then a value whose size
// follows from the code. Each read goes through need() or a bounded search for the NUL, so p_
// never passes end_.
class BinarySource : public TagSource {
 public:
  // wide selects two-byte group codes. base_ is only kept for where(), whose offsets therefore
  // count from the first group, after the sentinel.
  BinarySource(const unsigned char* p, size_t n, bool wide) : p_(p), end_(p + n), base_(p), wide_(wide) {}
  bool next(AdDxfTag& t) override {
    if (p_ >= end_) return false;
    int code;
    if (wide_) {
      if (!need(2)) return false;
      // Through int16_t the sign survives: the bytes FF FF are code -1, not 65535.
      code = static_cast<int16_t>(p_[0] | (p_[1] << 8));
      p_ += 2;
    } else {
      code = *p_++;
      // The bytes FF 2F 04 give 0x042F, which is code 1071, the highest that is accepted.
      if (code == 255) {  // the escape before a code above 254
        if (!need(2)) return false;
        code = static_cast<int16_t>(p_[0] | (p_[1] << 8));
        p_ += 2;
      }
    }
    // The size of a value is known only from its code, so after a bad code there is no way to find
    // the next group and reading has to stop.
    if (code < -5 || code > kMaxCode) {
      error = "bad group code";
      return false;
    }
    t.code = code;
    // The caller uses one tag for all groups; without this reset a numeric group would still show
    // the string of an earlier one.
    t.str = nullptr;
    t.len = 0;
    switch (value_type(code)) {
      case V_STR: {
        // Strings end with a NUL in the file itself, so str can point at them directly. len leaves
        // the NUL out and p_ steps over it: "EOF" takes 4 bytes.
        const void* z = std::memchr(p_, 0, static_cast<size_t>(end_ - p_));
        if (!z) {
          error = "string runs past the end of the file";
          return false;
        }
        t.str = reinterpret_cast<const char*>(p_);
        t.len = static_cast<size_t>(static_cast<const unsigned char*>(z) - p_);
        p_ += t.len + 1;
        break;
      }
      case V_DBL:
        if (!need(8)) return false;
        // Copied rather than read through a double pointer, because p_ has no particular
        // alignment.
        std::memcpy(&t.num, p_, 8);  // little-endian IEEE 754, as the host
        p_ += 8;
        break;
      case V_I16:
        if (!need(2)) return false;
        t.ival = static_cast<int16_t>(p_[0] | (p_[1] << 8));
        p_ += 2;
        break;
      case V_I32: {
        if (!need(4)) return false;
        // Each byte is widened to uint32_t before the shift; a byte of 0x80 or more shifted by 24
        // as an int would overflow. The cast on the next line brings the sign back.
        uint32_t v = uint32_t(p_[0]) | uint32_t(p_[1]) << 8 | uint32_t(p_[2]) << 16 | uint32_t(p_[3]) << 24;
        t.ival = static_cast<int32_t>(v);
        p_ += 4;
        break;
      }
      case V_I64: {
        if (!need(8)) return false;
        uint64_t v = 0;
        // Goes from the highest byte down, as the value is stored with the lowest byte first.
        for (int i = 7; i >= 0; --i) v = v << 8 | p_[i];
        t.ival = static_cast<long long>(v);
        p_ += 8;
        break;
      }
      case V_BOOL:
        if (!need(1)) return false;
        t.ival = *p_++;
        break;
      case V_BIN: {
        if (!need(1)) return false;
        // The length is a single byte, so one group holds 255 bytes at most.
        size_t n = *p_++;
        if (!need(n)) return false;
        t.str = reinterpret_cast<const char*>(p_);
        t.len = n;
        p_ += n;
        break;
      }
    }
    return true;
  }
  std::string where() const override { return "byte " + std::to_string(p_ - base_); }

 private:
  // Compares with the bytes left instead of adding n to p_, which could form a pointer beyond the
  // buffer.
  bool need(size_t n) {
    if (static_cast<size_t>(end_ - p_) < n) {
      error = "file ends inside a group";
      return false;
    }
    return true;
  }
  const unsigned char* p_;
  const unsigned char* end_;
  const unsigned char* base_;
  bool wide_;
};

// ---------------------------------------------------------------- helpers

template <size_t N>
bool is(const AdDxfTag& t, int code, const char (&s)[N]) {
  // An exact comparison, case and blanks included. The length test comes first, so memcmp is not
  // reached for a numeric group of a binary file, whose str is null and whose len is 0.
  return t.code == code && t.len == N - 1 && std::memcmp(t.str, s, N - 1) == 0;
}

// dst needs room for AD_MAX_STR + 1 bytes; longer values are cut. A group without a string gives
// an empty one.
void copy_str(char* dst, const AdDxfTag& t) {
  size_t n = t.len < AD_MAX_STR ? t.len : AD_MAX_STR;
  if (t.str) std::memcpy(dst, t.str, n);
  else n = 0;
  dst[n] = '\0';
}

std::string str_of(const AdDxfTag& t) { return t.str ? std::string(t.str, t.len) : std::string(); }

// Handles are hexadecimal text: "1F" gives 31. When the text is empty, too long or not all hex
// digits, *h keeps its old value, and callers rely on that to keep 0 or a default.
bool parse_handle(const AdDxfTag& t, AdHandle* h) {
  const char* b = t.str ? skip_blanks(t.str, t.str + t.len) : nullptr;
  if (!b) return false;
  const char* e = t.str + t.len;
  while (e > b && e[-1] == ' ') --e;
  constexpr ptrdiff_t kMaxHexDigits = 16;
  // Sixteen hex digits are 64 bits, so a text that passes this test cannot overflow v.
  if (e == b || e - b > kMaxHexDigits) return false;
  unsigned long long v = 0;
  auto r = std::from_chars(b, e, v, 16);
  if (r.ec != std::errc() || r.ptr != e) return false;
  *h = v;
  return true;
}

// Maps the file's version string to a release. The order of the tests matters: exact names come
// first, then anything that sorts above AC1012, so AC1015 is taken as R14. Other strings that
// begin with AC count as R10, and the rest, such as an empty string, as R12.
int16_t version_of(const char* acadver) {
  if (std::strcmp(acadver, "AC1006") == 0) return AD_VER_R10;
  if (std::strcmp(acadver, "AC1009") == 0) return AD_VER_R12;
  if (std::strcmp(acadver, "AC1012") == 0) return AD_VER_R13;
  if (std::strncmp(acadver, "AC10", 4) == 0 && std::strcmp(acadver, "AC1012") > 0) return AD_VER_R14;
  if (std::strncmp(acadver, "AC", 2) == 0) return AD_VER_R10;
  return AD_VER_R12;
}

// Per type: group code -> row (own rows 1.., common rows -1..) and component.
struct CodeMap {
  // 0 means that no row uses the code, which is why rows count from 1. The int8_t limits a type to
  // 127 rows.
  int8_t row[kMapCodes];
  // 0 for x, 1 for y, 2 for z; 0 for fields of a single value.
  int8_t comp[kMapCodes];
};

// Enters rows under their group codes. A point takes one code per component, ten apart: a
// three-dimensional point at 210 fills 210, 220 and 230 with components 0, 1 and 2. A later row
// replaces an earlier one with the same code.
void map_rows(CodeMap& m, const AdField* rows, int n, int sign) {
  for (int i = 0; i < n; ++i) {
    const AdField& f = rows[i];
    // Rows without a group code cannot be found by one, and number lists are filled by hooks, not
    // by single groups.
    if (f.dxf <= 0 || f.kind == AF_NUMLIST) continue;
    int comps = (f.kind == AF_PT3 || f.kind == AF_PT2) ? (f.kind == AF_PT3 ? 3 : 2) : 1;
    for (int c = 0; c < comps; ++c) {
      int code = f.dxf + 10 * c;
      if (code == 0 || code >= kMapCodes) continue;
      m.row[code] = static_cast<int8_t>(sign * (i + 1));
      m.comp[code] = static_cast<int8_t>(c);
    }
  }
}

// The first call builds the maps of all types, later ones only index them. type has to lie between
// 0 and AD_ENT_TYPE_COUNT - 1.
const CodeMap& entity_map(int type) {
  static CodeMap maps[AD_ENT_TYPE_COUNT];
  static bool built = false;
  if (!built) {
    int nc = 0;
    const AdField* common = ad_common_fields(&nc);
    for (int t = 0; t < AD_ENT_TYPE_COUNT; ++t) {
      std::memset(&maps[t], 0, sizeof maps[t]);
      // The common rows go in first, so that where a type uses the same code for a field of its
      // own, its own row wins.
      map_rows(maps[t], common, nc, -1);
      if (const AdEntDesc* d = ad_ent_desc(t)) map_rows(maps[t], d->fields, d->nfields, 1);
    }
    built = true;
  }
  return maps[type];
}

// Same scheme as entity_map, but without common rows, so the entries here are 0 or positive.
const CodeMap& table_map(int table) {
  static CodeMap maps[AD_TAB_COUNT];
  static bool built = false;
  if (!built) {
    for (int t = 0; t < AD_TAB_COUNT; ++t) {
      std::memset(&maps[t], 0, sizeof maps[t]);
      const AdTableDesc* d = ad_table_desc(t);
      map_rows(maps[t], d->fields, d->nfields, 1);
    }
    built = true;
  }
  return maps[table];
}

// Stores a group in the row it belongs to; seen gets the component's bit.
void store(AdDxfReadCtx& c, void* rec, const AdField& f, int comp, const AdDxfTag& t) {
  // The kind of the row decides what type the memory behind p has; comp is only looked at for
  // points.
  char* p = ad_field_ptr(rec, f);
  switch (f.kind) {
    case AF_PT3: case AF_PT2:
      reinterpret_cast<double*>(p)[comp] = t.num;
      break;
    case AF_REAL: *reinterpret_cast<double*>(p) = t.num; break;
    // The file has degrees and the record radians: 90 is stored as about 1.5708.
    case AF_ANGLE: *reinterpret_cast<double*>(p) = t.num * kDegToRad; break;
    case AF_I16: *reinterpret_cast<int16_t*>(p) = static_cast<int16_t>(t.ival); break;
    case AF_I32: *reinterpret_cast<int32_t*>(p) = static_cast<int32_t>(t.ival); break;
    case AF_STR: copy_str(p, t); break;
    // What is stored may be a token and not a handle yet; resolve() replaces it when the whole
    // file has been read.
    case AF_REF: *reinterpret_cast<AdHandle*>(p) = c.token(f.reftable, t.str, t.len); break;
    case AF_HANDLE: {
      AdHandle h = 0;
      // A handle that cannot be parsed leaves the field at the default it was given.
      if (parse_handle(t, &h)) *reinterpret_cast<AdHandle*>(p) = h;
      break;
    }
    case AF_NUMLIST: break;
  }
}

// *paper is written only when the result is true, so callers set it beforehand. An empty name
// fails at its first character.
bool is_space_block(const char* name, bool* paper) {
  // "*Model_Space" (R13), "$MODEL_SPACE" (R12); paper spaces of later
  // releases carry a number after the name.
  if ((name[0] == '*' || name[0] == '$')) {
    if (iequal(name + 1, "MODEL_SPACE")) {
      *paper = false;
      return true;
    }
    // Compares just the first 11 characters, so names with a number at the end, such as
    // "*Paper_Space0", match too.
    if (std::strncmp(name + 1, "PAPER_SPACE", 11) == 0 || std::strncmp(name + 1, "Paper_Space", 11) == 0) {
      *paper = true;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- the reader

class Reader {
 public:
  // The source is held by reference and has to outlive the reader. c_ refers to the same drawing
  // as d_.
  Reader(Drawing& d, TagSource& src) : c_(d), d_(d), src_(src) {}
  bool run(std::string* err);

 private:
  // Puts the next group in t_, or gives the pushed-back one once more. At the end or after an
  // error it returns false, which ends the loops at every level in turn, so what was read so far
  // is kept.
  bool next() {
    if (have_) {
      have_ = false;
      return true;
    }
    if (!src_.next(t_)) {
      if (!src_.error.empty()) note("DXF " + src_.where() + ": " + src_.error + "; reading stops");
      ended_ = true;
      return false;
    }
    ++tags_;
    return true;
  }
  // Only marks t_ as unread, so there is one group of lookahead. It has to be called before the
  // next call of next(), while t_ still holds that group.
  void push_back() { have_ = true; }
  void note(const std::string& s) { add_note(d_, s); }
  // Drops groups up to the next 0 group and leaves that one for the caller. A 0 group already in
  // t_ is passed over, since reading goes on behind it.
  void skip_to_zero() {
    while (next())
      if (t_.code == 0) {
        push_back();
        return;
      }
  }
  void read_header();
  void read_tables();
  void read_table(int table);
  void read_table_record(int table);
  void read_blocks();
  void read_entities(uint32_t block, bool split_paper);
  bool read_entity(AdEntHeader& h, AdEntData& e, const AdEntDesc*& desc, std::string& unknown);
  // The next entity of a section; false at its end.
  bool section_entity(const char* section, AdEntHeader& h, AdEntData& e, const AdEntDesc*& desc);
  void read_lwpolyline();
  void add(uint32_t block, AdEntHeader& h, AdEntData& e);
  void resolve();

  AdDxfReadCtx c_;
  Drawing& d_;
  TagSource& src_;
  AdDxfTag t_;
  bool have_ = false;
  // Set once the source gives nothing more; run() uses it to tell a file that stops short from one
  // that ends with EOF.
  bool ended_ = false;
  size_t tags_ = 0;
  std::map<std::string, size_t> skipped_;  // unknown entity types and counts
  // Entities one group of the file turned into (a light-weight polyline).
  std::vector<std::pair<AdEntHeader, AdEntData>> queue_;
  // Next entry of queue_ to hand out; goes back to 0 when the queue is emptied.
  size_t queue_pos_ = 0;
};

}  // namespace

// The handle of a name that is already defined, 0 while it is not.
AdHandle AdDxfReadCtx::lookup(int table, const char* name) {
  // These two are not rows of the line type table but entries of their own, at 0 and 1 of
  // special_ltype, so the table search would not find them.
  if (table == AD_TAB_LTYPE && iequal(name, "BYLAYER")) return d.special_ltype[0].handle;
  if (table == AD_TAB_LTYPE && iequal(name, "BYBLOCK")) return d.special_ltype[1].handle;
  int32_t k = find_table_name(d, table, name);
  bool paper = false;
  // The file may spell a space differently from the drawing, "$MODEL_SPACE" for one, so a name
  // that is not found is tried as a space before it counts as undefined.
  if (k < 0 && table == AD_TAB_BLOCK && is_space_block(name, &paper))
    k = static_cast<int32_t>(paper ? d.paper_space : d.model_space);
  return k >= 0 ? d.tables[table][k].handle : 0;
}

// Gives the value to store for a name: 0 for an empty name or a bad table, the handle if the name
// is already defined, otherwise kRefToken with the name's index in refs. The third name seen, if
// still undefined, gives kRefToken | 2.
AdHandle AdDxfReadCtx::token(int table, const char* name, size_t len) {
  if (table < 0 || table >= AD_TAB_COUNT) return 0;
  // The same limit as in copy_str, so a long name is cut alike where it is defined and where it is
  // used.
  size_t n = len < AD_MAX_STR ? len : AD_MAX_STR;
  std::string key(name ? name : "", name ? n : 0);
  while (!key.empty() && key.back() == ' ') key.pop_back();
  if (key.empty()) return 0;
  // Neighbouring entities often share a layer or line type; this saves building the upper-case key
  // and searching for it. A last_token of 0 means that nothing is cached yet.
  if (last_token[table] && key == last_key[table]) {
    // Counts values, not names: ten entities on one undefined layer count ten. resolve() only
    // needs to know whether the count is zero.
    if (last_token[table] & kRefToken) ++tokens_issued;
    return last_token[table];
  }
  // The leading letter keeps equal names of different tables apart, and upper case makes the match
  // ignore case: "Walls" in table 1 becomes "BWALLS".
  std::string ukey(1, static_cast<char>('A' + table));
  for (char ch : key) ukey += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  auto it = ref_index.find(ukey);
  uint32_t idx;
  if (it == ref_index.end()) {
    idx = static_cast<uint32_t>(refs.size());
    refs.emplace_back(table, key);
    // refs and ref_handle grow together and share their index. The lookup is made once per name,
    // so a name that is defined later keeps its token until resolve().
    ref_handle.push_back(lookup(table, key.c_str()));
    ref_index.emplace(ukey, idx);
  } else {
    idx = it->second;
  }
  last_key[table] = key;
  last_token[table] = ref_handle[idx] ? ref_handle[idx] : kRefToken | idx;
  if (!ref_handle[idx]) ++tokens_issued;
  return last_token[table];
}

namespace {

// Goes from section to section and leaves the contents to the read_ methods. It returns false only
// when there is no section at all; damage after that leaves notes, and what was read is still
// resolved and kept.
bool Reader::run(std::string* err) {
  bool any = false, header_seen = false;
  while (next()) {
    // Group 999 is a comment in the format and may stand before the first section.
    if (t_.code == 999) continue;
    if (t_.code != 0) {
      note("DXF " + src_.where() + ": group " + std::to_string(t_.code) + " outside a section skipped");
      while (next())
        if (is(t_, 0, "SECTION") || is(t_, 0, "EOF")) {
          // Pushed back so that the outer loop sees the SECTION or EOF as a new group.
          push_back();
          break;
        }
      continue;
    }
    if (is(t_, 0, "EOF")) break;
    if (!is(t_, 0, "SECTION")) {
      // Names from the file are cut to 64 characters in notes, since a damaged file can have very
      // long ones.
      note("DXF " + src_.where() + ": \"" + str_of(t_).substr(0, 64) + "\" outside a section skipped");
      while (next())
        if (is(t_, 0, "SECTION") || is(t_, 0, "EOF")) {
          push_back();
          break;
        }
      continue;
    }
    any = true;
    if (!next()) break;
    if (t_.code != 2) {
      note("DXF " + src_.where() + ": section without a name");
      skip_to_zero();
      continue;
    }
    std::string name = str_of(t_);
    if (name == "HEADER") {
      header_seen = true;
      read_header();
    }
    else if (name == "TABLES") read_tables();
    else if (name == "BLOCKS") read_blocks();
    else if (name == "ENTITIES") read_entities(d_.model_space, true);
    else {
      // These two are passed over without a note.
      if (name != "CLASSES" && name != "OBJECTS")
        note("DXF: section " + name.substr(0, 64) + " skipped");
      while (next())
        if (is(t_, 0, "ENDSEC")) break;
    }
  }
  if (!any) {
    *err = src_.error.empty() ? "no section found" : src_.where() + ": " + src_.error;
    return false;
  }
  d_.has_header = header_seen;
  // When the source reported an error, next() has already left a note, so this one is for a file
  // that merely stops.
  if (ended_ && src_.error.empty()) note("DXF: file ends without EOF");
  for (const auto& s : skipped_)
    note("DXF: " + std::to_string(s.second) + " " + s.first.substr(0, 64) + " skipped");
  // Has to come last: names may refer to tables or blocks that stand later in the file.
  resolve();
  return true;
}

// A group 9 names a variable and the groups after it give its value, so cur remembers which one is
// open. It is null after an unknown name, whose values are then passed over.
void Reader::read_header() {
  int nvars = 0;
  const AdHeaderVar* vars = ad_header_vars(&nvars);
  const AdHeaderVar* cur = nullptr;
  while (next()) {
    if (t_.code == 0) {
      // ENDSEC is used up here; any other 0 group means the section was not closed and goes back
      // to run().
      if (!is(t_, 0, "ENDSEC")) push_back();
      break;
    }
    if (t_.code == 9) {
      cur = nullptr;
      std::string name = str_of(t_);
      for (int i = 0; i < nvars; ++i)
        if (name == vars[i].name) cur = &vars[i];
      continue;
    }
    if (!cur) continue;
    const AdField& f = cur->field;
    if (f.kind == AF_PT3 || f.kind == AF_PT2) {
      // For a point at 10, code 30 gives (30 - 10) / 10 = 2, the z component. The test below also
      // drops codes under the first one, codes not a multiple of ten away, and a z for a
      // two-dimensional point.
      int comp = (t_.code - f.dxf) / 10;
      if (t_.code >= f.dxf && (t_.code - f.dxf) % 10 == 0 && comp < (f.kind == AF_PT3 ? 3 : 2))
        store(c_, &d_.header, f, comp, t_);
    } else if (t_.code == f.dxf) {
      store(c_, &d_.header, f, 0, t_);
    }
  }
  // Only possible after the loop, since it needs the version string. Without that variable an
  // empty string leads to R12.
  c_.version = d_.version = version_of(d_.header.acadver);
  // The file's seed: new handles go on above it.
  if (d_.header.handseed > d_.next_handle) d_.next_handle = d_.header.handseed;
  // Both now hold the larger of the file's seed and the drawing's own next handle.
  d_.header.handseed = d_.next_handle;
  // Above a known seed, handles the file does not give are made up at once.
  if (d_.next_handle > 1) finish_reading(d_);
}

// Expects each TABLE to be followed at once by a group 2 with its name. A table it does not know
// is passed over up to its ENDTAB.
void Reader::read_tables() {
  while (next()) {
    if (t_.code != 0) continue;
    if (is(t_, 0, "ENDSEC")) return;
    if (!is(t_, 0, "TABLE")) {
      push_back();
      return;  // a section that does not end: the caller goes on from here
    }
    if (!next()) return;
    int table = -1;
    if (t_.code == 2)
      for (int i = 0; i < AD_TAB_COUNT; ++i)
        if (str_of(t_) == ad_table_desc(i)->dxfname) table = i;
    if (table < 0) {
      note("DXF: table " + str_of(t_).substr(0, 64) + " skipped");
      while (next())
        if (is(t_, 0, "ENDTAB") || is(t_, 0, "ENDSEC")) break;
      // The loop above may have stopped at the end of the section instead of the end of the table;
      // t_ still holds the group that stopped it.
      if (is(t_, 0, "ENDSEC")) return;
      continue;
    }
    read_table(table);
  }
}

void Reader::read_table(int table) {
  const char* recname = ad_table_desc(table)->dxfname;
  while (next()) {
    if (t_.code != 0) continue;  // the table's own handle, count and markers
    if (is(t_, 0, "ENDTAB")) return;
    if (is(t_, 0, "ENDSEC")) {
      // Left for read_tables, which ends the section when it sees ENDSEC.
      push_back();
      return;
    }
    if (std::strlen(recname) == t_.len && std::memcmp(t_.str, recname, t_.len) == 0) {
      read_table_record(table);
    } else {
      note("DXF " + src_.where() + ": " + str_of(t_).substr(0, 64) + " in table " + recname + " skipped");
      skip_to_zero();
    }
  }
}

// Starts just behind the 0 group with the record's name and stops before the next one. The groups
// are gathered in a local entry, which goes into the drawing only when it is complete.
void Reader::read_table_record(int table) {
  const AdTableDesc* desc = ad_table_desc(table);
  const CodeMap& m = table_map(table);
  AdTableEntry e;
  std::memset(&e, 0, sizeof e);
  for (int i = 0; i < desc->nfields; ++i) ad_field_set_default(&e, desc->fields[i]);
  int dash = 0;
  while (next()) {
    if (t_.code == 0) {
      push_back();
      break;
    }
    // A dimension style keeps its handle in 105: its 5 is the arrow block (DIMBLK).
    if ((t_.code == 5 && table != AD_TAB_DIMSTYLE) || (t_.code == 105 && table == AD_TAB_DIMSTYLE)) {
      // On failure e.handle stays 0, and the entry goes on without a handle from the file.
      if (!parse_handle(t_, &e.handle)) note("DXF " + src_.where() + ": bad handle");
      continue;
    }
    if (table == AD_TAB_LTYPE && t_.code == 49) {
      // dash counts on past the array, so the note below can tell how many elements the file
      // really had.
      if (dash < AD_LTYPE_MAX_ELEMENTS) e.ltype.dashlength[dash] = t_.num;
      ++dash;
      continue;
    }
    // The range test has to stand before the index into the map, as code may be negative or up to
    // 1071.
    if (t_.code > 0 && t_.code < kMapCodes && m.row[t_.code] > 0)
      store(c_, &e, desc->fields[m.row[t_.code] - 1], m.comp[t_.code], t_);
  }
  if (table == AD_TAB_LTYPE && dash > AD_LTYPE_MAX_ELEMENTS) {
    note("DXF: line type " + std::string(e.ltype.name) + " has " + std::to_string(dash) +
         " elements; " + std::to_string(AD_LTYPE_MAX_ELEMENTS) + " kept");
    // The file's own count may be larger than the array that was filled, so it is brought down to
    // what was kept.
    e.ltype.numdashes = AD_LTYPE_MAX_ELEMENTS;
  }
  // These two do not become table entries; all that is taken from the file is their handle, for
  // the special entries.
  if (table == AD_TAB_LTYPE && (iequal(e.ltype.name, "BYLAYER") || iequal(e.ltype.name, "BYBLOCK"))) {
    const bool bylayer = iequal(e.ltype.name, "BYLAYER");
    AdTableEntry& s = d_.special_ltype[bylayer ? 0 : 1];
    if (e.handle && e.handle != s.handle) {
      // The result of claim_handle is used from here on, not e.handle.
      s.handle = claim_handle(d_, e.handle, AD_TAB_LTYPE, bylayer ? "BYLAYER" : "BYBLOCK");
      (bylayer ? d_.bylayer : d_.byblock) = s.handle;
      note_handle(d_, s.handle);
    }
    return;
  }
  if (table == AD_TAB_BLOCK) {
    bool paper = false;
    // The drawing already has its two spaces, so a record for one of them only passes on its
    // handle and adds no block.
    if (is_space_block(e.block.name, &paper)) {
      AdTableEntry& s = d_.tables[AD_TAB_BLOCK][paper ? d_.paper_space : d_.model_space];
      if (e.handle && e.handle != s.handle) {
        s.handle = claim_handle(d_, e.handle, AD_TAB_BLOCK, e.block.name);
        note_handle(d_, s.handle);
        tables_changed(d_);
      }
      return;
    }
    if (add_block(d_, e) == kNone)
      note("DXF: block record \"" + std::string(e.block.name) + "\" refused");
    return;
  }
  if (add_table_entry(d_, table, e) < 0)
    note("DXF: " + std::string(desc->dxfname) + " entry \"" + std::string(e.ltype.name) + "\" refused");
}

// Fills h and e from the groups after the entity's name and stops before the next 0 group. False
// means a type that is not known: its groups are passed over and its name goes to the caller,
// which counts it.
bool Reader::read_entity(AdEntHeader& h, AdEntData& e, const AdEntDesc*& desc, std::string& unknown) {
  // t_ holds the 0 group that names the entity.
  desc = t_.str ? ad_ent_desc_by_name(t_.str, t_.len) : nullptr;
  if (!desc) {
    unknown = str_of(t_);
    skip_to_zero();
    return false;
  }
  init_entity_defaults(desc->type, h, e);
  // Stand for an entity that names no layer or line type; a group in the file replaces them
  // through store().
  h.layer = c_.token(AD_TAB_LAYER, "0", 1);
  h.ltype = c_.token(AD_TAB_LTYPE, "BYLAYER", 7);
  const CodeMap& m = entity_map(desc->type);
  int nc = 0;
  const AdField* common = ad_common_fields(&nc);
  // One bit per row of the type's own fields: x given, z given. This needs the rows to number no
  // more than 32.
  uint32_t xseen = 0, zseen = 0;
  double elevation = 0.0;
  bool has_elevation = false;
  if (desc->type == AD_ENT_SPLINE) {
    // The lists belong to the context and are used by all splines; without this a spline would
    // begin with the points of the one before.
    c_.knots.clear(); c_.weights.clear(); c_.ctrl.clear(); c_.fit.clear();
  }
  if (desc->type == AD_ENT_MTEXT) c_.mtext.clear();
  while (next()) {
    const int code = t_.code;
    if (code == 0) {
      push_back();
      break;
    }
    if (code >= 1000) continue;  // extended data is not kept
    // Comes before the general rules, so that a hook can take codes that repeat, such as the many
    // 10 and 40 groups of a spline, before they overwrite each other in one field.
    if (desc->readhook && desc->readhook(c_, t_, h, e)) continue;
    if (code == 5) {
      if (!parse_handle(t_, &h.handle)) note("DXF " + src_.where() + ": bad handle");
      continue;
    }
    if (code == 38) {
      // Only remembered here, because the group may come before the points it applies to.
      elevation = t_.num;
      has_elevation = true;
      continue;
    }
    if (code <= 0 || code >= kMapCodes) continue;
    int r = m.row[code];
    if (r == 0) continue;
    int comp = m.comp[code];
    // Positive rows are the type's own and go to e; negative ones are common and go to h, row -1
    // being common[0].
    if (r > 0) {
      store(c_, &e, desc->fields[r - 1], comp, t_);
      if (comp == 0) xseen |= 1u << (r - 1);
      if (comp == 2) zseen |= 1u << (r - 1);
    } else {
      store(c_, &h, common[-r - 1], comp, t_);
    }
  }
  if (has_elevation) {
    // R10 and R11 give the elevation apart from two-dimensional points.
    for (int i = 0; i < desc->nfields; ++i) {
      const AdField& f = desc->fields[i];
      // A point given by 10 and 20 alone takes the elevation as z. One with a 30 keeps its own,
      // and one that was not given at all keeps its default.
      if (f.kind == AF_PT3 && (xseen & (1u << i)) && !(zseen & (1u << i)))
        ad_field_dbl(&e, f)[2] = elevation;
    }
    // Bit 0 is the z of the first row. Unlike the points above, this does not ask whether x was
    // given.
    if (desc->type == AD_ENT_POLYLINE && !(zseen & 1u)) e.pline.elev[2] = elevation;
  }
  // Runs after the last group, when the number lists or text chunks are complete.
  if (desc->endhook) desc->endhook(c_, h, e);
  return true;
}

// Hands out queued entities first and reads on only when the queue is empty, so callers see a
// light-weight polyline as a plain run of entities.
bool Reader::section_entity(const char* section, AdEntHeader& h, AdEntData& e, const AdEntDesc*& desc) {
  if (queue_pos_ < queue_.size()) {
    h = queue_[queue_pos_].first;
    e = queue_[queue_pos_].second;
    // The queue holds no description, so it is looked up again from the type in the header.
    desc = ad_ent_desc(h.enttype);
    if (++queue_pos_ == queue_.size()) {
      queue_.clear();
      queue_pos_ = 0;
    }
    return true;
  }
  while (next()) {
    if (t_.code != 0) continue;
    if (is(t_, 0, "ENDSEC")) return false;
    if (is(t_, 0, "EOF") || is(t_, 0, "SECTION")) {
      note("DXF " + src_.where() + ": section " + section + " does not end");
      // Left for run(), which would otherwise miss the start of the next section.
      push_back();
      return false;
    }
    if (is(t_, 0, "LWPOLYLINE")) {
      read_lwpolyline();
      // Goes one level deep at most: the queue now holds at least the POLYLINE and SEQEND, so the
      // call returns from its first branch.
      if (!queue_.empty()) return section_entity(section, h, e, desc);
      continue;
    }
    std::string unknown;
    if (read_entity(h, e, desc, unknown)) return true;
    ++skipped_[unknown];
  }
  return false;
}

// The light-weight polyline of release 14 on becomes the POLYLINE, VERTEX ...
// SEQEND of the earlier releases, so that its drawing reads whole.
void Reader::read_lwpolyline() {
  // The two flag bits that are carried over to the POLYLINE; the others are dropped.
  constexpr int16_t kClosed = 1, kPlinegen = 128;
  AdEntHeader h;
  AdEntData e;
  init_entity_defaults(AD_ENT_POLYLINE, h, e);
  h.layer = c_.token(AD_TAB_LAYER, "0", 1);
  h.ltype = c_.token(AD_TAB_LTYPE, "BYLAYER", 7);
  int nc = 0;
  const AdField* common = ad_common_fields(&nc);
  const CodeMap& m = entity_map(AD_ENT_POLYLINE);
  struct Vertex { double x, y, sw, ew, bulge; bool widths; };
  std::vector<Vertex> verts;
  double elevation = 0.0, width = 0.0;
  int16_t flags = 0;
  while (next()) {
    const int code = t_.code;
    if (code == 0) {
      push_back();
      break;
    }
    switch (code) {
      case 5:
        if (!parse_handle(t_, &h.handle)) note("DXF " + src_.where() + ": bad handle");
        continue;
      // A group 10 opens a vertex, and the 20, 40, 41 and 42 after it belong to that vertex. Those
      // that come before any 10 have no vertex and are ignored.
      case 10: verts.push_back({t_.num, 0.0, 0.0, 0.0, 0.0, false}); continue;
      case 20: if (!verts.empty()) verts.back().y = t_.num; continue;
      case 40: if (!verts.empty()) { verts.back().sw = t_.num; verts.back().widths = true; } continue;
      case 41: if (!verts.empty()) { verts.back().ew = t_.num; verts.back().widths = true; } continue;
      case 42: if (!verts.empty()) verts.back().bulge = t_.num; continue;
      case 38: elevation = t_.num; continue;
      case 43: width = t_.num; continue;
      case 70: flags = static_cast<int16_t>(t_.ival); continue;
      default: break;
    }
    // Takes common rows only (negative numbers). The own rows of POLYLINE are left out, because
    // their codes mean other things in this entity.
    if (code > 0 && code < kMapCodes && m.row[code] < 0) store(c_, &h, common[-m.row[code] - 1], m.comp[code], t_);
  }
  e.pline.flags = static_cast<int16_t>(flags & (kClosed | kPlinegen));
  e.pline.elev[2] = elevation;
  e.pline.startwidth = e.pline.endwidth = width;
  queue_.emplace_back(h, e);
  AdEntHeader vh = h;
  // The vertices share layer, line type and the other common values, but the file's handle belongs
  // to the POLYLINE alone.
  vh.handle = 0;
  vh.enttype = AD_ENT_VERTEX;
  for (const Vertex& v : verts) {
    AdEntData ve;
    AdEntHeader unused;
    init_entity_defaults(AD_ENT_VERTEX, unused, ve);
    ve.vertex.pt0[0] = v.x;
    ve.vertex.pt0[1] = v.y;
    ve.vertex.pt0[2] = elevation;
    // Widths of its own replace the constant one as a pair. With a constant width of 2, a vertex
    // without 40 and 41 gets 2 and 2, and one with only 40 = 1 gets 1 and 0.
    ve.vertex.startwidth = v.widths ? v.sw : width;
    ve.vertex.endwidth = v.widths ? v.ew : width;
    ve.vertex.bulge = v.bulge;
    queue_.emplace_back(vh, ve);
  }
  AdEntHeader sh = vh;
  sh.enttype = AD_ENT_SEQEND;
  AdEntData se;
  AdEntHeader unused;
  init_entity_defaults(AD_ENT_SEQEND, unused, se);
  // Queued even when there are no vertices, because it closes the sequence that the POLYLINE opens
  // in read_entities.
  queue_.emplace_back(sh, se);
}

void Reader::add(uint32_t block, AdEntHeader& h, AdEntData& e) {
  if (add_entity(d_, block, h, e) == kNone) note("DXF: entity refused");
  else if (h.enttype == AD_ENT_BLOCK) sync_block_entry(d_, block, e, h.handle);
}

// Sends each entity to block or, with split_paper set, to the paper space when its header says so.
// in_seq and seq_paper carry the owner's choice over to the vertices or attributes that follow it.
void Reader::read_entities(uint32_t block, bool split_paper) {
  AdEntHeader h;
  AdEntData e;
  bool in_seq = false;
  bool seq_paper = false;
  const AdEntDesc* desc = nullptr;
  while (section_entity("ENTITIES", h, e, desc)) {
    bool paper = split_paper && h.paperspace != 0;
    int16_t type = desc->type;
    if (in_seq && (type == AD_ENT_VERTEX || type == AD_ENT_ATTRIB || type == AD_ENT_SEQEND))
      paper = seq_paper;  // a sequence stays with its owner
    // Tells whether the next entity may still belong to this one. An INSERT opens a sequence only
    // if attributes follow. INSERT, ATTRIB, SEQEND gives true, true, false, and an entity of any
    // other type closes the sequence as well.
    in_seq = (type == AD_ENT_POLYLINE) || (type == AD_ENT_INSERT && e.insert.attribsfollow) ||
             (in_seq && type != AD_ENT_SEQEND &&
              (type == AD_ENT_VERTEX || type == AD_ENT_ATTRIB));
    if (type == AD_ENT_POLYLINE || type == AD_ENT_INSERT) seq_paper = paper;
    add(paper ? d_.paper_space : block, h, e);
  }
}

// cur is the block being filled, kNone between blocks. skipping drops everything up to the ENDBLK
// of a block that was refused or is already defined.
void Reader::read_blocks() {
  AdEntHeader h;
  AdEntData e;
  uint32_t cur = kNone;
  bool skipping = false;
  const AdEntDesc* desc = nullptr;
  while (section_entity("BLOCKS", h, e, desc)) {
    if (desc->type == AD_ENT_BLOCK) {
      skipping = false;
      bool paper = false;
      if (is_space_block(e.block.name, &paper)) {
        cur = paper ? d_.paper_space : d_.model_space;
        continue;  // their entities belong to the spaces; no BLOCK entity there
      }
      int32_t i = find_table_name(d_, AD_TAB_BLOCK, e.block.name);
      // A block that exists but has no entities was only announced by its table record and is
      // filled now; one with entities has been defined before.
      if (i >= 0 && !d_.blocklists[i]->ents.empty()) {
        note("DXF: block \"" + std::string(e.block.name) + "\" defined twice; the second is skipped");
        skipping = true;
        cur = kNone;
        continue;
      }
      if (i < 0) {
        // R12 files have no block record table, so the BLOCK entity is the first to name the block
        // and its entry is made here.
        AdTableEntry be;
        std::memset(&be, 0, sizeof be);
        ad_strcpy(be.block.name, e.block.name);
        uint32_t b = add_block(d_, be);
        if (b == kNone) {
          note("DXF: block \"" + std::string(e.block.name) + "\" refused");
          skipping = true;
          continue;
        }
        i = static_cast<int32_t>(b);
      }
      cur = static_cast<uint32_t>(i);
      add(cur, h, e);
      continue;
    }
    if (skipping) {
      if (desc->type == AD_ENT_ENDBLK) skipping = false;
      continue;
    }
    if (cur == kNone) {
      note("DXF: " + std::string(desc->dxfname) + " outside a block skipped");
      continue;
    }
    bool space = cur == d_.model_space || cur == d_.paper_space;
    if (desc->type == AD_ENT_ENDBLK) {
      // The spaces got no BLOCK entity above, so they get no ENDBLK either.
      if (!space) add(cur, h, e);
      cur = kNone;
      continue;
    }
    add(cur, h, e);
  }
}

// Turns the name tokens into handles, once every entry and block is known.
struct Resolve {
  std::vector<AdHandle> handle_of;  // token index -> handle
};

void patch_ref(void* ctx, const AdField& f, bool, unsigned char* slot) {
  // The top bit marks a token only in a reference. In other fields it can be set by chance, in a
  // negative real for instance.
  if (f.kind != AF_REF) return;
  AdHandle h;
  // Goes through memcpy because slot is a plain byte pointer that need not be aligned for a
  // handle.
  std::memcpy(&h, slot, 8);
  // Without the mark it is a true handle or 0 and stays as it is, so it does no harm to visit a
  // value twice.
  if (!(h & kRefToken)) return;
  const Resolve& r = *static_cast<const Resolve*>(ctx);
  size_t idx = static_cast<size_t>(h & ~kRefToken);
  // With the mark removed, kRefToken | 2 becomes index 2 of handle_of.
  h = idx < r.handle_of.size() ? r.handle_of[idx] : 0;
  std::memcpy(slot, &h, 8);
}

// Every drawing has the line type CONTINUOUS and the layer "0", also when its
// file has no tables.
void add_standard_entries(Drawing& d) {
  // The line type comes before the layer, because the new layer stores its handle.
  if (find_table_name(d, AD_TAB_LTYPE, "CONTINUOUS") < 0) {
    AdTableEntry e;
    std::memset(&e, 0, sizeof e);
    ad_strcpy(e.ltype.name, "CONTINUOUS");
    ad_strcpy(e.ltype.descr, "Solid line");
    e.ltype.alignment = 'A';
    add_table_entry(d, AD_TAB_LTYPE, e);
  }
  if (find_table_name(d, AD_TAB_LAYER, "0") < 0) {
    constexpr int16_t kWhite = 7;
    AdTableEntry e;
    std::memset(&e, 0, sizeof e);
    ad_strcpy(e.layer.name, "0");
    e.layer.color = kWhite;
    e.layer.ltype = d.tables[AD_TAB_LTYPE][find_table_name(d, AD_TAB_LTYPE, "CONTINUOUS")].handle;
    add_table_entry(d, AD_TAB_LAYER, e);
  }
}

// Looks every name up once more, now that all definitions are in, and then replaces the tokens in
// entities and tables. The standard entries are added before that, so a layer "0" which the file
// uses but does not define is found and does not count as unresolved.
void Reader::resolve() {
  finish_reading(d_);
  add_standard_entries(d_);
  Resolve r;
  r.handle_of.resize(c_.refs.size());
  for (size_t i = 0; i < c_.refs.size(); ++i) {
    int table = c_.refs[i].first;
    const std::string& name = c_.refs[i].second;
    AdHandle h = c_.lookup(table, name.c_str());
    if (h == 0) {
      // A name nothing defines: a handle of its own, which the audit reports.
      h = new_handle(d_);
      // Keeps the name under the made-up handle, since no table entry holds it.
      d_.ref_names[h] = name;
      ++d_.refs_unresolved;
    }
    r.handle_of[i] = h;
  }
  // The walk over every entity is left out when each name was already defined at the time it was
  // used.
  if (c_.tokens_issued)
    for (uint32_t ent = 0; ent < d_.off.size(); ++ent) visit_values(d_, ent, patch_ref, &r);
  // Table entries refer to each other too, a layer to its line type for one, and may do so before
  // that entry has been read.
  for (int t = 0; t < AD_TAB_COUNT; ++t) {
    const AdTableDesc* desc = ad_table_desc(t);
    for (AdTableEntry& e : d_.tables[t])
      for (int i = 0; i < desc->nfields; ++i)
        if (desc->fields[i].kind == AF_REF)
          patch_ref(&r, desc->fields[i], false,
                    reinterpret_cast<unsigned char*>(ad_field_ptr(&e, desc->fields[i])));
  }
}

}  // namespace

// ---------------------------------------------------------------- hooks

bool dxf_hook_spline_tag(AdDxfReadCtx& c, const AdDxfTag& t, AdEntHeader&, AdEntData&) {
  // A true result tells read_entity that the group is used up. Each 10 or 11 adds a whole point
  // with y and z at 0, so both lists always hold a multiple of three numbers, even when a 20 or 30
  // is missing.
  switch (t.code) {
    case 40: c.knots.push_back(t.num); return true;
    case 41: c.weights.push_back(t.num); return true;
    case 10: c.ctrl.insert(c.ctrl.end(), {t.num, 0.0, 0.0}); return true;
    // y is the last number but one: with two points the list has six numbers and this sets index
    // 4.
    case 20: if (!c.ctrl.empty()) c.ctrl[c.ctrl.size() - 2] = t.num; return true;
    case 30: if (!c.ctrl.empty()) c.ctrl.back() = t.num; return true;
    case 11: c.fit.insert(c.fit.end(), {t.num, 0.0, 0.0}); return true;
    case 21: if (!c.fit.empty()) c.fit[c.fit.size() - 2] = t.num; return true;
    case 31: if (!c.fit.empty()) c.fit.back() = t.num; return true;
    default: return false;
  }
}

// The number list holds the knots, then each control point followed by its
// weight when the spline is rational, then the fit points.
void dxf_hook_spline_end(AdDxfReadCtx& c, AdEntHeader& h, AdEntData& e) {
  constexpr int16_t kRational = 4;
  AdNumListId id = new_numlist(c.d);
  std::vector<double>& l = *numlist(c.d, id);
  size_t ncp = c.ctrl.size() / 3;
  bool rational = (e.spline.flags & kRational) != 0;
  // Four numbers per control point is the upper limit, reached when each has a weight.
  l.reserve(c.knots.size() + ncp * 4 + c.fit.size());
  l.insert(l.end(), c.knots.begin(), c.knots.end());
  for (size_t i = 0; i < ncp; ++i) {
    l.insert(l.end(), c.ctrl.begin() + static_cast<std::ptrdiff_t>(3 * i),
             c.ctrl.begin() + static_cast<std::ptrdiff_t>(3 * i + 3));
    // A rational spline with two control points gives x0 y0 z0 w0 x1 y1 z1 w1. The weight has to
    // be there for each point, or all numbers after it would shift.
    if (rational) l.push_back(i < c.weights.size() ? c.weights[i] : 1.0);
  }
  l.insert(l.end(), c.fit.begin(), c.fit.end());
  const int32_t nk = static_cast<int32_t>(c.knots.size()), nc = static_cast<int32_t>(ncp),
                nf = static_cast<int32_t>(c.fit.size() / 3);
  // The counts stated in the file stay in the entity; where they differ from what was found, the
  // real ones are kept under the id of the list.
  if (nk != e.spline.nknots || nc != e.spline.nctrlpts || nf != e.spline.nfitpts)
    c.d.spline_found[id] = {nk, nc, nf};
  if (rational && c.weights.size() != ncp)
    add_note(c.d, "DXF: SPLINE " + handle_hex(h.handle) + " has " + std::to_string(c.weights.size()) +
                      " weights for " + std::to_string(ncp) + " control points; missing ones are 1");
  e.spline.numlist = id;
}

// Long texts come in several groups, which are joined in the order of the file. What goes beyond
// AD_MAX_STR is dropped, but the group still counts as used.
bool dxf_hook_mtext_tag(AdDxfReadCtx& c, const AdDxfTag& t, AdEntHeader&, AdEntData&) {
  if (t.code != 1 && t.code != 3) return false;
  // The test comes before the subtraction, which is unsigned and must not go below zero.
  if (c.mtext.size() < AD_MAX_STR && t.str)
    c.mtext.append(t.str, std::min(t.len, AD_MAX_STR - c.mtext.size()));
  return true;
}

void dxf_hook_mtext_end(AdDxfReadCtx& c, AdEntHeader&, AdEntData& e) {
  ad_strcpy(e.mtext.text, c.mtext.c_str());
}

// ---------------------------------------------------------------- entry points

bool dxf_probe(const unsigned char* data, size_t n) {
  if (n >= kBinarySentinelLen && std::memcmp(data, kBinarySentinel, kBinarySentinelLen - 1) == 0)
    return true;
  // Only the start of the data is searched, so that probing a large file stays cheap.
  size_t m = n < kProbeBytes ? n : kProbeBytes;
  const char* p = reinterpret_cast<const char*>(data);
  size_t i = 0;
  while (i < m && (p[i] == ' ' || p[i] == '\t' || p[i] == '\r' || p[i] == '\n')) ++i;
  // An ASCII file begins with a group code, so after blanks and line ends the first character has
  // to be a digit.
  if (i >= m || !(p[i] >= '0' && p[i] <= '9')) return false;
  std::string head(p, m);
  // EOF is accepted as well, for a file that is too short to have a section.
  return head.find("SECTION") != std::string::npos || head.find("EOF") != std::string::npos;
}

// Picks the source by the sentinel and leaves the rest to Reader. The tags point into data, so the
// buffer has to stay in place until the call returns.
bool dxf_read(Drawing& d, const unsigned char* data, size_t n, std::string* err) {
  d.reading = true;
  if (n >= kBinarySentinelLen && std::memcmp(data, kBinarySentinel, kBinarySentinelLen - 1) == 0 &&
      data[kBinarySentinelLen - 1] == 0) {
    const unsigned char* p = data + kBinarySentinelLen;
    size_t left = n - kBinarySentinelLen;
    // Two-byte group codes (R13 on) show as a second NUL before "SECTION".
    bool wide = left >= 2 && p[0] == 0 && p[1] == 0;
    BinarySource src(p, left, wide);
    Reader r(d, src);
    return r.run(err);
  }
  AsciiSource src(reinterpret_cast<const char*>(data), n);
  Reader r(d, src);
  return r.run(err);
}
