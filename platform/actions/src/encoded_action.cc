#include "vesk_actions/encoded_action.h"

#include "vesk_actions/debug_text.h"

namespace vesk_actions::outcome {

EncodedAction EncodedAction::from_json(std::string kind, const Json& value) {
  // Invalid UTF-8 in a string is replaced rather than thrown on: a builder must not abort.
  return encoded(std::move(kind), value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string EncodedAction::debug() const {
  if (is_encoded()) {
    const auto& e = encoded_value();
    return "Encoded { kind: " + debug_quote(e.kind) + ", json: " + debug_quote(e.json) + " }";
  }
  const auto& f = failure_value();
  return "Failure { code: " + debug_quote(f.code) + ", message: " + debug_quote(f.message) + " }";
}

}  // namespace vesk_actions::outcome
