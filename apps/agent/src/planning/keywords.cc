#include "planning/keywords.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "vesk/log.h"
#include "vesk/lower_case.h"
#include "vesk/white_space.h"

namespace vesk_agent::planning::keywords {
namespace {

// Words that say nothing about which operation is meant.
constexpr std::array<std::string_view, 38> kStopWords = {
    "the", "this", "that", "a",    "an",    "and",   "or",   "to",   "of",   "in",
    "on",  "for",  "with", "please", "can", "you",   "could", "would", "it",  "its",
    "my",  "our",  "me",   "us",   "into",  "from",  "at",   "by",   "as",   "is",
    "are", "be",   "do",   "does", "make",  "made",  "up",   "out"};

// The joining phrases that end a clause, tried in this order at every position: the longer forms
// first, so "x, and then y" is cut once and not left with a dangling "then".
constexpr std::array<std::string_view, 6> kSeparators = {", and then ", " and then ", ", then ",
                                                         " then ",      ", and ",     " and "};

constexpr std::string_view kStraightQuote = "\"";
constexpr std::string_view kLeftCurlyQuote = "\u201c";
constexpr std::string_view kRightCurlyQuote = "\u201d";

constexpr std::size_t kMinimumKeywordLength = 3;
constexpr std::size_t kAmbiguousLabelsShown = 4;

bool is_stop_word(std::string_view word) {
  return std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end();
}

// Letters and digits of any script: the Unicode Alphabetic property (which also holds the
// combining vowel signs inside words of many scripts) or a numeric general category.
bool is_word_character(UChar32 c) {
  if (c < 0) return false;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

struct CodePoint {
  UChar32 value;      // negative for bytes that are not well-formed UTF-8
  std::size_t bytes;  // at least 1
};

// The code point at the start of `text` (not empty). ICU's macros index with 32-bit integers, so
// each step decodes within a window of at most four bytes.
CodePoint next_code_point(std::string_view text) {
  const std::string_view window = text.substr(0, 4);
  std::int32_t next = 0;
  UChar32 c;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(window.data()), next, static_cast<std::int32_t>(window.size()), c);
  return {c, static_cast<std::size_t>(std::max<std::int32_t>(next, 1))};
}

void add_clause(std::vector<std::string>& clauses, std::string_view text) {
  const std::string_view trimmed = vesk::trim_white_space(text);
  if (!trimmed.empty()) clauses.emplace_back(trimmed);
}

// The separator that begins at the start of `rest`, if any.
std::optional<std::string_view> separator_at(std::string_view rest) {
  for (std::string_view separator : kSeparators) {
    if (rest.starts_with(separator)) return separator;
  }
  return std::nullopt;
}

// Straight-quoted phrases count only when the quotes pair up: cut at every straight quote, an odd
// number of pieces means every second piece lies between a pair.
void add_straight_quoted(std::string_view clause, std::vector<std::string>& phrases) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t quote = clause.find(kStraightQuote, start);
    if (quote == std::string_view::npos) break;
    pieces.push_back(clause.substr(start, quote - start));
    start = quote + kStraightQuote.size();
  }
  pieces.push_back(clause.substr(start));
  if (pieces.size() % 2 == 0) return;
  for (std::size_t i = 1; i < pieces.size(); i += 2) {
    const std::string_view phrase = vesk::trim_white_space(pieces[i]);
    if (!phrase.empty()) phrases.emplace_back(phrase);
  }
}

void add_curly_quoted(std::string_view clause, std::vector<std::string>& phrases) {
  std::size_t start = 0;
  while (true) {
    const std::size_t open = clause.find(kLeftCurlyQuote, start);
    if (open == std::string_view::npos) return;
    const std::size_t inside = open + kLeftCurlyQuote.size();
    const std::size_t close = clause.find(kRightCurlyQuote, inside);
    if (close == std::string_view::npos) return;
    const std::string_view phrase = vesk::trim_white_space(clause.substr(inside, close - inside));
    if (!phrase.empty()) phrases.emplace_back(phrase);
    start = close + kRightCurlyQuote.size();
  }
}

// An entry needs words when the person must supply its input: it takes parameters and its input is
// not content an earlier step produced.
bool needs_words(const CatalogueEntry& entry) {
  return !entry.parameters.empty() && !entry.takes_produced_content();
}

// A keyword once, with how often the clause holds it: each occurrence scores on its own, but the
// labels are searched once per distinct word.
struct CountedKeyword {
  std::string word;
  std::size_t count = 0;
};

// In order of first appearance; a long instruction of many distinct words stays linear.
std::vector<CountedKeyword> counted(std::vector<std::string> words) {
  std::vector<CountedKeyword> out;
  std::unordered_map<std::string, std::size_t> position;
  for (auto& word : words) {
    auto [it, added] = position.try_emplace(word, out.size());
    if (added) {
      out.push_back({std::move(word), 1});
    } else {
      ++out[it->second].count;
    }
  }
  return out;
}

// An entry's three scored texts, lower-cased.
struct LoweredEntry {
  std::string action_label;
  std::string resource_label;
  std::string resource_kind;
};

// The catalogue's scored texts lower-cased, made when a clause first needs them and then shared by
// every clause of the instruction: lower-casing costs far more than the searches.
class LoweredTexts {
 public:
  explicit LoweredTexts(const ActionCatalogue& catalogue) : catalogue_(catalogue) {}

  const std::vector<LoweredEntry>& get() {
    if (!texts_) {
      texts_.emplace();
      texts_->reserve(catalogue_.entries().size());
      for (const auto& entry : catalogue_.entries()) {
        texts_->push_back({vesk::lowercase(entry.action_label), vesk::lowercase(entry.resource_label),
                           vesk::lowercase(entry.resource_kind)});
      }
    }
    return *texts_;
  }

 private:
  const ActionCatalogue& catalogue_;
  std::optional<std::vector<LoweredEntry>> texts_;
};

std::size_t score_of(const LoweredEntry& texts, const std::vector<CountedKeyword>& keywords) {
  std::size_t score = 0;
  for (const auto& keyword : keywords) {
    if (texts.action_label.find(keyword.word) != std::string::npos ||
        texts.resource_label.find(keyword.word) != std::string::npos ||
        texts.resource_kind.find(keyword.word) != std::string::npos) {
      score += keyword.count;
    }
  }
  return score;
}

// The entries with the highest score above 0, in catalogue order: one pass over the catalogue.
std::vector<const CatalogueEntry*> best_set(const ActionCatalogue& catalogue, LoweredTexts& lowered,
                                            const std::vector<CountedKeyword>& keywords) {
  const auto& texts = lowered.get();
  std::vector<const CatalogueEntry*> best;
  std::size_t best_score = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::size_t score = score_of(texts[i], keywords);
    if (score == 0 || score < best_score) continue;
    if (score > best_score) {
      best.clear();
      best_score = score;
    }
    best.push_back(&catalogue.entries()[i]);
  }
  return best;
}

// Narrows a tie to the entries whose need for words matches what the clause supplies; a narrowing
// that would leave nothing keeps the tie as it was.
std::vector<const CatalogueEntry*> narrowed(std::vector<const CatalogueEntry*> best, bool supplies_words) {
  if (best.size() < 2) return best;
  std::vector<const CatalogueEntry*> matching;
  for (const auto* entry : best) {
    if (needs_words(*entry) == supplies_words) matching.push_back(entry);
  }
  return matching.empty() ? best : matching;
}

bool takes_one_text(const CatalogueEntry& entry) {
  if (entry.parameters.size() != 1) return false;
  const auto kind = entry.parameters.front().kind;
  return kind == vesk_actions::ParamKind::Text || kind == vesk_actions::ParamKind::Secret;
}

// The candidates of a question, joined by " or ": each action label lower-cased, followed by its
// resource's label in parentheses when another candidate's label reads the same, since a person
// cannot pick between two identical names.
std::string candidates_joined(const Ambiguous& ambiguous) {
  std::vector<std::string> lowered;
  lowered.reserve(ambiguous.labels.size());
  for (const auto& label : ambiguous.labels) lowered.push_back(vesk::lowercase(label));
  const bool resources_known = ambiguous.resource_labels.size() == lowered.size();
  std::string out;
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    if (i > 0) out += " or ";
    out += lowered[i];
    if (resources_known && std::ranges::count(lowered, lowered[i]) > 1) {
      out += " (" + ambiguous.resource_labels[i] + ")";
    }
  }
  return out;
}

// The refusal a verdict other than Chosen carries.
Refusal refusal_of(RulesVerdict verdict) {
  if (auto* ambiguous = std::get_if<Ambiguous>(&verdict)) return std::move(*ambiguous);
  if (auto* needs = std::get_if<NeedsText>(&verdict)) return std::move(*needs);
  return Nothing{};
}

RulesVerdict decide(std::string_view clause, const ActionCatalogue& catalogue, LoweredTexts& lowered) {
  if (catalogue.entries().empty()) return Nothing{};
  const auto keywords = counted(keywords_of(clause));
  if (keywords.empty()) return Nothing{};

  auto best = best_set(catalogue, lowered, keywords);
  if (best.empty()) return Nothing{};

  const auto phrases = quoted_phrases(clause);
  const bool supplies_words = phrases.size() == 1;
  best = narrowed(std::move(best), supplies_words);

  if (best.size() >= 2) {
    Ambiguous ambiguous;
    for (std::size_t i = 0; i < best.size() && i < kAmbiguousLabelsShown; ++i) {
      ambiguous.labels.push_back(best[i]->action_label);
      ambiguous.resource_labels.push_back(best[i]->resource_label);
    }
    return ambiguous;
  }
  const CatalogueEntry& only = *best.front();
  if (!needs_words(only)) return Chosen{&only, Json::object()};
  if (takes_one_text(only) && supplies_words) {
    Json arguments = Json::object();
    arguments[only.parameters.front().name] = phrases.front();
    return Chosen{&only, std::move(arguments)};
  }
  return NeedsText{only.action_label};
}

}  // namespace

std::vector<std::string> split_clauses(std::string_view instruction) {
  std::vector<std::string> clauses;
  bool quoted = false;
  std::size_t clause_start = 0;
  std::size_t at = 0;
  while (at < instruction.size()) {
    const std::string_view rest = instruction.substr(at);
    if (rest.starts_with(kStraightQuote)) {
      quoted = !quoted;
      at += kStraightQuote.size();
      continue;
    }
    if (rest.starts_with(kLeftCurlyQuote)) {
      quoted = true;
      at += kLeftCurlyQuote.size();
      continue;
    }
    if (rest.starts_with(kRightCurlyQuote)) {
      quoted = false;
      at += kRightCurlyQuote.size();
      continue;
    }
    if (!quoted) {
      if (auto separator = separator_at(rest)) {
        add_clause(clauses, instruction.substr(clause_start, at - clause_start));
        at += separator->size();
        clause_start = at;
        continue;
      }
    }
    // Separators and quotes are ASCII or begin with a lead byte, so stepping a byte at a time
    // never matches one inside another character.
    ++at;
  }
  add_clause(clauses, instruction.substr(clause_start));
  return clauses;
}

std::vector<std::string> keywords_of(std::string_view clause) {
  const std::string lowered = vesk::lowercase(clause);
  const std::string_view text = lowered;
  std::vector<std::string> keywords;
  std::size_t at = 0;
  while (at < text.size()) {
    // Skip to the next word.
    CodePoint c = next_code_point(text.substr(at));
    if (!is_word_character(c.value)) {
      at += c.bytes;
      continue;
    }
    const std::size_t start = at;
    std::size_t characters = 0;
    while (at < text.size()) {
      c = next_code_point(text.substr(at));
      if (!is_word_character(c.value)) break;
      at += c.bytes;
      ++characters;
    }
    const std::string_view word = text.substr(start, at - start);
    if (characters >= kMinimumKeywordLength && !is_stop_word(word)) keywords.emplace_back(word);
  }
  return keywords;
}

std::vector<std::string> quoted_phrases(std::string_view clause) {
  std::vector<std::string> phrases;
  add_straight_quoted(clause, phrases);
  add_curly_quoted(clause, phrases);
  return phrases;
}

RulesVerdict decide_clause(std::string_view clause, const ActionCatalogue& catalogue) {
  LoweredTexts lowered(catalogue);
  return decide(clause, catalogue, lowered);
}

std::string debug(const Refusal& refusal) {
  if (std::holds_alternative<Nothing>(refusal)) return "Nothing";
  if (const auto* needs = std::get_if<NeedsText>(&refusal)) return "NeedsText(" + vesk::log::quoted(needs->label) + ")";
  const auto& labels = std::get<Ambiguous>(refusal).labels;
  std::string out = "Ambiguous([";
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out += ", ";
    out += vesk::log::quoted(labels[i]);
  }
  return out + "])";
}

std::string refusal_sentence(std::string_view clause, const Refusal& refusal) {
  const std::string trimmed(vesk::trim_white_space(clause));
  if (std::holds_alternative<Nothing>(refusal)) return trimmed;
  if (const auto* needs = std::get_if<NeedsText>(&refusal)) {
    return trimmed + " \u2014 " + vesk::lowercase(needs->label) + " needs the words to use, in quotes";
  }
  return trimmed + " \u2014 that could mean " + candidates_joined(std::get<Ambiguous>(refusal)) + ". Which one?";
}

std::vector<ResolvedStep> plan_instruction(std::string_view instruction, const ActionCatalogue& catalogue) {
  std::vector<ResolvedStep> steps;
  LoweredTexts lowered(catalogue);
  for (const auto& clause : split_clauses(instruction)) {
    auto verdict = decide(clause, catalogue, lowered);
    if (auto* chosen = std::get_if<Chosen>(&verdict)) {
      auto resolved = resolve_step(chosen->entry->operation_id(), std::move(chosen->arguments), clause, catalogue);
      steps.push_back(resolved ? std::move(*resolved) : ResolvedStep{TextStep{planning::debug(resolved.error())}});
      continue;
    }
    const Refusal refusal = refusal_of(std::move(verdict));
    steps.push_back(TextStep{refusal_sentence(clause, refusal)});
  }
  return steps;
}

}  // namespace vesk_agent::planning::keywords
