// WebServer: the HTTP side of `vesk-room --web`, serving the room's page to people's browsers.
//
// It serves the page and its assets (built into the program), a stream of Server-Sent Events per
// viewer (`/events`), and the page's requests (`/api/...`: an instruction to type, a run to undo,
// a tracked change to accept or reject). It runs on threads of its own so that no browser ever
// waits on the room or the room on a browser: what the room has to say is pushed into each
// viewer's bounded queue (ViewerStream), and what the page asks is queued for the room's thread,
// which answers it between two turns (take_requests).
//
// Safety: the request's Host must be the served address (so a page elsewhere cannot read the room
// through a name that resolves here), and every request that changes anything must come from the
// page's own origin (its Origin header). At most `max_viewers` streams are open at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vesk/error.h"
#include "viewer_stream.h"
#include "web_address.h"

namespace httplib {
class Server;
}

namespace vesk_room {

struct WebLimits {
  std::size_t max_viewers = 16;
  // Messages held for one viewer; past it the viewer is cut off.
  std::size_t max_waiting_messages = 4096;
  // Page requests waiting for the room at once; more are refused as busy.
  std::size_t max_waiting_requests = 64;
};

// What the page asked the room to do.
struct PageRequest {
  enum class Kind { Instruct, UndoRun, AcceptChange, RejectChange };
  Kind kind = Kind::Instruct;
  std::string document;  // the route of the document, as the page names it (empty: the held one)
  std::string value;     // the instruction's text, the run id or the change id
};

// The room's answer: done, or refused with a message for the person.
struct PageAnswer {
  bool done = false;
  std::string message;
};

class WebServer {
 public:
  // Binds the address (port 0: a free one) and starts serving.
  static vesk::Result<std::unique_ptr<WebServer>> start(const WebAddress& address, WebLimits limits);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // The page's address, "http://HOST:PORT/".
  const std::string& url() const { return url_; }

  // Viewers that connected since the last call. Each is sent the whole picture of the room first,
  // then joins those that broadcast() reaches.
  std::vector<std::shared_ptr<ViewerStream>> take_new_viewers();
  void admit(std::shared_ptr<ViewerStream> viewer);
  // Sends `message` to every admitted viewer; one past its bound is cut off. Returns how many
  // were cut off.
  std::size_t broadcast(const ViewerMessage& message);
  // Whether anyone watches (admitted or waiting for its picture).
  bool has_viewers() const;

  struct Pending {
    PageRequest request;
    std::promise<PageAnswer> answer;
  };
  // The page's requests that arrived since the last call, in arrival order. Each must be answered.
  std::vector<Pending> take_requests();

 private:
  WebServer(WebAddress address, WebLimits limits);
  void route();
  bool host_allowed(const std::string& host) const;
  bool origin_allowed(const std::string& origin, const std::string& host) const;
  void forget(const std::shared_ptr<ViewerStream>& viewer);

  WebAddress address_;
  WebLimits limits_;
  std::string url_;
  std::set<std::string> hosts_;  // Host header values naming this server
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;

  mutable std::mutex mutex_;
  bool stopping_ = false;  // no viewer is taken any more
  std::vector<std::shared_ptr<ViewerStream>> new_viewers_;
  std::vector<std::shared_ptr<ViewerStream>> viewers_;
  std::size_t open_streams_ = 0;
  std::vector<Pending> requests_;
};

}  // namespace vesk_room
