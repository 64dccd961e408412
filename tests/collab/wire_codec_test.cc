/*
 * Round-trips every collaboration event and every client message through the Cap'n Proto wire
 * codec, using encode_event with decode_broker_frame, and encode_send_to_route with
 * decode_client_frame. Hand-built and damaged frames then check that the decoders refuse bad input
 * with an error: short room ids, out-of-frame pointers, deep nesting, lists claiming more records
 * than the frame can hold, and too many list entries. Every decode takes a FrameLimits; {} means
 * the default limits. The last test checks how a document mutation's kind and bytes map to the
 * payload CollabEvent reports.
 */
#include "vesk_ui/wire_codec.h"

#include "sample_action.h"
#include "vesk_ui/broker.capnp.h"

#include <gtest/gtest.h>

#include <capnp/any.h>
#include <capnp/message.h>
#include <capnp/schema.h>
#include <capnp/serialize.h>

#include <concepts>
#include <functional>
#include <random>
#include <cstring>

namespace vesk_ui::wire {
namespace {

const vesk::Uuid kRoom = *vesk::Uuid::parse("6f1c1f2e-2b9a-4c1e-9a59-0d3e2f1a7b10");

// Copies the words of a Cap'n Proto flat array into the FrameWords container that both decoders
// take.
FrameWords as_frame(const kj::Array<capnp::word>& words) { return FrameWords(words.begin(), words.end()); }

// Events with different variant alternatives are unequal. An alternative without operator==
// compares unequal even to an identical copy, so any kind put through this helper must be equality
// comparable for its round trip to pass.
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

// One sample of each event kind. "full" fills every field of a mutation, while "missing" sets only
// app, leaving kind and bytes at their defaults. The three room notices cover three different
// notice types. The catalogue pairs a fully filled action with a default one, so both filled and
// empty fields are checked.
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
      ActionCatalogueMessage{{ProviderRecord{"so.vesk.photos", {samples::rich_action(), PublishedAction{}}, 7, true},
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
  // Each sample is encoded, decoded as a broker frame with default limits, and must come back as a
  // CollabEvent of the same alternative with equal fields.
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
  // A route with a record, so route comparison covers app, record and room.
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
      message::PublishCatalogue{{ProviderRecord{"so.vesk.photos", {samples::rich_action()}, 3, true}}},
      message::Deliver{2, std::make_shared<const CollabEvent>(ActionAnswer{1, Refused{"no"}})},
  };
  for (const auto& original : messages) {
    auto first = encode_send_to_route(peer, original);
    ASSERT_TRUE(first) << kind_name(original);
    auto decoded = decode_client_frame(as_frame(*first), {});
    ASSERT_TRUE(decoded) << kind_name(original) << ": " << decoded.error().display_chain();
    auto* sent = std::get_if<SendToRoute>(&*decoded);
    ASSERT_NE(sent, nullptr);
    // The route and the message's alternative must both survive the decode.
    EXPECT_EQ(sent->route, peer);
    EXPECT_EQ(sent->message.index(), original.index());
    // The decoded message is encoded again and must give byte-identical frames. A field dropped or
    // changed by the decoder would change the second encoding's bytes.
    auto again = encode_send_to_route(sent->route, sent->message);
    ASSERT_TRUE(again);
    auto a = frame_bytes(*first);
    auto b = frame_bytes(*again);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << kind_name(original);
  }
}

// A participant may put any bytes in a Text. Read texts are repaired (each malformed byte becomes
// U+FFFD), so nothing past the decoder holds a text a JSON writer, a log or a document refuses;
// a task envelope's texts are kept as sent, for the agent to refuse (a repaired lease would be
// another lease).
TEST(WireCodec, TextsThatAreNotUtf8AreRepairedExceptAnEnvelopes) {
  // Each of these strings, and the provider's application below, holds bytes that are not valid
  // UTF-8. Labels, a constraint's JSON and the application name are all repaired on decode.
  PublishedAction action = samples::rich_action();
  action.resource_label = "Sh\xff" "red";
  action.action_label = "list the f\xf0lder";
  action.parameters.at(0).constraints_json = "{\"pattern\":\"\xc0\xaf\"}";
  const CollabEvent published{ActionCatalogueMessage{{ProviderRecord{"so.vesk.files\xfe", {action}, 3, true}}}};
  auto encoded = encode_event(published);
  ASSERT_TRUE(encoded);
  auto decoded = decode_broker_frame(as_frame(*encoded), {});
  ASSERT_TRUE(decoded) << decoded.error().display_chain();
  const auto* catalogue = std::get<CollabEvent>(*decoded).as<ActionCatalogueMessage>();
  ASSERT_NE(catalogue, nullptr);
  const auto& provider = catalogue->providers.at(0);
  EXPECT_EQ(provider.application, "so.vesk.files\uFFFD");
  EXPECT_EQ(provider.actions.at(0).resource_label, "Sh\uFFFDred");
  EXPECT_EQ(provider.actions.at(0).action_label, "list the f\uFFFDlder");
  // The pattern's two malformed bytes give two replacement characters, one per byte, not one for
  // the pair.
  EXPECT_EQ(provider.actions.at(0).parameters.at(0).constraints_json, "{\"pattern\":\"\uFFFD\uFFFD\"}");

  // Every text of the envelope carries malformed bytes, yet the decoded envelope must equal the
  // sent one field for field.
  const TaskEnvelope envelope{"t\xff", "Tidy \xe9", "le\xffse", "{\"purpose\":\"\xff\"}", 4, 1, false};
  auto sent = encode_event(CollabEvent{envelope});
  ASSERT_TRUE(sent);
  auto received = decode_broker_frame(as_frame(*sent), {});
  ASSERT_TRUE(received) << received.error().display_chain();
  const auto* kept = std::get<CollabEvent>(*received).as<TaskEnvelope>();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(*kept, envelope);
}

TEST(WireCodec, HelloCarriesTheOwnRouteAndWhoIsConnecting) {
  // Both optional fields are empty; the decoded Hello must equal the one sent.
  Hello hello{"so.vesk.word-processor", std::nullopt, kRoom, "Claude", std::nullopt, "agent"};
  auto decoded = decode_client_frame(as_frame(encode_hello(hello)), {});
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::get<Hello>(*decoded), hello);
}

TEST(WireCodec, ARoomIdThatIsNotSixteenBytesIsAnError) {
  // Builds a broker frame by hand with the generated schema: a document request whose room id is
  // 15 bytes long. The decoder must refuse it and name the length it got in its error.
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
  // In a Cap'n Proto struct pointer, bits 0-1 are the kind (0, struct), bits 2-31 the offset in
  // words, and the upper half the data and pointer word counts. An offset of 0x100000 words lands
  // about a million words past a two-word segment.
  std::uint64_t pointer = (std::uint64_t{1} << 32) | (std::uint64_t{0x100000} << 2);  // data words = 1
  auto* raw = reinterpret_cast<std::uint8_t*>(frame.data());
  std::memcpy(raw, table, 8);
  std::memcpy(raw + 8, &pointer, 8);
  // The bounds failure must come back as an error carrying the decoder's context text, not as an
  // exception or a crash.
  auto decoded = decode_broker_frame(frame, {});
  ASSERT_FALSE(decoded);
  EXPECT_NE(decoded.error().display_chain().find("read a frame from the broker"), std::string::npos);
}

TEST(WireCodec, TheTraversalLimitHoldsOnEveryFrame) {
  // 2000 providers, each with one default action, make a frame larger than 1000 words. A traversal
  // limit of 1000 refuses it, while the default limits accept all 2000 providers.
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

// Points the list field `field` of `record` at `count` records of no size: a list pointer and one
// tag word on the wire, however many records it claims.
template <typename Builder>
void claim_empty_records(Builder record, const char* field, unsigned count) {
  // Finds the field's pointer slot through schema reflection, then writes through AnyStruct a list
  // pointer to `count` structs of zero data words and zero pointer words. Only the list's tag word
  // is stored, whatever the count.
  auto slot = capnp::Schema::from<capnp::FromBuilder<Builder>>().getFieldByName(field).getProto().getSlot();
  capnp::AnyStruct::Builder any(kj::mv(record));
  any.getPointerSection()[slot.getOffset()].initAsListOfAnyStruct(0, 0, count);
}

// One case per list field whose claimed length must be checked against the frame's size.
struct EmptyRecordsCase {
  const char* list;
  // A frame whose list claims `count` empty records.
  std::function<kj::Array<capnp::word>(unsigned count)> frame;
  bool from_participant;  // read as a participant's frame (else as the broker's)
  // How many records the decoded value holds.
  std::function<std::size_t(const FrameWords&)> decoded_records;
};

// Returns the size of the list at `level`. Deeper levels expect exactly one parent and return 0
// otherwise, so a wrong count at an outer level shows up as a mismatch.
std::size_t catalogue_size(const std::vector<ProviderRecord>& providers, const char* level) {
  if (std::string(level) == "providers") return providers.size();
  if (providers.size() != 1) return 0;
  if (std::string(level) == "actions") return providers[0].actions.size();
  if (providers[0].actions.size() != 1) return 0;
  return providers[0].actions[0].parameters.size();
}

std::vector<EmptyRecordsCase> empty_record_cases() {
  // Builds the checker for cases read as a broker's catalogue; `level` picks which list's size
  // catalogue_size returns.
  auto broker_catalogue = [](const char* level) {
    return [level](const FrameWords& f) {
      auto d = decode_broker_frame(f, {});
      return catalogue_size(std::get<CollabEvent>(*d).as<ActionCatalogueMessage>()->providers, level);
    };
  };
  return {
      {"providers",
       [](unsigned n) {
         capnp::MallocMessageBuilder b;
         claim_empty_records(b.initRoot<schema::ClientFrame>().initSend().initActionCatalogue(), "providers", n);
         return capnp::messageToFlatArray(b);
       },
       true,
       [](const FrameWords& f) {
         auto d = decode_client_frame(f, {});
         const auto& m = std::get<SendToOwnRoute>(*d).message;
         return std::get<message::PublishCatalogue>(m).providers.size();
       }},
      {"actions",
       [](unsigned n) {
         capnp::MallocMessageBuilder b;
         auto providers = b.initRoot<schema::BrokerFrame>().initEvent().initActionCatalogue().initProviders(1);
         claim_empty_records(providers[0], "actions", n);
         return capnp::messageToFlatArray(b);
       },
       false, broker_catalogue("actions")},
      {"parameters",
       [](unsigned n) {
         capnp::MallocMessageBuilder b;
         auto providers = b.initRoot<schema::BrokerFrame>().initEvent().initActionCatalogue().initProviders(1);
         claim_empty_records(providers[0].initActions(1)[0], "parameters", n);
         return capnp::messageToFlatArray(b);
       },
       false, broker_catalogue("parameters")},
      {"produced resources",
       [](unsigned n) {
         capnp::MallocMessageBuilder b;
         auto answer = b.initRoot<schema::BrokerFrame>().initEvent().initActionAnswer();
         // The list sits inside the completed state of an invocation answer, three unions deep.
         claim_empty_records(answer.initAnswer().initInvocation().initState().initCompleted(), "produced", n);
         return capnp::messageToFlatArray(b);
       },
       false,
       [](const FrameWords& f) {
         auto d = decode_broker_frame(f, {});
         const auto& answer = std::get<CollabEvent>(*d).as<ActionAnswer>()->answer;
         return std::get<state::Completed>(std::get<Invocation>(answer).state).produced.size();
       }},
      // A catalogue inside a request inside a delivery: the lists of nested messages count too.
      {"providers",
       [](unsigned n) {
         // The same providers list, nested in a catalogue inside a request inside a delivery that
         // a participant sends.
         capnp::MallocMessageBuilder b;
         auto deliver = b.initRoot<schema::ClientFrame>().initSend().initDeliver();
         auto request = deliver.initEvent().initRequest();
         request.setConnectionId("peer");
         claim_empty_records(request.initMessage().initActionCatalogue(), "providers", n);
         return capnp::messageToFlatArray(b);
       },
       true,
       [](const FrameWords& f) {
         auto d = decode_client_frame(f, {});
         const auto& deliver = std::get<message::Deliver>(std::get<SendToOwnRoute>(*d).message);
         const auto& inner = deliver.event->as<event::Request>()->message;
         return std::get<message::PublishCatalogue>(inner).providers.size();
       }},
  };
}

// A list of records of no size takes no bytes and passes Cap'n Proto's traversal limit (a 918-byte
// frame once claimed 4,194,304 providers, and decoding it took seconds and 800 MB). Every list is
// refused when it claims more records than the frame's bytes can hold, before any is decoded; a
// few such records, within what the frame holds, still decode.
TEST(WireCodec, ListsClaimingMoreRecordsThanTheFrameHoldsAreRefused) {
  for (const auto& c : empty_record_cases()) {
    SCOPED_TRACE(c.list);
    // Two claimed records must decode to exactly two, so the check does not refuse every
    // empty-record list.
    const FrameWords few = as_frame(c.frame(2));
    EXPECT_EQ(c.decoded_records(few), 2u);
    const FrameWords many = as_frame(c.frame(4194304));
    // The frame stays under 64 words (512 bytes) while it claims 4,194,304 records, which shows
    // the claim costs no bytes.
    ASSERT_LT(many.size(), 64u);
    std::optional<vesk::Error> refused;
    if (c.from_participant) {
      if (auto d = decode_client_frame(many, {}); !d) refused = d.error();
    } else {
      if (auto d = decode_broker_frame(many, {}); !d) refused = d.error();
    }
    ASSERT_TRUE(refused);
    // The error must name the claimed count, the list, and the frame's size in bytes. For example,
    // a 10-word frame gives "a list of 4194304 providers is more than a frame of 80 bytes can
    // hold".
    const std::string expected = std::string("a list of 4194304 ") + c.list + " is more than a frame of " +
                                 std::to_string(many.size() * sizeof(capnp::word)) + " bytes can hold";
    EXPECT_NE(refused->display_chain().find(expected), std::string::npos) << refused->display_chain();
  }
}

// Lists that take real bytes are bounded too: all the lists of a frame together hold at most
// max_list_entries entries, however large the frame may be.
TEST(WireCodec, TheListEntriesOfAFrameHaveALimit) {
  PublishedAction many_choices;
  many_choices.parameters.push_back(Parameter{"font", ParameterKind::Text, true, "", std::vector<std::string>(600, "x"), {}});
  ActionCatalogueMessage catalogue{{ProviderRecord{"so.vesk.word-processor", {many_choices, many_choices}, 3, true}}};
  auto encoded = encode_event(catalogue);
  ASSERT_TRUE(encoded);
  FrameLimits tight;
  // One provider, two actions, one parameter each, 600 choices each: 1,205 entries.
  tight.max_list_entries = 1204;
  // One entry below the frame's total, so the frame is refused and the error names the list that
  // crossed the limit.
  auto refused = decode_broker_frame(as_frame(*encoded), tight);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display_chain().find("a list of 600 choices takes the frame past 1204 list entries"),
            std::string::npos)
      << refused.error().display_chain();
  // At exactly the frame's total the frame decodes and equals the sent catalogue, so a frame may
  // hold max_list_entries entries and no more.
  tight.max_list_entries = 1205;
  auto accepted = decode_broker_frame(as_frame(*encoded), tight);
  ASSERT_TRUE(accepted) << accepted.error().display_chain();
  EXPECT_TRUE(same_event(std::get<CollabEvent>(*accepted), catalogue));
}

// Frames damaged at random must decode to a value or an error, never crash or hang; run under the
// sanitizers this also catches reads outside the frame.
TEST(WireCodec, DamagedFramesNeverCrashTheReader) {
  // A fixed seed, so the same damage is replayed on every run and a failing round can be
  // reproduced.
  std::mt19937 random(20261211);
  FrameLimits limits;
  // A traversal limit of 65,536 words bounds the work any damaged frame can cause.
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
      // Between 1 and 4 bytes are overwritten in each round.
      const int flips = 1 + static_cast<int>(random() % 4);
      for (int f = 0; f < flips; ++f) {
        // Leave the segment table alone most of the time, so the damage reaches the content.
        std::size_t at = 8 + random() % (size - 8);
        bytes[at] = static_cast<std::uint8_t>(random());
      }
      auto result = decode_broker_frame(frame, limits);
      (result ? decoded : errors) += 1;
      // The same damaged bytes also go through the participant decoder; only that it returns is
      // checked, not what it returns.
      auto as_client = decode_client_frame(frame, limits);
      (void)as_client;
    }
  }
  // Both outcomes occur: the damage is neither always harmless nor always fatal.
  EXPECT_GT(errors, 0u);
  EXPECT_GT(decoded, 0u);
}

TEST(WireCodec, LinkFailuresAreNotSentOnTheWire) {
  // encode_event must return an error for a LinkFailure event rather than a frame.
  EXPECT_FALSE(encode_event(event::LinkFailure{vesk::Error("gone")}));
}

struct MutationCase {
  const char* name;
  event::DocumentMutation::Kind kind;
  std::vector<std::uint8_t> bytes;
  int expect;  // 0 nothing, 1 full, 2 changes, 3 unreadable
};

// document_mutation returns a nested optional. An absent outer value means the event carries no
// mutation. An outer value with an empty inner one means a mutation that cannot be read. Otherwise
// the inner value holds FullState or IncrementalChanges with the bytes sent.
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
    // wire_kind is the same in every case, so only kind and bytes decide the outcome.
    m.wire_kind = 7;
    m.bytes = c.bytes;
    auto payload = CollabEvent(m).document_mutation();
    // `expect` selects the shape checked: 0 no outer value, 1 and 2 the payload type with equal
    // bytes, 3 an outer value whose inner value is empty.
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
  // An event that is not a document mutation gives no outer value at all.
  EXPECT_FALSE(CollabEvent(CancellationStatusAnswer{}).document_mutation());
}

}  // namespace
}  // namespace vesk_ui::wire
