#pragma once
// The list of kept items behind every Cloud list: fetched page by page, names opened
// with the Cloud key, and tried again a minute after a pass that got no answer.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/CloudAPI.hpp"
#include "cloud/CloudFailure.hpp"
#include "cloud/CloudItemActs.hpp"
#include "cloud/CloudKeyProvider.hpp"
#include "platform/Observation.hpp"
#include "platform/Task.hpp"

namespace halvo {

namespace platform {
class RunLoop;
}

inline constexpr int kCloudListMaxPages = 50;
inline constexpr std::chrono::seconds kCloudListRetryDelay{60};

class CloudList : public platform::Observable, public std::enable_shared_from_this<CloudList> {
 public:
  enum class Phase { idle, asking, answered, failed };
  struct Deps {
    // None: no Cloud client.
    std::function<platform::Task<std::optional<CloudCallResult<CloudWire::Items>>>(std::optional<std::string>)> fetch;
    // None: no key provider.
    std::function<platform::Task<std::optional<CloudKeyAnswer>>()> key;
    std::function<std::int64_t()> nowMs;
    std::function<void(const std::string&)> log;
    std::string timeZone;  // for the retry time in log lines; empty: this computer's
  };
  CloudList(platform::RunLoop& loop, Deps deps) : loop_(loop), deps_(std::move(deps)) {}

  platform::Published<std::vector<CloudShelfItem>> items;
  platform::Published<Phase> phase{Phase::idle};
  platform::Published<std::optional<std::int64_t>> answeredAt;
  platform::Published<std::optional<CloudFailure>> failure;
  platform::Published<std::optional<std::int64_t>> retryAt;
  platform::Published<std::optional<CloudFailure>> nameProblem;

  std::vector<CloudShelfItem> keptItems() const;
  platform::Task<void> load();
  platform::Task<void> refreshIfStale(std::int64_t maxAgeSeconds);

 private:
  platform::Task<void> fetchAll();
  platform::Task<std::vector<CloudShelfItem>> shelfItems(std::vector<CloudWire::Item> wire);
  void fail(CloudFailure failure);
  static platform::Task<void> retryLater(std::weak_ptr<CloudList> list, platform::RunLoop* loop);

  platform::RunLoop& loop_;
  Deps deps_;
  bool loading_ = false;
  std::deque<platform::Completion<void>> waiters_;
  std::stop_source retry_;
};

}  // namespace halvo
