#include "read_file.h"

#include <filesystem>
#include <fstream>

namespace vesk::doc {

namespace {

// Descriptions are written by hand; anything larger is a mistake, not a description.
constexpr std::uintmax_t kMaxDescriptionBytes = 16u << 20;

}  // namespace

vesk::Result<std::string> read_file(const std::string& file, const FileLimit& limit) {
  std::error_code error;
  // The size of the file itself: a directory, a pipe or a device has none and is refused here.
  const auto size = std::filesystem::file_size(file, error);
  if (error) return vesk::fail(file + ": cannot read the file: " + error.message());
  if (size > limit.max_bytes) {
    return vesk::fail(file + ": the file is " + std::to_string(size) + " bytes, more than the " +
                      std::to_string(limit.max_bytes) + " " + std::string(limit.holds) + " may hold");
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return vesk::fail(file + ": cannot read the file: it cannot be opened");
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // A file that shrank since its size was taken fails here rather than being read short.
  if (size > 0 && !in.read(bytes.data(), static_cast<std::streamsize>(size))) {
    return vesk::fail(file + ": cannot read the file");
  }
  return bytes;
}

vesk::Result<vesk::json::Json> read_description(const std::string& file, std::string_view holds) {
  const auto text = VESK_TRY(read_file(file, FileLimit{kMaxDescriptionBytes, holds}));
  auto json = VESK_TRY_CONTEXT(vesk::json::parse_strict(text), file);
  if (!json.is_object()) return vesk::fail(file + ": the file holds no JSON object, and " + std::string(holds) + " must be one");
  return json;
}

}  // namespace vesk::doc
