#pragma once
// Whether this computer has a usable network and whether it is metered, for the Drop
// engine: online while NetworkManager's State is connected (site or global), constrained
// while its primary connection is metered (yes or guess-yes). Without NetworkManager:
// online while a default route exists, never constrained. Changes reach onChange on the
// run loop, once per change.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "platform/DBus.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

// How often the default route is looked at when NetworkManager is not there.
inline constexpr std::chrono::seconds kDropRouteCheckInterval{30};

class DropNetwork {
 public:
  virtual ~DropNetwork() = default;
  virtual bool isOnline() const = 0;
  virtual bool isConstrained() const = 0;
  virtual void setOnChange(std::function<void()> onChange) = 0;
};

// NetworkManager's numbers.
inline constexpr std::uint32_t kNMStateConnectedSite = 60;
inline constexpr std::uint32_t kNMStateConnectedGlobal = 70;
inline constexpr std::uint32_t kNMMeteredYes = 1;
inline constexpr std::uint32_t kNMMeteredGuessYes = 3;

// True when /proc/net/route (or the file given) lists a default route that is up.
bool dropHasDefaultRoute(const std::filesystem::path& routes = "/proc/net/route");

// A descriptor that turns readable when the kernel's routes or links change (a route
// netlink socket), or -1 when none can be had.
int dropOpenRouteEvents();

class SystemDropNetwork final : public DropNetwork {
 public:
  using Log = std::function<void(const std::string&)>;
  // Without NetworkManager the routes are read again when `openRouteEvents`' descriptor
  // says they changed (it is owned and closed here), else every kDropRouteCheckInterval.
  SystemDropNetwork(platform::RunLoop& loop, platform::DBus* systemBus, std::filesystem::path routes = "/proc/net/route",
                    Log log = {}, std::function<int()> openRouteEvents = dropOpenRouteEvents);
  ~SystemDropNetwork() override;
  SystemDropNetwork(const SystemDropNetwork&) = delete;
  SystemDropNetwork& operator=(const SystemDropNetwork&) = delete;
  bool isOnline() const override { return online_; }
  bool isConstrained() const override { return constrained_; }
  void setOnChange(std::function<void()> onChange) override { onChange_ = std::move(onChange); }
  bool usesNetworkManager() const { return managed_; }

 private:
  void readManager();
  void withoutManager();
  void report(bool online, bool constrained);

  platform::RunLoop& loop_;
  platform::DBus* bus_;
  std::filesystem::path routes_;
  Log log_;
  bool online_ = true;
  bool constrained_ = false;
  bool managed_ = false;
  std::optional<std::uint32_t> state_, metered_;
  std::function<void()> onChange_;
  std::vector<platform::Subscription> watches_;
  platform::Subscription stateRead_, meteredRead_;  // the reads of the NetworkManager now running
  std::optional<platform::WorkItem> routeTimer_;
  std::function<int()> openRouteEvents_;
  int routeEvents_ = -1;
  platform::FdWatch routeWatch_;
};

}  // namespace halvo
