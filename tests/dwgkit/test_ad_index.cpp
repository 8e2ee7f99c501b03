// The flat table indexes behave as std::unordered_map with emplace (the first
// value of a key stays), find and clear, on random operations that grow them
// through many sizes, with keys that collide in the low bits.
#include "dwgkit/ad_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>

namespace {

// Random emplaces (two in three) and finds of the keys key() gives, each
// answered as the reference map answers it; then every key is found.
template <class Flat, class Ref, class KeyGen>
void random_ops(std::mt19937_64& rng, Flat& flat, Ref& ref, KeyGen key) {
  for (int op = 0; op < 40000; ++op) {
    const auto k = key();
    if (rng() % 3) {
      const int32_t v = static_cast<int32_t>(rng() % 100000);
      const bool fresh = ref.emplace(k, v).second;
      ASSERT_EQ(flat.emplace(k, v), fresh) << k;
    } else {
      auto it = ref.find(k);
      ASSERT_EQ(flat.find(k), it == ref.end() ? -1 : it->second) << k;
    }
  }
  ASSERT_EQ(flat.size(), ref.size());
  for (const auto& [k, v] : ref) ASSERT_EQ(flat.find(k), v) << k;
}

TEST(FlatIndex, HandlesAsUnorderedMap) {
  std::mt19937_64 rng(7);
  adk::FlatHandleMap flat;
  std::unordered_map<uint64_t, int32_t> ref;
  EXPECT_EQ(flat.find(5), -1);  // empty, never grown
  for (int round = 0; round < 3; ++round) {
    // Small keys, keys a power of two apart and large ones.
    random_ops(rng, flat, ref, [&]() -> uint64_t {
      const uint64_t pick = rng() % 3;
      return pick == 0 ? rng() % 5000 : pick == 1 ? (rng() % 64) << 20 : rng();
    });
    if (HasFatalFailure()) return;
    EXPECT_FALSE(flat.emplace(123456789, -1));  // not a value
    flat.clear();
    ref.clear();
    EXPECT_EQ(flat.find(0), -1);
    EXPECT_EQ(flat.size(), 0u);
  }
}

// A drawing whose only name so far is empty: the key store holds no bytes.
TEST(FlatIndex, EmptyNameAlone) {
  adk::FlatNameMap flat;
  EXPECT_TRUE(flat.emplace(std::string_view{}, 3));
  EXPECT_EQ(flat.find(std::string_view{}), 3);
  EXPECT_EQ(flat.find(""), 3);
  EXPECT_FALSE(flat.emplace("", 4));
  EXPECT_EQ(flat.find("A"), -1);
}

TEST(FlatIndex, NamesAsUnorderedMap) {
  std::mt19937_64 rng(11);
  adk::FlatNameMap flat;
  std::unordered_map<std::string, int32_t> ref;
  EXPECT_EQ(flat.find("A"), -1);
  auto name = [&] {
    switch (rng() % 4) {
      case 0: return "*D" + std::to_string(rng() % 20000);
      case 1: return std::string(rng() % 3, 'A');  // "", "A", "AA"
      case 2: return std::string("L") + static_cast<char>('0' + rng() % 10) + std::string(rng() % 300, 'x');
      default: return std::string("Na\0me", 5) + std::to_string(rng() % 50);  // a NUL inside
    }
  };
  for (int round = 0; round < 3; ++round) {
    random_ops(rng, flat, ref, name);
    if (HasFatalFailure()) return;
    // Names that differ only in their last byte or their length are apart.
    for (const auto& [k, v] : ref) {
      if (k.empty()) continue;
      std::string other = k;
      other.back() = static_cast<char>(other.back() ^ 1);
      auto it = ref.find(other);
      ASSERT_EQ(flat.find(other), it == ref.end() ? -1 : it->second);
      other = k.substr(0, k.size() - 1);
      it = ref.find(other);
      ASSERT_EQ(flat.find(other), it == ref.end() ? -1 : it->second);
    }
    flat.clear();
    ref.clear();
    EXPECT_EQ(flat.find(""), -1);
    EXPECT_TRUE(flat.emplace("", 3));  // the keys' bytes start again
    EXPECT_EQ(flat.find(""), 3);
    flat.clear();
  }
}

}  // namespace
