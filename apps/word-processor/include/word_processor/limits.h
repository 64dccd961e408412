// The word processor's safe limits: the checks every action passes before it touches a document,
// kept apart from the document so they can be reused by builders and tested as plain functions.
#pragma once

#include <cstddef>
#include <string_view>

#include "word_processor/action.h"

namespace word_processor::limits {

inline constexpr std::size_t kMaxTextChars = 1'000'000;
inline constexpr std::size_t kMaxIdentifierBytes = 128;
inline constexpr std::size_t kMaxAuthorChars = 256;
inline constexpr std::size_t kMaxDateChars = 128;
inline constexpr std::size_t kMaxStyleNameChars = 256;
inline constexpr std::size_t kMaxSpans = 10'000;
inline constexpr std::size_t kMaxTocEntries = 10'000;
inline constexpr std::size_t kMaxPastedBlocks = 10'000;
inline constexpr std::uint64_t kMaxTableSide = 100;
inline constexpr std::size_t kMaxImageBytes = 64 * 1024 * 1024;
inline constexpr std::size_t kMaxLinkChars = 2048;

// The longest JSON text of one action, by variant, from the limits above. A text field of the
// longest text, every character written as an escaped surrogate pair (two six-byte escapes), is
// 12 MB: 16 MiB holds it with room for the other fields. An image travels as an array of numbers,
// at most four bytes ("255,") for each of its bytes, so the longest image needs four times its
// limit, with one more MiB for the other fields and white space.
inline constexpr std::size_t kMaxActionJsonBytes = std::size_t{16} << 20;
inline constexpr std::size_t kMaxImageActionJsonBytes = 4 * kMaxImageBytes + (std::size_t{1} << 20);
std::size_t max_action_json_bytes(std::string_view variant);

// Unicode code points in UTF-8 text (the unit of every "characters" limit and text position).
std::size_t char_count(std::string_view utf8);

// 1 to 128 bytes, each an ASCII letter, digit, "-" or "_".
bool is_identifier(std::string_view text);

bool within_text_limit(std::string_view text);

// Not blank after trimming Unicode white space, at most 256 characters.
bool is_valid_author(std::string_view author);
bool is_valid_date(std::string_view date);

// "#bookmark", an https URL with a host and no user name or password, or a mailto address with
// something on both sides of its first "@"; never empty, never padded with Unicode white space,
// at most 2048 characters. An https URL is read as a standard URL parser reads it.
bool is_hyperlink_target(std::string_view target);

// Where an attribute is being written: on blocks (SetBlockAttr) or on a named style
// (SetStyleProperty). Keys not known for that place are refused.
enum class AttrPlace { Block, Style };
bool attr_accepted(AttrPlace place, std::string_view key, const AttrValue& value);

bool is_valid_margin(double value);

// The text a page margin is stored as: the shortest decimal that reads back as the same number,
// without a fractional part when it is whole (72.0 -> "72", 72.5 -> "72.5").
std::string margin_text(double value);

}  // namespace word_processor::limits
