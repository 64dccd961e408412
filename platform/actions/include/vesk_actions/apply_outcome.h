// ApplyOutcome: what applying an application's action to its document came to, for applications
// whose refusals are sentences meant for the person who asked: applied, or refused with the
// sentence. A refusal is a value, not an error; the caller rolls the transaction back on it.
#pragma once

#include <string>
#include <variant>

#include "vesk/error.h"

namespace vesk_actions::app {

struct Applied {
  bool operator==(const Applied&) const = default;
};

struct Refusal {
  std::string message;
  bool operator==(const Refusal&) const = default;
};

using ApplyOutcome = std::variant<Applied, Refusal>;

// The outcome as an applicable action reports it to a registry's caller: a refusal becomes the
// error whose text is the sentence.
inline vesk::Result<void> outcome_result(const ApplyOutcome& outcome) {
  if (const auto* refusal = std::get_if<Refusal>(&outcome)) return vesk::fail(refusal->message);
  return {};
}

}  // namespace vesk_actions::app
