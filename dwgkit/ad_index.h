// Flat open-addressing maps for the table lookups (by handle, by upper-case
// name): one probe run in a flat array, no node per entry, so a drawing with
// a hundred thousand blocks does not chase a pointer per lookup. Both keep
// the first value given for a key (a later emplace of the same key changes
// nothing) and are emptied only as a whole. Values are entry indices (>= 0).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace adk {

namespace index_detail {

constexpr size_t kMinSlots = 16;

inline uint64_t mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return x;
}

}  // namespace index_detail

// Handle -> entry index.
class FlatHandleMap {
 public:
  // False (and no change) when h is already there or v < 0.
  bool emplace(uint64_t h, int32_t v) {
    if (v < 0) return false;
    if ((count_ + 1) * 2 > slots_.size()) grow();
    Slot& s = probe(h);
    if (s.val >= 0) return false;
    s = Slot{h, v};
    ++count_;
    return true;
  }
  // -1 when absent.
  int32_t find(uint64_t h) const {
    if (slots_.empty()) return -1;
    return probe_const(h).val;
  }
  void clear() {
    if (count_) for (Slot& s : slots_) s.val = -1;
    count_ = 0;
  }
  size_t size() const { return count_; }

 private:
  struct Slot {
    uint64_t key;
    int32_t val;  // -1: empty
  };
  const Slot& probe_const(uint64_t h) const {
    const size_t m = slots_.size() - 1;
    for (size_t i = index_detail::mix(h) & m;; i = (i + 1) & m) {  // a free slot always ends the run
      const Slot& s = slots_[i];
      if (s.val < 0 || s.key == h) return s;
    }
  }
  Slot& probe(uint64_t h) { return const_cast<Slot&>(probe_const(h)); }
  void grow() {
    std::vector<Slot> old(std::max(index_detail::kMinSlots, slots_.size() * 2), Slot{0, -1});
    old.swap(slots_);
    for (const Slot& s : old)
      if (s.val >= 0) probe(s.key) = s;
  }
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

// Name (as given: the caller folds the case) -> entry index.
class FlatNameMap {
 public:
  static uint64_t hash(std::string_view k) {
    uint64_t x = 0xcbf29ce484222325ULL;  // FNV-1a
    for (unsigned char c : k) x = (x ^ c) * 0x100000001b3ULL;
    return index_detail::mix(x);
  }
  bool emplace(std::string_view k, int32_t v) { return emplace(k, hash(k), v); }
  bool emplace(std::string_view k, uint64_t hk, int32_t v) {
    if (v < 0) return false;
    if ((count_ + 1) * 2 > slots_.size()) grow();
    Slot& s = probe(k, hk);
    if (s.val >= 0) return false;
    s = Slot{hk, keys_.size(), static_cast<uint32_t>(k.size()), v};
    keys_.insert(keys_.end(), k.begin(), k.end());
    ++count_;
    return true;
  }
  int32_t find(std::string_view k) const { return find(k, hash(k)); }
  int32_t find(std::string_view k, uint64_t hk) const {
    if (slots_.empty()) return -1;
    return probe_const(k, hk).val;
  }
  void clear() {
    if (count_) for (Slot& s : slots_) s.val = -1;
    keys_.clear();
    count_ = 0;
  }
  size_t size() const { return count_; }

 private:
  struct Slot {
    uint64_t hash;
    size_t off;    // key bytes in keys_
    uint32_t len;
    int32_t val;   // -1: empty
  };
  const Slot& probe_const(std::string_view k, uint64_t hk) const {
    const size_t m = slots_.size() - 1;
    for (size_t i = hk & m;; i = (i + 1) & m) {  // a free slot always ends the run
      const Slot& s = slots_[i];
      if (s.val < 0) return s;
      // An empty key may sit in an empty key store: no bytes to compare.
      if (s.hash == hk && s.len == k.size() &&
          (k.empty() || std::memcmp(keys_.data() + s.off, k.data(), k.size()) == 0))
        return s;
    }
  }
  Slot& probe(std::string_view k, uint64_t hk) { return const_cast<Slot&>(probe_const(k, hk)); }
  void grow() {
    std::vector<Slot> old(std::max(index_detail::kMinSlots, slots_.size() * 2), Slot{0, 0, 0, -1});
    old.swap(slots_);
    const size_t m = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.val < 0) continue;
      size_t i = s.hash & m;  // keys are distinct: the first free slot takes it
      while (slots_[i].val >= 0) i = (i + 1) & m;
      slots_[i] = s;
    }
  }
  std::vector<Slot> slots_;
  std::vector<char> keys_;
  size_t count_ = 0;
};

}  // namespace adk
