// The keyword planner: a reproducible choice of operation from the words of an instruction.
//
// It reads only the instruction and the catalogue (no network, no clock), so a run without a model
// decides the same way every time. An instruction is cut into clauses at a few fixed joining
// phrases (never inside a quotation); each clause's keywords are scored against every entry's
// labels and kind, and the best entries decide: one is chosen, several are ambiguous, none is
// nothing. A single quoted phrase in the clause supplies the words for an operation that takes one
// text.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "planning/catalogue.h"
#include "planning/resolve.h"

namespace vesk_agent::planning::keywords {

struct Chosen {
  const CatalogueEntry* entry = nullptr;
  Json arguments = Json::object();
};
struct Nothing {
  bool operator==(const Nothing&) const = default;
};
struct Ambiguous {
  std::vector<std::string> labels;  // up to four action labels, catalogue order
  // The resource label of each of them, in the same order: the question tells apart by it actions
  // that read alike ("align centre (Title) or align centre (Document)"). May be left empty.
  std::vector<std::string> resource_labels;
  bool operator==(const Ambiguous&) const = default;
};
struct NeedsText {
  std::string label;
  bool operator==(const NeedsText&) const = default;
};
using RulesVerdict = std::variant<Chosen, Nothing, Ambiguous, NeedsText>;
using Refusal = std::variant<Nothing, Ambiguous, NeedsText>;

// The clauses of an instruction, trimmed, empty ones dropped.
std::vector<std::string> split_clauses(std::string_view instruction);

// The clause's keywords: lower-cased runs of letters and digits of at least three characters that
// are not stop words, in order, duplicates kept.
std::vector<std::string> keywords_of(std::string_view clause);

// The quoted phrases of a clause as written: straight-quoted ones when the quotes pair up, then
// curly-quoted ones, each trimmed, empty ones dropped.
std::vector<std::string> quoted_phrases(std::string_view clause);

RulesVerdict decide_clause(std::string_view clause, const ActionCatalogue& catalogue);

// `Nothing`, `Ambiguous(["a", "b"])`, `NeedsText("label")`.
std::string debug(const Refusal& refusal);

// What the person who wrote the clause reads when it was refused. A question names each candidate
// by its action label, lower-cased; candidates whose labels read alike also by their resource's.
std::string refusal_sentence(std::string_view clause, const Refusal& refusal);

// One resolved step per clause, in clause order: an operation, or a text carrying the refusal.
std::vector<ResolvedStep> plan_instruction(std::string_view instruction, const ActionCatalogue& catalogue);

}  // namespace vesk_agent::planning::keywords
