#include "json_reader.h"

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace vesk_actions::detail {

vesk::Result<Json> read_json(std::string_view text, JsonLimits limits) {
  if (text.size() > limits.max_bytes) {
    return vesk::fail(fmt::format("the JSON text is {} bytes, more than the {} allowed", text.size(), limits.max_bytes));
  }
  // The callback sees every container start and member name. nlohmann itself would keep the last of
  // two equal names silently, which would let one reader see a different record than another.
  std::vector<std::set<std::string>> names;  // one per open object within the depth limit
  std::vector<bool> tracked;                 // per open container: did it push onto `names`?
  std::string problem;
  auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) -> bool {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start: {
        bool within = static_cast<std::size_t>(depth) < limits.max_depth;
        if (!within && problem.empty()) {
          problem = fmt::format("the JSON text nests deeper than {} levels", limits.max_depth);
        }
        bool push = within && event == Json::parse_event_t::object_start;
        if (push) names.emplace_back();
        tracked.push_back(push);
        return within;  // a container past the limit is discarded, so nothing deep is built
      }
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!tracked.empty()) {
          if (tracked.back()) names.pop_back();
          tracked.pop_back();
        }
        return true;
      case Json::parse_event_t::key:
        if (!tracked.empty() && tracked.back() && parsed.is_string()) {
          const auto& name = parsed.get_ref<const std::string&>();
          if (!names.back().insert(name).second && problem.empty()) {
            problem = fmt::format("the member `{}` is given twice", name);
          }
        }
        return true;
      case Json::parse_event_t::value:
        return true;
    }
    return true;
  };
  Json value = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    if (!problem.empty()) return vesk::fail(problem);
    return vesk::fail("the text is not valid JSON");
  }
  if (!problem.empty()) return vesk::fail(problem);
  return value;
}

}  // namespace vesk_actions::detail
