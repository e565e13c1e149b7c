// The codes page and widget as the app hands them to the notch: the codes screen surface
// and the codes widget's plate get the codes' own views; everything else goes on.
#include <gtest/gtest.h>

#include "app/CodesScreenWiring.hpp"
#include "codes/tests/CodesModelFixture.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

struct CodesScreenWiring : testing::CodesModelFixture {};

TEST_F(CodesScreenWiring, TheCodesWidgetFillsItsPlateAndNothingElse) {
  addItem("a1", "Acme");
  unlocked();
  auto content = codesWidgetContent([this] { return model; });
  EXPECT_FALSE(content(WidgetKind::drop, WidgetSize::small));
  EXPECT_FALSE(codesWidgetContent([] { return std::shared_ptr<CodesModel>(); })(WidgetKind::codes, WidgetSize::small));
  auto view = content(WidgetKind::codes, WidgetSize::medium);
  ASSERT_TRUE(view);
  ui::test::Harness h(*view, {246, 118});
  h.settle();
  EXPECT_TRUE(h.exists(ui::test::byLabel("Copy the Acme code")));
}

TEST_F(CodesScreenWiring, OnlyTheCodesScreenSurfaceGetsTheCodesPage) {
  int passed = 0;
  auto make = withCodesScreen(
      [&](const ShellSurface&, const std::shared_ptr<NotchViewModel>&) -> std::optional<ui::View> {
        ++passed;
        return std::nullopt;
      },
      [this] { return model; });
  EXPECT_FALSE(make(ShellSurface::screen(WidgetKind::drop), nullptr));
  EXPECT_EQ(passed, 1);
  EXPECT_TRUE(make(ShellSurface::screen(WidgetKind::codes), nullptr));
  EXPECT_EQ(passed, 1);
}

}  // namespace
}  // namespace halvo
