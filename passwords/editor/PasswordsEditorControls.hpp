#pragma once
// The small views the login editor, its generator card and the add-a-code panes are made
// of: the line under a field, the option chip, the kind switch and the choice row of a
// found code, with their shared type styles and washes. Plain values and closures only;
// they keep no more than a hover flag or a namespace. Main thread only.
#include <functional>
#include <optional>
#include <string>

#include "kit/Glyph.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "passwords/models/PasswordsGeneratorSettings.hpp"
#include "ui/Views.hpp"

namespace halvo {

// The editor's field text: 13.5 points, lines 30 points high.
const HalvoType& editorFieldType();
// The password field: the field type in monospaced type, tracked 0.01.
const HalvoType& editorPasswordType();
// The sentence of a field line.
const HalvoType& fieldLineType();
// The strong red and white behind the editor's wrong field and the generator card.
inline constexpr LookColor editorRedWash{{1, 69 / 255.0, 58 / 255.0, 0.08}, {1, 69 / 255.0, 58 / 255.0, 0.12},
                                         {1, 69 / 255.0, 58 / 255.0, 0.08}};
inline constexpr LookColor editorWhiteWash{{1, 1, 1, 0.05}, {1, 1, 1, 0.07}, {1, 1, 1, 0.07}};

// One sentence under a field in its tone's ink, with an optional white link under it.
struct PasswordsFieldLine {
  enum class Tone { error, warning, note };
  Tone tone = Tone::note;
  Glyph glyph = Glyph::warning;
  std::string sentence;
  std::optional<std::string> link;
  std::function<void()> act;
  static PaletteColor ink(Tone tone);
  ui::View body(ui::Ctx& ctx) const;
};

// An on/off capsule for one generator option; the caller flips the option.
struct PasswordsOptionChip {
  static constexpr ChipStyle style{26, 11, 11, std::nullopt};
  static constexpr ChipStyle checkedStyle{26, 9, 11, std::nullopt};  // the check takes two of the leading points
  std::string title;
  bool isOn = false;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

// Characters | Words, the pill sliding to the chosen one; every click calls `pick`.
struct PasswordsKindSwitch {
  PasswordsGeneratorSettings::Kind kind = PasswordsGeneratorSettings::Kind::characters;
  std::function<void(PasswordsGeneratorSettings::Kind)> pick;
  ui::View body(ui::Ctx& ctx) const;
};

// One choice of where a found code goes: its mark, label, detail and the check.
struct PasswordsCodeChoiceRow {
  std::string label, detail;
  bool detailWarns = false;
  PaletteColor tint = Palette::blue;
  bool picked = false;
  std::function<ui::View()> mark;
  std::function<void()> action;
  // The detail's ink for the row's state.
  static PaletteColor detailInk(bool picked, bool warns);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
