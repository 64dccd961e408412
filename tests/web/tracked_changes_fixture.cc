// Writes a copy of a rich-text document with a paragraph under review appended, for the room
// page's tests: "The budget grows by 5% and the old plan goes." where "by 5%" is a pending
// insertion by Ann and "the old plan" a pending deletion by Ben.
//
//   tracked_changes_fixture IN OUT
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "automerge/document.h"
#include "automerge/transaction.h"
#include "vorel/doc_mut.h"
#include "vorel/history.h"
#include "vorel/ids.h"
#include "vorel/model.h"

namespace {

vesk::Result<void> add_review(automerge::Document& document) {
  auto ids = vorel::seeded_id_gen(document);
  auto tx = document.transaction();
  auto mut = VESK_TRY(vorel::DocMut::open(document, tx, ids));
  const auto body = VESK_TRY(vorel::model::blocks_in_order(mut.model()));
  const auto block = VESK_TRY(mut.insert_block(body.back(), "paragraph"));
  VESK_TRY(mut.splice_text(block, 0, 0, "The budget grows by 5% and the old plan goes."));
  VESK_TRY(mut.insert_tracked_change(vorel::ChangeKind::Insertion, "Ann", "2026-12-01", block, 17, 22));
  VESK_TRY(mut.insert_tracked_change(vorel::ChangeKind::Deletion, "Ben", "2026-12-02", block, 27, 39));
  vorel::history::commit_stamped(tx);
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tracked_changes_fixture IN OUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto document = automerge::Document::load(bytes);
  if (!document) {
    std::cerr << "Error: " << document.error().display_chain() << '\n';
    return 1;
  }
  if (auto added = add_review(*document); !added) {
    std::cerr << "Error: " << added.error().display_chain() << '\n';
    return 1;
  }
  const auto saved = document->save();
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(saved.data()), static_cast<std::streamsize>(saved.size()));
  return out ? 0 : 1;
}
