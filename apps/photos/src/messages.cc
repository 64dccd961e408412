/*
 * Holds the app's en-US messages as one embedded resource and answers lookups by id through the
 * vesk_ui localisation manager. Each thread registers the resource with its manager the first time
 * it asks for a message, so callers need no setup call. message returns nothing for an unknown id,
 * while catalogue_message falls back to the id itself.
 */
#include "photos/messages.h"

#include "vesk_ui/i18n.h"

namespace photos {
namespace {

// The application's "en-US" messages, in the order of its message file.
constexpr std::string_view kResource = R"(photos-open = Open
photos-library = Library
photos-timeline = Timeline
photos-open-timeline = Open timeline
photos-open-timeline-month = Open month in timeline
photos-open-timeline-day = Open day in timeline
photos-timeline-description = Browse the shared library in chronological order.
photos-timeline-month-description = Jump to this recorded capture month in the timeline.
photos-timeline-day-description = Jump to this recorded capture day in the timeline.
photos-photographs = photographs
photos-library-empty-title = Your library is empty
photos-library-empty-body = Import a photograph to start a shared library.
photos-open-title = Open a photograph
photos-filter-images = Images
photos-rotate-left = Rotate left
photos-rotate-right = Rotate right
photos-crop = Crop to view
photos-reset = Reset
photos-copy = Copy
photos-share = Share
photos-save = Save
photos-more = More
photos-edited = edited
photos-copied = Copied to the clipboard
photos-copy-failed = Could not reach the clipboard
photos-share-copied = Shareable photo reference copied to the clipboard
photos-share-failed = No portable photograph reference is available
photos-saved = Saved to
photos-save-failed = Could not save
photos-open-failed = That file is not an image this app can read
photos-crop-noop = Zoom in first — cropping to the whole photograph would change nothing
photos-empty-title = No photograph open
photos-empty-body = Open an image to view and adjust it.
photos-loading-title = Waiting for photograph
photos-loading-body = The shared image is arriving.
photos-error-title = Could not load photograph
photos-error-body = Open another image to continue.
photos-app = Photos
photos-tools = Photo tools
photos-image = Photograph
photos-image-help = Scroll to zoom and drag to pan the photograph.
photos-shared-details = Shared details
photos-no-shared-context = No capture time or place has been shared
photos-description = Description
photos-captured = Captured
photos-place = Place
photos-people = People
photos-tags = Tags
photos-folder = Folder
)";

// Whether this thread's localisation manager holds the resource yet.
thread_local bool registered_here = false;

void register_on_this_thread() {
  // The flag is set before registering, so each thread tries registration at most once, even when
  // add_resource refuses.
  if (registered_here) return;
  registered_here = true;
  // init is given the same locale the resource is then added under.
  vesk_ui::I18nManager::init(kMessagesLocale);
  // A refusal means another part of this thread already added messages with these ids; the
  // lookups then answer from those, which is all a second registration could achieve.
  (void)vesk_ui::I18nManager::add_resource(kMessagesLocale, kResource);
}

}  // namespace

// Returns the embedded text without registering it with any thread's manager.
std::string_view messages_resource() { return kResource; }

std::optional<std::string> message(std::string_view id) {
  // Registration happens here, so the first lookup on each thread also pays for adding the
  // resource.
  register_on_this_thread();
  return vesk_ui::I18nManager::try_lookup(id);
}

// An unknown id comes back as itself, e.g. catalogue_message("photos-unknown") yields
// "photos-unknown", so callers always get some text.
std::string catalogue_message(std::string_view id) { return message(id).value_or(std::string(id)); }

}  // namespace photos
