#include "vesk/file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace vesk {
namespace {

constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// A fresh file at `path`; what sat at that name before is unlinked (a name is removed, a symlink's
// target is not touched) and the create tried once more. Another process planting a name again in
// between makes the create fail rather than follow it.
int create_fresh(const std::string& path) {
  int fd = ::open(path.c_str(), kCreateFlags, 0644);
  if (fd >= 0 || errno != EEXIST) return fd;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
  return ::open(path.c_str(), kCreateFlags, 0644);
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const auto written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

Result<void> write_file_whole(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                              const std::optional<std::filesystem::path>& temporary) {
  const std::string target = path.string();
  const std::string partial = temporary ? temporary->string() : target + ".partial";
  const int fd = create_fresh(partial);
  if (fd < 0) return fail(target + ": cannot open the file for writing: " + std::strerror(errno));
  bool written = write_all(fd, bytes);
  int write_error = written ? 0 : errno;
  if (::close(fd) != 0 && written) {
    written = false;
    write_error = errno;
  }
  if (!written) {
    ::unlink(partial.c_str());
    return fail(target + ": cannot write the file: " + std::strerror(write_error));
  }
  if (std::rename(partial.c_str(), target.c_str()) != 0) {
    const int rename_error = errno;
    ::unlink(partial.c_str());
    return fail(target + ": cannot replace the file: " + std::strerror(rename_error));
  }
  return {};
}

}  // namespace vesk
