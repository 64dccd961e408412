#include "vorel/history.h"

#include <chrono>

#include "vorel/schema.h"

namespace vorel::history {

std::int64_t wall_clock_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::optional<automerge::ChangeHash> commit_stamped(automerge::Transaction& tx) {
  return tx.commit(std::nullopt, wall_clock_ms());
}

std::optional<automerge::ChangeHash> commit_stamped_with_message(automerge::Transaction& tx,
                                                                 std::optional<std::string> message) {
  return tx.commit(std::move(message), wall_clock_ms());
}

std::vector<Version> versions(const automerge::Document& doc) {
  std::vector<Version> out;
  for (auto& c : doc.change_infos())
    out.push_back(Version{c.hash, std::move(c.actor), c.seq, c.time, std::move(c.message)});
  return out;
}

bool is_schema_genesis(const Version& version) {
  // The genesis actor writes nothing else, so its first change is the genesis even if a future
  // schema version changes the genesis bytes.
  return version.hash == genesis_hash() || (version.actor == genesis_actor() && version.seq == 1);
}

}  // namespace vorel::history
