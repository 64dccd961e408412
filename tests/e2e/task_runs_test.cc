// Task runs end to end: the real vesk-agent in --task-runs mode against a real vesk-room playing the
// broker's side from a scenario (--tasks), and, where a task asks for the model, a scripted model
// service on loopback. Each scenario lists the task run updates and the step activity notices the
// room must receive, line by line, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.h"
#include "process.h"
#include "scripted_http_server.h"
#include "vesk/json.h"

namespace {

using namespace std::chrono_literals;
using vesk_e2e::kAgentBin;
using vesk_e2e::kRoomBin;
using vesk_e2e::kWorkspace;
using vesk_e2e::write_file;
using Clock = std::chrono::steady_clock;
using vesk::json::Json;
using vesk_e2e::Process;
using vesk_e2e::TempDir;
using vesk_test_http::Reply;
using vesk_test_http::ScriptedHttpServer;

// Names the environment variable that the provider profile's key_env points at. The agent is
// always launched with it set to a fixed value, but a profile naming it is written only for
// scenarios that script a model.
constexpr const char* kKeyVariable = "VESK_E2E_TASK_MODEL_KEY";

// A content resource: the produced content's reference is its hash.
const std::string kHash = std::string(64, 'a');
// The reference the export step produces. When a later step consumes it, the room is expected to
// log the bare 64-character hash as the step's value argument, which the two-step model scenario
// checks through room_says.
const std::string kContentId = "vesk.content:" + kHash;

// Builds one catalogue action with the same Write, Low-risk, AtMostOnce, irreversible, Immediate
// contract every time. Only the confirmation requirement and whether it consumes produced content
// vary between actions.
Json action(const std::string& resource, const std::string& id, const std::string& kind, const std::string& label,
            const std::string& does, const Json& confirmation = "None", bool takes_content = false) {
  Json a{{"resource_id", resource},
         {"action_id", id},
         {"resource_kind", kind},
         {"resource_label", label},
         {"action_label", does},
         {"contract", Json{{"permission", "Write"},
                           {"risk", "Low"},
                           {"confirmation", confirmation},
                           {"retry", "AtMostOnce"},
                           {"reversible", false},
                           {"execution", "Immediate"},
                           {"result", "None"}}},
         {"parameters", Json::array()}};
  // Only actions built with takes_content get a content_binding. In the catalogue that is the
  // share action alone, so a share with nothing before it has no content to bind and its run
  // fails.
  if (takes_content) a["content_binding"] = Json{{"description", "What to share"}, {"produced_content", true}};
  return a;
}

// What the photo editor publishes through the broker: an export, a share that takes produced
// content (an interface element), a printable file, and a wipe that asks to be confirmed.
Json catalogue() {
  // The model scenarios name operations as "broker:7:<resource>#<action>", so their plans resolve
  // only while this route stays 7. The keyword scenarios find actions by matching the title
  // against these labels.
  return Json::array({Json{{"application", "so.vesk.photos"},
                           {"route", 7},
                           {"live", true},
                           {"actions", Json::array({
                                           action("photos.library", "export", "photos.library", "Photo library",
                                                  "Export the album"),
                                           action("ui:share-sheet", "share", "photos.share", "Share sheet",
                                                  "Share the export", "None", true),
                                           action("file:/srv/report.pdf", "print", "files.entry", "Report",
                                                  "Print the report"),
                                           action("photos.library", "wipe", "photos.library", "Photo library",
                                                  "Wipe the library", "Confirm"),
                                       })}}});
}

// An envelope whose action context binds it (the room's default).
Json envelope(std::uint64_t run_id, const std::string& title, bool use_model = false) {
  // The id and lease are derived from run_id, so envelope(10, …) gives "task-10" and "lease-10".
  // Malformed scenarios start from this valid shape and break exactly one field with `with`.
  return Json{{"id", "task-" + std::to_string(run_id)},
              {"title", title},
              {"lease", "lease-" + std::to_string(run_id)},
              {"run_id", run_id},
              {"use_model", use_model}};
}

// Takes the object by value and returns the changed copy, so calls nest. For example,
// with(with(envelope(11, …), "run_id", 0), "lease", "lease-0") changes two fields and leaves the
// rest of envelope 11 intact.
Json with(Json object, const std::string& key, Json value) {
  object[key] = std::move(value);
  return object;
}

// One room rule: the "resource#action" operation it answers and the answer it gives. The answer is
// a terminal object from completes, a refuse, fail or cancel object, or "never". In the print
// scenario, after = 2 with pending ["queued", {"progress": {"page": 1}}] is expected to publish
// in_progress, then progress {"page":1}, then finished.
Json rule(const std::string& operation, Json answer, std::uint64_t after = 0, Json pending = nullptr) {
  Json r{{"operation", operation}, {"answer", std::move(answer)}};
  // The room reads "after" only for answers that end after status queries.
  if (after > 0) r["after"] = after;
  // Leaves out "pending" when none is given, so the room sees no intermediate states rather than a
  // null member.
  if (!pending.is_null()) r["pending"] = std::move(pending);
  return r;
}

// A completion answer. "produced" lists content resources, and the optional output text is what a
// following content-consuming step receives when nothing is produced. The produced-from-output
// scenario expects "album.zip ready" passed on, and two produced resources make the next step
// fail.
Json completes(Json produced = Json::array(), std::optional<std::string> output = std::nullopt) {
  Json done{{"produced", std::move(produced)}};
  if (output) done["output"] = *output;
  return Json{{"complete", done}};
}

// A model answer: one tool call.
Reply model_call(const std::string& id, const std::string& name, const Json& input) {
  // The body has the messages dialect's shape: a content array holding a single tool_use block,
  // and a stop_reason of tool_use so the agent reads it as a tool call.
  const Json body{{"content", Json::array({Json{{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", input}}})},
                  {"stop_reason", "tool_use"}};
  return Reply{200, {}, body.dump()};
}

// The model lists the operations, then plans these steps.
std::vector<Reply> model_plans(std::vector<std::pair<std::string, Json>> steps) {
  // Always scripts exactly two replies: a listing with an empty search, then a plan. A scenario
  // using it must let the agent make both requests. The plan's steps keep the given order, and
  // "then" is sent as null.
  Json list = Json::array();
  for (auto& [operation, arguments] : steps) list.push_back(Json{{"operation", operation}, {"arguments", arguments}});
  return {model_call("c1", "list_operations", Json::object()),
          model_call("c2", "plan", Json{{"steps", list}, {"why", "the task asks for it"}, {"then", nullptr}})};
}

// One line of the notice log as the table writes it: a run update, or a step's activity (its
// sequence is checked apart, see below).
std::string rendered(const Json& line) {
  // Update lines render as "update <run_id> <update>", plus ": <text>" when text is present. For
  // example, {"run_id": 1, "update": "progress", "text": "Running 1/1 · Print the report"} becomes
  // "update 1 progress: Running 1/1 · Print the report".
  if (line.contains("update")) {
    std::string text = "update " + std::to_string(line["run_id"].get<std::uint64_t>()) + " " +
                       line["update"].get<std::string>();
    if (line.contains("text")) text += ": " + line["text"].get<std::string>();
    return text;
  }
  // Every other line is taken as a step activity and must carry phase, action and target. The
  // rendering order is kind, code and message, reason, value, then "@target".
  const Json& phase = line["phase"];
  std::string text = "activity " + line["action"].get<std::string>() + " " + phase["kind"].get<std::string>();
  if (phase.contains("code")) text += " " + phase["code"].get<std::string>() + ": " + phase["message"].get<std::string>();
  if (phase.contains("reason")) text += ": " + phase["reason"].get<std::string>();
  // The print scenario's progress phase renders as "progress {\"page\":1}", so the value is
  // compared as the text stored in the notice.
  if (phase.contains("value")) text += " " + phase["value"].get<std::string>();
  // The target kind comes first and any id or path is appended after a colon. A file target for
  // the report therefore reads "@file:file:/srv/report.pdf", and a target with neither reads
  // "@none".
  const Json& target = line["target"];
  text += " @" + target["kind"].get<std::string>();
  if (target.contains("id")) text += ":" + target["id"].get<std::string>();
  if (target.contains("path")) text += ":" + target["path"].get<std::string>();
  return text;
}

// "..." in an expectation: the line before it may repeat any number of times.
constexpr const char* kRepeats = "...";

// Walks got with a single cursor g. An ordinary expected line must equal got[g] exactly. The
// marker "..." skips zero or more further copies of the expected line just before it. Example:
// expected [A, "...", B] against got [A, A, A, B]: A moves g to 1, the marker skips to g = 3, B
// moves g to 4, which equals got's size, so it matches.
bool matches(const std::vector<std::string>& got, const std::vector<std::string>& expected) {
  std::size_t g = 0;
  for (std::size_t e = 0; e < expected.size(); ++e) {
    if (expected[e] == kRepeats) {
      while (g < got.size() && got[g] == expected[e - 1]) ++g;
      continue;
    }
    if (g >= got.size() || got[g] != expected[e]) return false;
    ++g;
  }
  // Rejects extra lines after the last expectation, so an unexpected trailing update or activity
  // fails the scenario.
  return g == got.size();
}

// Indents each line by two spaces for the failure message, so expected and got can be read side by
// side.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "  " + l + "\n";
  return out;
}

// One end-to-end case: what the room is fed, what the model answers, and what must appear in the
// notice log and the two processes' output.
struct Scenario {
  const char* name;
  // Written to tasks.json in list order. The room hands them to the agent in that order, which the
  // malformed-envelope scenario relies on: each refusal appears before the valid run.
  Json envelopes;
  // The room's rules for operations. A scenario with none expects its run to end before any step
  // is requested.
  Json operations = Json::array();
  // Per-run broker behaviour keyed by run_id, such as admission, cancelled_from, cancel_requests
  // or silent_from.
  Json runs = Json::array();
  // Empty means no model server is started. The agent is then pointed at a providers path the test
  // never writes, so a run that asks for the model falls back to keywords.
  std::vector<Reply> model = {};
  // The rendered lines in order, optionally with "..." repeat markers, as interpreted by matches.
  std::vector<std::string> expected;
  // The run whose final update ends the scenario; nothing: the agent ends the mode itself.
  std::optional<std::uint64_t> last_run = 1;
  // Texts the room's log or the agent's must show (arguments passed on, a fallback line).
  std::vector<std::string> room_says = {};
  // Texts searched for in the agent's standard output, not its error stream.
  std::vector<std::string> agent_says = {};
  // A limit the scenario waits out: between the first line with `from` and the first with `to`.
  struct Wait {
    // The rendered line whose first sighting starts the measured interval.
    std::string from;
    // The rendered line whose first sighting ends it. Both must appear, or the scenario fails.
    std::string to;
    // The nominal wait. The test accepts anything from 300 ms below it to 5 s above it.
    std::chrono::milliseconds at_least;
  };
  // Unset for most scenarios, which finish as fast as the processes allow.
  std::optional<Wait> waits = std::nullopt;
};

// Lets gtest print a scenario by its name instead of dumping its bytes in failure messages.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// The text of the second update every accepted run publishes.
const std::string kReviewing = ": Reviewing the permission-filtered action catalogue";

// The two lines every accepted run starts with. For example, opening(3) gives "update 3 accepted"
// and "update 3 progress: Reviewing the permission-filtered action catalogue".
std::vector<std::string> opening(std::uint64_t run) {
  const std::string r = "update " + std::to_string(run) + " ";
  return {r + "accepted", r + "progress" + kReviewing};
}

// Takes the left vector by value and appends, so opening(1) + {...} + opening(2) + {...} builds
// one ordered expectation.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The text used both in the step's failed activity and in the run's final update for a step that
// never reaches a terminal state.
const std::string kDeadline = "Task action did not reach a terminal state before its deadline";

std::vector<Scenario> scenarios() {
  // 257 characters. Run 13 carries it as its id and expects the invalid id, title or lease
  // refusal.
  const std::string long_id(257, 'i');
  // 250 letters followed by 10 spaces, 260 characters in all. Run 18 uses it as both its id and
  // its context group id, and is still refused as an invalid id.
  const std::string padded_id = std::string(250, 'i') + std::string(10, ' ');
  // 200,000 empty objects: read as fast as any other text of its size, and refused.
  std::string padded_context = R"({"action_label":"Export the album","facets":[{})";
  // Starts at 1 because the literal already holds the first {}, so the facets array ends up with
  // exactly 200,000 objects.
  for (int i = 1; i < 200000; ++i) padded_context += ",{}";
  padded_context += "]}";
  // Matches the title, but its group kind is "job" instead of "task". Run 14 expects the refusal
  // saying the context does not bind the task.
  const Json other_kind{{"action_label", "Export the album"},
                        {"group", Json{{"id", "task-14"}, {"label", "Export the album"}, {"kind", "job"}}}};
  // The group matches the title, but action_label differs from it. Run 15 expects the same binding
  // refusal.
  const Json other_label{{"action_label", "Export everything"},
                         {"group", Json{{"id", "task-15"}, {"label", "Export the album"}, {"kind", "task"}}}};
  // An export that completes with exactly one content resource, the one a following share step can
  // consume.
  const Json export_done = rule("photos.library#export", completes(Json::array({Json{{"id", kContentId}}})));
  // A share that completes producing nothing. The test asserts only on its terminal activity.
  const Json share_done = rule("ui:share-sheet#share", completes());
  // Test names end in each scenario's index, so reordering this list renames the generated tests.
  return {
      {.name = "one step by keywords completes, its states published with the element and file targets",
       .envelopes = Json::array({envelope(1, "Print the report")}),
       .operations = Json::array({rule("file:/srv/report.pdf#print", completes(), 2,
                                       Json::array({"queued", Json{{"progress", Json{{"page", 1}}}}}))}),
       .expected = opening(1) + std::vector<std::string>{
                       "update 1 progress: Running 1/1 \u00b7 Print the report",
                       "activity print in_progress @file:file:/srv/report.pdf",
                       "activity print progress {\"page\":1} @file:file:/srv/report.pdf",
                       "activity print finished @file:file:/srv/report.pdf",
                       "update 1 completed: Completed 1 broker-approved action(s)"}},
      {.name = "malformed envelopes are refused one by one and the next valid one runs",
       .envelopes = Json::array({
           with(envelope(10, "Export the album"), "version", 2),
           with(with(envelope(11, "Export the album"), "run_id", 0), "lease", "lease-0"),
           with(envelope(12, "Export the album"), "title", " \t "),
           with(envelope(13, "Export the album"), "id", long_id),
           with(envelope(16, "Export the album"), "lease", ""),
           with(envelope(17, "Export the album"), "lease", std::string(129, 'l')),
           with(with(envelope(18, "Export the album"), "id", padded_id), "action_context",
                Json{{"action_label", "Export the album"},
                     {"group", Json{{"id", padded_id}, {"label", "Export the album"}, {"kind", "task"}}}}),
           with(envelope(19, "Export the album"), "action_context_text", "{not json"),
           with(envelope(20, "Export the album"), "action_context_text", padded_context),
           with(envelope(14, "Export the album"), "action_context", other_kind),
           with(envelope(15, "Export the album"), "action_context", other_label),
           with(envelope(1, "Export the album"), "lease", "   "),
       }),
       .operations = Json::array({export_done}),
       .expected = {"update 10 failed: The task envelope has an unsupported version or empty run id",
                    "update 0 failed: The task envelope has an unsupported version or empty run id",
                    "update 12 failed: The task envelope has an invalid id, title, or lease",
                    "update 13 failed: The task envelope has an invalid id, title, or lease",
                    "update 16 failed: The task envelope has an invalid id, title, or lease",
                    "update 17 failed: The task envelope has an invalid id, title, or lease",
                    "update 18 failed: The task envelope has an invalid id, title, or lease",
                    "update 19 failed: The task has an invalid action context",
                    "update 20 failed: The task has an invalid action context",
                    "update 14 failed: The task action context does not bind this task title and id",
                    "update 15 failed: The task action context does not bind this task title and id",
                    "update 1 accepted", "update 1 progress" + kReviewing,
                    "update 1 progress: Running 1/1 \u00b7 Export the album", "activity export finished @none",
                    "update 1 completed: Completed 1 broker-approved action(s)"},
       .agent_says = {"refused malformed task run run_id=10"}},
      {.name = "a content-consuming first step fails before anything is requested",
       .envelopes = Json::array({envelope(1, "Share the export")}),
       .operations = Json::array({share_done}),
       .expected = opening(1) + std::vector<std::string>{
                       "update 1 progress: Running 1/1 \u00b7 Share the export",
                       "update 1 failed: a content-consuming action has no preceding action result"}},
      {.name = "an operation asking for confirmation is refused to the keyword planner",
       .envelopes = Json::array({envelope(1, "Wipe the library")}),
       .expected = opening(1) + std::vector<std::string>{
                       "update 1 failed: Tasks cannot invoke an action requiring human confirmation"}},
      {.name = "nothing matches the title",
       .envelopes = Json::array({envelope(1, "Water the plants")}),
       .expected = opening(1) + std::vector<std::string>{
                       "update 1 failed: Rules-only planner could not choose an action: Nothing"}},
      {.name = "no model configured: the reason is logged and the keywords decide",
       .envelopes = Json::array({envelope(1, "Water the plants", true)}),
       .expected = opening(1) + std::vector<std::string>{
                       "update 1 failed: Model fallback could not choose an action: Nothing"},
       .agent_says = {"model unavailable; using rules-only task planning"}},
      {.name = "two steps planned by the model, the second consuming the first's content resource",
       .envelopes = Json::array({envelope(1, "Export the album and share it", true)}),
       .operations = Json::array({export_done, share_done}),
       .model = model_plans({{"broker:7:photos.library#export", Json::object()},
                             {"broker:7:ui:share-sheet#share", Json::object()}}),
       .expected = opening(1) + std::vector<std::string>{
                       "update 1 progress: Running 1/2 \u00b7 Export the album", "activity export finished @none",
                       "update 1 progress: Running 2/2 \u00b7 Share the export",
                       "activity share finished @element:share-sheet",
                       "update 1 completed: Completed 2 broker-approved action(s)"},
       .room_says = {"arguments=\"{\\\"value\\\":\\\"" + kHash + "\\\"}\""}},
      {.name = "produced content from an output text",
       .envelopes = Json::array({envelope(1, "Export the album and share it", true)}),
       .operations = Json::array({rule("photos.library#export", completes(Json::array(), "album.zip ready")),
                                  share_done}),
       .model = model_plans({{"broker:7:photos.library#export", Json::object()},
                             {"broker:7:ui:share-sheet#share", Json::object()}}),
       .expected = opening(1) + std::vector<std::string>{
                       "update 1 progress: Running 1/2 \u00b7 Export the album", "activity export finished @none",
                       "update 1 progress: Running 2/2 \u00b7 Share the export",
                       "activity share finished @element:share-sheet",
                       "update 1 completed: Completed 2 broker-approved action(s)"},
       .room_says = {"arguments=\"{\\\"value\\\":\\\"album.zip ready\\\"}\""}},
      {.name = "two produced resources cannot be passed on",
       .envelopes = Json::array({envelope(1, "Export the album and share it", true)}),
       .operations = Json::array({rule("photos.library#export",
                                       completes(Json::array({Json{{"id", kContentId}}, Json{{"id", kContentId}}}))),
                                  share_done}),
       .model = model_plans({{"broker:7:photos.library#export", Json::object()},
                             {"broker:7:ui:share-sheet#share", Json::object()}}),
       .expected = opening(1) + std::vector<std::string>{
                       "update 1 progress: Running 1/2 \u00b7 Export the album", "activity export finished @none",
                       "update 1 progress: Running 2/2 \u00b7 Share the export",
                       "update 1 failed: the previous action must produce exactly one content resource"}},
      {.name = "a model plan asking for confirmation is refused even when confirmed",
       .envelopes = Json::array({envelope(1, "Wipe the library", true)}),
       .model = model_plans({{"broker:7:photos.library#wipe", Json{{"confirm", true}}}}),
       .expected = opening(1) + std::vector<std::string>{
                       "update 1 failed: An unattended task cannot satisfy an interactive confirmation"}},
      {.name = "an admission answer carrying another counter is held back",
       .envelopes = Json::array({envelope(1, "Export the album")}),
       .operations = Json::array({rule("photos.library#export", completes(), 1)}),
       .runs = Json::array({Json{{"run_id", 1}, {"admission", "after_another"}}}),
       .expected = opening(1) + std::vector<std::string>{
                       "update 1 progress: Running 1/1 \u00b7 Export the album", "activity export in_progress @none",
                       "activity export finished @none", "update 1 completed: Completed 1 broker-approved action(s)"}},
      {.name = "refused, failed and broker-cancelled actions, each run after the other",
       .envelopes = Json::array({envelope(1, "Export the album"), envelope(2, "Print the report"),
                                 envelope(3, "Share the export")}),
       .operations = Json::array({rule("photos.library#export", Json{{"refuse", Json{{"message", "Exports are off"}}}}),
                                  rule("file:/srv/report.pdf#print",
                                       Json{{"fail", Json{{"code", "jam"}, {"message", "The printer jammed"}}}}, 1)}),
       .expected = opening(1) + std::vector<std::string>{"update 1 progress: Running 1/1 \u00b7 Export the album",
                                                         "update 1 failed: Exports are off"} +
                   opening(2) + std::vector<std::string>{
                       "update 2 progress: Running 1/1 \u00b7 Print the report",
                       "activity print in_progress @file:file:/srv/report.pdf",
                       "activity print failed jam: The printer jammed @file:file:/srv/report.pdf",
                       "update 2 failed: The printer jammed"} +
                   opening(3) + std::vector<std::string>{
                       "update 3 progress: Running 1/1 \u00b7 Share the export",
                       "update 3 failed: a content-consuming action has no preceding action result"},
       .last_run = 3},
      {.name = "cancelled before planning",
       .envelopes = Json::array({envelope(1, "Export the album")}),
       .runs = Json::array({Json{{"run_id", 1}, {"cancelled_from", 1}}}),
       .expected = opening(1) + std::vector<std::string>{"update 1 cancelled: Cancelled before planning"}},
      {.name = "cancelled before the next step: the first step's effect stands",
       .envelopes = Json::array({envelope(1, "Export the album and print the report", true)}),
       .operations = Json::array({export_done}),
       .runs = Json::array({Json{{"run_id", 1}, {"cancelled_from", 3}}}),
       .model = model_plans({{"broker:7:photos.library#export", Json::object()},
                             {"broker:7:file:/srv/report.pdf#print", Json::object()}}),
       .expected = opening(1) + std::vector<std::string>{
                       "update 1 progress: Running 1/2 \u00b7 Export the album", "activity export finished @none",
                       "update 1 cancelled: Cancelled before the next action"}},
      {.name = "cancelled before the third status query: the action is cancelled and the run ends",
       .envelopes = Json::array({envelope(1, "Export the album")}),
       .operations = Json::array({rule("photos.library#export", "never")}),
       .runs = Json::array({Json{{"run_id", 1}, {"cancelled_from", 5}}}),
       .expected = opening(1) + std::vector<std::string>{
                       "update 1 progress: Running 1/1 \u00b7 Export the album", "activity export in_progress @none",
                       "activity export in_progress @none", "activity export in_progress @none",
                       "activity export cancelled: Cancelled from Zuvi Ravire @none",
                       "update 1 cancelled: Cancelled while an action was running"}},
      {.name = "the broker cancels the action itself",
       .envelopes = Json::array({envelope(1, "Export the album")}),
       .operations = Json::array({rule("photos.library#export", Json{{"cancel", Json{{"reason", "Disk full"}}}}, 1)}),
       .expected = opening(1) + std::vector<std::string>{
                       "update 1 progress: Running 1/1 \u00b7 Export the album", "activity export in_progress @none",
                       "activity export cancelled: Disk full @none",
                       "update 1 cancelled: Cancelled while an action was running"}},
      // ---- The scenarios that wait out a limit, each once. ----
      {.name = "a cancel request that gets no answer ends the run after its wait",
       .envelopes = Json::array({envelope(1, "Export the album")}),
       .operations = Json::array({rule("photos.library#export", "never")}),
       .runs = Json::array({Json{{"run_id", 1}, {"cancelled_from", 3}, {"cancel_requests", "silent"}}}),
       .expected = opening(1) + std::vector<std::string>{
                       "update 1 progress: Running 1/1 \u00b7 Export the album", "activity export in_progress @none",
                       "activity export cancelled: Cancelled from Zuvi Ravire @none",
                       "update 1 cancelled: Cancelled while an action was running"},
       .waits = Scenario::Wait{"activity export in_progress @none",
                               "activity export cancelled: Cancelled from Zuvi Ravire @none", 10s}},
      {.name = "an admission that never comes fails the run after its wait",
       .envelopes = Json::array({envelope(1, "Export the album")}),
       .operations = Json::array({export_done}),
       .runs = Json::array({Json{{"run_id", 1}, {"admission", "silent"}}}),
       .expected = opening(1) + std::vector<std::string>{
                       "update 1 progress: Running 1/1 \u00b7 Export the album",
                       "update 1 failed: the broker did not answer the task action request"},
       .waits = Scenario::Wait{"update 1 progress: Running 1/1 \u00b7 Export the album",
                               "update 1 failed: the broker did not answer the task action request", 10s}},
      {.name = "a step that never finishes fails at its deadline",
       .envelopes = Json::array({envelope(1, "Export the album")}),
       .operations = Json::array({rule("photos.library#export", "never")}),
       .expected = opening(1) + std::vector<std::string>{
                       "update 1 progress: Running 1/1 \u00b7 Export the album", "activity export in_progress @none",
                       kRepeats, "activity export failed timeout: " + kDeadline + " @none",
                       "update 1 failed: " + kDeadline},
       .waits = Scenario::Wait{"activity export in_progress @none", "update 1 failed: " + kDeadline, 30s}},
      {.name = "a broker that stops answering cancellation status ends the mode",
       .envelopes = Json::array({envelope(1, "Export the album"), envelope(2, "Print the report")}),
       .runs = Json::array({Json{{"run_id", 1}, {"silent_from", 1}}}),
       .expected = opening(1),
       .last_run = std::nullopt},
  };
}

// Each instance receives one Scenario through GetParam and builds its own directory, room and
// agent.
class TaskRuns : public ::testing::TestWithParam<Scenario> {};

TEST_P(TaskRuns, UpdatesAndNoticesArriveLineByLine) {
  const Scenario& scenario = GetParam();
  TempDir dir;
  // The room listens on this socket and the agent connects to it. Both live inside the scenario's
  // temporary directory.
  const std::string socket = dir.file("room.sock");
  // The catalogue is identical for every scenario. Only tasks.json differs from one scenario to
  // the next.
  write_file(dir.file("catalogue.json"), catalogue().dump());
  write_file(dir.file("tasks.json"),
             Json{{"envelopes", scenario.envelopes}, {"operations", scenario.operations}, {"runs", scenario.runs}}.dump());

  // Constructed only when the scenario scripts replies, and kept alive until the test ends so the
  // agent can reach it throughout the run.
  std::optional<ScriptedHttpServer> model;
  std::string providers = dir.file("no-providers.json");
  if (!scenario.model.empty()) {
    model.emplace(scenario.model);
    // The key itself is not in the profile. key_env names kKeyVariable, which the agent's
    // environment sets to "sk-task-runs".
    const Json profile{{"provider_id", "local"},         {"label", "Model server on this machine"},
                       {"dialect", "messages"},          {"base_url", model->base_url()},
                       {"key_env", kKeyVariable},        {"selected_model", "m-1"},
                       {"models", Json::array({Json{{"id", "m-1"}, {"label", "Model One"}}})},
                       {"discovery_negotiated", true}};
    providers = dir.file("providers.json");
    write_file(providers, Json{{"active", "local"}, {"profiles", Json::array({profile})}}.dump());
  }

  // The room plays the broker from tasks.json and appends each update and activity as one JSON
  // line to notices.jsonl, which the loop below polls.
  Process room(dir, "room",
               {kRoomBin, "--listen", socket, "--room", kWorkspace, "--catalogue", dir.file("catalogue.json"), "--tasks",
                dir.file("tasks.json"), "--notices", dir.file("notices.jsonl")});
  // The agent is started only after the socket exists; otherwise it could try to connect before
  // the room is listening.
  ASSERT_TRUE(vesk_e2e::wait_for_path(socket, 5s)) << room.err();
  Process agent(dir, "agent", {kAgentBin, "--workspace", kWorkspace, "--endpoint", socket, "--task-runs"},
                {{"VESK_PROVIDERS_FILE", providers}, {kKeyVariable, "sk-task-runs"}},
                {"VESK_SVC_COLLAB_FD", "SPDLOG_LEVEL"});

  // The log's lines (the agent's joined notice left out), each with when it was first seen.
  std::vector<std::string> got;
  // Kept parallel to got: seen[i] is when line i was first observed. This holds because the log
  // only grows, so each poll adds new lines at the end and earlier timestamps stay put.
  std::vector<Clock::time_point> seen;
  // True for a terminal update of the scenario's last run. For last_run = 3, that means a line
  // starting with "update 3 completed", "update 3 failed" or "update 3 cancelled". It is only
  // called when last_run is set.
  auto final_line = [&](const std::string& line) {
    const std::string run = "update " + std::to_string(scenario.last_run.value_or(0)) + " ";
    for (const char* end : {"completed", "failed", "cancelled"}) {
      if (line.starts_with(run + end)) return true;
    }
    return false;
  };
  std::optional<int> status;
  std::vector<Json> activities;
  // The whole scenario is bounded at 60 s. A timeout falls through to the comparison below, which
  // then reports what did arrive.
  const auto give_up = Clock::now() + 60s;
  while (Clock::now() < give_up) {
    const auto lines = vesk_e2e::ended_lines(dir.file("notices.jsonl"));
    std::vector<std::string> now_rendered;
    std::vector<Json> now_activities;
    for (const auto& text : lines) {
      // Parses without throwing, so one bad line fails the test with its text rather than aborting
      // the poll.
      auto line = Json::parse(text, nullptr, false);
      ASSERT_FALSE(line.is_discarded()) << text;
      // Skipped before it is rendered, so the "joined" notice counts neither in got nor in seen
      // and cannot shift the timestamps.
      if (line.value("notice", "") == "joined") continue;
      // Lines with any other notice member are step activities. They are kept whole for the
      // sequence and attribution checks, and also rendered for matching.
      if (line.contains("notice")) now_activities.push_back(line);
      now_rendered.push_back(rendered(line));
    }
    while (seen.size() < now_rendered.size()) seen.push_back(Clock::now());
    // The file is re-read and re-rendered in full on every poll, so got always reflects the
    // complete log so far.
    got = std::move(now_rendered);
    activities = std::move(now_activities);
    // A scenario with a last run ends as soon as the newest line is that run's terminal update.
    if (scenario.last_run && !got.empty() && final_line(got.back())) break;
    // Without a last run, the scenario ends when the agent exits. wait(0ms) yields the exit status
    // once the process has ended, and the assignment keeps it for the status check below.
    if (!scenario.last_run && (status = agent.wait(0ms))) break;
    // The 20 ms poll interval is the resolution of every first-seen time, which the wait
    // tolerances absorb.
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(matches(got, scenario.expected)) << "expected:\n" << joined(scenario.expected) << "got:\n" << joined(got)
                                               << agent.out() << agent.err();

  // Each step's publications are numbered 0, 1, 2, … and carry the task's context as attribution.
  std::map<std::string, std::uint64_t> next_sequence;
  // Counters live per invocation and start at 0 through the map's default. For one step's three
  // activities, the sequences must read 0, 1, 2.
  for (const auto& activity : activities) {
    auto& next = next_sequence[activity["invocation"].get<std::string>()];
    EXPECT_EQ(activity["sequence"].get<std::uint64_t>(), next) << activity.dump();
    ++next;
    EXPECT_EQ(activity["actor"], "Claude");
    EXPECT_EQ(activity["application"], "so.vesk.photos");
    // The attribution arrives as a JSON string, so it is parsed a second time before its group
    // kind is checked.
    auto attribution = Json::parse(activity["attribution"].get<std::string>());
    EXPECT_EQ(attribution["group"]["kind"], "task") << activity.dump();
  }

  if (scenario.waits) {
    // Looks up the first occurrence only. With "..." repeats, that is the earliest in_progress
    // line, so the measured wait covers every repeat.
    auto first = [&](const std::string& line) {
      auto it = std::find(got.begin(), got.end(), line);
      return it == got.end() ? std::optional<Clock::time_point>() : seen[static_cast<std::size_t>(it - got.begin())];
    };
    auto from = first(scenario.waits->from);
    auto to = first(scenario.waits->to);
    // Both lines must have been seen. Otherwise there is no interval to judge.
    ASSERT_TRUE(from && to);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(*to - *from);
    // 300 ms below the nominal wait allows for polling and process start-up. For the 10 s
    // admission wait, anything from 9.7 s to 15 s passes.
    EXPECT_GE(waited, scenario.waits->at_least - 300ms);
    EXPECT_LE(waited, scenario.waits->at_least + 5s);
  }
  // The scenario whose broker goes silent on cancellation status. The mode has to end on its own.
  if (!scenario.last_run) {
    // The broker went silent on whether the run was cancelled: the mode ends with an error.
    ASSERT_EQ(status, 1) << agent.out() << agent.err();
    EXPECT_NE(agent.err().find("Error: the broker did not answer task cancellation status"), std::string::npos)
        << agent.err();
    // Measures from the first sighting of run 1's review line to the present. At least 4.7 s must
    // have passed, so the agent waited before giving up instead of exiting at once.
    const auto reviewing = std::find(got.begin(), got.end(), "update 1 progress" + kReviewing);
    ASSERT_NE(reviewing, got.end());
    const auto ran = Clock::now() - seen[static_cast<std::size_t>(reviewing - got.begin())];
    EXPECT_GE(ran, 4700ms);
  } else {
    // In every other scenario the agent must still be running, since the mode keeps waiting for
    // further runs after each one ends.
    EXPECT_FALSE(agent.wait(0ms).has_value()) << "the mode goes on waiting after each run\n" << agent.err();
  }
  // Room texts are searched for in the room's standard output. An example is the value argument
  // passed to a consuming step.
  for (const auto& text : scenario.room_says) EXPECT_NE(room.out().find(text), std::string::npos) << text << "\n" << room.out();
  for (const auto& text : scenario.agent_says) {
    EXPECT_NE(agent.out().find(text), std::string::npos) << text << "\n" << agent.out();
  }
  // Checked for every scenario: the agent must announce that it is waiting for task runs as
  // "Claude". This is the same actor the activity check expects.
  EXPECT_NE(agent.out().find("waiting for broker-addressed task runs agent=\"Claude\""), std::string::npos) << agent.out();
}

INSTANTIATE_TEST_SUITE_P(Scenarios, TaskRuns, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           // Builds a test name gtest accepts. Alphanumerics are kept, and each
                           // run of other characters becomes a single underscore, never at the
                           // start.
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             else if (!name.empty() && name.back() != '_') name += '_';
                           }
                           // Truncated to 60 characters, with the index appended so truncated
                           // names stay unique. "nothing matches the title", at index 4, becomes
                           // "nothing_matches_the_title_4".
                           return name.substr(0, 60) + "_" + std::to_string(info.index);
                         });

}  // namespace
