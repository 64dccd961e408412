/*
 * Checks door::survey, which flattens resource trees into one record per action, and that record's
 * JSON form. A catalogue with nested children fixes the record order: depth first, with a
 * resource's own actions before its children's and resources without actions adding nothing. One
 * fully dressed ActionSpec shows each builder setting reaching the record. Other tests walk a
 * 100,000-level chain without exhausting the stack, round-trip records through to_json and
 * surveyed_action_from_json, and show malformed JSON refused.
 */
#include <gtest/gtest.h>

#include "vesk_actions/door.h"

namespace vesk_actions {
namespace {

// Every catalogue action carries a pre-encoded "test.action", so no builder runs during the
// survey.
EncodedAction fixed(const char* json) { return EncodedAction::encoded("test.action", json); }

// Two top-level resources; the first has nested children with actions before and after them, and
// a child without actions (a fact about its parent).
std::vector<Resource> catalogue() {
  // The order asserted in the first test follows from this tree, and index 4 of the survey is the
  // table's destructive delete.
  Resource doc("doc", "test.document", "Document");
  doc.with_action(ActionSpec("a1", "First").with_encoded(fixed("1")))
      .with_action(ActionSpec("a2", "Second").with_encoded(fixed("2")))
      .with_child(Resource("doc.review", "test.review", "Review")
                      .with_action(ActionSpec("accept-all", "Accept all").with_encoded(fixed("3")))
                      .with_child(Resource("doc.comment:c1", "test.comment", "Comment by Ana: hi")
                                      .with_action(ActionSpec("resolve", "Resolve").with_encoded(fixed("4")))))
      .with_child(Resource("doc#count", "test.count", "3 photographs"))
      .with_child(Resource("doc.table:t1", "test.table", "Table")
                      .with_action(ActionSpec("delete", "Delete table").destructive().with_encoded(fixed("5"))));
  Resource other("other", "test.other", "Other");
  other.with_action(ActionSpec("open", "Open").with_encoded(fixed("6")));
  return {doc, other};
}

// Records come depth first: doc's own actions, then the review, then the review's comment, then
// the table, then the second root. The "doc#count" resource has no actions and yields no record.
TEST(Survey, OneRecordPerActionInPublishingOrder) {
  auto records = door::survey(catalogue());
  std::vector<std::string> ids;
  for (const auto& r : records) ids.push_back(r.resource_id + "#" + r.action_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"doc#a1", "doc#a2", "doc.review#accept-all", "doc.comment:c1#resolve",
                                           "doc.table:t1#delete", "other#open"}));
}

TEST(Survey, RecordsCarryResourceActionAndMarks) {
  // Each builder setting is applied so that the matching record field can be checked.
  ActionSpec spec("place-image", "Place image");
  spec.with_description("Image content produced by the preceding action")
      .with_param(ActionParam::text("target", true, "A safe external URL"))
      .with_note("Render it")
      .with_argument_prompt("path (omit to use the system file picker)")
      .with_content_binding({"content hash", "Place the single content result", true})
      .returns("vesk.content")
      .edits_document()
      .unavailable("local_vision_unavailable", "No model");
  auto records = door::survey(std::vector<Resource>{Resource("r", "k", "L").with_action(spec)});
  ASSERT_EQ(records.size(), 1u);
  const auto& s = records[0];
  EXPECT_EQ(s.resource_id, "r");
  EXPECT_EQ(s.resource_kind, "k");
  EXPECT_EQ(s.resource_label, "L");
  EXPECT_EQ(s.action_id, "place-image");
  EXPECT_EQ(s.action_label, "Place image");
  EXPECT_EQ(s.description, "Image content produced by the preceding action");
  ASSERT_EQ(s.parameters.size(), 1u);
  EXPECT_EQ(s.parameters[0].name, "target");
  EXPECT_EQ(s.note, "Render it");
  EXPECT_EQ(s.argument_prompt, "path (omit to use the system file picker)");
  EXPECT_TRUE(s.takes_produced_content());
  EXPECT_EQ(s.result_kind, "vesk.content");
  // returns("vesk.content") appears both as result_kind and as the contract's result kind.
  EXPECT_EQ(s.contract.result, contract::ResultKind::resource("vesk.content"));
  // edits_document sets changes_document while leaving destructive false.
  EXPECT_TRUE(s.changes_document);
  EXPECT_FALSE(s.destructive);
  ASSERT_TRUE(s.availability.has_value());
  EXPECT_EQ(s.availability->code, "local_vision_unavailable");

  // The table delete; destructive() both sets the flag and raises the contract's risk to
  // Destructive.
  auto destructive = door::survey(catalogue())[4];
  EXPECT_TRUE(destructive.destructive);
  EXPECT_EQ(destructive.contract.risk, contract::Risk::Destructive);
}

// Builds a single-child chain 100,000 levels deep with one action at the leaf. The survey must
// walk it without using a stack frame per level, and it finds exactly that leaf.
TEST(Survey, DeepTreesDoNotExhaustTheStack) {
  Resource root("r0", "k", "deep");
  Resource* at = &root;
  for (int i = 1; i < 100000; ++i) {
    at->children.emplace_back("r" + std::to_string(i), "k", "deep");
    // Each children vector gets only the one element before the pointer moves down, so no vector
    // that at points into ever reallocates.
    at = &at->children.back();
  }
  at->with_action(ActionSpec("leaf", "Leaf"));
  std::vector<Resource> roots;
  roots.push_back(std::move(root));
  auto records = door::survey(roots);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].resource_id, "r99999");
  // Dismantle iteratively as well: the default destructor would recurse once per level.
  std::vector<Resource> pending;
  pending.push_back(std::move(roots[0]));
  // Each popped resource hands its children to pending before it goes out of scope, so every
  // Resource destroyed here has no children and destruction stays shallow.
  while (!pending.empty()) {
    Resource r = std::move(pending.back());
    pending.pop_back();
    for (auto& c : r.children) pending.push_back(std::move(c));
    r.children.clear();
  }
}

// Every catalogue record must come back equal after a JSON round trip. So must a richer one with a
// schema, a content binding, a phrase confirmation, availability and a note.
TEST(Survey, JsonFormRoundTrips) {
  for (const auto& record : door::survey(catalogue())) {
    auto back = door::surveyed_action_from_json(door::to_json(record));
    ASSERT_TRUE(back.has_value()) << back.error().display_chain();
    EXPECT_EQ(*back, record);
  }
  ActionSpec rich("crop", "Crop to a region");
  rich.with_param(ActionParam::text("region", true, "normalized x,y,width,height")
                      .with_schema(Json{{"type", "string"}, {"pattern", "^x$"}}))
      .with_content_binding({"content hash", "Place it", false})
      .with_contract(Contract{}.with_confirmation(contract::Confirmation::phrase("crop it")))
      .unavailable("busy", "Busy")
      .with_note("Keep a region");
  auto record = door::survey(std::vector<Resource>{Resource("p", "photos.image", "x.png").with_action(rich)})[0];
  auto back = door::surveyed_action_from_json(door::to_json(record));
  ASSERT_TRUE(back.has_value()) << back.error().display_chain();
  EXPECT_EQ(*back, record);
}

// These are refused: a non-object, an object missing the required fields, a parameter of an
// unknown kind ("blob"), and availability given as a bare string.
TEST(Survey, JsonFormRefusesMalformedRecords) {
  for (const char* json : {R"([])", R"({"resource_id":"r"})",
                           R"({"resource_id":"r","resource_kind":"k","resource_label":"l","action_id":"a",
                               "action_label":"A","parameters":[{"name":"x","kind":"blob"}]})",
                           R"({"resource_id":"r","resource_kind":"k","resource_label":"l","action_id":"a",
                               "action_label":"A","availability":"busy"})"}) {
    EXPECT_FALSE(door::surveyed_action_from_json(Json::parse(json)).has_value()) << json;
  }
}

}  // namespace
}  // namespace vesk_actions
