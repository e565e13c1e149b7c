#include "notch/ActivitySheet.hpp"

#include <gtest/gtest.h>

#include "platform/Observation.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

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

}  // namespace
}  // namespace halvo
