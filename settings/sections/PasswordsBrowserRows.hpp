#pragma once
// The Browsers group of the passwords settings: how logins reach Safari, Chrome, other
// apps' AutoFill, Apple's own AutoFill and the browsers with no extension, each row from
// the model's last reading and what was opened from it this run, with the one action that
// moves it on. The rows never read the browsers themselves; the section refreshes them.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "kit/style/Palette.hpp"
#include "passwords/models/PasswordsSettingsModel.hpp"
#include "ui/Views.hpp"

namespace halvo {

// A coloured dot and its word, at its natural size.
struct PasswordsStatusPill {
  enum class Tone { ok, wait, off };
  Tone tone = Tone::off;
  std::string title;
  static ui::Color colour(Tone tone);
  bool operator==(const PasswordsStatusPill&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct PasswordsBrowserRows {
  std::shared_ptr<PasswordsSettingsModel> model;

  // What one row says: its detail, then a pill and a button (either may be missing) or a
  // plain trailing text.
  struct Words {
    std::string detail;
    std::optional<PasswordsStatusPill> pill;
    std::optional<std::string> button;
    std::optional<std::string> value;
    bool operator==(const Words&) const = default;
  };
  static Words safari(const std::optional<PasswordsBrowsersStatus>& browsers);
  static Words chrome(const std::optional<PasswordsBrowsersStatus>& browsers, bool storeOpened);
  static Words autoFill(const std::optional<PasswordsBrowsersStatus>& browsers, bool opened);
  static Words appleAutoFill(std::optional<PasswordsAppleAutoFillOpen> opened);
  static std::string otherBrowsersDetail(bool chromeRow);

  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
