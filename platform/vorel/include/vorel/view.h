// The materialized view: plain records read out of the live document. They are snapshots; edits
// go through DocMut, never through these.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vorel/values.h"

namespace vorel {

// One paragraph-like unit of a flow. Kinds include "paragraph", "heading", "list_item", "quote",
// "code", "image" and "cell" (a table is the set of cells sharing the `table` attribute, placed
// by their `row` and `col` attributes). Heading and list levels are the `level` attribute.
struct Block {
  std::string id;
  std::string kind;
  std::string text;
  std::map<std::string, AttrValue> attrs;
  std::vector<MarkSpan> marks;  // sorted by start, then name
  bool operator==(const Block&) const = default;
};

// A named style; tombstoned styles are not part of the view.
struct Style {
  std::string id;
  std::string name;
  std::map<std::string, AttrValue> props;
  bool operator==(const Style&) const = default;
};

struct CommentReply {
  std::string id;
  std::string author;
  std::string date;
  std::string text;
  bool operator==(const CommentReply&) const = default;
};

// A comment thread. `text` is its body blocks' texts joined by "\n"; `anchor` is where its
// "comment" mark currently lies in the body (none once that text is gone or the mark removed).
struct Comment {
  std::string id;
  std::string author;
  std::string date;
  std::string text;
  std::optional<TextRange> anchor;
  bool resolved = false;
  std::vector<CommentReply> replies;  // in the order they were added
  bool operator==(const Comment&) const = default;
};

enum class ChangeKind { Insertion, Deletion };
std::string_view to_string(ChangeKind kind);  // "insertion" / "deletion"

// A pending tracked change over a body range (accepted and rejected ones are not in the view).
struct TrackedChange {
  std::string id;
  ChangeKind kind = ChangeKind::Insertion;
  std::string author;
  std::string date;
  std::string block;
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const TrackedChange&) const = default;
};

struct Note {
  std::string id;
  std::string marker;
  std::string text;
  bool operator==(const Note&) const = default;
};

struct Bookmark {
  std::string name;
  std::string block;
  std::size_t offset = 0;
  bool operator==(const Bookmark&) const = default;
};

// Everything a reader of the document needs, in document order.
struct Materialized {
  std::vector<Block> body;
  std::vector<Block> header;
  std::vector<Block> footer;
  std::vector<Style> styles;            // by id
  std::vector<Comment> comments;        // by id
  std::vector<TrackedChange> changes;   // by id
  std::vector<Note> notes;              // by id
  std::vector<Bookmark> bookmarks;      // by name
  std::map<std::string, std::string> meta;

  const std::vector<Block>& region(Region r) const;
};

}  // namespace vorel
