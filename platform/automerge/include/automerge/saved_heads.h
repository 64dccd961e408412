// What a saved document says its heads are, read from its header without loading it.
//
// A participant that sends again a state the receiver already holds (on every rejoin, say) would
// otherwise cost the receiver a second whole copy of the document while it is decoded and merged.
// When every head the header names is already held, the state brings nothing new, since a held
// change comes with all its ancestors. The header's heads are what the sender claims: a full load
// checks them against the changes, this read does not, so a state is skipped on them but never
// trusted on them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "automerge/document.h"
#include "automerge/types.h"
#include "vesk/error.h"

namespace automerge {

// The heads named by `bytes` when they are exactly one document chunk (checksum verified);
// nullopt when they are anything else a load accepts (change chunks, or a document chunk followed
// by more), since then the header does not speak for all of them. An error when the bytes do not
// start as a chunk should.
vesk::Result<std::optional<std::vector<ChangeHash>>> saved_heads(std::span<const std::uint8_t> bytes);

// Whether `doc` already holds everything the saved state `bytes` holds, judged by the heads its
// header names. False when it names none, is not one document chunk or does not read: then only a
// load tells (and says what is wrong).
bool holds_saved_state(const Document& doc, std::span<const std::uint8_t> bytes);

// Whether `doc` already holds everything in `bytes`, any concatenation of chunks a load accepts,
// judged chunk by chunk without decoding: each change chunk by its hash, each document chunk by
// the heads its header names. False for no bytes, or bytes that do not read as chunks.
bool holds_every_chunk(const Document& doc, std::span<const std::uint8_t> bytes);

}  // namespace automerge
