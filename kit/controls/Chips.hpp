#pragma once
// Tag chips (a coloured label in a capsule), toggle chips (a tile with an icon, a one-line
// title and a check that pops in while on) and the check pop itself.
#include <string>

#include "kit/Glyph.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct TagChip {
  std::string title;
  Tint tint;
  bool operator==(const TagChip&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct CheckPop {
  bool isOn = false;
  bool operator==(const CheckPop&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct ToggleChip {
  std::string title;
  Glyph glyph = Glyph::check;
  ui::Binding<bool> isOn;
  std::optional<ui::View> mark;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
