/*
 * Splits one --hold value into a HoldSpec, or fails with a message naming the part at fault. It
 * opens no file, so the check that OUT is not IN compares the two texts only.
 */
#include "hold_option.h"

#include <algorithm>

namespace vesk_room {

vesk::Result<HoldSpec> parse_hold(std::string_view text) {
  auto equals = text.find('=');
  if (equals == std::string_view::npos) return vesk::fail("expected PACKAGE_ID=IN,OUT, found no \"=\"");
  std::string_view package = text.substr(0, equals);
  std::string_view files = text.substr(equals + 1);
  if (package.empty()) return vesk::fail("the package id before \"=\" is empty");
  if (std::any_of(package.begin(), package.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; })) {
    return vesk::fail("the package id has a blank or a control character");
  }
  // The last comma splits, so IN may hold commas but OUT cannot: "app=a,b,c" gives IN "a,b" and
  // OUT "c".
  auto comma = files.rfind(',');
  if (comma == std::string_view::npos) return vesk::fail("expected IN,OUT after \"=\", found no \",\"");
  HoldSpec spec{std::string(package), std::string(files.substr(0, comma)), std::string(files.substr(comma + 1))};
  if (spec.in.empty()) return vesk::fail("the file IN is empty");
  if (spec.out.empty()) return vesk::fail("the file OUT is empty");
  if (spec.in == spec.out) return vesk::fail("OUT is the same file as IN");
  return spec;
}

}  // namespace vesk_room
