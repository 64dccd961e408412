// The vocabulary exchanged with the collaboration broker, as typed values.
//
// Records shared by several messages come first (room notices, published actions, invocation
// states), then the messages a participant sends. What a participant receives is CollabEvent
// (collab_event.h). JSON values owned by other layers (argument objects, action contexts,
// schemas) are carried as their JSON text; document bytes as Automerge bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vesk_ui {

class CollabEvent;

// A short code with a sentence (failures, unavailability, a no-change outcome).
struct Outcome {
  std::string code;
  std::string message;
  bool operator==(const Outcome&) const = default;
};

// ---- Room notices -----------------------------------------------------------------------------

// Where a caret stands: a list of the document (e.g. "wp_block") and an element of it.
struct Location {
  std::string list;
  std::string id;
  bool operator==(const Location&) const = default;
};

namespace notice {

struct Joined {
  std::string room;  // lowercase hyphenated UUID
  bool operator==(const Joined&) const = default;
};

struct Caret {
  Location location;
  std::uint64_t offset = 0;
  bool operator==(const Caret&) const = default;
};

struct CaretRange {
  Location location;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const CaretRange&) const = default;
};

namespace phase {
struct Started { bool operator==(const Started&) const = default; };
struct Finished { bool operator==(const Finished&) const = default; };
struct FinishedWithoutChange { Outcome outcome; bool operator==(const FinishedWithoutChange&) const = default; };
struct InProgress { bool operator==(const InProgress&) const = default; };
struct Progress { std::string value_json; bool operator==(const Progress&) const = default; };
struct Failed { Outcome outcome; bool operator==(const Failed&) const = default; };
struct Cancelled { std::string reason; bool operator==(const Cancelled&) const = default; };
}  // namespace phase

using Phase = std::variant<phase::Started, phase::Finished, phase::FinishedWithoutChange, phase::InProgress,
                           phase::Progress, phase::Failed, phase::Cancelled>;

namespace target {
struct None { bool operator==(const None&) const = default; };
struct Element { std::string id; bool operator==(const Element&) const = default; };
struct File { std::string path; bool operator==(const File&) const = default; };
}  // namespace target

using Target = std::variant<target::None, target::Element, target::File>;

// One unit of work as the room's activity view shows it.
struct Activity {
  std::string invocation;
  std::string action;
  std::string action_label;
  std::string application_label;
  std::string application;
  std::string actor;
  std::string resource_id;
  std::string resource_kind;
  std::string resource_label;
  std::string summary;
  std::optional<std::string> attribution_json;  // the action context, as JSON
  std::uint64_t sequence = 0;
  Phase phase;
  Target target;
  bool operator==(const Activity&) const = default;
};

}  // namespace notice

using RoomNotice = std::variant<notice::Joined, notice::Caret, notice::CaretRange, notice::Activity>;

// ---- Published actions ------------------------------------------------------------------------

enum class ParameterKind { Text, Integer, Number, Boolean, Object, Array, Resource, Datetime, Secret };
enum class Permission { None, Read, Comment, Write, Invite, Admin };
enum class Risk { None, Low, Destructive, Privileged, Sensitive };
enum class Retry { Idempotent, RetryWithInvocationId, AtMostOnce };

namespace confirmation {
struct None { bool operator==(const None&) const = default; };
struct Confirm { bool operator==(const Confirm&) const = default; };
struct Phrase { std::string phrase; bool operator==(const Phrase&) const = default; };
}  // namespace confirmation
using Confirmation = std::variant<confirmation::None, confirmation::Confirm, confirmation::Phrase>;

namespace execution {
struct Immediate { bool operator==(const Immediate&) const = default; };
struct Background { bool cancellable = false; bool operator==(const Background&) const = default; };
struct Streaming {
  bool cancellable = false;
  std::string item_schema_json;
  bool operator==(const Streaming&) const = default;
};
}  // namespace execution
using Execution = std::variant<execution::Immediate, execution::Background, execution::Streaming>;

namespace result {
struct None { bool operator==(const None&) const = default; };
struct Json { std::string schema_json; bool operator==(const Json&) const = default; };
struct Resource { std::string resource_kind; bool operator==(const Resource&) const = default; };
struct Job { bool operator==(const Job&) const = default; };
}  // namespace result
using ResultKind = std::variant<result::None, result::Json, result::Resource, result::Job>;

struct Contract {
  Permission permission = Permission::None;
  Risk risk = Risk::None;
  Confirmation confirmation;
  Retry retry = Retry::Idempotent;
  bool reversible = false;
  Execution execution;
  ResultKind result;
  bool operator==(const Contract&) const = default;
};

struct Parameter {
  std::string name;
  ParameterKind kind = ParameterKind::Text;
  bool required = false;
  std::string description;
  std::vector<std::string> choices;
  std::optional<std::string> constraints_json;
  bool operator==(const Parameter&) const = default;
};

struct ContentBinding {
  std::string description;
  bool produced_content = false;  // the input is produced content, never words
  bool operator==(const ContentBinding&) const = default;
};

// One operation a provider publishes.
struct PublishedAction {
  std::string resource_id;
  std::string action_id;
  std::string resource_kind;
  std::string resource_label;
  std::string action_label;
  std::optional<Outcome> unavailable;  // absent = available
  Contract contract;
  std::vector<Parameter> parameters;
  std::optional<std::string> note;
  std::optional<ContentBinding> content_binding;
  bool operator==(const PublishedAction&) const = default;
};

// One participant that publishes operations, in the order the broker lists them.
struct ProviderRecord {
  std::string application;
  std::vector<PublishedAction> actions;
  std::uint64_t route_number = 0;  // requests name the publisher by it
  bool live = false;               // connected now
  bool operator==(const ProviderRecord&) const = default;
};

// ---- Invocations ------------------------------------------------------------------------------

struct ProducedResource {
  std::string id;
  std::string kind;
  bool operator==(const ProducedResource&) const = default;
};

namespace state {
struct Queued { bool operator==(const Queued&) const = default; };
struct Progress { std::string value_json; bool operator==(const Progress&) const = default; };
struct Running { bool operator==(const Running&) const = default; };
struct Completed {
  std::vector<ProducedResource> produced;
  std::optional<std::string> output;
  bool operator==(const Completed&) const = default;
};
struct Failed { Outcome outcome; bool operator==(const Failed&) const = default; };
struct Cancelled { std::string reason; bool operator==(const Cancelled&) const = default; };
}  // namespace state

// The three not-yet-terminal forms, then the three terminal ones.
using InvocationState =
    std::variant<state::Queued, state::Progress, state::Running, state::Completed, state::Failed, state::Cancelled>;

inline bool is_terminal(const InvocationState& s) { return s.index() >= 3; }

struct Refused {
  std::string message;
  bool operator==(const Refused&) const = default;
};

struct Invocation {
  std::uint64_t number = 0;
  InvocationState state;
  bool operator==(const Invocation&) const = default;
};

// The broker's answer to an action request, a status query or a cancel request.
struct ActionAnswer {
  std::uint64_t request_id = 0;
  std::variant<Refused, Invocation> answer;
  bool operator==(const ActionAnswer&) const = default;
};

// The same answer shape, for requests made by a task run.
struct TaskActionAnswer {
  std::uint64_t request_id = 0;
  std::variant<Refused, Invocation> answer;
  bool operator==(const TaskActionAnswer&) const = default;
};

struct TaskEnvelope {
  std::string id;
  std::string title;
  std::string lease;
  std::string action_context_json;
  std::uint64_t run_id = 0;
  std::uint16_t version = 0;
  bool use_model = false;
  bool operator==(const TaskEnvelope&) const = default;
};

struct CancellationStatusAnswer {
  std::uint64_t request_id = 0;
  bool cancelled = false;
  bool operator==(const CancellationStatusAnswer&) const = default;
};

struct ActionCatalogueMessage {
  std::vector<ProviderRecord> providers;
  bool operator==(const ActionCatalogueMessage&) const = default;
};

// ---- Messages a participant sends -------------------------------------------------------------

namespace message {

struct DocumentState {
  bool incremental = false;  // false: a complete save; true: incremental changes
  std::vector<std::uint8_t> bytes;
  bool operator==(const DocumentState&) const = default;
};

struct DocumentRequest {
  bool operator==(const DocumentRequest&) const = default;
};

struct Notice {
  RoomNotice notice;
  bool operator==(const Notice&) const = default;
};

struct ActionRequest {
  std::uint64_t request_id = 0;
  std::uint64_t route_number = 0;
  std::string resource_id;
  std::string action_id;
  std::string arguments_json;
  std::string context_json;
  bool operator==(const ActionRequest&) const = default;
};

struct OpenApplicationRequest {
  std::uint64_t request_id = 0;
  std::string application;
  std::optional<std::string> content;
  bool operator==(const OpenApplicationRequest&) const = default;
};

struct StatusQuery {
  std::uint64_t request_id = 0;
  std::uint64_t invocation = 0;
  bool operator==(const StatusQuery&) const = default;
};

struct CancelRequest {
  std::uint64_t request_id = 0;
  std::uint64_t invocation = 0;
  bool operator==(const CancelRequest&) const = default;
};

struct TaskActionRequest {
  std::uint64_t request_id = 0;
  std::uint64_t run_id = 0;
  std::string lease;
  std::uint64_t route_number = 0;
  std::string resource_id;
  std::string action_id;
  std::string arguments_json;
  std::string context_json;
  bool operator==(const TaskActionRequest&) const = default;
};

struct TaskRunUpdate {
  enum class Kind { Accepted, Progress, Completed, Failed, Cancelled };
  Kind kind = Kind::Accepted;
  std::string text;  // empty for Accepted
  std::string lease;
  std::uint64_t run_id = 0;
  bool operator==(const TaskRunUpdate&) const = default;
};

struct CancellationStatusQuery {
  std::uint64_t request_id = 0;
  std::string lease;
  std::uint64_t run_id = 0;
  bool operator==(const CancellationStatusQuery&) const = default;
};

// A publisher's catalogue for the participants of the route it is sent to.
struct PublishCatalogue {
  std::vector<ProviderRecord> providers;
  bool operator==(const PublishCatalogue&) const = default;
};

// An event for exactly one participant (an answer, a task envelope), sent by a broker-side peer.
struct Deliver {
  std::uint64_t to_route = 0;
  std::shared_ptr<const CollabEvent> event;
};

}  // namespace message

using Message = std::variant<message::DocumentState, message::DocumentRequest, message::Notice, message::ActionRequest,
                             message::OpenApplicationRequest, message::StatusQuery, message::CancelRequest,
                             message::TaskActionRequest, message::TaskRunUpdate, message::CancellationStatusQuery,
                             message::PublishCatalogue, message::Deliver>;

// The message's name as this vocabulary spells it ("DocumentState", "ActionRequest", …).
const char* kind_name(const Message& message);

}  // namespace vesk_ui
