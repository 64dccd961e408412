// History: the document's recorded changes seen as versions, and stamped commits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "automerge/document.h"
#include "automerge/transaction.h"

namespace vorel::history {

struct Version {
  automerge::ChangeHash hash;
  automerge::ActorId actor;
  std::uint64_t seq = 0;
  std::int64_t time = 0;  // milliseconds since the epoch, 0 when not stamped
  std::optional<std::string> message;
};

// Milliseconds since the epoch by the wall clock.
std::int64_t wall_clock_ms();

// Commits the transaction stamped with the wall clock (and the message when given). Nothing when
// the transaction holds no edit.
std::optional<automerge::ChangeHash> commit_stamped(automerge::Transaction& tx);
std::optional<automerge::ChangeHash> commit_stamped_with_message(automerge::Transaction& tx,
                                                                 std::optional<std::string> message);

// Every change in causal order (the genesis first when present).
std::vector<Version> versions(const automerge::Document& doc);

// Whether the version is the schema's genesis change.
bool is_schema_genesis(const Version& version);

}  // namespace vorel::history
