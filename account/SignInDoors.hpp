#pragma once
// The views over the shared sign-in flow: the doors and the outcome line in the settings
// look, their notch-look twins (the provider row and the outcome line), and the identity
// row. They show the flow's published state and call its operations; the paste field is
// their only state.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/RunLoop.hpp"
#include "quorvokit/QuorvoSignInFlow.hpp"
#include "ui/Views.hpp"

namespace halvo {

// The outcome sentence beside an identity row that already shows `besideIdentity`: none
// when it only repeats "Signed in as <e-mail>.", the rest after "Signed in as <e-mail>. ",
// else the sentence whole.
std::optional<std::string> signInOutcomeText(const std::string& sentence,
                                             const std::optional<std::string>& besideIdentity);

struct SettingsSignInDoors {
  struct Door {
    std::optional<quorvo::signin::Provider> provider;  // none: the browser door
    bool operator==(const Door&) const = default;
    // 0 for the browser door; 1 and the provider's raw text for a provider.
    std::size_t hash() const noexcept {
      std::size_t h = std::hash<int>{}(provider ? 1 : 0);
      if (provider) h ^= std::hash<std::string_view>{}(quorvo::signin::rawValue(*provider)) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
      return h;
    }
  };
  bool disabled = false;
  std::function<void()> onStart;
  std::shared_ptr<quorvo::QuorvoSignInFlow> flow;
  std::function<void()> useEmail;
  std::function<void(Door, quorvo::signin::Failure)> onFailure;
  platform::Executor* loop = nullptr;  // where pasted codes are submitted
  std::string siteName;                // the account service's host
  bool operator==(const SettingsSignInDoors& o) const { return flow == o.flow && disabled == o.disabled; }
  ui::View body(ui::Ctx& ctx) const;
};

struct SettingsSignInOutcome {
  std::optional<std::string> besideIdentity;
  std::shared_ptr<quorvo::QuorvoSignInFlow> flow;
  bool operator==(const SettingsSignInOutcome& o) const { return flow == o.flow && besideIdentity == o.besideIdentity; }
  ui::View body(ui::Ctx& ctx) const;
};

struct ProviderSignInRow {
  struct OtherDoor {
    std::string label;
    std::function<void()> action;
  };
  bool disabled = false;
  ui::HAlign alignment = ui::HAlign::center;
  std::function<void()> onStart;
  std::optional<OtherDoor> otherDoor;
  bool compactWaiting = false;
  bool showsBrowser = false;
  std::shared_ptr<quorvo::QuorvoSignInFlow> flow;
  platform::Executor* loop = nullptr;
  std::string siteName;
  bool operator==(const ProviderSignInRow& o) const {
    return flow == o.flow && disabled == o.disabled && compactWaiting == o.compactWaiting &&
           showsBrowser == o.showsBrowser && otherDoor.has_value() == o.otherDoor.has_value();
  }
  ui::View body(ui::Ctx& ctx) const;
};

struct SignInOutcomeLine {
  ui::TextAlignment alignment = ui::TextAlignment::center;
  std::shared_ptr<quorvo::QuorvoSignInFlow> flow;
  std::optional<std::string> besideIdentity;
  bool operator==(const SignInOutcomeLine& o) const { return flow == o.flow && besideIdentity == o.besideIdentity; }
  ui::View body(ui::Ctx& ctx) const;
};

struct AccountIdentityRow {
  std::string email;
  std::string actLabel;
  std::string help;
  std::function<void()> action;
  bool operator==(const AccountIdentityRow& o) const { return email == o.email && actLabel == o.actLabel; }
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo

template <>
struct std::hash<halvo::SettingsSignInDoors::Door> {
  std::size_t operator()(const halvo::SettingsSignInDoors::Door& d) const noexcept { return d.hash(); }
};
