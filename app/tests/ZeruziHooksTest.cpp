// The assistant's doors into the notch: a module opens on the notch under the pointer (none
// there: nothing), and the ask strip comes down only while the prompter's strip is up for
// nothing else and no notch peeks or is open.
#include <gtest/gtest.h>

#include "app/ZeruziHooks.hpp"
#include "features/assistant/PrompterPresenter.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"
#include "tiles/ModuleFeeds.hpp"

namespace halvo {
namespace {

// The loop is never run and the clock never advanced, so every expectation has to hold as soon as
// the hook returns.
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
  // Captured by reference below: it stays null until the last case points it at b, and the hook
  // sees the change without being wired again.
  std::shared_ptr<NotchViewModel> under;
  std::vector<double> shown;
  auto prompter = std::make_shared<PrompterPresenter>(
      loop, PrompterPresenter::Surface{[&](double height) { shown.push_back(height); }, [] {}});
  ZeruziSession session;
  wireZeruziHooks(session, [&] { return under; }, [&] { return std::vector{a, b}; }, prompter);

  session.openModule(NotchTab::quickAI);
  EXPECT_EQ(a->state(), NotchViewModel::PanelState::closed) << "no notch under the pointer: nothing opens";

  struct Case {
    const char* what;
    bool scriptUp;
    bool oneOpen;
    bool asks;
  };
  // The open-notch case has to come last: nothing closes b afterwards, so a later case would also
  // run with a notch open.
  const Case cases[] = {
      {"all closed and the strip down", false, false, true},
      {"a script is being read", true, false, false},
      {"a notch is open", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes down what the previous turn left up, such as the ask strip from the first case.
    prompter->dismiss();
    if (c.scriptUp) prompter->present("Good evening, everyone.");
    // Cleared after the dismiss and the present, so that only heights shown by the reveal below
    // are counted.
    shown.clear();
    if (c.oneOpen) {
      under = b;
      session.openModule(NotchTab::quickAI);
      // Stops the test if b stayed closed, since the empty list expected below would then say
      // nothing about open notches.
      ASSERT_EQ(b->state(), NotchViewModel::PanelState::open);
      EXPECT_EQ(b->tab(), NotchTab::quickAI);
    }
    session.revealAnswerSurface();
    if (c.asks) {
      // Comparing the whole list also proves the strip was shown exactly once.
      EXPECT_EQ(shown, std::vector<double>{PrompterPresenter::kAskHeight});
      EXPECT_EQ(prompter->mode.peek(), PrompterPresenter::Mode::ask);
    } else {
      EXPECT_TRUE(shown.empty());
      EXPECT_EQ(prompter->isPresenting.peek(), c.scriptUp);
      if (c.scriptUp) {
        EXPECT_EQ(prompter->mode.peek(), PrompterPresenter::Mode::script) << "the script stays";
      }
    }
  }
}

}  // namespace
}  // namespace halvo
