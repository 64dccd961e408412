// Uuid: a 128-bit identifier (rooms, connections, invocations) with its standard textual forms.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

class Uuid {
 public:
  Uuid() = default;
  explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  // Accepts the hyphenated form (8-4-4-4-12), the simple form (32 hex digits), the braced form
  // ("{…}") and the URN form ("urn:uuid:…"), in either letter case. Anything else is nullopt.
  static std::optional<Uuid> parse(std::string_view text);

  // A random version-4 UUID.
  static Uuid new_v4();

  // The lowercase hyphenated form: 36 characters.
  std::string to_string() const;

  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
  bool is_nil() const;

  auto operator<=>(const Uuid&) const = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace vesk
