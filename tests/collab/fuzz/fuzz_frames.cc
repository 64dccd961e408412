// Fuzz target: the byte stream a broker connection delivers. The input is cut into frames twice,
// in one piece and in small uneven pieces as a socket may hand them over, and both must agree.
// Every frame is then decoded as the broker's frame a participant reads and as a participant's
// frame the room reads; the events go through the conversions the agent applies to them; and
// whatever decodes must encode again to a frame that decodes and encodes to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <variant>
#include <vector>

#include "vesk_ui/collab_event.h"
#include "vesk_ui/frame_decoder.h"
#include "vesk_ui/wire_codec.h"

namespace {

using namespace vesk_ui;
using namespace vesk_ui::wire;

[[noreturn]] void violated(const char* what) {
  std::fprintf(stderr, "broker frames: %s\n", what);
  std::abort();
}

bool same_bytes(const kj::Array<capnp::word>& a, const kj::Array<capnp::word>& b) {
  auto x = frame_bytes(a), y = frame_bytes(b);
  return std::equal(x.begin(), x.end(), y.begin(), y.end());
}

bool same_frames(const std::vector<FrameWords>& a, const std::vector<FrameWords>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size() || std::memcmp(a[i].data(), b[i].data(), a[i].size() * sizeof(capnp::word)) != 0)
      return false;
  }
  return true;
}

FrameWords as_frame(const kj::Array<capnp::word>& words) { return FrameWords(words.begin(), words.end()); }

// `encode` turns a decoded value back into a frame; `decode` reads a frame. The first encoding
// must decode, and encoding that again must give the same bytes: nothing is lost or invented.
template <typename Decoded, typename Encode, typename Decode>
void check_encodes_back(const Decoded& decoded, Encode encode, Decode decode, const char* what) {
  auto first = encode(decoded);
  if (!first) return;  // some decoded values (deliveries for another route) have no encoding of their own
  auto again = decode(as_frame(*first));
  if (!again) violated(what);
  auto second = encode(*again);
  if (!second || !same_bytes(*first, *second)) violated(what);
}

vesk::Result<kj::Array<capnp::word>> encode_broker(const BrokerFrameContent& content) {
  if (const auto* w = std::get_if<Welcome>(&content)) return encode_welcome(w->route_number);
  if (const auto* r = std::get_if<ConnectionRefused>(&content)) return encode_refused(r->reason);
  return encode_event(std::get<CollabEvent>(content));
}

vesk::Result<kj::Array<capnp::word>> encode_client(const ClientFrameContent& content) {
  if (const auto* h = std::get_if<Hello>(&content)) return encode_hello(*h);
  if (const auto* j = std::get_if<JoinRoute>(&content)) return encode_join(j->route);
  if (const auto* s = std::get_if<SendToOwnRoute>(&content)) return encode_send(s->message);
  const auto& to = std::get<SendToRoute>(content);
  return encode_send_to_route(to.route, to.message);
}

// What the agent does with an event as it arrives.
void convert(const CollabEvent& event) {
  (void)event.kind_name();
  if (auto mutation = event.document_mutation(); mutation && *mutation) {
    const auto& bytes = std::visit([](const auto& m) -> const std::vector<std::uint8_t>& { return m.bytes; }, **mutation);
    if (bytes.size() != event.as<event::DocumentMutation>()->bytes.size()) violated("a mutation's payload changed size");
  }
  if (const auto* request = event.as<event::Request>()) (void)kind_name(request->message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const FrameLimits limits;
  std::span<const std::uint8_t> stream(data, size);

  FrameDecoder whole(limits);
  std::vector<FrameWords> frames;
  auto fed = whole.feed(stream, frames);

  FrameDecoder pieces(limits);
  std::vector<FrameWords> piece_frames;
  vesk::Result<void> piece_fed;
  for (std::size_t at = 0, step = 1; at < size && piece_fed; at += step, step = step % 13 + 1) {
    piece_fed = pieces.feed(stream.subspan(at, std::min(step, size - at)), piece_frames);
  }
  if (fed.has_value() != piece_fed.has_value()) violated("the verdict depends on how the bytes arrive");
  if (!same_frames(frames, piece_frames)) violated("the frames depend on how the bytes arrive");
  if (fed && whole.mid_frame() != pieces.mid_frame()) violated("the end of the stream depends on how the bytes arrive");

  auto decode_broker = [&](const FrameWords& f) { return decode_broker_frame(f, limits); };
  auto decode_client = [&](const FrameWords& f) { return decode_client_frame(f, limits); };
  for (const auto& frame : frames) {
    if (auto broker = decode_broker(frame)) {
      if (const auto* event = std::get_if<CollabEvent>(&*broker)) convert(*event);
      check_encodes_back(*broker, encode_broker, decode_broker, "a broker frame does not encode back");
    }
    if (auto client = decode_client(frame)) {
      check_encodes_back(*client, encode_client, decode_client, "a participant's frame does not encode back");
    }
  }
  return 0;
}
