// AgentRoom: a vesk-room holding a word-processor document made from Markdown, with vesk-agent
// spawned into it, deciding by keywords only (unless told to let a model decide), without pace and
// (unless told otherwise) without settling, acting once and ending (or, told so, watching on). The
// end-to-end tests of the agent at work start from it and add the room's script (instructions, held
// documents, catalogue, answers) and the agent's options.
#pragma once

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "e2e_fixture.h"
#include "process.h"

namespace vesk_e2e {

// `--instruct TEXT` for each text, in order: the room writes them into the document as a person.
std::vector<std::string> instruct(const std::vector<std::string>& texts);

// How a room run ended: the room's exit status (the agent's, with --spawn; -1 when it had to be
// stopped and would not end) and everything the room and the agent logged.
struct RoomRun {
  int status = -1;
  std::string log;
};

// What the reference package reads from `file` through the interop script `script`, run in `dir`.
nlohmann::json read_with_reference(const TempDir& dir, const std::string& script, const std::string& file);

class AgentRoom {
 public:
  using Environment = std::vector<std::pair<std::string, std::string>>;

  // Writes the word-processor document the room will hold, made from `markdown` by vesk-doc; a
  // failure to make it fails the test.
  explicit AgentRoom(const std::string& markdown);

  const TempDir& dir() const { return dir_; }
  std::string file(const std::string& name) const { return dir_.file(name); }
  std::string socket() const { return file("room.sock"); }
  // Where the room writes the word-processor document after each change.
  std::string document_out() const { return file("out.automerge"); }

  // Spawns the agent without --once: it keeps watching after its first run until the room is
  // stopped.
  void keep_watching() { once_ = false; }

  // Starts the room holding the document, with `room_options` added, spawning the agent with
  // `agent_options` added ("--settle-ms 0" unless they give a settle time) and `environment` set
  // for both.
  std::unique_ptr<Process> start(const std::vector<std::string>& room_options,
                                 const std::vector<std::string>& agent_options = {},
                                 const Environment& environment = {}) const;

  // The agents started from now on ask the model of the providers file their environment names
  // instead of deciding by keywords only.
  void let_the_model_decide() { model_decides_ = true; }

  // Waits up to `limit` for a started room to end, interrupting it past that.
  static RoomRun finish(Process& room, std::chrono::milliseconds limit);

  // start, then finish.
  RoomRun run(const std::vector<std::string>& room_options, const std::vector<std::string>& agent_options,
              std::chrono::milliseconds limit, const Environment& environment = {}) const;

  // What the reference package reads from `file` through the interop script `script`
  // (read-room-document.mjs, read-chat-document.mjs, read-photos-document.mjs).
  nlohmann::json read_with_reference(const std::string& script, const std::string& file) const;

  // The word-processor document the room ended with, as the reference package reads it.
  nlohmann::json written_document() const { return read_with_reference("read-room-document.mjs", document_out()); }

 private:
  TempDir dir_;
  bool once_ = true;
  bool model_decides_ = false;
};

}  // namespace vesk_e2e
