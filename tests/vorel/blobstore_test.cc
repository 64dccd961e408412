// Content hashes, image sniffing and the local content-addressed store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vorel/blobstore.h"

namespace vorel::blobstore {
namespace {

// Copies each character of the view into a byte vector, so that the same content can be fed to the
// byte overloads of hash_bytes, sniff and Store::put.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Blobstore, HashIsSha256Hex) {
  // The expected strings are SHA-256 digests written as 64 lower-case hex characters. The next
  // check confirms that the byte and string_view overloads agree.
  EXPECT_EQ(hash_bytes(std::string_view("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hash_bytes(std::string_view("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hash_bytes(bytes_of("abc")), hash_bytes(std::string_view("abc")));
  EXPECT_TRUE(is_hash(hash_bytes(std::string_view("x"))));
  EXPECT_FALSE(is_hash("../../etc/passwd"));
  // The right length alone does not pass: 64 upper-case letters are refused, just as a path is.
  EXPECT_FALSE(is_hash(std::string(64, 'A')));
}

TEST(Blobstore, Sniff) {
  struct Case {
    std::string bytes;
    std::optional<std::string> mime;
  };
  // The cases with embedded NULs are built with an explicit length so the string keeps them. A
  // RIFF header followed by WAVE instead of WEBP, a cut-off PNG signature and empty input all give
  // no type.
  const Case cases[] = {
      {std::string("\x89PNG\r\n\x1a\n..", 10), "image/png"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"GIF89a...", "image/gif"},
      {"GIF87a", "image/gif"},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {std::string("RIFF\x10\0\0\0WAVE", 12), std::nullopt},
      {"\x89PN", std::nullopt},
      {"", std::nullopt},
      {"plain text", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff(bytes_of(c.bytes)), c.mime) << c.bytes;
}

TEST(Blobstore, PutAndGet) {
  // Naming the directory after the process id keeps runs in separate processes apart. The store is
  // pointed at "nested" inside it, a path that has not been made yet.
  auto dir = std::filesystem::temp_directory_path() / ("vorel-store-" + std::to_string(::getpid()));
  Store store(dir / "nested");
  auto data = bytes_of("GIF89a some bytes");
  auto hash = store.put(data);
  ASSERT_TRUE(hash.has_value()) << hash.error().display_chain();
  EXPECT_EQ(*hash, hash_bytes(data));
  EXPECT_EQ(store.get(*hash), data);
  EXPECT_EQ(store.put(data).value(), *hash);  // idempotent
  EXPECT_FALSE(store.get(hash_bytes(std::string_view("absent"))).has_value());
  // A name that is not a hash is refused before any file is read.
  EXPECT_FALSE(store.get("..").has_value());
  // A file whose bytes no longer match its name is not handed out.
  { std::ofstream(dir / "nested" / *hash, std::ios::binary | std::ios::trunc) << "tampered"; }
  EXPECT_FALSE(store.get(*hash).has_value());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vorel::blobstore
