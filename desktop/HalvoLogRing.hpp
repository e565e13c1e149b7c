#pragma once
// The program's own recent log lines, kept in memory for the diagnostics report.
// At launch standard error is replaced by a pipe; a reader thread passes every byte on
// to the old standard error and keeps the lines that begin with the product word.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <sys/types.h>

#include "platform/Bytes.hpp"
#include "platform/Clock.hpp"

namespace halvo {

// Replaces each ‹name› span by "[name]" (nested spans give one; an unclosed ‹ hides
// the rest of its line only).
std::string redactNames(std::string_view text);

class HalvoLogRing {
 public:
  using Date = platform::Clock::WallTime;
  static constexpr std::size_t capacity = 400;
  static constexpr std::size_t messageCap = 8192;

  struct Entry {
    Date date;
    std::string message;
    bool operator==(const Entry&) const = default;
  };

  class Parser {
   public:
    struct More {
      std::string text;
      bool operator==(const More&) const = default;
    };
    using Event = std::variant<Entry, More>;
    static constexpr std::size_t partialCap = 65536;

    std::vector<Event> feed(platform::ByteView bytes);
    std::vector<Event> finish();

    // The time of a header stamp "yyyy-MM-dd HH:mm:ss.SSS" in the local time zone.
    static std::optional<Date> parseDate(std::string_view text);

   private:
    void parseLine(std::string_view line, std::vector<Event>& out);
    std::string partial_;
    bool inHalvoEntry_ = false;
  };

  // One running capture of a descriptor.
  class Capture {
   public:
    using ReadFn = std::function<ssize_t(int fd, void* buf, std::size_t len)>;
    struct Options {
      // When reading fails, this descriptor is pointed back at the forward descriptor,
      // so writers of the pipe (standard error) never block on a pipe nobody drains.
      int restoreFD = -1;
      ReadFn read;  // default ::read
    };

    static std::shared_ptr<Capture> start(int readFD, int forwardFD, HalvoLogRing& ring);
    static std::shared_ptr<Capture> start(int readFD, int forwardFD, HalvoLogRing& ring,
                                          Options options);
    // Blocks until the reader thread has ended.
    void waitDone();
    // As waitDone, for at most `cap`; false when the reader is still running.
    bool waitDone(std::chrono::milliseconds cap);
    std::int64_t droppedBytes() const { return dropped_.load(); }

    // Passes a chunk on without ever waiting; returns the bytes not written.
    static std::size_t forward(int fd, platform::ByteView chunk);

   private:
    Capture() = default;
    void run(int readFD, int forwardFD, HalvoLogRing& ring, Options options);
    std::binary_semaphore done_{0};
    std::atomic<std::int64_t> dropped_{0};
  };

  HalvoLogRing();
  // Process-wide on purpose: every line the process logs lands in the one ring that
  // diagnostics export.
  static HalvoLogRing& shared();

  // Sets what the captured children log by. Called while the process has one thread: a
  // later setenv races the getenv of library threads (the settings worker) and crashes.
  static void prepareEnvironment();
  // Starts capturing standard error once per process; failures are logged.
  static void startCapture();
  // Gives standard error its old descriptor back and waits until everything captured so
  // far is passed on, so the last lines before the process ends are not lost.
  static void stopCapture();

  void append(Entry entry);
  void appendContinuation(std::string_view text);
  void apply(const std::vector<Parser::Event>& events);
  std::vector<Entry> snapshot() const;
  std::vector<Entry> entries(Date since) const;

  static std::string stamp(Date date);
  static std::vector<std::string> recentLines(const std::vector<Entry>& first,
                                              const std::vector<Entry>& second, int limit);
  static std::string clean(std::string_view text);

 private:
  mutable std::mutex lock_;
  std::vector<Entry> buffer_;
  std::size_t head_ = 0;
};

}  // namespace halvo
