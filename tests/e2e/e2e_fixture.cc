/*
 * Reads and writes whole files for the end-to-end tests in binary mode, so bytes pass unchanged;
 * writers replace existing content, and the reader yields no bytes when the file cannot be opened.
 */
#include "e2e_fixture.h"

#include <fstream>
#include <iterator>

namespace vesk_e2e {

void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vesk_e2e
