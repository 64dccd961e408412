/*
 * A mutex-guarded queue with a closed flag: push wakes one waiting reader, close wakes all, and
 * once closed nothing is queued or returned again.
 */
#include "viewer_stream.h"

namespace vesk_room {

ViewerStream::Push ViewerStream::push(ViewerMessage message) {
  Push outcome = Push::Queued;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return Push::Closed;
    // Overflow closes and empties the queue; later pushes see closed_ and return Closed, so
    // Overflowed is reported once.
    if (waiting_.size() >= max_waiting_) {
      closed_ = true;
      waiting_.clear();
      outcome = Push::Overflowed;
    } else {
      waiting_.push_back(std::move(message));
    }
  }
  ready_.notify_one();
  return outcome;
}

std::optional<ViewerMessage> ViewerStream::next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, timeout, [&] { return closed_ || !waiting_.empty(); });
  if (closed_ || waiting_.empty()) return std::nullopt;
  auto message = std::move(waiting_.front());
  waiting_.pop_front();
  return message;
}

void ViewerStream::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    waiting_.clear();
  }
  ready_.notify_all();
}

bool ViewerStream::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace vesk_room
