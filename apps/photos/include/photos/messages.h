// The photo editor's own texts ("en-US"), looked up through the suite's localisation manager, so
// that what the catalogue shows reads exactly as the application shows it.
//
// The localisation manager keeps resources per thread; the first lookup on a thread registers the
// resource there (setting that thread's locale to "en-US"), and every later lookup goes straight
// to the manager.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace photos {

inline constexpr std::string_view kMessagesLocale = "en-US";

// The resource in the message-file syntax: one `id = text` line per message, in file order.
std::string_view messages_resource();

// The text of message `id`; nothing when the resource has no such message.
std::optional<std::string> message(std::string_view id);

// The text of a message the catalogue itself names, which the resource always holds; should it
// ever be missing, its id stands in, so the gap shows instead of an empty label.
std::string catalogue_message(std::string_view id);

}  // namespace photos
