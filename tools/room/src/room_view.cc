/*
 * Turns one automerge document into the JSON view the room's page draws. render_document picks the
 * document's kind by trying the rich-text model first, then the chat reader, then the photo
 * library, and leaves "unknown" when none of them claims it. Each helper adds its kind's members
 * to the same view object. Whatever the kind, the agent runs recorded in the document are added
 * last, newest first and capped at kMaxListedRuns.
 */
#include "room_view.h"

#include <algorithm>

#include "chat/agent_work.h"
#include "chat/document.h"
#include "photos/library_document.h"
#include "photos/record_json.h"
#include "vesk_ui/history_source.h"
#include "vorel/model.h"

namespace vesk_room {
namespace {

using vesk::json::Json;

// A long-lived document keeps every run; the page lists the newest ones.
constexpr std::size_t kMaxListedRuns = 64;

// An empty mark value (std::monostate) becomes JSON null; any other alternative is converted to
// JSON as it stands.
Json value_json(const vorel::MarkValue& value) {
  return std::visit(
      [](const auto& v) -> Json {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) {
          return nullptr;
        } else {
          return v;
        }
      },
      value);
}

// Attributes become an object keyed by name, and marks become an array in the block's own order
// with their start and end as the model gives them.
Json block_json(const vorel::Block& block) {
  Json attrs = Json::object();
  for (const auto& [name, value] : block.attrs) attrs[name] = value_json(value);
  Json marks = Json::array();
  for (const auto& mark : block.marks) {
    marks.push_back({{"start", mark.start}, {"end", mark.end}, {"name", mark.name}, {"value", value_json(mark.value)}});
  }
  return {{"id", block.id}, {"kind", block.kind}, {"text", block.text}, {"attrs", std::move(attrs)},
          {"marks", std::move(marks)}};
}

void render_rich_text(Json& view, const vorel::Materialized& text) {
  Json blocks = Json::array();
  for (const auto& block : text.body) blocks.push_back(block_json(block));
  Json changes = Json::array();
  for (const auto& change : text.changes) {
    changes.push_back({{"id", change.id}, {"kind", vorel::to_string(change.kind)}, {"author", change.author},
                       {"date", change.date}, {"block", change.block}, {"start", change.start}, {"end", change.end}});
  }
  view["blocks"] = std::move(blocks);
  view["changes"] = std::move(changes);
}

// An absent optional is written as null, so every listed member is present in the view whether it
// is set or not.
template <typename T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

void render_chat(Json& view, const automerge::Document& document) {
  Json channels = Json::array();
  for (const auto& channel : chat::read_channels(document)) {
    Json messages = Json::array();
    for (const auto& message : chat::read_messages(document, channel.id)) {
      Json item{{"id", optional_json(message.id)},     {"author", optional_json(message.author)},
                {"ts", optional_json(message.ts)},     {"text", optional_json(message.text)},
                {"parent", optional_json(message.parent)}};
      if (message.work) item["work"] = chat::to_json(*message.work);
      messages.push_back(std::move(item));
    }
    channels.push_back({{"id", channel.id},
                        {"name", optional_json(channel.name)},
                        {"topic", optional_json(channel.topic)},
                        {"kind", optional_json(channel.kind)},
                        {"messages", std::move(messages)}});
  }
  Json people = Json::array();
  for (const auto& person : chat::read_people(document)) {
    // A person with no agent flag is written as not an agent.
    people.push_back({{"id", person.id}, {"name", optional_json(person.name)}, {"agent", person.agent.value_or(false)}});
  }
  view["channels"] = std::move(channels);
  view["people"] = std::move(people);
}

Json runs_json(const automerge::Document& document) {
  namespace runs = vesk_ui::history_source::runs;
  auto recorded = runs::recorded_runs(document);
  Json out = Json::array();
  // When recorded_runs gives nothing, the view carries an empty list rather than an error.
  if (!recorded) return out;
  // Newest first by recorded_at, with ties broken by the larger run id: runs at 7 and 5 list 7
  // first, and two runs at 5 with ids 2 and 3 list 3 first.
  std::ranges::sort(*recorded, [](const auto& a, const auto& b) {
    return a.recorded_at != b.recorded_at ? a.recorded_at > b.recorded_at : a.details.run_id > b.details.run_id;
  });
  // Undone ids come from every recorded run before the cap below is applied, so an undo that falls
  // outside the listed runs still counts.
  const auto undone = runs::undone_runs(*recorded);
  for (std::size_t i = 0; i < recorded->size() && i < kMaxListedRuns; ++i) {
    const auto& run = (*recorded)[i];
    Json steps = Json::array();
    for (const auto& step : run.details.steps) {
      steps.push_back({{"application", step.application}, {"resource", step.resource}, {"summary", step.summary}});
    }
    Json item{{"run_id", run.details.run_id},        {"actor", run.actor},
              {"instruction", run.details.instruction}, {"decision", run.details.decision},
              {"recorded_at", run.recorded_at},       {"steps", std::move(steps)},
              {"undone", undone.contains(run.details.run_id)}};
    // Only an undo run carries "undoes"; other runs leave the member out.
    if (run.details.undoes) item["undoes"] = *run.details.undoes;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

Json render_document(const vesk_ui::Route& route, const automerge::Document& document) {
  Json view{{"route", vesk_ui::describe(route)}, {"app", route.app}, {"kind", "unknown"}};
  // When more than one reader would claim a document, the order of these checks decides its kind:
  // the rich-text model wins, then chat, then photos.
  if (auto model = vorel::model::open(document)) {
    view["kind"] = "word-processor";
    if (auto text = vorel::model::materialize(*model)) {
      render_rich_text(view, *text);
    } else {
      // A document that opens as the model but cannot be materialized keeps the kind
      // "word-processor", with the error chain in place of blocks and changes.
      view["error"] = text.error().display_chain();
    }
  } else if (chat::claims_document(document)) {
    view["kind"] = "chat";
    render_chat(view, document);
  } else if (photos::claims_document(document)) {
    view["kind"] = "photos";
    view["library"] = photos::to_json(photos::load_library(document));
  }
  view["runs"] = runs_json(document);
  return view;
}

}  // namespace vesk_room
