#include "notch/notices/TeamNoticePresenter.hpp"

#include <algorithm>
#include <chrono>

#include "activity/LiveActivityCoordinator.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {

TeamNoticePresenter::TeamNoticePresenter(std::shared_ptr<LiveActivityCoordinator> coordinator,
                                         platform::UserDefaults& defaults, platform::RunLoop& loop)
    : coordinator_(std::move(coordinator)), defaults_(defaults), loop_(loop) {}

std::set<std::string> TeamNoticePresenter::seen() const {
  const auto ids = defaults_.stringArrayForKey(kSeenKey);
  return ids ? std::set<std::string>(ids->begin(), ids->end()) : std::set<std::string>{};
}

void TeamNoticePresenter::writeSeen(const std::set<std::string>& ids) {
  platform::PlistArray out;
  for (const auto& id : ids) out.emplace_back(id);  // a set iterates in ascending order
  defaults_.set(kSeenKey, platform::PlistValue(std::move(out)));
}

void TeamNoticePresenter::setNotices(std::vector<TeamNotice> list) {
  notices_ = std::move(list);
  if (!notices_.empty()) {
    std::set<std::string> kept;
    for (const auto& id : seen())
      if (std::any_of(notices_.begin(), notices_.end(), [&](const TeamNotice& n) { return n.id == id; }))
        kept.insert(id);
    // Compared as sets: a missing, broken or unsorted key that already says the kept set is
    // left as it is, and mended on the next write that changes it.
    if (seen() != kept) writeSeen(kept);
  }
  refresh();
}

std::optional<TeamNotice> TeamNoticePresenter::nextNotice(const std::vector<TeamNotice>& list,
                                                          const std::set<std::string>& dismissed, Date now) {
  std::vector<TeamNotice> kept;
  for (const auto& n : list)
    if (!dismissed.contains(n.id) && (!n.expiresAt || *n.expiresAt > now)) kept.push_back(n);
  if (kept.empty()) return std::nullopt;
  return *std::min_element(kept.begin(), kept.end(), [](const TeamNotice& a, const TeamNotice& b) {
    return a.postedAt != b.postedAt ? a.postedAt < b.postedAt : a.id < b.id;
  });
}

LiveActivity TeamNoticePresenter::activity(const TeamNotice& notice) {
  LiveActivity a;
  a.id = kActivityID;
  a.priority = kPriority;
  a.content = notice;
  return a;
}

void TeamNoticePresenter::refresh() {
  expiryWork_.cancel();
  const Date now = loop_.clock().wallNow();
  const auto next = nextNotice(notices_, seen(), now);
  if (!next) {
    if (showing_ && coordinator_) coordinator_->end(kActivityID);
    showing_.reset();
    return;
  }
  if (showing_ != next) {
    showing_ = next;
    if (coordinator_) coordinator_->post(activity(*next));
  }
  if (next->expiresAt) {
    const auto wait = std::max(*next->expiresAt - now, Date::duration::zero()) +
                      std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(kExpiryRecheckSeconds));
    std::weak_ptr<TeamNoticePresenter> weak = weak_from_this();
    expiryWork_ = loop_.after(std::chrono::duration_cast<platform::Clock::Duration>(wait), [weak] {
      if (auto self = weak.lock()) self->refresh();
    });
  }
}

void TeamNoticePresenter::markShowingSeen() {
  if (!showing_) return;
  auto ids = seen();
  ids.insert(showing_->id);
  writeSeen(ids);
  showing_.reset();
  if (coordinator_) coordinator_->end(kActivityID);
  refresh();
}

ActivityOutcome TeamNoticePresenter::handle(const ActivityAction& action, const LiveActivity& a) {
  const auto* notice = a.content.as<TeamNotice>();
  if (!notice) return ActivityOutcome::refused("it is not a team notice");
  if (action == ActivityAction(ActivityAction::Plain::dismiss)) {
    if (!showing_ || showing_->id != notice->id)
      return ActivityOutcome::refused("the notice it showed was already dismissed");
    markShowingSeen();
    return ActivityOutcome::acted();
  }
  return ActivityOutcome::refused("a team notice has no " + action.logName());
}

}  // namespace halvo
