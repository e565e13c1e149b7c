#pragma once
// What halvo-autofill says for a list or a fill result: its one sentence, what its
// action offers and the one log line written when it is shown.
#include <optional>
#include <string>

#include "autofill/PasswordsAutoFillClient.hpp"

namespace halvo {

struct PasswordsAutoFillScreen {
  enum class Action { none, openHalvo, tryAgain, cancel };
  std::string sentence;
  Action action = Action::cancel;
  std::optional<std::string> log;
  bool operator==(const PasswordsAutoFillScreen&) const = default;

  static PasswordsAutoFillScreen list(const PasswordsAutoFillClient::ListResult& result, const std::string& site);
  // None for a credential or a code: nothing is shown, the request completes.
  static std::optional<PasswordsAutoFillScreen> fill(const PasswordsAutoFillClient::FillResult& result);
  // The site the sentences name: the address's host, else the whole address.
  static std::string siteOf(const std::string& address);

  static constexpr const char* notOpen = "Halvo isn't open, so AutoFill can't fill.";
  static constexpr const char* insecure = "This page isn't secure (http), so Halvo won't fill it.";
  static constexpr const char* noSite = "This app didn't say which site it signs in to, so Halvo has nothing to offer.";
  static constexpr const char* filling = "Touch ID in Halvo fills it. Passwords never show before it.";
};

}  // namespace halvo
