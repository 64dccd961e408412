/*
 * Checks Route::takes_in against a table of joined and target routes. A specific route takes in
 * only a route with the same application, record and room. A route with a record never matches one
 * without it, in either direction. The room-wide route of a room takes in every route of that
 * room, itself included, but nothing of another room, and no specific route takes in the room-wide
 * one.
 */
#include "vesk_ui/route.h"

#include <gtest/gtest.h>

namespace vesk_ui {
namespace {

TEST(Route, WhatAJoinedRouteTakesIn) {
  const auto room = *vesk::Uuid::parse("6f1c1f2e-2b9a-4c1e-9a59-0d3e2f1a7b10");
  const auto other_room = *vesk::Uuid::parse("00000000-0000-4000-8000-000000000001");
  const Route wp{"so.vesk.word-processor", std::nullopt, room};
  // wp and wp_file differ only in their record, so the cases that pair them test the record
  // comparison alone.
  const Route wp_file{"so.vesk.word-processor", "file:/a.docx", room};
  struct Case {
    const char* name;
    Route joined;
    Route target;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"the same route", wp, wp, true},
      {"an absent record matches only an absent record", wp, wp_file, false},
      {"a record matches only the same record", wp_file, Route{wp.app, "file:/b.docx", room}, false},
      {"another application", wp, Route{"so.vesk.chat", std::nullopt, room}, false},
      {"the room-wide route takes in every route of its room", Route::room_wide(room), wp_file, true},
      {"the room-wide route takes in itself", Route::room_wide(room), Route::room_wide(room), true},
      {"but nothing of another room", Route::room_wide(room), Route{wp.app, std::nullopt, other_room}, false},
      {"a specific route does not take in the room-wide route", wp, Route::room_wide(room), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.joined.takes_in(c.target), c.taken) << c.name;
}

}  // namespace
}  // namespace vesk_ui
