/*
 * Exercises the settings store through its public readers and setters: fallbacks for bad values,
 * one report per key, change notices between stores and threads, and older keys kept in step with
 * newer ones. The fixture gives each test in-memory defaults, a hand-driven loop, a store whose
 * lines are collected and a count of its notices. Many tests make a second store over the same
 * defaults, because reports and own writes are tracked per store. The notice counts add up through
 * a test, so a step inserted in the middle shifts the numbers after it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "settings/store/SettingsStore.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingRead.hpp"
#include "platform/Result.hpp"

using namespace halvo;
using platform::PlistValue;

namespace {

// The sink keeps a pointer to this object, so it must outlive the store that was given the sink
// and must not be moved meanwhile.
struct Lines {
  std::vector<std::string> lines;
  SettingsStore::LineSink sink() {
    return [this](const std::string& l) { lines.push_back(l); };
  }
};

// Declaration order is part of the setup: defaults, loop and log come before the store that uses
// them, and notices before the subscription that counts into it. Destruction runs the other way
// round, so the subscription goes first.
class SettingsFixture : public ::testing::Test {
 protected:
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  Lines log;
  std::shared_ptr<SettingsStore> store = SettingsStore::make(*defaults, loop, log.sink());
  int notices = 0;
  platform::Subscription sub = store->objectWillChange().connect([this] { ++notices; });
};

std::string str(bool b) { return b ? "true" : "false"; }
// %g drops trailing zeros, so a double prints as the short form the table below uses, such as
// 0.07.
std::string str(double d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", d);
  return buf;
}

}  // namespace

// Each row stores a value its reader cannot use, then checks the default, the exact report and
// that the stored value is untouched. A setting with a new reporting reader needs a row of its own
// here; only the boolean settings and activity switches are picked up by loops.
TEST_F(SettingsFixture, EveryReportingKeyFallsBackToItsDefaultWithOneLine) {
  struct Case {
    std::string key;
    PlistValue bad;
    std::function<std::string(SettingsStore&)> read;
    std::string expected;      // the default that applies
    std::string expectation;   // the words of the report
  };
  auto b = [](BoolSetting s) { return [s](SettingsStore& st) { return str(st.value(s)); }; };
  std::vector<Case> cases;
  for (const auto& s : Settings::booleans)
    cases.push_back({std::string(s.key), PlistValue("yes"), b(s), str(s.fallback), "on or off"});
  for (auto sw : allActivitySwitches)
    cases.push_back({activityKey(sw), PlistValue("off"),
                     [sw](SettingsStore& st) { return str(st.activityEnabled(sw)); }, "true", "on or off"});
  // A number can stand for a switch only as 0 or 1, so 7 counts as damaged here.
  cases.push_back({std::string(Settings::agentQuestionsInNotchKey), PlistValue(7), [](SettingsStore& s) { return str(s.agentQuestionsInNotch()); }, "false", "on or off"});
  cases.push_back({std::string(Settings::agentCommandsInNotchKey), PlistValue(7), [](SettingsStore& s) { return str(s.agentCommandsInNotch()); }, "false", "on or off"});
  cases.push_back({std::string(Settings::peekDelay.key), PlistValue("fast"), [](SettingsStore& s) { return str(s.peekDelaySeconds()); }, "0.07", "a number"});
  // The reverse also holds: a boolean is not taken as a number, or true would read as 1 second.
  cases.push_back({std::string(Settings::snappingHold.key), PlistValue(true), [](SettingsStore& s) { return str(s.snappingHold()); }, "0.35", "a number"});
  cases.push_back({std::string(Settings::motionKey), PlistValue("slow"), [](SettingsStore& s) { return std::string(rawValue(s.motionPreference())); }, "full", "full or reduced"});
  cases.push_back({std::string(Settings::lookKey), PlistValue("shiny"), [](SettingsStore& s) { return std::string(rawValue(s.notchLook())); }, "classic", "classic or glass"});
  cases.push_back({std::string(Settings::swipeDirectionKey), PlistValue(1), [](SettingsStore& s) { return std::string(rawValue(s.swipeDirection())); }, "natural", "natural or inverted"});
  cases.push_back({std::string(Settings::shelfKeepKey), PlistValue("month"), [](SettingsStore& s) { return std::string(rawValue(s.shelfKeep())); }, "forever", "forever, a day or a week"});
  // The setting is stored as text, so the number 60 is damaged even though the default prints the
  // same. Only the report line shows that the fallback was used.
  cases.push_back({std::string(Settings::clipboardClearAfterKey), PlistValue(60), [](SettingsStore& s) { return std::string(rawValue(s.clipboardClearAfter())); }, "60", "never, 30, 60 or 120"});
  cases.push_back({std::string(Settings::musicSourcesKey), PlistValue("musicAppsOnly"), [](SettingsStore& s) { return std::string(rawValue(s.musicSources())); }, "all", "all, musicApps or chosen"});
  // One element of the wrong type spoils the whole list: the count is 0, not 1.
  cases.push_back({std::string(Settings::musicSourcesIgnoredKey), PlistValue(platform::PlistArray{PlistValue("a"), PlistValue(2)}), [](SettingsStore& s) { return std::to_string(s.readBundleIDList(Settings::musicSourcesIgnoredKey).size()); }, "0", "a list of app bundle ids"});
  cases.push_back({std::string(Settings::todoListKey), PlistValue(12), [](SettingsStore& s) { return s.todoListID().value_or("none"); }, "none", "a Reminders list"});
  cases.push_back({std::string(Settings::musicKeepPausedKey), PlistValue(45), [](SettingsStore& s) { return std::to_string(static_cast<int>(s.musicKeepPaused())); }, "30", "10, 30, 60 or 0 seconds"});
  cases.push_back({std::string(Settings::musicStyleKey), PlistValue("big"), [](SettingsStore& s) { return std::string(rawValue(s.musicSettings().sides.style)); }, "hidden", "a music style"});
  cases.push_back({std::string(Settings::musicLeftKey), PlistValue("big"), [](SettingsStore& s) { return std::string(rawValue(s.musicSettings().sides.left)); }, "artAndRing", "a left bubble"});
  cases.push_back({std::string(Settings::musicRightKey), PlistValue("big"), [](SettingsStore& s) { return std::string(rawValue(s.musicSettings().sides.right)); }, "equaliser", "a right bubble"});
  cases.push_back({std::string(Settings::musicArtShapeKey), PlistValue("big"), [](SettingsStore& s) { return std::string(rawValue(s.musicSettings().artShape)); }, "circle", "an art shape"});
  cases.push_back({std::string(Settings::musicEqualiserKey), PlistValue("big"), [](SettingsStore& s) { return std::string(rawValue(s.musicSettings().equaliser)); }, "bars", "an equaliser style"});
  cases.push_back({std::string(Settings::musicEqualiserColourKey), PlistValue("big"), [](SettingsStore& s) { return std::string(rawValue(s.musicSettings().equaliserColour)); }, "album", "an equaliser colour"});
  // This older key is read only because the newer music keys are absent at this point; the row
  // checks the left bubble that results.
  cases.push_back({std::string(Settings::closedMusicStyle.key), PlistValue("big"), [](SettingsStore& s) { return std::string(rawValue(s.musicSettings().sides.left)); }, "artAndRing", "a Halvo 5 music style"});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    defaults->set(c.key, c.bad);
    Lines lines;
    // Reports are given once per store, so each row needs a new one with its own sink.
    auto fresh = SettingsStore::make(*defaults, loop, lines.sink());
    EXPECT_EQ(c.read(*fresh), c.expected);
    // The second read must give the same answer without a second line.
    EXPECT_EQ(c.read(*fresh), c.expected);
    ASSERT_EQ(lines.lines.size(), 1u);
    EXPECT_EQ(lines.lines[0], "Halvo settings: reading " + c.key + " failed (it holds " +
                                  c.bad.debugDescription() + ", not " + c.expectation +
                                  "); the default applies until the setting is changed, and the "
                                  "stored value is left as it is");
    EXPECT_EQ(defaults->object(c.key), c.bad);  // readers never rewrite
    // Without this, a damaged music key would still be there for the next rows, whose reader looks
    // at several music keys at once and would report more than one line.
    defaults->remove(c.key);
  }
}

// Both readers of the same key share one report, and a second store over the same defaults reports
// again for itself.
TEST_F(SettingsFixture, ReportsOncePerKeyAndInstance) {
  defaults->set(Settings::glow.key, PlistValue("bright"));
  EXPECT_EQ(store->storedBool(Settings::glow.key), std::nullopt);
  EXPECT_TRUE(store->value(Settings::glow));
  EXPECT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("it holds \"bright\""), std::string::npos);
  Lines other;
  auto second = SettingsStore::make(*defaults, loop, other.sink());
  second->storedBool(Settings::glow.key);
  EXPECT_EQ(other.lines.size(), 1u);
}

// Numbers 0 and 1 read as switches, also as doubles, and an integer reads as a double. The two
// lines come from the 2 read as a switch and the infinity read as a number; a missing key is no
// fault and gives none.
TEST_F(SettingsFixture, TypedReaders) {
  defaults->set("a", PlistValue(1));
  defaults->set("b", PlistValue(0.0));
  defaults->set("c", PlistValue(2));
  defaults->set("d", PlistValue(std::numeric_limits<double>::infinity()));
  defaults->set("e", PlistValue(3));
  EXPECT_EQ(store->storedBool("a"), true);
  EXPECT_EQ(store->storedBool("b"), false);
  EXPECT_EQ(store->storedBool("c"), std::nullopt);
  EXPECT_EQ(store->storedBool("missing"), std::nullopt);
  EXPECT_EQ(store->storedDouble("d"), std::nullopt);
  EXPECT_EQ(store->storedDouble("e"), 3.0);
  EXPECT_EQ(log.lines.size(), 2u);
}

// The settings window and the code below the store (the offer, the codes' provider) read a
// switch by the same rule, so what the window shows is what the offer does.
TEST_F(SettingsFixture, ASwitchReadsTheSameInTheWindowAndBelowTheStore) {
  // The last two values, 2 and the text, are not switches, so for them both sides have to agree on
  // the fallback.
  for (const auto& stored : {PlistValue(false), PlistValue(true), PlistValue(std::int64_t(0)), PlistValue(std::int64_t(1)),
                             PlistValue(0.0), PlistValue(std::int64_t(2)), PlistValue(std::string("off"))}) {
    SCOPED_TRACE(stored.debugDescription());
    defaults->set(Settings::codesOfferEnabled.key, stored);
    EXPECT_EQ(store->value(Settings::codesOfferEnabled), Settings::read(*defaults, Settings::codesOfferEnabled));
    defaults->set(Settings::screenshotFlash.key, stored);
    EXPECT_EQ(store->wrapped(Settings::screenshotFlash), Settings::read(*defaults, Settings::screenshotFlash));
  }
  // Agreement alone would also hold if both readers got a stored 0 wrong, so the answer itself is
  // fixed here.
  defaults->set(Settings::codesOfferEnabled.key, PlistValue(std::int64_t(0)));
  EXPECT_FALSE(Settings::read(*defaults, Settings::codesOfferEnabled));
}

TEST_F(SettingsFixture, AWriteThroughOneInstanceIsPublishedByTheOthers) {
  auto other = SettingsStore::make(*defaults, loop, log.sink());
  int otherNotices = 0;
  auto otherSub = other->objectWillChange().connect([&] { ++otherNotices; });

  // A bare ownWrite sends nothing from the store that makes it; its caller has to send the notice.
  // The other store sees a change from outside and publishes it.
  store->ownWrite(PlistValue(false), Settings::glow.key);
  EXPECT_EQ(notices, 0);
  EXPECT_EQ(otherNotices, 1);

  store->setShelfKeep(ShelfKeep::week);  // the setter's own notice only
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(otherNotices, 2);

  // Neither store made this write, so each publishes it once.
  defaults->set(Settings::glow.key, PlistValue(true));  // an outside write
  EXPECT_EQ(notices, 2);
  EXPECT_EQ(otherNotices, 3);
  defaults->set(Settings::glow.key, PlistValue(true));  // no change of value
  defaults->set(Settings::hiddenNotchDrawnKey, PlistValue(true));  // not watched
  EXPECT_EQ(notices, 2);
  EXPECT_EQ(otherNotices, 3);

  // Writing no value removes the key. The other store publishes that too, which brings its count
  // to 4 before the next write.
  store->ownWrite(std::nullopt, Settings::glow.key);
  EXPECT_EQ(store->storedBool(Settings::glow.key), std::nullopt);

  // A hand-made write announces once, before the value is there, and the others publish it.
  std::vector<std::optional<bool>> seenAtNotice;
  auto seeing = store->objectWillChange().connect([&] { seenAtNotice.push_back(store->storedBool(Settings::glow.key)); });
  // The listener reads the key during the notice and finds it still missing, which shows that set
  // sends the notice ahead of the write.
  store->set(Settings::glow, false);
  EXPECT_EQ(seenAtNotice, (std::vector<std::optional<bool>>{std::nullopt}));
  EXPECT_EQ(store->storedBool(Settings::glow.key), false);
  EXPECT_EQ(notices, 3);
  EXPECT_EQ(otherNotices, 5);  // the removal above, then this write
  store->set(Settings::motionKey, PlistValue("reduced"));
  EXPECT_EQ(store->motionPreference(), MotionPreference::reduced);
  // The listener runs for a change to any key, so this write adds a second entry although glow did
  // not change.
  EXPECT_EQ(seenAtNotice.size(), 2u);
  EXPECT_EQ(notices, 4);
}

TEST_F(SettingsFixture, BackgroundWritesAreMarkedPerThreadAndPublishedOnTheMainLoop) {
  // The mark for an own write has to hold on the thread that writes. The loop is run before the
  // check so that a notice wrongly queued for it would be counted.
  std::thread([&] { store->ownWrite(PlistValue(false), Settings::glow.key); }).join();
  loop.runUntilIdle();
  EXPECT_EQ(notices, 0);

  // Here the write goes straight to the defaults and carries no mark, so the store publishes it,
  // but only once the loop runs.
  std::thread([&] { defaults->set(Settings::glow.key, PlistValue(true)); }).join();
  EXPECT_EQ(notices, 0);  // not sent from the writing thread
  loop.runUntilIdle();
  EXPECT_EQ(notices, 1);

  store->setOwnWriteDepth(3);
  EXPECT_EQ(store->ownWriteDepth(), 3);
  // A negative depth is held at 0.
  store->setOwnWriteDepth(-1);
  EXPECT_EQ(store->ownWriteDepth(), 0);
}

TEST_F(SettingsFixture, APendingNoticeOfAGoneStoreDoesNothing) {
  // The write has to come from another thread: that is what leaves a notice waiting on the loop
  // while the store is released.
  std::thread([&] { defaults->set(Settings::glow.key, PlistValue(false)); }).join();
  std::weak_ptr<SettingsStore> weak = store;
  sub.reset();
  store.reset();
  // The notice waiting on the loop holds the store weakly: the store is gone now, and
  // running the notice afterwards reaches nothing of it.
  EXPECT_TRUE(weak.expired());
  loop.runUntilIdle();
  EXPECT_EQ(notices, 0);
  EXPECT_TRUE(log.lines.empty());
  // The defaults themselves took the write.
  EXPECT_EQ(defaults->boolForKey(Settings::glow.key), false);
}

// The value is held within the range and then moved to the nearest step: 0.37 with step 0.05 is
// 7.4 steps and gives 0.35, while 0.38 is 7.6 steps and gives 0.4. NaN gives the minimum. The
// comparison is exact, so a binary remainder such as 0.35000000000000003 from 7 times 0.05 would
// fail.
TEST(SteppedValue, ClampsSnapsAndRounds) {
  struct Case {
    double in, min, max, step, out;
  };
  const std::vector<Case> cases = {
      {NAN, 0.02, 0.5, 0.01, 0.02}, {0.074, 0.02, 0.5, 0.01, 0.07}, {0.076, 0.02, 0.5, 0.01, 0.08},
      {0.9, 0.02, 0.5, 0.01, 0.5},  {0.333, 0.02, 0.5, 0.01, 0.33}, {0.37, 0.15, 1.0, 0.05, 0.35},
      {0.38, 0.15, 1.0, 0.05, 0.4}, {-3, 0.15, 1.0, 0.05, 0.15},
  };
  for (const auto& c : cases) EXPECT_EQ(steppedValue(c.in, c.min, c.max, c.step), c.out) << c.in;
}

TEST_F(SettingsFixture, HoverAndPeekValues) {
  EXPECT_EQ(store->openWith(), OpenWith::click);
  // Text under this key reads as click, and without a report: the log must still be empty at the
  // end of the test.
  defaults->set(Settings::openOnHoverKey, PlistValue("yes"));
  EXPECT_EQ(store->openWith(), OpenWith::click);
  store->setOpenWith(OpenWith::hover);
  EXPECT_EQ(store->openWith(), OpenWith::hover);
  // A switch stored as a number reads as the settings pane reads it.
  defaults->set(Settings::openOnHoverKey, PlistValue(std::int64_t(1)));
  EXPECT_EQ(store->openWith(), OpenWith::hover);
  EXPECT_EQ(store->storedBool(Settings::openOnHoverKey), true);
  defaults->set(Settings::openOnHoverKey, PlistValue(std::int64_t(0)));
  EXPECT_EQ(store->openWith(), OpenWith::click);

  struct Case {
    PlistValue stored;
    double reads;
  };
  // Numbers outside 0.09 to 1.5 are moved to the nearer end, text gives the default of 0.12, and a
  // number in range comes back as it is.
  for (const auto& c : std::vector<Case>{{5, 1.5}, {0.01, 0.09}, {"slow", 0.12}, {0.4, 0.4}}) {
    defaults->set(Settings::openHoverDelay.key, c.stored);
    EXPECT_EQ(store->openHoverDelaySeconds(), c.reads);
  }
  // Infinity is stored as the default, not as the upper end of the range.
  store->setOpenHoverDelay(std::numeric_limits<double>::infinity());
  EXPECT_EQ(defaults->doubleForKey(Settings::openHoverDelay.key), 0.12);
  // A slider position from 0 to 1 maps evenly onto 0.09 to 1.5 seconds, rounded to hundredths:
  // 0.25 gives 0.09 + 0.25 × 1.41 = 0.4425, so 0.44. Positions beyond the ends are held there, and
  // NaN counts as 0.
  for (auto [pos, secs] : std::vector<std::pair<double, double>>{{0, 0.09}, {0.25, 0.44}, {0.5, 0.8}, {1, 1.5}, {7, 1.5}, {-1, 0.09}, {NAN, 0.09}})
    EXPECT_EQ(SettingsStore::openHoverDelay(pos), secs) << pos;

  defaults->set(Settings::peekDelay.key, PlistValue(0.5555));
  EXPECT_EQ(store->peekDelaySeconds(), 0.5);
  // An unknown word reads as longer and leaves no line.
  defaults->set(Settings::fullscreenGuard.key, PlistValue("always"));
  EXPECT_EQ(store->fullscreenGuardText(), "longer");
  defaults->set(Settings::fullscreenGuard.key, PlistValue("click"));
  EXPECT_EQ(store->fullscreenGuardText(), "click");
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(SettingsFixture, AgentSwitchesFollowTheUmbrellaAndTheHookChange) {
  // With no value of its own stored, the questions switch answers what the umbrella key says.
  defaults->set(Settings::answerPromptsOnNotch.key, PlistValue(true));
  EXPECT_TRUE(store->agentQuestionsInNotch());
  defaults->set(Settings::answerPromptsOnNotch.key, PlistValue(false));

  std::vector<bool> applied;
  // Stands in for the hook change: it records what was asked for and writes the umbrella key
  // itself, which would normally be published as an outside write.
  auto apply = [&](bool wanted) {
    applied.push_back(wanted);
    defaults->set(Settings::answerPromptsOnNotch.key, PlistValue(wanted));  // what the hook change does
    return true;
  };
  // The count is taken here because the direct writes above may already have added to it.
  const int before = notices;
  EXPECT_TRUE(store->setAgentInNotch(SettingsStore::AgentSwitch::questions, true, apply));
  EXPECT_EQ(applied, std::vector<bool>{true});
  EXPECT_EQ(notices, before + 1);  // the umbrella write inside apply publishes nothing
  // The hooks are already wanted because of the questions switch, so the second switch turns on
  // without another call to apply.
  EXPECT_TRUE(store->setAgentInNotch(SettingsStore::AgentSwitch::commands, true, apply));
  EXPECT_EQ(applied.size(), 1u);
  EXPECT_TRUE(store->agentCommandsInNotch());

  // Turning both off runs the hook change; a failure leaves that switch off.
  EXPECT_TRUE(store->setAgentInNotch(SettingsStore::AgentSwitch::questions, false, apply));
  EXPECT_EQ(applied.size(), 1u);  // commands still on: hooks still wanted
  auto failing = [&](bool) { return false; };
  // The call answers false because the hook change failed, yet the switch itself still ends up
  // off.
  EXPECT_FALSE(store->setAgentInNotch(SettingsStore::AgentSwitch::commands, false, failing));
  EXPECT_FALSE(store->agentCommandsInNotch());
  EXPECT_FALSE(store->agentQuestionsInNotch());
  // The failing callback never wrote the umbrella key, which is still true from the first apply,
  // so it is cleared by hand before the next step.
  defaults->set(Settings::answerPromptsOnNotch.key, PlistValue(false));
  // Turning a switch on is different from turning it off: when the hook change fails, it does not
  // stay on.
  EXPECT_FALSE(store->setAgentInNotch(SettingsStore::AgentSwitch::questions, true, failing));
  EXPECT_FALSE(store->agentQuestionsInNotch());
}

TEST_F(SettingsFixture, MusicSourcesAndLists) {
  // Only switched-off apps are listed, so allowing one that was never listed stores nothing and
  // sends no notice.
  store->setMusicSourceEnabled("com.app.allowed", true);
  EXPECT_EQ(notices, 0);
  EXPECT_FALSE(defaults->object(Settings::musicSourcesIgnoredKey));
  store->setMusicSourceEnabled("com.b", false);
  store->setMusicSourceEnabled("com.a", false);
  EXPECT_EQ(notices, 2);
  // The list comes back sorted although com.b was added first.
  EXPECT_EQ(store->readBundleIDList(Settings::musicSourcesIgnoredKey), (std::vector<std::string>{"com.a", "com.b"}));
  store->setMusicSources(MusicSourceFilter::chosen);
  EXPECT_EQ(defaults->stringForKey(Settings::musicSourcesKey), "chosen");
  EXPECT_EQ(store->musicSourceRule().ignored, (std::set<std::string>{"com.a", "com.b"}));
  // Choosing the value already in force sends no notice, so the count stays at the 3 reached by
  // the real changes.
  store->setMusicSources(MusicSourceFilter::chosen);
  EXPECT_EQ(notices, 3);

  defaults->set(Settings::todoListKey, PlistValue(""));
  EXPECT_EQ(store->todoListID(), std::nullopt);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(SettingsStore::clipboardLimitChoices(50), (std::vector<int>{25, 50, 100, 200}));
  // A limit outside the fixed choices is inserted in order, so the current value can still be
  // shown; 50 is already among them and is not repeated.
  EXPECT_EQ(SettingsStore::clipboardLimitChoices(75), (std::vector<int>{25, 50, 75, 100, 200}));
}

// While the newer keys are missing, the two older ones together decide the style and both bubbles.
// Once the newer style key is set it wins, even with the older switch turned off.
TEST_F(SettingsFixture, MusicFallsBackOnTheLegacyKeys) {
  defaults->set(Settings::showMusicInNotch.key, PlistValue(true));
  defaults->set(Settings::closedMusicStyle.key, PlistValue("miniTransport"));
  auto m = store->musicSettings();
  EXPECT_EQ(m.sides, (MusicSidesPrefs{MusicSidesPrefs::Style::bubbles, MusicSidesPrefs::Left::art,
                                      MusicSidesPrefs::Right::playPause}));
  defaults->set(Settings::showMusicInNotch.key, PlistValue(false));
  defaults->set(Settings::musicStyleKey, PlistValue("wings"));
  EXPECT_EQ(store->musicSettings().sides.style, MusicSidesPrefs::Style::wings);
}

TEST_F(SettingsFixture, MusicWritesKeepTheLegacyKeysInStep) {
  // Changing one field writes all six newer keys, so later reads no longer depend on the older
  // ones. The older keys stay absent, as the sides did not change.
  store->updateMusicSettings([](MusicSettings& m) { m.equaliserColour = EqualiserColour::white; });
  for (auto key : {Settings::musicStyleKey, Settings::musicLeftKey, Settings::musicRightKey, Settings::musicArtShapeKey,
                   Settings::musicEqualiserKey, Settings::musicEqualiserColourKey})
    EXPECT_TRUE(defaults->object(key)) << key;
  EXPECT_FALSE(defaults->object(Settings::showMusicInNotch.key));
  EXPECT_FALSE(defaults->object(Settings::closedMusicStyle.key));
  EXPECT_EQ(notices, 1);
  // A callback that changes nothing costs no notice.
  store->updateMusicSettings([](MusicSettings&) {});
  EXPECT_EQ(notices, 1);

  defaults->set(Settings::showMusicInNotch.key, PlistValue(true));
  defaults->set(Settings::closedMusicStyle.key, PlistValue("bareEqualizer"));
  defaults->remove(Settings::musicStyleKey);  // the style comes from the legacy keys again: minimal
  // Hiding the music turns the older switch off but keeps the older style as it was, since hidden
  // has no name there.
  store->setMusicStyle(MusicSidesPrefs::Style::hidden);
  EXPECT_EQ(defaults->boolForKey(Settings::showMusicInNotch.key), false);
  EXPECT_EQ(defaults->stringForKey(Settings::closedMusicStyle.key), "bareEqualizer");
  // Showing it again turns the switch on and translates the sides into the older name for art on
  // the left and equaliser on the right.
  store->updateMusicSettings([](MusicSettings& m) {
    m.sides = {MusicSidesPrefs::Style::bubbles, MusicSidesPrefs::Left::art, MusicSidesPrefs::Right::equaliser};
  });
  EXPECT_EQ(defaults->boolForKey(Settings::showMusicInNotch.key), true);
  EXPECT_EQ(defaults->stringForKey(Settings::closedMusicStyle.key), "twinCircles");
}

TEST_F(SettingsFixture, KeepPaused) {
  EXPECT_EQ(store->musicKeepPaused(), KeepPaused::thirtySeconds);
  // The newer key is absent, so the older switch decides: no automatic hiding means the paused
  // music stays until it plays.
  defaults->set(Settings::autoHidePausedMedia.key, PlistValue(false));
  EXPECT_EQ(store->musicKeepPaused(), KeepPaused::untilItPlays);
  defaults->remove(Settings::autoHidePausedMedia.key);
  // The newer key stores this choice as 0 seconds, and the older switch is written along with it:
  // off here, on again for a limited time such as a minute.
  store->setMusicKeepPaused(KeepPaused::untilItPlays);
  EXPECT_EQ(defaults->integerForKey(Settings::musicKeepPausedKey), 0);
  EXPECT_EQ(defaults->boolForKey(Settings::autoHidePausedMedia.key), false);
  store->setMusicKeepPaused(KeepPaused::oneMinute);
  EXPECT_EQ(defaults->boolForKey(Settings::autoHidePausedMedia.key), true);
}

// The service refuses each change and reports the login item as off. The setter must answer false,
// log the system's error text and still send one notice, so listeners read the real state again.
TEST_F(SettingsFixture, LaunchAtLoginFailureStillSendsANotice) {
  struct Refusing : LoginItemService {
    platform::Result<void, LoginItemError> setEnabled(bool) override {
      return std::unexpected(
          LoginItemError{LoginItemError::Kind::refused, std::make_error_code(std::errc::operation_not_permitted)});
    }
    LaunchAtLogin status() const override { return LaunchAtLogin::off; }
  } refusing;
  // The store is handed a plain pointer to the service, which is declared before it and so
  // outlives this variable.
  auto s = SettingsStore::make(*defaults, loop, log.sink(), &refusing);
  int n = 0;
  auto sub2 = s->objectWillChange().connect([&] { ++n; });
  EXPECT_FALSE(s->setLaunchAtLogin(true));
  EXPECT_EQ(n, 1);
  EXPECT_EQ(log.lines.back(), "Halvo: launch-at-login change failed: Operation not permitted");
}
