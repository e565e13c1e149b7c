// The passwords section of the settings window over a scripted settings model, in-memory
// defaults and an in-memory codes vault: what each row says in each state, which controls
// write and log (only on a change), the doors, and the refreshes. Every state it draws is
// left as a PNG under passwords-settings/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/tests/ArtifactFolder.hpp"
#include "settings/sections/PasswordsBrowserRows.hpp"
#include "settings/sections/PasswordsSettingsPane.hpp"
#include "settings/store/SettingsStore.hpp"
#include "codes/tests/CodesModelFixture.hpp"
#include "codes/tests/CodesSyncFake.hpp"
#include "platform/UserDefaults.hpp"
#include "settings/SettingsWindowFocus.hpp"
#include "ui/Harness.hpp"
#include "ui/Shape.hpp"

namespace halvo {
namespace {

using namespace ui;
using namespace ui::test;
using Door = PasswordsSettingsModel::Door;
using C = PasswordsBrowsersStatus::Chrome::Case;
using S = PasswordsBrowsersStatus::Safari::Case;
using A = PasswordsBrowsersStatus::AutoFill;

// A failed write fails the test, but the picture is not compared with anything: the checks are
// those in the tests themselves.
void passwordsSettingsPaneArtifact(Harness& h, const std::string& name) {
  const auto folder = halvo::platform::testing::artifactFolder("passwords-settings");
  EXPECT_TRUE(h.writePNG((folder / (name + ".png")).string()));
}

bool near(const Color& c, int r, int g, int b) {
  // Channels run from 0 to 1 and are compared on the 0 to 255 scale with 6 to spare on either
  // side, so a wanted 48 accepts 42 to 54.
  auto close = [](double v, int want) { return std::abs(v * 255 - want) <= 6; };
  return close(c.r, r) && close(c.g, g) && close(c.b, b);
}

// Whether some pixel of the rectangle is close to the colour.
bool anyPixel(Harness& h, const Rect& r, int red, int green, int blue) {
  // Samples one pixel per point and leaves out the far edges, so a strip 14 points wide is read in
  // 14 columns when it starts at its left edge.
  for (double y = r.minY(); y < r.maxY(); y += 1)
    for (double x = r.minX(); x < r.maxX(); x += 1)
      if (near(h.pixel(x, y), red, green, blue)) return true;
  return false;
}

// A row's texts carry their words and labels too: the control is the last match.
NodeRef last(Harness& h, const Query& q) {
  // An empty result is recorded as a failure but doesn't stop the test; the empty node returned
  // then makes tapLast skip its tap.
  auto all = h.findAll(q);
  EXPECT_FALSE(all.empty()) << q.description;
  return all.empty() ? NodeRef{} : all.back();
}
// A text on screen, drawn whole or as the words of a wrapping text.
bool shows(Harness& h, const std::string& text) { return h.exists(byText(text)) || h.exists(byLabel(text)); }
void tapLast(Harness& h, const Query& q) {
  if (auto n = last(h, q)) h.tapAt({n.frame().midX(), n.frame().midY()});
}

// Puts one reading together from its three parts; a browser is given as its case and version, as
// in {C::on, "120"}.
PasswordsBrowsersStatus status(PasswordsBrowsersStatus::Safari safari, PasswordsBrowsersStatus::Chrome chrome, A autoFill) {
  PasswordsBrowsersStatus s;
  s.safari = std::move(safari);
  s.chrome = std::move(chrome);
  s.autoFill = autoFill;
  return s;
}

// Adds the passwords settings to the codes fixture, which brings the loop, the codes model, its
// vault and the scripted owner check. The seams record what the model asks for in plain members,
// so a test sets an answer, acts, runs the harness and compares the records.
struct PasswordsSettings : testing::CodesModelFixture {
  // Declared before the two stores made over it, since members are destroyed in reverse order and
  // the stores must go first.
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  // The passwords store and the model both log into the first list; the second takes the bad-value
  // reports of the settings store.
  std::vector<std::string> said, badValues;
  std::shared_ptr<SettingsStore> store =
      SettingsStore::make(*defaults, loop, [this](const std::string& l) { badValues.push_back(l); });
  std::shared_ptr<PasswordsSettingsStore> prefs;
  // Left empty, this and the browsers' answer stand for a reading that brought nothing, which is
  // how every test starts.
  std::optional<PasswordsCounts> countsAnswer;
  std::optional<PasswordsBrowsersStatus> browsersAnswer;
  std::vector<Door> doors;
  std::vector<std::string> actions;
  // Counted in the counts seam, so it rises once for each time the model asks for the counts.
  int refreshes = 0;
  PasswordsAppleAutoFillOpen appleAnswer = PasswordsAppleAutoFillOpen::nothing;
  std::shared_ptr<PasswordsSettingsModel> settings;
  std::shared_ptr<SettingsWindowFocus> focus = std::make_shared<SettingsWindowFocus>();

  PasswordsSettings() { makeModel(); }

  // May be called again in a test, and then has to come before the view is built: a view holds the
  // model it was given, and a later call replaces the fixture's pointers without reaching it. The
  // defaults and the settings store stay the same.
  void makeModel(bool storeLive = false, bool everyRow = true) {
    prefs = std::make_shared<PasswordsSettingsStore>(*defaults, [this](const std::string& l) { said.push_back(l); });
    PasswordsSettingsModel::Seams s;
    s.counts = [this]() -> platform::Task<std::optional<PasswordsCounts>> {
      ++refreshes;
      co_return countsAnswer;
    };
    s.browsers = [this]() -> platform::Task<std::optional<PasswordsBrowsersStatus>> { co_return browsersAnswer; };
    s.openSafariSettings = [this] { actions.push_back("safari"); };
    s.openChromeStore = [this] {
      actions.push_back("store");
      return true;
    };
    s.openChrome = [this] { actions.push_back("chrome"); };
    s.openAutoFillSettings = [this] { actions.push_back("autofill"); };
    s.openAppleAutoFill = [this] {
      actions.push_back("apple");
      return appleAnswer;
    };
    // These flags decide which rows and buttons there are: the store listing for Chrome, and the
    // rows for Safari and Apple's AutoFill.
    s.chromeStoreLive = storeLive;
    s.safariHere = everyRow;
    s.appleAutoFillHere = everyRow;
    s.open = [this](Door d) { doors.push_back(d); };
    s.log = [this](const std::string& l) { said.push_back(l); };
    settings = std::make_shared<PasswordsSettingsModel>(std::move(s));
  }

  // Puts the content at the top left over an opaque dark grey, so the pixel checks have a known
  // ground. The focus object goes into the environment, through which the section hears that the
  // window took the keyboard.
  std::unique_ptr<Harness> show(View content, Size size) {
    EnvValues env;
    env.setObject(focus);
    auto h = std::make_unique<Harness>(std::move(content)
                                           .padding(22)
                                           .frame(FrameSpec{}.maxWidth(10000).maxHeight(10000).alignment(Alignment::topLeading()))
                                           .background(Shape::rect().fill(Color::rgb255(30, 30, 32))),
                                       size, std::move(env));
    // Work that the first drawing starts is run here, so a test gets the view with its first
    // refresh already done.
    run(*h);
    return h;
  }
  PasswordsSettingsPane pane(std::shared_ptr<CodesSyncModel> sync = nullptr) {
    // The model and stores are taken as they are at this moment, so a test that swaps them does it
    // before calling this.
    return PasswordsSettingsPane{settings, store, prefs, nullptr, std::move(sync), model, &loop};
  }
  std::unique_ptr<Harness> showPane(std::shared_ptr<CodesSyncModel> sync = nullptr) {
    // The height leaves room for the whole section, as the tests tap its rows without scrolling.
    return show(View(pane(std::move(sync))), {700, 2000});
  }
  void run(Harness& h) {
    // Three steps in this order: the first settle draws and starts work, the loop then carries
    // that work out, and the second settle draws what it changed.
    h.settle();
    idle();
    h.settle();
  }
  void refresh(Harness& h) {
    // Starts the refresh on the model directly, without the section or the window, so it works for
    // rows shown by themselves. It counts as a refresh like any other.
    platform::spawn(loop, settings->refresh());
    run(h);
  }
};

TEST(PasswordsSettingsTitles, CountsAreGroupedAndSingularOnlyAtOne) {
  PasswordsCounts counts;
  // Zero takes the plural, and thousands are grouped.
  const std::vector<std::pair<std::int64_t, std::string>> header{
      {0, "0 logins and codes"}, {1, "1 login and code"}, {1234, "1,234 logins and codes"}};
  for (const auto& [items, title] : header) {
    counts.items = items;
    EXPECT_EQ(PasswordsSettingsHeader::title(counts), title);
  }
  // Before the counts load the title has no number, which keeps it apart from a real count of 0.
  EXPECT_EQ(PasswordsSettingsHeader::title(std::nullopt), "Passwords and codes");
  EXPECT_EQ(PasswordsSettingsPane::neverOfferedTitle(0), "0 sites");
  EXPECT_EQ(PasswordsSettingsPane::neverOfferedTitle(1), "1 site");
  EXPECT_EQ(PasswordsSettingsPane::neverOfferedTitle(2000), "2,000 sites");

  struct Deleted {
    std::int64_t codes, logins;
    std::string title;
  };
  // One kind alone is named for what it is, both together become items under their sum (1200 + 34
  // = 1,234), and nothing at all reads as logins.
  for (const auto& d : std::vector<Deleted>{{0, 0, "0 logins"},
                                            {0, 1, "1 login"},
                                            {2, 0, "2 codes"},
                                            {1, 1, "2 items"},
                                            {1, 0, "1 code"},
                                            {1200, 34, "1,234 items"}}) {
    SCOPED_TRACE(d.title);
    EXPECT_EQ(PasswordsSettingsPane::recentlyDeletedTitle(d.codes, d.logins), d.title);
  }
  // Unknown counts leave Export on; it goes off at a known 0.
  EXPECT_TRUE(PasswordsSettingsPane::exportEnabled(std::nullopt)) << "before the counts load";
  counts.items = 0;
  EXPECT_FALSE(PasswordsSettingsPane::exportEnabled(counts));
  counts.items = 3;
  EXPECT_TRUE(PasswordsSettingsPane::exportEnabled(counts));
}

// A group's raw text reads back only when it is one of the four exactly.
TEST(PasswordsSettingsGroups, AGroupReadsOnlyFromItsExactRawText) {
  using G = PasswordsSettingsPane::Group;
  // Beyond the four names, the table holds near misses in case, spacing and number, a trailing
  // space and an empty text, none of which may read as a group.
  const std::vector<std::pair<std::string_view, std::optional<G>>> cases{
      {"signIn", G::signIn},     {"browsers", G::browsers}, {"security", G::security}, {"data", G::data},
      {"SignIn", std::nullopt},  {"signin", std::nullopt},  {"sign in", std::nullopt}, {"browser", std::nullopt},
      {"Data", std::nullopt},    {"security ", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [raw, group] : cases) EXPECT_EQ(passwordsGroupFromRawValue(raw), group) << '"' << raw << '"';
  // Walks the list of groups as well, so a group whose text doesn't read back fails here even if
  // the table above was not extended.
  for (auto group : PasswordsSettingsPane::allGroups) EXPECT_EQ(passwordsGroupFromRawValue(toString(group)), group);
}

// The detail shows the version as the browser reported it, however long: the row wraps.
TEST(PasswordsBrowserRowWords, TheVersionIsShownWhole) {
  auto detail = [](const std::string& version) {
    return PasswordsBrowserRows::chrome(status({S::unknown, ""}, {C::on, version}, A::off), false).detail;
  };
  // The digits-only versions of 24 and 25 characters and the one with brackets must come through
  // uncut. An empty version leaves the sentence ending in "Chrome " with its space.
  const std::vector<std::string> versions{"120.0.6099.109", std::string(24, '7'), std::string(25, '7'),
                                          "131.0.6778.85 (Official Build) unknown (64-bit) beta", ""};
  for (const auto& v : versions) EXPECT_EQ(detail(v), "On for every website \u00b7 Chrome " + v) << '"' << v << '"';
}

TEST_F(PasswordsSettings, TheHeaderNamesTheVaultOnceItLoads) {
  // No counts are set yet, so the header is first seen in its loading words.
  auto h = show(View(PasswordsSettingsHeader{settings, nullptr}), {640, 110});
  EXPECT_TRUE(shows(*h, "Passwords and codes"));
  EXPECT_TRUE(shows(*h, "On this Mac, encrypted in its keychain"));
  const auto tile = h->get(byText("Passwords and codes")).frame();
  // The tile has no text to find it by, so it is looked for beside the title: a square of 40
  // points that starts 52 to the left of the text and 8 above it.
  EXPECT_TRUE(anyPixel(*h, Rect{tile.minX() - 52, tile.minY() - 8, 40, 40}, 48, 209, 88)) << "the green tile";
  passwordsSettingsPaneArtifact(*h, "header-loading");
  // The same view goes from loading to 1 and then to 1234, so the title has to follow a refresh
  // and not just the first drawing.
  for (std::int64_t items : {1, 1234}) {
    countsAnswer = PasswordsCounts{items, items, 0, 0, 0, 0};
    refresh(*h);
    const std::string title = PasswordsSettingsHeader::title(countsAnswer);
    EXPECT_TRUE(shows(*h, title)) << title;
    passwordsSettingsPaneArtifact(*h, "header-" + std::to_string(items));
  }
  h->tap(byLabel("Open Passwords"));
  EXPECT_EQ(doors, std::vector<Door>{Door::passwords});
}

TEST_F(PasswordsSettings, TheBrowserRowsFollowTheLastReading) {
  // One row of the table: the reading, whether there is a store listing, an optional change to the
  // model, the texts that must and must not show, and optionally a button with the action it must
  // run.
  struct Case {
    const char* name;
    std::optional<PasswordsBrowsersStatus> browsers;
    bool storeLive = false;
    // Sets the flags the model keeps about what was opened, without pressing the button that would
    // set them.
    std::function<void(PasswordsSettingsModel&)> before = nullptr;
    std::vector<std::string> shown;
    std::vector<std::string> absent = {};
    std::optional<std::string> press = std::nullopt;  // a button, and the action it runs
    std::string runs = "";
  };
  const auto onChrome = PasswordsBrowsersStatus::Chrome{C::on, "120.0.6099.109"};
  // Shown whole, however long: the row's detail wraps.
  constexpr const char* kLongVersion = "131.0.6778.85 (Official Build) beta (64-bit) with a long channel name";
  // The first case has no reading at all. "Chrome" must be absent there although a longer text
  // begins with it, so the lookup has to match whole texts: without a listing, Chrome shares one
  // line with the other browsers.
  const std::vector<Case> cases{
      {"not loaded, no listing", std::nullopt, false, nullptr,
       {"Halvo couldn't read Safari's extension settings. Open them to check.", "Open AutoFill settings",
        "Chrome, Arc, Brave, Edge and Vivaldi: the notch types logins in through Accessibility", "Turn on\u2026"},
       {"Chrome"}},
      {"chrome on", status({S::on, "17.4"}, onChrome, A::on), false, nullptr,
       {"On for every website \u00b7 Chrome 120.0.6099.109", "On for every website \u00b7 Safari 17.4",
        "Arc, Brave, Edge and Vivaldi: the notch types logins in through Accessibility"},
       {"Turn on\u2026"}},
      {"chrome on, a long version", status({S::on, "17.4"}, {C::on, kLongVersion}, A::on), false, nullptr,
       {std::string("On for every website \u00b7 Chrome ") + kLongVersion}},
      {"chrome waiting", status({S::off, ""}, {C::waiting, "120"}, A::off), true, nullptr,
       {"Waiting for you to click Add to Chrome in the tab that opened", "Waiting",
        "Tick Halvo in Safari Settings \u203a Extensions, then allow it on every website"},
       {}, "Open again", "store"},
      {"chrome unknown", status({S::unknown, ""}, {C::unknown, ""}, A::unavailable), false, nullptr,
       {"Halvo hasn't heard from Chrome since Halvo opened. Open Chrome to check.",
        "Not in this version of Halvo yet. The notch and the extensions fill in the meantime."},
       {"Turn on\u2026"}, "Open Chrome", "chrome"},
      {"chrome not installed, with a listing", status({S::on, ""}, {C::notInstalled, ""}, A::off), true, nullptr,
       {"Not on this Mac. The notch types logins into any browser through Accessibility.", "On for every website \u00b7 Safari "},
       {}},
      {"chrome not added, with a listing", status({S::off, ""}, {C::notAdded, ""}, A::off), true, nullptr,
       {"Not added yet. Until it is, the notch types logins in and Chrome won't offer to save new ones.", "Add to Chrome\u2026"},
       {}, "Add to Chrome\u2026", "store"},
      {"chrome not added, no listing", status({S::off, ""}, {C::notAdded, ""}, A::off), false, nullptr,
       {"Chrome, Arc, Brave, Edge and Vivaldi: the notch types logins in through Accessibility"}, {"Add to Chrome\u2026"}},
      {"store tab opened", status({S::off, ""}, {C::notAdded, ""}, A::off), true,
       [](PasswordsSettingsModel& m) { m.chromeStoreOpened = true; }, {"Store tab opened"}, {"Add to Chrome\u2026"}},
      {"autofill opened", status({S::off, ""}, {C::notAdded, ""}, A::off), false,
       [](PasswordsSettingsModel& m) { m.autoFillOpened = true; }, {"Opened"}, {"Turn on\u2026"}},
      {"autofill off", status({S::off, ""}, {C::notAdded, ""}, A::off), false, nullptr, {"Turn on\u2026"}, {},
       "Turn on\u2026", "autofill"},
      {"apple autofill opened at its pane", status({S::off, ""}, {C::unknown, ""}, A::off), false,
       [](PasswordsSettingsModel& m) { m.appleAutoFillOpened = PasswordsAppleAutoFillOpen::pane; },
       {"Opened", "Turn it off so only Halvo offers your logins. Your Apple passwords stay where they are."}},
      {"apple autofill settings only", status({S::off, ""}, {C::unknown, ""}, A::off), false,
       [](PasswordsSettingsModel& m) { m.appleAutoFillOpened = PasswordsAppleAutoFillOpen::settingsOnly; },
       {"System Settings opened, but not at AutoFill. Go to General \u203a AutoFill & Passwords there.", "Open again"}},
      {"apple autofill opened nothing", status({S::off, ""}, {C::unknown, ""}, A::off), false,
       [](PasswordsSettingsModel& m) { m.appleAutoFillOpened = PasswordsAppleAutoFillOpen::nothing; },
       {"Halvo couldn't open System Settings. Open it from the Apple menu, then General \u203a AutoFill & Passwords.",
        "Try again"},
       {}, "Try again", "apple"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh model for each case, since the opened flags live in the model and would carry over
    // to the next one.
    makeModel(c.storeLive);
    browsersAnswer = c.browsers;
    auto h = show(View(PasswordsBrowserRows{settings}), {700, 560});
    refresh(*h);
    if (c.before) {
      // Applied once the reading is in, and drawn by the run after it, so the texts checked belong
      // to both together.
      c.before(*settings);
      run(*h);
    }
    for (const auto& text : c.shown) EXPECT_TRUE(shows(*h, text)) << text;
    for (const auto& text : c.absent) EXPECT_FALSE(shows(*h, text)) << text;
    std::string file = c.name;
    // Spaces and commas become hyphens, so "chrome on, a long version" is saved as
    // browsers-chrome-on--a-long-version.
    for (auto& ch : file) ch = ch == ' ' || ch == ',' ? '-' : ch;
    passwordsSettingsPaneArtifact(*h, "browsers-" + file);
    if (c.press) {
      // Cleared so the comparison covers this press alone: exactly one action, and the right one.
      actions.clear();
      tapLast(*h, byLabel(*c.press));
      run(*h);
      EXPECT_EQ(actions, std::vector<std::string>{c.runs}) << *c.press;
    }
  }
}

TEST_F(PasswordsSettings, PillsAreDrawnInTheirTones) {
  // With a store listing, so that the waiting row has its "Open again" button to measure against.
  makeModel(true);
  browsersAnswer = status({S::on, "17.4"}, {C::waiting, "120"}, A::off);
  auto h = show(View(PasswordsBrowserRows{settings}), {700, 560});
  refresh(*h);
  // The pill's dot has no text of its own, so the word is found first and the 14 points to its
  // left are searched for the dot's colour.
  const auto on = last(*h, byText("On")).frame();
  const auto waiting = last(*h, byText("Waiting")).frame();
  EXPECT_TRUE(anyPixel(*h, Rect{on.minX() - 14, on.minY(), 14, on.size.height}, 126, 226, 154)) << "ok is green";
  EXPECT_TRUE(anyPixel(*h, Rect{waiting.minX() - 14, waiting.minY(), 14, waiting.size.height}, 255, 179, 64)) << "wait is amber";
  // The wait pill stands before its button, 8 points apart at most a dot's width away.
  const auto again = h->get(byLabel("Open again")).frame();

  EXPECT_LT(waiting.maxX(), again.minX());
  // Measured from the end of the word, not from the edge of the pill around it.
  EXPECT_LT(again.minX() - waiting.maxX(), 20);
  passwordsSettingsPaneArtifact(*h, "pills");
}

TEST_F(PasswordsSettings, TheLiveSectionLeavesOutWhatThisComputerHasNot) {
  // No listing, and no rows for Safari or Apple's AutoFill; the other two rows must remain.
  makeModel(false, false);
  browsersAnswer = status({S::unknown, ""}, {C::unknown, ""}, A::unavailable);
  // As narrow as the settings window's page at its least size.
  auto h = show(View(PasswordsBrowserRows{settings}), {560, 420});
  refresh(*h);
  // The reading still has a Safari part, so it is the flag that removes the row and not a lack of
  // data.
  EXPECT_FALSE(shows(*h, "Safari"));
  EXPECT_FALSE(shows(*h, "Apple's AutoFill"));
  EXPECT_TRUE(shows(*h, "Chrome"));
  EXPECT_TRUE(shows(*h, "AutoFill in other apps"));
  passwordsSettingsPaneArtifact(*h, "browsers-live-rows");
}

TEST_F(PasswordsSettings, SwitchesWriteAndLogOnlyWhenTheyChange) {
  auto h = showPane();
  passwordsSettingsPaneArtifact(*h, "pane");
  // Drops anything logged while the section was built, so the next comparison sees the tap alone.
  said.clear();
  tapLast(*h, byLabel("Offer logins and codes in the notch"));
  run(*h);
  // Nothing was stored before, and an absent switch reads as on, so the first tap stores off.
  EXPECT_EQ(defaults->boolForKey(Settings::codesOfferEnabled.key), false);
  EXPECT_EQ(said, std::vector<std::string>{"Halvo Passwords: logins and codes offered in the notch off (Settings)"});

  said.clear();
  const std::function<void(const std::string&)> log = [this](const std::string& l) { said.push_back(l); };
  // Both calls ask for what already holds: the first switch was just turned off, and the second is
  // absent and so on. Neither may write or log.
  PasswordsSettingsPane::setOfferSwitch(*store, Settings::codesOfferEnabled, false, "logins and codes offered in the notch", log);
  PasswordsSettingsPane::setOfferSwitch(*store, Settings::codesOfferFill, true, "filling through Accessibility", log);
  EXPECT_TRUE(said.empty()) << "the value already shown: absent reads as on";
  // The key must still be absent, since writing an explicit on would store something for a switch
  // that hasn't changed.
  EXPECT_FALSE(defaults->object(Settings::codesOfferFill.key)) << "nothing written for an unchanged switch";

  tapLast(*h, byLabel("Offer the code next"));
  run(*h);
  EXPECT_EQ(defaults->boolForKey(PasswordsSettingsStore::offerCodeNextKey), false);
  EXPECT_EQ(said, std::vector<std::string>{"Halvo Passwords: the code offered after the password off (Settings)"});

  said.clear();
  tapLast(*h, byLabel("Check for breached passwords"));
  run(*h);
  // The two switches kept by the passwords store follow the same rule as the offer switch: one
  // tap, one stored value, one line in the log.
  EXPECT_EQ(defaults->boolForKey(PasswordsSettingsStore::breachCheckKey), false);
  EXPECT_EQ(said, std::vector<std::string>{
                      "Halvo Passwords: breach check off (Settings; weak and reused checks still run on this Mac)"});
  h->tap(byLabel("How the breach check works"));
  EXPECT_EQ(doors, std::vector<Door>{Door::privacy});

  said.clear();
  tapLast(*h, byLabel("Every fill"));
  run(*h);
  // The policy is stored as its raw text, not as a number or a switch.
  EXPECT_EQ(defaults->stringForKey(PasswordsSettingsStore::unlockPolicyKey), "everyFill");
  EXPECT_EQ(said, std::vector<std::string>{"Halvo Passwords: Touch ID asked on every fill (Settings)"});
}

TEST_F(PasswordsSettings, ClearingTheClipboardIsStoredAsItsSecondsAndLoggedOnce) {
  auto h = showPane();
  said.clear();
  // Picks the choice that is already shown, so neither a value nor a log line may come of it.
  tapLast(*h, byLabel("1 min"));
  run(*h);
  EXPECT_TRUE(said.empty()) << "1 min is what an absent key shows";
  EXPECT_FALSE(defaults->object(Settings::clipboardClearAfterKey));
  tapLast(*h, byLabel("30 s"));
  run(*h);
  // Seconds are stored as text, and "Never" as a word under the same key, so a reader has to
  // accept both.
  EXPECT_EQ(defaults->stringForKey(Settings::clipboardClearAfterKey), "30");
  EXPECT_EQ(said, std::vector<std::string>{"Halvo Passwords: copied passwords clear after 30 s, only if unchanged (Settings)"});
  said.clear();
  tapLast(*h, byLabel("Never"));
  run(*h);
  EXPECT_EQ(defaults->stringForKey(Settings::clipboardClearAfterKey), "never");
  EXPECT_EQ(said, std::vector<std::string>{"Halvo Passwords: copied passwords never cleared (Settings)"});

  // Something else stored shows as 1 min and goes to the bad-value report; picking 1 min
  // is then no change, so the odd value stays.
  defaults->set(Settings::clipboardClearAfterKey, platform::PlistValue(std::int64_t{45}));
  // The value was put into the defaults behind the store's back, so the store has to be told
  // before it reads it again.
  store->sendChange();
  run(*h);
  EXPECT_EQ(store->clipboardClearAfter(), ClearAfter::minute);
  EXPECT_FALSE(badValues.empty());
  said.clear();
  tapLast(*h, byLabel("1 min"));
  run(*h);
  EXPECT_TRUE(said.empty());
  // Compared with its type: the odd value must still be the integer 45, not a text the store would
  // have written.
  EXPECT_EQ(defaults->object(Settings::clipboardClearAfterKey), platform::PlistValue(std::int64_t{45}));
}

TEST_F(PasswordsSettings, TheTouchIDDetailAndTheSecurityFooter) {
  const std::string shortText =
      "Once, then again after a lock, sleep or 30 minutes away. On a Mac without Touch ID, your password does.";
  const std::string longText =
      shortText + " Codes show without Touch ID on this Mac, as you chose before. Passwords always ask.";
  // Just a stored false gives the longer text. An absent key, a true and a text in place of a
  // switch all count as asking.
  const std::vector<std::pair<std::optional<platform::PlistValue>, std::string>> cases{
      {std::nullopt, shortText},
      {platform::PlistValue(true), shortText},
      {platform::PlistValue("no"), shortText},
      {platform::PlistValue(false), longText},
  };
  for (const auto& [stored, detail] : cases) {
    if (stored) defaults->set(Settings::codesAskTouchID.key, *stored);
    else defaults->remove(Settings::codesAskTouchID.key);
    EXPECT_EQ(PasswordsSettingsPane::touchIDDetail(*store), detail);
  }
  // The last case left false stored, and the section drawn here depends on it; with the cases in
  // another order the long text would not show.
  auto h = showPane();
  EXPECT_TRUE(shows(*h, longText));
  passwordsSettingsPaneArtifact(*h, "security-touch-id-long");
  defaults->remove(Settings::codesAskTouchID.key);
  // Removing the key through the defaults doesn't notify the store, so the change is sent by hand
  // before the section is drawn again.
  store->sendChange();
  run(*h);
  EXPECT_TRUE(shows(*h, shortText));
  passwordsSettingsPaneArtifact(*h, "security-touch-id-short");

  const std::string footer =
      "Removing a device signs it out and changes your keys, so it can't read passwords or codes added later.";
  // This section was built without a sync model, which is a different case from sync that is there
  // but off.
  EXPECT_FALSE(shows(*h, footer)) << "no sync: no footer";
  auto fake = std::make_shared<testing::FakeCodesSync>(loop);
  fake->stateValue = {CodesSyncState::Off{}};
  auto sync = CodesSyncModel::make(fake, model, {[] { return true; }, [](const std::string&) {}});
  // The words are asked for directly as well as looked for on screen, so a failure shows whether
  // the rule or the drawing is at fault.
  EXPECT_FALSE(PasswordsSettingsPane::securityFooter(sync.get()));
  auto off = showPane(sync);
  EXPECT_TRUE(shows(*off, "Sync passwords and codes")) << "the sync rows show while sync is off";
  EXPECT_FALSE(shows(*off, footer));
  passwordsSettingsPaneArtifact(*off, "security-sync-off");
  // Changes the state under the same sync model. The next check runs nothing in between, so the
  // footer has to come from the state as it is at the call.
  fake->stateValue = {CodesSyncStatus{2, std::nullopt, 0}};
  EXPECT_EQ(PasswordsSettingsPane::securityFooter(sync.get()), footer);
  // A new view over the same sync, drawn with sync on from the start.
  auto on = showPane(sync);
  EXPECT_TRUE(shows(*on, footer));
  passwordsSettingsPaneArtifact(*on, "security-sync-on");
}

TEST_F(PasswordsSettings, DataRowsCountAndOpenTheirDoors) {
  auto h = showPane();
  // Before the first load: Export works, Recently deleted counts codes only.
  EXPECT_TRUE(h->exists(byLabel("0 logins")));
  // Zero sites still show as a button, and tapping it must open nothing.
  EXPECT_TRUE(h->exists(byLabel("0 sites")));
  h->tap(byLabel("0 sites"));
  h->tap(byLabel("Export\u2026"));
  EXPECT_EQ(doors, std::vector<Door>{Door::export_}) << "an empty list of sites opens nothing";
  passwordsSettingsPaneArtifact(*h, "never-offered-0");
  // Without a shortcut center the rows show Control, Option and the key.
  EXPECT_EQ(PasswordsSettingsPane::fixedKeys(35), (std::vector<std::string>{"Ctrl", "Alt", "P"}));
  EXPECT_EQ(PasswordsSettingsPane::fixedKeys(40), (std::vector<std::string>{"Ctrl", "Alt", "K"}));
  EXPECT_EQ(PasswordsSettingsPane::fixedKeys(0x7f).back(), "Key 127");

  doors.clear();
  // No items, and one deleted login in the last field. Together with the code put in the vault's
  // trash next, the row must read "2 items".
  countsAnswer = PasswordsCounts{0, 0, 0, 0, 0, 1};
  vault->trashed.push_back(InMemoryCodesVault::item("t1", "Old"));
  // The codes model learns of the trashed item through this notice; the refresh further down asks
  // for the passwords' counts.
  vault->emitChange();
  prefs->setNeverSites({"example.com"});
  refresh(*h);
  EXPECT_TRUE(h->exists(byLabel("2 items")));
  EXPECT_TRUE(h->exists(byLabel("1 site")));
  h->tap(byLabel("1 site"));
  h->tap(byLabel("Export\u2026"));
  h->tap(byLabel("2 items"));
  h->tap(byLabel("Import\u2026"));
  // Four taps but three doors, in the order tapped: with a known count of 0, Export opens nothing.
  EXPECT_EQ(doors, (std::vector<Door>{Door::neverList, Door::recentlyDeleted, Door::importPick}))
      << "no items: Export is off";
  passwordsSettingsPaneArtifact(*h, "recently-deleted-and-never-offered-1");
}

// The pane stands in for the codes section, so the codes' own export and import are its
// rows too: Export… opens the codes page and, once the owner allows it, the export panes.
TEST_F(PasswordsSettings, TheCodesExportAndImportAreReachedFromTheDataRows) {
  addItem("a1", "Acme");
  vault->emitChange();
  auto h = showPane();
  EXPECT_TRUE(shows(*h, "Export or import"));
  EXPECT_TRUE(shows(*h, "An encrypted file, or plain setup links for another app"));
  passwordsSettingsPaneArtifact(*h, "codes-export-row");
  // Queued before the tap, because the export asks for the owner on its way and needs the answer
  // ready.
  owner.script(platform::OwnerCheck::allowed());
  // The section has two buttons with this label; the last one is the codes' own, and the empty
  // list of doors below confirms it was the one tapped.
  tapLast(*h, byLabel("Export\u2026"));
  run(*h);
  EXPECT_EQ(surfaceAsks, 1) << "the codes page opens first";
  EXPECT_EQ(model->route(), CodesModel::Route::exportingStep(CodesModel::ExportStep::choose()));
  EXPECT_TRUE(doors.empty()) << "the passwords' own export is another door";
  // Back to the list, so the import is seen to start from there and not from an export step.
  model->setRoute(CodesModel::Route::list());
  tapLast(*h, byLabel("Import\u2026"));
  run(*h);
  EXPECT_EQ(surfaceAsks, 2);
  // No owner check was scripted for the import: it reaches its page on the surface request alone.
  EXPECT_EQ(model->route().kind, CodesModel::Route::Kind::importing);
  // No notch to open the page on: nothing runs, and the header says why.
  model->setRoute(CodesModel::Route::list());
  // From here on the request to open the page is turned down, and the route must stay where it
  // was.
  surfaceAnswer = false;
  tapLast(*h, byLabel("Export\u2026"));
  run(*h);
  EXPECT_EQ(model->route(), CodesModel::Route::list());
  EXPECT_EQ(model->notice.peek(), std::optional<std::string>("Open the notch first, then try again."));
}

TEST_F(PasswordsSettings, ItRefreshesWhenShownAndWhenTheWindowTakesTheKeyboard) {
  auto h = showPane();
  // Showing the section counts as one refresh, already finished when showPane returns.
  EXPECT_EQ(refreshes, 1);
  countsAnswer = PasswordsCounts{5, 5, 0, 0, 0, 0};
  // New counts are set before the signal, so the title at the end can come from the second refresh
  // alone.
  focus->becameKey.emit();
  run(*h);
  EXPECT_EQ(refreshes, 2);
  EXPECT_TRUE(shows(*h, "5 logins and codes"));
}

// The section while `shown` holds, as the settings window swaps its pages.
struct ShownSection {
  std::shared_ptr<platform::Published<bool>> shown;
  PasswordsSettingsPane pane;
  View body(Ctx&) const { return shown->get() ? View(pane) : View(EmptyView()); }
};

// The refresh the section starts as it shows is its own: leaving the section cancels the
// read still under way, while one started by the window taking the keyboard runs on.
TEST_F(PasswordsSettings, LeavingTheSectionCancelsTheRefreshItStarted) {
  // A read that has started and not finished: the completion that ends it, and the token that
  // tells whether it was cancelled.
  struct Held {
    std::optional<platform::Completion<bool>> done;
    std::stop_token stop;
  };
  auto held = std::make_shared<std::vector<Held>>();
  // Copies the fixture's seams and replaces just the browsers' one, so the counts are still
  // answered at once.
  PasswordsSettingsModel::Seams s = settings->seams;
  // Each call parks its completion in the shared list and waits, which keeps the refresh under way
  // for as long as the test wants.
  s.browsers = [held]() -> platform::Task<std::optional<PasswordsBrowsersStatus>> {
    auto start = [held](platform::Completion<bool> done, std::stop_token stop) { held->push_back({std::move(done), stop}); };
    (void)co_await platform::awaitCompletion<bool>(start);
    co_return std::nullopt;
  };
  // Swapped before pane() is called below, as the section keeps the model it is built with.
  settings = std::make_shared<PasswordsSettingsModel>(std::move(s));
  auto shown = std::make_shared<platform::Published<bool>>(true);
  auto h = show(View(ShownSection{shown, pane()}), {700, 2000});
  // Asserted, not just expected, because the next line reads the first entry; the same goes for
  // the second one.
  ASSERT_EQ(held->size(), 1u);
  EXPECT_FALSE((*held)[0].stop.stop_requested()) << "cancelled while the section shows";
  // The second read starts while the first is still held, so both are under way when the section
  // goes.
  focus->becameKey.emit();
  run(*h);
  ASSERT_EQ(held->size(), 2u);
  shown->set(false);
  run(*h);
  EXPECT_TRUE((*held)[0].stop.stop_requested()) << "the section's refresh outlived it";
  EXPECT_FALSE((*held)[1].stop.stop_requested()) << "the window's refresh was cut with the section";
  // Ends both reads, the cancelled one too, so no refresh is left waiting when the test is over.
  for (auto& each : *held) (*each.done)(true);
  run(*h);
}

}  // namespace
}  // namespace halvo
