#include "vesk_actions/encoded_action.h"

#include "vesk/log.h"

namespace vesk_actions::outcome {

EncodedAction EncodedAction::from_json(std::string kind, const Json& value) {
  // Invalid UTF-8 in a string is replaced rather than thrown on: a builder must not abort.
  return encoded(std::move(kind), value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string EncodedAction::debug() const {
  if (is_encoded()) {
    const auto& e = encoded_value();
    return "Encoded { kind: " + vesk::log::quoted(e.kind) + ", json: " + vesk::log::quoted(e.json) + " }";
  }
  const auto& f = failure_value();
  return "Failure { code: " + vesk::log::quoted(f.code) + ", message: " + vesk::log::quoted(f.message) + " }";
}

}  // namespace vesk_actions::outcome
