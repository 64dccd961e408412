// NoticeLog: every room notice the room hears, one JSON line each, in arrival order (--notices).
//
// Each line is flushed as it is written, so whoever runs the room can read the file while it runs.
// A line names the sender and the notice kind, then the notice's fields:
//   {"from":"Claude","notice":"joined","room":"6f1c…"}
//   {"from":"Claude","notice":"caret","location":{"list":"wp_block","id":"…"},"offset":25}
//   {"from":"Claude","notice":"caret_range","location":{…},"start":0,"end":25}
//   {"from":"Claude","notice":"activity","invocation":"…","action":"…",…,"phase":{"kind":"started"},
//    "target":{"kind":"none"}}
// Task run updates sent to the broker are written among them, in the same order:
//   {"from":"Claude","update":"progress","run_id":7,"lease":"…","text":"Running 1/2 · Export"}
// ("accepted" has no text).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "room.h"
#include "vesk/json.h"

namespace vesk_room {

// One notice as the JSON object of the line above.
vesk::json::Json notice_record(const std::string& participant, const vesk_ui::RoomNotice& notice);
// One notice as the JSON line above, without the line end.
std::string notice_json(const std::string& participant, const vesk_ui::RoomNotice& notice);
// One task run update as the JSON line above, without the line end.
std::string update_json(const std::string& participant, const vesk_ui::message::TaskRunUpdate& update);

class NoticeLog : public NoticeListener {
 public:
  // Creates (or empties) the file.
  static vesk::Result<std::unique_ptr<NoticeLog>> create(const std::string& path);

  void heard(const std::string& participant, const vesk_ui::RoomNotice& notice) override;
  void heard_update(const std::string& participant, const vesk_ui::message::TaskRunUpdate& update) override;

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  NoticeLog(std::string path, std::FILE* file) : path_(std::move(path)), file_(file) {}
  void write_line(std::string line);

  std::string path_;
  std::unique_ptr<std::FILE, Closer> file_;
  bool warned_ = false;
};

}  // namespace vesk_room
