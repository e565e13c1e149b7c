#pragma once
// The sync engine's own record of the lines it logged: the last 512, numbered from 1 as
// they came, from any thread. A step notes the count before it runs and later asks
// whether a line was already logged after that mark, so one failure is logged once.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace halvo {

class SyncLogLedger {
 public:
  static constexpr std::size_t kKeptLines = 512;
  struct Line {
    std::int64_t n = 0;
    std::string line;
    bool operator==(const Line&) const = default;
  };

  void append(std::string line);
  // The number of lines written so far.
  std::int64_t mark() const;
  // Whether this very line was written after the mark (among the lines still kept).
  bool loggedSince(std::int64_t mark, const std::string& line) const;
  std::vector<Line> lines() const;

 private:
  mutable std::mutex lock_;
  std::deque<Line> lines_;
  std::int64_t count_ = 0;
};

}  // namespace halvo
