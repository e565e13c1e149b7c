#pragma once
// An opening, screen, new page or peek asked of a panel while the first-run card has it
// would be lost under the card: it waits beside the panel and comes, in order, once the
// run has ended. Main thread only.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "pager/NotchTab.hpp"
#include "pager/WidgetKind.hpp"

namespace halvo {

class NotchViewModel;

struct HeldAsk {
  enum class Kind { open, screen, newPage, peek };
  Kind kind = Kind::open;
  std::optional<NotchTab> tab{};
  std::optional<WidgetKind> screen{};
  std::string page{};
  bool byHover = false;
  bool operator==(const HeldAsk&) const = default;
};
inline constexpr std::size_t kHeldAsksLimit = 8;  // beyond it the oldest goes

// A first run is in progress, so any opening of the panel shows its card.
bool firstRunHolds(const NotchViewModel& panel);
// Keeps the ask for the run's end; one just like the last is not kept twice.
void holdForFirstRun(NotchViewModel& panel, HeldAsk ask);
const std::vector<HeldAsk>& heldAsks(const NotchViewModel& panel);
// The run has ended: what the panel held comes on the loop's next turn, unless another
// run holds it by then.
void firstRunEnded(NotchViewModel& panel);

}  // namespace halvo
