// The files of the room's page (tools/room/web), built into the program so that `vesk-room --web`
// needs nothing beside it. The list is generated from the directory at build time.
#pragma once

#include <span>
#include <string_view>

namespace vesk_room {

struct WebAsset {
  std::string_view path;  // the file's name, "index.html" being the page itself
  std::string_view content_type;
  std::string_view bytes;
};

std::span<const WebAsset> web_assets();

}  // namespace vesk_room
