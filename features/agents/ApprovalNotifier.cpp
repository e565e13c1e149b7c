/*
 * Shows, replaces and closes one desktop notification through D-Bus calls that answer later. The
 * state that ties it together is shown_, the id the server gave: the reply to Notify sets it, the
 * next post sends it as the one to replace, and a close, from either side, sets it back to 0.
 * Signals about other ids are ignored, since the server reports on notifications of other programs
 * too.
 */
#include "features/agents/ApprovalNotifier.hpp"

#include <chrono>
#include <set>

#include "platform/DBus.hpp"

namespace halvo {

namespace {
constexpr const char* service = "org.freedesktop.Notifications";
constexpr const char* objectPath = "/org/freedesktop/Notifications";
constexpr std::chrono::milliseconds callLimit{3000};
}  // namespace

ApprovalNotifier::ApprovalNotifier(platform::DBus& bus, std::function<void(const std::string&)> log)
    : bus_(bus), log_(std::move(log)) {
  invoked_ = bus_.match({.interface = service, .member = "ActionInvoked"}, [this](const platform::DBusMessage& m) {
    if (m.args.size() < 2) return;
    const auto id = m.args[0].unwrapped().integer();
    // Id 0 stands for nothing shown, so a click that arrives after withdraw() cleared the id opens
    // nothing.
    if (!id || shown_ == 0 || static_cast<std::uint32_t>(*id) != shown_ || m.textArg(1) != "default") return;
    if (onOpen) onOpen();
  });
  closed_ = bus_.match({.interface = service, .member = "NotificationClosed"}, [this](const platform::DBusMessage& m) {
    if (m.args.empty()) return;
    const auto id = m.args[0].unwrapped().integer();
    // Forgetting the id makes the next post a new notification and keeps withdraw() from closing
    // one that is gone.
    if (id && static_cast<std::uint32_t>(*id) == shown_) shown_ = 0;
  });
}

ApprovalNotifier::~ApprovalNotifier() = default;

// Three prompts of one agent give "3 <name> prompts waiting"; from different agents, "3 agent
// prompts waiting".
std::string ApprovalNotifier::title(const std::vector<PendingApproval>& pending) {
  if (pending.empty()) return "An agent is waiting on you";
  if (pending.size() == 1) return std::string(shortName(pending[0].agent)) + " is waiting on you";
  std::set<AgentKind> agents;
  for (const auto& p : pending) agents.insert(p.agent);
  const std::string n = std::to_string(pending.size());
  if (agents.size() == 1) return n + " " + std::string(shortName(pending[0].agent)) + " prompts waiting";
  return n + " agent prompts waiting";
}

// Only the first prompt's summary is shown, however many wait.
std::string ApprovalNotifier::body(const std::vector<PendingApproval>& pending) {
  return pending.empty() ? "An agent needs your answer" : pending[0].summary;
}

void ApprovalNotifier::post(const std::vector<PendingApproval>& pending) {
  if (!saidConsent_) {
    saidConsent_ = true;
    // The desktop asks no consent for notifications; showing them counts as granted.
    if (log_) log_("Halvo agents: desktop notifications need no permission here; approval notifications are on");
  }
  // A new post cancels a withdrawal remembered from before, which would otherwise close this
  // notification as soon as its id arrives.
  withdrawAfterPost_ = false;
  // The arguments follow the order Notify fixes. The shown_ value is the id to replace, 0 asking
  // for a new one; the action list holds pairs of key and label, and "default" is the key the
  // click handler checks; -1 leaves the display time to the server.
  platform::DBusCall call{service, objectPath, service, "Notify",
                          {platform::DBusValue("Halvo"), platform::DBusValue(shown_), platform::DBusValue(""),
                           platform::DBusValue(title(pending)), platform::DBusValue(body(pending)),
                           platform::DBusValue::array("s", {platform::DBusValue("default"), platform::DBusValue("Open")}),
                           platform::DBusValue::dictionary({{"desktop-entry", platform::DBusValue("halvo")},
                                                            {"x-halvo-id", platform::DBusValue("halvo.approval")}}),
                           platform::DBusValue(std::int32_t{-1})}};
  call_ = bus_.call(std::move(call), callLimit, [this](platform::DBus::Reply reply) {
    if (!reply) {
      if (log_) log_("Halvo agents: the approval notification could not be shown (" + reply.error().sentence() + ")");
      return;
    }
    if (!reply->args.empty())
      if (auto id = reply->args[0].unwrapped().integer()) shown_ = static_cast<std::uint32_t>(*id);
    // The id must be stored first, as withdraw() needs it to name the notification.
    if (withdrawAfterPost_) withdraw();
  });
}

void ApprovalNotifier::withdraw() {
  if (shown_ == 0) {
    // A notification still on its way is withdrawn once the server names it.
    withdrawAfterPost_ = static_cast<bool>(call_);
    return;
  }
  const std::uint32_t id = shown_;
  // Cleared before the call goes out, so a second withdraw() doesn't send another close for the
  // same id.
  shown_ = 0;
  closeCall_ = bus_.call({service, objectPath, service, "CloseNotification", {platform::DBusValue(id)}}, callLimit,
                         [](platform::DBus::Reply) {});
}

}  // namespace halvo
