// Writes the seed corpus of the broker-frame fuzz target: one file per kind of frame, in the
// stream framing a connection carries, plus a few streams of several frames and one frame laid
// out in many segments. Run by hand after the vocabulary changes, then commit the result:
//   collab_fuzz_make_seeds <corpus folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <capnp/any.h>
#include <capnp/message.h>
#include <capnp/serialize.h>

#include "sample_action.h"
#include "vesk_ui/wire_codec.h"

namespace {

using namespace vesk_ui;
using namespace vesk_ui::wire;

// Fixed room id written into every seed's routes; it is dereferenced unchecked, so it must parse.
const vesk::Uuid kRoom = *vesk::Uuid::parse("0b5e7c1a-4d2f-4a61-8e3b-5c9d0f1e2a37");

std::vector<std::uint8_t> bytes_of(const kj::Array<capnp::word>& words) {
  auto b = frame_bytes(words);
  return {b.begin(), b.end()};
}

// The same message with every segment one word long at first, growing slowly: many segments.
std::vector<std::uint8_t> many_segments(const kj::Array<capnp::word>& words) {
  // setRoot copies the decoded root into a builder whose first segment is one word with FIXED_SIZE
  // allocation. The copy therefore spreads over many small segments, and messageToFlatArray writes
  // them all in the segment table.
  capnp::FlatArrayMessageReader reader(words);
  capnp::MallocMessageBuilder builder(1, capnp::AllocationStrategy::FIXED_SIZE);
  builder.setRoot(reader.getRoot<capnp::AnyPointer>());
  return bytes_of(capnp::messageToFlatArray(builder));
}

// Fills every field, including a phase and a target, so the notice seeds reach those parts of the
// encoder.
notice::Activity activity() {
  notice::Activity a;
  a.invocation = "inv-1";
  a.action = "word-processor.edit";
  a.application = "so.vesk.word-processor";
  a.actor = "Claude";
  a.summary = "Replaced the instruction";
  a.attribution_json = R"({"action_label":"Agent task"})";
  a.sequence = 3;
  a.phase = notice::phase::FinishedWithoutChange{{"no_change", "The operation made no change"}};
  a.target = notice::target::File{"/x.png"};
  return a;
}

// Both helpers dereference the encoder's result unchecked, so every value given to them must
// encode.
kj::Array<capnp::word> encoded(const CollabEvent& e) { return std::move(*encode_event(e)); }
kj::Array<capnp::word> send(const Message& m) { return std::move(*encode_send(m)); }

}  // namespace

int main(int argc, char** argv) {
  // Exits with 2 unless exactly one folder is given.
  if (argc != 2) {
    std::fprintf(stderr, "usage: collab_fuzz_make_seeds <corpus folder>\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  int written = 0;
  // Each name overwrites any existing seed of that name, and the counter feeds the closing
  // summary.
  auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(out / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    ++written;
  };
  // A route with a record, so hello, send-to-route and document seeds carry all three route parts.
  const Route own{"so.vesk.word-processor", "file:brief.docx", kRoom};
  // One payload reused by the sent DocumentState and the full-state mutation event.
  const std::vector<std::uint8_t> doc{0x85, 0x6f, 0x4a, 0x83, 0x01, 0x02, 0x03, 0x04, 0x00, 0x01, 0x00};

  // Participant to broker.
  write("hello", bytes_of(encode_hello(Hello{own.app, own.record, kRoom, "Claude", "key-1", "agent"})));
  write("join", bytes_of(encode_join(Route::room_wide(kRoom))));
  write("send-document-state", bytes_of(send(message::DocumentState{false, doc})));
  write("send-notice", bytes_of(send(message::Notice{notice::CaretRange{{"wp_block", "b1"}, 2, 9}})));
  write("send-action-request",
        bytes_of(send(message::ActionRequest{1, 7, "doc-1", "insert_table", R"({"rows":2})", R"({"a":1})"})));
  write("send-task-update",
        bytes_of(send(message::TaskRunUpdate{message::TaskRunUpdate::Kind::Progress, "Running 1/2", "lease-9", 42})));
  // The catalogue seed publishes one provider holding the sample rich action.
  write("send-catalogue", bytes_of(send(message::PublishCatalogue{{ProviderRecord{"so.vesk.photos", {samples::rich_action()}, 3, true}}})));
  write("send-to-route-open",
        bytes_of(*encode_send_to_route(own, message::OpenApplicationRequest{2, "so.vesk.photos", std::nullopt})));
  // A Deliver wraps a whole event, so this seed nests an ActionAnswer inside a participant's
  // frame.
  write("send-to-route-deliver",
        bytes_of(*encode_send_to_route(own, message::Deliver{2, std::make_shared<const CollabEvent>(ActionAnswer{1, Refused{"no"}})})));

  // Broker to participant.
  write("welcome", bytes_of(encode_welcome(5)));
  write("refused", bytes_of(encode_refused("room is full")));
  // A mutation of kind FullState on the own route, reused below in the multi-frame stream.
  event::DocumentMutation full;
  full.app = own.app;
  full.record = own.record;
  full.kind = event::DocumentMutation::Kind::FullState;
  full.bytes = doc;
  write("event-document-state", bytes_of(encoded(full)));
  write("event-document-request", bytes_of(encoded(event::DocumentRequest{own})));
  // Puts a default PublishedAction beside the rich one, so the seed also covers an action with
  // nothing set.
  write("event-catalogue", bytes_of(encoded(ActionCatalogueMessage{{ProviderRecord{"so.vesk.photos", {samples::rich_action(), PublishedAction{}}, 7, true}}})));
  write("event-answer", bytes_of(encoded(ActionAnswer{5, Invocation{11, state::Completed{{{"res-1", "vesk.content"}}, "done"}}})));
  write("event-task-answer", bytes_of(encoded(TaskActionAnswer{7, Invocation{13, state::Failed{{"timeout", "too slow"}}}})));
  write("event-task", bytes_of(encoded(TaskEnvelope{"task-1", "Resize the photo", "lease-9", R"({"group":{}})", 42, 1, true})));
  write("event-cancellation", bytes_of(encoded(CancellationStatusAnswer{8, true})));
  write("event-notice", bytes_of(encoded(event::RoomNoticeFrom{"Claude", activity()})));
  write("event-request", bytes_of(encoded(event::Request{3, "peer-1", message::StatusQuery{3, 11}})));

  // A connection's first frames in one stream, and a frame of many segments.
  auto welcome = bytes_of(encode_welcome(1)), state = bytes_of(encoded(full)), request = bytes_of(encoded(event::DocumentRequest{own}));
  // Welcome, then request, then state: the frames one connection would deliver back to back, in a
  // single file.
  std::vector<std::uint8_t> stream = welcome;
  stream.insert(stream.end(), request.begin(), request.end());
  stream.insert(stream.end(), state.begin(), state.end());
  write("stream-welcome-request-state", stream);
  // The same notice as event-notice, laid out in many segments, so the decoder meets a long
  // segment table.
  write("segments-notice", many_segments(encoded(event::RoomNoticeFrom{"Claude", activity()})));

  std::printf("wrote %d seeds under %s\n", written, out.c_str());
  return 0;
}
