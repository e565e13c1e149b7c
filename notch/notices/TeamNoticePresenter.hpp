#pragma once
// The team's notices on the closed notch, one at a time, oldest first: each stays until it
// is dismissed or runs out, and a dismissed one never shows again on this computer (its
// id is kept under "team.noticesSeen"). Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "activity/ActivityPayloads.hpp"
#include "activity/LiveActivity.hpp"
#include "features/agents/TeamRules.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

class LiveActivityCoordinator;
namespace platform {
class UserDefaults;
}

class TeamNoticePresenter : public std::enable_shared_from_this<TeamNoticePresenter> {
 public:
  static constexpr const char* kActivityID = "team.notice";
  static constexpr std::string_view kSeenKey = Settings::teamNoticesSeenKey;
  static constexpr int kPriority = 45;
  static constexpr double kExpiryRecheckSeconds = 0.5;  // after a shown notice's end

  TeamNoticePresenter(std::shared_ptr<LiveActivityCoordinator> coordinator, platform::UserDefaults& defaults,
                      platform::RunLoop& loop);

  // Stores the team's notices, forgets dismissed ids no notice holds any more (only for a
  // list that is not empty) and shows the next one.
  void setNotices(std::vector<TeamNotice> notices);
  const std::vector<TeamNotice>& notices() const { return notices_; }
  const std::optional<TeamNotice>& showing() const { return showing_; }

  // The action handler of "team.notice": dismiss marks the shown notice seen.
  ActivityOutcome handle(const ActivityAction& action, const LiveActivity& activity);

  // The next notice to show: not dismissed, not run out, earliest posted (then by id).
  static std::optional<TeamNotice> nextNotice(const std::vector<TeamNotice>& notices,
                                              const std::set<std::string>& seen, Date now);
  static LiveActivity activity(const TeamNotice& notice);

 private:
  std::set<std::string> seen() const;
  void writeSeen(const std::set<std::string>& ids);
  void refresh();
  void markShowingSeen();

  std::shared_ptr<LiveActivityCoordinator> coordinator_;
  platform::UserDefaults& defaults_;
  platform::RunLoop& loop_;
  std::vector<TeamNotice> notices_;
  std::optional<TeamNotice> showing_;
  platform::WorkItem expiryWork_;
};

}  // namespace halvo
