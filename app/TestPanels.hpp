#pragma once
// One small island at the top of every screen, so the desktop host can be seen working:
// it widens while the pointer is over it, counts clicks, and lets clicks beside it
// through. Later the notch takes its place.
#include <memory>
#include <vector>

#include "platform/DisplayLink.hpp"
#include "platform/Panel.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"

namespace halvo::app {

class TestPanels {
 public:
  TestPanels(platform::Screens& screens, platform::WindowSystem& windows, platform::RunLoop& loop);
  ~TestPanels();
  TestPanels(const TestPanels&) = delete;
  TestPanels& operator=(const TestPanels&) = delete;

  std::size_t count() const { return islands_.size(); }

  struct Island;

 private:
  void place();
  platform::Screens& screens_;
  platform::WindowSystem& windows_;
  platform::RunLoop& loop_;
  platform::Subscription screensChanged_;
  std::vector<std::unique_ptr<Island>> islands_;
};

}  // namespace halvo::app
