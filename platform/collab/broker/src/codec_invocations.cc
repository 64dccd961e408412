// Invocation states, the answers that carry them, and task envelopes.
#include "codec.h"

namespace vesk_ui::wire::codec {
namespace {

// Maps each union member to its state alternative. Only Completed holds a list, and it is counted
// against the budget before it is reserved. A discriminant not listed falls out of the switch and
// reaches the throw below.
InvocationState r_state(s::InvocationState::Reader r, ListBudget& lists) {
  switch (r.which()) {
    case s::InvocationState::QUEUED: return state::Queued{};
    case s::InvocationState::PROGRESS: return state::Progress{text(r.getProgress())};
    case s::InvocationState::RUNNING: return state::Running{};
    case s::InvocationState::COMPLETED: {
      state::Completed c;
      auto produced = r.getCompleted().getProduced();
      lists.take(produced.size(), "produced resources");
      c.produced.reserve(produced.size());
      // Each produced resource is an id and kind pair, both read through text and so repaired to
      // UTF-8.
      for (auto p : produced) c.produced.push_back({text(p.getId()), text(p.getKind())});
      c.output = r_opt(r.getCompleted().getOutput());
      return c;
    }
    case s::InvocationState::FAILED: return state::Failed{r_outcome(r.getFailed())};
    case s::InvocationState::CANCELLED: return state::Cancelled{text(r.getCancelled())};
  }
  throw Malformed{"an invocation state of unknown form"};
}

// Mirror of r_state: Queued and Running set void members, and Completed writes its produced list
// and an optional output.
void w_state(s::InvocationState::Builder b, const InvocationState& st) {
  std::visit(Overloaded{
                 [&](const state::Queued&) { b.setQueued(); },
                 [&](const state::Progress& p) { b.setProgress(as_text(p.value_json)); },
                 [&](const state::Running&) { b.setRunning(); },
                 [&](const state::Completed& c) {
                   auto cb = b.initCompleted();
                   auto produced = cb.initProduced(static_cast<unsigned>(c.produced.size()));
                   for (unsigned i = 0; i < c.produced.size(); ++i) {
                     produced[i].setId(as_text(c.produced[i].id));
                     produced[i].setKind(as_text(c.produced[i].kind));
                   }
                   w_opt(cb.initOutput(), c.output);
                 },
                 [&](const state::Failed& f) { w_outcome(b.initFailed(), f.outcome); },
                 [&](const state::Cancelled& c) { b.setCancelled(as_text(c.reason)); },
             },
             st);
}

}  // namespace

// Returns the request id alongside the answer so the caller can wrap the pair as either an
// ActionAnswer or a TaskActionAnswer. Both event kinds share this one reader.
std::pair<std::uint64_t, std::variant<Refused, Invocation>> r_answer(s::ActionAnswer::Reader r, ListBudget& lists) {
  auto answer = r.getAnswer();
  switch (answer.which()) {
    case s::ActionAnswer::Answer::REFUSED: return {r.getRequestId(), Refused{text(answer.getRefused())}};
    case s::ActionAnswer::Answer::INVOCATION:
      return {r.getRequestId(),
              Invocation{answer.getInvocation().getNumber(), r_state(answer.getInvocation().getState(), lists)}};
  }
  throw Malformed{"an action answer of unknown form"};
}

void w_answer(s::ActionAnswer::Builder b, std::uint64_t request_id, const std::variant<Refused, Invocation>& answer) {
  b.setRequestId(request_id);
  std::visit(Overloaded{
                 [&](const Refused& r) { b.initAnswer().setRefused(as_text(r.message)); },
                 [&](const Invocation& inv) {
                   auto ib = b.initAnswer().initInvocation();
                   ib.setNumber(inv.number);
                   w_state(ib.initState(), inv.state);
                 },
             },
             answer);
}

// Every text is kept exactly as received, with no UTF-8 repair, so w_envelope writes the lease
// back byte for byte. Fields are given in the aggregate order of TaskEnvelope.
TaskEnvelope r_envelope(s::TaskEnvelope::Reader r) {
  return TaskEnvelope{text_as_received(r.getId()), text_as_received(r.getTitle()), text_as_received(r.getLease()),
                      text_as_received(r.getActionContextJson()),
                      r.getRunId(),      r.getVersion(),       r.getUseModel()};
}

void w_envelope(s::TaskEnvelope::Builder b, const TaskEnvelope& e) {
  b.setId(as_text(e.id));
  b.setTitle(as_text(e.title));
  b.setLease(as_text(e.lease));
  b.setActionContextJson(as_text(e.action_context_json));
  b.setRunId(e.run_id);
  b.setVersion(e.version);
  b.setUseModel(e.use_model);
}

}  // namespace vesk_ui::wire::codec
