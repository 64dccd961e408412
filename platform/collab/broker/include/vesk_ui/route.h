// Route: the broker's address of a group of participants (application, record, room).
//
// A participant has one own route, fixed when it opens its connection, and may join further
// routes. A joined route with an empty application is the room-wide route: it takes in every
// route of its room.
#pragma once

#include <optional>
#include <string>

#include "vesk/uuid.h"

namespace vesk_ui {

struct Route {
  std::string app;                    // application package id; empty means any application
  std::optional<std::string> record;  // absent for an untitled document
  vesk::Uuid room;

  // The route that takes in everything addressed within the room.
  static Route room_wide(const vesk::Uuid& room) { return Route{{}, std::nullopt, room}; }

  bool is_room_wide() const { return app.empty(); }

  // Whether a participant that joined this route receives what is addressed to `target`: the
  // same room, and either this route is room-wide or app and record are equal (an absent record
  // equals only an absent record).
  bool takes_in(const Route& target) const;

  bool operator==(const Route&) const = default;
};

// "app=\"…\" record=Some(\"…\") room=…", for log lines and error texts.
std::string describe(const Route& route);

}  // namespace vesk_ui
