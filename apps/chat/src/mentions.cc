#include "chat/mentions.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "chat/application.h"
#include "vesk/characters.h"

namespace chat {
namespace {

constexpr char32_t kAt = U'@';

// The code points of a UTF-8 text, cut as the rest of the agent counts characters: a byte that
// starts no valid sequence is a character of its own (read as U+FFFD).
std::vector<char32_t> code_points(std::string_view utf8) {
  std::vector<char32_t> out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t length = std::max<std::size_t>(1, vesk::character_length(utf8.substr(i)));
    auto lead = static_cast<unsigned char>(utf8[i]);
    char32_t cp;
    if (length == 1) {
      cp = lead < 0x80 ? lead : 0xFFFD;
    } else {
      cp = lead & (0xFF >> (length + 1));
      for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    out.push_back(cp);
    i += length;
  }
  return out;
}

// Appends the full case folding of one code point (one to three code points). Folding does not
// depend on the neighbours, so folding a text character by character folds the whole text.
void append_folded(char32_t cp, std::vector<char32_t>& out) {
  if (cp < 0x80) {
    out.push_back(cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp);
    return;
  }
  UChar in[2] = {};
  int32_t in_length = 0;
  UBool error = false;
  U16_APPEND(in, in_length, 2, static_cast<UChar32>(cp), error);
  UChar folded[8];
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = u_strFoldCase(folded, 8, in, in_length, U_FOLD_CASE_DEFAULT, &status);
  if (error || U_FAILURE(status)) {
    out.push_back(cp);
    return;
  }
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U16_NEXT(folded, i, length, c);
    out.push_back(static_cast<char32_t>(c));
  }
}

// A text folded once, with the way back from every folded position to the character it came from.
struct FoldedText {
  std::vector<char32_t> original;
  std::vector<char32_t> folded;
  std::vector<std::uint32_t> origin;  // per folded code point: the index of its original character
  std::vector<std::uint32_t> start;   // per original character: its first folded position (one more at the end)
};

FoldedText fold(std::string_view text) {
  FoldedText out;
  out.original = code_points(text);
  out.folded.reserve(out.original.size());
  out.origin.reserve(out.original.size());
  out.start.reserve(out.original.size() + 1);
  for (std::size_t i = 0; i < out.original.size(); ++i) {
    out.start.push_back(static_cast<std::uint32_t>(out.folded.size()));
    append_folded(out.original[i], out.folded);
    out.origin.resize(out.folded.size(), static_cast<std::uint32_t>(i));
  }
  out.start.push_back(static_cast<std::uint32_t>(out.folded.size()));
  return out;
}

// The folded names of the people as a trie: one edge per (node, code point) in one hash table.
class NameIndex {
 public:
  explicit NameIndex(const std::vector<Person>& people) : person_at_(1, kNobody) {
    for (std::size_t p = 0; p < people.size(); ++p) {
      if (!people[p].name || people[p].name->empty()) continue;
      std::vector<char32_t> name;
      for (char32_t cp : code_points(*people[p].name)) append_folded(cp, name);
      if (name.empty() || std::find(name.begin(), name.end(), kAt) != name.end()) continue;
      std::uint32_t node = 0;
      for (char32_t cp : name) {
        auto [edge, added] = edges_.try_emplace(key(node, cp), static_cast<std::uint32_t>(person_at_.size()));
        if (added) person_at_.push_back(kNobody);
        node = edge->second;
      }
      // Two people of the same folded name: the first one named keeps it.
      if (person_at_[node] == kNobody) person_at_[node] = static_cast<std::uint32_t>(p);
    }
  }

  static constexpr std::uint32_t kNobody = UINT32_MAX;

  std::optional<std::uint32_t> next(std::uint32_t node, char32_t cp) const {
    auto edge = edges_.find(key(node, cp));
    if (edge == edges_.end()) return std::nullopt;
    return edge->second;
  }
  std::uint32_t person_at(std::uint32_t node) const { return person_at_[node]; }

 private:
  static std::uint64_t key(std::uint32_t node, char32_t cp) { return (std::uint64_t{node} << 21) | cp; }

  std::unordered_map<std::uint64_t, std::uint32_t> edges_;
  std::vector<std::uint32_t> person_at_;
};

bool is_word_character(char32_t cp) { return u_isalnum(static_cast<UChar32>(cp)) || cp == '_'; }

}  // namespace

std::vector<Mention> find_mentions(std::string_view text, const std::vector<Person>& people) {
  std::vector<Mention> mentions;
  // A longer text is refused when it is posted; its mentions would never be stored.
  if (text.size() > kMaxMessageTextBytes || text.find('@') == std::string_view::npos) return mentions;
  const NameIndex names(people);
  const FoldedText t = fold(text);
  const std::size_t characters = t.original.size();
  for (std::size_t at = 0; at < characters; ++at) {
    if (t.original[at] != kAt) continue;
    // No name holds an at sign, so this walk stops at the next one: each folded position is
    // walked over at most once for the whole text.
    std::uint32_t node = 0;
    std::uint32_t best_person = NameIndex::kNobody;
    std::size_t best_end = 0;  // the original character after the mention
    for (std::size_t k = t.start[at + 1]; k < t.folded.size(); ++k) {
      auto child = names.next(node, t.folded[k]);
      if (!child) break;
      node = *child;
      if (names.person_at(node) == NameIndex::kNobody) continue;
      // The name must end where an original character's folding ends ("@Straß" is no "Stras").
      if (k + 1 < t.folded.size() && t.origin[k + 1] == t.origin[k]) continue;
      std::size_t end = t.origin[k] + 1;
      if (end < characters && is_word_character(t.original[end])) continue;
      best_person = names.person_at(node);
      best_end = end;
    }
    if (best_person == NameIndex::kNobody) continue;
    const Person& person = people[best_person];
    mentions.push_back(Mention{person.id, at, best_end - at, person.agent.value_or(false)});
  }
  return mentions;
}

}  // namespace chat
