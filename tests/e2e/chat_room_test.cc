// A room holding a word-processor document and a chat document, in real processes: an instruction
// written in the word processor asks the agent to post in a chat channel; the agent posts through
// the chat application's route, the reference package reads the message from the chat document the
// room wrote, and the instruction paragraph is gone from the word-processor document.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "agent_room.h"
#include "automerge/document.h"
#include "process.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using vesk_e2e::AgentRoom;
using vesk_e2e::kRoomBin;
using vesk_e2e::kWorkspace;
using vesk_e2e::Process;
using vesk_e2e::TempDir;


// A chat document as the chat application seeds it: one workspace with the channels general and
// random, and two people.
void write_chat_document(const std::string& path) {
  // The actor is built from the chat package's name, so every change below is authored as that
  // actor.
  automerge::Document doc(automerge::ActorId::from_string("so.vesk.chat"));
  {
    auto tx = doc.transaction();
    auto root = automerge::ObjId::root();
    // Fetches the top-level map under map_key, or creates it in this transaction if the document
    // has none, then adds a fresh map keyed by id inside it and returns that new map's id.
    auto record = [&](const char* map_key, const std::string& id) {
      auto existing = doc.get(root, std::string(map_key));
      // The outer check is the lookup's success and the inner one whether a value exists; only
      // then is the value read as an object reference.
      automerge::ObjId map = existing && *existing ? std::get<automerge::ObjectRef>(**existing).id
                                                   : *tx.put_object(root, std::string(map_key), automerge::ObjType::map);
      return *tx.put_object(map, id, automerge::ObjType::map);
    };
    // Each ASSERT_TRUE returns from this helper on failure; the caller sees that failure and stops
    // too.
    ASSERT_TRUE(tx.put(root, std::string("seeded"), true));
    auto w = record("workspaces", "w1");
    ASSERT_TRUE(tx.put(w, std::string("name"), std::string("Team")));
    ASSERT_TRUE(tx.put(w, std::string("order"), std::int64_t{0}));
    // Post-increment numbers the channels in list order: general gets order 0 and random gets 1.
    std::int64_t order = 0;
    for (const char* name : {"general", "random"}) {
      auto c = record("channels", std::string("c_") + name);
      ASSERT_TRUE(tx.put(c, std::string("workspace"), std::string("w1")));
      ASSERT_TRUE(tx.put(c, std::string("name"), std::string(name)));
      ASSERT_TRUE(tx.put(c, std::string("kind"), std::string("text")));
      ASSERT_TRUE(tx.put(c, std::string("order"), order++));
    }
    auto ann = record("users", "u_ann");
    ASSERT_TRUE(tx.put(ann, std::string("name"), std::string("Ann")));
    auto claude = record("users", "u_claude");
    ASSERT_TRUE(tx.put(claude, std::string("name"), std::string("Claude")));
    ASSERT_TRUE(tx.put(claude, std::string("agent"), true));
    // The commit must come before save, or the saved bytes would lack these writes.
    tx.commit();
  }
  auto bytes = doc.save();
  // The output stream truncates the file, so a rerun into the same directory starts from this
  // seeded document alone.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(ChatRoom, AnInstructionInTheWordProcessorPostsToTheNamedChannel) {
  AgentRoom room("# Launch brief\n\nThe launch moves to March.\n");
  write_chat_document(room.file("chat.automerge"));

  // A hold takes package=input,output: the room loads the chat document from the first path and
  // writes it to the second. The run is allowed 60 seconds.
  const auto run = room.run({"--hold", "so.vesk.chat=" + room.file("chat.automerge") + "," + room.file("chat-out.automerge"),
                             "--instruct", "Claude: post \"hello team\" in general"},
                            {}, 60s);
  const std::string& log = run.log;
  ASSERT_EQ(run.status, 0) << log;
  // Both log lines must appear: the chat document joining the room and the agent performing an
  // operation it discovered.
  EXPECT_NE(log.find("a second application's document joined the room"), std::string::npos) << log;
  EXPECT_NE(log.find("performed a discovered operation"), std::string::npos) << log;

  // The written chat document is read by the reference package rather than this code, so what is
  // checked is what that reader decodes.
  auto chat = room.read_with_reference("read-chat-document.mjs", room.file("chat-out.automerge"));
  ASSERT_TRUE(chat["messages"].contains("c_general")) << chat.dump();
  const auto& posted = chat["messages"]["c_general"];
  ASSERT_EQ(posted.size(), 1u) << chat.dump();
  EXPECT_EQ(posted[0]["text"], "hello team");
  EXPECT_EQ(posted[0]["edited"], false);
  EXPECT_TRUE(posted[0]["id"].get<std::string>().starts_with("m_")) << posted.dump();
  EXPECT_GT(posted[0]["ts"].get<std::int64_t>(), 1700000000);
  // Only the named channel receives the message; random keeps no messages at all.
  EXPECT_FALSE(chat["messages"].contains("c_random")) << chat.dump();
  EXPECT_EQ(chat["channels"]["c_general"]["name"], "general");

  auto document = room.written_document();
  std::vector<std::string> body;
  for (const auto& block : document["body"]) body.push_back(block["text"].get<std::string>());
  // Just the heading and the first paragraph remain, which shows the instruction paragraph was
  // removed after it was carried out.
  EXPECT_EQ(body, (std::vector<std::string>{"Launch brief", "The launch moves to March."})) << document.dump();
}

TEST(ChatRoom, BrokenHoldOptionsAreUsageErrors) {
  TempDir dir;
  write_chat_document(dir.file("chat.automerge"));
  // The cases, in order: no '=', no package, one path, empty input, empty output, one path used
  // for both, a package name with a space, and the same package held twice.
  const std::vector<std::vector<std::string>> cases = {
      {"--hold", "so.vesk.chat"},
      {"--hold", "=a,b"},
      {"--hold", "so.vesk.chat=onlyone"},
      {"--hold", "so.vesk.chat=,out"},
      {"--hold", "so.vesk.chat=in,"},
      {"--hold", "so.vesk.chat=same,same"},
      {"--hold", "so vesk=in,out"},
      {"--hold", "so.vesk.chat=" + dir.file("chat.automerge") + ",a", "--hold", "so.vesk.chat=" + dir.file("chat.automerge") + ",b"},
  };
  for (const auto& extra : cases) {
    std::vector<std::string> argv = {kRoomBin, "--listen", dir.file("room.sock"), "--room", kWorkspace};
    argv.insert(argv.end(), extra.begin(), extra.end());
    Process room(dir, "vesk-room", argv);
    // Each invalid option must end the room with status 2 and an error that names --hold;
    // extra.back() marks the failing case.
    EXPECT_EQ(room.wait(10s), 2) << extra.back() << room.err();
    EXPECT_NE(room.err().find("--hold"), std::string::npos) << room.err();
  }
  // Without a room there is no route to hold the document for.
  Process roomless(dir, "vesk-room",
                   {kRoomBin, "--listen", dir.file("room.sock"), "--hold", "so.vesk.chat=" + dir.file("chat.automerge") + ",out"});
  // The hold is valid here, yet without --room it is still a usage error with status 2.
  EXPECT_EQ(roomless.wait(10s), 2) << roomless.err();
}

}  // namespace
