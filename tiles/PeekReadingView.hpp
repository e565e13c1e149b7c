#pragma once
// A module's peek reading on screen: the host gathers the services (one bundle from the
// environment, and a code-host monitor of its own), makes the reading now or on a
// timeline, and while `watching` starts the services that work only while watched; the
// face draws one reading as a row.
#include <functional>
#include <optional>

#include "tiles/PeekReading.hpp"
#include "ui/View.hpp"

namespace halvo {

// Told when a host starts (true) and stops (false) watching a module.
struct PeekReadingWatch {
  std::function<void(NotchTab, bool)> record;
};
namespace stageenv {
inline const ui::EnvKey<std::optional<PeekReadingWatch>> peekReadingWatch{"peekReadingWatch", std::nullopt};
}

struct PeekReadingHost {
  NotchTab tab = NotchTab::nowPlaying;
  bool watching = false;
  std::function<ui::View(const PeekReading&)> content;
  ui::View body(ui::Ctx& ctx) const;
  // The module's service start and stop; each runs once per host between the two.
  static void startService(NotchTab tab, const PeekReading::Sources& sources);
  static void stopService(NotchTab tab, const PeekReading::Sources& sources);
};

struct PeekReadingFace {
  PeekReading reading;
  bool reduceMotion = false;
  double glyphSize = 13;
  ui::View body(ui::Ctx& ctx) const;
};

struct PeekReadingView {
  NotchTab tab = NotchTab::nowPlaying;
  bool watching = false;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
