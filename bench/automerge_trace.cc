// Replays an editing trace (gzipped JSON: txns[].patches[] = [position, deleted, inserted], in
// code points) into a text object and times the phases (apply, save and load, and loading the
// history as one change chunk per transaction); prints one JSON object.
//
//   automerge_trace TRACE.json.gz            all phases
//   automerge_trace --load-only SAVED        loads a saved document (for measuring peak memory)
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "automerge/document.h"
#include "process_meter.h"

using namespace automerge;
using vesk_bench::Clock;
using vesk_bench::cpu_ms;
using vesk_bench::ms_since;
using vesk_bench::peak_rss_kib;

namespace {

struct Patch {
  std::size_t pos, del;
  std::string ins;
};
struct Trace {
  std::vector<std::vector<Patch>> txns;
  std::string end;
};

std::string gunzip(const char* path) {
  gzFile f = gzopen(path, "rb");
  if (!f) return {};
  std::string out;
  char buf[1 << 16];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, n);
  gzclose(f);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--load-only") {
    std::ifstream in(argv[2], std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    long before = peak_rss_kib();
    auto doc = Document::load(bytes);
    if (!doc) {
      std::cerr << doc.error().display_chain() << "\n";
      return 1;
    }
    std::cout << nlohmann::json{{"peak_rss_kib", peak_rss_kib()}, {"rss_before_kib", before}, {"changes", doc->change_count()}}.dump() << "\n";
    return 0;
  }
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: automerge_trace TRACE.json.gz [SAVE_TO] | --load-only SAVED\n";
    return 2;
  }
  auto j = nlohmann::json::parse(gunzip(argv[1]), nullptr, false);
  if (j.is_discarded()) {
    std::cerr << "cannot read trace " << argv[1] << "\n";
    return 1;
  }
  Trace trace;
  trace.end = j["endContent"].get<std::string>();
  for (const auto& t : j["txns"]) {
    std::vector<Patch> ps;
    for (const auto& p : t["patches"]) ps.push_back({p[0].get<std::size_t>(), p[1].get<std::size_t>(), p[2].get<std::string>()});
    trace.txns.push_back(std::move(ps));
  }
  nlohmann::ordered_json out;
  ObjId text;
  // Each phase's wall-clock time and the processor time this process spent in it (on a shared
  // machine the second says what the work cost when the first is stretched by waiting).
  auto t0 = Clock::now();
  double c0 = cpu_ms();
  auto start = [&] {
    t0 = Clock::now();
    c0 = cpu_ms();
  };
  auto stop = [&](const std::string& phase) {
    out[phase + "_ms"] = ms_since(t0);
    out[phase + "_cpu_ms"] = cpu_ms() - c0;
  };

  // One change holding the whole trace.
  start();
  Document single(ActorId::from_string("bench"));
  {
    auto tx = single.transaction();
    text = *tx.put_object(ObjId::root(), std::string("text"), ObjType::text);
    for (const auto& txn : trace.txns)
      for (const auto& p : txn)
        if (auto r = tx.splice_text(text, p.pos, p.del, p.ins); !r) {
          std::cerr << r.error().display_chain() << "\n";
          return 1;
        }
    tx.commit();
  }
  stop("apply_single");
  bool ok = single.text(text).value() == trace.end;

  // One change per transaction.
  start();
  Document doc(ActorId::from_string("bench"));
  {
    auto tx = doc.transaction();
    text = *tx.put_object(ObjId::root(), std::string("text"), ObjType::text);
    tx.commit();
  }
  for (const auto& txn : trace.txns) {
    auto tx = doc.transaction();
    for (const auto& p : txn) (void)tx.splice_text(text, p.pos, p.del, p.ins);
    tx.commit();
  }
  stop("apply_txn");
  ok = ok && doc.text(text).value() == trace.end;

  start();
  auto saved_single = single.save();
  stop("save_single");
  out["save_single_bytes"] = saved_single.size();
  start();
  auto saved = doc.save();
  stop("save_txn");
  out["save_txn_bytes"] = saved.size();

  start();
  auto loaded_single = Document::load(saved_single);
  stop("load_single");
  start();
  auto loaded = Document::load(saved);
  stop("load_txn");
  // The same history as one change chunk per transaction, the form a peer's changes arrive in.
  auto chunks = doc.save_after({});
  out["chunks_bytes"] = chunks.size();
  start();
  auto from_chunks = Document::load(chunks);
  stop("load_chunks");
  ok = ok && loaded_single && loaded && loaded->text(text).value() == trace.end && loaded->heads() == doc.heads() &&
       loaded_single->text(text).value() == trace.end && from_chunks && from_chunks->heads() == doc.heads() &&
       from_chunks->text(text).value() == trace.end;
  out["text_matches"] = ok;
  if (argc == 3) {
    std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(saved.data()), saved.size());
  }
  std::cout << out.dump() << "\n";
  return ok ? 0 : 1;
}
