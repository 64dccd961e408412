// A small stand-in for libFuzzer's driver: runs every file of the corpus directories given on the
// command line, then `-runs=N` random mutations of them (deterministic, seeded).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  long runs = 1000;
  std::vector<std::vector<std::uint8_t>> corpus;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("-runs=", 0) == 0) {
      runs = std::stol(arg.substr(6));
      continue;
    }
    if (arg[0] == '-') continue;  // other libFuzzer flags do not apply here
    for (const auto& entry : std::filesystem::directory_iterator(arg)) {
      std::ifstream in(entry.path(), std::ios::binary);
      corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  if (corpus.empty()) corpus.push_back({});
  for (const auto& c : corpus) LLVMFuzzerTestOneInput(c.data(), c.size());
  std::mt19937 rng(20261211);
  for (long r = 0; r < runs; ++r) {
    auto input = corpus[rng() % corpus.size()];
    for (int k = 0, n = 1 + rng() % 8; k < n; ++k) {
      if (input.empty()) {
        input.push_back(static_cast<std::uint8_t>(rng()));
        continue;
      }
      std::size_t at = rng() % input.size();
      switch (rng() % 5) {
        case 0: input[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        case 1: input[at] = static_cast<std::uint8_t>(rng()); break;
        case 2: input.erase(input.begin() + at); break;
        case 3: input.insert(input.begin() + at, static_cast<std::uint8_t>(rng())); break;
        default: {
          // Splice a piece of another corpus entry in.
          const auto& other = corpus[rng() % corpus.size()];
          if (other.empty()) break;
          std::size_t from = rng() % other.size(), len = 1 + rng() % std::min<std::size_t>(64, other.size() - from);
          input.insert(input.begin() + at, other.begin() + from, other.begin() + from + len);
        }
      }
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("replayed %zu corpus files and %ld mutations\n", corpus.size(), runs);
  return 0;
}
