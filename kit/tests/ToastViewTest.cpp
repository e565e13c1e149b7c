/*
 * Renders toast and offer pills in a harness over a backdrop of known colour and checks place,
 * ground colour, tone, truncation and entry motion. `Stage` joins the models, the settings and the
 * backdrop meter; a test sets look, motion and light first, then calls view(), then says or offers
 * something and advances the frames. Frames read from the harness count y from the top, while
 * offerPillRect counts from the bottom. Pictures are written as artifacts and are not compared.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kit/style/HalvoType.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "kit/toasts/Toast.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using ui::test::byLabel;
using ui::test::byText;

// The stage of one window over a known backdrop colour.
struct Stage {
  ShellToasts toasts = ShellToasts::make(nullptr);  // items end when the test says
  std::shared_ptr<KitSettings> settings = std::make_shared<KitSettings>();
  std::shared_ptr<BackdropMeter> meter;
  std::optional<BackdropLight> light;
  std::string look = "classic", motion = "full";

  View view(Color backdrop, bool glassAvailable = false) {
    // The closures here capture `this`, so a stage has to stay in place and outlive the view built
    // from it. They read `look` and `motion` whenever they are called.
    settings->readNotchLook = [this]() -> std::optional<NotchLook> {
      if (look == "glass") return NotchLook::glass;
      if (look == "classic") return NotchLook::classic;
      return std::nullopt;  // unknown texts read as unset
    };
    settings->readMotionPreference = [this]() -> std::optional<MotionPreference> {
      if (motion == "reduced") return MotionPreference::reduced;
      if (motion == "full") return MotionPreference::full;
      return std::nullopt;
    };
    // The light is injected, not measured from the backdrop drawn below. The only measure() call
    // stands right after this line, so a test has to set `light` before it calls view().
    meter = BackdropMeter::make([this](const platform::Rect&, std::function<void()>) { return light; });
    meter->measure({0, 0, 502, 66});
    return ZStack({View(backdrop), View(ToastStage{toasts, settings, meter, glassAvailable})})
        .env(kitenv::glassEffect, glassAvailable);
  }
};

// The widest pill, 502, plus 40 on either side.
constexpr Size window{582, 100};

TEST(ToastView, ClassicGroundOverAKnownBackdrop) {
  Stage s;
  // Black, so the pill's shadow (which shows through its translucent ground) adds nothing.
  test::Harness h(s.view(Color::black()), window);
  s.toasts.center->say("Copied to the clipboard");
  h.advance(1);
  auto pill = h.get(byLabel("Copied to the clipboard")).frame();
  // y grows downwards: the pill's lower edge is 26 pt above the bottom of the window, at 74, and
  // its middle is at half of 582.
  EXPECT_NEAR(pill.maxY(), 100 - 26, 0.5);
  EXPECT_NEAR(pill.midX(), 291, 0.5);
  EXPECT_NEAR(pill.height(), 12.5 + 18, 1.5);
  // Ground: 28, 28, 30 at 0.86 over a flat 30, 30, 34 at 0.44 over black.
  auto over = [](double top, double a, double under) { return top * a + under * (1 - a); };
  // In steps of 255 for red: 30 * 0.44 = 13.2 over black, then 28 * 0.86 + 13.2 * 0.14 = 25.9.
  // Blue comes to about 27.9 in the same way. The tolerance is 2 steps.
  const double expected = over(28 / 255.0, 0.86, over(30 / 255.0, 0.44, 0.0));
  // 8 pt from the left edge lies before the text begins, so no glyph mixes into the colour.
  auto px = h.pixel(pill.minX() + 8, pill.midY());
  EXPECT_NEAR(px.r, expected, 2 / 255.0);
  EXPECT_NEAR(px.b, over(30 / 255.0, 0.86, over(34 / 255.0, 0.44, 0.0)), 2 / 255.0);
  h.writePNG(kittest::artifact("toast-classic-dark.png"));
}

TEST(ToastView, ToneFollowsTheLookAndTheMeasuredLight) {
  struct Case {
    const char* name;
    std::string look;
    bool glass;
    std::optional<BackdropLight> light;
    bool lightTone;
  };
  const Case cases[] = {
      {"classic over white stays dark", "classic", true, BackdropLight{1, 1, 0}, false},
      {"glass at exactly 0.4 is dark", "glass", true, BackdropLight{0.4, 0.4, 0}, false},
      {"glass just above 0.4 is light", "glass", true, BackdropLight{0.41, 0.5, 0}, true},
      {"no reading is dark", "glass", true, std::nullopt, false},
      {"unknown look text is classic", "frosty", true, BackdropLight{1, 1, 0}, false},
  };
  // The backdrop is the same colour in all rows, so a difference in tone can come from the look
  // and the injected light alone. The limit of 0.4 itself still counts as dark, and a missing
  // reading is treated as dark too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Stage s;
    s.look = c.look;
    s.light = c.light;
    test::Harness h(s.view(Color::rgb255(90, 120, 160), c.glass), window);
    s.toasts.center->say("Saved");
    h.advance(1);
    auto pill = h.get(byLabel("Saved")).frame();
    // The glass tint of the tone lies behind the text's left padding.
    auto px = h.pixel(pill.minX() + 6, pill.midY());
    if (c.lightTone)
      EXPECT_GT(px.r, 0.6);
    else
      EXPECT_LT(px.r, 0.4);
  }
}

TEST(ToastView, PillsInBothTonesAndLooks) {
  struct Case {
    const char* file;
    std::string look;
    bool glass;
    std::optional<BackdropLight> light;
    Color backdrop;
  };
  const Case cases[] = {
      {"toast-frosted-light", "glass", true, BackdropLight{0.8, 0.9, 0}, Color::rgb255(200, 205, 215)},
      {"toast-glass-dark", "glass", true, BackdropLight{0.1, 0.2, 0}, Color::rgb255(40, 60, 90)},
      {"toast-glass-no-effect", "glass", false, BackdropLight{0.8, 0.9, 0}, Color::rgb255(200, 205, 215)},
  };
  for (const auto& c : cases) {
    Stage s;
    s.look = c.look;
    s.light = c.light;
    View v = s.view(c.backdrop, c.glass);
    // The frosted row takes the glass look and asks for reduced transparency in the environment.
    // The last row has the same look and light, but with the glass effect unavailable.
    if (std::string(c.file) == "toast-frosted-light") v = v.env(kitenv::reduceTransparency, true);
    test::Harness h(v, window);
    s.toasts.center->say("Widget moved to the second page");
    h.advance(1);
    EXPECT_TRUE(h.exists(byText("Widget moved to the second page")));
    h.writePNG(kittest::artifact(std::string(c.file) + ".png"));
    // The offer takes the toast's place in the same harness, so one row yields a picture of both
    // kinds of pill.
    s.toasts.undo->offer("Widget removed", "Undo", [] {});
    h.advance(1);
    h.writePNG(kittest::artifact(std::string(c.file) + "-offer.png"));
  }
}

TEST(ToastView, OfferPillLabelAndButton) {
  Stage s;
  int undone = 0;
  test::Harness h(s.view(Color::rgb255(60, 60, 64)), window);
  s.toasts.undo->offer("Widget removed", "Undo", [&] { ++undone; });
  h.advance(1);
  auto button = h.get(byLabel("Undo: Widget removed"));
  const Rect expected = offerPillRect("Widget removed", "Undo");
  // The window's rectangle (origin bottom left) and the drawn pill agree.
  auto pill = h.get(byText("Widget removed")).frame();
  // The rectangle's top is 26 + 34 = 60 above the bottom, which is 40 from the top of the 100 pt
  // window.
  EXPECT_NEAR(100 - expected.maxY(), 100 - 26 - 34, 0.01);
  // The message starts 16 pt inside the pill, so its left edge also checks where the pill was
  // drawn.
  EXPECT_NEAR(pill.minX(), expected.minX() + 16, 1.5);
  // The label is drawn in the blue of the dark tone.
  bool blue = false;
  const Rect b = button.frame();
  // Steps of half a point over the button until one pixel matches. Glyph edges blend with the
  // ground, so the bounds are wide: 10, 132, 255 is about 0.04, 0.52, 1.
  for (double x = b.minX(); x < b.maxX() && !blue; x += 0.5)
    for (double y = b.minY(); y < b.maxY() && !blue; y += 0.5) {
      auto px = h.pixel(x, y);
      blue = px.b > 0.85 && px.r < 0.25 && px.g > 0.35 && px.g < 0.6;
    }
  EXPECT_TRUE(blue) << "no pixel of the label reads 10, 132, 255";
  h.writePNG(kittest::artifact("offer-classic-dark.png"));
  h.tap(byLabel("Undo: Widget removed"));
  // No advance or settle stands between the two taps; even if the button is still there, the
  // action must not run a second time.
  h.tap(byLabel("Undo: Widget removed"));
  EXPECT_EQ(undone, 1);
}

TEST(ToastView, LongTextsTruncateInTheMiddleAtTheWidestPill) {
  Stage s;
  test::Harness h(s.view(Color::black()), window);
  const std::string longText(90, 'w');
  s.toasts.center->say(longText + " end");
  h.advance(1);
  // The label keeps the whole text, so the pill can be found by it even though the drawn text is
  // shortened.
  auto pill = h.get(byLabel(longText + " end"));
  EXPECT_NEAR(pill.frame().width(), 502, 0.5);
  EXPECT_TRUE(pill.isTruncated());
  // The offer's rectangle has the same limit: 502 wide with 40 left on each side, 26 above the
  // bottom and 34 high.
  const Rect r = offerPillRect(longText, "Undo");
  EXPECT_EQ(r, (Rect{40, 26, 502, 34}));
}

TEST(ToastView, ReducedMotionEntryHasNoBlurAndNoOvershoot) {
  for (const char* motion : {"reduced", "full"}) {
    SCOPED_TRACE(motion);
    Stage s;
    s.motion = motion;
    test::Harness h(s.view(Color::black()), window);
    s.toasts.center->say("Copied");
    h.settle();
    double maxBlur = 0, maxScale = 0, lowestTop = 0;
    // 100 - 26 - 30.5 = 43.5, the y of the pill's top edge once it is at rest.
    const double rest = 100 - 26 - (12.5 + 18);
    // 40 frames of 1/60 s, about 0.67 s. Extremes are gathered over the whole run because an
    // overshoot lasts just a few frames and the final state would not show it.
    for (int frame = 0; frame < 40; ++frame) {
      auto pill = h.find(byLabel("Copied"));
      ASSERT_TRUE(pill);
      maxBlur = std::max(maxBlur, pill.blur());
      maxScale = std::max(maxScale, pill.scale());
      // Starts from 0 and takes the minimum, so it turns negative only if the top edge goes above
      // its resting place.
      lowestTop = std::min(lowestTop, pill.frame().minY() - rest);
      // The third frame catches the pill in the middle of its entry.
      if (frame == 2) h.writePNG(kittest::artifact(std::string("toast-entry-") + motion + ".png"));
      h.advance(1.0 / 60);
    }
    if (std::string(motion) == "reduced") {
      EXPECT_EQ(maxBlur, 0);
      EXPECT_LE(maxScale, 1.0 + 1e-9);
      EXPECT_GE(lowestTop, -1e-6);  // never rises above where it rests
    } else {
      EXPECT_GT(maxBlur, 1);
      EXPECT_GT(maxScale, 1.0);  // the 0.56 spring overshoots
    }
  }
}

// fixedSize() passes no width down, and a plain colour takes whatever it is offered. 502 in an 800
// pt window therefore shows that the limit stands in for the missing width.
TEST(ToastView, WidthLimitWithoutAProposalOffersTheLimit) {
  test::Harness h(Layout(WidthLimit{502}, {View(Color::white()).accessibilityLabel("c")}).fixedSize(), {800, 100});
  EXPECT_NEAR(h.get(byLabel("c")).frame().width(), 502, 0.01);
}

}  // namespace
}  // namespace halvo
