/*
 * Keeps a bounded list of numbered lines, with one mutex around every access.
 */
#include "vault/sync/SyncLogLedger.hpp"

#include <algorithm>

namespace halvo {

void SyncLogLedger::append(std::string line) {
  std::lock_guard<std::mutex> held(lock_);
  // Counted before storing, so the first line is 1 and lies after a mark of 0.
  ++count_;
  lines_.push_back(Line{count_, std::move(line)});
  while (lines_.size() > kKeptLines) lines_.pop_front();
}

std::int64_t SyncLogLedger::mark() const {
  std::lock_guard<std::mutex> held(lock_);
  return count_;
}

bool SyncLogLedger::loggedSince(std::int64_t since, const std::string& line) const {
  std::lock_guard<std::mutex> held(lock_);
  // Starts at the newest line; one already dropped counts as not logged.
  return std::any_of(lines_.rbegin(), lines_.rend(), [&](const Line& l) { return l.n > since && l.line == line; });
}

std::vector<SyncLogLedger::Line> SyncLogLedger::lines() const {
  std::lock_guard<std::mutex> held(lock_);
  return {lines_.begin(), lines_.end()};
}

}  // namespace halvo
