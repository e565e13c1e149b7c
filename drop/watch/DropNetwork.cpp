#include "drop/watch/DropNetwork.hpp"

#include <fstream>
#include <sstream>

#include "platform/Log.hpp"

namespace halvo {

namespace {
constexpr const char* kNM = "org.freedesktop.NetworkManager";
constexpr const char* kNMPath = "/org/freedesktop/NetworkManager";
constexpr unsigned kRouteUp = 0x1;
}  // namespace

bool dropHasDefaultRoute(const std::filesystem::path& routes) {
  std::ifstream in(routes);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway;
    unsigned flags = 0;
    if (!(fields >> name >> destination >> gateway >> std::hex >> flags)) continue;
    if (destination == "00000000" && (flags & kRouteUp)) return true;
  }
  return false;
}

SystemDropNetwork::SystemDropNetwork(platform::RunLoop& loop, platform::DBus* bus, std::filesystem::path routes, Log log)
    : loop_(loop), bus_(bus), routes_(std::move(routes)), log_(std::move(log)) {
  if (!log_) log_ = [](const std::string& line) { platform::Log::line(line); };
  if (!bus_) {
    withoutManager();
    return;
  }
  watches_.push_back(bus_->match({.sender = kNM, .path = kNMPath, .interface = platform::dbus_names::kProperties,
                                  .member = "PropertiesChanged", .arg0 = kNM},
                                 [this](const platform::DBusMessage& m) {
                                   if (m.args.size() < 2) return;
                                   if (auto* state = m.args[1].lookup("State")) state_ = static_cast<std::uint32_t>(state->integer().value_or(0));
                                   if (auto* metered = m.args[1].lookup("Metered"))
                                     metered_ = static_cast<std::uint32_t>(metered->integer().value_or(0));
                                   if (managed_ && state_) report(*state_ == kNMStateConnectedSite || *state_ == kNMStateConnectedGlobal,
                                                                  metered_ == kNMMeteredYes || metered_ == kNMMeteredGuessYes);
                                 }));
  watches_.push_back(bus_->watchNameOwner(kNM, [this](const std::string& owner) {
    if (owner.empty())
      withoutManager();
    else
      readManager();
  }));
  readManager();
}

void SystemDropNetwork::readManager() {
  watches_.push_back(bus_->property(kNM, kNMPath, kNM, "State", platform::DBus::kDefaultCallLimit,
                                    [this](platform::Result<platform::DBusValue, platform::DBusError> state) {
                                      if (!state) {
                                        withoutManager();
                                        return;
                                      }
                                      managed_ = true;
                                      if (routeTimer_) routeTimer_->cancel();
                                      routeTimer_.reset();
                                      state_ = static_cast<std::uint32_t>(state->integer().value_or(0));
                                      watches_.push_back(bus_->property(
                                          kNM, kNMPath, kNM, "Metered", platform::DBus::kDefaultCallLimit,
                                          [this](platform::Result<platform::DBusValue, platform::DBusError> metered) {
                                            metered_ = metered ? static_cast<std::uint32_t>(metered->integer().value_or(0)) : 0;
                                            report(*state_ == kNMStateConnectedSite || *state_ == kNMStateConnectedGlobal,
                                                   metered_ == kNMMeteredYes || metered_ == kNMMeteredGuessYes);
                                          }));
                                    }));
}

void SystemDropNetwork::withoutManager() {
  if (routeTimer_ && !managed_) return;
  managed_ = false;
  log_("Halvo Drop: network read from the default route (NetworkManager is not running)");
  report(dropHasDefaultRoute(routes_), false);
  routeTimer_ = loop_.every(kDropRouteCheckInterval, [this] { report(dropHasDefaultRoute(routes_), false); });
}

void SystemDropNetwork::report(bool online, bool constrained) {
  if (online == online_ && constrained == constrained_) return;
  online_ = online;
  constrained_ = constrained;
  if (onChange_) onChange_();
}

}  // namespace halvo
