#pragma once
// Small indicators: a circular progress meter, the pager's dots and shortcut key caps.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/style/Palette.hpp"
#include "ui/View.hpp"

namespace halvo {

struct ProgressRing {
  double value = 0;  // 0...1
  double size = 16;
  double lineWidth = 2;
  ui::Paint ink = Palette::ink;
  PaletteColor track = Palette::ink.opacity(0.2);

  // The value clamped to 0...1; not a number counts as 0.
  static double fraction(double value);
  // What accessibility reads, "42 percent".
  static std::string percentText(double value);

  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const ProgressRing&) const = default;
};

struct PageDots {
  int count = 0;
  int current = 0;  // −1 selects the now-playing dot
  // The album tint's colour; present when the now-playing dot shows.
  std::optional<PaletteColor> nowTint;
  std::function<void(int)> onSelect;

  ui::View body(ui::Ctx& ctx) const;
};

struct KeyCap {
  std::string key;
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const KeyCap&) const = default;
};

struct KeyCaps {
  std::vector<std::string> keys;
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const KeyCaps&) const = default;
};

}  // namespace halvo
