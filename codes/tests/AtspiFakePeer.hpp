/*
 * Answers accessibility calls over D-Bus from a map of nodes keyed by object path. The constructor
 * fills the map, starts the thread and returns once the bus has been set up or has failed, so
 * callers check ok() before relying on it. From then on each call reaches answer() on that thread,
 * which waits out any delay and then reads the node under a lock. Tests alter the tree through
 * edit(), which takes the same lock. The destructor ends the loop and joins the thread.
 */
#pragma once
// A fake browser on a private accessibility bus: the registry's root lists one
// application (this process's connection) with two windows: one behind with a page of
// its own, listed first, and the active one in front, whose web document holds a
// focused text field. Runs on a loop and thread of its own; every answer can be made
// to take a while.
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/DBus.hpp"
#include "platform/RunLoop.hpp"

namespace halvo::offertest {

class AtspiFakePeer {
 public:
  // Children and parent are object paths, stored separately, so an edit that moves a node has to
  // change both sides.
  struct Node {
    std::uint32_t role = 0;
    std::vector<std::string> children;
    std::string parent;
    bool focused = false;
    std::map<std::string, std::string> attributes;
    std::string name, description, docURL;
    std::array<std::int32_t, 4> extents{0, 0, 0, 0};
    bool active = false;  // a window the user works in
  };

  explicit AtspiFakePeer(std::string address) : address_(std::move(address)) {
    // The map is filled before the thread exists, so no lock is needed here.
    nodes_["/app"] = {75, {"/back", "/front"}, "", false, {}, "Chromium", "", "", {}};
    nodes_["/back"] = {23, {"/backdoc"}, "/app", false, {}, "News - Chromium", "", "", {}};
    nodes_["/backdoc"] = {95, {}, "/back", false, {}, "", "", "https://news.example.org/today", {}};
    nodes_["/front"] = {23, {"/doc"}, "/app", false, {}, "Verification code - Chromium", "", "", {}, true};
    nodes_["/doc"] = {95, {"/field"}, "/front", false, {}, "", "", "https://accounts.example.com/login/2fa", {}};
    nodes_["/field"] = {79, {}, "/doc", true, {{"autocomplete", "one-time-code"}, {"id", "otp"}}, "Verification code",
                        "", "", {400, 300, 180, 36}};
    // Started in the body, when all members are initialised, because run() uses the mutexes and
    // flags declared after thread_.
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return started_; });
  }
  ~AtspiFakePeer() {
    // Quitting is posted so that it happens on the loop's own thread. The join then keeps the
    // members alive until run() has finished with them.
    loop_->post([this] { loop_->quit(); });
    thread_.join();
  }
  bool ok() const { return ok_; }
  void setDelay(std::chrono::milliseconds d) { delay_ = d.count(); }
  // Only the answers for one object take this long (the registry's root is "root").
  void setSlow(std::string path, std::chrono::milliseconds d) {
    std::lock_guard lock(nodesMutex_);
    slowPath_ = std::move(path);
    slowDelay_ = d;
  }
  int answers() const { return answers_; }
  // Changes made on the peer's own loop.
  void edit(std::function<void(std::map<std::string, Node>&)> change) {
    // The change runs at once on the calling thread with the lock held. It must not call edit() or
    // setSlow() again, nor wait for an answer from this peer, as either would block for good.
    std::lock_guard lock(nodesMutex_);
    change(nodes_);
  }

 private:
  using V = platform::DBusValue;
  void run() {
    platform::RunLoop loop;
    loop_ = &loop;
    auto bus = platform::DBus::connectAddress(loop, address_);
    std::vector<platform::Subscription> served;
    std::optional<bool> named;
    platform::Subscription request;
    if (bus) {
      bus_ = std::move(*bus);
      request = bus_->requestName("org.a11y.atspi.Registry", [&](auto r) { named = r.has_value(); });
      // `named` stays empty until the bus replies, so the loop is run here until it does or 10 s
      // pass. A timeout counts as failure.
      loop.runUntil([&] { return named.has_value(); }, std::chrono::seconds(10));
      ok_ = named.value_or(false);
      served.push_back(bus_->serve("/org/a11y/atspi/accessible/root", [this](const platform::DBusMessage& m) {
        return answer(m, true);
      }));
      // Paths are served as they stand at this moment. Later edits to these nodes show in the
      // answers, but a path added afterwards is not served.
      for (const auto& [path, node] : nodes_)
        served.push_back(bus_->serve(path, [this](const platform::DBusMessage& m) { return answer(m, false); }));
    }
    {
      // Reached without a bus as well, or the constructor would wait for ever. ok_ is already
      // settled by now.
      std::lock_guard lock(mutex_);
      started_ = true;
    }
    ready_.notify_all();
    loop.run();
    // The handlers go before the connection they are served on, and both before the loop, which is
    // a local of this method.
    served.clear();
    bus_.reset();
  }

  // Runs on the loop's thread, so a sleep here also holds up the calls behind it. The two delays
  // add up: 10 ms for all and 50 ms for this object make 60 ms.
  platform::Result<std::vector<V>, platform::DBusError> answer(const platform::DBusMessage& m, bool root) {
    // Counted before the sleep and whatever the outcome, so waiting and refused calls are
    // included.
    ++answers_;
    if (delay_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_.load()));
    std::chrono::milliseconds slow{0};
    {
      // The lock is released before sleeping, so a test can edit the tree while a slow answer is
      // pending.
      std::lock_guard lock(nodesMutex_);
      if (slowPath_ == (root ? std::string("root") : m.path)) slow = slowDelay_;
    }
    if (slow.count() > 0) std::this_thread::sleep_for(slow);
    if (root) {
      if (m.member == "GetChildren")
        return std::vector<V>{V::array("(so)", {V::structure({V(bus_->uniqueName()), V(platform::DBusObjectPath{"/app"})})})};
      return std::unexpected(platform::DBusError{platform::DBusErrorCode::remote, platform::dbus_names::kUnknownMethod, m.member});
    }
    // Held until the reply is built, because n refers into the map.
    std::lock_guard lock(nodesMutex_);
    const Node& n = nodes_[m.path];
    auto ref = [this](const std::string& path) { return V::structure({V(bus_->uniqueName()), V(platform::DBusObjectPath{path})}); };
    if (m.member == "GetChildren") {
      std::vector<V> kids;
      for (const auto& c : n.children) kids.push_back(ref(c));
      return std::vector<V>{V::array("(so)", std::move(kids))};
    }
    if (m.member == "GetRole") return std::vector<V>{V(n.role)};
    // The state is two 32-bit words, with active in bit 1 and focused in bit 12 of the first. The
    // front window gives 2, the field 4096 and the other nodes 0.
    if (m.member == "GetState")
      return std::vector<V>{
          V::array("u", {V(std::uint32_t((n.focused ? (1u << 12) : 0) | (n.active ? (1u << 1) : 0))), V(std::uint32_t(0))})};
    if (m.member == "GetAttributes") {
      std::vector<V> entries;
      for (const auto& [k, v] : n.attributes) entries.push_back(V::dictEntry(V(k), V(v)));
      return std::vector<V>{V::array("{ss}", std::move(entries))};
    }
    // Returns the page address whichever attribute is asked for.
    if (m.member == "GetAttributeValue") return std::vector<V>{V(n.docURL)};
    if (m.member == "GetExtents")
      return std::vector<V>{V::structure({V(n.extents[0]), V(n.extents[1]), V(n.extents[2]), V(n.extents[3])})};
    if (m.member == "Get") {
      // Argument 0 of a property read is the interface, so the name is argument 1.
      const auto prop = m.textArg(1).value_or("");
      if (prop == "Name") return std::vector<V>{V::variant(V(n.name))};
      if (prop == "Description") return std::vector<V>{V::variant(V(n.description))};
      // An empty string is not a valid object path, so a node without a parent reports the root
      // path.
      if (prop == "Parent") return std::vector<V>{V::variant(ref(n.parent.empty() ? "/" : n.parent))};
    }
    return std::unexpected(platform::DBusError{platform::DBusErrorCode::remote, platform::dbus_names::kUnknownMethod, m.member});
  }

  std::string address_;
  std::thread thread_;
  // Points at a local of run(), set before the constructor returns and valid until the thread
  // ends.
  platform::RunLoop* loop_ = nullptr;
  std::unique_ptr<platform::DBus> bus_;
  // mutex_ guards started_; nodesMutex_ guards the nodes and the slow path with its delay.
  std::mutex mutex_, nodesMutex_;
  std::condition_variable ready_;
  bool started_ = false;
  std::atomic<bool> ok_{false};
  std::atomic<long> delay_{0};
  std::atomic<int> answers_{0};
  std::map<std::string, Node> nodes_;
  std::string slowPath_;
  std::chrono::milliseconds slowDelay_{0};
};

}  // namespace halvo::offertest
