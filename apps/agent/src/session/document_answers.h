// DocumentAnswers: how often the watch answers requests for whole documents.
//
// Answering a request means saving a whole document, which costs the agent far more than asking
// costs a peer, so a peer asking in a loop could take all of the agent's time. Each document the
// agent holds is therefore answered at most once per interval. A request that comes sooner is
// noted and answered once the interval has passed, with the document as it is then: repeated
// requests collapse into one answer, and every requester still gets the latest state.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vesk_ui/route.h"

namespace vesk_agent::session {

class DocumentAnswers {
 public:
  using Clock = std::chrono::steady_clock;

  // Routes waiting for one document beyond this are not noted: they would only repeat the answer
  // to routes a flood made up.
  static constexpr std::size_t kMaxWaitingRoutes = 16;

  explicit DocumentAnswers(Clock::duration interval) : interval_(interval) {}

  // A request for `requested`, answered from the document `document` (a name the caller gives each
  // document it holds). True when it may be answered now (the answer is then counted as given);
  // otherwise it waits for due().
  bool ask(const std::string& document, const vesk_ui::Route& requested, Clock::time_point now);

  // The requests whose answer is due at `now`, one entry per document with every route that asked
  // for it, in the order they first asked; each is counted as answered.
  struct Due {
    std::string document;
    std::vector<vesk_ui::Route> requested;
  };
  std::vector<Due> due(Clock::time_point now);

  // When the earliest waiting answer is due; nothing when none waits.
  std::optional<Clock::time_point> next_due() const;

 private:
  struct Document {
    std::optional<Clock::time_point> answered;
    std::vector<vesk_ui::Route> waiting;
  };

  Clock::duration interval_;
  std::map<std::string, Document, std::less<>> documents_;
};

}  // namespace vesk_agent::session
