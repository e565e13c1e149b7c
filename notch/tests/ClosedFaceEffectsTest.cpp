// The closed face's effects outside the view: the glow driver's keeper (1.4 s, then off
// unless the plan holds; the same owner not lit again while closed; peeks keep it) and
// the closed toasts of a screen (registry keys, the bay's own toast, clearing one that
// was seen while the notch was out).
#include <gtest/gtest.h>

#include "codes/offer/CodeOffer.hpp"
#include "features/agents/AgentTypes.hpp"
#include "kit/ShellIsland.hpp"
#include "notch/ClosedGlow.hpp"
#include "notch/ClosedToasts.hpp"
#include "notch/GlowDriver.hpp"
#include "passwords/offer/PasswordsOffer.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using D = ClosedFace::Depth;

struct GlowFixture : ::testing::Test {
  ManualFrameDriver* driver = nullptr;
  std::unique_ptr<ShellIsland> shell;
  std::shared_ptr<IslandModel> island;
  std::shared_ptr<GlowDriver> glow = std::make_shared<GlowDriver>();
  ClosedGlow cyan{Tint::of(PaletteColor{0.39, 0.82, 1, 1}), 0.8, false, false};
  GlowFixture() {
    auto d = std::make_unique<ManualFrameDriver>();
    driver = d.get();
    shell = std::make_unique<ShellIsland>(std::move(d), false, 200, 32);
    island = shell->model();
  }
  void run(double seconds) { driver->run(1.0 / 60, static_cast<int>(seconds * 60)); }
  double target() const { return island->glowSpring().target(); }
};

ClosedLayout wingsOf(ActivityContent content) {
  ClosedLayout l;
  l.wings.kind = ClosedLayout::Wings::Kind::activity;
  l.wings.activity = LiveActivity{"a", 50, std::move(content), {}, {}, false, std::nullopt, false};
  return l;
}

CodeOffer codeOffer(int accounts, CodeOffer::State::Kind state) {
  CodeOffer o;
  for (int i = 0; i < accounts; ++i) o.accounts.push_back({"id" + std::to_string(i), "GitHub", "ann"});
  o.state = CodeOffer::State::of(state);
  return o;
}

// The glow the face asks of the island, from what it shows, its depth and the settings.
TEST(ClosedGlowPlan, FollowsTheDepthTheSettingsAndWhatTheWingsShow) {
  using CK = CodeOffer::State::Kind;
  using PK = PasswordsOffer::State::Kind;
  const Tint album = Tint::of(PaletteColor{0.8, 0.2, 0.4, 1});
  const ActivityContent download = ActivityContent::Download{"a.zip"};
  const ActivityContent prompt = AgentPrompt{PendingApproval{}, 1};
  const double downloadBase = ClosedGlow::tone(download).level, promptBase = ClosedGlow::tone(prompt).level;
  PasswordsOffer logins;
  PasswordsOffer filledLogins;
  filledLogins.state = PasswordsOffer::State::of(PK::filled);
  PasswordsOffer loginCode;
  loginCode.state = PasswordsOffer::State::forCode(codeOffer(2, CK::offering));
  ClosedLayout musicSide;
  musicSide.right = ClosedLayout::Side{ClosedLayout::Side::Kind::musicEqualiser, false, std::nullopt};
  ClosedLayout hiddenMusic;
  hiddenMusic.hiddenMusic = true;
  ClosedLayout musicWings;
  musicWings.wings.kind = ClosedLayout::Wings::Kind::music;
  struct Case {
    const char* name;
    ClosedLayout layout;
    ClosedGlow::Inputs in;
    double level;
    bool breathes, holds;
  };
  ClosedGlow::Inputs closed, bay, off, faint, peek, tinted;
  bay.dropBay = true;
  bay.glowOn = false;
  off.glowOn = false;
  faint.waitGlow = false;
  peek.peek = true;
  tinted.albumTint = album;
  const Case cases[] = {
      {"the bay glows white even with the glow off", ClosedLayout::housingOnly(), bay, 0.128, false, false},
      {"glow off: a waiting prompt does not glow", wingsOf(prompt), off, 0, false, false},
      {"a waiting prompt breathes", wingsOf(prompt), closed, promptBase * 0.55, true, false},
      {"fainter without the wait glow", wingsOf(prompt), faint, promptBase * 0.2, true, false},
      {"a one-account code offer holds", wingsOf(codeOffer(1, CK::offering)), closed, 0.5, false, true},
      {"two accounts: no glow", wingsOf(codeOffer(2, CK::offering)), closed, 0, false, false},
      {"a filled code offer: no glow", wingsOf(codeOffer(1, CK::filled)), closed, 0, false, false},
      {"a login offer holds", wingsOf(logins), closed, 0.5, false, true},
      {"a filled login offer: no glow", wingsOf(filledLogins), closed, 0, false, false},
      {"a login offer's two-account code: no glow", wingsOf(loginCode), closed, 0, false, false},
      {"other kinds at a quarter of their tone", wingsOf(download), closed, downloadBase * 0.26, false, false},
      {"bare housing: no glow", ClosedLayout::housingOnly(), closed, 0, false, false},
      {"a music side glows in the album's tint", musicSide, tinted, 0.36, false, false},
      {"hidden music glows only when peeking", hiddenMusic, closed, 0, false, false},
      {"hidden music while peeking", hiddenMusic, peek, 0.36, false, false},
      {"music wings", musicWings, tinted, 0.36, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = ClosedGlow::plan(c.layout, c.in);
    EXPECT_NEAR(plan.level, c.level, 1e-9);
    EXPECT_EQ(plan.breathes, c.breathes);
    EXPECT_EQ(plan.holds, c.holds);
  }
  EXPECT_EQ(ClosedGlow::plan(musicSide, tinted).tint, album);
  EXPECT_EQ(ClosedGlow::plan(musicSide, closed).tint, Tint::of(GlowColors::white));
}

TEST_F(GlowFixture, ANewGlowIsKeptForItsMomentThenGoesOffAndTheSameOwnerDoesNotRelightIt) {
  glow->apply(cyan, "wings:dl", D::closed, island);
  EXPECT_TRUE(glow->keeping());
  EXPECT_NEAR(target(), 0.8, 1e-9);
  // Another animation moving the glow is undone while the keeper runs.
  island->setGlow(0.2, false);
  run(0.1);
  EXPECT_NEAR(target(), 0.8, 1e-9);
  // Within the moment the same owner updates it.
  ClosedGlow brighter = cyan;
  brighter.level = 0.9;
  glow->apply(brighter, "wings:dl", D::closed, island);
  EXPECT_NEAR(target(), 0.9, 1e-9);
  run(1.5);
  EXPECT_FALSE(glow->keeping());
  EXPECT_NEAR(target(), 0, 1e-9);
  glow->apply(cyan, "wings:dl", D::closed, island);
  EXPECT_NEAR(target(), 0, 1e-9);
  // A new owner, a trip through the peek, or forgetting lights it again.
  glow->apply(cyan, "wings:t1", D::closed, island);
  EXPECT_NEAR(target(), 0.8, 1e-9);
}

TEST_F(GlowFixture, HoldingPeekingAndOffPlans) {
  ClosedGlow holds = cyan;
  holds.holds = true;
  glow->apply(holds, "wings:a", D::closed, island);
  run(2);
  EXPECT_NEAR(target(), 0.8, 1e-9);
  glow->apply(holds, "wings:a", D::closed, island);
  EXPECT_NEAR(target(), 0.8, 1e-9);
  // Level 0 while closed: off at once, the keeper ends.
  glow->apply(ClosedGlow::off(), "housing", D::closed, island);
  EXPECT_FALSE(glow->keeping());
  EXPECT_NEAR(target(), 0, 1e-9);
  // Peeking keeps the glow past its moment; back closed with the same owner it lights again.
  glow->apply(cyan, "wings:b", D::peek, island);
  run(2);
  EXPECT_NEAR(target(), 0.8, 1e-9);
  glow->apply(cyan, "wings:b", D::closed, island);
  EXPECT_TRUE(glow->keeping());
  EXPECT_TRUE(glow->arrivalGoesOff());
  glow->reset(island);
  EXPECT_FALSE(glow->keeping());
  EXPECT_NEAR(target(), 0, 1e-9);
}

TEST(GlowDriverAlone, WithoutAnIslandItRecordsButKeepsNothing) {
  auto glow = std::make_shared<GlowDriver>();
  glow->apply(ClosedGlow{Tint::of(PaletteColor{0.39, 0.82, 1, 1}), 0.8, false, false}, "wings:dl", D::closed, nullptr);
  EXPECT_EQ(glow->applied().level, 0.8);
  EXPECT_FALSE(glow->keeping());
}

struct Timers {
  std::vector<std::pair<double, std::function<void()>>> pending;
  ToastSchedule schedule() {
    return [this](double s, std::function<void()> f) { pending.emplace_back(s, std::move(f)); };
  }
};

TEST(ClosedToasts, OneRegistryEntryPerScreenTopMiddleRoundedHalfAway) {
  Timers t;
  ClosedToastsRegistry registry(t.schedule());
  EXPECT_EQ(ClosedToasts::key(755.5, 900), "756,900");
  EXPECT_EQ(ClosedToasts::key(-0.5, 900), "-1,900");
  auto a = registry.forScreen(755.5, 900);
  EXPECT_EQ(registry.forScreen(756.4, 900), a);
  auto b = registry.forScreen(756.5, 900);
  EXPECT_NE(b, a);
  // A new screen's first request drops the idle others; one showing a toast stays.
  b->say("Hello", false);
  auto c = registry.forScreen(100, 900);
  EXPECT_NE(registry.forScreen(755.5, 900), a);
  EXPECT_EQ(registry.forScreen(756.5, 900), b);
  (void)c;
}

TEST(ClosedToasts, TheBayToastAndASeenToastClearedOnClosing) {
  Timers t;
  ClosedToasts toasts(ToastCenter::make(1.9, t.schedule()));
  toasts.say("Only a file can go by AirDrop", true);
  EXPECT_TRUE(toasts.showsBayToast());
  toasts.say("Done. Nice.", false);
  EXPECT_FALSE(toasts.showsBayToast());
  EXPECT_TRUE(toasts.current());
  const auto id = *toasts.current();
  // Never seen open: closing clears nothing.
  toasts.follow({id, D::closed});
  EXPECT_EQ(toasts.current(), id);
  // Seen while peeking, then closed with it still showing: cleared at once.
  toasts.follow({id, D::peek});
  EXPECT_EQ(toasts.seen(), id);
  toasts.follow({id, D::closed});
  EXPECT_EQ(toasts.current(), std::nullopt);
  EXPECT_EQ(toasts.seen(), std::nullopt);
  // A toast that timed out while open leaves seen; closing with none clears it.
  toasts.say("Snoozed", false);
  toasts.follow({toasts.current(), D::dropBay});
  toasts.center()->dismiss();
  toasts.follow({std::nullopt, D::closed});
  EXPECT_EQ(toasts.seen(), std::nullopt);
}

// The toast line fills the width it is offered, shows the item's words in a toast of its
// own identity (a new toast is a new view) and nothing without an item.
TEST(ToastRow, EachToastItsOwnViewAcrossTheOfferedWidth) {
  using ui::View;
  using ui::ViewId;
  namespace t = ui::test;
  auto row = std::make_shared<platform::Published<std::optional<ToastCenter::Item>>>();
  struct Host {
    std::shared_ptr<platform::Published<std::optional<ToastCenter::Item>>> item;
    View body(ui::Ctx&) const { return View(ToastRow{item->get()}).id(ViewId(1)); }
  };
  t::Harness h(View(Host{row}), {300, 120});
  h.settle();
  EXPECT_NEAR(h.get(t::byId(ViewId(1))).frame().width(), 300, 1e-6);
  EXPECT_TRUE(h.findAll(t::byTypeName("Toast")).empty());
  row->set(ToastCenter::Item{3, "Done. Nice."});
  h.settle();
  EXPECT_EQ(h.get(t::byTypeName("Toast")).text(), "Done. Nice.");
  EXPECT_NEAR(h.get(t::byId(ViewId(1))).frame().width(), 300, 1e-6);
  EXPECT_GT(h.get(t::byId(ViewId(1))).frame().height(), 12);  // the toast and its 12-point foot
  h.advance(1);
  // The same words in a new toast are a new view: the old one leaves as the new one comes.
  row->set(ToastCenter::Item{4, "Done. Nice."});
  h.settle();
  EXPECT_EQ(h.findAll(t::byTypeName("Toast")).size(), 2u);
  h.advance(2);
  EXPECT_EQ(h.findAll(t::byTypeName("Toast")).size(), 1u);
  row->set(std::nullopt);
  h.advance(2);
  EXPECT_TRUE(h.findAll(t::byTypeName("Toast")).empty());
  EXPECT_NEAR(h.get(t::byId(ViewId(1))).frame().width(), 300, 1e-6);
}

}  // namespace
}  // namespace halvo
