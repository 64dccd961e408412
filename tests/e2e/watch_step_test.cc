// One turn of the document watch against a broker played by the test over a socket pair: what each
// kind of event does to the watch's state and what the agent sends back.
#include "session/carry_out.h"
#include "session/document_watch.h"
#include "session/local_edit.h"
#include "vesk_model_gateway/gateway.h"

#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "automerge/transaction.h"
#include "broker_end.h"
#include "e2e_fixture.h"
#include "vesk/characters.h"
#include "vesk/log.h"
#include "vorel/markdown.h"
#include "vorel/schema.h"

namespace vesk_agent::session {
namespace {

using namespace std::chrono_literals;
using vesk_e2e::kRecord;
using vesk_e2e::kRoom;
using vesk_e2e::kWordProcessor;

AgentConfig config() {
  AgentConfig c;
  c.app = kWordProcessor;
  c.name = "Claude";
  c.record = kRecord;
  c.workspace = kRoom;
  return c;
}

std::vector<std::uint8_t> rich_text_state() {
  auto doc = vorel::create(automerge::ActorId::from_string("writer"), true);
  EXPECT_TRUE(doc);
  return doc->save();
}

vesk_ui::event::DocumentMutation full_state(std::vector<std::uint8_t> bytes) {
  vesk_ui::event::DocumentMutation m;
  m.app = kWordProcessor;
  m.record = kRecord;
  m.kind = vesk_ui::event::DocumentMutation::Kind::FullState;
  m.bytes = std::move(bytes);
  return m;
}

vesk_ui::ProviderRecord provider(std::string app, std::size_t actions) {
  vesk_ui::ProviderRecord p;
  p.application = std::move(app);
  p.live = true;
  for (std::size_t i = 0; i < actions; ++i) {
    vesk_ui::PublishedAction a;
    a.resource_id = "files.root";
    a.action_id = "act" + std::to_string(i);
    p.actions.push_back(std::move(a));
  }
  return p;
}

class WatchStep : public ::testing::Test {
 protected:
  void SetUp() override {
    vesk::log::install(*vesk::log::LevelFilter::parse("debug"), std::make_shared<spdlog::sinks::ostream_sink_mt>(log_));
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    auto manager = vesk_ui::CollaborationManager::for_route_from(vesk_ui::SocketTransport{pair[0]}, kWordProcessor, kRoom,
                                                                 kRecord, "Claude", std::nullopt, "agent");
    ASSERT_TRUE(manager);
    link_.emplace(std::move(*manager), wire::TransportKind::TypedEndpoint);
    broker_ = std::make_unique<vesk_ui::BrokerEnd>(pair[1]);
    broker_->read_frames(50ms);  // the hello
    // As if a document request had just gone out, so the step does not ask again.
    state_.emplace(initial_watch_state(config_, *link_, Planner{setup_, gateway_}, std::chrono::steady_clock::now()));
  }

  // Sends `event` and runs one step; the step's outcome.
  vesk::Result<StepOutcome> step_with(const vesk_ui::CollabEvent& event) {
    broker_->write_event(event);
    return step(*state_, 1s);
  }

  // The messages the agent sent to its own route and to other routes.
  std::vector<vesk_ui::wire::ClientFrameContent> sent() { return broker_->read_frames(200ms); }

  std::ostringstream log_;
  AgentConfig config_ = config();
  // Keywords only: these steps never ask a model.
  planning::ModelSetup setup_{std::nullopt, false};
  vesk_model_gateway::Gateway gateway_{kestrow::ProviderConfig{}};
  std::optional<wire::BrokerLink> link_;
  std::unique_ptr<vesk_ui::BrokerEnd> broker_;
  std::optional<WatchState> state_;
};

TEST_F(WatchStep, ACatalogueMessageReplacesTheBrokerCatalogue) {
  ASSERT_TRUE(step_with(vesk_ui::ActionCatalogueMessage{{provider("files", 2), provider("calendar", 1)}}));
  EXPECT_EQ(state_->broker_catalogue.size(), 2u);
  ASSERT_TRUE(step_with(vesk_ui::ActionCatalogueMessage{{provider("files", 4)}}));
  ASSERT_EQ(state_->broker_catalogue.size(), 1u);
  EXPECT_EQ(state_->broker_catalogue[0].actions.size(), 4u);
  EXPECT_NE(log_.str().find("DEBUG vesk_agent::session: updated broker action catalogue actions=3"), std::string::npos)
      << log_.str();
  EXPECT_NE(log_.str().find("updated broker action catalogue actions=4"), std::string::npos) << log_.str();
}

TEST_F(WatchStep, AnEventWithoutMutationAndALinkFailureFailTheStep) {
  vesk_ui::event::DocumentMutation missing;
  missing.app = kWordProcessor;
  auto outcome = step_with(missing);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().display_chain(), "document event lost its mutation");
  EXPECT_EQ(state_->replicas.own(), nullptr);

  broker_->close();
  auto closed = step(*state_, 1s);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().display_chain(), "the broker closed the connection");
}

// What a peer sends cannot end the agent's run: a state that does not read is reported with the
// route it came for, dropped, and the watch takes the next event as usual.
TEST_F(WatchStep, UnreadableStatesAreDroppedAndTheWatchGoesOn) {
  const std::string warning = "WARN vesk_agent::session: dropped a document mutation that cannot be read app=\"" +
                              kWordProcessor + "\" record=Some(\"" + kRecord + "\") reason=";
  struct Case {
    const char* what;
    vesk_ui::event::DocumentMutation mutation;
    const char* reason;  // a part of the reason the warning gives
  };
  vesk_ui::event::DocumentMutation garbage_changes = full_state({0x85, 0x6f, 0x4a, 0x83, 7, 7, 7});
  garbage_changes.kind = vesk_ui::event::DocumentMutation::Kind::Changes;
  const std::vector<Case> cases = {
      {"empty full state", full_state({}), "the document state is empty"},
      {"garbage full state", full_state({1, 2, 3, 4}), "load document"},
      {"garbage changes", garbage_changes, "load changes"},
  };
  for (const auto& c : cases) {
    const auto logged = log_.str().size();
    auto outcome = step_with(c.mutation);
    ASSERT_TRUE(outcome) << c.what << ": " << outcome.error().display_chain();
    EXPECT_FALSE(outcome->done) << c.what;
    EXPECT_EQ(state_->replicas.own(), nullptr) << c.what;
    EXPECT_TRUE(state_->replicas.peers().empty()) << c.what;
    const auto line = log_.str().substr(logged);
    EXPECT_NE(line.find(warning), std::string::npos) << c.what << ": " << line;
    EXPECT_NE(line.find(c.reason), std::string::npos) << c.what << ": " << line;
  }
  EXPECT_TRUE(sent().empty());

  ASSERT_TRUE(step_with(full_state(rich_text_state())));
  EXPECT_NE(state_->replicas.own(), nullptr);
}

TEST_F(WatchStep, TheDocumentArrivesAndRequestsForItAreAnswered) {
  // A request before any document: nothing to answer with.
  ASSERT_TRUE(step_with(vesk_ui::event::DocumentRequest{{kWordProcessor, kRecord, kRoom}}));
  EXPECT_TRUE(sent().empty());

  const auto state = rich_text_state();
  ASSERT_TRUE(step_with(full_state(state)));
  ASSERT_NE(state_->replicas.own(), nullptr);
  EXPECT_NE(log_.str().find("INFO vesk_agent::session: received the document bytes=" + std::to_string(state.size())),
            std::string::npos)
      << log_.str();

  // The own app and record: the whole document to the room.
  ASSERT_TRUE(step_with(vesk_ui::event::DocumentRequest{{kWordProcessor, kRecord, kRoom}}));
  auto frames = sent();
  ASSERT_EQ(frames.size(), 1u);
  auto* own = std::get_if<vesk_ui::wire::SendToOwnRoute>(&frames[0]);
  ASSERT_NE(own, nullptr);
  auto* answer = std::get_if<vesk_ui::message::DocumentState>(&own->message);
  ASSERT_NE(answer, nullptr);
  EXPECT_FALSE(answer->incremental);
  auto loaded = automerge::Document::load(answer->bytes);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->heads(), state_->replicas.own()->document().heads());

  // Another record of the same app: no answer.
  ASSERT_TRUE(step_with(vesk_ui::event::DocumentRequest{{kWordProcessor, std::string("file:/srv/other.docx"), kRoom}}));
  EXPECT_TRUE(sent().empty());
}

TEST_F(WatchStep, APeerDocumentIsAnsweredOnlyToItsRequester) {
  automerge::Document chat(automerge::ActorId::from_string("chat"));
  {
    auto tx = chat.transaction();
    ASSERT_TRUE(tx.put(automerge::ObjId::root(), "seeded", automerge::ScalarValue(true)));
    tx.commit();
  }
  ASSERT_TRUE(step_with(full_state(chat.save())));
  EXPECT_EQ(state_->replicas.own(), nullptr);
  ASSERT_EQ(state_->replicas.peers().count("chat"), 1u);

  const vesk_ui::Route requester{"so.vesk.chat", std::nullopt, kRoom};
  ASSERT_TRUE(step_with(vesk_ui::event::DocumentRequest{requester}));
  auto frames = sent();
  ASSERT_EQ(frames.size(), 1u);
  auto* routed = std::get_if<vesk_ui::wire::SendToRoute>(&frames[0]);
  ASSERT_NE(routed, nullptr);
  EXPECT_EQ(routed->route, requester);
  EXPECT_TRUE(std::holds_alternative<vesk_ui::message::DocumentState>(routed->message));
}

// The room hears that an edit started before it is applied; an edit that then cannot be applied
// (its block is not there) is closed as failed with the same invocation, and nothing else is sent.
TEST_F(WatchStep, AnEditThatCannotBeAppliedClosesTheActivityItOpened) {
  ASSERT_TRUE(step_with(full_state(rich_text_state())));
  ASSERT_NE(state_->replicas.own(), nullptr);
  (void)sent();
  word_processor::wp::SpliceText splice;
  splice.region = word_processor::Region::Body;
  splice.block = "no-such-block";
  splice.ins = "Claude: done";
  auto edited = apply_local_edit(*state_, "no-such-block", splice);
  ASSERT_FALSE(edited);
  EXPECT_EQ(edited.error().display_chain().rfind("apply ", 0), 0u) << edited.error().display_chain();

  std::vector<vesk_ui::notice::Activity> activities;
  for (const auto& frame : sent()) {
    const auto* own = std::get_if<vesk_ui::wire::SendToOwnRoute>(&frame);
    ASSERT_NE(own, nullptr);
    ASSERT_FALSE(std::holds_alternative<vesk_ui::message::DocumentState>(own->message)) << "a change was sent";
    const auto* notice = std::get_if<vesk_ui::message::Notice>(&own->message);
    ASSERT_NE(notice, nullptr);
    if (const auto* activity = std::get_if<vesk_ui::notice::Activity>(&notice->notice)) activities.push_back(*activity);
  }
  ASSERT_EQ(activities.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<vesk_ui::notice::phase::Started>(activities[0].phase));
  const auto* failed = std::get_if<vesk_ui::notice::phase::Failed>(&activities[1].phase);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->outcome.code, "edit_failed");
  EXPECT_EQ(activities[1].invocation, activities[0].invocation);
}

// A model chose a megabyte for an argument, or the broker refused with a flood of text: the
// reply written into the shared document repeats only a bounded beginning, marked as cut, and
// nothing of the megabyte goes to the room.
TEST_F(WatchStep, AReplyRepeatsOnlyABoundedBeginningOfAHugeArgumentOrMessage) {
  config_.permissions = agent_permissions(config_.name, kWordProcessor);
  const std::string huge(1 << 20, 'x');
  vesk_ui::ProviderRecord photos = provider("so.vesk.photos", 0);
  photos.route_number = 7;
  vesk_ui::PublishedAction tag;
  tag.resource_id = "photos.album:beach";
  tag.action_id = "tag";
  tag.resource_kind = "photos.album";
  tag.parameters.push_back(vesk_ui::Parameter{"label", vesk_ui::ParameterKind::Text, true, "", {"red", "blue"}, {}});
  photos.actions.push_back(tag);
  vesk_ui::ProviderRecord publish = photos;
  publish.actions[0].action_id = "publish";
  publish.actions[0].parameters[0].choices.clear();

  struct Case {
    const char* name;
    vesk_ui::ProviderRecord provider;
    std::optional<vesk_ui::ActionAnswer> answer;  // written for the agent before it asks
    std::string begins;
  };
  const std::vector<Case> cases = {
      // The catalogue changed between deciding and doing: the label is now one of two choices.
      {"a megabyte argument that is no choice", photos, std::nullopt,
       "Claude: I couldn't do that - the argument `label` must be one of red, blue, not \"xxx"},
      // Written before the agent reads, so it must fit the socket's buffer: still far past the bound.
      {"a broker refusal of 64 KiB", publish, vesk_ui::ActionAnswer{1, vesk_ui::Refused{std::string(64 * 1024, 'x')}},
       "Claude: I couldn't do that - xxx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto seed = vorel::markdown::create_document("Brief\n\npick one", automerge::ActorId::from_string("seed"));
    ASSERT_TRUE(seed);
    state_.emplace(initial_watch_state(config_, *link_, Planner{setup_, gateway_}, std::chrono::steady_clock::now()));
    ASSERT_TRUE(step_with(full_state(seed->save())));
    ASSERT_NE(state_->replicas.own(), nullptr);
    (void)sent();
    std::string block;
    const auto before = state_->replicas.own()->materialize();
    ASSERT_TRUE(before);
    for (const auto& b : before->body) {
      if (b.text == "pick one") block = b.id;
    }
    ASSERT_FALSE(block.empty());

    state_->broker_catalogue = {c.provider};
    const auto catalogue = planning::ActionCatalogue::build({}, config_.permissions, state_->broker_catalogue);
    const auto broker_entry = std::ranges::find_if(catalogue.entries(), [](const auto& e) { return e.is_broker(); });
    ASSERT_NE(broker_entry, catalogue.entries().end());
    const auto& entry = *broker_entry;
    if (c.answer) broker_->write_event(*c.answer);
    const planning::OperationStep step{entry.operation_id(), entry, vesk_actions::Json{{"label", huge}}, {}, false, std::nullopt};
    auto end = carry_out(*state_, block, {step});
    ASSERT_TRUE(end) << end.error().display_chain();
    EXPECT_EQ(*end, CarryOutEnd::Replied);

    std::string reply;
    const auto after = state_->replicas.own()->materialize();
    ASSERT_TRUE(after);
    for (const auto& b : after->body) {
      if (b.id == block) reply = b.text;
    }
    EXPECT_EQ(reply.rfind(c.begins, 0), 0u) << reply.substr(0, 200);
    EXPECT_NE(reply.find("…"), std::string::npos) << reply.substr(reply.size() - std::min<std::size_t>(reply.size(), 200));
    EXPECT_LE(vesk::count_characters(reply), kMaxReplyCharacters);
    EXPECT_LT(state_->replicas.own()->save_full().size(), 64u * 1024);
    std::size_t sent_bytes = 0;
    for (const auto& frame : sent()) {
      const auto* own = std::get_if<vesk_ui::wire::SendToOwnRoute>(&frame);
      if (own == nullptr) continue;
      if (const auto* state = std::get_if<vesk_ui::message::DocumentState>(&own->message)) sent_bytes += state->bytes.size();
    }
    EXPECT_LT(sent_bytes, 64u * 1024);
  }
}

}  // namespace
}  // namespace vesk_agent::session
