#include "vesk_ui/wire_codec.h"

#include "vesk_ui/broker.capnp.h"

#include <gtest/gtest.h>

#include <capnp/message.h>
#include <capnp/serialize.h>

#include <concepts>
#include <random>
#include <cstring>

namespace vesk_ui::wire {
namespace {

const vesk::Uuid kRoom = *vesk::Uuid::parse("6f1c1f2e-2b9a-4c1e-9a59-0d3e2f1a7b10");

FrameWords as_frame(const kj::Array<capnp::word>& words) { return FrameWords(words.begin(), words.end()); }

bool same_event(const CollabEvent& a, const CollabEvent& b) {
  if (a.body().index() != b.body().index()) return false;
  return std::visit(
      [&](const auto& left) {
        using T = std::decay_t<decltype(left)>;
        if constexpr (std::equality_comparable<T>) {
          return left == std::get<T>(b.body());
        } else {
          return false;
        }
      },
      a.body());
}

PublishedAction rich_action() {
  PublishedAction a;
  a.resource_id = "doc-1";
  a.action_id = "insert_table";
  a.resource_kind = "word_processor.section";
  a.resource_label = "Brief";
  a.action_label = "Insert a table";
  a.unavailable = Outcome{"read_only", "The document is read-only"};
  a.contract.permission = Permission::Write;
  a.contract.risk = Risk::Destructive;
  a.contract.confirmation = confirmation::Phrase{"delete everything"};
  a.contract.retry = Retry::AtMostOnce;
  a.contract.reversible = true;
  a.contract.execution = execution::Streaming{true, R"({"type":"object"})"};
  a.contract.result = result::Resource{"vesk.content"};
  a.parameters.push_back(Parameter{"rows", ParameterKind::Integer, true, "How many rows", {}, R"({"min":1})"});
  a.parameters.push_back(Parameter{"style", ParameterKind::Text, false, "", {"plain", "grid"}, std::nullopt});
  a.note = "Tables keep their header row";
  a.content_binding = ContentBinding{"the produced image", true};
  return a;
}

std::vector<CollabEvent> every_event_kind() {
  event::DocumentMutation full;
  full.app = "so.vesk.word-processor";
  full.record = "file:/tmp/a.docx";
  full.kind = event::DocumentMutation::Kind::FullState;
  full.bytes = {0x85, 0x6f, 0x4a, 0x83, 0, 1, 2};
  event::DocumentMutation missing;
  missing.app = "so.vesk.chat";

  notice::Activity activity;
  activity.invocation = "inv-1";
  activity.action = "word-processor.edit";
  activity.application_label = "Word Processor";
  activity.application = "so.vesk.word-processor";
  activity.actor = "Claude";
  activity.resource_kind = "word-processor.document";
  activity.resource_label = "Open document";
  activity.summary = "Replaced the instruction";
  activity.attribution_json = R"({"action_label":"Agent task"})";
  activity.sequence = 3;
  activity.phase = notice::phase::FinishedWithoutChange{{"no_change", "The operation made no change"}};
  activity.target = notice::target::File{"/tmp/x.png"};

  return {
      event::DocumentRequest{Route{"so.vesk.word-processor", std::nullopt, kRoom}},
      full,
      missing,
      ActionCatalogueMessage{{ProviderRecord{"so.vesk.photos", {rich_action(), PublishedAction{}}, 7, true},
                              ProviderRecord{"so.vesk.chat", {}, 9, false}}},
      ActionAnswer{4, Refused{"not admitted"}},
      ActionAnswer{5, Invocation{11, state::Completed{{{"res-1", "vesk.content"}}, "done"}}},
      TaskActionAnswer{6, Invocation{12, state::Progress{R"({"pct":40})"}}},
      TaskActionAnswer{7, Invocation{13, state::Failed{{"timeout", "too slow"}}}},
      TaskEnvelope{"task-1", "Resize the photo", "lease-9", R"({"group":{}})", 42, 1, true},
      CancellationStatusAnswer{8, true},
      event::RoomNoticeFrom{"Claude", notice::Joined{kRoom.to_string()}},
      event::RoomNoticeFrom{"Claude", notice::CaretRange{{"wp_block", "b1"}, 2, 9}},
      event::RoomNoticeFrom{"Claude", activity},
  };
}

TEST(WireCodec, EveryEventKindSurvivesTheWire) {
  for (const auto& original : every_event_kind()) {
    auto encoded = encode_event(original);
    ASSERT_TRUE(encoded) << original.kind_name();
    auto decoded = decode_broker_frame(as_frame(*encoded), {});
    ASSERT_TRUE(decoded) << original.kind_name() << ": " << decoded.error().display_chain();
    const auto* event = std::get_if<CollabEvent>(&*decoded);
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(same_event(original, *event)) << original.kind_name();
  }
}

// Messages are compared through their encoding: a field lost or altered on the way in changes it.
TEST(WireCodec, EveryMessageKindSurvivesTheWire) {
  const Route peer{"so.vesk.photos", "library", kRoom};
  std::vector<Message> messages = {
      message::DocumentState{true, {1, 2, 3}},
      message::DocumentRequest{},
      message::Notice{notice::Caret{{"wp_block", "b7"}, 12}},
      message::ActionRequest{1, 7, "doc-1", "insert_table", R"({"rows":2})", R"({"action_label":"x"})"},
      message::OpenApplicationRequest{2, "so.vesk.photos", std::nullopt},
      message::StatusQuery{3, 11},
      message::CancelRequest{4, 11},
      message::TaskActionRequest{5, 42, "lease-9", 7, "doc-1", "resize", "{}", "{}"},
      message::TaskRunUpdate{message::TaskRunUpdate::Kind::Progress, "Running 1/2 · Resize", "lease-9", 42},
      message::CancellationStatusQuery{6, "lease-9", 42},
      message::PublishCatalogue{{ProviderRecord{"so.vesk.photos", {rich_action()}, 3, true}}},
      message::Deliver{2, std::make_shared<const CollabEvent>(ActionAnswer{1, Refused{"no"}})},
  };
  for (const auto& original : messages) {
    auto first = encode_send_to_route(peer, original);
    ASSERT_TRUE(first) << kind_name(original);
    auto decoded = decode_client_frame(as_frame(*first), {});
    ASSERT_TRUE(decoded) << kind_name(original) << ": " << decoded.error().display_chain();
    auto* sent = std::get_if<SendToRoute>(&*decoded);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->route, peer);
    EXPECT_EQ(sent->message.index(), original.index());
    auto again = encode_send_to_route(sent->route, sent->message);
    ASSERT_TRUE(again);
    auto a = frame_bytes(*first);
    auto b = frame_bytes(*again);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << kind_name(original);
  }
}

TEST(WireCodec, HelloCarriesTheOwnRouteAndWhoIsConnecting) {
  Hello hello{"so.vesk.word-processor", std::nullopt, kRoom, "Claude", std::nullopt, "agent"};
  auto decoded = decode_client_frame(as_frame(encode_hello(hello)), {});
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::get<Hello>(*decoded), hello);
}

TEST(WireCodec, ARoomIdThatIsNotSixteenBytesIsAnError) {
  capnp::MallocMessageBuilder builder;
  auto route = builder.initRoot<schema::BrokerFrame>().initEvent().initDocumentRequest();
  route.setApp("so.vesk.word-processor");
  route.initRecord().setNone();
  std::uint8_t short_id[15] = {};
  route.setRoom(capnp::Data::Reader(short_id, sizeof short_id));
  auto frame = capnp::messageToFlatArray(builder);
  auto decoded = decode_broker_frame(as_frame(frame), {});
  ASSERT_FALSE(decoded);
  EXPECT_NE(decoded.error().display_chain().find("room id of 15 bytes"), std::string::npos);
}

TEST(WireCodec, APointerOutsideTheFrameIsAnErrorNotACrash) {
  // One segment of two words: a root struct pointer whose offset points far past the segment.
  FrameWords frame(3);
  std::uint32_t table[2] = {0, 2};
  std::uint64_t pointer = (std::uint64_t{1} << 32) | (std::uint64_t{0x100000} << 2);  // data words = 1
  auto* raw = reinterpret_cast<std::uint8_t*>(frame.data());
  std::memcpy(raw, table, 8);
  std::memcpy(raw + 8, &pointer, 8);
  auto decoded = decode_broker_frame(frame, {});
  ASSERT_FALSE(decoded);
  EXPECT_NE(decoded.error().display_chain().find("read a frame from the broker"), std::string::npos);
}

TEST(WireCodec, TheTraversalLimitHoldsOnEveryFrame) {
  ActionCatalogueMessage big;
  big.providers.resize(2000, ProviderRecord{"so.vesk.photos", {PublishedAction{}}, 1, true});
  auto encoded = encode_event(big);
  ASSERT_TRUE(encoded);
  FrameLimits tight;
  tight.traversal_limit_words = 1000;
  auto refused = decode_broker_frame(as_frame(*encoded), tight);
  ASSERT_FALSE(refused);
  auto accepted = decode_broker_frame(as_frame(*encoded), {});
  ASSERT_TRUE(accepted);
  EXPECT_EQ(std::get<CollabEvent>(*accepted).as<ActionCatalogueMessage>()->providers.size(), 2000u);
}

TEST(WireCodec, TheNestingLimitHoldsOnDeliveriesInsideRequests) {
  // Each level: a request carrying a delivery carrying the next request.
  auto nested = [](int depth) {
    CollabEvent inner = CancellationStatusAnswer{1, false};
    for (int i = 0; i < depth; ++i) {
      inner = event::Request{1, "peer", message::Deliver{2, std::make_shared<const CollabEvent>(inner)}};
    }
    return inner;
  };
  auto shallow = encode_event(nested(2));
  ASSERT_TRUE(shallow);
  EXPECT_TRUE(decode_broker_frame(as_frame(*shallow), {}));
  auto deep = encode_event(nested(40));
  ASSERT_TRUE(deep);
  auto decoded = decode_broker_frame(as_frame(*deep), {});
  EXPECT_FALSE(decoded);
}

// Frames damaged at random must decode to a value or an error, never crash or hang; run under the
// sanitizers this also catches reads outside the frame.
TEST(WireCodec, DamagedFramesNeverCrashTheReader) {
  std::mt19937 random(20261211);
  FrameLimits limits;
  limits.traversal_limit_words = 1 << 16;
  std::size_t errors = 0;
  std::size_t decoded = 0;
  for (const auto& original : every_event_kind()) {
    auto encoded = encode_event(original);
    ASSERT_TRUE(encoded);
    for (int round = 0; round < 300; ++round) {
      FrameWords frame = as_frame(*encoded);
      auto* bytes = reinterpret_cast<std::uint8_t*>(frame.data());
      const std::size_t size = frame.size() * sizeof(capnp::word);
      const int flips = 1 + static_cast<int>(random() % 4);
      for (int f = 0; f < flips; ++f) {
        // Leave the segment table alone most of the time, so the damage reaches the content.
        std::size_t at = 8 + random() % (size - 8);
        bytes[at] = static_cast<std::uint8_t>(random());
      }
      auto result = decode_broker_frame(frame, limits);
      (result ? decoded : errors) += 1;
      auto as_client = decode_client_frame(frame, limits);
      (void)as_client;
    }
  }
  // Both outcomes occur: the damage is neither always harmless nor always fatal.
  EXPECT_GT(errors, 0u);
  EXPECT_GT(decoded, 0u);
}

TEST(WireCodec, LinkFailuresAreNotSentOnTheWire) {
  EXPECT_FALSE(encode_event(event::LinkFailure{vesk::Error("gone")}));
}

struct MutationCase {
  const char* name;
  event::DocumentMutation::Kind kind;
  std::vector<std::uint8_t> bytes;
  int expect;  // 0 nothing, 1 full, 2 changes, 3 unreadable
};

TEST(CollabEvent, DocumentMutationPayloads) {
  const std::vector<MutationCase> cases = {
      {"no mutation", event::DocumentMutation::Kind::Missing, {}, 0},
      {"a full state", event::DocumentMutation::Kind::FullState, {1, 2}, 1},
      {"an empty full state", event::DocumentMutation::Kind::FullState, {}, 3},
      {"changes", event::DocumentMutation::Kind::Changes, {3}, 2},
      {"no changes at all", event::DocumentMutation::Kind::Changes, {}, 2},
      {"a kind from a newer broker", event::DocumentMutation::Kind::Unknown, {9}, 3},
  };
  for (const auto& c : cases) {
    event::DocumentMutation m;
    m.kind = c.kind;
    m.wire_kind = 7;
    m.bytes = c.bytes;
    auto payload = CollabEvent(m).document_mutation();
    switch (c.expect) {
      case 0: EXPECT_FALSE(payload) << c.name; break;
      case 1:
        ASSERT_TRUE(payload && *payload) << c.name;
        EXPECT_EQ(std::get<FullState>(**payload).bytes, c.bytes) << c.name;
        break;
      case 2:
        ASSERT_TRUE(payload && *payload) << c.name;
        EXPECT_EQ(std::get<IncrementalChanges>(**payload).bytes, c.bytes) << c.name;
        break;
      case 3:
        ASSERT_TRUE(payload) << c.name;
        EXPECT_FALSE(*payload) << c.name;
        break;
    }
  }
  EXPECT_FALSE(CollabEvent(CancellationStatusAnswer{}).document_mutation());
}

}  // namespace
}  // namespace vesk_ui::wire
