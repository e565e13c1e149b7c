#pragma once
// A panel model on a hand-driven clock, with in-memory stores.
#include <chrono>
#include <memory>

#include "notch/NotchViewModel.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/LogLines.hpp"

namespace halvo::test {

struct PanelFixture {
  platform::testing::LogLines log;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<ModeStore> modes = std::make_shared<ModeStore>(*defaults);
  std::shared_ptr<HomeGridStore> grid = std::make_shared<HomeGridStore>();
  std::shared_ptr<NotchViewModel> vm =
      NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), grid, modes, loop);
  int stateCalls = 0;
  double elapsed = 0;

  PanelFixture() {
    vm->onStateChange = [this] { ++stateCalls; };
  }
  void advance(double s) {
    clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(s)));
    elapsed += s;
  }
  // Seconds (to 5 ms) until the panel reaches the state, or -1 within the cap.
  double secondsUntil(NotchViewModel::PanelState s, double cap = 3) {
    const double start = elapsed;
    while (elapsed - start < cap) {
      if (vm->state() == s) return std::round((elapsed - start) * 1000) / 1000;
      advance(0.005);
    }
    return vm->state() == s ? elapsed - start : -1;
  }
  void enter(std::optional<double> openAfter, NotchViewModel::HoverCourtesy courtesy = {}) {
    vm->pointerEntered(openAfter, courtesy);
  }
};

}  // namespace halvo::test
