// The codes page and widget as the app hands them to the notch: the codes screen surface
// and the codes widget's plate get the codes' own views; everything else goes on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/CodesScreenWiring.hpp"
#include "app/PagerWiring.hpp"
#include "app/WidgetsWiring.hpp"
#include "codes/screen/CodesScreen.hpp"
#include "notch/NotchViewModel.hpp"
#include "pager/ScreenHost.hpp"
#include "platform/Screens.hpp"
#include "platform/UserDefaults.hpp"
#include "codes/tests/CodesModelFixture.hpp"
#include "ui/Harness.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {
namespace {

struct CodesScreenWiring : testing::CodesModelFixture {};

std::string codesWiringArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("screens");
  return (base / name).string();
}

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

TEST_F(CodesScreenWiring, OnlyTheCodesKindGetsTheCodesPage) {
  int passed = 0;
  auto make = withCodesScreen(
      [&](WidgetKind, const std::shared_ptr<NotchViewModel>&) -> std::optional<ui::View> {
        ++passed;
        return std::nullopt;
      },
      [this] { return model; });
  EXPECT_FALSE(make(WidgetKind::drop, nullptr));
  EXPECT_EQ(passed, 1);
  EXPECT_TRUE(make(WidgetKind::codes, nullptr));
  EXPECT_EQ(passed, 1);
  // Without a codes model the host's least screen stays.
  EXPECT_FALSE(withCodesScreen(nullptr, [] { return std::shared_ptr<CodesModel>(); })(WidgetKind::codes, nullptr));
  EXPECT_FALSE(codesBandBeat([this] { return model; })(WidgetKind::drop));
  EXPECT_TRUE(codesBandBeat([this] { return model; })(WidgetKind::codes));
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
  CodesPageBand ring;
  ring.beat = true;
  struct Case {
    const char* name;
    std::optional<CodesPageBand> band;
    std::optional<ScreenBandAsk> want;
  };
  const Case cases[] = {
      {"peek", peek, ScreenBandAsk{std::nullopt, std::nullopt, nullptr, true, ScreenBandAsk::Shape{420, 28}}},
      {"titled", titled, ScreenBandAsk{std::string("Codes"), std::string("Sync"), [] {}, false, std::nullopt}},
      {"the list's ring", ring, ScreenBandAsk{std::nullopt, std::nullopt, nullptr, false, std::nullopt, true}},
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

// The codes screen under the screen host: the host's band and plate over the page, the
// page's own band in the host's (its back, title and the list's period ring), a bare band
// sizing the island in place of band and plate, and the size handed back when it goes.
TEST_F(CodesScreenWiring, TheHostDrawsTheCodesBandAndSizesTheIslandByABarePane) {
  addItem("a1", "Acme");
  unlocked();
  auto defaults = platform::UserDefaults::inMemory();
  auto vm = NotchViewModel::make(NotchGeometry::of(platform::MemoryScreens::notchedBuiltIn()),
                                 std::make_shared<HomeGridStore>(), std::make_shared<ModeStore>(*defaults), loop);
  const auto make = withCodesScreen(nullptr, [this] { return model; });
  ScreenHostContext c;
  c.notchWidth = [] { return 200.0; };
  c.modulePanelHeight = [] { return 500.0; };
  int leaves = 0;
  c.leaveScreen = [&leaves] { ++leaves; };
  c.reduceMotion = [] { return false; };
  c.screen = [make, vm](WidgetKind k) { return make(k, vm); };
  c.beat = codesBandBeat([this] { return model; });
  c.askShape = [vm](std::optional<ScreenBandAsk::Shape> s) {
    std::optional<ShellSurface::ScreenShape> asked;
    if (s) asked = ShellSurface::ScreenShape{s->width, s->radius};
    askScreenShape(*vm, WidgetKind::codes, asked);
  };
  auto host = ScreenHostState::make(WidgetKind::codes, std::move(c), loop, clock);
  ui::test::Harness h(ui::ZStack(ui::Alignment::top(), {ui::View(ui::Color{0, 0, 0, 1}), ui::View(ScreenHost{host}).frame(580, std::nullopt, ui::Alignment::top()).fixedSize(false, true)}),
                      {580, 520});
  const auto settle = [&] {
    for (int i = 0; i < 3; ++i) {
      loop.runUntilIdle();
      h.settle();
    }
    h.advance(1.0);
    loop.runUntilIdle();
    h.settle();
  };
  settle();
  using Shape = ShellSurface::ScreenShape;
  using Asked = std::optional<std::pair<WidgetKind, Shape>>;
  const auto ring = [&] { return h.exists(ui::test::byTypeName("CodesBeat")); };
  // The list: the host's band names the page and the kind, with the codes' ring beside it.
  EXPECT_TRUE(h.exists(ui::test::byText("Authenticator"))) << h.tree();
  EXPECT_TRUE(h.exists(ui::test::byText("Home")));
  EXPECT_TRUE(ring()) << "no period ring in the band";
  const auto acme = h.find(ui::test::byText("Acme"));
  ASSERT_TRUE(acme);
  EXPECT_GT(acme.frame().minY(), ScreenHostState::kBandHeight + ScreenHostState::kPlateTop) << "the list sits on the plate";
  EXPECT_GT(acme.frame().minX(), ScreenHostState::kPlateSide + ScreenHostState::kScreenPadding);
  EXPECT_GT(h.pixel(ScreenHostState::kPlateSide + 6, 120).r, 0.03) << "no plate under the list";
  EXPECT_LT(h.pixel(6, 120).r, 0.02) << "the plate keeps its margins";
  ASSERT_TRUE(h.writePNG(codesWiringArtifact("codes-under-host-list.png")));

  struct Case {
    const char* name;
    CodesModel::Route route;
    const char* back;   // the band's back label; none: no band (bare)
    const char* title;
    Asked island;
  };
  const Case cases[] = {
      {"edit", CodesModel::Route::edit("a1"), "Codes", "Edit", Asked{}},
      {"camera denied: bare", CodesModel::Route::adding(CodesModel::AddStep::Kind::denied), nullptr, nullptr,
       Asked{{WidgetKind::codes, Shape{452, 28}}}},
      {"typed key", CodesModel::Route::adding(CodesModel::AddStep::Kind::typeKey), "Back", "Add a code", Asked{}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    model->setRoute(k.route);
    settle();
    EXPECT_EQ(vm->screenShape.peek(), k.island);
    EXPECT_EQ(h.exists(ui::test::byText("Authenticator")) || (k.title && h.exists(ui::test::byText(k.title))), k.back != nullptr);
    if (k.back) {
      EXPECT_TRUE(h.exists(ui::test::byText(k.back)));
      EXPECT_TRUE(h.exists(ui::test::byText(k.title)));
      EXPECT_FALSE(ring());
    }
  }
  // The page's back is the model's, not leaving the screen.
  model->setRoute(CodesModel::Route::edit("a1"));
  settle();
  h.tap(ui::test::byText("Codes"));
  settle();
  EXPECT_EQ(leaves, 0);
  EXPECT_EQ(model->route().kind, CodesModel::Route::Kind::list);

  model->setRoute(CodesModel::Route::adding(CodesModel::AddStep::Kind::denied));
  settle();
  ASSERT_TRUE(vm->screenShape.peek());
  host->disappear();
  EXPECT_EQ(vm->screenShape.peek(), Asked{}) << "the screen left with the peek's size still asked";
}

}  // namespace
}  // namespace halvo
