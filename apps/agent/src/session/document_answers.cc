/*
 * Limits whole-document answers per document name. ask() lets an answer go out at once when
 * nothing waits for that document and the interval since its last answer has passed; otherwise it
 * notes the route. due() hands back each noted batch whose interval has passed and stamps it as
 * answered, and next_due() tells the caller when to call due() again.
 */
#include "session/document_answers.h"

#include <algorithm>

namespace vesk_agent::session {

bool DocumentAnswers::ask(const std::string& document, const vesk_ui::Route& requested, Clock::time_point now) {
  Document& held = documents_[document];
  // An empty waiting list is required as well, so a new request never overtakes routes already
  // queued; those are answered together by due().
  if (held.waiting.empty() && (!held.answered || now - *held.answered >= interval_)) {
    held.answered = now;
    return true;
  }
  const bool known = std::find(held.waiting.begin(), held.waiting.end(), requested) != held.waiting.end();
  // Duplicate routes are noted once, and a route beyond kMaxWaitingRoutes is neither answered now
  // nor later.
  if (!known && held.waiting.size() < kMaxWaitingRoutes) held.waiting.push_back(requested);
  return false;
}

std::vector<DocumentAnswers::Due> DocumentAnswers::due(Clock::time_point now) {
  std::vector<Due> out;
  for (auto& [name, held] : documents_) {
    if (held.waiting.empty() || (held.answered && now - *held.answered < interval_)) continue;
    out.push_back({name, std::move(held.waiting)});
    // A moved-from vector is only valid, not guaranteed empty, so it is cleared for the next
    // round.
    held.waiting.clear();
    held.answered = now;
  }
  return out;
}

std::optional<DocumentAnswers::Clock::time_point> DocumentAnswers::next_due() const {
  std::optional<Clock::time_point> earliest;
  for (const auto& [name, held] : documents_) {
    if (held.waiting.empty()) continue;
    // A document with no recorded answer counts as due at the clock's epoch, earlier than any real
    // time point.
    const auto at = held.answered ? *held.answered + interval_ : Clock::time_point{};
    if (!earliest || at < *earliest) earliest = at;
  }
  return earliest;
}

}  // namespace vesk_agent::session
