#pragma once
// The detail behind a live activity as a sheet: an agent's approval request (what it asks
// to run, edit, write, fetch or search, who asked, how long ago and where) or a team notice.
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "activity/LiveActivity.hpp"
#include "features/agents/AgentTypes.hpp"
#include "features/agents/TeamRules.hpp"
#include "ui/Shape.hpp"
#include "ui/View.hpp"

namespace halvo {

struct ApprovalDetailSheet {
  ApprovalDetail detail;
  std::string agent;  // "Zeruzi", "Codex", "Copilot"
  Date askedAt{};
  // The folder written "~" at a path's start; empty: $HOME.
  std::string home;
  ui::View body(ui::Ctx& ctx) const;
};

namespace approvalsheet {
inline constexpr std::size_t kCommandLines = 8;  // lines of a command shown before the note
// The text's lines (empty ones kept) up to `max`, and how many were left out. Only a lone
// line feed splits: a carriage return and line feed pair stays inside its piece.
std::pair<std::vector<std::string>, int> linesCapped(const std::string& text, std::size_t max);
// The path with `home` at its start written "~"; any other path as it is.
std::string tildePath(const std::string& path, const std::string& home);
}  // namespace approvalsheet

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

// What the sheet shows: an approval request with who asked and when, or a team notice.
struct ActivityDetail {
  struct Approval {
    ApprovalDetail detail{};
    AgentKind agent = AgentKind::zeruziCode;
    Date askedAt{};
    bool operator==(const Approval&) const = default;
  };
  std::variant<Approval, TeamNotice> value;
  bool operator==(const ActivityDetail&) const = default;
};

struct LegacyActivitySheet {
  ActivityDetail detail;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
