#pragma once
// The setup card: four short questions on the open notch (how it opens, music on the closed
// notch, the starting mode, two extras), each answer applied the moment it is clicked. Which
// step shows lives in the setup session's record, so a closed card or a relaunch comes back
// on it. It is the welcome card's content while a stored setup is in progress.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/agents/AgentPaths.hpp"
#include "notch/FirstRunSession.hpp"
#include "ui/View.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}
class ModeStore;
class NotchViewModel;
class SettingsStore;
class SnapMac;

// What the card reads and builds its applier from; the settings store is required.
struct SetupCardHost {
  std::shared_ptr<SettingsStore> settings;
  std::function<SnapMac*()> snapper;  // none, or none given: trusted, nothing to ask
  platform::UserDefaults* defaults = nullptr;  // none: the settings store's
  std::function<std::optional<std::string>()> accountEmail;
  std::optional<AgentPaths> agents;  // none: the agent switch fails
  AgentSwitchTies ties = {};
};

// Window snapping on or off, as the setup and the first run turn it: on also remembers that
// a drag may ask for Accessibility, reads trust again and, still untrusted, asks for it and
// watches until it comes. No snapper: only the setting and the key.
void liveSetSnapping(SettingsStore& settings, SnapMac* snapper, platform::UserDefaults& defaults, bool on);

// The standard applier over these services, made anew for each action.
SetupApplier liveSetupApplier(SettingsStore& settings, SnapMac* snapper, ModeStore& modes,
                              platform::UserDefaults& defaults, const std::optional<AgentPaths>& agents,
                              const AgentSwitchTies& ties = {});

// An extras row: glyph, title over a one-line caption, and its control at the end.
struct CardSwitchRow {
  std::vector<std::string> glyph;
  std::string title;
  std::string caption;
  ui::Color captionTint;
  std::function<ui::View()> control;
  ui::View body(ui::Ctx& ctx) const;
};

struct SetupCard {
  static constexpr double kPictureHeight = 40;  // points
  static constexpr double kChoiceWidth = 176, kModeWidth = 150;  // points

  std::shared_ptr<NotchViewModel> vm;
  std::shared_ptr<SetupSession> session;
  std::optional<SetupApplier> applierOverride;
  SetupCardHost host;

  // The step the card shows: the record's while it is in progress, else the first.
  static SetupStep currentStep(const SetupSession& session);
  SetupApplier applier() const;
  ui::View body(ui::Ctx& ctx) const;

  // The footer's actions; those that can end the setup run the end check after, unless
  // `check` is off, and say whether it is due.
  bool skip(bool check = true) const;
  bool useRecommended(bool check = true) const;
  void back() const;
  bool next(bool check = true) const;
  void endCheck() const;
  // The agent switch follows the stored choice.
  void readAgentPrompts() const;
};

// The welcome card's content for a notch while a stored setup is in progress and no first
// run shows its own card; none otherwise.
std::function<std::optional<ui::View>(const std::shared_ptr<NotchViewModel>&)> setupWelcomeBody(
    std::shared_ptr<SetupSession> session, SetupCardHost host);

}  // namespace halvo
