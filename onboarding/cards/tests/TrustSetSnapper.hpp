#pragma once
// A snapper whose Accessibility trust the test sets, counting what the cards ask of it: the
// desktop's snapper always trusts, a Mac-like one may not.
#include <memory>
#include <optional>
#include <vector>

#include "notch/SnapSeam.hpp"

namespace halvo::testing {

struct TrustSetSnapper : SnapMac {
  bool trusted = true;
  int asked = 0, refreshed = 0, watched = 0;
  bool windowSnapping() const override { return true; }
  bool hoverHaptics() const override { return false; }
  bool accessibilityTrusted() const override { return trusted; }
  bool reducesMotion() const override { return false; }
  double holdSeconds() const override { return 0.35; }
  const SnapSystem& system() const override { return system_; }
  std::vector<std::shared_ptr<SnapTarget>> targets() const override { return {}; }
  std::optional<snap::WindowFrame> titleBarWindow(platform::Point, platform::Point) override { return std::nullopt; }
  void askForAccessibilityOnDrag() override { ++asked; }
  void refreshAccessibilityTrust() override { ++refreshed; }
  void watchAccessibilityTrust() override { ++watched; }
  SnapSystem system_{};
};

}  // namespace halvo::testing
