#pragma once
// One small island at the top of every screen, so the desktop host can be seen working:
// it opens while the pointer is over it, counts clicks, and lets clicks beside it
// through. Later the notch takes its place.
#include <memory>
#include <vector>

#include "platform/Panel.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"
#include "ui/PanelHost.hpp"

namespace halvo::app {

class TestPanels {
 public:
  TestPanels(platform::Screens& screens, platform::WindowSystem& windows, platform::RunLoop& loop);
  TestPanels(const TestPanels&) = delete;
  TestPanels& operator=(const TestPanels&) = delete;

  std::size_t count() const { return hosts_.size(); }

 private:
  void place();
  platform::Screens& screens_;
  platform::WindowSystem& windows_;
  platform::RunLoop& loop_;
  platform::Subscription screensChanged_;
  std::vector<std::unique_ptr<ui::PanelHost>> hosts_;
};

}  // namespace halvo::app
