/*
 * Queues shared, already-encoded frames for one connection and keeps their byte total within cap_.
 * push either appends a frame or, for a series, overwrites that series' latest frame while none of
 * its bytes have been written. gather lays the queued bytes out as iovecs, starting past what was
 * already written of the front frame. consume then advances over the bytes written and pops
 * finished frames. released_ counts every frame popped or cleared, so the positions stored in
 * latest_ stay absolute across pops.
 */
#include "vesk_ui/outbox.h"

namespace vesk_ui::wire {
namespace {

std::size_t size_of(const SharedFrame& frame) { return frame->asBytes().size(); }

}  // namespace

SharedFrame share_frame(kj::Array<capnp::word> frame) {
  return std::make_shared<const kj::Array<capnp::word>>(std::move(frame));
}

bool Outbox::waiting_whole(std::uint64_t position) const {
  if (position < released_ || position - released_ >= frames_.size()) return false;
  // The front frame counts only while none of its bytes have gone out, so a partly written frame
  // is never swapped.
  return position != released_ || front_written_ == 0;
}

Outbox::Push Outbox::push(SharedFrame frame, Series series) {
  std::size_t size = size_of(frame);
  if (size > cap_) return Push::OverCap;
  if (size == 0) return Push::Queued;
  if (series != kNoSeries) {
    auto latest = latest_.find(series);
    if (latest != latest_.end() && waiting_whole(latest->second)) {
      SharedFrame& waiting = frames_[static_cast<std::size_t>(latest->second - released_)];
      const std::size_t others = held_ - size_of(waiting);
      // Compared as others > cap_ - size rather than others + size > cap_; this cannot wrap,
      // because size <= cap_ was checked above.
      if (others > cap_ - size) return Push::OverCap;
      held_ = others + size;
      waiting = std::move(frame);
      return Push::Queued;
    }
  }
  // Same overflow-free form of the cap check as for a replacement.
  if (held_ > cap_ - size) return Push::OverCap;
  held_ += size;
  frames_.push_back(std::move(frame));
  if (series != kNoSeries) latest_[series] = released_ + frames_.size() - 1;
  return Push::Queued;
}

std::size_t Outbox::gather(std::span<iovec> slots) const {
  std::size_t filled = 0;
  for (std::size_t i = 0; i < frames_.size() && filled < slots.size(); ++i) {
    auto bytes = frames_[i]->asBytes();
    std::size_t skip = i == 0 ? front_written_ : 0;
    slots[filled].iov_base = const_cast<kj::byte*>(bytes.begin() + skip);
    slots[filled].iov_len = bytes.size() - skip;
    ++filled;
  }
  return filled;
}

void Outbox::consume(std::size_t count) {
  while (count > 0 && !frames_.empty()) {
    std::size_t left = size_of(frames_.front()) - front_written_;
    if (count < left) {
      front_written_ += count;
      return;
    }
    count -= left;
    held_ -= size_of(frames_.front());
    frames_.pop_front();
    ++released_;
    front_written_ = 0;
  }
}

void Outbox::clear() {
  released_ += frames_.size();
  frames_.clear();
  front_written_ = 0;
  held_ = 0;
}

}  // namespace vesk_ui::wire
