#include "scripted_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vesk_test_http {
namespace {

constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;
// A client that sends nothing for this long is given up on, so a broken test cannot hang the server.
constexpr int kIdleMs = 10'000;

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

const char* reason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 529: return "Overloaded";
    default: return "Status";
  }
}

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;  // the client went away; nothing more to say to it
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  const auto wanted = lower(name);
  for (const auto& [key, value] : headers) {
    if (key == wanted) return value;
  }
  return std::nullopt;
}

struct ScriptedHttpServer::State {
  int listen_fd = -1;
  int wake_read = -1;
  int wake_write = -1;
  std::uint16_t port = 0;
  std::vector<Reply> script;
  std::size_t next_reply = 0;
  mutable std::mutex mutex;
  std::vector<RecordedRequest> requests;
  std::thread thread;

  // Waits until `fd` is readable or the server is stopped; false when stopped or idle too long.
  bool wait_readable(int fd, int timeout_ms) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_read, POLLIN, 0}};
    while (true) {
      const int ready = ::poll(fds, 2, timeout_ms);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      if (fds[1].revents != 0) return false;
      return true;
    }
  }

  // Sleeps for `delay` unless the server is stopped first; false when stopped.
  bool pause(std::chrono::milliseconds delay) const {
    const auto until = std::chrono::steady_clock::now() + delay;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return true;
      pollfd wake{wake_read, POLLIN, 0};
      const int ready = ::poll(&wake, 1, static_cast<int>(left.count()));
      if (ready > 0) return false;
    }
  }

  // Reads one request from the connection; nullopt when it is cut short or malformed.
  std::optional<RecordedRequest> read_request(int fd) const {
    std::string received;
    std::size_t header_end = std::string::npos;
    char buffer[16 * 1024];
    while ((header_end = received.find("\r\n\r\n")) == std::string::npos) {
      if (received.size() > kMaxHeaderBytes || !wait_readable(fd, kIdleMs)) return std::nullopt;
      const auto got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return std::nullopt;
      received.append(buffer, static_cast<std::size_t>(got));
    }
    RecordedRequest request;
    std::string_view head(received.data(), header_end);
    const auto line_end = head.find("\r\n");
    const auto request_line = head.substr(0, line_end);
    const auto first_space = request_line.find(' ');
    const auto second_space = request_line.find(' ', first_space + 1);
    if (first_space == std::string_view::npos || second_space == std::string_view::npos) return std::nullopt;
    request.method = std::string(request_line.substr(0, first_space));
    request.target = std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
    std::size_t content_length = 0;
    bool expects_continue = false;
    auto rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
    while (!rest.empty()) {
      const auto end = rest.find("\r\n");
      const auto line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) return std::nullopt;
      auto name = lower(trim(line.substr(0, colon)));
      std::string value(trim(line.substr(colon + 1)));
      if (name == "content-length") {
        const auto [end_of_number, error] = std::from_chars(value.data(), value.data() + value.size(), content_length);
        if (error != std::errc() || end_of_number != value.data() + value.size()) return std::nullopt;
      }
      if (name == "expect" && lower(value) == "100-continue") expects_continue = true;
      request.headers.emplace_back(std::move(name), std::move(value));
    }
    if (content_length > kMaxBodyBytes) return std::nullopt;
    if (expects_continue) send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
    request.body = received.substr(header_end + 4);
    while (request.body.size() < content_length) {
      if (!wait_readable(fd, kIdleMs)) return std::nullopt;
      const auto got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return std::nullopt;
      request.body.append(buffer, static_cast<std::size_t>(got));
    }
    request.body.resize(content_length);
    return request;
  }

  void answer(int fd) {
    auto request = read_request(fd);
    if (!request) return;
    Reply reply{500, {}, "script exhausted", std::chrono::milliseconds(0)};
    {
      std::lock_guard lock(mutex);
      requests.push_back(std::move(*request));
      if (next_reply < script.size()) reply = script[next_reply++];
    }
    if (!pause(reply.delay)) return;
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) response += name + ": " + value + "\r\n";
    response += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    response += reply.body;
    send_all(fd, response);
    ::shutdown(fd, SHUT_WR);
  }

  void serve() {
    while (wait_readable(listen_fd, -1)) {
      const int connection = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      answer(connection);
      ::close(connection);
    }
  }
};

ScriptedHttpServer::ScriptedHttpServer(std::vector<Reply> script) : state_(std::make_unique<State>()) {
  state_->script = std::move(script);
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) throw std::runtime_error("scripted HTTP server: pipe failed");
  state_->wake_read = wake[0];
  state_->wake_write = wake[1];
  state_->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (state_->listen_fd < 0) throw std::runtime_error("scripted HTTP server: socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(state_->listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(state_->listen_fd, 16) != 0 ||
      ::getsockname(state_->listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error(std::string("scripted HTTP server: cannot listen: ") + std::strerror(errno));
  }
  state_->port = ntohs(address.sin_port);
  state_->thread = std::thread([state = state_.get()] { state->serve(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
  const char stop = 's';
  [[maybe_unused]] auto written = ::write(state_->wake_write, &stop, 1);
  state_->thread.join();
  ::close(state_->listen_fd);
  ::close(state_->wake_read);
  ::close(state_->wake_write);
}

std::uint16_t ScriptedHttpServer::port() const { return state_->port; }

std::string ScriptedHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

std::vector<RecordedRequest> ScriptedHttpServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

}  // namespace vesk_test_http
