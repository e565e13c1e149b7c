#pragma once
// The pages of the settings window, in sidebar order, and the categories of the in-notch
// settings panel, with the lenient lookup of a page by a linked or remembered name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Glyph.hpp"
#include "kit/style/Palette.hpp"

namespace halvo {

enum class SettingsSection : std::uint8_t {
  team, general, notch, music, spaces, agents, activities, windows, notes, shelf, drop, codes, account, cloud,
  keyboard, about, feedback,
};

// Every section in declaration order.
const std::vector<SettingsSection>& allSettingsSections();
std::string_view toString(SettingsSection section);
// Exact, case-sensitive raw value; anything else is no section.
std::optional<SettingsSection> settingsSectionFromString(std::string_view raw);

std::string_view title(SettingsSection section);
Glyph glyph(SettingsSection section);
PaletteColor tint(SettingsSection section);

// Every section, `team` only on a team.
std::vector<SettingsSection> visibleSettingsSections(bool onTeam);
// The sidebar's plain list: the visible sections without `feedback`.
std::vector<SettingsSection> sidebarSettingsSections(bool onTeam);

// A section that arrives as text (a link, the remembered place, the notch panel's
// category): none or empty gives none silently; a raw value its section; a category name
// the section showing the same settings; anything else logs one line and gives none.
std::optional<SettingsSection> settingsSectionNamed(const std::optional<std::string>& name);

enum class SettingsCategory : std::uint8_t {
  team, general, openingFeel, nowPlaying, display, permissions, integrations, tools, whatsNew,
};
const std::vector<SettingsCategory>& allSettingsCategories();
std::string_view toString(SettingsCategory category);
std::optional<SettingsCategory> settingsCategoryFromString(std::string_view raw);
std::string_view title(SettingsCategory category);
std::string_view subtitle(SettingsCategory category);

}  // namespace halvo
