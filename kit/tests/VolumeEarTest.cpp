/*
 * Checks the volume indicator from its arithmetic up to its drawn form. First come the level bar's
 * static functions and the spoken labels for odd input, then a header whose content is covered
 * while a volume is set and shown again when it is cleared. The volume travels from a published
 * optional through the environment value `openVolume` into volumeEar. Tests set it, advance the
 * harness, and then read opacity, blur, labels and pixels.
 */
#include "kit/views/VolumeEar.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kit/style/Palette.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "kit/views/LevelBar.hpp"
#include "platform/Observation.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace ui;

TEST(LevelBar, ShownLevelFillAndSwell) {
  const struct {
    double level, shown;
    const char* value;
  } cases[] = {{0.5, 0.5, "50 percent"}, {1.4, 1, "100 percent"}, {std::nan(""), 0, "0 percent"},
               {-0.2, 0, "0 percent"}, {INFINITY, 0, "0 percent"}};
  // Finite levels are clamped to 0 to 1, while values that are not finite count as 0. So 1.4 shows
  // as 1, but infinity shows as 0.
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(LevelBar::shown(c.level), c.shown) << c.level;
    EXPECT_EQ(LevelBar::accessibilityValue(c.level), c.value) << c.level;
  }
  EXPECT_DOUBLE_EQ(LevelBar::fillWidth(0), 0);
  EXPECT_DOUBLE_EQ(LevelBar::fillWidth(0.5), 41);
  // The fill may run past the bar's 82 pt by 8 percent at most: 1.2 is held at 1.08, about 88.6
  // pt.
  EXPECT_DOUBLE_EQ(LevelBar::fillWidth(1.2), 1.08 * 82);  // overshoot, cut by the clip
  EXPECT_DOUBLE_EQ(LevelBar::stretch(1.0), 1);
  EXPECT_NEAR(LevelBar::stretch(1.1), 1.03, 1e-12);
}

TEST(VolumeEar, Labels) {
  const struct {
    VolumeLevel level;
    const char* label;
  } cases[] = {{{0.426, false}, "Volume 43 percent"}, {{1.2, false}, "Volume 100 percent"},
               {{-0.1, false}, "Volume 0 percent"},   {{std::nan(""), false}, "Volume 0 percent"},
               {{0.8, true}, "Volume muted"}};
  // The percentage is rounded, 0.426 to 43, after the same clamping as in the bar. Muted wins over
  // the level, so 0.8 is not spoken.
  for (const auto& c : cases) EXPECT_EQ(VolumeEarIndicator::accessibilityLabel(c.level), c.label);
}

// `taps` is a plain pointer into the rig, which has to outlive the view. The volume is read inside
// body(), so a later set() can show up in the next frames.
struct Header {
  std::shared_ptr<platform::Published<std::optional<VolumeLevel>>> volume;
  int* taps;
  View body(Ctx&) const {
    // A local copy lets the tap closure hold the pointer itself and not this view.
    auto t = taps;
    View covered = HStack(8, {Text("Playing"), Spacer(), View(Shape::circle().fill(Palette::blue)).frame(14, 14)})
                       .contentShape(Shape::rect())
                       .onTapGesture([t] { ++*t; })
                       .id("covered");
    return volumeEar(covered)
        .frame(200, 24)
        .padding(10)
        .background(View(Color::black()))
        .env(kitenv::openVolume, volume->get());
  }
};

// The harness is declared last, so it is destroyed first, before the counter and the volume its
// view refers to.
struct Rig {
  std::shared_ptr<platform::Published<std::optional<VolumeLevel>>> volume =
      std::make_shared<platform::Published<std::optional<VolumeLevel>>>(std::nullopt);
  int taps = 0;
  EnvValues env;
  std::unique_ptr<test::Harness> h;
  explicit Rig(bool reduce = false) {
    env.set(env::reduceMotion, reduce);
    h = std::make_unique<test::Harness>(Header{volume, &taps}, Size{220, 44}, env);
  }
  // White along the bar's middle row (the bar starts 82 pt before the trailing edge).
  double whiteRun() {
    double w = 0;
    // The bar runs from 220 - 10 - 82 = 128 to 210; the scan begins and ends 2 pt beyond it.
    // Testing red along with blue keeps the blue circle of the covered content out of the count.
    for (double x = 126; x < 212; x += 1)
      if (h->pixel(x, 22).r > 0.9 && h->pixel(x, 22).b > 0.9) w += 1;
    return w;
  }
};

TEST(VolumeEar, ComesCoversTheContentAndLeaves) {
  Rig r;
  r.h->advance(1);
  const auto covered = r.h->get(test::byText("Playing"));
  EXPECT_DOUBLE_EQ(covered.opacity(), 1);
  EXPECT_DOUBLE_EQ(covered.blur(), 0);
  EXPECT_FALSE(r.h->exists(test::byLabel("Volume 43 percent")));

  r.volume->set(VolumeLevel{0.426, false});
  r.h->advance(1);
  r.h->writePNG(kittest::artifact("volume-ear.png"));
  EXPECT_TRUE(r.h->exists(test::byLabel("Volume 43 percent")));
  EXPECT_NEAR(r.h->get(test::byText("Playing")).opacity(), 0, 1e-6);
  EXPECT_NEAR(r.h->get(test::byText("Playing")).blur(), 4, 1e-6);
  // 0.426 of 82 is about 35 pt of white.
  EXPECT_NEAR(r.whiteRun(), 0.426 * 82, 2);
  // A click at the trailing edge reaches the covered content.
  r.h->tapAt({203, 22});
  // x = 203 is the middle of the 14 pt circle that ends at 210. The content is fully faded by now,
  // yet it must still take the tap through the indicator above it.
  EXPECT_EQ(r.taps, 1);

  r.volume->set(VolumeLevel{0.426, true});
  r.h->advance(1);
  r.h->writePNG(kittest::artifact("volume-ear-muted.png"));
  EXPECT_TRUE(r.h->exists(test::byLabel("Volume muted")));
  // Muted leaves no white fill, although the level is still 0.426.
  EXPECT_NEAR(r.whiteRun(), 0, 1);

  r.volume->set(std::nullopt);
  r.h->advance(1);
  EXPECT_FALSE(r.h->exists(test::byLabel("Volume muted")));
  EXPECT_NEAR(r.h->get(test::byText("Playing")).opacity(), 1, 1e-6);
  EXPECT_NEAR(r.h->get(test::byText("Playing")).blur(), 0, 1e-6);
}

TEST(VolumeEar, ReducedMotionOnlyFades) {
  Rig r(true);
  r.h->advance(1);
  r.volume->set(VolumeLevel{0.7, false});
  r.h->advance(0.05);
  // Looked at 0.05 s after the change, while the fade can still be running; a blur that came and
  // went would be missed at the end. It must be exactly 0, unlike the 4 of full motion.
  EXPECT_DOUBLE_EQ(r.h->get(test::byText("Playing")).blur(), 0);
  r.h->advance(1);
  EXPECT_NEAR(r.h->get(test::byText("Playing")).opacity(), 0, 1e-6);
  EXPECT_DOUBLE_EQ(r.h->get(test::byLabel("Volume 70 percent")).blur(), 0);
}

}  // namespace
}  // namespace halvo
