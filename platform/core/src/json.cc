#include "vesk/json.h"

#include <set>
#include <string>
#include <vector>

namespace vesk::json {
namespace {

struct Refusal {
  std::string message;
};

}  // namespace

Result<Json> parse_strict(std::string_view text, ReadLimits limits) {
  if (text.size() > limits.max_bytes) {
    return fail("JSON text of " + std::to_string(text.size()) + " bytes exceeds the limit of " +
                std::to_string(limits.max_bytes));
  }
  std::vector<std::set<std::string>> member_names;
  auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) -> bool {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        if (static_cast<std::size_t>(depth) >= limits.max_depth) {
          throw Refusal{"JSON nesting deeper than " + std::to_string(limits.max_depth) + " levels"};
        }
        if (event == Json::parse_event_t::object_start) member_names.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!member_names.empty()) member_names.pop_back();
        break;
      case Json::parse_event_t::key: {
        const auto& name = parsed.get_ref<const std::string&>();
        if (!member_names.empty() && !member_names.back().insert(name).second) {
          throw Refusal{"duplicate field `" + name + "`"};
        }
        break;
      }
      default:
        break;
    }
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const Refusal& refusal) {
    return fail(refusal.message);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

const char* type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "value";
  }
}

}  // namespace vesk::json
