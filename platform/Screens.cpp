#include "platform/Screens.hpp"

#include <algorithm>
#include <charconv>

namespace halvo::platform {

std::optional<SimulatedNotch> SimulatedNotch::fromString(std::string_view text) {
  std::optional<std::string> output;
  if (const auto at = text.find('@'); at != std::string_view::npos) {
    if (at + 1 >= text.size()) return std::nullopt;
    output = std::string(text.substr(at + 1));
    text = text.substr(0, at);
  }
  auto x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  auto num = [](std::string_view s) -> std::optional<double> {
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || !(v >= 0) || v > 10000) return std::nullopt;
    return v;
  };
  auto w = num(text.substr(0, x));
  auto h = num(text.substr(x + 1));
  if (!w || !h) return std::nullopt;
  return SimulatedNotch{*w, *h, std::move(output)};
}

void applySimulatedNotch(Screen& screen, SimulatedNotch notch) {
  if (!notch.enabled()) return;
  const Rect& f = screen.frame;
  double w = std::min(notch.width, f.width());
  double h = std::min(notch.height, f.height());
  double side = (f.width() - w) / 2;
  screen.safeAreaInsets.top = h;
  screen.auxiliaryTopLeftArea = Rect{f.minX(), f.maxY() - h, side, h};
  screen.auxiliaryTopRightArea = Rect{f.maxX() - side, f.maxY() - h, side, h};
}

std::optional<Screen> Screens::screen(std::string_view id) const {
  for (auto& s : screens())
    if (s.id == id) return s;
  return std::nullopt;
}

std::optional<Screen> Screens::mainScreen() const {
  auto all = screens();
  if (all.empty()) return std::nullopt;
  return all.front();
}

ScreenCoordinates Screens::coordinates() const {
  const auto all = screens();
  if (all.empty()) return {};
  double left = all.front().frame.minX(), top = all.front().frame.maxY();
  for (const auto& s : all) {
    left = std::min(left, s.frame.minX());
    top = std::max(top, s.frame.maxY());
  }
  return {-left, top};
}

std::optional<Screen> Screens::screenAt(Point p) const {
  for (auto& s : screens())
    if (s.frame.contains(p)) return s;
  return std::nullopt;
}

void MemoryScreens::set(std::vector<Screen> screens) {
  screens_ = std::move(screens);
  changed_.emit();
}

Screen MemoryScreens::notchedBuiltIn() {
  Screen s;
  s.id = "builtin-0610-a050";
  s.localizedName = "Built-in Retina Display";
  s.outputName = "eDP-1";
  s.displayNumber = 1;
  s.frame = {0, 0, 1512, 982};
  s.visibleFrame = {0, 0, 1512, 950};
  s.builtIn = true;
  s.refreshRate = 120;
  s.backingScale = 2;
  s.nativePixelSize = Size{3024, 1964};
  applySimulatedNotch(s, {200, 32});
  return s;
}

Screen MemoryScreens::external(double x) {
  Screen s;
  s.id = "edid-10ac-a0c4-00000001";
  s.localizedName = "DELL U2720Q";
  s.outputName = "HDMI-1";
  s.displayNumber = 2;
  s.frame = {x, 0, 1920, 1080};
  s.visibleFrame = {x, 0, 1920, 1080};
  s.refreshRate = 60;
  s.nativePixelSize = Size{3840, 2160};
  return s;
}

}  // namespace halvo::platform
