/*
 * Reads a whole file into memory, as raw bytes or as a string, through one template. read_whole
 * seeks to the end to learn the size and refuses a file over max_bytes before any allocation. It
 * then seeks back and reads the whole file in one call.
 */
#include "read_file.h"

#include <fstream>

namespace vesk_room {
namespace {

// Whole mebibytes are shown as MiB: 2097152 gives "2 MiB", 1000 gives "1000 bytes".
std::string limit_text(std::size_t max_bytes) {
  if (max_bytes % (std::size_t{1} << 20) == 0) return std::to_string(max_bytes >> 20) + " MiB";
  return std::to_string(max_bytes) + " bytes";
}

template <typename Bytes>
vesk::Result<Bytes> read_whole(const std::string& path, std::size_t max_bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return vesk::fail("cannot open the file");
  in.seekg(0, std::ios::end);
  const auto end = in.tellg();
  // tellg is negative when the seek failed, as on a stream that cannot seek.
  if (end < 0) return vesk::fail("cannot read the file (not a regular file?)");
  const auto size = static_cast<std::uintmax_t>(end);
  if (size > max_bytes) {
    return vesk::fail("the file has " + std::to_string(size) + " bytes; the limit is " + limit_text(max_bytes));
  }
  in.seekg(0);
  Bytes bytes(static_cast<std::size_t>(size), {});
  // An empty file skips the read and comes back empty.
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    return vesk::fail("cannot read the file");
  }
  return bytes;
}

}  // namespace

vesk::Result<std::vector<std::uint8_t>> read_file(const std::string& path, std::size_t max_bytes) {
  return read_whole<std::vector<std::uint8_t>>(path, max_bytes);
}

vesk::Result<std::string> read_text_file(const std::string& path, std::size_t max_bytes) {
  return read_whole<std::string>(path, max_bytes);
}

}  // namespace vesk_room
