// Writing a drawing as DWG AC1012: the file header, header variables and
// classes, every object (built in one reused bit buffer and sent on as soon
// as it is done), the object map and the free-space record, each with its
// checksum.
#include "dwgkit/dwg_r13.h"
#include "dwgkit/dwg_r13_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

using namespace dwgr13;
using dwgbits::BitWriter;
using adk::Drawing;

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr uint16_t kLinetypeByLayerIndex = 32767;  // MLINESTYLE line on the BYLAYER linetype
// Five 4-byte fields make 20 bytes, the count byte 1, and four pairs of 4-byte values 32, so 53 in
// all. run() builds the record field by field, and the locator takes its size from here, so the
// two must change together.
constexpr int kFreeSpaceBytes = 53;
constexpr int kTemplateBytes = 4;

// The values go into the file as they stand, in the two mode bits of begin_entity. M_BLOCK also
// makes entity_common_handles write the owner's handle, which is why vertices, attributes and
// SEQEND use it even inside model space.
enum EntMode { M_BLOCK = 0, M_PAPER = 1, M_MODEL = 2 };

// Low byte first whatever the machine's own byte order: 0x12345678 goes out as 78 56 34 12.
void put_rl(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void put_rs(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
// Overwrites four bytes that must already be there; the vector does not grow. write_head uses it
// for addresses it learns only after leaving room for them.
void set_rl(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
void put_bytes(std::vector<uint8_t>& v, const uint8_t* p, size_t n) { v.insert(v.end(), p, p + n); }

// One top-level entity of a list and the sub-entities that follow it.
struct Item {
  // An index into the list's ents, not an entity index; the sub-entities are at pos + 1 to pos +
  // nsub.
  uint32_t pos;       // list position of the entity
  // Erased ones are counted too, so that the positions after pos stay contiguous; write_block
  // drops them when it collects subs.
  uint32_t nsub;      // VERTEX or ATTRIB entities after it
  // May name an erased SEQEND, which write_block then replaces with one it makes up.
  int32_t seqend;     // list position of its SEQEND, -1 none
  bool sequence;      // POLYLINE, or INSERT with attributes
};

// The file as it is written. The objects go out in pieces as they are done;
// the head before them (file header, header variables, classes) is written
// first as it will probably be and placed again at the end, moving the
// objects should its size have changed (the handle seed grew by a byte).
class Sink {
 public:
  // Exactly one of f and mem is expected to be set. The piece buffer exists for the file case
  // alone, since the memory case appends straight to the vector.
  Sink(FILE* f, std::vector<uint8_t>* mem) : f_(f), mem_(mem) {
    if (f_) buf_.reset(new uint8_t[kPiece]);
  }
  // Bytes after the head so far.
  uint64_t size() const { return written_; }
  bool failed() const { return failed_; }
  // The head is not counted in written_, so size() gives offsets from the start of the object area
  // and they stay valid when the head changes its length.
  void start(const std::vector<uint8_t>& head) {
    base_ = head.size();
    if (mem_) mem_->assign(head.begin(), head.end());
    else put_file(head.data(), head.size());
  }
  void put(const uint8_t* p, size_t n) {
    written_ += n;
    if (mem_) {
      mem_->insert(mem_->end(), p, p + n);
      return;
    }
    // Flushing before the buffer would overflow also keeps the order right for a block of kPiece
    // or more, which bypasses the buffer: whatever was waiting is already out, or the buffer was
    // empty.
    if (used_ + n > kPiece) flush();
    if (n >= kPiece) {
      put_file(p, n);
    } else {
      std::memcpy(buf_.get() + used_, p, n);
      used_ += n;
    }
  }
  void put(const std::vector<uint8_t>& v) { put(v.data(), v.size()); }
  // The final head, with what follows it moved to its end.
  void place_head(const std::vector<uint8_t>& head);
  // The file's last buffered bytes go out here, so the result is known only after this call. In
  // the memory case used_ is still 0 and the flush does nothing.
  bool finish() {
    flush();
    return !failed_;
  }

 private:
  static constexpr size_t kPiece = size_t(1) << 20;
  void flush() {
    put_file(buf_.get(), used_);
    used_ = 0;
  }
  // A failure sticks: later writes and seeks do nothing, so callers can go on without testing each
  // call and ask finish() once.
  void put_file(const uint8_t* p, size_t n) {
    if (n && !failed_ && std::fwrite(p, 1, n, f_) != n) failed_ = true;
  }
  bool seek(uint64_t at) { return !failed_ && !(failed_ = std::fseek(f_, static_cast<long>(at), SEEK_SET) != 0); }
  void move_in_file(uint64_t from, uint64_t to, uint64_t n);
  FILE* f_;
  std::vector<uint8_t>* mem_;
  std::unique_ptr<uint8_t[]> buf_;  // a piece of the file: used_ bytes, not yet written
  size_t used_ = 0;
  // base_ is the size of the head now in place, written_ the bytes put after it, buffered ones
  // included; their sum is the end of the output.
  uint64_t base_ = 0, written_ = 0;
  bool failed_ = false;
};

void Sink::place_head(const std::vector<uint8_t>& head) {
  if (mem_) {
    // Only the difference is inserted or erased at the front, then the new head is copied over the
    // old. With base_ 500 and a head of 501 bytes, one zero byte goes in and the objects start at
    // 501.
    if (head.size() > base_) mem_->insert(mem_->begin(), head.size() - base_, 0);
    else mem_->erase(mem_->begin(), mem_->begin() + static_cast<std::ptrdiff_t>(base_ - head.size()));
    std::copy(head.begin(), head.end(), mem_->begin());
    base_ = head.size();
    return;
  }
  // The move reads the objects back from the file, so those still in the buffer must be written
  // first.
  flush();
  if (head.size() != base_) move_in_file(base_, head.size(), written_);
  base_ = head.size();
  if (seek(0)) put_file(head.data(), head.size());
  // Back to the end of the output, so that a later put() would append instead of overwriting the
  // objects after the head.
  seek(base_ + written_);
}

// Moves n bytes at from to to, in pieces, from the end when the move is
// towards it, so that no piece overwrites one still to be moved.
void Sink::move_in_file(uint64_t from, uint64_t to, uint64_t n) {
  // One buffer serves the whole move; it is no larger than the move itself when that is shorter
  // than a piece.
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(n, kPiece)));
  for (uint64_t done = 0; done < n && !failed_;) {
    const uint64_t k = std::min<uint64_t>(n - done, kPiece);
    // Moving 2.5 MiB up by one byte takes the pieces at 1.5 MiB, 0.5 MiB and 0, the last one half
    // a MiB long. Going forwards instead would overwrite the first bytes of the second piece
    // before they were read.
    const uint64_t at = to > from ? n - done - k : done;
    // The seeks are needed even where the position would already be right: C requires one between
    // reading and writing the same stream. After a short read failed_ is set, so the seek below
    // refuses and no stale buffer is written.
    if (!seek(from + at) || std::fread(piece.data(), 1, static_cast<size_t>(k), f_) != k) failed_ = true;
    if (seek(to + at)) put_file(piece.data(), static_cast<size_t>(k));
    done += k;
  }
}

#pragma pack(push, 4)
struct MapEntry {  // 12 bytes, not 16: one per object
  uint64_t handle;
  // Kept without the head's size, which is not final until the objects are done; run() adds it
  // when it writes the map.
  uint32_t offset;  // in the object area
  // Offset breaks the tie between equal handles, so the order does not depend on how the entries
  // were sorted or merged.
  bool operator<(const MapEntry& o) const { return handle != o.handle ? handle < o.handle : offset < o.offset; }
};
#pragma pack(pop)

// The object map's entries in handle order. Objects come in a few runs of
// rising handles (the tables, each block's entities), merged as they are
// taken; entries in many runs are sorted in place instead.
class MapOrder {
 public:
  // Handles 5 6 7 3 4 9 split into the runs 5 6 7 and 3 4 9, which next() merges to 3 4 5 6 7 9.
  // The vector is held by reference and may be sorted in place, so it must outlive this object and
  // stay unchanged while entries are taken.
  explicit MapOrder(std::vector<MapEntry>& v) : v_(v) {
    constexpr size_t kMaxRuns = 64;
    for (size_t i = 0; i < v.size() && runs_.size() <= kMaxRuns;) {
      // Starting at i + 1 gives a run at least one entry, which the heap comparison relies on when
      // it reads the entry at the run's position.
      size_t j = i + 1;
      while (j < v.size() && !(v[j] < v[j - 1])) ++j;
      runs_.push_back(Run{i, j});
      i = j;
    }
    // The loop above stops as soon as it has one run too many, so a badly scattered map costs no
    // long run list before it is sorted and treated as a single run.
    if (runs_.size() > kMaxRuns) {
      std::sort(v.begin(), v.end());
      runs_.assign(1, Run{0, v.size()});
    }
    for (uint32_t r = 0; r < runs_.size(); ++r) heap_.push_back(r);
    std::make_heap(heap_.begin(), heap_.end(), later());
  }
  bool next(MapEntry& e) {
    if (heap_.empty()) return false;
    Run& r = runs_[heap_.front()];
    e = v_[r.at++];
    // Having moved r.at on, the top run may no longer be the lowest. Comparing it with heap
    // positions 1 and 2 is enough, as each of these comes first in its own half of the heap.
    const Later l = later();
    // A run mostly goes on coming first: it stays on top while its next
    // entry comes before the runs below it.
    if (r.at < r.end && !(heap_.size() > 1 && l(heap_[0], heap_[1])) && !(heap_.size() > 2 && l(heap_[0], heap_[2])))
      return true;
    std::pop_heap(heap_.begin(), heap_.end(), l);
    // pop_heap has put the run just read at the back. With entries left it is sifted in again by
    // its next one; a finished run is dropped, so the heap never keeps a run without an entry to
    // compare.
    if (r.at < r.end) std::push_heap(heap_.begin(), heap_.end(), l);
    else heap_.pop_back();
    return true;
  }

 private:
  // Half-open: at is the next entry to take and moves up to end, where the run is used up.
  struct Run {
    size_t at, end;
  };
  struct Later {
    const MapOrder* o;
    // The operands are swapped on purpose. The standard heap keeps the greatest element on top, so
    // answering whether a comes after b puts the lowest entry there.
    bool operator()(uint32_t a, uint32_t b) const { return o->v_[o->runs_[b].at] < o->v_[o->runs_[a].at]; }
  };
  Later later() const { return Later{this}; }
  const std::vector<MapEntry>& v_;
  std::vector<Run> runs_;
  std::vector<uint32_t> heap_;  // runs not yet done, the one with the lowest entry on top
};

// Writes one drawing once. setup_handles() settles the table entries and their handles; the write_
// methods then build objects in w_ between begin_object or begin_entity and end_object, which
// passes the bytes to the sink and notes handle and offset in map_. run() holds the order of these
// steps and turns map_ into the object map. Handles may still be made up while blocks are written,
// which is why the head is built again afterwards.
class Writer {
 public:
  explicit Writer(Drawing& d) : d_(d) {}
  bool run(Sink& out, std::string* err);

 private:
  Drawing& d_;
  // Both begin methods clear it, so an object must be ended before the next is begun; two can
  // never be built side by side.
  BitWriter w_;
  Sink* out_ = nullptr;
  std::vector<MapEntry> map_;
  bool too_large_ = false;  // the object area outgrew the format's 32-bit offsets
  // The next handle to give out. setup_handles() raises it above the drawing's usable handles
  // before the first alloc(), and its final value becomes the handle seed.
  uint64_t next_ = 1;
  // Bit position in w_ of the RL reserved by the begin methods; start_handles() fills it in.
  size_t bitsize_at_ = 0;
  FileHandles fh_;
  // Copies of the entries to be written: purged ones and BYLAYER or BYBLOCK are left out, missing
  // standard ones added, and entries without a handle given one. The drawing's own tables are not
  // changed.
  std::deque<AdTableEntry> tabs_[AD_TAB_COUNT];  // BLOCK stays in the drawing
  std::vector<uint64_t> tab_handles_[AD_TAB_COUNT];  // of tabs_, sorted
  // Reused from object to object and block to block.
  std::vector<Item> items_;
  std::vector<uint32_t> subs_;
  std::vector<double> nums_;
  std::unordered_map<uint32_t, uint64_t> made_;    // entity index -> handle made up
  uint64_t mlstyle_ = 0, shape_style_ = 0;
  // The answers for the layers and line types asked lately, by the handle's
  // low bits: a drawing's few layers take a slot each.
  struct Remembered {
    uint64_t h = 0;
    uint64_t answer = 0;
    // Tells an unused slot from one that remembers handle 0, whose h would look the same.
    bool set = false;
  };
  static constexpr size_t kRemembered = 16;
  // Handles 0x10 and 0x20 both fall in slot 0 and push each other out, which costs a new search
  // but never gives a wrong answer, as the full handle is compared. The answers hold because the
  // tables and fh_ no longer change once entities are written.
  Remembered layers_seen_[kRemembered], ltypes_seen_[kRemembered];

  uint64_t alloc() { return next_++; }
  // The object map holds handles of five modular bytes at most: a drawing
  // handle beyond them (a damaged file's) is written as a fresh one.
  static constexpr uint64_t kMapHandleLimit = uint64_t(1) << 35;
  std::unordered_map<uint64_t, uint64_t> beyond_;
  // The first call for a handle beyond the limit makes up its replacement and later calls return
  // the same, so references written before and after the object itself agree. The limit is 35 bits
  // because a modular byte carries seven, and five make 35.
  uint64_t file_handle(uint64_t h) {
    if (h < kMapHandleLimit) return h;
    auto it = beyond_.find(h);
    return it != beyond_.end() ? it->second : beyond_[h] = alloc();
  }
  // The same without making one up: what the head is written with before the objects.
  uint64_t file_handle_so_far(uint64_t h) const {
    if (h < kMapHandleLimit) return h;
    auto it = beyond_.find(h);
    return it != beyond_.end() ? it->second : next_;
  }
  // Handles go out through here, so a handle replaced by file_handle() is replaced alike in the
  // object itself, in references to it and, through end_object(), in the map.
  void put_h(uint8_t code, uint64_t h) { w_.H(code, file_handle(h)); }
  uint64_t ent_handle(uint32_t idx);
  void setup_handles();
  void add_standard(int table, const char* name, uint64_t* out);

  void begin_object(int type, uint64_t h, uint32_t nreactors);
  void begin_entity(int type, uint64_t h, const AdEntHeader& eh, int mode);
  // Stores the bit position at which the handles begin. Call it once per object, after the last
  // data field and before the first handle; entity_common_handles() does so for entities.
  void start_handles() { w_.patch_RL(bitsize_at_, static_cast<uint32_t>(w_.pos())); }
  void end_object(uint64_t h);
  void entity_common_handles(const AdEntHeader& eh, int mode, uint64_t owner, uint64_t prev,
                             uint64_t next);

  void write_controls();
  void write_records();
  void write_dictionaries();
  void write_block(uint32_t b);
  void items_of(const AdList& l, size_t begin, size_t end, std::vector<Item>& items) const;
  // Returns the object type of the entity as a parent (its layout's, whatever
  // the file gave a kept raw), with its header in *hdr.
  int write_entity(uint32_t idx, int mode, uint64_t owner, uint64_t prev, uint64_t next,
                   const EntLinks& links, int parent_type, AdEntHeader* hdr = nullptr);
  void write_simple(int type, uint64_t h, int mode, uint64_t owner, const char* name,
                    const AdEntHeader* src);
  int object_type(const AdEntHeader& h, const AdEntData& e, int parent_type) const;
  // The object type by entity type alone: -1 where the record decides, 0 none.
  static int fixed_type(int16_t enttype);
  const adk::RawObject* raw_of(uint32_t idx) const;
  void write_raw(uint32_t idx, const adk::RawObject& raw, const AdEntHeader& h, int mode, uint64_t owner,
                 uint64_t prev, uint64_t next);
  uint64_t raw_ref(int type, size_t k, uint64_t v);
  void spline_nums(AdSpline& s, std::vector<double>& nums);

  uint64_t layer_of(uint64_t h);
  // True when an entity of line type h is written BYLAYER (none, BYLAYER or not in the table).
  bool ltype_bylayer(uint64_t h);
  uint64_t table_ref(int table, uint64_t h, uint64_t fallback) const;
  void write_header(std::vector<uint8_t>& out, bool so_far);
  // File header, preview, header variables, classes and template; with the
  // addresses of the sections after the objects once they are known.
  void write_head(std::vector<uint8_t>& head, bool so_far, uint32_t map_addr, uint32_t map_size,
                  uint32_t free_addr);
};

// An entity without a handle gets one the first time it is asked for, remembered by entity index.
// Links are written before the entities they name, so both askings must give the same answer.
uint64_t Writer::ent_handle(uint32_t idx) {
  uint64_t h = adk::entity_handle(d_, idx);
  if (h) return h;
  auto it = made_.find(idx);
  if (it != made_.end()) return it->second;
  return made_[idx] = alloc();
}

// Uses the table's own entry of that name, compared without regard to case, or appends one with
// workable defaults. Either way *out receives its handle. It must run before tab_handles_ is
// filled, or table_ref() would not find the new entry.
void Writer::add_standard(int table, const char* name, uint64_t* out) {
  for (const AdTableEntry& e : tabs_[table])
    if (!e.purged && adk::iequal(adk::entry_name(e, table), name)) {
      *out = e.handle;
      return;
    }
  AdTableEntry e;
  std::memset(&e, 0, sizeof e);
  // The name goes in through ltype whatever the table is, which relies on the name lying at the
  // same place in the different kinds of record.
  ad_strcpy(e.ltype.name, name);
  e.handle = alloc();
  switch (table) {
    case AD_TAB_LAYER:
      e.layer.color = 7;
      // Needs fh_.continuous, so setup_handles() must add the line type before the layer.
      e.layer.ltype = fh_.continuous;
      break;
    case AD_TAB_LTYPE:
      ad_strcpy(e.ltype.descr, "Solid line");
      e.ltype.alignment = 'A';
      break;
    case AD_TAB_STYLE:
      ad_strcpy(e.style.font, "txt");
      e.style.widthfactor = 1.0;
      e.style.lastheight = 0.2;
      break;
    case AD_TAB_DIMSTYLE:
      e.dimstyle.dimscale = 1.0;
      e.dimstyle.dimasz = e.dimstyle.dimexe = e.dimstyle.dimtxt = 0.18;
      e.dimstyle.dimexo = 0.0625;
      e.dimstyle.dimcen = e.dimstyle.dimgap = 0.09;
      e.dimstyle.dimdec = 4;
      break;
    case AD_TAB_VPORT: {
      constexpr double kHeight = 9.0, kWidth = 12.5, kLens = 50.0, kGrid = 0.5;
      // A view 12.5 wide and 9 high with its lower left corner at the origin: the center comes to
      // 6.25, 4.5 and the aspect to about 1.39.
      e.vport.height = kHeight;
      e.vport.aspect = kWidth / kHeight;
      e.vport.center[0] = kWidth / 2;
      e.vport.center[1] = kHeight / 2;
      e.vport.dir[2] = 1.0;
      e.vport.lenslength = kLens;
      e.vport.upperright[0] = e.vport.upperright[1] = 1.0;
      e.vport.gridspacing[0] = e.vport.gridspacing[1] = kGrid;
      e.vport.snapspacing[0] = e.vport.snapspacing[1] = kGrid;
      break;
    }
    default: break;
  }
  tabs_[table].push_back(e);
  *out = e.handle;
}

// Settles every handle the tables and fixed objects need before anything is written, since the
// controls and the head name records that come later in the file. The steps depend on each other:
// first the highest handle, then new handles, then the table copies, then the lookups by name, and
// last the sorted handle lists.
void Writer::setup_handles() {
  // New handles go above every handle the file can hold as it is.
  auto above = [](uint64_t top, uint64_t h) { return h < kMapHandleLimit ? std::max(top, h + 1) : top; };
  // next_handle and handseed are already one past the last handle, hence the minus one: with
  // next_handle 0x50, above() takes 0x4F and gives 0x50 back. Handles at or over the limit are
  // ignored, so a single absurd one cannot push new handles out of the map's range.
  uint64_t top = above(above(1, d_.next_handle - 1), d_.header.handseed - 1);
  for (int t = 0; t < AD_TAB_COUNT; ++t)
    for (const AdTableEntry& e : d_.tables[t]) top = above(top, e.handle);
  for (const AdTableEntry& e : d_.special_ltype) top = above(top, e.handle);
  // The highest entity handle settles it when it is usable. If it is beyond the limit it says
  // nothing about the highest one below, so all entities are looked at.
  if (d_.entity_handles.highest() < kMapHandleLimit) {
    top = above(top, d_.entity_handles.highest());
  } else {
    for (uint32_t i = 0; i < d_.off.size(); ++i) top = above(top, adk::entity_handle(d_, i));
  }
  next_ = top;

  for (uint64_t& c : fh_.ctrl) c = alloc();
  fh_.nod = alloc();
  fh_.group_dict = alloc();
  fh_.mlstyle_dict = alloc();
  mlstyle_ = fh_.cmlstyle = alloc();
  fh_.bylayer = d_.special_ltype[0].handle ? d_.special_ltype[0].handle : alloc();
  fh_.byblock = d_.special_ltype[1].handle ? d_.special_ltype[1].handle : alloc();
  // Two records cannot share a handle, as the object map would then hold it twice; BYBLOCK gives
  // way.
  if (fh_.bylayer == fh_.byblock) fh_.byblock = alloc();

  for (int t = 0; t < AD_TAB_COUNT; ++t) {
    if (t == AD_TAB_BLOCK) continue;
    for (const AdTableEntry& e : d_.tables[t]) {
      if (e.purged) continue;
      // These two are written from special_ltype by write_records() and listed separately by the
      // control object; kept here they would appear twice.
      if (t == AD_TAB_LTYPE && (adk::iequal(e.ltype.name, "BYLAYER") || adk::iequal(e.ltype.name, "BYBLOCK")))
        continue;
      tabs_[t].push_back(e);
      if (tabs_[t].back().handle == 0) tabs_[t].back().handle = alloc();
    }
  }
  // The line type comes first because a made-up layer 0 refers to it.
  add_standard(AD_TAB_LTYPE, "CONTINUOUS", &fh_.continuous);
  add_standard(AD_TAB_LAYER, "0", &fh_.clayer);
  add_standard(AD_TAB_STYLE, "STANDARD", &fh_.textstyle);
  // The handles are not used further; the calls are made so that the two records exist.
  uint64_t acad = 0, active = 0;
  add_standard(AD_TAB_APPID, "ACAD", &acad);
  add_standard(AD_TAB_DIMSTYLE, "STANDARD", &fh_.dimstyle);
  add_standard(AD_TAB_VPORT, "*ACTIVE", &active);
  // Taken before the lookup by name below can change textstyle, so dimension text keeps the
  // STANDARD style even if the drawing's current style is another.
  fh_.dimtxsty = fh_.textstyle;
  fh_.celtype = fh_.bylayer;
  // Current layer, style and dimension style by name, where the drawing names one.
  const AdHeader& hv = d_.header;
  // The three arrays run in parallel. An empty name, or one with no matching entry, leaves the
  // standard record chosen above as the current one.
  const char* names[3] = {hv.clayer, hv.textstyle, hv.dimstyle};
  uint64_t* slots[3] = {&fh_.clayer, &fh_.textstyle, &fh_.dimstyle};
  const int tables[3] = {AD_TAB_LAYER, AD_TAB_STYLE, AD_TAB_DIMSTYLE};
  for (int i = 0; i < 3; ++i)
    for (const AdTableEntry& e : tabs_[tables[i]])
      if (names[i][0] && adk::iequal(adk::entry_name(e, tables[i]), names[i])) *slots[i] = e.handle;
  for (const AdTableEntry& e : tabs_[AD_TAB_LTYPE])
    if (hv.celtype[0] && adk::iequal(e.ltype.name, hv.celtype)) fh_.celtype = e.handle;
  // BYBLOCK was kept out of tabs_, so the loop above cannot find it. BYLAYER needs no such test,
  // being the default already set.
  if (adk::iequal(hv.celtype, "BYBLOCK")) fh_.celtype = fh_.byblock;
  for (const AdTableEntry& e : tabs_[AD_TAB_STYLE])
    if (e.style.flags & kStyShape) {
      shape_style_ = e.handle;
      break;
    }

  for (int t = 0; t < AD_TAB_COUNT; ++t) {
    // Sorted for the binary search in table_ref(). BLOCK gets an empty list because its entries
    // stay in the drawing, so blocks are looked up with find_table_handle() instead.
    for (const AdTableEntry& e : tabs_[t]) tab_handles_[t].push_back(e.handle);
    std::sort(tab_handles_[t].begin(), tab_handles_[t].end());
  }

  auto& blocks = d_.tables[AD_TAB_BLOCK];
  fh_.model = blocks[d_.model_space].handle;
  fh_.paper = blocks[d_.paper_space].handle;
  if (!fh_.model) fh_.model = alloc();
  if (!fh_.paper) fh_.paper = alloc();
}

// A null handle, an unknown one or one of a purged entry gives the fallback, so the file does not
// point to a record it lacks.
uint64_t Writer::table_ref(int table, uint64_t h, uint64_t fallback) const {
  const std::vector<uint64_t>& v = tab_handles_[table];
  return h && std::binary_search(v.begin(), v.end(), h) ? h : fallback;
}

// begin_entity() writes this answer as a flag and entity_common_handles() leaves out the line type
// handle by it. The two must agree, or a reader would take the following handles one place off.
bool Writer::ltype_bylayer(uint64_t h) {
  Remembered& m = ltypes_seen_[h % kRemembered];
  if (!m.set || m.h != h) {
    m.h = h;
    m.set = true;
    // BYBLOCK is excepted explicitly since it is not in tabs_: without the test it would count as
    // unknown and be written as BYLAYER.
    m.answer = h == 0 || h == fh_.bylayer || (h != fh_.byblock && !table_ref(AD_TAB_LTYPE, h, 0));
  }
  return m.answer != 0;
}

uint64_t Writer::layer_of(uint64_t h) {
  Remembered& m = layers_seen_[h % kRemembered];
  if (!m.set || m.h != h) {
    m.h = h;
    m.set = true;
    // 0 is remembered for a layer not in the table, so that an unknown handle is searched for
    // once; such entities land on the current layer.
    m.answer = table_ref(AD_TAB_LAYER, h, 0);
  }
  return m.answer ? m.answer : fh_.clayer;
}

// The RL of 0 is a placeholder for start_handles(). The caller must write as many reactor handles
// as nreactors says, between the owner's handle and the extension dictionary's.
void Writer::begin_object(int type, uint64_t h, uint32_t nreactors) {
  w_.clear();
  w_.BS(static_cast<uint16_t>(type));
  put_h(dwgbits::kHandleOwn, h);
  w_.BS(0);  // no extended data
  bitsize_at_ = w_.pos();
  w_.RL(0);
  w_.BL(nreactors);
}

// Writes what entities have in common ahead of their own data. The caller adds that data and then
// calls entity_common_handles(), with the same header and mode, and end_object().
void Writer::begin_entity(int type, uint64_t h, const AdEntHeader& eh, int mode) {
  w_.clear();
  w_.BS(static_cast<uint16_t>(type));
  put_h(dwgbits::kHandleOwn, h);
  w_.BS(0);  // no extended data
  w_.B(0);   // no preview
  bitsize_at_ = w_.pos();
  w_.RL(0);
  w_.BB(static_cast<unsigned>(mode));
  w_.BL(0);  // reactors
  const bool bylayer = ltype_bylayer(eh.ltype);
  w_.B(bylayer);
  w_.B(0);   // links are written
  w_.BS(static_cast<uint16_t>(eh.color));
  w_.BD(eh.ltscale);
  w_.BS(static_cast<uint16_t>(eh.invisible));
}

// Closes the data part and opens the handles, so the type's own data must be complete by now.
// Handles special to the type follow these, as in write_entity() and write_raw().
void Writer::entity_common_handles(const AdEntHeader& eh, int mode, uint64_t owner, uint64_t prev,
                                   uint64_t next) {
  start_handles();
  // In model and paper space the mode bits already say who owns the entity; the owner passed in is
  // then not written.
  if (mode == M_BLOCK) put_h(dwgbits::kSoftPointer, owner);
  put_h(dwgbits::kHardOwner, 0);  // no extension dictionary
  put_h(dwgbits::kHardPointer, layer_of(eh.layer));
  const bool bylayer = ltype_bylayer(eh.ltype);
  if (!bylayer) put_h(dwgbits::kHardPointer, eh.ltype);
  put_h(dwgbits::kSoftPointer, prev);
  put_h(dwgbits::kSoftPointer, next);
}

// Frames the finished object as size, body and checksum and notes it in the map. The offset is
// that of the size field, so it must be read from the sink before anything is put.
void Writer::end_object(uint64_t h) {
  w_.align();
  const BitWriter::Bytes b = w_.bytes();
  const size_t n = b.size();
  const uint64_t start = out_->size();
  // Offsets reach 0xFFFFFFF0 at most; beyond, nothing more is written.
  constexpr uint64_t kMaxOffset = 0xFFFFFFF0ull;
  too_large_ = too_large_ || start > kMaxOffset;
  map_.push_back(MapEntry{file_handle(h), static_cast<uint32_t>(start)});
  if (too_large_) return;
  uint8_t size[4];
  size_t k = 2;
  // Fifteen bits fit in the two-byte form, where the top bit says that more follows. A body of 300
  // bytes gives 2C 01; one of 0x12345 gives 45 A3 02 00, A3 being 0x23 with the top bit set and 02
  // the bits from the fifteenth up.
  if (n < 0x8000) {
    size[0] = static_cast<uint8_t>(n);
    size[1] = static_cast<uint8_t>(n >> 8);
  } else {
    size[0] = static_cast<uint8_t>(n);
    size[1] = static_cast<uint8_t>(((n >> 8) & 0x7F) | 0x80);
    size[2] = static_cast<uint8_t>(n >> 15);
    size[3] = static_cast<uint8_t>(n >> 23);
    k = 4;
  }
  // The checksum covers the size bytes and then the body: the inner result seeds the outer call.
  const uint16_t crc = dwgbits::crc16(b.data(), n, dwgbits::crc16(size, k));
  const uint8_t crc_bytes[2] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8)};
  out_->put(size, k);
  out_->put(b.data(), n);
  out_->put(crc_bytes, 2);
}

// ---------------------------------------------------------------- tables

void Writer::write_controls() {
  // This list, kTable and fh_.ctrl share the index c, as do the C_ constants tested below, so an
  // entry can be moved only in all of them together.
  static const int kCtrlType[10] = {T_BLOCK_CONTROL, T_LAYER_CONTROL, T_STYLE_CONTROL,
                                    T_LTYPE_CONTROL, T_VIEW_CONTROL, T_UCS_CONTROL,
                                    T_VPORT_CONTROL, T_APPID_CONTROL, T_DIMSTYLE_CONTROL,
                                    T_VX_CONTROL};
  static const int kTable[10] = {AD_TAB_BLOCK, AD_TAB_LAYER, AD_TAB_STYLE, AD_TAB_LTYPE,
                                 AD_TAB_VIEW, AD_TAB_UCS, AD_TAB_VPORT, AD_TAB_APPID,
                                 AD_TAB_DIMSTYLE, -1};
  for (int c = 0; c < 10; ++c) {
    std::vector<uint64_t> entries;
    if (kTable[c] == AD_TAB_BLOCK) {
      const auto& b = d_.tables[AD_TAB_BLOCK];
      // Model and paper space are kept out of the counted entries and written after them. The
      // purged test matches the one in run(): a block listed here but not written would leave a
      // dangling handle.
      for (uint32_t i = 0; i < b.size(); ++i)
        if (i != d_.model_space && i != d_.paper_space && !b[i].purged) entries.push_back(b[i].handle);
    } else if (kTable[c] >= 0) {
      for (const AdTableEntry& e : tabs_[kTable[c]]) entries.push_back(e.handle);
    }
    begin_object(kCtrlType[c], fh_.ctrl[c], 0);
    // The count's encoding differs by table: a BL for these four and a BS for the others.
    bool long_count = c == C_BLOCK || c == C_LAYER || c == C_STYLE || c == C_VIEW;
    if (long_count) w_.BL(static_cast<uint32_t>(entries.size()));
    else w_.BS(static_cast<uint16_t>(entries.size()));
    start_handles();
    put_h(dwgbits::kSoftPointer, 0);
    put_h(dwgbits::kHardOwner, 0);
    for (uint64_t h : entries) put_h(dwgbits::kSoftOwner, h);
    // The handles added here are not part of the count written above; a reader expects them after
    // the counted ones.
    if (c == C_BLOCK) {
      put_h(dwgbits::kHardOwner, fh_.model);
      put_h(dwgbits::kHardOwner, fh_.paper);
    } else if (c == C_LTYPE) {
      put_h(dwgbits::kHardOwner, fh_.byblock);
      put_h(dwgbits::kHardOwner, fh_.bylayer);
    }
    end_object(fh_.ctrl[c]);
  }
}

void Writer::write_records() {
  WriteIO io{w_};
  auto record_handles = [&](int ctrl) {
    start_handles();
    put_h(dwgbits::kSoftPointer, fh_.ctrl[ctrl]);
    put_h(dwgbits::kHardOwner, 0);
    put_h(dwgbits::kHardPointer, 0);  // not from an external reference
  };
  // BYLAYER and BYBLOCK first: ordinary line types without dashes.
  for (int i = 0; i < 2; ++i) {
    AdTableEntry e = d_.special_ltype[i];
    ad_strcpy(e.ltype.name, i == 0 ? "BYLAYER" : "BYBLOCK");
    e.handle = i == 0 ? fh_.bylayer : fh_.byblock;
    // The special line types have no dashes, so no dash handles are due after the common ones,
    // unlike in the loop below.
    e.ltype.numdashes = 0;
    if (!e.ltype.alignment) e.ltype.alignment = 'A';
    int16_t n = 0;
    begin_object(T_LTYPE, e.handle, 0);
    record_data(io, AD_TAB_LTYPE, e, n);
    record_handles(C_LTYPE);
    end_object(e.handle);
  }
  static const int kOrder[] = {AD_TAB_LTYPE, AD_TAB_LAYER, AD_TAB_STYLE, AD_TAB_VIEW,
                               AD_TAB_UCS, AD_TAB_VPORT, AD_TAB_APPID, AD_TAB_DIMSTYLE};
  for (int t : kOrder)
    for (AdTableEntry& e : tabs_[t]) {
      int16_t n = 0;
      begin_object(kRecordType[t], e.handle, 0);
      // record_data() reports through n how many dash handles a line type still owes; they can be
      // written only once the handle part has begun.
      record_data(io, t, e, n);
      record_handles(kRecordControl[t]);
      if (t == AD_TAB_LTYPE) {
        for (int i = 0; i < n; ++i) put_h(dwgbits::kHardPointer, 0);
      } else if (t == AD_TAB_LAYER) {
        uint64_t lt = e.layer.ltype;
        // BYLAYER and BYBLOCK are not in tabs_, so table_ref() would wrongly turn them into
        // CONTINUOUS; other line types must be in the table or become just that.
        if (lt != fh_.bylayer && lt != fh_.byblock) lt = table_ref(AD_TAB_LTYPE, lt, fh_.continuous);
        put_h(dwgbits::kHardPointer, lt);
      } else if (t == AD_TAB_DIMSTYLE) {
        put_h(dwgbits::kHardPointer, fh_.dimtxsty);
      }
      end_object(e.handle);
    }
}

void Writer::write_dictionaries() {
  // The named-object dictionary: ACAD_GROUP and ACAD_MLINESTYLE.
  begin_object(T_DICTIONARY, fh_.nod, 0);
  // The count, the names and the soft owner handles after start_handles() must match in number and
  // order: the first name belongs to the first handle.
  w_.BL(2);
  w_.TV("ACAD_GROUP");
  w_.TV("ACAD_MLINESTYLE");
  start_handles();
  put_h(dwgbits::kSoftPointer, 0);
  put_h(dwgbits::kHardOwner, 0);
  put_h(dwgbits::kSoftOwner, fh_.group_dict);
  put_h(dwgbits::kSoftOwner, fh_.mlstyle_dict);
  end_object(fh_.nod);

  begin_object(T_DICTIONARY, fh_.group_dict, 1);
  w_.BL(0);
  start_handles();
  // The first handle is the owner, the second the one reactor announced to begin_object(); both
  // are the named-object dictionary.
  put_h(dwgbits::kSoftPointer, fh_.nod);
  put_h(dwgbits::kSoftPointer, fh_.nod);
  put_h(dwgbits::kHardOwner, 0);
  end_object(fh_.group_dict);

  begin_object(T_DICTIONARY, fh_.mlstyle_dict, 1);
  w_.BL(1);
  w_.TV("STANDARD");
  start_handles();
  put_h(dwgbits::kSoftPointer, fh_.nod);
  put_h(dwgbits::kSoftPointer, fh_.nod);
  put_h(dwgbits::kHardOwner, 0);
  put_h(dwgbits::kSoftOwner, mlstyle_);
  end_object(fh_.mlstyle_dict);

  begin_object(T_MLINESTYLE, mlstyle_, 1);
  w_.TV("STANDARD");
  w_.TV("");
  w_.BS(0);
  w_.BS(AD_COLOR_BYLAYER);
  w_.BD(kHalfPi);
  w_.BD(kHalfPi);
  // The number of lines that follow, to be kept in step with the list of offsets below; the two
  // lines lie one unit apart around the axis.
  w_.RC(2);
  for (double off : {0.5, -0.5}) {
    w_.BD(off);
    w_.BS(AD_COLOR_BYLAYER);
    w_.BS(kLinetypeByLayerIndex);
  }
  start_handles();
  put_h(dwgbits::kSoftPointer, fh_.mlstyle_dict);
  put_h(dwgbits::kSoftPointer, fh_.mlstyle_dict);
  put_h(dwgbits::kHardOwner, 0);
  end_object(mlstyle_);
}

// ---------------------------------------------------------------- entities

int Writer::fixed_type(int16_t enttype) {
  // items_of() uses this to drop entities without a layout, so that they take no part in the
  // links; object_type() uses it to settle the plain cases without looking at the record.
  switch (enttype) {
    case AD_ENT_LINE: case AD_ENT_LINE3D: return T_LINE;
    case AD_ENT_POINT: return T_POINT;
    case AD_ENT_CIRCLE: return T_CIRCLE;
    case AD_ENT_ARC: return T_ARC;
    case AD_ENT_SHAPE: return T_SHAPE;
    case AD_ENT_ELLIPSE: return T_ELLIPSE;
    case AD_ENT_SPLINE: return T_SPLINE;
    case AD_ENT_TEXT: return T_TEXT;
    case AD_ENT_TRACE: return T_TRACE;
    case AD_ENT_SOLID: return T_SOLID;
    case AD_ENT_BLOCK: return T_BLOCK;
    case AD_ENT_ENDBLK: return T_ENDBLK;
    case AD_ENT_SEQEND: return T_SEQEND;
    case AD_ENT_ATTDEF: return T_ATTDEF;
    case AD_ENT_ATTRIB: return T_ATTRIB;
    case AD_ENT_FACE3D: return T_3DFACE;
    case AD_ENT_VIEWPORT: return T_VIEWPORT;
    case AD_ENT_RAY: return T_RAY;
    case AD_ENT_XLINE: return T_XLINE;
    case AD_ENT_MTEXT: return T_MTEXT;
    case AD_ENT_TOLERANCE: return T_TOLERANCE;
    case AD_ENT_INSERT: case AD_ENT_POLYLINE: case AD_ENT_DIMENSION: case AD_ENT_VERTEX: return -1;
    default: return 0;  // not written: no AC1012 layout is kept for it
  }
}

int Writer::object_type(const AdEntHeader& h, const AdEntData& e, int parent_type) const {
  const int fixed = fixed_type(h.enttype);
  if (fixed >= 0) return fixed;
  switch (h.enttype) {
    case AD_ENT_INSERT:
      // An array needs more than one column or row: 3 columns by 1 row is a T_MINSERT, 1 by 1 an
      // ordinary T_INSERT.
      return (e.insert.numcols > 1 || e.insert.numrows > 1) ? T_MINSERT : T_INSERT;
    case AD_ENT_POLYLINE: return pline_type_of(e.pline);
    case AD_ENT_DIMENSION: return dim_type_of_kind(e.dim.dimtype & kDimKindMask);
    default:  // VERTEX
      // A vertex has no layout of its own to go by; it follows the polyline written just before,
      // whose type write_entity() returned.
      switch (parent_type) {
        case T_PLINE3D: return T_VERTEX3D;
        case T_PLINEMESH: return T_VERTEXMESH;
        case T_PLINEPFACE: return (e.vertex.flags & kPlPface) ? T_VERTEXPFACE : T_VERTEXFACE;
        default: return T_VERTEX2D;
      }
  }
}

const adk::RawObject* Writer::raw_of(uint32_t idx) const {
  if (d_.raw.empty()) return nullptr;
  auto it = d_.raw.find(idx);
  return it == d_.raw.end() ? nullptr : &it->second;
}

// A handle of a raw object, as this file names the object: the drawing's
// entities and table entries keep theirs, what the file does not hold
// becomes null (or the standard record where one is needed).
uint64_t Writer::raw_ref(int type, size_t k, uint64_t v) {
  // k is the handle's place in the raw object. In an MTEXT, TOLERANCE or MLINE the first one names
  // a style, which must not be null.
  uint64_t fallback = 0;
  if (k == 0 && type == T_MTEXT) fallback = fh_.textstyle;
  if (k == 0 && type == T_TOLERANCE) fallback = fh_.dimstyle;
  // Returned whatever v is, because write_dictionaries() writes a single multiline style and does
  // not carry over the drawing's.
  if (k == 0 && type == T_MLINE) return mlstyle_;   // the file's own multiline style
  if (v == 0) return fallback;
  if (v == d_.bylayer) return fh_.bylayer;
  if (v == d_.byblock) return fh_.byblock;
  for (int t = 0; t < AD_TAB_COUNT; ++t)
    if (t != AD_TAB_BLOCK && table_ref(t, v, 0)) return v;
  const int32_t b = adk::find_table_handle(d_, AD_TAB_BLOCK, v);
  if (b >= 0) return static_cast<uint32_t>(b) == d_.model_space ? fh_.model
                    : static_cast<uint32_t>(b) == d_.paper_space ? fh_.paper : v;
  const uint32_t ent = adk::find_entity(d_, v);
  // An erased entity is not written, so a reference to it falls back just like one to an unknown
  // handle.
  if (ent != adk::kNone && !adk::entity_erased(d_, ent)) return v;
  return fallback;
}

// The type's own data is copied bit for bit, while the common part, the links and the handles are
// written anew to suit this file.
void Writer::write_raw(uint32_t idx, const adk::RawObject& raw, const AdEntHeader& h, int mode,
                       uint64_t owner, uint64_t prev, uint64_t next) {
  const uint64_t self = ent_handle(idx);
  begin_entity(raw.r13type, self, h, mode);
  const size_t whole = raw.nbits / 8;
  // With nbits 19 two whole bytes are copied, then three bits from the top of the third: shifts 7,
  // 6 and 5. The tests against the data's size keep a count that is too large from reading past
  // it.
  w_.raw(raw.data.data(), std::min(whole, raw.data.size()));
  if (whole < raw.data.size())
    for (uint32_t i = 0; i < raw.nbits % 8; ++i) w_.B((raw.data[whole] >> (7 - i)) & 1u);
  entity_common_handles(h, mode, owner, prev, next);
  for (size_t k = 0; k < raw.handles.size(); ++k)
    put_h(raw.handles[k].first, raw_ref(raw.r13type, k, raw.handles[k].second));
  end_object(self);
}

// The number list as the layout writes it; counts the list cannot back are
// written as empty.
void Writer::spline_nums(AdSpline& s, std::vector<double>& nums) {
  std::vector<double>* nl = adk::numlist(d_, s.numlist);
  // A rational spline carries a weight with each control point. With 8 knots and 4 control points
  // the list needs 8 + 4 * 4 = 24 numbers, or 20 without weights.
  size_t stride = (s.flags & kSpRational) ? 4 : 3;
  size_t need_ctrl = static_cast<size_t>(std::max<int>(s.nknots, 0)) +
                     static_cast<size_t>(std::max<int>(s.nctrlpts, 0)) * stride;
  if (nl) nums.assign(nl->begin(), nl->end());
  else nums.clear();
  // need_ctrl keeps the value from before this reset, and the branches below count on that.
  if (nums.size() < need_ctrl) s.nknots = s.nctrlpts = 0;
  if (s.nctrlpts > 0) {
    nums.resize(need_ctrl);
  } else {
    // Without control points the knots are skipped so that the fit points come first. If the list
    // was too short, skip is its whole length: nothing remains and nfitpts goes to 0 as well.
    size_t skip = std::min(nums.size(), need_ctrl);
    nums.erase(nums.begin(), nums.begin() + static_cast<std::ptrdiff_t>(skip));
    if (nums.size() < static_cast<size_t>(std::max<int>(s.nfitpts, 0)) * 3) s.nfitpts = 0;
  }
}

// Writes one entity with links to its neighbours, all handles being settled by the caller. The
// returned type goes back in as parent_type for the entity's vertices, and *hdr serves for a
// SEQEND that has to be made up.
int Writer::write_entity(uint32_t idx, int mode, uint64_t owner, uint64_t prev, uint64_t next,
                         const EntLinks& links, int parent_type, AdEntHeader* hdr) {
  AdEntHeader h;
  AdEntData e;
  adk::get_entity(d_, idx, &h, &e);
  int type = object_type(h, e, parent_type);
  if (hdr) *hdr = h;
  if (const adk::RawObject* raw = raw_of(idx)) {
    write_raw(idx, *raw, h, mode, owner, prev, next);
    return type;
  }
  const int as_parent = type;
  uint64_t self = ent_handle(idx);
  // Taken from the links and not from the record, as the attributes may all be erased; the handles
  // written further down depend on the same test.
  if (type == T_INSERT || type == T_MINSERT) e.insert.attribsfollow = links.seqend ? 1 : 0;
  begin_entity(type, self, h, mode);
  WriteIO io{w_, self};
  // Must come before entity_data(), since it may lower the counts in e.spline that are written
  // along with nums_.
  if (type == T_SPLINE) spline_nums(e.spline, nums_);
  entity_data(io, type, h, e, nums_);
  entity_common_handles(h, mode, owner, prev, next);
  switch (type) {
    case T_TEXT:
      put_h(dwgbits::kHardPointer, table_ref(AD_TAB_STYLE, e.text.style, fh_.textstyle));
      break;
    case T_ATTRIB: case T_ATTDEF:
      put_h(dwgbits::kHardPointer, table_ref(AD_TAB_STYLE, e.attrib.style, fh_.textstyle));
      break;
    case T_SHAPE: put_h(dwgbits::kHardPointer, shape_style_); break;
    case T_INSERT: case T_MINSERT: {
      // An insert of a block that is not in the table keeps its place but gets a null block
      // handle.
      int32_t b = adk::find_table_handle(d_, AD_TAB_BLOCK, e.insert.block);
      put_h(dwgbits::kHardPointer, b >= 0 ? e.insert.block : 0);
      if (links.seqend) {
        put_h(dwgbits::kSoftPointer, links.first);
        put_h(dwgbits::kSoftPointer, links.last);
        put_h(dwgbits::kHardOwner, links.seqend);
      }
      break;
    }
    case T_PLINE2D: case T_PLINE3D: case T_PLINEPFACE: case T_PLINEMESH:
      // Written even with no vertices left, when first and last are null; the SEQEND handle is
      // there because items_of() always marks a polyline as a sequence.
      put_h(dwgbits::kSoftPointer, links.first);
      put_h(dwgbits::kSoftPointer, links.last);
      put_h(dwgbits::kHardOwner, links.seqend);
      break;
    case T_VIEWPORT: put_h(dwgbits::kHardPointer, 0); break;
    case T_MTEXT: put_h(dwgbits::kHardPointer, table_ref(AD_TAB_STYLE, e.mtext.style, fh_.textstyle)); break;
    case T_TOLERANCE:
      put_h(dwgbits::kHardPointer, table_ref(AD_TAB_DIMSTYLE, e.tol.dimstyle, fh_.dimstyle));
      break;
    default:
      // Relies on the dimension types being numbered without a gap from ordinate to diameter.
      if (type >= T_DIM_ORDINATE && type <= T_DIM_DIAMETER) {
        put_h(dwgbits::kHardPointer, table_ref(AD_TAB_DIMSTYLE, e.dim.dimstyle, fh_.dimstyle));
        int32_t b = adk::find_table_handle(d_, AD_TAB_BLOCK, e.dim.block);
        put_h(dwgbits::kHardPointer, b >= 0 ? e.dim.block : 0);
      }
      break;
  }
  end_object(self);
  return as_parent;
}

// BLOCK, ENDBLK or SEQEND made up for a list that lacks it.
void Writer::write_simple(int type, uint64_t h, int mode, uint64_t owner, const char* name,
                          const AdEntHeader* src) {
  AdEntHeader eh;
  AdEntData e;
  // src lends its layer, color and the like; without it the drawing's defaults for that type are
  // used. Both links are null, as markers are not part of the entity chain.
  if (src) eh = *src;
  else adk::init_entity(d_, ad_type_of(type), eh, e);
  begin_entity(type, h, eh, mode);
  if (type == T_BLOCK) w_.TV(name);
  entity_common_handles(eh, mode, owner, 0, 0);
  end_object(h);
}

// Groups the list range into top-level entities. INSERT, ATTRIB, erased ATTRIB, SEQEND, LINE at 0
// to 4 gives two items: pos 0 with nsub 2, seqend 3 and sequence set, then pos 4 alone. Dropping
// entities here, before links are made, keeps prev and next from naming something that is not
// written.
void Writer::items_of(const AdList& l, size_t begin, size_t end, std::vector<Item>& items) const {
  items.clear();
  size_t i = begin;
  while (i < end) {
    uint32_t idx = l.ents[i];
    // Just the parent is skipped: sub-entities of an erased parent are met next on their own and
    // fall to the branch for strays.
    if (adk::entity_erased(d_, idx)) {
      ++i;
      continue;
    }
    int16_t t = adk::entity_type(d_, idx);
    Item it{static_cast<uint32_t>(i), 0, -1, false};
    ++i;
    bool insert_seq = false;
    if (t == AD_ENT_INSERT) {
      AdEntHeader h;
      AdEntData e;
      adk::get_entity(d_, idx, &h, &e);
      insert_seq = e.insert.attribsfollow != 0;
    }
    if (t == AD_ENT_POLYLINE || insert_seq) {
      int16_t sub = t == AD_ENT_POLYLINE ? AD_ENT_VERTEX : AD_ENT_ATTRIB;
      it.sequence = true;
      // Goes by type alone, so erased members are consumed with the others and do not cut the
      // sequence short.
      while (i < end && adk::entity_type(d_, l.ents[i]) == sub) {
        ++it.nsub;
        ++i;
      }
      if (i < end && adk::entity_type(d_, l.ents[i]) == AD_ENT_SEQEND) it.seqend = static_cast<int32_t>(i++);
      bool live = false;
      // An insert whose attributes are all erased becomes a plain one with no SEQEND; a polyline
      // remains a sequence even when empty.
      for (uint32_t k = 1; k <= it.nsub && !live; ++k) live = !adk::entity_erased(d_, l.ents[it.pos + k]);
      if (t == AD_ENT_INSERT && !live) it.sequence = false;
    } else if (t == AD_ENT_VERTEX || t == AD_ENT_ATTRIB || t == AD_ENT_SEQEND || t == AD_ENT_BLOCK ||
               t == AD_ENT_ENDBLK) {
      // Outside a sequence nothing owns it; the writer makes the markers itself.
      if (t == AD_ENT_VERTEX || t == AD_ENT_ATTRIB) adk::count_left_out(d_, t);
      continue;
    } else {
      // Whether the entity has a layout does not hang on its record.
      const adk::RawObject* raw = raw_of(idx);
      // A kept raw object carries its own type, with 0 meaning that it cannot be written; without
      // one the entity type decides. -1 passes, since it stands for a layout that depends on the
      // record.
      if (raw ? raw->r13type == 0 : fixed_type(t) == 0) {
        adk::count_left_out(d_, t);
        continue;
      }
    }
    items.push_back(it);
  }
}

// Writes the block header, the BLOCK marker, the entities with their sequences, and ENDBLK. The
// header comes first but names the markers and the first and last entity, so their handles are
// fetched or made up before it is begun.
void Writer::write_block(uint32_t b) {
  const AdList& l = *d_.blocklists[b];
  AdTableEntry entry = d_.tables[AD_TAB_BLOCK][b];
  bool model = b == d_.model_space, paper = b == d_.paper_space;
  uint64_t bh = model ? fh_.model : paper ? fh_.paper : entry.handle;
  int mode = model ? M_MODEL : paper ? M_PAPER : M_BLOCK;
  size_t begin = 0, end = l.ents.size();
  int32_t blockent = -1, endblk = -1;
  // Named blocks may bring their own markers at the ends of the list. These are taken out of the
  // range even when erased, in which case new ones are made up. In model and paper space
  // items_of() skips stray markers.
  if (!model && !paper) {
    if (end > begin && adk::entity_type(d_, l.ents[begin]) == AD_ENT_BLOCK) {
      if (!adk::entity_erased(d_, l.ents[begin])) blockent = static_cast<int32_t>(begin);
      ++begin;
    }
    if (end > begin && adk::entity_type(d_, l.ents[end - 1]) == AD_ENT_ENDBLK) {
      if (!adk::entity_erased(d_, l.ents[end - 1])) endblk = static_cast<int32_t>(end - 1);
      --end;
    }
  }
  uint64_t blk_h = blockent >= 0 ? ent_handle(l.ents[blockent]) : alloc();
  uint64_t end_h = endblk >= 0 ? ent_handle(l.ents[endblk]) : alloc();
  // An external reference's block record links no entities (they live in the
  // referenced drawing): members written without links would be orphans.
  const bool xref = (entry.block.flags & (kBlkXref | kBlkOverlay)) != 0;
  std::vector<Item>& items = items_;
  if (xref) items.clear();
  else items_of(l, begin, end, items);
  if (xref)
    for (size_t i = begin; i < end; ++i)
      if (!adk::entity_erased(d_, l.ents[i]) && adk::entity_type(d_, l.ents[i]) != AD_ENT_SEQEND)
        adk::count_left_out(d_, adk::entity_type(d_, l.ents[i]));
  uint64_t first = items.empty() ? 0 : ent_handle(l.ents[items.front().pos]);
  uint64_t last = items.empty() ? 0 : ent_handle(l.ents[items.back().pos]);

  // The block header.
  WriteIO io{w_};
  begin_object(T_BLOCK_HEADER, bh, 0);
  // entry is a copy, so the fixed names reach the header and the BLOCK marker but not the drawing.
  if (model) ad_strcpy(entry.block.name, "*MODEL_SPACE");
  if (paper) ad_strcpy(entry.block.name, "*PAPER_SPACE");
  int16_t ndash = 0;
  record_data(io, AD_TAB_BLOCK, entry, ndash);
  start_handles();
  put_h(dwgbits::kSoftPointer, fh_.ctrl[C_BLOCK]);
  put_h(dwgbits::kHardOwner, 0);
  put_h(dwgbits::kHardPointer, 0);
  put_h(dwgbits::kHardOwner, blk_h);
  if (!(entry.block.flags & (kBlkXref | kBlkOverlay))) {
    put_h(dwgbits::kSoftPointer, first);
    put_h(dwgbits::kSoftPointer, last);
  }
  put_h(dwgbits::kHardOwner, end_h);
  end_object(bh);

  if (blockent >= 0) {
    AdEntHeader h;
    AdEntData e;
    adk::get_entity(d_, l.ents[blockent], &h, &e);
    write_simple(T_BLOCK, blk_h, mode, bh, entry.block.name, &h);
  } else {
    write_simple(T_BLOCK, blk_h, mode, bh, entry.block.name, nullptr);
  }

  // Each handle is taken once, in the order in which handles are made up.
  uint64_t prev = 0, self = first;
  std::vector<uint32_t>& subs = subs_;  // list positions of the sequence's live members
  for (size_t k = 0; k < items.size(); ++k, prev = self) {
    const Item& it = items[k];
    uint32_t idx = l.ents[it.pos];
    if (k) self = ent_handle(idx);
    // Asking for the next entity's handle may make it up; made_ then gives the same one when the
    // loop reaches that entity.
    uint64_t next = k + 1 < items.size() ? ent_handle(l.ents[items[k + 1].pos]) : 0;
    EntLinks links;
    subs.clear();
    for (uint32_t s = 1; s <= it.nsub; ++s)
      if (!adk::entity_erased(d_, l.ents[it.pos + s])) subs.push_back(it.pos + s);
    // An erased SEQEND counts as missing and a new one is made up under a fresh handle.
    int32_t seqend = it.seqend >= 0 && !adk::entity_erased(d_, l.ents[it.seqend]) ? it.seqend : -1;
    if (it.sequence) {
      if (!subs.empty()) {
        links.first = ent_handle(l.ents[subs.front()]);
        links.last = ent_handle(l.ents[subs.back()]);
      }
      links.seqend = seqend >= 0 ? ent_handle(l.ents[seqend]) : alloc();
    }
    AdEntHeader ph;
    const int ptype = write_entity(idx, mode, bh, prev, next, links, 0, &ph);
    if (!it.sequence) continue;
    const uint64_t parent = self;
    uint64_t sp = 0, sh = links.first;
    for (size_t s = 0; s < subs.size(); ++s, sp = sh) {
      if (s) sh = ent_handle(l.ents[subs[s]]);
      uint64_t sn = s + 1 < subs.size() ? ent_handle(l.ents[subs[s + 1]]) : 0;
      // Members form a chain of their own, owned by the parent and not by the block, and the
      // parent's own prev and next pass over them.
      write_entity(l.ents[subs[s]], M_BLOCK, parent, sp, sn, EntLinks{}, ptype);
    }
    if (seqend >= 0) {
      AdEntHeader sh;
      AdEntData se;
      adk::get_entity(d_, l.ents[seqend], &sh, &se);
      write_simple(T_SEQEND, links.seqend, M_BLOCK, parent, nullptr, &sh);
    } else {
      // A made-up SEQEND takes the header of its parent, and with it the same layer and color.
      write_simple(T_SEQEND, links.seqend, M_BLOCK, parent, nullptr, &ph);
    }
  }

  if (endblk >= 0) {
    AdEntHeader h;
    AdEntData e;
    adk::get_entity(d_, l.ents[endblk], &h, &e);
    write_simple(T_ENDBLK, end_h, mode, bh, nullptr, &h);
  } else {
    write_simple(T_ENDBLK, end_h, mode, bh, nullptr, nullptr);
  }
}

// ---------------------------------------------------------------- sections

void Writer::write_header(std::vector<uint8_t>& out, bool so_far) {
  // A bit buffer of its own, so that w_ is left alone.
  BitWriter hw;
  WriteIO io{hw};
  AdHeader v = d_.header;
  if (!v.menu[0]) ad_strcpy(v.menu, "acad");
  // A copy, because fh_ must keep the drawing's handles: other methods compare with them and
  // put_h() translates them itself.
  FileHandles fh = fh_;
  for (uint64_t* h : {&fh.clayer, &fh.textstyle, &fh.celtype, &fh.dimstyle, &fh.cmlstyle, &fh.dimtxsty,
                      &fh.group_dict, &fh.mlstyle_dict, &fh.nod, &fh.paper, &fh.model, &fh.bylayer,
                      &fh.byblock, &fh.continuous})
    *h = so_far ? file_handle_so_far(*h) : file_handle(*h);
  for (uint64_t& c : fh.ctrl) c = so_far ? file_handle_so_far(c) : file_handle(c);
  // Has to come after the handles above, as file_handle() may just have made some up and the seed
  // must lie beyond them.
  fh.seed = next_;
  header_vars(io, v, fh);
  hw.align();
  size_t n = (hw.pos() + 7) / 8;
  put_bytes(out, kSnHeaderBegin, kSentinel);
  size_t at = out.size();
  // The size counts the data alone, while the checksum runs over size and data; the sentinels
  // belong to neither.
  put_rl(out, static_cast<uint32_t>(n));
  put_bytes(out, hw.bytes().data(), n);
  put_rs(out, dwgbits::crc16(out.data() + at, out.size() - at));
  put_bytes(out, kSnHeaderEnd, kSentinel);
}

// Called three times by run(): before the objects with so_far set, after them to learn the final
// size, and at last with the addresses. These are four-byte fields, so filling them in does not
// change the head's length.
void Writer::write_head(std::vector<uint8_t>& head, bool so_far, uint32_t map_addr, uint32_t map_size,
                        uint32_t free_addr) {
  head.clear();
  const char kVersion[] = "AC1012";
  put_bytes(head, reinterpret_cast<const uint8_t*>(kVersion), 6);
  head.insert(head.end(), 5, 0);
  head.push_back(0);  // maintenance release
  head.push_back(1);
  size_t preview_at = head.size();
  put_rl(head, 0);
  head.push_back(0);
  head.push_back(0);
  put_rs(head, kCodePageAnsi);
  put_rl(head, kLocators);
  // The locator table lies ahead of the sections it describes, so room is left for it and filled
  // in below.
  size_t loc_at = head.size();
  head.insert(head.end(), 9 * kLocators, 0);
  size_t crc_at = head.size();
  put_rs(head, 0);
  put_bytes(head, kSnFileHeaderEnd, kSentinel);

  set_rl(head, preview_at, static_cast<uint32_t>(head.size()));
  put_bytes(head, kSnPreviewBegin, kSentinel);
  // An empty preview: one byte follows, holding a count of zero images.
  put_rl(head, 1);
  head.push_back(0);
  put_bytes(head, kSnPreviewEnd, kSentinel);

  uint32_t addr[kLocators] = {}, size[kLocators] = {};
  addr[0] = static_cast<uint32_t>(head.size());
  write_header(head, so_far);
  size[0] = static_cast<uint32_t>(head.size() - addr[0]);

  addr[1] = static_cast<uint32_t>(head.size());
  put_bytes(head, kSnClassesBegin, kSentinel);
  size_t cls = head.size();
  put_rl(head, 0);
  put_rs(head, dwgbits::crc16(head.data() + cls, 4));
  put_bytes(head, kSnClassesEnd, kSentinel);
  size[1] = static_cast<uint32_t>(head.size() - addr[1]);

  addr[4] = static_cast<uint32_t>(head.size());
  put_rs(head, 0);
  put_rs(head, static_cast<uint16_t>(d_.header.measurement));
  size[4] = kTemplateBytes;

  addr[2] = map_addr;
  size[2] = map_size;
  addr[3] = free_addr;
  size[3] = kFreeSpaceBytes;
  // Nine bytes each: the number, a four-byte address and a four-byte size. Locator 2, the object
  // map, therefore starts 18 bytes into the table.
  for (int k = 0; k < kLocators; ++k) {
    head[loc_at + 9 * k] = static_cast<uint8_t>(k);
    set_rl(head, loc_at + 9 * k + 1, addr[k]);
    set_rl(head, loc_at + 9 * k + 5, size[k]);
  }
  // Covers everything before the checksum, so the preview address and the locators have to be in
  // place first.
  uint16_t crc = dwgbits::crc16(head.data(), crc_at);
  head[crc_at] = static_cast<uint8_t>(crc);
  head[crc_at + 1] = static_cast<uint8_t>(crc >> 8);
}

// The head is written twice: as a first guess so that objects can stream out behind it, and for
// good once the seed and section addresses are known. Fails early for a drawing without both
// spaces, and after the objects if the offsets would not fit.
bool Writer::run(Sink& out, std::string* err) {
  if (d_.model_space == adk::kNone || d_.paper_space == adk::kNone ||
      d_.model_space >= d_.blocklists.size() || d_.paper_space >= d_.blocklists.size()) {
    if (err) *err = "the drawing has no model or paper space";
    return false;
  }
  // Must precede the first head, which already contains the handles it settles.
  setup_handles();
  // The head as it will be unless the objects make up handles that lengthen
  // the seed; the objects follow it at once.
  std::vector<uint8_t> head;
  write_head(head, true, 0, 0, 0);
  out.start(head);
  out_ = &out;
  // About one object per entity, table entry and block marker.
  size_t objects = d_.off.size() + 3 * d_.tables[AD_TAB_BLOCK].size() + 32;
  for (const auto& t : tabs_) objects += t.size();
  map_.reserve(objects);
  write_controls();
  write_records();
  write_dictionaries();
  write_block(d_.model_space);
  write_block(d_.paper_space);
  for (uint32_t b = 0; b < d_.blocklists.size(); ++b)
    if (b != d_.model_space && b != d_.paper_space && !d_.tables[AD_TAB_BLOCK][b].purged) write_block(b);
  fh_.seed = next_;

  // The head once more, now with the seed the objects leave; its locators
  // are set below.
  write_head(head, false, 0, 0, 0);
  // The final head size, though the sink may still hold a shorter head. Addresses from here on are
  // computed as if the objects had already been moved behind it.
  const uint64_t base = head.size();
  if (too_large_ || base + out.size() > 0xFFFFFFF0ull) {
    if (err) *err = "the drawing is too large for the format's 32-bit offsets";
    return false;
  }

  // Object map: pages of (UMC handle delta, MC offset delta) sorted by handle.
  MapOrder order(map_);
  MapEntry m{};
  bool more = order.next(m);
  std::vector<uint8_t> tail;
  const uint64_t map_addr = base + out.size();
  BitWriter pw;
  while (more) {
    size_t page = tail.size();
    tail.push_back(0);
    tail.push_back(0);
    // The deltas start again from zero on each page, so a page can be read without the ones before
    // it. Handles 0x20 and 0x22 at 1000 and 1100 give the pairs 32, 1000 and 2, 100.
    uint64_t ph = 0;
    int64_t po = 0;
    pw.clear();
    constexpr size_t kLongestEntry = 10;  // UMC and MC of five bytes each
    // Room for the longest possible entry is required in advance, as an entry may not be split
    // between pages; the 2 is the page's size field.
    while (more && 2 + pw.pos() / 8 + kLongestEntry <= static_cast<size_t>(kMapPageMax)) {
      uint64_t h = m.handle;
      int64_t off = static_cast<int64_t>(base + m.offset);
      pw.UMC(h - ph);
      // Signed, because the next handle in order may belong to an object written earlier in the
      // file.
      pw.MC(off - po);
      ph = h;
      po = off;
      more = order.next(m);
    }
    put_bytes(tail, pw.bytes().data(), pw.pos() / 8);
    // Counts its own two bytes but not the checksum. Both are stored high byte first, unlike the
    // other sizes and checksums in this file.
    uint16_t psize = static_cast<uint16_t>(tail.size() - page);
    tail[page] = static_cast<uint8_t>(psize >> 8);
    tail[page + 1] = static_cast<uint8_t>(psize);
    uint16_t crc = dwgbits::crc16(tail.data() + page, psize);
    tail.push_back(static_cast<uint8_t>(crc >> 8));
    tail.push_back(static_cast<uint8_t>(crc));
    // Pieces of the tail go out as they are done.
    if (tail.size() >= (size_t(1) << 16)) {
      out.put(tail);
      tail.clear();
    }
  }
  // A page of size 2 is a size field without entries, and marks the end of the map.
  const uint8_t kLastPage[4] = {0x00, 0x02, 0x01, 0xD0};
  put_bytes(tail, kLastPage, 4);
  out.put(tail);
  tail.clear();
  const uint64_t free_addr = base + out.size();
  const uint32_t map_size = static_cast<uint32_t>(free_addr - map_addr);

  put_rl(tail, 0);
  put_rl(tail, static_cast<uint32_t>(map_.size()));
  const AdHeader& v = d_.header;
  constexpr double kLastDay = 2147483647.0;   // as the header variables write it
  // Anything negative, too large or not a number becomes 0, which keeps the conversion to a 32-bit
  // day defined. The fraction is the time of day: a date ending in .25 gives a quarter of
  // kMsPerDay.
  const double upd = v.tdupdate >= 0 && v.tdupdate < kLastDay ? v.tdupdate : 0.0;
  int32_t day = static_cast<int32_t>(upd), ms = static_cast<int32_t>((upd - day) * kMsPerDay);
  put_rl(tail, static_cast<uint32_t>(day));
  put_rl(tail, static_cast<uint32_t>(ms));
  put_rl(tail, static_cast<uint32_t>(base));
  // The number of pairs below, which kFreeSpaceBytes also counts on.
  tail.push_back(4);
  const uint32_t kFree[4] = {0x32, 0x64, 0x200, 0xFFFFFFFFu};
  for (uint32_t f : kFree) {
    put_rl(tail, f);
    put_rl(tail, 0);
  }
  out.put(tail);

  // The locators, and the objects moved should the head have grown.
  std::vector<uint8_t> again;
  // No handles were made up since the last head, so this one has the same length and base still
  // holds.
  write_head(again, false, static_cast<uint32_t>(map_addr), map_size, static_cast<uint32_t>(free_addr));
  out.place_head(again);
  return out.finish();
}

}  // namespace

bool dwg_r13_writes(int16_t version) { return version == AD_VER_R13; }

bool dwg_r13_write_buffer(Drawing& d, std::vector<uint8_t>& out, std::string* err) {
  std::vector<uint8_t> file;
  Sink sink(nullptr, &file);
  Writer w(d);
  if (!w.run(sink, err)) return false;
  // Swapped in only on success, so a failed save leaves the caller's buffer as it was.
  out.swap(file);
  return true;
}

bool dwg_r13_write(Drawing& d, const char* path, const AdSaveOptions&, std::string* err) {
  // Into a temporary file first: a failed save leaves no partial drawing.
  const std::string tmp = std::string(path) + ".tmp";
  // Opened for reading as well, because place_head() may have to read the objects back to move
  // them.
  FILE* f = std::fopen(tmp.c_str(), "w+b");
  if (!f) {
    if (err) *err = "cannot create the file";
    return false;
  }
  std::string why;
  Sink sink(f, nullptr);
  Writer w(d);
  bool ok = w.run(sink, &why);
  // fclose comes first in the test so that it runs even after a failure, and its result counts
  // because the last buffered bytes may be written there. The rename follows, once the file is
  // complete and closed.
  ok = std::fclose(f) == 0 && ok;
  ok = ok && std::rename(tmp.c_str(), path) == 0;
  if (!ok) {
    std::remove(tmp.c_str());
    // why is empty when writing, closing or renaming failed; run() fills it for problems with the
    // drawing itself.
    if (err) *err = why.empty() ? "cannot write the file" : why;
  }
  return ok;
}
