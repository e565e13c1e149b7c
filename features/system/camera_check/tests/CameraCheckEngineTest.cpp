// The engine over an in-memory seam: the main thread and the capture queue are queues the
// test runs by hand, so each answer can be made to arrive early, late or stale.
#include <gtest/gtest.h>

#include "features/system/camera_check/CameraCheck.hpp"
#include "features/system/camera_check/tests/FakeCameraDevices.hpp"
#include "platform/Log.hpp"

namespace halvo {
namespace {

using C = CameraCheck;
using S = C::State::Kind;
using PK = C::Problem::Kind;
using test::FakeCameraDevices;
using test::HandQueue;

// Runs a CameraCheck over a fake camera and mic seam, with the main thread and the capture queue
// as hand-run queues, so a queued start or answer waits until a test runs it. A test arranges the
// fake, opens the check, then either settles both queues or runs one of them to catch a moment in
// between. It then reads the machine's state, the starts and stops the fake counted, and the log
// lines gathered since SetUp.
class CameraCheckEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    // The built-in camera is listed second on purpose: a start of "face" then shows that the
    // engine sorted the list instead of taking its first entry.
    fake.cameras = {{"usb-cam", "Desk Cam", C::Device::Kind::external, false, false},
                    {"face", "FaceTime HD", C::Device::Kind::builtIn, false, false}};
    fake.mics = {{"built", "MacBook Mic", C::Device::Kind::builtIn, false, false},
                 {"buds", "Buds \u201CPro\u201D", C::Device::Kind::external, false, true}};
    sessions = std::make_shared<HandQueue>();
    check = std::make_shared<C>(fake.seam(), main, sessions);
    sink = platform::Log::addSink([this](platform::LogLevel, std::string_view l) {
      if (l.find("Halvo camera check: ") != std::string_view::npos) lines.emplace_back(l);
    });
  }
  void settle() {
    // The single | runs both queues on each pass; with || a busy first queue would leave the other
    // waiting. Work on one queue can post to the other, so the loop goes on until a pass finds
    // both empty.
    while (sessions->runAll() | main.runAll()) {
    }
  }
  bool logged(std::string_view part) const {
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  FakeCameraDevices fake;
  HandQueue main;
  std::shared_ptr<HandQueue> sessions;
  std::shared_ptr<C> check;
  std::vector<std::string> lines;
  // Declared after lines, so it is destroyed before the vector that the sink's callback appends
  // to.
  platform::Subscription sink;
};

TEST_F(CameraCheckEngine, AnOpenRunsTheBuiltInCameraThenTheMicAndDoneTurnsBothOff) {
  check->openNow();
  // Opening moves the state at once, in the caller; the camera's start is just queued, so the fake
  // has seen none yet.
  EXPECT_EQ(check->machine().state.kind, S::starting);
  EXPECT_EQ(check->machine().run, 1);
  EXPECT_TRUE(fake.cameraStarts.empty()) << "the camera starts on the capture queue, not on the main thread";
  settle();
  EXPECT_EQ(check->machine().state.kind, S::running);
  ASSERT_EQ(fake.cameraStarts.size(), 1u);
  EXPECT_EQ(fake.cameraStarts[0]->id, "face") << "the built-in camera sorts first";
  ASSERT_EQ(check->cameras().size(), 2u);
  EXPECT_EQ(check->cameras()[0].id, "face");
  // The mic's start follows from the camera's good answer, so one settle carries the check through
  // both.
  ASSERT_EQ(fake.micStarts.size(), 1u);
  EXPECT_EQ(check->mic()->id, "built");

  check->send(C::Event::close());
  settle();
  EXPECT_FALSE(check->isPresented());
  // One stop each: opening stops nothing first, so both counts come from the close.
  EXPECT_EQ(fake.cameraStops, 1);
  EXPECT_EQ(fake.micStops, 1);
  EXPECT_EQ(check->camera()->id, "face") << "the last camera stays named after close";
}

TEST_F(CameraCheckEngine, NoCameraEndsInItsSentenceAndOneLogLine) {
  fake.cameras.clear();
  check->openNow();
  settle();
  ASSERT_EQ(check->machine().state.kind, S::unavailable);
  EXPECT_EQ(check->machine().state.problem->message(),
            "Halvo can't find a camera on this Mac. Plug one in, then try again.");
  // Counts the lines instead of looking for one, so a problem logged twice fails here.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("no picture (no camera)") != std::string::npos; }),
            1);
  EXPECT_TRUE(fake.micStarts.empty());
}

// Closes the check at three moments: while the prompt is up, while the start is still queued, and
// after the camera started but before its answer reached the main queue.
TEST_F(CameraCheckEngine, StaleAnswersAreLoggedAndStartNothing) {
  // A prompt answered after the check closed.
  fake.status = C::Authorization::notDetermined;
  check->openNow();
  ASSERT_EQ(check->machine().state.kind, S::asking);
  ASSERT_TRUE(fake.pendingAccess);
  check->send(C::Event::close());
  // The open made this run 1 and the close made it 2, so the answer arrives for a run that has
  // ended.
  fake.pendingAccess(true);
  settle();
  EXPECT_TRUE(logged("the camera prompt was answered (allowed) after the check closed; nothing was started"));
  EXPECT_TRUE(fake.cameraStarts.empty());
  EXPECT_EQ(check->machine().state.kind, S::idle);

  // A start queued for a run that closed before the queue reached it never runs.
  fake.status = C::Authorization::authorized;
  check->openNow();
  check->send(C::Event::close());
  settle();
  EXPECT_TRUE(fake.cameraStarts.empty());

  // A camera that answers after close is stopped again.
  check->openNow();
  // Runs the capture queue alone: the camera has started, but its answer still waits on the main
  // queue when the close comes.
  sessions->runAll();
  ASSERT_EQ(fake.cameraStarts.size(), 1u);
  // The closes above stopped the camera too, so the count is compared with its value here, not
  // with zero.
  const int stops = fake.cameraStops;
  check->send(C::Event::close());
  settle();
  EXPECT_TRUE(logged("the camera answered after the check closed; it stays off"));
  EXPECT_EQ(check->machine().state.kind, S::idle);
  EXPECT_EQ(fake.cameraStops, stops + 2) << "close stops it, and so does its late answer";
}

TEST_F(CameraCheckEngine, ChoicesAreRememberedAndOnlyListedIdsCount) {
  check->openNow();
  settle();
  check->chooseCamera("nope");
  // An id that is not in the list is neither stored nor acted on, and the running camera is not
  // restarted.
  EXPECT_TRUE(fake.stored.empty());
  EXPECT_EQ(fake.cameraStarts.size(), 1u);

  check->chooseCamera("usb-cam");
  EXPECT_EQ(fake.stored.at("cameraCheck.camera"), "usb-cam");
  // The choice is stored and the state is back to starting before any queue runs; the new camera
  // itself starts in the settle below.
  EXPECT_EQ(check->machine().state.kind, S::starting);
  settle();
  EXPECT_EQ(fake.cameraStarts.back()->id, "usb-cam");
  EXPECT_EQ(check->camera()->id, "usb-cam");

  check->chooseMic("buds");
  settle();
  EXPECT_EQ(fake.stored.at("cameraCheck.mic"), "buds");
  EXPECT_EQ(check->mic()->id, "buds") << "the user's own Bluetooth choice wins";
  EXPECT_FALSE(check->micSparedHeadphones());
}

TEST_F(CameraCheckEngine, ACameraChosenWhileAskingIsUsedOnceThePromptIsAnswered) {
  fake.status = C::Authorization::notDetermined;
  // A choice counts only for a listed id, so the list is read before the camera is chosen.
  check->refreshDevices();
  check->openNow();
  check->chooseCamera("usb-cam");
  EXPECT_EQ(check->machine().state.kind, S::asking);
  fake.pendingAccess(true);
  settle();
  // One start, not two: choosing while the prompt is up stores the pick but queues no start of its
  // own.
  ASSERT_EQ(fake.cameraStarts.size(), 1u);
  EXPECT_EQ(fake.cameraStarts[0]->id, "usb-cam");
}

TEST_F(CameraCheckEngine, ABluetoothDefaultReadsTheBuiltInMicWithItsLine) {
  fake.defaultMic = "buds";
  // The Bluetooth mic comes first and is the default, so neither list order nor the default
  // explains the pick of "built". The quotes inside the other name come out as angles in the log
  // line.
  fake.mics = {{"buds", "Buds \u201CPro\u201D", C::Device::Kind::external, false, true},
               {"built", "MacBook \u201CMic\u201D", C::Device::Kind::builtIn, false, false}};
  check->openNow();
  settle();
  EXPECT_EQ(check->mic()->id, "built");
  EXPECT_TRUE(check->micSparedHeadphones());
  EXPECT_TRUE(logged(
      "Halvo camera check: the default mic is Bluetooth; reading \u201CMacBook <Mic>\u201D so the headphones keep full sound"));
}

TEST_F(CameraCheckEngine, LosingTheCameraInUseIsDisconnectedButAnotherDeviceOnlyRelists) {
  check->openNow();
  settle();
  fake.cameras.erase(fake.cameras.begin());  // the desk camera, not in use
  check->deviceLost("usb-cam");
  EXPECT_EQ(check->machine().state.kind, S::running);
  // The list is read again at once, before any queue runs.
  EXPECT_EQ(check->cameras().size(), 1u);

  // Lets the question queued by deviceLost run on the capture queue; the camera in use is still
  // "face", so nothing fails.
  settle();
  EXPECT_EQ(check->machine().state.kind, S::running);

  fake.cameras.clear();
  check->deviceLost("face");
  EXPECT_EQ(check->machine().state.kind, S::running) << "asked on the capture queue, where the capture changes";
  settle();
  ASSERT_EQ(check->machine().state.kind, S::unavailable);
  EXPECT_EQ(check->machine().state.problem->message(), "Plug it back in, then try again.");
  EXPECT_TRUE(logged("no picture (disconnected): Plug it back in, then try again."));
}

// The device the capture holds decides, not the pick the screens show: a capture that has
// already let the picked camera go raises nothing when it disappears, and one holding
// another device fails when that one goes.
TEST_F(CameraCheckEngine, TheDisconnectTestAsksTheCapturesAttachedDevice) {
  check->openNow();
  settle();
  ASSERT_EQ(check->camera()->id, "face");
  fake.attached.reset();
  check->deviceLost("face");
  settle();
  EXPECT_EQ(check->machine().state.kind, S::running);

  // The pick is still "face" here, so a comparison with the pick would miss this loss.
  fake.attached = "usb-cam";
  check->deviceLost("usb-cam");
  settle();
  ASSERT_EQ(check->machine().state.kind, S::unavailable);
  EXPECT_EQ(check->machine().state.problem->kind, PK::disconnected);
}

TEST_F(CameraCheckEngine, AMicThatWouldNotStartHidesTheLevelWithItsReason) {
  check->openNow();
  settle();
  // The test reports the mic's answer itself, first as started and then as refused for the same
  // device.
  check->micStarted(true, *check->mic(), std::nullopt);
  EXPECT_TRUE(check->micAvailable());
  check->micStarted(false, *check->mic(), "Connection refused");
  EXPECT_FALSE(check->micAvailable());
  EXPECT_TRUE(logged("the mic level is hidden, \u201CMacBook Mic\u201D would not start: Connection refused"));
}

// An input unplugged between the listing the pick came from and its start is never handed
// to the sound server: the level hides quietly, with no "would not start" line.
TEST_F(CameraCheckEngine, AMicGoneBeforeItsStartHidesTheLevelWithoutStartingIt) {
  auto seam = fake.seam();
  bool unplugged = false;
  // The default is read after the listing: the built-in input goes at that moment.
  seam.systemDefaultMic = [&unplugged]() -> std::optional<std::string> {
    unplugged = true;
    return std::nullopt;
  };
  // The first listing has both mics and the pick is "built"; reading the default then sets the
  // flag, so a later listing holds just "buds" and the start finds its mic gone.
  seam.mics = [this, &unplugged] { return unplugged ? std::vector<C::Device>{fake.mics[1]} : fake.mics; };
  // A second engine over the same fake and queues, because the changed seam has to be in place
  // when the engine is built.
  auto own = std::make_shared<C>(std::move(seam), main, sessions);
  own->openNow();
  settle();
  ASSERT_EQ(own->machine().state.kind, S::running);
  EXPECT_EQ(own->mic()->id, "built");
  // The engine does not fall back to "buds" either: the pick stays "built" and no mic is started.
  EXPECT_TRUE(fake.micStarts.empty());
  EXPECT_FALSE(own->micAvailable());
  EXPECT_FALSE(logged("would not start"));
}

}  // namespace
}  // namespace halvo
