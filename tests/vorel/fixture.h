// Helpers shared by the vorel tests: a fresh document and a scoped edit through DocMut.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vorel/vorel.h"

namespace vorel::testing {

inline automerge::Document new_doc(std::string_view actor = "alice") {
  auto doc = vorel::create(automerge::ActorId::from_string(actor));
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().display_chain());
  return std::move(*doc);
}

// Runs `body` inside one transaction with a generator seeded from the current heads, then commits.
// Fails the test when the body or opening the model fails.
inline void edit(automerge::Document& doc, const std::function<void(DocMut&)>& body) {
  auto ids = seeded_id_gen(doc);
  auto tx = doc.transaction();
  auto mut = DocMut::open(doc, tx, ids);
  ASSERT_TRUE(mut.has_value()) << mut.error().display_chain();
  body(*mut);
  history::commit_stamped(tx);
}

// Appends a paragraph holding `text` at the end of the body, in a change of its own.
inline void append_paragraph(automerge::Document& doc, std::string_view text) {
  auto model = model::open(doc);
  ASSERT_TRUE(model.has_value()) << model.error().display_chain();
  auto blocks = model::blocks_in_order(*model);
  ASSERT_TRUE(blocks.has_value());
  std::optional<std::string> after;
  if (!blocks->empty()) after = blocks->back();
  edit(doc, [&](DocMut& m) {
    auto id = m.insert_block(after, "paragraph");
    ASSERT_TRUE(id.has_value()) << id.error().display_chain();
    ASSERT_TRUE(m.splice_text(*id, 0, 0, text).has_value());
  });
}

// The texts of the live body blocks in order; empty when the document is not rich text.
inline std::vector<std::string> body_texts(const automerge::Document& doc) {
  std::vector<std::string> texts;
  auto opened = model::open(doc);
  if (!opened) return texts;
  auto body = model::materialize_region(*opened, Region::Body);
  if (!body) return texts;
  for (const auto& block : *body) texts.push_back(block.text);
  return texts;
}

inline Materialized view(const automerge::Document& doc) {
  auto model = model::open(doc);
  EXPECT_TRUE(model.has_value());
  auto m = model::materialize(*model);
  EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().display_chain());
  return m ? *m : Materialized{};
}

template <typename T>
T must(vesk::Result<T> r) {
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display_chain());
  return std::move(*r);
}
inline void must(vesk::Result<void> r) { EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display_chain()); }

}  // namespace vorel::testing
