// I18nManager: the texts an application shows, looked up by message id in the current locale.
//
// Resources are written one message per line, `id = text`; blank lines and lines starting with
// "#" are skipped. A text may name arguments as `{ $name }`, filled in at lookup. Each thread keeps
// its own locale and resources: the applications register them from whichever thread first needs
// a text, and nothing is shared, so no lookup ever waits for another thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/error.h"

namespace vesk_ui {

class I18nManager {
 public:
  using Args = std::map<std::string, std::string, std::less<>>;

  // The locale every lookup is answered for on this thread. Without a call, "en-US".
  static void init(std::string_view locale);
  static std::string locale();

  // Adds the messages of one resource for `locale`. All or nothing: a malformed line, an id given
  // twice (in this resource or one added before for the same locale), or a resource over 1 MiB adds
  // nothing and says which line is at fault.
  static vesk::Result<void> add_resource(std::string_view locale, std::string_view text);

  // The message `id` with its arguments filled in, looked up in the current locale, then in its
  // language alone ("de" for "de-CH"), then in "en-US". Arguments the text names but `args` lacks
  // stay visible as `{$name}`. An id known nowhere yields the id itself, so a missing text shows up
  // as its id instead of as nothing.
  static std::string lookup(std::string_view id, const Args& args = {});
  // The same, but nothing for an unknown id.
  static std::optional<std::string> try_lookup(std::string_view id, const Args& args = {});

  // Forgets this thread's locale and resources.
  static void reset();
};

}  // namespace vesk_ui
