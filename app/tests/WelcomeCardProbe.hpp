#pragma once
// The open notch's welcome laid out offscreen as the launched one lays it, signed out: its
// controls measured from the title's ink, the first white text from the card's top, so a
// launched road finds the title on the screen and clicks by the difference.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/AccountSignIn.hpp"
#include "account/AccountSignInForm.hpp"
#include "account/tests/InMemorySignIn.hpp"
#include "kit/style/Palette.hpp"
#include "platform/Clock.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScriptedHttp.hpp"
#include "tiles/WelcomeView.hpp"
#include "ui/Harness.hpp"

namespace halvo::test {

// The first run of rows from the top of a rectangle that hold the title's white: the run's
// top row and the first and last columns it covers.
struct InkBand {
  int top = 0;
  int left = 0, right = 0;
  int midX() const { return (left + right) / 2; }
};
inline std::optional<InkBand> firstWhiteBand(int x0, int x1, int y0, int y1, const std::function<bool(int, int)>& white) {
  std::optional<int> top;
  int left = x1, right = x0;
  for (int y = y0; y <= y1; ++y) {
    bool any = false;
    for (int x = x0; x <= x1; ++x) {
      if (!white(x, y)) continue;
      any = true;
      left = std::min(left, x);
      right = std::max(right, x);
    }
    if (any && !top) top = y;
    if (!any && top) break;
  }
  if (!top) return std::nullopt;
  return InkBand{*top, left, right};
}
inline bool titleWhite(unsigned rgb) {
  return ((rgb >> 16) & 0xFF) > 0xE0 && ((rgb >> 8) & 0xFF) > 0xE0 && (rgb & 0xFF) > 0xE0;
}
// The same on the screen, read through a launched suite's `countIn` (one read of the
// rectangle, column by column, each from the top).
using CountIn = std::function<int(int, int, int, int, const std::function<bool(unsigned)>&)>;
inline std::optional<InkBand> firstWhiteBandOnScreen(const CountIn& countIn, int x0, int x1, int y0, int y1) {
  const auto rows = std::size_t(y1 - y0 + 1);
  std::vector<bool> white(std::size_t(x1 - x0 + 1) * rows);
  std::size_t i = 0;
  (void)countIn(x0, x1, y0, y1, [&](unsigned rgb) {
    white[i++] = titleWhite(rgb);
    return false;
  });
  return firstWhiteBand(x0, x1, y0, y1,
                        [&](int x, int y) { return white[std::size_t(x - x0) * rows + std::size_t(y - y0)]; });
}

struct WelcomeCardProbe {
  // The stage's width and about the welcome's height; the marks are measured from the title,
  // so the card's own height does not move them.
  static constexpr ui::Size kCard{724, 280};
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::ScriptedHttp http;
  platform::MemoryKeychainStore keychain;
  AccountSignIn signIn;
  std::unique_ptr<ui::test::Harness> h;

  WelcomeCardProbe() {
    halvo::test::signInInMemory(signIn, loop, http, keychain);
    AccountSignInForm form{[](bool) {}, signIn.signInFlow(), {}, {}, &signIn, &loop, signIn.origins(),
                           [](const std::string&) { return true; }, std::nullopt};
    h = std::make_unique<ui::test::Harness>(
        ui::View(WelcomeView{{}, ui::View(form)}).frame(kCard.width, kCard.height).background(ui::View(Palette::black)),
        kCard);
    settle();
  }
  void settle() {
    h->settle();
    loop.runUntilIdle();
    h->advance(1);
  }
  std::optional<InkBand> title() {
    return firstWhiteBand(0, int(kCard.width) - 1, 0, int(kCard.height) - 1, [this](int x, int y) {
      const auto c = h->pixel(x, y);
      auto byte = [](double v) { return unsigned(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
      return titleWhite(byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b));
    });
  }
  // Whether white ink on the screen is the welcome's title: as wide as the probe's.
  bool isTitle(const std::optional<InkBand>& band) {
    if (!titleWidth)
      if (const auto t = title()) titleWidth = t->right - t->left;
    return band && titleWidth && std::abs((band->right - band->left) - *titleWidth) <= 3;
  }
  std::optional<int> titleWidth;
  // The middle of the control drawn with this label, from the title's ink (none: not drawn).
  std::optional<ui::Point> fromTitle(const std::string& label) {
    auto all = h->findAll(ui::test::byLabel(label));
    const auto t = title();
    if (all.empty() || !t) return std::nullopt;
    const auto f = all.back().frame();
    return ui::Point{f.midX() - t->midX(), f.midY() - t->top};
  }
  void tap(const std::string& label) {
    h->tap(ui::test::byLabel(label));
    settle();
  }
};

}  // namespace halvo::test
