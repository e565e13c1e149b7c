// A brand-new install's first launch, as its user meets it: the built program on its own
// screen from an empty home opens the notch on the first-run card a second after the
// launch, the user picks and builds Home from the keyboard and the mouse, and a quit on
// the agents step resumes there.
#include <gtest/gtest.h>

#include "notch/FirstRunSession.hpp"
#include "notch/TourRecord.hpp"
#include "onboarding/InstallFacts.hpp"
#include "app/tests/WelcomeCardProbe.hpp"
// After the program's headers: Xlib's macros break them.
#include "app/tests/HalvoLaunch.hpp"
#include "settingkeys/SettingKeys.hpp"

#include <X11/keysym.h>
#undef Status  // Xlib's macro hides the records'

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class FirstRunLaunch : public test::LaunchSuite {
 protected:
  // This suite walks the card itself.
  std::unique_ptr<LaunchedHalvo> launch() {
    LaunchedHalvo::Options o{server->display, home.path};
    o.firstLaunch = LaunchedHalvo::Options::FirstLaunch::met;
    return std::make_unique<LaunchedHalvo>(std::move(o));
  }
  std::string ended(LaunchedHalvo& halvo) {
    halvo.endWith(SIGTERM);
    return halvo.standardError();
  }
  std::unique_ptr<platform::UserDefaults> stored(platform::RunLoop& loop) const {
    return platform::UserDefaults::standard(platform::Paths(home.path), loop);
  }
  // A record as the running program last stored it.
  std::optional<platform::PlistValue> storedValue(std::string_view key) const {
    platform::FileDefaultsStorage file(platform::UserDefaults::fileFor(platform::Paths(home.path)), nullptr);
    const auto dict = file.load();
    auto it = dict.find(std::string(key));
    if (it == dict.end()) return std::nullopt;
    return it->second;
  }
  std::optional<FirstRunRecord::Ending> runEnding() const {
    const auto v = storedValue("firstRun.v1");
    const auto* bytes = v ? v->asData() : nullptr;
    if (!bytes) return std::nullopt;
    const auto r = decodeFirstRunRecord(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    return r ? r->ending : std::nullopt;
  }
  bool tourAt(TourRecord::Status status) const {
    const auto r = TourRecord::load(storedValue(TourRecord::kKey), nullptr);
    return r && r->status == status;
  }
  bool coachShown() const {
    const Window w = windowNamed("Halvo tour");
    XWindowAttributes a{};
    return w && XGetWindowAttributes(desk->display(), w, &a) && a.map_state == IsViewable;
  }
  // The white "Build my Home" (or "Continue") at the card's foot.
  std::optional<std::pair<int, int>> mainButton(int half = 235) const { return cardButton(half); }
  // The agents step is 710 wide, moved to from the picks or on a panel opened for it.
  bool agentsButton() const { return mainButton(355).has_value(); }
  bool cardShown(std::chrono::milliseconds cap) const {
    return DesktopDriver::waitFor([&] { return mainButton().has_value(); }, cap);
  }
  // The picks card's layout: the chips' column pitch and their first row above the main
  // button's middle (points).
  static constexpr int kChipPitch = 87;
  // Spans over which something must not happen: the card closing once the pointer left it,
  // the welcome closing under a pointer that left, the answered welcome coming again, and
  // at a launch that answered the first run, the card (it would open a second after launch).
  static constexpr std::chrono::milliseconds kCardStays{1500}, kWelcomeHeld{1200}, kNoWelcomeAgain{1500},
      kNoCardSpan{2500};
  // The card's column (`half` either side of the middle) down to what a picture shows: its
  // print, and whether it stands still.
  std::size_t cardPrint(int half = 235) const {
    const int mid = desk->width() / 2;
    return printOf(mid - half, mid + half, 0, 519);
  }
  // `looping`: the card is the tour's offer, whose picture of a notch opening plays over and over.
  bool cardAtRest(int half = 235, bool looping = false) const {
    const int mid = desk->width() / 2;
    if (looping) return settled(mid - half, mid + half, 0, 519, {mid - half, mid + half, 38, 194});
    return settled(mid - half, mid + half, 0, 519);
  }
  // The card changed from `before` (a press or a key took) and came to rest.
  bool cardChangedFrom(std::size_t before, int half = 235, bool looping = false) const {
    return DesktopDriver::waitFor([&] { return cardPrint(half) != before; }, kChange) && cardAtRest(half, looping);
  }
  static constexpr int kChipRowAboveButton = 293;
};

// On a screen with a notch the pointer jumps onto the card (a warp, as remote-control
// tools move it: no motion on the way) and presses at once: the press is the card's, not
// the desktop's below it.
TEST_F(FirstRunLaunch, APressTheMomentThePointerJumpsOntoTheCardLandsOnTheCard) {
  IslandProbe island{*desk};
  LaunchedHalvo::Options o{server->display, home.path};
  o.firstLaunch = LaunchedHalvo::Options::FirstLaunch::met;
  o.environment["HALVO_SIMULATED_NOTCH"] = "200x32@screen";
  auto halvo = std::make_unique<LaunchedHalvo>(std::move(o));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << "no island was drawn";
  ASSERT_TRUE(cardShown(kChange)) << "no first-run card opened\n" << ended(*halvo);
  ASSERT_TRUE(cardAtRest()) << "the picks never came to rest";
  const auto button = *mainButton();
  const int mid = desk->width() / 2;
  const int chipX = mid - 235 + 22 + kChipPitch + kChipPitch / 2 - 4, chipY = button.second - kChipRowAboveButton;
  const auto face = cardPrint();
  desk->drain();
  desk->warpTo(chipX, chipY);
  XTestFakeButtonEvent(desk->display(), 1, True, CurrentTime);
  XTestFakeButtonEvent(desk->display(), 1, False, CurrentTime);
  XSync(desk->display(), False);
  const bool took = cardChangedFrom(face);
  desk->screenshot("jump-press-on-the-card", 520, "first-run");
  EXPECT_FALSE(desk->pressReached(below, 300ms)) << "the press went through the card to the desktop";
  EXPECT_TRUE(took) << "the press on the chip changed nothing\n" << ended(*halvo);
  EXPECT_TRUE(mainButton().has_value()) << "the press closed the card\n" << ended(*halvo);
}

TEST_F(FirstRunLaunch, AFreshInstallOpensTheCardPicksBuildsHomeAndTheOfferStartsTheTour) {
  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << "no island was drawn";
  const auto drawnAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(cardShown(kChange)) << "no first-run card opened\n" << ended(*halvo);
  EXPECT_GE(std::chrono::steady_clock::now() - drawnAt, 500ms) << "the card waits a second after the launch";
  ASSERT_TRUE(cardAtRest()) << "the picks never came to rest";
  desk->screenshot("launch-picks", 520, "first-run");
  // The pointer never came over it and leaves again: the card stays.
  desk->moveTo(640, 760);
  EXPECT_TRUE(DesktopDriver::holdsFor([&] { return mainButton().has_value(); }, kCardStays)) << "the card closed";

  // "Coding agents" is the grid's second chip; unpicked, Home is built in one step.
  const auto button = *mainButton();
  const int mid = desk->width() / 2;
  const int chipY = button.second - kChipRowAboveButton;
  ASSERT_TRUE(cardAtRest()) << "the picks never came to rest";
  auto face = cardPrint();
  desk->clickAt(mid - 235 + 22 + kChipPitch + kChipPitch / 2 - 4, chipY);
  ASSERT_TRUE(cardChangedFrom(face)) << "the chip's click unpicked nothing";
  desk->screenshot("launch-agents-unpicked", 520, "first-run");
  desk->moveTo(640, 760);
  face = cardPrint();
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return runEnding() == FirstRunRecord::Ending::tour; }, kChange))
      << "Return built nothing\n" << ended(*halvo);
  // The run hands over to the tour's offer on the same open notch; Return is its Show me around.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return tourAt(TourRecord::Status::offered); }, kChange)) << ended(*halvo);
  ASSERT_TRUE(cardChangedFrom(face, 235, true)) << "the offer never stood on the notch\n" << ended(*halvo);
  desk->screenshot("launch-tour-offer", 520, "first-run");
  ASSERT_TRUE(island.open()) << "the offer closed the notch\n" << ended(*halvo);
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return tourAt(TourRecord::Status::running); }, kChange))
      << "Show me around started no tour\n" << ended(*halvo);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return coachShown(); }, kChange)) << "no coach card\n" << ended(*halvo);
  // The coach card's picture of its step plays over and over: the rest of the screen holds still.
  XWindowAttributes coach{};
  XGetWindowAttributes(desk->display(), windowNamed("Halvo tour"), &coach);
  int coachX = 0, coachY = 0;
  Window child = 0;
  XTranslateCoordinates(desk->display(), windowNamed("Halvo tour"), DefaultRootWindow(desk->display()), 0, 0, &coachX, &coachY, &child);
  ASSERT_TRUE(settled(0, desk->width() - 1, 0, 519, std::array<int, 4>{coachX, coachX + coach.width - 1, coachY + 14, coachY + 134}))
      << "the coach card never came to rest";
  desk->screenshot("launch-tour-coach", 520, "first-run");
  const auto log = ended(*halvo);
  EXPECT_NE(log.find("Halvo first run: a new Mac; the first run starts on the first open"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo first run: built Home from music, calendar, weather, shelf, codes ("), std::string::npos)
      << log;
  EXPECT_NE(log.find("Halvo first run: ended 'tour' at 'picks' (Home is built; the tour takes over)"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Halvo tour: offered after the first run ("), std::string::npos) << log;

  platform::RunLoop loop;
  auto defaults = stored(loop);
  for (const auto& [key, value] : InstallFacts::freshInstallDefaults())
    EXPECT_TRUE(defaults->object(key)) << key << " was not seeded";
  EXPECT_TRUE(defaults->object("install.installedAt.v1")->isDouble());
  EXPECT_EQ(defaults->boolForKey("hasLaunchedBefore"), true);
  FirstRunSession session(*defaults, {});
  ASSERT_TRUE(session.record);
  EXPECT_EQ(session.record->ending, FirstRunRecord::Ending::tour);
  const auto built = defaults->dataForKey("spaces.v1.home");
  ASSERT_TRUE(built) << "Home was not built";
  const std::string text(built->begin(), built->end());
  // Catalogue order: music, weather, calendar, codes, then the shelf.
  const auto at = [&](std::string_view kind) {
    std::string quoted = "\"";
    quoted += kind;
    quoted += '"';
    return text.find(quoted);
  };
  EXPECT_LT(at("music"), at("weather")) << text;
  EXPECT_LT(at("weather"), at("calendar")) << text;
  EXPECT_LT(at("calendar"), at("shelf")) << text;
  EXPECT_EQ(at("agents"), std::string::npos) << text;
}

// "Not now" on the offer that follows "Build my Home" turns the open notch to You're set at
// once (580 wide, its white "Done" at the foot), and that Done ends the tour.
TEST_F(FirstRunLaunch, TheOffersNotNowShowsYoureSetOnTheOpenNotchAndItsDoneEndsTheTour) {
  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << "no island was drawn";
  ASSERT_TRUE(cardShown(kChange)) << "no first-run card opened\n" << ended(*halvo);
  ASSERT_TRUE(cardAtRest()) << "the picks never came to rest";
  // "Coding agents" unpicked: Home is built in one step.
  const auto build = *mainButton();
  const auto picks = cardPrint();
  desk->clickAt(desk->width() / 2 - 235 + 22 + kChipPitch + kChipPitch / 2 - 4, build.second - kChipRowAboveButton);
  ASSERT_TRUE(cardChangedFrom(picks)) << "the chip's click unpicked nothing";
  desk->moveTo(640, 760);
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return tourAt(TourRecord::Status::offered); }, kChange)) << ended(*halvo);
  // The offer's "Show me around" found twice at one place: its entrance is over.
  std::optional<std::pair<int, int>> go;
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    if (!mainButton() || !cardAtRest(235, true)) return false;
    go = mainButton();
    return go.has_value();
  }, kChange)) << "no offer drawn\n" << ended(*halvo);
  desk->screenshot("offer-before-not-now", 520, "first-run");
  desk->clickAt(go->first - 8 - 30, go->second);  // Not now, left of it
  desk->moveTo(640, 760);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return tourAt(TourRecord::Status::youreSet); }, kChange))
      << "Not now answered nothing\n" << ended(*halvo);
  std::optional<std::pair<int, int>> done;
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return (done = mainButton(290)).has_value(); }, kChange))
      << "the open notch kept the offer";
  EXPECT_TRUE(settled(desk->width() / 2 - 290, desk->width() / 2 + 290, 0, 559)) << "You're set never came to rest";
  desk->screenshot("offer-not-now-youre-set", 560, "first-run");
  ASSERT_TRUE(island.open()) << "You're set closed the notch\n" << ended(*halvo);
  ASSERT_TRUE(done) << ended(*halvo);
  done = mainButton(290);
  ASSERT_TRUE(done) << ended(*halvo);
  desk->clickAt(done->first + 20, done->second);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return tourAt(TourRecord::Status::finished); }, kChange))
      << "Done did not end the tour";
  const auto log = ended(*halvo);
  EXPECT_NE(log.find("Halvo tour: Not now on the offer; no tour, You're set comes"), std::string::npos) << log;
}

TEST_F(FirstRunLaunch, AQuitOnTheAgentsStepResumesThere) {
  IslandProbe island{*desk};
  {
    auto halvo = launch();
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch));
    ASSERT_TRUE(cardShown(kChange)) << ended(*halvo);
    ASSERT_TRUE(cardAtRest()) << "the picks never came to rest";
    const auto picks = cardPrint(355);
    desk->chord({XK_Return});  // the six defaults, Coding agents among them
    EXPECT_TRUE(cardChangedFrom(picks, 355)) << "Return left the picks as they were";
    desk->screenshot("launch-agents-step", 520, "first-run");
    ASSERT_TRUE(agentsButton()) << "the agents step did not show\n" << ended(*halvo);
    const auto log = ended(*halvo);
    EXPECT_EQ(log.find("ended '"), std::string::npos) << log;
  }
  auto halvo = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return agentsButton(); }, kLaunch)) << "the run did not reopen\n"
                                                                                << ended(*halvo);
  ASSERT_TRUE(cardAtRest(355)) << "the resumed agents step never came to rest";
  desk->screenshot("launch-agents-resumed", 520, "first-run");
  desk->chord({XK_Return});  // Continue: nothing found to connect
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return runEnding() == FirstRunRecord::Ending::tour; }, kChange))
      << ended(*halvo);
  const auto log = ended(*halvo);
  EXPECT_NE(log.find("Halvo first run: resuming at 'agents' (Halvo quit mid-way)"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo first run: ended 'tour' at 'agents'"), std::string::npos) << log;
}

// An install another Halvo arranged gets no first run; its welcome is still unanswered. A
// click opens the notch on it, the pointer leaving keeps it, and "Not now" answers it for
// good: the next launch's click lands on Home.
TEST_F(FirstRunLaunch, AnOldInstallsClickOpensTheWelcomeAndNotNowAnswersItForGood) {
  home.setDefaults({{"mode.manual", "home"}, {Settings::openOnHoverKey, false}});
  IslandProbe island{*desk};
  // The welcome's title, the first white text in the panel's card, and "Not now" below the
  // sign-in, where the offscreen welcome has it from the title.
  test::WelcomeCardProbe probe;
  const auto notNow = probe.fromTitle("Not now");
  ASSERT_TRUE(notNow) << probe.h->tree();
  const int mid = desk->width() / 2;
  const auto title = [&]() -> std::optional<test::InkBand> {
    auto band = test::firstWhiteBandOnScreen([this](int x0, int x1, int y0, int y1, const auto& t) {
      return countIn(x0, x1, y0, y1, t);
    }, mid - 362, mid + 362, 40, 320);
    return probe.isTitle(band) ? band : std::nullopt;
  };
  {
    auto halvo = launch();
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << ended(*halvo);
    ASSERT_TRUE(openIslandWithClick(island)) << ended(*halvo);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return title().has_value(); }, kChange)) << "no welcome\n"
                                                                                      << ended(*halvo);
    desk->moveTo(640, 760);
    EXPECT_TRUE(DesktopDriver::holdsFor([&] { return island.open(); }, kWelcomeHeld)) << "the welcome was not held";
    ASSERT_TRUE(settled(desk->width() / 2 - 300, desk->width() / 2 + 300, 0, 519)) << "the welcome never came to rest";
    desk->screenshot("launch-welcome", 520, "first-run");
    const auto t = title();
    ASSERT_TRUE(t) << "the welcome went before Not now";
    desk->clickAt(t->midX() + int(notNow->x), t->top + int(notNow->y));
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return storedValue("hasLaunchedBefore") == platform::PlistValue(true); },
                                       kChange))
        << "Not now answered nothing\n" << ended(*halvo);
    const auto log = ended(*halvo);
    EXPECT_NE(log.find("Halvo first run: not started; this Mac holds what an earlier Halvo's person arranged"),
              std::string::npos)
        << log;
  }
  auto halvo = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << ended(*halvo);
  ASSERT_TRUE(openIslandWithClick(island)) << ended(*halvo);
  EXPECT_TRUE(DesktopDriver::holdsFor([&] { return !title(); }, kNoWelcomeAgain)) << "the welcome came again";
  desk->screenshot("launch-after-welcome", 520, "first-run");
  (void)ended(*halvo);
}

// Every other road's home: answered at an earlier launch (nothing asks, Home as the
// install made it, and the first run counts as over for the cards that wait for it), or
// declined on this launch.
TEST_F(FirstRunLaunch, TheHarnessAnswersTheFirstLaunchForEveryOtherHome) {
  using FirstLaunch = LaunchedHalvo::Options::FirstLaunch;
  struct Case {
    const char* name;
    FirstLaunch how;
    const char* logged;  // by this launch's log, or none
    const char* gate;    // the codes card's word on the first run at this launch
  };
  for (const Case& c :
       {Case{"earlier", FirstLaunch::answeredEarlier, nullptr,
             "Halvo codes card: the first run was over before this launch; the card may show once"},
        Case{"now", FirstLaunch::declinedNow, "Halvo first run: ended 'declined' at 'picks'",
             "Halvo codes card: the first run is not over at this launch; no card before the next launch"}}) {
    SCOPED_TRACE(c.name);
    test::LaunchHome fresh;
    IslandProbe island{*desk};
    LaunchedHalvo::Options o{server->display, fresh.path};
    o.firstLaunch = c.how;
    LaunchedHalvo halvo(std::move(o));
    EXPECT_EQ(halvo.firstRunDeclined(), c.how == FirstLaunch::declinedNow);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "the panel stayed open";
    if (c.how == FirstLaunch::answeredEarlier) {
      // The card would open a second after the launch.
      EXPECT_TRUE(DesktopDriver::holdsFor([&] { return !cardShown(0ms); }, kNoCardSpan)) << "a first-run card opened";
    }
    const auto log = ended(halvo);
    if (c.logged) {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
    EXPECT_NE(log.find(c.gate), std::string::npos) << log;
    // The run started at the launch that answered it.
    EXPECT_EQ(log.find("Halvo first run: a new Mac") != std::string::npos, c.how == FirstLaunch::declinedNow) << log;
    EXPECT_NE(log.find("launched for the first time on this Mac"), std::string::npos) << log;
    platform::RunLoop loop;
    auto defaults = platform::UserDefaults::standard(platform::Paths(fresh.path), loop);
    EXPECT_EQ(defaults->boolForKey("hasLaunchedBefore"), true);
    for (const auto& [key, value] : InstallFacts::freshInstallDefaults())
      EXPECT_TRUE(defaults->object(key)) << key << " was not seeded";
    FirstRunSession session(*defaults, {});
    ASSERT_TRUE(session.record);
    EXPECT_EQ(session.record->ending, FirstRunRecord::Ending::declined);
    EXPECT_FALSE(defaults->object("spaces.v1.home")) << "Home is as it was";
  }
}

}  // namespace
}  // namespace halvo
