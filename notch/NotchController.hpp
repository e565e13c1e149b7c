#pragma once
// One notch on one screen: its panel model now; its panel, hosting view, island and
// routing join it as they are built. The window manager makes and tears them down.
#include <functional>
#include <memory>
#include <vector>

#include "notch/DisplayChoice.hpp"
#include "notch/ModeStore.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/Screens.hpp"

namespace halvo {

class LiveActivityCoordinator;
class NotchWindow;
namespace platform {
class WindowSystem;
}

// The long-lived services every notch receives from the window manager.
struct NotchServices {
  platform::RunLoop* loop = nullptr;
  platform::UserDefaults* defaults = nullptr;  // the settings store's defaults
  std::shared_ptr<HomeGridStore> grid;
  std::shared_ptr<ModeStore> modes;
  std::shared_ptr<LiveActivityCoordinator> activities;
  // The settings store notes the connected displays (and their kept shapes).
  std::function<void(const std::vector<DisplayInfo>&)> noteConnectedDisplays;
  // The pointer in global screen coordinates.
  std::function<platform::Point()> mouseLocation;
  // Whether an agent prompt waits for an answer.
  std::function<bool()> agentPromptsWaiting;
  // Where notch panels are made; without one a controller has no window (tests).
  platform::WindowSystem* windows = nullptr;
  // The system's Reduce Motion setting, read when an island is made.
  std::function<bool()> reduceMotion;
};

class NotchController {
 public:
  NotchController(const platform::Screen& screen, const NotchServices& services);
  virtual ~NotchController();
  NotchController(const NotchController&) = delete;
  NotchController& operator=(const NotchController&) = delete;

  const platform::Screen& screen() const { return screen_; }
  const DisplayInfo& display() const { return display_; }
  const std::shared_ptr<NotchViewModel>& vm() const { return vm_; }
  NotchWindow* window() const { return window_.get(); }
  // What the pointer's arrival asks of hover, from the peek settings.
  NotchViewModel::HoverCourtesy hoverCourtesy() const;
  // Takes the notch off its screen; the controller does nothing afterwards.
  virtual void tearDown();
  bool isTornDown() const { return tornDown_; }

 private:
  platform::Screen screen_;
  DisplayInfo display_;
  void wireWindow();

  platform::UserDefaults* defaults_ = nullptr;
  std::shared_ptr<NotchViewModel> vm_;
  std::unique_ptr<NotchWindow> window_;
  bool tornDown_ = false;
};

}  // namespace halvo
