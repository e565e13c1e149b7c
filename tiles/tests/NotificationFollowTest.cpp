// The notifications mirror following Notify calls: markup stripped to plain text, the
// newest 30 first, one publish per burst, the app from the desktop-entry hint; a bus that
// refuses the monitor leaves the mirror failed with its sentence. On a private
// dbus-daemon: a client's Notify to a stand-in notification server reaches the mirror, and
// a policy that denies monitoring fails it.
#include <gtest/gtest.h>

#include "platform/InMemoryDBus.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
#include "tiles/NotificationFollow.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using platform::DBusMessage;
using platform::DBusValue;
using Kind = NotificationMirror::State::Kind;

// Builds Notify's eight arguments in the order the call carries them: app, replaced id, icon,
// summary, body, actions, hints and timeout. The explicit std::uint32_t and std::int32_t casts
// matter because D-Bus arguments are typed, and a plain int would not say which integer is meant.
std::vector<DBusValue> notifyArgs(const std::string& app, const std::string& summary, const std::string& body,
                                  std::optional<std::string> desktopEntry = std::nullopt) {
  std::vector<std::pair<std::string, DBusValue>> hints;
  // The hint is left out altogether when no entry is given, so one helper covers both ways of
  // naming the app: by the hint, or by the first argument when there is none.
  if (desktopEntry) hints.emplace_back("desktop-entry", DBusValue::variant(*desktopEntry));
  return {app, std::uint32_t(0), std::string(), summary, body, DBusValue::array("s", {}),
          DBusValue::dictionary(std::move(hints)), std::int32_t(-1)};
}

// Makes the message by hand as a monitor would hear it, for tests that feed the in-memory bus
// directly. The fields are plain members, so a test can change one, such as the member name, and
// keep the rest valid.
DBusMessage notify(const std::string& app, const std::string& summary, const std::string& body,
                   std::optional<std::string> desktopEntry = std::nullopt) {
  DBusMessage m;
  m.sender = ":1.9";
  m.destination = "org.freedesktop.Notifications";
  m.path = "/org/freedesktop/Notifications";
  m.interface = "org.freedesktop.Notifications";
  m.member = "Notify";
  m.args = notifyArgs(app, summary, body, std::move(desktopEntry));
  return m;
}

TEST(NotificationText, MarkupBecomesPlainText) {
  struct Case {
    std::string markup, plain;
  };
  // The odd rows fix what must survive. An unknown entity, code point zero, a lone surrogate
  // (D800) and a bare ampersand stay as typed, and a "<" followed by a space opens no tag. Control
  // characters go while newline and tab stay, so the escape sequence leaves only its printable
  // "[31m". An invalid byte becomes U+FFFD.
  const Case cases[] = {
      {"<b>Bold</b> and <i>it</i>", "Bold and it"},
      {"<a href=\"https://x\">link</a>", "link"},
      {"a &lt;b&gt; &amp; &quot;c&quot; &#39;d&#39; &#x263A;", "a <b> & \"c\" 'd' \u263a"},
      {"&bogus; &#0; &#xD800; &", "&bogus; &#0; &#xD800; &"},
      {"1 < 2", "1 < 2"},
      {"line\nnext\ttab\x01\x1b[31m", "line\nnext\ttab[31m"},
      {"bad \xff bytes", "bad \ufffd bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(notificationPlainText(c.markup, 100), c.plain) << c.markup;
  EXPECT_EQ(notificationPlainText(std::string(5'000'000, 'x'), 2000).size(), 2000u) << "a huge body is cut";
  EXPECT_EQ(notificationPlainText("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9") << "cut by characters";
}

// Runs the follower on a hand-moved clock and an in-memory bus. Member order matters: the loop
// takes the clock, and the follower takes the mirror and the loop, so it is declared last and
// destroyed first.
struct FollowFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::shared_ptr<NotificationMirror> mirror = std::make_shared<NotificationMirror>();
  // Null until the connect callback below has run. It only borrows the bus, whose ownership goes
  // to the caller of that callback.
  platform::InMemoryDBus* bus = nullptr;
  std::optional<platform::DBusError> refusal;
  std::vector<std::string> lines;
  NotificationFollow follow{mirror, loop, [this]() -> platform::Result<std::unique_ptr<platform::DBus>, platform::DBusError> {
                              auto b = std::make_unique<platform::InMemoryDBus>(loop);
                              // Read each time a bus is made, so a test sets the refusal before
                              // start, and a later reset counts only for a bus made afterwards.
                              b->refusesMonitors = refusal;
                              bus = b.get();
                              return std::unique_ptr<platform::DBus>(std::move(b));
                            }};
  FollowFixture() {
    follow.log = [this](const std::string& l) { lines.push_back(l); };
  }
  // Moving the clock runs nothing by itself; the loop must then be run for the timers that came
  // due to fire.
  void wait(double s) {
    clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(s)));
    loop.runUntilIdle();
  }
};

TEST_F(FollowFixture, TheNewestThirtyComeFirstOncePerBurst) {
  follow.start();
  loop.runUntilIdle();
  // An assertion that ends the test, because the lines below dereference the bus pointer.
  ASSERT_EQ(mirror->state.peek().kind, Kind::loaded);
  // The calls come 0.05 s apart for 1.75 s in all, and nothing may be published in that time. The
  // 0.4 s of silence afterwards must then bring exactly one publish.
  for (int i = 0; i < 35; ++i) {
    bus->deliverMonitored(notify("Mail", "Message " + std::to_string(i), "<b>hi</b>"));
    wait(0.05);
  }
  EXPECT_TRUE(mirror->items.peek().empty()) << "nothing while the burst lasts";
  wait(0.4);
  EXPECT_EQ(follow.reloads(), 1);
  ASSERT_EQ(mirror->items.peek().size(), NotificationFollow::kKept);
  EXPECT_EQ(mirror->items.peek().front().title, "Message 34");
  // Messages 0 to 34 arrive and 30 are kept, so 34 down to 5 remain and the oldest five, 0 to 4,
  // drop out.
  EXPECT_EQ(mirror->items.peek().back().title, "Message 5");
  EXPECT_EQ(mirror->items.peek().front().body, "hi");
  bus->deliverMonitored(notify("chromium", "Build done", "", std::string("org.chromium.Chromium")));
  DBusMessage other = notify("x", "y", "z");
  other.member = "CloseNotification";
  bus->deliverMonitored(other);
  bus->deliverMonitored(notify("Empty", "", ""));
  wait(0.5);
  EXPECT_EQ(mirror->items.peek().front().app, "org.chromium.Chromium") << "the desktop entry names the app";
  EXPECT_EQ(mirror->items.peek().size(), NotificationFollow::kKept);
  // The size can't show this, since the list is already full at 30. Message 34 standing right
  // behind the Chromium entry does: anything else added would have pushed it further down.
  EXPECT_EQ(mirror->items.peek()[1].title, "Message 34") << "a close or an empty notification adds nothing";
  follow.stop();
  EXPECT_EQ(mirror->state.peek().kind, Kind::off);
  EXPECT_TRUE(mirror->items.peek().empty());
}

TEST_F(FollowFixture, ARefusedMonitorIsTheFailedPhaseWithItsSentence) {
  refusal = platform::DBusError{platform::DBusErrorCode::remote, "org.freedesktop.DBus.Error.AccessDenied", "denied"};
  follow.start();
  loop.runUntilIdle();
  EXPECT_EQ(mirror->state.peek(), (NotificationMirror::State{Kind::failed, "Halvo can't follow this desktop's notifications."}));
  // The page's sentence stays general, while the single log line carries the cause.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Halvo notifications: turning on the mirror failed (the session bus refused")) << lines[0];
  refusal.reset();
  follow.start();  // a failed mirror may try again
  loop.runUntilIdle();
  EXPECT_EQ(mirror->state.peek().kind, Kind::loaded);
}

// A private bus with a stand-in notification server and a client sending to it.
struct RealFollow : ::testing::Test {
  std::unique_ptr<platform::testing::PrivateBusDaemon> daemon;
  // No manual clock here, so the timeouts in these tests pass in real time.
  platform::RunLoop loop;
  std::shared_ptr<NotificationMirror> mirror = std::make_shared<NotificationMirror>();
  std::vector<std::string> lines;
  // Must run before the follower starts, because the daemon pointer is null until then. The policy
  // is a parameter since the daemon takes it when it is made.
  void begin(std::string policy = {}) {
    platform::testing::PrivateBusDaemon::Options o;
    o.policy = std::move(policy);
    daemon = std::make_unique<platform::testing::PrivateBusDaemon>(o);
  }
  std::unique_ptr<NotificationFollow> follower() {
    // The address is read when the follower connects, not when it is built.
    auto f = std::make_unique<NotificationFollow>(mirror, loop, [this] { return platform::DBus::connectAddress(loop, daemon->address()); });
    f->log = [this](const std::string& l) { lines.push_back(l); };
    return f;
  }
};

TEST_F(RealFollow, AClientsNotifyToTheServerReachesTheMirror) {
  begin();
  // A machine where the private daemon can't be had skips the test and shows the reason, rather
  // than failing it.
  if (!daemon->why().empty()) GTEST_SKIP() << daemon->why();
  auto server = platform::DBus::connectAddress(loop, daemon->address());
  auto client = platform::DBus::connectAddress(loop, daemon->address());
  ASSERT_TRUE(server && client);
  int served = 0;
  auto serving = (*server)->serve("/org/freedesktop/Notifications", [&](const DBusMessage&) {
    ++served;
    return platform::Result<std::vector<DBusValue>, platform::DBusError>(std::vector<DBusValue>{std::uint32_t(7)});
  });
  std::optional<platform::Result<platform::DBusNameReply, platform::DBusError>> named;
  auto name = (*server)->requestName("org.freedesktop.Notifications", [&](auto r) { named = r; });
  // The client addresses its call to this well-known name, so the bus's reply to the request is
  // awaited before anything is sent.
  ASSERT_TRUE(loop.runUntil([&] { return named.has_value(); }, 10s));
  auto follow = follower();
  follow->start();
  // The monitor is in place once the bus said yes; then the client's call is heard.
  ASSERT_TRUE(loop.runUntil([&] { return mirror->state.peek().kind == Kind::loaded; }, 10s));
  // The condition is never true, so this simply keeps the loop running for the full 300 ms.
  loop.runUntil([] { return false; }, 300ms);
  std::optional<platform::DBus::Reply> reply;
  auto call = (*client)->call({"org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", "Notify",
                               notifyArgs("Calendar", "Stand-up in 5 minutes", "Room <b>4</b>")},
                              5s, [&](platform::DBus::Reply r) { reply = std::move(r); });
  // The reply and the monitored copy travel over different connections and may come in either
  // order, so both are awaited together.
  ASSERT_TRUE(loop.runUntil([&] { return reply.has_value() && !mirror->items.peek().empty(); }, 10s)) << lines.size();
  ASSERT_TRUE(*reply) << "the server still answers the client: the monitor took nothing away";
  EXPECT_EQ(served, 1);
  EXPECT_EQ(mirror->items.peek().front().title, "Stand-up in 5 minutes");
  EXPECT_EQ(mirror->items.peek().front().body, "Room 4");
  // No desktop-entry hint was sent, so the name comes from the call's first argument.
  EXPECT_EQ(mirror->items.peek().front().app, "Calendar");
}

TEST_F(RealFollow, APolicyRefusingMonitorsFailsTheMirror) {
  // Denies only messages to the bus itself on its Monitoring interface. Connecting still works, so
  // the failure comes from the request to monitor and not from the connection.
  begin("<deny send_destination=\"org.freedesktop.DBus\" send_interface=\"org.freedesktop.DBus.Monitoring\"/>");
  if (!daemon->why().empty()) GTEST_SKIP() << daemon->why();
  auto follow = follower();
  follow->start();
  ASSERT_TRUE(loop.runUntil([&] { return mirror->state.peek().kind == Kind::failed; }, 10s)) << int(mirror->state.peek().kind);
  EXPECT_EQ(mirror->state.peek().reason, "Halvo can't follow this desktop's notifications.");
  ASSERT_FALSE(lines.empty());
}

}  // namespace
}  // namespace halvo
