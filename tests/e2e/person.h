// Person: somebody in the word processor, editing the held document beside the agent. A participant
// of the room with its own copy of the document (the room's, as it was when the person joined),
// which sends each edit to the room as incremental changes; it can also write what a broken peer
// would.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "automerge/document.h"
#include "automerge/transaction.h"
#include "room_participant.h"
#include "vesk/uuid.h"
#include "vorel/doc_mut.h"
#include "vorel/model.h"

namespace vesk_e2e {

class Person {
 public:
  // Joins the room at `socket` on the word processor's route of room `workspace` and takes the
  // room's rich-text document (a room holding other applications' documents sends those too).
  Person(const std::string& socket, const std::string& workspace)
      : link_(RoomParticipant::connect(socket, {"so.vesk.word-processor", std::nullopt, *vesk::Uuid::parse(workspace)},
                                       "Ada")) {
    link_.send(vesk_ui::message::DocumentRequest{});
    std::optional<automerge::Document> loaded;
    link_.await<vesk_ui::event::DocumentMutation>(
        [&](const auto& m) {
          if (m.kind != vesk_ui::event::DocumentMutation::Kind::FullState) return false;
          auto document = automerge::Document::load(m.bytes);
          if (!document || !vorel::model::open(*document)) return false;
          loaded = std::move(*document);
          return true;
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(loaded) << "the room sent no rich-text document";
    if (!loaded) return;
    document_ = std::move(*loaded);
    document_.set_actor(automerge::ActorId::from_string("ada"));
    document_.move_save_baseline();
  }

  // The ids of the body's blocks in order, gone ones included.
  std::vector<std::string> blocks() {
    auto model = vorel::model::open(document_);
    EXPECT_TRUE(model);
    return model ? vorel::model::blocks_in_order(*model).value_or(std::vector<std::string>{}) : std::vector<std::string>{};
  }

  // The id of the first live body block whose text begins with `prefix`; empty when there is none.
  std::string block_starting(const std::string& prefix) {
    auto model = vorel::model::open(document_);
    EXPECT_TRUE(model);
    if (!model) return {};
    auto body = vorel::model::materialize_region(*model, vorel::Region::Body);
    EXPECT_TRUE(body);
    if (!body) return {};
    for (const auto& block : *body) {
      if (block.text.starts_with(prefix)) return block.id;
    }
    return {};
  }

  // Takes in what the room holds now, as it wrote it to `file` (its --out): the person sees the
  // agent's edits and others'. What was merged counts as sent.
  void catch_up(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto held = automerge::Document::load(bytes);
    ASSERT_TRUE(held) << "the room's document does not load: " << held.error().display_chain();
    ASSERT_TRUE(document_.merge(*held));
    document_.move_save_baseline();
  }

  // Edits through the model and sends the change.
  void edit(const std::function<void(vorel::DocMut&)>& change) {
    {
      auto tx = document_.transaction();
      auto mut = vorel::DocMut::open(document_, tx, ids_);
      ASSERT_TRUE(mut);
      change(*mut);
      tx.commit();
    }
    send();
  }

  // Writes `value` under `key` of a block's map straight into the document, as a broken peer could.
  void put_in_block(const std::string& block, const std::string& key, automerge::ScalarValue value) {
    {
      auto model = vorel::model::open(document_);
      ASSERT_TRUE(model);
      auto obj = vorel::model::block_obj(*model, block);
      ASSERT_TRUE(obj);
      auto tx = document_.transaction();
      ASSERT_TRUE(tx.put(*obj, key, std::move(value)));
      tx.commit();
    }
    send();
  }

  // Puts a fresh empty list under the root key `key`, in place of whatever the document keeps there.
  void put_list_at_root(const std::string& key) {
    {
      auto tx = document_.transaction();
      ASSERT_TRUE(tx.put_object(automerge::ObjId::root(), key, automerge::ObjType::list));
      tx.commit();
    }
    send();
  }

  // Writes `value` under the root key `key`, whatever the document keeps there.
  void put_at_root(const std::string& key, automerge::ScalarValue value) {
    {
      auto tx = document_.transaction();
      ASSERT_TRUE(tx.put(automerge::ObjId::root(), key, std::move(value)));
      tx.commit();
    }
    send();
  }

 private:
  void send() { link_.send(vesk_ui::message::DocumentState{true, document_.save_incremental()}); }

  RoomParticipant link_;
  automerge::Document document_{automerge::ActorId::from_string("ada")};
  vorel::IdGen ids_{"ada"};
};

}  // namespace vesk_e2e
