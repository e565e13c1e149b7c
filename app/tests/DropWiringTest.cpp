// The live Drop engine as the program builds it: its origin, and an engine made over a
// temporary home with its keys kept, its journal where the model keeps it, and nothing
// sent until it is started.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/DropWiring.hpp"
#include "drop/engine/DropEngine.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScriptedHttp.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/WorkerPool.hpp"
#include "platform/tests/TempDir.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

// One store and one log list serve all rows, so a row has to set up both sources itself. The
// environment wins over the setting, as the fourth row shows, where the loopback address is taken
// with plain http and loses its trailing slash. Plain http to another host falls back to the
// default; that is logged when it came from the environment and passes silently when it came from
// the setting.
TEST(DropWiring, TheOriginFromTheEnvironmentTheSettingOrTheDefault) {
  auto defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> lines;
  const auto log = [&](const std::string& line) { lines.push_back(line); };
  struct Case {
    const char* environment;  // none: unset
    const char* setting;
    std::string origin;
    bool complains;
  };
  const std::vector<Case> cases = {
      {nullptr, nullptr, "https://api.halvo.app", false},
      {nullptr, "https://drop.example.org", "https://drop.example.org", false},
      {nullptr, "http://drop.example.org", "https://api.halvo.app", false},
      {"http://127.0.0.1:8443/", "https://drop.example.org", "http://127.0.0.1:8443", false},
      {"http://drop.example.org", nullptr, "https://api.halvo.app", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    lines.clear();
    // Environment variables belong to the whole process, so a row without one must unset it;
    // otherwise the value left by the row before would still win over the setting.
    if (c.environment) ::setenv("HALVO_DROP_ORIGIN", c.environment, 1);
    else ::unsetenv("HALVO_DROP_ORIGIN");
    // The store outlives the row, so the key is written on each pass; a row without a setting
    // would otherwise still read the address stored earlier.
    defaults->set("drop.origin", c.setting ? platform::PlistValue(c.setting) : platform::PlistValue(""));
    EXPECT_EQ(DropLiveEngine::origin(*defaults, log), c.origin);
    EXPECT_EQ(!lines.empty(), c.complains);
  }
  ::unsetenv("HALVO_DROP_ORIGIN");
}

// Both switches are stored booleans (0 and 1 count), on when absent; another kind of value
// is reported once by Drop's one store, however often either switch is read.
TEST(DropWiring, TheTwoSettingsReadAsStoredSwitchesThroughDropsOwnStore) {
  using platform::PlistValue;
  struct Case {
    const char* name;
    std::optional<PlistValue> stored;  // under both keys; none: absent
    bool reads;
    // Counted over three rounds of reading: a stored text is read three times under a key and must
    // still give 1 line, not 3.
    int reports;  // per key
  };
  const std::vector<Case> cases = {
      {"absent", std::nullopt, true, 0},
      {"off", PlistValue(false), false, 0},
      {"on", PlistValue(true), true, 0},
      {"a zero", PlistValue(std::int64_t{0}), false, 0},
      {"a text", PlistValue("no"), true, 1},
      {"a two", PlistValue(std::int64_t{2}), true, 1},
  };
  platform::RunLoop loop;
  std::vector<std::string> lines;
  platform::Log::setStderr(false);
  // The sink writes into lines, which is declared before it and so is destroyed after it.
  auto sink = platform::Log::addSink([&](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    // A fresh store and fresh readers for each row keep the absent row truly absent, and let the
    // once-only report start anew for the next bad value.
    auto defaults = platform::UserDefaults::inMemory();
    for (std::string_view key : {Settings::dropOpenOnArrival.key, Settings::dropLowDataAsks.key})
      if (c.stored) defaults->set(key, *c.stored);
    auto readers = dropSettingsReaders(*defaults, loop);
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(readers.opensOnArrival(), c.reads);
      EXPECT_EQ(readers.lowDataAsks(), c.reads);
    }
    for (std::string_view key : {Settings::dropOpenOnArrival.key, Settings::dropLowDataAsks.key}) {
      // The key is part of the prefix, so the reports of the two switches are counted apart; the
      // wording after "failed" is left free.
      const std::string start = "Halvo settings: reading " + std::string(key) + " failed";
      EXPECT_EQ(std::ranges::count_if(lines, [&](const std::string& l) { return l.starts_with(start); }), c.reports) << key;
    }
    // Both sides are optionals, so the absent row also checks that reading did not write the
    // default back into the store.
    EXPECT_EQ(defaults->object(Settings::dropLowDataAsks.key), c.stored) << "a bad value is left as it is";
  }
  platform::Log::setStderr(true);
}

// The engine is made but never started here, so what is checked is the state that making it leaves
// behind, followed by its answer to account changes.
TEST(DropWiring, AnEngineOverATemporaryHome) {
  platform::testing::TempDir home;
  platform::Paths paths(home.path());
  platform::RunLoop loop;
  platform::WorkerPool pool{2};
  platform::ScriptedHttp http;
  platform::MemoryKeychainStore keychain;
  auto defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> lines;
  // These deps carry plain pointers to locals. The engine is declared after all of them, so it is
  // destroyed first and does not outlive what it points to.
  DropWiringDeps deps;
  deps.loop = &loop;
  deps.worker = &pool;
  deps.paths = &paths;
  deps.defaults = defaults.get();
  deps.http = &http;
  deps.keychain = &keychain;
  deps.keychainService = "com.pelk27w.halvo.unbundled";
  // This source has no session to give, which is why the engine must stand at signedOut and why
  // the account change further down can't lead to a request.
  deps.session = dropSessionAtHand([] { return std::optional<std::string>(); });
  deps.log = [&](const std::string& line) { lines.push_back(line); };
  platform::Signal<std::optional<std::string>> emails;
  deps.accountEmails = &emails;
  deps.currentEmail = "ada@example.org";
  auto live = DropLiveEngine::make(deps);
  ASSERT_TRUE(live);
  ASSERT_TRUE(live->engine().device());
  EXPECT_TRUE(keychain.read("com.pelk27w.halvo.unbundled", "halvoDrop.device"));  // the keys are kept
  EXPECT_EQ(live->engine().session().kind, DropSession::Case::signedOut);
  EXPECT_FALSE(live->engine().started());
  // Anything that making the engine queued on the loop runs here, so the empty request list covers
  // deferred calls as well as direct ones.
  loop.runUntilIdle();
  EXPECT_TRUE(http.requests().empty());
  for (const auto& line : lines) EXPECT_EQ(line.find("not registered"), std::string::npos) << line;
  // The same e-mail again is no change; another one refreshes for the new account (no
  // session here, so it only signs out, without a request).
  int changes = 0;
  // Connected after the engine is made and the loop drained, so the count starts at zero with the
  // account changes below. An event of any kind counts.
  auto watch = live->engine().events().connect([&](const DropEvent&) { ++changes; });
  // Equal to the currentEmail given in the deps, so even the first emission is compared with a
  // known address and isn't taken for a new account.
  emails.emit(std::string("ada@example.org"));
  loop.runUntilIdle();
  EXPECT_EQ(changes, 0);
  emails.emit(std::string("ben@example.org"));
  loop.runUntilIdle();
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(http.requests().empty());
}

}  // namespace
}  // namespace halvo

#include "activity/LiveActivityCoordinator.hpp"
#include "app/DropWiring.hpp"
#include "drop/store/DropActivityProvider.hpp"
#include "drop/store/DropStore.hpp"
#include "drop/tests/DropServiceContract.hpp"
#include "platform/Screens.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

// The demo Drop posting through the program's coordinator on a manual clock: a send shows
// as the wings and is stopped from them, an arriving file keeps the notch until it is
// saved from it, and the coordinator refuses what the activities have no answer for.
struct NotchDrop {
  // Member order matters: the loop is built on this clock, and destruction runs in reverse, so the
  // provider and the coordinator go before the store, and the store before the loop.
  platform::ManualClock clock{DropDate{} + std::chrono::seconds(1'798'365'600)};
  platform::RunLoop loop{clock};
  platform::testing::TempDir home;
  // The store, the coordinator and the provider all log here, so one list shows what a notch
  // action caused in each of them.
  std::vector<std::string> lines;
  // Points at the service without owning it; it is set just before ownership is handed over. It
  // stays null if the store never asks for the in-memory service, so tests assert it before use.
  FakeDropService* fake = nullptr;
  std::unique_ptr<DropStore> store;
  std::shared_ptr<LiveActivityCoordinator> coordinator;
  std::shared_ptr<DropActivityProvider> provider;
  std::vector<std::filesystem::path> revealed;
  std::vector<std::string> opened;

  // The environment answers "1" for the demo variable alone, which leads the store to
  // makeInMemory. The coordinator must exist before postDropActivities joins it to the store. The
  // lambdas hold this, so the object has to stay where it was built.
  NotchDrop() {
    DropStoreChoice choice;
    choice.environment = [](std::string_view key) -> std::optional<std::string> {
      if (key == kDropFakeVariable) return "1";
      return std::nullopt;
    };
    choice.makeInMemory = [this](FakeDropService::Start start) -> std::unique_ptr<DropService> {
      // The fake takes its time from the manual clock and its download folder from the temporary
      // home, so a saved file doesn't touch the user's own Downloads.
      auto made = std::make_unique<FakeDropService>(loop, start, clock.wallNow(), "UTC", home.path() / "Downloads");
      fake = made.get();
      return made;
    };
    auto log = [this](const std::string& line) { lines.push_back(line); };
    store = std::make_unique<DropStore>(std::move(choice), log);
    auto seams = LiveActivityCoordinator::liveSeams(loop);
    // Replaced before the coordinator is made, so that its refusals land in lines, where logged()
    // looks for them.
    seams.log = log;
    coordinator = LiveActivityCoordinator::make(seams);
    provider = postDropActivities(*store, {.loop = &loop,
                                           .coordinator = coordinator,
                                           .reveal = [this](const std::filesystem::path& f) { revealed.push_back(f); },
                                           .open = [this](const std::string& url) { opened.push_back(url); },
                                           .log = log});
  }
  // Returns a copy, so a test can keep an activity after it has left the notch and still act on
  // it; a state read earlier does not follow later changes.
  std::optional<LiveActivity> shown(std::string_view id) const {
    for (const auto& a : coordinator->activities())
      if (a.id == id) return a;
    return std::nullopt;
  }
  void settle(std::chrono::milliseconds forward = std::chrono::milliseconds(0)) {
    // Time moves first and the loop runs second, so timers that have just come due fire within the
    // same call. With the default of zero, it runs what is already due.
    clock.advance(forward);
    loop.runUntilIdle();
  }
  bool logged(std::string_view start) const {
    return std::ranges::any_of(lines, [&](const std::string& l) { return l.starts_with(start); });
  }
};

TEST(DropNotchWiring, ADemoSendShowsAsTheWingsAndStopsFromThem) {
  NotchDrop world;
  ASSERT_TRUE(world.fake);
  // Without autoplay the transfer does not advance by itself, and the "stopped at 0%" line below
  // depends on that.
  world.fake->setAutoplay(false);
  EXPECT_FALSE(world.shown("drop.wings"));
  const std::string file = (world.home.path() / "plan.pdf").string();
  // The file is never written to disk. The fake looks its size up by path, so this key must be the
  // very string passed to send.
  world.fake->state().sizes[file] = 40'000'000;
  const auto birch = world.store->friends().front();
  // Two layers come back: the outer one tells whether the call finished, the inner one whether it
  // succeeded. Behind both is the transfer's id, compared below as **sent.
  auto sent = droptest::finish(world.loop, world.clock, world.store->send({file}, DropRecipient::toFriend(birch.id)));
  ASSERT_TRUE(sent && *sent);
  world.settle();
  auto wings = world.shown("drop.wings");
  ASSERT_TRUE(wings);
  EXPECT_EQ(wings->priority, 72);
  EXPECT_FALSE(wings->pinned);
  ASSERT_TRUE(wings->content.as<DropActivity>());
  const DropTransfer* sending = wings->content.as<DropActivity>()->sending();
  ASSERT_TRUE(sending);
  EXPECT_EQ(sending->id, **sent);

  // What a send has no answer for is refused, with the coordinator's line.
  EXPECT_EQ(world.coordinator->perform(ActivityAction::Plain::saveFile, *wings),
            ActivityOutcome::refused("a Drop send has no saveFile"));
  // The reason in the refused outcome is repeated in brackets in the log line, so changing that
  // text affects both checks.
  EXPECT_TRUE(world.logged("Halvo activities: saveFile on drop.wings did nothing (a Drop send has no saveFile)"));
  // Stop: the send is cancelled and the wings leave.
  EXPECT_EQ(world.coordinator->perform(ActivityAction::Plain::cancel, *wings), ActivityOutcome::acted());
  world.settle();
  EXPECT_TRUE(world.logged("Halvo Drop: cancelled \u2039plan.pdf\u203A to \u2039birch#4170\u203A (stopped at 0%)"));
  EXPECT_FALSE(world.shown("drop.wings"));
}

TEST(DropNotchWiring, AnArrivalKeepsTheNotchUntilItIsSavedFromIt) {
  NotchDrop world;
  ASSERT_TRUE(world.fake);
  world.fake->setAutoplay(false);
  DropArrival a;
  a.id = "arr-beach";
  a.file = {"beach.jpg", 3'000'000, DropFileKind::photo};
  a.fromID = world.store->friends().front().id;
  a.fromHandle = world.store->friends().front().handle;
  a.state.kind = DropArrivalState::Case::new_;
  // Put into the service's state before the event announces it, so a listener that answers the
  // event by reading the state finds the arrival there.
  world.fake->state().arrivals.push_back(a);
  world.fake->events().emit(DropEvent{DropEvent::Arrived{a}});
  world.settle();
  auto shown = world.shown("drop.arrival");
  ASSERT_TRUE(shown);
  // Ranks above a send, which has 72, and is pinned as long as the file is unsaved.
  EXPECT_EQ(shown->priority, 80);
  EXPECT_TRUE(shown->pinned);
  EXPECT_EQ(shown->content.as<DropActivity>()->line(), "sent you a photo");
  EXPECT_EQ(world.coordinator->perform(ActivityAction::Plain::revealFile, *shown),
            ActivityOutcome::refused("beach.jpg is not saved on this Mac yet"));
  EXPECT_EQ(world.coordinator->perform(ActivityAction::Plain::openFile, *shown),
            ActivityOutcome::refused("a file sent with Drop has no openFile"));

  EXPECT_EQ(world.coordinator->perform(ActivityAction::Plain::saveFile, *shown), ActivityOutcome::acted());
  world.settle();
  EXPECT_TRUE(world.logged("Halvo Drop: saved \u2039beach.jpg\u203A from "));
  // Fetched again because the earlier copy still says pinned; saving changes the coordinator's
  // activity, not the copy.
  shown = world.shown("drop.arrival");
  ASSERT_TRUE(shown);
  EXPECT_FALSE(shown->pinned);
  // Saved, it can be shown in the file manager; it leaves 4 s later.
  EXPECT_EQ(world.coordinator->perform(ActivityAction::Plain::revealFile, *shown), ActivityOutcome::acted());
  // Exactly one: the reveal refused before the save must not have reached the recorder.
  ASSERT_EQ(world.revealed.size(), 1u);
  EXPECT_EQ(world.revealed[0].filename(), "beach.jpg");
  // The plain settle calls since the save moved no time, so this stands at 3.9 s, just inside the
  // 4 s stay; the next 200 ms bring it to 4.1 s and past the end.
  world.settle(std::chrono::milliseconds(3900));
  EXPECT_TRUE(world.shown("drop.arrival"));
  world.settle(std::chrono::milliseconds(200));
  EXPECT_FALSE(world.shown("drop.arrival"));
  // Uses the copy kept from before on purpose: an action on an activity that has gone must be
  // refused, not carried out on the saved file.
  EXPECT_EQ(world.coordinator->perform(ActivityAction::Plain::revealFile, *shown),
            ActivityOutcome::refused("the activity already left the notch"));
}

// The demo Drop the program starts is the demo as it is made: no file arrives by itself,
// whatever else the environment names (it reads only its two variables).
TEST(DropWiring, TheDemoStartsWithNoArrivalOfItsOwn) {
  platform::ManualClock clock{DropDate{} + std::chrono::seconds(1'798'365'600)};
  platform::RunLoop loop{clock};
  platform::testing::TempDir home;
  platform::Paths paths(home.path());
  auto defaults = platform::UserDefaults::inMemory();
  DropLaunchDeps deps;
  deps.loop = &loop;
  deps.paths = &paths;
  deps.defaults = defaults.get();
  deps.bundleIdentifier = "com.pelk27w.halvo";
  deps.environment = [](std::string_view key) -> std::optional<std::string> {
    if (key == "HALVO_DROP_FAKE") return "1";
    if (key == "HALVO_DROP_FAKE_ARRIVAL") return "beach.jpg";
    return std::nullopt;
  };
  auto running = startDrop(std::move(deps));
  ASSERT_TRUE(running && running->store);
  ASSERT_FALSE(running->live) << "the demo, not the engine";
  // Ten steps of 500 ms make 5 s of demo time. Draining the loop after each step gives a timer set
  // by an earlier one its turn too.
  for (int i = 0; i < 10; ++i) {
    clock.advance(std::chrono::milliseconds(500));
    loop.runUntilIdle();
  }
  EXPECT_TRUE(running->store->arrivals().empty());
  // Guards the check above: a demo with no content at all would also have no arrivals.
  EXPECT_FALSE(running->store->friends().empty()) << "the demo's people are there";
}

// The notch's actions as the provider tells them apart, with their log names.
// A shelf tile's "Send to" draws its faces at the main screen's scale as it stands each
// time the menu is built.
TEST(DropShelfWiring, FacesFollowTheMainScreensScale) {
  NotchDrop world;
  ASSERT_TRUE(world.fake);
  world.settle();
  auto plain = platform::MemoryScreens::notchedBuiltIn();
  plain.backingScale = 1;
  platform::MemoryScreens screens({plain});
  // The menu builder is made once and kept while the screens change beneath it, so a scale
  // remembered from this moment would fail the second width check.
  const auto sendTo = dropSendTo([&] { return world.store.get(); }, world.loop, screens);
  // A missing entry, submenu or image gives 0, so it fails as a wrong width and does not crash the
  // test. The widths expected are 16 pixels times the scale: 16 at 1, 32 at 2.
  const auto faceWidth = [&] {
    const auto entry = sendTo({world.home.path() / "plan.pdf"});
    return entry && !entry->submenu.empty() && entry->submenu[0].image ? entry->submenu[0].image->width : 0;
  };
  EXPECT_EQ(faceWidth(), 16);
  auto sharp = platform::MemoryScreens::notchedBuiltIn();
  sharp.backingScale = 2;
  screens.set({sharp});
  EXPECT_EQ(faceWidth(), 32);
  screens.set({});
  EXPECT_EQ(faceWidth(), 32) << "no screen: twice over";
}

TEST(DropNotchWiring, ActionsKeepTheirNames) {
  using K = DropNotchAction::Kind;
  using P = ActivityAction::Plain;
  // Actions that Drop has no answer for, here openFile and stop, map to other but keep their log
  // name, so that a refusal can still say which action it was.
  const std::vector<std::pair<ActivityAction, K>> cases = {
      {P::cancel, K::cancel},       {P::revealFile, K::revealFile}, {P::saveFile, K::saveFile},
      {P::trashFile, K::trashFile}, {P::fixFailure, K::fixFailure}, {P::openFile, K::other},
      {P::stop, K::other},          {ActivityAction::AlwaysSave{true}, K::alwaysSave},
  };
  for (const auto& [action, kind] : cases) {
    const auto mapped = dropNotchActionOf(action);
    EXPECT_EQ(mapped.kind, kind) << action.logName();
    EXPECT_EQ(mapped.logName, action.logName());
  }
  // The kind alone can't tell switching on from switching off; the flag has to come through the
  // mapping as well.
  EXPECT_TRUE(dropNotchActionOf(ActivityAction::AlwaysSave{true}).on);
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// The failure banner's Wi-Fi fix: the first network settings entry installed opens; with
// none, or none that opens, nothing more happens and no line is written.
TEST(DropDesktopWiring, WiFiSettingsOpenTheInstalledNetworkPanelElseNothing) {
  platform::testing::TempDir home;
  const auto user = home.path() / "user", system = home.path() / "system";
  std::filesystem::create_directories(user);
  std::filesystem::create_directories(system);
  struct Case {
    const char* what;
    std::vector<std::filesystem::path> entries;
    bool opens;
    std::vector<std::string> opened, lines;
  };
  // In the first row the panel lies in the system folder and the editor in the user folder, which
  // is searched first. The panel still wins, so the order of entry names outranks the order of
  // folders.
  const std::vector<Case> cases{
      {"the network panel and the connection editor", {system / "gnome-network-panel.desktop", user / "nm-connection-editor.desktop"},
       true, {(system / "gnome-network-panel.desktop").string()}, {}},
      {"nothing installed", {}, true, {}, {}},
      {"an entry that does not open", {system / "nm-connection-editor.desktop"}, false,
       {(system / "nm-connection-editor.desktop").string()}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both folders are emptied for each row, or an entry from the row before would be found and
    // "nothing installed" would not hold.
    std::filesystem::remove_all(user);
    std::filesystem::remove_all(system);
    std::filesystem::create_directories(user);
    std::filesystem::create_directories(system);
    // The temporary stream closes at the end of the statement, so the entry is complete on disk
    // before the desktop looks for it.
    for (const auto& e : c.entries) std::ofstream(e) << "[Desktop Entry]\nType=Application\n";
    std::vector<std::string> opened, lines;
    DropDesktop desktop({nullptr,
                         [&](const std::string& url) {
                           // Recorded before the answer is given, so an entry that fails to open
                           // still appears: the last row expects one path here and no log line.
                           opened.push_back(url);
                           return c.opens;
                         },
                         [&](const std::string& l) { lines.push_back(l); }, home.path() / "Downloads", {user, system}});
    desktop.openWiFiSettings();
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(lines, c.lines);
  }
}

// The banner's "Free up space…" shows the Downloads folder and reports nothing when no file
// manager takes it; a file shown elsewhere still says why it fell back to its folder.
TEST(DropDesktopWiring, TheStorageButtonsFolderReportsNothingWhenNoFileManagerAnswers) {
  platform::testing::TempDir home;
  std::vector<std::string> opened, lines;
  // The opener refuses everything, so both calls below take the failure path and differ only in
  // whether they report it.
  DropDesktop desktop({nullptr,
                       [&](const std::string& url) {
                         opened.push_back(url);
                         return false;
                       },
                       [&](const std::string& l) { lines.push_back(l); }, home.path() / "Downloads", {}});
  desktop.open(std::string(kDropStorageSettingsURL));
  // Checked before reveal, because that call goes through the same opener and could add to the
  // list.
  ASSERT_EQ(opened.size(), 1u) << "the Downloads folder was not opened";
  EXPECT_TRUE(lines.empty()) << "the banner's folder reported its failure";
  // The log was empty up to this point, so the single line expected next can only come from this
  // call.
  desktop.reveal(home.path() / "Downloads" / "beach.jpg");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Halvo Drop: no file manager showed ")) << lines[0];
}

}  // namespace
}  // namespace halvo
