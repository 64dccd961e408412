// Writing a file whole, so that neither a failed write nor a file planted beside it can do harm.
//
// The bytes go to a temporary name beside the target, created anew with O_CREAT | O_EXCL |
// O_NOFOLLOW: whatever already sits at that name (a stale temporary, or a symlink someone planted
// there to have the writer overwrite a file of their choosing) is removed as a name, never
// followed, and the create then either makes a fresh file or fails. The temporary is renamed over
// the target, which replaces a symlink at the target rather than writing through it. A failure
// leaves the target as it was and removes the temporary.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "vesk/error.h"

namespace vesk {

// Writes `bytes` to `path` through the temporary `temporary` (default: the path with ".partial"
// added). Errors read "<path>: cannot open the file for writing: …", "…: cannot write the file: …"
// or "…: cannot replace the file: …".
Result<void> write_file_whole(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                              const std::optional<std::filesystem::path>& temporary = std::nullopt);

}  // namespace vesk
