/*
 * Runs a loopback HTTP/1.1 server on its own thread. It answers each request with the next reply
 * from a fixed script, counted across all connections in arrival order, and records every request
 * for tests to inspect. The constructor binds an ephemeral port, optionally loads a TLS
 * certificate, and starts serve(). serve() polls a wake pipe, the listening socket and the open
 * connections, accepts new clients and passes one ready connection at a time to answer(). answer()
 * reads the request, takes the next Reply under the mutex, waits out its delay and writes the
 * response; once the script runs out every request gets a 500. The destructor writes to the pipe,
 * joins the thread and closes the descriptors.
 */
#include "scripted_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vesk_test_http {
namespace {

// The header cap is checked against everything received before the blank line. The body cap is
// checked against the declared Content-Length before any body is read.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;
// A client that sends nothing for this long is given up on, so a broken test cannot hang the server.
constexpr int kIdleMs = 10'000;

// Only ASCII letters are folded to lower case; other bytes pass through unchanged.
std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Strips spaces and tabs from both ends, and also a trailing '\r' left over from splitting on line
// ends.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// A status missing from this table gets the generic phrase "Status", so the status line stays well
// formed.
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

// One accepted connection: a socket, and its TLS session when the server speaks TLS.
struct Connection {
  // A value of -1 means closed. The TLS session is released by close(). number is the accept
  // order, and every request read from this connection is stamped with it.
  int fd = -1;
  SSL* tls = nullptr;
  std::size_t number = 0;

  // Bytes already received and decrypted but not yet read.
  bool has_buffered() const { return tls != nullptr && SSL_pending(tls) > 0; }

  // Over TLS, every non-positive SSL_read result, a clean close included, becomes -1, so callers
  // only need to test for <= 0.
  long receive(char* buffer, std::size_t size) const {
    if (tls == nullptr) return static_cast<long>(::recv(fd, buffer, size, 0));
    const int got = SSL_read(tls, buffer, static_cast<int>(size));
    return got > 0 ? got : -1;
  }

  // Loops because a send may write only part of the bytes. MSG_NOSIGNAL stops a closed peer from
  // raising SIGPIPE. Only the plain-socket path retries after EINTR.
  void send_all(std::string_view bytes) const {
    while (!bytes.empty()) {
      long sent = 0;
      if (tls == nullptr) {
        sent = static_cast<long>(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL));
        if (sent < 0 && errno == EINTR) continue;
      } else {
        sent = SSL_write(tls, bytes.data(), static_cast<int>(bytes.size()));
      }
      if (sent <= 0) return;  // the client went away; nothing more to say to it
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }

  // Sends the TLS close notice before freeing the session. The fields are reset, so calling
  // close() a second time does nothing.
  void close() {
    if (tls != nullptr) {
      SSL_shutdown(tls);
      SSL_free(tls);
      tls = nullptr;
    }
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

}  // namespace

// read_request stores header names in lower case, so lowering the wanted name makes the lookup
// case-insensitive. With repeated headers, the first one wins.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  const auto wanted = lower(name);
  for (const auto& [key, value] : headers) {
    if (key == wanted) return value;
  }
  return std::nullopt;
}

// Requests, next_reply and accepted are shared with the test thread and are only touched under
// mutex. open is used only by the serving thread once it has started.
struct ScriptedHttpServer::State {
  int listen_fd = -1;
  int wake_read = -1;
  int wake_write = -1;
  std::uint16_t port = 0;
  std::vector<Reply> script;
  std::size_t next_reply = 0;
  mutable std::mutex mutex;
  std::vector<RecordedRequest> requests;
  std::size_t accepted = 0;
  SSL_CTX* tls = nullptr;
  std::vector<Connection> open;
  std::thread thread;

  // Waits until the connection has something to read or the server is stopped; false when stopped
  // or idle too long.
  bool wait_readable(const Connection& connection, int timeout_ms) const {
    // OpenSSL may hold decrypted bytes that poll on the socket cannot see. Checking them first
    // avoids waiting for data that has already arrived.
    if (connection.has_buffered()) return true;
    return wait_readable(connection.fd, timeout_ms);
  }

  // Waits on the socket and the wake pipe together. Any event on the pipe means stop, even if the
  // socket is also ready, and a timeout also returns false. The pipe is never read, so after a
  // stop every later call returns false at once.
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
  std::optional<RecordedRequest> read_request(const Connection& connection) const {
    std::string received;
    std::size_t header_end = std::string::npos;
    char buffer[16 * 1024];
    // The cap is checked before each read, so received can pass kMaxHeaderBytes by up to one 16
    // KiB buffer before the request is refused.
    while ((header_end = received.find("\r\n\r\n")) == std::string::npos) {
      if (received.size() > kMaxHeaderBytes || !wait_readable(connection, kIdleMs)) return std::nullopt;
      const auto got = connection.receive(buffer, sizeof buffer);
      if (got <= 0) return std::nullopt;
      received.append(buffer, static_cast<std::size_t>(got));
    }
    RecordedRequest request;
    std::string_view head(received.data(), header_end);
    const auto line_end = head.find("\r\n");
    const auto request_line = head.substr(0, line_end);
    // The request line needs two spaces, separating method, target and version. The version itself
    // is not checked.
    const auto first_space = request_line.find(' ');
    const auto second_space = request_line.find(' ', first_space + 1);
    if (first_space == std::string_view::npos || second_space == std::string_view::npos) return std::nullopt;
    request.method = std::string(request_line.substr(0, first_space));
    request.target = std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
    std::size_t content_length = 0;
    bool expects_continue = false;
    // With no line break after the request line, the request has no headers at all.
    auto rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
    while (!rest.empty()) {
      const auto end = rest.find("\r\n");
      const auto line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
      const auto colon = line.find(':');
      // One header line without a colon makes the whole request malformed.
      if (colon == std::string_view::npos) return std::nullopt;
      auto name = lower(trim(line.substr(0, colon)));
      std::string value(trim(line.substr(colon + 1)));
      if (name == "content-length") {
        // from_chars must consume the whole trimmed value, so values like "-1" or "12a" are
        // refused. If Content-Length repeats, the last value is used.
        const auto [end_of_number, error] = std::from_chars(value.data(), value.data() + value.size(), content_length);
        if (error != std::errc() || end_of_number != value.data() + value.size()) return std::nullopt;
      }
      if (name == "expect" && lower(value) == "100-continue") expects_continue = true;
      request.headers.emplace_back(std::move(name), std::move(value));
    }
    if (content_length > kMaxBodyBytes) return std::nullopt;
    // The interim 100 Continue is sent only after the headers parse and the body size passes the
    // cap. A request that is too large gets no go-ahead.
    if (expects_continue) connection.send_all("HTTP/1.1 100 Continue\r\n\r\n");
    request.body = received.substr(header_end + 4);
    while (request.body.size() < content_length) {
      if (!wait_readable(connection, kIdleMs)) return std::nullopt;
      const auto got = connection.receive(buffer, sizeof buffer);
      if (got <= 0) return std::nullopt;
      request.body.append(buffer, static_cast<std::size_t>(got));
    }
    // The last read may return more than Content-Length bytes, so the body is cut to exactly the
    // declared length.
    request.body.resize(content_length);
    request.connection = connection.number;
    return request;
  }

  // Reads one request and answers it; false when the connection is to be closed.
  bool answer(const Connection& connection) {
    auto request = read_request(connection);
    if (!request) return false;
    // This is the reply once every scripted reply has been used.
    Reply reply{500, {}, "script exhausted", std::chrono::milliseconds(0)};
    {
      // The request is recorded before the delay, so a test can already see it while the reply is
      // still pending.
      std::lock_guard lock(mutex);
      requests.push_back(std::move(*request));
      if (next_reply < script.size()) reply = script[next_reply++];
    }
    // If a stop arrives during the delay, the connection is closed without any response.
    if (!pause(reply.delay)) return false;
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) response += name + ": " + value + "\r\n";
    // Content-Length always reflects the actual body size and is added after any scripted headers.
    response += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    // The close flag sets the Connection header and decides whether serve() keeps the connection
    // open.
    response += reply.close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    response += reply.body;
    connection.send_all(response);
    return !reply.close;
  }

  // Accepts a connection and, over TLS, completes its handshake; a connection whose handshake
  // fails (a client that does not trust the certificate ends it) is dropped.
  void accept_one() {
    // If accept fails, the connection is simply skipped; serve() polls again.
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    Connection connection{fd, nullptr, 0};
    {
      std::lock_guard lock(mutex);
      // The number is assigned before the handshake. A connection dropped during the handshake
      // still counts in connections() and leaves a gap in the numbering.
      connection.number = accepted++;
    }
    if (tls != nullptr) {
      // A client that never finishes its handshake is given up on rather than waited for.
      timeval limit{kIdleMs / 1000, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      // SSL_accept blocks the serving thread until the handshake ends or the receive timeout set
      // above expires. Other connections wait in the meantime.
      connection.tls = SSL_new(tls);
      if (connection.tls == nullptr || SSL_set_fd(connection.tls, fd) != 1 || SSL_accept(connection.tls) != 1) {
        // Clears OpenSSL's per-thread error queue, so a failed handshake leaves no errors for
        // later calls on this thread.
        ERR_clear_error();
        if (connection.tls != nullptr) SSL_free(connection.tls);
        ::close(fd);
        return;
      }
    }
    // From here on, open owns the socket and the session; only this copy is ever closed.
    open.push_back(connection);
  }

  // Loops until the wake pipe is written or poll fails, then closes whatever connections remain.
  void serve() {
    while (true) {
      // A connection with bytes already decrypted is served before waiting on any socket.
      std::size_t ready = open.size();
      // Picks the lowest-indexed connection that has decrypted bytes waiting.
      for (std::size_t i = 0; i < open.size() && ready == open.size(); ++i) {
        if (open[i].has_buffered()) ready = i;
      }
      if (ready == open.size()) {
        // Index 0 is the wake pipe and index 1 the listening socket; connection i sits at index i
        // + 2.
        std::vector<pollfd> fds{{wake_read, POLLIN, 0}, {listen_fd, POLLIN, 0}};
        for (const auto& connection : open) fds.push_back({connection.fd, POLLIN, 0});
        // Waits with no timeout here; the idle limits apply only inside read_request.
        const int count = ::poll(fds.data(), fds.size(), -1);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 || fds[0].revents != 0) break;
        // After accepting, the loop polls again, so the new socket joins the set before any
        // connection is answered.
        if (fds[1].revents != 0) {
          accept_one();
          continue;
        }
        // Only one connection, the lowest ready index, is answered per pass. A hang-up also counts
        // as ready; the read then fails and the connection is closed.
        for (std::size_t i = 0; i < open.size() && ready == open.size(); ++i) {
          if (fds[i + 2].revents != 0) ready = i;
        }
        if (ready == open.size()) continue;
      }
      // answer() blocks until a whole request is read and its reply is sent, so connections are
      // served strictly one at a time.
      if (!answer(open[ready])) {
        open[ready].close();
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(ready));
      }
    }
    for (auto& connection : open) connection.close();
    open.clear();
  }
};

// Loads the certificate chain and its PEM key. If either fails, the context is freed and the
// constructor throws before any socket or thread exists.
ScriptedHttpServer::ScriptedHttpServer(std::vector<Reply> script, std::optional<TlsFiles> tls)
    : state_(std::make_unique<State>()) {
  state_->script = std::move(script);
  if (tls) {
    state_->tls = SSL_CTX_new(TLS_server_method());
    if (state_->tls == nullptr ||
        SSL_CTX_use_certificate_chain_file(state_->tls, tls->certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(state_->tls, tls->key.c_str(), SSL_FILETYPE_PEM) != 1) {
      if (state_->tls != nullptr) SSL_CTX_free(state_->tls);
      throw std::runtime_error("scripted HTTP server: cannot load the certificate " + tls->certificate + " and its key");
    }
  }
  int wake[2];
  // The pipe exists only to wake the serving thread's polls when it is time to stop.
  if (::pipe2(wake, O_CLOEXEC) != 0) throw std::runtime_error("scripted HTTP server: pipe failed");
  state_->wake_read = wake[0];
  state_->wake_write = wake[1];
  state_->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (state_->listen_fd < 0) throw std::runtime_error("scripted HTTP server: socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Binding to loopback with port 0 lets the kernel pick a free port, which getsockname then reads
  // back.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(state_->listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(state_->listen_fd, 16) != 0 ||
      ::getsockname(state_->listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error(std::string("scripted HTTP server: cannot listen: ") + std::strerror(errno));
  }
  state_->port = ntohs(address.sin_port);
  // The thread holds a raw State pointer. It stays valid because the destructor joins the thread
  // before state_ is destroyed.
  state_->thread = std::thread([state = state_.get()] { state->serve(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
  // One byte is enough. The pipe is never read, so it stays readable for every later poll in
  // serve, wait_readable and pause.
  const char stop = 's';
  [[maybe_unused]] auto written = ::write(state_->wake_write, &stop, 1);
  state_->thread.join();
  ::close(state_->listen_fd);
  ::close(state_->wake_read);
  ::close(state_->wake_write);
  // The context is freed only after the join, once serve() has freed every session built from it.
  if (state_->tls != nullptr) SSL_CTX_free(state_->tls);
}

std::uint16_t ScriptedHttpServer::port() const { return state_->port; }

// The scheme follows whether TLS was configured. The host is always the IPv4 loopback literal.
std::string ScriptedHttpServer::base_url() const {
  return (state_->tls != nullptr ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(state_->port);
}

// Returns a copy, so the caller can read it without holding the lock while the server keeps
// appending.
std::vector<RecordedRequest> ScriptedHttpServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

}  // namespace vesk_test_http

namespace vesk_test_http {

// Counts every accepted socket, including those whose TLS handshake failed.
std::size_t ScriptedHttpServer::connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->accepted;
}

}  // namespace vesk_test_http
