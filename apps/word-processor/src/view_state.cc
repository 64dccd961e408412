#include "word_processor/view_state.h"

#include "vorel/model.h"

namespace word_processor {
namespace {

// The block the caret stands in when nobody placed it: the first block of the body, where a
// person opening the document would find it.
std::string default_caret_block(const automerge::Document& document) {
  auto model = vorel::model::open(document);
  if (!model) return {};
  auto body = vorel::model::materialize_region(*model, vorel::Region::Body);
  if (!body || body->empty()) return {};
  return body->front().id;
}

}  // namespace

ViewState agent_view_state(const automerge::Document& document, const ViewContext& context) {
  ViewState view;
  view.region = Region::Body;
  if (context.caret_block) {
    view.caret_block = *context.caret_block;
    view.caret_offset = context.caret_offset;
  } else {
    view.caret_block = default_caret_block(document);
    view.caret_offset = 0;
  }
  if (context.target_blocks) {
    view.target_blocks = *context.target_blocks;
  } else if (!view.caret_block.empty()) {
    view.target_blocks = {view.caret_block};
  }
  view.selected_spans = context.selected_spans;
  view.selection = context.selection;
  return view;
}

}  // namespace word_processor
