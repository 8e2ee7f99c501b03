// The in-memory drawing: packed entity records, lists, tables and handles.
#include "dwgkit/addrawing.h"
#include "dwgkit/adfields.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace adk {

namespace {

// Packed entity record: type, flags, presence mask, own handle (coded in four
// bytes, see Arena::handle_code), then the values of the rows whose mask bit
// is set, in row order; references are coded like the handle.
enum : uint8_t { kErased = 1 };
// Byte offsets 0, 1 and 2 hold type, flags and mask, so the own handle sits at offset 6 and the
// first value at 10. Every reader of a packed record relies on these two constants.
constexpr size_t kHandleAt = 1 + 1 + 4;
constexpr size_t kHeadBytes = kHandleAt + 4;
// The mask has 32 bits, one a row: the common rows take the low bits and the type's own rows
// follow.
constexpr int kMaxRows = 32;

bool is_handle(const AdField& f) { return f.kind == AF_REF || f.kind == AF_HANDLE; }

// Bytes of a value in the caller's record.
size_t value_size(const AdField& f, const char* p) {
  // Kinds that share a case have the same width. A new kind needs a case here, in put_value and in
  // get_value, or the walk over a packed record loses its place.
  switch (f.kind) {
    case AF_PT3: case AF_PT2: return 3 * sizeof(double);
    case AF_REAL: case AF_ANGLE: return sizeof(double);
    case AF_I16: return sizeof(int16_t);
    case AF_I32: case AF_NUMLIST: return sizeof(int32_t);
    // With no record to measure, a string counts 0 bytes; packed_size and default_bytes therefore
    // treat strings themselves.
    case AF_STR: return p ? 1 + strnlen(p, AD_MAX_STR) : 0;
    case AF_REF: case AF_HANDLE: return sizeof(AdHandle);
  }
  return 0;
}

// Bytes of a value in the packed record.
size_t packed_size(const AdField& f, const unsigned char* slot) {
  // A packed string is a length byte and its characters without a terminator: "WALL" takes 5
  // bytes.
  return f.kind == AF_STR ? 1 + size_t(*slot) : is_handle(f) ? sizeof(uint32_t) : value_size(f, nullptr);
}

AdHandle code_at(const Arena& a, const unsigned char* slot) {
  uint32_t c;
  // Values in a packed record follow each other without padding, so a slot may be unaligned and is
  // read through memcpy.
  std::memcpy(&c, slot, sizeof c);
  return a.handle_of(c);
}

// Coding a handle may add it to the arena's list of large handles, which is why the arena is not
// const here.
void put_code(Arena& a, unsigned char* slot, AdHandle h) {
  const uint32_t c = a.handle_code(h);
  std::memcpy(slot, &c, sizeof c);
}

// Values of a fixed size are copied with a size known here, not looked up.
template <size_t N>
unsigned char* copy_out(unsigned char* out, const char* p) {
  std::memcpy(out, p, N);
  return out + N;
}

// Inlined: pack and get_entity run them once a row.
[[gnu::always_inline]] inline unsigned char* put_value(Arena& a, unsigned char* out, const AdField& f,
                                                    const char* p) {
  switch (f.kind) {
    case AF_PT3: case AF_PT2: return copy_out<3 * sizeof(double)>(out, p);
    case AF_REAL: case AF_ANGLE: return copy_out<sizeof(double)>(out, p);
    case AF_I16: return copy_out<sizeof(int16_t)>(out, p);
    case AF_I32: case AF_NUMLIST: return copy_out<sizeof(int32_t)>(out, p);
    case AF_STR: {
      // The cut at AD_MAX_STR keeps the length within the one byte that stores it.
      size_t n = strnlen(p, AD_MAX_STR);
      *out++ = static_cast<unsigned char>(n);
      std::memcpy(out, p, n);
      return out + n;
    }
    case AF_REF: case AF_HANDLE: {
      AdHandle h;
      std::memcpy(&h, p, sizeof h);
      put_code(a, out, h);
      return out + sizeof(uint32_t);
    }
  }
  return out;
}

template <size_t N>
const unsigned char* copy_in(const unsigned char* in, char* p) {
  std::memcpy(p, in, N);
  return in + N;
}

// The mirror of put_value: it must consume exactly the bytes put_value wrote for the same row,
// since the returned pointer is where the next row starts.
[[gnu::always_inline]] inline const unsigned char* get_value(const Arena& a, const unsigned char* in, const AdField& f,
                                                          char* p) {
  switch (f.kind) {
    case AF_PT3: case AF_PT2: return copy_in<3 * sizeof(double)>(in, p);
    case AF_REAL: case AF_ANGLE: return copy_in<sizeof(double)>(in, p);
    case AF_I16: return copy_in<sizeof(int16_t)>(in, p);
    case AF_I32: case AF_NUMLIST: return copy_in<sizeof(int32_t)>(in, p);
    case AF_STR: {
      size_t n = *in++;
      std::memcpy(p, in, n);
      p[n] = '\0';
      return in + n;
    }
    case AF_REF: case AF_HANDLE: {
      const AdHandle h = code_at(a, in);
      std::memcpy(p, &h, sizeof h);
      return in + sizeof(uint32_t);
    }
  }
  return in;
}

// The rows in mask order: the common ones describe fields of AdEntHeader, the own ones fields of
// AdEntData. An unknown type has no own rows.
struct Rows {
  const AdField* common;
  int ncommon;
  const AdField* own;
  int nown;
};

Rows rows_of(int16_t type) {
  Rows r{};
  r.common = ad_common_fields(&r.ncommon);
  if (const AdEntDesc* d = ad_ent_desc(type)) {
    r.own = d->fields;
    r.nown = d->nfields;
  }
  return r;
}

// What an unpack starts from, per type: the header with its defaults, and
// the defaults of the type's own rows as runs of bytes (just the bytes the
// rows' defaults set, so the rest of the caller's record stays as it was).
struct Unpack {
  static_assert(sizeof(AdEntData) <= UINT16_MAX, "spans hold 16-bit offsets");
  AdEntHeader head;
  AdEntData image;
  struct Span {
    uint16_t off, len;
  };
  std::vector<Span> spans;
};

// Bytes a row's default sets: an empty string is its terminator alone.
size_t default_bytes(const AdField& f) { return f.kind == AF_STR ? 1 : value_size(f, nullptr); }

// The plans are built once, at the first call, by running the field defaults of each type into a
// zeroed record. Later unpacks copy the result instead of going through the rows. Null for a type
// outside the table.
const Unpack* unpack_of(int16_t type) {
  static const std::vector<Unpack> plans = [] {
    std::vector<Unpack> v(AD_ENT_TYPE_COUNT);
    for (int t = 0; t < AD_ENT_TYPE_COUNT; ++t) {
      Unpack& u = v[t];
      const Rows r = rows_of(static_cast<int16_t>(t));
      std::memset(&u.head, 0, sizeof u.head);
      u.head.enttype = static_cast<int16_t>(t);
      for (int i = 0; i < r.ncommon; ++i) ad_field_set_default(&u.head, r.common[i]);
      std::memset(&u.image, 0, sizeof u.image);
      std::vector<std::pair<size_t, size_t>> set;  // byte ranges the defaults write
      for (int i = 0; i < r.nown; ++i) {
        ad_field_set_default(&u.image, r.own[i]);
        set.emplace_back(r.own[i].offset, r.own[i].offset + default_bytes(r.own[i]));
      }
      // Rows need not be listed by offset, and the merge below compares a range only with the span
      // before it.
      std::sort(set.begin(), set.end());
      for (const auto& x : set) {
        // Ranges that touch or overlap become one span: 0-8 and 8-16 give offset 0, length 16,
        // while a following 24-26 starts a second span, so bytes 16-23 are never written.
        if (!u.spans.empty() && u.spans.back().off + u.spans.back().len >= x.first) {
          Unpack::Span& last = u.spans.back();
          last.len = static_cast<uint16_t>(std::max<size_t>(last.off + last.len, x.second) - last.off);
        } else {
          u.spans.push_back({static_cast<uint16_t>(x.first), static_cast<uint16_t>(x.second - x.first)});
        }
      }
    }
    return v;
  }();
  return type >= 0 && type < AD_ENT_TYPE_COUNT ? &plans[type] : nullptr;
}

// The header and the type's own rows at their defaults; bytes of e that no
// row of the type covers are left alone.
void set_defaults(int16_t type, AdEntHeader& h, AdEntData& e) {
  if (const Unpack* u = unpack_of(type)) {
    std::memcpy(&h, &u->head, sizeof h);
    for (const Unpack::Span& s : u->spans)
      std::memcpy(reinterpret_cast<char*>(&e) + s.off, reinterpret_cast<const char*>(&u->image) + s.off, s.len);
    return;
  }
  // A type without a plan goes row by row, to the same effect.
  const Rows r = rows_of(type);
  std::memset(&h, 0, sizeof h);
  h.enttype = type;
  for (int i = 0; i < r.ncommon; ++i) ad_field_set_default(&h, r.common[i]);
  for (int i = 0; i < r.nown; ++i) ad_field_set_default(&e, r.own[i]);
}

// One pass over the rows into a scratch record, then one copy into the arena.
uint64_t pack(Drawing& d, const AdEntHeader& h, const AdEntData& e, uint8_t flags) {
  // Every row at its largest (a string is 1 + 255 bytes) fits with room to spare.
  constexpr size_t kMaxPacked = kHeadBytes + kMaxRows * (1 + AD_MAX_STR);
  // The size is unknown until the rows have been tested against their defaults, so the record
  // grows here and the arena is asked for just the bytes used.
  unsigned char buf[kMaxPacked];
  Rows r = rows_of(h.enttype);
  uint32_t mask = 0;
  unsigned char* out = buf + kHeadBytes;
  for (int i = 0; i < r.ncommon; ++i)
    if (!ad_field_is_default(&h, r.common[i])) {
      // A row at its default costs neither a bit nor bytes; get_entity restores it from the
      // defaults. Changing a row's default therefore changes what records already packed mean.
      mask |= 1u << i;
      out = put_value(d.arena, out, r.common[i], ad_field_ptr(&h, r.common[i]));
    }
  for (int i = 0; i < r.nown && r.ncommon + i < kMaxRows; ++i)
    if (!ad_field_is_default(&e, r.own[i])) {
      // Own rows are numbered after the common ones: with 8 common rows, own row 2 sets bit 10.
      mask |= 1u << (r.ncommon + i);
      out = put_value(d.arena, out, r.own[i], ad_field_ptr(&e, r.own[i]));
    }
  buf[0] = static_cast<uint8_t>(h.enttype);
  buf[1] = flags;
  std::memcpy(buf + 2, &mask, 4);
  put_code(d.arena, buf + kHandleAt, h.handle);
  const size_t size = static_cast<size_t>(out - buf);
  uint64_t off = d.arena.alloc(size);
  std::memcpy(d.arena.at(off), buf, size);
  return off;
}

// Enters the entity under its handle and keeps next_handle above it. An entity without a handle
// waits in unhandled until finish_reading numbers it.
void register_entity(Drawing& d, uint32_t idx, AdHandle h) {
  if (h == 0) {
    d.unhandled.push_back(idx);
    return;
  }
  d.entity_handles.add(h, idx);
  note_handle(d, h);
}

}  // namespace

// Entries that arrive in ascending order go straight to the sorted run; others wait in the tail,
// which has a hash map for lookups. Adding 5, 9, 7, 12 puts 5 and 9 in the run and 7 in the tail;
// 12 follows it there because the tail is no longer empty. A repeated handle is not above the
// highest, so it also ends ascending_.
void HandleIndex::add(AdHandle h, uint32_t ent) {
  constexpr size_t kMinTail = 1024;   // a small tail is merged at once however short the run
  const bool above = h > highest_ || (run_.empty() && tail_.empty());
  ascending_ = ascending_ && above;
  highest_ = std::max(highest_, h);
  if (above && tail_.empty()) {
    run_.push_back({h, ent});
    return;
  }
  const uint32_t i = static_cast<uint32_t>(tail_.size());
  tail_.push_back({h, ent});
  tail_next_.push_back(kNone);
  // The map names the first tail entry of a handle; later ones are chained through tail_next_ in
  // order of registration, so the oldest is met first.
  auto ins = tail_first_.emplace(h, i);
  if (!ins.second) {
    uint32_t k = ins.first->second;
    while (tail_next_[k] != kNone) k = tail_next_[k];
    tail_next_[k] = i;
  }
  // The limit grows with the run, so that large runs are not merged again for a few entries: a run
  // of 80000 allows a tail of 10000, one of 4000 still allows 1024.
  if (tail_.size() > std::max(kMinTail, run_.size() / 8)) merge_tail();
}

void HandleIndex::merge_tail() {
  if (tail_.empty()) return;
  const auto by_handle = [](const Entry& a, const Entry& b) { return a.handle < b.handle; };
  // Stable throughout: among equal handles the older registration stays first.
  std::stable_sort(tail_.begin(), tail_.end(), by_handle);
  // The old run lies before mid and the sorted tail after it; inplace_merge takes equal handles
  // from the first part first, which keeps the older registration in front.
  const size_t mid = run_.size();
  run_.insert(run_.end(), tail_.begin(), tail_.end());
  std::inplace_merge(run_.begin(), run_.begin() + static_cast<std::ptrdiff_t>(mid), run_.end(), by_handle);
  // Swapping with a temporary gives the memory back, which clear() need not do.
  std::vector<Entry>().swap(tail_);
  std::vector<uint32_t>().swap(tail_next_);
  std::unordered_map<AdHandle, uint32_t>().swap(tail_first_);
}

// Every registration in handle order, including those that renumbered entities left behind. The
// reference is to the run itself, so a later add may change it.
const std::vector<HandleIndex::Entry>& HandleIndex::merged() {
  merge_tail();
  return run_;
}

// Small handles are their own code; larger ones become kBig combined with their index in big_,
// which handle_of can look up.
uint32_t Arena::handle_code(AdHandle h) {
  if (h < kBig) return static_cast<uint32_t>(h);
  // A large value that many records share (a reference) is listed once, as
  // far as the cache of those coded lately finds it.
  uint32_t& slot = recent_[(h * 0x9E3779B97F4A7C15ull) >> 56];
  // A slot holds the index plus one, so 0 means unused. When two large handles fall on the same
  // slot, the later one replaces the other, which is listed again if it returns. One handle may
  // thus have two codes: compare handles, not codes.
  if (slot && big_[slot - 1] == h) return kBig | (slot - 1);
  big_.push_back(h);
  slot = static_cast<uint32_t>(big_.size());
  return kBig | (slot - 1);
}

uint64_t Arena::alloc(size_t n) {
  // A record never crosses from one chunk to the next, so at() can hand out one plain pointer. If
  // a chunk held 1000 bytes and 950 were used, a 60-byte record would open a new chunk and leave
  // 50 bytes empty. n must not exceed kChunk.
  if (used_ + n > kChunk) {
    chunks_.emplace_back(new unsigned char[kChunk]);
    used_ = 0;
  }
  uint64_t off = (chunks_.size() - 1) * kChunk + used_;
  used_ += n;
  return off;
}

void init_entity_defaults(int16_t type, AdEntHeader& h, AdEntData& e) {
  set_defaults(type, h, e);
  h.extrusion_valid = 1;
}

// The usual start for a new entity: layer "0" and linetype BYLAYER. Without a layer "0" the layer
// keeps its default.
void init_entity(const Drawing& d, int16_t type, AdEntHeader& h, AdEntData& e) {
  init_entity_defaults(type, h, e);
  int32_t layer0 = find_table_name(d, AD_TAB_LAYER, "0");
  if (layer0 >= 0) h.layer = d.tables[AD_TAB_LAYER][layer0].handle;
  h.ltype = d.bylayer;
  h.extrusion_valid = 1;
}

uint32_t add_entity(Drawing& d, uint32_t block, AdEntHeader& h, const AdEntData& e) {
  if (block >= d.blocklists.size()) return kNone;
  return insert_entity(d, block, d.blocklists[block]->ents.size(), h, e);
}

// Stores a new entity and links it into the block's list before position pos. The handle and
// extrusion chosen here are written back to h. Returns kNone, with nothing changed, for an unknown
// block or type.
uint32_t insert_entity(Drawing& d, uint32_t block, size_t pos, AdEntHeader& h,
                       const AdEntData& e) {
  if (block >= d.blocklists.size() || !ad_ent_desc(h.enttype)) return kNone;
  // During reading a missing handle stays 0, because a number given now could turn up later in the
  // file.
  if (h.handle == 0 && !d.reading) h.handle = new_handle(d);
  if (!h.extrusion_valid) {  // the caller gave no direction
    h.extrusion[0] = h.extrusion[1] = 0.0;
    h.extrusion[2] = 1.0;
  }
  h.extrusion_valid = 1;
  // off, list_of and pos_of are parallel arrays indexed by entity, so each must grow by exactly
  // one here.
  uint32_t idx = static_cast<uint32_t>(d.off.size());
  d.off.push_back(pack(d, h, e, 0));
  d.list_of.push_back(block);
  AdList& l = *d.blocklists[block];
  if (pos >= l.ents.size()) {
    d.pos_of.push_back(static_cast<uint32_t>(l.ents.size()));
    l.ents.push_back(idx);
  } else {
    // A placeholder: renumber_positions writes pos_of for every entity of the list, including this
    // one, so the element has to exist.
    d.pos_of.push_back(0);
    l.ents.insert(l.ents.begin() + static_cast<std::ptrdiff_t>(pos), idx);
    renumber_positions(d, block);
  }
  register_entity(d, idx, h.handle);
  return idx;
}

// Puts many entities in place with a single renumbering, where an insert for each would shift the
// list every time. A position counts only the entities not named in at: X and Y, both at 1, in the
// list A B C give A X Y B C. list_of is not touched.
void splice_entities(Drawing& d, uint32_t block, const std::vector<std::pair<size_t, uint32_t>>& at) {
  if (block >= d.blocklists.size() || at.empty()) return;
  AdList& l = *d.blocklists[block];
  std::vector<std::pair<size_t, uint32_t>> sorted(at);
  // Stable, so that entities meant for the same position keep the order in which they were given.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<uint32_t> placed;
  std::unordered_set<uint32_t> is_new;
  for (const auto& p : sorted) is_new.insert(p.second);
  placed.reserve(l.ents.size());
  size_t k = 0, pos = 0;
  for (uint32_t ent : l.ents) {
    // An entity already in the list is dropped from its old place and does not advance pos; it
    // appears only where at puts it.
    if (is_new.count(ent)) continue;
    while (k < sorted.size() && sorted[k].first <= pos) placed.push_back(sorted[k++].second);
    placed.push_back(ent);
    ++pos;
  }
  while (k < sorted.size()) placed.push_back(sorted[k++].second);
  l.ents.swap(placed);
  renumber_positions(d, block);
}

// Rewrites pos_of for the whole list, so its cost grows with the block; call it after any change
// of order in ents.
void renumber_positions(Drawing& d, uint32_t block) {
  const AdList& l = *d.blocklists[block];
  for (size_t i = 0; i < l.ents.size(); ++i) d.pos_of[l.ents[i]] = static_cast<uint32_t>(i);
}

// Unpacks by laying down the defaults and then the stored rows over them. Bytes of e that belong
// to no row of the type keep what the caller had there. An erased entity is still returned.
bool get_entity(const Drawing& d, uint32_t ent, AdEntHeader* h, AdEntData* e) {
  if (ent >= d.off.size()) return false;
  const unsigned char* in = d.arena.at(d.off[ent]);
  int16_t type = in[0];
  Rows r = rows_of(type);
  AdEntHeader hh;
  set_defaults(type, hh, *e);
  uint32_t mask;
  std::memcpy(&mask, in + 2, 4);
  hh.handle = code_at(d.arena, in + kHandleAt);
  in += kHeadBytes;
  // Only the rows whose bit is set, lowest first: the order they were packed in.
  for (uint32_t m = mask; m; m &= m - 1) {
    // The lowest set bit is the next row, and the loop step clears it: a mask of 18 gives row 1,
    // then row 4.
    const int i = __builtin_ctz(m);
    if (i < r.ncommon) in = get_value(d.arena, in, r.common[i], ad_field_ptr(&hh, r.common[i]));
    else if (i - r.ncommon < r.nown)
      in = get_value(d.arena, in, r.own[i - r.ncommon], ad_field_ptr(e, r.own[i - r.ncommon]));
  }
  hh.extrusion_valid = 1;
  *h = hh;
  return true;
}

// Calls fn on each value the record stores, in place; rows at their default are not stored and so
// are not visited. The entity's own handle is in the head and is not visited either.
void visit_values(Drawing& d, uint32_t ent, ValueFn fn, void* ctx) {
  if (ent >= d.off.size()) return;
  unsigned char* p = d.arena.at(d.off[ent]);
  Rows r = rows_of(p[0]);
  uint32_t mask;
  std::memcpy(&mask, p + 2, 4);
  p += kHeadBytes;
  for (int i = 0; i < r.ncommon + r.nown && i < kMaxRows; ++i) {
    if (!(mask & (1u << i))) continue;
    const AdField& f = i < r.ncommon ? r.common[i] : r.own[i - r.ncommon];
    // The size is taken before fn runs and the record cannot grow, so fn may change a value but
    // not the length of a string.
    const size_t n = packed_size(f, p);
    if (is_handle(f)) {
      // fn sees the handle itself; what it writes is coded again.
      const AdHandle was = code_at(d.arena, p);
      unsigned char value[sizeof(AdHandle)];
      std::memcpy(value, &was, sizeof was);
      fn(ctx, f, i < r.ncommon, value);
      AdHandle now;
      std::memcpy(&now, value, sizeof now);
      // A code always takes four bytes, so any handle fits the old slot. An unchanged one is left
      // alone, which avoids listing a large handle again.
      if (now != was) put_code(d.arena, p, now);
    } else {
      fn(ctx, f, i < r.ncommon, p);
    }
    p += n;
  }
}

// Overwrites the handle in the record. The index entry under the old handle remains, and
// find_entity filters it out.
void set_entity_handle(Drawing& d, uint32_t ent, AdHandle h) {
  if (ent >= d.off.size()) return;
  put_code(d.arena, d.arena.at(d.off[ent]) + kHandleAt, h);
  register_entity(d, ent, h);
}

void renumber_entity(Drawing& d, uint32_t ent, AdHandle h) {
  // Read before it is overwritten, since the block entry is recognised by the old handle.
  const AdHandle old = entity_handle(d, ent);
  set_entity_handle(d, ent, h);
  // A block entry names its BLOCK entity by handle.
  if (entity_type(d, ent) == AD_ENT_BLOCK && d.list_of[ent] < d.tables[AD_TAB_BLOCK].size()) {
    // add_block grows the block table and blocklists together, so the list number is also the
    // number of the block entry.
    AdBlockEntry& be = d.tables[AD_TAB_BLOCK][d.list_of[ent]].block;
    if (be.blockent == old) be.blockent = h;
  }
}

AdHandle entity_handle(const Drawing& d, uint32_t ent) {
  return ent < d.off.size() ? code_at(d.arena, d.arena.at(d.off[ent]) + kHandleAt) : 0;
}

int16_t entity_type(const Drawing& d, uint32_t ent) {
  return ent < d.off.size() ? d.arena.at(d.off[ent])[0] : 0;
}

// An index out of range counts as erased, so callers that skip erased entities skip it too.
bool entity_erased(const Drawing& d, uint32_t ent) {
  return ent >= d.off.size() || (d.arena.at(d.off[ent])[1] & kErased);
}

// Only sets a flag: the record, its place in the list and its handle stay.
void erase_entity(Drawing& d, uint32_t ent) {
  if (ent < d.off.size()) d.arena.at(d.off[ent])[1] |= kErased;
}

// The new record may have another size, so it goes to fresh arena space and the old bytes stay
// unused. The index, list position and erased flag of the entity are kept.
void replace_entity(Drawing& d, uint32_t ent, const AdEntHeader& h, const AdEntData& e) {
  if (ent >= d.off.size()) return;
  uint8_t flags = d.arena.at(d.off[ent])[1];
  const AdHandle old = entity_handle(d, ent);
  d.off[ent] = pack(d, h, e, flags);
  // Registering an unchanged handle would enter the entity in the index twice.
  if (old != h.handle) register_entity(d, ent, h.handle);
}

// Erased entities are found as well, since erasing leaves the handle in place.
uint32_t find_entity(Drawing& d, AdHandle h) {
  // A renumbered entity leaves its old handle behind: check it still holds it.
  return d.entity_handles.find(h, [&](uint32_t ent) { return entity_handle(d, ent) == h; });
}

AdHandle new_handle(Drawing& d) {
  AdHandle h = d.next_handle++;
  d.header.handseed = d.next_handle;
  return h;
}

namespace {

// clear_left_out recognises its lines by this prefix, so note_left_out must begin each of them
// with it.
constexpr const char* kLeftOut = "Left out: ";

std::string type_name(int16_t type) {
  const AdEntDesc* desc = ad_ent_desc(type);
  return desc ? desc->dxfname : "entity";
}

// True when a table entry or BYLAYER/BYBLOCK holds h.
bool entry_holds(const Drawing& d, AdHandle h) {
  if (h == 0) return false;
  for (const AdTableEntry& s : d.special_ltype)
    if (s.handle == h) return true;
  for (int t = 0; t < AD_TAB_COUNT; ++t)
    if (find_table_handle(d, t, h) >= 0) return true;
  return false;
}

// Entities that share a handle with a table entry, BYLAYER or BYBLOCK, or
// with an entity read before them, get fresh handles. Table entries were
// read first and are what references name, so they keep theirs.
void renumber_clashing_entities(Drawing& d) {
  std::vector<uint32_t> again;
  auto holders = [&](AdHandle h) {
    d.entity_handles.find(h, [&](uint32_t ent) {
      if (entity_handle(d, ent) == h) again.push_back(ent);
      // False tells find to go on to the next registration, so all entities of the handle are
      // collected and not just the first.
      return false;
    });
  };
  for (const AdTableEntry& s : d.special_ltype)
    if (s.handle) holders(s.handle);
  for (const auto& tab : d.tables)
    for (const AdTableEntry& e : tab)
      if (e.handle) holders(e.handle);
  // Among entities of one handle the first read keeps it.
  if (!d.entity_handles.ascending())
    each_entity_handle(d, true, [&](AdHandle, const std::vector<uint32_t>& same) {
      // The list is in order of registration; all but its first entity are renumbered.
      again.insert(again.end(), same.begin() + 1, same.end());
    });
  // An entity can be collected twice: if a layer and entities 3 and 7 share a handle, the tables
  // give 3 and 7 and the second search gives 7 again. Without unique it would be renumbered twice.
  std::sort(again.begin(), again.end());
  again.erase(std::unique(again.begin(), again.end()), again.end());
  for (uint32_t ent : again) {
    const AdHandle old = entity_handle(d, ent), nh = new_handle(d);
    renumber_entity(d, ent, nh);
    add_note(d, "Duplicate handle: " + type_name(entity_type(d, ent)) + " " + handle_hex(old) +
                    " is used by another object; renumbered " + handle_hex(nh));
  }
}

}  // namespace

// Ends the reading phase. Handles that were missing are given out only now, when next_handle lies
// above those read: first to table entries, then to BYLAYER and BYBLOCK, then to entities. Clashes
// are settled last, once everything has a handle.
void finish_reading(Drawing& d) {
  d.reading = false;
  tables_changed(d);
  for (auto& tab : d.tables)
    for (AdTableEntry& e : tab)
      if (e.handle == 0) e.handle = new_handle(d);
  for (AdTableEntry& e : d.special_ltype)
    if (e.handle == 0) e.handle = new_handle(d);
  d.bylayer = d.special_ltype[0].handle;
  d.byblock = d.special_ltype[1].handle;
  std::vector<uint32_t> pending;
  // Emptied before the loop, because set_entity_handle may itself append to unhandled.
  pending.swap(d.unhandled);
  for (uint32_t idx : pending) set_entity_handle(d, idx, new_handle(d));
  renumber_clashing_entities(d);
}

// Returns h when it is free, otherwise a new handle with a note. A zero passes through, and the
// caller decides whether to number it.
AdHandle claim_handle(Drawing& d, AdHandle h, int table, const char* name) {
  if (h == 0 || !handle_in_use(d, h)) return h;
  const AdHandle nh = new_handle(d);
  add_note(d, std::string("Duplicate handle: ") + ad_table_desc(table)->dxfname + " \"" + name + "\" " +
                  handle_hex(h) + " is used by another object; renumbered " + handle_hex(nh));
  return nh;
}

void clear_left_out(Drawing& d) {
  d.left_out.fill(0);
  // The lines of an earlier save go: the audit tells what the last one left out.
  d.notes.erase(std::remove_if(d.notes.begin(), d.notes.end(),
                               [](const ReadNote& n) { return n.text.rfind(kLeftOut, 0) == 0; }),
                d.notes.end());
}

void count_left_out(Drawing& d, int16_t type) {
  if (type > 0 && type < AD_ENT_TYPE_COUNT) ++d.left_out[type];
}

void note_left_out(Drawing& d, const char* target) {
  for (int t = 1; t < AD_ENT_TYPE_COUNT; ++t)
    if (d.left_out[t])
      add_note(d, std::string(kLeftOut) + std::to_string(d.left_out[t]) + " " +
                      type_name(static_cast<int16_t>(t)) + " entit" + (d.left_out[t] > 1 ? "ies" : "y") +
                      " not written to " + target);
}

// Keeps next_handle above every handle seen: with next at 30 hex, 4F moves it to 50 and 10 changes
// nothing.
void note_handle(Drawing& d, AdHandle h) {
  if (h >= d.next_handle) {
    d.next_handle = h + 1;
    d.header.handseed = d.next_handle;
  }
}

bool handle_in_use(Drawing& d, AdHandle h) {
  return h != 0 && (find_entity(d, h) != kNone || entry_holds(d, h));
}

bool iequal(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b)))
      return false;
  // At least one string has ended here; they are equal only if both have, so "AB" does not match
  // "ABC".
  return *a == *b;
}

std::string handle_hex(AdHandle h) {
  // 64 bits need at most 16 hex digits and a terminator.
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(h));
  return buf;
}

const char* entry_name(const AdTableEntry& e, int /*table*/) {
  // Every record starts with its name.
  return e.ltype.name;
}

namespace {

std::string upper(const char* s) {
  std::string u;
  for (; *s; ++s) u += static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
  return u;
}

// The upper-case form of a name, on the stack unless it is long.
class UpperKey {
 public:
  explicit UpperKey(const char* s) {
    size_t n = 0;
    for (; s[n] && n < sizeof buf_; ++n)
      buf_[n] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[n])));
    // A name that fills the buffer exactly still fits, since the view carries its length and needs
    // no terminator.
    if (s[n] == '\0') {
      key_ = std::string_view(buf_, n);
    } else {
      long_ = upper(s);
      key_ = long_;
    }
  }
  // key_ may point into this object's own buffer, so a copy would refer to the original's.
  UpperKey(const UpperKey&) = delete;
  UpperKey& operator=(const UpperKey&) = delete;
  std::string_view view() const { return key_; }

 private:
  char buf_[2 * AD_STR];
  std::string long_;
  std::string_view key_;
};

// A purged entry can still be found by handle but not by name, which leaves its name free for a
// new entry. For duplicates the lower index wins, because emplace keeps the first value.
void index_entry(const Drawing& d, int table, int32_t i) {
  const AdTableEntry& e = d.tables[table][i];
  if (e.handle) d.handle_index[table].emplace(e.handle, i);
  if (!e.purged) d.name_index[table].emplace(UpperKey(entry_name(e, table)).view(), i);
}

void build_index(const Drawing& d) {
  for (int t = 0; t < AD_TAB_COUNT; ++t) {
    d.handle_index[t].clear();
    d.name_index[t].clear();
    for (size_t i = 0; i < d.tables[t].size(); ++i) index_entry(d, t, static_cast<int32_t>(i));
  }
  d.index_dirty = false;
}

}  // namespace

// Only marks the indexes; the next lookup rebuilds them. Needed after a handle, name or purged
// flag is changed directly in a table, because a lookup that misses does not rebuild.
void tables_changed(Drawing& d) { d.index_dirty = true; }

int32_t find_table_handle(const Drawing& d, int table, AdHandle h) {
  if (h == 0 || table < 0 || table >= AD_TAB_COUNT) return -1;
  for (int pass = 0; pass < 2; ++pass) {
    if (d.index_dirty || pass == 1) build_index(d);
    const int32_t i = d.handle_index[table].find(h);
    if (i < 0) return -1;
    // The hit is checked against the table itself. If the entry has moved or changed its handle,
    // the second pass rebuilds the indexes and looks again, once.
    if (static_cast<size_t>(i) < d.tables[table].size() && d.tables[table][i].handle == h) return i;
  }
  return -1;
}

int32_t find_table_name(const Drawing& d, int table, const char* name) {
  if (table < 0 || table >= AD_TAB_COUNT || !name) return -1;
  const UpperKey key(name);
  // Hashed once for both passes.
  const uint64_t hk = FlatNameMap::hash(key.view());
  for (int pass = 0; pass < 2; ++pass) {
    if (d.index_dirty || pass == 1) build_index(d);
    const int32_t i = d.name_index[table].find(key.view(), hk);
    if (i < 0) return -1;
    const auto& v = d.tables[table];
    if (static_cast<size_t>(i) < v.size() && !v[i].purged && iequal(entry_name(v[i], table), name)) return i;
  }
  return -1;
}

int32_t add_table_entry(Drawing& d, int table, AdTableEntry& e) {
  // Blocks are refused because each needs an entity list as well; add_block makes both.
  if (table < 0 || table >= AD_TAB_COUNT || table == AD_TAB_BLOCK) return -1;
  const char* name = entry_name(e, table);
  constexpr int16_t kShapeFile = 1;  // a style that loads a shape file has no name
  bool shapes = table == AD_TAB_STYLE && (e.style.flags & kShapeFile);
  if ((name[0] == '\0' && !shapes) || strnlen(name, AD_STR) > AD_MAX_STR) return -1;
  if (name[0] != '\0' && find_table_name(d, table, name) >= 0) return -1;
  e.handle = claim_handle(d, e.handle, table, name);
  // While reading, a missing handle stays 0 until finish_reading.
  if (e.handle == 0 && !d.reading) e.handle = new_handle(d);
  else note_handle(d, e.handle);
  d.tables[table].push_back(e);
  int32_t i = static_cast<int32_t>(d.tables[table].size() - 1);
  // A dirty index is rebuilt as a whole at the next lookup, so there is no point in adding to it.
  if (!d.index_dirty) index_entry(d, table, i);
  return i;
}

uint32_t add_block(Drawing& d, AdTableEntry& e, bool handle_free) {
  const char* name = e.block.name;
  if (name[0] == '\0' || strnlen(name, AD_STR) > AD_MAX_STR) return kNone;
  if (find_table_name(d, AD_TAB_BLOCK, name) >= 0) return kNone;
  // handle_free is the caller's word that nothing else uses the handle; it saves the search
  // through entities and tables.
  if (!handle_free) e.handle = claim_handle(d, e.handle, AD_TAB_BLOCK, name);
  if (e.handle == 0 && !d.reading) e.handle = new_handle(d);
  else note_handle(d, e.handle);
  d.tables[AD_TAB_BLOCK].push_back(e);
  if (!d.index_dirty) index_entry(d, AD_TAB_BLOCK, static_cast<int32_t>(d.tables[AD_TAB_BLOCK].size() - 1));
  auto l = std::make_unique<AdList>();
  // The list points back to its drawing, so d must stay at its address while the list is in use.
  l->dwg = &d;
  l->block = static_cast<uint32_t>(d.tables[AD_TAB_BLOCK].size() - 1);
  d.blocklists.push_back(std::move(l));
  return static_cast<uint32_t>(d.tables[AD_TAB_BLOCK].size() - 1);
}

void add_note(Drawing& d, const std::string& text) {
  constexpr size_t kMaxNotes = 1000;  // a hostile file cannot grow the list without bound
  if (d.notes.size() < kMaxNotes) d.notes.push_back({text});
}

AdNumListId new_numlist(Drawing& d) {
  d.numlists.emplace_back();
  d.numcursor.push_back(0);
  // Ids count from 1 so that 0 can mean no list: the first list has id 1 and lies at index 0.
  return static_cast<AdNumListId>(d.numlists.size());
}

std::vector<double>* numlist(Drawing& d, AdNumListId id) {
  if (id == 0 || id > d.numlists.size()) return nullptr;
  return &d.numlists[id - 1];
}

}  // namespace adk
