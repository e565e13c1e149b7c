/*
 * Works out what already occupies a notch before a notice card is offered there. holderReason
 * stops at the first source that answers, so the order of its checks decides which reason is
 * reported when several apply. noticeHolder pairs that reason with the agents' wish, which is
 * worked out separately and can be true while the notch is free.
 */
#include "notch/NoticeHolder.hpp"

#include <algorithm>
#include <vector>

#include "notch/FirstRunSession.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/SnapPicker.hpp"
#include "notch/TourSession.hpp"

namespace halvo {

bool NoticeDesk::hasAlertNotice() const {
  std::lock_guard lock(mutex_);
  return alert_.has_value();
}

void NoticeDesk::setAlertNotice(std::optional<std::string> notice) {
  std::lock_guard lock(mutex_);
  alert_ = std::move(notice);
}

std::optional<std::string> holderReason(const NotchViewModel& panel, const std::optional<std::string>& given,
                                        const HolderSources& sources) {
  if (given) return given;
  if (TourSession::of(&panel)->isOnNotch()) return "the tour";
  if (sources.desk && sources.desk->hasAlertNotice()) return "an alert's notice";
  if (panel.snapMode.peek() || SnapPicker::isOpening(&panel)) return "window snapping";
  if (FirstRunSession::of(&panel)->surface()) return "the first run";
  return std::nullopt;
}

NoticeHolder noticeHolder(const NotchViewModel& panel, const std::optional<std::string>& given,
                          const HolderSources& sources) {
  NoticeHolder out;
  out.holder = holderReason(panel, given, sources);
  // A waiting prompt settles it, so the card surface is asked only when no prompt waits.
  if (sources.agentPromptsWaiting && sources.agentPromptsWaiting())
    out.agentsWant = true;
  else
    out.agentsWant = sources.agentCardSurface && sources.agentCardSurface().has_value();
  return out;
}

}  // namespace halvo
