// Fuzz target: a task envelope as the broker hands it over. The input is cut at its first three
// newlines into id, title and lease; the rest is the action context's JSON text. Run id and
// version follow from the input's length, mostly usable, so that both checks are reached.
// The envelope is checked as the agent checks it; an accepted one holds UTF-8 texts, and its
// context written again reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "session/task_envelope.h"
#include "vesk_actions/context.h"

namespace {

constexpr const char* kTarget = "task envelope";

// The text up to the next newline, leaving `rest` after it (all of it when there is none).
std::string take_line(std::string_view& rest) {
  const auto end = rest.find('\n');
  std::string line(rest.substr(0, end));
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vesk_agent::fuzzing::expect_utf8;
  using vesk_agent::fuzzing::expect_writable;
  using vesk_agent::fuzzing::violated;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  vesk_ui::TaskEnvelope envelope;
  envelope.run_id = size % 7 == 0 ? 0 : size;
  envelope.version = size % 11 == 0 ? 2 : 1;
  envelope.id = take_line(rest);
  envelope.title = take_line(rest);
  envelope.lease = take_line(rest);
  envelope.action_context_json = std::string(rest);

  auto run = vesk_agent::session::validate_envelope(envelope);
  if (!run) {
    expect_utf8(kTarget, run.error());
    return 0;
  }
  for (const auto* text : {&envelope.id, &envelope.title, &envelope.lease, &run->context_json}) {
    expect_utf8(kTarget, *text);
  }
  const auto written = run->context.to_json();
  expect_writable(kTarget, written);
  auto again = vesk_actions::ActionContext::from_json_text(written.dump());
  if (!again || *again != run->context) violated(kTarget, "an accepted context does not read back the same");
  return 0;
}
