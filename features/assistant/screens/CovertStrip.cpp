#include "features/assistant/screens/CovertStrip.hpp"

#include <cmath>
#include <cstdio>

#include "features/assistant/screens/ZeruziScreen.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/style/HalvoType.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

View button(std::string title, std::function<void()> action, HalvoButton::Kind kind = HalvoButton::Kind::secondary()) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = kind;
  b.size = HalvoButton::Size::small;
  b.action = std::move(action);
  return View(b).fixedSize();
}

// The script's laid-out height, estimated from its lines at the strip's type (a character
// is about half the type size wide).
double estimatedHeight(const std::string& script, double width) {
  const double perLine = std::max(1.0, std::floor(width / (CovertStrip::kScriptType * 0.5)));
  double lines = 0;
  std::size_t start = 0;
  for (;;) {
    const auto cut = script.find('\n', start);
    const auto len = (cut == std::string::npos ? script.size() : cut) - start;
    lines += std::max(1.0, std::ceil(static_cast<double>(len) / perLine));
    if (cut == std::string::npos) break;
    start = cut + 1;
  }
  return lines * CovertStrip::kScriptType * 1.35;
}

}  // namespace

View CovertStrip::body(Ctx&) const {
  if (!presenter) return EmptyView();
  std::weak_ptr<PrompterPresenter> weak = presenter;
  HalvoType small;
  small.size = 11.5;
  small.weight = HalvoType::Weight::semibold;
  small.lineHeight = 1.0;
  std::vector<View> bar;
  if (presenter->mode.get() == PrompterPresenter::Mode::script) {
    bar.push_back(button(presenter->running.get() ? "Pause" : "Play", [weak] {
      if (auto p = weak.lock()) p->toggleRunning();
    }).id(ViewId("strip.play")));
    bar.push_back(button("\u2212", [weak] {
      if (auto p = weak.lock()) p->speed.set(std::max(0.0, std::round(p->speed.peek() * 10 - 1) / 10));
    }));
    char speed[16];
    std::snprintf(speed, sizeof speed, "%.0f%%", presenter->speed.get() * 100);
    bar.push_back(halvoType(Text(speed), small).foregroundColor(kZeruziAccentInk).fixedSize());
    bar.push_back(button("+", [weak] {
      if (auto p = weak.lock()) p->speed.set(std::min(1.0, std::round(p->speed.peek() * 10 + 1) / 10));
    }));
  } else {
    bar.push_back(halvoType(Text("Ask Zeruzi from the strip"), small).foregroundColor(kZeruziAccentInk).fixedSize());
  }
  bar.push_back(Spacer(0));
  bar.push_back(halvoType(Text("Not hidden from screen shares"), small).foregroundColor(Palette::inkTertiary).fixedSize());
  bar.push_back(button("End", [weak] {
    if (auto p = weak.lock()) p->dismiss();
  }).id(ViewId("strip.end")));

  std::vector<View> parts{HStack(VAlign::center, 8, std::move(bar))};
  if (presenter->mode.get() == PrompterPresenter::Mode::script) {
    const double at = presenter->scroll.get();
    View script = GeometryReader([weak, at](const GeometryProxy& g) -> View {
      auto p = weak.lock();
      if (!p) return EmptyView();
      p->viewportHeight = g.size.height;
      p->contentHeight = estimatedHeight(p->script, g.size.width);
      HalvoType big;
      big.size = kScriptType;
      big.weight = HalvoType::Weight::semibold;
      big.lineHeight = 1.35;
      return halvoType(Text(p->script), big)
          .foregroundColor(Palette::ink)
          .frame(FrameSpec{}.maxWidth(infinity).alignment(Alignment::topLeading()))
          .fixedSize(false, true)
          .offset(0, -at * p->range())
          .frame(FrameSpec{}.maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()))
          .clipped();
    });
    parts.push_back(View(script).onScrollWheel([weak](const ScrollEvent& e) {
      auto p = weak.lock();
      if (!p) return false;
      // A notch is 16 points here; the presenter counts line-based wheels in notches.
      p->wheel(e.precise ? -e.dy : -e.dy / 16, e.precise);
      return true;
    }));
  }
  return VStack(HAlign::leading, 12, std::move(parts))
      .padding(EdgeInsets{14, 18, 14, 18})
      .frame(FrameSpec{}.maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()))
      .background(Shape::roundedRect(18).fill(Palette::black))
      .clipShape(Shape::roundedRect(18));
}

}  // namespace halvo
