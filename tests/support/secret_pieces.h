// Looking for a secret in what a program wrote: not only the whole secret but any piece of it long
// enough to matter, since a text cut through a secret leaves its start behind.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_test_secrets {

// The length of the pieces looked for.
inline constexpr std::size_t kPieceLength = 8;

// The first piece of `secret`, kPieceLength bytes long, that `text` holds; nullopt when none.
inline std::optional<std::string> piece_found(std::string_view secret, std::string_view text) {
  for (std::size_t at = 0; at + kPieceLength <= secret.size(); ++at) {
    const auto piece = secret.substr(at, kPieceLength);
    if (text.find(piece) != std::string_view::npos) return std::string(piece);
  }
  return std::nullopt;
}

}  // namespace vesk_test_secrets
