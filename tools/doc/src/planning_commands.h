// The vesk-doc subcommands that show what the agent would see and decide on a document: the
// catalogue of operations it may name, and the keyword vocabulary's decision for an instruction.
// A broker catalogue file (the JSON form of provider records) adds what other participants
// publish.
#pragma once

#include <optional>
#include <string>

#include "vesk/error.h"

namespace vesk::doc {

// The catalogue as `list_operations` with no filter shows it to a model, or (`as_json`) one JSON
// object per entry: operation id, application, resource, action, parameters, content binding.
vesk::Result<std::string> catalogue(const std::string& file, const std::optional<std::string>& broker_file,
                                    bool as_json);

// The keyword vocabulary's decision: one line per resolved step (the operation id and its argument
// object, or "text: " and the step's text), then "status: " and who decided.
vesk::Result<std::string> plan(const std::string& file, const std::string& instruction,
                               const std::optional<std::string>& broker_file);

}  // namespace vesk::doc
