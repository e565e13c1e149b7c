// The permission sheet, the card surfaces and the card hold against the real monitor and
// coordinator: keys answer once, the session switch, the hand-back, and the notch closing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/IslandModel.hpp"
#include "kit/MotionLoop.hpp"
#include "kit/controls/Choices.hpp"
#include "notch/SharedFlight.hpp"
#include "notch/agents/AgentOrbFlight.hpp"
#include "notch/agents/AgentPromptHelpers.hpp"
#include "notch/tests/AgentCardsTestSupport.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using Key = KeyRouter::Key;
using PanelState = NotchViewModel::PanelState;

class AllowSheetTest : public halvo::test::AgentCardsFixture {
 protected:
  std::shared_ptr<AllowSheetModel> sheet;
  void SetUp() override {
    AgentCardsFixture::SetUp();
    request("toolu_1", bash("toolu_1", "make test"));
    scan();
    ASSERT_EQ(monitor->pending().size(), 1u);
    openNotch();
    ASSERT_EQ(panel.vm->shellSurface(), ShellSurface::card("toolu_1", "allow"));
    sheet = std::make_shared<AllowSheetModel>(pendingAt(0), services, panel.vm);
  }
};

TEST_F(AllowSheetTest, KeysAnswerTheRequestOnce) {
  struct Case {
    const char* name;
    Key key;
    bool used;
    std::string decision;  // in the answer file, "" for none
    bool closes;
  };
  const std::vector<Case> cases{
      {"Return allows", KeyRouter::Return{}, true, "\"permissionDecision\":\"allow\"", true},
      {"D denies", *KeyRouter::key(2, std::string_view("d"), 0), true, "\"permissionDecision\":\"deny\"", true},
      {"Delete denies", KeyRouter::Delete{}, true, "\"permissionDecision\":\"deny\"", true},
      {"Escape steps back", KeyRouter::Escape{}, true, "", true},
      {"a digit is not the sheet's", KeyRouter::Digit{1}, false, "", false},
      {"space is not the sheet's", KeyRouter::Space{}, false, "", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "toolu_k" + std::to_string(++n);
    request(id, bash(id, "make test"));
    scan();
    openNotch();
    const auto* p = &pendingWith(id);
    monitor->mountCard({id, platform::Uuid::random()}, panel.vm.get());
    ASSERT_EQ(panel.vm->shellSurface().id, id);
    auto model = std::make_shared<AllowSheetModel>(*p, services, panel.vm);
    EXPECT_EQ(model->handleKey(c.key), c.used);
    EXPECT_EQ(resp(id), "<none>") << "the answer waits for the chosen look";
    // A second key while the first decision is on its way does nothing.
    if (c.used) model->handleKey(KeyRouter::Return{});
    timers.advance(AllowSheetModel::decisionDelay + 0.01);
    if (c.decision.empty()) {
      EXPECT_EQ(resp(id), "<none>");
    } else {
      EXPECT_NE(resp(id).find(c.decision), std::string::npos) << resp(id);
    }
    EXPECT_EQ(panel.vm->state() != PanelState::open, c.closes);
    monitor->unmountCard({id, platform::Uuid{}}, panel.vm.get());
    panel.vm->close();
    scan();
  }
}

TEST_F(AllowSheetTest, KeysWhileTheNotchShowsAnotherSurfaceAreNotUsed) {
  panel.vm->close();
  EXPECT_FALSE(sheet->handleKey(KeyRouter::Return{}));
  timers.advance(1);
  EXPECT_EQ(resp("toolu_1"), "<none>");
}

TEST_F(AllowSheetTest, TheSessionSwitchTurnsAllowIntoTheSessionAllowance) {
  ASSERT_TRUE(sheet->offersSessionTrust());
  sheet->setTrustSession(true);
  // The choice lives in the monitor's drafts: a sheet made afresh reads it.
  EXPECT_TRUE(AllowSheetModel(pendingAt(0), services, panel.vm).trustSession());
  sheet->decide(AllowSheetModel::Decision::allow);
  timers.advance(0.3);
  EXPECT_NE(resp("toolu_1").find("\"allow\""), std::string::npos);
  EXPECT_TRUE(monitor->autoApproved().count("/t/s.jsonl"));
}

// The asked line counts from the asked instant: asked 0.6 s past a whole second, it reads
// "1 s ago" one second after the ask, not at the next whole second of the wall.
class AskedLineTest : public halvo::test::AgentCardsFixture {
 protected:
  const Date start = Date(std::chrono::seconds(1'767'225'600));  // the harness's wall: 2026-01-01
  void SetUp() override {
    AgentCardsFixture::SetUp();
    timers.now = start;  // before the monitor's first scan, so its clock and the harness's agree
  }
};

TEST_F(AskedLineTest, TheAskedLineTicksFromTheAskedInstant) {
  const Date asked = start + std::chrono::milliseconds(600);
  request("toolu_a", bash("toolu_a", "ls"));
  const timespec askedTimes[2] = {{std::chrono::system_clock::to_time_t(start), 600'000'000},
                                  {std::chrono::system_clock::to_time_t(start), 600'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir() / "pending-toolu_a.json").c_str(), askedTimes, 0), 0);
  scan();
  ASSERT_EQ(pendingWith("toolu_a").ts, asked);
  timers.now = start;  // the scan moved it on
  ui::test::Harness h(View(AgentCard{services, panel.vm, "toolu_a", "allow"}).background(View(Color::black())), {540, 240});
  ASSERT_EQ(h.clock().wallNow(), start);
  // The monitor's clock keeps a frame ahead of the harness's, so a rebuild reads no less
  // than the instant it was due at.
  const auto frames = [&](int from, int to) {
    for (int f = from; f < to; ++f) {
      timers.now = start + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>((f + 2) / 60.0));
      h.advance(1.0 / 60);
    }
  };
  frames(0, 90);  // to 1.5 s: 0.9 s after the ask, past the wall's whole second
  EXPECT_TRUE(h.exists(ui::test::byTextContaining("asked just now")));
  EXPECT_FALSE(h.exists(ui::test::byTextContaining("asked 1 s ago")));
  frames(90, 99);  // to 1.65 s: 1.05 s after the ask
  EXPECT_TRUE(h.exists(ui::test::byTextContaining("asked 1 s ago")));
}

TEST_F(AllowSheetTest, TheSessionSwitchPressesInAndReadsAsAToggle) {
  ui::test::Harness h(View(AgentCard{services, panel.vm, "toolu_1", "allow"}).background(View(Color::black())), {540, 240});
  h.settle();
  const auto query = ui::test::byLabel("Allow the rest of this session");
  ASSERT_TRUE(h.exists(query));
  EXPECT_TRUE(h.get(query).traits() & AccessibilityTrait::toggle);
  EXPECT_EQ(h.get(query).value(), "Off");
  h.advance(1.0);  // past the card's entrance
  const auto text = ui::test::byText("Allow the rest of this session");
  const double rest = h.get(text).scale();
  h.press(text);
  h.advance(0.3);
  EXPECT_NEAR(h.get(text).scale() / rest, 0.97, 1e-3);
  h.release();
  h.advance(0.3);
  EXPECT_NEAR(h.get(text).scale(), rest, 1e-3);
  EXPECT_TRUE(sheet->trustSession());
  EXPECT_EQ(h.get(query).value(), "On");
}

TEST_F(AllowSheetTest, WithoutATranscriptTheSwitchIsNotOfferedAndAllowIsPlain) {
  request("toolu_2", bash("toolu_2", "ls", false));
  scan();
  AllowSheetModel plain(pendingWith("toolu_2"), services, panel.vm);
  EXPECT_FALSE(plain.offersSessionTrust());
}

TEST_F(AllowSheetTest, AnswerInTerminalHandsBackAndSaysSo) {
  sheet->handBack();
  EXPECT_EQ(resp("toolu_1"), "") << "an empty answer hands the prompt to the terminal";
  EXPECT_EQ(said, (std::vector<std::string>{"Handed back to the terminal"}));
  EXPECT_NE(panel.vm->state(), PanelState::open);
  // After a decision the link does nothing.
  request("toolu_3", bash("toolu_3", "ls"));
  scan();
  auto other = std::make_shared<AllowSheetModel>(pendingWith("toolu_3"), services, panel.vm);
  other->decide(AllowSheetModel::Decision::deny);
  other->handBack();
  EXPECT_EQ(resp("toolu_3"), "<none>");
}

// A notch with toasts of its own says it there; the shared hook (a log line) is only the
// fallback of a notch without them.
TEST_F(AllowSheetTest, HandingBackSaysSoOnTheNotchsOwnToasts) {
  std::vector<std::string> toasts;
  panel.vm->sayToast = [&](const std::string& t) { toasts.push_back(t); };
  sheet->handBack();
  EXPECT_EQ(toasts, (std::vector<std::string>{"Handed back to the terminal"}));
  EXPECT_TRUE(said.empty());
}

TEST_F(AllowSheetTest, ARefusedAnswerReArmsTheButtonsAndKeepsTheNotchOpen) {
  monitor->writeDecision = [](const std::string&, const std::string&) { return false; };
  sheet->decide(AllowSheetModel::Decision::allow);
  EXPECT_EQ(sheet->chosen(), AllowSheetModel::Decision::allow);
  timers.advance(0.3);
  EXPECT_EQ(sheet->chosen(), std::nullopt);
  EXPECT_EQ(panel.vm->state(), PanelState::open);
  ASSERT_EQ(monitor->pending().size(), 1u) << "the prompt stays for another try";
}

TEST_F(AllowSheetTest, APromptAnsweredElsewhereDuringTheDelayClosesTheNotch) {
  sheet->decide(AllowSheetModel::Decision::allow);
  std::filesystem::remove(dir() / "pending-toolu_1.json");
  scan();
  timers.advance(0.3);
  EXPECT_NE(panel.vm->state(), PanelState::open);
}

// ---- Which card

class CardSurfaces : public halvo::test::AgentCardsFixture {};

TEST_F(CardSurfaces, OpenAndPeekSurfaces) {
  request("toolu_a", bash("toolu_a", "ls"));
  request("toolu_b", bash("toolu_b", "pwd"));
  scan();
  ASSERT_EQ(monitor->pending().size(), 2u);
  const auto first = monitor->pendingNotTyped().front().id;
  const auto second = monitor->pendingNotTyped().back().id;
  ASSERT_NE(first, second);
  // Not on the agents' screen and nothing mounted: the pager's own landing.
  EXPECT_EQ(AgentCardSurfaces::openSurface(*panel.vm, *monitor), std::nullopt);
  openNotch();
  EXPECT_EQ(AgentCardSurfaces::openSurface(*panel.vm, *monitor), ShellSurface::card(first, "allow"));
  // The activity's tap asks for its own card.
  monitor->onRequestOpen = [] {};
  monitor->handleActivityAction({AgentMonitor::Action::Kind::openTarget}, AgentPrompt{monitor->pendingNotTyped().back(), 2});
  EXPECT_EQ(AgentCardSurfaces::openSurface(*panel.vm, *monitor), ShellSurface::card(second, "allow"));
  // A mounted card wins while it waits.
  monitor->mountCard({first, platform::Uuid::random()}, panel.vm.get());
  EXPECT_EQ(AgentCardSurfaces::openSurface(*panel.vm, *monitor), ShellSurface::card(first, "allow"));
  EXPECT_EQ(AgentCardSurfaces::peekSurface(*panel.vm, *monitor, std::nullopt), ShellSurface::card(first, "allow"));
}

TEST_F(CardSurfaces, QuestionsDoNotPeek) {
  request("toolu_q", question("toolu_q", json::array({json{{"header", "Plan"}, {"question", "Which?"},
                                                           {"options", json::array({json{{"label", "A"}}, json{{"label", "B"}}})}}})));
  halvo::testing::writeText(dir() / "pending-toolu_q.pid", std::to_string(::getpid()));
  scan();
  ASSERT_EQ(monitor->pending().size(), 1u);
  EXPECT_EQ(AgentCardSurfaces::peekSurface(*panel.vm, *monitor, std::nullopt), std::nullopt);
  openNotch();
  EXPECT_EQ(AgentCardSurfaces::openSurface(*panel.vm, *monitor), ShellSurface::card("toolu_q", "question"));
}

// ---- The card on screen: the hold and the last prompt going

// The card while `shown` holds, so a test can take it off the screen.
struct Shown {
  std::shared_ptr<platform::Published<bool>> shown;
  ui::View content;
  ui::View body(ui::Ctx&) const { return shown->get() ? content : ui::EmptyView(); }
};

class CardOnScreen : public halvo::test::AgentCardsFixture {
 protected:
  std::shared_ptr<platform::Published<bool>> shown = std::make_shared<platform::Published<bool>>(true);
  ui::View card(const std::string& id, const std::string& kind) {
    return Shown{shown, ui::View(AgentCard{services, panel.vm, id, kind}).background(ui::View(ui::Color::black()))};
  }
};

TEST_F(CardOnScreen, TheHoldOwnsTheKeysPinsTheNotchAndReleasesOnlyItsOwn) {
  request("toolu_1", bash("toolu_1", "make test"));
  scan();
  openNotch();
  {
    ui::test::Harness h(card("toolu_1", "allow"), {540, 260});
    h.settle();
    EXPECT_EQ(monitor->mountedPrompt(panel.vm.get()), "toolu_1");
    ASSERT_TRUE(panel.vm->surfaceKeys);
    EXPECT_EQ(panel.vm->surfaceKeysOwner->name, "agent card");
    EXPECT_TRUE(panel.vm->pinnedOpen.peek());
    // Keys reach the sheet through the notch's routing.
    EXPECT_EQ(panel.vm->handleKey(KeyRouter::Return{}), KeyOutcome::bySurface);
    // Another owner took the keys meanwhile: leaving must not take them from it.
    panel.vm->surfaceKeysOwner = NotchViewModel::SurfaceKeysOwner{"other", "page"};
    shown->set(false);
    h.settle();
  }
  EXPECT_EQ(panel.vm->surfaceKeysOwner->name, "page");
  EXPECT_EQ(monitor->mountedPrompt(panel.vm.get()), std::nullopt);
  EXPECT_FALSE(panel.vm->pinnedOpen.peek());
}

// A card that shows takes the notch's keys, not the keyboard: a peeking card or a notch
// opened by hovering leaves the program in front typing.
TEST_F(CardOnScreen, ACardThatShowsLeavesTheKeyboardWhereItIs) {
  request("toolu_1", bash("toolu_1", "make test"));
  scan();
  int keyRequests = 0;
  panel.vm->requestKey = [&] { ++keyRequests; };
  struct Case {
    const char* name;
    bool open;
  };
  for (const auto& c : {Case{"peeking", false}, Case{"opened", true}}) {
    if (c.open) openNotch();
    const int before = keyRequests;
    shown->set(true);
    ui::test::Harness h(card("toolu_1", "allow"), {540, 260});
    h.settle();
    EXPECT_TRUE(panel.vm->surfaceKeys) << c.name;
    EXPECT_EQ(keyRequests, before) << c.name;
    shown->set(false);
    h.settle();
  }
}

TEST_F(CardOnScreen, TheLastPromptGoingClosesTheNotchAndAnotherKeepsItOpen) {
  request("toolu_1", bash("toolu_1", "make test"));
  request("toolu_2", bash("toolu_2", "ls"));
  scan();
  openNotch();
  ui::test::Harness h(card("toolu_1", "allow"), {540, 260});
  h.settle();
  std::filesystem::remove(dir() / "pending-toolu_1.json");
  scan();
  h.settle();
  EXPECT_TRUE(h.exists(ui::test::byText("This prompt was already answered.")));
  // Said as an empty state: the done glyph above the sentence.
  EXPECT_TRUE(h.exists(ui::test::byTypeName("SurfaceStateView")));
  EXPECT_TRUE(h.writePNG(halvo::test::agentArtifact("card-answered.png")));
  EXPECT_EQ(panel.vm->state(), PanelState::open) << "another prompt still waits";
  // The notch moves on to the other prompt's card.
  EXPECT_EQ(panel.vm->shellSurface(), ShellSurface::card("toolu_2", "allow"));
  ui::test::Harness next(card("toolu_2", "allow"), {540, 260});
  next.settle();
  std::filesystem::remove(dir() / "pending-toolu_2.json");
  scan();
  next.settle();
  EXPECT_NE(panel.vm->state(), PanelState::open);
}

TEST_F(CardOnScreen, TheHoldLightsTheIslandInTheAgentsColour) {
  struct Case {
    const char* name;
    std::optional<bool> glow, strong;
    double level;
  };
  const Case cases[] = {
      {"nothing stored: the strong glow", std::nullopt, std::nullopt, waitGlowStrong},
      {"the faint wait glow", true, false, waitGlowFaint},
      {"no glow at all", false, true, 0},
  };
  request("toolu_1", bash("toolu_1", "make test"));
  scan();
  for (const auto& c : cases) {
    services->storedBool = [c](const std::string& key) -> std::optional<bool> {
      return key == Settings::glow.key ? c.glow : key == Settings::waitGlow.key ? c.strong : std::nullopt;
    };
    auto loop = MotionLoop::make(std::make_unique<ManualFrameDriver>());
    auto island = IslandModel::make(loop, Palette::ink, false, 200, 32, 10);
    openNotch();
    {
      ui::test::Harness h(card("toolu_1", "allow").env(shellenv::islandModel, island), {540, 260});
      h.settle();
      EXPECT_DOUBLE_EQ(island->glowSpring().target(), c.level) << c.name;
      if (c.level > 0) {
        EXPECT_TRUE(island->hasBreathJob()) << c.name;
        // The card's orb registered on this island's model, on the card.
        const auto& seen = AgentOrbFlight::flight(island)->seen();
        ASSERT_EQ(seen.size(), 1u) << c.name;
        EXPECT_EQ(seen.begin()->second.owner, "toolu_1");
        EXPECT_EQ(seen.begin()->second.surface, AgentOrbFlight::Surface::card);
      }
      shown->set(false);
      h.settle();
      shown->set(true);
    }
    // The card left with the prompt still waiting: the glow stays in that prompt's colour.
    EXPECT_DOUBLE_EQ(island->glowSpring().target(), c.level) << c.name;
    panel.vm->close();
  }
}

// A glow setting changed while a card shows: the island glows anew at once, without the
// card leaving and coming back.
TEST_F(CardOnScreen, AGlowSettingChangedWhileTheCardShowsGlowsAnew) {
  std::optional<bool> glow, strong;
  services->storedBool = [&](const std::string& key) -> std::optional<bool> {
    return key == Settings::glow.key ? glow : key == Settings::waitGlow.key ? strong : std::nullopt;
  };
  auto settings = std::make_shared<AgentGlowSettings>();
  services->glowSettings = settings;
  auto write = [&] { settings->values = AgentGlowSettings::Values{glow, strong}; };
  request("toolu_1", bash("toolu_1", "make test"));
  scan();
  auto loop = MotionLoop::make(std::make_unique<ManualFrameDriver>());
  auto island = IslandModel::make(loop, Palette::ink, false, 200, 32, 10);
  openNotch();
  ui::test::Harness h(card("toolu_1", "allow").env(shellenv::islandModel, island), {540, 260});
  h.settle();
  EXPECT_DOUBLE_EQ(island->glowSpring().target(), waitGlowStrong);
  struct Step {
    std::optional<bool> glow, strong;
    double level;
  };
  for (const auto& step : {Step{std::nullopt, false, waitGlowFaint}, Step{false, false, 0}, Step{true, std::nullopt, waitGlowStrong}}) {
    glow = step.glow;
    strong = step.strong;
    write();
    h.settle();
    EXPECT_DOUBLE_EQ(island->glowSpring().target(), step.level);
  }
}

TEST_F(CardOnScreen, AClickInAnotherProgramClosesOnlyALiveCard) {
  request("toolu_1", bash("toolu_1", "make test"));
  scan();
  openNotch();
  ui::test::Harness h(card("toolu_1", "allow"), {540, 260});
  h.settle();
  ASSERT_TRUE(panel.vm->surfaceClickedElsewhere);
  ASSERT_TRUE(panel.vm->pinnedOpen.peek()) << "the pin keeps the notch's own outside rule from closing it";
  // The card shows but is not the open surface: nothing closes.
  auto provider = panel.vm->openSurfaceProvider;
  panel.vm->openSurfaceProvider = [] { return std::optional(ShellSurface::page("home")); };
  panel.vm->surfaceClickedElsewhere();
  EXPECT_EQ(panel.vm->state(), PanelState::open);
  panel.vm->openSurfaceProvider = provider;
  ASSERT_EQ(panel.vm->shellSurface(), ShellSurface::card("toolu_1", "allow"));
  panel.vm->surfaceClickedElsewhere();
  EXPECT_NE(panel.vm->state(), PanelState::open);
}

TEST_F(CardOnScreen, AFieldThatStopsEditingGivesTheNotchTheKeysBack) {
  request("toolu_q", question("toolu_q", json::array({json{{"header", "Plan"},
                                                           {"question", "Which plan?"},
                                                           {"options", json::array({json{{"label", "Small"}}, json{{"label", "Big"}}})}}})));
  scan();
  openNotch();
  bool panelKey = true, editing = false;
  int keyRequests = 0;
  panel.vm->panelIsKey = [&] { return panelKey; };
  panel.vm->typingInPanel = [&] { return editing; };
  panel.vm->requestKey = [&] { ++keyRequests; };
  ui::test::Harness h(card("toolu_q", "question"), {580, 500});
  h.settle();
  ASSERT_TRUE(panel.vm->surfaceFocusChanged);
  h.tap(ui::test::byId("other"));
  h.settle();
  ASSERT_TRUE(h.exists(ui::test::byId("other-field")));
  editing = true;
  const int before = keyRequests;
  // Escape while the field edits leaves the field, not the notch: the card asks its probe.
  EXPECT_EQ(panel.vm->handleKey(KeyRouter::Escape{}), KeyOutcome::bySurface);
  EXPECT_EQ(panel.vm->state(), PanelState::open);
  editing = false;  // the field left the panel
  h.settle();
  EXPECT_FALSE(h.exists(ui::test::byId("other-field")));
  EXPECT_EQ(keyRequests, before) << "not before the next turn";
  timers.advance(0.01);
  EXPECT_EQ(keyRequests, before + 1) << "the notch took the keyboard again, once";
  timers.advance(1);
  EXPECT_EQ(keyRequests, before + 1);

  // The panel getting the keyboard back while a field edits meanwhile gives nothing back.
  panel.vm->surfaceFocusChanged();
  editing = true;
  timers.advance(0.01);
  EXPECT_EQ(keyRequests, before + 1);
  editing = false;
  // A card that is not the open surface leaves the keyboard alone.
  panel.vm->openSurfaceProvider = [] { return std::optional(ShellSurface::page("home")); };
  panel.vm->surfaceFocusChanged();
  timers.advance(0.01);
  EXPECT_EQ(keyRequests, before + 1);
}

TEST_F(CardOnScreen, ThePromptGoingRetiresItsOrb) {
  request("toolu_1", bash("toolu_1", "make test"));
  scan();
  openNotch();
  auto loop = MotionLoop::make(std::make_unique<ManualFrameDriver>());
  auto island = IslandModel::make(loop, Palette::ink, false, 200, 32, 10);
  ui::test::Harness h(card("toolu_1", "allow").env(shellenv::islandModel, island), {540, 260});
  h.settle();
  auto flight = AgentOrbFlight::flight(island);
  ASSERT_EQ(flight->seen().size(), 1u);
  EXPECT_FALSE(flight->seen().begin()->second.retired);
  std::filesystem::remove(dir() / "pending-toolu_1.json");
  scan();
  h.settle();
  ASSERT_FALSE(flight->seen().empty());
  EXPECT_TRUE(flight->seen().begin()->second.retired);
}

TEST_F(CardOnScreen, ClickingAllowAnswersAfterTheChosenLook) {
  request("toolu_1", bash("toolu_1", "make test"));
  scan();
  openNotch();
  ui::test::Harness h(card("toolu_1", "allow"), {540, 260});
  h.settle();
  h.tap(ui::test::byText("Allow"));
  h.settle();
  timers.advance(0.3);
  EXPECT_NE(resp("toolu_1").find("\"allow\""), std::string::npos);
}

// ---- Helpers

TEST(AgentPromptHelpers, KeysWidthsAndWords) {
  const Key d = *KeyRouter::key(2, std::string_view("d"), 0);
  EXPECT_EQ(cardKeyDecision(d, Key(KeyRouter::Delete{}), d), CardKeyDecision::extraKey);
  EXPECT_EQ(cardKeyDecision(KeyRouter::Space{}, Key(KeyRouter::Delete{}), d), CardKeyDecision::noMatch);
  EXPECT_EQ(cardKeyDecision(KeyRouter::Return{}, Key(KeyRouter::Return{}), std::nullopt), CardKeyDecision::returnKey);

  using C = CardKeyCommand;
  const std::optional<Key> back = Key(KeyRouter::Delete{});
  const std::vector<std::tuple<Key, bool, std::optional<C>>> commands{
      {KeyRouter::Digit{3}, false, C{C::Kind::option, 3}}, {KeyRouter::Escape{}, false, C{C::Kind::dismiss}},
      {KeyRouter::Left{}, false, C{C::Kind::back}},        {KeyRouter::Delete{}, false, C{C::Kind::back}},
      {KeyRouter::Right{}, false, C{C::Kind::forward}},    {KeyRouter::Return{}, false, C{C::Kind::next}},
      {KeyRouter::Up{}, false, std::nullopt},              {KeyRouter::Space{}, false, std::nullopt},
      {KeyRouter::Return{}, true, std::nullopt},           {KeyRouter::Digit{1}, true, std::nullopt},
  };
  for (const auto& [key, editing, want] : commands) EXPECT_EQ(cardKeyCommand(key, editing, back), want);

  PendingApproval permission;
  PendingApproval asks;
  asks.kind = std::vector<Question>{Question{}};
  auto width = [](const PendingApproval& p, int waiting) { return agentFaceWidth(ActivityContent(AgentPrompt{p, waiting})); };
  EXPECT_EQ(width(permission, 2), 112);
  EXPECT_EQ(width(permission, 3), 147);
  EXPECT_EQ(width(permission, 12), 155);
  EXPECT_EQ(width(asks, 3), 133);
  EXPECT_EQ(agentFaceWidth(ActivityContent(AgentWorking{})), 92);

  EXPECT_EQ(questionStepLabel(0, 3, true), "1 of 3 \u00B7 pick any");
  EXPECT_EQ(questionStepLabel(2, 3, false), "3 of 3");
  EXPECT_EQ(shortPlace("~/code/deep/app"), "~/code/deep/app");
  EXPECT_EQ(shortPlace("/w/halvo"), "/w/halvo");
  EXPECT_EQ(shortPlace("/a/b/c"), "/a/b/c");
  EXPECT_EQ(shortPlace("/Users/me/work/app"), "\u2026/work/app");
  const Date t = Date(std::chrono::seconds(1'800'000'000));
  EXPECT_EQ(askedLineText(std::nullopt, t, t + std::chrono::seconds(12)).rfind("asked ", 0), 0u);
  EXPECT_EQ(askedLineText("/Users/me/work/app", t, t).rfind("in \u2026/work/app \u00B7 asked ", 0), 0u);

  PendingApproval run;
  run.agent = AgentKind::codex;
  run.tool = "Bash";
  run.summary = "make test";
  EXPECT_EQ(bandHeadline(run), "wants to run make test");
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

TEST_F(CardOnScreen, TheWorkingCardShowsTheAgentAfterAnAnswerAndClosesWhenItsFaceEnds) {
  request("toolu_1", bash("toolu_1", "make test"));
  scan();
  ASSERT_FALSE(monitor->decide("toolu_1", true)) << "allowed";
  ASSERT_TRUE(monitor->workingFace()) << "an answer is followed on the working face";
  panel.vm->open(NotchTab::developer);
  ui::test::Harness h(card(AgentCardSurfaces::workingID, "working"), {440, 120});
  h.settle();
  h.advance(0.6);
  EXPECT_TRUE(h.exists(ui::test::byText("Allowed")));
  EXPECT_EQ(monitor->mountedPrompt(panel.vm.get()), AgentCardSurfaces::workingID);
  EXPECT_TRUE(h.writePNG(halvo::test::agentArtifact("working-card.png")));
  // Dismissing the working face ends it: the open notch closes.
  monitor->handleActivityAction({AgentMonitor::Action::Kind::dismiss}, *monitor->workingFace());
  h.settle();
  EXPECT_NE(panel.vm->state(), PanelState::open);
}

}  // namespace
}  // namespace halvo
