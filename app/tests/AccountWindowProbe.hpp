#pragma once
// The settings window laid out offscreen as the launched one lays it, signed out, at
// Account: where the launched roads find its controls in window pixels.
#include <memory>
#include <optional>
#include <string>

#include "account/AccountSecurityStore.hpp"
#include "account/AccountSignIn.hpp"
#include "account/tests/InMemorySignIn.hpp"
#include "platform/Clock.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScriptedHttp.hpp"
#include "platform/UserDefaults.hpp"
#include "settings/SettingsSidebar.hpp"
#include "settings/SettingsWindowView.hpp"
#include "settings/sections/SettingsPane.hpp"
#include "ui/Harness.hpp"

namespace halvo::test {

struct AccountWindowProbe {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  platform::ScriptedHttp http;
  platform::MemoryKeychainStore keychain;
  AccountSignIn signIn;
  SettingsServices services;
  std::optional<std::string> kept;
  SettingsNavigation navigation{{[this] { return kept; }, [this](const std::string& v) { kept = v; }}};
  SettingsWindowSight sight;
  std::unique_ptr<ui::test::Harness> h;

  AccountWindowProbe() {
    halvo::test::signInInMemory(signIn, loop, http, keychain);
    services.store = SettingsStore::make(*defaults, loop, [](const std::string&) {});
    services.account = {&signIn, halvo::test::signedOutSecurity(), signIn.origins(), &loop};
    h = std::make_unique<ui::test::Harness>(
        ui::View(SettingsWindowView{&navigation, &sight, [] { return false; }, [] { return false; },
                                    [] { return false; },
                                    [this](SettingsSection s, SettingsNavigation&) {
                                      return ui::View(SettingsPane{s, &services});
                                    },
                                    nullptr}),
        ui::Size{SettingsWindowView::minimumWidth, SettingsWindowView::minimumHeight});
    h->settle();
    navigation.go(SettingsSection::account);
    h->settle();
    h->advance(1);
  }
  // The middle of the control that is drawn with this label (the last of its name).
  std::optional<ui::Point> middleOf(const std::string& label) const {
    auto all = h->findAll(ui::test::byLabel(label));
    if (all.empty()) return std::nullopt;
    auto f = all.back().frame();
    return ui::Point{f.midX(), f.midY()};
  }
};

}  // namespace halvo::test
