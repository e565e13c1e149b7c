#include <gtest/gtest.h>

#include <filesystem>

#include "onboarding/cards/CodesCardGate.hpp"
#include "onboarding/cards/CodesCardNotice.hpp"
#include "kit/KeyRouter.hpp"
#include "notch/NoticeCard.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/SpacesStore.hpp"
#include "notch/TourSession.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Harness.hpp"
#include "ui/Shape.hpp"
#include "platform/tests/ArtifactFolder.hpp"

using namespace halvo;
using Kind = CodesCardRule::Hold::Kind;
using Status = VaultStoreStatus::Case;

namespace {

// The card's attempts as the card makes them, without drawing it.
struct Attempts {
  LiveCodesCardGate& gate;
  std::shared_ptr<NotchViewModel> panel;
  std::optional<CodesCardOutcome> last;
  void appeared() { gate.drawn(*panel); }
  void add(LiveCodesCardGate::Target target) { last = gate.add(target, *panel); }
  void notNow() {
    gate.answer(CodesCardAnswer::notNow);
    gate.dismissAll();
  }
  const std::optional<CodesCardOutcome>& outcome() const { return last; }
  std::optional<std::string> message() const { return last ? std::optional(last->message()) : std::nullopt; }
  std::optional<CodesCardFix> followUp() const { return last ? last->followUp() : std::nullopt; }
};

// Two displays' panels over one set of pages, a codes vault not set up yet, on a Mac
// whose first run was over before this launch.
struct CardFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<ModeStore> modes =
      std::make_shared<ModeStore>(*defaults);
  std::shared_ptr<HomeGridStore> grid = std::make_shared<HomeGridStore>();
  SpacesStore spaces{*defaults, *modes, {}};
  std::shared_ptr<NotchViewModel> one = panel(), two = panel();
  std::vector<std::string> lines;
  bool vault = true;
  std::optional<Status> status = Status::notSetUp;
  bool storedCodes = false;
  bool owesPutBack = false;
  bool agentWaiting = false;
  std::unique_ptr<PanelModelHooks> hooksOne, hooksTwo;
  LiveCodesCardGate gate{seams()};

  std::shared_ptr<NotchViewModel> panel() {
    return NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), grid, modes, loop);
  }
  LiveCodesCardGate::Seams seams() {
    LiveCodesCardGate::Seams s;
    s.defaults = defaults.get();
    s.log = [this](const std::string& l) { lines.push_back(l); };
    s.spaces = [this](const NotchViewModel&) { return &spaces; };
    s.codesStore = [this] { return vault; };
    s.storeStatus = [this] { return status; };
    s.hasStoredCodes = [this] { return storedCodes; };
    s.owesHomePutBack = [this](const NotchViewModel&) { return owesPutBack; };
    return s;
  }
  void SetUp() override {
    gate.launched(true, false, false);
    gate.install(one, [this] { return agentWaiting; });
    gate.install(two, [this] { return agentWaiting; });
    // The panels' own hooks, which ask the gate registered for each panel.
    defaults->set("hasLaunchedBefore", true);  // no welcome card
    PanelHookServices hooks;
    hooks.defaults = defaults.get();
    hooksOne = std::make_unique<PanelModelHooks>(one, hooks);
    hooksTwo = std::make_unique<PanelModelHooks>(two, hooks);
    lines.clear();
  }
  bool openBy(const std::shared_ptr<NotchViewModel>& vm, bool byHover = false, std::optional<std::string> busy = {}) {
    return gate.due(gate.moment(*vm, byHover, agentWaiting, std::move(busy)), vm);
  }
};

TEST(CodesCardRuleTest, TheFirstHoldThatAppliesInItsOrder) {
  // Each row turns on one more fact; the earlier facts win over the later ones.
  CodesCardRule::Moment clear;
  clear.codesStore = true;
  clear.firstRunOverAtLaunch = true;
  EXPECT_EQ(CodesCardRule::decide(clear), std::nullopt);
  struct Row {
    std::function<void(CodesCardRule::Moment&)> set;
    Kind kind;
  };
  const std::vector<Row> rows = {
      {[](auto& m) { m.otherDisplay = true; }, Kind::otherDisplay},
      {[](auto& m) { m.busy = "the welcome card"; }, Kind::busy},
      {[](auto& m) { m.agentWaiting = true; }, Kind::agentWaiting},
      {[](auto& m) { m.byHover = true; }, Kind::byHover},
      {[](auto& m) { m.homeRestoreOwed = true; }, Kind::homeRestoreOwed},
      {[](auto& m) { m.tourHolds = true; }, Kind::tourHolds},
      {[](auto& m) { m.firstRunActive = true; }, Kind::firstRunActive},
      {[](auto& m) { m.firstRunOverAtLaunch = false; }, Kind::firstRunNotOver},
      {[](auto& m) { m.onPage = "Work"; }, Kind::onPage},
      {[](auto& m) { m.codesKept = true; }, Kind::codesKept},
      {[](auto& m) { m.codesStore = false; }, Kind::noStore},
      {[](auto& m) { m.answer = "something newer"; }, Kind::answered},
      {[](auto& m) { m.shown = true; }, Kind::shown},
  };
  auto m = clear;
  for (const auto& row : rows) {
    row.set(m);
    const auto hold = CodesCardRule::decide(m);
    ASSERT_TRUE(hold);
    EXPECT_EQ(hold->kind, row.kind);
  }
  EXPECT_EQ((CodesCardRule::Hold{Kind::busy, "the review card"}.reason()),
            "this open already shows the review card; it waits for the next open");
}

TEST_F(CardFixture, ShowsOnceOnAMeantOpenAndRepeatedHoldsLogOnce) {
  auto tour = std::make_shared<TourSession>();
  tour->save(TourRecord::at(TourRecord::Status::running, TourRecord::Kind::onRequest, TourStep::pages));
  TourSession::registerFor(one, tour);
  EXPECT_FALSE(openBy(one));
  EXPECT_EQ(lines.back(),
            "Halvo codes card: not shown, the tour, its offer or You're set is on the notch; it waits for an open after it");
  TourSession::registerFor(one, nullptr);
  lines.clear();
  EXPECT_FALSE(openBy(one, true));
  EXPECT_FALSE(openBy(one, true));
  agentWaiting = true;
  EXPECT_FALSE(openBy(one));
  agentWaiting = false;
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Halvo codes card: not shown, this open was a hover glance; it waits for an open somebody meant",
                       "Halvo codes card: not shown, an agent's question is waiting; it waits for the next open"}));
  EXPECT_TRUE(openBy(one));
  EXPECT_EQ(lines.back(), "Halvo codes card: due on this open");
  gate.drawn(*one);
  EXPECT_EQ(defaults->boolForKey("codesCard.shown.v1"), true);
  lines.clear();
  EXPECT_FALSE(openBy(one));
  EXPECT_FALSE(openBy(two));
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo codes card: not shown, it was already shown on this Mac"});
  EXPECT_EQ(LiveCodesCardGate::state(*defaults), AppcastProductState::CodesCard::shown);
}

TEST_F(CardFixture, AnAuthenticatorAlreadyOnAPageOrKeptCodesMakeItNeverNeeded) {
  ASSERT_EQ(spaces.add(WidgetKind::codes, WidgetSize::small, HalvoMode::work(), false), SpacesEditResult::done);
  EXPECT_FALSE(openBy(one));
  EXPECT_EQ(lines, std::vector<std::string>{
                       "Halvo codes card: not shown and not needed (the Authenticator is already on Work, so the card is "
                       "not needed); it will not show"});
  EXPECT_EQ(defaults->stringForKey("codesCard.answer.v1"), "not-needed");
  EXPECT_FALSE(openBy(two));
  EXPECT_EQ(lines.back(), "Halvo codes card: not shown, it was already answered on this Mac (not-needed)");
  EXPECT_EQ(LiveCodesCardGate::state(*defaults), AppcastProductState::CodesCard::none);

  // A locked keychain asks the vault whether it holds stored codes.
  defaults->remove("codesCard.answer.v1");
  defaults->remove("spaces.v1.work");
  status = Status::keychainLocked;
  storedCodes = false;
  EXPECT_FALSE(gate.moment(*one, false, false, {}).codesKept);
  storedCodes = true;
  EXPECT_TRUE(gate.moment(*one, false, false, {}).codesKept);
  status = Status::ready;
  storedCodes = false;
  EXPECT_TRUE(gate.moment(*one, false, false, {}).codesKept);
  vault = false;
  EXPECT_FALSE(gate.moment(*one, false, false, {}).codesKept) << "no vault keeps nothing";
}

TEST_F(CardFixture, DueOnOneDisplayHoldsTheOtherAndAnOpenThatWentElsewhereWaits) {
  one->open(std::nullopt);
  ASSERT_TRUE(one->codesCard.shown.peek()) << "the panel's open asks the gate through its hook: "
                                            << (lines.empty() ? std::string() : lines.back());
  EXPECT_FALSE(openBy(two));
  EXPECT_EQ(lines.back(), "Halvo codes card: not shown, it is up on another display's notch");

  // The open on the first display goes on to the mode card before the card was drawn.
  one->setModeCard(ModeCardIntent::create());
  EXPECT_EQ(lines.back(),
            "Halvo codes card: not shown after all, this open went on to the mode card; it waits for the next open");
  EXPECT_FALSE(defaults->boolForKey("codesCard.shown.v1"));
  EXPECT_TRUE(openBy(two)) << "still due on a later open";
}

TEST_F(CardFixture, APanelMadeLaterAsksTheGateThroughItsHooks) {
  auto bare = panel();
  gate.install(bare, [] { return false; });
  PanelHookServices services;
  services.defaults = defaults.get();
  PanelModelHooks hooks(bare, services);
  bare->open(std::nullopt);
  EXPECT_TRUE(bare->codesCard.shown.peek());
  EXPECT_EQ(lines.back(), "Halvo codes card: due on this open");
  bare->setModeCard(ModeCardIntent::create());
  EXPECT_EQ(lines.back(),
            "Halvo codes card: not shown after all, this open went on to the mode card; it waits for the next open");
}

TEST_F(CardFixture, AWelcomeCardOnTheSameOpenHoldsIt) {
  defaults->remove("hasLaunchedBefore");
  one->open(std::nullopt);
  EXPECT_TRUE(one->welcomeCard());
  EXPECT_FALSE(one->codesCard.shown.peek());
  EXPECT_EQ(lines, std::vector<std::string>{
                       "Halvo codes card: not shown, this open already shows the welcome card; it waits for the next open"});
}

TEST_F(CardFixture, AddingToHomeOrWork) {
  ASSERT_TRUE(openBy(one));
  one->codesCard.shown.set(true);
  Attempts card{gate, one, std::nullopt};
  card.appeared();

  owesPutBack = true;
  card.add(LiveCodesCardGate::Target::home);
  EXPECT_EQ(card.message(), "The tour is putting Home back as it was. Try again once it has.");
  EXPECT_EQ(card.followUp(), (CodesCardFix{CodesCardFix::Kind::retry, {}, {}}));
  EXPECT_EQ(lines.back(),
            "Halvo codes card: Add to \u2039Home\u203A waited (the tour still owes \u2039Home\u203A a put-back, which "
            "would undo it)");
  EXPECT_FALSE(defaults->object("spaces.v1.home"));
  owesPutBack = false;

  // Work is full: three wide rows.
  const std::string full =
      R"([{"kind":"system","size":"W"},{"kind":"drop","size":"W"},{"kind":"cloud","size":"W"}])";
  spaces.restore(HalvoMode::work(), platform::Bytes(full.begin(), full.end()));
  card.add(LiveCodesCardGate::Target::work);
  EXPECT_EQ(card.message(), "Work is full. Remove or shrink a widget first.");
  EXPECT_EQ(card.followUp(), (CodesCardFix{CodesCardFix::Kind::arrange, "work", "Work"}));

  card.add(LiveCodesCardGate::Target::home);
  EXPECT_EQ(card.outcome(), (CodesCardOutcome{CodesCardOutcome::Kind::added, {}, "Home"}));
  EXPECT_EQ(card.message(), "Added to Home.");
  EXPECT_EQ(card.followUp(), std::nullopt);
  EXPECT_EQ(lines.back(),
            "Halvo codes card: Add to \u2039Home\u203A placed the Authenticator (S) at the end of \u2039Home\u203A; "
            "nothing else moved");
  EXPECT_EQ(defaults->stringForKey("codesCard.answer.v1"), "add-to-home");
  EXPECT_FALSE(one->codesCard.shown.peek()) << "dismissed everywhere";
  EXPECT_EQ(LiveCodesCardGate::state(*defaults), AppcastProductState::CodesCard::home);

  card.add(LiveCodesCardGate::Target::home);
  EXPECT_EQ(card.message(), "Already on Home.");
  EXPECT_EQ(defaults->stringForKey("codesCard.answer.v1"), "add-to-home");
}

TEST_F(CardFixture, AddRefusalsFromThePagesAndMarkedTitles) {
  modes->modes.set({{"home", "Me <3 >_<"}});
  Attempts card{gate, one, std::nullopt};
  card.add(LiveCodesCardGate::Target::work);
  EXPECT_EQ(card.outcome(), (CodesCardOutcome{CodesCardOutcome::Kind::pageNotFound, {}, "Work"}));
  EXPECT_EQ(card.message(), "Halvo could not find Work. Add it from the gallery on any page.");
  EXPECT_EQ(lines.back(), "Halvo codes card: Add to Work found no page (no page has the id 'work')");

  const std::string damaged = R"([{"kind":"notes","size":"S"},{"kind":"notes","size":"S"}])";
  spaces.restore(HalvoMode::home(), platform::Bytes(damaged.begin(), damaged.end()));
  card.add(LiveCodesCardGate::Target::home);
  EXPECT_EQ(card.outcome()->kind, CodesCardOutcome::Kind::unreadableSave);
  EXPECT_EQ(card.message(),
            "Halvo could not read all of how Me <3 >_< was saved, so it left Me <3 >_< as it is. Add it from Arrange "
            "instead.");
  EXPECT_EQ(lines.back(),
            "Halvo codes card: Add to \u2039Me \u20393 \u203A_\u2039\u203A refused (the page's own save does not read "
            "in full on this build, so it was not written over)");
  EXPECT_EQ(defaults->dataForKey("spaces.v1.home"), platform::Bytes(damaged.begin(), damaged.end()));
}

TEST_F(CardFixture, NotNowAnswersAndTakesTheCardDown) {
  ASSERT_TRUE(openBy(one));
  one->codesCard.shown.set(true);
  Attempts card{gate, one, std::nullopt};
  card.appeared();
  card.notNow();
  EXPECT_FALSE(one->codesCard.shown.peek());
  EXPECT_EQ(defaults->stringForKey("codesCard.answer.v1"), "not-now");
  EXPECT_EQ(LiveCodesCardGate::state(*defaults), AppcastProductState::CodesCard::notNow);
}

TEST_F(CardFixture, LaunchFactsAndTheFirstRunsOffer) {
  struct Row {
    bool before, tour, firstRun;
    bool over;
    std::string line;
  };
  const std::vector<Row> rows = {
      {false, false, false, false, "the first run is not over at this launch; no card before the next launch"},
      {true, false, true, false, "the first run is not over at this launch; no card before the next launch"},
      {true, true, false, false, "the tour or You're set is still owed at this launch; no card before the next launch"},
      {true, false, false, true, "the first run was over before this launch; the card may show once"},
  };
  for (const auto& r : rows) {
    LiveCodesCardGate g{seams()};
    lines.clear();
    g.launched(r.before, r.tour, r.firstRun);
    EXPECT_EQ(g.firstRunOverAtLaunch(), r.over);
    EXPECT_EQ(lines, std::vector<std::string>{"Halvo codes card: " + r.line});
  }
  LiveCodesCardGate fresh{seams()};
  EXPECT_FALSE(fresh.due(fresh.moment(*one, false, false, {}), one)) << "no launch facts: not over";

  lines.clear();
  LiveCodesCardGate::firstRunOffered(*defaults, [this](const std::string& l) { lines.push_back(l); });
  LiveCodesCardGate::firstRunOffered(*defaults, [this](const std::string& l) { lines.push_back(l); });
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo codes card: the first run offered the Authenticator; the card will not show"});
  EXPECT_EQ(defaults->stringForKey("codesCard.answer.v1"), "first-run");
  EXPECT_EQ(LiveCodesCardGate::state(*defaults), AppcastProductState::CodesCard::none);
  EXPECT_FALSE(openBy(one));
}

}  // namespace

// ---- The card on the open notch

namespace {

std::string noticeArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("notices");
  return (base / (name + ".png")).string();
}

struct CodesCardView : CardFixture {
  std::vector<std::string> toasts;
  void SetUp() override {
    CardFixture::SetUp();
    one->sayToast = [this](const std::string& t) { toasts.push_back(t); };
    ASSERT_TRUE(openBy(one));
    one->codesCard.shown.set(true);
  }
  ui::View card() {
    auto seams = std::make_shared<NoticeSeams>();
    seams->appCard = [this](NoticeKind, const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
      return ui::View(CodesCardNotice{&gate, vm});
    };
    return ui::View(NoticeCard{NoticeKind::codesCard, one, nullptr, seams})
        .frame(560, 300, ui::Alignment::top())
        .background(ui::Shape::rect().fill(ui::Color::black()));
  }
};

}  // namespace

TEST_F(CodesCardView, AFailedAddShowsItsWayOutAndReturnPutsItOnHome) {
  modes->modes.set({{"home", "Desk"}});  // Home renamed, no Work page
  ui::test::Harness h(card(), {560, 300});
  h.advance(1);
  h.writePNG(noticeArtifact("codes-card"));
  EXPECT_TRUE(h.exists(ui::test::byLabel("Your two-factor codes, in the notch")));
  EXPECT_TRUE(h.exists(ui::test::byText("Add to Work")));
  EXPECT_EQ(defaults->boolForKey("codesCard.shown.v1"), true) << "on screen once is shown";
  ASSERT_TRUE(one->surfaceKeys);
  EXPECT_FALSE(one->surfaceKeys(KeyRouter::Escape{})) << "Escape is the notch's";

  h.tap(ui::test::byText("Add to Work"));
  h.settle();
  h.advance(1);
  h.writePNG(noticeArtifact("codes-card-failed"));
  EXPECT_TRUE(h.exists(ui::test::byText("Halvo could not find Work. Add it from the gallery on any page.")));
  EXPECT_TRUE(one->codesCard.shown.peek()) << "a failed add leaves the card up";
  {
    // The sentence takes the row's room up to its spacer's least beside the button, not half.
    const auto sentence = h.get(ui::test::byText("Halvo could not find Work. Add it from the gallery on any page.")).frame();
    const auto button = h.get(ui::test::byText("Open the gallery")).frame();
    EXPECT_GT(sentence.maxX(), button.minX() - 90);  // up to a word short of it
    EXPECT_LT(sentence.maxX(), button.minX());
  }

  EXPECT_TRUE(one->surfaceKeys(KeyRouter::Return{}));  // Home, after a failed Work
  h.settle();
  EXPECT_FALSE(one->codesCard.shown.peek());
  EXPECT_EQ(one->pageID.peek(), "home");
  EXPECT_TRUE(spaces.contains(WidgetKind::codes, modes->modes.peek()[0]));
  EXPECT_EQ(toasts, std::vector<std::string>{"Added to Desk."});
  EXPECT_EQ(defaults->stringForKey("codesCard.answer.v1"), "add-to-home");
}

namespace {
// The card while `shown` holds, nothing after: it leaves the screen with its host still up.
struct CardShownWhile {
  std::shared_ptr<platform::Published<bool>> shown;
  ui::View card;
  ui::View body(ui::Ctx&) const { return shown->get() ? card : ui::View(ui::EmptyView()); }
};
}  // namespace

// On screen the card owns the panel's keys, but leaves the keyboard where it is: Return
// reaches it once the panel is key by the open itself or by a press.
TEST_F(CodesCardView, ItTakesThePanelsKeysWithoutMakingThePanelKey) {
  int keyAsks = 0;
  one->requestKey = [&] { ++keyAsks; };
  auto shown = std::make_shared<platform::Published<bool>>(true);
  ui::test::Harness h(ui::View(CardShownWhile{shown, card()}), {560, 300});
  h.advance(1);
  ASSERT_TRUE(one->surfaceKeysOwner);
  EXPECT_EQ(one->surfaceKeysOwner->name, "codes card");
  EXPECT_TRUE(one->surfaceKeys);
  EXPECT_EQ(keyAsks, 0) << "coming on screen made the panel key";
  shown->set(false);
  h.settle();
  EXPECT_FALSE(one->surfaceKeysOwner) << "leaving gives the keys back";
}

TEST_F(CodesCardView, EachWayOutAndNotNow) {
  {
    modes->modes.set({{"home", "Home"}});
    ui::test::Harness h(card(), {560, 300});
    h.settle();
    h.tap(ui::test::byText("Add to Work"));
    h.settle();
    h.tap(ui::test::byText("Open the gallery"));
    h.settle();
    EXPECT_FALSE(one->codesCard.shown.peek());
    EXPECT_TRUE(one->arranging());
    EXPECT_TRUE(one->gallery());
    EXPECT_EQ(defaults->stringForKey("codesCard.answer.v1"), std::nullopt) << "a follow-up records no answer";
  }
  one->setArranging(false);
  one->codesCard.shown.set(true);
  {
    ui::test::Harness h(card(), {560, 300});
    h.settle();
    h.tap(ui::test::byText("Not now"));
    h.settle();
    EXPECT_FALSE(one->codesCard.shown.peek());
    EXPECT_EQ(defaults->stringForKey("codesCard.answer.v1"), "not-now");
    EXPECT_EQ(lines.back(), "Halvo codes card: Not now; it will not come back");
  }
}

