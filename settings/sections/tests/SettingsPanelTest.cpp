// The notch's own settings page: its two levels and the page kept across relaunches, the
// rows of each page in their write forms, the update card's states, the permission rows'
// polling, the code-hosting token, and pictures of every page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "account/TeamRules.hpp"
#include "account/TeamSettingsView.hpp"
#include "platform/tests/ArtifactFolder.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settings/sections/DisplayChoiceRows.hpp"
#include "settings/sections/ExternalDisplayPicker.hpp"
#include "settings/sections/NotchPermissionRows.hpp"
#include "settings/sections/NotesMirrorStatus.hpp"
#include "settings/sections/SettingsPanelView.hpp"
#include "settings/sections/SoftwareUpdateCard.hpp"
#include "notch/tests/NotchViewModelTestSupport.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "settings/MusicStylePicker.hpp"
#include "ui/Harness.hpp"

using namespace halvo;
using namespace halvo::ui;
using namespace halvo::ui::test;
using platform::PlistValue;

namespace {

// The expanded panel's content: its 760 points less 20 on each side.
constexpr Size kPanel{720, 640};

// A picture that cannot be written fails the test through EXPECT, which lets the rest of the test
// run. The name becomes the file name as it stands, so two calls with the same name would write
// the same path in the folder.
void settingsPanelArtifact(Harness& h, const std::string& name) {
  const auto folder = halvo::platform::testing::artifactFolder("notch-settings");
  EXPECT_TRUE(h.writePNG((folder / (name + ".png")).string()));
}

// Close to a colour in units of 1/255, after compositing on the panel's black.
bool near(Color c, int r, int g, int b, int tolerance = 10) {
  // Channels come as 0 to 1 and are scaled to 255 before comparing, so 0.96 gives 244.8 and lies
  // 0.2 from a wanted 245. Alpha is not looked at, so the colour must already be composited on
  // something opaque for the answer to mean much.
  auto off = [tolerance](double v, int want) { return std::abs(v * 255 - want) <= tolerance; };
  return off(c.r, r) && off(c.g, g) && off(c.b, b);
}

// A scanned patch of pixels holds one close to the colour.
bool patchHolds(Harness& h, Rect r, int red, int green, int blue, int tolerance = 12) {
  // Samples lie one point apart with both edges included: a patch 3 wide and 8 high is read at 4
  // by 9 places. The first hit ends the scan, so a true answer says that one sample matched, while
  // a false one says that none did.
  for (double y = r.minY(); y <= r.maxY(); y += 1)
    for (double x = r.minX(); x <= r.maxX(); x += 1)
      if (near(h.pixel(x, y), red, green, blue, tolerance)) return true;
  return false;
}

// The fixture builds the whole settings page on in-memory parts. Members are initialised in the
// order they are declared, and that order matters: the store needs the defaults, the loop and the
// log lines, and the services take pointers to nearly everything above them, so they come after
// it. Move a member only after checking who reads it during construction.
struct Panel : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  // Both the settings store and the keychain log into this list. Tests count the entries to see
  // how often something was reported, and search them to see that a token never reached the log.
  std::vector<std::string> lines;
  std::shared_ptr<SettingsStore> store = makeStore();
  TeamConfigStore team;
  UpdateChecker updater{*defaults, loop};
  platform::MemoryKeychainStore keychainStore;
  Keychain keychain{keychainStore, "halvo-tests", [this](const std::string& l) { lines.push_back(l); }};
  IntegrationsStore integrations{keychain};
  // Looked up by the number of the permission kind, so the list has to hold the kinds in the order
  // of their enum values. Tests change entries in place, and the page sees the change when it next
  // reads.
  std::vector<PermissionState> permissionStates = everyPermission(PermissionState::Status::Kind::off);
  bool privacyPanesOpen = true;  // what the desktop's settings panels answer
  // Counts calls of the service that returns the whole list. The lookup of a single kind does not
  // add to it, so the polling test measures readings of the rows alone.
  int permissionReads = 0;
  // A refusal the calendar's model publishes, read where the rows draw.
  platform::Published<std::optional<std::string>> calendarRefusal{std::nullopt};
  std::vector<std::string> opened;  // privacy panes
  std::vector<PermissionKind> requested;
  // While false, a request to change the login item leaves loginStatus as it was and answers
  // false, as a refusing system would.
  bool loginAllowed = true;
  LaunchAtLogin loginStatus = LaunchAtLogin::off;
  int setupRuns = 0, quits = 0;
  std::vector<bool> hud;  // the media keys' interceptor started (true) or stopped
  std::shared_ptr<SettingsServices> services = makeServices();

  // Made over the same defaults each time, so a second call stands for a relaunch: what was stored
  // survives, and what the old store held in memory does not. The services keep the store they
  // were built with, so a test that replaces the store has to call makeServices afterwards.
  std::shared_ptr<SettingsStore> makeStore() {
    return SettingsStore::make(*defaults, loop, [this](const std::string& l) { lines.push_back(l); });
  }
  // Gives one state per kind, in the order of allPermissionKinds and without a detail text, so
  // tests can start from a uniform list and change the one or two rows they are about.
  static std::vector<PermissionState> everyPermission(PermissionState::Status::Kind kind) {
    std::vector<PermissionState> out;
    for (auto k : allPermissionKinds()) out.push_back({k, {kind}, std::nullopt});
    return out;
  }
  // The result holds plain pointers and callbacks into this fixture, so it must not be used after
  // the fixture is gone. Each call starts from a fresh object: hooks a test had put on the earlier
  // one, such as snappingTrusted or displays, are not carried over.
  std::shared_ptr<SettingsServices> makeServices() {
    auto s = std::make_shared<SettingsServices>();
    s->store = store;
    s->team = &team;
    s->updater = &updater;
    s->version = "1.4.0";
    s->integrations = &integrations;
    s->keychain = &keychain;
    s->homeFolder = "/home/ada";
    s->permissions = [this] {
      ++permissionReads;
      // The refusal is written into a copy, so it disappears from the rows once calendarRefusal is
      // empty again and never sticks to permissionStates. Entry 0 has to be the calendar for this
      // to reach the right row.
      auto all = permissionStates;
      if (auto why = calendarRefusal.get()) all[0].detail = *why;
      return all;
    };
    // The checked lookup throws if a kind has no entry in the list, so a list that is too short
    // shows up as a failing test and not as a stray read.
    s->permission = [this](PermissionKind k) { return permissionStates.at(static_cast<std::size_t>(k)); };
    auto& a = s->actions;
    // The anchor is noted before the answer is given, so a press counts here even when
    // privacyPanesOpen makes it report that nothing opened.
    a.openPrivacyPane = [this](const std::string& anchor) {
      opened.push_back(anchor);
      return privacyPanesOpen;
    };
    a.requestPermission = [this](PermissionKind k) { requested.push_back(k); };
    a.setLaunchAtLogin = [this](bool on) {
      if (loginAllowed) loginStatus = on ? LaunchAtLogin::on : LaunchAtLogin::off;
      return loginAllowed;
    };
    a.launchAtLogin = [this] { return loginStatus; };
    a.runSetupAgain = [this] { ++setupRuns; };
    a.setReplaceSystemHUD = [this](bool on) { hud.push_back(on); };
    a.quit = [this] { ++quits; };
    return s;
  }
  // Reads the defaults directly and not through the store, so a test sees what was really written.
  // A key that was never set gives an empty optional, which is how tests tell "not stored" from a
  // stored false.
  std::optional<PlistValue> stored(std::string_view key) const { return defaults->object(key); }

  // The panel gets an empty view model here, which is the page without a notch; tests that need a
  // notch build their own harness. The black ground makes pixels opaque for the colour checks, and
  // settling first means that a test starts from a finished layout.
  std::unique_ptr<Harness> show(Size size = kPanel) {
    auto h = std::make_unique<Harness>(View(SettingsPanelView{{}, services})
                                           .padding(12)
                                           .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity))
                                           .background(View(Shape::rect().fill(Color::black()))),
                                       size);
    h->settle();
    return h;
  }
  // The page is chosen by storing its name before the view exists, so it opens there directly,
  // without a tap on the home list or a slide. The choice stays in the defaults, and a later plain
  // show() in the same test opens on it too.
  std::unique_ptr<Harness> showPage(SettingsCategory c, Size size = kPanel) {
    defaults->set(SettingsPanelView::kCategoryKey, PlistValue(std::string(toString(c))));
    return show(size);
  }
  // A row's switch: the last node labelled with the row's title.
  static void tapSwitch(Harness& h, const std::string& title) {
    // More than one node can carry the title as its label, and the switch is taken to be the last
    // of them, so a row that puts another node with that label after its switch would break this.
    // The fatal check leaves this helper only, and the calling test goes on.
    auto all = h.findAll(byLabel(title));
    ASSERT_FALSE(all.empty()) << title;
    auto f = all.back().frame();
    h.tapAt({f.midX(), f.midY()});
    h.settle();
  }
  // Declared last, so it is destroyed first and lets go of the store's signal while the store is
  // still there.
  platform::Subscription sub;
};

// ---- The two levels

TEST_F(Panel, TheHomeListShowsTheTeamOnlyOnATeamAndAPageNeverShowsTheFooter) {
  struct Case {
    bool onTeam;
    std::size_t rows;
    const char* first;
  };
  // The case without a team has to run first, because the team set in the second pass stays for
  // the rest of the test. Joining a team adds one row, from 8 to 9, and puts it at the top.
  for (auto c : {Case{false, 8, "General"}, Case{true, 9, "Your team"}}) {
    if (c.onTeam) team.config.set(TeamConfig{.orderId = "o1", .name = "Acme"});
    auto list = SettingsPanelView::categoryList(c.onTeam);
    ASSERT_EQ(list.size(), c.rows);
    EXPECT_EQ(title(list.front()), c.first);
    auto h = show();
    EXPECT_TRUE(h->exists(byText(c.first)));
    EXPECT_EQ(h->exists(byText("Your team")), c.onTeam);
    EXPECT_TRUE(h->exists(byText("Not checked for updates yet")));
    EXPECT_FALSE(h->exists(byTextContaining("up to date")));
    EXPECT_TRUE(h->exists(byText("Quit Halvo")));
    EXPECT_TRUE(h->exists(byTextContaining("Halvo 1.4.0 \u00B7 ")));
  }
  // The last page is opened from the home list by a tap, so this also shows the footer leaving as
  // the level changes, and not merely being absent on a page opened directly.
  auto h = show();
  h->tap(byText("What's new"));
  h->settle();
  EXPECT_FALSE(h->exists(byText("Quit Halvo")));
  EXPECT_TRUE(h->exists(byLabel("Back to all settings")));
}

TEST_F(Panel, ThePageIsKeptAcrossARelaunchAndBackReturnsHome) {
  auto h = show();
  h->tap(byText("Opening and feel"));
  // Until the slide is over, both levels can be in the tree, and the check below that "General" is
  // gone would fail.
  h->advance(0.4);  // the home list slides out
  EXPECT_EQ(stored(SettingsPanelView::kCategoryKey), PlistValue(std::string("openingFeel")));
  EXPECT_TRUE(h->exists(byText("Open on hover")));
  EXPECT_FALSE(h->exists(byText("General")));
  // A new store over the same defaults, as after a relaunch, opens on the same page.
  h.reset();
  // Store first, then services, since the services copy the store's pointer. The old harness has
  // been released by now, so no view is left that still listens to the store being replaced.
  store = makeStore();
  services = makeServices();
  h = show();
  EXPECT_TRUE(h->exists(byText("Open on hover")));
  h->tap(byLabel("Back to all settings"));
  h->settle();
  // Going home writes an empty page name and does not remove the key, so the comparison is with a
  // stored value and not with an absent one.
  EXPECT_EQ(stored(SettingsPanelView::kCategoryKey), PlistValue(std::string()));
  EXPECT_TRUE(h->exists(byText("General")));
  // The footer's version line opens What's new, whatever was open before.
  h->tap(byTextContaining("Halvo 1.4.0 \u00B7"));
  h->settle();
  EXPECT_EQ(stored(SettingsPanelView::kCategoryKey), PlistValue(std::string("whatsNew")));
}

TEST_F(Panel, AStoredPageThatCannotShowGivesTheHomeListAndKeepsTheText) {
  struct Case {
    PlistValue value;
    std::size_t reports;
  };
  // Two kinds of unusable value are told apart. An unknown name, or the team's page without a
  // team, is a string and is passed over silently; the number 3 has the wrong type and is reported
  // once. In all three cases the stored value stays as it was, so a page that becomes possible
  // later can still open.
  for (const auto& c : {Case{PlistValue(std::string("bogus")), 0}, Case{PlistValue(std::string("team")), 0},
                        Case{PlistValue(std::int64_t(3)), 1}}) {
    // Dropping earlier entries keeps the count to this case, since the list is shared by all the
    // stores the fixture makes.
    lines.clear();
    defaults->set(SettingsPanelView::kCategoryKey, c.value);
    store = makeStore();
    services = makeServices();
    auto h = show();
    EXPECT_TRUE(h->exists(byText("General"))) << c.value.debugDescription();
    EXPECT_EQ(stored(SettingsPanelView::kCategoryKey), c.value);
    // Another round of drawing before the count: the bad value has to be reported once for the
    // store and not again each time the page is drawn.
    h->settle();
    EXPECT_EQ(lines.size(), c.reports) << c.value.debugDescription();
  }
  // The team's page comes back by itself once a team arrives, at once: the stored choice
  // did not change, so nothing slides.
  defaults->set(SettingsPanelView::kCategoryKey, PlistValue(std::string("team")));
  auto h = show();
  EXPECT_TRUE(h->exists(byText("General")));
  // Setting the team publishes a change, and the page answers to it without a new harness or a
  // write to the stored choice. The tap-free switch is what the next two checks look for.
  team.config.set(TeamConfig{.orderId = "o1", .name = "Acme"});
  h->settle();
  EXPECT_TRUE(h->exists(byLabel("Back to all settings")));
  EXPECT_FALSE(h->exists(byText("General"))) << "the home list slid out";
  // The notch's own page of the team, not the settings window's block.
  EXPECT_TRUE(h->exists(byType<TeamSettingsView>()));
  EXPECT_FALSE(h->exists(byType<TeamRulesBlock>()));
  settingsPanelArtifact(*h, "team");
}

TEST(SettingsPanelFooter, TheVersionLineNamesTheToggleShortcutOnlyWhileItIsOn) {
  // Key code 45 with modifiers 0x1800 is drawn as Ctrl+Alt+N, and code 49 with 0x100 as
  // Super+Space further down. The last value says whether the shortcut is on, and the footer
  // depends on it.
  ShortcutBinding toggle{Hotkey::toggle, 45, 0x1800, true};
  EXPECT_EQ(SettingsPanelView::footerLine("2.0", toggle), "Halvo 2.0 \u00B7 Ctrl+Alt+N opens");
  toggle.enabled = false;
  EXPECT_EQ(SettingsPanelView::footerLine("2.0", toggle), "Halvo 2.0");
  // An empty version is written as 0, so the line never ends in a bare product name followed by a
  // gap.
  EXPECT_EQ(SettingsPanelView::footerLine("", toggle), "Halvo 0");
  // A key name of two or more characters stands apart from the modifiers.
  EXPECT_EQ(SettingsPanelView::displayText({Hotkey::toggle, 49, 0x100, true}), "Super+Space");
  // Named as the shortcuts name it: a layout that types "," on the US table's M names it so.
  const KeyNames layout = KeyNames::withLayout(
      [](std::uint32_t code) -> std::optional<std::string> {
        if (code == 46) return ",";
        return std::nullopt;
      },
      [] { return true; });
  EXPECT_EQ(SettingsPanelView::footerLine("2.0", {Hotkey::toggle, 46, 0x1800, true}, layout),
            "Halvo 2.0 \u00B7 Ctrl+Alt+, opens");
  EXPECT_EQ(SettingsPanelView::displayText({Hotkey::toggle, 46, 0x1800, true}, layout), "Ctrl+Alt+,");
}

// ---- Rows and their write forms

TEST_F(Panel, EachSwitchWritesItsKeyInItsForm) {
  // The forms differ in when the store's listeners hear of a change. A keyed write announces first
  // and stores afterwards. A stored write goes through the store, which announces once the value
  // is in. A direct write goes to the defaults, and the store's observer passes it on. Views that
  // read a value during the notice depend on which of these a row uses.
  enum class Form { direct, stored, keyed };
  struct Case {
    SettingsCategory page;
    const char* title;
    std::string_view key;
    // What the switch shows with nothing stored. One tap must therefore store the opposite, which
    // is how a wrong default is caught along with a wrong key.
    bool before;
    Form form;
  };
  const Case cases[] = {
      {SettingsCategory::general, "Menu bar icon", Settings::showMenuBarIcon.key, true, Form::keyed},
      {SettingsCategory::general, "Keep Mac awake", Settings::keepAwake.key, false, Form::direct},
      {SettingsCategory::general, "Approval chime", Settings::approvalChime.key, true, Form::direct},
      {SettingsCategory::general, "Meeting join chime", Settings::meetingChime.key, true, Form::direct},
      {SettingsCategory::openingFeel, "Open on hover", Settings::openOnHoverKey, false, Form::keyed},
      {SettingsCategory::openingFeel, "Haptic feedback", Settings::hoverHaptics.key, true, Form::direct},
      {SettingsCategory::openingFeel, "Work with keyboard tools", Settings::frontForKeyboardTools.key, false, Form::direct},
      {SettingsCategory::display, "Auto-hide paused media", Settings::autoHidePausedMedia.key, true, Form::direct},
      {SettingsCategory::tools, "Window snapping", Settings::windowSnapping.key, true, Form::stored},
      {SettingsCategory::tools, "Replace system HUD", Settings::replaceSystemHUD.key, false, Form::stored},
      {SettingsCategory::tools, "Auto-shelf screenshots", Settings::autoShelfScreenshots.key, true, Form::direct},
      {SettingsCategory::tools, "Flash on screenshot", Settings::screenshotFlash.key, true, Form::direct},
      {SettingsCategory::tools, "Also save notes as Markdown files", Settings::notesMirrorEnabled.key, false, Form::stored},
  };
  for (const auto& c : cases) {
    auto h = showPage(c.page);
    // What the key holds while the store announces the change: keyed writes announce first.
    std::vector<std::optional<PlistValue>> duringNotice;
    // Connected after the page is up, so notices from opening it are not counted. Each entry is
    // the key's value at the moment of the notice, which shows whether the write came before or
    // after.
    sub = store->objectWillChange().connect([&] { duringNotice.push_back(stored(c.key)); });
    // The depth has to be back at this value after the tap. A write that raises it must also lower
    // it, or later changes would still look like the store's own.
    const auto depthBefore = store->ownWriteDepth();
    tapSwitch(*h, c.title);
    // The store was given this loop, so work it has queued there must run before the notices are
    // counted. The harness has its own clock and does not drain the loop.
    loop.runUntilIdle();
    EXPECT_EQ(stored(c.key), PlistValue(!c.before)) << c.key;
    EXPECT_EQ(store->ownWriteDepth(), depthBefore) << c.key;
    switch (c.form) {
      case Form::keyed:
        ASSERT_FALSE(duringNotice.empty()) << c.key;
        // For "Menu bar icon", which starts on, the key is still absent at the first notice and
        // false once the tap is done. Seeing false here already would mean that the value was
        // written first. Later notices are allowed and not looked at.
        EXPECT_NE(duringNotice.front(), PlistValue(!c.before)) << c.key << ": announced after the write";
        break;
      case Form::stored:
        // One notice: the store's own, after the write; the observer skipped its own write.
        ASSERT_EQ(duringNotice.size(), 1u) << c.key;
        EXPECT_EQ(duringNotice.front(), PlistValue(!c.before)) << c.key;
        break;
      case Form::direct:
        // Heard like an outside change: the store's observer publishes it.
        ASSERT_EQ(duringNotice.size(), 1u) << c.key;
        EXPECT_EQ(duringNotice.front(), PlistValue(!c.before)) << c.key;
        break;
    }
    // The listener writes into a vector that ends with this pass of the loop, so it has to be
    // disconnected now. Doing it before the key is removed also keeps that removal out of the
    // record; the removal itself lets the next case start from the default.
    sub = {};
    defaults->remove(c.key);
  }
}

TEST_F(Panel, AMenuBarValueThatIsNotABooleanShowsOnAndTheSwitchStoresFalse) {
  // A string is the wrong type for this key. If the switch showed it as off, the tap would store
  // true, so the stored false proves that it was shown as on, and that the tap replaces the odd
  // value with a proper boolean.
  defaults->set(Settings::showMenuBarIcon.key, PlistValue(std::string("yes")));
  auto h = showPage(SettingsCategory::general);
  tapSwitch(*h, "Menu bar icon");
  EXPECT_EQ(stored(Settings::showMenuBarIcon.key), PlistValue(false));
}

TEST_F(Panel, LaunchAtLoginShowsWhatTheSystemAnswers) {
  auto h = showPage(SettingsCategory::general);
  loginAllowed = false;
  // The switch asks for on, is answered false, and the status stays off.
  tapSwitch(*h, "Launch at login");
  EXPECT_EQ(loginStatus, LaunchAtLogin::off);
  // The switch shows the refusal as off: the next tap asks for on again.
  loginAllowed = true;
  // Had the switch kept showing on after the refusal, this tap would have asked for off and the
  // status would not have changed. Reaching on proves that the switch had gone back.
  tapSwitch(*h, "Launch at login");
  EXPECT_EQ(loginStatus, LaunchAtLogin::on);
  // Shown again, the switch starts from the system's status.
  loginStatus = LaunchAtLogin::on;
  // A new page asks for the system's status as it is built. Starting from on, the tap asks for
  // off; a switch that began as off would have asked for on and left the status alone.
  h = showPage(SettingsCategory::general);
  tapSwitch(*h, "Launch at login");
  EXPECT_EQ(loginStatus, LaunchAtLogin::off);
}

TEST_F(Panel, WithoutANotchTheSetupCannotBeRunAgainAndQuitAsksTheProgramToEnd) {
  auto h = showPage(SettingsCategory::general);
  // There is no view model behind this page, so there is no notch to show the welcome card on, and
  // the press must not restart the setup either.
  h->tap(byText("Run setup again"));
  EXPECT_EQ(setupRuns, 0);
  h->tap(byLabel("Back to all settings"));
  // The page has to slide away before the home list's footer can be pressed.
  h->advance(0.4);
  h->tap(byText("Quit Halvo"));
  EXPECT_EQ(quits, 1);
}

TEST_F(Panel, RunSetupAgainRestartsTheSetupThenShowsTheWelcomeCardOnItsNotch) {
  halvo::test::PanelFixture notch;
  auto vm = notch.vm;
  // An optional tells three outcomes apart: empty if the action was never called, false if it ran
  // before the card was shown, true if the card was already up.
  std::optional<bool> cardWhenRestarted;
  services->actions.runSetupAgain = [&] {
    ++setupRuns;
    cardWhenRestarted = vm->welcomeCard();
  };
  defaults->set(SettingsPanelView::kCategoryKey, PlistValue(std::string("general")));
  // Built by hand because show() passes no view model, and without one the button does nothing.
  Harness h(View(SettingsPanelView{vm, services}), kPanel);
  h.settle();
  h.tap(byText("Run setup again"));
  EXPECT_EQ(setupRuns, 1);
  EXPECT_EQ(cardWhenRestarted, false) << "the card came before the setup restarted";
  EXPECT_TRUE(vm->welcomeCard());
  EXPECT_EQ(vm->state(), NotchViewModel::PanelState::open);
}

TEST_F(Panel, TheNotchStaysOpenWhileTheNotesFolderChooserIsUp) {
  halvo::test::PanelFixture notch;
  auto vm = notch.vm;
  std::function<void(std::optional<std::string>)> answer;
  std::optional<bool> pinnedWhileUp;
  // The callback is kept and not answered at once, which leaves the chooser "up" for as long as
  // the test likes. The pin is read inside the call, so the notch must be pinned before the
  // chooser is asked for and not after.
  services->actions.chooseFolder = [&](const std::string&, std::function<void(std::optional<std::string>)> chosen) {
    pinnedWhileUp = vm->pinnedOpen.peek();
    answer = std::move(chosen);
  };
  defaults->set(SettingsPanelView::kCategoryKey, PlistValue(std::string("tools")));
  Harness h(View(SettingsPanelView{vm, services}), kPanel);
  h.settle();
  ASSERT_FALSE(vm->pinnedOpen.peek());
  h.tap(byText("Choose\u2026"));
  EXPECT_EQ(pinnedWhileUp, true);
  ASSERT_TRUE(answer);
  // Answering with a folder must do two things: store the path for the notes copy, and release the
  // pin, which was not set before the chooser came up.
  answer(std::string("/home/ann/Notes"));
  EXPECT_FALSE(vm->pinnedOpen.peek()) << "the notch was not handed back as it was";
  EXPECT_EQ(stored(Settings::notesMirrorFolder.key), PlistValue(std::string("/home/ann/Notes")));
}

TEST_F(Panel, SharingTheInstallCountOffForgetsTheInstallID) {
  // An ID is planted first, since otherwise its absence after the switch goes off would prove
  // nothing.
  defaults->set(QuorvoInstallID::idKey, PlistValue(std::string("3F2504E0-4F89-41D3-9A0C-0305E82C3301")));
  auto h = showPage(SettingsCategory::general);
  const std::string title(QuorvoInstallID::settingTitle);
  // The switch's track shows amber beside the knob only while it is on.
  auto drawnOn = [&] {
    // The knob needs time to finish moving; a pixel read in the middle of the animation could
    // catch it on the way.
    h->advance(1);
    const Rect f = h->findAll(byLabel(title)).back().frame();
    // Five points in from the left edge is track while the knob stands on the right. The amber
    // used on this page, about 245, 176, 65, passes both limits, while a white pixel fails on its
    // blue of 255.
    const Color px = h->pixel(f.minX() + 5, f.midY());
    return px.r * 255 > 200 && px.b * 255 < 120;
  };
  EXPECT_TRUE(drawnOn());
  tapSwitch(*h, title);
  EXPECT_EQ(stored(QuorvoInstallID::sharingKey), PlistValue(false));
  EXPECT_FALSE(stored(QuorvoInstallID::idKey));
  EXPECT_FALSE(drawnOn()) << "the switch still shows on after the flip";
  tapSwitch(*h, title);
  // Turning sharing on again stores true for the choice, and the pixel is checked too, so the
  // drawn switch and the stored value cannot drift apart in either direction.
  EXPECT_EQ(stored(QuorvoInstallID::sharingKey), PlistValue(true));
  EXPECT_TRUE(drawnOn());
  EXPECT_FALSE(h->exists(byText("Automatically record my meetings")));
}

TEST(SettingsPanelHoverDelay, PositionsAndSecondsStepTogether) {
  struct Case {
    double seconds, position;
  };
  // The slider spans 0.09 to 1.5 seconds, a width of 1.41. A delay of 0.8 lies 0.71 above the
  // start and gives 0.71 / 1.41, about 0.504. Values outside are held to the ends, and a delay
  // that is not a number stands where 0.12 does.
  for (auto c : {Case{0.12, 0.03 / 1.41}, Case{3.0, 1}, Case{0.01, 0}, Case{0.09, 0}, Case{0.8, 0.71 / 1.41},
                 Case{NAN, 0.03 / 1.41}})
    EXPECT_NEAR(SettingsPanelView::hoverDelayPosition(c.seconds), c.position, 1e-9) << c.seconds;
  struct Back {
    double position, seconds;
  };
  // The way back rounds to hundredths: 0.3333 gives 0.09 + 0.469953 = 0.559953, stored as 0.56.
  // Positions outside 0 to 1 are held to the ends. A position that is not a number gives the
  // shortest delay, 0.09, unlike a delay that is not a number in the other direction.
  for (auto b : {Back{0, 0.09}, Back{0.5, 0.80}, Back{1, 1.5}, Back{2, 1.5}, Back{-1, 0.09}, Back{NAN, 0.09},
                 Back{0.3333, 0.56}})
    EXPECT_DOUBLE_EQ(SettingsStore::openHoverDelay(b.position), b.seconds) << b.position;
}

TEST_F(Panel, TheHoverRowsFollowTheSwitchAndShowTheClampedDelay) {
  auto h = showPage(SettingsCategory::openingFeel);
  EXPECT_FALSE(h->exists(byText("Hover delay")));
  tapSwitch(*h, "Open on hover");
  EXPECT_TRUE(h->exists(byText("0.12 s of hover before the panel opens")));
  EXPECT_TRUE(h->exists(byText("Longer")));
  // Written past the store, as another program might do. The row has to pick it up and show the
  // shortest allowed delay, 0.09, not the 0.05 that was stored.
  defaults->set(Settings::openHoverDelay.key, PlistValue(0.05));
  h->settle();
  EXPECT_TRUE(h->exists(byText("0.09 s of hover before the panel opens")));
  h->tap(byText("Click"));
  h->settle();
  EXPECT_EQ(stored(Settings::fullscreenGuard.key), PlistValue(std::string("click")));
  // A guard value the page does not know is labelled like "Longer", the choice shown above with
  // nothing stored.
  EXPECT_EQ(SettingsPanelView::fullScreenGuardLabel("sometimes"), "Longer");
}

// Snapping's line follows the snapper's own trust once it runs: not trusted, the grant
// button looks at the trust again and opens the pane; switching snapping on looks again
// without opening anything; trusted, the plain line shows whatever the reader says.
TEST_F(Panel, TheSnappingRowFollowsTheSnappersTrust) {
  // The service returns this variable by reference, so the test can change the snapper's answer
  // later. An empty optional would be the snapper giving no answer.
  std::optional<bool> trusted = false;
  int refreshes = 0;
  services->snappingTrusted = [&trusted] { return trusted; };
  services->actions.refreshSnappingTrust = [&refreshes] { ++refreshes; };
  // The permission reader is set to disagree with the snapper, so the button can only come from
  // the snapper's answer. The second half turns both around and expects the plain line.
  permissionStates = everyPermission(PermissionState::Status::Kind::granted);
  auto h = showPage(SettingsCategory::tools);
  ASSERT_TRUE(h->exists(byText("Grant Accessibility access"))) << "the reader's grant hid the snapper's doubt";
  h->tap(byText("Grant Accessibility access"));
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(opened, std::vector<std::string>{"Privacy_Accessibility"});
  // From on to off asks nothing of the trust; the tap after it, from off to on, is the one that
  // adds a look.
  tapSwitch(*h, "Window snapping");  // off: nothing to look at
  EXPECT_EQ(refreshes, 1);
  tapSwitch(*h, "Window snapping");  // on again
  EXPECT_EQ(refreshes, 2);
  EXPECT_EQ(opened.size(), 1u) << "switching on opens no pane";
  trusted = true;
  permissionStates = everyPermission(PermissionState::Status::Kind::off);
  auto again = showPage(SettingsCategory::tools);
  EXPECT_TRUE(again->exists(byText("Drag a window to the notch to tile it")));
}

TEST_F(Panel, TheToolsPageStoresTheClipboardLimitAndOffersAccessibility) {
  // Stored as 30, so that the 100 found after the tap can only have come from the tap.
  defaults->set(Settings::clipboardLimit.key, PlistValue(std::int64_t(30)));
  auto h = showPage(SettingsCategory::tools);
  EXPECT_TRUE(h->exists(byText("Grant Accessibility access")));
  h->tap(byText("100"));
  h->settle();
  EXPECT_EQ(stored(Settings::clipboardLimit.key), PlistValue(std::int64_t(100)));
  h->tap(byText("Grant Accessibility access"));
  EXPECT_EQ(opened, std::vector<std::string>{"Privacy_Accessibility"});
  // Snapping starts on, so this turns it off. With it off the row has no need of the permission
  // and returns to its plain line, though Accessibility is still not granted.
  tapSwitch(*h, "Window snapping");
  EXPECT_TRUE(h->exists(byText("Drag a window to the notch to tile it")));
  // The volume and brightness keys are taken (or let go) as the switch is stored.
  tapSwitch(*h, "Replace system HUD");
  tapSwitch(*h, "Replace system HUD");
  EXPECT_EQ(hud, (std::vector<bool>{true, false}));
  EXPECT_EQ(stored(Settings::replaceSystemHUD.key), PlistValue(false));
  struct Case {
    const char* text;
    std::int64_t value;
  };
  // The whole text has to be a signed 64-bit number, with an optional sign in front. Empty text, a
  // sign alone, trailing letters and numbers too large all give 50. The largest value,
  // 9223372036854775807, is taken as it is, and one more falls back. Negative numbers are not held
  // back here.
  for (auto c : {Case{"", 50}, Case{"25", 25}, Case{"+7", 7}, Case{"-3", -3}, Case{"+", 50}, Case{"1x", 50},
                 Case{"9223372036854775807", INT64_MAX}, Case{"9223372036854775808", 50},
                 Case{"-9223372036854775808", INT64_MIN}})
    EXPECT_EQ(SettingsPanelView::clipboardLimitFrom(c.text), c.value) << c.text;
}

// The HUD row offers Accessibility only while its switch is on and the interceptor was
// refused the keys; its button opens that pane and nothing else.
TEST_F(Panel, TheHudRowOffersAccessibilityOnlyWhileTheKeysWereRefused) {
  // With the snapper trusted, its row shows no grant button. The two rows use the same button
  // text, so otherwise the searches below could find the wrong one.
  services->snappingTrusted = [] { return std::optional<bool>(true); };
  bool refused = true;
  services->mediaKeysNeedAccessibility = [&refused] { return refused; };
  struct Case {
    // The button needs both conditions: the keys refused while the switch is off offer nothing,
    // and neither does a switch that is on and was given the keys.
    bool on, refused, offers;
  } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.on) + " " + std::to_string(c.refused));
    // The value is set directly and not by tapping the switch, so the interceptor's action is not
    // called. That is what lets the last check expect an empty hud list.
    defaults->set(Settings::replaceSystemHUD.key, PlistValue(c.on));
    refused = c.refused;
    opened.clear();
    auto h = showPage(SettingsCategory::tools);
    EXPECT_EQ(h->exists(byText("Grant Accessibility access")), c.offers);
    EXPECT_EQ(h->exists(byText("Volume and brightness show on the notch, not the macOS bubble")), !c.offers);
    if (!c.offers) continue;
    h->tap(byText("Grant Accessibility access"));
    EXPECT_EQ(opened, std::vector<std::string>{"Privacy_Accessibility"});
    EXPECT_TRUE(hud.empty()) << "the button only opens the pane";
  }
}

// The copy's status line reads the mirror: its failure, else what it saved and when, on
// the 30-second tick; nothing while the copy is off.
TEST_F(Panel, TheNotesCopysStatusLineReadsTheMirror) {
  auto mirror = std::make_shared<NotesMirrorState>();
  services->notesMirror = mirror;
  const auto now = clock.wallNow();  // a harness's clock starts at the same wall time
  // The cases settle which line wins. Off hides everything, even with three notes saved. Without a
  // folder the row asks for one. A failure is shown in place of the count, and without a failure
  // the count and age appear once something was written.
  struct Case {
    const char* what;
    bool on;
    std::string folder;
    std::optional<std::string> error;
    int saved;
    std::optional<platform::Clock::WallTime> lastWrite;
    std::optional<std::string> line;
  } cases[] = {
      {"off", false, "/home/ada/Notes", std::nullopt, 3, now, std::nullopt},
      {"no folder", true, "", std::nullopt, 0, std::nullopt, "Choose a folder to start saving."},
      {"nothing written yet", true, "/home/ada/Notes", std::nullopt, 0, std::nullopt, "No notes saved yet."},
      {"written", true, "/home/ada/Notes", std::nullopt, 3, now - std::chrono::minutes(2),
       "3 notes saved \u00b7 updated 2 min ago"},
      {"failed", true, "/home/ada/Notes", "Halvo couldn't write to Notes.", 3, now, "Halvo couldn't write to Notes."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    defaults->set(Settings::notesMirrorEnabled.key, PlistValue(c.on));
    defaults->set(Settings::notesMirrorFolder.key, PlistValue(c.folder));
    mirror->lastError = c.error;
    mirror->savedCount = c.saved;
    mirror->lastWrite = c.lastWrite;
    auto h = showPage(SettingsCategory::tools);
    // The line is looked for by its id as well as by its text, so "off" means that no status line
    // is there at all, not one with other words.
    EXPECT_EQ(h->exists(byId(ViewId("mirrorStatus"))), c.line.has_value());
    if (c.line) {
      EXPECT_TRUE(h->exists(byText(*c.line))) << *c.line;
    }
  }
  // The time since the last write moves on with the tick.
  defaults->set(Settings::notesMirrorEnabled.key, PlistValue(true));
  // The last case left a folder and a count of 3 behind, and both are still in use here. Only the
  // failure has to be cleared, because it would hide the count.
  mirror->lastError = std::nullopt;
  mirror->lastWrite = now;
  auto h = showPage(SettingsCategory::tools);
  EXPECT_TRUE(h->exists(byText("3 notes saved \u00b7 updated just now")));
  // Nothing is written to the mirror or the defaults in these five minutes, so the new wording can
  // come only from the passing of time.
  h->advance(5 * 60);
  EXPECT_TRUE(h->exists(byText("3 notes saved \u00b7 updated 5 min ago")));
}

// ---- Music and screens without a notch

TEST_F(Panel, AStyleCardWritesTheMusicSidesEvenAfterTheWindowsPickerWrote) {
  // The window's picker wrote the new keys; the older ones alone would change nothing.
  defaults->set(Settings::musicStyleKey, PlistValue(std::string("wings")));
  // The stored "wings" has to be read as Twin circles, although none of the older keys is set.
  auto h = showPage(SettingsCategory::nowPlaying);
  EXPECT_EQ(h->get(byLabel("Twin circles")).traits() & AccessibilityTrait::selected, AccessibilityTrait::selected);
  h->tap(byLabel("Mini transport"));
  h->settle();
  // One card writes two generations of keys: the style and the right side of the newer ones, and
  // the older style name with its on and off flag. Leaving either set behind would let the two
  // disagree about what is shown.
  EXPECT_EQ(stored(Settings::musicStyleKey), PlistValue(std::string("bubbles")));
  EXPECT_EQ(stored(Settings::musicRightKey), PlistValue(std::string("playPause")));
  EXPECT_EQ(stored(Settings::closedMusicStyle.key), PlistValue(std::string("miniTransport")));
  EXPECT_EQ(stored(Settings::showMusicInNotch.key), PlistValue(true));
  EXPECT_EQ(h->get(byLabel("Mini transport")).traits() & AccessibilityTrait::selected, AccessibilityTrait::selected);
  tapSwitch(*h, "Music in the notch");
  EXPECT_EQ(stored(Settings::musicStyleKey), PlistValue(std::string("hidden")));
  EXPECT_EQ(stored(Settings::showMusicInNotch.key), PlistValue(false));
  // A card picked while the music is off only remembers its look: the music stays off.
  h->tap(byLabel("Twin circles"));
  h->settle();
  // The hidden style doubles as the off state in the newer keys. Writing the card's style there
  // would turn the music back on, so while it is off the pick goes to closedMusicStyle alone and
  // waits there for the switch.
  EXPECT_EQ(stored(Settings::musicStyleKey), PlistValue(std::string("hidden")));
  EXPECT_EQ(stored(Settings::showMusicInNotch.key), PlistValue(false));
  EXPECT_EQ(stored(Settings::closedMusicStyle.key), PlistValue(std::string("twinCircles")));
  // The pick shows at once in all cards, with nothing else changed in the store.
  EXPECT_EQ(h->get(byLabel("Twin circles")).traits() & AccessibilityTrait::selected, AccessibilityTrait::selected)
      << "the card picked while the music is off does not show as picked";
  EXPECT_FALSE(h->get(byLabel("Mini transport")).traits() & AccessibilityTrait::selected) << "the old card still shows as picked";
  // Back on, the last style returns.
  tapSwitch(*h, "Music in the notch");
  EXPECT_EQ(stored(Settings::showMusicInNotch.key), PlistValue(true));
  EXPECT_EQ(h->get(byLabel("Twin circles")).traits() & AccessibilityTrait::selected, AccessibilityTrait::selected)
      << "the look picked while off comes back";
  // With the music on again, a card writes its full set of keys as it did the first time, which
  // shows that the pick made while off left nothing stuck.
  h->tap(byLabel("Mini transport"));
  h->settle();
  EXPECT_EQ(stored(Settings::musicRightKey), PlistValue(std::string("playPause")));
  EXPECT_EQ(stored(Settings::musicStyleKey), PlistValue(std::string("bubbles")));
}

TEST_F(Panel, WithNothingStoredProgressRingIsPickedAndTheCardsSitInTwoColumns) {
  auto h = showPage(SettingsCategory::nowPlaying);
  EXPECT_EQ(h->get(byLabel("Progress ring")).traits() & AccessibilityTrait::selected, AccessibilityTrait::selected);
  // Positions are compared instead of fixed coordinates, so spacing can change freely. Equal
  // middles put two cards in one row, and an edge to the left of the next card's edge fixes their
  // order. The four cards read Twin circles, Progress ring, then Bare equalizer, Mini transport.
  auto twin = h->get(byLabel("Twin circles")).frame(), ring = h->get(byLabel("Progress ring")).frame();
  auto bare = h->get(byLabel("Bare equalizer")).frame(), mini = h->get(byLabel("Mini transport")).frame();
  EXPECT_NEAR(twin.midY(), ring.midY(), 1);
  EXPECT_LT(twin.maxX(), ring.minX());
  EXPECT_GT(bare.minY(), twin.maxY());
  EXPECT_NEAR(bare.midY(), mini.midY(), 1);
  EXPECT_LT(bare.maxX(), mini.minX());
}

TEST_F(Panel, TheScreensCardShowsTheStoredStyleWithHintWhileNoneIs) {
  // Nothing stored, though a hidden notch is drawn in full: the card shows Hint, not Full.
  defaults->set(Settings::hiddenNotchDrawnKey, PlistValue(true));
  auto h = showPage(SettingsCategory::display);
  EXPECT_EQ(h->get(byLabel("Hint")).traits() & AccessibilityTrait::selected, AccessibilityTrait::selected);
  EXPECT_FALSE(h->get(byLabel("Full")).traits() & AccessibilityTrait::selected);
  EXPECT_TRUE(h->exists(byTextContaining("While Halvo is idle")));
  // Showing a default must not store it: the key stays absent until a card is tapped.
  EXPECT_FALSE(stored(Settings::externalNotchStyleKey));
  h->tap(byLabel("Full"));
  h->settle();
  EXPECT_EQ(stored(Settings::externalNotchStyleKey), PlistValue(std::string("full")));
  EXPECT_TRUE(h->exists(byTextContaining("Always in view")));
  h->tap(byLabel("Hidden"));
  h->settle();
  EXPECT_EQ(stored(Settings::externalNotchStyleKey), PlistValue(std::string("hidden")));
  EXPECT_TRUE(h->exists(byTextContaining("While Halvo is idle")));
}

// ---- Where Halvo shows

const DisplayInfo kPanelLaptop{"B1", "Built-in Retina Display", {0, 0, 1512, 982}, true};
// Both monitors carry the same name and differ in id and place. This one begins at x 1512, where
// the laptop's 1512 points end, so it is to the right; the other runs from -2560 to 0, on the
// left.
const DisplayInfo kPanelMonitor{"M1", "Monitor", {1512, 0, 2560, 1440}, false};
const DisplayInfo kPanelMonitor2{"M2", "Monitor", {-2560, 0, 2560, 1440}, false};

TEST(DisplayChoiceCards, OneCardPerChoiceNamedAndPlacedOverEveryScreen) {
  using C = DisplayChoice;
  const std::string noBuiltIn = "This Mac has no built-in screen right now, so Halvo uses the main display";
  // The first screen listed serves as the main one in these cases: the monitor at x 1512 is
  // captioned "Main display" when it leads the list. A name shared by two screens, without an id,
  // matches neither, so it gets a fifth card as not connected. The built-in screen chosen by its
  // id selects no card, since the built-in card stands for a different choice.
  struct Case {
    const char* name;
    std::vector<DisplayInfo> connected;
    C selection;
    std::vector<std::pair<std::string, std::string>> cards;  // title, caption
    int selected;                                           // -1: none
  } cases[] = {
      {"a MacBook alone", {kPanelLaptop}, C::allDisplays(),
       {{"All displays", "A notch on every screen you connect"}, {"Built-in display only", "Only the Mac's own screen"}},
       0},
      {"a desktop with one screen", {kPanelMonitor}, C::builtIn(),
       {{"All displays", "A notch on every screen you connect"},
        {"Built-in display only", noBuiltIn},
        {"Monitor", "Main display"}},
       1},
      {"two Monitors, numbered over the whole list", {kPanelLaptop, kPanelMonitor, kPanelMonitor2}, C::specific("M2", "Monitor"),
       {{"All displays", "A notch on every screen you connect"},
        {"Built-in display only", "Only the Mac's own screen"},
        {"Monitor", "Right of the main display"},
        {"Monitor (2)", "Left of the main display"}},
       3},
      {"stored with an older name", {kPanelLaptop, kPanelMonitor}, C::specific("M1", "Old name"),
       {{"All displays", "A notch on every screen you connect"},
        {"Built-in display only", "Only the Mac's own screen"},
        {"Monitor", "Right of the main display"}},
       2},
      {"the chosen one unplugged", {kPanelLaptop}, C::specific("M2", "Monitor"),
       {{"All displays", "A notch on every screen you connect"},
        {"Built-in display only", "Only the Mac's own screen"},
        {"Monitor", "Not connected. Halvo is on Built-in Retina Display until it comes back"}},
       2},
      {"by a name two screens share", {kPanelMonitor, kPanelMonitor2}, C::specific("", "Monitor"),
       {{"All displays", "A notch on every screen you connect"},
        {"Built-in display only", noBuiltIn},
        {"Monitor", "Main display"},
        {"Monitor (2)", "Left of the main display"},
        {"Monitor", "Not connected. Halvo is on Monitor until it comes back"}},
       4},
      {"an unnamed one and no screen at all", {}, C::specific("M9", ""),
       {{"All displays", "A notch on every screen you connect"},
        {"Built-in display only", noBuiltIn},
        {"A display you chose", "Not connected, and no other display is available"}},
       2},
      {"the built-in screen chosen by name", {kPanelLaptop, kPanelMonitor}, C::specific("B1", "Built-in Retina Display"),
       {{"All displays", "A notch on every screen you connect"},
        {"Built-in display only", "Only the Mac's own screen"},
        {"Monitor", "Right of the main display"}},
       -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cards = DisplayChoiceRows::cards(c.selection, c.connected);
    std::vector<std::pair<std::string, std::string>> faces;
    // The index keeps the last selected card and the count catches a second one; the index alone
    // would hide two cards being selected together.
    int selected = -1, count = 0;
    for (std::size_t i = 0; i < cards.size(); ++i) {
      faces.emplace_back(cards[i].title, cards[i].caption);
      if (cards[i].selected) {
        selected = static_cast<int>(i);
        ++count;
      }
    }
    EXPECT_EQ(faces, c.cards);
    EXPECT_EQ(selected, c.selected);
    EXPECT_LE(count, 1);
    // Every card picks its choice but the unplugged one; a screen's card picks its uuid and current name.
    for (const auto& card : cards) EXPECT_EQ(card.caption.starts_with("Not connected"), !card.picks) << card.title;
  }
  // The choice is matched by id, so the old name does no harm, and picking the card again would
  // store the screen's present name. Index 2 is the first screen's card, after the two fixed ones.
  const auto picks = DisplayChoiceRows::cards(C::specific("M1", "Old name"), {kPanelLaptop, kPanelMonitor});
  EXPECT_EQ(picks[2].picks, C::specific("M1", "Monitor"));
}

struct DisplayCards : Panel {
  std::vector<DisplayInfo> connected{kPanelLaptop, kPanelMonitor, kPanelMonitor2};
  platform::Signal<> screensChanged;
  // Runs before the test body, so the hooks are in place when a page is first built. The list is
  // read again at each call, so a test changes connected first and then emits screensChanged;
  // emitting first would make the cards read the old list.
  void SetUp() override {
    services->displays = [this] { return connected; };
    services->watchDisplays = [this](std::function<void()> f) { return screensChanged.connect(std::move(f)); };
  }
  static bool isSelected(const NodeRef& n) { return (n.traits() & AccessibilityTrait::selected) != 0; }
};

// A pick is stored at once in its text form; an unplugged pick keeps its own selected card
// (which does nothing) and is never swapped for the screen Halvo falls back to.
TEST_F(DisplayCards, APickIsStoredAndAnUnpluggedOneKeepsItsCardUntilItComesBack) {
  auto h = showPage(SettingsCategory::display, {kPanel.width, 900});
  EXPECT_TRUE(h->exists(byText("Where Halvo shows")));
  EXPECT_TRUE(isSelected(h->get(byLabel("Built-in display only"))));  // nothing stored
  h->tap(byLabel("Monitor (2)"));
  h->settle();
  // The text form is "display:", the id, a bar and the name. The id finds the screen again, and
  // the name is kept so that the card can still be titled while the screen is away.
  EXPECT_EQ(stored(Settings::displayChoiceKey), PlistValue(std::string("display:M2|Monitor")));
  EXPECT_FALSE(stored(Settings::showOnAllDisplaysKey));
  EXPECT_TRUE(isSelected(h->get(byLabel("Monitor (2)"))));
  EXPECT_FALSE(isSelected(h->get(byLabel("Built-in display only"))));
  EXPECT_EQ(h->get(byLabel("Monitor (2)")).helpText(), "Left of the main display");
  settingsPanelArtifact(*h, "display-cards-chosen");

  // With one monitor left, the "(2)" is no longer needed, so the connected screen and the
  // unplugged choice are both labelled "Monitor". The unplugged card comes last, which is how the
  // lines below tell them apart.
  connected = {kPanelLaptop, kPanelMonitor};
  screensChanged.emit();
  h->settle();
  const std::string unplugged = "Not connected. Halvo is on Built-in Retina Display until it comes back";
  ASSERT_TRUE(h->exists(byText(unplugged)));
  // The caption fits on one line of the wide card rather than wrapping at half its width.
  EXPECT_LT(h->get(byText(unplugged)).frame().height(), 2 * h->get(byText("Right of the main display")).frame().height());
  EXPECT_FALSE(h->exists(byLabel("Monitor (2)")));
  auto monitors = h->findAll(byLabel("Monitor"));
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_FALSE(isSelected(monitors.front()));
  EXPECT_TRUE(isSelected(monitors.back()));
  // Tapped by position because the label fits two cards. The stored choice must still name M2
  // afterwards; a card that picked something here would lose the screen the user is waiting for.
  h->tapAt({monitors.back().frame().midX(), monitors.back().frame().midY()});
  h->settle();
  EXPECT_EQ(stored(Settings::displayChoiceKey), PlistValue(std::string("display:M2|Monitor")));
  settingsPanelArtifact(*h, "display-cards-unplugged");

  // Nothing was stored while the monitor was away, so its return alone is enough to select its
  // numbered card again.
  connected = {kPanelLaptop, kPanelMonitor, kPanelMonitor2};
  screensChanged.emit();
  h->settle();
  EXPECT_FALSE(h->exists(byText(unplugged)));
  EXPECT_TRUE(isSelected(h->get(byLabel("Monitor (2)"))));

  for (auto [card, text] : {std::pair{"All displays", "all"}, std::pair{"Built-in display only", "builtIn"}}) {
    h->tap(byLabel(card));
    h->settle();
    EXPECT_EQ(stored(Settings::displayChoiceKey), PlistValue(std::string(text))) << card;
    EXPECT_TRUE(isSelected(h->get(byLabel(card)))) << card;
  }
}

// The cards listen to the screens only while they are shown.
TEST_F(DisplayCards, TheScreensAreWatchedOnlyWhileTheCardsShow) {
  auto h = showPage(SettingsCategory::display);
  // The signal's own count of listeners is checked, since a subscription left behind would not be
  // visible on the page.
  EXPECT_EQ(screensChanged.slotCount(), 1u);
  h->tap(byLabel("Back to all settings"));
  h->advance(0.4);  // the page slides out
  EXPECT_EQ(screensChanged.slotCount(), 0u);
  EXPECT_FALSE(h->exists(byText("Where Halvo shows")));
}

// The chosen card is ringed in amber; a hovered one is lighter but not ringed.
TEST_F(DisplayCards, TheChosenCardIsRingedAndAHoveredOneLighter) {
  defaults->set(Settings::displayChoiceKey, PlistValue(std::string("all")));
  auto h = showPage(SettingsCategory::display);
  auto all = h->get(byLabel("All displays")).frame();
  // A strip 3 points wide on the left edge, around the middle of the card's height, is enough to
  // meet the stroke without depending on its exact position or smoothing.
  EXPECT_TRUE(patchHolds(*h, {all.minX(), all.midY() - 4, 3, 8}, 245, 176, 65)) << "amber stroke";
  auto monitor = h->get(byLabel("Monitor")).frame();
  EXPECT_FALSE(patchHolds(*h, {monitor.minX(), monitor.midY() - 4, 3, 8}, 245, 176, 65));
  const Point fillAt{monitor.maxX() - 12, monitor.midY()};
  // Read before the pointer arrives, as there is no fixed colour to compare with. The point lies
  // 12 in from the right edge, clear of the border, so it measures the fill.
  const Color before = h->pixel(fillAt.x, fillAt.y);
  h->hover(byLabel("Monitor"));
  h->advance(0.3);
  EXPECT_GT(h->pixel(fillAt.x, fillAt.y).r, before.r) << "the hovered card brightens";
  EXPECT_FALSE(patchHolds(*h, {monitor.minX(), monitor.midY() - 4, 3, 8}, 245, 176, 65)) << "hover adds no ring";
  settingsPanelArtifact(*h, "display-cards-hovered");
}

// ---- The update card

TEST_F(Panel, UpdateNowWithoutAnUpdaterEndsInAFailureNotAnEndlessDownload) {
  // The status is published by hand, so the card offers an update although no installer stands
  // behind it.
  updater.publishStatus(UpdateChecker::Status::of(UpdateChecker::Status::Kind::available, "1.5.0"));
  auto h = show();
  EXPECT_TRUE(h->exists(byText("Halvo 1.5.0 is ready")));
  h->tap(byText("Update now"));
  // The updater works on the fixture's loop and the page draws on the harness, so the loop has to
  // run first to produce the failure and the harness has to settle afterwards to show it. In the
  // other order the card would be read before the failure arrived.
  loop.runUntilIdle();
  h->settle();
  EXPECT_FALSE(h->exists(byText("Downloading update\u2026")));
  EXPECT_TRUE(h->exists(byText("Update check failed")));
  EXPECT_EQ(updater.status().kind, UpdateChecker::Status::Kind::failed);
  EXPECT_NE(updater.status().text.find("no updater is available"), std::string::npos) << updater.status().text;
  // "Retry" without an updater asks nothing and changes nothing.
  h->tap(byText("Retry"));
  h->settle();
  EXPECT_EQ(updater.status().kind, UpdateChecker::Status::Kind::failed);
}

TEST(SoftwareUpdateCardFace, EachStatusHasItsLinesAndPill) {
  using K = UpdateChecker::Status::Kind;
  using C = SoftwareUpdateCard;
  struct Case {
    K kind;
    const char* text;
    C::Face face;
  };
  // An empty version is passed in, so the lines that name the installed one read "Halvo 0". The
  // version in the "ready" line comes from the status text instead. A failure without a text
  // leaves its detail line empty and still offers a retry.
  const Case cases[] = {
      {K::available, "2.0", {C::Dot::accent, "Halvo 2.0 is ready", "One click installs and relaunches", C::Pill::updateNow}},
      {K::failed, "", {C::Dot::danger, "Update check failed", "", C::Pill::retry}},
      {K::checking, "", {C::Dot::secondary, "Checking for updates\u2026", "Halvo 0", C::Pill::none}},
      {K::updating, "", {C::Dot::secondary, "Downloading update\u2026", "Halvo will relaunch when it's ready", C::Pill::none}},
      {K::upToDate, "", {C::Dot::success, "Halvo 0 is up to date", "You're on the latest build", C::Pill::checkNow}},
      {K::idle, "", {C::Dot::secondary, "Halvo 0", "Not checked for updates yet", C::Pill::checkNow}},
  };
  for (const auto& c : cases) EXPECT_EQ(C::face(UpdateChecker::Status::of(c.kind, c.text), ""), c.face) << c.face.title;
  // The third argument turns the motion off: at any time the shift is then 0.
  EXPECT_EQ(IndeterminateBar::shift(5, 100, true), 0);
  // At π / 3.4, about 0.92 seconds, the bar has moved 60 of the 100 points of its track.
  EXPECT_NEAR(IndeterminateBar::shift(M_PI / 3.4, 100, false), 60, 1e-9);  // sin = 1: the far end
  // Drawn, the swing's clock is the seconds since 2001.
  ui::test::Harness h(ui::View(IndeterminateBar{ui::Color::white(), false}).frame(200, 6), {200, 6});
  h.settle();
  const double since2001 =
      std::chrono::duration<double>(h.clock().wallNow().time_since_epoch()).count() - platform::kSecondsFrom1970To2001;
  // The scan runs from the left in steps of one point, at the middle of each, and keeps the first
  // solid one. That coarse step is why the comparison below allows 1.5 points.
  double x = -1;  // where the opaque segment starts on the faint track
  for (double at = 0; at < 200 && x < 0; at += 1)
    if (h.pixel(at + 0.5, 3).a > 0.6) x = at;
  EXPECT_NEAR(x, IndeterminateBar::shift(since2001, 200, false), 1.5) << "the swing is drawn on the 1970 clock";
}

// ---- Permissions

TEST_F(Panel, PermissionRowsAreReadEveryTwoSecondsOnlyWhileShown) {
  permissionStates = everyPermission(PermissionState::Status::Kind::granted);
  permissionStates[0].status.kind = PermissionState::Status::Kind::ask;         // calendar
  permissionStates[7].status.kind = PermissionState::Status::Kind::onFirstUse;  // bluetooth
  auto h = showPage(SettingsCategory::permissions);
  // Opening the page may read the list more than once, so later counts are taken from here and not
  // from zero.
  const int first = permissionReads;
  EXPECT_GE(first, 1);
  // 1.9 seconds stay short of the first tick, and the 0.2 that follow pass it at 2.0, which must
  // add exactly one reading.
  h->advance(1.9);
  EXPECT_EQ(permissionReads, first);
  h->advance(0.2);
  EXPECT_EQ(permissionReads, first + 1);
  // A change made in the system's settings shows on the next tick.
  EXPECT_EQ(h->findAll(byText("On")).size(), 8u);
  permissionStates[7].status.kind = PermissionState::Status::Kind::granted;
  h->advance(2.0);
  EXPECT_EQ(h->findAll(byText("On")).size(), 9u);
  // Any drawing reads them too: an answer published between ticks shows as the panel is
  // drawn again (here by a change of a setting it shows), before the next tick.
  permissionStates[2].status.kind = PermissionState::Status::Kind::off;
  // Half a second is well short of the two between ticks, so a new count of rows has to come from
  // the redraw that the next line causes.
  h->advance(0.5);
  store->set(Settings::showMenuBarIcon.key, PlistValue(false));
  h->settle();
  EXPECT_EQ(h->findAll(byText("On")).size(), 8u) << "the answer waited for the tick";
  permissionStates[2].status.kind = PermissionState::Status::Kind::granted;
  h->advance(2.0);
  // A refusal the calendar's model publishes after a press shows at once, not at the tick.
  h->advance(0.5);
  const int beforeRefusal = permissionReads;
  calendarRefusal.set(std::string("the calendar said no"));
  h->settle();
  EXPECT_GT(permissionReads, beforeRefusal) << "the published refusal waited for the tick";
  // The refusal has to go before the next step, because a detail that comes with the state takes
  // the place of the row's own text, and the sentence about a missing prompt would not be seen.
  calendarRefusal.set(std::nullopt);
  h->advance(2.0);
  // Asked once, the calendar row offers the settings and says why no prompt came.
  h->tap(byText("Allow\u2026"));
  h->settle();
  EXPECT_EQ(requested, std::vector<PermissionKind>{PermissionKind::calendar});
  EXPECT_TRUE(h->exists(byText("No prompt? Grant it in System Settings")));
  EXPECT_FALSE(h->exists(byText("Allow\u2026")));
  h->tap(byLabel("Back to all settings"));
  h->settle();
  // Six seconds would hold three ticks, so an equal count means that the polling stopped with the
  // page and not merely slowed down.
  const int left = permissionReads;
  h->advance(6);
  EXPECT_EQ(permissionReads, left);
}

// "Allow…" hands the kind to the request alone, which opens a pane where one is due: the row
// opens none of its own, so one press is one pane (and one line when none opens).
TEST_F(Panel, AllowAsksOnceAndOpensNoSecondPane) {
  for (const auto kind : {PermissionKind::accessibility, PermissionKind::screenRecording, PermissionKind::calendar}) {
    SCOPED_TRACE(std::string(toString(kind)));
    // With all other kinds granted, one row offers "Allow…", and the tap by text cannot land on
    // another. The calendar is set to ask, while the other two offer the same button when they are
    // off.
    permissionStates = everyPermission(PermissionState::Status::Kind::granted);
    permissionStates[static_cast<std::size_t>(kind)].status.kind =
        kind == PermissionKind::calendar ? PermissionState::Status::Kind::ask : PermissionState::Status::Kind::off;
    requested.clear();
    opened.clear();
    auto h = showPage(SettingsCategory::permissions);
    h->tap(byText("Allow\u2026"));
    h->settle();
    EXPECT_EQ(requested, std::vector<PermissionKind>{kind});
    EXPECT_TRUE(opened.empty()) << opened.front();
  }
}

// A press whose settings did not open says so on its row until the row's status changes;
// one that opened leaves the row's words as they were.
TEST_F(Panel, APermissionWhoseSettingsDidNotOpenSaysSoOnItsRow) {
  for (const bool opens : {false, true}) {
    SCOPED_TRACE(opens ? "a panel opened" : "nothing opened");
    permissionStates = everyPermission(PermissionState::Status::Kind::granted);
    privacyPanesOpen = opens;
    opened.clear();
    auto h = showPage(SettingsCategory::permissions);
    const std::string said = "Nothing opened: this computer has no privacy settings for Automation.";
    const auto pills = h->findAll(byText("Open Settings"));
    // Granted rows all offer "Open Settings", so there must be one button for each kind. Checking
    // that first makes it sound to take the last button as the last kind's.
    ASSERT_EQ(pills.size(), permissionStates.size());
    h->tapAt({pills.back().frame().midX(), pills.back().frame().midY()});  // Automation's, the last row
    h->settle();
    EXPECT_EQ(opened, std::vector<std::string>{std::string(settingsAnchor(PermissionKind::automation))});
    EXPECT_EQ(h->exists(byText(said)), !opens);
    if (!opens) settingsPanelArtifact(*h, "permissions-nothing-opened");
    // A different status is what clears the sentence. The page learns of it by polling, so the
    // clock is moved past the next tick before looking.
    permissionStates[static_cast<std::size_t>(PermissionKind::automation)].status.kind = PermissionState::Status::Kind::off;
    h->advance(2.1);
    h->settle();
    EXPECT_FALSE(h->exists(byText(said))) << "the sentence outlived the status it was said of";
  }
}

TEST(NotchPermissionRowsTable, RowsKeepTheirTextsAndTakeTheProbedStates) {
  using K = PermissionState::Status::Kind;
  using R = NotchPermissionRows::RowState;
  // The asked flag matters where the system would prompt: once a prompt was requested, the button
  // moves from "Allow…" to "Open Settings" and a hint explains why. A kind that is off still
  // differs by row: Accessibility can be requested, while full disk access sends the user to the
  // settings with instructions.
  struct Case {
    PermissionKind kind;
    K status;
    bool asked;
    R state;
    std::optional<std::string> detail;
    const char* button;
  };
  const Case cases[] = {
      {PermissionKind::calendar, K::ask, false, R::notAsked, std::nullopt, "Allow\u2026"},
      {PermissionKind::microphone, K::ask, true, R::notAsked, "No prompt? Grant it in System Settings", "Open Settings"},
      {PermissionKind::accessibility, K::off, false, R::off, std::nullopt, "Allow\u2026"},
      {PermissionKind::accessibility, K::granted, false, R::on, std::nullopt, "Open Settings"},
      {PermissionKind::fullDisk, K::off, false, R::off, "Add Halvo here, then quit and reopen it", "Open Settings"},
      {PermissionKind::bluetooth, K::onFirstUse, false, R::firstUse, std::nullopt, "Open Settings"},
      {PermissionKind::downloads, K::onFirstUse, false, R::firstUse, "macOS asks on the first download", "Open Settings"},
      {PermissionKind::automation, K::onFirstUse, false, R::firstUse, "macOS asks on the first toggle", "Open Settings"},
  };
  for (const auto& c : cases) {
    const auto r = NotchPermissionRows::row({c.kind, {c.status}, std::nullopt}, c.asked);
    EXPECT_EQ(r.state, c.state) << r.title;
    EXPECT_EQ(r.detail, c.detail) << r.title;
    EXPECT_EQ(r.buttonTitle, c.button) << r.title;
  }
  EXPECT_EQ(NotchPermissionRows::row({PermissionKind::downloads, {K::off}, std::nullopt}, false).title, "Files: Downloads");
  // The probe's own detail (a restricted calendar) is shown in place of the state's text.
  const auto restricted =
      NotchPermissionRows::row({PermissionKind::calendar, {K::off}, "Restricted by Screen Time or a device profile"}, false);
  EXPECT_EQ(restricted.detail, "Restricted by Screen Time or a device profile");
}

// ---- The code-hosting token

TEST_F(Panel, TheTokenIsStoredOnReturnKeptAcrossARelaunchAndDeletedWhenEmptied) {
  auto h = showPage(SettingsCategory::integrations);
  EXPECT_TRUE(h->exists(byText("Code hosting \u00B7 used by Code Hosting")));
  EXPECT_FALSE(h->exists(byText("Saved")));
  h->tap(byLabel("GitHub token"));
  // Typing alone stores nothing. The entry then differs from what is kept, and that difference is
  // what brings up "Save".
  h->type("github_pat_ABC");
  h->settle();
  EXPECT_TRUE(h->exists(byText("Save")));
  h->key(Key::returnKey);
  h->settle();
  EXPECT_TRUE(h->exists(byText("Saved")));
  EXPECT_EQ(integrations.cachedGitHubToken, "github_pat_ABC");
  // An edit is stored when the focus leaves the entry.
  h->type("D");
  h->host().clearFocus();
  h->settle();
  EXPECT_TRUE(h->exists(byText("Saved")));
  EXPECT_EQ(integrations.cachedGitHubToken, "github_pat_ABCD");
  h->tap(byLabel("GitHub token"));
  // The tap may put the caret anywhere in the text; going to the end first makes the backspace
  // remove the D and not some other letter.
  h->key(Key::end);
  h->key(Key::backspace);
  h->key(Key::returnKey);
  h->settle();
  EXPECT_EQ(integrations.cachedGitHubToken, "github_pat_ABC");
  // A new store over the same key store, as after a relaunch, reads it back.
  EXPECT_EQ(IntegrationsStore(keychain).cachedGitHubToken, "github_pat_ABC");
  // "github_pat_ABC" has 14 characters, so these presses empty the entry exactly. Storing an empty
  // entry must clear the token in the key store too, which the new store below confirms.
  for (int i = 0; i < 14; ++i) h->key(Key::backspace);
  h->key(Key::returnKey);
  h->settle();
  EXPECT_EQ(integrations.cachedGitHubToken, "");
  EXPECT_EQ(IntegrationsStore(keychain).cachedGitHubToken, "");
  EXPECT_FALSE(h->exists(byText("Saved")));
  EXPECT_FALSE(h->exists(byText("Save")));
  // The search text is also the beginning of the longer token typed in between, so one search
  // covers both.
  for (const auto& l : lines) EXPECT_EQ(l.find("github_pat_ABC"), std::string::npos) << l;
}

TEST_F(Panel, AFailedTokenWriteSaysWhyAndKeepsTheText) {
  auto h = showPage(SettingsCategory::integrations);
  // Set after the page is up, so the failure meets the write that follows and not the page's first
  // reading.
  keychainStore.failWith(platform::KeychainStatus::ioError);
  h->tap(byLabel("GitHub token"));
  h->type("tok1");
  h->key(Key::returnKey);
  h->settle();
  EXPECT_FALSE(h->exists(byText("Saved")));
  EXPECT_TRUE(h->exists(byTextContaining("The token couldn't be stored")));
  EXPECT_TRUE(h->exists(byText("Save")));
  EXPECT_EQ(integrations.cachedGitHubToken, "tok1") << "used for the rest of the run";
  EXPECT_EQ(IntegrationsStore(keychain).cachedGitHubToken, "") << "a relaunch reads the old one back";
  for (const auto& l : lines) EXPECT_EQ(l.find("tok1"), std::string::npos) << l;
  // Once the key store works again, the text still in the entry is enough: pressing "Save" stores
  // it without typing it anew, and the message goes away.
  keychainStore.failWith(platform::KeychainStatus::success);
  h->tap(byText("Save"));
  h->settle();
  EXPECT_TRUE(h->exists(byText("Saved")));
  EXPECT_FALSE(h->exists(byTextContaining("The token couldn't be stored")));
  EXPECT_EQ(IntegrationsStore(keychain).cachedGitHubToken, "tok1");
}

// ---- Pictures

TEST_F(Panel, PicturesOfEveryPageAndCard) {
  using K = UpdateChecker::Status::Kind;
  struct State {
    K kind;
    const char* text;
    const char* name;
  };
  for (auto s : {State{K::idle, "", "home-idle"}, State{K::upToDate, "", "home-up-to-date"},
                 State{K::checking, "", "home-checking"},
                 State{K::available, "1.5.0", "home-available"}, State{K::updating, "", "home-updating"},
                 State{K::failed, "The update couldn't be downloaded", "home-failed"}}) {
    updater.publishStatus(UpdateChecker::Status::of(s.kind, s.text));
    auto h = show();
    settingsPanelArtifact(*h, s.name);
    if (s.kind == K::upToDate) {
      // The green dot of the card, and the secondary text at 42 % white on black (107).
      auto dot = h->get(byText("Halvo 1.4.0 is up to date")).frame();
      // The strip begins 20 points left of the title and ends 4 points before it, so it covers the
      // dot and not the letters.
      EXPECT_TRUE(patchHolds(*h, {dot.minX() - 20, dot.minY(), 16, dot.height()}, 61, 196, 110)) << "green dot";
      auto detail = h->get(byText("You're on the latest build")).frame();
      EXPECT_TRUE(patchHolds(*h, detail, 107, 107, 107, 6)) << "42 % text";
    }
  }
  updater.publishStatus(UpdateChecker::Status::of(K::idle));
  // Without a team, the stored choice of the team's page would give the home list, and its picture
  // would show the wrong thing.
  team.config.set(TeamConfig{.orderId = "o1", .name = "Acme"});
  for (auto c : allSettingsCategories()) {
    auto h = showPage(c, {kPanel.width, 900});
    settingsPanelArtifact(*h, "page-" + std::string(toString(c)));
  }
  // Music cards: each title and description whole; the selected one has the amber outline;
  // a hovered one is lighter.
  auto h = showPage(SettingsCategory::nowPlaying);
  // A text that is cut off would still be found by its full words, so truncation is asked for
  // separately, for titles and descriptions alike.
  for (auto style : kClosedMusicStyles)
    for (const std::string& text : {std::string(cardTitle(style)), std::string(cardDescription(style))}) {
      ASSERT_TRUE(h->exists(byText(text))) << text;
      EXPECT_FALSE(h->get(byText(text)).isTruncated()) << text << " is cut";
    }
  // No music style has been stored in this test, so the selected card is Progress ring.
  auto ring = h->get(byLabel("Progress ring")).frame();
  EXPECT_TRUE(patchHolds(*h, {ring.minX(), ring.midY() - 4, 3, 8}, 245, 176, 65)) << "amber stroke";
  auto twin = h->get(byLabel("Twin circles")).frame();
  // Three points above the lower edge and in the middle of the width, the card shows its fill and
  // no text.
  const Point fillAt{twin.midX(), twin.maxY() - 3};
  const Color before = h->pixel(fillAt.x, fillAt.y);
  h->hover(byLabel("Twin circles"));
  h->advance(0.3);
  const Color after = h->pixel(fillAt.x, fillAt.y);
  EXPECT_GT(after.r, before.r) << "the hovered card brightens";
  EXPECT_FALSE(patchHolds(*h, {twin.minX(), twin.midY() - 4, 3, 8}, 245, 176, 65)) << "no outline when only hovered";
  settingsPanelArtifact(*h, "music-cards-hovered");
  auto d = showPage(SettingsCategory::display);
  settingsPanelArtifact(*d, "display-cards");
  permissionStates = everyPermission(PermissionState::Status::Kind::granted);
  auto granted = showPage(SettingsCategory::permissions, {kPanel.width, 900});
  settingsPanelArtifact(*granted, "permissions-granted");
  permissionStates = everyPermission(PermissionState::Status::Kind::off);
  auto off = showPage(SettingsCategory::permissions, {kPanel.width, 900});
  settingsPanelArtifact(*off, "permissions-off");
}

// The progress ring's miniature arc runs clockwise from the top, like the track it stands for:
// drawn at twelve o'clock, not at nine (62 % from the top ends near seven).
TEST(MiniNotchPicture, TheProgressRingStartsAtTheTop) {
  Harness h(ZStack(Alignment::topLeading(), {View(Color::black()), View(MiniNotch{ClosedMusicStyle::progressRing}).padding(10)}),
            {80, 40});
  h.settle();
  // The picture is inset by 10, which puts the top of the ring in the first patch and its left
  // side in the second. 62 % of a turn is about 223 degrees clockwise from the top, short of nine
  // o'clock at 270, so amber belongs in the first patch and not in the second. The arc is thin and
  // its edges blend with the black, hence the wide tolerance of 40.
  EXPECT_TRUE(patchHolds(h, {17, 9, 4, 3}, 245, 176, 65, 40)) << "twelve o'clock";
  EXPECT_FALSE(patchHolds(h, {9, 16.5, 3, 4}, 245, 176, 65, 40)) << "nine o'clock";
}

}  // namespace
