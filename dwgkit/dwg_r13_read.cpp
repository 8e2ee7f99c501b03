// Reading DWG AC1012: sections by their locators, objects through the object
// map, tables through their control objects and each entity list by its
// links. A damaged object is skipped with a note; the file fails only when
// its header, header variables or object map cannot be found.
#include "dwgkit/dwg_r13.h"
#include "dwgkit/ad_bytes.h"
#include "dwgkit/dwg_r13_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

using namespace dwgr13;
using dwgbits::BitReader;
using adk::Drawing;

namespace {

// Handles at or above this are not taken from a file: the drawing keeps its
// own marks in the top bits and counts new handles up from the highest.
constexpr uint64_t kMaxHandle = uint64_t(1) << 48;
// Stands for a handle the map does not hold. Adding one to it wraps to 0, so find_unseen tests for
// it before it uses an index as a hint.
constexpr size_t kNoObject = static_cast<size_t>(-1);
constexpr int kMinLocators = 3, kMaxLocators = 6;
// Each locator takes 9 bytes from here: a number byte, a 32-bit address and a 32-bit size. The
// count stands four bytes earlier, at 0x15.
constexpr size_t kLocatorStart = 0x19;
// The last field of a class record holds this value when its instances are entities; with any
// other value they count as plain objects.
constexpr uint16_t kClassEntity = 0x1F2;

// Little-endian: bytes 78 56 34 12 give 0x12345678. The top byte is made unsigned before the
// shift, so that a byte of 0x80 or more does not run into the sign bit of an int.
uint32_t get_rl(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t get_rs(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

std::string hex(uint64_t h) { return adk::handle_hex(h); }

// Class numbers are 16-bit: one slot each.
constexpr size_t kClassSlots = 0x10000;
enum : uint8_t { kClassUnknown = 0, kClassObject = 1, kClassGraphic = 2 };

// One object opened: its common data read, the streams placed at its own data.
struct Obj {
  Obj() = default;
  Obj(const Obj&) = delete;   // the streams may point into the object itself
  Obj& operator=(const Obj&) = delete;
  // Keeps a copy of the object's bytes (when the file is not all in memory,
  // objects opened while this one is open move the window); most are small.
  const uint8_t* hold(const uint8_t* src, size_t n) {
    // The pointer returned leads into this Obj: it holds until the Obj dies or hold is called
    // again.
    if (n <= sizeof small) {
      std::memcpy(small, src, n);
      return small;
    }
    big.assign(src, src + n);
    return big.data();
  }
  static constexpr size_t kSmallObject = 256;   // most entities fit
  uint8_t small[kSmallObject];
  std::vector<uint8_t> big;
  int type = 0;
  uint64_t handle = 0;
  bool entity = false;
  // Two readers over the same bytes. After open, data stands at the type's own fields and ends
  // where the handles begin; hnd stands at the type's own handles.
  BitReader data{nullptr, 0};
  BitReader hnd{nullptr, 0};
  // Where an entity lives: 2 is model space, 1 is paper space, and with 0 the object names its
  // owner.
  int mode = 0;
  bool bylayer = true;
  int16_t color = AD_COLOR_BYLAYER, invisible = 0;
  double ltscale = 1.0;
  // Absolute handles, already resolved against the object's own; 0 means no reference or one out
  // of range.
  uint64_t owner = 0, layer = 0, ltype = 0, prev = 0, next = 0;
};

class Reader {
 public:
  Reader(Drawing& d, adk::FileBytes& b, const DwgR13ReadOptions& o) : d_(d), b_(b), n_(b.size()), opt_(o) {}
  bool run(std::string* err);

 private:
  Drawing& d_;
  adk::FileBytes& b_;
  size_t n_;
  DwgR13ReadOptions opt_;
  // Indexed by the section number in the locator, not by its place in the list. A section without
  // a locator keeps address and size 0.
  uint32_t addr_[kMaxLocators] = {}, size_[kMaxLocators] = {};
  int nloc_ = 0;
  std::vector<uint64_t> handles_;   // the object map, sorted by handle
  std::vector<uint32_t> offsets_;   // file offset of each object
  // Parallel to handles_, set once an object is claimed. The walks set it before opening, so a
  // damaged object is not tried again by the sweep and a link back to a claimed one ends the walk.
  std::vector<uint8_t> seen_;
  std::vector<uint32_t> run_cursor_;  // per first object of a handle: where its next untaken one may be
  // The handles found among the header variables: control objects, spaces, current layer, styles
  // and the handle seed.
  FileHandles fh_;
  // Stays empty when the classes section cannot be read, so its size is tested before it is
  // indexed.
  std::vector<uint8_t> class_kind_;                 // by class number
  std::unordered_map<int, std::string> class_name_;
  std::vector<std::pair<uint32_t, size_t>> endblk_;  // block index, ENDBLK object
  // Number of unread objects by type name, so that run gives one note for each type instead of one
  // for each object.
  std::map<std::string, size_t> skipped_;
  std::unordered_map<uint64_t, uint32_t> blocks_;  // BLOCK_HEADER handle -> block index
  // Scratch for the numbers entity_data delivers; cleared for each entity and copied into the
  // drawing for a spline.
  std::vector<double> nums_;
  adk::RawObject raw_;   // what read_entity kept of a type the drawing holds raw
  size_t damaged_ = 0;

  void note(const std::string& s) { adk::add_note(d_, "DWG: " + s); }
  bool file_header(std::string* err);
  bool header_vars(std::string* err);
  void read_classes();
  bool object_map(std::string* err);
  size_t find(uint64_t h) const;
  // Objects usually follow each other in handle order: try the next one first.
  size_t find_after(uint64_t h, size_t hint) const {
    // With hint 7 only index 8 is tried before the binary search. The search gives the first
    // object of a handle, the hint may give a later one of the same handle.
    return hint + 1 < handles_.size() && handles_[hint + 1] == h ? hint + 1 : find(h);
  }
  // The object of an entity chain: where two objects share the handle, the
  // one not taken yet.
  size_t find_unseen(uint64_t h, size_t hint) {
    // With handles 10, 2A, 2A and index 1 taken, a search for 2A gives 1, and the scan then moves
    // on to 2. When every object of the handle is taken, a taken index comes back, which the
    // callers report as a loop.
    size_t i = hint == kNoObject ? find(h) : find_after(h, hint);
    if (i == kNoObject || !seen_[i]) return i;
    const size_t first = find(h);
    // The cursor belongs to the first index of a run of equal handles and moves forward only. This
    // is sound because seen_ marks are not cleared again, and it keeps long runs from being
    // scanned from the start each time.
    size_t k = run_cursor_[first];   // objects before it are taken
    while (k < handles_.size() && handles_[k] == h && seen_[k]) ++k;
    run_cursor_[first] = static_cast<uint32_t>(k);
    return k < handles_.size() && handles_[k] == h ? k : i;
  }
  bool open(size_t idx, Obj& o, bool quiet = false);
  uint64_t ref(BitReader& r, uint64_t self);
  std::string type_name(int type) const;

  void read_tables();
  void read_control(int ctrl, int type, std::vector<uint64_t>& entries, uint64_t extra[2]);
  void read_record(int table, uint64_t h);
  void read_block_header(uint64_t h, uint32_t block_index_or_none);
  bool read_entity(Obj& o, AdEntHeader& h, AdEntData& e, EntLinks& links);
  bool read_raw(Obj& o, AdEntHeader& h, AdEntData& e);
  uint32_t add(uint32_t block, AdEntHeader& h, const AdEntData& e, bool paper);
  void walk(uint64_t first, uint64_t last, uint32_t block, bool paper);
  void take(Obj& o, uint32_t block, bool paper);
  void walk_sequence(const EntLinks& l, uint32_t block, bool paper, const AdEntHeader& parent,
                     int16_t subtype);
  void sweep();
  void close_blocks();
  void finish_header();
};

// ---------------------------------------------------------------- sections

bool Reader::file_header(std::string* err) {
  if (n_ < kLocatorStart + 2) {
    *err = "the file header is cut short";
    return false;
  }
  // Room for the largest header, 25 + 54 + 2 = 81 bytes, or the whole file if shorter. The count
  // check below then ensures that the locators and the CRC lie within this copy.
  const std::vector<uint8_t> head = b_.copy(0, std::min(n_, kLocatorStart + 9 * kMaxLocators + 2));
  if (head.empty()) {
    *err = "cannot read the file header";
    return false;
  }
  const uint8_t* p = head.data();
  uint32_t nloc = get_rl(p + 0x15);
  if (nloc < static_cast<uint32_t>(kMinLocators) || nloc > static_cast<uint32_t>(kMaxLocators) ||
      kLocatorStart + 9 * nloc + 2 > n_) {
    *err = "the file header has a bad section count";
    return false;
  }
  nloc_ = static_cast<int>(nloc);
  for (int i = 0; i < nloc_; ++i) {
    const uint8_t* l = p + kLocatorStart + 9 * i;
    int num = l[0];
    // A section number without a slot is passed over. If a number occurs twice, the later locator
    // wins.
    if (num >= kMaxLocators) continue;
    addr_[num] = get_rl(l + 1);
    size_[num] = get_rl(l + 5);
  }
  // The sum is made in 64 bits so that it cannot wrap. This is a note and not a failure, as each
  // section's reader checks its own bounds.
  for (int i = 0; i < kMaxLocators; ++i)
    if (static_cast<uint64_t>(addr_[i]) + size_[i] > n_)
      note("section " + std::to_string(i) + " reaches past the end of the file");
  // The CRC covers the file from byte 0 through the last locator; with three locators it stands at
  // 25 + 27 = 52.
  size_t crc_at = kLocatorStart + 9 * nloc;
  if (dwgbits::crc16(p, crc_at) != get_rs(p + crc_at)) note("file header CRC mismatch");
  return true;
}

bool Reader::header_vars(std::string* err) {
  // The section is a sentinel, a 32-bit size, that many bytes of data and a 16-bit CRC.
  uint64_t a = addr_[0];
  if (a + kSentinel + 4 > n_) {
    *err = "the header variables are outside the file";
    return false;
  }
  const uint8_t* q = b_.at(a, kSentinel + 4);
  if (!q) {
    *err = "cannot read the header variables";
    return false;
  }
  if (std::memcmp(q, kSnHeaderBegin, kSentinel) != 0) note("header variables: begin sentinel missing");
  uint32_t size = get_rl(q + kSentinel);
  // Both tests subtract from the bytes known to remain, so a huge size cannot wrap a sum and pass.
  // The second one keeps two bytes for the CRC.
  if (size > n_ - (a + kSentinel + 4) || n_ - (a + kSentinel + 4) - size < 2) {
    *err = "the header variables are cut short";
    return false;
  }
  // The copy starts after the sentinel, at the size field, because the CRC covers that field too.
  // Being a copy, it does not depend on the file window.
  const std::vector<uint8_t> section = b_.copy(a + kSentinel, 4 + size + 2);
  if (section.empty()) {
    *err = "cannot read the header variables";
    return false;
  }
  const uint8_t* body = section.data() + 4;
  if (dwgbits::crc16(section.data(), 4 + size) != get_rs(body + size))
    note("header variables CRC mismatch");
  BitReader r(body, size);
  ReadIO io{r};
  // The variables are read into a copy, so a damaged section leaves the drawing's header as it
  // was.
  AdHeader v = d_.header;
  dwgr13::header_vars(io, v, fh_);
  if (r.failed()) {
    *err = "the header variables are damaged";
    return false;
  }
  d_.header = v;
  return true;
}

// Nothing here fails the file: on trouble the reader goes on with the classes it has got so far,
// or none.
void Reader::read_classes() {
  uint64_t a = addr_[1];
  if (!a || a + kSentinel + 4 > n_) return;
  const uint8_t* q = b_.at(a + kSentinel, 4);
  if (!q) return;
  uint32_t size = get_rl(q);
  if (size > n_ - (a + kSentinel + 4)) {
    note("classes section cut short");
    return;
  }
  // Here the CRC may be missing at the end of the file; it is then neither copied nor checked.
  const bool has_crc = n_ - (a + kSentinel + 4) - size >= 2;
  const std::vector<uint8_t> section = b_.copy(a + kSentinel, 4 + size + (has_crc ? 2 : 0));
  if (section.empty()) return;
  const uint8_t* body = section.data() + 4;
  if (has_crc && dwgbits::crc16(section.data(), 4 + size) != get_rs(body + size))
    note("classes CRC mismatch");
  BitReader r(body, size);
  // Six fields of at least two bits and one single bit make 13, so a shorter rest is padding and
  // not another class.
  constexpr size_t kMinClassBits = 13;  // BS BS TV TV TV B BS, all empty
  char name[AD_STR];
  class_kind_.assign(kClassSlots, kClassUnknown);
  while (r.bits_left() >= kMinClassBits && !r.failed()) {
    int num = r.BS();
    r.BS();
    // All three strings go into one buffer, so the third is the one kept and shown by type_name.
    // The first two are read just to move past them.
    r.TV(name, sizeof name);
    r.TV(name, sizeof name);
    r.TV(name, sizeof name);
    r.B();
    bool entity = r.BS() == kClassEntity;
    // A record cut off in the middle is dropped before it reaches the tables.
    if (r.failed()) break;
    class_kind_[num] = entity ? kClassGraphic : kClassObject;
    class_name_[num] = name;
  }
}

bool Reader::object_map(std::string* err) {
  // The map is a row of pages: a 16-bit size that counts itself but not the CRC, pairs of handle
  // and offset differences, then the CRC. A page of size 2 holds no pairs and closes the map.
  uint64_t pos = addr_[2];
  uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(addr_[2]) + size_[2], n_);
  if (pos + 2 > n_) {
    *err = "the object map is outside the file";
    return false;
  }
  bool last = false;
  std::vector<std::pair<uint64_t, uint64_t>> map;
  // The second condition goes past the end the locator states while no entry has been found, so a
  // size that is too small does not by itself lose the map.
  while (pos + 2 <= end || (pos + 2 <= n_ && !last && map.empty())) {
    const uint8_t* q = b_.at(pos, 2);
    if (!q) break;
    // Page sizes and page CRCs have the high byte first, unlike the values get_rs reads: bytes 01
    // 02 mean 258.
    uint32_t psize = (q[0] << 8) | q[1];
    if (psize == 2) {
      last = true;
      break;
    }
    if (psize < 2 || pos + psize + 2 > n_) {
      note("object map page at " + std::to_string(pos) + " is cut short");
      break;
    }
    const uint8_t* page = b_.at(pos, psize + 2);
    if (!page) break;
    uint16_t crc = static_cast<uint16_t>((page[psize] << 8) | page[psize + 1]);
    if (dwgbits::crc16(page, psize) != crc) note("object map page at " + std::to_string(pos) + ": CRC mismatch");
    BitReader r(page + 2, psize - 2);
    // The sums start again at 0 on each page, so damage in one page does not shift the next. Pairs
    // (5, 100) and (2, 40) give handle 5 at offset 100 and handle 7 at offset 140.
    uint64_t h = 0;
    int64_t off = 0;
    // Every object takes at least its size, a byte of data and its CRC.
    constexpr size_t kMinObjectBytes = 5;
    // A pair takes at least two bytes. The second test bounds the memory a damaged map can claim,
    // since a file of n_ bytes has no room for more than n_ / 5 objects.
    while (r.bits_left() >= 16 && map.size() <= n_ / kMinObjectBytes) {
      uint64_t dh = r.UMC();
      int64_t doff = r.MC();
      // This leaves the page only: the entries before it are kept and the next page is still read.
      if (r.failed()) break;
      h += dh;
      off += doff;
      // The entry is dropped after its differences are added, because the entries behind it count
      // from these sums.
      if (off < 0 || static_cast<uint64_t>(off) >= n_) continue;  // cannot hold an object
      map.emplace_back(h, static_cast<uint64_t>(off));
    }
    pos += psize + 2;
  }
  if (!last) note("object map has no closing page");
  if (map.empty()) {
    *err = "the object map is empty";
    return false;
  }
  // Two objects of one handle (files from other programs have them) are both
  // kept, in file order; the same object listed twice is taken once.
  std::sort(map.begin(), map.end());
  handles_.reserve(map.size());
  offsets_.reserve(map.size());
  for (size_t i = 0; i < map.size(); ++i) {
    // Sorting puts equal pairs side by side. (2A, 500), (2A, 500), (2A, 900) become two entries
    // and one note.
    if (i > 0 && map[i] == map[i - 1]) {
      note("object map lists handle " + hex(map[i].first) + " twice");
      continue;
    }
    handles_.push_back(map[i].first);
    offsets_.push_back(static_cast<uint32_t>(map[i].second));
  }
  seen_.assign(handles_.size(), 0);
  run_cursor_.resize(handles_.size());
  // Each cursor starts at its own index; those at the first index of a handle are the ones
  // find_unseen uses.
  for (size_t i = 0; i < run_cursor_.size(); ++i) run_cursor_[i] = static_cast<uint32_t>(i);
  return true;
}

size_t Reader::find(uint64_t h) const {
  // lower_bound gives the first of several equal handles. find_unseen relies on this to reach the
  // right cursor.
  auto it = std::lower_bound(handles_.begin(), handles_.end(), h);
  return it != handles_.end() && *it == h ? static_cast<size_t>(it - handles_.begin()) : kNoObject;
}

uint64_t Reader::ref(BitReader& r, uint64_t self) {
  // One handle is consumed whatever its value, so the stream stays in step even when the result is
  // turned into 0.
  uint64_t h = r.H().resolve(self);
  return h < kMaxHandle ? h : 0;
}

std::string Reader::type_name(int type) const {
  // Fixed types are looked up first, then the names from the classes section, and the bare number
  // is the last resort.
  static const std::map<int, const char*> kNames = {
    {T_REGION, "REGION"}, {T_3DSOLID, "3DSOLID"}, {T_BODY, "BODY"}, {T_OLEFRAME, "OLEFRAME"},
    {T_MTEXT, "MTEXT"}, {T_LEADER, "LEADER"}, {T_TOLERANCE, "TOLERANCE"}, {T_MLINE, "MLINE"},
    {T_PROXY_ENTITY, "ACAD_PROXY_ENTITY"}};
  auto it = kNames.find(type);
  if (it != kNames.end()) return it->second;
  auto c = class_name_.find(type);
  if (c != class_name_.end() && !c->second.empty()) return c->second;
  return "type " + std::to_string(type);
}

// Checks one object's frame, reads the data common to its kind and leaves both streams at what is
// its own. The callers depend on that position. After a false return the contents of o are not to
// be used, its links included.
bool Reader::open(size_t idx, Obj& o, bool quiet) {
  uint64_t off = offsets_[idx];
  const uint64_t h = handles_[idx];
  // In quiet mode a bad object gives no note and is not counted.
  auto bad = [&](const char* why) {
    if (!quiet) {
      note("object " + hex(h) + ": " + why + "; skipped");
      ++damaged_;
    }
    return false;
  };
  if (off >= n_) return bad("offset outside the file");
  constexpr size_t kMaxSizeBytes = 8;   // the MS of any size that fits the file
  const uint8_t* q = b_.at(off, std::min<uint64_t>(kMaxSizeBytes, n_ - off));
  if (!q) return bad("offset outside the file");
  BitReader head(q, std::min<uint64_t>(kMaxSizeBytes, n_ - off));
  uint32_t size = head.MS();
  // The size field varies in length, so what it took is measured; the data starts that many bytes
  // after the offset.
  size_t mslen = head.pos() / 8;
  // The order matters: only when size fits the rest can it be subtracted to see whether two bytes
  // remain for the CRC.
  if (head.failed() || size == 0 || size > n_ - off - mslen || n_ - off - mslen - size < 2)
    return bad("size outside the file");
  const uint8_t* p = b_.at(off, mslen + size + 2);
  if (!p) return bad("cannot be read");
  if (!b_.in_memory()) p = o.hold(p, mslen + size + 2);
  // The CRC starts at the size field, not at the data. A mismatch drops the object only if the
  // options ask for it; otherwise reading goes on.
  if (dwgbits::crc16(p, mslen + size) != get_rs(p + mslen + size)) {
    if (opt_.skip_bad_crc) return bad("CRC mismatch");
    if (!quiet) note("object " + hex(h) + ": CRC mismatch");
  }
  o.data = BitReader(p + mslen, size);
  o.hnd = BitReader(p + mslen, size);
  BitReader& r = o.data;
  o.type = r.BS();
  // An object starts with its type and its own handle. That handle must equal the one in the map,
  // which shows that the offset leads to this object and not into the middle of another.
  dwgbits::HandleRef own = r.H();
  o.handle = own.value;
  if (r.failed() || o.handle != h) return bad("handle differs from the object map");
  // Extended data: skipped block by block.
  for (;;) {
    // Each block is a length, a handle and that many bytes; length 0 ends them. A failed read also
    // ends the loop and is caught by the check of the handle stream's position below.
    uint16_t n = r.BS();
    if (r.failed() || n == 0) break;
    r.H();
    r.skip_bytes(n);
  }
  // This must be settled before reading on, since entities have a preview flag and other common
  // data than objects. For class types the classes section decides, if it was read.
  o.entity = is_entity_type(o.type) || o.type == T_PROXY_ENTITY;
  if (o.type >= T_FIRST_CLASS && static_cast<size_t>(o.type) < class_kind_.size())
    o.entity = class_kind_[o.type] == kClassGraphic;
  if (o.entity && r.B()) r.skip_bytes(r.RL());  // preview
  // The length of the data in bits, counted from the type field, and so the start of the handles.
  // It cannot lie before what has been read already or past the object's end.
  uint32_t bitsize = r.RL();
  if (r.failed() || bitsize > size * 8ull || bitsize < r.pos()) return bad("handle stream outside the object");
  o.data.limit(bitsize);
  o.hnd.seek(bitsize);
  uint32_t nreact = 0;
  if (o.entity) {
    o.mode = static_cast<int>(r.BB());
    nreact = r.BL();
    o.bylayer = r.B() != 0;
    bool nolinks = r.B() != 0;
    o.color = static_cast<int16_t>(r.BS());
    o.ltscale = r.BD();
    o.invisible = static_cast<int16_t>(r.BS());
    // A handle takes at least 8 bits: with 40 bits left, a count above 5 must be damage. The test
    // comes before the loop, so a wild count costs nothing.
    if (nreact > o.hnd.bits_left() / 8) return bad("reactor count beyond the object");
    // The handles come in a fixed order: owner in mode 0 only, reactors, extension dictionary,
    // layer, line type unless by layer, then the links. Those not needed are still read, or the
    // later ones would be taken from the wrong place.
    if (o.mode == 0) o.owner = ref(o.hnd, h);
    for (uint32_t i = 0; i < nreact; ++i) o.hnd.H();
    o.hnd.H();  // extension dictionary
    o.layer = ref(o.hnd, h);
    if (!o.bylayer) o.ltype = ref(o.hnd, h);
    if (nolinks) {
      // Without stored links the neighbours are the adjacent handles: entity 2A has 29 before it
      // and 2B after it.
      o.prev = h - 1;
      o.next = h + 1;
    } else {
      o.prev = ref(o.hnd, h);
      o.next = ref(o.hnd, h);
    }
  } else {
    nreact = r.BL();
    if (nreact > o.hnd.bits_left() / 8) return bad("reactor count beyond the object");
    // Here the owner is always stored, ahead of the reactors.
    o.owner = ref(o.hnd, h);
    for (uint32_t i = 0; i < nreact; ++i) o.hnd.H();
    o.hnd.H();
  }
  if (r.failed() || o.hnd.failed()) return bad("common data damaged");
  return true;
}

// ---------------------------------------------------------------- tables

void Reader::read_control(int ctrl, int type, std::vector<uint64_t>& entries, uint64_t extra[2]) {
  // Appends the handles of the table's records to entries in file order, leaving out null ones. On
  // failure entries is left empty by this call and reading goes on without that table.
  size_t idx = find(fh_.ctrl[ctrl]);
  Obj o;
  if (idx == kNoObject) {
    note("control object " + std::to_string(type) + " missing");
    return;
  }
  seen_[idx] = 1;
  if (!open(idx, o)) return;
  if (o.type != type) {
    note("object " + hex(o.handle) + " is not the control object the header names");
    return;
  }
  // These four tables store the count as BL, the others as BS.
  bool long_count = ctrl == C_BLOCK || ctrl == C_LAYER || ctrl == C_STYLE || ctrl == C_VIEW;
  uint32_t n = long_count ? o.data.BL() : o.data.BS();
  if (o.data.failed() || n > o.hnd.bits_left() / 8) {
    note("control object " + hex(o.handle) + ": entry count beyond the object");
    return;
  }
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t h = ref(o.hnd, o.handle);
    if (h) entries.push_back(h);
  }
  // Line types and blocks have two more handles after the entries: BYBLOCK and BYLAYER, or model
  // and paper space. They can be read only once all entries are consumed.
  if (extra) {
    extra[0] = ref(o.hnd, o.handle);
    extra[1] = ref(o.hnd, o.handle);
  }
  if (o.hnd.failed()) note("control object " + hex(o.handle) + ": handles damaged");
}

void Reader::read_record(int table, uint64_t h) {
  size_t idx = find(h);
  if (idx == kNoObject) {
    note("table record " + hex(h) + " is not in the object map");
    return;
  }
  // No note here: a record may be reached twice, such as BYLAYER when it is also among the table's
  // entries.
  if (seen_[idx]) return;
  seen_[idx] = 1;
  Obj o;
  if (!open(idx, o)) return;
  if (o.type != kRecordType[table]) {
    note("object " + hex(h) + " listed in a table is not a record of it; skipped");
    return;
  }
  AdTableEntry e;
  // Everything is zeroed first, then the fields the table describes get their defaults, so a field
  // the record does not supply still has a defined value.
  std::memset(&e, 0, sizeof e);
  if (const AdTableDesc* td = ad_table_desc(table))
    for (int i = 0; i < td->nfields; ++i) ad_field_set_default(&e, td->fields[i]);
  e.handle = h;
  ReadIO io{o.data, h};
  int16_t ndash = 0;
  record_data(io, table, e, ndash);
  // Read only to get past it, as a layer's line type is the handle after it.
  o.hnd.H();  // external reference block
  if (table == AD_TAB_LAYER) e.layer.ltype = ref(o.hnd, h);
  // One test after the last read is enough, and nothing has been added to the drawing before it.
  if (o.data.failed() || o.hnd.failed()) {
    note("table record " + hex(h) + " damaged; skipped");
    ++damaged_;
    return;
  }
  if (table == AD_TAB_LTYPE && ndash > AD_LTYPE_MAX_ELEMENTS)
    note("line type " + std::string(e.ltype.name) + " has " + std::to_string(ndash) + " elements; " +
         std::to_string(AD_LTYPE_MAX_ELEMENTS) + " kept");
  // These two go into slots of their own, 0 for BYLAYER and 1 for BYBLOCK, and not into the table.
  // The early return skips add_table_entry, so their handle is noted here.
  if (table == AD_TAB_LTYPE && (adk::iequal(e.ltype.name, "BYLAYER") || adk::iequal(e.ltype.name, "BYBLOCK"))) {
    AdTableEntry& s = d_.special_ltype[adk::iequal(e.ltype.name, "BYLAYER") ? 0 : 1];
    s = e;
    adk::note_handle(d_, h);
    return;
  }
  if (adk::add_table_entry(d_, table, e) < 0)
    note("table entry \"" + std::string(e.ltype.name) + "\" refused");
}

void Reader::read_tables() {
  static const struct { int ctrl, type, table; } kCtrls[] = {
    {C_LTYPE, T_LTYPE_CONTROL, AD_TAB_LTYPE}, {C_LAYER, T_LAYER_CONTROL, AD_TAB_LAYER},
    {C_STYLE, T_STYLE_CONTROL, AD_TAB_STYLE}, {C_VIEW, T_VIEW_CONTROL, AD_TAB_VIEW},
    {C_UCS, T_UCS_CONTROL, AD_TAB_UCS}, {C_VPORT, T_VPORT_CONTROL, AD_TAB_VPORT},
    {C_APPID, T_APPID_CONTROL, AD_TAB_APPID}, {C_DIMSTYLE, T_DIMSTYLE_CONTROL, AD_TAB_DIMSTYLE},
  };
  // Blocks are not in this list, because reading a block record also reads its entities.
  for (const auto& c : kCtrls) {
    std::vector<uint64_t> entries;
    uint64_t extra[2] = {};
    read_control(c.ctrl, c.type, entries, c.ctrl == C_LTYPE ? extra : nullptr);
    if (c.ctrl == C_LTYPE) {
      if (extra[1]) read_record(AD_TAB_LTYPE, extra[1]);  // BYLAYER
      if (extra[0]) read_record(AD_TAB_LTYPE, extra[0]);  // BYBLOCK
    }
    for (uint64_t h : entries) read_record(c.table, h);
  }
  // Blocks: the two spaces, then the control's entries in order.
  std::vector<uint64_t> entries;
  uint64_t spaces[2] = {};
  read_control(C_BLOCK, T_BLOCK_CONTROL, entries, spaces);
  // The header's handles come first; those of the block control stand in when the header has none.
  uint64_t model = fh_.model ? fh_.model : spaces[0], paper = fh_.paper ? fh_.paper : spaces[1];
  read_block_header(model, d_.model_space);
  read_block_header(paper, d_.paper_space);
  for (uint64_t h : entries)
    if (h != model && h != paper) read_block_header(h, adk::kNone);
}

// The record, its BLOCK entity, its members and its ENDBLK.
void Reader::read_block_header(uint64_t h, uint32_t space) {
  size_t idx = find(h);
  if (idx == kNoObject || seen_[idx]) {
    if (idx == kNoObject) note("block record " + hex(h) + " is not in the object map");
    return;
  }
  seen_[idx] = 1;
  Obj o;
  if (!open(idx, o)) return;
  if (o.type != T_BLOCK_HEADER) {
    note("object " + hex(h) + " listed as a block is not a block record; skipped");
    return;
  }
  AdTableEntry e;
  std::memset(&e, 0, sizeof e);
  e.handle = h;
  ReadIO io{o.data, h};
  int16_t ndash = 0;
  record_data(io, AD_TAB_BLOCK, e, ndash);
  // The order is external reference, BLOCK entity, first and last member, ENDBLK.
  o.hnd.H();
  uint64_t blockent = ref(o.hnd, h), first = 0, last = 0;
  // External references store no member handles. Reading two here would take the ENDBLK for a
  // member.
  if (!(e.block.flags & (kBlkXref | kBlkOverlay))) {
    first = ref(o.hnd, h);
    last = ref(o.hnd, h);
  }
  uint64_t endblk = ref(o.hnd, h);
  if (o.data.failed() || o.hnd.failed()) {
    note("block record " + hex(h) + " damaged; skipped");
    ++damaged_;
    return;
  }
  bool is_space = space != adk::kNone;
  bool paper = space == d_.paper_space;
  // The BLOCK entity holds the full name of an anonymous block ("*D12" where
  // the record may say "*D"). The spaces keep no BLOCK and ENDBLK entities.
  AdEntHeader bh;
  AdEntData bd;
  bool have_block = false;
  // The BLOCK entity is read before the block is added, because its name may replace the one in
  // the record.
  size_t bi = find(blockent);
  if (bi != kNoObject && !seen_[bi]) {
    seen_[bi] = 1;
    Obj bo;
    EntLinks l;
    if (open(bi, bo) && bo.type == T_BLOCK && !is_space && read_entity(bo, bh, bd, l)) {
      have_block = true;
      if (bd.block.name[0]) ad_strcpy(e.block.name, bd.block.name);
    }
  }
  uint32_t b = space;
  if (!is_space) {
    b = adk::add_block(d_, e);
    if (b == adk::kNone) {
      note("block \"" + std::string(e.block.name) + "\" refused");
      return;
    }
  } else {
    // The entry of a space is already in the drawing, so just its handle is filled in.
    AdTableEntry& s = d_.tables[AD_TAB_BLOCK][space];
    s.handle = h;
    adk::note_handle(d_, h);
  }
  // The sweep finds an owner's block through this. A refused block returns before this line, so
  // its entities are not appended anywhere.
  blocks_[h] = b;
  if (have_block) {
    // Apart from the name settled above, the record's values replace those of the BLOCK entity, so
    // that both say the same.
    std::memcpy(bd.block.base, e.block.base, sizeof bd.block.base);
    bd.block.flags = e.block.flags;
    ad_strcpy(bd.block.xrefpath, e.block.xrefpath);
    ad_strcpy(bd.block.name, e.block.name);
    if (add(b, bh, bd, false) != adk::kNone) adk::sync_block_entry(d_, b, bd, bh.handle);
  }
  walk(first, last, b, paper);
  // The ENDBLK closes the list once the sweep has appended what no link reached.
  size_t ei = find(endblk);
  if (ei != kNoObject && !seen_[ei] && !is_space) {
    seen_[ei] = 1;
    endblk_.emplace_back(b, ei);
  }
}

void Reader::close_blocks() {
  // Only the map index was kept for each ENDBLK, so the object is opened afresh here.
  for (const auto& p : endblk_) {
    Obj eo;
    if (!open(p.second, eo) || eo.type != T_ENDBLK) continue;
    AdEntHeader eh;
    AdEntData ed;
    EntLinks l;
    if (read_entity(eo, eh, ed, l)) add(p.first, eh, ed, false);
  }
}

// ---------------------------------------------------------------- entities

bool Reader::read_entity(Obj& o, AdEntHeader& h, AdEntData& e, EntLinks& links) {
  // Expects an object as open left it. Fills h and e, sets links for types with a sequence, and
  // returns false for a type without a counterpart or a damaged object.
  int16_t at = ad_type_of(o.type);
  if (at == AD_ENT_NONE) return false;
  adk::init_entity(d_, at, h, e);
  h.handle = o.handle;
  h.color = o.color;
  h.ltscale = o.ltscale;
  h.invisible = o.invisible;
  h.layer = o.layer;
  h.ltype = o.bylayer ? fh_.bylayer : o.ltype;
  ReadIO io{o.data, o.handle};
  const int type = o.type;
  // These types leave before the fields are decoded, so links stays as it was for them.
  if (kept_raw(type)) return read_raw(o, h, e);
  nums_.clear();
  // The fields come before the handles, since attribsfollow decides how many handles an INSERT
  // has.
  bool spline_ok = entity_data(io, type, h, e, nums_);
  switch (type) {
    case T_TEXT: e.text.style = ref(o.hnd, o.handle); break;
    case T_ATTRIB: case T_ATTDEF: e.attrib.style = ref(o.hnd, o.handle); break;
    case T_SHAPE: case T_VIEWPORT: o.hnd.H(); break;
    case T_INSERT: case T_MINSERT:
      e.insert.block = ref(o.hnd, o.handle);
      if (e.insert.attribsfollow) {
        links.first = ref(o.hnd, o.handle);
        links.last = ref(o.hnd, o.handle);
        links.seqend = ref(o.hnd, o.handle);
      }
      break;
    // Polylines have these three handles in every case, unlike an INSERT.
    case T_PLINE2D: case T_PLINE3D: case T_PLINEPFACE: case T_PLINEMESH:
      links.first = ref(o.hnd, o.handle);
      links.last = ref(o.hnd, o.handle);
      links.seqend = ref(o.hnd, o.handle);
      break;
    default:
      // This takes the dimension types to be numbered without gaps between the two ends.
      if (type >= T_DIM_ORDINATE && type <= T_DIM_DIAMETER) {
        e.dim.dimstyle = ref(o.hnd, o.handle);
        e.dim.block = ref(o.hnd, o.handle);
      }
      break;
  }
  if (!spline_ok || o.data.failed() || o.hnd.failed()) {
    note("entity " + hex(o.handle) + " damaged; skipped");
    ++damaged_;
    return false;
  }
  // Extrusion (0,0,0) occurs in damaged files: the default is meant.
  if (h.extrusion[0] == 0 && h.extrusion[1] == 0 && h.extrusion[2] == 0) h.extrusion[2] = 1.0;
  if (type == T_SPLINE) {
    // The list is created after the damage check, so a damaged spline leaves none behind in the
    // drawing.
    AdNumListId id = adk::new_numlist(d_);
    *adk::numlist(d_, id) = nums_;
    e.spline.numlist = id;
  }
  return true;
}

// An entity the drawing holds no fields for: its data bits and handles as
// they are, and for MTEXT and TOLERANCE the fields too when their layout
// takes exactly the object's data.
bool Reader::read_raw(Obj& o, AdEntHeader& h, AdEntData& e) {
  raw_ = adk::RawObject{};
  raw_.r13type = static_cast<int16_t>(o.type);
  // A copy of the reader, so that o.data still stands at the first field for the decoding below.
  BitReader bits = o.data;
  raw_.nbits = static_cast<uint32_t>(bits.bits_left());
  raw_.data.reserve((raw_.nbits + 7) / 8);
  while (bits.bits_left() >= 8) raw_.data.push_back(bits.RC());
  // The last bits fill their byte from the top: 1, 0, 1 are stored as A0.
  if (const size_t rest = bits.bits_left()) {
    unsigned b = 0;
    for (size_t i = 0; i < rest; ++i) b |= bits.B() << (7 - i);
    raw_.data.push_back(static_cast<uint8_t>(b));
  }
  // The handles after the common ones, up to the padding (less than a byte).
  BitReader hs = o.hnd;
  constexpr size_t kMinHandleBits = 8;
  while (hs.bits_left() >= kMinHandleBits) {
    dwgbits::HandleRef r = hs.H();
    if (hs.failed()) break;
    // A relative code has no meaning away from this object, so the handle is stored as an absolute
    // soft pointer. One out of range is kept as 0, so the positions of the others do not change.
    const bool relative = r.code >= dwgbits::kRelPlus1;
    const uint64_t v = r.resolve(o.handle);
    const uint8_t code = relative ? static_cast<uint8_t>(dwgbits::kSoftPointer) : r.code;
    raw_.handles.emplace_back(code, v < kMaxHandle ? v : 0);
  }
  if (bits.failed() || o.hnd.failed()) {
    note("entity " + hex(o.handle) + " damaged; skipped");
    ++damaged_;
    return false;
  }
  if (o.type == T_MTEXT || o.type == T_TOLERANCE) {
    // A trial on copies: h and e are replaced only if the fields end exactly at the last data bit.
    // Otherwise just the raw form is kept.
    BitReader f = o.data;
    ReadIO io{f, o.handle};
    AdEntHeader fh = h;
    AdEntData fe = e;
    std::vector<double> none;
    entity_data(io, o.type, fh, fe, none);
    raw_.decoded = !f.failed() && f.bits_left() == 0;
    if (raw_.decoded) {
      // The first handle after the common ones is the text style or the dimension style.
      const uint64_t first = raw_.handles.empty() ? 0 : raw_.handles[0].second;
      if (o.type == T_MTEXT) fe.mtext.style = first;
      else fe.tol.dimstyle = first;
      h = fh;
      e = fe;
    }
  }
  if (h.extrusion[0] == 0 && h.extrusion[1] == 0 && h.extrusion[2] == 0) h.extrusion[2] = 1.0;
  return true;
}

uint32_t Reader::add(uint32_t block, AdEntHeader& h, const AdEntData& e, bool paper) {
  // Each object of the map is taken once (seen_), so no handle comes twice.
  h.paperspace = paper ? 1 : 0;
  uint32_t r = adk::add_entity(d_, block, h, e);
  if (r == adk::kNone) note("entity " + hex(h.handle) + " refused");
  return r;
}

// One entity and, for a POLYLINE or an INSERT with attributes, its sequence.
void Reader::take(Obj& o, uint32_t block, bool paper) {
  int16_t at = ad_type_of(o.type);
  // These belong inside a sequence or a block and are not added on their own. Types without a
  // counterpart are counted by name and not noted one by one.
  if (at == AD_ENT_NONE || at == AD_ENT_VERTEX || at == AD_ENT_ATTRIB || at == AD_ENT_SEQEND ||
      at == AD_ENT_BLOCK || at == AD_ENT_ENDBLK) {
    if (at == AD_ENT_NONE) ++skipped_[type_name(o.type)];
    else note("entity " + hex(o.handle) + " out of place in an entity list; skipped");
    return;
  }
  AdEntHeader h;
  AdEntData e;
  EntLinks links;
  if (!read_entity(o, h, e, links)) return;
  bool seq = at == AD_ENT_POLYLINE || (at == AD_ENT_INSERT && e.insert.attribsfollow);
  const uint32_t idx = add(block, h, e, paper);
  // If the parent is refused its sequence is not read, and the sweep passes over the members left
  // behind.
  if (idx == adk::kNone) return;
  // This has to come before another entity is read, because raw_ holds the last one only.
  if (kept_raw(o.type)) d_.raw[idx] = std::move(raw_);
  if (seq) walk_sequence(links, block, paper, h, at == AD_ENT_POLYLINE ? AD_ENT_VERTEX : AD_ENT_ATTRIB);
}

void Reader::walk_sequence(const EntLinks& l, uint32_t block, bool paper, const AdEntHeader& parent,
                           int16_t subtype) {
  uint64_t cur = l.first;
  size_t idx = kNoObject;
  // Without a first or a last handle there are no members, and the SEQEND is dealt with at once.
  while (cur && l.last) {
    idx = find_unseen(cur, idx);
    if (idx == kNoObject) {
      note("sequence member " + hex(cur) + " is not in the object map");
      break;
    }
    if (seen_[idx]) {
      note("sequence of " + hex(parent.handle) + " loops back to " + hex(cur));
      break;
    }
    seen_[idx] = 1;
    Obj o;
    // Without its common data the link to the next member is unknown, so the members end here.
    if (!open(idx, o)) break;
    AdEntHeader h;
    AdEntData e;
    EntLinks sub;
    // A member of the wrong type or with damaged fields is left out, but the walk goes on, since
    // open has already supplied its link.
    if (ad_type_of(o.type) == subtype && read_entity(o, h, e, sub)) {
      add(block, h, e, paper);
    } else if (ad_type_of(o.type) != subtype) {
      note("entity " + hex(o.handle) + " in the sequence of " + hex(parent.handle) + " skipped");
    }
    if (cur == l.last) break;
    cur = o.next;
  }
  // The closing SEQEND; one is made up when the file's is missing.
  AdEntHeader h;
  AdEntData e;
  EntLinks sub;
  idx = find(l.seqend);
  if (idx != kNoObject && !seen_[idx]) {
    seen_[idx] = 1;
    Obj o;
    if (open(idx, o) && o.type == T_SEQEND && read_entity(o, h, e, sub)) {
      add(block, h, e, paper);
      return;
    }
  }
  note("sequence of " + hex(parent.handle) + " has no SEQEND; one is added");
  adk::init_entity(d_, AD_ENT_SEQEND, h, e);
  h.layer = parent.layer;
  // No object of the file stands behind this one, so it has no handle; its layer is that of the
  // parent.
  h.handle = 0;
  h.paperspace = paper ? 1 : 0;
  adk::add_entity(d_, block, h, e);
}

void Reader::walk(uint64_t first, uint64_t last, uint32_t block, bool paper) {
  uint64_t cur = first;
  size_t idx = kNoObject;
  // Each step claims one object, so the walk ends even if the links run in a circle. It stops
  // after last has been taken, or at a null link.
  while (cur) {
    idx = find_unseen(cur, idx);
    if (idx == kNoObject) {
      note("entity " + hex(cur) + " is not in the object map");
      break;
    }
    if (seen_[idx]) {
      note("entity list loops back to " + hex(cur));
      break;
    }
    seen_[idx] = 1;
    Obj o;
    // The next link is lost with the object. The entities behind it stay unclaimed and are left to
    // the sweep.
    if (!open(idx, o)) break;
    if (!o.entity) {
      note("object " + hex(cur) + " in an entity list is not an entity");
      break;
    }
    take(o, block, paper);
    if (cur == last) break;
    cur = o.next;
  }
}

// Entities no list reached (a broken link, a damaged neighbour) go to the
// end of their owner's list.
void Reader::sweep() {
  size_t appended = 0;
  for (size_t idx = 0; idx < handles_.size(); ++idx) {
    // Needs the tables read first, as blocks_ must be complete. Members claimed by a sequence
    // during this loop are passed over when their index comes up.
    if (seen_[idx]) continue;
    Obj o;
    if (!open(idx, o, true) || !o.entity) continue;
    int16_t at = ad_type_of(o.type);
    if (at == AD_ENT_VERTEX || at == AD_ENT_ATTRIB || at == AD_ENT_SEQEND || at == AD_ENT_BLOCK ||
        at == AD_ENT_ENDBLK)
      continue;  // parts of a sequence or a block whose owner was lost
    uint32_t block = adk::kNone;
    bool paper = false;
    // The mode alone decides for the two spaces; otherwise the owner must be a block that was
    // added.
    if (o.mode == 2) {
      block = d_.model_space;
    } else if (o.mode == 1) {
      block = d_.paper_space;
      paper = true;
    } else {
      auto it = blocks_.find(o.owner);
      if (it == blocks_.end()) continue;
      block = it->second;
      paper = block == d_.paper_space;
    }
    // Marked before take, so a sequence that links back to this entity finds it claimed.
    seen_[idx] = 1;
    if (at != AD_ENT_NONE) ++appended;
    take(o, block, paper);
  }
  if (appended) note(std::to_string(appended) + " entities were not linked into their lists; appended");
}

void Reader::finish_header() {
  AdHeader& v = d_.header;
  ad_strcpy(v.acadver, "AC1012");
  ad_strcpy(v.dwgcodepage, "ANSI_1252");
  v.handling = 1;
  // Leaves the text in out as it is when no entry has the handle. The tables must be filled before
  // this is used.
  auto name_of = [&](int table, uint64_t h, char* out) {
    int32_t i = adk::find_table_handle(d_, table, h);
    if (i >= 0) ad_strcpy(out, adk::entry_name(d_.tables[table][i], table));
  };
  name_of(AD_TAB_LAYER, fh_.clayer, v.clayer);
  name_of(AD_TAB_STYLE, fh_.textstyle, v.textstyle);
  name_of(AD_TAB_DIMSTYLE, fh_.dimstyle, v.dimstyle);
  // These two are not in the line type table, so they are told by their handles before the table
  // is searched.
  if (fh_.celtype == fh_.bylayer) ad_strcpy(v.celtype, "BYLAYER");
  else if (fh_.celtype == fh_.byblock) ad_strcpy(v.celtype, "BYBLOCK");
  else name_of(AD_TAB_LTYPE, fh_.celtype, v.celtype);
  uint64_t a = addr_[4];
  if (nloc_ > 4 && a + 4 <= n_) {
    const uint8_t* q = b_.at(a, 2);
    // The section is a 16-bit length, that many bytes and the 16-bit measurement value: with
    // length 10 the value is at a + 12. If it does not fit the file, the header keeps what it had.
    const uint16_t len = q ? get_rs(q) : 0;
    q = q && a + 4 + len <= n_ ? b_.at(a + 2 + len, 2) : nullptr;
    if (q) v.measurement = static_cast<int16_t>(get_rs(q));
  }
  if (fh_.seed && fh_.seed < kMaxHandle) {
    // The seed is the next free handle, so the highest one in use is one below it.
    adk::note_handle(d_, fh_.seed - 1);
    // The larger value wins: seed 50 with a next handle of 60 gives 60, so no handle in use is
    // given out again.
    v.handseed = std::max<uint64_t>(fh_.seed, d_.next_handle);
  } else {
    v.handseed = d_.next_handle;
  }
}

bool Reader::run(std::string* err) {
  const uint8_t* q = b_.at(0, std::min<size_t>(n_, 6));
  if (!q || !dwg_r13_probe(q, n_ < 6 ? n_ : 6)) {
    *err = "not an AC1012 drawing";
    return false;
  }
  if (!file_header(err) || !header_vars(err)) return false;
  // Comes before any object is opened, since open asks the class table whether a type is an
  // entity.
  read_classes();
  if (!object_map(err)) return false;
  d_.version = AD_VER_R13;
  read_tables();
  sweep();
  close_blocks();
  finish_header();
  for (const auto& s : skipped_)
    note(std::to_string(s.second) + " " + s.first + " object" + (s.second > 1 ? "s" : "") +
         " not read; skipped");
  adk::finish_reading(d_);
  // Taken again because finish_reading comes after the first setting; the seed must not fall below
  // next_handle.
  d_.header.handseed = std::max(d_.header.handseed, d_.next_handle);
  return true;
}

}  // namespace

bool dwg_r13_probe(const unsigned char* data, size_t n) {
  return n >= 6 && std::memcmp(data, "AC1012", 6) == 0;
}

bool dwg_r13_read_with(Drawing& d, const unsigned char* data, size_t n, const DwgR13ReadOptions& o,
                       std::string* err) {
  // The reader writes to *err without testing it, so a caller's null is replaced by this string.
  std::string dummy;
  adk::FileBytes b(data, n);
  // The Reader keeps references to d and b, so both must outlive it.
  Reader r(d, b, o);
  return r.run(err ? err : &dummy);
}

bool dwg_r13_read_file(Drawing& d, FILE* f, size_t n, std::string* err) {
  return dwg_r13_read_file(d, f, n, err, adk::FileBytes::kWindow);
}

bool dwg_r13_read_file(Drawing& d, FILE* f, size_t n, std::string* err, size_t window) {
  std::string dummy;
  adk::FileBytes b(f, n, window);
  // Reading from a file uses the default options; these overloads take none from the caller.
  Reader r(d, b, DwgR13ReadOptions{});
  return r.run(err ? err : &dummy);
}

bool dwg_r13_read(Drawing& d, const unsigned char* data, size_t n, std::string* err) {
  return dwg_r13_read_with(d, data, n, DwgR13ReadOptions{}, err);
}
