/*
 * Translates between the collaboration types and their Cap'n Proto schema, in both directions.
 * Each r_ function copies one schema reader into owned strings, byte vectors and variants, and
 * each w_ function fills a builder from the same type. The encode_ and decode_ entry points build
 * or parse a whole ClientFrame or BrokerFrame on top of them. Readers throw Malformed for forms
 * they do not know, and guarded turns that and library exceptions into error results. Messages and
 * events nest inside each other through Deliver and Request, so their readers and their writers
 * call each other.
 */
#include "vesk_ui/wire_codec.h"

#include <capnp/serialize.h>
#include <kj/exception.h>

#include <cstring>
#include <exception>

namespace vesk_ui::wire {
namespace {

namespace s = vesk_ui::schema;

// Raised inside the readers; every public entry point turns it into an error.
struct Malformed {
  // Becomes the error's message; guarded adds what was being done as context.
  std::string what;
};

// Merges several lambdas into one visitor, so that std::visit calls the lambda whose parameter
// matches the variant's current alternative.
template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// Lets Overloaded{...} take its base types from the lambdas it is given.
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Runs a reading or writing step, turning Cap'n Proto's exceptions (limits, bad pointers) and our
// own findings into an error value.
template <typename F>
auto guarded(const char* what, F&& f) -> vesk::Result<decltype(f())> {
  // Each exception kind needs its own handler: Malformed derives from nothing, and kj::Exception
  // carries its text in getDescription. For example, a 15-byte room id becomes the error "room id
  // of 15 bytes; a UUID has 16" with the context "read a frame from the broker".
  try {
    // A void step has no value to return, so an empty success is built instead.
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      return {};
    } else {
      return f();
    }
  } catch (const Malformed& m) {
    return vesk::fail(vesk::Error(m.what).context(what));
  } catch (const kj::Exception& e) {
    return vesk::fail(vesk::Error(std::string(e.getDescription().cStr())).context(what));
  } catch (const std::exception& e) {
    return vesk::fail(vesk::Error(e.what()).context(what));
  }
}

// Copies size bytes, so the result owns its text and outlives the message reader.
std::string text(capnp::Text::Reader t) { return std::string(t.cStr(), t.size()); }
// Views the string without copying it; the Cap'n Proto setters copy it into the message, so the
// string need only live through the call.
capnp::Text::Reader as_text(const std::string& s) { return capnp::Text::Reader(s.data(), s.size()); }
capnp::Data::Reader as_data(const std::vector<std::uint8_t>& bytes) {
  return capnp::Data::Reader(bytes.data(), bytes.size());
}
// Copies the data out of the message into an owned vector.
std::vector<std::uint8_t> bytes_of(capnp::Data::Reader d) { return {d.begin(), d.end()}; }

// ---- small records

std::optional<std::string> r_opt(s::OptionalText::Reader r) {
  // which() can return a tag that no case names; such a value leaves the switch and reaches the
  // throw below. The other switches without a default behave the same way.
  switch (r.which()) {
    case s::OptionalText::NONE: return std::nullopt;
    case s::OptionalText::SOME: return text(r.getSome());
  }
  throw Malformed{"an optional text of unknown form"};
}
void w_opt(s::OptionalText::Builder b, const std::optional<std::string>& v) {
  if (v) {
    b.setSome(as_text(*v));
  } else {
    b.setNone();
  }
}

vesk::Uuid r_room(capnp::Data::Reader d) {
  // Exactly 16 bytes are accepted; any other size is refused rather than cut or padded.
  if (d.size() != 16) throw Malformed{"room id of " + std::to_string(d.size()) + " bytes; a UUID has 16"};
  std::array<std::uint8_t, 16> bytes{};
  std::memcpy(bytes.data(), d.begin(), 16);
  return vesk::Uuid(bytes);
}
capnp::Data::Reader as_data(const vesk::Uuid& room) { return capnp::Data::Reader(room.bytes().data(), 16); }

// Braced initialization is positional, so the reads follow Route's member order: app, record,
// room.
Route r_route(s::Route::Reader r) { return Route{text(r.getApp()), r_opt(r.getRecord()), r_room(r.getRoom())}; }
void w_route(s::Route::Builder b, const Route& route) {
  b.setApp(as_text(route.app));
  // initRecord creates the optional's union so that w_opt can set either its none or its some
  // member.
  w_opt(b.initRecord(), route.record);
  b.setRoom(as_data(route.room));
}

Outcome r_outcome(s::Outcome::Reader r) { return Outcome{text(r.getCode()), text(r.getMessage())}; }
void w_outcome(s::Outcome::Builder b, const Outcome& o) {
  b.setCode(as_text(o.code));
  b.setMessage(as_text(o.message));
}

Location r_location(s::Location::Reader r) { return Location{text(r.getList()), text(r.getId())}; }
void w_location(s::Location::Builder b, const Location& l) {
  b.setList(as_text(l.list));
  b.setId(as_text(l.id));
}

// ---- room notices

notice::Phase r_phase(s::Activity::Phase::Reader r) {
  // Each known phase maps to one variant alternative; the phases that carry an outcome or a text
  // read it from the same union member.
  switch (r.which()) {
    case s::Activity::Phase::STARTED: return notice::phase::Started{};
    case s::Activity::Phase::FINISHED: return notice::phase::Finished{};
    case s::Activity::Phase::FINISHED_WITHOUT_CHANGE:
      return notice::phase::FinishedWithoutChange{r_outcome(r.getFinishedWithoutChange())};
    case s::Activity::Phase::IN_PROGRESS: return notice::phase::InProgress{};
    case s::Activity::Phase::PROGRESS: return notice::phase::Progress{text(r.getProgress())};
    case s::Activity::Phase::FAILED: return notice::phase::Failed{r_outcome(r.getFailed())};
    case s::Activity::Phase::CANCELLED: return notice::phase::Cancelled{text(r.getCancelled())};
  }
  throw Malformed{"an activity phase of unknown form"};
}

void w_phase(s::Activity::Phase::Builder b, const notice::Phase& phase) {
  // The inverse of r_phase: each alternative sets the matching union member, so r_phase reads back
  // the same alternative.
  std::visit(Overloaded{
                 [&](const notice::phase::Started&) { b.setStarted(); },
                 [&](const notice::phase::Finished&) { b.setFinished(); },
                 [&](const notice::phase::FinishedWithoutChange& p) {
                   w_outcome(b.initFinishedWithoutChange(), p.outcome);
                 },
                 [&](const notice::phase::InProgress&) { b.setInProgress(); },
                 [&](const notice::phase::Progress& p) { b.setProgress(as_text(p.value_json)); },
                 [&](const notice::phase::Failed& p) { w_outcome(b.initFailed(), p.outcome); },
                 [&](const notice::phase::Cancelled& p) { b.setCancelled(as_text(p.reason)); },
             },
             phase);
}

notice::Target r_target(s::Activity::Target::Reader r) {
  switch (r.which()) {
    case s::Activity::Target::NONE: return notice::target::None{};
    case s::Activity::Target::ELEMENT: return notice::target::Element{text(r.getElement())};
    case s::Activity::Target::FILE: return notice::target::File{text(r.getFile())};
  }
  throw Malformed{"an activity target of unknown form"};
}

void w_target(s::Activity::Target::Builder b, const notice::Target& target) {
  std::visit(Overloaded{
                 [&](const notice::target::None&) { b.setNone(); },
                 [&](const notice::target::Element& t) { b.setElement(as_text(t.id)); },
                 [&](const notice::target::File& t) { b.setFile(as_text(t.path)); },
             },
             target);
}

notice::Activity r_activity(s::Activity::Reader r) {
  // Starts from a default Activity and fills it field by field; attribution is optional, while
  // phase and target are unions read by their own functions.
  notice::Activity a;
  a.invocation = text(r.getInvocation());
  a.action = text(r.getAction());
  a.action_label = text(r.getActionLabel());
  a.application_label = text(r.getApplicationLabel());
  a.application = text(r.getApplication());
  a.actor = text(r.getActor());
  a.resource_id = text(r.getResourceId());
  a.resource_kind = text(r.getResourceKind());
  a.resource_label = text(r.getResourceLabel());
  a.summary = text(r.getSummary());
  a.attribution_json = r_opt(r.getAttributionJson());
  a.sequence = r.getSequence();
  a.phase = r_phase(r.getPhase());
  a.target = r_target(r.getTarget());
  return a;
}

// Mirrors r_activity field for field; the optional and the two unions are initialized and then
// filled by w_opt, w_phase and w_target.
void w_activity(s::Activity::Builder b, const notice::Activity& a) {
  b.setInvocation(as_text(a.invocation));
  b.setAction(as_text(a.action));
  b.setActionLabel(as_text(a.action_label));
  b.setApplicationLabel(as_text(a.application_label));
  b.setApplication(as_text(a.application));
  b.setActor(as_text(a.actor));
  b.setResourceId(as_text(a.resource_id));
  b.setResourceKind(as_text(a.resource_kind));
  b.setResourceLabel(as_text(a.resource_label));
  b.setSummary(as_text(a.summary));
  w_opt(b.initAttributionJson(), a.attribution_json);
  b.setSequence(a.sequence);
  w_phase(b.initPhase(), a.phase);
  w_target(b.initTarget(), a.target);
}

RoomNotice r_notice(s::RoomNotice::Reader r) {
  switch (r.which()) {
    // Each notice kind becomes its own RoomNotice alternative; an Activity is returned as that
    // alternative directly.
    case s::RoomNotice::JOINED: return notice::Joined{text(r.getJoined())};
    case s::RoomNotice::CARET: {
      auto c = r.getCaret();
      // A caret is a location and one offset, while a caret range below holds a start and an end
      // in the same location.
      return notice::Caret{r_location(c.getLocation()), c.getOffset()};
    }
    case s::RoomNotice::CARET_RANGE: {
      auto c = r.getCaretRange();
      return notice::CaretRange{r_location(c.getLocation()), c.getStart(), c.getEnd()};
    }
    case s::RoomNotice::ACTIVITY: return r_activity(r.getActivity());
  }
  throw Malformed{"a room notice of unknown form"};
}

void w_notice(s::RoomNotice::Builder b, const RoomNotice& n) {
  // Initializing the caret structs first gives their nested location a builder, which w_location
  // then fills.
  std::visit(Overloaded{
                 [&](const notice::Joined& j) { b.setJoined(as_text(j.room)); },
                 [&](const notice::Caret& c) {
                   auto cb = b.initCaret();
                   w_location(cb.initLocation(), c.location);
                   cb.setOffset(c.offset);
                 },
                 [&](const notice::CaretRange& c) {
                   auto cb = b.initCaretRange();
                   w_location(cb.initLocation(), c.location);
                   cb.setStart(c.start);
                   cb.setEnd(c.end);
                 },
                 [&](const notice::Activity& a) { w_activity(b.initActivity(), a); },
             },
             n);
}

// ---- published actions

template <typename E, typename W>
E enum_in_range(W value, unsigned count, const char* what) {
  // Casting to unsigned first lets one comparison check the range: with a count of 6, wire values
  // 0 to 5 are accepted and 6 throws "unknown permission 6".
  auto raw = static_cast<unsigned>(value);
  if (raw >= count) throw Malformed{std::string("unknown ") + what + " " + std::to_string(raw)};
  return static_cast<E>(raw);
}

Contract r_contract(s::Contract::Reader r) {
  Contract c;
  // The counts bound the accepted values: permission 0-5, risk 0-4, retry policy 0-2, and
  // parameter kind 0-8 in r_parameter.
  c.permission = enum_in_range<Permission>(r.getPermission(), 6, "permission");
  c.risk = enum_in_range<Risk>(r.getRisk(), 5, "risk");
  // These switches have a default, so any tag outside the named cases throws there.
  switch (r.getConfirmation().which()) {
    case s::Contract::Confirmation::NONE: c.confirmation = confirmation::None{}; break;
    case s::Contract::Confirmation::CONFIRM: c.confirmation = confirmation::Confirm{}; break;
    case s::Contract::Confirmation::PHRASE:
      c.confirmation = confirmation::Phrase{text(r.getConfirmation().getPhrase())};
      break;
    default: throw Malformed{"a confirmation of unknown form"};
  }
  c.retry = enum_in_range<Retry>(r.getRetry(), 3, "retry policy");
  c.reversible = r.getReversible();
  auto ex = r.getExecution();
  switch (ex.which()) {
    case s::Contract::Execution::IMMEDIATE: c.execution = execution::Immediate{}; break;
    case s::Contract::Execution::BACKGROUND: c.execution = execution::Background{ex.getBackground()}; break;
    case s::Contract::Execution::STREAMING:
      c.execution = execution::Streaming{ex.getStreaming().getCancellable(), text(ex.getStreaming().getItemSchemaJson())};
      break;
    default: throw Malformed{"an execution of unknown form"};
  }
  auto res = r.getResult();
  switch (res.which()) {
    case s::Contract::Result::NONE: c.result = result::None{}; break;
    case s::Contract::Result::JSON: c.result = result::Json{text(res.getJson())}; break;
    case s::Contract::Result::RESOURCE: c.result = result::Resource{text(res.getResource())}; break;
    case s::Contract::Result::JOB: c.result = result::Job{}; break;
    default: throw Malformed{"a result kind of unknown form"};
  }
  return c;
}

void w_contract(s::Contract::Builder b, const Contract& c) {
  // Writing casts straight to the schema enums, so the values held in Contract go out unchanged,
  // and r_contract's range checks apply when they are read back.
  b.setPermission(static_cast<s::Permission>(c.permission));
  b.setRisk(static_cast<s::Risk>(c.risk));
  std::visit(Overloaded{
                 [&](const confirmation::None&) { b.initConfirmation().setNone(); },
                 [&](const confirmation::Confirm&) { b.initConfirmation().setConfirm(); },
                 [&](const confirmation::Phrase& p) { b.initConfirmation().setPhrase(as_text(p.phrase)); },
             },
             c.confirmation);
  b.setRetry(static_cast<s::Retry>(c.retry));
  b.setReversible(c.reversible);
  std::visit(Overloaded{
                 [&](const execution::Immediate&) { b.initExecution().setImmediate(); },
                 [&](const execution::Background& e) { b.initExecution().setBackground(e.cancellable); },
                 [&](const execution::Streaming& e) {
                   auto st = b.initExecution().initStreaming();
                   st.setCancellable(e.cancellable);
                   st.setItemSchemaJson(as_text(e.item_schema_json));
                 },
             },
             c.execution);
  std::visit(Overloaded{
                 [&](const result::None&) { b.initResult().setNone(); },
                 [&](const result::Json& r) { b.initResult().setJson(as_text(r.schema_json)); },
                 [&](const result::Resource& r) { b.initResult().setResource(as_text(r.resource_kind)); },
                 [&](const result::Job&) { b.initResult().setJob(); },
             },
             c.result);
}

Parameter r_parameter(s::Parameter::Reader r) {
  Parameter p;
  p.name = text(r.getName());
  p.kind = enum_in_range<ParameterKind>(r.getKind(), 9, "parameter kind");
  p.required = r.getRequired();
  p.description = text(r.getDescription());
  // Choices keep their wire order.
  for (auto choice : r.getChoices()) p.choices.push_back(text(choice));
  p.constraints_json = r_opt(r.getConstraintsJson());
  return p;
}

void w_parameter(s::Parameter::Builder b, const Parameter& p) {
  b.setName(as_text(p.name));
  b.setKind(static_cast<s::ParameterKind>(p.kind));
  b.setRequired(p.required);
  b.setDescription(as_text(p.description));
  // A Cap'n Proto list's length is fixed when it is initialized, so the list is created at full
  // size and then filled by index.
  auto choices = b.initChoices(static_cast<unsigned>(p.choices.size()));
  for (unsigned i = 0; i < p.choices.size(); ++i) choices.set(i, as_text(p.choices[i]));
  w_opt(b.initConstraintsJson(), p.constraints_json);
}

PublishedAction r_action(s::PublishedAction::Reader r) {
  PublishedAction a;
  a.resource_id = text(r.getResourceId());
  a.action_id = text(r.getActionId());
  a.resource_kind = text(r.getResourceKind());
  a.resource_label = text(r.getResourceLabel());
  a.action_label = text(r.getActionLabel());
  // AVAILABLE leaves unavailable empty; only UNAVAILABLE carries a reason, as an outcome.
  switch (r.getAvailability().which()) {
    case s::PublishedAction::Availability::AVAILABLE: break;
    case s::PublishedAction::Availability::UNAVAILABLE:
      a.unavailable = r_outcome(r.getAvailability().getUnavailable());
      break;
    default: throw Malformed{"an availability of unknown form"};
  }
  a.contract = r_contract(r.getContract());
  // Parameters keep their wire order, each read through r_parameter with its own kind check.
  for (auto p : r.getParameters()) a.parameters.push_back(r_parameter(p));
  a.note = r_opt(r.getNote());
  // NONE leaves content_binding empty; SOME fills in its description and produced-content value.
  switch (r.getContentBinding().which()) {
    case s::PublishedAction::ContentBinding::NONE: break;
    case s::PublishedAction::ContentBinding::SOME: {
      auto cb = r.getContentBinding().getSome();
      a.content_binding = ContentBinding{text(cb.getDescription()), cb.getProducedContent()};
      break;
    }
    default: throw Malformed{"a content binding of unknown form"};
  }
  return a;
}

void w_action(s::PublishedAction::Builder b, const PublishedAction& a) {
  b.setResourceId(as_text(a.resource_id));
  b.setActionId(as_text(a.action_id));
  b.setResourceKind(as_text(a.resource_kind));
  b.setResourceLabel(as_text(a.resource_label));
  b.setActionLabel(as_text(a.action_label));
  // The optional reason decides the availability union: a reason means UNAVAILABLE with that
  // outcome, and no reason means AVAILABLE.
  if (a.unavailable) {
    w_outcome(b.initAvailability().initUnavailable(), *a.unavailable);
  } else {
    b.initAvailability().setAvailable();
  }
  w_contract(b.initContract(), a.contract);
  // Sized before filling, like the choices in w_parameter; each slot is written in place by
  // w_parameter.
  auto params = b.initParameters(static_cast<unsigned>(a.parameters.size()));
  for (unsigned i = 0; i < a.parameters.size(); ++i) w_parameter(params[i], a.parameters[i]);
  w_opt(b.initNote(), a.note);
  if (a.content_binding) {
    auto cb = b.initContentBinding().initSome();
    cb.setDescription(as_text(a.content_binding->description));
    cb.setProducedContent(a.content_binding->produced_content);
  } else {
    b.initContentBinding().setNone();
  }
}

std::vector<ProviderRecord> r_catalogue(s::ActionCatalogue::Reader r) {
  std::vector<ProviderRecord> providers;
  // Builds one record per provider on the wire, with its actions in order, its route number and
  // its live flag.
  for (auto p : r.getProviders()) {
    ProviderRecord record;
    record.application = text(p.getApplication());
    for (auto a : p.getActions()) record.actions.push_back(r_action(a));
    record.route_number = p.getRouteNumber();
    record.live = p.getLive();
    providers.push_back(std::move(record));
  }
  return providers;
}

void w_catalogue(s::ActionCatalogue::Builder b, const std::vector<ProviderRecord>& providers) {
  // Inverse of r_catalogue: the provider list and each action list are sized first, then filled by
  // index.
  auto list = b.initProviders(static_cast<unsigned>(providers.size()));
  for (unsigned i = 0; i < providers.size(); ++i) {
    const auto& p = providers[i];
    list[i].setApplication(as_text(p.application));
    auto actions = list[i].initActions(static_cast<unsigned>(p.actions.size()));
    for (unsigned j = 0; j < p.actions.size(); ++j) w_action(actions[j], p.actions[j]);
    list[i].setRouteNumber(p.route_number);
    list[i].setLive(p.live);
  }
}

// ---- invocations

InvocationState r_state(s::InvocationState::Reader r) {
  // Each invocation state maps to one alternative; only COMPLETED has more than a single value to
  // read.
  switch (r.which()) {
    case s::InvocationState::QUEUED: return state::Queued{};
    case s::InvocationState::PROGRESS: return state::Progress{text(r.getProgress())};
    case s::InvocationState::RUNNING: return state::Running{};
    case s::InvocationState::COMPLETED: {
      state::Completed c;
      // Produced items keep their id, their kind and their wire order; output stays empty when the
      // wire carries none.
      for (auto p : r.getCompleted().getProduced()) c.produced.push_back({text(p.getId()), text(p.getKind())});
      c.output = r_opt(r.getCompleted().getOutput());
      return c;
    }
    case s::InvocationState::FAILED: return state::Failed{r_outcome(r.getFailed())};
    case s::InvocationState::CANCELLED: return state::Cancelled{text(r.getCancelled())};
  }
  throw Malformed{"an invocation state of unknown form"};
}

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

// Shared by the ActionAnswer and TaskActionAnswer events: returns the request id together with
// either a refusal message or an invocation number and its state.
std::pair<std::uint64_t, std::variant<Refused, Invocation>> r_answer(s::ActionAnswer::Reader r) {
  auto answer = r.getAnswer();
  switch (answer.which()) {
    case s::ActionAnswer::Answer::REFUSED: return {r.getRequestId(), Refused{text(answer.getRefused())}};
    case s::ActionAnswer::Answer::INVOCATION:
      return {r.getRequestId(),
              Invocation{answer.getInvocation().getNumber(), r_state(answer.getInvocation().getState())}};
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

TaskEnvelope r_envelope(s::TaskEnvelope::Reader r) {
  // Positional initialization: the reads must follow TaskEnvelope's member order, from id through
  // use_model.
  return TaskEnvelope{text(r.getId()),   text(r.getTitle()),   text(r.getLease()), text(r.getActionContextJson()),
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

// ---- messages and events (mutually nested through Deliver and Request)

CollabEvent r_event(s::Event::Reader r);
// Declared ahead because r_message reads the event inside a Deliver and r_event reads the message
// inside a Request; w_message and w_event call each other in the same way.
void w_event(s::Event::Builder b, const CollabEvent& event);

Message r_message(s::Message::Reader r) {
  // Every known message kind becomes its own Message alternative, with its fields copied out in
  // the order its type declares them.
  switch (r.which()) {
    case s::Message::DOCUMENT_STATE:
      return message::DocumentState{r.getDocumentState().getIncremental(), bytes_of(r.getDocumentState().getBytes())};
    case s::Message::DOCUMENT_REQUEST: return message::DocumentRequest{};
    case s::Message::ROOM_NOTICE: return message::Notice{r_notice(r.getRoomNotice())};
    case s::Message::ACTION_REQUEST: {
      auto a = r.getActionRequest();
      return message::ActionRequest{a.getRequestId(),         a.getRouteNumber(),
                                    text(a.getResourceId()),  text(a.getActionId()),
                                    text(a.getArgumentsJson()), text(a.getContextJson())};
    }
    case s::Message::OPEN_APPLICATION_REQUEST: {
      auto o = r.getOpenApplicationRequest();
      return message::OpenApplicationRequest{o.getRequestId(), text(o.getApplication()), r_opt(o.getContent())};
    }
    case s::Message::STATUS_QUERY:
      return message::StatusQuery{r.getStatusQuery().getRequestId(), r.getStatusQuery().getInvocation()};
    case s::Message::CANCEL_REQUEST:
      return message::CancelRequest{r.getCancelRequest().getRequestId(), r.getCancelRequest().getInvocation()};
    case s::Message::TASK_ACTION_REQUEST: {
      auto t = r.getTaskActionRequest();
      return message::TaskActionRequest{t.getRequestId(),        t.getRunId(),           text(t.getLease()),
                                        t.getRouteNumber(),      text(t.getResourceId()), text(t.getActionId()),
                                        text(t.getArgumentsJson()), text(t.getContextJson())};
    }
    case s::Message::TASK_RUN_UPDATE: {
      auto u = r.getTaskRunUpdate();
      message::TaskRunUpdate out;
      auto update = u.getUpdate();
      // Accepted carries no text, so out.text keeps its default for it; the other four kinds copy
      // their text from the matching union member.
      switch (update.which()) {
        case s::TaskRunUpdate::Update::ACCEPTED: out.kind = message::TaskRunUpdate::Kind::Accepted; break;
        case s::TaskRunUpdate::Update::PROGRESS:
          out.kind = message::TaskRunUpdate::Kind::Progress;
          out.text = text(update.getProgress());
          break;
        case s::TaskRunUpdate::Update::COMPLETED:
          out.kind = message::TaskRunUpdate::Kind::Completed;
          out.text = text(update.getCompleted());
          break;
        case s::TaskRunUpdate::Update::FAILED:
          out.kind = message::TaskRunUpdate::Kind::Failed;
          out.text = text(update.getFailed());
          break;
        case s::TaskRunUpdate::Update::CANCELLED:
          out.kind = message::TaskRunUpdate::Kind::Cancelled;
          out.text = text(update.getCancelled());
          break;
        default: throw Malformed{"a task run update of unknown form"};
      }
      out.lease = text(u.getLease());
      out.run_id = u.getRunId();
      return out;
    }
    case s::Message::CANCELLATION_STATUS_QUERY: {
      auto q = r.getCancellationStatusQuery();
      return message::CancellationStatusQuery{q.getRequestId(), text(q.getLease()), q.getRunId()};
    }
    case s::Message::ACTION_CATALOGUE: return message::PublishCatalogue{r_catalogue(r.getActionCatalogue())};
    case s::Message::DELIVER: {
      auto d = r.getDeliver();
      // The delivered event is read at once through r_event and held behind a shared pointer to
      // const. The nesting limit from reader_options bounds how deep Deliver and Request can wrap
      // each other, and going past it raises an exception that guarded reports.
      return message::Deliver{d.getToRoute(), std::make_shared<const CollabEvent>(r_event(d.getEvent()))};
    }
  }
  // Unlike an event, a message of unknown kind is an error, and the error text carries its numeric
  // tag.
  throw Malformed{"a message of unknown kind " + std::to_string(static_cast<unsigned>(r.which()))};
}

void w_message(s::Message::Builder b, const Message& m) {
  std::visit(Overloaded{
                 [&](const message::DocumentState& d) {
                   auto db = b.initDocumentState();
                   db.setIncremental(d.incremental);
                   db.setBytes(as_data(d.bytes));
                 },
                 [&](const message::DocumentRequest&) { b.setDocumentRequest(); },
                 [&](const message::Notice& n) { w_notice(b.initRoomNotice(), n.notice); },
                 [&](const message::ActionRequest& a) {
                   auto ab = b.initActionRequest();
                   ab.setRequestId(a.request_id);
                   ab.setRouteNumber(a.route_number);
                   ab.setResourceId(as_text(a.resource_id));
                   ab.setActionId(as_text(a.action_id));
                   ab.setArgumentsJson(as_text(a.arguments_json));
                   ab.setContextJson(as_text(a.context_json));
                 },
                 [&](const message::OpenApplicationRequest& o) {
                   auto ob = b.initOpenApplicationRequest();
                   ob.setRequestId(o.request_id);
                   ob.setApplication(as_text(o.application));
                   w_opt(ob.initContent(), o.content);
                 },
                 [&](const message::StatusQuery& q) {
                   auto qb = b.initStatusQuery();
                   qb.setRequestId(q.request_id);
                   qb.setInvocation(q.invocation);
                 },
                 [&](const message::CancelRequest& q) {
                   auto qb = b.initCancelRequest();
                   qb.setRequestId(q.request_id);
                   qb.setInvocation(q.invocation);
                 },
                 [&](const message::TaskActionRequest& t) {
                   auto tb = b.initTaskActionRequest();
                   tb.setRequestId(t.request_id);
                   tb.setRunId(t.run_id);
                   tb.setLease(as_text(t.lease));
                   tb.setRouteNumber(t.route_number);
                   tb.setResourceId(as_text(t.resource_id));
                   tb.setActionId(as_text(t.action_id));
                   tb.setArgumentsJson(as_text(t.arguments_json));
                   tb.setContextJson(as_text(t.context_json));
                 },
                 [&](const message::TaskRunUpdate& u) {
                   auto ub = b.initTaskRunUpdate();
                   auto update = ub.initUpdate();
                   // Each kind sets the matching union member; Accepted writes no text.
                   switch (u.kind) {
                     case message::TaskRunUpdate::Kind::Accepted: update.setAccepted(); break;
                     case message::TaskRunUpdate::Kind::Progress: update.setProgress(as_text(u.text)); break;
                     case message::TaskRunUpdate::Kind::Completed: update.setCompleted(as_text(u.text)); break;
                     case message::TaskRunUpdate::Kind::Failed: update.setFailed(as_text(u.text)); break;
                     case message::TaskRunUpdate::Kind::Cancelled: update.setCancelled(as_text(u.text)); break;
                   }
                   ub.setLease(as_text(u.lease));
                   ub.setRunId(u.run_id);
                 },
                 [&](const message::CancellationStatusQuery& q) {
                   auto qb = b.initCancellationStatusQuery();
                   qb.setRequestId(q.request_id);
                   qb.setLease(as_text(q.lease));
                   qb.setRunId(q.run_id);
                 },
                 [&](const message::PublishCatalogue& c) { w_catalogue(b.initActionCatalogue(), c.providers); },
                 [&](const message::Deliver& d) {
                   // A Deliver holds its event through a pointer; an empty one cannot be written,
                   // and guarded reports it as an error.
                   if (!d.event) throw Malformed{"a delivery without an event"};
                   auto db = b.initDeliver();
                   db.setToRoute(d.to_route);
                   w_event(db.initEvent(), *d.event);
                 },
             },
             m);
}

CollabEvent r_event(s::Event::Reader r) {
  switch (r.which()) {
    case s::Event::DOCUMENT_REQUEST: return event::DocumentRequest{r_route(r.getDocumentRequest())};
    case s::Event::DOCUMENT_MUTATION: {
      auto m = r.getDocumentMutation();
      event::DocumentMutation out;
      out.app = text(m.getApp());
      out.record = r_opt(m.getRecord());
      auto mutation = m.getMutation();
      switch (mutation.which()) {
        // NONE is read as Kind::Missing, not as an error; the bytes stay empty.
        case s::DocumentMutation::Mutation::NONE: out.kind = event::DocumentMutation::Kind::Missing; break;
        case s::DocumentMutation::Mutation::FULL_STATE:
          out.kind = event::DocumentMutation::Kind::FullState;
          out.bytes = bytes_of(mutation.getFullState());
          break;
        case s::DocumentMutation::Mutation::CHANGES:
          out.kind = event::DocumentMutation::Kind::Changes;
          out.bytes = bytes_of(mutation.getChanges());
          break;
        // A mutation kind this code does not know keeps its wire tag in wire_kind instead of
        // failing the whole event; w_event refuses to write such a mutation back.
        default:
          out.kind = event::DocumentMutation::Kind::Unknown;
          out.wire_kind = static_cast<std::uint16_t>(mutation.which());
          break;
      }
      return out;
    }
    case s::Event::ACTION_CATALOGUE: return ActionCatalogueMessage{r_catalogue(r.getActionCatalogue())};
    case s::Event::ACTION_ANSWER: {
      auto [id, answer] = r_answer(r.getActionAnswer());
      return ActionAnswer{id, std::move(answer)};
    }
    case s::Event::TASK_ENVELOPE: return r_envelope(r.getTaskEnvelope());
    case s::Event::TASK_ACTION_ANSWER: {
      auto [id, answer] = r_answer(r.getTaskActionAnswer());
      return TaskActionAnswer{id, std::move(answer)};
    }
    case s::Event::CANCELLATION_STATUS_ANSWER:
      return CancellationStatusAnswer{r.getCancellationStatusAnswer().getRequestId(),
                                      r.getCancellationStatusAnswer().getCancelled()};
    case s::Event::ROOM_NOTICE:
      // Pairs the notice, read by r_notice, with the connection id read beside it.
      return event::RoomNoticeFrom{text(r.getRoomNotice().getConnectionId()), r_notice(r.getRoomNotice().getNotice())};
    case s::Event::REQUEST: {
      auto q = r.getRequest();
      // A Request carries a route number, a connection id and a whole Message, read through
      // r_message.
      return event::Request{q.getRouteNumber(), text(q.getConnectionId()), r_message(q.getMessage())};
    }
  }
  // An event kind this code does not know becomes event::Unknown with its tag, so such an event is
  // handed on instead of ending the link.
  return event::Unknown{static_cast<std::uint16_t>(r.which())};
}

void w_event(s::Event::Builder b, const CollabEvent& e) {
  std::visit(Overloaded{
                 [&](const event::DocumentRequest& d) { w_route(b.initDocumentRequest(), d.route); },
                 [&](const event::DocumentMutation& d) {
                   auto mb = b.initDocumentMutation();
                   mb.setApp(as_text(d.app));
                   w_opt(mb.initRecord(), d.record);
                   switch (d.kind) {
                     case event::DocumentMutation::Kind::Missing: mb.initMutation().setNone(); break;
                     case event::DocumentMutation::Kind::FullState: mb.initMutation().setFullState(as_data(d.bytes)); break;
                     case event::DocumentMutation::Kind::Changes: mb.initMutation().setChanges(as_data(d.bytes)); break;
                     // Unknown keeps only a tag, with no bytes in a form this schema can hold, so
                     // writing it fails.
                     case event::DocumentMutation::Kind::Unknown: throw Malformed{"a mutation of unknown kind"};
                   }
                 },
                 [&](const ActionCatalogueMessage& c) { w_catalogue(b.initActionCatalogue(), c.providers); },
                 [&](const ActionAnswer& a) { w_answer(b.initActionAnswer(), a.request_id, a.answer); },
                 [&](const TaskEnvelope& t) { w_envelope(b.initTaskEnvelope(), t); },
                 [&](const TaskActionAnswer& a) { w_answer(b.initTaskActionAnswer(), a.request_id, a.answer); },
                 [&](const CancellationStatusAnswer& c) {
                   auto cb = b.initCancellationStatusAnswer();
                   cb.setRequestId(c.request_id);
                   cb.setCancelled(c.cancelled);
                 },
                 [&](const event::RoomNoticeFrom& n) {
                   auto nb = b.initRoomNotice();
                   nb.setConnectionId(as_text(n.connection_id));
                   w_notice(nb.initNotice(), n.notice);
                 },
                 [&](const event::Request& q) {
                   auto qb = b.initRequest();
                   qb.setRouteNumber(q.route_number);
                   qb.setConnectionId(as_text(q.connection_id));
                   w_message(qb.initMessage(), q.message);
                 },
                 [&](const event::LinkFailure&) { throw Malformed{"a link failure is not sent on the wire"}; },
                 [&](const event::Unknown&) { throw Malformed{"an event of unknown kind cannot be sent"}; },
             },
             e.body());
}

Hello r_hello(s::Hello::Reader r) {
  // Positional initialization: the reads follow Hello's member order, which is also the order
  // encode_hello writes.
  return Hello{text(r.getApp()),          r_opt(r.getRecord()),          r_room(r.getRoom()),
               text(r.getConnectionId()), r_opt(r.getSigningIdentity()), text(r.getParticipantKind())};
}

}  // namespace

capnp::ReaderOptions reader_options(const FrameLimits& limits) {
  capnp::ReaderOptions options;
  // traversalLimitInWords bounds how many words reading may touch in total, and nestingLimit how
  // deep pointers may nest. Going past either raises a kj::Exception inside the readers, which
  // guarded turns into an error.
  options.traversalLimitInWords = limits.traversal_limit_words;
  options.nestingLimit = static_cast<int>(limits.nesting_limit);
  return options;
}

// A byte view of the same words with no copy, valid only while words lives; enqueue copies it into
// the outbox before the array goes away.
kj::ArrayPtr<const kj::byte> frame_bytes(const kj::Array<capnp::word>& words) { return words.asBytes(); }

// Builds a ClientFrame whose union holds a Hello, then flattens it into words ready for the
// socket.
kj::Array<capnp::word> encode_hello(const Hello& hello) {
  capnp::MallocMessageBuilder builder;
  auto b = builder.initRoot<s::ClientFrame>().initHello();
  b.setApp(as_text(hello.app));
  w_opt(b.initRecord(), hello.record);
  b.setRoom(as_data(hello.room));
  b.setConnectionId(as_text(hello.connection_id));
  w_opt(b.initSigningIdentity(), hello.signing_identity);
  b.setParticipantKind(as_text(hello.participant_kind));
  // messageToFlatArray writes the segment table followed by the segments, which is the layout
  // FlatArrayMessageReader reads back.
  return capnp::messageToFlatArray(builder);
}

kj::Array<capnp::word> encode_join(const Route& route) {
  capnp::MallocMessageBuilder builder;
  w_route(builder.initRoot<s::ClientFrame>().initJoinRoute(), route);
  return capnp::messageToFlatArray(builder);
}

// Wrapped in guarded because w_message throws Malformed for a Deliver without an event, and the
// nested w_event throws for LinkFailure, Unknown and unknown mutation kinds.
vesk::Result<kj::Array<capnp::word>> encode_send(const Message& message) {
  return guarded("encode a message", [&] {
    capnp::MallocMessageBuilder builder;
    w_message(builder.initRoot<s::ClientFrame>().initSend(), message);
    return capnp::messageToFlatArray(builder);
  });
}

vesk::Result<kj::Array<capnp::word>> encode_send_to_route(const Route& route, const Message& message) {
  return guarded("encode a message", [&] {
    capnp::MallocMessageBuilder builder;
    auto addressed = builder.initRoot<s::ClientFrame>().initSendToRoute();
    w_route(addressed.initRoute(), route);
    w_message(addressed.initMessage(), message);
    return capnp::messageToFlatArray(builder);
  });
}

// encode_welcome and encode_refused build the broker side's replies, the frames that take_frame in
// the manager consumes without making events of them.
kj::Array<capnp::word> encode_welcome(std::uint64_t route_number) {
  capnp::MallocMessageBuilder builder;
  builder.initRoot<s::BrokerFrame>().initWelcome().setRouteNumber(route_number);
  return capnp::messageToFlatArray(builder);
}

kj::Array<capnp::word> encode_refused(const std::string& reason) {
  capnp::MallocMessageBuilder builder;
  builder.initRoot<s::BrokerFrame>().setRefused(as_text(reason));
  return capnp::messageToFlatArray(builder);
}

vesk::Result<kj::Array<capnp::word>> encode_event(const CollabEvent& event) {
  return guarded("encode an event", [&] {
    capnp::MallocMessageBuilder builder;
    w_event(builder.initRoot<s::BrokerFrame>().initEvent(), event);
    return capnp::messageToFlatArray(builder);
  });
}

vesk::Result<BrokerFrameContent> decode_broker_frame(const FrameWords& frame, const FrameLimits& limits) {
  return guarded("read a frame from the broker", [&]() -> BrokerFrameContent {
    // The reader works on the frame's words in place. Every r_ function copies what it keeps, so
    // the results stay valid after the reader is destroyed at the end of this lambda.
    capnp::FlatArrayMessageReader reader(kj::arrayPtr(frame.data(), frame.size()), reader_options(limits));
    auto root = reader.getRoot<s::BrokerFrame>();
    switch (root.which()) {
      // Welcome and Refused concern the link itself and are returned as their own types, not as
      // events.
      case s::BrokerFrame::WELCOME: return Welcome{root.getWelcome().getRouteNumber()};
      case s::BrokerFrame::REFUSED: return ConnectionRefused{text(root.getRefused())};
      case s::BrokerFrame::EVENT: return r_event(root.getEvent());
    }
    // A frame kind from a newer broker: an event nobody here reads.
    return CollabEvent(event::Unknown{static_cast<std::uint16_t>(root.which())});
  });
}

vesk::Result<ClientFrameContent> decode_client_frame(const FrameWords& frame, const FrameLimits& limits) {
  return guarded("read a frame from a participant", [&]() -> ClientFrameContent {
    capnp::FlatArrayMessageReader reader(kj::arrayPtr(frame.data(), frame.size()), reader_options(limits));
    auto root = reader.getRoot<s::ClientFrame>();
    switch (root.which()) {
      case s::ClientFrame::HELLO: return r_hello(root.getHello());
      case s::ClientFrame::JOIN_ROUTE: return JoinRoute{r_route(root.getJoinRoute())};
      case s::ClientFrame::SEND: return SendToOwnRoute{r_message(root.getSend())};
      case s::ClientFrame::SEND_TO_ROUTE:
        return SendToRoute{r_route(root.getSendToRoute().getRoute()), r_message(root.getSendToRoute().getMessage())};
    }
    // Unlike a broker frame, a client frame of unknown kind is an error.
    throw Malformed{"a frame of unknown kind " + std::to_string(static_cast<unsigned>(root.which()))};
  });
}

// For callers that already hold a schema reader or builder inside a message of their own; these
// readers are guarded the same way as whole frames.
vesk::Result<Route> read_route(schema::Route::Reader reader) {
  return guarded("read a route", [&] { return r_route(reader); });
}
// Not wrapped in guarded: w_route itself throws no Malformed.
void write_route(schema::Route::Builder builder, const Route& route) { w_route(builder, route); }
vesk::Result<Hello> read_hello(schema::Hello::Reader reader) {
  return guarded("read a hello", [&] { return r_hello(reader); });
}
vesk::Result<Message> read_message(schema::Message::Reader reader) {
  return guarded("read a message", [&] { return r_message(reader); });
}
vesk::Result<void> write_message(schema::Message::Builder builder, const Message& message) {
  return guarded("write a message", [&] { w_message(builder, message); });
}
vesk::Result<CollabEvent> read_event(schema::Event::Reader reader) {
  return guarded("read an event", [&] { return r_event(reader); });
}
vesk::Result<void> write_event(schema::Event::Builder builder, const CollabEvent& event) {
  return guarded("write an event", [&] { w_event(builder, event); });
}

}  // namespace vesk_ui::wire
