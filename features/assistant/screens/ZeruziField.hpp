#pragma once
// The assistant's one text entry: plain multi-line text on a rounded plate that grows
// from one line to five as the user types (more scrolls inside), Return submits,
// Shift- or Alt-Return breaks the line, a placeholder while empty, a ring while edited.
#include <functional>
#include <optional>
#include <string>

#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Controls.hpp"

namespace halvo {

struct ZeruziField {
  ui::Binding<std::string> text;
  std::string placeholder;
  std::optional<PaletteColor> ring;
  bool focusOnAppear = false;
  std::function<void()> onSubmit = [] {};
  // True when editing begins, false when it ends.
  std::function<void(bool)> onEditing = [](bool) {};
  // The width the text wraps at inside the plate (points) until the field is laid out;
  // from then on the field wraps at the width it was given.
  double textWidth = 440;

  static constexpr int kMaxLines = 5;
  static constexpr double kSideInset = 13, kVerticalInset = 11;  // points
  static constexpr double kCornerRadius = 14;                     // points
  static constexpr double kRingWidth = 1.5;                       // points

  static const HalvoType& style();
  // One line of the style, rounded up to a whole point.
  static double lineHeight();
  // The plate's height for a text: one to five lines and the insets.
  static double heightFor(const std::string& text, double textWidth);
  // Return submits; with Shift or Alt it breaks the line; with Control or Super it submits.
  static bool handleKey(const ui::KeyEvent& e, ui::EditorAccess& editor, const std::function<void()>& submit);

  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
