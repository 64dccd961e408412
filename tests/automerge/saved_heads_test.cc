// Reading a saved document's heads from its header, and judging by them (and by the hashes of
// change chunks) whether a document already holds the state, without loading it.
#include <gtest/gtest.h>

#include "automerge/document.h"
#include "automerge/saved_heads.h"
#include "automerge/transaction.h"

namespace automerge {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Commits one change that sets key on the root map to v. A failing ASSERT returns only from this
// helper, so the calling test goes on, marked failed.
void put(Document& doc, const std::string& key, std::int64_t v) {
  auto tx = doc.transaction();
  ASSERT_TRUE(tx.put(ObjId::root(), key, ScalarValue(v)));
  tx.commit();
}

// Joins two saves into one byte stream. a is taken by value, so the caller's copy is left as it
// was.
Bytes joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// base holds two changes (x, y) by actor aa. later is base forked to actor bb plus a change
// setting z, so base's state is an earlier state of later's history. other, by actor cc, shares no
// change with either.
struct Histories {
  Document base{ActorId::from_string("aa")};
  Document later{ActorId::from_string("bb")};
  Document other{ActorId::from_string("cc")};
  Histories() {
    put(base, "x", 1);
    put(base, "y", 2);
    // Forking carries base's history over, so later differs from base only by the change made
    // next.
    later = base.fork(ActorId::from_string("bb"));
    put(later, "z", 3);
    put(other, "x", 9);
  }
};

TEST(SavedHeads, AreReadFromOneDocumentChunkAndFromNothingElse) {
  const Histories h;
  Bytes corrupt = h.base.save();
  corrupt.back() ^= 0x01;  // the checksum no longer matches
  Bytes cut = h.base.save();
  // Dropping the last three bytes leaves a chunk whose declared length runs past the data.
  cut.resize(cut.size() - 3);
  struct Case {
    const char* what;
    Bytes bytes;
    bool readable;
    std::optional<std::vector<ChangeHash>> heads;
  };
  // An empty document's save names no heads, yet it is still a document chunk, so it reads as an
  // empty list rather than as nothing.
  const std::vector<Case> cases = {
      {"a saved document", h.base.save(), true, h.base.heads()},
      {"a later document", h.later.save(), true, h.later.heads()},
      {"an empty document", Document(ActorId::from_string("ee")).save(), true, std::vector<ChangeHash>{}},
      {"change chunks", h.base.save_after({}), true, std::nullopt},
      {"a document chunk followed by a change", joined(h.base.save(), h.later.save_after(h.base.heads())), true,
       std::nullopt},
      {"a checksum that does not match", corrupt, false, std::nullopt},
      {"a document cut short", cut, false, std::nullopt},
      {"not a chunk", Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}, false, std::nullopt},
      {"no bytes", Bytes{}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    // The outer optional is empty when the bytes are not readable chunks. The inner one is empty
    // when they are readable but are not exactly one document chunk, the only form whose header
    // names heads.
    auto heads = saved_heads(c.bytes);
    ASSERT_EQ(heads.has_value(), c.readable) << c.what;
    if (!heads) continue;
    ASSERT_EQ(heads->has_value(), c.heads.has_value()) << c.what;
    if (!c.heads) continue;
    // Sorting makes the check independent of the order heads come out of the header. The expected
    // lists from heads() are compared as they are.
    auto sorted = **heads;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, *c.heads) << c.what;
  }
}

TEST(SavedHeads, ADocumentHoldsAStateExactlyWhenItHoldsEveryHeadItNames) {
  const Histories h;
  Bytes corrupt = h.base.save();
  corrupt.back() ^= 0x01;
  struct Case {
    const char* what;
    const Document* holder;
    Bytes bytes;
    bool held;
  };
  const std::vector<Case> cases = {
      {"its own state", &h.base, h.base.save(), true},
      {"an earlier state of its history", &h.later, h.base.save(), true},
      {"a later state", &h.base, h.later.save(), false},
      {"an unrelated document", &h.base, h.other.save(), false},
      {"an empty document (names no heads)", &h.base, Document(ActorId::from_string("ee")).save(), false},
      // Only a load can tell what these hold or what is wrong with them.
      {"its state as change chunks", &h.base, h.base.save_after({}), false},
      {"its state with a checksum that does not match", &h.base, corrupt, false},
  };
  // Only a single readable document chunk is judged. The result is true only when it names at
  // least one head and the holder has each one, as later holds base's heads. Change chunks and bad
  // checksums give false.
  for (const auto& c : cases) EXPECT_EQ(holds_saved_state(*c.holder, c.bytes), c.held) << c.what;
}

TEST(SavedHeads, EveryChunkOfAStateIsJudgedHeldByItsHashOrItsHeads) {
  const Histories h;
  // Saving after no heads writes every change of base as change chunks.
  const Bytes changes = h.base.save_after({});
  Bytes bad_checksum = changes;
  bad_checksum[5] ^= 0x01;  // the first chunk's checksum; its contents are a held change's
  // Only the change setting z, the one that later has beyond base.
  const Bytes new_change = h.later.save_after(h.base.heads());
  struct Case {
    const char* what;
    const Document* holder;
    Bytes bytes;
    bool held;
  };
  const std::vector<Case> cases = {
      {"its state as change chunks", &h.base, changes, true},
      {"its own document", &h.base, h.base.save(), true},
      {"its document and its changes again", &h.base, joined(h.base.save(), changes), true},
      {"an earlier state's changes", &h.later, changes, true},
      {"its changes and a new one", &h.base, joined(changes, new_change), false},
      {"its document and a new change", &h.base, joined(h.base.save(), new_change), false},
      {"a later document", &h.base, h.later.save(), false},
      {"an unrelated document's changes", &h.base, h.other.save_after({}), false},
      {"a held change whose checksum does not match", &h.base, bad_checksum, false},
      {"an empty document (names no heads)", &h.base, Document(ActorId::from_string("ee")).save(), false},
      {"not a chunk", &h.base, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}, false},
      {"no bytes", &h.base, Bytes{}, false},
  };
  // Each chunk must be held: a change chunk by its hash, a document chunk by its heads. One unheld
  // or unreadable chunk, or an empty stream, makes the result false.
  for (const auto& c : cases) EXPECT_EQ(holds_every_chunk(*c.holder, c.bytes), c.held) << c.what;
}

// A state sent again in any form goes in through load_incremental, which passes over the chunks
// the document holds: what is new still applies, and a chunk that only looks held is still read
// (and refused, writing nothing).
TEST(SavedHeads, AnIncrementalLoadAddsExactlyWhatTheStateHoldsBeyondTheDocument) {
  const Histories h;
  Bytes changes = h.base.save_after({});
  Bytes bad_checksum = changes;
  bad_checksum[5] ^= 0x01;  // the first chunk's checksum; its contents are a held change's
  const Bytes new_change = h.later.save_after(h.base.heads());
  struct Case {
    const char* what;
    Bytes bytes;
    bool accepted;
    std::size_t ops;           // operations applied
    const Document* expected;  // whose heads the document has afterwards
  };
  const std::vector<Case> cases = {
      {"its own changes", changes, true, 0, &h.base},
      {"its own document", h.base.save(), true, 0, &h.base},
      {"its own document and a new change", joined(h.base.save(), new_change), true, 1, &h.later},
      {"its own changes and a new change", joined(changes, new_change), true, 1, &h.later},
      {"a later document", h.later.save(), true, 1, &h.later},
      {"a held change whose checksum does not match", bad_checksum, false, 0, &h.base},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh load of base, so no case sees another's edits.
    auto doc = Document::load(h.base.save());
    ASSERT_TRUE(doc) << c.what;
    // Kept to check that a refused stream, or a wholly held one, leaves the saved bytes unchanged.
    const Bytes before = doc->save();
    auto applied = doc->load_incremental(c.bytes);
    ASSERT_EQ(applied.has_value(), c.accepted) << c.what;
    if (applied) {
      // Skipped held chunks add no operations, so only the z change counts, giving 1.
      EXPECT_EQ(*applied, c.ops) << c.what;
    }
    EXPECT_EQ(doc->heads(), c.expected->heads()) << c.what;
    // When nothing new is expected, the document must save byte for byte as before, including
    // after the refused bad checksum.
    if (c.expected == &h.base) {
      EXPECT_EQ(doc->save(), before) << c.what;
    }
    // z exists only in later's extra change, so it is present exactly when the expected state is
    // later's.
    EXPECT_EQ(doc->get(ObjId::root(), std::string("z"))->has_value(), c.expected == &h.later) << c.what;
  }
}

}  // namespace
}  // namespace automerge
