#include "session/task_envelope.h"

#include "vesk/utf8.h"
#include "vesk/white_space.h"

namespace vesk_agent::session {
namespace {

bool blank(std::string_view text) { return vesk::trim_white_space(text).empty(); }

// The context names this task as its group and asks for exactly its title. Compared as received:
// the broker minted both from the same task, so any difference means the lease is not this task's.
bool binds(const vesk_actions::ActionContext& context, const vesk_ui::TaskEnvelope& envelope) {
  if (!context.group || !context.action_label) return false;
  const auto& group = *context.group;
  return group.id == envelope.id && group.label == envelope.title && group.kind == "task" &&
         *context.action_label == envelope.title;
}

}  // namespace

std::expected<TaskRun, std::string> validate_envelope(const vesk_ui::TaskEnvelope& envelope) {
  if (envelope.version != 1 || envelope.run_id == 0) {
    return std::unexpected("The task envelope has an unsupported version or empty run id");
  }
  // Lengths are of the texts as received; a lease of blanks is a lease, an id or title is not.
  const bool bad_id = blank(envelope.id) || envelope.id.size() > kMaxTaskIdBytes;
  const bool bad_title = blank(envelope.title) || envelope.title.size() > kMaxTaskTitleBytes;
  const bool bad_lease = envelope.lease.empty() || envelope.lease.size() > kMaxLeaseBytes;
  // An envelope's texts arrive as sent (a lease goes back to the broker byte for byte), so one that
  // is not UTF-8 is refused here rather than repaired; the context's JSON reader refuses its own.
  const bool not_utf8 =
      !vesk::utf8::valid(envelope.id) || !vesk::utf8::valid(envelope.title) || !vesk::utf8::valid(envelope.lease);
  if (bad_id || bad_title || bad_lease || not_utf8) {
    return std::unexpected("The task envelope has an invalid id, title, or lease");
  }
  auto context = vesk_actions::ActionContext::from_json_text(envelope.action_context_json);
  if (!context) return std::unexpected("The task has an invalid action context");
  if (!binds(*context, envelope)) return std::unexpected("The task action context does not bind this task title and id");
  return TaskRun{envelope.run_id, envelope.lease, envelope.title, envelope.action_context_json, std::move(*context),
                 envelope.use_model};
}

}  // namespace vesk_agent::session
