/*
 * Checks where the panel lands when it opens: which tab, screen or page it shows, and which cards
 * it offers on the way. The sources compete in an order: a given tab, an urgent activity, a screen
 * aimed at while closed, then the page chosen from music and modes. Much of this happens only on
 * the step from closed to open, so tests close the panel between openings. The fixture supplies
 * the music state and three modes that the landing reads.
 */
#include <gtest/gtest.h>

#include "notch/tests/NotchViewModelTestSupport.hpp"

namespace halvo {
namespace {

using State = NotchViewModel::PanelState;

// The codes card's handler notes the reason for each offer and declines, so `offers` shows whether
// and why cards were offered without that card covering the panel.
struct LandingTest : ::testing::Test, halvo::test::PanelFixture {
  MusicPresence presence = MusicPresence::none;
  std::vector<std::string> offers;
  LandingTest() {
    vm->musicPresence = [this] { return presence; };
    vm->codesCard.onOpen = [this](bool, const std::string& reason) {
      offers.push_back(reason);
      return false;
    };
    // The order matters: the first mode, "home", is the fallback when no other choice is valid.
    modes->modes.set({{"home", "Home"}, {"work", "Work"}, {"play", "Play"}});
  }
};

TEST_F(LandingTest, SettingsOpensTheWindowWhileItsOpenerIsInstalled) {
  int opened = 0;
  // While this is set, the request goes to the window and the panel is not opened for it.
  vm->openSettingsWindow = [&](std::optional<std::string>) { ++opened; };
  vm->open(NotchTab::settings);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(vm->state(), State::closed);
  // A choice inside the open notch (the header's Settings and Update buttons) goes there too.
  vm->open(NotchTab::weather);
  vm->selectTab(NotchTab::settings);
  EXPECT_EQ(opened, 2);
  // The choice went to the window, so the notch keeps the tab it was on.
  EXPECT_EQ(vm->tab(), NotchTab::weather);
  vm->close();
  // Without it, the notch shows its own settings module, opened or chosen.
  vm->openSettingsWindow = nullptr;
  vm->open(NotchTab::settings);
  EXPECT_EQ(vm->state(), State::open);
  EXPECT_EQ(vm->surface(), PanelSurface::module);
  EXPECT_EQ(vm->tab(), NotchTab::settings);
  vm->selectTab(NotchTab::weather);
  vm->selectTab(NotchTab::settings);
  EXPECT_EQ(vm->tab(), NotchTab::settings);
}

TEST_F(LandingTest, UrgentActivityTabIsLandedOnAndRemembered) {
  vm->urgentTabProvider = [] { return std::optional(NotchTab::drop); };
  vm->open(std::nullopt);
  EXPECT_EQ(vm->tab(), NotchTab::drop);
  EXPECT_EQ(vm->urgentLanding, NotchTab::drop);
  EXPECT_EQ(vm->screen(), WidgetKind::drop);
  EXPECT_EQ(offers, std::vector<std::string>{"the activity it was opened for"});
  // Opening an open panel again asks no urgent tab and keeps the landing.
  vm->urgentTabProvider = [] { return std::optional(NotchTab::codes); };
  vm->open(std::nullopt);
  EXPECT_EQ(vm->urgentLanding, NotchTab::drop);
  EXPECT_EQ(offers.size(), 1u);
  // A given tab clears it and re-lands without offering cards.
  vm->open(NotchTab::weather);
  EXPECT_EQ(vm->urgentLanding, std::nullopt);
  EXPECT_EQ(vm->screen(), WidgetKind::weather);
  EXPECT_EQ(offers.size(), 1u);
}

TEST_F(LandingTest, HoverOpeningSkipsWhatsNewAndReviewButShowsAnUnheldWelcome) {
  vm->whatsNewOnOpen = [] { return true; };
  vm->reviewOnOpen = [] { return true; };
  // The second argument marks an opening by hover.
  vm->open(std::nullopt, true);
  EXPECT_FALSE(vm->whatsNewCard());
  EXPECT_FALSE(vm->reviewCard());
  vm->close();
  vm->welcomeOnOpen = [] { return true; };
  vm->open(std::nullopt, true);
  EXPECT_TRUE(vm->welcomeCard());
  // An opening by hover shows the welcome without holding the panel open for it; the opening
  // without hover below does hold it.
  EXPECT_FALSE(vm->welcomeHeld);
  EXPECT_EQ(offers.back(), "the welcome card");
  vm->close();
  vm->open(std::nullopt, false);
  EXPECT_TRUE(vm->welcomeHeld);
}

TEST_F(LandingTest, PageChoice) {
  struct Case {
    const char* what;
    MusicPresence music;
    bool autoOn;
    // `before` is the page left from last time, `manual` the mode chosen by hand and `lands` the
    // page expected.
    std::optional<std::string> before;
    std::string manual;
    std::string lands;
  };
  // Playing music wins over a valid page. Paused music does not pull the panel to "now" but lets
  // it stay there. With no music "now" is not valid, so the manual "play" is used; when neither
  // "gone" is a mode, the first mode "home" is.
  const std::vector<Case> cases{
      {"music playing", MusicPresence::playing, false, "work", "home", "now"},
      {"paused keeps now", MusicPresence::paused, false, "now", "home", "now"},
      {"no music replaces now", MusicPresence::none, false, "now", "play", "play"},
      {"valid page kept", MusicPresence::none, false, "work", "home", "work"},
      {"unknown manual: first mode", MusicPresence::none, false, "gone", "gone", "home"},
  };
  for (const auto& c : cases) {
    presence = c.music;
    vm->pageID.set(c.before);
    modes->manualID.set(c.manual);
    modes->autoOn.set(c.autoOn);
    vm->landOnPage();
    EXPECT_EQ(vm->pageID(), c.lands) << c.what;
    EXPECT_EQ(vm->autoChosePage(), std::nullopt) << c.what;
  }
  // Automatic mode: the current mode's id, recorded as the automatic choice.
  modes->autoOn.set(true);
  modes->autoPickID.set("play");
  vm->landOnPage();
  EXPECT_EQ(vm->pageID(), "play");
  EXPECT_EQ(vm->autoChosePage(), "play");
  // No modes at all: the built-in Home.
  modes->autoOn.set(false);
  // With an empty list there is no first mode to fall back to.
  modes->modes.set({});
  vm->pageID.set(std::nullopt);
  vm->landOnPage();
  EXPECT_EQ(vm->pageID(), "home");
}

TEST_F(LandingTest, NowPlayingWithoutMusicStaysOnThePagesAndLogs) {
  vm->pageID.set("work");
  // The Now page needs a music session, and `presence` is none here, so the page set before stays.
  vm->open(NotchTab::nowPlaying);
  EXPECT_EQ(vm->pageID(), "work");
  EXPECT_TRUE(log.mention("Halvo pages: a link to Now Playing with no music session lands on the pages"));
  // This tab has no screen of its own, so the panel shows its pages.
  vm->open(NotchTab::alerts);
  EXPECT_EQ(vm->screen(), std::nullopt);
}

TEST_F(LandingTest, OpenTabOutcomes) {
  // On a closed panel the call is refused and leaves no screen behind.
  EXPECT_EQ(vm->openTab(WidgetKind::weather), OpenWidgetOutcome::notOpen);
  EXPECT_EQ(vm->screen(), std::nullopt);
  vm->open(std::nullopt);
  EXPECT_EQ(vm->openTab(WidgetKind::music), OpenWidgetOutcome::stayed);
  EXPECT_TRUE(log.mention("so the pager stays on home"));
  // A paused session is enough for the Now page to exist.
  presence = MusicPresence::paused;
  EXPECT_EQ(vm->openTab(WidgetKind::music), OpenWidgetOutcome::nowPage);
  EXPECT_EQ(vm->pageID(), "now");
  std::vector<WidgetKind> shown;
  vm->onScreenShown = [&](WidgetKind k) { shown.push_back(k); };
  EXPECT_EQ(vm->openTab(WidgetKind::notes), OpenWidgetOutcome::screen);
  vm->openTab(WidgetKind::notes);  // same screen again: not shown twice
  EXPECT_EQ(shown, std::vector<WidgetKind>{WidgetKind::notes});
}

TEST_F(LandingTest, ARecordersTabLandsOnItsRecordersScreen) {
  const std::pair<NotchTab, WidgetKind> recorders[] = {{NotchTab::parloRec, WidgetKind::parlo},
                                                        {NotchTab::vidloRec, WidgetKind::vidlo}};
  for (const auto& [tab, kind] : recorders) {
    SCOPED_TRACE(toString(tab));
    // The recording face's click asks for the tab (an urgent one lands the same way).
    vm->urgentTabProvider = [tab] { return std::optional(tab); };
    vm->open(std::nullopt);
    EXPECT_EQ(vm->screen(), kind);
    EXPECT_EQ(vm->tab(), tab);
    vm->close();
    // Cleared so that the second opening reaches the screen through the given tab alone.
    vm->urgentTabProvider = nullptr;
    vm->open(tab);
    EXPECT_EQ(vm->screen(), kind);
    vm->close();
  }
}

TEST_F(LandingTest, TabChosenWhileClosedIsTheNextOpeningsScreen) {
  vm->setTab(NotchTab::todo);
  EXPECT_EQ(vm->aimedScreen, WidgetKind::reminders);
  vm->open(std::nullopt);
  EXPECT_EQ(vm->screen(), WidgetKind::reminders);
  EXPECT_EQ(vm->aimedScreen, std::nullopt);
  EXPECT_EQ(offers.back(), "the Reminders screen it was aimed at");
}

TEST_F(LandingTest, ClosingFromAnotherPageMakesItTheManualMode) {
  // Derived from `pageID`, so the surface reported at closing is the page the test has just moved
  // to.
  vm->openSurfaceProvider = [this] { return std::optional(ShellSurface::page(vm->pageID().value_or(""))); };
  vm->open(std::nullopt);
  vm->pageID.set("work");
  vm->close();
  EXPECT_EQ(modes->manualID(), "work");
  // The choice is also written to the defaults, with automatic mode off.
  EXPECT_EQ(defaults->stringForKey("mode.manual"), "work");
  EXPECT_EQ(defaults->boolForKey("mode.auto"), false);

  // Not from the Now page, nor while a screen shows.
  vm->open(std::nullopt);
  // "now" is not one of the modes, so it cannot become the manual one and "work" stays.
  vm->pageID.set("now");
  vm->close();
  EXPECT_EQ(modes->manualID(), "work");
  // A screen lies over the pages here, so the change to "play" beneath it is not taken as a
  // choice.
  vm->openSurfaceProvider = [] { return std::optional(ShellSurface::screen(WidgetKind::notes)); };
  vm->open(std::nullopt);
  vm->pageID.set("play");
  vm->close();
  EXPECT_EQ(modes->manualID(), "work");
}

TEST_F(LandingTest, NewPageOpensArrangingWithTheGallery) {
  // One call opens the closed panel, moves to the page and starts arranging, which the gallery
  // depends on.
  vm->openNewPage("play");
  EXPECT_EQ(vm->state(), State::open);
  EXPECT_EQ(vm->pageID(), "play");
  EXPECT_TRUE(vm->arranging());
  EXPECT_TRUE(vm->gallery());
  EXPECT_FALSE(vm->modeCard()) << "arranging the new page raises no mode card";
  vm->close();
  EXPECT_FALSE(vm->modeCard());
  // An id that is not among the modes is logged and starts no arranging.
  vm->openNewPage("missing");
  EXPECT_TRUE(log.mention("Halvo pages: a new page (missing) is not among the pages"));
  EXPECT_FALSE(vm->arranging());
  EXPECT_FALSE(vm->modeCard());
}

TEST_F(LandingTest, ACardRaisedOnAClosedPanelLeavesTheKeysToTheAppInFront) {
  int keyAsks = 0;
  vm->requestKey = [&] { ++keyAsks; };
  // The panel is closed, so its card must not take the keyboard from the app in use.
  vm->setModeCard(ModeCardIntent::editing(*modes->mode("play")));
  EXPECT_EQ(keyAsks, 0);
  vm->open(std::nullopt);
  vm->setModeCard(ModeCardIntent::create());
  // The count spans the opening and the card: together they ask for the keys once.
  EXPECT_EQ(keyAsks, 1) << "an open panel takes the keys for its card";
}

}  // namespace
}  // namespace halvo
