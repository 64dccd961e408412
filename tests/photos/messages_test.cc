// The photo editor's "en-US" messages: every one found by its id through the localisation
// manager, registered on each thread that asks, and a missing id reported as missing.
#include <gtest/gtest.h>

#include <thread>

#include "photos/messages.h"
#include "vesk_ui/i18n.h"

namespace photos {
namespace {

// One catalogue entry as the test expects it: the id to look up and the exact en-US text it must
// return.
struct Message {
  const char* id;
  const char* text;
};

// The application's messages in file order.
constexpr Message kMessages[] = {
    {"photos-open", "Open"},
    {"photos-library", "Library"},
    {"photos-timeline", "Timeline"},
    {"photos-open-timeline", "Open timeline"},
    {"photos-open-timeline-month", "Open month in timeline"},
    {"photos-open-timeline-day", "Open day in timeline"},
    {"photos-timeline-description", "Browse the shared library in chronological order."},
    {"photos-timeline-month-description", "Jump to this recorded capture month in the timeline."},
    {"photos-timeline-day-description", "Jump to this recorded capture day in the timeline."},
    {"photos-photographs", "photographs"},
    {"photos-library-empty-title", "Your library is empty"},
    {"photos-library-empty-body", "Import a photograph to start a shared library."},
    {"photos-open-title", "Open a photograph"},
    {"photos-filter-images", "Images"},
    {"photos-rotate-left", "Rotate left"},
    {"photos-rotate-right", "Rotate right"},
    {"photos-crop", "Crop to view"},
    {"photos-reset", "Reset"},
    {"photos-copy", "Copy"},
    {"photos-share", "Share"},
    {"photos-save", "Save"},
    {"photos-more", "More"},
    {"photos-edited", "edited"},
    {"photos-copied", "Copied to the clipboard"},
    {"photos-copy-failed", "Could not reach the clipboard"},
    {"photos-share-copied", "Shareable photo reference copied to the clipboard"},
    {"photos-share-failed", "No portable photograph reference is available"},
    {"photos-saved", "Saved to"},
    {"photos-save-failed", "Could not save"},
    {"photos-open-failed", "That file is not an image this app can read"},
    {"photos-crop-noop", "Zoom in first \u2014 cropping to the whole photograph would change nothing"},
    {"photos-empty-title", "No photograph open"},
    {"photos-empty-body", "Open an image to view and adjust it."},
    {"photos-loading-title", "Waiting for photograph"},
    {"photos-loading-body", "The shared image is arriving."},
    {"photos-error-title", "Could not load photograph"},
    {"photos-error-body", "Open another image to continue."},
    {"photos-app", "Photos"},
    {"photos-tools", "Photo tools"},
    {"photos-image", "Photograph"},
    {"photos-image-help", "Scroll to zoom and drag to pan the photograph."},
    {"photos-shared-details", "Shared details"},
    {"photos-no-shared-context", "No capture time or place has been shared"},
    {"photos-description", "Description"},
    {"photos-captured", "Captured"},
    {"photos-place", "Place"},
    {"photos-people", "People"},
    {"photos-tags", "Tags"},
    {"photos-folder", "Folder"},
};

// Each id is looked up through message() and compared with an optional holding the table's text,
// so a missing id fails as nullopt, not as an empty string.
TEST(PhotosMessagesTest, EveryMessageIsFoundByItsId) {
  for (const auto& m : kMessages) {
    EXPECT_EQ(message(m.id), std::optional<std::string>(m.text)) << m.id;
  }
}

// The expected resource is rebuilt as one "id = text" line per message, each ending in a newline,
// in table order; any reordering, spacing change or extra message breaks the comparison.
TEST(PhotosMessagesTest, TheResourceIsTheMessagesLineByLineInFileOrder) {
  std::string expected;
  for (const auto& m : kMessages) expected += std::string(m.id) + " = " + m.text + "\n";
  EXPECT_EQ(messages_resource(), expected);
  EXPECT_EQ(messages_resource().size(), 2040u);
}

// Both an unknown id and the empty id come back from message() as nullopt, with no fallback text
// put in their place.
TEST(PhotosMessagesTest, AMissingIdIsReportedAsMissing) {
  EXPECT_EQ(message("photos-no-such-message"), std::nullopt);
  EXPECT_EQ(message(""), std::nullopt);
  // The catalogue's own lookups show the id rather than nothing.
  EXPECT_EQ(catalogue_message("photos-no-such-message"), "photos-no-such-message");
  // A known id through catalogue_message() gives its text, so the id is shown only when the lookup
  // misses.
  EXPECT_EQ(catalogue_message("photos-timeline"), "Timeline");
}

// message() is called on the main thread first, so the resource is registered there before the
// second thread starts.
TEST(PhotosMessagesTest, ASecondThreadRegistersTheResourceForItself) {
  EXPECT_EQ(message("photos-photographs"), "photographs");
  std::optional<std::string> before;
  std::optional<std::string> found;
  std::optional<std::string> again;
  std::string locale;
  std::thread other([&] {
    // try_lookup runs before any message() call on the new thread, so nullopt here shows that the
    // main thread's registration does not carry over.
    before = vesk_ui::I18nManager::try_lookup("photos-photographs");
    found = message("photos-photographs");
    // This repeat call covers the path where this thread has already registered the resource.
    again = message("photos-photographs");
    // The locale is read after message() has run on this thread.
    locale = vesk_ui::I18nManager::locale();
  });
  // join() orders the thread's writes to the captured values before the checks below read them.
  other.join();
  EXPECT_EQ(before, std::nullopt) << "a fresh thread starts without the resource";
  EXPECT_EQ(found, "photographs");
  EXPECT_EQ(again, "photographs") << "a later lookup on that thread does not register twice and fail";
  EXPECT_EQ(locale, "en-US");
}

}  // namespace
}  // namespace photos
