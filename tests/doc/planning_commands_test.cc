// vesk-doc catalogue and plan, run as a person runs them: on a document the tool itself made from
// Markdown, with and without a broker catalogue file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "process.h"
#include "run_doc_tool.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

using vesk_doc_test::Run;
using vesk_doc_test::run_tool;

// Opening in binary keeps the text byte for byte, with no newline translation. The temporary
// stream replaces any existing file and is flushed and closed when the statement ends.
void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class PlanningCommands : public ::testing::Test {
 protected:
  // Each test gets a fresh document that the tool made from Markdown with `new`. ASSERT_EQ ends
  // the test at once if that fails, so no later command runs against a file that is absent.
  void SetUp() override {
    write_text(dir_.file("notes.md"), "# Notes\n\nFirst paragraph.\n\n- one\n- two\n");
    auto made = run_tool(dir_, {"new", "--markdown", dir_.file("notes.md"), "-o", doc()});
    ASSERT_EQ(made.status, 0) << made.err;
  }
  // This is the same path SetUp passed to `-o`, so every command in a test reads the document
  // SetUp made.
  std::string doc() const { return dir_.file("notes.automerge"); }

  // Any `extra` arguments go after `--json`, for example `--catalogue broker.json`. With
  // exceptions turned off, output that is not JSON parses to a discarded value, so the fault shows
  // up as failed expectations instead of a thrown exception.
  Json catalogue_json(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"catalogue", doc(), "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = run_tool(dir_, args);
    EXPECT_EQ(r.status, 0) << r.err;
    return Json::parse(r.out, nullptr, false);
  }

  vesk_e2e::TempDir dir_;
};

// The id of the one entry whose action label is `label`.
std::string id_labelled(const Json& entries, const std::string& label) {
  // An empty `found` means no match yet. A second match is reported as a failure, but the id from
  // the last match is the one returned.
  std::string found;
  for (const auto& entry : entries) {
    if (entry["action_label"] == label) {
      EXPECT_TRUE(found.empty()) << "two entries labelled " << label;
      found = entry["operation"].get<std::string>();
    }
  }
  EXPECT_FALSE(found.empty()) << "no entry labelled " << label;
  return found;
}

TEST_F(PlanningCommands, CatalogueAsJsonEntries) {
  const Json entries = catalogue_json();
  ASSERT_TRUE(entries.is_array());
  ASSERT_GT(entries.size(), 3u);
  std::vector<std::string> keys;
  // Keys are gathered in the order the tool wrote them, because ordered_json keeps insertion
  // order; the comparison below therefore checks field order as well as field names.
  for (auto it = entries[0].begin(); it != entries[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"operation", "application", "resource_id", "resource_kind",
                                            "resource_label", "action_id", "action_label", "parameters",
                                            "content_binding"}));
  for (const auto& entry : entries) {
    // Each operation id is built as resource id, '#', action id, for example "photos.app" + "#" +
    // "open" gives "photos.app#open".
    EXPECT_EQ(entry["operation"], entry["resource_id"].get<std::string>() + "#" + entry["action_id"].get<std::string>());
  }
  // The other two applications are not open: each is offered by its opener, last.
  const auto& last = entries[entries.size() - 1];
  EXPECT_EQ(entries[entries.size() - 2]["operation"], "chat.app#open");
  EXPECT_EQ(last["operation"], "photos.app#open");
  EXPECT_EQ(last["resource_kind"], "applications.app");
  EXPECT_EQ(last["action_label"], "open the photo editor");
  EXPECT_EQ(last["parameters"], Json::array());
  EXPECT_TRUE(last["content_binding"].is_null());
  EXPECT_EQ(entries[0]["application"], "word-processor");
}

TEST_F(PlanningCommands, CatalogueAsAModelReadsIt) {
  const Json entries = catalogue_json();
  auto r = run_tool(dir_, {"catalogue", doc()});
  ASSERT_EQ(r.status, 0) << r.err;
  // Grouped under resource headings; every operation the JSON lists among the first sixty is there
  // by id and label.
  EXPECT_TRUE(r.out.starts_with("\n" + entries[0]["resource_id"].get<std::string>() + " \u2014 ")) << r.out;
  // Only the first sixty entries are checked, because the text form lists at most sixty.
  for (std::size_t i = 0; i < entries.size() && i < 60; ++i) {
    const std::string line =
        "  " + entries[i]["operation"].get<std::string>() + " \u2014 " + entries[i]["action_label"].get<std::string>();
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
  // With 75 entries, for example, the text must end its listing with "… and 15 more not listed.".
  if (entries.size() > 60) {
    EXPECT_NE(r.out.find("\u2026 and " + std::to_string(entries.size() - 60) + " more not listed."), std::string::npos);
  }
}

TEST_F(PlanningCommands, ABrokerCatalogueComesFirstAndNamesWhatItSharesWithTheDocument) {
  const Json local = catalogue_json();
  // The second local entry's resource and action are copied so that the broker offers one
  // operation the document also lists.
  const std::string shared_resource = local[1]["resource_id"];
  const std::string shared_action = local[1]["action_id"];
  const Json contract = {{"permission", "Write"}, {"risk", "Low"},          {"confirmation", "None"},
                         {"retry", "AtMostOnce"}, {"reversible", false},    {"execution", "Immediate"},
                         {"result", "None"}};
  auto action = [&](const std::string& resource, const std::string& id) {
    return Json{{"resource_id", resource}, {"action_id", id},       {"resource_kind", "files.entry"},
                {"resource_label", "R"},   {"action_label", "do " + id}, {"contract", contract}};
  };
  // Route 7 is live and offers two actions, one of them the shared one. Route 8 is not live.
  const Json providers = Json::array(
      {Json{{"application", "so.vesk.files"}, {"route", 7}, {"live", true},
            {"actions", Json::array({action("files.home", "list"), action(shared_resource, shared_action)})}},
       Json{{"application", "so.vesk.mail"}, {"route", 8}, {"live", false},
            {"actions", Json::array({action("mail.inbox", "sort")})}}});
  write_text(dir_.file("broker.json"), providers.dump());

  const Json merged = catalogue_json({"--catalogue", dir_.file("broker.json")});
  // The count is one more than local: route 7 adds two entries, the shared one replaces its local
  // twin, and route 8 adds nothing.
  ASSERT_EQ(merged.size(), local.size() + 1);
  EXPECT_EQ(merged[0]["operation"], "broker:7:files.home#list");
  EXPECT_EQ(merged[0]["application"], "so.vesk.files");
  EXPECT_EQ(merged[1]["operation"], "broker:7:" + shared_resource + "#" + shared_action);
  // From index 2 on, neither the bare shared id nor route 8's action may appear.
  for (std::size_t i = 2; i < merged.size(); ++i) {
    EXPECT_NE(merged[i]["operation"], shared_resource + "#" + shared_action);
    EXPECT_NE(merged[i]["operation"], "broker:8:mail.inbox#sort");
  }
}

TEST_F(PlanningCommands, WhatTheKeywordVocabularyDecides) {
  const Json entries = catalogue_json();
  const std::string insert_table = id_labelled(entries, "Insert table");
  const std::string outline = id_labelled(entries, "Toggle outline");
  struct Case {
    std::string instruction;
    std::string out;
  };
  // Each expected output has one line per step, an operation id followed by "{}", or a "text:"
  // line, and always ends with the status line.
  const Case cases[] = {
      {"insert a table", insert_table + " {}\nstatus: switched off\n"},
      // Lower-cased and trimmed as the agent reads an instruction.
      {"  Insert a TABLE ", insert_table + " {}\nstatus: switched off\n"},
      {"toggle something",
       "text: toggle something \u2014 that could mean toggle spellcheck or toggle review markup or toggle styles panel "
       "or toggle ruler. Which one?\nstatus: switched off\n"},
      {"paint it blue", "text: paint it blue\nstatus: switched off\n"},
      {"insert a table and then toggle the outline",
       insert_table + " {}\n" + outline + " {}\nstatus: switched off\n"},
  };
  for (const auto& c : cases) {
    auto r = run_tool(dir_, {"plan", doc(), "--instruction", c.instruction});
    EXPECT_EQ(r.status, 0) << c.instruction << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.instruction;
  }
}

// A malformed command line exits with status 2. Readable arguments that point at a missing or
// invalid input exit with status 1.
TEST_F(PlanningCommands, UsageErrorsExitTwoAndBadInputsOne) {
  // Route -1 passes JSON parsing but fails the unsigned 64-bit check.
  write_text(dir_.file("broken.json"), R"([{"application":"a","route":-1,"live":true,"actions":[]}])");
  write_text(dir_.file("not-a-doc"), "plain text");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // a part of standard error
  };
  // An empty expected message is found in any text, so those cases check only the status and that
  // standard error is not empty.
  const Case cases[] = {
      {{"catalogue"}, 2, ""},
      {{"catalogue", doc(), "extra"}, 2, ""},
      {{"catalogue", doc(), "--catalogue"}, 2, ""},
      {{"catalogue", doc(), "--jsonish"}, 2, ""},
      {{"plan", doc()}, 2, "--instruction"},
      {{"plan", "--instruction", "insert a table"}, 2, ""},
      {{"catalogue", dir_.file("absent")}, 1, "absent"},
      {{"catalogue", dir_.file("not-a-doc")}, 1, "not-a-doc"},
      {{"catalogue", doc(), "--catalogue", dir_.file("absent.json")}, 1, "absent.json: cannot read the file"},
      {{"catalogue", doc(), "--catalogue", dir_.file("broken.json")}, 1,
       "broken.json: providers[0].route: must be an unsigned 64-bit integer, not -1"},
      {{"plan", doc(), "--instruction", "insert a table", "--catalogue", dir_.file("broken.json")}, 1,
       "providers[0].route"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& arg : c.args) line += " " + arg;
    auto r = run_tool(dir_, c.args);
    EXPECT_EQ(r.status, c.status) << "vesk-doc" << line << "\n" << r.err;
    EXPECT_FALSE(r.err.empty()) << "vesk-doc" << line << " says nothing";
    EXPECT_NE(r.err.find(c.err), std::string::npos) << "vesk-doc" << line << "\n" << r.err;
    // rfind at position 0 tests for a prefix: each status-1 error must begin with "Error: ".
    if (c.status == 1) { EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << "vesk-doc" << line << "\n" << r.err; }
    // No failing run may print anything on standard output.
    EXPECT_TRUE(r.out.empty()) << "vesk-doc" << line << " printed " << r.out;
  }
}

}  // namespace
