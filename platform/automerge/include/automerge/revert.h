// What a selective revert did: the effects of a set of changes it took back, and the objects it
// left in place because others have written inside them since.
//
// A revert (Transaction::revert) reverses only those effects of the changes that are still visible
// in the current state, and leaves every other writer's work as it is:
// - list and text elements they inserted that are still there are deleted; elements they deleted
//   are inserted again, with the same values, right after the nearest element before them that is
//   still present (or at the start), in their original order;
// - a map key or list element they set goes back to the value(s) their operation overwrote, only
//   while their value is still the current one (when someone has set it since, that stays); a key
//   they created is deleted; a value they deleted comes back unless someone has set the key since.
//   A value that another writer overwrote as well does not come back, and values others wrote
//   concurrently stay beside what does;
// - where one of their marks is the one that shows, the mark goes back to what showed before
//   (another writer's mark with its value and expand behaviour, or none): marks they added are
//   removed from the same characters, marks they removed come back;
// - counters they incremented get the negated increment;
// - objects they created (maps, lists, text) are deleted, unless another change has since written
//   inside one of them: then that object, and the ones of theirs it sits in, are kept as they are,
//   and reported.
// Values that come back are written anew, so an object that comes back is a new object holding a
// copy of what the old one holds (every value that shows, and a text's marks but theirs, with
// their expand behaviour). A new value would win a conflict with a concurrent one whichever won
// before, so when a concurrent value that stays had won over what comes back, it is written again
// after it, and the same value shows as before (an object or a counter that stays is left as it
// is: then what comes back shows). A revert is a change like any other: reverting it restores the
// first set's effects by the same rules (redo).
#pragma once

#include <cstddef>
#include <vector>

#include "automerge/types.h"

namespace automerge {

// What one kind of reversal did to one object.
enum class RevertKind {
  element_removed,   // an element they inserted was deleted
  element_restored,  // an element they deleted was inserted again
  key_removed,       // a map key they created, or a list element's value they set, was deleted
  value_restored,    // a value they overwrote was set again
  mark_restored,     // a run of characters had a mark name of theirs put back as it was
  counter_restored,  // an increment of theirs was taken back
  object_removed,    // an object they created went away with its element or key
};

struct RevertedEdit {
  ObjId object;  // where it was done; for object_removed, the object that went away
  RevertKind kind = RevertKind::element_removed;
  std::size_t count = 0;
  bool operator==(const RevertedEdit&) const = default;
};

// An object the changes created that someone else has written inside since: left as it is, with
// all of the changes' own edits inside it.
struct KeptObject {
  ObjId object;
  ObjType type = ObjType::map;
  ObjId parent;  // the object holding it
  bool operator==(const KeptObject&) const = default;
};

struct RevertReport {
  std::vector<RevertedEdit> reverted;  // one entry per object and kind, in the order first done
  std::vector<KeptObject> kept;
  // Nothing was written: none of the changes' effects shows any more.
  bool empty() const { return reverted.empty(); }
};

}  // namespace automerge
