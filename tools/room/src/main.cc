// vesk-room: a reference collaboration broker for running participants by hand and in tests.
#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <signal.h>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "answer_book.h"
#include "held_document.h"
#include "hold_option.h"
#include "notice_log.h"
#include "read_file.h"
#include "room.h"
#include "room_page.h"
#include "scripted_broker.h"
#include "spawn.h"
#include "task_script.h"
#include "typist.h"
#include "web_address.h"
#include "web_server.h"
#include "vesk/error.h"
#include "vesk/log.h"
#include "vesk_ui/catalogue_json.h"

namespace {

// Holds the number of the signal that asked the room to stop, or 0 while none has. The handler
// writes it and the main loop reads it at the top of each turn, so it is a volatile sig_atomic_t.
// The value becomes the exit status: SIGTERM, 15, ends the room with 128 + 15 = 143.
volatile std::sig_atomic_t stop_signal = 0;

// The handler only records the signal; all the stopping work (signalling the child, waiting,
// returning) happens in the main loop, outside the handler.
void request_stop(int sig) { stop_signal = sig; }

// Catalogues and answer scripts are written by hand; a file past this is not one.
constexpr std::size_t kMaxScriptBytes = std::size_t{16} << 20;

// The scripted parts of the room, read from the files the options name.
struct Scripts {
  // Sent to every participant that joins, through greet_with once the room is listening.
  std::optional<vesk_ui::ActionCatalogueMessage> catalogue;
  std::optional<vesk_room::AnswerBook> answers;
  std::optional<vesk_room::TaskScript> tasks;
  // Kept as a pointer so it can be handed over to the room whole; it is created after every other
  // file has been read.
  std::unique_ptr<vesk_room::NoticeLog> notices;
};

// Reads the file as text, capped at kMaxScriptBytes, and parses it as a list of provider records;
// a read or parse error is returned as it is and the caller names the option and path.
vesk::Result<vesk_ui::ActionCatalogueMessage> read_catalogue(const std::string& path) {
  auto text = VESK_TRY(vesk_room::read_text_file(path, kMaxScriptBytes));
  return vesk_ui::ActionCatalogueMessage{VESK_TRY(vesk_ui::providers_from_json(text))};
}

// Same reading as the catalogue, parsed as an answer script.
vesk::Result<vesk_room::AnswerBook> read_answers(const std::string& path) {
  auto text = VESK_TRY(vesk_room::read_text_file(path, kMaxScriptBytes));
  return vesk_room::AnswerBook::from_json(text);
}

// Same reading again, parsed as a task scenario; main refuses --tasks together with --answers
// before this is called.
vesk::Result<vesk_room::TaskScript> read_tasks(const std::string& path) {
  auto text = VESK_TRY(vesk_room::read_text_file(path, kMaxScriptBytes));
  return vesk_room::TaskScript::from_json(text);
}

// A file an option names that cannot be read, is not what the option needs, or cannot be created.
// The command line itself was right, so this is no usage error: the room cannot start (status 1).
// `what` names the option and the file, unless the error already names the file.
int cannot_start(const std::string& what, const vesk::Error& error) {
  std::cerr << "Error: " << what << ": " << error.display_chain() << '\n';
  return 1;
}

}  // namespace

// Runs in a fixed order: split off the spawned command, parse options, check the options against
// each other (status 2), read and open every named file (status 1), start the web page, listen,
// hand documents and scripts to the room, start the child, then turn the room until a signal or
// the child's exit ends it.
int main(int argc, char** argv) {
  vesk::log::install();
  // Ignored so that writing to a participant whose socket has closed fails with an error the room
  // can handle, instead of the default action of SIGPIPE ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Interrupted, the room leaves its loop so the socket file is removed and a spawned command is
  // told to stop too.
  std::signal(SIGINT, request_stop);
  // SIGTERM takes the same path as SIGINT, so a stop by either signal ends in the loop below.
  std::signal(SIGTERM, request_stop);

  // Everything after "--spawn" (and an optional "--") is the command to start, whatever options
  // it has: it is split off before the room's own options are read.
  std::vector<std::string> args(argv, argv + argc);
  std::vector<std::string> spawn;
  // Only the first "--spawn" is looked for; a later one belongs to the command. For "--listen s
  // --spawn -- app --x", spawn becomes {"app", "--x"} and args keeps only the program name,
  // "--listen" and "s", so the option parser never sees the command's own options.
  if (auto at = std::find(args.begin(), args.end(), "--spawn"); at != args.end()) {
    auto command = at + 1;
    // Only one "--" is dropped, so "--spawn -- -- x" starts the command "--" with the argument
    // "x".
    if (command != args.end() && *command == "--") ++command;
    spawn.assign(command, args.end());
    args.erase(at, args.end());
    // Reached by a bare "--spawn" or "--spawn --"; a usage error, so status 2 like the parser's
    // own errors.
    if (spawn.empty()) {
      std::cerr << "--spawn needs a command: --spawn -- COMMAND ARGS…\n";
      return 2;
    }
  }

  CLI::App app{"Reference collaboration broker: routes frames between participants on a Unix socket"};
  app.footer(
      "--spawn -- COMMAND ARGS…  Start COMMAND with an inherited connection (VESK_SVC_COLLAB_FD) and exit with "
      "its status; must come last\n\n"
      "Catalogues: the broker catalogue is a list of provider records, one per publisher. A participant that "
      "said hello as broker-peer speaks for the broker and its published catalogue goes out as it is. Any other "
      "participant publishes its own operations only: the room keeps one record for it, under its own "
      "application and route number, live while it is connected, and drops the records it names for another "
      "application (\"refused catalogue records for another application\"). The catalogue the room sends (to the "
      "route published to, and to every participant that joins) is the --catalogue records followed by each "
      "connected publisher's record. Each catalogue replaces the last, so a catalogue still waiting for a "
      "participant that reads slowly is replaced by a newer one instead of being queued behind it.\n\n"
      "Leaving: a participant that closes its end for writing is read to the end of what it sent before the "
      "room closes the connection, so that the room's close tells it everything arrived; when writing to a "
      "participant fails, what it sent before it went is still read and passed on.\n\n"
      "Exit status: 2 on a usage error (an unknown option, a missing or malformed value, options that do not go "
      "together), 1 when the room cannot start (among others, a file named by --document, --hold, --catalogue, "
      "--answers, --tasks or --notices that cannot be read, is broken or cannot be created), 128+N when stopped "
      "by signal N, and with --spawn the command's own status.");
  std::string listen;
  std::string room_text;
  std::string app_id = "so.vesk.word-processor";
  std::optional<std::string> record;
  std::optional<std::string> document;
  std::optional<std::string> out;
  std::vector<std::string> holds;
  bool verbose = false;
  std::vector<std::string> instructions;
  std::optional<unsigned> type_ms;
  std::optional<std::string> catalogue_path;
  std::optional<std::string> answers_path;
  std::optional<std::string> notices_path;
  std::optional<std::string> tasks_path;
  std::optional<std::string> web_text;
  vesk_room::WebLimits web_limits;
  vesk_room::RoomLimits limits;
  std::size_t max_outbox_mib = limits.max_outbox_bytes >> 20;
  // Marked required, so a missing --listen is a parse error and ends with status 2 below.
  app.add_option("--listen", listen, "Unix socket path to listen on")->required()->option_text("SOCKET");
  app.add_option("--room", room_text, "Accept only participants of this room (UUID)")->option_text("UUID");
  app.add_option("--app", app_id, "Application package id of the held document")->option_text("ID");
  app.add_option("--record", record, "Record of the held document")->option_text("R");
  app.add_option("--document", document, "Automerge document the room holds for (app, record, room)")
      ->option_text("FILE");
  app.add_option("--out", out, "Where the held document is written after each change")->option_text("FILE");
  app.add_option("--hold", holds,
                 "Also hold the room document (no record) of application PACKAGE_ID, read from IN: it is sent whole "
                 "to every participant right after its welcome, as that application's participant would send it, "
                 "changes sent to its route are merged, and it is written to OUT after each change (repeatable, one "
                 "per application; needs --room)")
      ->option_text("PACKAGE_ID=IN,OUT");
  app.add_flag("-v,--verbose", verbose, "Log every routed frame (kind, from, to)");
  // Each occurrence takes exactly one argument and every occurrence is kept in order: "--instruct
  // a --instruct 'b c'" gives {"a", "b c"}, and a text with spaces must be one shell word.
  app.add_option("--instruct", instructions,
                 "Once a participant has received the held document, append a paragraph with TEXT at the end of its "
                 "body, as the holding application, and send the change to the room; repeatable, in order, each "
                 "after the previous one was sent (needs --document)")
      ->option_text("TEXT")
      ->take_all()
      ->allow_extra_args(false);
  app.add_option("--type-ms", type_ms,
                 "Type each --instruct text as a person would: an empty paragraph first, then one change per "
                 "character, N ms apart")
      ->option_text("N")
      ->check(CLI::Range(0u, 3'600'000u));
  app.add_option("--catalogue", catalogue_path,
                 "Send this broker action catalogue (a JSON array of provider records: application, route, live, "
                 "actions) to every participant that joins")
      ->option_text("FILE");
  app.add_option("--answers", answers_path,
                 "Answer action requests, open-application requests, status queries and cancel requests as the "
                 "broker, per operation, from this JSON script (see the README: refuse, complete after N status "
                 "queries, fail, cancel or never finish)")
      ->option_text("FILE");
  app.add_option("--tasks", tasks_path,
                 "Play the broker's side of task runs from this JSON scenario (see the README): hand its task "
                 "envelopes to the first agent that joins, answer its task action requests, status queries and "
                 "cancel requests per operation (the --answers rules), and answer cancellation-status queries per "
                 "run (cancelled from the Kth query, or silent from the Kth); a run's admission or cancel requests "
                 "can go unanswered, or its admission be preceded by an answer to another request. Task run updates "
                 "go to --notices. Not with --answers")
      ->option_text("FILE");
  app.add_option("--notices", notices_path,
                 "Write every room notice received (joined, caret, caret range, activity) and every task run update "
                 "to FILE, one JSON line each, in arrival order, flushed per line")
      ->option_text("FILE");
  app.add_option("--max-participants", limits.max_participants,
                 "Participants connected at once (default " + std::to_string(limits.max_participants) +
                     "); a connection past this is refused (\"the room is full\") and closed")
      ->option_text("N")
      ->check(CLI::PositiveNumber);
  app.add_option("--max-joins", limits.max_joins,
                 "Distinct routes one connection may join (default " + std::to_string(limits.max_joins) +
                     "); a join past this refuses the participant")
      ->option_text("N")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--document-requests-per-s", limits.document_requests_per_second,
                 "Document requests one participant may make per second (default " +
                     std::to_string(limits.document_requests_per_second) +
                     "); requests past it are held back and passed on as the rate allows, repeats for the same "
                     "route merged into one")
      ->option_text("N")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1'000'000}));
  app.add_option("--max-outbox-mib", max_outbox_mib,
                 "MiB the room holds for one participant that has not read them yet (default " +
                     std::to_string(max_outbox_mib) +
                     "); past this the participant cannot keep up and is dropped while everyone else goes on. "
                     "Keep it above the largest frame (64 MiB)")
      ->option_text("MIB")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20));

  app.add_option("--web", web_text,
                 "Serve a live page of the room on ADDRESS:PORT (ADDRESS defaults to 127.0.0.1, port 0 picks a free "
                 "one; the page's URL is the first line of output): the held documents rendered, the participants, "
                 "the agent's caret and activity, the run records with Undo, Accept/Reject per tracked change and a "
                 "box for instructions, typed into the --document as --instruct does. Every change is pushed to the "
                 "page as it happens (Server-Sent Events). The page's requests are taken only from the page's own "
                 "origin and host; an address other than loopback serves the room to the network")
      ->option_text("ADDRESS:PORT");
  app.add_option("--web-max-viewers", web_limits.max_viewers,
                 "Pages open on the room at once (default " + std::to_string(web_limits.max_viewers) +
                     "); one more is refused. A viewer that falls " + std::to_string(web_limits.max_waiting_messages) +
                     " updates behind is cut off, so a slow or vanished viewer never slows the room")
      ->option_text("N")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1024}));

  // The parser gets the arguments left after the spawn split. The pointers refer to the strings in
  // args, which is not changed again, so they stay valid through parsing.
  std::vector<const char*> own_argv;
  for (const auto& a : args) own_argv.push_back(a.c_str());
  // Help requests print the help and return the parser's status for them; any other parse error
  // prints its message and exits with 2.
  try {
    app.parse(static_cast<int>(own_argv.size()), own_argv.data());
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Every usage error is status 2, whatever number the parser gives its kind of error.
    (void)app.exit(e);
    // The parser's own status for this error is discarded so that every usage error gives the 2
    // the footer promises.
    return 2;
  }

  vesk_room::RoomConfig config;
  config.listen_path = listen;
  config.verbose = verbose;
  // Back to bytes: 8 MiB becomes 8 << 20 = 8,388,608 bytes.
  limits.max_outbox_bytes = max_outbox_mib << 20;
  config.limits = limits;
  // An empty --room value is treated as no --room at all; any other text must parse as a UUID or
  // the room stops with status 2.
  if (!room_text.empty()) {
    config.room = vesk::Uuid::parse(room_text);
    if (!config.room) {
      std::cerr << "--room: " << room_text << " is not a UUID\n";
      return 2;
    }
  }
  if ((document || out) && !config.room) {
    std::cerr << "--document and --out need --room: the held document belongs to (app, record, room)\n";
    return 2;
  }
  std::vector<vesk_room::HoldSpec> hold_specs;
  // Every --hold is parsed and checked before any file is opened, so a malformed one stops the
  // room before anything is read.
  for (const auto& text : holds) {
    auto spec = vesk_room::parse_hold(text);
    if (!spec) {
      std::cerr << "--hold " << text << ": " << spec.error().display_chain() << '\n';
      return 2;
    }
    bool twice = std::any_of(hold_specs.begin(), hold_specs.end(),
                             [&](const auto& other) { return other.package_id == spec->package_id; });
    // Two entries for one package, or one for the --app package while --document holds that app's
    // document with no record, would both be the route (app, no record, room). With --record R the
    // --document route differs, so "--app A --record R --hold A=in,out" is accepted.
    if (twice || (document && spec->package_id == app_id && !record)) {
      std::cerr << "--hold " << text << ": the room already holds the document of " << spec->package_id << '\n';
      return 2;
    }
    hold_specs.push_back(std::move(*spec));
  }
  // Checked after the loop, so a malformed or repeated --hold is reported before a missing --room.
  if (!hold_specs.empty() && !config.room) {
    std::cerr << "--hold needs --room: a held document belongs to (app, room)\n";
    return 2;
  }
  if (out && !document) {
    std::cerr << "--out needs --document\n";
    return 2;
  }
  if (!instructions.empty() && !document) {
    std::cerr << "--instruct needs --document: the instruction is written into the held document\n";
    return 2;
  }
  std::optional<vesk_room::WebAddress> web_address;
  if (web_text) {
    auto parsed = vesk_room::parse_web_address(*web_text);
    if (!parsed) {
      std::cerr << "--web " << *web_text << ": " << parsed.error().display_chain() << '\n';
      return 2;
    }
    web_address = *parsed;
  }
  // --type-ms is allowed without --instruct only when a page and a held document are both present,
  // since page instructions are typed the same way.
  if (type_ms && instructions.empty() && !(web_address && document)) {
    std::cerr << "--type-ms needs --instruct: it says how the instructions are typed\n";
    return 2;
  }
  // Each text is checked before any file is read, so an instruction that cannot be written stops
  // the room with status 2 and not partway through a run.
  for (const auto& text : instructions) {
    if (auto checked = vesk_room::Typist::check(text); !checked) {
      std::cerr << "--instruct: the text cannot be written into a document: " << checked.error().display_chain()
                << '\n';
      return 2;
    }
  }
  // Only one broker script is taken; both would be given to answer_with below, one after the
  // other.
  if (tasks_path && answers_path) {
    std::cerr << "--tasks and --answers: give one; a scenario's \"operations\" are the answers\n";
    return 2;
  }
  // From here on a failure means the command line was right but a file was not: each returns
  // status 1 through cannot_start.
  Scripts scripts;
  if (catalogue_path) {
    auto read = read_catalogue(*catalogue_path);
    if (!read) return cannot_start("--catalogue " + *catalogue_path, read.error());
    scripts.catalogue = std::move(*read);
  }
  if (answers_path) {
    auto read = read_answers(*answers_path);
    if (!read) return cannot_start("--answers " + *answers_path, read.error());
    scripts.answers = std::move(*read);
  }
  if (tasks_path) {
    auto read = read_tasks(*tasks_path);
    if (!read) return cannot_start("--tasks " + *tasks_path, read.error());
    scripts.tasks = std::move(*read);
  }
  std::unique_ptr<vesk_room::HeldDocument> held;
  if (document) {
    auto opened = vesk_room::HeldDocument::open(vesk_ui::Route{app_id, record, *config.room}, *document, out);
    if (!opened) return cannot_start("--document", opened.error());
    held = std::move(*opened);
  }

  std::vector<std::unique_ptr<vesk_room::HeldDocument>> holdings;
  for (const auto& spec : hold_specs) {
    // A further document's route carries no record; it is written to its OUT file, never to IN.
    auto opened = vesk_room::HeldDocument::open(vesk_ui::Route{spec.package_id, std::nullopt, *config.room}, spec.in,
                                                spec.out);
    if (!opened) return cannot_start("--hold", opened.error());
    holdings.push_back(std::move(*opened));
  }
  // The notice log is created last of the files: a room that cannot start leaves none behind.
  if (notices_path) {
    // Created after every input file has opened, so an earlier failure leaves no empty log behind.
    auto created = vesk_room::NoticeLog::create(*notices_path);
    if (!created) return cannot_start("--notices", created.error());
    scripts.notices = std::move(*created);
  }

  // The page is served before the room says anything, so its URL is the first line of output.
  std::unique_ptr<vesk_room::WebServer> web;
  // A web server that cannot start stops the room with status 1, before the socket is listened on.
  if (web_address) {
    auto started = vesk_room::WebServer::start(*web_address, web_limits);
    if (!started) {
      std::cerr << "Error: --web " << *web_text << ": " << started.error().display_chain() << '\n';
      return 1;
    }
    web = std::move(*started);
    // std::endl flushes, so a program reading the room's output gets the URL at once and not when
    // the buffer fills.
    std::cout << web->url() << std::endl;
  }

  // Listening fails with status 1; nothing has been written to any OUT file at this point, since
  // the held documents change only once the room runs.
  auto room = vesk_room::Room::listen(config);
  if (!room) {
    std::cerr << "Error: " << room.error().display_chain() << '\n';
    return 1;
  }
  // The room owns the held document; the typist writes into it through this pointer.
  vesk_room::HeldDocument* held_document = held.get();
  if (held) {
    vesk::log::event(spdlog::level::info, "vesk_room", "holding the document",
                     {vesk::log::field("file", *document), vesk::log::raw_field("route", vesk_ui::describe(held->route()))});
    (*room)->keep_document(std::move(held));
  }
  std::vector<vesk_room::HeldDocument*> holding_documents;
  // Indexed so that hold_specs[i] and holdings[i] stay paired: both were filled in the same order,
  // and the spec's IN path is logged with the document's route.
  for (std::size_t i = 0; i < holdings.size(); ++i) {
    holding_documents.push_back(holdings[i].get());
    vesk::log::event(spdlog::level::info, "vesk_room", "holding a further document",
                     {vesk::log::field("file", hold_specs[i].in),
                      vesk::log::raw_field("route", vesk_ui::describe(holdings[i]->route()))});
    (*room)->hold_document(std::move(holdings[i]));
  }
  // The room does not know about the catalogue, answers, tasks or notices unless they are handed
  // to it here, before the first turn.
  if (scripts.catalogue) (*room)->greet_with(std::move(*scripts.catalogue));
  if (scripts.answers) (*room)->answer_with(std::make_unique<vesk_room::ScriptedBroker>(std::move(*scripts.answers)));
  if (scripts.tasks) (*room)->answer_with(std::make_unique<vesk_room::TaskBroker>(std::move(*scripts.tasks)));
  if (scripts.notices) (*room)->listen_to_notices(std::move(scripts.notices));
  std::optional<vesk_room::Typist> typist;
  // With a page, instructions can come while the room runs: the typist waits for them.
  if (!instructions.empty() || (web && held_document != nullptr)) {
    std::optional<std::chrono::milliseconds> per_character;
    if (type_ms) per_character = std::chrono::milliseconds(*type_ms);
    typist.emplace(std::move(instructions), per_character);
  }
  std::unique_ptr<vesk_room::RoomPage> page;
  if (web) {
    std::function<void(std::string)> instruct;
    // The lambda captures the optional typist by reference; it lives in main until the room
    // returns. Without a typist the page is given an empty function.
    if (typist) instruct = [&typist](std::string text) { typist->add(std::move(text)); };
    page = std::make_unique<vesk_room::RoomPage>(std::move(web), **room, std::move(instruct));
    // The --document is shown with true and every --hold document with false.
    if (held_document != nullptr) page->show(*held_document, true);
    for (auto* holding : holding_documents) page->show(*holding, false);
    (*room)->listen_to_notices(page->ear());
  }
  vesk::log::event(spdlog::level::info, "vesk_room", "listening", {vesk::log::field("socket", listen)});

  std::optional<vesk_room::Spawned> child;
  std::optional<std::uint64_t> child_number;
  // The child is started only after the room listens and every script is installed, so its first
  // frames meet a ready room.
  if (!spawn.empty()) {
    auto spawned = vesk_room::spawn_participant(spawn);
    if (!spawned) {
      std::cerr << "Error: " << spawned.error().display_chain() << '\n';
      return 1;
    }
    child = *spawned;
    // The room takes the room's end of the inherited connection; the returned number is kept so
    // the drain at the end can wait for this connection.
    child_number = (*room)->adopt(child->room_end);
  }

  while (true) {
    // The stop signal is passed on to the child and the room waits for it to exit, so the child
    // never outlives the room; the room's own status is then 128 + N, whatever the child's status
    // was.
    if (stop_signal != 0) {
      if (child) {
        ::kill(child->pid, stop_signal);
        int status = 0;
        ::waitpid(child->pid, &status, 0);
      }
      return 128 + stop_signal;
    }
    // A turn waits at most 20 ms by default, so the stop flag and the child's exit are looked at
    // that often even when nothing arrives.
    auto wait = std::chrono::milliseconds(20);
    // Typing waits until the room has served the document at least once and stops once the typist
    // has nothing left.
    const bool typing = typist && !typist->done() && (*room)->documents_served() > 0;
    if (typing) {
      // The wait is shortened to the next due character: due in 7.3 ms gives ceil 8 ms; already
      // overdue gives a negative value, clamped to 0; due in 50 ms stays at 20.
      auto until_due = std::chrono::ceil<std::chrono::milliseconds>(typist->next_due() - vesk_room::Typist::Clock::now());
      wait = std::clamp(until_due, std::chrono::milliseconds(0), wait);
    }
    // An error from a turn ends the room with status 1, leaving any child running.
    if (auto turned = (*room)->turn(wait); !turned) {
      std::cerr << "Error: " << turned.error().display_chain() << '\n';
      return 1;
    }
    // Typing starts once a participant has the document: the changes build on what it received.
    if (typing) {
      // Each change type_due makes in the held document is published to the room as its own
      // change, in the order returned.
      for (auto& change : typist->type_due(*held_document, vesk_room::Typist::Clock::now())) {
        (*room)->publish_document_changes(std::move(change));
      }
    }
    // Called after every turn, so the page sees each change made during that turn.
    if (page) page->after_turn();
    if (child) {
      // Once the child has ended, the room spends up to 2000 ms on that child's connection, then
      // exits with the child's own status.
      if (auto status = vesk_room::exit_status_if_ended(child->pid)) {
        (*room)->drain(std::chrono::milliseconds(2000), child_number);
        return *status;
      }
    }
  }
}
