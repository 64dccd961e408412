// Column encodings: run-length, delta, boolean, grouped and value columns.
//
// Every encoder produces the canonical form the reference writes (same runs, same literal groups,
// nothing at all for a column of nulls), because change hashes are computed over these bytes and
// a change re-encoded from a saved document must hash the same.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automerge/value.h"
#include "encoding.h"

namespace automerge::detail {

// Column types, the low three bits of a column specification.
enum ColumnType : std::uint32_t {
  kGroup = 0,
  kActor = 1,
  kUleb = 2,
  kDelta = 3,
  kBool = 4,
  kString = 5,
  kValueMeta = 6,
  kValueRaw = 7,
};
constexpr std::uint32_t kDeflateBit = 8;
constexpr std::uint32_t column_spec(std::uint32_t id, ColumnType type) { return (id << 4) | type; }

// ---------------------------------------------------------------------------------------------
// Encoders

template <typename T>
class RleEncoder {
 public:
  void append(const T& v) {
    // The common case, a run going on, first and inline; the rest out of line.
    if (state_ == State::run && last_ == v) {
      ++count_;
      return;
    }
    append_slow(v);
  }

  [[gnu::noinline]] void append_slow(const T& v) {
    only_nulls_ = false;
    switch (state_) {
      case State::empty:
        set_lone(v);
        break;
      case State::nulls:
        flush_nulls();
        set_lone(v);
        break;
      case State::lone:
        if (last_ == v) {
          state_ = State::run;
          count_ = 2;
        } else {
          add_literal(last_);
          last_ = v;
          state_ = State::literal;
        }
        break;
      case State::run:
        if (last_ == v) {
          ++count_;
        } else {
          flush_run();
          set_lone(v);
        }
        break;
      case State::literal:
        if (last_ == v) {
          flush_literals();
          state_ = State::run;
          count_ = 2;
        } else {
          add_literal(last_);
          last_ = v;
        }
        break;
    }
  }

  void append_null() {
    // A run of nulls going on, inline like a run of values.
    if (state_ == State::nulls) {
      ++count_;
      return;
    }
    append_null_slow();
  }

  [[gnu::noinline]] void append_null_slow() {
    switch (state_) {
      case State::empty:
        state_ = State::nulls;
        count_ = 1;
        return;
      case State::nulls:
        ++count_;
        return;
      case State::lone:
        flush_lone();
        break;
      case State::run:
        flush_run();
        break;
      case State::literal:
        add_literal(last_);
        flush_literals();
        break;
    }
    state_ = State::nulls;
    count_ = 1;
  }

  void append(const std::optional<T>& v) {
    if (v)
      append(*v);
    else
      append_null();
  }

  // `n` copies of `v` (a null when it has none), written as `n` appends would write them: two
  // appends leave a run of the value going on (or of nulls, one), which the rest only lengthen.
  void append_run(const std::optional<T>& v, std::uint64_t n) {
    if (n == 0) return;
    if (!v) {
      append_null();
      count_ += n - 1;
      return;
    }
    append(*v);
    if (n == 1) return;
    append(*v);
    count_ += n - 2;
  }

  Bytes finish() {
    flush();
    return std::move(out_);
  }
  // The column as finished, left in the encoder: it stays readable until `reset`, which makes
  // the encoder ready for another column keeping the storage it has grown (one encoder serves a
  // long batch of small changes without allocating again).
  std::span<const std::uint8_t> finish_in_place() {
    flush();
    return out_;
  }
  void reset() {
    out_.clear();
    literals_.clear();
    state_ = State::empty;
    last_ = T{};
    count_ = 0;
    literal_count_ = 0;
    only_nulls_ = true;
  }

 private:
  enum class State { empty, nulls, lone, run, literal };

  void flush() {
    switch (state_) {
      case State::empty:
        break;
      case State::nulls:
        if (!only_nulls_) flush_nulls();
        break;
      case State::lone:
        flush_lone();
        break;
      case State::run:
        flush_run();
        break;
      case State::literal:
        add_literal(last_);
        flush_literals();
        break;
    }
    state_ = State::empty;
  }
  void set_lone(const T& v) {
    last_ = v;
    state_ = State::lone;
  }
  // Columns of a change are a few bytes: room for them at once rather than growing 1, 2, 4...
  void make_room() {
    if (out_.capacity() == 0) out_.reserve(16);
  }
  void flush_nulls() {
    make_room();
    out_.push_back(0);
    write_uleb(out_, count_);
  }
  void flush_run() {
    make_room();
    write_sleb(out_, static_cast<std::int64_t>(count_));
    write_value(last_);
  }
  // A single value between nulls or at the end: a literal run of one, without the list.
  void flush_lone() {
    make_room();
    write_sleb(out_, -1);
    write_value(last_);
  }
  void flush_literals() {
    make_room();
    write_sleb(out_, -static_cast<std::int64_t>(literal_count_));
    write_bytes(out_, literals_);
    literals_.clear();
    literal_count_ = 0;
  }
  // Literals are encoded as they come; only their count has to wait for the end of the group.
  void add_literal(const T& v) {
    write_value(literals_, v);
    ++literal_count_;
  }
  void write_value(const T& v) { write_value(out_, v); }
  static void write_value(Bytes& to, const T& v) {
    if constexpr (std::is_same_v<T, std::uint64_t>) {
      write_uleb(to, v);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      write_sleb(to, v);
    } else {
      write_uleb(to, v.size());
      write_bytes(to, std::string_view(v));
    }
  }

  Bytes out_;
  State state_ = State::empty;
  T last_{};
  std::uint64_t count_ = 0;
  Bytes literals_;
  std::uint64_t literal_count_ = 0;
  bool only_nulls_ = true;
};

class DeltaEncoder {
 public:
  void append(std::optional<std::int64_t> v) {
    if (!v) {
      rle_.append_null();
      return;
    }
    rle_.append(static_cast<std::int64_t>(static_cast<std::uint64_t>(*v) - static_cast<std::uint64_t>(absolute_)));
    absolute_ = *v;
  }
  Bytes finish() { return rle_.finish(); }
  std::span<const std::uint8_t> finish_in_place() { return rle_.finish_in_place(); }
  void reset() {
    rle_.reset();
    absolute_ = 0;
  }

 private:
  RleEncoder<std::int64_t> rle_;
  std::int64_t absolute_ = 0;
};

class BoolEncoder {
 public:
  // `omit_if_all_false`: some columns (mark expansion) are left out entirely when nothing is set.
  explicit BoolEncoder(bool omit_if_all_false = false) : omit_(omit_if_all_false) {}
  void append(bool v) {
    if (v) any_true_ = true;
    if (v == last_) {
      ++count_;
    } else {
      write_uleb(out_, count_);
      last_ = v;
      count_ = 1;
    }
  }
  Bytes finish() {
    if (omit_ && !any_true_) return {};
    if (count_ > 0) write_uleb(out_, count_);
    return std::move(out_);
  }
  // As RleEncoder::finish_in_place and reset.
  std::span<const std::uint8_t> finish_in_place() {
    if (omit_ && !any_true_) return {};
    if (count_ > 0) write_uleb(out_, count_);
    count_ = 0;
    return out_;
  }
  void reset() {
    out_.clear();
    last_ = false;
    count_ = 0;
    any_true_ = false;
  }

 private:
  Bytes out_;
  bool last_ = false;
  std::uint64_t count_ = 0;
  bool omit_;
  bool any_true_ = false;
};

// Value metadata (length << 4 | type) in one RLE column, the value bytes in another.
enum ValueType : std::uint8_t {
  kNullValue = 0,
  kFalse = 1,
  kTrue = 2,
  kUintValue = 3,
  kIntValue = 4,
  kFloatValue = 5,
  kStringValue = 6,
  kBytesValue = 7,
  kCounterValue = 8,
  kTimestampValue = 9,
};

class ValueEncoder {
 public:
  void append(const ScalarValue& v);
  // A string value, without building a ScalarValue around it.
  void append_string(std::string_view s) {
    write_bytes(raw_, s);
    meta_.append((std::uint64_t(s.size()) << 4) | kStringValue);
  }
  // A bytes value, likewise.
  void append_bytes(std::span<const std::uint8_t> b) {
    write_bytes(raw_, b);
    meta_.append((std::uint64_t(b.size()) << 4) | kBytesValue);
  }
  Bytes finish_meta() { return meta_.finish(); }
  Bytes finish_raw() { return std::move(raw_); }
  // As RleEncoder::finish_in_place and reset.
  std::span<const std::uint8_t> finish_meta_in_place() { return meta_.finish_in_place(); }
  std::span<const std::uint8_t> raw() const { return raw_; }
  void reset() {
    meta_.reset();
    raw_.clear();
  }

 private:
  RleEncoder<std::uint64_t> meta_;
  Bytes raw_;
};

// ---------------------------------------------------------------------------------------------
// Decoders. A decoder over an absent (empty) column yields nulls forever. Malformed data sets the
// error flag; callers check `ok()`.

template <typename T>
class RleDecoder {
 public:
  RleDecoder() = default;
  explicit RleDecoder(std::span<const std::uint8_t> data) : in_(data) {}

  bool ok() const { return in_.ok(); }
  bool done() const { return remaining_ == 0 && in_.done(); }

  // Next value; nullopt for a null or past the end. Called for every row of every column of a
  // document: the step within a run is kept inline, starting a run is not.
  [[gnu::always_inline]] std::optional<T> next() {
    if (remaining_ == 0) [[unlikely]] {
      if (!begin_next_run()) return std::nullopt;
    }
    --remaining_;
    if (kind_ == Kind::run) return value_;
    if (kind_ == Kind::literal) return read_value();
    return std::nullopt;
  }

  // Counts the values of a column (nulls included) without decoding them: `over_limit` past
  // `limit`, `malformed` when the column does not parse. Runs are not expanded, so a claim of
  // billions of rows costs no more than its bytes.
  struct Count {
    enum Outcome { ok, over_limit, malformed } outcome = ok;
    std::uint64_t rows = 0;
  };
  static Count count(std::span<const std::uint8_t> data, std::uint64_t limit) {
    Reader in(data);
    std::uint64_t total = 0;
    while (!in.done()) {
      std::int64_t n = in.sleb();
      std::uint64_t len;
      if (n > 0) {
        len = static_cast<std::uint64_t>(n);
        skip_value(in);
      } else if (n < 0) {
        if (n == INT64_MIN) return {Count::malformed};
        len = static_cast<std::uint64_t>(-n);
        // Every literal takes at least a byte: a count beyond the bytes left is malformed.
        if (len > in.remaining()) return {Count::malformed};
        for (std::uint64_t i = 0; i < len && in.ok(); ++i) skip_value(in);
      } else {
        len = in.uleb();
        if (len == 0) return {Count::malformed};
      }
      if (!in.ok()) return {Count::malformed};
      if (len > limit - total) return {Count::over_limit};
      total += len;
    }
    return {Count::ok, total};
  }

 private:
  enum class Kind { nulls, run, literal };

  // Starts the next run: false past the end, or when it does not parse.
  [[gnu::noinline]] bool begin_next_run() {
    if (in_.done()) return false;
    start_run();
    return in_.ok();
  }

  void start_run() {
    std::int64_t n = in_.sleb();
    if (n > 0) {
      kind_ = Kind::run;
      remaining_ = static_cast<std::uint64_t>(n);
      value_ = read_value();
    } else if (n < 0) {
      if (n == INT64_MIN) {
        in_.fail();
        return;
      }
      kind_ = Kind::literal;
      remaining_ = static_cast<std::uint64_t>(-n);
    } else {
      kind_ = Kind::nulls;
      remaining_ = in_.uleb();
      if (remaining_ == 0) in_.fail();
    }
  }

  static void skip_value(Reader& in) {
    if constexpr (std::is_same_v<T, std::uint64_t>) {
      in.uleb();
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      in.sleb();
    } else {
      in.take(in.uleb());
    }
  }

  T read_value() {
    if constexpr (std::is_same_v<T, std::uint64_t>) {
      return in_.uleb();
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      return in_.sleb();
    } else {
      auto n = in_.uleb();
      return T(as_string_view(in_.take(n)));
    }
  }

  Reader in_;
  Kind kind_ = Kind::nulls;
  std::uint64_t remaining_ = 0;
  T value_{};
};

class DeltaDecoder {
 public:
  DeltaDecoder() = default;
  explicit DeltaDecoder(std::span<const std::uint8_t> data) : rle_(data) {}
  bool ok() const { return rle_.ok(); }
  bool done() const { return rle_.done(); }
  // Inline, as RleDecoder::next is: called for every row.
  [[gnu::always_inline]] std::optional<std::int64_t> next() {
    auto d = rle_.next();
    if (!d) return std::nullopt;
    absolute_ = static_cast<std::int64_t>(static_cast<std::uint64_t>(absolute_) + static_cast<std::uint64_t>(*d));
    return absolute_;
  }

 private:
  RleDecoder<std::int64_t> rle_;
  std::int64_t absolute_ = 0;
};

class BoolDecoder {
 public:
  BoolDecoder() = default;
  explicit BoolDecoder(std::span<const std::uint8_t> data) : in_(data) {}
  bool ok() const { return in_.ok(); }
  // Next value; false past the end (for columns whose absence means false).
  bool next() { return next_or_null().value_or(false); }
  // Next value; nullopt past the end (for columns that must hold every row).
  std::optional<bool> next_or_null() {
    while (remaining_ == 0) {
      if (in_.done()) return std::nullopt;
      if (started_) value_ = !value_;
      started_ = true;
      remaining_ = in_.uleb();
      if (!in_.ok()) return std::nullopt;
    }
    --remaining_;
    return value_;
  }

 private:
  Reader in_;
  bool value_ = false;
  bool started_ = false;
  std::uint64_t remaining_ = 0;
};

class ValueDecoder {
 public:
  ValueDecoder() = default;
  ValueDecoder(std::span<const std::uint8_t> meta, std::span<const std::uint8_t> raw) : meta_(meta), raw_(raw) {}
  bool ok() const { return ok_ && meta_.ok() && raw_.ok(); }
  // Next value; Null past the end.
  ScalarValue next() { return next_or_null().value_or(Null{}); }
  // Next value; nullopt for a row without metadata (a column too short, or a null run in it).
  std::optional<ScalarValue> next_or_null();

 private:
  RleDecoder<std::uint64_t> meta_;
  Reader raw_;
  bool ok_ = true;
};

}  // namespace automerge::detail
