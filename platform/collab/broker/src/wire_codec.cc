// The frames of the wire: what a participant sends (hello, join, send) and what the broker sends
// (welcome, refused, event), each a whole Cap'n Proto message. The records inside them are read and
// written by the codec_* files, one per message family.
#include "vesk_ui/wire_codec.h"

#include <capnp/serialize.h>

#include "codec.h"

namespace vesk_ui::wire {

using namespace codec;

namespace {

// The reader options that enforce the limits.
capnp::ReaderOptions reader_options(const FrameLimits& limits) {
  capnp::ReaderOptions options;
  // The traversal limit bounds the words a reader may visit across the whole message, and the
  // nesting limit bounds pointer depth.
  options.traversalLimitInWords = limits.traversal_limit_words;
  options.nestingLimit = static_cast<int>(limits.nesting_limit);
  return options;
}

}  // namespace

kj::ArrayPtr<const kj::byte> frame_bytes(const kj::Array<capnp::word>& words) { return words.asBytes(); }

kj::Array<capnp::word> encode_hello(const Hello& hello) {
  capnp::MallocMessageBuilder builder;
  w_hello(builder.initRoot<s::ClientFrame>().initHello(), hello);
  // messageToFlatArray yields the whole message with its segment table, so the array is a frame
  // ready to send.
  return capnp::messageToFlatArray(builder);
}

kj::Array<capnp::word> encode_join(const Route& route) {
  capnp::MallocMessageBuilder builder;
  w_route(builder.initRoot<s::ClientFrame>().initJoinRoute(), route);
  return capnp::messageToFlatArray(builder);
}

vesk::Result<kj::Array<capnp::word>> encode_send(const Message& message) {
  // Encoding runs inside guarded with a description of the step, and the caller gets a
  // vesk::Result rather than the array itself.
  return guarded("encode a message", [&] {
    capnp::MallocMessageBuilder builder;
    w_message(builder.initRoot<s::ClientFrame>().initSend(), message);
    return capnp::messageToFlatArray(builder);
  });
}

vesk::Result<kj::Array<capnp::word>> encode_send_to_route(const Route& route, const Message& message) {
  return guarded("encode a message", [&] {
    capnp::MallocMessageBuilder builder;
    // The route and the message sit in one root struct, so both travel in the same frame.
    auto addressed = builder.initRoot<s::ClientFrame>().initSendToRoute();
    w_route(addressed.initRoute(), route);
    w_message(addressed.initMessage(), message);
    return capnp::messageToFlatArray(builder);
  });
}

kj::Array<capnp::word> encode_welcome(std::uint64_t route_number) {
  capnp::MallocMessageBuilder builder;
  builder.initRoot<s::BrokerFrame>().initWelcome().setRouteNumber(route_number);
  return capnp::messageToFlatArray(builder);
}

kj::Array<capnp::word> encode_refused(const std::string& reason) {
  capnp::MallocMessageBuilder builder;
  builder.initRoot<s::BrokerFrame>().setRefused(as_text(reason));
  return capnp::messageToFlatArray(builder);
}

vesk::Result<kj::Array<capnp::word>> encode_event(const CollabEvent& event) {
  return guarded("encode an event", [&] {
    capnp::MallocMessageBuilder builder;
    w_event(builder.initRoot<s::BrokerFrame>().initEvent(), event);
    return capnp::messageToFlatArray(builder);
  });
}

vesk::Result<BrokerFrameContent> decode_broker_frame(const FrameWords& frame, const FrameLimits& limits) {
  return guarded("read a frame from the broker", [&]() -> BrokerFrameContent {
    // The reader reads the frame's words in place without copying them, so frame must outlive it;
    // both live only within this lambda.
    capnp::FlatArrayMessageReader reader(kj::arrayPtr(frame.data(), frame.size()), reader_options(limits));
    // One budget per frame, sized by its word count and shared by every list read from it, so all
    // the lists together stay bounded.
    ListBudget lists(frame.size(), limits.max_list_entries);
    auto root = reader.getRoot<s::BrokerFrame>();
    switch (root.which()) {
      // Welcome and refused frames carry no lists, so only event decoding draws on the budget.
      case s::BrokerFrame::WELCOME: return Welcome{root.getWelcome().getRouteNumber()};
      case s::BrokerFrame::REFUSED: return ConnectionRefused{text(root.getRefused())};
      case s::BrokerFrame::EVENT: return r_event(root.getEvent(), lists);
    }
    // A frame kind from a newer broker: an event nobody here reads.
    return CollabEvent(event::Unknown{static_cast<std::uint16_t>(root.which())});
  });
}

vesk::Result<ClientFrameContent> decode_client_frame(const FrameWords& frame, const FrameLimits& limits) {
  return guarded("read a frame from a participant", [&]() -> ClientFrameContent {
    capnp::FlatArrayMessageReader reader(kj::arrayPtr(frame.data(), frame.size()), reader_options(limits));
    // Hello and join frames are read without the budget; only the message reads receive it.
    ListBudget lists(frame.size(), limits.max_list_entries);
    auto root = reader.getRoot<s::ClientFrame>();
    switch (root.which()) {
      case s::ClientFrame::HELLO: return r_hello(root.getHello());
      case s::ClientFrame::JOIN_ROUTE: return JoinRoute{r_route(root.getJoinRoute())};
      case s::ClientFrame::SEND: return SendToOwnRoute{r_message(root.getSend(), lists)};
      case s::ClientFrame::SEND_TO_ROUTE:
        // Only the message part draws on the budget; the route is read without it.
        return SendToRoute{r_route(root.getSendToRoute().getRoute()),
                           r_message(root.getSendToRoute().getMessage(), lists)};
    }
    // Unlike the broker decoder, which passes an unknown kind on as an event, a participant frame
    // of unknown kind is rejected as Malformed.
    throw Malformed{"a frame of unknown kind " + std::to_string(static_cast<unsigned>(root.which()))};
  });
}

}  // namespace vesk_ui::wire
