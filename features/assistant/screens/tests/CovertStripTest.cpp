// The prompter strip drawn offscreen into $HALVO_ARTIFACT_DIR/assistant/: the script as it
// scrolls, its controls, the wheel that pauses it and End that closes it.
#include "features/assistant/screens/CovertStrip.hpp"

#include <gtest/gtest.h>

#include "features/assistant/screens/tests/AssistantArtifacts.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

TEST(CovertStrip, TheScriptScrollsUntilTheWheelPausesItAndEndCloses) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  int hidden = 0;
  auto presenter = std::make_shared<PrompterPresenter>(loop, PrompterPresenter::Surface{[](double) {}, [&] { ++hidden; }});
  std::string script;
  for (int i = 1; i <= 40; ++i) script += "Line " + std::to_string(i) + " of what I want to say on this call.\n";
  presenter->present(script);
  test::Harness strip(View(CovertStrip{presenter}), {640, 260});
  strip.advance(0.1);
  ASSERT_TRUE(strip.writePNG(assistantArtifact("strip-script.png")));
  EXPECT_GT(presenter->range(), 100) << "the script is taller than its area";
  EXPECT_TRUE(strip.exists(test::byText("Not hidden from screen shares")));
  strip.tap(test::byText("+"));
  EXPECT_DOUBLE_EQ(presenter->speed.peek(), 0.6);
  const double before = presenter->scroll.peek();
  clock.advance(std::chrono::seconds(2));
  loop.runUntilIdle();
  EXPECT_NEAR((presenter->scroll.peek() - before) * presenter->range(), 2 * (10 + 110 * 0.6), 3);
  strip.advance(0.1);
  ASSERT_TRUE(strip.writePNG(assistantArtifact("strip-scrolled.png")));
  strip.scroll(test::byTextContaining("Line 1 "), 0, 16);
  EXPECT_FALSE(presenter->running.peek()) << "the wheel pauses";
  EXPECT_TRUE(strip.exists(test::byText("Play")));
  strip.tap(test::byText("End"));
  EXPECT_EQ(hidden, 1);
  EXPECT_FALSE(presenter->isPresenting.peek());
}

}  // namespace
}  // namespace halvo
