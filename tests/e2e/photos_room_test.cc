// A room holding a word-processor document and a photos document, in real processes: an
// instruction written in the word processor names a photograph to mark a favorite, and the agent
// applies it to its photos replica and sends the change to the photo editor's route, where the
// reference package reads it from the photos document the room wrote. The photo editor's own
// operations (its views) are the application's to carry out: the agent forwards them to the broker
// when the room's catalogue offers them, and answers the person when it does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "agent_room.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using vesk_e2e::kDocBin;
using vesk_e2e::AgentRoom;
using vesk_e2e::write_file;

constexpr const char* kMarkdown = "# Holiday\n\nPick the photographs for the album.\n";
const std::vector<std::string> kBody = {"Holiday", "Pick the photographs for the album."};

const std::string kBeach = "photos.photo:path:Pictures/beach.jpg";
const std::string kForest = "photos.photo:path:Pictures/forest.jpg";

// Two photographs, the forest already a favorite; written as the photo editor, by vesk-doc.
constexpr const char* kLibrary = R"({"photos": [
  {"id": "photos.photo:path:Pictures/beach.jpg", "favorite": false,
   "image": {"path": "Pictures/beach.jpg", "name": "beach.jpg", "width": 40, "height": 30, "content": null}},
  {"id": "photos.photo:path:Pictures/forest.jpg", "favorite": true,
   "image": {"path": "Pictures/forest.jpg", "name": "forest.jpg", "width": 30, "height": 40, "content": null}}]})";

// The photo editor's views as it publishes them through the broker on route 7.
constexpr const char* kPresentation =
    R"("contract": {"permission": "Read", "risk": "None", "confirmation": "None", "retry": "Idempotent",
    "reversible": true, "execution": "Immediate", "result": "None"})";
const std::string kViewAlbums = std::string(R"({"resource_id": "photos.albums", "action_id": "open",
    "resource_kind": "photos.albums", "resource_label": "Albums", "action_label": "View albums",
    "note": "Browse and manage the shared library's durable albums", )") +
                                kPresentation + "}";
const std::string kViewFavorites = std::string(R"({"resource_id": "photos.favorites", "action_id": "open",
    "resource_kind": "photos.favorites", "resource_label": "Favorites", "action_label": "View favorites",
    "note": "Show photographs marked as favorites in the shared library", )") +
                                   kPresentation + "}";

std::string provider(const std::vector<std::string>& actions) {
  std::string joined;
  for (const auto& action : actions) joined += (joined.empty() ? "" : ", ") + action;
  return R"([{"application": "so.vesk.photos", "route": 7, "live": true, "actions": [)" + joined + "]}]";
}

std::string answering_favorites(const std::string& answer) {
  return R"([{"operation": "photos.favorites#open", "answer": )" + answer + "}]";
}

struct Scenario {
  const char* name;
  std::string instruction;
  // The broker catalogue the room sends (a photo editor on route 7) and how it answers requests.
  std::string catalogue;
  std::optional<std::string> answers;
  // The instruction paragraph's text at the end; nothing when it is gone.
  std::optional<std::string> reply;
  // The favorite markers of the beach and the forest photographs at the end.
  std::vector<bool> favorites;
  // Whether the agent changed the photos document (through the photo editor's route).
  bool photos_changed;
  // Whether the room, as the broker, answered an action request.
  bool brokered;
  // A line the agent logs.
  std::string logged;
};

// The photos document the room ended with, as the reference package reads it: the copy the room
// wrote when anything reached the photos route, else the one it was given.
Json photos_at_end(const AgentRoom& room) {
  const std::string written = room.file("photos-out.automerge");
  const bool reached = std::filesystem::exists(written);
  return room.read_with_reference("read-photos-document.mjs", reached ? written : room.file("photos.automerge"));
}

TEST(PhotosRoom, PhotosActionsAndPhotoEditorOperationsFromTheWordProcessor) {
  const std::vector<Scenario> scenarios = {
      {"a photograph named in the instruction is marked a favorite on the photos replica",
       "Claude: favorite beach.jpg",
       provider({kViewAlbums}),
       std::nullopt,
       std::nullopt,
       {true, true},
       true,
       false,
       "performed a discovered operation id=\"" + kBeach + "#favorite\""},
      {"a favorite named in the instruction is removed, the other photograph left alone",
       "Claude: remove favorite forest.jpg",
       provider({kViewAlbums}),
       std::nullopt,
       std::nullopt,
       {false, false},
       true,
       false,
       "performed a discovered operation id=\"" + kForest + "#favorite\""},
      {"a view the room's catalogue offers is forwarded to the broker and completed",
       "Claude: view favorites",
       provider({kViewAlbums, kViewFavorites}),
       answering_favorites(R"({"complete": {"output": "showing 1 favorite"}})"),
       std::nullopt,
       {false, true},
       false,
       true,
       "broker action completed id=\"broker:7:photos.favorites#open\" invocation_id=1 "
       "output=Some(\"showing 1 favorite\")"},
      {"a view the broker refuses is answered with its reason",
       "Claude: view favorites",
       provider({kViewFavorites}),
       answering_favorites(R"({"refuse": {"message": "Photos is showing a dialog"}})"),
       "Claude: I couldn't do that - Photos is showing a dialog",
       {false, true},
       false,
       true,
       "answered as the broker request=\"ActionRequest\" request_id=1 refused=\"Photos is showing a dialog\""},
      {"a view that fails in the photo editor is answered with the failure",
       "Claude: view favorites",
       provider({kViewFavorites}),
       answering_favorites(R"({"fail": {"code": "vesk.busy", "message": "The library is being imported"}})"),
       "Claude: I couldn't do that - The library is being imported",
       {false, true},
       false,
       true,
       "answered as the broker request=\"ActionRequest\" request_id=1 invocation=1 state=\"failed\""},
      {"a view the room's catalogue does not offer is answered, the photos document untouched",
       "Claude: view favorites",
       provider({kViewAlbums}),
       std::nullopt,
       "Claude: I couldn't do that - photos.operation values are carried out by their application and cannot be "
       "applied to the document",
       {false, true},
       false,
       false,
       "refused: photos.operation values are carried out by their application"},
  };

  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.name);
    AgentRoom room(kMarkdown);
    write_file(room.file("library.json"), kLibrary);
    vesk_e2e::Process seed(room.dir(), "vesk-doc-photos",
                           {kDocBin, "new", "--photos", room.file("library.json"), "-o",
                            room.file("photos.automerge"), "--actor", "so.vesk.photos"});
    ASSERT_EQ(seed.wait(30s), 0) << seed.err();
    write_file(room.file("catalogue.json"), s.catalogue);

    std::vector<std::string> options = {
        "--hold",      "so.vesk.photos=" + room.file("photos.automerge") + "," + room.file("photos-out.automerge"),
        "--catalogue", room.file("catalogue.json"),
        "--instruct",  s.instruction};
    if (s.answers) {
      write_file(room.file("answers.json"), *s.answers);
      options.insert(options.end(), {"--answers", room.file("answers.json")});
    }
    // No provider configuration: what the photos catalogue offers must not depend on who runs it.
    const auto run = room.run(options, {}, 60s, {{"VESK_PROVIDERS_FILE", "providers-file-that-is-not-there.json"}});
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_NE(run.log.find("a second application's document joined the room"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find(s.logged), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("answered as the broker") != std::string::npos, s.brokered) << run.log;

    std::vector<std::string> expected_body = kBody;
    if (s.reply) expected_body.push_back(*s.reply);
    std::vector<std::string> body;
    const Json document = room.written_document();
    for (const auto& block : document["body"]) body.push_back(block["text"].get<std::string>());
    EXPECT_EQ(body, expected_body) << document.dump(1);

    const Json photos = photos_at_end(room);
    ASSERT_EQ(photos["photos"].size(), 2u) << photos.dump(1);
    EXPECT_EQ(photos["photos"][0]["id"], kBeach);
    EXPECT_EQ(photos["photos"][1]["id"], kForest);
    EXPECT_EQ(
        (std::vector<bool>{photos["photos"][0]["favorite"].get<bool>(), photos["photos"][1]["favorite"].get<bool>()}),
        s.favorites)
        << photos.dump(1);
    // The change is the agent's photos replica's own, merged by the photo editor's route.
    const auto& actors = photos["actors"];
    const bool by_agent = std::find(actors.begin(), actors.end(), "Claude#photos") != actors.end();
    EXPECT_EQ(by_agent, s.photos_changed) << actors.dump();
    EXPECT_EQ(std::filesystem::exists(room.file("photos-out.automerge")), s.photos_changed);
  }
}

}  // namespace
