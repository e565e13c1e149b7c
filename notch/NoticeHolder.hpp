#pragma once
// What else holds a notch when its notice cards are offered: the opening's own reason,
// the tour, an alert's notice, window snapping or the first run; and whether the coding
// agents want the notch for a prompt. Checked afresh on every call. Main thread only.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "notch/ShellSurface.hpp"

namespace halvo {

class NotchViewModel;
class TourSession;
class FirstRunSession;

// Decides which notice card the open notch shows. Only its current alert notice is here
// yet; it is read and written under the desk's lock.
class NoticeDesk {
 public:
  bool hasAlertNotice() const;
  void setAlertNotice(std::optional<std::string> notice);

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> alert_;
};

struct NoticeHolder {
  std::optional<std::string> holder;  // what holds the notch, none when it is free
  bool agentsWant = false;            // a prompt waits, or the agents have a card here
  bool operator==(const NoticeHolder&) const = default;
};

// What the check reads besides the panel model and the tour and first run registered for
// it; absent agent answers count as "no".
struct HolderSources {
  std::shared_ptr<NoticeDesk> desk;  // none: no alert notice holds the notch
  std::function<bool()> agentPromptsWaiting;
  std::function<std::optional<ShellSurface>()> agentCardSurface;
};

std::optional<std::string> holderReason(const NotchViewModel& panel, const std::optional<std::string>& given,
                                        const HolderSources& sources);
NoticeHolder noticeHolder(const NotchViewModel& panel, const std::optional<std::string>& given,
                          const HolderSources& sources);

}  // namespace halvo
