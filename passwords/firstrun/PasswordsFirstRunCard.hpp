#pragma once
// The passwords first run's card on the open notch: the shared chrome (the mark and the
// step counter) around the card of the model's step, hello, sync, browsers, Apple's
// AutoFill and Ready. The cards keep no state; every button calls one operation of the
// model. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "passwords/firstrun/PasswordsFirstRun.hpp"
#include "ui/Views.hpp"

namespace halvo {

// A row of the browsers and Apple AutoFill steps: the browser's name, its state in one
// sentence, a badge and the control that turns it on.
struct PasswordsBrowserRow {
  enum class Status { on, waiting, ready, notInstalled };
  enum class Act {
    openSafariSettings, openChromeAgain, addToChrome, openChrome, openAccessibility, openAppleAutoFill,
    openAppleAutoFillAgain, retryAppleAutoFill
  };
  std::string title, detail;
  std::optional<Status> status;
  std::optional<Act> act;
  bool operator==(const PasswordsBrowserRow&) const = default;

  static PasswordsBrowserRow safari(const PasswordsBrowsersStatus::Safari& state);
  static PasswordsBrowserRow chrome(const PasswordsBrowsersStatus::Chrome& state);
  static PasswordsBrowserRow otherBrowsers(bool typingAllowed);
  static PasswordsBrowserRow appleAutoFill(const std::optional<PasswordsAppleAutoFillOpen>& opened);
  static std::string label(Act act);
  static std::string label(Status status);
};

// The texts of the hello card by the code count.
struct PasswordsFirstRunTitles {
  std::string title, lede;
  static PasswordsFirstRunTitles hello(std::int64_t codes);
  static PasswordsFirstRunTitles sync(PasswordsFirstRunSync::Case kind);
  static PasswordsFirstRunTitles browsers(bool withChrome);
  static std::string syncHint(PasswordsFirstRunSync::Case kind);
};

struct PasswordsFirstRunCard {
  std::shared_ptr<PasswordsFirstRunModel> model;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
