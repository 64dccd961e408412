// Which replica what the room sends reaches: the own rich-text document, peer replicas of the other
// applications, and the answers to document requests.
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "adapters/app_adapter.h"
#include "adapters/replicas.h"
#include "automerge/transaction.h"
#include "vesk/log.h"
#include "vorel/blobstore.h"
#include "fixture.h"
#include "vorel/doc_mut.h"
#include "vorel/ids.h"
#include "vorel/model.h"
#include "vorel/schema.h"

namespace vesk_agent::adapters {
namespace {

using automerge::ActorId;
using automerge::Document;
using automerge::ObjId;
using Bytes = std::vector<std::uint8_t>;

// The agent's name. The own replica's actor is this name as-is, and each peer replica's actor is
// the name, '#', then the adapter's short name. DocumentSwitch also shows it is the word an
// instruction uses to address the agent.
const std::string kName = "Claude";

// A rich-text document written by `actor` holding one body paragraph per text.
Document rich_text(const std::string& actor, const std::vector<std::string>& paragraphs) {
  // EXPECT_TRUE rather than ASSERT_TRUE, because gtest's fatal assertions only compile in
  // functions that return void.
  auto created = vorel::create(ActorId::from_string(actor));
  EXPECT_TRUE(created);
  Document doc = std::move(*created);
  for (const auto& text : paragraphs) vorel::testing::append_paragraph(doc, text);
  return doc;
}

// A document the chat adapter claims, as the table test shows. It is written by `actor` in one
// committed change.
Document chat_document(const std::string& actor) {
  Document doc(ActorId::from_string(actor));
  auto tx = doc.transaction();
  EXPECT_TRUE(tx.put(ObjId::root(), "seeded", automerge::ScalarValue(true)));
  EXPECT_TRUE(tx.put_object(ObjId::root(), "messages", automerge::ObjType::list));
  tx.commit();
  return doc;
}

// A document the photos adapter claims by its "photos_edits" map. The end of the table test shows
// that a plain root "edits" key is claimed as photos too.
Document photos_document(const std::string& actor) {
  Document doc(ActorId::from_string(actor));
  auto tx = doc.transaction();
  EXPECT_TRUE(tx.put_object(ObjId::root(), "photos_edits", automerge::ObjType::map));
  tx.commit();
  return doc;
}

// One transaction and one committed change per call. Applied to a fork, this puts the fork exactly
// one change ahead, which the merge and change tests depend on.
void put(Document& doc, const std::string& key, const std::string& value) {
  auto tx = doc.transaction();
  EXPECT_TRUE(tx.put(ObjId::root(), key, automerge::ScalarValue(value)));
  tx.commit();
}

// Fixture for tests that read the log. It sends debug-level logging into log_, and replicas_
// starts out holding neither an own replica nor any peer.
class ReplicasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The level is debug so that the DEBUG line for an ignored state is captured along with the
    // INFO and WARN lines.
    vesk::log::install(*vesk::log::LevelFilter::parse("debug"), std::make_shared<spdlog::sinks::ostream_sink_mt>(log_));
  }
  // The sink writes into this fixture's stream: the next test must not log into it once it is gone.
  void TearDown() override { vesk::log::install(); }
  // Everything logged since SetUp. Checks search it for a message prefix and leave out the bytes=
  // value, which varies.
  std::string log() const { return log_.str(); }

  // Declared before replicas_, so it is constructed first and destroyed last.
  std::ostringstream log_;
  Replicas replicas_{kName};
};

// Each case loads its bytes and asks claim() for an adapter. If the bytes fail to load, the case
// counts as claimed by nobody and claim() is never called.
TEST(AppAdapterTable, ClaimsInTableOrderWithTheWordProcessorLast) {
  struct Case {
    const char* what;
    Bytes state;
    const char* claimed_by;  // nullptr: nobody
  };
  // A chat document that also gets a root "edits" key, which the photos adapter also accepts.
  Document both = chat_document("a");
  put(both, "edits", "crop");  // chat and photos both claim it: chat comes first in the table
  // A bare Document with no keys loads but is claimed by nobody. Bytes{1, 2, 3} does not load at
  // all.
  const std::vector<Case> cases = {
      {"rich text", rich_text("w", {"Hello"}).save(), "word-processor"},
      {"chat", chat_document("c").save(), "chat"},
      {"photos by edit map", photos_document("p").save(), "photos"},
      {"chat and photos", both.save(), "chat"},
      {"plain automerge", Document(ActorId::from_string("x")).save(), nullptr},
      {"not a document", Bytes{1, 2, 3}, nullptr},
  };
  for (const auto& c : cases) {
    auto document = Document::load(c.state);
    // Document::load gives an empty result on bad bytes, so the ternary keeps claim() from being
    // called without a document.
    const AppAdapter* adapter = document ? claim(*document) : nullptr;
    if (c.claimed_by == nullptr) {
      EXPECT_EQ(adapter, nullptr) << c.what;
    } else {
      // ASSERT here so that reading short_name below never goes through a null adapter.
      ASSERT_NE(adapter, nullptr) << c.what;
      EXPECT_EQ(adapter->short_name, c.claimed_by) << c.what;
    }
  }
  // Only a root "edits" key, with no "photos_edits" map: photos still claims it.
  Document photos_plain(ActorId::from_string("p"));
  put(photos_plain, "edits", "{}");
  ASSERT_NE(claim(photos_plain), nullptr);
  EXPECT_EQ(claim(photos_plain)->short_name, "photos");
}

// Builds one action registry per table row over the same rich-text document. Only the
// word-processor row gets the word-processor decoder and a content offer.
TEST(AppAdapterTable, EachRowRegistersItsOwnDecoderAndOnlyTheWordProcessorOffersContent) {
  Document doc = rich_text("w", {"Hello"});
  const auto& table = adapter_table();
  // The rows are 0 word processor, 1 chat and 2 photos. The indices used below rely on this order.
  ASSERT_EQ(table.size(), 3u);
  // With an empty scope, the word-processor registry exposes exactly one resource: the document
  // itself.
  auto word = action_registry(table[0], {}, doc);
  EXPECT_TRUE(word.has_decoder("word-processor.action"));
  ASSERT_EQ(word.resources().size(), 1u);
  EXPECT_EQ(word.resources()[0].id, "word-processor.document");
  const std::pair<std::size_t, const char*> rows[] = {{1u, "chat.action"}, {2u, "photos.action"}};
  for (const auto& [row, kind] : rows) {
    auto registry = action_registry(table[row], {}, doc);
    EXPECT_TRUE(registry.has_decoder(kind)) << table[row].short_name;
    EXPECT_FALSE(registry.has_decoder("word-processor.action")) << table[row].short_name;
    // Chat and photos offer no content, even on a document that holds rich text.
    EXPECT_FALSE(table[row].content({}, doc)) << table[row].short_name;
  }
  // A document without workspaces gives the chat catalogue nothing but its (empty) people.
  auto chat = action_registry(table[1], {}, doc);
  // The chat registry still exposes its people resource, with no children.
  ASSERT_EQ(chat.resources().size(), 1u);
  EXPECT_EQ(chat.resources()[0].id, "chat.people");
  EXPECT_TRUE(chat.resources()[0].children.empty());
}

TEST(AppAdapterTable, TheWordProcessorOffersTheImageUnderTheCaretAsContent) {
  Document doc = rich_text("w", {"Caption"});
  // These bytes are only stored as a blob and hashed. The expected content id below is computed
  // from the same bytes.
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0};
  std::string image;
  {
    // The id generator is seeded from the document, and DocMut edits through the open transaction.
    // Nothing is committed until tx.commit() at the end of the block.
    auto ids = vorel::seeded_id_gen(doc);
    auto tx = doc.transaction();
    auto mut = vorel::DocMut::open(doc, tx, ids);
    ASSERT_TRUE(mut);
    auto blob = mut->put_blob(png);
    ASSERT_TRUE(blob);
    // With no anchor given, the image lands as the first body block, ahead of the "Caption"
    // paragraph. The caret default below relies on this.
    auto id = mut->insert_block(std::nullopt, "image");
    ASSERT_TRUE(id);
    ASSERT_TRUE(mut->set_attr(*id, "blob", vorel::AttrValue(*blob)));
    // Kept so that a later scope can name the image as its target block.
    image = *id;
    tx.commit();
  }
  const auto& word = adapter_table()[0];
  // With no caret given the caret is the first body block: here the image.
  auto content = word.content({}, doc);
  ASSERT_TRUE(content);
  // The content id is "vesk.content:" followed by the blob store's hash of the raw bytes.
  EXPECT_EQ(*content, "vesk.content:" + vorel::blobstore::hash_bytes(png));
  // The body in order: [0] is the image, [1] is the "Caption" paragraph.
  auto paragraph = vorel::model::blocks_in_order(*vorel::model::open(doc));
  ASSERT_TRUE(paragraph);
  ASSERT_EQ(paragraph->size(), 2u);
  CatalogueScope on_text;
  // With the caret on the paragraph and no target blocks, the caret block holds no image, so
  // nothing is offered.
  on_text.caret_block = (*paragraph)[1];
  EXPECT_FALSE(word.content(on_text, doc));

  // An instruction below the image points at it: the caret stands in the instruction, the image is
  // the block its commands act on.
  CatalogueScope below_image = on_text;
  // Target blocks take precedence over the caret: the image named here is offered even though the
  // caret sits on text.
  below_image.target_blocks = std::vector<std::string>{image};
  content = word.content(below_image, doc);
  ASSERT_TRUE(content);
  EXPECT_EQ(*content, "vesk.content:" + vorel::blobstore::hash_bytes(png));
  CatalogueScope nothing_above = on_text;
  // An empty list, unlike an absent one, names no block at all, so no content is offered.
  nothing_above.target_blocks = std::vector<std::string>{};
  EXPECT_FALSE(word.content(nothing_above, doc));
}

TEST(ReplicaActors, OwnAndPeerActorsAreTheNameAndTheShortName) {
  // load_own re-actors the document. Whatever actor wrote it ("w" here), the replica and its
  // document now write as kName.
  auto own = Replica::load_own(rich_text("w", {"x"}), kName);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->actor(), ActorId::from_string("Claude"));
  EXPECT_EQ(own->document().actor(), ActorId::from_string("Claude"));
  // kName (six characters), '#' and "photos" (six characters) make the 6 + 1 + 6 = 13 bytes
  // checked below.
  const auto photos = peer_actor(kName, "photos");
  EXPECT_EQ(photos.bytes().size(), 13u);
  EXPECT_EQ(photos, ActorId::from_string("Claude#photos"));

  // load_own accepts any claimed document, not only rich text.
  auto refused = Replica::load_own(chat_document("c"), kName);
  ASSERT_TRUE(refused);  // chat claims it
  Document plain(ActorId::from_string("x"));
  // On refusal, load_own must leave the moved-in document untouched. The actor check below reads
  // it afterwards.
  auto unclaimed = Replica::load_own(std::move(plain), kName);
  ASSERT_FALSE(unclaimed);
  EXPECT_EQ(unclaimed.error().display_chain(), "no app the agent speaks to claims this document");
  EXPECT_EQ(plain.actor(), ActorId::from_string("x"));  // a refused document is left with the caller
}

TEST_F(ReplicasTest, AChatDocumentFirstBecomesAPeerAndTheAgentKeepsWaiting) {
  // With no own replica yet, a claimed non-rich-text state becomes a peer keyed by the adapter's
  // short name, and own() stays null.
  EXPECT_EQ(replicas_.receive_full_state(chat_document("c").save()).outcome, StateOutcome::PeerLoaded);
  EXPECT_EQ(replicas_.own(), nullptr);
  ASSERT_EQ(replicas_.peers().count("chat"), 1u);
  // Peer actors follow the "<name>#<short name>" form.
  EXPECT_EQ(replicas_.peers().at("chat").actor(), ActorId::from_string("Claude#chat"));
  EXPECT_NE(log().find("INFO vesk_agent::session: a second application's document joined the room app=\"chat\" bytes="),
            std::string::npos)
      << log();

  // An unclaimed state is Ignored and logged only at DEBUG, which is why SetUp uses that level.
  EXPECT_EQ(replicas_.receive_full_state(Document(ActorId::from_string("x")).save()).outcome, StateOutcome::Ignored);
  EXPECT_NE(log().find("DEBUG vesk_agent::session: ignored a peer's state: no app here claims it bytes="),
            std::string::npos)
      << log();

  // The first rich-text state still becomes the own replica; a peer that arrived earlier does not
  // take its place.
  EXPECT_EQ(replicas_.receive_full_state(rich_text("w", {"Hello"}).save()).outcome, StateOutcome::Loaded);
  ASSERT_NE(replicas_.own(), nullptr);
  EXPECT_NE(log().find("INFO vesk_agent::session: received the document bytes="), std::string::npos) << log();
}

// The documents the ingest tables are built from. "addressed" and "writer" share their actor and
// genesis but not their first change, so neither merges into the other.
struct Sources {
  // The own document of most cases, as the Held::Own setup.
  Document writer = rich_text("writer", {"Notes"});
  // Same actor "writer" as writer, but created separately and addressed to the agent.
  Document addressed = rich_text("writer", {"Claude: summarise"});
  Document chat = chat_document("c");
  // A fork with a new actor. The constructor adds a "title" change, so its heads are one change
  // past writer's.
  Document writer_later = writer.fork(ActorId::from_string("w2"));
  Document chat_later = chat.fork(ActorId::from_string("c2"));
  // Uses chat's actor "c" but starts from a different first change, so it cannot merge into chat.
  Document chat_rival{ActorId::from_string("c")};
  Sources() {
    put(writer_later, "title", "Two");
    put(chat_later, "topic", "launch");
    // The chat's actor with another first change: its change number 1 stands for two changes.
    auto tx = chat_rival.transaction();
    EXPECT_TRUE(tx.put(ObjId::root(), "seeded", automerge::ScalarValue(true)));
    EXPECT_TRUE(tx.put(ObjId::root(), "topic", automerge::ScalarValue("other")));
    tx.commit();
  }
};

// What the replicas hold when the payload arrives.
enum class Held { Nothing, Own, OwnAddressed, OwnAndChat };

// Builds a fresh Replicas for each case by feeding full states in order: the own document first,
// then chat as a peer. Every step must report a changing outcome, or the case would start from the
// wrong holding.
Replicas holding(Held held, const Sources& src) {
  Replicas replicas{kName};
  // changed() is true for outcomes that moved some replica.
  auto take = [&](const Document& doc) { EXPECT_TRUE(changed(replicas.receive_full_state(doc.save()).outcome)); };
  if (held == Held::Own || held == Held::OwnAndChat) take(src.writer);
  if (held == Held::OwnAddressed) take(src.addressed);
  if (held == Held::OwnAndChat) take(src.chat);
  return replicas;
}

// Every replica's heads, by where it is held ("own" or the peer's short name).
std::map<std::string, std::vector<automerge::ChangeHash>> all_heads(const Replicas& replicas) {
  // Keys are "own" and each peer's short name. Comparing two such maps covers every replica at
  // once, including one added or lost.
  std::map<std::string, std::vector<automerge::ChangeHash>> heads;
  if (replicas.own() != nullptr) heads["own"] = replicas.own()->document().heads();
  for (const auto& [name, replica] : replicas.peers()) heads[name] = replica.document().heads();
  return heads;
}

Bytes truncated(Bytes bytes) {
  // Keeps the first half. The cases expect a save cut this way to be reported as unreadable.
  bytes.resize(bytes.size() / 2);
  return bytes;
}

// The writer's whole state, then the change that makes it the later state, as one payload.
Bytes followed_by_later_change(const Sources& src) {
  // The full save of writer, followed by save_after(writer's heads): only the changes writer_later
  // has beyond writer. The document part brings nothing new, but the tail does.
  Bytes bytes = src.writer.save();
  const auto heads = src.writer.heads();
  const Bytes later = src.writer_later.save_after(heads);
  bytes.insert(bytes.end(), later.begin(), later.end());
  return bytes;
}

TEST(ReplicasIngest, AFullStateLandsWhereItBelongsOrLeavesEveryReplicaAsItWas) {
  const Sources src;
  // Bytes that fail to load. The cases expect them to be reported as unreadable.
  const Bytes garbage = {0x85, 0x6f, 0x4a, 0x83, 1, 2, 3};
  struct Case {
    const char* what;
    Held held;
    Bytes payload;
    StateOutcome outcome;
    bool unreadable;
    const char* lands;  // the replica that now has the payload's heads; nullptr: nothing changed
  };
  // Replaced happens only when the incoming rich text is addressed to the agent and the held one
  // is not; in the reverse case the state becomes a "word-processor" peer. chat_rival cannot merge
  // into chat, so the outcome is Unchanged and nothing moves. Empty bytes are Ignored but not
  // reported as unreadable.
  const std::vector<Case> cases = {
      {"first rich text", Held::Nothing, src.writer.save(), StateOutcome::Loaded, false, "own"},
      {"chat before any rich text", Held::Nothing, src.chat.save(), StateOutcome::PeerLoaded, false, "chat"},
      {"a document nobody claims", Held::Nothing, Document(ActorId::from_string("x")).save(), StateOutcome::Ignored,
       false, nullptr},
      {"no bytes at all", Held::Nothing, Bytes{}, StateOutcome::Ignored, false, nullptr},
      {"garbage, nothing held", Held::Nothing, garbage, StateOutcome::Ignored, true, nullptr},
      {"a later state of the own document", Held::Own, src.writer_later.save(), StateOutcome::Merged, false, "own"},
      {"the same state again", Held::Own, src.writer.save(), StateOutcome::AlreadyHeld, false, nullptr},
      {"the chat's state again", Held::OwnAndChat, src.chat.save(), StateOutcome::AlreadyHeld, false, nullptr},
      // The document chunk names only held heads, but the change after it is news: read in full.
      {"the same state followed by a later change", Held::Own, followed_by_later_change(src), StateOutcome::Merged,
       false, "own"},
      {"the same state cut short", Held::Own, truncated(src.writer.save()), StateOutcome::Ignored, true, nullptr},
      {"another document addressed to the agent", Held::Own, src.addressed.save(), StateOutcome::Replaced, false,
       "own"},
      {"another document while the own one is addressed", Held::OwnAddressed, src.writer.save(),
       StateOutcome::PeerLoaded, false, "word-processor"},
      {"chat beside the own document", Held::Own, src.chat.save(), StateOutcome::PeerLoaded, false, "chat"},
      {"a later chat state", Held::OwnAndChat, src.chat_later.save(), StateOutcome::PeerMerged, false, "chat"},
      {"a chat state that does not merge", Held::OwnAndChat, src.chat_rival.save(), StateOutcome::Unchanged, false,
       nullptr},
      {"garbage", Held::OwnAndChat, garbage, StateOutcome::Ignored, true, nullptr},
      {"a state cut short", Held::OwnAndChat, truncated(src.writer_later.save()), StateOutcome::Ignored, true,
       nullptr},
      {"unclaimed beside both", Held::OwnAndChat, Document(ActorId::from_string("x")).save(), StateOutcome::Ignored,
       false, nullptr},
  };
  for (const auto& c : cases) {
    Replicas replicas = holding(c.held, src);
    // Heads of every replica before the payload, to show afterwards which one moved.
    const auto before = all_heads(replicas);
    auto received = replicas.receive_full_state(c.payload);
    EXPECT_EQ(received.outcome, c.outcome) << c.what;
    // unreadable carries a reason only when the bytes failed to load.
    EXPECT_EQ(received.unreadable.has_value(), c.unreadable) << c.what;
    // The outcome's changed() must agree with whether some replica's heads moved.
    EXPECT_EQ(changed(received.outcome), c.lands != nullptr) << c.what;
    auto after = all_heads(replicas);
    if (c.lands == nullptr) {
      EXPECT_EQ(after, before) << c.what;
      continue;
    }
    ASSERT_EQ(after.count(c.lands), 1u) << c.what;
    // The landing replica now has exactly the payload's heads. Every landing payload loads, so the
    // dereference holds.
    EXPECT_EQ(after.at(c.lands), Document::load(c.payload)->heads()) << c.what;
    after.erase(c.lands);
    // Every other replica keeps its heads: a single payload never moves two replicas.
    for (const auto& [where, heads] : after) EXPECT_EQ(heads, before.at(where)) << c.what << ": " << where;
  }
}

TEST(ReplicasIngest, ChangesReachTheReplicaTheyBelongToOrNone) {
  const Sources src;
  // The own document's next change, made by another actor on a fork of writer.
  Document own_next = src.writer.fork(ActorId::from_string("w2"));
  put(own_next, "title", "Brief");
  Document chat_next = src.chat.fork(ActorId::from_string("c2"));
  put(chat_next, "topic", "launch");
  Document stranger = rich_text("s", {"Elsewhere"});
  // The base heads are taken before the title change, so save_after yields only that change, whose
  // dependency no replica holds.
  const auto stranger_base = stranger.heads();
  put(stranger, "title", "Other");
  // Only the change after writer's heads. It applies to the own replica, but not when nothing is
  // held.
  const Bytes own_change = own_next.save_after(src.writer.heads());
  struct Case {
    const char* what;
    Held held;
    Bytes payload;
    ChangesOutcome outcome;
    bool unreadable;
    const char* lands;  // the replica whose heads moved; nullptr: none
    // The document whose heads the landing replica must match afterwards.
    const Document* now_like;
  };
  // save_after({}) gives all of writer's changes; they are already held, so the result is
  // Unchanged. Empty bytes are Unchanged here, where a full state would be Ignored. Only bytes
  // that fail to parse are Ignored and unreadable.
  const std::vector<Case> cases = {
      {"the own document's next change", Held::OwnAndChat, own_change, ChangesOutcome::AppliedToOwn, false, "own",
       &own_next},
      {"chat's next change", Held::OwnAndChat, chat_next.save_after(src.chat.heads()), ChangesOutcome::AppliedToPeer,
       false, "chat", &chat_next},
      {"changes already held", Held::Own, src.writer.save_after({}), ChangesOutcome::Unchanged, false, nullptr,
       nullptr},
      {"changes of a document nobody holds", Held::OwnAndChat, stranger.save_after(stranger_base),
       ChangesOutcome::Unchanged, false, nullptr, nullptr},
      {"a change before any document", Held::Nothing, own_change, ChangesOutcome::Unchanged, false, nullptr, nullptr},
      {"no bytes at all", Held::OwnAndChat, Bytes{}, ChangesOutcome::Unchanged, false, nullptr, nullptr},
      {"garbage", Held::OwnAndChat, Bytes{0x85, 0x6f, 0x4a, 0x83, 9, 9}, ChangesOutcome::Ignored, true, nullptr,
       nullptr},
      {"a change cut short", Held::OwnAndChat, truncated(own_change), ChangesOutcome::Ignored, true, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    Replicas replicas = holding(c.held, src);
    const auto before = all_heads(replicas);
    // Applies the changes to whichever replica holds their dependencies, or to none.
    auto received = replicas.receive_changes(c.payload);
    EXPECT_EQ(received.outcome, c.outcome) << c.what;
    EXPECT_EQ(received.unreadable.has_value(), c.unreadable) << c.what;
    auto after = all_heads(replicas);
    if (c.lands == nullptr) {
      EXPECT_EQ(after, before) << c.what;
      continue;
    }
    // at() rather than count(): a missing key throws, and gtest reports that as a failure.
    EXPECT_EQ(after.at(c.lands), c.now_like->heads()) << c.what;
    after.erase(c.lands);
    for (const auto& [where, heads] : after) EXPECT_EQ(heads, before.at(where)) << c.what << ": " << where;
  }
}

TEST(ReplicasIngest, AnsweringARequestLeavesUnsentEditsUnsent) {
  Replicas replicas{kName};
  Document writer = rich_text("writer", {"Notes"});
  ASSERT_EQ(replicas.receive_full_state(writer.save()).outcome, StateOutcome::Loaded);
  // An edit made on the own replica after it was loaded. It has not yet been sent to the room.
  put(replicas.own()->document(), "title", "Drafted here");

  // A route with the own app and no record. It matches the own record, which is also nullopt here.
  const vesk_ui::Route own_route{"so.vesk.word-processor", std::nullopt, *vesk::Uuid::parse(
                                                                            "6f1c1f2e-2b9a-4c1e-9a59-0d3e2f1a7b10")};
  // The arguments are the requested route, the agent's own app, and its own record.
  auto answer = replicas.answer_request(own_route, own_route.app, std::nullopt);
  ASSERT_TRUE(answer);
  // The answer is the replica's full state, including the unsent edit.
  EXPECT_EQ(Document::load(answer->state)->heads(), replicas.own()->document().heads());

  // The edit is still to be sent to the room, and it is the only thing to send.
  auto unsent = replicas.own()->save_incremental();
  ASSERT_FALSE(unsent.empty());
  // Loading the unsent bytes into the original writer brings it to the replica's heads: the edit
  // was all it lacked.
  ASSERT_TRUE(writer.load_incremental(unsent));
  EXPECT_EQ(writer.heads(), replicas.own()->document().heads());
  // save_incremental moves the baseline, so a second call right after returns nothing.
  EXPECT_TRUE(replicas.own()->save_incremental().empty());
}

TEST(ReplicaView, MaterializesRichTextAndNamesWhyOtherDocumentsDoNot) {
  auto own = Replica::load_own(rich_text("w", {"Claude: make a table", "Rows"}), kName);
  ASSERT_TRUE(own);
  // Rich text materializes into a view with one body entry per paragraph, in document order.
  auto view = own->materialize();
  ASSERT_TRUE(view);
  ASSERT_EQ(view->body.size(), 2u);
  EXPECT_EQ(view->body[0].kind, "paragraph");
  EXPECT_EQ(view->body[0].text, "Claude: make a table");

  // A chat peer loaded directly with the chat row of the table.
  auto chat = Replica::load_peer(chat_document("c"), kName, adapter_table()[1]);
  auto refused = chat.materialize();
  ASSERT_FALSE(refused);
  // rfind(prefix, 0) == 0 is a starts-with check; the rest of the message varies.
  EXPECT_EQ(refused.error().display_chain().rfind("the document has no vorel schema: ", 0), 0u)
      << refused.error().display_chain();
}

TEST_F(ReplicasTest, ASecondFullStateOfTheSameDocumentMerges) {
  Document doc = rich_text("w", {"One"});
  ASSERT_EQ(replicas_.receive_full_state(doc.save()).outcome, StateOutcome::Loaded);
  // A fork of the held state with one more change, so the second full state descends from the
  // first.
  Document later = doc.fork(ActorId::from_string("w2"));
  put(later, "title", "Two");
  EXPECT_EQ(replicas_.receive_full_state(later.save()).outcome, StateOutcome::Merged);
  // The own replica now has the later state's heads.
  EXPECT_EQ(replicas_.own()->document().heads(), later.heads());
  // Merging moved the baseline: nothing of the room's is sent back as the agent's own.
  EXPECT_TRUE(replicas_.own()->save_incremental().empty());
}

// Two documents written by the same actor from the same genesis cannot merge: the same change
// number would stand for two different changes.
struct SwitchCase {
  const char* what;
  std::vector<std::string> held;
  std::vector<std::string> incoming;
  // Body texts of the own replica after the second state.
  std::vector<std::string> kept;
  // Whether the second state replaced the own document.
  bool switched;
};

// Adds log capture and replicas_ to each parameter case.
class DocumentSwitch : public ReplicasTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(DocumentSwitch, TheAgentStaysWithTheDocumentAddressedToIt) {
  const auto& c = GetParam();
  // Both states come from separate vorel::create calls by "writer", so they never merge.
  ASSERT_EQ(replicas_.receive_full_state(rich_text("writer", c.held).save()).outcome, StateOutcome::Loaded);
  // Either the own document is replaced or the state becomes the word processor's peer replica.
  EXPECT_EQ(replicas_.receive_full_state(rich_text("writer", c.incoming).save()).outcome,
            c.switched ? StateOutcome::Replaced : StateOutcome::PeerLoaded);
  EXPECT_EQ(vorel::testing::body_texts(replicas_.own()->document()), c.kept);
  // A switch is logged; any other outcome leaves no such line.
  EXPECT_EQ(log().find("took a different document: this is the one addressed to Claude") != std::string::npos,
            c.switched)
      << log();
  if (c.switched) {
    // A replacing document is re-actored to the agent's name, the same as load_own does.
    EXPECT_EQ(replicas_.own()->document().actor(), ActorId::from_string("Claude"));
  }
  // A state that is not taken goes down the peer path, where the word processor claims it.
  EXPECT_EQ(replicas_.peers().count("word-processor"), c.switched ? 0u : 1u);
}

// Addressing ignores case and extra spaces after the colon: "claude:  translate" counts as
// addressed. When both documents are addressed, the held one is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentSwitch,
    ::testing::Values(SwitchCase{"both addressed", {"Claude: summarise"}, {"Claude: translate"}, {"Claude: summarise"},
                                 false},
                      SwitchCase{"only the held one", {"Claude: summarise"}, {"Notes"}, {"Claude: summarise"}, false},
                      SwitchCase{"only the new one", {"Notes"}, {"claude:  translate"}, {"claude:  translate"}, true},
                      SwitchCase{"neither", {"Notes"}, {"Minutes"}, {"Notes"}, false}));

TEST_F(ReplicasTest, IncrementalChangesReachTheReplicaThatHasTheirDependencies) {
  Document own = rich_text("w", {"One"});
  Document chat = chat_document("c");
  ASSERT_EQ(replicas_.receive_full_state(own.save()).outcome, StateOutcome::Loaded);
  ASSERT_EQ(replicas_.receive_full_state(chat.save()).outcome, StateOutcome::PeerLoaded);

  // The chat change lands only on the chat peer: afterwards the own heads still differ from
  // chat's.
  auto chat_base = chat.heads();
  put(chat, "topic", "launch");
  EXPECT_EQ(replicas_.receive_changes(chat.save_after(chat_base)).outcome, ChangesOutcome::AppliedToPeer);
  EXPECT_EQ(replicas_.peers().at("chat").document().heads(), chat.heads());
  EXPECT_NE(replicas_.own()->document().heads(), chat.heads());

  auto own_base = own.heads();
  put(own, "title", "Brief");
  // An own change is recognised by its dependency on the own heads.
  EXPECT_EQ(replicas_.receive_changes(own.save_after(own_base)).outcome, ChangesOutcome::AppliedToOwn);
  EXPECT_EQ(replicas_.own()->document().heads(), own.heads());
  // The same changes again change nothing.
  EXPECT_EQ(replicas_.receive_changes(own.save_after(own_base)).outcome, ChangesOutcome::Unchanged);

  // Changes whose dependencies no replica holds are dropped.
  Document stranger = rich_text("s", {"Elsewhere"});
  // Base heads taken before the change, so its dependency is in no replica.
  auto stranger_base = stranger.heads();
  put(stranger, "title", "Other");
  EXPECT_EQ(replicas_.receive_changes(stranger.save_after(stranger_base)).outcome, ChangesOutcome::Unchanged);
  // Bytes that fail to parse give Ignored, not Unchanged.
  EXPECT_EQ(replicas_.receive_changes(Bytes{0x85, 0x6f, 0x4a, 0x83, 9, 9}).outcome, ChangesOutcome::Ignored);
  EXPECT_EQ(replicas_.own()->document().heads(), own.heads());
}

TEST_F(ReplicasTest, AFailingPeerMergeIsLoggedAndKeepsThePeer) {
  ASSERT_EQ(replicas_.receive_full_state(chat_document("c").save()).outcome, StateOutcome::PeerLoaded);
  auto before = replicas_.peers().at("chat").document().heads();
  // The same actor with another first change: its change number 1 stands for two changes.
  Document rival(ActorId::from_string("c"));
  {
    // The same two keys chat's "seeded" start uses, but a different first change under the same
    // actor.
    auto tx = rival.transaction();
    ASSERT_TRUE(tx.put(ObjId::root(), "seeded", automerge::ScalarValue(true)));
    ASSERT_TRUE(tx.put(ObjId::root(), "topic", automerge::ScalarValue("other")));
    tx.commit();
  }
  // A failed peer merge reports Unchanged, not an error. The peer keeps its heads, and a WARN
  // names the app.
  EXPECT_EQ(replicas_.receive_full_state(rival.save()).outcome, StateOutcome::Unchanged);
  EXPECT_EQ(replicas_.peers().at("chat").document().heads(), before);
  EXPECT_NE(log().find("WARN vesk_agent::apply: this app's own state would not merge into the replica held for it, so "
                       "the agent cannot see what the room is doing there: "),
            std::string::npos)
      << log();
  // The WARN carries app= and bytes= fields after its message.
  EXPECT_NE(log().find("app=\"chat\" bytes="), std::string::npos) << log();
}

TEST_F(ReplicasTest, DocumentRequestsAreAnsweredOnlyForWhatIsHeld) {
  // Request routes carry this room; the room value is not what the cases vary.
  const vesk::Uuid room = *vesk::Uuid::parse("6f1c1f2e-2b9a-4c1e-9a59-0d3e2f1a7b10");
  const std::string app = "so.vesk.word-processor";
  const std::optional<std::string> record = "file:/srv/brief.docx";
  ASSERT_EQ(replicas_.receive_full_state(rich_text("w", {"One"}).save()).outcome, StateOutcome::Loaded);
  // A photos peer is held; chat is not.
  ASSERT_EQ(replicas_.receive_full_state(photos_document("p").save()).outcome, StateOutcome::PeerLoaded);

  struct Case {
    const char* what;
    vesk_ui::Route requested;
    bool answered;
    // Whether the answer carries the requested route back.
    bool to_route;
  };
  // The own app answers only when the requested record equals the own one. A held peer answers any
  // record and echoes the route. An app that no replica holds gets no answer.
  const std::vector<Case> cases = {
      {"own app and record", {app, record, room}, true, false},
      {"own app, another record", {app, std::string("file:/srv/other.docx"), room}, false, false},
      {"own app, no record", {app, std::nullopt, room}, false, false},
      {"held peer app", {"so.vesk.photos", std::string("album"), room}, true, true},
      {"peer app not held", {"so.vesk.chat", std::nullopt, room}, false, false},
  };
  for (const auto& c : cases) {
    // The own app and own record stay fixed; only the requested route varies.
    auto answer = replicas_.answer_request(c.requested, app, record);
    ASSERT_EQ(answer.has_value(), c.answered) << c.what;
    if (!answer) continue;
    EXPECT_EQ(answer->to_route.has_value(), c.to_route) << c.what;
    if (c.to_route) {
      EXPECT_EQ(*answer->to_route, c.requested) << c.what;
    }
    // Every answer is a loadable full state.
    auto loaded = Document::load(answer->state);
    ASSERT_TRUE(loaded) << c.what;
  }
  // Only the own replica answers for the own route; with no record the agent matches no record.
  Replicas untitled{kName};
  ASSERT_EQ(untitled.receive_full_state(rich_text("w", {"One"}).save()).outcome, StateOutcome::Loaded);
  // An own record of nullopt matches only a request with no record.
  EXPECT_TRUE(untitled.answer_request({app, std::nullopt, room}, app, std::nullopt));
  EXPECT_FALSE(untitled.answer_request({app, record, room}, app, std::nullopt));
}

}  // namespace
}  // namespace vesk_agent::adapters
