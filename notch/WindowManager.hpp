#pragma once
// Puts one notch on every covered screen, follows the display choice, and answers which
// notch serves a request: always the one under, or nearest to, the pointer.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "notch/DisplayChoice.hpp"
#include "notch/NotchController.hpp"
#include "notch/NotchOpeners.hpp"
#include "platform/Signal.hpp"

namespace halvo {

class WindowManager : public std::enable_shared_from_this<WindowManager> {
 public:
  using ControllerFactory =
      std::function<std::shared_ptr<NotchController>(const platform::Screen&, const NotchServices&)>;
  struct Coverage {
    DisplayChoice choice;
    std::vector<std::string> displayIDs;
    // A new resolution keeps a screen's id and changes only its frame.
    std::vector<platform::Rect> frames;
    bool operator==(const Coverage&) const = default;
  };

  // The factory makes each controller (the default builds a plain NotchController).
  // The notches' controllers run on `loop`, which outlives the manager.
  static std::shared_ptr<WindowManager> make(platform::RunLoop& loop, const platform::Screens& screens,
                                             NotchServices services, ControllerFactory factory = {});

  Coverage coverage() const;
  struct Covered {
    std::vector<platform::Screen> screens;
    std::string explanation;
  };
  Covered coveredScreens() const;
  std::shared_ptr<NotchController> controller(platform::Point at) const;
  std::shared_ptr<NotchController> openController() const;
  // Whether the panel of some covered notch is on screen.
  bool anyPanelVisible() const;
  std::function<std::shared_ptr<NotchViewModel>()> viewModelUnderPointer() const;
  // Whether nothing open is in the way under the pointer: no notch serves it, or that
  // notch's panel is closed (a peek is not closed).
  bool panelClosedUnderPointer() const;
  std::function<std::vector<std::shared_ptr<NotchViewModel>>()> allViewModels() const;

  // Installs the notch openers and the agent monitor's callbacks, once after creation.
  void wireOpeners(AgentNotchHooks& agents);
  void placeControllers();
  void placeIfCoverageChanged();
  // Sent after each placing of the notches, so a notch coming or going can be followed.
  platform::Signal<>& placed() { return placed_; }
  void showApprovalPills(bool show);

  using SettingsOpener = std::function<void(std::optional<std::string>)>;
  void setOpenSettingsWindow(SettingsOpener opener);
  const SettingsOpener& openSettingsWindow() const { return openSettingsWindow_; }

  const std::vector<std::shared_ptr<NotchController>>& controllers() const { return controllers_; }
  const std::vector<std::shared_ptr<NotchController>>& approvalControllers() const { return approvalControllers_; }
  const std::optional<Coverage>& applied() const { return applied_; }

 private:
  WindowManager(platform::RunLoop& loop, const platform::Screens& screens, NotchServices services,
                ControllerFactory factory);
  DisplayChoice choice() const;
  std::shared_ptr<NotchController> makeController(const platform::Screen& screen);
  platform::Point pointer() const;

  platform::RunLoop& loop_;
  const platform::Screens& screens_;
  NotchServices services_;
  ControllerFactory factory_;
  std::vector<std::shared_ptr<NotchController>> controllers_;
  std::optional<Coverage> applied_;
  std::vector<std::shared_ptr<NotchController>> approvalControllers_;
  SettingsOpener openSettingsWindow_;
  platform::Subscription openers_;
  platform::Signal<> placed_;
};

}  // namespace halvo
