#pragma once
// The kit's single-line text inputs: a plain field on a faint rounded plate and a search
// field led by a magnifying glass, with the placeholder drawn over an empty field.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "ui/View.hpp"

namespace halvo {

struct HalvoTextField {
  std::string placeholder;
  ui::Binding<std::string> text;
  std::optional<PaletteColor> ring;
  std::function<void()> onSubmit;
  // When set, the field takes the keyboard focus while it is true, and says when it has it.
  std::optional<ui::Binding<bool>> focus = std::nullopt;

  static constexpr double height = 40;          // points
  static constexpr double cornerRadius = 12;    // points
  static constexpr double ringWidth = 1.5;      // points
  static constexpr double sideInset = 13;       // points

  ui::View body(ui::Ctx& ctx) const;
};

struct HalvoSearchField {
  std::string placeholder;
  ui::Binding<std::string> text;
  std::vector<std::string> keys;  // drawn as key caps after the text, never intercepted
  std::string keysHelp = {};      // the key caps' tooltip, when not empty
  std::optional<ui::Binding<bool>> focus = std::nullopt;  // none: focused by a click only
  // Drawn at the trailing end in place of the key caps when set (a clear button, say).
  std::optional<ui::View> trailing = std::nullopt;
  double glyphSize = 13;     // points of the magnifying glass
  double glyphBox = 13;      // points of its square frame
  double trailingInset = 12; // points after the key caps
  // One accessibility element labelled with the placeholder; false leaves the text field
  // (labelled so too) and the trailing control elements of their own.
  bool oneElement = true;

  static constexpr double height = 34;        // points
  static constexpr double cornerRadius = 10;  // points

  ui::View body(ui::Ctx& ctx) const;
};

// The placeholder over a field: `text` in the field's own style with the tertiary ink,
// one line, leading, letting clicks through to the field; nothing when not showing.
ui::View placeholder(const ui::View& field, const std::string& text, bool isShowing, const HalvoType& type);

// Keeps a field's selection in the system's selection colour. Our text fields always
// paint their selection in that colour, so this is a background that takes no clicks.
ui::View systemSelection(const ui::View& field);

}  // namespace halvo
