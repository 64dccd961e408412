// Undoing an agent run and then undoing that undo, over random rich-text documents. A person and
// another participant edit before, between and after the run's steps, each on a replica of their
// own that merges the others' now and then, so their edits are also concurrent with the run's.
// Whatever they did, the redo reads exactly as the document read before the undo, and the
// instruction paragraph the run removed stays removed throughout. Seeded: a failing seed is named
// and plays the same history again.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "vesk_actions/context.h"
#include "vesk_ui/history_source.h"
#include "vorel/markdown.h"

namespace vesk_ui {
namespace {

using vorel::DocMut;

constexpr unsigned kSeeds = 40;
constexpr const char* kInstruction = "Claude: rework this";

std::size_t below(std::mt19937& rng, std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }

std::string random_word(std::mt19937& rng) {
  static const std::array<const char*, 8> words = {"plan", "budget", "March", "team", "draft", "note", "risk", "goal"};
  return words[below(rng, words.size())];
}

// Headings, paragraphs with some bold words, list items; ASCII, so characters are bytes.
std::string random_markdown(std::mt19937& rng) {
  std::string md;
  const std::size_t blocks = 2 + below(rng, 6);
  for (std::size_t i = 0; i < blocks; ++i) {
    switch (below(rng, 4)) {
      case 0: md += "## " + random_word(rng) + "\n\n"; break;
      case 1: md += "- " + random_word(rng) + " " + random_word(rng) + "\n\n"; break;
      case 2: md += "The " + random_word(rng) + " is **" + random_word(rng) + "** now.\n\n"; break;
      default: md += "A " + random_word(rng) + " for the " + random_word(rng) + ".\n\n"; break;
    }
  }
  return md;
}

std::optional<std::string> run_message(const std::string& run_id, bool instruction_only = false) {
  vesk_actions::ActionContext context;
  context.group = vesk_actions::ActionGroup{run_id, "", "agent-run"};
  if (instruction_only)
    context.with_facet(std::string(runs::kInstructionFacetKey), std::string(runs::kInstructionFacetValue));
  return context.change_message();
}

std::string head_entry(const automerge::Document& doc) { return history_source::entry_id_from_hash(doc.heads().front()); }

// One change of `doc` through the rich-text model, committed with `message`. Ids are minted from
// the actor as well as the heads, so replicas at the same state do not mint the same block id.
void change(automerge::Document& doc, const std::optional<std::string>& message,
            const std::function<vesk::Result<void>(DocMut&)>& body) {
  vorel::IdGen ids(doc.actor().hex() + "/" + vorel::seeded_id_gen(doc).seed());
  auto tx = doc.transaction();
  auto mut = DocMut::open(doc, tx, ids);
  ASSERT_TRUE(mut) << mut.error().display_chain();
  auto done = body(*mut);
  ASSERT_TRUE(done) << done.error().display_chain();
  vorel::history::commit_stamped_with_message(tx, message);
}

// One random edit of the body: a block inserted with text, words typed or deleted, marks set or
// removed, a block's kind or alignment set, a block removed.
void random_edit(std::mt19937& rng, automerge::Document& doc, const std::optional<std::string>& message) {
  const auto body = vorel::testing::body_texts(doc);
  const auto ids = vorel::model::blocks_in_order(vorel::model::open(doc).value()).value();
  ASSERT_EQ(body.size(), ids.size());
  // The instruction paragraph is the person's to write and the agent's to remove; nobody edits it.
  std::vector<std::size_t> editable;
  for (std::size_t i = 0; i < body.size(); ++i)
    if (body[i] != kInstruction) editable.push_back(i);
  if (editable.empty()) {
    change(doc, message, [&](DocMut& m) -> vesk::Result<void> {
      auto id = VESK_TRY(m.insert_block(std::nullopt, "paragraph"));
      return m.splice_text(id, 0, 0, random_word(rng));
    });
    return;
  }
  const std::size_t at = editable[below(rng, editable.size())];
  const std::string block = ids[at];
  const std::size_t length = body[at].size();
  auto range = [&]() -> std::pair<std::size_t, std::size_t> {
    const std::size_t start = below(rng, length);
    return {start, start + 1 + below(rng, length - start)};
  };
  const std::size_t kind = below(rng, 9);
  change(doc, message, [&](DocMut& m) -> vesk::Result<void> {
    switch (length == 0 && kind >= 2 && kind <= 5 ? 1 : kind) {
      case 0: {
        auto id = VESK_TRY(m.insert_block(block, below(rng, 2) ? "paragraph" : "heading"));
        return m.splice_text(id, 0, 0, random_word(rng) + " " + random_word(rng));
      }
      case 1: return m.splice_text(block, below(rng, length + 1), 0, " " + random_word(rng));
      case 2: {
        const auto [start, end] = range();
        return m.splice_text(block, start, end - start, "");
      }
      case 3: {
        const auto [start, end] = range();
        return m.set_mark(block, start, end, below(rng, 2) ? "bold" : "italic", true);
      }
      case 4: {
        const auto [start, end] = range();
        return m.set_mark(block, start, end, "link", "https://example.org/" + random_word(rng));
      }
      case 5: {
        const auto [start, end] = range();
        return m.remove_mark(block, start, end, "bold");
      }
      case 6: {
        static const std::array<const char*, 3> kinds = {"heading", "paragraph", "quote"};
        return m.set_kind(block, kinds[below(rng, kinds.size())]);
      }
      case 7: {
        static const std::array<const char*, 3> aligns = {"center", "right", "left"};
        return m.set_attr(block, "align", std::string(aligns[below(rng, aligns.size())]));
      }
      default:
        if (editable.size() < 2) return m.splice_text(block, 0, 0, random_word(rng) + " ");
        return m.tombstone_block(block);
    }
  });
}

// The body as a reader sees it, one block a line: kind, attributes, text and marks.
std::string visible(const automerge::Document& doc) {
  std::string out;
  for (const auto& block : vorel::testing::view(doc).body) {
    out += block.kind;
    for (const auto& [key, value] : block.attrs) out += " " + key + "=" + vorel::to_display(value);
    out += " |" + block.text + "|";
    for (const auto& mark : block.marks)
      out += " " + mark.name + "[" + std::to_string(mark.start) + "," + std::to_string(mark.end) + ")=" +
             vorel::to_display(mark.value);
    out += "\n";
  }
  return out;
}

bool has_instruction(const automerge::Document& doc) {
  const auto body = vorel::testing::body_texts(doc);
  return std::ranges::find(body, std::string(kInstruction)) != body.end();
}

// Takes `run_id` back as the agent does, as the undo run `undo_id`, and records that run.
runs::RunDetails undo(automerge::Document& doc, const std::string& run_id, const std::string& undo_id) {
  const std::string before = head_entry(doc);
  {
    auto tx = doc.transaction();
    auto report = runs::undo_run(doc, tx, run_id);
    EXPECT_TRUE(report) << report.error().display_chain();
    if (!report) {
      tx.rollback();
      return {};
    }
    vorel::history::commit_stamped_with_message(tx, run_message(undo_id));
  }
  runs::RunDetails details{"undo the last run", "planned by keywords", undo_id, std::nullopt,
                           {{"word-processor", "Agent runs", "Undo this run", before, head_entry(doc)}}, run_id};
  auto tx = doc.transaction();
  auto stamp = runs::record_run_with_details(doc, tx, doc.actor().hex(), details);
  EXPECT_TRUE(stamp && *stamp);
  vorel::history::commit_stamped(tx);
  return details;
}

TEST(RunUndoProperty, UndoingTheUndoOfARunReadsAsTheDocumentBeforeTheUndo) {
  std::size_t undo_changed_something = 0;
  for (unsigned seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto created = vorel::markdown::create_document(random_markdown(rng), automerge::ActorId::from_string("b0"));
    ASSERT_TRUE(created) << created.error().display_chain();
    // Replicas: the person (who also asks for the run), the agent, another participant.
    std::array<automerge::Document, 3> replicas{std::move(*created), automerge::Document(), automerge::Document()};
    change(replicas[0], std::nullopt, [](DocMut& m) -> vesk::Result<void> {
      auto id = VESK_TRY(m.insert_block(std::nullopt, "paragraph"));
      return m.splice_text(id, 0, 0, kInstruction);
    });
    replicas[1] = replicas[0].fork(automerge::ActorId::from_string("a1"));
    replicas[2] = replicas[0].fork(automerge::ActorId::from_string("c0"));
    automerge::Document& agent = replicas[1];

    const std::string run_id = "agent-run:p" + std::to_string(seed);
    runs::RunDetails run{"rework this", "planned by keywords", run_id, std::nullopt, {}, {}};
    const std::size_t steps = 2 + below(rng, 6);
    while (run.steps.size() < steps) {
      const std::size_t who = below(rng, 3);
      if (below(rng, 3) == 0) {
        ASSERT_TRUE(replicas[who].merge(replicas[below(rng, 3)]));
      }
      if (who != 1) {
        random_edit(rng, replicas[who], std::nullopt);
        continue;
      }
      const std::string before = head_entry(agent);
      random_edit(rng, agent, run_message(run_id));
      run.steps.push_back({"word-processor", "Open document", "edit", before, head_entry(agent)});
    }
    // The agent removes the instruction paragraph (marked as handling it only), and records the run.
    ASSERT_TRUE(agent.merge(replicas[0]));
    change(agent, run_message(run_id, true), [&](DocMut& m) -> vesk::Result<void> {
      const auto ids = vorel::model::blocks_in_order(m.model()).value();
      const auto texts = vorel::testing::body_texts(m.doc());
      for (std::size_t i = 0; i < ids.size(); ++i)
        if (texts[i] == kInstruction) VESK_TRY(m.tombstone_block(ids[i]));
      return {};
    });
    {
      auto tx = agent.transaction();
      ASSERT_TRUE(runs::record_run_with_details(agent, tx, agent.actor().hex(), run).value());
      vorel::history::commit_stamped(tx);
    }
    // The others go on, some of it before they have seen the end of the run.
    for (std::size_t i = below(rng, 5); i > 0; --i) {
      const std::size_t who = below(rng, 2) ? 0 : 2;
      if (below(rng, 2) == 0) {
        ASSERT_TRUE(replicas[who].merge(agent));
      }
      random_edit(rng, replicas[who], std::nullopt);
    }
    ASSERT_TRUE(agent.merge(replicas[0]));
    ASSERT_TRUE(agent.merge(replicas[2]));
    ASSERT_FALSE(has_instruction(agent));

    const std::string before_undo = visible(agent);
    undo(agent, run_id, run_id + "-undo");
    EXPECT_FALSE(has_instruction(agent));
    undo_changed_something += visible(agent) != before_undo;
    undo(agent, run_id + "-undo", run_id + "-redo");
    EXPECT_EQ(visible(agent), before_undo);
    // The same for a participant who loads what the agent saved.
    auto loaded = automerge::Document::load(agent.save());
    ASSERT_TRUE(loaded) << loaded.error().display_chain();
    EXPECT_EQ(visible(*loaded), before_undo);
    EXPECT_EQ(runs::undone_by(runs::recorded_runs(*loaded).value(), run_id), std::nullopt);
  }
  // A run whose every edit others had already undone or overwritten leaves nothing to take back;
  // most do not, so the property was put to work.
  EXPECT_GT(undo_changed_something, kSeeds * 3 / 4);
}

}  // namespace
}  // namespace vesk_ui
