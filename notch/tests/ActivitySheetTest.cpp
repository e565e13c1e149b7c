#include "notch/ActivitySheet.hpp"

#include <gtest/gtest.h>

#include "platform/Observation.hpp"
#include "notch/faces/ActivityWords.hpp"
#include "ui/Harness.hpp"

#include <cstdlib>
#include <filesystem>

namespace halvo {
namespace {

using namespace ui;

std::string agentsArtifact(const std::string& name) {
  const char* dir = std::getenv("HALVO_ARTIFACT_DIR");
  std::filesystem::path base = dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
  base /= "agents";
  std::filesystem::create_directories(base);
  return (base / name).string();
}

struct Sheet {
  std::shared_ptr<platform::Published<ActivityDetail>> detail;
  View body(Ctx&) const { return View(LegacyActivitySheet{detail->get()}); }
};

ActivityDetail approval(AgentKind kind) {
  ApprovalDetail d;
  d.body = ApprovalDetail::Command{"rm -rf build", std::nullopt};
  return ActivityDetail{ActivityDetail::Approval{d, kind, {}}};
}

TEST(LegacyActivitySheet, AgentsByTheirShortNamesAndTheWholeSheetReplaced) {
  const struct {
    AgentKind kind;
    const char* title;
  } cases[] = {{AgentKind::copilot, "Copilot asks"}, {AgentKind::zeruziCode, "Zeruzi asks"}, {AgentKind::codex, "Codex asks"}};
  for (const auto& c : cases) {
    auto d = std::make_shared<platform::Published<ActivityDetail>>(approval(c.kind));
    test::Harness h(Sheet{d}, {320, 120});
    h.settle();
    EXPECT_TRUE(h.exists(test::byText(c.title))) << c.title;
  }
  auto d = std::make_shared<platform::Published<ActivityDetail>>(approval(AgentKind::codex));
  test::Harness h(Sheet{d}, {320, 120});
  h.settle();
  EXPECT_TRUE(h.exists(test::byTypeName("ApprovalDetailSheet")));
  d->set(ActivityDetail{TeamNotice{"n1", "Deploy freeze until Monday", {}, std::nullopt}});
  h.settle();
  EXPECT_FALSE(h.exists(test::byTypeName("ApprovalDetailSheet")));
  EXPECT_TRUE(h.exists(test::byText("Deploy freeze until Monday")));
}

// The notice's words and, under them, who posted it, how long ago and until when.
TEST(TeamNoticeSheet, TheWordsAndTheMetaLine) {
  using namespace std::chrono;
  for (const bool ends : {false, true}) {
    const auto now = platform::ManualClock().wallNow();  // every manual clock starts at the same time
    TeamNotice notice{"n1", "Deploy freeze until Friday: no merges to main, please.", now - minutes(5), std::nullopt};
    if (ends) notice.expiresAt = now + hours(48);
    double height = 0;
    // As the notch hangs it: in the detail chrome, from the top.
    test::Harness sheet(VStack({View(ActivityDetailChrome{300, [&](double h) { height = h; }, View(TeamNoticeSheet{notice})}), Spacer()}),
                        {300, 90});
    sheet.settle();
    std::string meta = "From your team \u00B7 posted 5 min ago";
    if (ends) {
      meta += " \u00B7 until ";
      meta += dayMonthWords(*notice.expiresAt, GridCalendar::current());
    }
    ASSERT_TRUE(sheet.exists(test::byText(meta))) << meta;
    const auto words = sheet.get(test::byText(notice.text)).frame();
    const auto line = sheet.get(test::byText(meta)).frame();
    EXPECT_NEAR(words.minX(), 14, 0.5) << "at the leading edge, 14 pt in";
    EXPECT_NEAR(words.minY(), 9, 0.5);
    EXPECT_GT(line.minY(), words.maxY()) << "the meta line under the words";
    EXPECT_NEAR(height, line.maxY() + 10, 1) << "10 pt under the meta line; the height reaches the notch";
    EXPECT_TRUE(sheet.writePNG(agentsArtifact(ends ? "team-notice-sheet-until.png" : "team-notice-sheet-open-ended.png")));
  }
}

}  // namespace
}  // namespace halvo
