#pragma once
// The parts of a settings page: a group (title, dark card, footnote; dimmed by its
// page), the option row, the hairline rule, a read-only value and the row icon.
#include <optional>
#include <string>
#include <vector>

#include "kit/Glyph.hpp"
#include "kit/controls/SettingsLayout.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

// True for everything inside a group's card.
inline const ui::EnvKey<bool> settingsRowStacked{"settingsRowStacked", false};

// Opacity of a dimmed group.
inline constexpr double settingsDimmedOpacity = 0.38;

struct SettingsGroup {
  std::optional<std::string> title;
  std::optional<std::string> footer;
  bool isDimmed = false;
  std::vector<ui::View> content;
  ui::View body(ui::Ctx& ctx) const;
};

struct RowIconSpec {
  Glyph glyph;
  PaletteColor colour;
};

struct SettingsRow {
  std::string title;
  std::optional<std::string> detail;
  std::optional<RowIconSpec> icon;
  ui::View trailing;
  ui::View body(ui::Ctx& ctx) const;
  // The leading block's narrowest width: the widest unbreakable piece of its texts,
  // plus the icon and its spacing.
  static double leadingMinimum(const std::string& title, const std::optional<std::string>& detail, bool hasIcon);
};

struct SettingsRule {
  bool operator==(const SettingsRule&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct SettingsValue {
  std::string text;
  bool operator==(const SettingsValue&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct RowIcon {
  Glyph glyph;
  PaletteColor colour;
  double size = 24;
  bool rim = false;
  bool operator==(const RowIcon&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
