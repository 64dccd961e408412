/*
 * Encodes and decodes scalar values as a pair of columns: an RLE column of metadata words, each
 * holding a value's byte length above a four-bit type code, and a raw column holding the value
 * bytes back to back. The encoder appends to both in step, and the decoder reads one metadata word
 * and then takes exactly that many raw bytes, so the two columns must be read together in order.
 * Non-canonical numbers, floats of the wrong length and invalid UTF-8 still yield a value but
 * clear the decoder's ok flag.
 */
#include "columns.h"

#include <bit>
#include <cstring>

namespace automerge::detail {

namespace {

// Merges several lambdas into one visitor, so std::visit picks the lambda whose parameter matches
// the held alternative.
template <class... F>
struct overloaded : F... {
  using F::operator()...;
};

}  // namespace

void ValueEncoder::append(const ScalarValue& v) {
  // A 5-byte string gives (5 << 4) | 6 = 86.
  auto meta = [&](std::uint64_t len, std::uint8_t type) { meta_.append((len << 4) | type); };
  std::visit(overloaded{
                 [&](const Null&) { meta(0, kNullValue); },
                 [&](bool b) { meta(0, b ? kTrue : kFalse); },
                 [&](std::int64_t i) {
                   auto before = raw_.size();
                   write_sleb(raw_, i);
                   // The length is how many bytes the LEB128 form took, measured as the growth of
                   // raw_.
                   meta(raw_.size() - before, kIntValue);
                 },
                 [&](const Uint& u) {
                   auto before = raw_.size();
                   write_uleb(raw_, u.value);
                   meta(raw_.size() - before, kUintValue);
                 },
                 [&](double d) {
                   auto bits = std::bit_cast<std::uint64_t>(d);
                   // Least significant byte first, matching the decoder's reassembly.
                   for (int i = 0; i < 8; ++i) raw_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
                   meta(8, kFloatValue);
                 },
                 [&](const std::string& s) {
                   write_bytes(raw_, s);
                   meta(s.size(), kStringValue);
                 },
                 [&](const Bytes& b) {
                   write_bytes(raw_, b);
                   meta(b.size(), kBytesValue);
                 },
                 [&](const Counter& c) {
                   auto before = raw_.size();
                   write_sleb(raw_, c.value);
                   meta(raw_.size() - before, kCounterValue);
                 },
                 [&](const Timestamp& t) {
                   auto before = raw_.size();
                   write_sleb(raw_, t.millis);
                   meta(raw_.size() - before, kTimestampValue);
                 },
                 [&](const Unknown& u) {
                   write_bytes(raw_, u.bytes);
                   meta(u.bytes.size(), u.type_code);
                 },
             },
             v);
}

std::optional<ScalarValue> ValueDecoder::next_or_null() {
  auto m = meta_.next();
  if (!m) return std::nullopt;
  // 86 splits back into length 5 and type 6.
  std::uint64_t len = *m >> 4;
  auto type = static_cast<std::uint8_t>(*m & 0x0f);
  auto bytes = raw_.take(len);
  // A raw column too short for the length returns Null; ok() then reports the failure through
  // raw_.
  if (!raw_.ok()) return Null{};
  Reader r(bytes);
  // Numbers fill their bytes exactly, in their shortest form.
  auto whole_number = [&](auto value) -> ScalarValue {
    // Bytes left unread, or a failed parse, mark the decoder bad while still returning the value.
    if (!r.ok() || !r.done()) ok_ = false;
    return value;
  };
  switch (type) {
    // Bytes after a null or a boolean carry nothing and are passed over, as the reference does.
    case kNullValue:
      return Null{};
    case kFalse:
    case kTrue:
      return type == kTrue;
    case kUintValue:
      return whole_number(Uint{r.uleb_strict()});
    case kIntValue:
      return whole_number(r.sleb_strict());
    case kFloatValue: {
      if (len != 8) {
        ok_ = false;
        return Null{};
      }
      std::uint64_t bits = 0;
      for (int i = 0; i < 8; ++i) bits |= std::uint64_t(bytes[i]) << (8 * i);
      return std::bit_cast<double>(bits);
    }
    case kStringValue: {
      std::string s(as_string_view(bytes));
      if (!valid_utf8(s)) ok_ = false;
      return s;
    }
    case kBytesValue:
      return Bytes(bytes.begin(), bytes.end());
    case kCounterValue:
      return whole_number(Counter{r.sleb_strict()});
    case kTimestampValue:
      return whole_number(Timestamp{r.sleb_strict()});
    default:
      // Unrecognised type codes keep their bytes, so the encoder writes them back unchanged.
      return Unknown{type, Bytes(bytes.begin(), bytes.end())};
  }
}

}  // namespace automerge::detail
