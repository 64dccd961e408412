/*
 * Runs an httplib server on its own thread and connects it to the room through state held under
 * mutex_. A viewer's /events request creates a ViewerStream placed in new_viewers_; the room takes
 * it, sends its picture and admits it into viewers_, broadcast() then feeds it, and that request's
 * thread drains it. A POST becomes a Pending whose promise the room fulfils after take_requests(),
 * while the request's thread waits on the future. Every request first passes a Host check, and
 * POSTs also an Origin check.
 */
#include "web_server.h"

#include <httplib.h>

#include <algorithm>

#include "vesk/json.h"
#include "vesk/log.h"
#include "web_assets.h"

namespace vesk_room {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTarget = "vesk_room::web";
// The page's requests are a few words; anything larger is not one of them.
constexpr std::size_t kMaxRequestBytes = 64 * 1024;
// How long a page request waits for the room's answer before it is told the room is busy.
constexpr auto kAnswerWait = 10s;
// A stream with nothing to say sends a comment this often, so a vanished viewer is noticed.
constexpr auto kHeartbeat = 10s;
// Updates written to a viewer at once, when several wait.
constexpr std::size_t kMaxBatchBytes = std::size_t{1} << 20;
// Threads for requests besides the open streams: the page, its assets and its requests.
constexpr std::size_t kSpareThreads = 4;

// Browsers and scripts see these on every answer: the page runs only its own script and talks
// only to this server, so even a text that slipped into markup could not run or call out.
const httplib::Headers& safety_headers() {
  static const httplib::Headers headers{
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
       "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"},
  };
  return headers;
}

void refuse(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(vesk::json::to_text(vesk::json::Json{{"error", message}}), "application/json");
}

std::optional<PageRequest::Kind> kind_of(const std::string& path) {
  if (path == "/api/instruct") return PageRequest::Kind::Instruct;
  if (path == "/api/undo") return PageRequest::Kind::UndoRun;
  if (path == "/api/accept") return PageRequest::Kind::AcceptChange;
  if (path == "/api/reject") return PageRequest::Kind::RejectChange;
  return std::nullopt;
}

// The request's body: {"document"?: text, "value": text}.
vesk::Result<PageRequest> read_request(PageRequest::Kind kind, const std::string& body) {
  vesk::json::ReadLimits limits;
  limits.max_bytes = kMaxRequestBytes;
  limits.max_depth = 1;
  limits.max_values = 8;
  auto json = VESK_TRY_CONTEXT(vesk::json::parse_strict(body, limits), "read the request");
  if (!json.is_object()) return vesk::fail("the request is not a JSON object");
  PageRequest request;
  request.kind = kind;
  for (const auto& [key, value] : json.items()) {
    if (!value.is_string()) return vesk::fail("\"" + key + "\" is not a text");
    if (key == "document") {
      request.document = value.get<std::string>();
    } else if (key == "value") {
      request.value = value.get<std::string>();
    } else {
      return vesk::fail("\"" + key + "\" is not a member of the request");
    }
  }
  if (request.value.empty()) return vesk::fail("the request has no \"value\"");
  return request;
}

}  // namespace

WebServer::WebServer(WebAddress address, WebLimits limits)
    : address_(std::move(address)), limits_(limits), server_(std::make_unique<httplib::Server>()) {}

vesk::Result<std::unique_ptr<WebServer>> WebServer::start(const WebAddress& address, WebLimits limits) {
  std::unique_ptr<WebServer> web(new WebServer(address, limits));
  auto& server = *web->server_;
  // Each open stream keeps a pool thread blocked in its content provider, so the pool holds one
  // thread per allowed viewer plus spares; without the spares a full room could not serve the page
  // or its requests.
  const std::size_t threads = limits.max_viewers + kSpareThreads;
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server.set_payload_max_length(kMaxRequestBytes);
  server.set_read_timeout(5s);
  server.set_write_timeout(5s);
  server.set_default_headers(safety_headers());
  web->route();

  int port = address.port;
  // With port 0 the system picks one, and the port actually bound is what the URL and the accepted
  // Host values use.
  if (port == 0) {
    port = server.bind_to_any_port(address.host);
    if (port < 0) return vesk::fail("serve the page on " + address.url_host() + ": cannot bind a port there");
  } else if (!server.bind_to_port(address.host, port)) {
    return vesk::fail("serve the page on " + address.url_host() + ":" + std::to_string(port) +
                      ": cannot bind that address");
  }
  web->address_.port = static_cast<std::uint16_t>(port);
  const std::string where = address.url_host() + ":" + std::to_string(port);
  web->url_ = "http://" + where + "/";
  web->hosts_.insert(where);
  if (address.loopback()) {
    for (const char* name : {"localhost", "127.0.0.1", "[::1]"}) web->hosts_.insert(name + (":" + std::to_string(port)));
  }
  // The lambda holds a reference to the server owned by web; the destructor stops and joins this
  // thread before that server is destroyed.
  web->thread_ = std::thread([&server] { server.listen_after_bind(); });
  return web;
}

WebServer::~WebServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Closing the streams makes their content providers return false, so each open /events
    // response ends.
    for (auto& viewer : viewers_) viewer->close();
    for (auto& viewer : new_viewers_) viewer->close();
    // A page request still waiting is told the room has gone.
    for (auto& pending : requests_) pending.answer.set_value({false, "the room is closing"});
    requests_.clear();
  }
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

bool WebServer::host_allowed(const std::string& host) const {
  // Served on every address of the machine, the room cannot know the names it is reached by.
  return address_.wildcard() || hosts_.contains(host);
}

bool WebServer::origin_allowed(const std::string& origin, const std::string& host) const {
  if (address_.wildcard()) return origin == "http://" + host;
  return origin.starts_with("http://") && hosts_.contains(origin.substr(7));
}

void WebServer::route() {
  auto& server = *server_;
  // Every request names this server as its host, or it is refused before anything is read.
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // Unhandled lets routing go on to the handlers below; any other Host gets 403 and nothing
    // more.
    if (host_allowed(req.get_header_value("Host"))) return httplib::Server::HandlerResponse::Unhandled;
    refuse(res, 403, "this room is not served under that host name");
    return httplib::Server::HandlerResponse::Handled;
  });

  for (const auto& asset : web_assets()) {
    const std::string path = asset.path == "index.html" ? "/" : "/" + std::string(asset.path);
    server.Get(path, [&asset](const httplib::Request&, httplib::Response& res) {
      res.set_content(asset.bytes.data(), asset.bytes.size(), std::string(asset.content_type).c_str());
    });
  }

  server.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
    auto viewer = std::make_shared<ViewerStream>(limits_.max_waiting_messages);
    {
      std::lock_guard lock(mutex_);
      // Refused requests return before open_streams_ is counted and before the release callback is
      // set, so forget() runs only for counted streams.
      if (stopping_) return refuse(res, 503, "the room is closing");
      if (open_streams_ >= limits_.max_viewers) {
        vesk::log::event(spdlog::level::warn, kTarget, "refused a viewer: the room has as many as it takes",
                         {vesk::log::field("max_viewers", static_cast<std::uint64_t>(limits_.max_viewers))});
        refuse(res, 503, "the room has " + std::to_string(limits_.max_viewers) + " viewers, as many as it takes");
        return;
      }
      ++open_streams_;
      // The viewer waits in new_viewers_ until the room has sent it the whole picture and admitted
      // it, so no broadcast reaches it before that picture.
      new_viewers_.push_back(viewer);
    }
    res.set_chunked_content_provider(
        "text/event-stream",
        [viewer](std::size_t, httplib::DataSink& sink) {
          // Waiting at most kHeartbeat keeps this thread returning to write; a stream closed by
          // the room, by overflow or by the destructor ends the response.
          auto message = viewer->next(kHeartbeat);
          if (viewer->closed()) return false;
          if (!message) {
            // A line starting with a colon is a Server-Sent Events comment, which the page's event
            // stream ignores; a failed write ends the response.
            static constexpr std::string_view kComment = ": still here\n\n";
            return sink.write(kComment.data(), kComment.size());
          }
          // What else is waiting goes in the same write, so a viewer that fell behind a burst
          // catches up in few writes.
          auto more = viewer->next(std::chrono::milliseconds(0));
          if (!more) return sink.write((*message)->data(), (*message)->size());
          std::string batch = **message;
          for (; more && batch.size() < kMaxBatchBytes; more = viewer->next(std::chrono::milliseconds(0))) {
            batch += **more;
          }
          // The loop can stop with one message in hand once the batch reaches kMaxBatchBytes;
          // appending it keeps it from being lost, so a batch can exceed the bound by one message.
          if (more) batch += **more;
          return sink.write(batch.data(), batch.size());
        },
        [this, viewer](bool) { forget(viewer); });
  });

  server.Post(R"(/api/[a-z]+)", [this](const httplib::Request& req, httplib::Response& res) {
    const auto kind = kind_of(req.path);
    if (!kind) return refuse(res, 404, "no such request");
    const std::string origin = req.get_header_value("Origin");
    if (!origin_allowed(origin, req.get_header_value("Host"))) {
      vesk::log::event(spdlog::level::warn, kTarget, "refused a request from another origin",
                       {vesk::log::field("origin", origin), vesk::log::field("path", req.path)});
      return refuse(res, 403, "requests are taken only from the room's own page");
    }
    auto request = read_request(*kind, req.body);
    if (!request) return refuse(res, 400, request.error().display_chain());
    std::future<PageAnswer> answer;
    {
      std::lock_guard lock(mutex_);
      // Checked under the same lock as the push, so the queue never holds more than
      // max_waiting_requests.
      if (requests_.size() >= limits_.max_waiting_requests) return refuse(res, 503, "the room is busy; try again");
      requests_.push_back({std::move(*request), {}});
      answer = requests_.back().answer.get_future();
    }
    // On timeout the request stays queued; the room may still carry it out, but its answer is no
    // longer read.
    if (answer.wait_for(kAnswerWait) != std::future_status::ready) return refuse(res, 503, "the room did not answer in time");
    const auto said = answer.get();
    if (!said.done) return refuse(res, 409, said.message);
    res.set_content(vesk::json::to_text(vesk::json::Json{{"done", said.message}}), "application/json");
  });
}

// close() comes before taking the lock, so admit(), which checks closed() under the lock, cannot
// put back a viewer that was just forgotten.
void WebServer::forget(const std::shared_ptr<ViewerStream>& viewer) {
  viewer->close();
  std::lock_guard lock(mutex_);
  std::erase(viewers_, viewer);
  std::erase(new_viewers_, viewer);
  --open_streams_;
}

std::vector<std::shared_ptr<ViewerStream>> WebServer::take_new_viewers() {
  std::lock_guard lock(mutex_);
  return std::exchange(new_viewers_, {});
}

void WebServer::admit(std::shared_ptr<ViewerStream> viewer) {
  std::lock_guard lock(mutex_);
  if (!viewer->closed()) viewers_.push_back(std::move(viewer));
}

std::size_t WebServer::broadcast(const ViewerMessage& message) {
  std::lock_guard lock(mutex_);
  std::size_t cut_off = 0;
  // Overflowed is returned once per stream, so each cut-off viewer is counted once; its own
  // response then ends and forget() removes it.
  for (auto& viewer : viewers_) cut_off += viewer->push(message) == ViewerStream::Push::Overflowed;
  return cut_off;
}

bool WebServer::has_viewers() const {
  std::lock_guard lock(mutex_);
  // Counts streams still waiting in new_viewers_ as well as admitted ones.
  return open_streams_ > 0;
}

std::vector<WebServer::Pending> WebServer::take_requests() {
  std::lock_guard lock(mutex_);
  return std::exchange(requests_, {});
}

}  // namespace vesk_room
