// The team's notices on the closed notch, on the manual clock: oldest first, one at a time,
// a dismissed one never again (its id kept sorted under "team.noticesSeen" and pruned only
// by a list that no longer holds it), a notice that runs out replaced 0.5 s after its end,
// and the reasons for actions that do not apply.
#include <gtest/gtest.h>

#include <chrono>

#include "activity/LiveActivityCoordinator.hpp"
#include "features/agents/TeamRules.hpp"
#include "notch/notices/TeamNoticePresenter.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;

struct NoticeFixture : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<LiveActivityCoordinator> coordinator =
      LiveActivityCoordinator::make(LiveActivityCoordinator::liveSeams(loop));
  std::shared_ptr<TeamNoticePresenter> presenter =
      std::make_shared<TeamNoticePresenter>(coordinator, *defaults, loop);
  Date at(std::chrono::seconds s) const { return clock.wallNow() + s; }
  TeamNotice notice(std::string id, std::string text, std::chrono::seconds posted,
                    std::optional<std::chrono::seconds> expires = std::nullopt) const {
    return TeamNotice{std::move(id), std::move(text), at(posted),
                      expires ? std::optional(at(*expires)) : std::nullopt};
  }
  std::optional<std::string> shownText() const {
    for (const auto& a : coordinator->activities())
      if (a.id == "team.notice")
        if (const auto* n = a.content.as<TeamNotice>()) return n->text;
    return std::nullopt;
  }
  std::vector<std::string> seen() const { return defaults->stringArrayForKey("team.noticesSeen").value_or(std::vector<std::string>{}); }
  ActivityOutcome act(ActivityAction action) {
    for (const auto& a : coordinator->activities())
      if (a.id == "team.notice") return presenter->handle(action, a);
    return ActivityOutcome::refused("nothing shown");
  }
};

TEST_F(NoticeFixture, OldestFirstDismissedNeverAgainAndPrunedByALaterList) {
  presenter->setNotices({notice("b", "Deploy freeze until Monday", -60s), notice("a", "Standup moved", -60s),
                         notice("c", "New VPN", -3600s)});
  EXPECT_EQ(shownText(), "New VPN") << "the earliest posted";
  const auto shown = TeamNoticePresenter::activity(*presenter->showing());
  EXPECT_EQ(shown.priority, 45);
  EXPECT_FALSE(shown.hold);
  EXPECT_FALSE(shown.hoverOpens);

  EXPECT_TRUE(act(ActivityAction::Plain::dismiss).isActed());
  EXPECT_EQ(shownText(), "Standup moved") << "equal times go by id";
  EXPECT_TRUE(act(ActivityAction::Plain::dismiss).isActed());
  EXPECT_EQ(seen(), (std::vector<std::string>{"a", "c"})) << "kept sorted";
  EXPECT_EQ(shownText(), "Deploy freeze until Monday");

  // The same list again changes nothing; an empty list ends the notice but keeps the key.
  presenter->setNotices(presenter->notices());
  EXPECT_EQ(shownText(), "Deploy freeze until Monday");
  presenter->setNotices({});
  EXPECT_EQ(shownText(), std::nullopt);
  EXPECT_EQ(seen(), (std::vector<std::string>{"a", "c"}));
  // A list without "c" prunes it; "a" stays dismissed.
  presenter->setNotices({notice("a", "Standup moved", -60s), notice("d", "Lunch at noon", -30s)});
  EXPECT_EQ(seen(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(shownText(), "Lunch at noon");
  // Edited words show again in place.
  presenter->setNotices({notice("a", "Standup moved", -60s), notice("d", "Lunch at one", -30s)});
  EXPECT_EQ(shownText(), "Lunch at one");
}

TEST_F(NoticeFixture, ANoticeThatRunsOutIsReplacedHalfASecondAfterItsEnd) {
  presenter->setNotices({notice("x", "Office closed", -10s, 5s), notice("y", "Later one", -5s),
                         notice("z", "Already over", -20s, 0s)});
  EXPECT_EQ(shownText(), "Office closed") << "one ending now is left out";
  clock.advance(5s);
  loop.runUntilIdle();
  EXPECT_EQ(shownText(), "Office closed");
  clock.advance(500ms);
  loop.runUntilIdle();
  EXPECT_EQ(shownText(), "Later one");
  EXPECT_TRUE(seen().empty()) << "running out is not dismissing";
}

TEST_F(NoticeFixture, ActionsThatDoNotApplySayWhy) {
  presenter->setNotices({notice("n", "Hello team", -1s)});
  ASSERT_EQ(shownText(), "Hello team");
  EXPECT_EQ(act(ActivityAction::Plain::allow).refusal, "a team notice has no allow");
  LiveActivity other;
  other.id = "team.notice";
  EXPECT_EQ(presenter->handle(ActivityAction::Plain::dismiss, other).refusal, "it is not a team notice");
  LiveActivity stale = TeamNoticePresenter::activity(notice("old", "Gone", -9s));
  EXPECT_EQ(presenter->handle(ActivityAction::Plain::dismiss, stale).refusal, "the notice it showed was already dismissed");
  // A broken key reads as nothing dismissed.
  defaults->set("team.noticesSeen", platform::PlistValue(std::int64_t(7)));
  presenter->setNotices({notice("n", "Hello team", -1s)});
  EXPECT_EQ(shownText(), "Hello team");
  EXPECT_TRUE(seen().empty());
}

// The key is written only when the kept set differs from what it already reads as.
TEST_F(NoticeFixture, TheSeenKeyIsWrittenOnlyWhenTheKeptSetChanges) {
  struct Case {
    const char* what;
    std::optional<platform::PlistValue> stored;
    std::vector<TeamNotice> list;
    std::optional<platform::PlistValue> after;
  };
  using Ids = std::vector<std::string>;
  auto ids = [](Ids v) {
    platform::PlistArray out;
    for (auto& s : v) out.emplace_back(s);
    return platform::PlistValue(std::move(out));
  };
  const std::vector<Case> cases = {
      {"missing, nothing to keep", std::nullopt, {notice("n", "Hi", -1s)}, std::nullopt},
      {"broken, nothing to keep", platform::PlistValue(std::int64_t(7)), {notice("n", "Hi", -1s)},
       platform::PlistValue(std::int64_t(7))},
      {"unsorted, the same set", ids({"b", "a"}), {notice("a", "A", -1s), notice("b", "B", -2s)}, ids({"b", "a"})},
      {"unsorted, one pruned", ids({"b", "a", "c"}), {notice("a", "A", -1s), notice("c", "C", -2s)}, ids({"a", "c"})},
      {"broken, but the list is empty", platform::PlistValue(std::int64_t(7)), {}, platform::PlistValue(std::int64_t(7))},
  };
  for (const auto& c : cases) {
    if (c.stored) defaults->set("team.noticesSeen", *c.stored);
    else defaults->remove("team.noticesSeen");
    presenter->setNotices(c.list);
    EXPECT_EQ(defaults->object("team.noticesSeen"), c.after) << c.what;
  }
}

}  // namespace
}  // namespace halvo
