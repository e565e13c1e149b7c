#pragma once
// The least of the passwords widget's model: the two seams the login offer makes live,
// the https page in front as the widget sees it and the widget's Fill in. No widget
// view draws it yet; until the offer wires them the seams answer none and false.
#include <functional>
#include <optional>
#include <string>

#include "passwords/vault/PasswordsModel.hpp"
#include "platform/Task.hpp"

namespace halvo {

struct PasswordsFrontPage {
  std::string url;
  PasswordsBrowser browser = PasswordsBrowser::other;
  std::string browserName;
  std::string browserVersion;  // empty when there is none
  bool operator==(const PasswordsFrontPage&) const = default;
};

class PasswordsWidgetModel {
 public:
  struct Seams {
    // Main thread.
    std::function<platform::Task<std::optional<PasswordsFrontPage>>()> frontPage;
    std::function<platform::Task<bool>(PasswordsCredential, PasswordsFrontPage)> fill;
  };
  Seams seams;

  platform::Task<std::optional<PasswordsFrontPage>> readFrontPage();
  // Whether the login, already unlocked by the widget, reached the page.
  platform::Task<bool> fillIn(PasswordsCredential credential, PasswordsFrontPage page);
};

}  // namespace halvo
