#pragma once
// The kit's thin bar for a fraction 0...1 (a song's position, the volume): a click or a
// drag anywhere sets it. The chosen fraction is held and drawn until the model reports a
// value near it, at most for a while, so the fill does not jump back while the model
// catches up.
#include <functional>
#include <optional>
#include <string>

#include "ui/View.hpp"

namespace halvo {

struct Scrubber {
  struct Hold {
    double fraction = 0;
    bool released = false;  // the button went up; waiting for the model
    bool operator==(const Hold&) const = default;
  };

  // How near the model must come to a held fraction to end the hold.
  static constexpr double catchUp = 0.02;
  // Seconds a released hold lasts when the model never reaches it.
  static constexpr double releasedHoldLimit = 1.5;
  // One accessibility step.
  static constexpr double accessibilityStep = 0.05;
  static constexpr double height = 22;      // points, the area taking the pointer
  static constexpr double thin = 4, thick = 8;  // points, the bar

  double fraction = 0;
  std::function<void(double)> onScrub;
  std::function<void(double)> onCommit;
  std::optional<ui::Binding<std::optional<Hold>>> sharedHold;
  // None: the window's pointer monitor says whether the left button is down.
  std::function<bool()> handIsDown;

  // The held fraction when there is a hold, else the model's; clamped, 0 for not a number.
  static double shown(double fraction, const std::optional<Hold>& hold);
  // The fraction at x across a bar `width` wide.
  static double fractionAt(double x, double width);
  // What accessibility reads: "46 percent".
  static std::string accessibilityValue(double shown);
  // What one increment (+1) or decrement (-1) commits.
  static double adjusted(double shown, int direction);

  ui::View body(ui::Ctx& ctx) const;
};

struct ScrubberRow {
  double elapsed = 0;   // seconds
  double duration = 0;  // seconds
  std::function<void(double seconds)> onCommit;

  // Whole minutes (not split into hours), a colon and two digits of seconds: 3725 → "62:05".
  static std::string clock(double seconds);

  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
