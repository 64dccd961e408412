// Loading many concurrent values of one map key or one list element. Each value is an operation
// without predecessors; a few dozen bytes of change can hold tens of thousands of them, so the
// cost of taking them in must not grow with the square of their number.
//
//   automerge_conflicts [--benchmark_filter=...]
//
// OneChange/65536 is a single change from one actor setting one key 65,536 times concurrently
// (about fifty bytes once encoded). ManyActors spreads the same number of values over changes of
// several actors whose counters overlap, so values keep landing between earlier ones. ListElement
// sets one list element concurrently.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "automerge/document.h"
#include "change_rows.h"

using namespace automerge;
using detail::Action;
using detail::ChangeData;
using detail::OpRow;
using detail::RowId;

namespace {

ChangeData change_of(const std::string& actor, std::uint64_t seq, std::uint64_t start_op, std::vector<ChangeHash> deps) {
  ChangeData c;
  c.actors.push_back(ActorId::from_string(actor));
  c.meta.seq = seq;
  c.meta.start_op = start_op;
  c.meta.deps = std::move(deps);
  return c;
}

OpRow map_set(std::int64_t value) {
  OpRow row;
  row.key_is_string = true;
  row.key = "k";
  row.action = Action::set;
  row.value = value;
  return row;
}

std::vector<std::uint8_t> encoded(ChangeData& c) {
  detail::encode_change(c);
  return c.meta.bytes;
}

// One change, one actor: `n` values of root key "k".
std::vector<std::uint8_t> one_change(std::size_t n) {
  ChangeData c = change_of("a", 1, 1, {});
  OpRow null_value = map_set(0);
  null_value.value = Null{};
  c.ops.assign(n, null_value);
  return encoded(c);
}

// `actors` concurrent changes of n / actors values each, all starting at counter 1.
std::vector<std::uint8_t> many_actors(std::size_t n, std::size_t actors) {
  std::vector<std::uint8_t> out;
  for (std::size_t a = 0; a < actors; ++a) {
    ChangeData c = change_of("actor-" + std::to_string(a), 1, 1, {});
    for (std::size_t i = 0; i < n / actors; ++i) c.ops.push_back(map_set(static_cast<std::int64_t>(i)));
    auto bytes = encoded(c);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

// A list with one element, then one change setting that element `n` times concurrently.
std::vector<std::uint8_t> list_element(std::size_t n) {
  ChangeData first = change_of("a", 1, 1, {});
  OpRow make;
  make.key_is_string = true;
  make.key = "list";
  make.action = Action::make_list;
  first.ops.push_back(make);
  OpRow insert;
  insert.obj = RowId{1, 0};
  insert.insert = true;
  insert.action = Action::set;
  insert.value = std::int64_t{-1};
  first.ops.push_back(insert);
  auto out = encoded(first);

  ChangeData second = change_of("a", 2, 3, {first.meta.hash});
  for (std::size_t i = 0; i < n; ++i) {
    OpRow set;
    set.obj = RowId{1, 0};
    set.elem = RowId{2, 0};
    set.action = Action::set;
    set.value = static_cast<std::int64_t>(i);
    second.ops.push_back(set);
  }
  auto more = encoded(second);
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

void load(benchmark::State& state, const std::vector<std::uint8_t>& bytes, std::size_t values, const Prop& where) {
  state.counters["bytes"] = static_cast<double>(bytes.size());
  for (auto _ : state) {
    auto doc = Document::load(bytes);
    if (!doc) {
      state.SkipWithError(doc.error().display_chain().c_str());
      return;
    }
    benchmark::DoNotOptimize(doc->heads());
  }
  // Every value is there, the greatest id winning.
  auto doc = Document::load(bytes).value();
  ObjId obj = std::holds_alternative<std::string>(where) ? ObjId::root() : doc.object_at(std::vector<Prop>{std::string("list")}).value();
  if (doc.get_all(obj, where).value().size() != values) state.SkipWithError("wrong number of concurrent values");
}

void OneChange(benchmark::State& state) {
  auto n = static_cast<std::size_t>(state.range(0));
  load(state, one_change(n), n, std::string("k"));
}
BENCHMARK(OneChange)->Arg(4096)->Arg(16384)->Arg(65536)->Unit(benchmark::kMillisecond);

void ManyActors(benchmark::State& state) {
  auto n = static_cast<std::size_t>(state.range(0));
  load(state, many_actors(n, 8), n, std::string("k"));
}
BENCHMARK(ManyActors)->Arg(65536)->Unit(benchmark::kMillisecond);

void ListElement(benchmark::State& state) {
  auto n = static_cast<std::size_t>(state.range(0));
  // The element's insert is one more value.
  load(state, list_element(n), n + 1, std::size_t{0});
}
BENCHMARK(ListElement)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
