// Op: one operation as the op set's arena holds it, and the ids it is named by. Documents hold an
// operation per character typed, so its layout is what a loaded document's size is made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "op_row.h"
#include "value_table.h"

namespace automerge::detail {

// counter@actor with the actor as an index into the document's actor table.
// Packed to 12 bytes (4-byte aligned): an operation holds one, a predecessor list one per entry.
struct __attribute__((packed, aligned(4))) OpId {
  std::uint64_t counter = 0;
  std::uint32_t actor = 0;
  bool operator==(const OpId& other) const { return counter == other.counter && actor == other.actor; }
};
static_assert(sizeof(OpId) == 12);

struct OpIdHash {
  std::size_t operator()(const OpId& id) const noexcept {
    return std::hash<std::uint64_t>()(id.counter * 0x9e3779b97f4a7c15ULL ^ id.actor);
  }
};

// An operation names its object and its element by arena index, in 28 bits (see Op). These stand
// for the root object, the head of a sequence (before its first element), and an id that names no
// operation here (an operation naming one is refused when it is validated).
constexpr std::uint32_t kRootObj = 0x0fffffff;
constexpr std::uint32_t kHead = 0x0fffffff;
constexpr std::uint32_t kUnresolved = 0x0ffffffe;
// The root object's id.
constexpr OpId kRootId{0, 0};

// The most operations one op set holds: arena indexes, and the indexes of interned strings (an
// operation adds at most two: its key or mark name, and its value), stay below the sentinels above.
// The reference package cannot hold a document anywhere near this size (it runs in a 32-bit
// address space and takes well over a hundred bytes an operation), so the cap refuses nothing it
// loads.
constexpr std::uint32_t kMaxOps = 1u << 27;
// The most actors one op set names: an operation holds its actor's index in 26 bits. Every actor
// a document names has made a change, so this too is far past what the reference can hold.
constexpr std::uint32_t kMaxActors = 1u << 26;

// The block number of an operation that placed no element (or not yet).
constexpr std::uint32_t kUnplaced = 0xffffffff;

// Documents hold an operation per character typed: the operation takes 24 bytes, six words. Its
// id is a 32-bit counter (larger ones are refused when read) and a 26-bit actor index; its object
// and element are the 28-bit arena indexes of the operations that made them (ids are read from
// there when a change or document is written); the map key or element share one field; the
// action and flags fill the bits those leave; and what its value does not fit in a word (a mark's
// name among it) is in the value table. Predecessors sit in the op set's pool, found through its
// PredIndex (most operations, a text's characters, have none); successors are not kept: an
// operation knows only whether one overwrote it, and the list is worked out from the predecessors
// when a document is saved.
struct Op {
  std::uint32_t counter = 0;
  std::uint32_t actor : 26 = 0;
  std::uint32_t value_kind : 6 = 0;
  std::uint32_t obj : 28 = kRootObj;  // the make operation of its object
  Action action : 3 = Action::set;
  bool insert : 1 = false;
  // The interned map key of a map operation; of a sequence operation the element it sets, or
  // (insert) goes after: the arena index of the element's insert operation, kHead for the head.
  std::uint32_t where : 28 = kHead;
  bool expand : 1 = false;
  bool overwritten : 1 = false;    // has a successor other than an increment
  bool has_successor : 1 = false;  // any successor, increments too (a save looks only these up)
  bool on_key : 1 = false;         // a map operation: `where` is its key; else its element
  std::uint32_t value_payload = 0;
  // Of an insert operation, the number of the block of its sequence that holds its element
  // (kUnplaced until it is placed). Kept here rather than in an array beside the arena: finding
  // an element reads its insert operation anyway.
  std::uint32_t block = kUnplaced;

  OpId id() const { return OpId{counter, actor}; }
  // The counter is one a reader has checked to fit 32 bits, the actor one below kMaxActors.
  void set_id(OpId id) {
    counter = static_cast<std::uint32_t>(id.counter);
    actor = id.actor;
  }
  OpValue value() const {
    OpValue v;
    v.kind = static_cast<std::uint8_t>(value_kind);
    v.set_payload(value_payload);
    return v;
  }
  void set_value(OpValue v) {
    value_kind = v.kind;
    value_payload = v.payload();
  }

  // The map key, kNoString for a sequence operation.
  std::uint32_t key() const { return on_key ? where : kNoString; }
  // The element, kHead for a map operation.
  std::uint32_t elem() const { return on_key ? kHead : where; }
  void set_key(std::uint32_t key) {
    on_key = true;
    where = key;
  }
  void set_elem(std::uint32_t elem) {
    on_key = false;
    where = elem;
  }
};
static_assert(sizeof(Op) == 24);

}  // namespace automerge::detail
