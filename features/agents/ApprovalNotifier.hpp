#pragma once
// The one desktop notification "halvo.approval" for prompts that wait: each new one
// replaces the last, it goes when nothing waits, and a click opens the notch. It speaks
// org.freedesktop.Notifications over the session bus.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "features/agents/AgentTypes.hpp"
#include "platform/Signal.hpp"

namespace halvo {

namespace platform {
class DBus;
}

class ApprovalNotifier {
 public:
  ApprovalNotifier(platform::DBus& bus, std::function<void(const std::string&)> log);
  ~ApprovalNotifier();

  static std::string title(const std::vector<PendingApproval>& pending);
  static std::string body(const std::vector<PendingApproval>& pending);

  // Raises the notification for the whole pending list, replacing the shown one.
  void post(const std::vector<PendingApproval>& pending);
  // Withdraws it.
  void withdraw();
  // A click on it (its default action). Runs on the main loop.
  std::function<void()> onOpen;

  std::uint32_t shownID() const { return shown_; }

 private:
  platform::DBus& bus_;
  std::function<void(const std::string&)> log_;
  std::uint32_t shown_ = 0;
  bool withdrawAfterPost_ = false;
  bool saidConsent_ = false;
  platform::Subscription call_, closeCall_, invoked_, closed_;
};

}  // namespace halvo
