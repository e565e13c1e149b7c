#pragma once
// The agents' cards on the open notch: the permission sheet for a tool call, the question
// card, the working card, the hold every prompt card wears (mount, keys, pin), and the
// rules that pick which card the notch opens or peeks on. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "activity/LiveActivity.hpp"
#include "features/agents/AgentMonitor.hpp"
#include "kit/KeyRouter.hpp"
#include "notch/agents/CardKeyboard.hpp"
#include "kit/style/Palette.hpp"
#include "notch/ShellSurface.hpp"
#include "platform/Observation.hpp"
#include "platform/Signal.hpp"
#include "platform/Uuid.hpp"
#include "ui/View.hpp"

namespace halvo {

class IslandModel;
class LiveActivityCoordinator;
class NotchViewModel;

// The two glow settings ("notch.glow.v1", "agents.waitGlow.v1") as stored, watched: the
// application writes them here whenever the settings change, and a shown card glows anew.
class AgentGlowSettings : public platform::Observable {
 public:
  struct Values {
    std::optional<bool> glow, waitGlow;
    bool operator==(const Values&) const = default;
  };
  platform::Published<Values> values;
  platform::Subscription watch;  // the application's watch on its settings
};

// What the cards use of the program, handed down by the application.
struct AgentCardServices {
  std::shared_ptr<AgentMonitor> agents;
  std::shared_ptr<LiveActivityCoordinator> activities;
  // Says a sentence where no notch has toasts of its own to say it on.
  std::function<void(const std::string&)> say;
  std::function<std::optional<bool>(const std::string& key)> storedBool;
  // None: the glow follows the settings only when a card appears.
  std::shared_ptr<AgentGlowSettings> glowSettings;
  std::function<bool()> reduceMotion;
  std::string home;  // for "~" in paths
};

namespace AgentCardSurfaces {
inline const std::string workingID = "agent-working";
ShellSurface workingSurface();
std::optional<PendingApproval> shownPending(const NotchViewModel& vm, const AgentMonitor& agents);
bool workingCardShown(const NotchViewModel& vm, const AgentMonitor& agents);
std::optional<ShellSurface> openSurface(const NotchViewModel& vm, const AgentMonitor& agents);
std::optional<ShellSurface> peekSurface(const NotchViewModel& vm, const AgentMonitor& agents,
                                        const std::optional<LiveActivity>& current);
// Whether the notch is open on the card of this prompt.
bool isLive(const NotchViewModel& vm, const std::string& approvalID);
// Says a sentence on that notch's own toasts, else through the services' `say`.
void say(const NotchViewModel* vm, const AgentCardServices& services, const std::string& text);
}  // namespace AgentCardSurfaces

// The permission sheet's decisions and keys, apart from its view.
class AllowSheetModel : public std::enable_shared_from_this<AllowSheetModel> {
 public:
  enum class Decision { allow, deny };
  AllowSheetModel(PendingApproval approval, std::shared_ptr<AgentCardServices> services, std::weak_ptr<NotchViewModel> vm,
                  std::weak_ptr<IslandModel> island = {});

  const PendingApproval& approval() const { return approval_; }
  std::optional<Decision> chosen() const { return chosen_.get(); }
  bool trustSession() const;
  void setTrustSession(bool on);
  bool offersSessionTrust() const { return approval_.transcript && !approval_.transcript->empty(); }

  void decide(Decision d);
  void handBack();
  bool handleKey(const KeyRouter::Key& key);

  static constexpr double decisionDelay = 0.26;  // seconds the chosen button shows before the answer goes

 private:
  void apply(ActivityAction::Plain plain);
  PendingApproval approval_;
  std::shared_ptr<AgentCardServices> services_;
  std::weak_ptr<NotchViewModel> vm_;
  std::weak_ptr<IslandModel> island_;  // whose orb model hears that the prompt is finished
  platform::Published<std::optional<Decision>> chosen_;
};

// The hold every prompt card wears: records the mount with the monitor, owns the notch's
// keys while shown, keeps the notch pinned open and gives everything back on leaving.
struct AgentCardHold {
  std::shared_ptr<AgentCardServices> services;
  std::weak_ptr<NotchViewModel> vm;
  std::string approvalID;
  Tint tint;
  // The card's keys; the probe tells whether a text field of the card is being edited.
  std::function<bool(const KeyRouter::Key&, const CardKeyboardProbe&)> keys;
  ui::View body(ui::Ctx& ctx, ui::View content) const;
};

// A count grouped the way `locale` (the user's when empty) writes numbers: 12,345 in English.
std::string agentGroupedNumber(long long n, const std::string& locale = {});

struct AllowSheet {
  std::shared_ptr<AgentCardServices> services;
  std::weak_ptr<NotchViewModel> vm;
  PendingApproval approval;
  bool operator==(const AllowSheet& o) const {
    return services == o.services && !vm.owner_before(o.vm) && !o.vm.owner_before(vm) && approval == o.approval;
  }
  ui::View body(ui::Ctx& ctx) const;
};

// The card surface: picks the sheet, the question card, the working card or the
// "already answered" note, and closes the notch when the last prompt went.
struct AgentCard {
  std::shared_ptr<AgentCardServices> services;
  std::weak_ptr<NotchViewModel> vm;
  std::string approvalID;
  std::string kind;  // "question", "allow", "working"
  bool operator==(const AgentCard& o) const {
    return services == o.services && !vm.owner_before(o.vm) && !o.vm.owner_before(vm) && approvalID == o.approvalID &&
           kind == o.kind;
  }
  ui::View body(ui::Ctx& ctx) const;
};


}  // namespace halvo
