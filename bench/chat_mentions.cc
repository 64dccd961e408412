// Finding the people a chat post names: what the agent's only thread spends when it builds a post
// from a text, with 300 people in the room.
//
//   chat_mentions [--benchmark_filter=...]
//
// `AtSignsOnly` is a post of nothing but at signs (the most a post may hold: 65,536 bytes), each of
// which begins a search; `Conversation` a long post of ordinary sentences that name a few people;
// `FoldingText` at signs followed by characters whose case folding changes their length ("ß",
// "ﬁ"). The argument is the text's length in bytes; the counter is the mentions found.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "chat/mentions.h"

namespace {

const std::vector<chat::Person>& people() {
  static const std::vector<chat::Person> made = [] {
    std::vector<chat::Person> out;
    for (int i = 0; i < 300; ++i) {
      chat::Person person;
      person.id = "u_" + std::to_string(i);
      person.name = (i % 3 == 0 ? "Straße " : i % 3 == 1 ? "Ann Lee " : "ﬁsh ") + std::to_string(i);
      person.agent = i % 50 == 0;
      out.push_back(std::move(person));
    }
    return out;
  }();
  return made;
}

std::string repeated(const std::string& piece, std::size_t bytes) {
  std::string out;
  while (out.size() + piece.size() <= bytes) out += piece;
  return out;
}

void run(benchmark::State& state, const std::string& text) {
  std::size_t found = 0;
  for (auto _ : state) {
    auto mentions = chat::find_mentions(text, people());
    found = mentions.size();
    benchmark::DoNotOptimize(mentions);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["mentions"] = static_cast<double>(found);
}

void AtSignsOnly(benchmark::State& state) { run(state, std::string(static_cast<std::size_t>(state.range(0)), '@')); }
BENCHMARK(AtSignsOnly)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);

void Conversation(benchmark::State& state) {
  run(state, repeated("thanks @ann lee 12, could you and @STRASSE 3 look at the draft before noon? ",
                      static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(Conversation)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);

void FoldingText(benchmark::State& state) {
  run(state, repeated("@ßßß @ﬁﬁ @Straße 9 ", static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(FoldingText)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
