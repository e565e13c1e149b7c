#pragma once
// How the island shows on a screen without a visible notch (drawn in full, a small hint,
// or hidden while idle), chosen from three cards that each draw the screen's top edge in
// that style, with a sentence on what the choice does. Stores nothing itself.
#include <functional>
#include <string_view>

#include "notch/ShellChoices.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct ExtCard {
  ExternalNotchStyle style = ExternalNotchStyle::pill;
  bool selected = false;
  std::function<void()> action;
  static std::string_view title(ExternalNotchStyle style);
  ui::View body(ui::Ctx& ctx) const;
};

struct ExternalDisplayPicker {
  ui::Binding<ExternalNotchStyle> selection;
  static std::string_view sentence(ExternalNotchStyle style);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
