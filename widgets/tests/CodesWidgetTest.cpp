// The codes widget: its look and fit as tables, every size rendered offscreen into
// $HALVO_ARTIFACT_DIR/codes-screen/ with probes, a tile copying, the empty face's button.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "codes/parts/CodesParts.hpp"
#include "codes/tests/CodesModelFixture.hpp"
#include "kit/Glyph.hpp"
#include "kit/HoverBus.hpp"
#include "kit/controls/KitHover.hpp"
#include "ui/Harness.hpp"
#include "ui/detail/Impls.hpp"
#include "widgets/codes/CodesWidget.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {
namespace {

using namespace ui;
using testing::CodesModelFixture;
using Fit = CodesWidgetFace::Fit;
using LookKind = CodesWidgetFace::Look::Kind;

std::string artifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("codes-screen");
  return (base / name).string();
}

TEST(CodesWidgetFit, PerSize) {
  struct Case {
    WidgetSize size;
    long long count;
    Fit fit;
  };
  const Case cases[] = {
      {WidgetSize::small, 0, {0, 0, false}},   {WidgetSize::small, 5, {1, 0, false}},
      {WidgetSize::medium, 2, {2, 0, false}},  {WidgetSize::medium, 3, {1, 2, true}},
      {WidgetSize::large, 4, {4, 0, false}},   {WidgetSize::large, 5, {4, 1, false}},
      {WidgetSize::wide, 4, {4, 0, false}},    {WidgetSize::wide, 5, {3, 2, true}},
      {WidgetSize::medium, -3, {0, 0, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(CodesWidgetFace::fit(c.size, c.count), c.fit) << int(c.size) << " " << c.count;
  EXPECT_EQ(CodesWidgetFace::rows(WidgetSize::small), 1);
  EXPECT_EQ(CodesWidgetFace::rows(WidgetSize::large), 2);
}

TEST(CodesWidgetLook, FromThePhaseAndCount) {
  using P = CodesModel::Phase;
  EXPECT_EQ(CodesWidgetFace::look({P::Kind::codes, std::nullopt}, 0).kind, LookKind::empty);
  EXPECT_EQ(CodesWidgetFace::look({P::Kind::codes, std::nullopt}, 2).kind, LookKind::codes);
  EXPECT_TRUE(CodesWidgetFace::look({P::Kind::hidden, std::nullopt}, 2).masked);
  EXPECT_EQ(CodesWidgetFace::look({P::Kind::hidden, std::nullopt}, 0).kind, LookKind::empty);
  EXPECT_EQ(CodesWidgetFace::look({P::Kind::notSetUp, std::nullopt}, 0).kind, LookKind::setUp);
  EXPECT_EQ(CodesWidgetFace::look({P::Kind::noVault, std::nullopt}, 0).kind, LookKind::noVault);
  EXPECT_EQ(CodesWidgetFace::look({P::Kind::opening, std::nullopt}, 0).kind, LookKind::opening);
}

class CodesWidgetRender : public CodesModelFixture {
 protected:
  std::unique_ptr<test::Harness> h;
  int opens = 0;
  std::optional<bool> opensAnswer = true;  // none: no notch has installed its opener yet

  void mount(WidgetSize size, EnvValues env = {}) {
    CodesWidget w{size, model, false, [this] {
                    ++opens;
                    return opensAnswer;
                  }};
    const Size s = CodesWidget::frameSize(size);
    View card = View(w).background(Shape::roundedRect(22).fill(Color{1, 1, 1, 0.08})).padding(10);
    h = std::make_unique<test::Harness>(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), card}),
                                        Size{s.width + 20, s.height + 20}, std::move(env));
    model->seams.now = [this] { return h->clock().wallNow(); };
    for (int i = 0; i < 3; ++i) {
      idle();
      h->settle();
    }
  }
  void codes(int n) {
    const char* names[] = {"Acme", "GitHub", "Dropbox", "Figma", "Stripe"};
    // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    for (int i = 0; i < n; ++i) addItem("i" + std::to_string(i), names[i], std::to_string(100000 + 111111 * i));
#pragma GCC diagnostic pop
  }
  // A glyph box of this size that screen readers skip.
  bool hiddenBox(double side) {
    const test::Query q{[](const detail::Node& n) {
                          auto* a = detail::implAs<detail::A11yImpl>(n.view.get());
                          return a && a->kind == detail::A11yImpl::Kind::hidden;
                        },
                        "hidden element"};
    for (const auto& n : h->findAll(q))
      if (std::abs(n.frame().width() - side) < 0.5 && std::abs(n.frame().height() - side) < 0.5) return true;
    return false;
  }
  void shot(const std::string& name) { ASSERT_TRUE(h->writePNG(artifact("widget-" + name + ".png"))); }
  int bright(Rect r) {
    int n = 0;
    for (double x = r.minX(); x < r.maxX(); ++x)
      for (double y = r.minY(); y < r.maxY(); ++y) {
        const Color c = h->pixel(x, y);
        n += c.r > 0.85 && c.g > 0.85 && c.b > 0.85;
      }
    return n;
  }
};

TEST_F(CodesWidgetRender, EverySizeShowsItsCodes) {
  codes(5);
  unlocked();
  const std::pair<WidgetSize, const char*> sizes[] = {
      {WidgetSize::small, "small"}, {WidgetSize::medium, "medium"}, {WidgetSize::large, "large"}, {WidgetSize::wide, "wide"}};
  for (const auto& [size, name] : sizes) {
    mount(size);
    EXPECT_TRUE(h->exists(test::byText("Acme"))) << name;
    EXPECT_EQ(h->exists(test::byText("Dropbox")), size != WidgetSize::small && size != WidgetSize::medium) << name;
    shot(name);
    const Rect code = h->get(test::byText("100\u2009000")).frame();
    EXPECT_GT(bright(code), 30) << name << ": no white digits";
    // The whole code and the whole title inside the card (10 points in from the picture's edge).
    const double cardRight = CodesWidget::frameSize(size).width + 10;
    EXPECT_LE(code.maxX(), cardRight - 4) << name << ": the code's last digit is cut";
    const auto drawn = h->drawn("100\u2009000");
    ASSERT_TRUE(drawn) << name;
    EXPECT_TRUE(drawn->whole()) << name << ": the code is drawn cut";
    // The ring keeps the card's 12-point inset; only the small card's title gives way to it.
    const Rect ring = h->get(test::byType<CodesBeat>()).frame();
    EXPECT_LE(ring.maxX(), cardRight - 12 + 0.5) << name << ": the ring sits in the inset";
    const Rect title = h->get(test::byText("Authenticator")).frame();
    EXPECT_LE(title.maxX() + 6, ring.minX() + 0.5) << name;
    EXPECT_EQ(h->get(test::byText("Authenticator")).isTruncated(), size == WidgetSize::small) << name;
  }
  mount(WidgetSize::medium);
  EXPECT_TRUE(h->exists(test::byText("+4 more")));
  mount(WidgetSize::large);
  EXPECT_TRUE(h->exists(test::byText("+1 more")));
  h->tap(test::byLabel("Copy the Acme code"));
  idle();
  h->settle();
  EXPECT_EQ(pasteboard->copies.size(), 1u);
  EXPECT_TRUE(h->exists(test::byText("Copied")));
  shot("large-copied");
}

// In the notch the pointer is the panel's hover bus: a tile under it takes the faint hover
// fill and plays the kit's hover tick once; it lets the fill go when the pointer leaves.
TEST_F(CodesWidgetRender, ATileLightsAndTicksUnderTheBusPointer) {
  codes(2);
  unlocked();
  auto bus = std::make_shared<HoverBus>();
  int ticks = 0;
  EnvValues env;
  env.set(kitenv::kitHoverBus, bus);
  env.set(kitenv::kitHaptics, std::optional<KitHaptics>(KitHaptics{[&ticks] { ++ticks; }, [] {}}));
  mount(WidgetSize::large, env);
  const Rect tile = h->get(test::byLabel("Copy the Acme code")).frame();
  // Bare fill at the tile's top right, clear of the mark, the name and the code.
  const Point ground{tile.maxX() - 16, tile.minY() + 8};
  const double rest = h->pixel(ground.x, ground.y).r;
  bus->location.set(Point{tile.midX(), tile.midY()});
  bus->location.set(Point{tile.midX() + 1, tile.midY()});
  h->advance(0.5);
  EXPECT_NEAR(h->pixel(ground.x, ground.y).r, rest + 0.07 * (1 - rest), 0.02) << "no hover fill under the bus pointer";
  EXPECT_EQ(ticks, 1) << "one hover tick for one entering";
  shot("large-hover");
  bus->location.set(std::nullopt);
  h->advance(0.5);
  EXPECT_NEAR(h->pixel(ground.x, ground.y).r, rest, 0.005);
  EXPECT_EQ(ticks, 1);
}

// The header's key faces the way the glyph set draws `key` everywhere else: its ring
// side (the heavier half of its ink) on the same side as in the set's own drawing.
TEST_F(CodesWidgetRender, TheHeaderKeyFacesLikeEveryOtherKey) {
  auto inkLeftOfRight = [](test::Harness& picture, Rect box) {
    double left = 0, right = 0;
    for (double x = box.minX(); x < box.maxX(); ++x)
      for (double y = box.minY(); y < box.maxY(); ++y) (x < box.midX() ? left : right) += picture.pixel(x, y).r;
    return left - right;
  };
  test::Harness own(ZStack(Alignment::topLeading(),
                           {View(Color{0, 0, 0, 1}),
                            glyphs::view(Glyph::key, 8.4, Font::medium, 12).frame(12, 12).foregroundColor(Color{1, 1, 1, 1})}),
                    Size{12, 12});
  own.settle();
  const double ownSide = inkLeftOfRight(own, Rect{0, 0, 12, 12});
  ASSERT_GT(std::abs(ownSide), 1.0) << "the glyph set's key has no heavier side";
  codes(2);
  unlocked();
  mount(WidgetSize::medium);
  const Rect title = h->get(test::byText("Authenticator")).frame();
  // The glyph sits 5 points before the title, 12 points square.
  const Rect key{title.minX() - 5 - 12, title.midY() - 6, 12, 12};
  const double headerSide = inkLeftOfRight(*h, key);
  ASSERT_GT(std::abs(headerSide), 1.0) << "no key drawn before the title";
  EXPECT_EQ(headerSide > 0, ownSide > 0) << "the header key is mirrored against the glyph set's";
}

TEST_F(CodesWidgetRender, HiddenEmptyAndFailedFaces) {
  codes(2);
  mount(WidgetSize::medium);
  EXPECT_TRUE(h->exists(test::byText("\u2022\u2022\u2022 \u2022\u2022\u2022")));
  EXPECT_FALSE(h->exists(test::byLabel("Copy the Acme code")));
  EXPECT_TRUE(hiddenBox(15)) << "the Touch ID glyph is read out";
  shot("masked");
  vault->live.clear();
  unlocked();
  mount(WidgetSize::medium);
  ASSERT_TRUE(h->exists(test::byText("Add a code")));
  shot("empty");
  // Each way the page fails to show says which in the log, and nothing runs.
  struct Refusal {
    std::optional<bool> answer;
    const char* why;
  };
  for (const Refusal& r : {Refusal{false, "no notch on a screen"}, Refusal{std::nullopt, "no notch yet"}}) {
    opensAnswer = r.answer;
    lines.clear();
    h->tap(test::byText("Add a code"));
    EXPECT_EQ(model->notice.peek(), std::optional<std::string>("Open the notch first, then try again."));
    EXPECT_EQ(model->route().kind, CodesModel::Route::Kind::list);
    EXPECT_EQ(lines, std::vector<std::string>{std::string("Halvo Codes: the codes screen could not open (") + r.why +
                                              "); nothing ran"});
  }
  opensAnswer = true;
  h->tap(test::byText("Add a code"));
  EXPECT_EQ(opens, 3);
  EXPECT_TRUE(model->route().isAdd(CodesModel::AddStep::Kind::typeKey));
  mount(WidgetSize::small);
  EXPECT_TRUE(h->exists(test::byText("Add your first code")));
  EXPECT_TRUE(hiddenBox(18)) << "the plus glyph is read out";
  shot("small-empty");
  vault->vaultState = {CodesVaultState::Kind::unavailable, CodesFailure::of(CodesFailure::Kind::keysMissing)};
  mount(WidgetSize::medium);
  EXPECT_TRUE(h->exists(test::byText(CodesFailure::of(CodesFailure::Kind::keysMissing).message())));
  shot("failed");
  // Sentence and button whole inside the card: the glyph gives way first.
  const Size card = CodesWidget::frameSize(WidgetSize::medium);
  const Rect fix = h->get(test::byText("Set up this Mac")).frame();
  EXPECT_LE(fix.maxY(), 10 + card.height - 4) << "the fix's button is cut by the card";
  EXPECT_FALSE(h->get(test::byText(CodesFailure::of(CodesFailure::Kind::keysMissing).message())).isTruncated());
  h->tap(test::byText("Set up this Mac"));
  EXPECT_EQ(opens, 4) << "the button opens the codes screen";
}

}  // namespace
}  // namespace halvo
