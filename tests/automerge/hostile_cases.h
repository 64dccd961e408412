// Hostile chunks with a story: a small writer of change chunks from hand-made columns, and the
// table of crafted inputs made with it, each beside the verdict the reference package gives.
// Shared by the library's own hostile-input table and by the tests that send the same inputs to
// a running room.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace automerge::hostile_cases {

using Bytes = std::vector<std::uint8_t>;

// ---- a writer of change chunks from hand-made columns ----
// Just enough of the format to say what the regular encoders never would: padded numbers, nulls
// where a row needs a value, runs that claim far more rows than their bytes.

Bytes uleb(std::uint64_t v);
Bytes sleb(std::int64_t v);
Bytes cat(std::initializer_list<Bytes> parts);
Bytes str(std::string_view s);
// Run-length columns: a run of `n` copies, a literal group, a run of nulls.
Bytes run(std::int64_t n, const Bytes& value);
Bytes literal(std::initializer_list<Bytes> values);
Bytes nulls(std::uint64_t n);

namespace col {
constexpr std::uint32_t obj_actor = 0x01, obj_ctr = 0x02, key_ctr = 0x13, key_str = 0x15, insert = 0x34, action = 0x42,
                        val_meta = 0x56, val_raw = 0x57, pred_num = 0x70, pred_actor = 0x71, pred_ctr = 0x73;
}

struct ChangeSpec {
  Bytes actor = {0xaa, 0xbb};
  Bytes seq = uleb(1), start_op = uleb(1);
  std::vector<std::pair<std::uint32_t, Bytes>> cols;
  Bytes extra;

  // One operation: root["a"] = 1 (an integer), in the form the reference writes.
  static ChangeSpec put_a();
  // The same change with the column `spec` replaced by `data` (or left away for nullopt).
  ChangeSpec with(std::uint32_t spec, std::optional<Bytes> data) const;
  Bytes contents() const;
  Bytes chunk() const;
  // The compressed form: DEFLATE'd contents under the checksum of the plain chunk.
  Bytes compressed() const;
};

// make_list at root["l"], then `n` nulls inserted at the head of the list: runs make the change
// a few dozen bytes whatever `n` is.
Bytes list_of_nulls(std::uint64_t n);

// One change setting root["k"] to null `n` times, every value concurrent with every other (no
// operation names a predecessor): a few dozen bytes that hold `n` conflicting values of one key.
Bytes conflicts_on_one_key(std::uint64_t n);

// A document of `text_length` repeated characters, typed in one splice, then `deleted` of them
// removed in another: the chunks of both changes.
Bytes typed_then_deleted(std::size_t text_length, std::size_t deleted);

// A document (its document chunk) of one change that inserts "ab" into a text and deletes the
// "a" again: an operation whose predecessor is an earlier operation of its own change.
Bytes typed_and_deleted_in_one_change();

// One of the reference project's own test fixtures, by name.
Bytes fixture(const std::string& name);

// ---- the table ----

enum class Verdict { accepted, refused };

struct Row {
  const char* name;
  const char* story;
  Bytes bytes;
  Verdict reference;      // what the reference package does with the bytes
  const char* our_error;  // for a refusal: a piece of our message
};

// Every row: the reference's verdict beside ours. The verdicts were taken from the reference
// package, and the interop test writes these rows out (VESK_HOSTILE_DUMP) to check them against
// it again.
std::vector<Row> hostile_rows();

// Rows the reference cannot be run on in a test (it would take minutes and gigabytes); ours are
// refused by the load's limits before anything is allocated for them.
std::vector<Row> over_limit_rows();

}  // namespace automerge::hostile_cases
