// The pick mark at the end of a question row: a ring until picked, then the mark filled in
// the agent's colour that pops in while its tick draws itself, after its short delay.
#include "notch/agents/QuestionRows.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "platform/Observation.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace ui;
using ui::test::byId;
using ui::test::Harness;

struct Marked {
  std::shared_ptr<platform::Published<bool>> picked;
  bool multiSelect = false;
  View body(Ctx&) const { return View(PickMark{multiSelect, Color::rgb255(255, 0, 0), picked->get()}); }
};

// The mark sits at (10, 10) in a 40 × 40 black picture; its tick's frame at (12, 12).
Point tickVertex() { return {12 + 10.1 * 16 / 24, 12 + 16.1 * 16 / 24}; }

TEST(QuestionRowsTest, PickingFillsTheMarkPopsItInAndDrawsTheTickAfterItsDelay) {
  auto picked = std::make_shared<platform::Published<bool>>(false);
  Harness h(View(Marked{picked}).frame(40, 40).background(Color::black(1)), {40, 40});
  h.settle();
  EXPECT_FALSE(h.exists(byId("pick-fill")));
  EXPECT_LT(h.pixel(20, 20).r, 0.1) << "a ring only, empty inside";
  picked->set(true);
  h.settle();
  ASSERT_TRUE(h.exists(byId("pick-fill")));
  EXPECT_NEAR(h.get(byId("pick-fill")).scale(), PopIn::startScale, 1e-6);
  h.advance(1.0 / 30);
  const Color early = h.pixel(tickVertex().x, tickVertex().y);
  EXPECT_LT(early.g, 0.5) << "the tick waits 0.05 s before it draws";
  h.advance(1.5);
  EXPECT_NEAR(h.get(byId("pick-fill")).scale(), 1, 1e-3);
  const Color drawn = h.pixel(tickVertex().x, tickVertex().y);
  EXPECT_GT(drawn.g, 0.7) << "white tick";
  EXPECT_GT(h.pixel(14, 20).r, 0.9) << "filled in the tint";
  EXPECT_TRUE(h.writePNG(std::string(std::getenv("HALVO_ARTIFACT_DIR") ? std::getenv("HALVO_ARTIFACT_DIR") : "/tmp") +
                         "/agents/pick-mark.png"));
  // Unpicked, the fill fades out; picked again, the tick draws again from nothing.
  picked->set(false);
  h.settle();
  h.advance(1.5);
  EXPECT_FALSE(h.exists(byId("pick-fill")));
  picked->set(true);
  h.settle();
  h.advance(1.0 / 30);
  EXPECT_LT(h.pixel(tickVertex().x, tickVertex().y).g, 0.5);
}

}  // namespace
}  // namespace halvo
