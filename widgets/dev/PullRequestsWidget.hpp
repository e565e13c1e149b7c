#pragma once
// The dashboard's pull-requests widget: how many open pull requests involve the user, how
// their checks stand, and from the medium size the first two; a state card otherwise. It
// reads the environment's monitor (else one of its own) and watches it while on screen.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "features/codehost/CodeHostMonitor.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/views/SurfaceState.hpp"
#include "pager/WidgetKind.hpp"
#include "ui/View.hpp"

namespace halvo {

class NotchViewModel;

namespace codehostenv {
inline const ui::EnvKey<std::shared_ptr<CodeHostMonitor>> codeHost{"codeHost", nullptr};
}  // namespace codehostenv

// A filled dot in the colour of a CI state, hidden from accessibility.
struct CIDotView {
  CodeHostMonitor::CIState ci = CodeHostMonitor::CIState::none;
  double size = 6;
  static ui::Color colour(CodeHostMonitor::CIState ci);
  ui::View body(ui::Ctx& ctx) const;
};

// Registers the view it modifies as one of the monitor's watchers while it is on screen,
// under a token made once for that view.
struct WatchesPullRequests {
  std::shared_ptr<CodeHostMonitor> monitor;
  ui::View body(ui::Ctx& ctx, ui::View content) const;
};

// One pull request as "#42 title" in at most two lines of `width` points: the number bold
// and white, the rest in the style's ink; one accessibility element.
struct PullRequestListRow {
  CodeHostMonitor::PR pr;
  HalvoType type;
  double width = 120;
  ui::View body(ui::Ctx& ctx) const;
};

// The widget's face over a monitor: the list face, or a state card for every other reading.
struct PullRequestsFace {
  WidgetSize size = WidgetSize::small;
  std::shared_ptr<CodeHostMonitor> monitor;
  ui::View body(ui::Ctx& ctx) const;

  // The card of every reading but the list (none for it). `openSettings` takes a section.
  static std::optional<SurfaceState> surfaceState(const CodeHostMonitor::Reading& reading,
                                                  std::shared_ptr<CodeHostMonitor> monitor,
                                                  std::function<void(const std::string&)> openSettings);
  // The panel's settings window at the section, else its settings tab.
  static void openSettings(NotchViewModel* vm, const std::string& section);
};

// The face over the environment's monitor, else one of its own.
struct PullRequestsWidget {
  WidgetSize size = WidgetSize::small;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
