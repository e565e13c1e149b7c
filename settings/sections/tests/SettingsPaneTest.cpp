// The settings window's pages: each section's layout for its context, the switch rows'
// keys and defaults, the stepped numbers, rows that read and write the store, and a
// picture of every section.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "account/AccountSecurityStore.hpp"
#include "account/AccountSignIn.hpp"
#include "account/TeamRules.hpp"
#include "account/tests/InMemorySignIn.hpp"
#include "cloud/CloudStore.hpp"
#include "codes/CodesLock.hpp"
#include "codes/CodesModel.hpp"
#include "codes/InMemoryCodesVault.hpp"
#include "drop/service/FakeDropService.hpp"
#include "drop/store/DropStore.hpp"
#include "feedback/FeedbackModel.hpp"
#include "feedback/FeedbackStore.hpp"
#include "platform/Log.hpp"
#include "platform/tests/ArtifactFolder.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settings/sections/AgentSettingsRows.hpp"
#include "desktop/Keychain.hpp"
#include "settings/sections/NotesFolderRow.hpp"
#include "onboarding/PermissionGuide.hpp"
#include "features/assistant/CopilotStore.hpp"
#include "settings/sections/SettingsPane.hpp"
#include "desktop/ShortcutCenter.hpp"
#include "platform/HotKeys.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/ScriptedHttp.hpp"
#include "kit/controls/PopUpButton.hpp"
#include "kit/controls/SettingsControls.hpp"
#include "pager/ModeStore.hpp"
#include "pager/SpacesPagesBlock.hpp"
#include "pager/SpacesStore.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Harness.hpp"
#include "ui/Shape.hpp"

using namespace halvo;
using namespace halvo::ui;
using namespace halvo::ui::test;
using platform::PlistValue;
using E = SettingsEntryID;

namespace {

// Saves the harness's picture as a PNG under the settings artifact folder. The check is an EXPECT,
// so a picture that can't be written fails the test without stopping it. The name is the whole
// file name, so two pictures with one name would land on the same path. That is why the section
// loop puts "section-" before its names.
void writeArtifact(Harness& h, const std::string& name) {
  const auto folder = halvo::platform::testing::artifactFolder("settings");
  EXPECT_TRUE(h.writePNG((folder / (name + ".png")).string()));
}

// Stretches the view to whatever size the harness gives and pins it to the top left, over an
// opaque dark backing. The backing matters to more than the pictures: its red is 30 of 255, about
// 0.12, well under the 0.5 that the focus ring test takes as proof of a ring.
View onWindow(View v) {
  return v.padding(22)
      .frame(FrameSpec{}.maxWidth(10000).maxHeight(10000).alignment(Alignment::topLeading()))
      .background(Shape::rect().fill(Color::rgb255(30, 30, 32)));
}

// A row's title and its switch share the label; the switch comes after the title.
void tapSwitch(Harness& h, const std::string& title) {
  // Takes the last match as the switch, relying on the title being drawn first, and taps the
  // middle of its frame. The ASSERT guards against a row with only its title, where the tap would
  // land on text. Being inside a helper, it leaves only this helper, so the caller's next checks
  // still run and fail too.
  auto all = h.findAll(byLabel(title));
  ASSERT_GE(all.size(), 2u) << title;
  auto f = all.back().frame();
  h.tapAt({f.midX(), f.midY()});
  h.settle();
}

// Returns the rows by value. The tests pass an item of a layout list that may be a temporary, gone
// at the end of the statement, so a reference to its rows would dangle where a copy does not.
std::vector<E> rowsOf(const SettingsLayout::Item& item) { return item.rows; }

// Returns a pointer into the caller's list, good only as long as that list lives, or null when no
// item has the title. The tests dereference the result straight away, so the title given here must
// match the layout's exactly. With equal titles the first one wins.
const SettingsLayout::Item* titled(const std::vector<SettingsLayout::Item>& items, const std::string& title) {
  for (const auto& i : items)
    if (i.title == title) return &i;
  return nullptr;
}

// One context is changed step by step through this test, and what a step sets stays set for the
// later ones. Moving a block can therefore change what it sees: the feedback checks, for example,
// run with a team and hover opening already on.
TEST(SettingsSectionLayout, RowsComeAndGoWithTheContext) {
  SettingsPaneContext c;
  // Captures the context by reference, so each call lays the section out for the context as it
  // stands then. The same call gives three rows at first and five once opening on hover is set,
  // the two new ones directly after the "Opens with" row.
  auto opening = [&] { return rowsOf(*titled(SettingsLayout::items(SettingsSection::notch, c), "Opening")); };
  EXPECT_EQ(opening(), (std::vector<E>{E::notchOpenWith, E::notchPeekOnHover, E::notchPeekDelay}));
  c.opensOnHover = true;
  EXPECT_EQ(opening(), (std::vector<E>{E::notchOpenWith, E::notchOpenAfter, E::notchFullScreen, E::notchPeekOnHover,
                                       E::notchPeekDelay}));

  // The dimming expected for one music style. An item is dimmed, not removed, when the style
  // leaves it without effect: the bubble settings dim for every style but bubbles, the equaliser
  // only when music is hidden.
  struct Dim {
    MusicSidesPrefs::Style style;
    bool bubbles, equaliser;
  };
  for (auto d : {Dim{MusicSidesPrefs::Style::bubbles, false, false}, Dim{MusicSidesPrefs::Style::wings, true, false},
                 Dim{MusicSidesPrefs::Style::minimal, true, false}, Dim{MusicSidesPrefs::Style::hidden, true, true}}) {
    c.musicStyle = d.style;
    auto items = SettingsLayout::items(SettingsSection::music, c);
    EXPECT_EQ(titled(items, "Bubbles")->dimmed, d.bubbles) << MusicSidesPrefs::toString(d.style);
    EXPECT_EQ(titled(items, "Equaliser")->dimmed, d.equaliser) << MusicSidesPrefs::toString(d.style);
  }
  // The list of apps comes only with the "chosen" filter. With music apps only, the item keeps its
  // single filter row, although the style left over from the loop above is "hidden": the style
  // does not touch these rows.
  c.musicSources = MusicSourceFilter::musicAppsOnly;
  EXPECT_EQ(rowsOf(*titled(SettingsLayout::items(SettingsSection::music, c), "Which apps count")),
            std::vector<E>{E::musicSources});
  c.musicSources = MusicSourceFilter::chosen;
  EXPECT_EQ(rowsOf(*titled(SettingsLayout::items(SettingsSection::music, c), "Which apps count")),
            (std::vector<E>{E::musicSources, E::musicSourceApps}));

  // Being on a team adds exactly one item to the agents section, from six to seven, as the third
  // one. It has no title of its own, so it is looked up by its place and not through the title
  // helper.
  EXPECT_EQ(SettingsLayout::items(SettingsSection::agents, c).size(), 6u);
  c.onTeam = true;
  auto agents = SettingsLayout::items(SettingsSection::agents, c);
  ASSERT_EQ(agents.size(), 7u);
  EXPECT_EQ(agents[2].rows, std::vector<E>{E::agentsTeamRules});
  EXPECT_FALSE(agents[2].title);

  EXPECT_EQ(rowsOf(*titled(SettingsLayout::items(SettingsSection::activities, c), "Meetings")),
            std::vector<E>{E::activitiesMeetingChime});
  c.parloInstalled = true;
  EXPECT_EQ(rowsOf(*titled(SettingsLayout::items(SettingsSection::activities, c), "Meetings")),
            (std::vector<E>{E::activitiesMeetingChime, E::activitiesAutoRecord}));

  // Reads each item through its entry and not its rows, because the feedback section is compared
  // as a sequence of single entries. The order of the result is the order on the page.
  auto feedback = [&] {
    std::vector<E> out;
    for (const auto& i : SettingsLayout::items(SettingsSection::feedback, c)) out.push_back(i.entry());
    return out;
  };
  EXPECT_EQ(feedback(), (std::vector<E>{E::feedbackHeader, E::feedbackDoor}));
  c.feedback = {FeedbackGate::Kind::open, "ann@x.com"};
  EXPECT_EQ(feedback(), (std::vector<E>{E::feedbackHeader, E::feedbackKind, E::feedbackScreenshot, E::feedbackDiagnostics,
                                        E::feedbackReports}));
  // The gate is still open here, so this shows that a result outranks the form: the kind,
  // screenshot and diagnostics entries give way to it, while the header and the list of reports
  // stay.
  c.feedbackResult = true;
  EXPECT_EQ(feedback(), (std::vector<E>{E::feedbackHeader, E::feedbackResult, E::feedbackReports}));
}

TEST(SettingsSectionLayout, EveryEntryShowsOnceAndNoTwoItemsShareAnIdentity) {
  SettingsPaneContext c;
  // Turns on the conditions that bring extra rows, since an entry hidden by the context would be
  // counted zero times below. A new row that depends on another condition needs that condition set
  // here too.
  c.opensOnHover = c.onTeam = c.parloInstalled = true;
  c.musicSources = MusicSourceFilter::chosen;
  std::map<E, int> seen;
  for (auto s : allSettingsSections()) {
    // Made afresh for each section, so an identity has to be unique within its own page only.
    // Insert reports whether the value was new, which makes the second item with the same identity
    // the one that fails.
    std::set<std::string> identities;
    for (const auto& item : SettingsLayout::items(s, c)) {
      EXPECT_TRUE(identities.insert(SettingsLayout::identity(item)).second) << SettingsLayout::identity(item);
      for (auto e : item.rows) {
        ++seen[e];
        EXPECT_EQ(SettingsEntry::entry(e).section, s) << toString(e);
      }
    }
  }
  // The feedback section shows one state at a time; the rest is every entry once.
  for (auto e : allSettingsEntryIDs()) {
    // Looking up an entry that no layout produced adds it to the map with a count of zero, so a
    // forgotten entry fails here just as a doubled one does: zero or two against the one expected.
    if (SettingsEntry::entry(e).section != SettingsSection::feedback) {
      EXPECT_EQ(seen[e], 1) << toString(e);
    }
  }
  // Pins down what an identity looks like, here the entry's own name, by the first and last items
  // of the general page. The uniqueness check above would pass with any distinct strings.
  auto general = SettingsLayout::items(SettingsSection::general, c);
  EXPECT_EQ(SettingsLayout::identity(general.front()), "generalLogin");
  EXPECT_EQ(SettingsLayout::identity(general.back()), "generalTour");
}

// The sentence rounds to whole hours with one hour as the least, and speaks of days only when the
// hours make whole days. So 0 and 3599 seconds both say every hour, and 5400 seconds, an hour and
// a half, rounds up to 2 hours. 172800 is 48 hours and says 2 days, but 90000 is 25 hours and
// stays in hours.
TEST(AutoUpdatesSentence, RoundsToHoursDaysAndOneHour) {
  struct Case {
    double seconds;
    const char* sentence;
  };
  for (auto c : {Case{0, "Halvo checks for updates every hour"}, Case{3599, "Halvo checks for updates every hour"},
                 Case{5400, "Halvo checks for updates every 2 hours"}, Case{21600, "Halvo checks for updates every 6 hours"},
                 Case{86400, "Halvo checks for updates once a day"}, Case{172800, "Halvo checks for updates every 2 days"},
                 Case{90000, "Halvo checks for updates every 25 hours"}})
    EXPECT_EQ(AutoUpdates::checkSentence(c.seconds), c.sentence) << c.seconds;
}

// The ground for the tests that draw a page: a clock moved by hand, a run loop on it, settings
// held in memory and a store over them. The order of the members matters, since the store is built
// from the defaults and the loop and writes to the list of lines, and the services hold the store.
// GoogleTest builds a new one for each test, so no setting leaks from one to the next.
struct Pane : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::vector<std::string> lines;
  // The store's reports go into the list above instead of a log, so a test can count them. That is
  // how the tests for bad values tell one report from a report at every read.
  std::shared_ptr<SettingsStore> store =
      SettingsStore::make(*defaults, loop, [this](const std::string& l) { lines.push_back(l); });
  // A function called on the spot, so that the services are complete before a test body starts.
  // Tests then add the parts their section needs before they draw the page.
  SettingsServices services = [this] {
    SettingsServices s;
    s.store = store;
    s.version = "1.4.0";
    return s;
  }();
  // Reads the raw value, past the store and its defaults. Nothing stored comes back as an empty
  // optional, which lets a test tell "the default is false" from "false was written".
  std::optional<PlistValue> stored(std::string_view key) const { return defaults->object(key); }
  // Draws one section as a fresh page and lets it settle. The page gets a pointer to the fixture's
  // services, not a copy, so whatever a test hangs on them must outlive the harness: that is why
  // the tests declare their stores and counters before calling this. Each call starts without the
  // previous page's own state, such as an open editor.
  std::unique_ptr<Harness> show(SettingsSection section, Size size = {640, 900}) {
    auto h = std::make_unique<Harness>(onWindow(View(SettingsPane{section, &services})), size);
    h->settle();
    return h;
  }
};

// Walks the whole table of switch rows, so a new row is covered as soon as it is added there. Each
// is taken through the same life: read with nothing stored, written, then read with a value of the
// wrong type.
TEST_F(Pane, EverySwitchRowReadsItsDefaultWritesItsKeyAndSurvivesABadValue) {
  for (const auto& row : SettingsBindings::switchRows()) {
    // These rows need a modes store, and none is given here, so no binding would come back. The
    // test after this one covers that way in.
    if (row.storage == SettingsBindings::Storage::modes) continue;
    auto b = SettingsBindings::switchBinding(*store, nullptr, row.entry);
    ASSERT_TRUE(b) << toString(row.entry);
    EXPECT_EQ(b->read(), row.fallback) << row.key;
    EXPECT_FALSE(stored(row.key)) << row.key << ": reading wrote";
    // Writes the opposite of the default, because writing the default itself could not show that
    // the later read comes from the store and not from the fallback.
    b->write(!row.fallback);
    EXPECT_EQ(stored(row.key), PlistValue(!row.fallback)) << row.key;
    EXPECT_EQ(b->read(), !row.fallback) << row.key;
    // A text where a Boolean belongs reads as the default and stays until the next pick.
    defaults->set(row.key, PlistValue(std::string("yes")));
    // Starts the count from here. The two reads that follow must leave one line between them, not
    // one each, for a row that reports at all.
    lines.clear();
    EXPECT_EQ(b->read(), row.fallback) << row.key;
    EXPECT_EQ(b->read(), row.fallback) << row.key;
    EXPECT_EQ(stored(row.key), PlistValue(std::string("yes"))) << row.key;
    // Which rows report a value of the wrong type: those whose switch reads its key directly, with
    // the menu bar icon as the exception. The others fall back to the default without a line,
    // hence the expected count of zero.
    const bool reported = row.storage == SettingsBindings::Storage::directKey && row.key != Settings::showMenuBarIcon.key;
    EXPECT_EQ(lines.size(), reported ? 1u : 0u) << row.key;
  }
  // No switch: none, and the pane says so.
  EXPECT_FALSE(SettingsBindings::switchBinding(*store, nullptr, E::notchLook));
  EXPECT_FALSE(SettingsBindings::switchBinding(*store, nullptr, E::spacesAuto));  // no modes store
}

// The row left out of the table walk above. Reading and writing through the binding must reach the
// modes store itself, so the result is checked on that store's own value and not on a key.
TEST_F(Pane, TheAutomaticSpacesSwitchGoesThroughTheModesStore) {
  auto modes = std::make_unique<ModeStore>(*defaults);
  auto b = SettingsBindings::switchBinding(*store, modes.get(), E::spacesAuto);
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->read());
  b->write(true);
  EXPECT_TRUE(modes->autoOn.peek());
}

// The spaces section hosts the list of spaces over the window's stores; what is open under
// it lives with the block, so the next visit (a fresh page) starts with nothing open.
TEST_F(Pane, TheSpacesSectionListsTheSpacesAndStartsWithNothingOpen) {
  // Both stores share the fixture's defaults, and the spaces store is built on the modes store, so
  // the modes store comes first. The services take only pointers to them, which keeps ownership
  // with the test.
  ModeStore modes(*defaults, [](const std::string&) {});
  SpacesStore spaces(*defaults, modes, [](const std::string&) {});
  services.modes = &modes;
  services.spaces = &spaces;
  services.installedApp = [](const std::string& id) -> std::optional<ModeAppEntry> {
    if (id == "org.gnome.Terminal") return ModeAppEntry{id, "Terminal"};
    return std::nullopt;
  };
  services.runningApps = [] { return std::vector<ModeAppEntry>{{"org.gnome.TextEditor", "Text Editor", "org.gnome.TextEditor"}}; };
  // Gives the Code space one app by its identifier. Its row can then say when that app is in
  // front, and the name it shows has to come from the installed app lookup above, as only the
  // identifier is passed here.
  modes.updateMode("code", std::nullopt, std::vector<std::string>{"org.gnome.Terminal"});
  const std::string closes = "Closes the editor";
  {
    // The first page lives in a block of its own, so it is gone before the second is drawn. What
    // the second one shows can then come only from the stores and not from a page still alive.
    auto h = show(SettingsSection::spaces, {640, 520});
    for (const char* title : {"Home", "Work", "Code"}) EXPECT_TRUE(h->exists(byText(title))) << title;
    EXPECT_TRUE(h->exists(byId(ViewId("row-new"))));
    EXPECT_TRUE(h->exists(byText("Terminal")));  // "When Terminal is in front", a word a text
    writeArtifact(*h, "section-spaces-pages");
    // The open editor is read from the row's hint, which changes to "Closes the editor" while it
    // is open. The same hint on the second page would mean that the open state had outlived the
    // first.
    h->tap(byText("Work"));
    EXPECT_EQ(h->get(byId(ViewId("row-work"))).hint(), closes) << "the tap opened nothing";
  }
  // A running app's chip keeps its own icon.
  EXPECT_EQ(SettingsPane::spacesPagesServices(services).runningApps(),
            (std::vector<ModeApps::Entry>{{"Text Editor", "org.gnome.TextEditor", "org.gnome.TextEditor"}}));
  auto again = show(SettingsSection::spaces, {640, 520});
  EXPECT_NE(again->get(byId(ViewId("row-work"))).hint(), closes) << "the last visit's editor came back open";
  // Without a new-space editor a click on "New space" opens its place and makes nothing.
  again->tap(byId(ViewId("row-new")));
  EXPECT_EQ(again->get(byId(ViewId("row-new"))).hint(), "Closes the new space");
  // Still Home, Work and Code: opening the place for a new space must not add one before the user
  // has filled it in.
  EXPECT_EQ(modes.modes.peek().size(), 3u);
}

// Each write goes through the setter the row uses, and the key is then read raw, so the cleaning
// has to happen before the value is stored and not only when it is read.
TEST_F(Pane, NumbersAreSteppedOrClampedOnTheWayIn) {
  struct Case {
    void (*write)(SettingsStore&, double);
    std::string_view key;
    double given, kept;
  };
  // The peek delay is held between 0.02 and 0.5 and rounded to hundredths, so 0.337 becomes 0.34.
  // The snapping hold moves in steps of 0.05: 0.37 goes to 0.35, the nearest step. For 0.12 the
  // nearest step would be 0.10, yet 0.15 is kept, because that is the least the hold allows.
  for (auto c : {Case{SettingsBindings::setPeekDelay, Settings::peekDelay.key, 0.004, 0.02},
                 Case{SettingsBindings::setPeekDelay, Settings::peekDelay.key, 0.7, 0.5},
                 Case{SettingsBindings::setPeekDelay, Settings::peekDelay.key, 0.123, 0.12},
                 Case{SettingsBindings::setPeekDelay, Settings::peekDelay.key, 0.337, 0.34},
                 Case{SettingsBindings::setSnappingHold, Settings::snappingHold.key, 0.4, 0.4},
                 Case{SettingsBindings::setSnappingHold, Settings::snappingHold.key, 0.12, 0.15},
                 Case{SettingsBindings::setSnappingHold, Settings::snappingHold.key, 0.37, 0.35}}) {
    c.write(*store, c.given);
    auto v = stored(c.key);
    ASSERT_TRUE(v && v->asNumber()) << c.key;
    // Compared with a small tolerance, since a value rounded to a step, such as 0.35, need not be
    // the same double as the literal.
    EXPECT_NEAR(*v->asNumber(), c.kept, 1e-9) << c.key << " " << c.given;
  }
  // Written past the setter, as an edited settings file would be. The getter cleans on its own:
  // 2.0 is cut to the longest hold, 1.0, and 0.42 goes to the step 0.4.
  defaults->set(Settings::snappingHold.key, PlistValue(2.0));
  EXPECT_DOUBLE_EQ(store->snappingHold(), 1.0);
  defaults->set(Settings::snappingHold.key, PlistValue(0.42));
  EXPECT_DOUBLE_EQ(store->snappingHold(), 0.4);
  // A delay under the least one for opening on hover: 0.05 goes in and 0.09 comes out of the
  // getter.
  store->setOpenHoverDelay(0.05);
  EXPECT_DOUBLE_EQ(store->openHoverDelaySeconds(), 0.09);
}

TEST_F(Pane, GeneralAndNotchRowsWriteWhatTheUserPicks) {
  auto h = show(SettingsSection::general);
  const std::string menuBar = SettingsEntry::entry(E::generalMenuBar).title;
  ASSERT_TRUE(h->exists(byLabel(menuBar)));
  writeArtifact(*h, "general");
  // The icon is shown by default, so the first tap has to store false. An absent key would read as
  // shown again.
  tapSwitch(*h, menuBar);
  EXPECT_EQ(stored(Settings::showMenuBarIcon.key), PlistValue(false));

  h = show(SettingsSection::notch);
  // Opening by a click is the default, so the delay row for hovering must be absent before the
  // tap. Without this check, finding it afterwards would prove nothing.
  EXPECT_FALSE(h->exists(byLabel(SettingsEntry::entry(E::notchOpenAfter).title)));
  h->tap(byLabel("Hovering"));
  h->settle();
  EXPECT_EQ(stored(Settings::openOnHoverKey), PlistValue(true));
  // Hovering brings its two rows at the next draw.
  EXPECT_TRUE(h->exists(byLabel(SettingsEntry::entry(E::notchOpenAfter).title)));
  h->advance(1);  // the selection's spring has come to rest under "Hovering"
  writeArtifact(*h, "notch-hover");
  h->tap(byLabel("A click"));
  h->settle();
  EXPECT_EQ(stored(Settings::openOnHoverKey), PlistValue(false));  // false, not an absent key
  // The stored value is checked without a settle in between, so the pick has to reach the store
  // during the tap itself and not at a later redraw.
  h->tap(byLabel("Reduced"));
  EXPECT_EQ(stored(Settings::motionKey), PlistValue(std::string("reduced")));
}

TEST_F(Pane, KeysAloneTurnTheMenuBarIconOffAndSetOpenWithToAClick) {
  auto h = show(SettingsSection::general);
  // Set on the harness's host, so the second page further down has to turn it on again. The number
  // of Tab presses below depends on the order of the rows: a new control in front of these shifts
  // every stop.
  h->host().setKeyViewLoop(true);
  h->key(Key::tab);  // the first stop: opening at login
  h->key(Key::tab);  // then the menu-bar switch
  h->settle();
  writeArtifact(*h, "focus-ring");
  h->key(Key::space);
  h->settle();
  EXPECT_EQ(stored(Settings::showMenuBarIcon.key), PlistValue(false));

  // "Open the notch with": each segment is a stop that Space presses; the arrows choose nothing.
  h = show(SettingsSection::notch);
  h->host().setKeyViewLoop(true);
  h->key(Key::tab);  // "A click"
  h->key(Key::tab);  // "Hovering"
  h->key(Key::right);
  h->settle();
  // Neither reaching a segment with Tab nor pressing an arrow may store anything. The key is still
  // absent here, which a stored false would not be.
  EXPECT_EQ(stored(Settings::openOnHoverKey), std::nullopt);
  h->key(Key::space);
  h->settle();
  EXPECT_EQ(stored(Settings::openOnHoverKey), PlistValue(true));
  h->key(Key::tab, Modifier::shift);  // back to "A click"
  h->key(Key::space);
  h->settle();
  EXPECT_EQ(stored(Settings::openOnHoverKey), PlistValue(false));
  // Shift+Tab from the first stop wraps to the last; Tab comes back to the first.
  h->key(Key::tab, Modifier::shift);
  h->key(Key::tab);
  h->key(Key::tab);  // "Hovering"
  h->key(Key::space);
  h->settle();
  EXPECT_EQ(stored(Settings::openOnHoverKey), PlistValue(true));
}

// A page's pill buttons are stops of the window's Tab: the one reached wears the kit's
// ring, and a click on it shows none.
TEST_F(Pane, TabReachesThePagesPillButtonWhichWearsTheRing) {
  auto h = show(SettingsSection::general);
  h->host().setKeyViewLoop(true);
  h->settle();
  // The node is kept and asked for its frame at each sample, so the points follow the pill if the
  // layout moves it.
  const auto pill = h->get(byLabel("Check now"));
  // Looks for the ring by colour: one point 3 above the pill and one 3 below, both on its middle
  // line. The dark window gives a red of about 0.12 there, so more than 0.5 means something bright
  // is drawn. Both sides must agree, so a bright neighbour on one side is not taken for a ring.
  auto ringed = [&] {
    const ui::Rect r = pill.frame();
    return h->pixel(r.midX(), r.minY() - 3).r > 0.5 && h->pixel(r.midX(), r.maxY() + 3).r > 0.5;
  };
  h->tap(byLabel("Check now"));
  h->advance(1);
  EXPECT_FALSE(ringed()) << "a click shows no ring";
  bool reached = false;
  // Goes on until the ring shows instead of counting stops, so rows added above the pill don't
  // break the test. The limit of 40 presses ends the loop if the pill can't be reached. The half
  // second after each press gives the ring time to be drawn.
  for (int i = 0; i < 40 && !reached; ++i) {
    h->key(Key::tab);
    h->advance(0.5);
    reached = ringed();
  }
  writeArtifact(*h, "focus-ring-pill");
  EXPECT_TRUE(reached) << "Tab never reached the pill";
}

TEST_F(Pane, ScreensWithoutANotchShowTheStoredStyleAndStoreNothingUntilPicked) {
  // Set up at install on a MacBook whose notch is hidden: the notch draws the full shape,
  // while the row shows the setting as stored, Hint, and its detail tells the difference.
  defaults->set(Settings::hiddenNotchDrawnKey, PlistValue(true));
  auto h = show(SettingsSection::notch, {640, 1100});
  // The row's own segments: the motion row has a "Full" of its own.
  const auto segment = [&](const std::string& label) {
    const double row = h->get(byLabel("Hint")).frame().midY();
    NodeRef best;
    for (const auto& n : h->findAll(byLabel(label)))
      if (!best || std::abs(n.frame().midY() - row) < std::abs(best.frame().midY() - row)) best = n;
    return best;
  };
  const std::string idle =
      "While Halvo is idle, a click on its spot reaches the app's menus under it, and a hover peeks after a short pause.";
  // Built from the store alone, with no page needed, so the test can compare the sentence directly
  // as well as look for it on the page.
  const std::string detail = SettingsPane::otherScreensDetail(*store);
  EXPECT_EQ(detail, idle + " A MacBook set to hide its notch shows the notch's own shape until you pick a style.");
  EXPECT_TRUE(h->exists(byLabel(detail)));
  EXPECT_EQ(segment("Hint").traits() & AccessibilityTrait::selected, AccessibilityTrait::selected);
  EXPECT_FALSE(segment("Full").traits() & AccessibilityTrait::selected);
  // Drawing the row with a style selected must not store that style. The key stays absent until a
  // pick, and that absence is what keeps the MacBook sentence in the detail.
  EXPECT_FALSE(stored(Settings::externalNotchStyleKey));
  writeArtifact(*h, "notch");
  const auto full = segment("Full").frame();
  h->tapAt({full.midX(), full.midY()});
  h->settle();
  EXPECT_EQ(stored(Settings::externalNotchStyleKey), PlistValue(std::string("full")));
  EXPECT_EQ(SettingsPane::otherScreensDetail(*store), "Always in view, so a click on it opens Halvo, and a hover peeks after a short pause.")
      << "a chosen style drops the MacBook sentence";
  const auto hidden = segment("Hidden").frame();
  h->tapAt({hidden.midX(), hidden.midY()});
  h->settle();
  EXPECT_EQ(stored(Settings::externalNotchStyleKey), PlistValue(std::string("hidden")));
  // "Hidden" shares the idle sentence with "Hint", now without the MacBook addition, since a style
  // has been picked.
  EXPECT_TRUE(h->exists(byLabel(idle)));
}

// The screens row reads the screens again at every change of them, one that keeps the
// same screens moved or at a new resolution included, with no setting changed.
TEST_F(Pane, TheScreensRowFollowsAScreenThatMoves) {
  // The main screen, 1512 wide and 982 high with its corner at zero. The captions below are worked
  // out against this frame.
  const DisplayInfo laptop{"B1", "Built-in Retina Display", {0, 0, 1512, 982}, true};
  std::vector<DisplayInfo> connected{laptop, {"M1", "Monitor", {1512, 0, 2560, 1440}, false}};
  platform::Signal<> screensChanged;
  // Captures the list by reference, so the page sees a moved screen only when it asks again. The
  // signal below is what makes it ask.
  services.displays = [&connected] { return connected; };
  services.watchDisplays = [&screensChanged](std::function<void()> f) { return screensChanged.connect(std::move(f)); };
  defaults->set(Settings::displayChoiceKey, PlistValue(std::string("display:M1|Monitor")));
  auto h = show(SettingsSection::notch, {640, 1100});
  EXPECT_TRUE(h->exists(byLabel("Right of the main display")));
  struct Case {
    Rect frame;
    const char* caption;
  };
  // Where the monitor meets the laptop decides the caption. At x 1512 it starts where the laptop
  // ends, so it is on the right; at -2560 with a width of 2560 it ends at zero, so it is on the
  // left. Heights grow upwards: y 982 starts at the laptop's top edge and is above, while -1080
  // with a height of 1080 ends at its bottom and is below.
  for (const auto& c : {Case{{-2560, 0, 2560, 1440}, "Left of the main display"},
                        Case{{0, 982, 1920, 1080}, "Above the main display"},  // and a new resolution
                        Case{{0, -1080, 1920, 1080}, "Below the main display"}}) {
    // The frame has to change before the signal, because the page reads the screens in answer to
    // it. The other way round it would read the old place again.
    connected[1].frame = c.frame;
    screensChanged.emit();
    h->settle();
    EXPECT_TRUE(h->exists(byLabel(c.caption))) << c.caption;
  }
}

TEST_F(Pane, MusicRowsWriteOneFieldAndTheSourcesDetailFollowsTheFilter) {
  // Sets a known style before the page is drawn, so that the segments for the bubble's sides are
  // there to be tapped.
  store->setMusicStyle(MusicSidesPrefs::Style::bubbles);
  auto h = show(SettingsSection::music, {640, 1000});
  // A copy of all the music settings before the tap. Comparing the left side with it shows that
  // writing the right side did not put the rest back to defaults.
  const auto before = store->musicSettings();
  h->tap(byLabel("Nothing"));
  h->settle();
  auto after = store->musicSettings();
  EXPECT_EQ(after.sides.right, MusicSidesPrefs::Right::none);
  EXPECT_EQ(after.sides.left, before.sides.left);
  EXPECT_TRUE(h->exists(byLabel("Anything playing shows on the notch, web browsers included.")));
  writeArtifact(*h, "music");
  // Changes the store behind the page's back, with no tap. The detail line has to follow because
  // the page watches the store.
  store->setMusicSources(MusicSourceFilter::chosen);
  h->settle();
  EXPECT_TRUE(h->exists(byLabel("When an app you switched off plays, the notch shows no music.")));
}

// The count goes up on the way to on, not at each tap: on gives 1, off leaves it at 1, on again
// gives 2.
TEST_F(Pane, TheNotesMirrorRunsOncePerTurningOn) {
  int mirrored = 0;
  services.actions.mirrorNotesNow = [&] { ++mirrored; };
  auto h = show(SettingsSection::notes);
  const std::string mirror = SettingsEntry::entry(E::notesMirror).title;
  tapSwitch(*h, mirror);
  EXPECT_EQ(stored(Settings::notesMirrorEnabled.key), PlistValue(true));
  EXPECT_EQ(mirrored, 1);
  tapSwitch(*h, mirror);
  EXPECT_EQ(mirrored, 1);
  tapSwitch(*h, mirror);
  EXPECT_EQ(mirrored, 2);
}

// Answering on the notch goes through the answer switch only when the one setting changes;
// a switch that cannot install the hooks leaves the row off.
TEST_F(Pane, TheAnsweringRowsTurnTheAnswerSwitch) {
  std::vector<bool> turned;
  bool installs = false;
  // Stands in for the real switch. It records each call, and refuses to turn on until the test
  // lets the hooks go in. Only a call that succeeds writes the key, so a refused one leaves the
  // settings as they were.
  services.actions.setAgentPrompts = [&](bool on) {
    turned.push_back(on);
    if (on && !installs) return AgentPromptSwitch::Outcome::failed;
    defaults->set(Settings::answerPromptsOnNotch.key, PlistValue(on));
    return on ? AgentPromptSwitch::Outcome::on : AgentPromptSwitch::Outcome::off;
  };
  auto h = show(SettingsSection::agents, {640, 1200});
  const std::string questions = SettingsEntry::entry(E::agentsQuestions).title;
  const std::string commands = SettingsEntry::entry(E::agentsCommands).title;
  std::vector<std::string> logged;
  // The returned handle is kept in a variable so the sink stays in place for the test. The lines
  // are copied into the list, since the views passed in need not outlast the call.
  auto sink = platform::Log::addSink([&](platform::LogLevel, std::string_view l) { logged.emplace_back(l); });
  const std::string problem = "Halvo couldn't write ~/.zeruzi/settings.json, so it can't take prompts here.";
  tapSwitch(*h, questions);
  EXPECT_EQ(turned, std::vector<bool>{true});
  EXPECT_FALSE(store->agentQuestionsInNotch()) << "the hooks did not go in";
  EXPECT_TRUE(h->exists(byText(problem))) << h->tree();
  writeArtifact(*h, "agents-prompts-failed");
  EXPECT_NE(std::find(logged.begin(), logged.end(),
                      "Halvo settings: turning on answering questions in the notch failed (Halvo's hooks could not be "
                      "written to ~/.zeruzi/settings.json)"),
            logged.end());
  // From here the hooks can be written. The retry has to remember which row failed: the tap names
  // no row, yet it must end with the questions row on.
  installs = true;
  h->tap(byText("Try again"));
  h->advance(0.3);
  EXPECT_EQ(turned, (std::vector<bool>{true, true})) << "Try again turns it on";
  EXPECT_TRUE(store->agentQuestionsInNotch());
  EXPECT_FALSE(h->exists(byText(problem))) << "a change that went through clears the line";
  tapSwitch(*h, commands);
  // Still two calls. The first row has already turned answering on, so the second stores its own
  // setting and leaves the switch alone.
  EXPECT_EQ(turned, (std::vector<bool>{true, true})) << "the second row finds answering on already";
  EXPECT_EQ(stored(Settings::agentQuestionsInNotchKey), PlistValue(true));
  EXPECT_EQ(stored(Settings::agentCommandsInNotchKey), PlistValue(true));
  tapSwitch(*h, questions);
  tapSwitch(*h, commands);
  // The same rule on the way down. With questions off and commands still on, answering must go on,
  // so the switch hears of it only at the second tap.
  EXPECT_EQ(turned, (std::vector<bool>{true, true, false})) << "off only once both are off";
  EXPECT_EQ(stored(Settings::answerPromptsOnNotch.key), PlistValue(false));
}

// The agents section: each watched agent's row says where its hook is (or that the agent
// is missing, its switch resting), the model row picks the assistant's model, and the
// token row keeps a changed token in the keychain and tells the store's watchers.
TEST(AgentSettingsRows, TheHookLineByAgentAndState) {
  // The line pairs its text with a flag that is false only in the cases where the agent is
  // missing, the state in which its switch rests. The copilot case shows the path passed in, not a
  // fixed one, because its folder can differ from one machine to another.
  struct Case {
    AgentKind agent;
    AgentHookStatus status;
    HookStatusLine line;
  };
  const std::string later = "Installs when you answer or allow commands here";
  for (const auto& c : {Case{AgentKind::zeruziCode, {}, {later, true}},
                        Case{AgentKind::zeruziCode, {true, false, false, false, false}, {"Installed in ~/.zeruzi/settings.json", true}},
                        Case{AgentKind::codex, {}, {"Codex isn't on this Mac", false}},
                        Case{AgentKind::codex, {false, true, false, false, false}, {later, true}},
                        Case{AgentKind::codex, {false, true, true, false, false}, {"Installed in ~/.codex/hooks.json", true}},
                        Case{AgentKind::copilot, {}, {"Copilot CLI isn't on this Mac", false}},
                        Case{AgentKind::copilot, {false, false, false, true, true}, {"Installed in ~/cp/hooks/halvo.json", true}}})
    EXPECT_EQ(hookStatusLine(c.agent, c.status, "~/cp/hooks/halvo.json"), c.line) << c.line.text;
}

// The pane's hooks model is read as the agents section comes on screen and after an
// answering change, not at every redraw; the watch rows show what it last read.
TEST_F(Pane, TheHooksAreReadWhenTheSectionShowsAndAfterAnAnsweringChange) {
  // Shared with the page by reference, so the test can change the state of the hooks without the
  // page knowing. The counter beside it tells a new read from a remembered answer.
  AgentHookStatus hooks{};
  int reads = 0;
  services.agentHooks = [&] {
    ++reads;
    return hooks;
  };
  services.actions.setAgentPrompts = [&](bool on) {
    hooks.zeruziHooked = on;  // the switch writes the hook
    defaults->set(Settings::answerPromptsOnNotch.key, PlistValue(on));
    return on ? AgentPromptSwitch::Outcome::on : AgentPromptSwitch::Outcome::off;
  };
  auto h = show(SettingsSection::agents, {640, 1200});
  EXPECT_EQ(reads, 1);
  const std::string later = "Installs when you answer or allow commands here";
  EXPECT_TRUE(h->exists(byLabel(later)));
  // A setting from another section, picked because it has nothing to do with hooks: the page is
  // drawn again, but the count has to stay at one.
  store->setMusicKeepPaused(KeepPaused::oneMinute);  // any change redraws the pane
  h->settle();
  EXPECT_EQ(reads, 1) << "a redraw read the hooks again";
  tapSwitch(*h, SettingsEntry::entry(E::agentsQuestions).title);
  // Exactly one more read, after the switch has written its hook. Reading before the switch had
  // run would leave the old line on the page.
  EXPECT_EQ(reads, 2);
  EXPECT_TRUE(h->exists(byLabel("Installed in ~/.zeruzi/settings.json"))) << h->tree();
  // Nothing announces this change. Only a section coming on screen reads the hooks again, so the
  // new page below must show the line for a hook that is missing.
  hooks.zeruziHooked = false;  // taken out by hand meanwhile
  auto again = show(SettingsSection::agents, {640, 1200});
  EXPECT_TRUE(again->exists(byLabel(later)));
}

TEST_F(Pane, TheAgentsRowsTellTheHooksPickTheModelAndKeepTheToken) {
  platform::MemoryKeychainStore keychainStore;
  // The keychain's reports go into the fixture's lines along with the store's. The check at the
  // end of the test looks through all of them for the token.
  Keychain keychain{keychainStore, "halvo-tests", [this](const std::string& l) { lines.push_back(l); }};
  IntegrationsStore integrations(keychain);
  int announced = 0;
  // The connection is held for the whole test, so that each announcement is counted.
  auto watch = integrations.changed.connect([&] { ++announced; });
  CopilotStore copilot;
  copilot.keepModelIn(defaults.get());
  services.integrations = &integrations;
  services.keychain = &keychain;
  services.copilot = &copilot;
  services.homeFolder = "/home/ann";
  // Only the first flag is set, so one agent has its hook and the others count as missing. This
  // gives the page an installed line and a resting switch side by side.
  services.agentHooks = [] { return AgentHookStatus{true, false, false, false, false}; };
  auto h = show(SettingsSection::agents, {640, 1400});
  EXPECT_TRUE(h->exists(byLabel("Installed in ~/.zeruzi/settings.json")));
  EXPECT_TRUE(h->exists(byLabel("Codex isn't on this Mac")));
  // The missing agent's switch rests.
  const std::string codex = SettingsEntry::entry(E::agentsCodex).title;
  // Taken before the tap and compared afterwards, so the check holds whether or not the key had a
  // value to begin with.
  const auto before = stored(Settings::watchCodex.key);
  tapSwitch(*h, codex);
  EXPECT_EQ(stored(Settings::watchCodex.key), before) << "a missing agent's switch does nothing";
  writeArtifact(*h, "agents-rows");

  // Taps the last match for a title, since a segment's label may also occur earlier on the page. A
  // missing label leaves only this helper, and the check after the call then fails as well.
  const auto segment = [&](const std::string& title) {
    const auto all = h->findAll(byLabel(title));
    ASSERT_FALSE(all.empty()) << title;
    const auto f = all.back().frame();
    h->tapAt({f.midX(), f.midY()});
    h->advance(0.5);
  };
  segment("Opus");
  EXPECT_EQ(stored("copilot.model"), PlistValue(std::string("opus")));
  segment("Default");
  EXPECT_EQ(stored("copilot.model"), PlistValue(std::string("")));

  h->tap(byId(ViewId("agents.githubToken")));
  h->type("github_pat_XYZ");
  h->key(Key::returnKey);
  h->settle();
  // One press of Return has to bring three things into step: the copy in memory that is used from
  // now on, the keychain item that survives a quit, and one announcement to the watchers.
  EXPECT_EQ(integrations.cachedGitHubToken, "github_pat_XYZ");
  EXPECT_EQ(keychain.readString("githubToken"), std::optional<std::string>("github_pat_XYZ"));
  EXPECT_EQ(announced, 1);
  EXPECT_TRUE(h->exists(byLabel("Saved in your Keychain")));
  h->key(Key::returnKey);
  h->settle();
  EXPECT_EQ(announced, 1) << "the same token again writes nothing";
  // One press for each of the token's fourteen characters. One fewer would leave a letter in the
  // field, and Return would save that as a new token instead of removing the item.
  for (int i = 0; i < 14; ++i) h->key(Key::backspace);
  h->key(Key::returnKey);
  h->settle();
  EXPECT_EQ(keychain.readString("githubToken"), std::nullopt) << "an emptied token removes the item";
  EXPECT_EQ(integrations.cachedGitHubToken, "");
  EXPECT_TRUE(h->exists(byLabel("Saved in your Keychain")));
  // Runs last, so that it covers the lines from the save, the repeat and the removal alike.
  for (const auto& l : lines) EXPECT_EQ(l.find("github_pat_XYZ"), std::string::npos) << l;
}

// A token the keychain refuses is still the one used until quit, and its watchers hear
// of it; the row only claims a save the keychain took.
TEST(GitHubTokenRowSave, ARefusedWriteKeepsTheTokenForTheRun) {
  platform::MemoryKeychainStore keychainStore;
  std::vector<std::string> lines;
  Keychain keychain{keychainStore, "halvo-tests", [&](const std::string& l) { lines.push_back(l); }};
  IntegrationsStore integrations(keychain);
  int announced = 0;
  auto watch = integrations.changed.connect([&] { ++announced; });
  // From here the keychain's calls fail. Saving still changes the token in memory and announces
  // it, and gives false for the part that did not work.
  keychainStore.failWith(platform::KeychainStatus::ioError);
  EXPECT_FALSE(GitHubTokenRow::save(integrations, keychain, "github_pat_NEW")) << "not saved";
  EXPECT_EQ(integrations.cachedGitHubToken, "github_pat_NEW");
  EXPECT_EQ(announced, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Halvo: Keychain write failed for githubToken: ")) << lines[0];
  EXPECT_EQ(lines[0].find("github_pat_NEW"), std::string::npos) << "the token never reaches a line";
  // False again, but for another reason: the token equals the one in memory, so nothing is tried.
  // The result means "written to the keychain by this call" and not "the token is in use".
  EXPECT_FALSE(GitHubTokenRow::save(integrations, keychain, "github_pat_NEW")) << "the same token writes nothing";
  EXPECT_EQ(announced, 1);
  // The keychain has to work again before the next check, or an empty answer could come from a
  // refused read. The new store then reads what was really kept, as a new launch would.
  keychainStore.failWith(platform::KeychainStatus::success);
  EXPECT_EQ(IntegrationsStore(keychain).cachedGitHubToken, "") << "the next launch reads the old one back";
}

// The warning under the bubble switch: only while it is on and a key fell back.
TEST_F(Pane, TheBubbleSwitchWarnsOnlyWhileOnAfterAKeyFellBack) {
  bool fellBack = false;
  services.mediaKeysFellBack = [&] { return fellBack; };
  // Sets both conditions first and then draws a new page, so each call judges one combination from
  // the start and not a change on an open page. It gives back whether the warning was there.
  const auto warned = [&](bool on, bool fell) {
    defaults->set(Settings::replaceSystemHUD.key, PlistValue(on));
    fellBack = fell;
    auto h = show(SettingsSection::activities, {640, 1400});
    if (on && fell) {
      // A grabbed key is never handed back, so the line must not promise the desktop's bubble.
      EXPECT_TRUE(h->exists(byText("A volume or brightness key did not show on the notch, so its change stayed without a bubble.")))
          << h->tree();
      writeArtifact(*h, "activities-replace-hud-fell-back");
    }
    return h->exists(byId(ViewId("activities.replaceHUD.fellBack")));
  };
  EXPECT_FALSE(warned(true, false));
  EXPECT_FALSE(warned(false, true)) << "the switch off: no warning, even after a fallback";
  EXPECT_TRUE(warned(true, true));

  // The pane already open when a key falls back: the warning comes with nothing else redrawn.
  platform::Published<bool> live{false};
  // The flag is now an observable value, read while the page draws, and that read is what ties the
  // page to it. The plain variable used before could change without the open page being drawn
  // again.
  services.mediaKeysFellBack = [&] { return live.get(); };
  defaults->set(Settings::replaceSystemHUD.key, PlistValue(true));
  auto h = show(SettingsSection::activities, {640, 1400});
  EXPECT_FALSE(h->exists(byId(ViewId("activities.replaceHUD.fellBack"))));
  live.set(true);
  h->settle();
  EXPECT_TRUE(h->exists(byId(ViewId("activities.replaceHUD.fellBack")))) << "the open pane follows the fallback";
}

// A switch that needs a permission: on without it, it asks (for a kind that can be asked)
// and a line explains, with the way to the pane or the guide's fix.
TEST(NeedsPermissionToggle, TheLineByStateAndWhatCanBeAsked) {
  using K = PermissionState::Status::Kind;
  // The second argument of the checks below is whether the switch is on. A missing permission
  // alone says nothing; the line needs both a switch that is on and a permission that does not yet
  // work.
  const PermissionState off{PermissionKind::accessibility, {K::off}, {}};
  EXPECT_EQ(NeedsPermissionToggle::problem(off, false), std::nullopt) << "a switch that is off says nothing";
  EXPECT_EQ(NeedsPermissionToggle::problem(off, true),
            std::string(title(PermissionKind::accessibility)) + " is off for Halvo, so this can't work yet.");
  EXPECT_EQ(NeedsPermissionToggle::problem({PermissionKind::accessibility, {K::granted}, {}}, true), std::nullopt);
  // A permission on its way: the guide is waiting for a relaunch. The expected text is fetched
  // from the guide itself, so a change in its wording does not break this test. The fallback
  // sentence counts only if the guide has nothing for that phase.
  const PermissionState relaunch{PermissionKind::accessibility, {K::guided, PermissionPhase::needsRelaunch}, {}};
  EXPECT_EQ(NeedsPermissionToggle::problem(relaunch, true),
            PermissionGuide::guidance(PermissionKind::accessibility, PermissionPhase::needsRelaunch)
                .value_or("Off: turn it on in System Settings"));
}

TEST_F(Pane, SnappingWithoutAccessibilityAsksAndOffersThePane) {
  using K = PermissionState::Status::Kind;
  std::vector<PermissionKind> asked;
  std::vector<std::string> panes;
  services.loop = &loop;
  // Answers "off" whatever is asked and however often, so asking for the permission does not bring
  // it. The line must therefore still be there after the tap.
  services.permission = [](PermissionKind kind) { return PermissionState{kind, {K::off}, {}}; };
  services.actions.requestPermission = [&](PermissionKind kind) { asked.push_back(kind); };
  services.actions.openPrivacyPane = [&](const std::string& anchor) {
    panes.push_back(anchor);
    return true;
  };
  // Stored outright, so the tap below turns the switch on whatever the default is. A tap that
  // turned it off would ask for nothing.
  defaults->set(Settings::windowSnapping.key, PlistValue(false));
  auto h = show(SettingsSection::windows);
  EXPECT_FALSE(h->exists(byId(ViewId("permission.problem")))) << "nothing to say while the switch is off";
  tapSwitch(*h, SettingsEntry::entry(E::windowsSnapping).title);
  EXPECT_EQ(asked, std::vector<PermissionKind>{PermissionKind::accessibility});
  ASSERT_TRUE(h->exists(byId(ViewId("permission.problem"))));
  writeArtifact(*h, "windows-snapping-needs-accessibility");
  h->tap(byLabel("Open Privacy Settings"));
  EXPECT_EQ(panes, std::vector<std::string>{std::string(settingsAnchor(PermissionKind::accessibility))});
}

// The activities' two permission switches: each starts or stops its feature, asks only for a
// permission that can be asked for (never Full Disk Access), and offers its own pane. With
// this desktop's truth (nothing withheld) no line shows at all.
TEST_F(Pane, TheActivitySwitchesThatNeedAPermissionStartTheirFeatureAndExplainAMissingOne) {
  using K = PermissionState::Status::Kind;
  struct Case {
    E entry;
    std::string_view key;
    PermissionKind permission;
    bool asks;
  };
  for (const Case& c : {Case{E::activitiesReplaceHUD, Settings::replaceSystemHUD.key, PermissionKind::accessibility, true},
                        Case{E::activitiesNotifications, Settings::mirrorNotifications.key, PermissionKind::fullDisk, false}}) {
    SCOPED_TRACE(c.key);
    // These lists belong to one pass of the loop, and the actions below capture them by reference.
    // The actions are therefore set again in each pass, or they would write to lists that are
    // already gone.
    std::vector<PermissionKind> asked;
    std::vector<std::string> panes;
    std::vector<std::pair<std::string, bool>> applied;
    services.loop = &loop;
    services.permission = [](PermissionKind kind) { return PermissionState{kind, {K::off}, {}}; };
    services.actions.requestPermission = [&](PermissionKind kind) { asked.push_back(kind); };
    services.actions.openPrivacyPane = [&](const std::string& anchor) {
    panes.push_back(anchor);
    return true;
  };
    services.actions.setReplaceSystemHUD = [&](bool on) { applied.emplace_back(Settings::replaceSystemHUD.key, on); };
    services.actions.setMirrorNotifications = [&](bool on) { applied.emplace_back(Settings::mirrorNotifications.key, on); };
    // Both switches start off, not only the one being tested. The other one, left on without its
    // permission, would show a line of its own and upset the checks that there is none.
    for (std::string_view key : {Settings::replaceSystemHUD.key, Settings::mirrorNotifications.key}) defaults->set(key, PlistValue(false));
    auto h = show(SettingsSection::activities, {640, 1400});
    EXPECT_FALSE(h->exists(byId(ViewId("permission.problem")))) << "nothing to say while the switch is off";
    const std::string title = SettingsEntry::entry(c.entry).title;
    tapSwitch(*h, title);
    EXPECT_EQ(stored(c.key), PlistValue(true));
    EXPECT_EQ(applied, (std::vector<std::pair<std::string, bool>>{{std::string(c.key), true}}));
    EXPECT_EQ(asked, c.asks ? std::vector<PermissionKind>{c.permission} : std::vector<PermissionKind>{});
    ASSERT_TRUE(h->exists(byText(std::string(halvo::title(c.permission)) + " is off for Halvo, so this can't work yet.")));
    writeArtifact(*h, std::string("activities-needs-") + std::string(settingsAnchor(c.permission)));
    h->tap(byLabel("Open Privacy Settings"));
    EXPECT_EQ(panes, std::vector<std::string>{std::string(settingsAnchor(c.permission))});
    tapSwitch(*h, title);
    // Turning the switch off has to stop the feature as well, even though its permission was
    // missing the whole time.
    EXPECT_EQ(applied.back(), std::make_pair(std::string(c.key), false));
    EXPECT_FALSE(h->exists(byId(ViewId("permission.problem")))) << "off again, the line goes";

    // This desktop's reader: X11 withholds neither, so the switch on says nothing.
    services.permission = [](PermissionKind kind) { return PermissionState::probe(kind, PermissionState::System{}); };
    defaults->set(c.key, PlistValue(true));
    // Forgets the request made in the first half, so the check at the end speaks only of the
    // switch with nothing withheld.
    asked.clear();
    auto real = show(SettingsSection::activities, {640, 1400});
    EXPECT_FALSE(real->exists(byId(ViewId("permission.problem"))));
    // The page starts with the switch on, so it takes two taps, off and then on, to reach the
    // moment at which a missing permission would be asked for.
    tapSwitch(*real, title);
    tapSwitch(*real, title);
    EXPECT_TRUE(asked.empty()) << "a given permission is never asked for";
    EXPECT_FALSE(real->exists(byId(ViewId("permission.problem"))));
  }
}

TEST(NotesFolderRow, TheDetailFollowsTheSwitchAndTheFolderAndTheHomeIsWrittenTilde) {
  // The first argument is whether Markdown files are on, the second whether a folder has been
  // chosen. The switch comes first: while it is off, the line says so whether there is a folder or
  // not.
  EXPECT_EQ(NotesFolderRow::detail(true, true), "Plain Markdown files, yours to keep");
  EXPECT_EQ(NotesFolderRow::detail(true, false), "Choose a folder, and every note is saved there as a Markdown file");
  EXPECT_EQ(NotesFolderRow::detail(false, true), "Nothing is saved here while Markdown files are off");
  EXPECT_EQ(NotesFolderRow::detail(false, false), "Turn on Markdown files above, then choose a folder");
  struct Case {
    const char* folder;
    const char* home;
    const char* shown;
  };
  // The home is shortened by whole parts of the path, so "/home/adam/Notes" stays as it is under
  // "/home/ada". Closing slashes on either side don't matter, and "a/.." is resolved first, which
  // makes "/home/ada/a/../Notes" read "~/Notes". An empty home shortens nothing, and a home of "/"
  // shortens only "/" itself.
  for (const Case& c : {Case{"/home/ada/Documents/Notes", "/home/ada", "~/Documents/Notes"},
                        Case{"/home/ada", "/home/ada/", "~"}, Case{"/home/ada/", "/home/ada", "~"},
                        Case{"/home/adam/Notes", "/home/ada", "/home/adam/Notes"},
                        Case{"/srv/notes", "/home/ada", "/srv/notes"}, Case{"/srv/notes", "", "/srv/notes"},
                        Case{"/home/ada/a/../Notes", "/home/ada", "~/Notes"}, Case{"/", "/", "~"},
                        Case{"/srv/notes", "/", "/srv/notes"}})
    EXPECT_EQ(NotesFolderRow::displayPath(c.folder, c.home), c.shown) << c.folder << " under " << c.home;
}

// "Choose…" opens the desktop's chooser (here one in memory that answers when told) at the
// folder stored; a new folder is stored and the notes written there; a cancel or the same
// folder again leaves the store and the mirror alone.
TEST_F(Pane, TheNotesFolderIsChosenInTheFolderChooserAndWrittenAtOnce) {
  std::vector<std::string> opened;
  std::function<void(std::optional<std::string>)> answer;
  // Keeps the callback instead of calling it, as a real chooser stays open until the user answers.
  // The test can then look at the store while the question is still pending.
  services.actions.chooseFolder = [&](const std::string& start, std::function<void(std::optional<std::string>)> chosen) {
    opened.push_back(start);
    answer = std::move(chosen);
  };
  int mirrored = 0;
  services.actions.mirrorNotesNow = [&] { ++mirrored; };
  services.homeFolder = "/home/ada";
  defaults->set(Settings::notesMirrorEnabled.key, PlistValue(true));
  auto h = show(SettingsSection::notes);
  EXPECT_TRUE(h->exists(byLabel("Not chosen")));
  EXPECT_TRUE(h->exists(byLabel("Choose a folder, and every note is saved there as a Markdown file")));
  // The steps build on each other: each opens at the folder the one before left stored, and the
  // count of mirror runs is the total so far, not the change. The first answer ends with a slash
  // that the stored path lacks, so "the same folder" without the slash is recognised as no change.
  const struct {
    const char* name;
    std::optional<std::string> chosen;
    std::string opensAt, stored, shown;
    int mirrored;
  } steps[] = {
      {"a folder", "/home/ada/Documents/Notes/", "", "/home/ada/Documents/Notes", "~/Documents/Notes", 1},
      {"cancelled", std::nullopt, "/home/ada/Documents/Notes", "/home/ada/Documents/Notes", "~/Documents/Notes", 1},
      {"the same folder", "/home/ada/Documents/Notes", "/home/ada/Documents/Notes", "/home/ada/Documents/Notes",
       "~/Documents/Notes", 1},
      {"another", "/srv/notes", "/home/ada/Documents/Notes", "/srv/notes", "/srv/notes", 2},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    opened.clear();
    const auto before = stored(Settings::notesMirrorFolder.key);
    const int mirroredBefore = mirrored;
    h->tap(byLabel("Choose\u2026"));
    h->settle();
    // An ASSERT, since the answer is called next: if the chooser had not opened in the first step
    // there would be no callback to call. It also shows that the chooser opened once, and where.
    ASSERT_EQ(opened, std::vector<std::string>{step.opensAt});
    EXPECT_EQ(stored(Settings::notesMirrorFolder.key), before) << "stored before the chooser answered";
    EXPECT_EQ(mirrored, mirroredBefore);
    answer(step.chosen);
    h->settle();
    EXPECT_EQ(stored(Settings::notesMirrorFolder.key), PlistValue(step.stored));
    EXPECT_EQ(mirrored, step.mirrored);
    EXPECT_TRUE(h->exists(byLabel(step.shown)));
    EXPECT_TRUE(h->exists(byLabel("Plain Markdown files, yours to keep")));
  }
  writeArtifact(*h, "notes-folder-chosen");
  // The folder stays stored; only the switch changes. The detail must follow the switch on the
  // open page, with no new visit.
  defaults->set(Settings::notesMirrorEnabled.key, PlistValue(false));
  h->settle();
  EXPECT_TRUE(h->exists(byLabel("Nothing is saved here while Markdown files are off")));
}

TEST_F(Pane, ABadStoredChoiceShowsTheDefaultAndIsReportedOnce) {
  // Text of the right type that is not one of the choices. It is a different fault from the wrong
  // type tried on the switch rows, and has to be caught by the list of allowed values.
  defaults->set(Settings::clipboardClearAfterKey, PlistValue(std::string("5")));
  auto h = show(SettingsSection::codes, {640, 1000});
  // One more round after the page has already settled, to give a report made at every read the
  // chance to show up twice.
  h->settle();
  int said = 0;
  for (const auto& l : lines) said += l.find("never, 30, 60 or 120") != std::string::npos;
  EXPECT_EQ(said, 1);
  // Showing the default does not repair the setting. The bad text is replaced only by the pick
  // below.
  EXPECT_EQ(stored(Settings::clipboardClearAfterKey), PlistValue(std::string("5")));
  h->tap(byLabel("Never"));
  h->settle();
  EXPECT_EQ(stored(Settings::clipboardClearAfterKey), PlistValue(std::string("never")));
}

// Shelf's widgets line and the clipboard's never-kept apps say what they hold, the history's
// own keys sit under them, and Coding agents counts a team's rules.
TEST_F(Pane, TheShelfClipboardAndTeamRulesRowsShowWhatTheyName) {
  platform::MemoryHotKeys keys;
  HotkeyManager hotkeys{loop, HotkeyManager::onDesktop([&keys] { return &keys; }), [](const std::string&) {}};
  services.shortcutCenter = std::make_shared<ShortcutCenter>(ShortcutCenter::Seams{
      store.get(), &hotkeys, nullptr, {}, [](const std::string&) {}, KeyNames::tables(), &loop});
  auto h = show(SettingsSection::shelf, {640, 1000});
  // Accepts a text or an accessibility label, so the test does not depend on which of the two a
  // row uses for its words.
  auto shows = [&h](const std::string& text) { return h->exists(byText(text)) || h->exists(byLabel(text)); };
  EXPECT_TRUE(shows("Add or remove them like any other"));
  EXPECT_TRUE(shows("Passwords, 1Password, Keychain Access"));
  ASSERT_TRUE(shows("Open clipboard history"));
  const auto labelled = h->findAll(byLabel("Open clipboard history"));
  ASSERT_FALSE(labelled.empty());
  const auto row = labelled.front().frame();
  const auto caps = h->findAll(byTypeName("KeyCaps"));
  // The caps are tied to the row by height: the middles may differ by less than 12. Finding caps
  // anywhere on the page would not do, as other rows can have them too.
  EXPECT_TRUE(std::any_of(caps.begin(), caps.end(), [&row](const NodeRef& c) { return std::abs(c.frame().midY() - row.midY()) < 12; }))
      << "no key caps beside Open clipboard history";
  writeArtifact(*h, "shelf-clipboard-rows");

  TeamConfigStore team;
  // One rule denies and one allows, and the row counts both: "2 set by your team". A count of the
  // denying rules alone would give 1.
  team.config.set(TeamConfig{.name = "Night Shift",
                             .rules = {TeamRule{.id = "a", .action = TeamRule::Action::deny, .pattern = "rm *"},
                                       TeamRule{.id = "b", .action = TeamRule::Action::allow, .pattern = "ls *"}}});
  services.team = &team;
  auto agents = show(SettingsSection::agents, {640, 1300});
  EXPECT_TRUE(agents->exists(byText("2 set by your team")) || agents->exists(byLabel("2 set by your team")));
  writeArtifact(*agents, "agents-team-rules");
}

// The screenshot row's caps name its key as the shortcuts do, by the running layout.
TEST_F(Pane, TheScreenshotKeyRowNamesItsKeyByTheLayout) {
  platform::MemoryHotKeys keys;
  HotkeyManager hotkeys{loop, HotkeyManager::onDesktop([&keys] { return &keys; }), [](const std::string&) {}};
  // Asked from the shortcut table and not written out, so the layout below names the right key
  // even if the default changes.
  const std::uint32_t screenshotKey = defaultKeyCode(Hotkey::screenshot);
  // A layout that knows a single key and names it with a small accented letter. The caps must show
  // it as a capital, so the check looks for "É", not for the letter given here.
  const KeyNames layout = KeyNames::withLayout(
      [screenshotKey](std::uint32_t code) -> std::optional<std::string> {
        if (code == screenshotKey) return "\u00e9";
        return std::nullopt;
      },
      [] { return true; });
  services.shortcutCenter = std::make_shared<ShortcutCenter>(ShortcutCenter::Seams{
      store.get(), &hotkeys, nullptr, {}, [](const std::string&) {}, layout, &loop});
  auto h = show(SettingsSection::shelf, {640, 1000});
  EXPECT_TRUE(h->exists(byText("\u00c9")) || h->exists(byLabel("\u00c9")));
  // The name the key would have without a layout. It must not be on the page, or the row would be
  // showing the built-in table and not the running layout.
  const auto us = KeyNames::fallbackName(screenshotKey);
  ASSERT_TRUE(us);
  EXPECT_FALSE(h->exists(byText(*us))) << "the US table's name of a key the layout names";
}

// Each section over the services it draws: a team with a never-allow rule, a signed-out
// account, a Cloud store, the Drop demo, a feedback form and a locked codes model, so that
// none of them is a title alone.
TEST_F(Pane, EverySectionIsDrawn) {
  TeamConfigStore team;
  team.config.set(TeamConfig{.orderId = "ord-7", .name = "Night Shift",
                             .rules = {TeamRule{.id = "no-rm", .action = TeamRule::Action::deny,
                                                .tool = TeamRule::Tool::shell, .pattern = "rm -rf *"}},
                             .logEnabled = true});
  services.team = &team;
  platform::ScriptedHttp http;
  platform::MemoryKeychainStore keychain;
  AccountSignIn signIn;
  // Brings up the sign-in over the scripted network and the keychain held in memory. It comes
  // before the services take its address and origins, and the account stays signed out.
  halvo::test::signInInMemory(signIn, loop, http, keychain);
  services.account = {&signIn, halvo::test::signedOutSecurity(), signIn.origins(), &loop};
  CloudStore cloud{loop, *defaults, [](const std::filesystem::path& p) -> platform::Result<std::filesystem::path, std::error_code> {
                     return p;
                   }};
  services.cloud = [&cloud] { return &cloud; };
  // General's permission rows, read over a machine with nothing of its own.
  services.permissions = [] { return PermissionState::probeAll({}); };
  // Keyboard's rows show their bindings, as the window's shortcut centre holds them.
  platform::MemoryHotKeys keys;
  HotkeyManager hotkeys{loop, HotkeyManager::onDesktop([&keys] { return &keys; }), [](const std::string&) {}};
  services.shortcutCenter = std::make_shared<ShortcutCenter>(ShortcutCenter::Seams{
      store.get(), &hotkeys, std::make_shared<ShortcutBook>(), {}, [](const std::string&) {}, KeyNames::tables(), &loop});
  // The Drop store over its demo service, held in memory.
  DropStoreChoice dropChoice;
  // Answers for one variable only, the one that selects the demo service, so the real environment
  // of the machine running the test has no say in it.
  dropChoice.environment = [](std::string_view key) {
    return key == kDropFakeVariable ? std::optional<std::string>("1") : std::nullopt;
  };
  dropChoice.makeInMemory = [this](FakeDropService::Start start) -> std::unique_ptr<DropService> {
    return std::make_unique<FakeDropService>(loop, start, std::nullopt, std::string(), "/home/ann/Downloads");
  };
  DropStore drop(std::move(dropChoice), [](const std::string&) {});
  services.drop = [&drop] { return &drop; };
  // The feedback form's model, its reports in a folder of the test's own.
  const auto reports = std::filesystem::path(::testing::TempDir()) / ("pane-feedback-" + std::to_string(::getpid()));
  // Works in a folder under the temporary directory with the process number in its name, so test
  // runs side by side don't share reports. The folder is removed at the end of the test.
  FeedbackStore feedbackStore(reports, clock, [](const std::string&) {});
  FeedbackEnvironment env;
  env.store = &feedbackStore;
  env.log = [](const std::string&) {};
  env.loop = &loop;
  env.http = &http;
  env.origins = signIn.origins();
  // No address and no session: this is what keeps the form behind its door and gives the sentence
  // about signing in that the table below looks for.
  env.accountEmail = [] { return std::optional<std::string>(); };
  env.session = [] { return std::optional<std::string>(); };
  env.diagnostics = [](auto done) { done(FeedbackDiagnosticsSnapshot{"Halvo\nScreens: 1", std::nullopt}); };
  auto feedback = std::make_shared<FeedbackModel>(std::move(env));
  feedback->start();
  services.feedback = feedback;
  // The codes model over a vault held in memory, still locked.
  platform::Signal<platform::SessionEvent> sessionEvents;
  CodesModel::Seams codesSeams;
  codesSeams.now = [this] { return clock.wallNow(); };
  codesSeams.start = [this](platform::Task<void> task) { platform::spawn(loop, std::move(task)); };
  codesSeams.log = [](const std::string&) {};
  // The model starts out locked and nothing here unlocks it, so its header can only count "0
  // codes".
  auto codes = CodesModel::make(
      std::make_shared<InMemoryCodesVault>(),
      CodesLock::make({[] { return true; }, {}, [this] { return clock.wallNow(); }, [](const std::string&) {}},
                      sessionEvents, loop),
      std::make_shared<MemoryCodesSecretPasteboard>(), std::move(codesSeams));
  services.codes = [codes] { return codes; };
  // What each of those sections shows beyond its title.
  const std::map<SettingsSection, std::string> beyond{
      {SettingsSection::team, "Night Shift"}, {SettingsSection::account, "Use email"},
      {SettingsSection::general, "Bluetooth"}, {SettingsSection::drop, "6 friends and 2 groups"},
      {SettingsSection::feedback, "Sign in to send feedback"}, {SettingsSection::codes, "0 codes"}};
  for (auto s : allSettingsSections()) {
    auto h = show(s, {640, 1300});
    // The first entry's title, alone or leading its text (About's "Halvo" leads "Halvo 1.4.0");
    // Keyboard's first entry is its list of shortcuts, each row its own title; the Drop and
    // codes headers show their store's words in place of theirs.
    const std::string first(SettingsEntry::entries(s).front().title);
    // The four sections named here are let off this check, because their first entry's title need
    // not appear on the page. All of them but keyboard have words of their own in the table above,
    // and keyboard is checked by its key caps.
    EXPECT_TRUE(h->exists(byLabel(first)) || h->exists(byTextContaining(first)) || s == SettingsSection::team ||
                s == SettingsSection::keyboard || s == SettingsSection::drop || s == SettingsSection::codes)
        << toString(s);
    if (auto more = beyond.find(s); more != beyond.end()) {
      EXPECT_TRUE(h->exists(byLabel(more->second)) || h->exists(byText(more->second))) << toString(s);
    }
    if (s == SettingsSection::team) {
      EXPECT_TRUE(h->exists(byType<TeamRulesBlock>())) << "the window's team block";
    }
    if (s == SettingsSection::keyboard) {
      EXPECT_FALSE(h->findAll(byTypeName("KeyCaps")).empty()) << "no binding beside the keyboard's shortcuts";
    }
    writeArtifact(*h, "section-" + std::string(toString(s)));
  }
  std::filesystem::remove_all(reports);
}

// The account may have signed in while the window was elsewhere: the feedback section
// brings its gate up to date as it comes on screen.
TEST_F(Pane, TheFeedbackSectionRefreshesItsGateAsItAppears) {
  const auto folder = std::filesystem::path(::testing::TempDir()) / ("pane-feedback-gate-" + std::to_string(::getpid()));
  FeedbackStore feedbackStore(folder, clock, [](const std::string&) {});
  platform::ScriptedHttp http;
  // Empty while the model starts and filled in later. The model asks through the reference
  // captured below, so it sees the new address only when it asks again.
  std::optional<std::string> email;
  FeedbackEnvironment env;
  env.store = &feedbackStore;
  env.log = [](const std::string&) {};
  env.loop = &loop;
  env.http = &http;
  env.accountEmail = [&email] { return email; };
  env.session = [] { return std::optional<std::string>(); };
  auto feedback = std::make_shared<FeedbackModel>(std::move(env));
  feedback->start();
  services.feedback = feedback;
  ASSERT_EQ(feedback->gate.peek().kind, FeedbackGate::Kind::signIn);
  // Changed without telling the model. The page coming on screen is the only thing left that can
  // move the gate from signing in to open.
  email = "ann@x.com";
  auto h = show(SettingsSection::feedback, {640, 900});
  EXPECT_EQ(feedback->gate.peek().kind, FeedbackGate::Kind::open);
  EXPECT_FALSE(h->exists(byText("Sign in to send feedback")));
  std::filesystem::remove_all(folder);
}

TEST_F(Pane, TheAccountSectionSignsInFromItsDoors) {
  platform::ScriptedHttp http;
  platform::MemoryKeychainStore keychain;
  AccountSignIn signIn;
  halvo::test::signInInMemory(signIn, loop, http, keychain);
  // The security part is built over the same keychain as the sign-in, so the session written by
  // signing in is the one it finds.
  services.account = {&signIn, halvo::test::inMemorySecurity(keychain), signIn.origins(), &loop};
  auto h = show(SettingsSection::account, {640, 420});
  ASSERT_TRUE(h->exists(byLabel("Use email")));
  writeArtifact(*h, "account-signed-out");
  h->tap(byLabel("Use email"));
  h->settle();
  h->tap(byLabel("Email"));
  h->type("ann@x.com");
  h->tap(byLabel("Password"));
  h->type("pw");
  // The answer has to be in place before Return sends the request, as the scripted network answers
  // from what it has been given.
  http.answer("POST", "/auth/login", 200, R"({"token":"tok","email":"ann@x.com"})");
  h->key(Key::returnKey);
  // Signing in takes several turns: the loop finishes the request, the page draws the result, and
  // the newly drawn section may start reading in its turn. Three rounds let each follow the other.
  for (int i = 0; i < 3; ++i) {
    loop.runUntilIdle();
    h->settle();
  }
  EXPECT_EQ(signIn.accountEmail(), "ann@x.com");
  ASSERT_TRUE(h->exists(byLabel("Sign out")));
  // The section now reads the account's security with the new session.
  EXPECT_FALSE(h->exists(byLabel("Sign in to your Halvo account on this Mac first.")));
  writeArtifact(*h, "account-signed-in");
}

TEST(SettingsControls, APopUpOpenAndATwoStepButtonArmed) {
  {
    Harness h{onWindow(View(PopUpMenuView{{"All apps", "Music apps only", "Choose apps"}, 1, 2, [](int) {}})), {320, 160}};
    h.settle();
    writeArtifact(h, "popup-open");
  }
  int ran = 0;
  Harness h{onWindow(View(TwoStepButton{"Remove codes", "Remove for good", [&] { ++ran; }})), {320, 90}};
  h.settle();
  h.tap(byLabel("Remove codes"));
  h.settle();
  ASSERT_TRUE(h.exists(byLabel("Remove for good")));
  // These 0.5 seconds count towards the time the button stays armed. With the 2.6 that follow, 3.1
  // seconds have passed since the tap, and the button has gone back to its first label.
  h.advance(0.5);  // the pill's width settles
  writeArtifact(h, "two-step-armed");
  h.advance(2.6);
  h.settle();
  EXPECT_TRUE(h.exists(byLabel("Remove codes")));  // disarmed unanswered after 3.1 s
  // Arms it afresh, with the time counted from this tap. After 2.9 seconds the second tap must
  // still work, so together with the 3.1 above the limit is held between the two.
  h.tap(byLabel("Remove codes"));
  h.advance(2.9);
  h.settle();
  h.tap(byLabel("Remove for good"));
  h.settle();
  // One run in all. Neither of the two arming taps ran the action, and the first arming ran out
  // without running it either.
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(h.exists(byLabel("Remove codes")));
}

}  // namespace
