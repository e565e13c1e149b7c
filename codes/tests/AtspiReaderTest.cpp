// The accessibility-bus reader against a fake browser on a private dbus-daemon, and the
// main loop's pauses while the engine polls a slow one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "platform/WorkerPool.hpp"
#include "codes/offer/AtspiReader.hpp"
#include "codes/tests/AtspiFakePeer.hpp"
#include "codes/tests/OfferFakes.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using offertest::AtspiFakePeer;

struct AtspiBus : ::testing::Test {
  platform::testing::PrivateBusDaemon daemon;
  platform::RunLoop loop;
  platform::WorkerPool pool{1};
  std::unique_ptr<AtspiFakePeer> peer;
  std::shared_ptr<AtspiReader> reader;
  std::vector<std::string> lines;
  void SetUp() override {
    if (!daemon.why().empty()) GTEST_SKIP() << daemon.why();
    platform::RunLoop::setMain(&loop);
    peer = std::make_unique<AtspiFakePeer>(daemon.address());
    ASSERT_TRUE(peer->ok());
    reader = AtspiReader::connect(loop, daemon.address(), {[this](const std::string& l) { lines.push_back(l); }, &pool});
    ASSERT_TRUE(reader->isTrusted());
  }
  void TearDown() override {
    reader.reset();
    peer.reset();
    platform::RunLoop::setMain(nullptr);
  }
  std::optional<BrowserAddressReading> readFor(int pid) {
    std::optional<BrowserAddressReading> got;
    reader->read(*CodeOfferBrowser::named(std::string("/opt/google/chrome/chrome")), pid,
                 [&](BrowserAddressReading r) { got = r; });
    loop.runUntil([&] { return got.has_value(); }, 20s);
    return got;
  }
};

TEST_F(AtspiBus, ReadsTheFrontBrowsersPageAndFocusedField) {
  const int pid = ::getpid();
  auto got = readFor(pid);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, BrowserAddressReading::of("https://accounts.example.com/login/2fa"));
  auto field = reader->evidence(pid);
  ASSERT_TRUE(field);
  EXPECT_EQ(field->evidence.role, "AXTextField");
  EXPECT_EQ(field->evidence.autocomplete, "one-time-code");
  EXPECT_EQ(field->evidence.identifier, "otp");
  EXPECT_EQ(field->evidence.label, "Verification code");
  EXPECT_TRUE(field->evidence.isCodeField());
  EXPECT_EQ(field->frame, platform::Rect(400, 300, 180, 36));
  ASSERT_EQ(field->target.elements.size(), 1u);
  EXPECT_EQ(field->target.elements[0].path, "/field");

  // On the loop the last reading answers: the focus in any box of the target's row is
  // still its focus, wherever that box stands in the row.
  auto row = field->target;
  auto otherBox = row.elements.front();
  otherBox.path = "/box-2";
  row.elements.insert(row.elements.begin(), otherBox);
  EXPECT_TRUE(reader->isStillFocused(row));
  auto elsewhere = field->target;
  elsewhere.elements = {otherBox};
  EXPECT_FALSE(reader->isStillFocused(elsewhere));

  // The typer asks from its own thread and gets the bus's answer.
  bool still = false;
  std::thread([&] { still = reader->isStillFocused(field->target); }).join();
  EXPECT_TRUE(still);
  peer->edit([](auto& nodes) { nodes["/field"].focused = false; });
  std::thread([&] { still = reader->isStillFocused(field->target); }).join();
  EXPECT_FALSE(still);
  // A late answer counts as moved.
  peer->edit([](auto& nodes) { nodes["/field"].focused = true; });
  peer->setDelay(400ms);
  std::thread([&] { still = reader->isStillFocused(field->target); }).join();
  EXPECT_FALSE(still);
}

// A look asks the bus anew, where the loop's last reading would still say focused, and
// answers on a later turn; a browser that answers late counts as the focus moved.
TEST_F(AtspiBus, ALookAsksTheBusAfreshAndAnswersOnALaterTurn) {
  const int pid = ::getpid();
  ASSERT_TRUE(readFor(pid));
  auto field = reader->evidence(pid);
  ASSERT_TRUE(field);
  auto look = [&]() -> std::optional<bool> {
    std::optional<bool> got;
    reader->lookFocused(field->target, [&](bool focused) { got = focused; });
    EXPECT_FALSE(got) << "answered before the look returned";
    loop.runUntil([&] { return got.has_value(); }, 20s);
    return got;
  };
  EXPECT_EQ(look(), true);
  peer->edit([](auto& nodes) { nodes["/field"].focused = false; });
  EXPECT_TRUE(reader->isStillFocused(field->target)) << "the last reading, kept on the loop";
  EXPECT_EQ(look(), false);
  peer->edit([](auto& nodes) { nodes["/field"].focused = true; });
  EXPECT_EQ(look(), true);
  peer->setDelay(400ms);
  EXPECT_EQ(look(), false);
}

// With two windows open the page is the active window's, wherever it stands among the
// application's windows; with none active there is no page.
TEST_F(AtspiBus, ReadsThePageOfTheActiveWindowOnly) {
  const int pid = ::getpid();
  struct Case {
    bool frontActive, backActive;
    BrowserAddressReading expected;
  };
  const Case cases[] = {
      {true, false, BrowserAddressReading::of("https://accounts.example.com/login/2fa")},
      {false, true, BrowserAddressReading::of("https://news.example.org/today")},
      {false, false, BrowserAddressReading::nothing()},
  };
  for (const auto& c : cases) {
    peer->edit([&](auto& nodes) {
      nodes["/front"].active = c.frontActive;
      nodes["/back"].active = c.backActive;
    });
    const auto got = readFor(pid);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.expected) << c.frontActive << c.backActive;
  }
}

// A browser that leaves the application or window read unanswered has failed, not shown no
// page; a window whose own address is no web address leaves the page's to be read.
TEST_F(AtspiBus, ReadsTheWindowOrFailsWhenTheBrowserDoesNotAnswer) {
  const int pid = ::getpid();
  struct Case {
    const char* slow;  // the object whose answers come late
    const char* windowAddress;
    BrowserAddressReading expected;
  };
  const Case cases[] = {
      {"root", "", BrowserAddressReading::failure(-25204)},
      {"/app", "", BrowserAddressReading::failure(-25204)},
      {"/front", "", BrowserAddressReading::failure(-25204)},
      {"", "about:blank", BrowserAddressReading::of("https://accounts.example.com/login/2fa")},
      {"", "https://example.com/window", BrowserAddressReading::of("https://example.com/window")},
  };
  for (const auto& c : cases) {
    peer->edit([&](auto& nodes) { nodes["/front"].docURL = c.windowAddress; });
    peer->setSlow(c.slow, 600ms);
    const auto got = readFor(pid);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.expected) << c.slow << " " << c.windowAddress;
    EXPECT_EQ(got->kind == BrowserAddressReading::Kind::failed, !reader->evidence(pid).has_value()) << c.slow;
    // Once the browser answers again, so does the reader.
    peer->setSlow("", 0ms);
    peer->edit([&](auto& nodes) { nodes["/front"].docURL = ""; });
    std::optional<BrowserAddressReading> again;
    for (int i = 0; i < 5 && !(again && again->kind == BrowserAddressReading::Kind::address); ++i) again = readFor(pid);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, BrowserAddressReading::of("https://accounts.example.com/login/2fa")) << c.slow;
  }
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.find("--force-renderer-accessibility") != std::string::npos; }));
}

TEST_F(AtspiBus, ReadsNothingOfAProgramThatIsNotTheFrontWindowsProcess) {
  auto got = readFor(::getpid() + 100000);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->kind, BrowserAddressReading::Kind::none);
  EXPECT_FALSE(reader->evidence(::getpid() + 100000));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("--force-renderer-accessibility") != std::string::npos; }),
            1);
  readFor(::getpid() + 100000);  // the hint is logged once
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("--force-renderer-accessibility") != std::string::npos; }),
            1);
}

// With every answer of the peer taking 50 ms, no piece of main-loop work the engine does
// over 20 polls takes half of that: a wait on the browser would show on any one of them.
struct TimedReader final : BrowserAddressReader {
  std::shared_ptr<AtspiReader> inner;
  double longest = 0;
  int done = 0;
  void read(const CodeOfferBrowser& b, int pid, std::function<void(BrowserAddressReading)> then) override {
    inner->read(b, pid, [this, then](BrowserAddressReading r) {
      const auto t0 = std::chrono::steady_clock::now();
      then(r);
      longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      ++done;
    });
  }
  std::optional<bool> isAllowed(const CodeOfferBrowser& b) override { return inner->isAllowed(b); }
};

// Without the bus a reading fails as not allowed, and still answers on a later turn of
// the loop, once, like every other reading.
TEST(AtspiReaderWithoutBus, AnswersNotAllowedOnALaterTurn) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::WorkerPool pool{1};
  std::vector<std::string> lines;
  auto reader = AtspiReader::connect(loop, "unix:path=/nonexistent/halvo-a11y-bus",
                                     {[&](const std::string& l) { lines.push_back(l); }, &pool});
  ASSERT_FALSE(reader->isTrusted());
  std::vector<BrowserAddressReading> got;
  reader->read(*CodeOfferBrowser::named(std::string("/opt/google/chrome/chrome")), 42,
               [&](BrowserAddressReading r) { got.push_back(r); });
  EXPECT_TRUE(got.empty());
  loop.runUntilIdle();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], BrowserAddressReading::failure(-25211));
}

// A reader let go before its queue takes up a reading still answers it, once: the engine
// reads again only after an answer. The pool is held until the reader is gone, so the
// reading finds it gone.
TEST_F(AtspiBus, AReaderLetGoStillAnswersEveryReadingOnce) {
  std::promise<void> open;
  pool.post([held = open.get_future().share()] { held.wait(); });
  std::vector<BrowserAddressReading> got;
  int refreshed = 0;
  reader->read(*CodeOfferBrowser::named(std::string("/opt/google/chrome/chrome")), ::getpid(),
               [&](BrowserAddressReading r) { got.push_back(r); });
  reader->refresh(::getpid(), [&] { ++refreshed; });
  std::weak_ptr<AtspiReader> weak = reader;
  std::thread release([&] {
    while (!weak.expired()) std::this_thread::yield();
    open.set_value();
  });
  reader.reset();
  release.join();
  ASSERT_TRUE(loop.runUntil([&] { return !got.empty() && refreshed > 0; }, 20s));
  loop.runUntilIdle();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], BrowserAddressReading::failure(0));
  EXPECT_EQ(refreshed, 1);
}

TEST(AtspiReaderWithoutBus, AnswersNotAllowedAfterTheReaderIsGone) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::WorkerPool pool{1};
  auto reader = AtspiReader::connect(loop, "unix:path=/nonexistent/halvo-a11y-bus", {{}, &pool});
  std::vector<BrowserAddressReading> got;
  reader->read(*CodeOfferBrowser::named(std::string("/opt/google/chrome/chrome")), 42,
               [&](BrowserAddressReading r) { got.push_back(r); });
  reader.reset();
  loop.runUntilIdle();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], BrowserAddressReading::failure(-25211));
}

TEST_F(AtspiBus, TheMainLoopNeverWaitsOnASlowBrowser) {
  peer->setDelay(50ms);
  offertest::OfferRig rig;
  auto timed = std::make_shared<TimedReader>();
  timed->inner = reader;
  rig.pid = ::getpid();
  rig.trusted = true;
  // Rebuild the engine over the live reader.
  CodeOfferEngine::Parts parts{rig.lookup, std::make_shared<NoScriptAddressReader>(), timed, rig.catcher, reader,
                               rig.typer, rig.pasteboard, nullptr, std::make_shared<CodeOfferPicks>(*rig.defaults)};
  CodeOfferEngine::Seams s;
  s.post = [&](const CodeOffer& o) { rig.posts.push_back(o); };
  s.end = [&] { ++rig.ends; };
  s.prefs = [] { return CodeOfferPrefs{}; };
  s.now = [] { return std::chrono::system_clock::now(); };
  s.log = [&](const std::string& l) { rig.lines.push_back(l); };
  s.schedule = [](double, std::function<void()>) { return std::function<void()>([] {}); };
  s.repeating = [](double, std::function<void()>) { return std::function<void()>([] {}); };
  s.trusted = [] { return true; };
  auto engine = CodeOfferEngine::make(std::move(parts), std::move(s));
  const int polls = 20;
  double longestPoll = 0;
  engine->frontAppChanged(std::string("/opt/google/chrome/chrome"), ::getpid());
  ASSERT_TRUE(loop.runUntil([&] { return timed->done >= 1; }, 60s));
  for (int i = 1; i < polls; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    engine->poll();
    longestPoll = std::max(longestPoll, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    ASSERT_TRUE(loop.runUntil([&] { return timed->done >= i + 1; }, 60s));
  }
  EXPECT_TRUE(engine->offer());
  const double longest = std::max(longestPoll, timed->longest);
  std::printf("code offer: longest main-loop pause over %d polls with a 50 ms peer: %.3f ms\n", polls, longest);
  // Waiting on the browser even once would pause the loop for the peer's 50 ms; what a
  // loaded machine adds by scheduling stays well under half of that.
  EXPECT_LT(longest, 25.0);
}

}  // namespace
}  // namespace halvo
