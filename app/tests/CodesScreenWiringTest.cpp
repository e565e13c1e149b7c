// The codes page and widget as the app hands them to the notch: the codes screen surface
// and the codes widget's plate get the codes' own views; everything else goes on.
#include <gtest/gtest.h>

#include "app/CodesScreenWiring.hpp"
#include "app/WidgetsWiring.hpp"
#include "codes/tests/CodesModelFixture.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

struct CodesScreenWiring : testing::CodesModelFixture {};

TEST_F(CodesScreenWiring, TheCodesWidgetFillsItsPlateOverTheLentModel) {
  addItem("a1", "Acme");
  unlocked();
  auto lent = std::make_shared<WidgetServices>();
  lent->codes = [this] { return model; };
  auto content = widgetFaceContent(lent, nullptr);
  ui::test::Harness h(*content(WidgetKind::codes, WidgetSize::medium), {246, 118});
  h.settle();
  EXPECT_TRUE(h.exists(ui::test::byLabel("Copy the Acme code")));
  // Without a codes model the plate keeps the kind's label over an empty state.
  ui::test::Harness bare(*widgetFaceContent(std::make_shared<WidgetServices>(), nullptr)(WidgetKind::codes, WidgetSize::medium), {246, 118});
  bare.settle();
  EXPECT_FALSE(bare.exists(ui::test::byLabel("Copy the Acme code")));
  EXPECT_TRUE(bare.exists(ui::test::byText("Authenticator")));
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
