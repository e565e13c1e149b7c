/*
 * Hands lines from callers to one writer thread through a queue, with a single mutex over the
 * queue, its byte count and the flags. The mutex is let go during the write itself, so a stalled
 * reader holds up that thread but not a caller. The destructor waits for the queue to drain before
 * it sets the flag that ends the thread.
 */
#include "services/ServiceOutput.hpp"

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace halvo::services {

ServiceOutput::ServiceOutput(int fd) : fd_(fd), thread_([this] { write(); }) {}

ServiceOutput::~ServiceOutput() {
  std::unique_lock lock(mutex_);
  drained_.wait_for(lock, kOutputDrainWait, [this] { return lines_.empty() && !writing_; });
  stopping_ = true;
  const bool stuck = writing_;
  lock.unlock();
  wake_.notify_all();
  // A write the reader never takes would hold the thread for good: it is left to the exit.
  if (stuck) thread_.detach();
  else thread_.join();
}

void ServiceOutput::say(const std::string& line) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (pending_ + line.size() + 1 > kMaxOutputPendingBytes) {
      ++dropped_, ++droppedUntold_;
      return;
    }
    std::string text = line + "\n";
    // With 3 lines dropped, the next one that fits is queued as one entry, notice first; the
    // untold count then restarts while dropped_ keeps the total.
    if (droppedUntold_ > 0) {
      std::string told = "(";
      told += std::to_string(droppedUntold_);
      told += " lines dropped: nobody read them)\n";
      told += text;
      text = std::move(told);
      droppedUntold_ = 0;
    }
    pending_ += text.size();
    lines_.push_back(std::move(text));
  }
  wake_.notify_one();
}

std::size_t ServiceOutput::dropped() {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void ServiceOutput::write() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return !lines_.empty() || stopping_; });
    if (stopping_) return;
    std::string text = std::move(lines_.front());
    lines_.pop_front();
    writing_ = true;
    lock.unlock();
    for (std::string_view rest = text; !rest.empty();) {
      const ssize_t n = ::write(fd_, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // a closed output: the line is gone
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    lock.lock();
    writing_ = false;
    // Counted until here, so a line still being written uses up the limit too.
    pending_ -= text.size();
    if (lines_.empty()) drained_.notify_all();
  }
}

}  // namespace halvo::services
