/*
 * Checks the wording of the notification for waiting prompts, then its life on a private bus:
 * posted, replaced, clicked and withdrawn. The fake server answers on its own thread and
 * connection, while the notifier's side runs in the test's loop. The two meet over the bus; the
 * test reads the server's records under a mutex and asks for a click through an atomic flag.
 */
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "features/agents/ApprovalNotifier.hpp"
#include "platform/DBus.hpp"
#include "platform/RunLoop.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"

using namespace halvo;
using namespace std::chrono_literals;

namespace {

PendingApproval prompt(AgentKind agent, std::string summary = "rm -rf build") {
  PendingApproval p;
  p.agent = agent;
  p.summary = std::move(summary);
  return p;
}

TEST(ApprovalNotifierTitle, CountsPromptsAndAgents) {
  using A = AgentKind;
  EXPECT_EQ(ApprovalNotifier::title({}), "An agent is waiting on you");
  EXPECT_EQ(ApprovalNotifier::title({prompt(A::codex)}), "Codex is waiting on you");
  EXPECT_EQ(ApprovalNotifier::title({prompt(A::codex), prompt(A::codex), prompt(A::codex)}), "3 Codex prompts waiting");
  EXPECT_EQ(ApprovalNotifier::title({prompt(A::zeruziCode), prompt(A::copilot)}), "2 agent prompts waiting");
  EXPECT_EQ(ApprovalNotifier::body({}), "An agent needs your answer");
  EXPECT_EQ(ApprovalNotifier::body({prompt(A::zeruziCode, "ls")}), "ls");
}

// A notification server of our own on a private bus: it keeps what it shows and can be clicked.
class FakeNotificationServer {
 public:
  explicit FakeNotificationServer(const std::string& address) {
    sd_bus_new(&bus_);
    sd_bus_set_address(bus_, address.c_str());
    // Must be set before the start: it makes the connection say hello to the daemon, without which
    // it could not own a name.
    sd_bus_set_bus_client(bus_, 1);
    // The object is registered before the name is requested, so a caller that finds the name also
    // finds the methods. The first step that fails skips the rest and leaves ok_ false.
    ok_ = sd_bus_start(bus_) >= 0 && sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/Notifications",
                                                               "org.freedesktop.Notifications", vtable, this) >= 0 &&
          sd_bus_request_name(bus_, "org.freedesktop.Notifications", 0) >= 0;
    thread_ = std::thread([this] {
      while (!stop_) {
        // One call handles at most one step, so the queue is drained before the thread sleeps in
        // the wait below.
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
        // The exchange clears the flag as it reads it, so one request sends one signal. The signal
        // goes out from here because the connection must not be used by two threads at once.
        if (click_.exchange(false)) {
          std::uint32_t id;
          {
            std::lock_guard lock(m_);
            // Ids grow, so the last key in the map is the newest notification.
            id = shown_.empty() ? 0 : shown_.rbegin()->first;
          }
          sd_bus_emit_signal(bus_, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked",
                             "us", id, "default");
          sd_bus_flush(bus_);
        }
        // The wait is in microseconds: a click or a stop is noticed after about 20 ms even on a
        // quiet bus.
        sd_bus_wait(bus_, 20'000);
      }
    });
  }
  ~FakeNotificationServer() {
    stop_ = true;
    // The thread must have ended before the connection it uses is closed.
    thread_.join();
    sd_bus_flush_close_unref(bus_);
  }
  bool ok() const { return ok_; }
  void click() { click_ = true; }
  std::map<std::uint32_t, std::string> shown() {
    std::lock_guard lock(m_);
    return shown_;
  }
  int notifies() {
    std::lock_guard lock(m_);
    return notifies_;
  }

 private:
  static int notify(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* s = static_cast<FakeNotificationServer*>(self);
    const char *app, *icon, *summary, *body;
    std::uint32_t replaces;
    // Reads only the first five arguments; the actions, hints and timeout stay unread.
    sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body);
    std::uint32_t id;
    {
      std::lock_guard lock(s->m_);
      // A non-zero id to replace is kept and its text overwritten. New ids start at 1, so 0 can
      // mean that nothing is shown.
      id = replaces ? replaces : ++s->next_;
      s->shown_[id] = summary;
      ++s->notifies_;
    }
    return sd_bus_reply_method_return(m, "u", id);
  }
  static int close(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* s = static_cast<FakeNotificationServer*>(self);
    std::uint32_t id;
    sd_bus_message_read(m, "u", &id);
    {
      std::lock_guard lock(s->m_);
      s->shown_.erase(id);
    }
    return sd_bus_reply_method_return(m, "");
  }
  static constexpr sd_bus_vtable vtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", notify, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("CloseNotification", "u", "", close, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END};

  sd_bus* bus_ = nullptr;
  bool ok_ = false;
  std::atomic<bool> stop_{false}, click_{false};
  std::thread thread_;
  std::mutex m_;
  std::map<std::uint32_t, std::string> shown_;
  std::uint32_t next_ = 0;
  int notifies_ = 0;
};

TEST(ApprovalNotifierBus, OneReplacedNotificationWithdrawnWhenNothingWaitsAndAClickOpens) {
  halvo::platform::testing::PrivateBusDaemon daemon;
  if (!daemon.why().empty()) GTEST_SKIP() << daemon.why();
  FakeNotificationServer server(daemon.address());
  ASSERT_TRUE(server.ok());
  platform::RunLoop loop;
  auto bus = platform::DBus::connectAddress(loop, daemon.address());
  ASSERT_TRUE(bus) << bus.error().sentence();
  std::vector<std::string> lines;
  ApprovalNotifier notifier(**bus, [&](const std::string& l) { lines.push_back(l); });
  int opened = 0;
  notifier.onOpen = [&] { ++opened; };

  notifier.post({prompt(AgentKind::zeruziCode)});
  ASSERT_TRUE(loop.runUntil([&] { return notifier.shownID() != 0; }, 10s));
  const auto first = notifier.shownID();
  notifier.post({prompt(AgentKind::zeruziCode), prompt(AgentKind::codex)});
  // The count shows that the second post has arrived; a non-zero id alone could still be the first
  // post's.
  ASSERT_TRUE(loop.runUntil([&] { return server.notifies() == 2 && notifier.shownID() != 0; }, 10s));
  EXPECT_EQ(notifier.shownID(), first) << "the second replaces the first";
  EXPECT_EQ(server.shown(), (std::map<std::uint32_t, std::string>{{first, "2 agent prompts waiting"}}));
  EXPECT_EQ(lines.size(), 1u) << "the consent line, once";

  server.click();
  ASSERT_TRUE(loop.runUntil([&] { return opened == 1; }, 10s));

  notifier.withdraw();
  ASSERT_TRUE(loop.runUntil([&] { return server.shown().empty(); }, 10s));
}

}  // namespace
