/*
 * A route takes in a target in the same room when it is room-wide, or else when app and record
 * also match; describe renders a route for logs.
 */
#include "vesk_ui/route.h"

#include "vesk/log.h"

namespace vesk_ui {

bool Route::takes_in(const Route& target) const {
  if (room != target.room) return false;
  if (is_room_wide()) return true;
  return app == target.app && record == target.record;
}

std::string describe(const Route& route) {
  return "app=" + vesk::log::quoted(route.app) + " record=" + vesk::log::optional_text(route.record) +
         " room=" + route.room.to_string();
}

}  // namespace vesk_ui
