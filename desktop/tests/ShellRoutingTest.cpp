// Opened URLs, the one-instance application object, and the tear-down's order and cap.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "desktop/OpenedUrls.hpp"
#include "platform/QuitSequence.hpp"
#include "platform/Clock.hpp"
#include "platform/InMemoryDBus.hpp"
#include "platform/RunLoop.hpp"

using namespace halvo;
using namespace std::chrono_literals;

namespace {

// Drives a UrlRouter through its four callbacks and records what it asked for, in order. The post
// callback queues work on a loop with a manual clock, so nothing queued runs until a test turns
// the loop. The loop takes the clock and the router's callbacks use the loop, hence the order of
// the fields.
struct Router : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::vector<std::string> ran, lines;
  bool hookAnswers = true;
  bool hookInstalled = true;
  UrlRouter router{
      .post = [this](std::function<void()> w) { loop.post(std::move(w)); },
      .openPasswords = [this]() -> std::function<bool()> {
        // An empty function stands for a hook that was not put in, which is a different case from
        // a hook that is there and answers false.
        if (!hookInstalled) return {};
        return [this] {
          ran.push_back("passwords");
          return hookAnswers;
        };
      },
      .handleSignInReturn = [this](const std::string& url) { ran.push_back("sign-in " + url); },
      .log = [this](const std::string& l) { lines.push_back(l); },
  };
  std::vector<std::string> route(std::vector<std::string> urls) {
    // Clearing here makes the returned list belong to this one call. The log lines are left to
    // pile up, so a test that compares them after several calls clears them itself.
    ran.clear();
    router.routeOpenedURLs(urls);
    // Checked before the loop turns: an action run directly inside routeOpenedURLs would already
    // be in the list here.
    EXPECT_TRUE(ran.empty()) << "the actions run after the router returns";
    loop.runUntilIdle();
    return ran;
  }
};

TEST_F(Router, SortsEachListIntoItsActionsPasswordsFirst) {
  struct Case {
    std::vector<std::string> urls;
    std::vector<std::string> actions;
  };
  // Scheme and host match in any letter case, and a passwords link may carry a path and a query.
  // Repeated links are not merged, and passwords goes ahead of a sign-in that came first in the
  // list. For auth the path may be absent or "/", but "/extra" matches nothing, and
  // "halvo:passwords" fails for want of the slashes.
  const Case cases[] = {
      {{"HALVO://Passwords/anything?x=1"}, {"passwords"}},
      {{"halvo://passwords", "halvo://passwords"}, {"passwords", "passwords"}},
      {{"halvo://auth?code=1", "halvo://passwords"}, {"passwords", "sign-in halvo://auth?code=1"}},
      {{"halvo://auth/"}, {"sign-in halvo://auth/"}},
      {{"halvo://auth/extra", "halvo://settings", "https://passwords", "halvo:passwords", "passwords"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(route(c.urls), c.actions) << c.urls.front();
  // Well-formed links that match no action are dropped without a line; the refusal line is kept
  // for text that is not UTF-8.
  EXPECT_TRUE(lines.empty());
}

TEST_F(Router, ALinkThatIsNotUtf8IsRefusedWithItsLine) {
  // The bytes ff and fe cannot occur in UTF-8, and c3 opens a two-byte sequence that the string
  // then cuts short. Two bad links in one call give two lines, not one for the call.
  EXPECT_EQ(route({"halvo://auth?code=\xff\xfe", "halvo://passwords\xc3"}), std::vector<std::string>{});
  EXPECT_EQ(lines, (std::vector<std::string>{std::string(kRefusedLinkLine), std::string(kRefusedLinkLine)}));
  lines.clear();
  // Refusal is per link: the good link in the same list still runs its action.
  EXPECT_EQ(route({"halvo://passwords", "halvo://auth?code=\xff"}), std::vector<std::string>{"passwords"});
  EXPECT_EQ(lines, std::vector<std::string>{std::string(kRefusedLinkLine)});
}

TEST_F(Router, APasswordsLinkWithNoNotchLogsOnce) {
  // A missing hook and a hook that answers false must read the same in the log. Comparing the
  // whole list also catches a second line for one link.
  for (bool installed : {false, true}) {
    hookInstalled = installed;
    hookAnswers = false;
    lines.clear();
    route({"halvo://passwords"});
    EXPECT_EQ(lines, std::vector<std::string>{
                         "Halvo Passwords: halvo://passwords did not open the screen (no notch is on a screen)"});
  }
}

TEST(UrlArguments, OnlyTextThatReadsAsAURLReachesTheRouter) {
  EXPECT_EQ(urlArguments({"halvo", "halvo://passwords", "--codes-selftest", "", ":x", "not a url", "1ab://x",
                          "x-y.z+w://h/p"}),
            (std::vector<std::string>{"halvo://passwords", "x-y.z+w://h/p"}));
}

// Serves an ApplicationObject on an in-memory bus and lets a test play a peer that calls it. The
// object is built on the bus and so is declared after it, which also makes it go first at
// destruction.
struct AppObject : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::InMemoryDBus bus{loop};
  int activations = 0;
  std::vector<std::vector<std::string>> opened;
  ApplicationObject object{bus, {.activate = [this] { ++activations; },
                                 .open = [this](std::vector<std::string> u) { opened.push_back(std::move(u)); }}};
  // Sends one call as peer ":1.9" and turns the loop until it is idle, so the answer may come at
  // once or from queued work. The path defaults to the object's own; a test passes another to miss
  // it.
  platform::DBus::Reply call(std::string interface, std::string member, std::vector<platform::DBusValue> args,
                             std::string path = kApplicationObjectPath) {
    std::optional<platform::DBus::Reply> reply;
    bus.callServed({.sender = ":1.9", .path = path, .interface = interface, .member = member, .args = std::move(args)},
                   [&](platform::DBus::Reply r) { reply = std::move(r); });
    loop.runUntilIdle();
    // A call that was not answered by now reads as a failed reply with an empty error name, so a
    // test that expects success or a particular error name fails on it.
    return reply.value_or(platform::DBus::Reply(std::unexpected(platform::DBusError{})));
  }
};

TEST_F(AppObject, ActivateReopensAndOpenRoutesOnlyURLs) {
  EXPECT_TRUE(call(kApplicationInterface, "Activate", {platform::DBusValue::dictionary({})}));
  EXPECT_EQ(activations, 1);
  // The text that is no URL is left out and the call still succeeds. The two links arrive together
  // in one call of the open callback, in the order sent.
  auto r = call(kApplicationInterface, "Open",
                {platform::DBusValue::array("s", {"halvo://passwords", "rm -rf /", "halvo://auth?code=x"}),
                 platform::DBusValue::dictionary({})});
  EXPECT_TRUE(r);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], (std::vector<std::string>{"halvo://passwords", "halvo://auth?code=x"}));
}

TEST_F(AppObject, AnyPeersOddCallsGetAnErrorNeverAnAction) {
  using platform::DBusValue;
  struct Case {
    std::string interface, member;
    std::vector<DBusValue> args;
    std::string error;
  };
  // In turn: the dictionary argument is absent, it has the wrong type, Open lacks its second
  // argument, and Open's array holds numbers where strings belong. These are bad arguments. A
  // member that is not served, or the right member under another interface, is an unknown method
  // instead.
  const Case cases[] = {
      {kApplicationInterface, "Activate", {}, platform::dbus_names::kInvalidArgs},
      {kApplicationInterface, "Activate", {"text"}, platform::dbus_names::kInvalidArgs},
      {kApplicationInterface, "Open", {DBusValue::array("s", {"halvo://passwords"})}, platform::dbus_names::kInvalidArgs},
      {kApplicationInterface, "Open", {DBusValue::array("i", {std::int32_t(3)}), DBusValue::dictionary({})},
       platform::dbus_names::kInvalidArgs},
      {kApplicationInterface, "ActivateAction", {"x", DBusValue::array("v", {}), DBusValue::dictionary({})},
       platform::dbus_names::kUnknownMethod},
      {"org.example.Other", "Activate", {DBusValue::dictionary({})}, platform::dbus_names::kUnknownMethod},
  };
  for (const auto& c : cases) {
    auto r = call(c.interface, c.member, c.args);
    ASSERT_FALSE(r) << c.member;
    EXPECT_EQ(r.error().name, c.error) << c.member << " " << r.error().message;
  }
  // Looked at after the whole table, so one odd call that slipped through to a callback would show
  // here.
  EXPECT_EQ(activations, 0);
  EXPECT_TRUE(opened.empty());
  // The arguments are the ones that succeed at the right path, so the path alone makes this call
  // fail.
  EXPECT_FALSE(call(kApplicationInterface, "Activate", {DBusValue::dictionary({})}, "/elsewhere"));
}

TEST(SingleInstance, TheFirstClaimsTheNameASecondForwardsItsLinksOrAReopen) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  // This side of the bus is ":1.5". The owner set further down is ":1.2", which is what makes the
  // later claims find the name in other hands.
  platform::InMemoryDBus bus{loop, nullptr, ":1.5"};
  std::vector<std::string> lines;
  auto log = [&](const std::string& l) { lines.push_back(l); };
  EXPECT_EQ(claimSingleInstance(loop, bus, {"halvo"}, log), InstanceClaim::primary);
  // Another process holds it now: it takes the forwarded calls.
  bus.setNameOwner(kApplicationBusName, ":1.2");
  std::vector<platform::DBusMessage> forwarded;
  // These two handlers play the running instance. They keep whole messages, so the test can check
  // which member was called and with what arguments.
  bus.handle(kApplicationBusName, kApplicationInterface, "Open", [&](const platform::DBusMessage& m) {
    forwarded.push_back(m);
    return platform::Result<platform::DBusArgs, platform::DBusError>(platform::DBusArgs{});
  });
  bus.handle(kApplicationBusName, kApplicationInterface, "Activate", [&](const platform::DBusMessage& m) {
    forwarded.push_back(m);
    return platform::Result<platform::DBusArgs, platform::DBusError>(platform::DBusArgs{});
  });
  // "junk" is no URL and is left out, so the first launch sends Open with one link. The second
  // launch has no link left and sends Activate, which asks for a reopen.
  EXPECT_EQ(claimSingleInstance(loop, bus, {"halvo", "halvo://passwords", "junk"}, log), InstanceClaim::forwarded);
  EXPECT_EQ(claimSingleInstance(loop, bus, {"halvo", "junk"}, log), InstanceClaim::forwarded);
  ASSERT_EQ(forwarded.size(), 2u);
  EXPECT_EQ(forwarded[0].member, "Open");
  EXPECT_EQ(forwarded[0].args[0], platform::DBusValue::array("s", {"halvo://passwords"}));
  EXPECT_EQ(forwarded[1].member, "Activate");
  // Activate must carry its dictionary even when it is empty, since the application object refuses
  // the call without it.
  EXPECT_EQ(forwarded[1].signature(), "a{sv}");

  // A link that is not UTF-8: refused here with the running one's line, never sent, and
  // the launch ends as one that handed its link over; the others still go.
  lines.clear();
  EXPECT_EQ(claimSingleInstance(loop, bus, {"halvo", "halvo://auth?code=\xff"}, log), InstanceClaim::forwarded);
  EXPECT_EQ(forwarded.size(), 2u) << "nothing was sent, not even a reopen";
  EXPECT_EQ(lines, std::vector<std::string>{std::string(kRefusedLinkLine)});
  EXPECT_EQ(claimSingleInstance(loop, bus, {"halvo", "halvo://auth?code=\xff", "halvo://passwords"}, log),
            InstanceClaim::forwarded);
  // The count moves from two to three: one Open for the good link, with the refused one left out
  // of its array.
  ASSERT_EQ(forwarded.size(), 3u);
  EXPECT_EQ(forwarded[2].args[0], platform::DBusValue::array("s", {"halvo://passwords"}));
}

// The tear-down on the loop's manual clock.
struct Quit : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::vector<std::string> ran, lines;
  bool finished = false;
  // Keyed by step, so the order in which a test fills the map has no bearing on the order of
  // running. A step that is left out is passed over.
  std::map<QuitStep, QuitSequence::Step> steps;
  void start() {
    QuitSequence::run(loop, steps, [this](const std::string& l) { lines.push_back(l); }, [this] { finished = true; });
  }
  // Wraps plain work as a step that counts as done when it returns. A step that has to wait is
  // written as a function taking Done, and the sequence stands still until that is called.
  QuitSequence::Step now(std::string name) {
    return QuitSequence::now([this, name] { ran.push_back(name); });
  }
};

TEST_F(Quit, EveryStepRunsInOrderTheWaitingOnesIncluded) {
  // Put in first although it runs last, which shows that the order comes from the steps and not
  // from the test.
  steps[QuitStep::displayResume] = now("display");
  steps[QuitStep::keepAwake] = now("awake");
  steps[QuitStep::tourCoach] = now("coach");
  // Keeps the step's Done beyond the step itself, so that the test decides when the wait is over.
  QuitSequence::Done drop;
  steps[QuitStep::dropPause] = [&](QuitSequence::Done done) {
    ran.push_back("drop");
    drop = done;
  };
  steps[QuitStep::cloud] = now("cloud");
  start();
  // The loop has not turned yet: steps that finish at once run one after another inside start(),
  // up to the first one that waits. The display step is behind the waiting one and is not in the
  // list.
  EXPECT_EQ(ran, (std::vector<std::string>{"awake", "coach", "cloud", "drop"}));
  EXPECT_FALSE(finished) << "the Drop pause still waits";
  clock.advance(1s);
  loop.runUntilIdle();
  drop();
  loop.runUntilIdle();
  EXPECT_EQ(ran.back(), "display");
  EXPECT_TRUE(finished);
  EXPECT_TRUE(lines.empty());
  // One second has passed already, so this takes the clock to six, well beyond the three-second
  // cap.
  clock.advance(5s);
  loop.runUntilIdle();
  EXPECT_TRUE(lines.empty()) << "the cap of a finished tear-down says nothing";
}

TEST_F(Quit, AHangingStepIsCutAtTheCapAndNamed) {
  steps[QuitStep::agents] = now("agents");
  // Done is ignored, so this step does not finish and the cap alone can end the sequence.
  steps[QuitStep::cloud] = [&](QuitSequence::Done) { ran.push_back("cloud"); };
  steps[QuitStep::displayResume] = now("display");
  start();
  // At 2.9 s the sequence must still be waiting; the next 100 ms bring it to exactly 3 s, where it
  // is cut.
  clock.advance(2900ms);
  loop.runUntilIdle();
  EXPECT_FALSE(finished);
  clock.advance(100ms);
  loop.runUntilIdle();
  EXPECT_TRUE(finished);
  // "display" is missing: when the cap strikes, the steps after the hanging one are skipped and
  // the sequence goes straight to its finish.
  EXPECT_EQ(ran, (std::vector<std::string>{"agents", "cloud"}));
  EXPECT_EQ(lines, std::vector<std::string>{
                       "Halvo: quitting before the tear-down finished (3 s passed during the Cloud shut-down)"});
}

TEST_F(Quit, NoStepsFinishesAtOnce) {
  // The finish is called inside start() itself, without a turn of the loop.
  start();
  EXPECT_TRUE(finished);
}

}  // namespace

namespace {

TEST(SchemeHandler, TheEntryNamesThisProgramEscapedAndIsWrittenOnlyWhenItDiffers) {
  struct Case {
    const char* executable;
    const char* exec;
  };
  // The path stands in double quotes, so a space needs no escape. Inside them a quote, a dollar
  // sign, a backtick and a backslash each get a backslash before them. A percent sign is doubled,
  // because a single one starts a field code such as the %u that receives the link.
  const Case cases[] = {
      {"/usr/bin/halvo", "Exec=\"/usr/bin/halvo\" %u\n"},
      {"/opt/my apps/halvo", "Exec=\"/opt/my apps/halvo\" %u\n"},
      {"/tmp/a\"b$c`d\\e%f/halvo", "Exec=\"/tmp/a\\\"b\\$c\\`d\\\\e%%f/halvo\" %u\n"},
  };
  for (const auto& c : cases) {
    const auto entry = schemeHandlerEntry(c.executable);
    EXPECT_NE(entry.find(c.exec), std::string::npos) << entry;
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/halvo;\n"), std::string::npos);
  }
  const auto folder = std::filesystem::temp_directory_path() / ("halvo-scheme-" + std::to_string(::getpid()));
  // A process id can come round again, so a folder left by an earlier run is cleared before
  // anything is measured in it.
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(writeSchemeHandlerEntry(folder / "applications", "/usr/bin/halvo"));
  const auto file = folder / "applications" / "halvo.desktop";
  const auto first = std::filesystem::last_write_time(file);
  // Sets the file an hour back. Two writes close together could carry the same time, whereas a
  // rewrite now moves the time by an hour and cannot be missed.
  std::filesystem::last_write_time(file, first - std::chrono::hours(1));
  ASSERT_TRUE(writeSchemeHandlerEntry(folder / "applications", "/usr/bin/halvo"));
  EXPECT_EQ(std::filesystem::last_write_time(file), first - std::chrono::hours(1)) << "the same entry is not rewritten";
  ASSERT_TRUE(writeSchemeHandlerEntry(folder / "applications", "/opt/halvo"));
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("Exec=\"/opt/halvo\" %u"), std::string::npos);
  // The temporary name next to the entry must be gone once the write has succeeded.
  EXPECT_FALSE(std::filesystem::exists(folder / "applications" / "halvo.desktop.tmp"));
  // A file where the folder should be: the step and the place are named.
  std::ofstream(folder / "blocked") << "x";
  // "blocked" is a plain file, so no folder can be made beneath it.
  const auto refused = writeSchemeHandlerEntry(folder / "blocked" / "applications", "/usr/bin/halvo");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().step, platform::FileError::Step::makeFolder);
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the sentence. The rest is the system's own wording and is left open.
  EXPECT_EQ(refused.error().sentence().rfind("cannot make " + (folder / "blocked" / "applications").string() + ": ", 0), 0u)
      << refused.error().sentence();
  std::filesystem::remove_all(folder);
}

}  // namespace

#include "desktop/MediaKeys.hpp"
#include "platform/AudioOutput.hpp"

namespace {

TEST(Backlight, TheFirstDeviceGivesItsShareOfTheMaximum) {
  const auto folder = std::filesystem::temp_directory_path() / ("halvo-backlight-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  // The folder does not exist yet: no backlight is an empty answer, not a level of zero.
  EXPECT_EQ(platform::backlightLevel(folder.string()), std::nullopt);
  std::filesystem::create_directories(folder / "intel_backlight");
  std::ofstream(folder / "intel_backlight" / "brightness") << "300\n";
  std::ofstream(folder / "intel_backlight" / "max_brightness") << "1200\n";
  // 300 of 1200 is 0.25, which a double holds exactly, so plain equality is enough.
  EXPECT_EQ(platform::backlightLevel(folder.string()), 0.25);
  // A maximum of zero would mean dividing by zero; it has to give no level.
  std::ofstream(folder / "intel_backlight" / "max_brightness") << "0\n";
  EXPECT_EQ(platform::backlightLevel(folder.string()), std::nullopt);
  std::filesystem::remove_all(folder);
}

}  // namespace
