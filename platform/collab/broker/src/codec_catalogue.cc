// The action catalogue: provider records and their published actions, contracts and parameters.
#include "codec.h"

namespace vesk_ui::wire::codec {
namespace {

// Converts a wire enum to the domain enum only when its raw number is below count, and otherwise
// throws Malformed naming the field and the number. For example, a permission whose raw value is
// 6, checked against a count of 6, throws "unknown permission 6", while 5 is cast to the domain
// enum. Each count passed in must equal the number of values the domain enum accepts.
template <typename E, typename W>
E enum_in_range(W value, unsigned count, const char* what) {
  // The value is compared as an unsigned number, so the single check against count is also the
  // lower bound.
  auto raw = static_cast<unsigned>(value);
  if (raw >= count) throw Malformed{std::string("unknown ") + what + " " + std::to_string(raw)};
  return static_cast<E>(raw);
}

Contract r_contract(s::Contract::Reader r) {
  Contract c;
  // The counts 6, 5, 3 and, in r_parameter, 9 are the only values accepted for each field. A
  // larger wire value is refused rather than cast into a domain enum value it cannot hold.
  c.permission = enum_in_range<Permission>(r.getPermission(), 6, "permission");
  c.risk = enum_in_range<Risk>(r.getRisk(), 5, "risk");
  // which() can report a discriminant that is not listed in this switch. The default case refuses
  // it, and the same holds for the execution and result unions below.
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
    // A background execution carries only the union's boolean, which w_contract writes from the
    // cancellable field.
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

// Writes each enum back with a plain static_cast, so the domain and schema enums must share their
// numbering; r_contract's range checks depend on the same match. Each union is initialised exactly
// once, from whichever variant alternative is held.
void w_contract(s::Contract::Builder b, const Contract& c) {
  b.setPermission(static_cast<s::Permission>(c.permission));
  b.setRisk(static_cast<s::Risk>(c.risk));
  // Overloaded needs a lambda for every alternative of the variant, so adding a confirmation form
  // without handling it here fails to compile.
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

// The choices list is counted against the frame's ListBudget before the reserve, so a huge
// declared size is refused before any memory is reserved for it.
Parameter r_parameter(s::Parameter::Reader r, ListBudget& lists) {
  Parameter p;
  p.name = text(r.getName());
  p.kind = enum_in_range<ParameterKind>(r.getKind(), 9, "parameter kind");
  p.required = r.getRequired();
  p.description = text(r.getDescription());
  auto choices = r.getChoices();
  lists.take(choices.size(), "choices");
  p.choices.reserve(choices.size());
  for (auto choice : choices) p.choices.push_back(text(choice));
  // Absent and present constraints stay distinct through r_opt, and w_parameter writes them back
  // the same way with w_opt.
  p.constraints_json = r_opt(r.getConstraintsJson());
  return p;
}

void w_parameter(s::Parameter::Builder b, const Parameter& p) {
  b.setName(as_text(p.name));
  b.setKind(static_cast<s::ParameterKind>(p.kind));
  b.setRequired(p.required);
  b.setDescription(as_text(p.description));
  // Sizes are narrowed to unsigned because Cap'n Proto list lengths are unsigned; the list is
  // sized first and then filled by index.
  auto choices = b.initChoices(static_cast<unsigned>(p.choices.size()));
  for (unsigned i = 0; i < p.choices.size(); ++i) choices.set(i, as_text(p.choices[i]));
  w_opt(b.initConstraintsJson(), p.constraints_json);
}

PublishedAction r_action(s::PublishedAction::Reader r, ListBudget& lists) {
  PublishedAction a;
  a.resource_id = text(r.getResourceId());
  a.action_id = text(r.getActionId());
  a.resource_kind = text(r.getResourceKind());
  a.resource_label = text(r.getResourceLabel());
  a.action_label = text(r.getActionLabel());
  // AVAILABLE leaves a.unavailable empty, and UNAVAILABLE stores the reason as an outcome.
  // w_action maps an empty optional back to AVAILABLE, so the two forms round-trip.
  switch (r.getAvailability().which()) {
    case s::PublishedAction::Availability::AVAILABLE: break;
    case s::PublishedAction::Availability::UNAVAILABLE:
      a.unavailable = r_outcome(r.getAvailability().getUnavailable());
      break;
    default: throw Malformed{"an availability of unknown form"};
  }
  a.contract = r_contract(r.getContract());
  auto parameters = r.getParameters();
  // The parameters list is counted here, and r_parameter then counts each parameter's choices
  // against the same budget, so nested lists use up one shared allowance.
  lists.take(parameters.size(), "parameters");
  a.parameters.reserve(parameters.size());
  for (auto p : parameters) a.parameters.push_back(r_parameter(p, lists));
  a.note = r_opt(r.getNote());
  // NONE leaves content_binding empty; SOME copies the description, repaired as text, and the
  // produced-content value.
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
  if (a.unavailable) {
    w_outcome(b.initAvailability().initUnavailable(), *a.unavailable);
  } else {
    b.initAvailability().setAvailable();
  }
  w_contract(b.initContract(), a.contract);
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

}  // namespace

// Counts lists depth-first against one shared budget: first the providers, then each provider's
// actions, then each action's parameters and their choices. The budget passed in is the frame's
// own, so a catalogue nested inside a Deliver draws on the same total.
std::vector<ProviderRecord> r_catalogue(s::ActionCatalogue::Reader r, ListBudget& lists) {
  auto list = r.getProviders();
  lists.take(list.size(), "providers");
  std::vector<ProviderRecord> providers;
  providers.reserve(list.size());
  for (auto p : list) {
    ProviderRecord record;
    record.application = text(p.getApplication());
    auto actions = p.getActions();
    lists.take(actions.size(), "actions");
    record.actions.reserve(actions.size());
    for (auto a : actions) record.actions.push_back(r_action(a, lists));
    record.route_number = p.getRouteNumber();
    record.live = p.getLive();
    providers.push_back(std::move(record));
  }
  return providers;
}

// Writes providers in vector order, so route numbers and live flags stay attached to the provider
// they belong to.
void w_catalogue(s::ActionCatalogue::Builder b, const std::vector<ProviderRecord>& providers) {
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

}  // namespace vesk_ui::wire::codec
