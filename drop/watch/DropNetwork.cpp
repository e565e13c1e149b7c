/*
 * Keeps two flags, online and constrained, and calls a callback when either changes. While
 * NetworkManager answers on the bus, readManager takes both from its properties and the
 * PropertiesChanged match keeps them current. With no bus, no owner of the name or a failed read,
 * withoutManager falls back to the IPv4 route table, read again on netlink events or on a timer.
 * managed_ says which source is in charge, and each path into report goes through its comparison
 * with the last values.
 */
#include "drop/watch/DropNetwork.hpp"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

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
    // A line with fewer than four fields, or with flags that are not a number, is passed over.
    // std::hex matters for the flags alone: "0003" has the up bit, "0002" does not.
    if (!(fields >> name >> destination >> gateway >> std::hex >> flags)) continue;
    if (destination == "00000000" && (flags & kRouteUp)) return true;
  }
  return false;
}

int dropOpenRouteEvents() {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) return -1;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  // IPv4 groups and links, to match the IPv4 table that dropHasDefaultRoute reads.
  address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV4_IFADDR;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

SystemDropNetwork::SystemDropNetwork(platform::RunLoop& loop, platform::DBus* bus, std::filesystem::path routes, Log log,
                                     std::function<int()> openRouteEvents)
    : loop_(loop), bus_(bus), routes_(std::move(routes)), log_(std::move(log)), openRouteEvents_(std::move(openRouteEvents)) {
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
                                   // Changes are stored but not reported until the first State
                                   // read has set managed_; before that the route table may still
                                   // be the source.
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
  // Each return of NetworkManager replaces the reads of the one before (and drops them
  // when still unanswered), so restarts never pile up.
  meteredRead_.reset();
  // State is read first and Metered from inside its answer, so the first report carries both
  // values together.
  stateRead_ = bus_->property(kNM, kNMPath, kNM, "State", platform::DBus::kDefaultCallLimit,
                                    [this](platform::Result<platform::DBusValue, platform::DBusError> state) {
                                      if (!state) {
                                        withoutManager();
                                        return;
                                      }
                                      managed_ = true;
                                      // The fallback has to stop here: its timer reports without
                                      // looking at managed_ and would overwrite what
                                      // NetworkManager said.
                                      if (routeTimer_) routeTimer_->cancel();
                                      routeTimer_.reset();
                                      routeWatch_.reset();
                                      state_ = static_cast<std::uint32_t>(state->integer().value_or(0));
                                      meteredRead_ = bus_->property(
                                          kNM, kNMPath, kNM, "Metered", platform::DBus::kDefaultCallLimit,
                                          [this](platform::Result<platform::DBusValue, platform::DBusError> metered) {
                                            // A failed Metered read counts as not metered and
                                            // leaves the State already read in force.
                                            metered_ = metered ? static_cast<std::uint32_t>(metered->integer().value_or(0)) : 0;
                                            report(*state_ == kNMStateConnectedSite || *state_ == kNMStateConnectedGlobal,
                                                   metered_ == kNMMeteredYes || metered_ == kNMMeteredGuessYes);
                                          });
                                    });
}

SystemDropNetwork::~SystemDropNetwork() {
  // A work item outlives its handle: the routes' schedule must not call a freed watcher.
  if (routeTimer_) routeTimer_->cancel();
  routeWatch_.reset();
  if (routeEvents_ >= 0) ::close(routeEvents_);
}

void SystemDropNetwork::withoutManager() {
  // With a fallback already running, a second call, such as a failed read after the name lost its
  // owner, must not start another.
  if ((routeTimer_ || routeWatch_.isActive()) && !managed_) return;
  managed_ = false;
  log_("Halvo Drop: network read from the default route (NetworkManager is not running)");
  report(dropHasDefaultRoute(routes_), false);
  // The descriptor is opened once and kept while NetworkManager comes and goes; the destructor
  // closes it.
  if (routeEvents_ < 0 && openRouteEvents_) routeEvents_ = openRouteEvents_();
  if (routeEvents_ >= 0) {
    // The kernel says when a route or a link changed: nothing is read in between.
    routeWatch_ = loop_.watch(routeEvents_, platform::FdEvent::readable, [this](unsigned) {
      char buffer[8192];
      // Emptied until read fails, which relies on the descriptor being non-blocking. The messages'
      // content is ignored, since the whole table is read again.
      while (::read(routeEvents_, buffer, sizeof buffer) > 0) {
      }
      if (!managed_) report(dropHasDefaultRoute(routes_), false);
    });
    if (routeWatch_.isActive()) return;
  }
  routeTimer_ = loop_.every(kDropRouteCheckInterval, [this] { report(dropHasDefaultRoute(routes_), false); });
}

void SystemDropNetwork::report(bool online, bool constrained) {
  if (online == online_ && constrained == constrained_) return;
  online_ = online;
  constrained_ = constrained;
  if (onChange_) onChange_();
}

}  // namespace halvo
