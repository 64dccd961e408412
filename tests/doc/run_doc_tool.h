// Runs vesk-doc as a person does, in a process of its own, for the tool's tests.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "process.h"

namespace vesk_doc_test {

struct Run {
  int status;
  std::string out, err;
};

// Runs the tool with `args` in `dir`; a tool that has not ended within a minute counts as status -1.
inline Run run_tool(const vesk_e2e::TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), VESK_DOC_BIN);
  vesk_e2e::Process process(dir, "vesk-doc", args);
  auto status = process.wait(std::chrono::seconds(60));
  return {status.value_or(-1), process.out(), process.err()};
}

}  // namespace vesk_doc_test
