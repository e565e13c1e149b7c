// The camera check's machine as a table of (state before, event) → (state after, run,
// effects), and the two choices: which camera and which microphone.
#include <gtest/gtest.h>

#include <cmath>

#include "features/system/camera_check/CameraCheck.hpp"

namespace halvo {
namespace {

using C = CameraCheck;
using S = C::State::Kind;
using E = C::Effect::Kind;
using PK = C::Problem::Kind;
using A = C::Authorization;

// Checks the parts of CameraCheck that need no queue or device: the state machine, the problem
// sentences, the camera and mic choices, the sort order, the mic level and the quoting of names.
// The machine is tested as a value: each row gives a machine and an event, and handle changes the
// machine in place and returns the effects for the engine to carry out. The small builders here
// and further down keep the table rows short.
C::Machine at(C::State s, bool presented, std::int64_t run) { return {std::move(s), presented, run}; }
C::State st(S k) { return C::State::of(k); }
C::State down(PK k) { return C::State::unavailable(C::Problem::of(k)); }

// The run number tells a current answer from a stale one. It grows when an open begins anew, when
// another camera is chosen while presented and past the prompt, and on every close, even one with
// nothing presented. An answer moves the state only if it carries the current run and the machine
// is still waiting for it.
TEST(CameraCheckMachine, EachEventMovesTheStateTheRunAndAsksForItsEffects) {
  struct Case {
    const char* what;
    C::Machine before;
    C::Event event;
    C::Machine after;
    // Compared as a list, so order counts: the old mic stops before another camera starts. Asks
    // and starts carry the run they belong to, while stops carry 0 because they apply whatever the
    // run.
    std::vector<C::Effect> effects;
  };
  const auto busy = C::Problem::of(PK::busy);
  // A late camera answer is treated in two ways. With run 5 starting or running, an answer from
  // run 4 is dropped without a stop, since a stop names no run and would turn off the camera that
  // run 5 uses. When the machine is idle or shows a problem, no newer run needs the camera, so the
  // late answer asks for a stop. Denied and restricted opens still become presented with a new
  // run, 4 to 5, so the problem can be shown, but they ask for no effects.
  const Case cases[] = {
      {"authorized open from idle starts run 1", at(st(S::idle), false, 0), C::Event::open(A::authorized),
       at(st(S::starting), true, 1), {{E::startCamera, 1}}},
      {"undetermined open asks", at(st(S::idle), false, 0), C::Event::open(A::notDetermined), at(st(S::asking), true, 1),
       {{E::askAccess, 1}}},
      {"restricted open", at(st(S::idle), false, 4), C::Event::open(A::restricted), at(down(PK::restricted), true, 5), {}},
      {"denied open", at(st(S::idle), false, 4), C::Event::open(A::denied), at(down(PK::denied), true, 5), {}},
      {"a second open while starting", at(st(S::starting), true, 1), C::Event::open(A::authorized),
       at(st(S::starting), true, 1), {}},
      {"a second open while asking", at(st(S::asking), true, 1), C::Event::open(A::authorized), at(st(S::asking), true, 1),
       {}},
      {"open over a problem starts over", at(down(PK::busy), true, 3), C::Event::open(A::authorized),
       at(st(S::starting), true, 4), {{E::startCamera, 4}}},
      {"granted answer starts the camera", at(st(S::asking), true, 2), C::Event::accessAnswered(true, 2),
       at(st(S::starting), true, 2), {{E::startCamera, 2}}},
      {"refused answer is denied", at(st(S::asking), true, 2), C::Event::accessAnswered(false, 2),
       at(down(PK::denied), true, 2), {}},
      {"an answer of another run", at(st(S::asking), true, 3), C::Event::accessAnswered(true, 2), at(st(S::asking), true, 3),
       {}},
      {"an answer when no longer asking", at(st(S::idle), false, 3), C::Event::accessAnswered(true, 3),
       at(st(S::idle), false, 3), {}},
      {"the camera runs, so the mic starts", at(st(S::starting), true, 1), C::Event::cameraAnswered(std::nullopt, 1),
       at(st(S::running), true, 1), {{E::startMic, 1}}},
      {"the camera answers a problem", at(st(S::starting), true, 1), C::Event::cameraAnswered(busy, 1),
       at(down(PK::busy), true, 1), {{E::stopCamera, 0}}},
      {"an older camera answer while a newer start runs", at(st(S::starting), true, 5),
       C::Event::cameraAnswered(std::nullopt, 4), at(st(S::starting), true, 5), {}},
      {"an older camera answer while running", at(st(S::running), true, 5), C::Event::cameraAnswered(busy, 4),
       at(st(S::running), true, 5), {}},
      {"a camera answer after close is stopped again", at(st(S::idle), false, 2), C::Event::cameraAnswered(std::nullopt, 1),
       at(st(S::idle), false, 2), {{E::stopCamera, 0}}},
      {"a camera answer over a problem is stopped", at(down(PK::denied), true, 2),
       C::Event::cameraAnswered(std::nullopt, 1), at(down(PK::denied), true, 2), {{E::stopCamera, 0}}},
      {"the camera in use is lost", at(st(S::running), true, 1), C::Event::cameraFailed(C::Problem::of(PK::disconnected)),
       at(down(PK::disconnected), true, 1), {{E::stopCamera, 0}, {E::stopMic, 0}}},
      {"a failure while idle", at(st(S::idle), false, 1), C::Event::cameraFailed(busy), at(st(S::idle), false, 1), {}},
      {"another camera while running", at(st(S::running), true, 1), C::Event::cameraChosen(), at(st(S::starting), true, 2),
       {{E::stopMic, 0}, {E::startCamera, 2}}},
      {"another camera over a problem", at(down(PK::busy), true, 1), C::Event::cameraChosen(), at(st(S::starting), true, 2),
       {{E::stopMic, 0}, {E::startCamera, 2}}},
      {"another camera while asking", at(st(S::asking), true, 1), C::Event::cameraChosen(), at(st(S::asking), true, 1), {}},
      {"another camera when closed", at(st(S::idle), false, 1), C::Event::cameraChosen(), at(st(S::idle), false, 1), {}},
      {"another mic while running", at(st(S::running), true, 3), C::Event::micChosen(), at(st(S::running), true, 3),
       {{E::stopMic, 0}, {E::startMic, 3}}},
      {"another mic while starting", at(st(S::starting), true, 3), C::Event::micChosen(), at(st(S::starting), true, 3), {}},
      {"close", at(st(S::running), true, 3), C::Event::close(), at(st(S::idle), false, 4),
       {{E::stopCamera, 0}, {E::stopMic, 0}}},
      {"close when not presented still grows the run", at(st(S::idle), false, 4), C::Event::close(),
       at(st(S::idle), false, 5), {{E::stopCamera, 0}, {E::stopMic, 0}}},
  };
  for (const auto& c : cases) {
    // Works on a copy, as handle changes the machine and the table is const.
    auto m = c.before;
    const auto effects = m.handle(c.event);
    EXPECT_EQ(m, c.after) << c.what << ": now " << describe(m.state.kind) << ", run " << m.run;
    EXPECT_EQ(effects, c.effects) << c.what;
  }
}

TEST(CameraCheckProblem, EachProblemHasItsSentenceAndLogName) {
  struct Case {
    C::Problem problem;
    std::string_view logName;
    std::string message;
  };
  // A failure's own text is shown as it stands; an empty one is replaced by a general sentence, so
  // the message is never blank.
  const Case cases[] = {
      {C::Problem::failed("Cam: Device busy (error 16)"), "failed", "Cam: Device busy (error 16)"},
      {C::Problem::failed(""), "failed", "The system gave no reason. Try again, or quit Halvo and open it again."},
      {C::Problem::of(PK::noCamera), "no camera", "Halvo can't find a camera on this Mac. Plug one in, then try again."},
      {C::Problem::of(PK::disconnected), "disconnected", "Plug it back in, then try again."},
      {C::Problem::of(PK::busy), "busy", "Close the camera in the other app, then try again."},
      {C::Problem::of(PK::suspended), "suspended",
       "A closed lid or a privacy shutter turns the camera off. Open it, then try again."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.problem.logName(), c.logName);
    EXPECT_EQ(c.problem.message(), c.message);
  }
  // No settings link exists here: the sentence names the device's access rights.
  EXPECT_EQ(C::Problem::of(PK::denied).message().find("System Settings"), std::string::npos);
  // The two checks on a denied camera look for fragments, so its wording may change as long as it
  // speaks of access and leaves out System Settings.
  EXPECT_NE(C::Problem::of(PK::denied).message().find("access"), std::string::npos);
}

// The id doubles as the name, so the sort test can read the name order from the ids.
C::Device cam(std::string id, C::Device::Kind kind, bool suspended = false) {
  return {id, id, kind, suspended, false};
}
C::Device mic(std::string id, C::Device::Kind kind, bool bluetooth = false) { return {id, id, kind, false, bluetooth}; }

// A remembered camera wins only while it is listed and not suspended. Otherwise the lowest kind
// that is not suspended is taken, and if all are suspended the first one is still returned, so the
// pick is empty just for an empty list.
TEST(CameraCheckChoice, TheCameraIsTheRememberedOneElseTheFirstThatIsNotSuspended) {
  using K = C::Device::Kind;
  struct Case {
    const char* what;
    std::vector<C::Device> list;
    std::optional<std::string> remembered;
    std::optional<std::string> picked;
  };
  // With "b" remembered but suspended, the pick falls to "a". In the last row "b" wins from second
  // place because built-in sorts before external.
  const Case cases[] = {
      {"empty list", {}, "a", std::nullopt},
      {"remembered", {cam("a", K::builtIn), cam("b", K::external)}, "b", "b"},
      {"remembered but suspended", {cam("a", K::builtIn), cam("b", K::external, true)}, "b", "a"},
      {"remembered but gone", {cam("a", K::builtIn), cam("b", K::external)}, "z", "a"},
      {"first not suspended", {cam("a", K::builtIn, true), cam("b", K::external), cam("c", K::external)}, std::nullopt,
       "b"},
      {"all suspended: the first", {cam("a", K::builtIn, true), cam("b", K::external, true)}, std::nullopt, "a"},
      {"a lower kind later wins", {cam("a", K::external), cam("b", K::builtIn)}, std::nullopt, "b"},
  };
  for (const auto& c : cases) {
    const auto p = C::Choice::camera(c.list, c.remembered);
    // Turns the pick into an optional id, so that no pick and a wrong pick are compared in the
    // same way.
    EXPECT_EQ(p ? std::optional(p->id) : std::nullopt, c.picked) << c.what;
  }
}

// The order of preference is the remembered mic if listed, then the system default, then the
// lowest kind. The default gives way in one case: it is Bluetooth and a built-in mic that is not
// Bluetooth is listed. A remembered Bluetooth mic is kept, because the user chose it.
TEST(CameraCheckChoice, ABluetoothDefaultReadsTheBuiltInMicSoTheHeadphonesKeepFullSound) {
  using K = C::Device::Kind;
  struct Case {
    const char* what;
    std::vector<C::Device> list;
    std::optional<std::string> remembered, systemDefault;
    std::optional<std::string> picked;
    // True when the pick was moved off a Bluetooth default. With "buds" as default, {built, buds}
    // gives "built" and true, while {usb, buds} keeps "buds" and gives false, as an external mic
    // is no substitute.
    bool spared;
  };
  const auto built = mic("built", K::builtIn), buds = mic("buds", K::external, true), usb = mic("usb", K::external);
  const Case cases[] = {
      {"none listed", {}, std::nullopt, "x", std::nullopt, false},
      {"bluetooth default with a built-in mic", {built, buds}, std::nullopt, "buds", "built", true},
      {"bluetooth default and no built-in mic", {usb, buds}, std::nullopt, "buds", "buds", false},
      {"remembered bluetooth is the user's own", {built, buds}, "buds", "built", "buds", false},
      {"remembered but gone: the default", {built, usb}, "gone", "usb", "usb", false},
      {"no default: the lowest kind", {usb, built}, std::nullopt, std::nullopt, "built", false},
      {"two built-in: the first", {mic("A", K::builtIn), mic("B", K::builtIn)}, std::nullopt, std::nullopt, "A", false},
      {"a bluetooth built-in is not spared to", {mic("bt", K::builtIn, true), buds}, std::nullopt, "buds", "buds", false},
  };
  for (const auto& c : cases) {
    const auto p = C::Choice::mic(c.list, c.remembered, c.systemDefault);
    EXPECT_EQ(p ? std::optional(p->device.id) : std::nullopt, c.picked) << c.what;
    // With nothing listed there is no pick, and so no flag to read.
    if (p) {
      EXPECT_EQ(p->sparedHeadphones, c.spared) << c.what;
    }
  }
}

TEST(CameraCheckDevices, SortedByKindThenNameWithoutCaseAndVirtualLast) {
  using K = C::Device::Kind;
  // Kind decides before name: "face" comes first though it is listed last, and "obs" ends up
  // behind "zed" although its name sorts earlier. Names order just the three external cameras
  // among themselves.
  const auto list = C::sorted({cam("obs", K::virtualCamera), cam("zed", K::external), cam("Alpha", K::external),
                               cam("beta", K::external), cam("face", K::builtIn)});
  std::vector<std::string> ids;
  for (const auto& d : list) ids.push_back(d.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"face", "Alpha", "beta", "zed", "obs"}));
  // 4 is the highest number that maps to a kind; numbers on either side of the range give nothing
  // instead of a wrong kind.
  EXPECT_EQ(C::Device::kindFrom(4), K::virtualCamera);
  EXPECT_EQ(C::Device::kindFrom(5), std::nullopt);
  EXPECT_EQ(C::Device::kindFrom(-1), std::nullopt);
}

TEST(MicLevel, PowerReadsAsALevelAndFallsByFifteenPercentABuffer) {
  struct Case {
    double dB;
    float level;
  };
  // The level is linear from -50 dB to 0 dB, (dB + 50) / 50, and held within 0 to 1: -25 gives
  // 0.5, -20 gives 0.6, -60 gives 0 and 3 gives 1. Minus infinity and NaN both read as 0, so
  // neither reaches the meter as a level.
  const Case cases[] = {{-INFINITY, 0}, {NAN, 0}, {-60, 0}, {-50, 0}, {-25, 0.5f}, {-20, 0.6f}, {0, 1}, {3, 1}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(C::levelFromPower(c.dB), c.level) << c.dB;
  MicMeter m;
  m.push(1.0f);
  // Each silent buffer leaves 0.85 of the level before it: 1, 0.85, 0.7225, 0.614125. The fall
  // goes by buffers pushed, not by time.
  const float expected[] = {0.85f, 0.7225f, 0.614125f};
  for (float e : expected) {
    m.push(0);
    EXPECT_FLOAT_EQ(m.level(), e);
  }
  // 0.9 is above the 0.614125 left from the fall, so it replaces the level whole; the rise is not
  // eased.
  m.push(0.9f);  // loud again shows at once
  EXPECT_FLOAT_EQ(m.level(), 0.9f);
}

// The inner curly quotes become < and >, which leaves the outer pair as the only curly quotes and
// shows where the name ends in a log line.
TEST(CameraCheckLog, NamesAreQuotedWithTheirOwnQuotesTurnedToAngles) {
  EXPECT_EQ(C::quotedName("MacBook Mic"), "\u201CMacBook Mic\u201D");
  EXPECT_EQ(C::quotedName("My \u201Cbest\u201D mic"), "\u201CMy <best> mic\u201D");
}

}  // namespace
}  // namespace halvo
