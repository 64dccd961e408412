// Replays an editing trace (gzipped JSON: txns[].patches[] = [position, deleted, inserted], in
// code points) into a text object and times the phases; prints one JSON object.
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

  // One change holding the whole trace.
  auto t0 = Clock::now();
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
  out["apply_single_ms"] = ms_since(t0);
  bool ok = single.text(text).value() == trace.end;

  // One change per transaction.
  t0 = Clock::now();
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
  out["apply_txn_ms"] = ms_since(t0);
  ok = ok && doc.text(text).value() == trace.end;

  t0 = Clock::now();
  auto saved_single = single.save();
  out["save_single_ms"] = ms_since(t0);
  out["save_single_bytes"] = saved_single.size();
  t0 = Clock::now();
  auto saved = doc.save();
  out["save_txn_ms"] = ms_since(t0);
  out["save_txn_bytes"] = saved.size();

  t0 = Clock::now();
  auto loaded_single = Document::load(saved_single);
  out["load_single_ms"] = ms_since(t0);
  t0 = Clock::now();
  auto loaded = Document::load(saved);
  out["load_txn_ms"] = ms_since(t0);
  ok = ok && loaded_single && loaded && loaded->text(text).value() == trace.end && loaded->heads() == doc.heads() &&
       loaded_single->text(text).value() == trace.end;
  out["text_matches"] = ok;
  if (argc == 3) {
    std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(saved.data()), saved.size());
  }
  std::cout << out.dump() << "\n";
  return ok ? 0 : 1;
}
