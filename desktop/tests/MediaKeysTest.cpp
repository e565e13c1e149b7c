// The media keys on the in-memory sound output, backlight and keyboard: grabbed keys
// step on the 1/16 grid (1/64 with Shift and Alt), a change the notch did not show
// stays and is said once per kind, and keys another program holds stay with the desktop.
#include <gtest/gtest.h>

#include <algorithm>

#include "desktop/MediaKeys.hpp"
#include "platform/AudioOutput.hpp"
#include "platform/Backlight.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {
namespace {

using platform::AudioLevel;
using platform::MediaKeyEvent;

struct Keys : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryAudioOutput audio{loop};
  platform::MemoryBacklight backlight;
  platform::MemoryMediaKeyMonitor keyboard;
  std::vector<std::string> lines;
  MediaKeyInterceptor keys{loop, loop, audio, backlight, [this](const std::string& l) { lines.push_back(l); }};
  std::vector<std::pair<bool, float>> volumes;  // (muted, level) asked of the notch
  std::vector<float> brightness;
  MediaKeyInterceptor::Reason answer;

  Keys() {
    keys.onVolume = [this](bool muted, float level) {
      volumes.emplace_back(muted, level);
      return answer;
    };
    keys.onBrightness = [this](float level) {
      brightness.push_back(level);
      return answer;
    };
    keys.attach(&keyboard);
  }
  void press(MediaKey key, bool shift = false, bool option = false) {
    keyboard.press({key, true, shift, option});
    keyboard.press({key, false, shift, option});
    loop.runUntilIdle();
  }
};

TEST_F(Keys, VolumeKeysLandOnTheGridAndUpFromMutedUnmutes) {
  keys.start();
  ASSERT_TRUE(keyboard.grabbed());
  struct Case {
    const char* what;
    AudioLevel before;
    MediaKey key;
    bool shift, option;
    AudioLevel after;
  };
  const Case cases[] = {
      {"up from 0.53", {0.53, false}, MediaKey::volumeUp, false, false, {0.5625, false}},
      {"down from 0.53", {0.53, false}, MediaKey::volumeDown, false, false, {0.4375, false}},
      {"Shift and Alt: a quarter step", {0.5, false}, MediaKey::volumeUp, true, true, {0.515625, false}},
      {"Shift alone: a whole step", {0.5, false}, MediaKey::volumeUp, true, false, {0.5625, false}},
      {"up from muted starts at 0 and unmutes", {0.4, true}, MediaKey::volumeUp, false, false, {0.0625, false}},
      {"down from muted goes to 0 and stays muted", {0.4, true}, MediaKey::volumeDown, false, false, {0.0, true}},
      {"up at full stays full", {1.0, false}, MediaKey::volumeUp, false, false, {1.0, false}},
      {"down at 0.02 stops at 0", {0.02, false}, MediaKey::volumeDown, false, false, {0.0, false}},
      {"mute flips mute only", {0.5, false}, MediaKey::mute, false, false, {0.5, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    audio.levelNow = c.before;
    volumes.clear();
    press(c.key, c.shift, c.option);
    ASSERT_TRUE(audio.levelNow);
    EXPECT_DOUBLE_EQ(audio.levelNow->level, c.after.level);
    EXPECT_EQ(audio.levelNow->muted, c.after.muted);
    // The notch is asked once per key-down (the key-up does nothing), with what was set.
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].first, c.after.muted);
    EXPECT_FLOAT_EQ(volumes[0].second, float(c.after.level));
  }
  EXPECT_TRUE(lines.empty());
}

TEST_F(Keys, BrightnessStepsAndClampsAndARefusedWriteAsksNothing) {
  keys.start();
  struct Case {
    double before;
    MediaKey key;
    double after;
  };
  for (const Case& c : {Case{1.0, MediaKey::brightnessUp, 1.0}, Case{0.03, MediaKey::brightnessDown, 0.0},
                        Case{0.5, MediaKey::brightnessUp, 0.5625}}) {
    backlight.now = c.before;
    brightness.clear();
    press(c.key);
    EXPECT_DOUBLE_EQ(*backlight.now, c.after) << c.before;
    ASSERT_EQ(brightness.size(), 1u);
    EXPECT_FLOAT_EQ(brightness[0], float(c.after));
  }
  // A write logind refuses, and no backlight at all: nothing asked, one line.
  backlight.accepts = false;
  brightness.clear();
  press(MediaKey::brightnessUp);
  backlight.now.reset();
  press(MediaKey::brightnessDown);
  EXPECT_TRUE(brightness.empty());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Halvo HUD: the brightness key changed nothing (no backlight could be read or set)"}));
}

TEST_F(Keys, AChangeTheNotchDidNotShowStaysAndIsSaidOncePerKind) {
  keys.start();
  // A reader of the fallback (the settings warning) hears it come.
  bool told = false;
  const auto watch = platform::track([&] { (void)keys.fellBack(); }, [&] { told = true; });
  audio.levelNow = AudioLevel{0.5, false};
  backlight.now = 0.5;
  answer = hud_reasons::noPanel;
  for (int i = 0; i < 2; ++i) {
    press(MediaKey::volumeUp);
    press(MediaKey::brightnessDown);
  }
  // Nothing can hand the key back, so nothing is undone.
  EXPECT_DOUBLE_EQ(audio.levelNow->level, 0.625);
  EXPECT_DOUBLE_EQ(*backlight.now, 0.375);
  EXPECT_TRUE(keys.fellBack());
  EXPECT_TRUE(told) << "a fallback tells those who read it";
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string("Halvo HUD: the notch did not show the volume (") + hud_reasons::noPanel +
                          "); the change stays, since a grabbed key cannot be handed back to the desktop");
  EXPECT_EQ(lines[1].rfind("Halvo HUD: the notch did not show the brightness (", 0), 0u);
  // No handler: the delegate's gone reason (already said for volume, so no new line).
  keys.onVolume = nullptr;
  press(MediaKey::volumeUp);
  EXPECT_DOUBLE_EQ(audio.levelNow->level, 0.6875);
  EXPECT_EQ(lines.size(), 2u);
}

TEST_F(Keys, AnUnreadableOutputWritesNothingAndAsksNothing) {
  keys.start();
  audio.levelNow.reset();
  press(MediaKey::volumeUp);
  press(MediaKey::mute);
  EXPECT_TRUE(volumes.empty());
  EXPECT_TRUE(audio.written.empty());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Halvo HUD: the volume key changed nothing (the sound output could not be read or set)"}));
}

// Keys the interceptor does not hold are the desktop's: it changes the level and shows its
// own display, and the notch is asked nothing (a volume change still reaches the HUD
// through its volume watch).
TEST_F(Keys, KeysAnotherProgramHoldsAndStoppedKeysStayWithTheDesktop) {
  keyboard.heldElsewhere = true;
  // A settings pane reading the refusal hears it come and go.
  int told = 0;
  std::function<void()> rewatch;
  platform::Tracking watch;
  rewatch = [&] { watch = platform::track([&] { (void)keys.needsAccessibility(); }, [&] { ++told, rewatch(); }); };
  rewatch();
  keys.start();
  keys.start();
  EXPECT_TRUE(keys.needsAccessibility());
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(keys.running());
  EXPECT_EQ(lines, (std::vector<std::string>{"Halvo HUD: the media keys stay with the desktop (another program holds them)"}));
  audio.levelNow = AudioLevel{0.3, false};
  backlight.now = 0.5;
  for (const auto key : {MediaKey::volumeUp, MediaKey::brightnessUp}) press(key);
  EXPECT_TRUE(volumes.empty());
  EXPECT_TRUE(brightness.empty()) << "no brightness flash for a key the desktop took";
  EXPECT_TRUE(audio.written.empty());

  keyboard.heldElsewhere = false;
  keys.start();
  EXPECT_FALSE(keys.needsAccessibility());
  EXPECT_EQ(told, 2) << "the keys taken at a later try";
  EXPECT_TRUE(keys.running());
  keys.stop();
  EXPECT_FALSE(keyboard.grabbed());
  for (const auto key : {MediaKey::mute, MediaKey::brightnessDown, MediaKey::volumeDown}) press(key);
  EXPECT_TRUE(volumes.empty());
  EXPECT_TRUE(brightness.empty());
  EXPECT_TRUE(audio.written.empty());
  EXPECT_FALSE(keys.fellBack());
}

// A program that holds the keys only a moment (another client's probe, a desktop still
// letting go at login) must not leave them with the desktop for the whole session.
TEST_F(Keys, KeysHeldElsewhereAtTheStartAreTakenOnALaterTryUntilStopped) {
  keyboard.heldElsewhere = true;
  keys.start();
  ASSERT_TRUE(keys.needsAccessibility());
  clock.advance(MediaKeyInterceptor::kGrabRetry);
  loop.runUntilIdle();
  EXPECT_FALSE(keyboard.grabbed()) << "still held elsewhere";
  keyboard.heldElsewhere = false;
  clock.advance(MediaKeyInterceptor::kGrabRetry);
  loop.runUntilIdle();
  EXPECT_TRUE(keyboard.grabbed());
  EXPECT_TRUE(keys.running());
  EXPECT_FALSE(keys.needsAccessibility());
  EXPECT_EQ(lines.size(), 1u) << "the refusal is said once, not at every try";

  // Stopped while refused: no later try takes them.
  keys.stop();
  keyboard.heldElsewhere = true;
  keys.start();
  keys.stop();
  keyboard.heldElsewhere = false;
  clock.advance(MediaKeyInterceptor::kGrabRetry * 3);
  loop.runUntilIdle();
  EXPECT_FALSE(keyboard.grabbed());
  EXPECT_FALSE(keys.running());
}

TEST_F(Keys, StartedBeforeTheDesktopOpensItGrabsOnceAttached) {
  keys.attach(nullptr);
  keys.start();
  EXPECT_FALSE(keyboard.grabbed());
  keys.attach(&keyboard);
  EXPECT_TRUE(keyboard.grabbed());
}

}  // namespace
}  // namespace halvo
