#pragma once
// The detail behind a live activity as a sheet: an agent's approval request or a team
// notice. The two sheets here are least forms until the agent pages and team rules bring
// their own.
#include <functional>

#include "features/agents/AgentTypes.hpp"
#include "notch/LiveActivity.hpp"
#include "ui/Shape.hpp"
#include "ui/View.hpp"

namespace halvo {

struct ApprovalDetailSheet {
  ApprovalDetail detail;
  std::string agent;
  Date askedAt{};
  ui::View body(ui::Ctx& ctx) const;
};

struct TeamNoticeSheet {
  TeamNotice notice;
  ui::View body(ui::Ctx& ctx) const;
};

// An activity's detail hung under the closed notch: laid out at `width` on black with
// square top corners and bottom corners rounded by 20 pt, a faint outline and a hairline
// along its top edge; every change of the content's natural height goes to `onHeight`.
struct ActivityDetailChrome {
  static constexpr double kCorner = 20;
  double width = 0;
  std::function<void(double)> onHeight;
  ui::View content;
  bool operator==(const ActivityDetailChrome&) const { return false; }
  // The chrome's outline in a box: square top, rounded bottom.
  static ui::Path outline(ui::Rect box);
  ui::View body(ui::Ctx& ctx) const;
};

struct LegacyActivitySheet {
  ActivityDetail detail;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
