// The instruction rule kept in step with the own replica change by change must always say what
// reading the whole materialized body says: after peers type, add, re-kind, tombstone and remove
// blocks, after the agent's own edits, and after the document is replaced.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "adapters/replica.h"
#include "automerge/transaction.h"
#include "session/instruction.h"
#include "session/instruction_scan.h"
#include "vorel/doc_mut.h"
#include "vorel/markdown.h"
#include "vorel/model.h"

namespace vesk_agent::session {
namespace {

using automerge::ActorId;
using automerge::Document;
using automerge::ObjId;

const std::string kName = "Claude";

Document document_of(const std::string& markdown, const std::string& actor) {
  auto doc = vorel::markdown::create_document(markdown, ActorId::from_string(actor));
  EXPECT_TRUE(doc) << doc.error().display_chain();
  return std::move(*doc);
}

// The id of the body's block at `index` (gone blocks included, as the list holds them).
std::string block_at(const Document& doc, std::size_t index) {
  auto model = vorel::model::open(doc);
  auto ids = vorel::model::blocks_in_order(*model);
  return (*ids)[index];
}

// What reading the whole body finds: the reference the scan must agree with.
std::optional<AddressedParagraph> by_materializing(const adapters::Replica& own) {
  auto view = own.materialize();
  EXPECT_TRUE(view) << view.error().display_chain();
  auto found = find_instruction(view->body, kName);
  if (!found) return std::nullopt;
  const auto& block = view->body[found->index];
  return AddressedParagraph{block.id, block.text, found->text};
}

using Edit = std::function<void(vorel::DocMut&)>;

// A peer (the writer) and the agent's own replica of the same document.
struct Room {
  Document writer;
  adapters::Replica own;
  vorel::IdGen writer_ids{"writer"};
  vorel::IdGen own_ids{"own"};

  static Room of(const std::string& markdown) {
    Document writer = document_of(markdown, "writer");
    auto copy = Document::load(writer.save());
    auto own = adapters::Replica::load_own(std::move(*copy), kName);
    EXPECT_TRUE(own);
    writer.move_save_baseline();
    return Room{std::move(writer), std::move(*own)};
  }

  // The writer edits, and its change reaches the own replica.
  void peer(const Edit& edit) {
    {
      auto tx = writer.transaction();
      auto mut = vorel::DocMut::open(writer, tx, writer_ids);
      ASSERT_TRUE(mut);
      edit(*mut);
      tx.commit();
    }
    auto received = adapters::ReceivedChanges::read(writer.save_incremental());
    ASSERT_TRUE(received);
    own.apply_changes(*received);
  }

  // The agent edits its own replica (a reply, say); the writer does not see it.
  void local(const Edit& edit) {
    auto tx = own.document().transaction();
    auto mut = vorel::DocMut::open(own.document(), tx, own_ids);
    ASSERT_TRUE(mut);
    edit(*mut);
    tx.commit();
  }
};

struct Step {
  const char* what;
  std::function<void(Room&)> act;
};

struct ScanCase {
  const char* name;
  std::string markdown;
  std::vector<Step> steps;
};

Step peer_types(const char* what, std::size_t block, std::string text) {
  return {what, [block, text](Room& room) {
            const auto id = block_at(room.writer, block);
            for (std::size_t i = 0; i < text.size(); ++i)
              room.peer([&](vorel::DocMut& mut) { ASSERT_TRUE(mut.splice_text(id, i, 0, text.substr(i, 1))); });
          }};
}

// A peer writes `value` under the tombstone flag of the body's element at `block`, bypassing the model's
// writers (a flag of the wrong type is what a broken peer could send).
Step peer_writes_tombstone(const char* what, std::size_t block, automerge::ScalarValue value) {
  return {what, [block, value](Room& room) {
            {
              // Straight from the body's list: a block gone by its flag has no place in the model's index.
              auto body = room.writer.get(ObjId::root(), std::string("body"));
              ASSERT_TRUE(body && *body);
              const auto& list = std::get<automerge::ObjectRef>(**body).id;
              auto element = room.writer.get(list, block);
              ASSERT_TRUE(element && *element);
              const auto& obj = std::get<automerge::ObjectRef>(**element).id;
              auto tx = room.writer.transaction();
              ASSERT_TRUE(tx.put(obj, std::string("deleted"), value));
              tx.commit();
            }
            auto received = adapters::ReceivedChanges::read(room.writer.save_incremental());
            ASSERT_TRUE(received);
            room.own.apply_changes(*received);
          }};
}

TEST(InstructionScan, AgreesWithReadingTheWholeBodyAfterEveryChange) {
  const std::vector<ScanCase> cases = {
      {"typed character by character into an empty paragraph",
       "One.\n\nTwo.\n",
       {{"a new empty paragraph",
         [](Room& room) {
           room.peer([&](vorel::DocMut& mut) { ASSERT_TRUE(mut.insert_block(block_at(room.writer, 1), "paragraph")); });
         }},
        peer_types("the instruction typed", 2, "Claude: insert a table")}},
      {"a heading is not a paragraph, until it becomes one",
       "# Claude: not me\n\nText.\n",
       {{"kind changed to paragraph",
         [](Room& room) {
           room.peer([&](vorel::DocMut& mut) { ASSERT_TRUE(mut.set_kind(block_at(room.writer, 0), "paragraph")); });
         }},
        {"and back to a heading", [](Room& room) {
           room.peer([&](vorel::DocMut& mut) { ASSERT_TRUE(mut.set_kind(block_at(room.writer, 0), "heading")); });
         }}}},
      {"the first addressed paragraph wins; edits move which one that is",
       "Claude: first\n\nMiddle.\n\nClaude: second\n",
       {{"the first one loses its address",
         [](Room& room) {
           room.peer([&](vorel::DocMut& mut) { ASSERT_TRUE(mut.splice_text(block_at(room.writer, 0), 0, 7, "Maude")); });
         }},
        {"the middle one gains one",
         [](Room& room) {
           room.peer(
               [&](vorel::DocMut& mut) { ASSERT_TRUE(mut.splice_text(block_at(room.writer, 1), 0, 0, "claude:  ")); });
         }},
        {"the middle one is tombstoned",
         [](Room& room) {
           room.peer([&](vorel::DocMut& mut) { ASSERT_TRUE(mut.tombstone_block(block_at(room.writer, 1))); });
         }},
        {"a paragraph inserted at the start with an address",
         [](Room& room) {
           room.peer([&](vorel::DocMut& mut) {
             auto id = mut.insert_block(std::nullopt, "paragraph");
             ASSERT_TRUE(id);
             ASSERT_TRUE(mut.splice_text(*id, 0, 0, "CLAUDE: at the top"));
           });
         }}}},
      {"a tombstone flag that cannot be read counts as set",
       "Claude: first\n\nClaude: second\n",
       {peer_writes_tombstone("the first one's flag becomes a text", 0, automerge::ScalarValue(std::string("no"))),
        peer_writes_tombstone("and a readable false again", 0, automerge::ScalarValue(false)),
        peer_writes_tombstone("and a number", 0, automerge::ScalarValue(std::int64_t{0}))}},
      {"the agent's own reply in place of the instruction",
       "Claude: do it\n\nAfter.\n",
       {{"the agent replaces the text", [](Room& room) {
           room.local([&](vorel::DocMut& mut) {
             ASSERT_TRUE(mut.splice_text(block_at(room.own.document(), 0), 0, 13, "Done: a table."));
           });
         }},
        {"a peer types after it", [](Room& room) {
           room.peer([&](vorel::DocMut& mut) { ASSERT_TRUE(mut.splice_text(block_at(room.writer, 1), 0, 0, "Claude: more ")); });
         }}}},
      {"the document replaced by another",
       "Claude: old\n",
       {{"replaced", [](Room& room) {
          room.own.replace_document(document_of("Intro.\n\nClaude: new one\n", "other"));
        }}}},
  };
  for (const auto& c : cases) {
    auto room = Room::of(c.markdown);
    InstructionScan scan(kName);
    auto first = scan.look(room.own);
    ASSERT_TRUE(first) << c.name;
    EXPECT_EQ(*first, by_materializing(room.own)) << c.name << ", at the start";
    for (const auto& step : c.steps) {
      step.act(room);
      auto found = scan.look(room.own);
      ASSERT_TRUE(found) << c.name << ", " << step.what << ": " << found.error().display_chain();
      EXPECT_EQ(*found, by_materializing(room.own)) << c.name << ", " << step.what;
    }
  }
}

TEST(InstructionScan, ABlockOfTheWrongShapeHoldsNoInstructionAndHidesNoOther) {
  auto room = Room::of("Claude: first\n\nClaude: second\n");
  InstructionScan scan(kName);
  ASSERT_EQ(scan.look(room.own)->value_or(AddressedParagraph{}).instruction, "first");

  // A peer writes a number where the first block's kind belongs: the view cannot read that block,
  // but the second paragraph still speaks to the agent.
  const auto first = block_at(room.writer, 0);
  {
    auto tx = room.writer.transaction();
    auto model = vorel::model::open(room.writer);
    auto obj = vorel::model::block_obj(*model, first);
    ASSERT_TRUE(obj);
    ASSERT_TRUE(tx.put(*obj, std::string("kind"), automerge::ScalarValue(std::int64_t{7})));
    tx.commit();
  }
  room.own.apply_changes(*adapters::ReceivedChanges::read(room.writer.save_incremental()));
  auto found = scan.look(room.own);
  ASSERT_TRUE(found);
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->instruction, "second");
}

TEST(InstructionScan, ADocumentWithoutABodyIsAnErrorAndTheNextLookStartsOver) {
  auto room = Room::of("Claude: here\n");
  InstructionScan scan(kName);
  ASSERT_TRUE(scan.look(room.own)->has_value());
  {
    auto tx = room.own.document().transaction();
    ASSERT_TRUE(tx.del(ObjId::root(), std::string("body")));
    tx.commit();
  }
  auto broken = scan.look(room.own);
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().display_chain().find("body"), std::string::npos) << broken.error().display_chain();

  room.own.replace_document(document_of("Claude: again\n", "third"));
  auto found = scan.look(room.own);
  ASSERT_TRUE(found);
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->instruction, "again");
}

}  // namespace
}  // namespace vesk_agent::session
