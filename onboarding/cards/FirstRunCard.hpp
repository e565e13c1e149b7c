#pragma once
// The first run on the open notch: the card of the run's step (the picks, then the coding
// agents when they were picked) and the driver every button and key of it goes through.
// The card keeps no state; the run's state is the session's. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "onboarding/cards/PasswordsFirstRunLive.hpp"
#include "notch/FirstRunSession.hpp"
#include "notch/NotchViewModel.hpp"
#include "kit/IslandModel.hpp"
#include "platform/Signal.hpp"
#include "ui/Views.hpp"

namespace halvo {

// What the card does beyond the session: the window-snapping switch and closing.
struct FirstRunCardSeams {
  FirstRunApplier applier;
  std::function<bool()> snappingOn;
  // Told of each change of the settings, so a switch flipped elsewhere shows at once; none: not followed.
  platform::Signal<>* settingsChanged = nullptr;
  std::function<void(bool)> setSnapping;
  std::function<void(const std::string&)> log;
  // Starts the agent check; its answers reach the session on the main loop.
  std::function<void(const std::weak_ptr<FirstRunSession>&)> detectAgents;
  // The run ended on the tour: its offer comes on the notch the run was on.
  std::function<void(const std::shared_ptr<NotchViewModel>&)> handOverToTour;
  // Calls the given function each time Halvo comes to the front, for as long as the
  // subscription lives: the agents step reads Accessibility trust again then (the user may
  // come back from the settings). None: only the 3-s recheck.
  std::function<platform::Subscription(std::function<void()>)> becameActive;
};

class FirstRunDriver {
 public:
  FirstRunDriver(std::shared_ptr<FirstRunSession> session, FirstRunCardSeams seams, std::weak_ptr<NotchViewModel> vm);

  void touch();
  void stepAppeared(FirstRunStep step);
  void stepDisappeared();
  void setSnapping(bool on);
  void buildHome();
  void finish(std::optional<FirstRunFlow::Next> next);
  // The run moved to another step: the panel's shell works out its surface again.
  void stepChanged();
  void showHome();
  void agentsPrimary();
  void leaveAgents(const std::string& who);
  // "Connect" or "Try again" on the agents step.
  void connect();
  void performAccessibilityFix(const PermissionFix& fix);
  bool accessibilityTrusted() const;
  void putAway(const std::string& reason);
  void wayOut();
  void notNow();
  // Return and Escape while the card holds the keys; every other key is the notch's.
  bool key(const KeyRouter::Key& key);

  const std::shared_ptr<FirstRunSession>& session() const { return session_; }
  const FirstRunCardSeams& seams() const { return seams_; }
  const std::weak_ptr<NotchViewModel>& panel() const { return vm_; }
  // The panel's island, lit while a step shows; the card hands it on from its environment.
  void setIsland(std::weak_ptr<IslandModel> island) { island_ = std::move(island); }
  static constexpr double kGlow = 0.22;  // the island's glow while a step shows

 private:
  void holdWelcome(NotchViewModel& vm);
  void startAgentCheck();
  void dimIsland();
  std::shared_ptr<FirstRunSession> session_;
  FirstRunCardSeams seams_;
  std::weak_ptr<NotchViewModel> vm_;
  std::weak_ptr<IslandModel> island_;
};

// "1 of 2" and "2 of 2" when the agents step follows; nothing for a one-step run.
std::optional<std::string> firstRunStepLabel(FirstRunStep step, bool agentsStep);

struct FirstRunCard {
  std::shared_ptr<FirstRunDriver> driver;
  ui::View body(ui::Ctx& ctx) const;
};

// The open notch shows the card while a run is in progress.
std::optional<ShellSurface> firstRunSurface(const NotchViewModel& panel);
OpenViewMaker withFirstRunCard(OpenViewMaker inner, std::function<FirstRunCardSeams(const std::shared_ptr<NotchViewModel>&)> seams);

}  // namespace halvo
