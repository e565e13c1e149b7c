#pragma once
// Where the notch lands when it opens: the snap picker, a first-run step, an agent's
// card, a pinned screen, a notice card, or the pager's page. The first rule that names
// a surface wins. Installed as the panel model's open-surface provider.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "notch/NotchViewModel.hpp"
#include "notch/ShellSurface.hpp"

namespace halvo {

struct OpenLanding {
  std::weak_ptr<NotchViewModel> vm;
  // The first-run flow's step on this panel.
  std::function<std::optional<int>(const NotchViewModel&)> firstRunStep;
  // A pending agent approval as a card: its id and kind ("question", "allow", "working").
  std::function<std::optional<std::pair<std::string, std::string>>(const NotchViewModel&)> agentCard;
  // The notice desk's rules, asked in their order: the first notice kind named; none: the
  // notice cards' own landing.
  std::function<std::optional<std::string>(const NotchViewModel&)> notice;
  // The pager's landing (its screen, else its page); none: the panel's screen or page.
  std::function<std::optional<ShellSurface>(const NotchViewModel&)> pager;

  std::optional<ShellSurface> surface() const;
};

// How the island leans toward a near pointer: amount 0...1, side −1 (left) ... 1 (right).
namespace ProximityLean {
struct Lean {
  double amount = 0;
  double side = 0;
  bool operator==(const Lean&) const = default;
  bool isUpright() const { return amount == 0 && side == 0; }
};
}  // namespace ProximityLean

}  // namespace halvo
