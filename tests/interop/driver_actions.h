// Applying the encoded actions the interop scripts hand a driver, through the application's
// registration as every caller of an application applies them: each in its own change with a fixed
// time, a refused one rolled back.
#pragma once

#include <optional>
#include <string_view>

#include "automerge/document.h"
#include "automerge/transaction.h"
#include "vesk_actions/app_registration.h"

namespace interop_driver {

// One outcome per action of the JSON array `actions`, in order: "applied", or the refusal's text.
// An action that does not decode as `kind` ends it with the decoder's error.
template <typename JsonArray>
vesk::Result<JsonArray> apply_actions(const vesk_actions::AppRegistration& app, std::string_view kind,
                                      automerge::Document& document, const JsonArray& actions) {
  vesk_actions::ActionRegistry registry;
  app.register_actions(registry);
  JsonArray outcomes = JsonArray::array();
  for (const auto& encoded : actions) {
    auto action = registry.decode(kind, encoded.dump());
    if (!action) return vesk::fail(action.error().message);
    auto tx = document.transaction();
    vesk_actions::ApplyScope scope{document, tx, {}, {}};
    if (auto applied = (*action)->apply(scope); !applied) {
      tx.rollback();
      outcomes.push_back(applied.error().display_chain());
    } else {
      tx.commit(std::nullopt, 1'700'000'000'000);
      outcomes.push_back("applied");
    }
  }
  return outcomes;
}

}  // namespace interop_driver
