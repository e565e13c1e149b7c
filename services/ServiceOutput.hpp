#pragma once
// The services' lines on their output (a terminal, a pipe a test or a script reads). A line
// is queued and written by a thread of its own, so a request that says something never
// waits on whoever reads; past kMaxOutputPendingBytes waiting, a line is dropped, and the
// next one written says how many went.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace halvo::services {

inline constexpr std::size_t kMaxOutputPendingBytes = 64 * 1024;   // lines waiting for a reader, bytes
inline constexpr std::chrono::milliseconds kOutputDrainWait{2000};  // how long the last lines may take at the end

class ServiceOutput {
 public:
  explicit ServiceOutput(int fd);
  // Waits up to kOutputDrainWait for the lines queued; a reader that never reads is left behind.
  ~ServiceOutput();
  ServiceOutput(const ServiceOutput&) = delete;
  ServiceOutput& operator=(const ServiceOutput&) = delete;

  // Queues the line (a newline is added); never blocks on the reader.
  void say(const std::string& line);
  // Lines dropped so far because nobody read.
  std::size_t dropped();

 private:
  void write();
  int fd_;
  std::mutex mutex_;
  std::condition_variable wake_, drained_;
  std::deque<std::string> lines_;
  std::size_t pending_ = 0;
  std::size_t dropped_ = 0, droppedUntold_ = 0;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace halvo::services
