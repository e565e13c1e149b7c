// The watchers that wake the Drop engine, on an in-process bus and the manual clock: the
// network from NetworkManager or the default route, the 600 s tick, sleep with its delay
// inhibitor, and wake.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "drop/watch/DropClockwork.hpp"
#include "drop/watch/DropNetwork.hpp"
#include "platform/Clock.hpp"
#include "platform/InMemoryDBus.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using platform::DBusValue;

constexpr const char* kNM = "org.freedesktop.NetworkManager";
constexpr const char* kNMPath = "/org/freedesktop/NetworkManager";

struct DropWatchTest : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::InMemoryDBus bus{loop};
  std::filesystem::path routes = std::filesystem::temp_directory_path() / ("drop-routes-" + std::to_string(::getpid()));
  void TearDown() override { std::filesystem::remove(routes); }
  void writeRoutes(bool withDefault) {
    std::ofstream out(routes);
    out << "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    out << "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    if (withDefault) out << "eth0\t00000000\t0100A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
  }
  void changed(std::vector<std::pair<std::string, DBusValue>> properties) {
    bus.deliver({.sender = kNM, .path = kNMPath, .interface = "org.freedesktop.DBus.Properties", .member = "PropertiesChanged",
                 .args = {std::string(kNM), DBusValue::dictionary(std::move(properties)), DBusValue::array("s", {})}});
    loop.runUntilIdle();
  }
};

TEST_F(DropWatchTest, NetworkManagerStateAndMeteredReachOnChangeOncePerChange) {
  bus.setNameOwner(kNM, ":1.9");
  bus.setProperty(kNM, kNMPath, kNM, "State", DBusValue(std::uint32_t{70}));
  bus.setProperty(kNM, kNMPath, kNM, "Metered", DBusValue(std::uint32_t{4}));
  SystemDropNetwork network(loop, &bus, routes);
  int changes = 0;
  network.setOnChange([&] {
    EXPECT_TRUE(loop.isLoopThread());
    ++changes;
  });
  loop.runUntilIdle();
  EXPECT_TRUE(network.usesNetworkManager());
  EXPECT_TRUE(network.isOnline());
  EXPECT_FALSE(network.isConstrained());
  EXPECT_EQ(changes, 0);
  struct Row {
    std::vector<std::pair<std::string, DBusValue>> properties;
    bool online, constrained;
    int changes;
  };
  std::vector<Row> rows = {
      {{{"State", DBusValue(std::uint32_t{20})}}, false, false, 1},  // disconnected
      {{{"State", DBusValue(std::uint32_t{20})}}, false, false, 1},  // the same again: nothing
      {{{"State", DBusValue(std::uint32_t{50})}}, false, false, 1},  // local only
      {{{"State", DBusValue(std::uint32_t{60})}}, true, false, 2},   // site
      {{{"Metered", DBusValue(std::uint32_t{3})}}, true, true, 3},   // guess-yes
      {{{"Metered", DBusValue(std::uint32_t{1})}}, true, true, 3},   // yes: still constrained
      {{{"Metered", DBusValue(std::uint32_t{2})}, {"State", DBusValue(std::uint32_t{70})}}, true, false, 4},
  };
  for (const Row& row : rows) {
    changed(row.properties);
    EXPECT_EQ(network.isOnline(), row.online);
    EXPECT_EQ(network.isConstrained(), row.constrained);
    EXPECT_EQ(changes, row.changes);
  }
}

// A read of a NetworkManager that hung is dropped when a new one takes the name: its late
// time-out must not send the watcher back to the default route while the new one runs.
TEST_F(DropWatchTest, ANetworkManagerThatCameBackIsNotUndoneByTheReadOfTheOneBefore) {
  writeRoutes(false);
  bus.setNameOwner(kNM, ":1.9");
  bus.setProperty(kNM, kNMPath, kNM, "State", DBusValue(std::uint32_t{70}));
  bus.setProperty(kNM, kNMPath, kNM, "Metered", DBusValue(std::uint32_t{4}));
  bus.ignoreCalls(kNM);
  std::vector<std::string> lines;
  SystemDropNetwork network(loop, &bus, routes, [&](const std::string& line) { lines.push_back(line); }, [] { return -1; });
  loop.runUntilIdle();
  bus.answerCalls(kNM);
  for (const char* owner : {"", ":1.10", "", ":1.11"}) {  // restarted twice while the first read hangs
    bus.setNameOwner(kNM, owner);
    loop.runUntilIdle();
  }
  ASSERT_TRUE(network.usesNetworkManager());
  EXPECT_TRUE(network.isOnline());
  clock.advance(platform::DBus::kDefaultCallLimit * 2);
  loop.runUntilIdle();
  EXPECT_TRUE(network.usesNetworkManager());
  EXPECT_TRUE(network.isOnline()) << "the routes file has no default route";
  EXPECT_EQ(lines.size(), 2u) << "one line for each time NetworkManager was gone";
}

TEST_F(DropWatchTest, WithoutNetworkManagerTheDefaultRouteDecides) {
  writeRoutes(false);
  std::vector<std::string> lines;
  // No route events to be had: the routes are read on a schedule.
  SystemDropNetwork network(loop, &bus, routes, [&](const std::string& line) { lines.push_back(line); }, [] { return -1; });
  int changes = 0;
  network.setOnChange([&] { ++changes; });
  loop.runUntilIdle();
  EXPECT_FALSE(network.usesNetworkManager());
  EXPECT_FALSE(network.isOnline());
  EXPECT_FALSE(network.isConstrained());
  EXPECT_EQ(changes, 1);
  writeRoutes(true);
  clock.advance(kDropRouteCheckInterval);
  loop.runUntilIdle();
  EXPECT_TRUE(network.isOnline());
  EXPECT_EQ(changes, 2);
  clock.advance(kDropRouteCheckInterval * 3);
  loop.runUntilIdle();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(lines, (std::vector<std::string>{"Halvo Drop: network read from the default route (NetworkManager is not running)"}));
  EXPECT_TRUE(dropHasDefaultRoute(routes));
  EXPECT_FALSE(dropHasDefaultRoute(routes.string() + ".missing"));
}

// Let go, the watcher takes its schedule of route reads with it.
TEST_F(DropWatchTest, AWatcherLetGoLeavesNoRouteReadsBehind) {
  writeRoutes(true);
  {
    SystemDropNetwork network(loop, nullptr, routes, [](const std::string&) {}, [] { return -1; });
    loop.runUntilIdle();
    ASSERT_TRUE(loop.nextTimerDeadline()) << "the routes are read on a schedule";
  }
  EXPECT_FALSE(loop.nextTimerDeadline());
}

TEST_F(DropWatchTest, WithRouteEventsTheRoutesAreReadOnlyWhenTheKernelSaysTheyChanged) {
  writeRoutes(false);
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);  // the write end stands in for the kernel
  SystemDropNetwork network(loop, &bus, routes, [](const std::string&) {}, [&] { return ends[0]; });
  int changes = 0;
  network.setOnChange([&] { ++changes; });
  loop.runUntilIdle();
  EXPECT_FALSE(network.isOnline());
  writeRoutes(true);
  const auto firings = loop.timerFirings();
  clock.advance(kDropRouteCheckInterval * 4);
  loop.runUntilIdle();
  EXPECT_FALSE(network.isOnline()) << "no poll reads the routes";
  EXPECT_EQ(loop.timerFirings(), firings);
  ASSERT_EQ(::write(ends[1], "x", 1), 1);
  loop.runUntilIdle();
  EXPECT_TRUE(network.isOnline()) << "a change read at the kernel's word";
  EXPECT_EQ(changes, 2);
  ::close(ends[1]);  // the read end is the network's to close
}

// One end of a pipe stands in for logind's inhibitor: the read end sees the end of the
// file once every copy of the write end is closed.
struct Inhibitor {
  int ends[2] = {-1, -1};
  Inhibitor() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
  ~Inhibitor() {
    ::close(ends[0]);
    if (ends[1] >= 0) ::close(ends[1]);
  }
  bool released() const {
    pollfd p{ends[0], POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLIN));
  }
};

TEST_F(DropWatchTest, ClockworkTicksSleepsWithItsInhibitorAndWakes) {
  Inhibitor inhibitor;
  int inhibits = 0;
  bus.handle("org.freedesktop.login1", "org.freedesktop.login1.Manager", "Inhibit", [&](const platform::DBusMessage& call) {
    ++inhibits;
    EXPECT_EQ(call.args.size(), 4u);
    EXPECT_EQ(call.args[3].text(), "delay");
    return platform::Result<platform::DBusArgs, platform::DBusError>(
        platform::DBusArgs{DBusValue(platform::DBusUnixFd::adopt(::fcntl(inhibitor.ends[1], F_DUPFD_CLOEXEC, 3)))});
  });
  SystemDropClockwork clockwork(loop, &bus);
  int ticks = 0, wakes = 0, sleeps = 0;
  std::function<void()> pauseSent;
  auto start = [&] {
    clockwork.start([&] { ++ticks; }, [&] { ++wakes; },
                    [&](std::function<void()> done) {
                      ++sleeps;
                      pauseSent = std::move(done);
                    });
  };
  start();
  start();  // a second start replaces the first
  loop.runUntilIdle();
  EXPECT_TRUE(clockwork.holdsInhibitor());
  clock.advance(599s);
  loop.runUntilIdle();
  EXPECT_EQ(ticks, 0);
  clock.advance(1s);
  loop.runUntilIdle();
  EXPECT_EQ(ticks, 1);
  clock.advance(600s * 3);
  loop.runUntilIdle();
  EXPECT_EQ(ticks, 4);

  auto prepare = [&](bool sleeping) {
    bus.deliver({.sender = "org.freedesktop.login1", .path = "/org/freedesktop/login1",
                 .interface = "org.freedesktop.login1.Manager", .member = "PrepareForSleep", .args = {sleeping}});
    loop.runUntilIdle();
  };
  // Going to sleep: the inhibitor stays until the pause requests have left, at most 1 s.
  prepare(true);
  EXPECT_EQ(sleeps, 1);
  EXPECT_TRUE(clockwork.holdsInhibitor());
  clock.advance(999ms);
  loop.runUntilIdle();
  EXPECT_TRUE(clockwork.holdsInhibitor());
  clock.advance(1ms);
  loop.runUntilIdle();
  EXPECT_FALSE(clockwork.holdsInhibitor());
  prepare(false);
  EXPECT_EQ(wakes, 1);
  EXPECT_TRUE(clockwork.holdsInhibitor());
  // This time the engine says its requests left first.
  prepare(true);
  EXPECT_EQ(sleeps, 2);
  pauseSent();
  EXPECT_FALSE(clockwork.holdsInhibitor());
  prepare(false);
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(inhibits, 4);

  clockwork.stop();
  EXPECT_FALSE(clockwork.holdsInhibitor());
  ::close(std::exchange(inhibitor.ends[1], -1));
  EXPECT_TRUE(inhibitor.released());
  prepare(false);
  clock.advance(600s);
  loop.runUntilIdle();
  EXPECT_EQ(ticks, 4);
  EXPECT_EQ(wakes, 2);
}

// The tick may come a minute late, so a loop woken for something else serves it too.
TEST_F(DropWatchTest, ClockworkTickHasAMinuteOfTolerance) {
  SystemDropClockwork clockwork(loop, nullptr);
  clockwork.start([] {}, {}, {});
  const auto due = loop.nextTimerDeadline();
  ASSERT_TRUE(due);
  EXPECT_EQ(*due, clock.now() + kDropTickInterval);
  EXPECT_EQ(loop.nextTimerWake(), *due + 60s);
}

// A wake while the last Inhibit call is still unanswered asks again and forgets that
// call: its late end says nothing, and the new call's inhibitor is the one held.
TEST_F(DropWatchTest, ClockworkAsksForOneInhibitorAtATime) {
  Inhibitor inhibitor;
  std::vector<std::string> lines;
  auto sink = platform::Log::addSink([&](platform::LogLevel, std::string_view line) { lines.emplace_back(line); });
  bus.ignoreCalls("org.freedesktop.login1");
  SystemDropClockwork clockwork(loop, &bus);
  clockwork.start([] {}, [] {}, [](std::function<void()>) {});
  loop.runUntilIdle();
  EXPECT_FALSE(clockwork.holdsInhibitor());
  bus.answerCalls("org.freedesktop.login1");
  bus.handle("org.freedesktop.login1", "org.freedesktop.login1.Manager", "Inhibit", [&](const platform::DBusMessage&) {
    return platform::Result<platform::DBusArgs, platform::DBusError>(
        platform::DBusArgs{DBusValue(platform::DBusUnixFd::adopt(::fcntl(inhibitor.ends[1], F_DUPFD_CLOEXEC, 3)))});
  });
  bus.deliver({.sender = "org.freedesktop.login1", .path = "/org/freedesktop/login1",
               .interface = "org.freedesktop.login1.Manager", .member = "PrepareForSleep", .args = {false}});
  loop.runUntilIdle();
  EXPECT_TRUE(clockwork.holdsInhibitor());
  clock.advance(platform::DBus::kDefaultCallLimit);
  loop.runUntilIdle();
  EXPECT_TRUE(clockwork.holdsInhibitor());
  for (const auto& line : lines) EXPECT_EQ(line.find("sleep not delayed"), std::string::npos) << line;
  clockwork.stop();
}

TEST_F(DropWatchTest, ClockworkStoppedBeforeItsFirstTickNeverTicks) {
  SystemDropClockwork clockwork(loop, nullptr);
  int ticks = 0;
  clockwork.start([&] { ++ticks; }, {}, {});
  clock.advance(300s);
  loop.runUntilIdle();
  clockwork.stop();
  clock.advance(3600s);
  loop.runUntilIdle();
  EXPECT_EQ(ticks, 0);
  EXPECT_FALSE(clockwork.running());
}

}  // namespace
}  // namespace halvo
