/*
 * Builds change chunks byte by byte from hand-made columns, and the table of crafted inputs made
 * with them. The small encoders (uleb, sleb, str, run, literal, nulls) produce column pieces, and
 * cat joins them. ChangeSpec holds the header fields and a list of (column id, data) pairs.
 * contents lays these out as header, column layout, column data and trailing bytes; chunk and
 * compressed wrap the result with a checksum. Other rows come from real documents built through
 * Document, or from fixture files.
 */
#include "hostile_cases.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "automerge/document.h"
#include "chunk.h"
#include "encoding.h"

namespace automerge::hostile_cases {

Bytes uleb(std::uint64_t v) {
  Bytes b;
  detail::write_uleb(b, v);
  return b;
}
Bytes sleb(std::int64_t v) {
  Bytes b;
  detail::write_sleb(b, v);
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A length prefix, then the raw characters: "a" gives 0x01 0x61.
Bytes str(std::string_view s) { return cat({uleb(s.size()), Bytes(s.begin(), s.end())}); }
// A positive count n followed by a single value stands for n copies of that value.
Bytes run(std::int64_t n, const Bytes& value) { return cat({sleb(n), value}); }
Bytes literal(std::initializer_list<Bytes> values) {
  // A literal group is a negative count followed by that many values: literal({uleb(1)}) gives
  // 0x7f 0x01.
  Bytes out = sleb(-static_cast<std::int64_t>(values.size()));
  for (const auto& v : values) out.insert(out.end(), v.begin(), v.end());
  return out;
}
// A zero count marks a run of nulls, and its length follows: nulls(1) gives 0x00 0x01.
Bytes nulls(std::uint64_t n) { return cat({Bytes{0}, uleb(n)}); }

ChangeSpec ChangeSpec::put_a() {
  ChangeSpec c;
  // One row per column: key "a", a single insert run of length 1, action 1, and metadata 0x14 for
  // the one raw byte {1} that holds the integer.
  c.cols = {{col::key_str, literal({str("a")})}, {col::insert, uleb(1)}, {col::action, literal({uleb(1)})},
            {col::val_meta, literal({uleb(0x14)})}, {col::val_raw, {1}}, {col::pred_num, literal({uleb(0)})}};
  return c;
}

ChangeSpec ChangeSpec::with(std::uint32_t spec, std::optional<Bytes> data) const {
  ChangeSpec c = *this;
  // Ids are compared with bit 8 masked off, so a compressed variant (spec | 8) replaces its plain
  // column and vice versa; passing nullopt therefore drops both forms.
  std::erase_if(c.cols, [&](const auto& p) { return (p.first & ~8u) == (spec & ~8u); });
  if (data) c.cols.emplace_back(spec, *data);
  // The columns are kept in ascending order of their masked id, whatever order the with calls came
  // in.
  std::sort(c.cols.begin(), c.cols.end(), [](const auto& a, const auto& b) { return (a.first & ~8u) < (b.first & ~8u); });
  return c;
}

Bytes ChangeSpec::contents() const {
  // The layout starts with the column count: 6 for put_a.
  Bytes layout = uleb(cols.size()), data;
  for (const auto& [spec, d] : cols) {
    // Each column adds its id and its data length to the layout; the data itself goes into a
    // separate buffer.
    layout = cat({layout, uleb(spec), uleb(d.size())});
    data.insert(data.end(), d.begin(), d.end());
  }
  // The fixed zero fields surround the actor (with its length), seq and start_op. The column
  // layout and data follow, and `extra` comes last, so bytes can be added after the columns.
  return cat({uleb(0), uleb(actor.size()), actor, seq, start_op, sleb(0), uleb(0), uleb(0), layout, data, extra});
}

Bytes ChangeSpec::chunk() const { return detail::make_chunk(detail::kChangeChunk, contents()); }

Bytes ChangeSpec::compressed() const {
  Bytes plain = chunk();
  Bytes packed = detail::deflate_raw(contents());
  // The first 8 bytes come from the plain chunk, so the checksum is the plain change's. The type
  // byte 2 follows, then the length of the deflated contents and the data.
  return cat({Bytes(plain.begin(), plain.begin() + 8), Bytes{2}, uleb(packed.size()), packed});
}

Bytes list_of_nulls(std::uint64_t n) {
  auto N = static_cast<std::int64_t>(n);
  ChangeSpec c;
  // There are N + 1 rows. Row one has a null object and key "l" (the make_list, action 2). The N
  // rows after it target the object made by actor index 0 at counter 1, with key counter 0. The
  // insert column holds 1 then n. Every value and predecessor count is one run, so the size grows
  // only with the uleb of n.
  c.cols = {{col::obj_actor, cat({nulls(1), run(N, uleb(0))})},
            {col::obj_ctr, cat({nulls(1), run(N, uleb(1))})},
            {col::key_ctr, cat({nulls(1), run(N, sleb(0))})},
            {col::key_str, cat({literal({str("l")}), nulls(n)})},
            {col::insert, cat({uleb(1), uleb(n)})},
            {col::action, cat({literal({uleb(2)}), run(N, uleb(1))})},
            {col::val_meta, run(N + 1, uleb(0))},
            {col::pred_num, run(N + 1, uleb(0))}};
  return c.chunk();
}

Bytes conflicts_on_one_key(std::uint64_t n) {
  auto N = static_cast<std::int64_t>(n);
  ChangeSpec c;
  c.actor = {0xc0, 0x4f};  // an author of its own, so that it can join a history holding the other rows
  // Every one of the n rows has key "k", action 1, a null value and no predecessor, all written as
  // single runs.
  c.cols = {{col::key_str, run(N, str("k"))},
            {col::insert, uleb(n)},
            {col::action, run(N, uleb(1))},
            {col::val_meta, run(N, uleb(0))},
            {col::pred_num, run(N, uleb(0))}};
  return c.chunk();
}

Bytes fixture(const std::string& name) {
  std::ifstream in(std::string(AUTOMERGE_FIXTURES) + "/" + name + ".automerge", std::ios::binary);
  // If the file cannot be opened, this yields empty bytes rather than failing.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes typed_then_deleted(std::size_t text_length, std::size_t deleted) {
  Document d(ActorId::from_string("typist"));
  auto tx = d.transaction();
  // The result is dereferenced without a check, so a failed put_object is not handled here.
  auto t = *tx.put_object(ObjId::root(), std::string("text"), ObjType::text);
  (void)tx.splice_text(t, 0, 0, std::string(text_length, 'x'));
  tx.commit();
  // With deleted == 0 there is only the typing change, so the output holds a single change chunk.
  if (deleted) {
    auto del = d.transaction();
    (void)del.splice_text(t, 0, deleted, "");
    del.commit();
  }
  // save_after({}) gives every change as change chunks, not a document chunk.
  return d.save_after({});
}

Bytes typed_and_deleted_in_one_change() {
  Document d(ActorId::from_string("self-editor"));  // an author of its own, like conflicts_on_one_key's
  auto tx = d.transaction();
  auto t = *tx.put_object(ObjId::root(), std::string("t"), ObjType::text);
  (void)tx.splice_text(t, 0, 0, "ab");
  (void)tx.splice_text(t, 0, 1, "");
  tx.commit();
  // save gives a document chunk, unlike typed_then_deleted's change chunks.
  return d.save();
}

std::vector<Row> hostile_rows() {
  const ChangeSpec put = ChangeSpec::put_a();
  // Most rows alter put_a in one column through with; rows that change header fields copy it
  // inside a lambda instead.
  std::vector<Row> rows = {
      {"plain_put", "the form the reference writes, as a baseline", put.chunk(), Verdict::accepted, nullptr},
      {"null_action", "a null where every operation needs its action",
       put.with(col::action, nulls(1)).chunk(), Verdict::refused, "unexpected null in column action"},
      {"missing_insert_column", "no insert column, although every operation needs its flag",
       put.with(col::insert, std::nullopt).chunk(), Verdict::refused, "unexpected null in column insert"},
      {"null_predecessor_count", "a null predecessor count",
       put.with(col::pred_num, nulls(1)).chunk(), Verdict::refused, "unexpected null in column pred:num"},
      {"missing_value_columns", "neither value column, although every operation has a value",
       put.with(col::val_meta, std::nullopt).with(col::val_raw, std::nullopt).chunk(), Verdict::refused,
       "unexpected null in column value"},
      {"padded_sequence_number", "the header's sequence number spelled in two bytes (0x81 0x00)",
       [&] { ChangeSpec c = put; c.seq = {0x81, 0x00}; return c.chunk(); }(), Verdict::refused, "shortest form"},
      {"padded_counter_value", "a counter value -48 spelled in two bytes, the reference's own fixture",
       fixture("counter_value_is_overlong"), Verdict::refused, "malformed operation columns"},
      {"counter_past_32_bits", "the first operation numbered 2^32, the reference's 64bit_obj_id_change fixture",
       fixture("64bit_obj_id_change"), Verdict::refused, "counter too large"},
      {"object_counter_past_32_bits", "a document naming an object by a counter past 32 bits (64bit_obj_id_doc)",
       fixture("64bit_obj_id_doc"), Verdict::refused, "counter too large"},
      {"mark_ends_before_it_starts", "a text whose mark ends before it starts (broken_zero_width_mark)",
       fixture("broken_zero_width_mark"), Verdict::refused, "invalid mark operation order"},
      {"compressed_column_in_change", "a change chunk with a DEFLATE'd action column, which only documents may have",
       put.with(col::action, std::nullopt).with(col::action | 8, detail::deflate_raw(literal({uleb(1)}))).chunk(),
       Verdict::refused, "compressed column"},
      {"start_op_past_32_bits", "one operation numbered 2^32",
       [&] { ChangeSpec c = put; c.start_op = uleb(std::uint64_t(1) << 32); return c.chunk(); }(), Verdict::refused,
       "counter too large"},
      {"no_operations_from_2_to_the_32_plus_1", "a change of no operations whose start op is 2^32 + 1",
       [] { ChangeSpec c; c.start_op = uleb((std::uint64_t(1) << 32) + 1); return c.chunk(); }(), Verdict::refused,
       "counter too large"},
      {"no_operations_from_2_to_the_32", "a change of no operations whose start op is 2^32",
       [] { ChangeSpec c; c.start_op = uleb(std::uint64_t(1) << 32); return c.chunk(); }(), Verdict::refused,
       "counter too large"},
      {"typed_and_deleted_in_one_change", "a document of one change that types \"ab\" and deletes the \"a\" again",
       typed_and_deleted_in_one_change(), Verdict::accepted, nullptr},
      // Valid but not in the form the reference writes: kept as they came, and saved as they came.
      {"delete_of_nothing", "a delete of root[\"a\"] that names no predecessor",
       put.with(col::action, literal({uleb(3)})).with(col::val_meta, literal({uleb(0)})).with(col::val_raw, std::nullopt).chunk(),
       Verdict::accepted, nullptr},
      {"delete_carrying_a_value", "root[\"a\"] = 1, then a delete of it that carries the integer 2",
       [] {
         // Two rows: a put of 1, then a delete (action 3) carrying the raw value 2. The delete has
         // one predecessor, actor index 0 at counter 1, which is the put.
         ChangeSpec c;
         c.cols = {{col::key_str, run(2, str("a"))}, {col::insert, uleb(2)}, {col::action, literal({uleb(1), uleb(3)})},
                   {col::val_meta, run(2, uleb(0x14))}, {col::val_raw, {1, 2}}, {col::pred_num, literal({uleb(0), uleb(1)})},
                   {col::pred_actor, literal({uleb(0)})}, {col::pred_ctr, literal({sleb(1)})}};
         return c.chunk();
       }(),
       Verdict::accepted, nullptr},
      {"padded_action_in_column", "the action 1 spelled 0x81 0x00 inside its column",
       put.with(col::action, Bytes{0x7f, 0x81, 0x00}).chunk(), Verdict::accepted, nullptr},
      {"run_of_one", "a run of length one where the reference writes a literal",
       put.with(col::action, run(1, uleb(1))).chunk(), Verdict::accepted, nullptr},
      {"object_column_of_nulls", "a column of nulls written out where the reference leaves it away",
       put.with(col::obj_actor, nulls(1)).chunk(), Verdict::accepted, nullptr},
      {"boolean_with_bytes", "a boolean value followed by a byte that means nothing",
       put.with(col::val_meta, literal({uleb(0x12)})).with(col::val_raw, Bytes{7}).chunk(), Verdict::accepted, nullptr},
      // Sizes: what the bytes hold, not how few of them there are.
      {"list_of_70000", "a 79-byte change holding a list of 70,000 values", list_of_nulls(70000), Verdict::accepted, nullptr},
      {"delete_1500", "1,500 characters deleted in one splice", typed_then_deleted(2000, 1500), Verdict::accepted, nullptr},
      {"delete_100000", "100,000 characters deleted in one splice", typed_then_deleted(100000, 100000), Verdict::accepted, nullptr},
      {"zero_padding", "a 16 KB compressed change whose contents inflate to 16 MB of zeros after its columns",
       [&] { ChangeSpec c = put; c.extra.assign(16 << 20, 0); return c.compressed(); }(), Verdict::accepted, nullptr},
  };
  // The last row's contents are 16 << 20 zero bytes, which deflate to a small compressed chunk.
  return rows;
}

std::vector<Row> over_limit_rows() {
  // These rows claim more operations than a load's limit allows. list_of_nulls(16000000) declares
  // 16,000,001 operations in a few dozen bytes, so the refusal must come from the count alone.
  return {
      {"claims_2_to_the_40_operations", "a change whose action column is one run of 2^40 operations",
       ChangeSpec::put_a().with(col::action, run(std::int64_t(1) << 40, uleb(1))).chunk(), Verdict::refused,
       "operations in one load"},
      {"claims_16_million_operations", "a 79-byte change inserting 16,000,000 values into a list", list_of_nulls(16000000),
       Verdict::refused, "operations in one load"},
  };
}

}  // namespace automerge::hostile_cases
