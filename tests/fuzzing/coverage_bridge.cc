// Coverage for libFuzzer from GCC. GCC's -fsanitize-coverage=trace-pc calls
// __sanitizer_cov_trace_pc at every edge; libFuzzer no longer consumes that callback (its own
// definition just refuses to run), so this one, linked first, turns each call into a hit on an
// 8-bit counter table registered with libFuzzer. This file is compiled without instrumentation.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);
extern "C" void __sanitizer_cov_pcs_init(const std::uintptr_t* pcs_beg, const std::uintptr_t* pcs_end);

namespace {
constexpr std::size_t kCounters = 1 << 16;
std::uint8_t counters[kCounters];
std::uintptr_t pc_table[2 * kCounters];

struct Register {
  Register() {
    for (std::size_t i = 0; i < kCounters; ++i) pc_table[2 * i] = i + 1;
    __sanitizer_cov_8bit_counters_init(counters, counters + kCounters);
    __sanitizer_cov_pcs_init(pc_table, pc_table + 2 * kCounters);
  }
} registered;
}  // namespace

extern "C" void __sanitizer_cov_trace_pc() {
  auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  ++counters[(pc ^ (pc >> 16)) & (kCounters - 1)];
}

// GCC also traces floating-point comparisons, which libFuzzer has no hooks for.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
