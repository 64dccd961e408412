/*
 * Answers a model's discovery tool calls from an action catalogue and builds the JSON tool
 * definitions it plans with. run_tool dispatches by name to list_applications, list_operations or
 * describe_operation, and each renders plain sentences. The first two add every operation id they
 * print (openers and listed entries) to the shared ListedIds. plan_definition copies that set into
 * the plan tool's operation enum, so an id becomes nameable in a plan only after some reply has
 * shown it. describe_operation reads the whole catalogue but adds nothing to ListedIds.
 */
#include "planning/tools.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "vesk/lower_case.h"
#include "vesk_actions/contract.h"

namespace vesk_agent::planning {
namespace {

// run_tool compares the called name against these same constants, so renaming one changes both the
// definition the model sees and the dispatch.
constexpr std::string_view kListApplications = "list_applications";
constexpr std::string_view kListOperations = "list_operations";
constexpr std::string_view kDescribeOperation = "describe_operation";
// A listing names at most this many operations; the rest are counted, and reached by narrowing.
constexpr std::size_t kMaxListed = 60;

// ---- Definitions ------------------------------------------------------------------------------

Json definition(std::string_view name, std::string description, Json input_schema) {
  Json out = Json::object();
  out["name"] = name;
  out["description"] = std::move(description);
  out["input_schema"] = std::move(input_schema);
  return out;
}

Json string_property(std::string_view description) {
  Json out = Json::object();
  out["type"] = "string";
  out["description"] = description;
  return out;
}

Json list_applications_definition() {
  Json schema = Json::object();
  schema["type"] = "object";
  schema["properties"] = Json::object();
  // With no properties and no extra ones allowed, the only valid input is an empty object;
  // run_tool does not pass the input to list_applications at all.
  schema["additionalProperties"] = false;
  return definition(
      kListApplications,
      "Every application in this room. Says which are open and which are not, and how many operations each is "
      "exporting right now. An application exporting nothing has nothing open in it yet \u2014 opening it onto "
      "something is an ordinary step, and what it does is put that application's own operations on the list. Call "
      "this first when the request might involve an application you have not seen.",
      std::move(schema));
}

Json list_operations_definition() {
  Json properties = Json::object();
  // OperationFilter::from reads each filter with text_input, so a filter the model sends as a
  // non-string is dropped rather than refused.
  properties["application"] = string_property("One application's namespace, as `list_applications` gives it.");
  properties["resource"] = string_property("One resource id, for everything that may be done to that one thing.");
  properties["kind"] = string_property(
      "A resource kind, for everything that may be done to that kind of thing in any application.");
  properties["search"] = string_property("Words to match against the applications' own labels and descriptions.");
  Json schema = Json::object();
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  schema["additionalProperties"] = false;
  return definition(
      kListOperations,
      "What can be done in this room, right now. Every filter is optional and they combine; with none of them you "
      "get everything, capped. Use `kind` to ask what may be done to a kind of thing in any application at all "
      "(`files.entry`, `word_processor.section`), `resource` for one named thing, `application` for one "
      "application, and `search` to match the applications' own words. The ids that come back are the only ones "
      "`plan` will accept.",
      std::move(schema));
}

Json describe_operation_definition() {
  Json properties = Json::object();
  properties["operation"] = string_property("The id of an operation a listing returned.");
  Json schema = Json::object();
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  // describe_operation still answers a missing or non-string `operation` with a sentence, so this
  // requirement guides the model but is not what the reply depends on.
  schema["required"] = Json::array({"operation"});
  schema["additionalProperties"] = false;
  return definition(
      kDescribeOperation,
      "One operation in full: what the application says it does, what it does it to, whether performing it needs "
      "an argument, and \u2014 when it does \u2014 the application's own prompt for that argument and its own "
      "example of one. Also what the publishing resource says about itself, which is where an application states a "
      "fact it has no operation to hang on. Call this before planning any operation that takes an argument \u2014 "
      "the example and the facts are what make the value computable rather than guessed.",
      std::move(schema));
}

Json plan_definition(const ListedIds& listed, std::size_t max_steps) {
  Json operation = Json::object();
  operation["type"] = "string";
  operation["enum"] = Json::array();
  // The enum is the sorted contents of the ListedIds set, always including "none"; each call
  // copies the set as it then stands, so ids shown by later listings appear only in definitions
  // built afterwards.
  for (const auto& id : listed.ids()) operation["enum"].push_back(id);
  operation["description"] = fmt::format(
      "The operation to perform, or {} for a step whose operation cannot be named yet because the application that "
      "would export it is not open \u2014 that step is asked again after the open, against what that application "
      "then publishes.",
      "\"none\"");

  Json arguments = Json::object();
  arguments["type"] = "object";
  // This is a plain string, not passed through fmt, so the literal {} reaches the model as
  // written.
  arguments["description"] =
      "The complete JSON argument object described by `describe_operation`, keyed by the application's parameter "
      "names. Use {} for a nullary operation. Values retain their declared JSON types; never stringify numbers, "
      "booleans, arrays, objects or null. When the descriptor's confirmation policy is Confirm, also include "
      "`confirm: true`; for Phrase include `confirmation_phrase` with the exact phrase. Those two names are "
      "invocation metadata, not app parameters.";

  Json step = Json::object();
  step["type"] = "object";
  step["properties"] = Json::object();
  step["properties"]["operation"] = std::move(operation);
  step["properties"]["arguments"] = std::move(arguments);
  step["required"] = Json::array({"operation", "arguments"});
  step["additionalProperties"] = false;

  Json steps = Json::object();
  steps["type"] = "array";
  steps["items"] = std::move(step);

  Json then = Json::object();
  // The schema lists `then` as required, so the model must send an explicit null when nothing
  // remains.
  then["anyOf"] = Json::array({Json{{"type", "string"}}, Json{{"type", "null"}}});
  then["description"] =
      "What the request still asks for that nothing you were shown can express yet, in the request's own words "
      "\u2014 the rest of the sentence, after the steps you named. Use it when opening an application is what would "
      "put the needed operation on the list, since that operation cannot be named until it is open. Null when the "
      "steps you named already do all of it.";

  Json properties = Json::object();
  properties["steps"] = std::move(steps);
  properties["why"] = string_property("One short clause.");
  properties["then"] = std::move(then);
  Json schema = Json::object();
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  schema["required"] = Json::array({"steps", "why", "then"});
  schema["additionalProperties"] = false;
  // The step limit reaches the model only through this description text, formatted with max_steps.
  return definition(
      kPlanTool,
      fmt::format("The answer. The operations to perform, in the order the request asks for them \u2014 one for a "
                  "request that asks for one thing, which is most of them, and at most {}. Call this exactly once, "
                  "when you know what to do. Every `operation` must be an id a listing actually returned; nothing "
                  "else can be named here.",
                  max_steps),
      std::move(schema));
}

// ---- Shared pieces of the replies -------------------------------------------------------------

std::string_view plural(std::size_t count) { return count == 1 ? "" : "s"; }

// The text member `name` of a tool input, when it is one.
std::optional<std::string> text_input(const Json& input, const char* name) {
  // A non-object input, an absent member and a non-string member all yield nothing, so
  // {"operation": 5} is treated like a missing operation.
  if (!input.is_object()) return std::nullopt;
  auto it = input.find(name);
  if (it == input.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The words of a text, split at Unicode white space.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  // ICU's U8_NEXT decodes one code point and advances `at` past its bytes; the bytes from start to
  // at are copied into the word as they were, so characters keep their UTF-8 encoding.
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t at = 0;
  while (at < length) {
    const int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    }
  }
  // A text that does not end in white space leaves its last word here, outside the loop's push.
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// ---- list_applications ------------------------------------------------------------------------

std::string list_applications(const ActionCatalogue& catalogue, ListedIds& listed) {
  // One sentence per application, in catalogue order, each ending ".\n".
  std::string reply;
  for (const auto& application : catalogue.applications()) {
    const std::size_t n = application.operation_count;
    reply += fmt::format("{} ({})", application.label, application.name);
    reply += application.open ? " \u2014 open" : " \u2014 not open";
    reply += fmt::format(", exporting {} operation{}", n, plural(n));
    // An application exporting nothing gets no pointer to list_operations.
    if (n > 0) {
      reply += fmt::format("; ask `{}` with application=\"{}\" for them", kListOperations, application.name);
    }
    // Without an opener, a closed application is reported as unopenable and an open one gets no
    // further clause. With an opener, its id goes into listed, so the model can plan the open step
    // without listing operations first.
    if (application.opener == nullptr) {
      if (!application.open) reply += ", and there is no opening it from here";
    } else {
      const std::string opener_id = application.opener->operation_id();
      listed.add(opener_id);
      reply += application.open ? ". Nothing is open in it, so none of what it can do is here to be named yet"
                                : ". None of what it can do is here to be named yet";
      reply += fmt::format(" \u2014 opening it is what puts its operations on the list: `{}`", opener_id);
      // The model is told to leave the opener's argument null, because its content comes from what
      // the room already holds.
      if (application.opener->takes_produced_content()) {
        reply += ", which opens onto the content this room already denotes. Leave its argument null: that content is "
                 "filled in from what is here";
      }
    }
    reply += ".\n";
  }
  return reply;
}

// ---- list_operations --------------------------------------------------------------------------

struct OperationFilter {
  // Each member is set only when the input held a string under that name; an absent member imposes
  // no condition.
  std::optional<std::string> application;
  std::optional<std::string> resource;
  std::optional<std::string> kind;
  // Stored lower-cased, so describe echoes the lower-cased form; search_words are its
  // white-space-separated words.
  std::optional<std::string> search;  // lower-cased
  std::vector<std::string> search_words;

  static OperationFilter from(const Json& input) {
    OperationFilter filter{text_input(input, "application"), text_input(input, "resource"),
                           text_input(input, "kind"), text_input(input, "search"), {}};
    if (filter.search) {
      filter.search = vesk::lowercase(*filter.search);
      filter.search_words = words_of(*filter.search);
    }
    return filter;
  }

  // Only describe's wording depends on this; matches checks each member on its own.
  bool any() const { return application || resource || kind || search; }

  bool matches(const CatalogueEntry& entry) const {
    // application, resource and kind compare exactly and case-sensitively; only search ignores
    // case.
    if (application && entry.application != *application) return false;
    if (resource && entry.resource_id != *resource) return false;
    if (kind && entry.resource_kind != *kind) return false;
    // A search made only of white space has no words and so matches every entry, although describe
    // still reports search=.
    if (search_words.empty()) return true;
    // Each word is matched as a substring anywhere in the joined fields, in any order. "doc"
    // matches a label containing "document", and "open file" matches an "Open" action on kind
    // "files.entry".
    const std::string said = vesk::lowercase(entry.operation_id() + " " + entry.action_label + " " +
                                                entry.resource_label + " " + entry.resource_kind + " " +
                                                entry.note.value_or(""));
    for (const auto& word : search_words) {
      if (said.find(word) == std::string::npos) return false;
    }
    return true;
  }

  // "application=…, search=…", or what an empty room answers to no filter at all.
  std::string describe() const {
    // This is reached only with zero matches; with no filter, zero matches means the catalogue has
    // no entries, hence this wording.
    if (!any()) return "anything \u2014 this room exports nothing the agent may perform";
    std::string out;
    // Set filters are joined in a fixed order, e.g. kind "files.entry" with search "Open" gives
    // "kind=files.entry, search=open".
    auto add = [&](std::string_view name, const std::optional<std::string>& value) {
      if (!value) return;
      if (!out.empty()) out += ", ";
      out += fmt::format("{}={}", name, *value);
    };
    add("application", application);
    add("resource", resource);
    add("kind", kind);
    add("search", search);
    return out;
  }
};

std::string listed_line(const CatalogueEntry& entry, const std::string& operation_id) {
  // Notes are appended in this order: availability, then produced content or the parameter count.
  // With two parameters the line reads "  id — label; takes 2 structured arguments (ask
  // `describe_operation` for the schema)".
  std::string line = fmt::format("  {} \u2014 {}", operation_id, entry.action_label);
  if (entry.availability) line += fmt::format("; currently unavailable: {}", entry.availability->message);
  // Produced content is checked first, so such an entry never advertises a parameter count even
  // when it declares parameters.
  if (entry.takes_produced_content()) {
    line += "; takes what an earlier step produced, not words";
  } else if (!entry.parameters.empty()) {
    const std::size_t count = entry.parameters.size();
    line += fmt::format("; takes {} structured argument{} (ask `{}` for the schema)", count, plural(count),
                        kDescribeOperation);
  }
  line += "\n";
  return line;
}

std::string list_operations(const Json& input, const ActionCatalogue& catalogue, ListedIds& listed) {
  const auto filter = OperationFilter::from(input);
  std::string reply;
  std::size_t matched = 0;
  // The resource heading is printed only when the resource id differs from the previous listed
  // entry, so entries of one resource that are not adjacent in catalogue order get the heading
  // again.
  const CatalogueEntry* previous = nullptr;
  for (const auto& entry : catalogue.entries()) {
    if (!filter.matches(entry)) continue;
    // Entries past the cap are counted but neither printed nor added to listed, so they stay
    // unplannable until a narrower query shows them. With 75 matches, 60 are listed and the
    // closing line says 75 − 60 = 15 more.
    if (++matched > kMaxListed) continue;  // counted for the closing line, not listed
    if (previous == nullptr || previous->resource_id != entry.resource_id) {
      reply += fmt::format("\n{} \u2014 {} ({})\n", entry.resource_id, entry.resource_label, entry.resource_kind);
    }
    std::string operation_id = entry.operation_id();
    reply += listed_line(entry, operation_id);
    listed.add(std::move(operation_id));
    previous = &entry;
  }
  // No entry matched, so reply is still empty and is replaced by a sentence naming the filters.
  if (matched == 0) return fmt::format("Nothing matches {}.", filter.describe());
  if (matched > kMaxListed) {
    reply += fmt::format(
        "\n\u2026 and {} more not listed. Ask again with a narrower application=, kind=, resource= or search= to "
        "reach them \u2014 they are not out of reach, only out of this reply.\n",
        matched - kMaxListed);
  }
  return reply;
}

// ---- describe_operation -----------------------------------------------------------------------

std::string contract_line(const vesk_actions::Contract& contract) {
  using vesk_actions::contract::debug;
  // Every contract field is rendered through the contract's own debug formatters, except
  // reversible, a bool that fmt prints as true or false.
  return fmt::format(
      "  contract: permission={}; risk={}; confirmation={}; retry={}; reversible={}; execution={}; result={}\n",
      debug(contract.permission), debug(contract.risk), debug(contract.confirmation), debug(contract.retry),
      contract.reversible, debug(contract.execution), debug(contract.result));
}

std::string parameter_line(const vesk_actions::ActionParam& parameter) {
  std::string line = fmt::format("    {}: {}{} \u2014 {}", parameter.name, vesk_actions::params::kind_word(parameter.kind),
                                 parameter.required ? " (required)" : " (optional)", parameter.description);
  if (!parameter.choices.empty()) line += fmt::format("; choices: {}", fmt::join(parameter.choices, ", "));
  // The constraints go to the model as compact JSON, in the form the application declared them.
  if (parameter.schema) line += fmt::format("; constraints: {}", parameter.schema->dump());
  line += "\n";
  return line;
}

std::string describe_operation(const Json& input, const ActionCatalogue& catalogue) {
  const auto operation_id = text_input(input, "operation");
  // A missing operation and an unknown id both get a sentence instead of an error, so the
  // conversation can go on.
  if (!operation_id) return fmt::format("{} needs an `operation`.", kDescribeOperation);
  // The lookup is in the whole catalogue, not in listed, so any existing id can be described, but
  // describing it does not make it nameable in a plan.
  const CatalogueEntry* entry = catalogue.find(*operation_id);
  if (entry == nullptr) return fmt::format("Nothing matches the operation {}.", *operation_id);

  std::string reply = fmt::format("{}\n  does: {}\n  to: {} ({})\n  in: {}\n", *operation_id, entry->action_label,
                                  entry->resource_label, entry->resource_kind, entry->application);
  if (entry->note) reply += fmt::format("  the application says: {}\n", *entry->note);
  if (entry->availability) {
    reply += fmt::format("  availability: unavailable ({}) \u2014 {}\n", entry->availability->code,
                         entry->availability->message);
  } else {
    reply += "  availability: available\n";
  }
  reply += contract_line(entry->contract);
  if (entry->parameters.empty()) {
    // Also a plain literal, not a format string, so the model reads {} itself.
    reply += "  arguments: none. Pass {}.\n";
  } else {
    reply += "  structured arguments:\n";
    for (const auto& parameter : entry->parameters) reply += parameter_line(parameter);
    // For produced content the parameters are still shown, but the model is told not to fill them
    // in.
    reply += entry->takes_produced_content()
                 ? "  arguments: produced content, not words. It must be bound from the prior step.\n"
                 : "  Pass one JSON object containing exactly the parameters above.\n";
  }
  // Facts hang on the resource, not the operation, so every operation of one resource repeats the
  // same facts.
  if (const ResourceNote* note = catalogue.note_for(entry->resource_id)) {
    for (const auto& fact : note->facts) reply += fmt::format("  about {}: {}\n", note->resource_label, fact);
  }
  return reply;
}

}  // namespace

// Seeding with kNoOperation makes the plan enum offer "none" and contains() accept it before any
// listing.
ListedIds::ListedIds() : ids_{std::string(kNoOperation)} {}

void ListedIds::add(std::string id) { ids_.insert(std::move(id)); }

// The transparent std::less<> comparator lets a string_view be looked up without building a
// std::string.
bool ListedIds::contains(std::string_view id) const { return ids_.contains(id); }

Json tool_definitions(const ListedIds& listed, std::size_t max_steps) {
  // The plan tool is last, after the three discovery tools.
  return Json::array({list_applications_definition(), list_operations_definition(), describe_operation_definition(),
                      plan_definition(listed, max_steps)});
}

std::string run_tool(std::string_view name, const Json& input, const ActionCatalogue& catalogue, ListedIds& listed) {
  // Only the three discovery tools are dispatched; a call named plan falls through to the "no
  // tool" sentence.
  if (name == kListApplications) return list_applications(catalogue, listed);
  if (name == kListOperations) return list_operations(input, catalogue, listed);
  if (name == kDescribeOperation) return describe_operation(input, catalogue);
  // The model gets a sentence naming the unknown tool, so planning continues.
  return fmt::format("There is no tool called {}.", name);
}

Json tool_result(std::string_view tool_use_id, std::string_view text) {
  Json out = Json::object();
  out["type"] = "tool_result";
  out["tool_use_id"] = tool_use_id;
  out["content"] = text;
  return out;
}

}  // namespace vesk_agent::planning
