/*
 * Turns whatever asked for the settings window into a section to open and a log line, and splits a
 * link's text into section and row. When opens gives no section, SettingsNavigation::open can take
 * the absent target as the section it already holds.
 */
#include "settings/SettingsOpenOrigin.hpp"

namespace halvo {

std::string_view SettingsOpenOrigin::logText() const {
  switch (kind) {
    case Kind::notchLink: return "a link in the notch";
    case Kind::menu: return "the menu";
    case Kind::reopen: return "a reopen";
    case Kind::menuBar: return "the menu bar";
    case Kind::signInResult: return "a sign-in's result";
  }
  return "the menu";
}

std::optional<SettingsSection> SettingsOpenOrigin::opens() const {
  switch (kind) {
    case Kind::notchLink: return section;
    case Kind::menu: return std::nullopt;
    case Kind::reopen: return SettingsSection::general;
    case Kind::menuBar: return SettingsSection::feedback;
    case Kind::signInResult: return SettingsSection::account;
  }
  return std::nullopt;
}

SettingsPlace settingsPlaceNamed(std::string_view name) {
  // The first '#' splits, so "codes#a#b" gives the row "a#b". With nothing before the mark the
  // section is none, without a log line.
  const auto mark = name.find('#');
  if (mark == std::string_view::npos) return {settingsSectionNamed(std::string(name)), {}};
  return {settingsSectionNamed(std::string(name.substr(0, mark))), std::string(name.substr(mark + 1))};
}

std::string settingsOpeningLine(const SettingsOpenOrigin& origin) {
  // A reopen reads "Halvo settings: opening from a reopen at general".
  auto at = origin.opens();
  return "Halvo settings: opening from " + std::string(origin.logText()) + " at " +
         (at ? std::string(toString(*at)) : std::string("the last section"));
}

}  // namespace halvo
