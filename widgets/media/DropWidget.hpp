#pragma once
// The dashboard's Drop widget: why Drop cannot be used yet, the sign-in and name prompts,
// the invitation to add a friend with the invite link, or the recent people as faces that
// take dropped files, the files waiting with their senders and the recent list. Its
// buttons lead into the Drop screen at a pane; it only sends files and copies the link.
#include <functional>
#include <string>
#include <vector>

#include "drop/model/DropActivity.hpp"
#include "pager/WidgetKind.hpp"
#include "ui/View.hpp"

namespace halvo {

class DropNav;
class DropStore;
namespace platform {
class RunLoop;
}

// Said when the pasteboard would not take the invite link.
inline constexpr const char* kDropInviteNotCopied = "Halvo couldn't copy your invite link. Try again.";

struct DropWidgetFace {
  enum class Phase { off, signedOut, needsName, invite, people };

  DropStore* store = nullptr;
  DropNav* nav = nullptr;
  WidgetSize size = WidgetSize::small;
  platform::RunLoop* loop = nullptr;  // where sends run; none: nothing is sent

  static Phase phaseOf(const DropStore& store);
  // The waiting files' senders, each once in first-seen order, the first three.
  static std::string sendersLine(const std::vector<DropArrival>& waiting);
  // The timeline's arrivals and sends, in its order.
  static std::vector<DropRecentItem> recentItems(const std::vector<DropRecentItem>& timeline);
  // Copies the link; answers whether the title may say it was copied, saying a refusal.
  static bool copyInvite(DropStore& store, const std::function<void(const std::string&)>& say);

  ui::View body(ui::Ctx& ctx) const;
};

struct DropWidget {
  WidgetSize size = WidgetSize::small;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
