#pragma once
// The how-found question's live gate: when the card shows on an open, what this Mac
// recorded ("howFound.record.v1"), and the answer waiting to be sent
// ("howFound.pending.v1") for the account it was asked under, sent with that account's
// session and kept until it is delivered.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notch/PanelModelHooks.hpp"
#include "platform/Clock.hpp"
#include "platform/Http.hpp"
#include "platform/RunLoop.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}  // namespace platform

class HowFoundGateLive final : public HowFoundGate {
 public:
  static constexpr std::string_view kRecordKey = Settings::howFoundRecordKey;
  static constexpr std::string_view kPendingKey = Settings::howFoundPendingKey;
  static constexpr int kMostFailures = 8;  // then the answer is not kept

  struct Services {
    platform::UserDefaults* defaults = nullptr;
    platform::RunLoop* loop = nullptr;
    std::function<std::optional<std::string>()> accountEmail;
    std::function<std::optional<std::string>()> session;
    // Sends the answer; `done` gets whether the service took it (on the loop).
    std::function<void(const std::string& id, const std::string& answer, const std::optional<std::string>& detail,
                       const std::string& session, std::function<void(bool taken)> done)>
        send;
    std::function<std::string()> newID;
    std::function<void(const std::string&)> log;
  };
  explicit HowFoundGateLive(Services services);
  ~HowFoundGateLive() override;
  HowFoundGateLive(const HowFoundGateLive&) = delete;
  HowFoundGateLive& operator=(const HowFoundGateLive&) = delete;

  bool decide(const HowFoundFacts& facts) override;
  void yield(const std::string& reason) override;
  void shown() override;
  Delivery reply(const Reply& reply) override;
  void resumeAtLaunch();
  void accountChanged();

 private:
  void log(const std::string& line) const;
  void tryDeliver();
  void recordAsked();
  Services s_;
  bool shownThisTime_ = false;
  platform::WorkItem settling_;  // the end of the open the card appeared on
  std::optional<std::string> askedUnder_;
  bool sending_ = false;
};

}  // namespace halvo
