#pragma once
// The mode card on the open notch's stage: it names a new mode or an existing one, starts
// a new one empty or as a copy of another mode's stage, picks the apps that bring it
// forward, saves, cancels, and deletes with a second press within three seconds. Its
// model holds the rules; the card holds the pending work, the chips and the focus.
// Main thread only; delayed work holds the card weakly.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "notch/NotchViewModel.hpp"
#include "pager/ModeCardModel.hpp"
#include "platform/Observation.hpp"
#include "pager/AppIconImages.hpp"
#include "platform/RunLoop.hpp"
#include "ui/View.hpp"

namespace halvo {

struct ModeCardServices {
  std::weak_ptr<NotchViewModel> vm;
  HomeGridStore* grid = nullptr;
  ModeStore* modes = nullptr;
  platform::RunLoop* loop = nullptr;
  std::function<bool()> reduceMotion;
  // The running apps and an installed app by id; none: no apps, none installed.
  std::function<std::vector<ModeApps::Entry>()> runningApps;
  // Calls back each time a program comes or goes, while the subscription is held; none:
  // the chips follow only the card's own showing.
  AppsChangedSource appsChanged;
  ModeCardModel::Lookup installedApp;
  AppIconSource appIcon = {};  // none: the chips show a plain mark
  // The confirm feedback and the armed delete's tick (the kit's haptics; none: silent).
  std::function<void()> confirmHaptic;
  std::function<void()> hoverHaptic;
  ModeLog log;
};

class ModeCardState : public platform::Observable, public std::enable_shared_from_this<ModeCardState> {
 public:
  static constexpr double kFocusDelay = 0.25;  // seconds from appearing to the name field's focus
  // The text width the chips are measured with, points.
  static double nameWidth(const std::string& name);

  ModeCardState(ModeCardServices services, ModeCardIntent intent);
  const ModeCardServices& services() const { return services_; }

  platform::Published<ModeCardIntent> shown;
  platform::Published<ModeCardModel> model;
  platform::Published<std::vector<ModeCardModel::AppChip>> chips;
  platform::Published<bool> chipsOverflow{false};
  platform::Published<bool> nameFocused{false};

  void appeared();
  void disappeared();
  void intentChanged(const std::optional<ModeCardIntent>& intent);
  void refreshChips();
  void edit(const std::function<void(ModeCardModel&)>& change);
  void save();
  void cancel();
  void pressDelete();

  // The mode's title as the store has it now, else as it was opened.
  std::string editedTitle() const;
  int stageSeats() const;

 private:
  void cancelPending();
  void confirm();
  ModeCardPanel panel() const;
  platform::WorkItem after(double seconds, std::function<void(ModeCardState&)> work);
  ModeCardServices services_;
  platform::WorkItem disarmWork_, focusWork_;
  platform::Subscription appsWatch_;
};

struct ModeCard {
  std::shared_ptr<ModeCardState> state;
  // The panel's `modeCard`; none while the card goes away.
  std::optional<ModeCardIntent> intent;
  ui::View body(ui::Ctx& ctx) const;
};

// The stage summary's grid icon: four 7-unit squares with corners of 1.5 units, on the
// 24-unit grid.
std::vector<std::string> gridIconPaths();

// The stage summary's lead and rest for a number of seats.
std::pair<std::string, std::string> stageSummary(int seats);

}  // namespace halvo
