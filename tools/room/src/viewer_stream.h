// ViewerStream: what the room has to tell one viewer of its page, waiting to be sent.
//
// The room pushes from its own thread and never waits; the viewer's connection takes the
// messages on the web server's thread. The queue is bounded: a viewer that stops reading, or reads
// slower than the room changes, is cut off past the bound rather than held for (the page reconnects
// and starts again from a fresh picture of the room). Messages are shared between viewers, so a
// change rendered once costs each viewer only a pointer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vesk_room {

using ViewerMessage = std::shared_ptr<const std::string>;

class ViewerStream {
 public:
  explicit ViewerStream(std::size_t max_waiting) : max_waiting_(max_waiting) {}

  enum class Push { Queued, Overflowed, Closed };
  // Queues `message`; past the bound the stream closes instead (and says so once: Overflowed).
  Push push(ViewerMessage message);

  // The next message, waiting up to `timeout`; nothing when the time passed or the stream closed.
  std::optional<ViewerMessage> next(std::chrono::milliseconds timeout);

  void close();
  bool closed() const;

 private:
  const std::size_t max_waiting_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<ViewerMessage> waiting_;
  bool closed_ = false;
};

}  // namespace vesk_room
