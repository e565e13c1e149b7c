#pragma once
// What asked for the settings window: the log line's words and the section it opens at.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/SettingsSection.hpp"

namespace halvo {

// What asked for the window: kept for the log line and the section it opens at.
struct SettingsOpenOrigin {
  enum class Kind : std::uint8_t { notchLink, menu, reopen, menuBar, signInResult };
  Kind kind = Kind::menu;
  std::optional<SettingsSection> section;  // a notch link's section, when it named one
  std::string row;                         // the row of it the link lands at; empty: its top

  static SettingsOpenOrigin notchLink(std::optional<SettingsSection> s, std::string row = {}) {
    return {Kind::notchLink, s, std::move(row)};
  }
  static SettingsOpenOrigin menu() { return {Kind::menu, std::nullopt, {}}; }
  static SettingsOpenOrigin reopen() { return {Kind::reopen, std::nullopt, {}}; }
  static SettingsOpenOrigin menuBar() { return {Kind::menuBar, std::nullopt, {}}; }
  static SettingsOpenOrigin signInResult() { return {Kind::signInResult, std::nullopt, {}}; }
  bool operator==(const SettingsOpenOrigin&) const = default;

  // "a link in the notch", "the menu", "a reopen", "the menu bar", "a sign-in's result".
  std::string_view logText() const;
  // The section opened: a link's own, `general` on a reopen, `feedback` from the menu
  // bar, `account` for a sign-in's result, none (the last one) otherwise.
  std::optional<SettingsSection> opens() const;
};

// A place a link names: "cloud" is the section's top, "codes#codesSync" its row with that
// view id, so a button lands where the thing it names is rather than screens above it. The
// section is looked up as settingsSectionNamed does (a name no section has is logged).
struct SettingsPlace {
  std::optional<SettingsSection> section;
  std::string row;
};
SettingsPlace settingsPlaceNamed(std::string_view name);

// The rows Cloud's buttons lead to: Cloud's recovery key row (which says how the key comes),
// and the sync switch of Passwords and codes, where that key is made.
inline constexpr std::string_view kCloudRecoveryKeyRow = "cloudRecoveryKey";
inline constexpr std::string_view kCodesSyncRow = "codesSync";
inline constexpr std::string_view kCloudRecoveryKeyPlace = "cloud#cloudRecoveryKey";
inline constexpr std::string_view kCodesSyncPlace = "codes#codesSync";

// "Halvo settings: opening from <origin> at <section or the last section>".
std::string settingsOpeningLine(const SettingsOpenOrigin& origin);

}  // namespace halvo
