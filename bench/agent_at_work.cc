// What the document watch costs per change and per instruction (Google Benchmark), in process,
// over a real socket pair standing in for the broker:
//
//   agent_at_work [--benchmark_filter=...]
//
// - ChangeOnLargeDocument/N: one document change from a peer on an N-block document (1,000 and
//   10,000), taken in by the own replica and looked at by the instruction rule (no instruction
//   present): the per-change cost every keystroke of every participant costs the agent, which
//   should not grow with the document.
// - InstructionToReply: from the change that completes a settled instruction (keyword path, pace 0,
//   settle 0) to the agent's reply written and sent: catalogue, decision, the reply edit and the
//   run's record. An instruction nothing matches is used, so no operation's own waits are counted.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>

#include <sys/socket.h>

#include <string>
#include <vector>

#include "automerge/transaction.h"
#include "broker_end.h"
#include "kestrow/provider_config.h"
#include "session/document_watch.h"
#include "vesk/log.h"
#include "vesk_model_gateway/gateway.h"
#include "vorel/doc_mut.h"
#include "vorel/markdown.h"
#include "vorel/model.h"

namespace {

using namespace vesk_agent;
const vesk::Uuid kRoom = *vesk::Uuid::parse("6f1c1f2e-2b9a-4c1e-9a59-0d3e2f1a7b10");

// The agent's side of a socket pair and the broker's end, with a watch state on it.
struct Watch {
  AgentConfig config;
  planning::ModelSetup setup{std::nullopt, false};
  vesk_model_gateway::Gateway gateway{kestrow::ProviderConfig{}};
  std::optional<wire::BrokerLink> link;
  std::unique_ptr<vesk_ui::BrokerEnd> broker;
  std::optional<session::WatchState> state;

  Watch() {
    config.app = "so.vesk.word-processor";
    config.name = "Claude";
    config.workspace = kRoom;
    config.permissions = agent_permissions(config.name, config.app);
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    auto manager = vesk_ui::CollaborationManager::for_route_from(vesk_ui::SocketTransport{pair[0]}, config.app, kRoom,
                                                                 std::nullopt, "Claude", std::nullopt, "agent");
    link.emplace(std::move(*manager), wire::TransportKind::TypedEndpoint);
    broker = std::make_unique<vesk_ui::BrokerEnd>(pair[1]);
    state.emplace(session::initial_watch_state(config, *link, session::Planner{setup, gateway},
                                               std::chrono::steady_clock::now()));
  }
};

std::string markdown(std::size_t blocks, const std::string& last) {
  std::string md;
  for (std::size_t i = 0; i < blocks; ++i) md += "Paragraph " + std::to_string(i) + " of a long document.\n\n";
  return md + last + "\n";
}

automerge::Document document_of(const std::string& md) {
  return *vorel::markdown::create_document(md, automerge::ActorId::from_string("writer"));
}

// The peer's keystrokes are all typed before the clock starts, so that what is timed (and the
// state of the heap it runs on) is the agent's work alone.
constexpr std::int64_t kKeystrokes = 400;

void ChangeOnLargeDocument(benchmark::State& bench) {
  Watch watch;
  auto writer = document_of(markdown(static_cast<std::size_t>(bench.range(0)), "The end."));
  (void)watch.state->replicas.receive_full_state(writer.save());
  writer.move_save_baseline();
  std::vector<std::vector<std::uint8_t>> keystrokes;
  {
    auto model = vorel::model::open(writer);
    const auto blocks = *vorel::model::blocks_in_order(*model);
    const std::string middle = blocks[blocks.size() / 2];
    vorel::IdGen ids("writer");
    for (std::int64_t i = 0; i < kKeystrokes; ++i) {
      auto tx = writer.transaction();
      auto edit = vorel::DocMut::open(writer, tx, ids);
      (void)edit->splice_text(middle, 0, 0, "x");
      tx.commit();
      keystrokes.push_back(writer.save_incremental());
    }
  }
  std::size_t next = 0;
  for (auto _ : bench) {
    auto received = watch.state->replicas.receive_changes(keystrokes[next++]);
    auto outcome = session::look_for_instruction(*watch.state);
    benchmark::DoNotOptimize(received);
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(ChangeOnLargeDocument)->Arg(1'000)->Arg(10'000)->Iterations(kKeystrokes)->Unit(benchmark::kMillisecond);

void InstructionToReply(benchmark::State& bench) {
  const auto state = document_of(markdown(20, "Claude: paint it blue")).save();
  for (auto _ : bench) {
    bench.PauseTiming();
    Watch watch;
    (void)watch.state->replicas.receive_full_state(state);
    bench.ResumeTiming();
    auto outcome = session::look_for_instruction(*watch.state);
    benchmark::DoNotOptimize(outcome);
    bench.PauseTiming();
    watch.broker->read_frames(std::chrono::milliseconds(0));
    bench.ResumeTiming();
  }
}
BENCHMARK(InstructionToReply)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The watch logs every decision and edit; a benchmark repeating them thousands of times measures
  // the work, not the terminal.
  vesk::log::install(*vesk::log::LevelFilter::parse("off"), std::make_shared<spdlog::sinks::null_sink_mt>());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
