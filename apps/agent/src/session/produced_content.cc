/*
 * Fills a content-consuming step's "value" argument from the previous step's result. content_of
 * picks the content hash of the one produced resource, or else the output text, and
 * bind_produced_content writes it into the arguments.
 */
#include "session/produced_content.h"

#include "vesk_actions/outcome.h"

namespace vesk_agent::session {
namespace {

std::expected<std::string, std::string> content_of(const StepResult& previous) {
  // This is checked before the output text, so two or more resources are refused even when an
  // output text is present.
  if (previous.produced.size() > 1) return std::unexpected("the previous action must produce exactly one content resource");
  if (previous.produced.size() == 1) {
    auto reference = vesk_actions::outcome::content_hash(previous.produced.front().id);
    if (!reference) return std::unexpected("the previous action produced a resource that is not vesk.content");
    return *reference;
  }
  if (previous.output) return *previous.output;
  return std::unexpected("the previous action produced no content resource");
}

}  // namespace

std::expected<vesk_actions::Json, std::string> bind_produced_content(const std::optional<StepResult>& previous,
                                                                     vesk_actions::Json arguments) {
  if (!previous) return std::unexpected("a content-consuming action has no preceding action result");
  auto content = content_of(*previous);
  if (!content) return std::unexpected(std::move(content.error()));
  // Arguments that are not an object (null, array or scalar) are replaced by an empty object, so
  // "value" can always be set.
  if (!arguments.is_object()) arguments = vesk_actions::Json::object();
  arguments["value"] = std::move(*content);
  return arguments;
}

}  // namespace vesk_agent::session
