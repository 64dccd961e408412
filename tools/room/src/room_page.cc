/*
 * RoomPage keeps the viewers of the room's live page up to date and carries out what the page
 * asks. After each turn of the room, after_turn compares every shown document's heads with those
 * last seen, drops the cached rendering of any that changed and broadcasts it again at most once
 * per kFrame, and only while someone watches. It then sends the participant list if it changed,
 * gives new viewers a snapshot before admitting them, and answers the page's queued requests. The
 * Ear listener passes room notices to heard, which keeps the last caret of each participant and
 * the newest activity records. carry_out edits a shown document through its HeldDocument and hands
 * the resulting changes to Room::publish_changes.
 */
#include "room_page.h"

#include <fmt/format.h>

#include "automerge/transaction.h"
#include "notice_log.h"
#include "room_view.h"
#include "typist.h"
#include "vesk/log.h"
#include "vesk_ui/history_source.h"
#include "vorel/history.h"
#include "word_processor/application.h"

namespace vesk_room {
namespace {

using vesk::json::Json;
namespace runs = vesk_ui::history_source::runs;

constexpr const char* kTarget = "vesk_room::web";
// Activity records a viewer that connects late is shown; older ones are on no page.
constexpr std::size_t kKeptActivity = 200;
// The least time between two renderings of one document sent to the viewers: about two screen
// frames, well under what a person notices as late.
constexpr auto kFrame = std::chrono::milliseconds(30);

// A change of the rich-text document as the word processor makes it for a person pressing a
// button: validated by the application, then committed with the wall clock.
vesk::Result<void> apply_as_application(automerge::Document& document, const word_processor::WordProcessorAction& action) {
  auto tx = document.transaction();
  auto outcome = word_processor::apply_action(action, document, tx);
  if (auto* refused = std::get_if<word_processor::Refusal>(&outcome)) {
    tx.rollback();
    return vesk::fail(refused->message);
  }
  vorel::history::commit_stamped(tx);
  return {};
}

}  // namespace

// Holds a reference to the page, so the listener handed to the room must not outlive the RoomPage
// that made it.
class RoomPage::Ear : public NoticeListener {
 public:
  explicit Ear(RoomPage& page) : page_(page) {}
  void heard(const std::string& participant, const vesk_ui::RoomNotice& notice) override {
    page_.heard(participant, notice);
  }

 private:
  RoomPage& page_;
};

RoomPage::RoomPage(std::unique_ptr<WebServer> server, Room& room, std::function<void(std::string)> instruct)
    : server_(std::move(server)), room_(room), instruct_(std::move(instruct)) {}

RoomPage::~RoomPage() = default;

// The heads are recorded here, so the first after_turn sees no change and does not broadcast. A
// later call with held set moves held_ to the newer entry.
void RoomPage::show(HeldDocument& document, bool held) {
  if (held) held_ = shown_.size();
  shown_.push_back({&document, document.document().heads(), nullptr});
}

std::unique_ptr<NoticeListener> RoomPage::ear() { return std::make_unique<Ear>(*this); }

void RoomPage::send(const Json& message) {
  // One Server-Sent Event shared by every viewer. broadcast returns how many viewers it cut off,
  // and these are added to viewers_dropped_.
  auto text = std::make_shared<std::string>("data: " + vesk::json::to_text(message) + "\n\n");
  if (const auto cut = server_->broadcast(std::move(text)); cut > 0) {
    viewers_dropped_ += cut;
    vesk::log::event(spdlog::level::warn, kTarget, "dropped a viewer that does not keep up",
                     {vesk::log::field("viewers", static_cast<std::uint64_t>(cut))});
  }
}

// The rendering is cached until after_turn clears it on a change, so a document is rendered once
// for every viewer and message, and never while nobody asks for it.
const Json& RoomPage::view_of(Shown& shown) {
  if (shown.view.is_null()) shown.view = render_document(shown.document->route(), shown.document->document());
  return shown.view;
}

Json RoomPage::participants_json() const {
  Json out = Json::array();
  for (const auto& p : present_) {
    out.push_back({{"name", p.name},
                   {"kind", p.kind},
                   {"app", p.route.app},
                   {"route", vesk_ui::describe(p.route)}});
  }
  return out;
}

Json RoomPage::snapshot() {
  Json documents = Json::array();
  for (auto& shown : shown_) documents.push_back(view_of(shown));
  Json carets = Json::array();
  for (const auto& [name, caret] : carets_) carets.push_back(caret);
  Json activity = Json::array();
  for (const auto& record : activity_) activity.push_back(record);
  // held is null when no document was shown as held, because held_ keeps its SIZE_MAX start value.
  return {{"type", "snapshot"},
          {"held", held_ < shown_.size() ? Json(vesk_ui::describe(shown_[held_].document->route())) : Json(nullptr)},
          {"documents", std::move(documents)},
          {"participants", participants_json()},
          {"carets", std::move(carets)},
          {"activity", std::move(activity)}};
}

// A caret or caret range replaces that participant's last one, and activity keeps only the newest
// kKeptActivity records. Every notice, of any kind, goes to the viewers when there are any.
void RoomPage::heard(const std::string& participant, const vesk_ui::RoomNotice& notice) {
  auto record = notice_record(participant, notice);
  const std::string kind = record.value("notice", "");
  if (kind == "caret" || kind == "caret_range") {
    carets_[participant] = record;
  } else if (kind == "activity") {
    activity_.push_back(record);
    if (activity_.size() > kKeptActivity) activity_.pop_front();
  }
  if (server_->has_viewers()) send({{"type", "notice"}, {"notice", std::move(record)}});
}

void RoomPage::after_turn() {
  const bool watched = server_->has_viewers();
  const auto now = std::chrono::steady_clock::now();
  for (auto& shown : shown_) {
    auto heads = shown.document->document().heads();
    // A change is noted even while nobody watches, so unsent stays true until a viewer can be sent
    // it.
    if (heads != shown.heads) {
      shown.heads = std::move(heads);
      shown.view = nullptr;
      shown.unsent = true;
    }
    // Left unsent within a frame of the last sending, it goes at a later turn (the room turns at
    // least every 20 ms).
    if (!watched || !shown.unsent || now - shown.sent_at < kFrame) continue;
    send({{"type", "document"}, {"document", view_of(shown)}});
    shown.unsent = false;
    shown.sent_at = now;
  }
  auto present = room_.present();
  if (present != present_) {
    present_ = std::move(present);
    // A participant that left has no caret any more.
    std::erase_if(carets_, [&](const auto& entry) {
      return std::ranges::none_of(present_, [&](const Room::Present& p) { return p.name == entry.first; });
    });
    if (watched) send({{"type", "participants"}, {"participants", participants_json()}});
  }
  // Newcomers are sent the picture as it is now, then hear of every change after it.
  auto newcomers = server_->take_new_viewers();
  if (!newcomers.empty()) {
    auto picture = std::make_shared<std::string>("data: " + vesk::json::to_text(snapshot()) + "\n\n");
    for (auto& viewer : newcomers) {
      viewer->push(picture);
      server_->admit(std::move(viewer));
    }
  }
  answer_requests();
}

void RoomPage::answer_requests() {
  // Each request's answer is set on its pending entry, whether the request was carried out or
  // refused.
  for (auto& pending : server_->take_requests()) {
    auto answer = carry_out(pending.request);
    vesk::log::event(spdlog::level::info, kTarget, answer.done ? "carried out a request of the page" : "refused a request of the page",
                     {vesk::log::field("value", pending.request.value), vesk::log::field("answer", answer.message)});
    pending.answer.set_value(std::move(answer));
  }
}

RoomPage::Shown* RoomPage::shown_for(const std::string& route) {
  // An empty route names the held document. Any other route is matched against each shown
  // document's described route, and a route that matches nothing gives nullptr.
  if (route.empty()) return held_ < shown_.size() ? &shown_[held_] : nullptr;
  for (auto& shown : shown_) {
    if (vesk_ui::describe(shown.document->route()) == route) return &shown;
  }
  return nullptr;
}

PageAnswer RoomPage::carry_out(const PageRequest& request) {
  using Kind = PageRequest::Kind;
  // An instruction needs both a held document and the instruct callback. The text is checked with
  // Typist::check before it is handed over, so text that cannot be typed is refused here.
  if (request.kind == Kind::Instruct) {
    if (held_ >= shown_.size() || !instruct_) return {false, "the room holds no document to write an instruction into"};
    if (auto checked = Typist::check(request.value); !checked) {
      return {false, "the text cannot be written into a document: " + checked.error().display_chain()};
    }
    instruct_(request.value);
    return {true, "the instruction is being written into the document"};
  }
  Shown* shown = shown_for(request.document);
  if (shown == nullptr) return {false, "the room holds no such document"};
  HeldDocument& held = *shown->document;
  // Starts as a failure, so a kind that sets no changes reports "nothing done" as a refusal.
  vesk::Result<std::vector<std::uint8_t>> changes = vesk::fail("nothing done");
  std::string done;
  switch (request.kind) {
    case Kind::UndoRun: {
      // The undo's id comes from the wall clock in milliseconds.
      const std::string undo_id = fmt::format("undo-run:{}", vorel::history::wall_clock_ms());
      changes = held.change([&](automerge::Document& document) -> vesk::Result<void> {
        const runs::UndoAuthor author{undo_id, document.actor().hex(), held.route().app, "the room's page",
                                      "undone from the room's page"};
        VESK_TRY(runs::undo_run_as_run(document, request.value, author));
        return {};
      });
      done = "the run " + request.value + " was undone";
      break;
    }
    case Kind::AcceptChange:
    case Kind::RejectChange: {
      const bool accept = request.kind == Kind::AcceptChange;
      changes = held.change([&](automerge::Document& document) {
        if (accept) return apply_as_application(document, word_processor::wp::AcceptChanges{request.value});
        return apply_as_application(document, word_processor::wp::RejectChanges{request.value});
      });
      done = std::string(accept ? "accepted" : "rejected") + " the change " + request.value;
      break;
    }
    // Never reached, because instructions return above.
    case Kind::Instruct: break;
  }
  if (!changes) return {false, changes.error().display_chain()};
  // Only a successful change is published, to every participant of the document's route.
  room_.publish_changes(held.route(), std::move(*changes));
  return {true, done};
}

}  // namespace vesk_room
