// A real HTTP/1.1 server on loopback that answers from a script, for tests of HTTP clients.
//
// It listens on 127.0.0.1 at a port the system chooses and serves on a thread of its own, over
// plain HTTP or, given a certificate and its key, over TLS. Each request it reads takes the next
// reply of the script, in order; once the script is used up, every further request is answered 500
// with the body "script exhausted". Every request is recorded as it arrived, with the number of the
// connection it came on. Connections stay open for further requests (keep-alive) unless a reply
// says to close; several may be open at once, and a reply's delay holds up all of them.
//
//   ScriptedHttpServer server({Reply{529, {{"retry-after", "0"}}, R"({"error":"busy"})"},
//                              Reply{200, {}, R"({"content":[]})"}});
//   client.post(server.base_url() + "/messages", ...);
//   server.requests()[1].body ...
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_test_http {

struct Reply {
  int status = 200;
  // Sent as written, after the status line; Content-Length and Connection are added.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // How long the server waits after reading the request before answering.
  std::chrono::milliseconds delay{0};
  // The connection is closed after this reply ("Connection: close").
  bool close = false;
};

// Serving over TLS: the PEM files of the server's certificate (chain) and of its private key.
struct TlsFiles {
  std::string certificate;
  std::string key;
};

struct RecordedRequest {
  std::string method;
  std::string target;  // the path and query as the request line gave them
  // Header names lower-cased, values without surrounding blanks, in arrival order.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The connection it came on: 0 for the first the server accepted, then 1, 2, ...
  std::size_t connection = 0;

  // The value of the first header with this name (any case), or nullopt.
  std::optional<std::string> header(std::string_view name) const;
};

class ScriptedHttpServer {
 public:
  explicit ScriptedHttpServer(std::vector<Reply> script, std::optional<TlsFiles> tls = std::nullopt);
  ~ScriptedHttpServer();  // stops serving, cutting short any delay in progress
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:PORT", or "https://127.0.0.1:PORT" over TLS.
  std::string base_url() const;

  // The requests read so far, in arrival order.
  std::vector<RecordedRequest> requests() const;

  // The connections accepted so far, those whose TLS handshake failed included.
  std::size_t connections() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vesk_test_http
