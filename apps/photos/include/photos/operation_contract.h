// What publishing a PhotosOperation promises: the contract of each variant, with its facets (short
// words saying where and how the work happens), and the action spec that carries the operation.
//
// Three groups share their other contract values: views are read-only presentation that may be
// repeated freely; analysis jobs run in the background on this device and share a bounded result,
// so they are sensitive and return a job; everything else (files, the clipboard, job control,
// recognition settings) keeps the platform's defaults.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "photos/operation.h"
#include "vesk_actions/contract.h"
#include "vesk_actions/resource.h"

namespace photos {

// The facets of a variant, in order.
std::vector<std::string> operation_facets(const PhotosOperation& operation);

// The contract of a variant: its group's values and its facets.
vesk_actions::Contract operation_contract(const PhotosOperation& operation);

// The contract of the file actions (open, import and save through the portal) and of the
// directory actions, which also bound how much of a folder they index.
vesk_actions::Contract file_action_contract();
vesk_actions::Contract directory_action_contract();

// An action whose builder always yields `operation` under "photos.operation", with the contract of
// its variant; nothing when the operation cannot be written as JSON, so that it is not published.
std::optional<vesk_actions::ActionSpec> operation_action(std::string id, std::string label,
                                                         const PhotosOperation& operation);

// The encoded form of an operation, or the encoder's error.
vesk::Result<vesk_actions::EncodedAction> encode_operation(const PhotosOperation& operation);

}  // namespace photos
