// The codes page and widget as the app hands them to the notch: the codes screen surface
// and the codes widget's plate get the codes' own views; everything else goes on.
#include <gtest/gtest.h>

#include "app/CodesScreenWiring.hpp"
#include "app/WidgetsWiring.hpp"
#include "codes/screen/CodesScreen.hpp"
#include "notch/NotchViewModel.hpp"
#include "pager/ScreenHost.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"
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

// The page's band as the shell hears it: a bare band with the island's size, a titled one
// with its back, none as none.
TEST(CodesShellBand, ThePagesBandIsPublishedAsTheHostsAsk) {
  int backs = 0;
  CodesPageBand peek;
  peek.bare = true;
  peek.shape = CodesPageBand::Shape{420, 28};
  CodesPageBand titled;
  titled.back = "Codes";
  titled.title = "Sync";
  titled.goBack = [&backs] { ++backs; };
  struct Case {
    const char* name;
    std::optional<CodesPageBand> band;
    std::optional<ScreenBandAsk> want;
  };
  const Case cases[] = {
      {"peek", peek, ScreenBandAsk{std::nullopt, std::nullopt, nullptr, true, ScreenBandAsk::Shape{420, 28}}},
      {"titled", titled, ScreenBandAsk{std::string("Codes"), std::string("Sync"), [] {}, false, std::nullopt}},
      {"none", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::optional<ScreenBandAsk>> got;
    ui::View page = codesShellBand(ui::View(ui::Text("Pane")), c.band)
                        .onPreferenceChange(screenBandKey, std::function<void(const std::optional<ScreenBandAsk>&)>(
                                                               [&got](const std::optional<ScreenBandAsk>& a) { got = a; }));
    ui::test::Harness h(page, {580, 200});
    h.settle();
    // Nothing heard is the host's own band too.
    const auto heard = got.value_or(std::nullopt);
    EXPECT_EQ(heard, c.want);
    if (heard && heard->goBack) heard->goBack();
  }
  EXPECT_EQ(backs, 1) << "the titled band's back is the page's";
}

// The island follows the page's band: a bare band's size while it shows, the codes screen's
// own once the band asks none or the page leaves; another kind's size is not the page's to clear.
TEST_F(CodesScreenWiring, TheIslandTakesTheBandsSizeUntilThePageLeaves) {
  auto defaults = platform::UserDefaults::inMemory();
  auto vm = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()),
                                 std::make_shared<HomeGridStore>(), std::make_shared<ModeStore>(*defaults), loop);
  CodesPageBand peek;
  peek.bare = true;
  peek.shape = CodesPageBand::Shape{400, 28};
  CodesPageBand titled;
  titled.title = "Sync";
  const std::vector<std::optional<CodesPageBand>> bands{peek, titled, peek};
  platform::Published<int> pick{0};
  platform::Published<bool> open{true};
  struct Shell {
    const std::vector<std::optional<CodesPageBand>>* bands;
    platform::Published<int>* pick;
    platform::Published<bool>* open;
    std::shared_ptr<NotchViewModel> vm;
    ui::View body(ui::Ctx&) const {
      if (!open->get()) return ui::View(ui::Text("Closed"));
      return codesSizedByItsBand(codesShellBand(ui::View(ui::Text("Pane")), (*bands)[std::size_t(pick->get())]), vm);
    }
  };
  ui::test::Harness h(ui::View(Shell{&bands, &pick, &open, vm}), {580, 200});
  const auto settle = [&] {
    h.settle();
    loop.runUntilIdle();
    h.settle();
  };
  using Shape = ShellSurface::ScreenShape;
  using Asked = std::optional<std::pair<WidgetKind, Shape>>;
  settle();
  EXPECT_EQ(vm->screenShape.peek(), (Asked{{WidgetKind::codes, Shape{400, 28}}}));
  pick.set(1);
  settle();
  EXPECT_EQ(vm->screenShape.peek(), Asked{}) << "a titled band keeps the screen's own size";
  pick.set(2);
  settle();
  ASSERT_TRUE(vm->screenShape.peek());
  open.set(false);
  settle();
  EXPECT_EQ(vm->screenShape.peek(), Asked{}) << "the page left with the peek's size still asked";

  vm->screenShape.set(std::pair{WidgetKind::drop, Shape{480, 30}});
  open.set(true);
  pick.set(1);
  settle();
  EXPECT_EQ(vm->screenShape.peek(), (Asked{{WidgetKind::drop, Shape{480, 30}}}));
}

}  // namespace
}  // namespace halvo
