// The genesis change, versions in causal order, stamped commits.
#include <gtest/gtest.h>

#include "fixture.h"

namespace vorel {
namespace {

using testing::edit;
using testing::must;
using testing::new_doc;

// Two documents made under different actors start with the same single head, so the genesis change
// is fixed: time 0, no dependencies, and the genesis actor rather than the document's own actor.
TEST(Genesis, EveryPeerMakesTheSameChange) {
  auto a = new_doc("alice");
  auto b = new_doc("bob");
  EXPECT_EQ(a.heads(), b.heads());
  ASSERT_EQ(a.heads().size(), 1u);
  EXPECT_EQ(a.heads()[0], genesis_hash());
  EXPECT_EQ(a.actor(), automerge::ActorId::from_string("alice"));
  auto change = a.get_change_by_hash(genesis_hash());
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->time, 0);
  EXPECT_TRUE(change->deps.empty());
  EXPECT_EQ(change->actor, genesis_actor());

  // Documents created apart merge into one schema: blocks from both sides share the body.
  edit(a, [](DocMut& m) { must(m.splice_text(must(m.insert_block(std::nullopt, "paragraph")), 0, 0, "from a")); });
  edit(b, [](DocMut& m) { must(m.splice_text(must(m.insert_block(std::nullopt, "paragraph")), 0, 0, "from b")); });
  // The merge succeeds because both sides share that genesis change; comparing the texts as a set
  // leaves the order of the two concurrent blocks to the merge.
  ASSERT_TRUE(a.merge(b).has_value());
  auto body = testing::view(a).body;
  ASSERT_EQ(body.size(), 2u);
  std::set<std::string> texts{body[0].text, body[1].text};
  EXPECT_EQ(texts, (std::set<std::string>{"from a", "from b"}));
}

TEST(Genesis, InitializeOnlyAnEmptyDocument) {
  automerge::Document empty(automerge::ActorId::from_string("x"));
  ASSERT_TRUE(initialize(empty).has_value());
  EXPECT_EQ(empty.heads(), std::vector<automerge::ChangeHash>{genesis_hash()});
  EXPECT_TRUE(model::open(empty).has_value());
  // A second initialize on the now-initialized document returns an error instead of adding another
  // genesis.
  EXPECT_FALSE(initialize(empty).has_value());
}

TEST(History, VersionsListGenesisFirstWithStampsAndMessages) {
  auto doc = new_doc("alice");
  // The wall-clock readings taken before and after both commits bound the times stamped on them.
  auto before = history::wall_clock_ms();
  {
    auto ids = seeded_id_gen(doc);
    // The transaction is built by hand, not through edit, so that the commit can carry a message.
    auto tx = doc.transaction();
    auto mut = *DocMut::open(doc, tx, ids);
    must(mut.insert_block(std::nullopt, "paragraph"));
    ASSERT_TRUE(history::commit_stamped_with_message(tx, "agent edit").has_value());
  }
  // Switching the actor puts the next commit under bob; since each is its actor's first change,
  // both later versions have seq 1.
  doc.set_actor(automerge::ActorId::from_string("bob"));
  edit(doc, [](DocMut& m) { must(m.set_meta_str("k", "v")); });
  auto after = history::wall_clock_ms();
  // A transaction without edits records nothing.
  {
    auto tx = doc.transaction();
    EXPECT_FALSE(history::commit_stamped(tx).has_value());
  }

  // Versions come genesis first, then alice's and bob's commits; the empty transaction added none,
  // so there are three.
  auto versions = history::versions(doc);
  ASSERT_EQ(versions.size(), 3u);
  EXPECT_TRUE(history::is_schema_genesis(versions[0]));
  EXPECT_EQ(versions[0].time, 0);
  EXPECT_FALSE(versions[0].message.has_value());
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_FALSE(history::is_schema_genesis(versions[i]));
    EXPECT_GE(versions[i].time, before);
    EXPECT_LE(versions[i].time, after);
    EXPECT_EQ(versions[i].seq, 1u);
  }
  EXPECT_EQ(versions[1].actor, automerge::ActorId::from_string("alice"));
  EXPECT_EQ(versions[1].message, std::optional<std::string>("agent edit"));
  EXPECT_EQ(versions[2].actor, automerge::ActorId::from_string("bob"));
  EXPECT_FALSE(versions[2].message.has_value());
  // The last version is the document's only head.
  EXPECT_EQ(versions[2].hash, doc.heads()[0]);

  // Stamps and messages survive a save and load.
  auto loaded = automerge::Document::load(doc.save());
  ASSERT_TRUE(loaded.has_value());
  auto again = history::versions(*loaded);
  ASSERT_EQ(again.size(), 3u);
  EXPECT_TRUE(history::is_schema_genesis(again[0]));
  EXPECT_EQ(again[1].message, versions[1].message);
  EXPECT_EQ(again[1].time, versions[1].time);
  EXPECT_EQ(again[2].hash, versions[2].hash);
}

}  // namespace
}  // namespace vorel
