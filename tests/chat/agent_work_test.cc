/*
 * Tests how AgentWork records are written as JSON and stored in a message's work map. JSON round
 * trips and exact forms fix the tag names, and the readers refuse unknown tags and missing fields.
 * The store tests apply SetAgentWork twice, then inspect both the read-back record and the raw
 * trace map. That map is keyed by step id and each entry carries a present flag, so a dropped step
 * is marked withdrawn rather than deleted. Records written by hand in an older layout must still
 * read.
 */
#include <gtest/gtest.h>

#include "chat_fixture.h"

namespace chat {
namespace {

using automerge::ObjId;
using testing::apply_to;
using testing::message;
using testing::seeded_document;

// Builds a step on the general channel's "Post message" action. The outcome defaults to Applied,
// so most rows give only an id and a sequence.
AgentStep step(std::string id, std::uint64_t sequence, AgentStepOutcome outcome = step_outcome::Applied{}) {
  return AgentStep{std::move(id), sequence, "chat.channel:general", "Post message", std::move(outcome)};
}

// Covers each state used here, both reasoning routes and four step outcomes. A since of -5 checks
// that a negative time survives, and sequence 7 that gaps are kept.
TEST(AgentWorkJson, EveryShapeRoundTrips) {
  const std::vector<AgentWork> shapes = {
      {work_state::Taken{}, 1, std::nullopt, {}},
      {work_state::Waiting{"photos"}, 2, AgentReasoning{ReasoningRoute::Floor, "no model"}, {}},
      {work_state::Doing{"posting", "general"}, 3, AgentReasoning{ReasoningRoute::Model, "fits"},
       {step("a", 0, step_outcome::Asked{}), step("b", 1, step_outcome::Applied{})}},
      {work_state::Done{"posted"}, 4, std::nullopt, {step("c", 0, step_outcome::NoChange{})}},
      {work_state::Refused{}, -5, std::nullopt, {step("d", 7, step_outcome::Refused{"not allowed"})}},
  };
  for (const auto& work : shapes) {
    auto text = to_json(work).dump();
    auto back = work_from_json(*vesk::json::parse_strict(text));
    ASSERT_TRUE(back) << text << ": " << back.error().display_chain();
    EXPECT_EQ(*back, work) << text;
  }
}

// State and outcome tags sit in the same object as their fields. reasoning and trace are written
// even when empty, as null and [].
TEST(AgentWorkJson, DocumentedForms) {
  EXPECT_EQ(to_json(AgentWorkState(work_state::Doing{"x", "y"})).dump(), R"({"state":"doing","did":"x","about":"y"})");
  EXPECT_EQ(to_json(AgentStepOutcome(step_outcome::Refused{"w"})).dump(), R"({"outcome":"refused","why":"w"})");
  EXPECT_EQ(to_json(AgentStepOutcome(step_outcome::NoChange{})).dump(), R"({"outcome":"no_change"})");
  EXPECT_EQ(to_json(StoredAgentTransition{work_state::Taken{}, 9}).dump(), R"({"state":{"state":"taken"},"since":9})");
  EXPECT_EQ(to_json(AgentWork{work_state::Refused{}, 1, std::nullopt, {}}).dump(),
            R"({"state":{"state":"refused"},"since":1,"reasoning":null,"trace":[]})");
}

// Rules for reading a state: the tag key must be "state" inside an object, and "Taken" with a
// capital is refused. Extra members are ignored, but a missing field of the named state fails the
// read.
TEST(AgentWorkJson, ReadingTable) {
  struct Case {
    const char* text;
    std::optional<AgentWorkState> state;
  };
  const Case cases[] = {
      {R"({"state":"refused"})", work_state::Refused{}},
      {R"({"state":"refused","about":"x"})", work_state::Refused{}},
      {R"({"state":"waiting","app":"photos"})", work_state::Waiting{"photos"}},
      {R"({"state":"waiting"})", std::nullopt},
      {R"({"state":"doing","did":"a"})", std::nullopt},
      {R"({"state":"Taken"})", std::nullopt},
      {R"({"kind":"taken"})", std::nullopt},
      {R"("taken")", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = work_state_from_json(*vesk::json::parse_strict(c.text));
    EXPECT_EQ(read.has_value(), c.state.has_value()) << c.text;
    if (read && c.state) { EXPECT_EQ(*read, *c.state) << c.text; }
  }
}

// The `work` map of message m1 of general.
ObjId work_map(const automerge::Document& doc) {
  // Walks root.messages.general[0].work, so it assumes m1 is the first message in general; each
  // std::get throws if a link is not an object.
  auto messages = std::get<automerge::ObjectRef>(**doc.get(ObjId::root(), std::string("messages"))).id;
  auto list = std::get<automerge::ObjectRef>(**doc.get(messages, std::string("general"))).id;
  auto m = std::get<automerge::ObjectRef>(**doc.get(list, std::size_t{0})).id;
  return std::get<automerge::ObjectRef>(**doc.get(m, std::string("work"))).id;
}

// Reads through the public reader, unlike work_map, which looks at the raw layout.
std::optional<AgentWork> stored(const automerge::Document& doc) { return read_message(doc, "general", "m1")->work; }

// State, since and reasoning take the second write's values outright, but the trace map is merged.
// Steps named in the second write are present. Steps known only from the first write stay as
// entries with present false and are not read back. A step id new in the second write is added.
TEST(AgentWorkStore, MergeRulesTable) {
  struct Case {
    const char* name;
    AgentWork first;
    AgentWork second;
    // Trace keys in the document after both writes, with their `present` flags.
    std::vector<std::pair<std::string, bool>> entries;
    std::vector<std::string> read_ids;
    bool reasoning_present;
  };
  const Case cases[] = {
      {"a step kept and one added",
       {work_state::Taken{}, 1, std::nullopt, {step("a", 0)}},
       {work_state::Doing{"d", "x"}, 2, std::nullopt, {step("a", 0), step("b", 1)}},
       {{"a", true}, {"b", true}},
       {"a", "b"},
       false},
      {"a step dropped stays withdrawn",
       {work_state::Taken{}, 1, std::nullopt, {step("a", 0), step("b", 1)}},
       {work_state::Done{"ok"}, 2, std::nullopt, {step("b", 1)}},
       {{"a", false}, {"b", true}},
       {"b"},
       false},
      {"an empty trace withdraws every step",
       {work_state::Taken{}, 1, AgentReasoning{ReasoningRoute::Model, "why"}, {step("a", 0), step("b", 1)}},
       {work_state::Refused{}, 2, AgentReasoning{ReasoningRoute::Model, "why"}, {}},
       {{"a", false}, {"b", false}},
       {},
       true},
      {"reasoning withdrawn",
       {work_state::Taken{}, 1, AgentReasoning{ReasoningRoute::Floor, "rules"}, {}},
       {work_state::Taken{}, 1, std::nullopt, {}},
       {},
       {},
       false},
      {"a withdrawn step comes back",
       {work_state::Taken{}, 1, std::nullopt, {}},
       {work_state::Taken{}, 1, std::nullopt, {step("a", 3, step_outcome::Refused{"x"})}},
       {{"a", true}},
       {"a"},
       false},
  };
  for (const auto& c : cases) {
    auto doc = seeded_document();
    apply_to(doc, message("m1", "please post"));
    apply_to(doc, action::SetAgentWork{"general", "m1", c.first, std::nullopt});
    apply_to(doc, action::SetAgentWork{"general", "m1", c.second, std::nullopt});
    auto work = stored(doc);
    ASSERT_TRUE(work) << c.name;
    EXPECT_EQ(work->state, c.second.state) << c.name;
    EXPECT_EQ(work->since, c.second.since) << c.name;
    EXPECT_EQ(work->reasoning.has_value(), c.reasoning_present) << c.name;
    std::vector<std::string> ids;
    for (const auto& s : work->trace) ids.push_back(s.id);
    EXPECT_EQ(ids, c.read_ids) << c.name;
    // The raw trace keys are step ids, and each entry's present flag is read directly to see
    // withdrawals that the reader hides.
    auto trace = std::get<automerge::ObjectRef>(**doc.get(work_map(doc), std::string("trace"))).id;
    std::vector<std::pair<std::string, bool>> entries;
    auto keys = doc.keys(trace);
    ASSERT_TRUE(keys);
    for (const auto& key : *keys) {
      auto entry = std::get<automerge::ObjectRef>(**doc.get(trace, key)).id;
      auto present = std::get<automerge::ScalarValue>(**doc.get(entry, std::string("present")));
      entries.emplace_back(key, std::get<bool>(present));
    }
    EXPECT_EQ(entries, c.entries) << c.name;
  }
}

// When SetAgentWork is given a message text, it overwrites the message's text alongside the work
// record.
TEST(AgentWorkStore, SayReplacesTheMessageText) {
  auto doc = seeded_document();
  apply_to(doc, message("m1", "please post"));
  apply_to(doc, action::SetAgentWork{"general", "m1", AgentWork{work_state::Done{"posted"}, 5, std::nullopt, {}},
                                  std::string("posted it")});
  EXPECT_EQ(read_message(doc, "general", "m1")->text, "posted it");
}

// The steps are given out of order, with ids that sort differently from their sequences. They must
// read back by sequence 0, 1, 2, which gives zz, mm, aa, not in key order.
TEST(AgentWorkStore, StepsAreReadInSequenceOrder) {
  auto doc = seeded_document();
  apply_to(doc, message("m1", "x"));
  apply_to(doc, action::SetAgentWork{"general", "m1",
                                  AgentWork{work_state::Taken{}, 1, std::nullopt, {step("zz", 0), step("aa", 2), step("mm", 1)}},
                                  std::nullopt});
  auto work = stored(doc);
  ASSERT_TRUE(work);
  std::vector<std::string> ids;
  for (const auto& s : work->trace) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"zz", "mm", "aa"}));
}

// Writes an older-form record by hand: a `state` map, `since`, plain reasoning and kind-only outcomes.
void write_older_form(automerge::Document& doc, const std::vector<std::string>& step_keys, const char* outcome) {
  // All writes go into one transaction committed at the end; sequences are numbered 0, 1, 2 and so
  // on in the order of step_keys.
  auto tx = doc.transaction();
  auto messages = std::get<automerge::ObjectRef>(**doc.get(ObjId::root(), std::string("messages"))).id;
  auto list = std::get<automerge::ObjectRef>(**doc.get(messages, std::string("general"))).id;
  auto m = std::get<automerge::ObjectRef>(**doc.get(list, std::size_t{0})).id;
  auto work = *tx.put_object(m, std::string("work"), automerge::ObjType::map);
  auto state = *tx.put_object(work, std::string("state"), automerge::ObjType::map);
  // The older layout tags the state with "kind", where the current JSON form uses "state".
  ASSERT_TRUE(tx.put(state, std::string("kind"), std::string("doing")));
  ASSERT_TRUE(tx.put(state, std::string("did"), std::string("posting")));
  ASSERT_TRUE(tx.put(state, std::string("about"), std::string("general")));
  ASSERT_TRUE(tx.put(work, std::string("since"), std::int64_t{77}));
  auto reasoning = *tx.put_object(work, std::string("reasoning"), automerge::ObjType::map);
  ASSERT_TRUE(tx.put(reasoning, std::string("present"), true));
  ASSERT_TRUE(tx.put(reasoning, std::string("route"), std::string("floor")));
  ASSERT_TRUE(tx.put(reasoning, std::string("why"), std::string("rules")));
  auto trace = *tx.put_object(work, std::string("trace"), automerge::ObjType::map);
  std::int64_t sequence = 0;
  for (const auto& key : step_keys) {
    auto entry = *tx.put_object(trace, key, automerge::ObjType::map);
    ASSERT_TRUE(tx.put(entry, std::string("present"), true));
    ASSERT_TRUE(tx.put(entry, std::string("sequence"), sequence++));
    ASSERT_TRUE(tx.put(entry, std::string("resource"), std::string("r")));
    ASSERT_TRUE(tx.put(entry, std::string("label"), std::string("l")));
    ASSERT_TRUE(tx.put(entry, std::string("outcome"), std::string(outcome)));
    ASSERT_TRUE(tx.put(entry, std::string("why"), std::string("because")));
  }
  tx.commit();
}

// Of the four older keys, only the all-digit eight-character key reads back with the legacy_step_
// prefix; the key with a letter, the nine-digit key and "step-x" are kept as they are. The
// outcome-only "refused" takes its reason from the entry's why member. State, since and reasoning
// read from the older layout unchanged.
TEST(AgentWorkStore, OlderFormIsReadWithLegacyStepIds) {
  auto doc = seeded_document();
  apply_to(doc, message("m1", "x"));
  write_older_form(doc, {"00000007", "0000007a", "000000070", "step-x"}, "refused");
  auto work = stored(doc);
  ASSERT_TRUE(work);
  EXPECT_EQ(work->state, AgentWorkState(work_state::Doing{"posting", "general"}));
  EXPECT_EQ(work->since, 77);
  EXPECT_EQ(work->reasoning, (AgentReasoning{ReasoningRoute::Floor, "rules"}));
  std::vector<std::string> ids;
  for (const auto& s : work->trace) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"legacy_step_00000007", "0000007a", "000000070", "step-x"}));
  EXPECT_EQ(work->trace[0].outcome, AgentStepOutcome(step_outcome::Refused{"because"}));

  // Writing the record back keeps the old step under its old key instead of adding a twin.
  apply_to(doc, action::SetAgentWork{"general", "m1", *work, std::nullopt});
  auto trace = std::get<automerge::ObjectRef>(**doc.get(work_map(doc), std::string("trace"))).id;
  // Still four keys: the prefixed id is written back onto its original key, so no fifth entry
  // appears.
  EXPECT_EQ(doc.keys(trace)->size(), 4u);
  EXPECT_EQ(stored(doc)->trace, work->trace);
}

// A step whose outcome is not recognised is dropped from the trace, while the rest of the record
// still reads.
TEST(AgentWorkStore, AStepWithAnUnreadableOutcomeIsSkipped) {
  auto doc = seeded_document();
  apply_to(doc, message("m1", "x"));
  write_older_form(doc, {"s1"}, "exploded");
  auto work = stored(doc);
  ASSERT_TRUE(work);
  EXPECT_TRUE(work->trace.empty());
}

}  // namespace
}  // namespace chat
