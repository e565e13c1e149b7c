#pragma once
// The breach check's carriers: the range client that would ask a public breach service
// with only the first five digits of a password's SHA-1, its errors, and the runner that
// would keep the last result. No request is sent by this build.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace halvo {

struct PwnedRangeError {
  enum class Case { offline, transport, http, badBody };
  Case kind = Case::transport;
  std::string text;         // offline, transport, badBody
  std::int64_t status = 0;  // http
  bool operator==(const PwnedRangeError&) const = default;
};

class PwnedRangeTransport {
 public:
  virtual ~PwnedRangeTransport() = default;
};

struct PwnedRangeClient {
  std::shared_ptr<PwnedRangeTransport> transport;
  std::string userAgent;
};

// Serialised through its own lock; the check itself has no caller yet.
class PasswordsWatchRunner {
 public:
  using Counts = std::map<std::string, std::int64_t>;
  PasswordsWatchRunner(PwnedRangeClient client, std::function<bool()> isBreachCheckOn)
      : client_(std::move(client)), isBreachCheckOn_(std::move(isBreachCheckOn)) {}

  Counts lastCounts() const {
    std::lock_guard lock(mutex_);
    return lastCounts_;
  }
  std::optional<std::chrono::system_clock::time_point> lastChecked() const {
    std::lock_guard lock(mutex_);
    return lastChecked_;
  }
  bool isBreachCheckOn() const { return isBreachCheckOn_ && isBreachCheckOn_(); }
  const PwnedRangeClient& client() const { return client_; }

 private:
  PwnedRangeClient client_;
  std::function<bool()> isBreachCheckOn_;
  mutable std::mutex mutex_;
  Counts lastCounts_;
  std::optional<std::chrono::system_clock::time_point> lastChecked_;
  std::optional<std::variant<Counts, PwnedRangeError>> running_;
};

}  // namespace halvo
