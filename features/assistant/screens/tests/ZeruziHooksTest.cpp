// The assistant's doors into the notch: a module opens on the notch under the pointer (none
// there: nothing), and the ask strip comes down only while the prompter's strip is up for
// nothing else and no notch peeks or is open; a panel opening makes the ask strip give way.
#include <gtest/gtest.h>

#include "features/assistant/screens/ZeruziHooks.hpp"
#include "features/assistant/PrompterPresenter.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"
#include "tiles/ModuleFeeds.hpp"

namespace halvo {
namespace {

// Notch panels on a manual clock.
struct ZeruziHooks : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<ModeStore> modes = std::make_shared<ModeStore>(*defaults);
  std::shared_ptr<HomeGridStore> grid = std::make_shared<HomeGridStore>();
  std::shared_ptr<NotchViewModel> panel() {
    return NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()), grid, modes, loop);
  }
};

TEST_F(ZeruziHooks, OpenModuleUnderThePointerAndTheStripOnlyOverClosedNotches) {
  auto a = panel(), b = panel();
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
  const Case cases[] = {
      {"all closed and the strip down", false, false, true},
      {"a script is being read", true, false, false},
      {"a notch is open", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    prompter->dismiss();
    if (c.scriptUp) prompter->present("Good evening, everyone.");
    shown.clear();
    if (c.oneOpen) {
      under = b;
      session.openModule(NotchTab::quickAI);
      ASSERT_EQ(b->state(), NotchViewModel::PanelState::open);
      EXPECT_EQ(b->tab(), NotchTab::quickAI);
    }
    session.revealAnswerSurface();
    if (c.asks) {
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

TEST_F(ZeruziHooks, APanelOpeningTakesTheAskStripsPlaceButLeavesAScriptAndTheMic) {
  auto vm = panel();
  int hidden = 0, micsClosed = 0;
  auto prompter = std::make_shared<PrompterPresenter>(loop, PrompterPresenter::Surface{[](double) {}, [&] { ++hidden; }});
  prompter->closeMic = [&] { ++micsClosed; };
  AskStripGivesWay givesWay(loop, [&] { return std::vector{vm}; }, prompter);

  prompter->present("Good evening, everyone.");
  vm->open(NotchTab::quickAI);
  loop.runUntilIdle();
  EXPECT_TRUE(prompter->isPresenting.peek()) << "a script being read stays up";
  vm->close();
  loop.runUntilIdle();

  prompter->presentAsk();
  vm->open(NotchTab::quickAI);
  loop.runUntilIdle();
  EXPECT_FALSE(prompter->isPresenting.peek()) << "the ask strip gives way";
  EXPECT_EQ(hidden, 1);
  EXPECT_EQ(micsClosed, 0) << "voice mode stays on";
}

}  // namespace
}  // namespace halvo
