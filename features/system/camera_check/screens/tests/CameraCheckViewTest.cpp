// The camera check's floating card of the legacy surface over the in-memory seam, each state
// drawn into $HALVO_ARTIFACT_DIR/system/: the waiting and problem texts with their remedy,
// the picture's pixels, the level bar's width, the choosers, the close button, and the
// check kept open while the other screen still shows it, both ways round.
#include <gtest/gtest.h>

#include <cmath>

#include "features/system/camera_check/screens/CameraCheckView.hpp"
#include "features/system/camera_check/screens/CameraCheckViews.hpp"
#include "features/system/camera_check/screens/tests/CameraScreensFixture.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "platform/Log.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
namespace cam = halvo::test;
using C = CameraCheck;
using PK = C::Problem::Kind;

std::string cameraCheckViewArtifact(const std::string& name) { return kittest::artifact(name, "system"); }

class LegacyCameraCheck : public cam::CameraScreensFixture {
 protected:
  void SetUp() override { reset({{"built", "MacBook Pro Microphone", C::Device::Kind::builtIn, false, false}}); }
  std::unique_ptr<ui::test::Harness> card(std::optional<CameraCheckView::Choosing> choosing = std::nullopt) {
    auto h = std::make_unique<ui::test::Harness>(
        ZStack({View(Color{0, 0, 0, 1}), View(CameraCheckView{check, [this] { ++closes; }, frames, choosing})}), Size{600, 280});
    h->settle();
    h->advance(1.0);
    return h;
  }
  int closes = 0;
};

TEST_F(LegacyCameraCheck, WaitingAndEachProblemWithItsRemedy) {
  check->openNow();
  {
    auto h = card();
    EXPECT_TRUE(h->exists(ui::test::byText("Waking the camera\u2026")));
    EXPECT_TRUE(h->writePNG(cameraCheckViewArtifact("view-waking.png")));
  }
  struct Case {
    const char* file;
    std::function<void(cam::FakeCameraDevices&)> arrange;
    std::string title;
    bool tryAgain;
    bool openSettings = false;
  };
  const Case cases[] = {
      {"view-no-camera.png", [](auto& f) { f.cameras.clear(); }, "No camera found", true},
      {"view-busy.png", [](auto& f) { f.cameraAnswer = C::Problem::of(PK::busy); }, "Another app has the camera", true},
      {"view-denied.png", [](auto& f) { f.status = C::Authorization::denied; }, "Halvo can't see the camera", false, true},
      {"view-restricted.png", [](auto& f) { f.status = C::Authorization::restricted; }, "The camera is blocked on this Mac", false},
  };
  for (const auto& c : cases) {
    SetUp();
    c.arrange(fake);
    check->openNow();
    settleEngine();
    auto h = card();
    EXPECT_TRUE(h->exists(ui::test::byText(c.title))) << c.file;
    EXPECT_TRUE(h->exists(ui::test::byText(check->machine().state.problem->message()))) << c.file;
    EXPECT_EQ(h->exists(ui::test::byText("Try again")), c.tryAgain) << c.file;
    EXPECT_EQ(h->exists(ui::test::byText("Open Settings")), c.openSettings) << c.file;
    EXPECT_TRUE(h->writePNG(cameraCheckViewArtifact(c.file)));
  }
  // "Try again" asks the camera afresh: plugged in meanwhile, the check runs.
  SetUp();
  fake.cameras.clear();
  check->openNow();
  settleEngine();
  auto h = card();
  fake.cameras = {{"face", "FaceTime HD Camera", C::Device::Kind::builtIn, false, false}};
  h->tap(ui::test::byText("Try again"));
  settleEngine();
  EXPECT_EQ(check->machine().state.kind, C::State::Kind::running);
}

TEST_F(LegacyCameraCheck, ThePictureTheRowsTheLevelAndTheCloseButton) {
  running();
  frames->put(cam::redBlueHalves());
  check->meter().push(1.0f);
  settleEngine();
  auto h = card();
  EXPECT_TRUE(h->exists(ui::test::byText("FaceTime HD Camera")));
  EXPECT_TRUE(h->exists(ui::test::byText("MacBook Pro Microphone")));
  EXPECT_TRUE(h->exists(ui::test::byText("Both are on only while this card is open.")));
  EXPECT_TRUE(h->writePNG(cameraCheckViewArtifact("view-test-pattern.png")));
  // The 292 × 182 picture sits under the title row, 13 in from the card's edge.
  const auto title = h->get(ui::test::byText("Camera check")).frame();
  const double x0 = title.minX(), y0 = title.maxY() + 20;
  const auto left = h->pixel(x0 + 40, y0 + 60), right = h->pixel(x0 + 250, y0 + 60);
  EXPECT_GT(left.r, 0.8) << "the picture's red half";
  EXPECT_GT(right.b, 0.8) << "the picture's blue half";
  // A single mic cannot be picked: its tooltip is its name.
  EXPECT_EQ(h->get(ui::test::byLabel("MacBook Pro Microphone")).helpText(), "MacBook Pro Microphone");
  EXPECT_EQ(h->get(ui::test::byLabel("FaceTime HD Camera")).helpText(), "The camera the check is showing. Click to pick another");
  h->tap(ui::test::byLabel("Close"));
  EXPECT_EQ(closes, 1);

  struct Case {
    float level;
    double width;
  };
  const Case levels[] = {{0, 3}, {0.05f, 3}, {0.5f, 22}, {1, 44}, {std::nanf(""), 3}};
  for (const auto& c : levels) EXPECT_NEAR(cameraCheckViewLevelWidth(c.level, 44), c.width, 1e-5) << c.level;
}

TEST_F(LegacyCameraCheck, TheChoosersSwitchAndAPickClosesThem) {
  running();
  auto h = card(CameraCheckView::Choosing::camera);
  EXPECT_TRUE(h->exists(ui::test::byText("Which camera")));
  EXPECT_TRUE(h->exists(ui::test::byText("switched off")));
  EXPECT_TRUE(h->writePNG(cameraCheckViewArtifact("view-camera-chooser.png")));
  // The row's whole rectangle takes the click, its corners too.
  const Rect row = h->get(ui::test::byLabel("Desk Cam")).frame();
  h->tapAt({row.minX() + 1, row.minY() + 1});
  settleEngine();
  h->settle();
  h->advance(0.05);
  ASSERT_TRUE(h->exists(ui::test::byText("Which camera")));
  const double fading = h->get(ui::test::byText("Which camera")).opacity();
  EXPECT_GT(fading, 0.02) << "the list fades out as the state view fades in";
  EXPECT_LT(fading, 0.98);
  h->advance(1);
  EXPECT_FALSE(h->exists(ui::test::byText("Which camera")));
  EXPECT_EQ(fake.stored.at("cameraCheck.camera"), "desk");
  // Closing the check from elsewhere closes an open chooser.
  h.reset();
  SetUp();
  running();
  auto again = card(CameraCheckView::Choosing::mic);
  ASSERT_TRUE(again->exists(ui::test::byText("Which mic")));
  check->send(C::Event::close());
  settleEngine();
  again->settle();
  again->advance(1);  // the list fades out
  EXPECT_FALSE(again->exists(ui::test::byText("Which mic")));
}

// The pane and the legacy card over one check, each shown while its flag says so.
struct BothScreens {
  const platform::Published<bool>* pane;
  const platform::Published<bool>* legacy;
  std::shared_ptr<C> check;
  View body(Ctx&) const {
    std::vector<View> shown;
    if (pane->get()) shown.push_back(View(CameraCheckPane{check, nullptr}).id(1));
    if (legacy->get()) shown.push_back(View(CameraCheckView{check, {}, nullptr, std::nullopt}).id(2));
    return VStack(std::move(shown));
  }
};

TEST_F(LegacyCameraCheck, SwitchingBetweenTheSurfacesKeepsTheCheckOpenBothWaysRound) {
  for (const bool legacyGoesFirst : {true, false}) {
    SetUp();
    running();
    platform::Published<bool> pane{true}, legacy{true};
    ui::test::Harness h(View(BothScreens{&pane, &legacy, check}), {600, 560});
    h.settle();
    (legacyGoesFirst ? legacy : pane).set(false);
    h.settle();
    settleEngine();
    EXPECT_TRUE(check->isPresented()) << (legacyGoesFirst ? "the legacy card went" : "the pane went");
    (legacyGoesFirst ? pane : legacy).set(false);
    h.settle();
    settleEngine();
    EXPECT_FALSE(check->isPresented()) << "the last screen to go closes the check";
  }
}

// A denied camera's remedy hands the Camera page's link to the desktop; this card says nothing
// when the desktop opens nothing and keeps the problem up.
TEST_F(LegacyCameraCheck, OpenSettingsHandsOnTheCameraPrivacyLinkAndLogsNothingWhenNothingOpened) {
  std::vector<std::string> lines;
  auto sink = platform::Log::addSink([&lines](platform::LogLevel, std::string_view line) {
    if (line.starts_with("Halvo camera check")) lines.emplace_back(line);
  });
  std::vector<std::string> links;
  fake.status = C::Authorization::denied;
  auto seam = fake.seam();
  seam.openSettings = [&links](const std::string& link) {
    links.push_back(link);
    return false;
  };
  check = std::make_shared<C>(std::move(seam), main, sessions);
  check->openNow();
  settleEngine();
  lines.clear();
  auto h = card();
  h->tap(ui::test::byText("Open Settings"));
  EXPECT_EQ(links, std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.security?Privacy_Camera"});
  EXPECT_EQ(lines, std::vector<std::string>{});
  EXPECT_TRUE(h->exists(ui::test::byText("Halvo can't see the camera")));
  EXPECT_EQ(h->get(ui::test::byLabel("Open Settings")).helpText(), "Opens Privacy & Security > Camera");
}

}  // namespace
}  // namespace halvo
