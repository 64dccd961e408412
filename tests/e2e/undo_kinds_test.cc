// Taking back one agent run of each kind of edit the agent makes, with the reference package as the
// judge. Ada, another participant, edits the word processor's document, the chat and the photo
// library before the run and again once she has seen it; the agent (its replicas, as it holds
// them) makes the run and then takes it back. Ada's same edits are also made in a second history
// in which the run never happened. The reference package reads both histories' documents, and
// they must read alike: nothing of the run left, nothing of Ada's lost, in every document,
// including the marks (text the undo brings back is its writer's, not the agent's).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "adapters/replicas.h"
#include "agent_room.h"
#include "automerge/document.h"
#include "automerge/transaction.h"
#include "chat/action_json.h"
#include "chat/application.h"
#include "chat/registration.h"
#include "photos/action_json.h"
#include "photos/application.h"
#include "photos/registration.h"
#include "process.h"
#include "session/agent_run.h"
#include "session/replica_edit.h"
#include "session/run_undo.h"
#include "vesk_actions/registry.h"
#include "vesk_ui/history_source.h"
#include "vorel/doc_mut.h"
#include "vorel/history.h"
#include "vorel/markdown.h"
#include "vorel/model.h"
#include "word_processor/registration.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using vesk_agent::adapters::Replica;
using vesk_agent::adapters::Replicas;
using vesk_e2e::kDocBin;
using vesk_e2e::Process;
using vesk_e2e::read_bytes;
using vesk_e2e::TempDir;
namespace wp = word_processor::wp;
namespace runs = vesk_ui::history_source::runs;

constexpr const char* kMarkdown = "# Launch brief\n\nThe launch moves to March.\n\n- Marketing owns it\n";
constexpr const char* kChat = R"({"workspaces": [{"id": "w1", "name": "Team", "order": 0}],
  "channels": [{"id": "general", "workspace": "w1", "name": "general", "kind": "text", "order": 0}],
  "people": [{"id": "ann", "name": "Ann"}, {"id": "claude", "name": "Claude", "agent": true}]})";
constexpr const char* kLibrary = R"({"photos": [
  {"id": "photos.photo:path:Pictures/beach.jpg", "favorite": false,
   "image": {"path": "Pictures/beach.jpg", "name": "beach.jpg", "width": 40, "height": 30, "content": null}},
  {"id": "photos.photo:path:Pictures/forest.jpg", "favorite": true,
   "image": {"path": "Pictures/forest.jpg", "name": "forest.jpg", "width": 30, "height": 40, "content": null}}]})";
const std::string kBeach = "photos.photo:path:Pictures/beach.jpg";
const std::string kForest = "photos.photo:path:Pictures/forest.jpg";
const std::string kRunId = "agent-run:kinds";

// The three documents of the room as one participant holds them.
struct Room {
  automerge::Document wp, chat, photos;
};

automerge::Document load(const std::vector<std::uint8_t>& bytes) {
  auto loaded = automerge::Document::load(bytes);
  EXPECT_TRUE(loaded) << loaded.error().display_chain();
  return loaded ? std::move(*loaded) : automerge::Document{};
}

// The id of the first live body block whose text holds `words`.
std::string block_with(const automerge::Document& doc, const std::string& words) {
  auto model = vorel::model::open(doc);
  if (!model) return {};
  for (const auto& block : vorel::model::materialize_region(*model, vorel::Region::Body).value_or(std::vector<vorel::Block>{}))
    if (block.text.find(words) != std::string::npos) return block.id;
  ADD_FAILURE() << "no block holds " << words;
  return {};
}

// ---- Ada's edits: the same in both histories, found by what they are about, not by ids ----

void ada_edits_text(automerge::Document& doc, const std::function<void(vorel::DocMut&)>& change) {
  vorel::IdGen ids("ada");
  auto tx = doc.transaction();
  auto mut = vorel::DocMut::open(doc, tx, ids);
  ASSERT_TRUE(mut);
  change(*mut);
  tx.commit();
}

void ada_posts(automerge::Document& doc, const std::string& id, const std::string& text) {
  auto tx = doc.transaction();
  auto applied = chat::apply_action(chat::action::SendMessage{"general", id, "ann", 1'700'000'000, text, {}, {}, {}, {}},
                                    doc, tx);
  ASSERT_TRUE(applied && std::holds_alternative<chat::Applied>(*applied));
  tx.commit();
}

void ada_edits_library(automerge::Document& doc, const photos::PhotosAction& action) {
  auto tx = doc.transaction();
  const auto outcome = photos::apply_action(action, doc, tx);
  ASSERT_TRUE(std::holds_alternative<photos::Applied>(outcome)) << std::get<photos::Refusal>(outcome).message;
  tx.commit();
}

// Before the run: Ada signs the launch paragraph (her own "author" mark on her words), posts in
// the chat and takes the forest off the favorites.
void ada_before(Room& room) {
  const std::string launch = block_with(room.wp, "launch moves");
  ada_edits_text(room.wp, [&](vorel::DocMut& mut) {
    ASSERT_TRUE(mut.splice_text(launch, 26, 0, " Ada was here."));
    ASSERT_TRUE(mut.set_mark(launch, 26, 40, "author", vorel::MarkValue{std::string("Ada")}));
  });
  ada_posts(room.chat, "m-ann-1", "morning");
  ada_edits_library(room.photos, photos::action::SetFavorite{kForest, false});
}

// After she has seen the run: Ada marks the title a draft, adds a paragraph, posts again and
// makes an album.
void ada_after(Room& room) {
  const std::string title = block_with(room.wp, "Launch brief");
  const std::string launch = block_with(room.wp, "launch moves");
  ada_edits_text(room.wp, [&](vorel::DocMut& mut) {
    ASSERT_TRUE(mut.splice_text(title, 12, 0, " (draft)"));
    auto added = mut.insert_block(launch, "paragraph");
    ASSERT_TRUE(added);
    ASSERT_TRUE(mut.splice_text(*added, 0, 0, "Budget follows."));
  });
  ada_posts(room.chat, "m-ann-2", "lunch?");
  ada_edits_library(room.photos, photos::action::CreateAlbum{"photos.album:ada", "Ada's picks"});
}

// ---- the agent's run ----

// What the run does: which application's document, and the action, read off the agent's replica.
struct RunEdit {
  std::string application;
  std::unique_ptr<vesk_actions::ApplicableAction> action;
};
using MakeRun = std::function<RunEdit(const automerge::Document& held)>;

MakeRun word_processor_edit(std::function<word_processor::WordProcessorAction(const automerge::Document&)> make) {
  return [make](const automerge::Document& held) {
    return RunEdit{"word-processor", word_processor::applicable(make(held))};
  };
}

MakeRun chat_edit(chat::ChatAction action) {
  return [action](const automerge::Document&) {
    vesk_actions::ActionRegistry registry;
    chat::registration().register_actions(registry);
    auto decoded = registry.decode(chat::kActionKind, chat::encode_action(action));
    EXPECT_TRUE(decoded);
    return RunEdit{"chat", decoded ? std::move(*decoded) : nullptr};
  };
}

MakeRun photos_edit(photos::PhotosAction action) {
  return [action](const automerge::Document&) {
    vesk_actions::ActionRegistry registry;
    photos::registration().register_actions(registry);
    auto decoded = registry.decode(photos::kActionKind, photos::encode_action_text(action));
    EXPECT_TRUE(decoded);
    return RunEdit{"photos", decoded ? std::move(*decoded) : nullptr};
  };
}

vesk_actions::ActionContext attribution(const std::string& run_id) {
  vesk_actions::ActionContext context;
  context.group = vesk_actions::ActionGroup{run_id, "", "agent-run"};
  return context;
}

// Every document the agent holds takes in what Ada holds.
void agent_takes_in(Replicas& agent, const Room& ada) {
  for (const auto* doc : {&ada.wp, &ada.chat, &ada.photos}) {
    const auto received = agent.receive_full_state(doc->save());
    ASSERT_FALSE(received.unreadable);
  }
}

void ada_takes_in(Room& ada, Replicas& agent) {
  ASSERT_TRUE(ada.wp.merge(agent.own()->document()));
  ASSERT_TRUE(ada.chat.merge(agent.peers().at("chat").document()));
  ASSERT_TRUE(ada.photos.merge(agent.peers().at("photos").document()));
}

// ---- what the reference package reads ----

// A document as the reference reads it through the reader of its application, without what names
// it apart in the two histories: block ids (minted from each history's heads), the run records,
// the actors.
Json read_document(const TempDir& dir, const std::string& name, const std::string& application,
                   const automerge::Document& doc) {
  const std::string file = dir.file(name + "-" + application + ".automerge");
  const auto bytes = doc.save();
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  const std::string reader = application == "word-processor" ? "read-room-document.mjs"
                             : application == "chat"         ? "read-chat-document.mjs"
                                                             : "read-photos-document.mjs";
  Json read = vesk_e2e::read_with_reference(dir, reader, file);
  read.erase("agent_runs");
  read.erase("actors");
  if (read.contains("body"))
    for (auto& block : read["body"]) block.erase("id");
  return read;
}

struct Read {
  Json wp, chat, photos;
  bool operator==(const Read&) const = default;
};

Read read_room(const TempDir& dir, const std::string& name, const automerge::Document& wp_doc,
               const automerge::Document& chat_doc, const automerge::Document& photos_doc) {
  return {read_document(dir, name, "word-processor", wp_doc), read_document(dir, name, "chat", chat_doc),
          read_document(dir, name, "photos", photos_doc)};
}

struct Kind {
  const char* name;
  MakeRun run;
  // Ada's writing inside what the run made, once she has seen it: the undo keeps what she wrote
  // in, and the words she wrote there are all that the undone documents hold beyond the history
  // without the run.
  std::function<void(Room&)> inside = nullptr;
  const char* inside_words = nullptr;
};

// Ada writes `words` into the first table cell of the word processor's document.
std::function<void(Room&)> ada_writes_in_a_cell(std::string words) {
  return [words](Room& room) {
    auto model = vorel::model::open(room.wp);
    ASSERT_TRUE(model);
    const auto body = vorel::model::materialize_region(*model, vorel::Region::Body);
    ASSERT_TRUE(body);
    std::string cell;
    for (const auto& block : *body)
      if (block.kind == "cell" && cell.empty()) cell = block.id;
    ASSERT_FALSE(cell.empty());
    ada_edits_text(room.wp, [&](vorel::DocMut& mut) {
      auto written = mut.splice_text(cell, 0, 0, words);
      ASSERT_TRUE(written) << written.error().display_chain();
    });
  };
}

// Each kind in turn: the run made by the agent on its replicas between Ada's edits, then its undo,
// read by the reference beside the history in which it never happened.
void take_back_each(const std::vector<Kind>& kinds) {
  TempDir dir;
  vesk_e2e::write_file(dir.file("chat.json"), kChat);
  vesk_e2e::write_file(dir.file("library.json"), kLibrary);
  Process chat_seed(dir, "seed-chat", {kDocBin, "new", "--chat", dir.file("chat.json"), "-o", dir.file("chat.automerge")});
  ASSERT_EQ(chat_seed.wait(30s), 0) << chat_seed.err();
  Process photos_seed(dir, "seed-photos",
                      {kDocBin, "new", "--photos", dir.file("library.json"), "-o", dir.file("photos.automerge")});
  ASSERT_EQ(photos_seed.wait(30s), 0) << photos_seed.err();
  auto wp_base = vorel::markdown::create_document(kMarkdown, automerge::ActorId::from_string("so.vesk.word-processor"));
  ASSERT_TRUE(wp_base);
  const auto base_wp = wp_base->save();
  const auto base_chat = read_bytes(dir.file("chat.automerge"));
  const auto base_photos = read_bytes(dir.file("photos.automerge"));
  auto fresh_room = [&] {
    Room room{load(base_wp), load(base_chat), load(base_photos)};
    for (auto* doc : {&room.wp, &room.chat, &room.photos}) doc->set_actor(automerge::ActorId::from_string("ada"));
    return room;
  };

  // The history in which no run happened.
  Room never = fresh_room();
  ada_before(never);
  ada_after(never);
  const Read expected = read_room(dir, "never", never.wp, never.chat, never.photos);

  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    Room ada = fresh_room();
    Replicas agent("Claude");
    for (const auto* bytes : {&base_wp, &base_chat, &base_photos}) ASSERT_FALSE(agent.receive_full_state(*bytes).unreadable);
    ASSERT_NE(agent.own(), nullptr);
    ASSERT_EQ(agent.peers().size(), 2u);
    ada_before(ada);
    agent_takes_in(agent, ada);

    // The run, as the agent makes it: stamped with its attribution, authorship marks included,
    // and recorded in the word processor's document.
    auto edit = kind.run(agent.own()->document());
    ASSERT_NE(edit.action, nullptr);
    Replica& replica = edit.application == "word-processor" ? *agent.own() : agent.peers().at(edit.application);
    replica.set_attribution(attribution(kRunId));
    const auto before = vesk_agent::session::latest_history_entry(replica.document());
    auto made = vesk_agent::session::edit_replica(replica, *edit.action, "", "");
    ASSERT_TRUE(made) << made.error();
    ASSERT_TRUE(made->changed());
    {
      auto& own = agent.own()->document();
      own.set_actor(agent.own()->actor());
      auto tx = own.transaction();
      runs::RunDetails details{kind.name, "planned by keywords", kRunId, std::nullopt,
                               {{edit.application, "Document", kind.name, before,
                                 vesk_agent::session::latest_history_entry(replica.document())}},
                               std::nullopt};
      auto stamp = runs::record_run_with_details(own, tx, agent.own()->actor().hex(), details);
      ASSERT_TRUE(stamp && *stamp);
      vorel::history::commit_stamped(tx);
    }
    // The run shows where the reference reads it; otherwise what follows would prove nothing.
    EXPECT_NE(read_document(dir, "with-run", edit.application, replica.document()),
              read_document(dir, "without-run", edit.application,
                            edit.application == "word-processor" ? ada.wp
                            : edit.application == "chat"         ? ada.chat
                                                                 : ada.photos));
    ada_takes_in(ada, agent);
    ada_after(ada);
    if (kind.inside) kind.inside(ada);
    agent_takes_in(agent, ada);

    // The undo, as the agent makes it.
    const auto undo = attribution("agent-run:undo");
    agent.own()->set_attribution(undo);
    for (auto& [name, peer] : agent.peers()) peer.set_attribution(undo);
    auto targets = vesk_agent::session::undo_targets(agent, kRunId);
    ASSERT_TRUE(targets) << targets.error();
    ASSERT_EQ(targets->size(), 1u);
    EXPECT_EQ(targets->front().replica, &replica);
    auto reverted = vesk_agent::session::revert_in(targets->front());
    ASSERT_TRUE(reverted) << reverted.error();
    EXPECT_FALSE(reverted->change.empty());
    EXPECT_EQ(reverted->report.kept.empty(), kind.inside == nullptr);

    const Read got = read_room(dir, "undone", agent.own()->document(), agent.peers().at("chat").document(),
                               agent.peers().at("photos").document());
    Json undone_wp = got.wp;
    if (kind.inside_words) {
      // What the undo kept: the blocks holding Ada's words, and nothing else of the run.
      Json body = Json::array();
      Json kept = Json::array();
      for (const auto& block : undone_wp["body"]) (block["text"] == kind.inside_words ? kept : body).push_back(block);
      EXPECT_FALSE(kept.empty()) << undone_wp.dump();
      undone_wp["body"] = body;
    }
    EXPECT_EQ(undone_wp, expected.wp);
    EXPECT_EQ(got.chat, expected.chat);
    EXPECT_EQ(got.photos, expected.photos);
  }
}

TEST(UndoKinds, WordProcessorRunsTakenBackLeaveTheDocumentsAsIfTheyNeverHappened) {
  take_back_each({
      {"insert a table", word_processor_edit([](const automerge::Document& held) -> word_processor::WordProcessorAction {
         return wp::InsertTable{block_with(held, "launch moves"), 2, 2};
       })},
      {"insert a table Ada then writes in",
       word_processor_edit([](const automerge::Document& held) -> word_processor::WordProcessorAction {
         return wp::InsertTable{block_with(held, "launch moves"), 2, 2};
       }),
       ada_writes_in_a_cell("Ada's note"), "Ada's note"},
      {"insert text", word_processor_edit([](const automerge::Document& held) -> word_processor::WordProcessorAction {
         return wp::SpliceText{word_processor::Region::Body, block_with(held, "launch moves"), 0, 0, "Now: "};
       })},
      {"replace Ada's words", word_processor_edit([](const automerge::Document& held) -> word_processor::WordProcessorAction {
         return wp::SpliceText{word_processor::Region::Body, block_with(held, "launch moves"), 27, 9, "Claude"};
       })},
      {"delete Ada's words", word_processor_edit([](const automerge::Document& held) -> word_processor::WordProcessorAction {
         return wp::SpliceText{word_processor::Region::Body, block_with(held, "launch moves"), 26, 14, ""};
       })},
      {"bold", word_processor_edit([](const automerge::Document& held) -> word_processor::WordProcessorAction {
         return wp::SetMark{word_processor::Region::Body,
                            {{block_with(held, "launch moves"), 4, 30}},
                            "bold",
                            word_processor::MarkValue{true},
                            {}};
       })},
      {"block kind", word_processor_edit([](const automerge::Document& held) -> word_processor::WordProcessorAction {
         return wp::SetParagraphStyle{word_processor::Region::Body, {block_with(held, "Marketing")}, "heading", 2, {}};
       })},
      {"align", word_processor_edit([](const automerge::Document& held) -> word_processor::WordProcessorAction {
         return wp::SetBlockAttr{word_processor::Region::Body, {block_with(held, "launch moves")}, "align",
                                 word_processor::AttrValue{std::string("center")}};
       })},
      {"delete a block", word_processor_edit([](const automerge::Document& held) -> word_processor::WordProcessorAction {
         return wp::RemoveBlocks{{block_with(held, "Marketing")}};
       })}
  });
}

TEST(UndoKinds, ChatRunsTakenBackLeaveTheDocumentsAsIfTheyNeverHappened) {
  take_back_each({      {"post in the chat",
       chat_edit(chat::action::SendMessage{"general", "m-claude-1", "claude", 1'700'000'100, "hello team", {}, {}, {}, {}})},
      {"react to Ada's message", chat_edit(chat::action::AddReaction{"general", "m-ann-1", "thumbsup", "claude"})},
      {"pin Ada's message", chat_edit(chat::action::PinMessage{"general", "m-ann-1", true})},
      {"edit a message", chat_edit(chat::action::EditMessage{"general", "m-ann-1", "good morning", 1'700'000'200})},
      {"create a channel", chat_edit(chat::action::CreateChannel{"w1", "", "launch", "launch", chat::ChannelKind::Text})}
  });
}

TEST(UndoKinds, PhotoLibraryRunsTakenBackLeaveTheDocumentsAsIfTheyNeverHappened) {
  take_back_each({      {"favorite a photograph", photos_edit(photos::action::SetFavorite{kBeach, true})},
      {"make an album", photos_edit(photos::action::CreateAlbum{"photos.album:claude", "Beach days"})},
      {"save an album holding a photograph", photos_edit(photos::action::SaveAlbum{"photos.album:claude", "Beach", {kBeach}, true})}
  });
}

}  // namespace
