#pragma once
// The detail behind a live activity as a sheet: an agent's approval request or a team
// notice. The two sheets here are least forms until the agent pages and team rules bring
// their own.
#include "features/agents/AgentTypes.hpp"
#include "notch/LiveActivity.hpp"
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

struct LegacyActivitySheet {
  ActivityDetail detail;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
