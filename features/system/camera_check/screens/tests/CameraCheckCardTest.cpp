// The camera check's pane and card drawn offscreen over the in-memory seam, each state
// into $HALVO_ARTIFACT_DIR/system/: what each state shows, the choosers, the level bar's
// width and green, the picture's pixels, and "Done" and the last screen closing the check.
#include <gtest/gtest.h>

#include "features/system/camera_check/screens/CameraCheckViews.hpp"
#include "features/system/camera_check/screens/tests/CameraScreensFixture.hpp"
#include "kit/HoldsNotchOpen.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "platform/Log.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
namespace cam = halvo::test;
using C = CameraCheck;
using PK = C::Problem::Kind;

std::string artifact(const std::string& name) { return kittest::artifact(name, "system"); }

class CameraCheckCardView : public cam::CameraScreensFixture {
 protected:
  static constexpr double kPaneWidth = 570, kPaneHeight = 250;
  // Also called by hand inside tests that need a second, untouched check, so it must leave nothing
  // behind from the run before.
  void SetUp() override {
    reset({{"built", "MacBook Pro Microphone", C::Device::Kind::builtIn, false, false},
           {"buds", "Buds", C::Device::Kind::external, false, true}});
  }
  // The pane on the notch's black, at rest after its entrance.
  std::unique_ptr<ui::test::Harness> pane(std::optional<CameraCheckCard::Choosing> choosing = std::nullopt) {
    // The pane always starts its card without a chooser, so a test that wants one builds the card
    // directly. The clear 37-point strip takes the title's place and keeps the card at the same
    // height in the picture.
    View content = choosing ? View(VStack({View(Color::clear()).frame(std::nullopt, 37),
                                           View(CameraCheckCard{check, frames, [this] { ++dones; }, choosing})
                                               .padding(EdgeInsets{0, 14, 14, 14})}))
                            : View(CameraCheckPane{check, frames});
    auto h = std::make_unique<ui::test::Harness>(
        ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), content.frame(kPaneWidth, std::nullopt, Alignment::top())}),
        Size{kPaneWidth, kPaneHeight});
    h->settle();
    h->advance(1.0);
    return h;
  }
  int dones = 0;
};

// While the system asks for the microphone the pane keeps the notch pinned open; once it
// is answered the pin is as it was.
TEST_F(CameraCheckCardView, ThePaneHoldsTheNotchOpenWhileAPromptIsUp) {
  running();
  bool pinned = false;
  EnvValues env;
  // The pin is a pair of closures over a local flag. The flag is declared before the harness and
  // so outlives it, which matters if the views still touch the pin while they are torn down.
  env.set(kitenv::notchPin, std::make_shared<const NotchPin>(NotchPin{[&] { return pinned; }, [&](bool on) { pinned = on; }}));
  ui::test::Harness h(View(CameraCheckPane{check, frames}).frame(kPaneWidth, kPaneHeight), Size{kPaneWidth, kPaneHeight}, env);
  h.settle();
  EXPECT_FALSE(pinned);
  check->setMicAsking(true);
  h.settle();
  EXPECT_TRUE(pinned);
  check->setMicAsking(false);
  h.settle();
  EXPECT_FALSE(pinned);
}

TEST_F(CameraCheckCardView, EachProblemShowsItsTitleSentenceAndRemedy) {
  struct Case {
    const char* file;
    std::function<void(cam::FakeCameraDevices&)> arrange;
    std::string title;
    std::string remedy;  // the button under the sentence; empty: none
  };
  // The problems come in by three routes: an empty camera list, an answer from the camera, or an
  // authorization status set before the open.
  const Case cases[] = {
      {"card-no-camera.png", [](auto& f) { f.cameras.clear(); }, "No camera found", "Try again"},
      {"card-busy.png", [](auto& f) { f.cameraAnswer = C::Problem::of(PK::busy); }, "Another app has the camera", "Try again"},
      {"card-disconnected.png", [](auto& f) { f.cameraAnswer = C::Problem::of(PK::disconnected); },
       "The camera was unplugged", "Try again"},
      {"card-suspended.png", [](auto& f) { f.cameraAnswer = C::Problem::of(PK::suspended); }, "The camera is switched off",
       "Try again"},
      {"card-failed.png", [](auto& f) { f.cameraAnswer = C::Problem::failed("FaceTime HD Camera: Input/output error (error 5)"); },
       "The camera didn't start", "Try again"},
      {"card-denied.png", [](auto& f) { f.status = C::Authorization::denied; }, "Halvo can't see the camera", "Open Settings"},
      {"card-restricted.png", [](auto& f) { f.status = C::Authorization::restricted; },
       "The camera is blocked on this Mac", ""},
  };
  for (const auto& c : cases) {
    // Starts each case afresh, so the cameras cleared by the first one do not decide the outcome
    // of those after it.
    SetUp();
    c.arrange(fake);
    check->openNow();
    settleEngine();
    // Has to stop the test on failure, because the lines below read the problem, which may be
    // absent in other states.
    ASSERT_EQ(check->machine().state.kind, C::State::Kind::unavailable) << c.file;
    auto h = pane();
    EXPECT_TRUE(h->exists(ui::test::byText(c.title))) << c.file;
    EXPECT_TRUE(h->exists(ui::test::byText(check->machine().state.problem->message()))) << c.file;
    // Both button texts are looked up in every case, so a wrong extra button fails as well as a
    // missing one. For the restricted camera neither may be there.
    for (const char* remedy : {"Try again", "Open Settings"})
      EXPECT_EQ(h->exists(ui::test::byText(remedy)), c.remedy == remedy) << remedy << " on " << c.file;
    EXPECT_TRUE(h->exists(ui::test::byText("Both are on only while this card is open."))) << c.file;
    EXPECT_TRUE(h->writePNG(artifact(c.file)));
  }
}

// A denied camera's remedy hands the Camera page's link to the desktop; a refusal is
// logged and said under the button, and the card keeps showing the problem.
TEST_F(CameraCheckCardView, OpenSettingsHandsOnTheCameraPrivacyLink) {
  std::vector<std::string> lines;
  auto sink = platform::Log::addSink([&lines](platform::LogLevel, std::string_view line) {
    // The prefix keeps unrelated log lines out of the count that is checked below.
    if (line.starts_with("Halvo camera check: System Settings")) lines.emplace_back(line);
  });
  for (const bool opens : {true, false}) {
    SCOPED_TRACE(opens ? "the desktop opens it" : "the desktop refuses it");
    SetUp();
    std::vector<std::string> links;
    fake.status = C::Authorization::denied;
    // The handler is put in place before the check is built, because the seam is moved into the
    // check and can't be changed from here afterwards. The new check replaces the one that SetUp
    // made.
    auto seam = fake.seam();
    seam.openSettings = [&links, opens](const std::string& link) {
      links.push_back(link);
      return opens;
    };
    check = std::make_shared<C>(std::move(seam), main, sessions);
    check->openNow();
    settleEngine();
    // Cleared after the open has settled, so that only what the tap logs is counted.
    lines.clear();
    auto h = pane();
    h->tap(ui::test::byText("Open Settings"));
    EXPECT_EQ(links, std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.security?Privacy_Camera"});
    EXPECT_EQ(lines.size(), opens ? 0u : 1u);
    // The expectation above does not end the test, so the size is checked again before the first
    // line is read.
    if (!opens && !lines.empty()) {
      EXPECT_EQ(lines[0], "Halvo camera check: System Settings would not open at Privacy > Camera (this desktop has no "
                          "privacy settings for the camera)");
    }
    // The note has to appear on a refusal and stay away on success, while the problem's title is
    // expected in both rounds.
    EXPECT_EQ(h->exists(ui::test::byText("Nothing opened: this computer has no privacy settings for the camera.")), !opens);
    EXPECT_TRUE(h->exists(ui::test::byText("Halvo can't see the camera")));
    if (!opens) {
      EXPECT_TRUE(h->writePNG(artifact("card-denied-unopened.png")));
    }
  }
}

TEST_F(CameraCheckCardView, TryAgainOpensOverTheProblemAndRunsWhenTheCameraCameBack) {
  fake.cameras.clear();
  check->openNow();
  settleEngine();
  auto h = pane();
  // The camera returns while the pane is still showing the problem, so the tap below goes to the
  // button of a mounted view and not of a fresh one.
  fake.cameras = {{"face", "FaceTime HD Camera", C::Device::Kind::builtIn, false, false}};
  h->tap(ui::test::byText("Try again"));
  settleEngine();
  EXPECT_EQ(check->machine().state.kind, C::State::Kind::running);
  // The open that found no camera counts as the first run, and the retry is the second.
  EXPECT_EQ(check->machine().run, 2);
}

TEST_F(CameraCheckCardView, WakingThenThePictureWithItsRowsAndLevel) {
  check->openNow();
  // Drawn before the engine has settled, which is what catches the waiting line; settling first
  // would go straight on to the picture.
  auto h = pane();
  EXPECT_TRUE(h->exists(ui::test::byText("Waking the camera\u2026")));
  EXPECT_TRUE(h->exists(ui::test::byText("Camera check")));
  EXPECT_TRUE(h->writePNG(artifact("card-waking.png")));

  settleEngine();
  // The start of the mic is reported by hand, since the mic row and its level are drawn only once
  // the mic counts as live.
  check->micStarted(true, *check->mic(), std::nullopt);
  frames->put(cam::redBlueHalves());
  check->meter().push(C::levelFromPower(-20));  // 0.6 of the bar
  // The engine settles first so that its changes reach the views, then the views settle, and the
  // last step lets the fades and springs finish before the pixels are read.
  settleEngine();
  h->settle();
  h->advance(1.0);
  EXPECT_TRUE(h->exists(ui::test::byText("FaceTime HD Camera")));
  EXPECT_TRUE(h->exists(ui::test::byText("MacBook Pro Microphone")));
  EXPECT_FALSE(h->exists(ui::test::byText("Using the Mac's mic so your headphones keep full sound.")));
  EXPECT_TRUE(h->writePNG(artifact("card-test-pattern.png")));
  // The preview is the 312 × 196 well under the 37-point title, inset 14.
  const auto left = h->pixel(14 + 60, 37 + 98), right = h->pixel(14 + 250, 37 + 98);
  // The preview spans x from 14 to 326 with its middle at 170, so the samples at 74 and 264 lie
  // well inside the two halves, and y = 37 + 98 is the middle of its height. The loose limits
  // leave room for blending and scaling.
  EXPECT_GT(left.r, 0.8) << "the pattern's red half";
  EXPECT_LT(left.b, 0.2);
  EXPECT_GT(right.b, 0.8) << "the pattern's blue half";
  EXPECT_LT(right.r, 0.2);
}

TEST_F(CameraCheckCardView, TheLevelBarIsAtLeastADotAndGreen) {
  struct Case {
    float level;
    double width;
  };
  const Case cases[] = {{0, 4}, {0.05f, 4}, {0.5f, 22}, {0.6f, 26.4}, {1, 44}, {1.5f, 44}};
  // The tolerance is needed because the level is a float widened to double: 0.6f is slightly above
  // 0.6, so the width comes out about 0.000001 over 26.4.
  for (const auto& c : cases) EXPECT_NEAR(CameraCheckMicBar::levelWidth(c.level), c.width, 1e-5) << c.level;

  MicMeter meter;
  meter.push(1.0f);
  ui::test::Harness h(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), View(CameraCheckMicBar{&meter}).padding(10)}),
                  {64, 24});
  h.settle();
  // Gives the bar's spring time to reach the full width before the colour is sampled.
  h.advance(0.5);
  // With 10 points of padding the full bar covers x from 10 to 54 and y from 10 to 14. The sample
  // at 50, 12 sits near its right end, so it is green only if the fill has really grown that far.
  const auto green = h.pixel(10 + 40, 12);
  EXPECT_NEAR(green.r * 255, 48, 3);
  EXPECT_NEAR(green.g * 255, 209, 3);
  EXPECT_NEAR(green.b * 255, 88, 3);
}

TEST_F(CameraCheckCardView, TheChoosersListTheDevicesAndAPickClosesThem) {
  running();
  {
    auto h = pane(CameraCheckCard::Choosing::camera);
    EXPECT_TRUE(h->exists(ui::test::byText("Which camera")));
    EXPECT_TRUE(h->exists(ui::test::byText("switched off"))) << "the suspended desk camera says so";
    EXPECT_TRUE(h->writePNG(artifact("card-camera-chooser.png")));
    // Found by label because the row's button carries the device name as its accessibility label.
    h->tap(ui::test::byLabel("Desk Cam"));
    settleEngine();
    h->settle();
    // The list fades out as the state view fades in: two layers, not one node swapping.
    h->advance(0.05);
    // Must hold before the opacity is read, since the next line needs the node to be there.
    ASSERT_TRUE(h->exists(ui::test::byText("Which camera")));
    const double fading = h->get(ui::test::byText("Which camera")).opacity();
    // A value strictly between the two limits shows that the list is partway through its fade; a
    // plain swap would have removed it at once.
    EXPECT_GT(fading, 0.02);
    EXPECT_LT(fading, 0.98);
    h->advance(1);
    EXPECT_FALSE(h->exists(ui::test::byText("Which camera")));
    // The pick is kept under its id and not under the name shown in the list.
    EXPECT_EQ(fake.stored.at("cameraCheck.camera"), "desk");
  }
  running();
  auto h = pane(CameraCheckCard::Choosing::mic);
  EXPECT_TRUE(h->exists(ui::test::byText("Which mic")));
  // Only the camera list passes a switched-off note to its rows, so the words must not turn up
  // among the mics.
  EXPECT_FALSE(h->exists(ui::test::byText("switched off")));
  EXPECT_TRUE(h->writePNG(artifact("card-mic-chooser.png")));
  // The other row's header switches straight to its list.
  h->tap(ui::test::byLabel("FaceTime HD Camera"));
  h->settle();
  EXPECT_TRUE(h->exists(ui::test::byText("Which camera")));
  h->tap(ui::test::byLabel("FaceTime HD Camera"));
  h->settle();
  h->advance(1);  // the list fades out
  EXPECT_FALSE(h->exists(ui::test::byText("Which camera")));
}

TEST_F(CameraCheckCardView, TheHeadphonesNoteShowsOnlyWhileTheBuiltInMicStandsInForBluetooth) {
  // The Buds are the system's default here, yet the check is expected to use the built-in mic and
  // to say why.
  fake.defaultMic = "buds";
  running();
  auto h = pane();
  EXPECT_TRUE(h->exists(ui::test::byText("Using the Mac's mic so your headphones keep full sound.")));
  EXPECT_TRUE(h->writePNG(artifact("card-headphones-note.png")));
  // A failed start makes the mic no longer live, which takes away its row and the headphones note
  // together while the camera row stays.
  check->micStarted(false, *check->mic(), "The sound server did not answer.");
  h->settle();
  EXPECT_FALSE(h->exists(ui::test::byText("Using the Mac's mic so your headphones keep full sound.")));
  EXPECT_FALSE(h->exists(ui::test::byText("MacBook Pro Microphone"))) << "no live mic, no mic row";
  EXPECT_TRUE(h->exists(ui::test::byText("FaceTime HD Camera")));
}

// Up to two panes over one check, as many as `count` says: screens coming and going.
struct Panes {
  // Only borrowed: the counter has to outlive the harness that draws these panes, so the test
  // declares it first.
  const platform::Published<int>* count;
  std::shared_ptr<C> check;
  View body(Ctx&) const {
    std::vector<View> shown;
    // Reading the counter here makes a new value redraw the panes. The index serves as a stable
    // id, so going from 2 to 1 removes the second pane and leaves the first mounted. The null
    // frames make each card show the engine's own.
    for (int i = 0; i < count->get(); ++i) shown.push_back(View(CameraCheckPane{check, nullptr}).id(i));
    return VStack(std::move(shown));
  }
};

TEST_F(CameraCheckCardView, DoneClosesTheCheckAndOnlyTheLastScreenToGoClosesIt) {
  running();
  {
    auto h = pane();
    // The harness lives in its own block, so this pane is gone before the fixture is set up again
    // for the second half.
    h->tap(ui::test::byText("Done"));
    EXPECT_FALSE(check->isPresented()) << "the pane's Done sends close";
  }
  settleEngine();

  // Either way round: the legacy screen going while the pane shows, or the pane going
  // while the legacy screen shows, leaves the check open; the last one closes it.
  SetUp();
  running();
  platform::Published<int> count{2};
  ui::test::Harness h(View(Panes{&count, check}), {570, 520});
  h.settle();
  count.set(1);
  h.settle();
  // Lets a close that the engine may have queued run before the check, so that a pass means it
  // stayed open and not merely that it was asked too early.
  settleEngine();
  EXPECT_TRUE(check->isPresented()) << "the other screen still shows the check";
  // A second pane arrives and leaves again, which shows that a screen may come back without
  // upsetting the count of those still shown.
  count.set(2);
  h.settle();
  count.set(1);
  h.settle();
  settleEngine();
  EXPECT_TRUE(check->isPresented());
  // Now no pane is left, and this departure alone is expected to close the check.
  count.set(0);
  h.settle();
  settleEngine();
  EXPECT_FALSE(check->isPresented()) << "the last screen to go closes the check";
}

}  // namespace
}  // namespace halvo
