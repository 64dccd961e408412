// AgentWork: the record of an agent's work on a chat message, visible to everyone in the room.
//
// Whether the agent has taken the request, waits for an application, is doing something, is done
// or refused; why it chose its way of working; and the steps it performed with their outcomes.
// The JSON forms are internally tagged (the members `state` and `outcome` name the variant).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk/error.h"
#include "vesk/json.h"

namespace chat {

using Json = vesk::json::Json;

namespace work_state {
struct Taken {
  bool operator==(const Taken&) const = default;
};
struct Waiting {
  std::string app;
  bool operator==(const Waiting&) const = default;
};
struct Doing {
  std::string did;
  std::string about;
  bool operator==(const Doing&) const = default;
};
struct Done {
  std::string did;
  bool operator==(const Done&) const = default;
};
struct Refused {
  bool operator==(const Refused&) const = default;
};
}  // namespace work_state

using AgentWorkState =
    std::variant<work_state::Taken, work_state::Waiting, work_state::Doing, work_state::Done, work_state::Refused>;

namespace step_outcome {
struct Asked {
  bool operator==(const Asked&) const = default;
};
struct Applied {
  bool operator==(const Applied&) const = default;
};
struct NoChange {
  bool operator==(const NoChange&) const = default;
};
struct Refused {
  std::string why;
  bool operator==(const Refused&) const = default;
};
}  // namespace step_outcome

using AgentStepOutcome =
    std::variant<step_outcome::Asked, step_outcome::Applied, step_outcome::NoChange, step_outcome::Refused>;

// Whether a model or the built-in rules chose the plan.
enum class ReasoningRoute { Model, Floor };

struct AgentReasoning {
  ReasoningRoute route = ReasoningRoute::Floor;
  std::string why;
  bool operator==(const AgentReasoning&) const = default;
};

struct AgentStep {
  std::string id;
  std::uint64_t sequence = 0;  // position in the trace
  std::string resource;        // the resource acted on
  std::string label;           // the step as shown
  AgentStepOutcome outcome;
  bool operator==(const AgentStep&) const = default;
};

struct AgentWork {
  AgentWorkState state;
  std::int64_t since = 0;  // seconds since the Unix epoch of the last state change
  std::optional<AgentReasoning> reasoning;
  std::vector<AgentStep> trace;
  bool operator==(const AgentWork&) const = default;
};

// The state with the time it was entered, as the document stores it.
struct StoredAgentTransition {
  AgentWorkState state;
  std::int64_t since = 0;
  bool operator==(const StoredAgentTransition&) const = default;
};

// The lower-case names the JSON forms and the older stored form use ("taken", "no_change", …).
std::string_view state_name(const AgentWorkState& state);
std::string_view outcome_name(const AgentStepOutcome& outcome);
std::string_view route_name(ReasoningRoute route);

Json to_json(const AgentWorkState& state);
Json to_json(const AgentStepOutcome& outcome);
Json to_json(const AgentReasoning& reasoning);
Json to_json(const AgentStep& step);
Json to_json(const AgentWork& work);
Json to_json(const StoredAgentTransition& transition);

// Readers of the JSON forms. Members that a variant does not have are ignored; a missing member it
// needs, or a member of the wrong type, is an error naming it.
vesk::Result<AgentWorkState> work_state_from_json(const Json& json);
vesk::Result<AgentStepOutcome> step_outcome_from_json(const Json& json);
vesk::Result<AgentReasoning> reasoning_from_json(const Json& json);
vesk::Result<AgentStep> step_from_json(const Json& json);
vesk::Result<AgentWork> work_from_json(const Json& json);
vesk::Result<StoredAgentTransition> transition_from_json(const Json& json);

// The older stored form's pieces: a state kind with its fields, an outcome kind with its `why`.
std::optional<AgentWorkState> state_from_kind(std::string_view kind, std::string app, std::string did,
                                              std::string about);
std::optional<AgentStepOutcome> outcome_from_kind(std::string_view kind, std::string why);

// `Doing { did: "…", about: "…" }` and the like, for diagnostics and the document printer.
std::string debug_render(const AgentWorkState& state);
std::string debug_render(const AgentStepOutcome& outcome);

}  // namespace chat
