/*
 * Turns what participants say in the room into JSON lines and appends them to a file as they
 * arrive. notice_record puts the sender under "from" and lets std::visit pick the add_fields
 * overload for the notice's kind; that overload renders nested phases and targets through
 * phase_json and target_json. update_json does the same for task run updates, taking the kind's
 * name from a fixed table. NoticeLog::create opens the file, and heard and heard_update each
 * format one line and hand it to write_line, which writes and flushes it at once.
 */
#include "notice_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "vesk/json.h"
#include "vesk/log.h"

namespace vesk_room {
namespace {

using vesk::json::Json;
namespace notice = vesk_ui::notice;
namespace phase = vesk_ui::notice::phase;

// Gathers several lambdas into one callable that has all their operator() overloads, so std::visit
// calls the one taking the variant's current alternative; the deduction guide below lets
// Overloaded{...} be written without template arguments.
template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

Json location(const vesk_ui::Location& l) { return Json{{"list", l.list}, {"id", l.id}}; }

Json outcome(const char* kind, const vesk_ui::Outcome& o) {
  return Json{{"kind", kind}, {"code", o.code}, {"message", o.message}};
}

// Each alternative of Phase maps to an object keyed by "kind"; std::visit needs a matching lambda
// for every alternative, so a new phase kind fails to compile until it gets one here.
Json phase_json(const notice::Phase& p) {
  return std::visit(Overloaded{
                        [](const phase::Started&) { return Json{{"kind", "started"}}; },
                        [](const phase::Finished&) { return Json{{"kind", "finished"}}; },
                        [](const phase::FinishedWithoutChange& f) { return outcome("finished_without_change", f.outcome); },
                        [](const phase::InProgress&) { return Json{{"kind", "in_progress"}}; },
                        // The value is carried as JSON text and passed on unread: written as text.
                        [](const phase::Progress& v) { return Json{{"kind", "progress"}, {"value", v.value_json}}; },
                        [](const phase::Failed& f) { return outcome("failed", f.outcome); },
                        [](const phase::Cancelled& c) { return Json{{"kind", "cancelled"}, {"reason", c.reason}}; },
                    },
                    p);
}

Json target_json(const notice::Target& t) {
  return std::visit(Overloaded{
                        [](const notice::target::None&) { return Json{{"kind", "none"}}; },
                        [](const notice::target::Element& e) { return Json{{"kind", "element"}, {"id", e.id}}; },
                        [](const notice::target::File& f) { return Json{{"kind", "file"}, {"path", f.path}}; },
                    },
                    t);
}

// There is one add_fields overload per notice kind, and overload resolution picks it from the
// generic lambda in notice_record; each first writes the "notice" tag, then that kind's fields.
void add_fields(Json& line, const notice::Joined& n) {
  line["notice"] = "joined";
  line["room"] = n.room;
}

void add_fields(Json& line, const notice::Caret& n) {
  line["notice"] = "caret";
  line["location"] = location(n.location);
  line["offset"] = n.offset;
}

void add_fields(Json& line, const notice::CaretRange& n) {
  line["notice"] = "caret_range";
  line["location"] = location(n.location);
  line["start"] = n.start;
  line["end"] = n.end;
}

void add_fields(Json& line, const notice::Activity& a) {
  line["notice"] = "activity";
  line["invocation"] = a.invocation;
  line["action"] = a.action;
  line["action_label"] = a.action_label;
  line["application_label"] = a.application_label;
  line["application"] = a.application;
  line["actor"] = a.actor;
  line["resource_id"] = a.resource_id;
  line["resource_kind"] = a.resource_kind;
  line["resource_label"] = a.resource_label;
  line["summary"] = a.summary;
  // The attribution record travels as JSON text; it is written as that text, not read.
  line["attribution"] = a.attribution_json ? Json(*a.attribution_json) : Json(nullptr);
  line["sequence"] = a.sequence;
  line["phase"] = phase_json(a.phase);
  line["target"] = target_json(a.target);
}

}  // namespace

Json notice_record(const std::string& participant, const vesk_ui::RoomNotice& notice) {
  Json line{{"from", participant}};
  std::visit([&](const auto& n) { add_fields(line, n); }, notice);
  return line;
}

std::string notice_json(const std::string& participant, const vesk_ui::RoomNotice& notice) {
  const Json line = notice_record(participant, notice);
  // Texts from participants need not be UTF-8; they are written with replacement characters
  // rather than refused, so the line is always written.
  return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string update_json(const std::string& participant, const vesk_ui::message::TaskRunUpdate& update) {
  using Kind = vesk_ui::message::TaskRunUpdate::Kind;
  // Indexed by the numeric value of Kind, so the order must follow the enumerators; a value past
  // the table, such as 5 with these five names, is written as "unknown" instead of being read out
  // of bounds.
  static constexpr const char* kKinds[] = {"accepted", "progress", "completed", "failed", "cancelled"};
  const auto kind = static_cast<std::size_t>(update.kind);
  Json line{{"from", participant}, {"update", kind < std::size(kKinds) ? kKinds[kind] : "unknown"}, {"run_id", update.run_id},
            {"lease", update.lease}};
  if (update.kind != Kind::Accepted) line["text"] = update.text;
  return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

vesk::Result<std::unique_ptr<NoticeLog>> NoticeLog::create(const std::string& path) {
  // A symlink planted at the path is refused, not written through.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return vesk::fail("create " + path + ": " + std::strerror(errno));
  // On success the FILE owns fd and fclose will close it; on failure fd is still open and is
  // closed here, and errno is saved first because close may overwrite it.
  std::FILE* file = ::fdopen(fd, "w");
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    return vesk::fail("create " + path + ": " + std::strerror(error));
  }
  return std::unique_ptr<NoticeLog>(new NoticeLog(path, file));
}

void NoticeLog::heard(const std::string& participant, const vesk_ui::RoomNotice& notice) {
  write_line(notice_json(participant, notice));
}

void NoticeLog::heard_update(const std::string& participant, const vesk_ui::message::TaskRunUpdate& update) {
  write_line(update_json(participant, update));
}

// Takes the line by value so the newline is appended to its own copy; the flush after each line
// lets the file be read while the room runs.
void NoticeLog::write_line(std::string line) {
  line += '\n';
  if (std::fwrite(line.data(), 1, line.size(), file_.get()) == line.size() && std::fflush(file_.get()) == 0) return;
  // A failed write or flush warns once for the life of this log, because warned_ is never reset;
  // later failures pass silently, and the error shown is whatever errno the failing call left.
  if (warned_) return;
  warned_ = true;
  vesk::log::event(spdlog::level::warn, "vesk_room", "could not write a notice",
                   {vesk::log::field("file", path_), vesk::log::field("error", std::strerror(errno))});
}

}  // namespace vesk_room
