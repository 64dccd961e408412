// RoomPage: the room's side of its live page (`vesk-room --web`), run on the room's own thread.
//
// After every turn of the room it looks at what changed (the held documents' heads, who is
// present) and tells the viewers: a changed document is rendered once (room_view.h) and the same
// message goes to every viewer; nothing is rendered while nobody watches. A document changing
// faster than a screen can show is sent at most once a frame (kFrame), as it is at the end of the
// frame, so a burst of changes costs the room one rendering per frame rather than one per change. A viewer that has just
// connected is sent the whole picture first. Notices the room hears (carets, activity records) are
// passed on as they arrive. The page's requests are carried out here, as the application holding
// the document would: an instruction is typed into the held document (as --instruct does), a run is
// undone, a tracked change accepted or rejected, and the change is sent to the room.
//
// Every message is one Server-Sent Event whose data is a JSON object with a "type":
//   {"type":"snapshot","documents":[…],"participants":[…],"carets":[…],"activity":[…]}
//   {"type":"document","document":{…}}          {"type":"participants","participants":[…]}
//   {"type":"notice","notice":{…}}               (the notice as --notices writes it)
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "automerge/types.h"
#include "held_document.h"
#include "room.h"
#include "vesk/json.h"
#include "web_server.h"

namespace vesk_room {

class RoomPage {
 public:
  // `instruct` writes an instruction into the held document (the typist); nothing when the room
  // holds no document to write into.
  RoomPage(std::unique_ptr<WebServer> server, Room& room,
           std::function<void(std::string)> instruct);
  ~RoomPage();

  // A document the page shows; `held` is the one instructions are typed into.
  void show(HeldDocument& document, bool held);
  // A listener for the room: it passes each notice on to the page.
  std::unique_ptr<NoticeListener> ear();

  // After each turn of the room.
  void after_turn();

  const std::string& url() const { return server_->url(); }
  // Viewers cut off for not keeping up, since the room started.
  std::uint64_t viewers_dropped() const { return viewers_dropped_; }

 private:
  struct Shown {
    HeldDocument* document = nullptr;
    std::vector<automerge::ChangeHash> heads;
    vesk::json::Json view;  // null while nobody watched it change
    bool unsent = false;    // changed since viewers were last sent it
    std::chrono::steady_clock::time_point sent_at{};
  };
  class Ear;

  void heard(const std::string& participant, const vesk_ui::RoomNotice& notice);
  void answer_requests();
  PageAnswer carry_out(const PageRequest& request);
  Shown* shown_for(const std::string& route);
  const vesk::json::Json& view_of(Shown& shown);
  vesk::json::Json participants_json() const;
  vesk::json::Json snapshot();
  void send(const vesk::json::Json& message);

  std::unique_ptr<WebServer> server_;
  Room& room_;
  std::function<void(std::string)> instruct_;
  std::vector<Shown> shown_;
  std::size_t held_ = SIZE_MAX;  // index in shown_ of the document instructions go to
  std::vector<Room::Present> present_;
  std::map<std::string, vesk::json::Json> carets_;  // per participant, its last caret or range
  std::deque<vesk::json::Json> activity_;           // the newest activity records
  std::uint64_t viewers_dropped_ = 0;
};

}  // namespace vesk_room
