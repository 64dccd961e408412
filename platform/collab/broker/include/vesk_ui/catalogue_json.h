// The JSON form of a broker action catalogue: what a person writes to describe the operations
// other participants publish (for the room to send, or for diagnostics to plan against).
//
// A JSON array of provider records, each {"application", "route", "live", "actions": [...]}, every
// action carrying the published fields by name. Reading checks every field's type and refuses
// anything else with a message naming where it is; nothing is half-read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vesk/error.h"
#include "vesk_ui/broker_messages.h"

namespace vesk_ui {

vesk::Result<std::vector<ProviderRecord>> providers_from_json(std::string_view json_text);
std::string providers_to_json(const std::vector<ProviderRecord>& providers);

}  // namespace vesk_ui
