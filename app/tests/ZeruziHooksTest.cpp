// The assistant's doors into the notch: a module opens on the notch under the pointer (none
// there: nothing), and the answer strip shows only while the prompter is idle and no notch
// peeks or is open.
#include <gtest/gtest.h>

#include "app/ZeruziHooks.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"
#include "tiles/ModuleFeeds.hpp"

namespace halvo {
namespace {

TEST(ZeruziHooks, OpenModuleUnderThePointerAndTheStripOnlyOverClosedNotches) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto defaults = platform::UserDefaults::inMemory();
  auto modes = std::make_shared<ModeStore>(*defaults);
  auto grid = std::make_shared<HomeGridStore>();
  auto panel = [&] {
    return NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), grid, modes, loop);
  };
  auto a = panel(), b = panel();
  std::shared_ptr<NotchViewModel> under;
  bool prompterRuns = false;
  int strips = 0;
  ZeruziSession session;
  wireZeruziHooks(session, [&] { return under; }, [&] { return std::vector{a, b}; },
                  LeastPrompter{[&] { return prompterRuns; }, [&] { ++strips; }});

  session.openModule(NotchTab::quickAI);
  EXPECT_EQ(a->state(), NotchViewModel::PanelState::closed) << "no notch under the pointer: nothing opens";

  struct Case {
    const char* what;
    bool running;
    bool oneOpen;
    int strips;
  };
  const Case cases[] = {
      {"all closed and the prompter idle", false, false, 1},
      {"the prompter runs", true, false, 0},
      {"a notch is open", false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    strips = 0;
    prompterRuns = c.running;
    if (c.oneOpen) {
      under = b;
      session.openModule(NotchTab::quickAI);
      ASSERT_EQ(b->state(), NotchViewModel::PanelState::open);
      EXPECT_EQ(b->tab(), NotchTab::quickAI);
    }
    session.revealAnswerSurface();
    EXPECT_EQ(strips, c.strips);
  }
}

}  // namespace
}  // namespace halvo
