// The in-memory drawing that every reader fills and every writer walks.
// Readers add table entries and entities through these functions (or the public
// ad_* calls); writers walk the tables and the block lists in order.
#pragma once

#include "dwgkit/ad_index.h"
#include "dwgkit/adkit.h"

struct AdField;

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace adk {

constexpr uint32_t kNone = 0xFFFFFFFFu;

// Entities are packed (fields that differ from their default only) into
// fixed chunks, so a large drawing never reallocates one huge block.
class Arena {
 public:
  static constexpr size_t kChunk = size_t(1) << 22;
  uint64_t alloc(size_t n);
  unsigned char* at(uint64_t off) { return chunks_[off / kChunk].get() + off % kChunk; }
  const unsigned char* at(uint64_t off) const {
    return chunks_[off / kChunk].get() + off % kChunk;
  }
  size_t bytes() const { return chunks_.size() * kChunk; }
  void clear() {
    chunks_.clear();
    used_ = kChunk;
    big_.clear();
    recent_.fill(0);
  }
  // Handles in the records take four bytes: below 2^31 the handle itself,
  // else the top bit and the handle's place in the list of larger ones.
  static constexpr uint32_t kBig = 0x80000000u;
  uint32_t handle_code(AdHandle h);
  AdHandle handle_of(uint32_t code) const { return code & kBig ? big_[code & ~kBig] : code; }

 private:
  std::vector<std::unique_ptr<unsigned char[]>> chunks_;
  size_t used_ = kChunk;
  std::vector<AdHandle> big_;
  std::array<uint32_t, 256> recent_{};   // by hash: 1 + the place of a large handle coded lately
};

// Handle -> entity. A sorted run and a tail of the handles that came out of
// order, found through a hash; the tail is sorted and merged into the run once
// it holds an eighth of it, so an add costs O(1) amortised and a lookup one
// binary search and one hash probe. Handles in ascending order (as readers
// give them) extend the run directly.
class HandleIndex {
 public:
#pragma pack(push, 4)
  struct Entry {   // 12 bytes, not 16: one per entity
    AdHandle handle;
    uint32_t ent;
  };
#pragma pack(pop)
  static_assert(sizeof(Entry) == 12, "handle index entry");
  void add(AdHandle h, uint32_t ent);
  // The entities registered with h, oldest registration first, until accept
  // takes one; kNone when none is taken.
  template <class Accept>
  uint32_t find(AdHandle h, Accept accept) const;
  // True while every handle added was above all before it (so none is twice).
  bool ascending() const { return ascending_; }
  // All entries as one run, by handle, oldest first among equal handles.
  const std::vector<Entry>& merged();
  AdHandle highest() const { return highest_; }   // 0 when empty

 private:
  void merge_tail();
  std::vector<Entry> run_;                            // sorted by handle
  std::vector<Entry> tail_;                           // in the order added
  std::vector<uint32_t> tail_next_;                   // next tail entry of the same handle
  std::unordered_map<AdHandle, uint32_t> tail_first_;  // handle -> its oldest tail entry
  bool ascending_ = true;
  AdHandle highest_ = 0;
};

struct Drawing;

}  // namespace adk

// An entity list (model space, paper space or one block) with its read cursor.
struct AdList {
  adk::Drawing* dwg = nullptr;
  uint32_t block = 0;             // index in the block table
  std::vector<uint32_t> ents;     // entity indices in drawing order
  size_t cursor = 0;
};

namespace adk {

// A finding that a reader recovered from (or what a save left out); the audit
// reports them first.
struct ReadNote {
  std::string text;
};

// An entity kept as a DWG R13 file gave it, for a type the model holds no
// fields for: its object type, the bits of its data after the common entity
// data, and the handles of its handle stream after the common ones. The R13
// writer gives them back; other writers cannot.
struct RawObject {
  int16_t r13type = 0;
  std::vector<uint8_t> data;        // data bits, most significant first
  uint32_t nbits = 0;
  std::vector<std::pair<uint8_t, AdHandle>> handles;  // reference code, handle
  bool decoded = false;             // MTEXT, TOLERANCE: the fields were read too
};

struct Drawing {
  AdHeader header{};
  bool has_header = true;            // false when the file held no header
  int16_t version = AD_VER_R12;      // release read (or to be written)
  std::deque<AdTableEntry> tables[AD_TAB_COUNT];  // grows without moving its records
  size_t cursor[AD_TAB_COUNT] = {};
  std::vector<std::unique_ptr<AdList>> blocklists;  // parallel to the block table
  uint32_t model_space = kNone, paper_space = kNone;  // block table indices
  AdHandle bylayer = 0, byblock = 0;
  AdTableEntry special_ltype[2]{};  // BYLAYER, BYBLOCK: found by handle, never walked

  Arena arena;
  std::vector<uint64_t> off;       // entity index -> packed record
  std::vector<uint32_t> list_of;   // entity index -> block table index
  std::vector<uint32_t> pos_of;    // entity index -> position in its list
  HandleIndex entity_handles;

  std::vector<std::vector<double>> numlists;  // id - 1
  std::vector<size_t> numcursor;

  // Lookups of table entries by handle and by name (upper case). Code that
  // changes entries in place (not through add_table_entry or add_block) calls
  // tables_changed.
  mutable FlatHandleMap handle_index[AD_TAB_COUNT];
  mutable FlatNameMap name_index[AD_TAB_COUNT];
  mutable bool index_dirty = true;

  AdHandle next_handle = 1;
  bool reading = false;             // handles of 0 are made up when the read ends
  std::vector<uint32_t> unhandled;  // entities read without a handle
  std::vector<ReadNote> notes;
  std::unordered_map<AdHandle, std::string> ref_names;  // names of unresolved references
  // SPLINE groups found where the counts of a file disagree: list -> knots, control, fit.
  std::unordered_map<AdNumListId, std::array<int32_t, 3>> spline_found;
  size_t refs_unresolved = 0;
  std::unordered_map<uint32_t, RawObject> raw;   // entity index -> what the file held
  // Entities of each type the last save could not write (the format or the
  // release has no room for them).
  std::array<int32_t, AD_ENT_TYPE_COUNT> left_out{};
};

// Entities.
uint32_t add_entity(Drawing& d, uint32_t block, AdEntHeader& h, const AdEntData& e);
// Inserts before position pos of the block's list.
uint32_t insert_entity(Drawing& d, uint32_t block, size_t pos, AdEntHeader& h, const AdEntData& e);
bool get_entity(const Drawing& d, uint32_t ent, AdEntHeader* h, AdEntData* e);
int16_t entity_type(const Drawing& d, uint32_t ent);
bool entity_erased(const Drawing& d, uint32_t ent);
void erase_entity(Drawing& d, uint32_t ent);
void replace_entity(Drawing& d, uint32_t ent, const AdEntHeader& h, const AdEntData& e);
uint32_t find_entity(Drawing& d, AdHandle h);   // kNone when absent
// Creates entities at the end of a block's list and then moves each to its
// position (pos in the list as it was), in one pass however many they are.
void splice_entities(Drawing& d, uint32_t block, const std::vector<std::pair<size_t, uint32_t>>& at);
void renumber_positions(Drawing& d, uint32_t block);
// Calls fn for every value the packed record holds (common rows first), with
// the slot where it lies; fn may overwrite a slot with a value of the same size.
typedef void (*ValueFn)(void* ctx, const AdField& f, bool common, unsigned char* slot);
void visit_values(Drawing& d, uint32_t ent, ValueFn fn, void* ctx);
void set_entity_handle(Drawing& d, uint32_t ent, AdHandle h);
// A new handle for an entity, kept in step where the drawing names it.
void renumber_entity(Drawing& d, uint32_t ent, AdHandle h);
AdHandle entity_handle(const Drawing& d, uint32_t ent);

// Handles.
AdHandle new_handle(Drawing& d);
void note_handle(Drawing& d, AdHandle h);   // keeps the seed above every handle seen
bool handle_in_use(Drawing& d, AdHandle h);  // an entity, a table entry or BYLAYER/BYBLOCK
// The handle a table entry (or BYLAYER/BYBLOCK) read from a file keeps: h
// itself, or a fresh one with a note when another object holds h already.
AdHandle claim_handle(Drawing& d, AdHandle h, int table, const char* name);
// Ends a read: makes up the handles the file did not give, and gives every
// entity that shares its handle with an object read before it a fresh one
// (one note each).
void finish_reading(Drawing& d);

// Saving: counts an entity the target cannot hold; ends a save with one note
// per type left out.
void clear_left_out(Drawing& d);
void count_left_out(Drawing& d, int16_t type);
void note_left_out(Drawing& d, const char* target);

// Tables. Names compare without letter case, as the format wants.
int32_t find_table_handle(const Drawing& d, int table, AdHandle h);
void tables_changed(Drawing& d);
int32_t find_table_name(const Drawing& d, int table, const char* name);
int32_t add_table_entry(Drawing& d, int table, AdTableEntry& e);  // -1 refused
const char* entry_name(const AdTableEntry& e, int table);
// kNone refused. handle_free: the caller has found e.handle in use by nothing,
// so it is taken as it is instead of being looked up again.
uint32_t add_block(Drawing& d, AdTableEntry& e, bool handle_free = false);

void init_entity(const Drawing& d, int16_t type, AdEntHeader& h, AdEntData& e);
void init_entity_defaults(int16_t type, AdEntHeader& h, AdEntData& e);  // no layer, no line type
void add_note(Drawing& d, const std::string& text);

// Number lists.
AdNumListId new_numlist(Drawing& d);
std::vector<double>* numlist(Drawing& d, AdNumListId id);

// A new drawing: the header and tables of the data file, empty spaces.
std::unique_ptr<Drawing> new_drawing(const Drawing* tmpl);
// Keeps a block entry in step with the BLOCK entity that opens its list.
void sync_block_entry(Drawing& d, uint32_t block, const AdEntData& blockent, AdHandle h);

// Registry of open drawings.
Drawing* drawing(AdDwg dwg);
AdDwg register_drawing(std::unique_ptr<Drawing> d);
const Drawing* template_drawing();     // from "adinit.dat"
void set_error(const char* fmt, ...);
bool toolkit_ready();

bool iequal(const char* a, const char* b);
std::string handle_hex(AdHandle h);

// Calls fn(h, ents) for the handles entities hold, in ascending order; ents
// are the entities that hold h now (erased ones left out), in the order they
// were added. The index keeps the handles an entity held before it was
// renumbered and may list one twice under a handle: neither counts. With
// shared_only, only handles the index lists more than once. fn changes no handle.
template <class Fn>
void each_entity_handle(Drawing& d, bool shared_only, Fn fn) {
  const std::vector<HandleIndex::Entry>& v = d.entity_handles.merged();
  std::vector<uint32_t> ents;
  for (size_t i = 0, j; i < v.size(); i = j) {
    for (j = i + 1; j < v.size() && v[j].handle == v[i].handle;) ++j;
    if (shared_only && j - i == 1) continue;
    ents.clear();
    for (size_t k = i; k < j; ++k)
      if (!entity_erased(d, v[k].ent) && entity_handle(d, v[k].ent) == v[k].handle) ents.push_back(v[k].ent);
    std::sort(ents.begin(), ents.end());
    ents.erase(std::unique(ents.begin(), ents.end()), ents.end());
    if (!ents.empty()) fn(v[i].handle, ents);
  }
}

template <class Accept>
uint32_t HandleIndex::find(AdHandle h, Accept accept) const {
  auto it = std::lower_bound(run_.begin(), run_.end(), h, [](const Entry& a, AdHandle x) { return a.handle < x; });
  for (; it != run_.end() && it->handle == h; ++it)
    if (accept(it->ent)) return it->ent;
  if (tail_.empty()) return kNone;
  auto t = tail_first_.find(h);
  for (uint32_t i = t == tail_first_.end() ? kNone : t->second; i != kNone; i = tail_next_[i])
    if (accept(tail_[i].ent)) return tail_[i].ent;
  return kNone;
}

}  // namespace adk
