#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "automerge/document.h"
#include "commands.h"
#include "doc_json.h"
#include "process.h"
#include "run_doc_tool.h"

namespace {

using namespace std::chrono_literals;
using automerge::Document;
using automerge::ObjId;
using automerge::ObjType;

using vesk_doc_test::Run;
using vesk_doc_test::run_tool;

void write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// A document whose root holds `depth` maps, each under the key "k" of the one before; the
// innermost holds "leaf": 1.
Document nested_maps(std::size_t depth) {
  Document doc(automerge::ActorId::from_string("0a0b"));
  auto tx = doc.transaction();
  ObjId at = ObjId::root();
  for (std::size_t i = 0; i < depth; ++i) at = tx.put_object(at, "k", ObjType::map).value();
  EXPECT_TRUE(tx.put(at, "leaf", std::int64_t{1}));
  tx.commit();
  return doc;
}

TEST(DocTool, UsageErrorsExitTwoAndOtherFailuresOne) {
  vesk_e2e::TempDir dir;
  auto doc = nested_maps(1);
  write(dir.file("a.automerge"), doc.save());
  const std::string a = dir.file("a.automerge");
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{}, 2},                                            // no subcommand
      {{"frobnicate"}, 2},                                // unknown subcommand
      {{"dump"}, 2},                                      // a required FILE missing
      {{"dump", a, "extra"}, 2},                          // an argument too many
      {{"info", "--nope", a}, 2},                         // unknown flag
      {{"merge", a, "-o", dir.file("m.automerge")}, 2},   // merge needs two inputs
      {{"save", a}, 2},                                   // -o missing
      {{"new", "-o"}, 2},                                 // -o without its value
      {{"--help"}, 0},                                    // help is not an error
      {{"dump", dir.file("absent")}, 1},                  // a bad file is not a usage error
      {{"dump", a}, 0},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& arg : c.args) line += " " + arg;
    auto r = run_tool(dir, c.args);
    EXPECT_EQ(r.status, c.status) << "vesk-doc" << line << "\n" << r.err;
    if (c.status != 0) {
      EXPECT_FALSE(r.err.empty()) << "vesk-doc" << line << " says nothing";
    }
    // A failure that is not about the command line is reported as the other tools report theirs.
    if (c.status == 1) { EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << "vesk-doc" << line << "\n" << r.err; }
  }
}

TEST(DocTool, HelpNamesEveryKindOfDocumentAndTheExitStatuses) {
  vesk_e2e::TempDir dir;
  auto r = run_tool(dir, {"--help"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* words : {"photos", "chat", "Exit status"}) {
    EXPECT_NE(r.out.find(words), std::string::npos) << words << " is missing from:\n" << r.out;
  }
}

TEST(DocTool, DumpWritesTheSameTextAsIndentedJson) {
  Document doc(automerge::ActorId::from_string("0a0b"));
  {
    auto tx = doc.transaction();
    auto items = tx.put_object(ObjId::root(), "items", ObjType::list).value();
    auto first = tx.insert_object(items, 0, ObjType::map).value();
    auto title = tx.put_object(first, "title", ObjType::text).value();
    ASSERT_TRUE(tx.splice_text(title, 0, 0, "x\"y\n😀"));
    ASSERT_TRUE(tx.insert(items, 1, 3.5));
    ASSERT_TRUE(tx.insert(items, 2, automerge::Null{}));
    tx.put_object(first, "empty map", ObjType::map).value();
    tx.put_object(first, "empty list", ObjType::list).value();
    ASSERT_TRUE(tx.put(ObjId::root(), "blob", automerge::Bytes{1, 2, 255}));
    ASSERT_TRUE(tx.put(ObjId::root(), "n", std::int64_t{-4}));
    tx.commit();
  }
  const nlohmann::ordered_json expected = {
      {"blob", {1, 2, 255}},
      {"items", {{{"empty list", nlohmann::ordered_json::array()}, {"empty map", nlohmann::ordered_json::object()},
                  {"title", "x\"y\n😀"}},
                 3.5,
                 nullptr}},
      {"n", -4},
  };
  EXPECT_EQ(vesk::doc::state_text(doc, ObjId::root()), expected.dump(2));
}

// A recursive writer overflows the stack long before 20,000 levels.
TEST(DocTool, DumpOfTwentyThousandNestedMaps) {
  constexpr std::size_t kDepth = 20'000;
  vesk_e2e::TempDir dir;
  auto doc = nested_maps(kDepth);
  write(dir.file("deep.automerge"), doc.save());

  auto r = run_tool(dir, {"dump", dir.file("deep.automerge")});
  ASSERT_EQ(r.status, 0) << r.err;
  // Indentation stops deepening, so the text grows with the depth, not its square.
  // Each level is an opening and a closing line.
  EXPECT_LT(r.out.size(), kDepth * 2 * (2 * vesk::doc::kMaxIndentLevels + 10));
  // The text is the whole nesting, read back here without recursion: count the openings on the
  // way down and check the leaf at the bottom.
  std::size_t opened = 0;
  std::size_t at = 0;
  while ((at = r.out.find("\"k\": {", at)) != std::string::npos) {
    ++opened;
    ++at;
  }
  EXPECT_EQ(opened, kDepth);
  EXPECT_NE(r.out.find("\"leaf\": 1"), std::string::npos);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '{'), std::count(r.out.begin(), r.out.end(), '}'));

  // The other readers of the file take it too.
  for (const char* command : {"info", "changes"}) {
    auto other = run_tool(dir, {command, dir.file("deep.automerge")});
    EXPECT_EQ(other.status, 0) << command << ": " << other.err;
  }
}

// Every file the tool reads is refused with exit status 1 and a message naming it when it cannot be
// read or is larger than what that input may hold, and nothing is written. The oversized inputs
// are sparse files: their size is refused before anything of them is read.
TEST(DocTool, FileInputsAreBoundedAndNamed) {
  vesk_e2e::TempDir dir;
  const std::string a = dir.file("a.automerge");
  write(a, nested_maps(1).save());
  auto sparse = [&](const std::string& name, std::uintmax_t bytes) {
    const std::string path = dir.file(name);
    std::ofstream{path};
    std::filesystem::resize_file(path, bytes);
    return path;
  };
  const std::string huge_document = sparse("huge.automerge", (std::uintmax_t(1) << 31) + 1);
  const std::string big_description = sparse("big.json", (16u << 20) + 1);
  const std::string big_catalogue = sparse("big-catalogue.json", (8u << 20) + 1);
  const std::string empty = sparse("empty.automerge", 0);
  const std::string folder = dir.file("folder");
  std::filesystem::create_directory(folder);
  const std::string missing = dir.file("missing.automerge");
  const std::string description = dir.file("chat.json");
  std::ofstream(description) << R"({"channels": [{"id": "general", "name": "general"}]})";
  const std::string out = dir.file("out.automerge");

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {"a document over 2 GiB", {"info", huge_document}, huge_document + ": the file is 2147483649 bytes, more than the 2147483648 an Automerge file may hold"},
      {"a merge input over 2 GiB", {"merge", a, huge_document, "-o", out}, "more than the 2147483648 an Automerge file may hold"},
      {"an empty document", {"show", empty}, empty + ": the file is empty"},
      {"a directory", {"dump", folder}, folder + ": cannot read the file"},
      {"a missing document", {"show", missing}, missing + ": cannot read the file"},
      {"a missing merge input", {"merge", a, missing, "-o", out}, missing + ": cannot read the file"},
      {"a chat description over 16 MiB", {"new", "--chat", big_description, "-o", out}, "more than the 16777216 a chat description may hold"},
      {"a library description over 16 MiB", {"new", "--photos", big_description, "-o", out}, "more than the 16777216 a library description may hold"},
      {"Markdown over 16 MiB", {"new", "--markdown", big_description, "-o", out}, "more than the 16777216 a Markdown file may hold"},
      {"a broker catalogue over 8 MiB", {"catalogue", a, "--catalogue", big_catalogue}, "more than the 8388608 a broker catalogue may hold"},
      {"a missing broker catalogue", {"plan", a, "--instruction", "x", "--catalogue", missing}, missing + ": cannot read the file"},
      {"an output in no folder", {"new", "--chat", description, "-o", dir.file("none/out.automerge")}, "cannot open the file for writing"},
  };
  for (const auto& c : cases) {
    auto r = run_tool(dir, c.args);
    EXPECT_EQ(r.status, 1) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.what;
    EXPECT_FALSE(std::filesystem::exists(out + ".partial")) << c.what;
  }
}

// Symlinks planted at the output's temporary name (dangling or not) or at the output itself are
// never written through: the tool replaces the names, and the files they point at stay as they were
// or are never made.
TEST(DocTool, OutputsAreWrittenWithoutFollowingPlantedSymlinks) {
  vesk_e2e::TempDir dir;
  const std::string description = dir.file("chat.json");
  std::ofstream(description) << R"({"channels": [{"id": "general", "name": "general"}]})";
  const std::string out = dir.file("out.automerge");
  const std::string victim = dir.file("victim.txt");
  std::ofstream(victim) << "keep";
  const std::string nowhere = dir.file("made-through-a-link");
  struct Plant {
    const char* what;
    std::string at;
    std::string target;
  };
  const Plant plants[] = {
      {"the temporary name pointing at a file", out + ".partial", victim},
      {"the temporary name pointing at no file yet", out + ".partial", nowhere},
      {"the output itself pointing at a file", out, victim},
  };
  for (const auto& plant : plants) {
    SCOPED_TRACE(plant.what);
    std::error_code ignored;
    std::filesystem::remove(out, ignored);
    std::filesystem::create_symlink(plant.target, plant.at);
    auto r = run_tool(dir, {"new", "--chat", description, "-o", out});
    EXPECT_EQ(r.status, 0) << r.err;
    std::ifstream kept(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), "keep");
    EXPECT_FALSE(std::filesystem::exists(nowhere));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(out)));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(out + ".partial")));
    EXPECT_EQ(run_tool(dir, {"info", out}).status, 0);
  }
}

}  // namespace
