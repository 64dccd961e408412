#include "vesk_model_gateway/client_error.h"

#include "vesk/json.h"
#include "vesk/utf8.h"

namespace vesk_model_gateway {
namespace {

constexpr std::size_t kMaxServiceMessageBytes = 300;
// An error body is read only this far: a service that answers an error with megabytes of text has
// nothing more to say in them.
constexpr std::size_t kMaxErrorBodyBytes = 64 * 1024;

// Scrubbed, then cut to the limit without splitting a UTF-8 sequence, control characters as
// blanks, and bytes that are not UTF-8 as U+FFFD: the text may end up in a log line and in the
// document. The scrub comes first: a cut through a secret would leave its start behind, which no
// later scrub could recognise.
std::string printable(std::string_view raw, const SecretTexts& secrets) {
  const std::string text = secrets.scrub(raw);
  std::string out;
  for (unsigned char c : text) {
    out += (c < 0x20 || c == 0x7f) ? ' ' : static_cast<char>(c);
  }
  out = vesk::utf8::repaired(std::move(out));
  if (out.size() > kMaxServiceMessageBytes) {
    auto cut = kMaxServiceMessageBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    out += "…";
  }
  return out;
}

}  // namespace

ClientError ClientError::not_configured(std::string reason) { return {Kind::NotConfigured, std::move(reason)}; }

ClientError ClientError::insecure_endpoint(std::string url) { return {Kind::InsecureEndpoint, std::move(url)}; }

ClientError ClientError::bad_request(std::string reason) { return {Kind::BadRequest, std::move(reason)}; }

ClientError ClientError::timed_out(long long time_allowed_ms) {
  return {Kind::TimedOut, std::to_string(time_allowed_ms)};
}

ClientError ClientError::transport(std::string url, std::string reason) {
  ClientError error(Kind::Transport, std::move(reason));
  error.note_ = std::move(url);
  return error;
}

ClientError ClientError::status(int status, std::string service_message, std::string note) {
  ClientError error(Kind::Status, std::move(service_message));
  error.status_ = status;
  error.note_ = std::move(note);
  return error;
}

ClientError ClientError::response_too_large(std::size_t limit) {
  return {Kind::ResponseTooLarge, std::to_string(limit)};
}

std::string ClientError::display() const {
  switch (kind_) {
    case Kind::NotConfigured:
      return "the model gateway is not configured: " + detail_;
    case Kind::InsecureEndpoint:
      return "refused to send a request to " + detail_ +
             ": plain http is allowed only to this machine (localhost, 127.0.0.0/8, [::1]); use https";
    case Kind::BadRequest:
      return "the request could not be prepared: " + detail_;
    case Kind::TimedOut:
      return "the model service did not answer within " + detail_ + " ms";
    case Kind::Transport:
      return "could not reach the model service at " + note_ + ": " + detail_;
    case Kind::Status: {
      std::string text = "the model service answered " + std::to_string(status_.value_or(0));
      if (!detail_.empty()) text += ": " + detail_;
      if (!note_.empty()) text += " (" + note_ + ")";
      return text;
    }
    case Kind::ResponseTooLarge:
      return "the model service's answer was longer than " + detail_ + " bytes";
  }
  return detail_;
}

ClientError ClientError::redacted(const SecretTexts& secrets) && {
  secrets.scrub_in_place(detail_);
  secrets.scrub_in_place(note_);
  return std::move(*this);
}

std::string service_error_message(std::string_view whole_body, const SecretTexts& secrets) {
  // The body is scrubbed whole before it is cut to the part worth reading.
  const std::string scrubbed = secrets.scrub(whole_body);
  const std::string_view body = std::string_view(scrubbed).substr(0, std::min(scrubbed.size(), kMaxErrorBodyBytes));
  auto parsed = vesk::json::parse_strict(body);
  if (!parsed) {
    const auto first_line = body.substr(0, body.find('\n'));
    return printable(first_line, secrets);
  }
  const auto& json = *parsed;
  if (!json.is_object()) return {};
  if (auto error = json.find("error"); error != json.end()) {
    if (error->is_string()) return printable(error->get<std::string>(), secrets);
    if (error->is_object()) {
      if (auto message = error->find("message"); message != error->end() && message->is_string()) {
        return printable(message->get<std::string>(), secrets);
      }
    }
  }
  for (const char* name : {"message", "detail"}) {
    if (auto message = json.find(name); message != json.end() && message->is_string()) {
      return printable(message->get<std::string>(), secrets);
    }
  }
  return {};
}

}  // namespace vesk_model_gateway
