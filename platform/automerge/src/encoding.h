// Byte-level encodings of the storage format: LEB128 integers and a bounds-checked reader.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace automerge::detail {

using Bytes = std::vector<std::uint8_t>;

inline void write_uleb(Bytes& out, std::uint64_t v) {
  do {
    std::uint8_t byte = v & 0x7f;
    v >>= 7;
    if (v != 0) byte |= 0x80;
    out.push_back(byte);
  } while (v != 0);
}

inline void write_sleb(Bytes& out, std::int64_t v) {
  while (true) {
    std::uint8_t byte = v & 0x7f;
    v >>= 7;  // arithmetic shift keeps the sign
    bool done = (v == 0 && !(byte & 0x40)) || (v == -1 && (byte & 0x40));
    if (!done) byte |= 0x80;
    out.push_back(byte);
    if (done) return;
  }
}

inline std::size_t uleb_size(std::uint64_t v) {
  std::size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

inline std::size_t sleb_size(std::int64_t v) {
  std::size_t n = 1;
  while (v >= 64 || v < -64) {
    v >>= 7;
    ++n;
  }
  return n;
}

inline void write_bytes(Bytes& out, std::span<const std::uint8_t> b) {
  if (b.empty()) return;
  const std::size_t at = out.size();
  out.resize(at + b.size());
  std::memcpy(out.data() + at, b.data(), b.size());
}
inline void write_bytes(Bytes& out, std::string_view s) {
  // Most strings written are one character of a text: a push beats a range insert.
  if (s.empty()) return;
  const std::size_t at = out.size();
  out.resize(at + s.size());
  std::memcpy(out.data() + at, s.data(), s.size());
}

// Reads from a span without ever passing its end. A failed read sets the error flag and returns a
// zero value; callers check `ok()` once after a group of reads.
class Reader {
 public:
  Reader() = default;
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

  bool ok() const { return ok_; }
  bool done() const { return pos_ >= data_.size(); }
  std::size_t pos() const { return pos_; }
  std::size_t remaining() const { return ok_ ? data_.size() - pos_ : 0; }
  void fail() { ok_ = false; pos_ = data_.size(); }

  std::uint8_t byte() {
    if (pos_ >= data_.size()) {
      fail();
      return 0;
    }
    return data_[pos_++];
  }

  // Unsigned LEB128 of at most 64 bits, in its shortest... or any form the reference accepts.
  std::uint64_t uleb() {
    std::uint64_t result = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos_ >= data_.size()) {
        fail();
        return 0;
      }
      std::uint8_t b = data_[pos_++];
      if (shift == 63 && (b & 0x7e)) {  // more than 64 bits
        fail();
        return 0;
      }
      result |= std::uint64_t(b & 0x7f) << shift;
      if (!(b & 0x80)) return result;
    }
    fail();
    return 0;
  }

  std::int64_t sleb() {
    std::uint64_t result = 0;
    int shift = 0;
    while (true) {
      if (pos_ >= data_.size() || shift >= 64) {
        fail();
        return 0;
      }
      std::uint8_t b = data_[pos_++];
      if (shift == 63 && b != 0x00 && b != 0x7f) {  // more than 64 bits
        fail();
        return 0;
      }
      result |= std::uint64_t(b & 0x7f) << shift;
      shift += 7;
      if (!(b & 0x80)) {
        if (shift < 64 && (b & 0x40)) result |= ~std::uint64_t(0) << shift;
        return static_cast<std::int64_t>(result);
      }
    }
  }

  // The same in their shortest form only: chunk headers and values are refused when padded, since
  // two spellings of one number would give one change two hashes.
  std::uint64_t uleb_strict() {
    std::size_t start = pos_;
    std::uint64_t v = uleb();
    if (ok_ && pos_ - start != uleb_size(v)) fail();
    return ok_ ? v : 0;
  }
  std::int64_t sleb_strict() {
    std::size_t start = pos_;
    std::int64_t v = sleb();
    if (ok_ && pos_ - start != sleb_size(v)) fail();
    return ok_ ? v : 0;
  }

  std::span<const std::uint8_t> take(std::uint64_t n) {
    if (!ok_ || n > data_.size() - pos_) {
      fail();
      return {};
    }
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }

  std::span<const std::uint8_t> rest() { return take(data_.size() - pos_); }
  std::span<const std::uint8_t> slice(std::size_t from, std::size_t to) const { return data_.subspan(from, to - from); }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

inline std::string_view as_string_view(std::span<const std::uint8_t> s) {
  return {reinterpret_cast<const char*>(s.data()), s.size()};
}

// True when `s` is well-formed UTF-8.
bool valid_utf8(std::string_view s);
// Number of code points in well-formed UTF-8.
std::size_t count_code_points(std::string_view s);
// Splits well-formed UTF-8 into code points.
std::vector<std::string> split_code_points(std::string_view s);

}  // namespace automerge::detail
