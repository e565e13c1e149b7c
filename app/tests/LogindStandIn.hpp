#pragma once
// A stand-in for logind on a private bus, for launch tests: it owns
// "org.freedesktop.login1", answers Manager.Inhibit with one end of a pipe (the test
// sees the inhibitor go when the program closes it), says PrepareForSleep when told and
// answers the manager's LidClosed (and announces it when told).
// It runs on a thread of its own.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/DBus.hpp"
#include "platform/RunLoop.hpp"

namespace halvo::test {

class LogindStandIn {
 public:
  explicit LogindStandIn(std::string address) : address_(std::move(address)) {
    thread_ = std::thread([this] { run(); });
  }
  ~LogindStandIn() {
    loop_.quit();
    thread_.join();
    std::lock_guard guard(lock_);
    for (int fd : held_) ::close(fd);
  }
  LogindStandIn(const LogindStandIn&) = delete;
  LogindStandIn& operator=(const LogindStandIn&) = delete;

  bool owned() const { return owned_; }
  int inhibits() const { return inhibits_; }
  // Whether an inhibitor handed out (of that kind, "sleep" or "idle"; any when empty) is
  // still open in the program.
  bool inhibitorHeld(const std::string& what = {}) const {
    std::lock_guard guard(lock_);
    for (std::size_t i = 0; i < held_.size(); ++i) {
      if (!what.empty() && kinds_[i] != what) continue;
      pollfd p{held_[i], POLLIN, 0};
      if (::poll(&p, 1, 0) == 0) return true;  // no hang-up yet
    }
    return false;
  }
  // How many inhibitors of that kind were asked for.
  int inhibits(const std::string& what) const {
    std::lock_guard guard(lock_);
    return int(std::count(kinds_.begin(), kinds_.end(), what));
  }
  void setLidClosed(bool closed) { lidClosed_ = closed; }
  // How many reads of LidClosed were answered.
  int lidAnswers() const { return lidAnswers_; }
  // Says LidClosed's value as changed, as logind does when the lid moves: a program whose
  // read went unanswered on a slow bus learns it this way.
  void announceLid() {
    loop_.post([this] {
      if (bus_)
        (void)bus_->emit({.path = "/org/freedesktop/login1", .interface = "org.freedesktop.DBus.Properties",
                          .member = "PropertiesChanged",
                          .args = {platform::DBusValue("org.freedesktop.login1.Manager"),
                                   platform::DBusValue::dictionary({{"LidClosed", platform::DBusValue(lidClosed_.load())}}),
                                   platform::DBusValue::array("s", {})}});
    });
  }
  void prepareForSleep(bool going) {
    loop_.post([this, going] {
      if (bus_)
        (void)bus_->emit({.path = "/org/freedesktop/login1", .interface = "org.freedesktop.login1.Manager",
                          .member = "PrepareForSleep", .args = {platform::DBusValue(going)}});
    });
  }

 private:
  void run() {
    auto connected = platform::DBus::connectAddress(loop_, address_);
    if (!connected) return;
    bus_ = std::move(*connected);
    auto served = bus_->serve("/org/freedesktop/login1", [this](const platform::DBusMessage& call)
                                                             -> platform::Result<std::vector<platform::DBusValue>, platform::DBusError> {
      if (call.member == "Get" && call.args.size() > 1 && call.args[1].text() == "LidClosed") {
        ++lidAnswers_;
        return std::vector<platform::DBusValue>{platform::DBusValue::variant(platform::DBusValue(lidClosed_.load()))};
      }
      if (call.member != "Inhibit") return std::vector<platform::DBusValue>{};
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) return std::vector<platform::DBusValue>{};
      {
        std::lock_guard guard(lock_);
        held_.push_back(ends[0]);
        kinds_.push_back(call.args.empty() ? std::string() : call.args[0].text().value_or(""));
      }
      ++inhibits_;
      return std::vector<platform::DBusValue>{platform::DBusValue(platform::DBusUnixFd::adopt(ends[1]))};
    });
    auto name = bus_->requestName("org.freedesktop.login1", [this](auto reply) { owned_ = reply.has_value(); });
    loop_.run();
    bus_.reset();
  }

  std::string address_;
  platform::RunLoop loop_;
  std::unique_ptr<platform::DBus> bus_;
  std::thread thread_;
  mutable std::mutex lock_;
  std::vector<int> held_;
  std::vector<std::string> kinds_;  // each inhibitor's "what"
  std::atomic<bool> owned_{false};
  std::atomic<int> inhibits_{0};
  std::atomic<bool> lidClosed_{false};
  std::atomic<int> lidAnswers_{0};
};

}  // namespace halvo::test
