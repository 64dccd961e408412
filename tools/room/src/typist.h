// Typist: the person at the held document's application writing instructions into it (--instruct).
//
// Each text becomes a paragraph appended at the end of the body, in order, each as its own change.
// Typed character by character (--type-ms), a text is an empty paragraph first, then one change per
// character, the given time apart, so a reader sees the text grow as a person types it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "held_document.h"
#include "vesk/error.h"

namespace vesk_room {

class Typist {
 public:
  using Clock = std::chrono::steady_clock;

  // `per_character`: none writes each text in one change.
  Typist(std::vector<std::string> texts, std::optional<std::chrono::milliseconds> per_character)
      : texts_(std::move(texts)), per_character_(per_character) {}

  // Whether `text` can be written into a document (it is UTF-8); the error says why not.
  static vesk::Result<void> check(const std::string& text);

  bool done() const { return next_text_ >= texts_.size(); }
  // One more text to write after the others (an instruction given while the room runs); `text` has
  // passed check().
  void add(std::string text) { texts_.push_back(std::move(text)); }
  // When the next change is due; the first one is due at once.
  Clock::time_point next_due() const { return next_due_; }

  // Makes every change due at `now` in `document`, returning each in order, for the room. A text the
  // document refuses (its paragraph deleted while being typed, say) is given up with a warning and
  // the next one goes on.
  std::vector<std::vector<std::uint8_t>> type_due(HeldDocument& document, Clock::time_point now);

 private:
  // One change: a new paragraph (with the whole text when not typing) or the next character.
  vesk::Result<std::vector<std::uint8_t>> next_change(HeldDocument& document);

  std::vector<std::string> texts_;
  std::optional<std::chrono::milliseconds> per_character_;
  std::size_t next_text_ = 0;
  std::optional<std::string> paragraph_;  // the block being typed into
  std::size_t typed_ = 0;                 // bytes of the current text typed so far
  Clock::time_point next_due_{};
};

}  // namespace vesk_room
