// The bytes of a drawing file for a reader: all in memory, or read from the
// open file through a window, so that a large drawing is never held twice
// (file and model).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace adk {

class FileBytes {
 public:
  static constexpr size_t kWindow = size_t(1) << 20;
  FileBytes(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  // window: bytes read at a time (tests and fuzzing make it small).
  FileBytes(FILE* f, size_t n, size_t window = kWindow) : f_(f), n_(n), window_(window ? window : 1) {}
  size_t size() const { return n_; }
  bool in_memory() const { return p_ != nullptr; }
  // The bytes [pos, pos + len), valid until the next call; null when they are
  // not all in the file or cannot be read.
  const uint8_t* at(size_t pos, size_t len) {
    if (pos > n_ || len > n_ - pos) return nullptr;
    if (p_) return p_ + pos;
    if (pos >= win_pos_ && pos - win_pos_ + len <= win_.size()) return win_.data() + (pos - win_pos_);
    const size_t want = std::min(n_ - pos, std::max(len, window_));
    win_.resize(want);
    win_pos_ = pos;
    if (std::fseek(f_, static_cast<long>(pos), SEEK_SET) != 0 || std::fread(win_.data(), 1, want, f_) != want) {
      win_.clear();
      return nullptr;
    }
    return win_.data();
  }
  // A copy that stays valid: empty when the bytes are not there.
  std::vector<uint8_t> copy(size_t pos, size_t len) {
    std::vector<uint8_t> out;
    if (const uint8_t* q = at(pos, len)) out.assign(q, q + len);
    return out;
  }

 private:
  const uint8_t* p_ = nullptr;
  FILE* f_ = nullptr;
  size_t n_ = 0;
  size_t window_ = kWindow;
  std::vector<uint8_t> win_;
  size_t win_pos_ = 0;
};

}  // namespace adk
