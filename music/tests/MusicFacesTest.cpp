// The music faces drawn offscreen into $HALVO_ARTIFACT_DIR/music/ with pixel probes on
// art and tint, the play/pause bubble's tap, the song peek's rules on a real panel model
// and the scroll's steps, gestures and refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "music/ScrollVolume.hpp"
#include "music/faces/MusicFaces.hpp"
#include "notch/SongPeek.hpp"
#include "kit/ShellIsland.hpp"
#include "notch/ClosedFaceMemory.hpp"
#include "notch/SharedFlight.hpp"
#include "notch/tests/NotchViewModelTestSupport.hpp"
#include "music/tests/MusicArtifacts.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

// Puts a picture's file name into the music tests' artifact folder, so a failing probe can be
// checked against what was drawn.
std::string artifact(const std::string& name) { return testing::musicArtifact(name); }

// The island's housing is 200 wide and 32 high. Each wings test adds one MusicWings::kWing on
// either side of that width.
const IslandHousing kHousing{200, 32, 10};

// A one-colour cover: every pixel is the same ARGB word, so a probe for that colour finds the art
// at whatever size it was drawn. The cast comes before the multiplication, so the pixel count is
// worked out in size_t and not in int.
Artwork solid(int w, int h, std::uint32_t argb) {
  auto b = std::make_shared<ImageBitmap>();
  b->width = w;
  b->height = h;
  b->pixels.assign(static_cast<std::size_t>(w) * h, argb);
  return b;
}

// Sets a face on a black island over a grey-blue backdrop. The outer frame is 40 wider and 24
// higher than the island, which is why the harness sizes below are w + 40 by 56 (32 + 24) or 460
// by 154 (420 + 40, 130 + 24), and why the probes count x from 20, half the extra width. An island
// taller than the housing gets the rounder corners: 130 high takes 22, the 32-high wings take 12.
struct Island {
  View face;
  double width = 0, height = 0;
  View body(Ctx&) const {
    return ZStack(Alignment::top(), {View(Shape::roundedRect(height > kHousing.height ? 22 : 12).fill(Palette::black))
                                         .frame(width, height),
                                     face.frame(width, height, Alignment::top())})
        .frame(width + 40, height + 24)
        .background(View(Color{0.28, 0.30, 0.36, 1}));
  }
};

// Compares the three colour channels one by one and leaves alpha out. The tolerance leaves room
// for blended edges: against pure red, (0.9, 0.05, 0.05) passes and (0.85, 0, 0) does not.
bool near(Color c, double r, double g, double b, double tol = 0.12) {
  return std::abs(c.r - r) < tol && std::abs(c.g - g) < tol && std::abs(c.b - b) < tol;
}
// Walks the rectangle in steps of one unit, far edges left out, and stops at the first match. A
// true answer therefore needs a single pixel, while a false one means that no sampled point had
// the colour. An empty rectangle gives false.
bool anyPixel(ui::test::Harness& h, Rect r, double red, double green, double blue) {
  for (double y = r.minY(); y < r.maxY(); y += 1)
    for (double x = r.minX(); x < r.maxX(); x += 1)
      if (near(h.pixel(x, y), red, green, blue)) return true;
  return false;
}

// The loop refers to the clock and the manager is built on the loop, so the members must stay
// declared in this order. The manager is held by a shared pointer because the faces take it that
// way and a test may swap in another one.
struct Faces : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::shared_ptr<MusicManager> music = std::make_shared<MusicManager>(loop);
  // Feeds one reading to whichever manager the fixture holds now. The position is 50 s stamped
  // with the current time, so a scrubber drawn from it starts at 0:50. The artwork key is "k" for
  // every call, whatever the cover.
  void play(std::string title, std::string artist, Artwork art, bool playing = true, std::optional<double> duration = 200) {
    MediaSnapshot s;
    s.title = std::move(title);
    s.artist = std::move(artist);
    s.isPlaying = playing;
    s.hasSession = true;
    s.elapsed = 50;
    s.duration = duration;
    s.playbackRate = playing ? 1 : 0;
    s.timestamp = clock.wallNow();
    s.artwork = std::move(art);
    s.artworkID = "k";
    music->receive(s);
  }
};

TEST_F(Faces, WingsShowTheArtAndAnEqualiserInTheAlbumTint) {
  MusicManager::Backends none;
  play("Midnight City", "M83", solid(64, 64, 0xffff0000));
  // An album tint: a green one.
  auto tinted = std::make_shared<MusicManager>(loop, AlbumServices{[](Artwork, auto done) {
                                                                     // Answers before the call returns, so the tint is
                                                                     // already there when the song has been received and
                                                                     // the assertion below needs no loop turn.
                                                                     done(Tint::of(PaletteColor{0.2, 0.9, 0.3, 1}));
                                                                   },
                                                                   {}});
  // Must come before the next play(), which sends its reading to the fixture's manager: the first
  // one has no tint service.
  music = tinted;
  play("Midnight City", "M83", solid(64, 64, 0xffff0000));
  ASSERT_TRUE(music->albumTint.peek());
  const double w = kHousing.width + 2 * MusicWings::kWing;
  ui::test::Harness h(Island{MusicWings{kHousing, FocusIn::Change::first, music, {}}, w, kHousing.height}, {w + 40, 56});
  // Gives the face 0.9 s of harness time to finish coming in before its pixels are read.
  h.advance(0.9);
  EXPECT_TRUE(h.writePNG(artifact("wings.png")));
  EXPECT_TRUE(anyPixel(h, {20, 0, MusicWings::kWing, 32}, 1, 0, 0)) << "the red cover in the left wing";
  // Takes the colour from the manager and not from the literals above, so the probe follows
  // whatever Tint::of makes of the green.
  const auto ink = music->albumTint.peek()->value;
  EXPECT_TRUE(anyPixel(h, {20 + w - MusicWings::kWing, 0, MusicWings::kWing, 32}, ink.r, ink.g, ink.b))
      << "the equaliser wears the album tint";

  // The same song, tint and geometry as before with other equaliser options, so a difference in
  // the right wing comes from the options alone.
  ui::test::Harness white(Island{MusicWings{kHousing, FocusIn::Change::first, music, {false, Equaliser::Style::bars, true}}, w,
                             kHousing.height},
                      {w + 40, 56});
  white.advance(0.9);
  EXPECT_TRUE(white.writePNG(artifact("wings-white-equaliser.png")));
  EXPECT_FALSE(anyPixel(white, {20 + w - MusicWings::kWing, 0, MusicWings::kWing, 32}, ink.r, ink.g, ink.b))
      << "white asked: no album tint on the equaliser";
}

TEST_F(Faces, ThePeekShowsTitleArtistAndAScrubberOnlyWithADuration) {
  play("Midnight City", "M83", solid(64, 64, 0xff2040ff));
  // The peek is handed the width 420 itself, and the island around it has the same width.
  ui::test::Harness h(Island{MusicPeek{kHousing, 420, FocusIn::Change::first, music, {}}, 420, 130}, {460, 154});
  h.advance(0.9);
  EXPECT_TRUE(h.writePNG(artifact("peek.png")));
  EXPECT_TRUE(h.exists(ui::test::byText("Midnight City")));
  EXPECT_TRUE(h.exists(ui::test::byText("M83")));
  // The elapsed label belongs to the scrubber, so its text tells whether the scrubber was drawn:
  // 50 s reads as 0:50.
  EXPECT_TRUE(h.exists(ui::test::byText("0:50")));

  // Neither artist, cover nor duration, as a live stream may have it. The elapsed time is still 50
  // s, so the missing label below is due to the missing duration and not to a missing position.
  play("Radio stream", "", nullptr, true, std::nullopt);
  ui::test::Harness live(Island{MusicPeek{kHousing, 420, FocusIn::Change::first, music, {}}, 420, 110}, {460, 134});
  live.advance(0.9);
  EXPECT_TRUE(live.writePNG(artifact("peek-no-duration-no-art.png")));
  EXPECT_TRUE(live.exists(ui::test::byText("Radio stream")));
  EXPECT_FALSE(live.exists(ui::test::byText("0:50"))) << "no duration: no scrubber";

  // Ends the stream's session first, so the untitled reading that follows starts from nothing and
  // "Now playing" can't be mixed up with an earlier title.
  music->receive(MediaSnapshot::empty());
  MediaSnapshot untitled;
  untitled.hasSession = true;
  untitled.title = "";
  music->receive(untitled);
  ui::test::Harness none(Island{MusicPeek{kHousing, 420, FocusIn::Change::first, music, {}}, 420, 110}, {460, 134});
  none.advance(0.9);
  EXPECT_TRUE(none.exists(ui::test::byText("Now playing")));
  // The entrance delays are static functions of the change, so they are checked as numbers without
  // drawing a frame.
  EXPECT_DOUBLE_EQ(MusicPeek::titleDelay(FocusIn::Change::growing), 0.06);
  EXPECT_DOUBLE_EQ(MusicPeek::scrubberDelay(FocusIn::Change::growing), 0.086);
}

TEST_F(Faces, TheArtAndEqualiserLeaveTheirPlacesForTheSharedFlight) {
  play("Midnight City", "M83", solid(64, 64, 0xffff0000));
  auto shell = std::make_unique<ShellIsland>(std::make_unique<ManualFrameDriver>(), false, 200, 32);
  // Looked up by the shell's model, the same one that inPane hands to the faces, so the test reads
  // the very record they write to.
  auto memory = ClosedFaceMemory::memory(shell->model());
  const double w = kHousing.width + 2 * MusicWings::kWing;
  // Puts a face into a named pane by giving it a flight context and the island's model through its
  // environment. With both present, a drawn face notes where its art and equaliser sit under the
  // pane's name.
  auto inPane = [&](View face, std::string pane) {
    return face.env(shellenv::sharedFlight, std::optional(SharedFlight::Context{pane, {}, {0.5, 0.72}}))
        .env(shellenv::islandModel, shell->model());
  };
  // The two panes are drawn one after the other into the same memory, so the entries of the first
  // must survive the second.
  ui::test::Harness wings(inPane(Island{MusicWings{kHousing, FocusIn::Change::first, music, {}}, w, kHousing.height}, "music"),
                          {w + 40, 56});
  wings.advance(0.5);
  ui::test::Harness peek(inPane(Island{MusicPeek{kHousing, 420, FocusIn::Change::first, music, {}}, 420, 130}, "music-peek"),
                         {460, 154});
  peek.advance(0.5);
  // Both panes must hold both keys: a flight between them needs a place to leave and a place to
  // land for the art and for the equaliser.
  for (const char* pane : {"music", "music-peek"}) {
    EXPECT_TRUE(memory->places[pane].contains("art")) << pane;
    EXPECT_TRUE(memory->places[pane].contains("eq")) << pane;
  }
  // The two places differ in size, so the record follows each face's own layout and is not one
  // shared rectangle.
  EXPECT_LT(memory->places["music"]["art"].width(), memory->places["music-peek"]["art"].width())
      << "the wings' art is smaller than the peek's";
}

TEST_F(Faces, BubblesAndThePlayPauseTap) {
  // Paused on purpose: the play/pause bubble is then labelled "Play", which the tap below looks
  // for.
  play("Song", "Artist", solid(32, 32, 0xff00ff00), false);
  // Declared before the row, since the bubble's callback refers to it and runs during the tap.
  int toggles = 0;
  std::vector<View> row{View(MusicArtBubble{true, music, {}}), View(MusicArtBubble{false, music, {true}}),
                        View(MusicEqualiserBubble{music, {}}),
                        View(MusicPlayPauseBubble{music, [&] { ++toggles; }}), View(MusicSecondBubble{music}),
                        View(AlbumArt{nullptr, 28, 7})};
  // The padding of 10 puts the first bubble at (10, 10), where the probe looks, and a 28-high row
  // with 10 above and below fills the 48 of the harness.
  ui::test::Harness h(HStack(VAlign::center, 12, row).padding(10).background(View(Palette::black)), {260, 48});
  h.advance(0.9);
  EXPECT_TRUE(h.writePNG(artifact("bubbles.png")));
  EXPECT_TRUE(anyPixel(h, {10, 10, 28, 28}, 0, 1, 0)) << "the art inside the ring";
  // The art bubble carries the song's title as its label, so it can be found although it shows no
  // text.
  EXPECT_TRUE(h.exists(ui::test::byLabel("Song")));
  h.tap(ui::test::byLabel("Play"));
  EXPECT_EQ(toggles, 1);
  // Sizes and radii are static functions too. The first flag is the ring: with it the art shrinks
  // to 18, and its radius to 5 where the ringless one has 7.
  EXPECT_DOUBLE_EQ(MusicArtBubble::artSize(true), 18);
  EXPECT_DOUBLE_EQ(MusicArtBubble::artRadius(true, true), 5);
  EXPECT_DOUBLE_EQ(MusicArtBubble::artRadius(false, true), 7);
  EXPECT_DOUBLE_EQ(MusicArtBubble::artRadius(false, false), 12);
}

// Gives SongPeek a scheduler made of the fixture's loop, so its folding time runs on the test's
// clock and advance() moves it. The seconds come as a double and are cast to the clock's own
// ticks, which the loop's timers take.
struct Peek : halvo::test::PanelFixture, ::testing::Test {
  std::shared_ptr<SongPeek> peek = std::make_shared<SongPeek>(
      [this](std::function<void()> w, double s) {
        return loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(s)),
                          std::move(w));
      });
  // A song peeks only where the closed island has music to show, so each test starts with music in
  // the wings.
  void SetUp() override {
    ClosedLayout layout;
    layout.wings.kind = ClosedLayout::Wings::Kind::music;
    vm->setClosedLayout(layout);
  }
  // The artist is the same for each song, so the title alone decides the key and repeating a title
  // means the same song.
  void song(const std::string& title, bool playing = true, bool allowed = true) {
    peek->songChanged(SongPeek::songKey(title, "A"), playing, allowed, vm);
  }
};

TEST_F(Peek, ANewSongPeeksAndFoldsAfterTheLastChange) {
  using PS = NotchViewModel::PanelState;
  // Uses up the first sighting, so that the next title counts as a change.
  song("One");
  EXPECT_EQ(vm->state(), PS::closed) << "the first song seen never peeks";
  song("Two");
  EXPECT_EQ(vm->state(), PS::peek);
  advance(1);
  // Closes the peek by hand 1 s in, while the fold for "Two" is still 1.4 s away.
  vm->close();
  song("Three");
  EXPECT_EQ(vm->state(), PS::peek);
  // This is 3.35 s after "Two", whose own fold was due at 2.4 s. The panel is still open, so the
  // newer song must have replaced that timer; otherwise the old one would have closed it early.
  advance(2.35);
  EXPECT_EQ(vm->state(), PS::peek);
  // Now 2.45 s after "Three", just past its 2.4 s.
  advance(0.1);
  EXPECT_EQ(vm->state(), PS::closed) << "folds 2.4 s after the change";
  song("Three");
  EXPECT_EQ(vm->state(), PS::closed) << "the same song again";
  song("Four", false);
  EXPECT_EQ(vm->state(), PS::closed) << "paused";
  song("Five", true, false);
  EXPECT_EQ(vm->state(), PS::closed) << "not allowed";
  // Without a title there is no key, even when an artist is given.
  EXPECT_EQ(SongPeek::songKey("", "x"), std::nullopt);
}

TEST_F(Peek, NoPeekUnderThePointerOrBesideAnActivityAndThePointerKeepsItOpen) {
  using PS = NotchViewModel::PanelState;
  song("One");
  // The pointer was there before the change, so the song must not open a panel under it.
  vm->isMouseInside.set(true);
  song("Two");
  EXPECT_EQ(vm->state(), PS::closed);
  vm->isMouseInside.set(false);
  ClosedLayout quiet = ClosedLayout::housingOnly();
  vm->setClosedLayout(quiet);
  song("Three");
  EXPECT_EQ(vm->state(), PS::closed) << "no music shown";
  // Music that is playing but kept out of the wings is marked by this flag, and the flag is enough
  // for a peek.
  quiet.hiddenMusic = true;
  vm->setClosedLayout(quiet);
  song("Four");
  EXPECT_EQ(vm->state(), PS::peek) << "hidden music still peeks";
  // The pointer arrives after the peek has opened. The 3 s below pass the 2.4 s fold, which must
  // then leave the panel alone.
  vm->isMouseInside.set(true);
  advance(3);
  EXPECT_EQ(vm->state(), PS::peek) << "the pointer inside keeps it";
}

// An imitated sound output behind the scroll view's dial. A test steers it through the flags:
// device takes the reading away, accepts decides each write, and holdAnswers keeps the answers
// until the test runs them.
struct Scroll : ::testing::Test {
  NotchScrollView view;
  // The start level lies between two steps on purpose, so that the first notch has to find the
  // grid.
  SystemVolume::Reading level{0.53, false};
  bool accepts = true, device = true;
  // The output's answers kept until the test gives them, as the sound server's come later.
  bool holdAnswers = false;
  std::vector<std::function<void()>> held;
  std::vector<std::string> said;
  int unmutes = 0;
  void SetUp() override {
    view.enabled = [] { return true; };
    view.dial.read = [this]() -> std::optional<SystemVolume::Reading> {
      if (!device) return std::nullopt;
      return level;
    };
    view.dial.write = [this](double v, std::function<void(bool)> done) {
      // A refused write leaves the level as it was. An accepted one changes it at once, even if
      // the answer is held back.
      if (accepts) level.level = v;
      // The verdict is captured as the write is made, so changing accepts later does not alter an
      // answer already waiting.
      if (holdAnswers)
        held.push_back([done = std::move(done), ok = accepts] { done(ok); });
      else
        done(accepts);
    };
    view.dial.unmute = [this] {
      ++unmutes;
      level.muted = false;
    };
    view.say = [this](const std::string& s) { said.push_back(s); };
  }
  // One notch of a plain wheel: no phase and no precise flag are set, so the view turns at once.
  // Returns whether the view kept the event; a false lets it pass on.
  bool wheel(double lines, bool onIsland = true, double dx = 0) {
    NotchScrollView::Event e;
    e.dy = lines;
    e.dx = dx;
    e.overIsland = onIsland;
    return view.handle(e);
  }
};

TEST_F(Scroll, StepsLandOnTheGrid) {
  // One notch moves by 1/16 from the nearest grid point. 0.53 is 8.48 sixteenths, which rounds to
  // 8, so up gives 9/16 = 0.5625 and down gives 7/16 = 0.4375.
  EXPECT_TRUE(wheel(1));
  EXPECT_DOUBLE_EQ(level.level, 0.5625);
  level.level = 0.53;
  EXPECT_TRUE(wheel(-1));
  EXPECT_DOUBLE_EQ(level.level, 0.4375);
  level.level = 0.5;
  // Precise scrolling goes by points: 6 points make a fine step of 1/64, so 12 points make two.
  view.turn(true, 12);
  EXPECT_DOUBLE_EQ(level.level, 0.5 + 2.0 / 64) << "12 precise points are two fine steps";
  view.turn(true, 3);
  EXPECT_DOUBLE_EQ(level.level, 0.5 + 2.0 / 64) << "half a step waits";
  // Adding -3 to the waiting 3 would leave nothing. The carried half step is dropped first, so
  // -0.5 remains for the new direction.
  view.turn(true, -3);
  EXPECT_DOUBLE_EQ(level.level, 0.5 + 2.0 / 64) << "reversing drops the carried half";
  EXPECT_DOUBLE_EQ(view.scroll.carried, -0.5);
  EXPECT_FALSE(wheel(1, false)) << "beside the island";
  EXPECT_FALSE(wheel(1, true, 3)) << "sideways passes";
  NotchScrollView::Event overList;
  overList.dy = 1;
  overList.overIsland = true;
  overList.overScrollableList = true;
  EXPECT_FALSE(view.handle(overList)) << "a list that can scroll keeps the wheel, at its end too";
  // None of the three refused events touched the level.
  EXPECT_DOUBLE_EQ(level.level, 0.5 + 2.0 / 64);
  // The old level of 0.8 is ignored when turning up from mute: the step starts from 0 and lands on
  // 1/16, so the sound does not come back loud.
  level = {0.8, true};
  EXPECT_TRUE(wheel(1));
  EXPECT_DOUBLE_EQ(level.level, 0.0625) << "up from mute starts from silence";
  EXPECT_EQ(unmutes, 1);
  level = {0.5, true};
  wheel(-1);
  EXPECT_TRUE(level.muted) << "down while muted stays muted";
  // Switched off in mid-test: the setting is asked again for each event and not remembered.
  view.enabled = [] { return false; };
  EXPECT_FALSE(wheel(1));
}

TEST_F(Scroll, GesturesDecideAfterSixPointsAndRefusalsAreSaidOnce) {
  using P = NotchScrollView::Phase;
  // Builds a touchpad event. The times are given by hand, so the gestures below lie seconds apart
  // without a clock.
  auto ev = [](P p, double dy, double dx, double t, bool island = true) {
    NotchScrollView::Event e;
    e.phase = p;
    e.dy = dy;
    e.dx = dx;
    e.time = t;
    e.precise = true;
    e.overIsland = island;
    return e;
  };
  level.level = 0.5;
  // The points add up to 2, 5 and 7. The first two events pass on, as nothing is decided below 6;
  // the third crosses the mark, takes the gesture and makes the one fine step that 7 points hold.
  EXPECT_FALSE(view.handle(ev(P::began, 2, 0, 0)));
  EXPECT_FALSE(view.handle(ev(P::changed, 3, 0, 0.01)));
  EXPECT_TRUE(view.handle(ev(P::changed, 2, 0, 0.02))) << "7 points gathered";
  EXPECT_DOUBLE_EQ(level.level, 0.5 + 1.0 / 64);
  EXPECT_TRUE(view.handle(ev(P::ended, 0, 0, 0.03)));
  // Ten points would be another fine step, yet the level stays: the glide after a volume gesture
  // is kept from others and turns nothing.
  EXPECT_TRUE(view.handle(ev(P::glide, 10, 0, 0.04))) << "its glide is swallowed";
  EXPECT_DOUBLE_EQ(level.level, 0.5 + 1.0 / 64);
  // The first movement is sideways, so the whole gesture is lost to the volume. The 20 upright
  // points that follow can't win it back.
  EXPECT_FALSE(view.handle(ev(P::began, 0, 5, 1)));
  EXPECT_FALSE(view.handle(ev(P::changed, 20, 0, 1.01))) << "a sideways start is not the volume's";
  EXPECT_FALSE(view.handle(ev(P::began, 2, 0, 3, false))) << "starts beside the island";

  // Two turns against each obstacle. A repeat of the same sentence is held back, while a different
  // obstacle is said again.
  device = false;
  view.turn(false, 1);
  view.turn(false, 1);
  EXPECT_EQ(said, (std::vector<std::string>{"No sound output to turn up or down"}));
  device = true;
  accepts = false;
  view.turn(false, 1);
  view.turn(false, 1);
  EXPECT_EQ(said.back(), "This output's volume is set on the device itself");
  EXPECT_EQ(said.size(), 2u);
}

// The output's answer comes later: a level it takes is told (and unmutes) only then, and a
// level it refuses is said then, once, with its log line.
TEST_F(Scroll, TheOutputsLaterAnswerDecidesWhatIsToldAndSaid) {
  // Records each level told to the outside, with its mute state, in the order it was told.
  std::vector<std::pair<bool, double>> told;
  std::vector<std::string> logged;
  view.turned = [&](bool muted, double l) { told.emplace_back(muted, l); };
  view.log = [&](const std::string& l) { logged.push_back(l); };
  holdAnswers = true;
  level = {0.5, true};
  // The fake output has already stored the level here, so an early report could only come from the
  // view not waiting for the answer.
  view.turn(false, 1);
  EXPECT_TRUE(told.empty()) << "told before the output answered";
  EXPECT_EQ(unmutes, 0);
  ASSERT_EQ(held.size(), 1u);
  held[0]();
  EXPECT_EQ(told, (std::vector<std::pair<bool, double>>{{false, 0.0625}})) << "up from mute starts from silence";
  EXPECT_EQ(unmutes, 1);
  accepts = false;
  // Both turns reach the output, because the first refusal is still unknown when the second is
  // made. That gives three held answers with the one from before.
  view.turn(false, 1);
  view.turn(false, 1);
  EXPECT_TRUE(said.empty()) << "a refusal said before the output answered";
  ASSERT_EQ(held.size(), 3u);
  held[1]();
  held[2]();
  EXPECT_EQ(said, (std::vector<std::string>{"This output's volume is set on the device itself"}));
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "Halvo scroll volume: the output device refused a volume (it has none of its own, AirPlay or HDMI)"}));
  // The refused levels are not told; the single entry is the accepted one.
  EXPECT_EQ(told.size(), 1u);
}

// Smooth scrolls arrive without phases: the reader gives them theirs from the gaps, so a
// gesture gathers its 6 points first and a pause ends it.
TEST(ScrollGestureReaderTest, PhasesFromGapsGatherFirstAndAPauseEndsTheGesture) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto view = std::make_shared<NotchScrollView>();
  double level = 0.5;
  view->enabled = [] { return true; };
  view->dial.read = [&]() -> std::optional<SystemVolume::Reading> { return SystemVolume::Reading{level, false}; };
  view->dial.write = [&](double v, std::function<void(bool)> done) {
    level = v;
    done(true);
  };
  ScrollGestureReader reader(loop, view);
  // The events carry their own time beside the loop's clock. Both helpers below move the two
  // together, so gaps read from the events agree with the timers.
  double t = 10;
  // Sends one smooth event the way a touchpad would: the reader names the phase first, since the
  // view decides by it, and then 20 ms pass with the loop run, which gives a timer of the reader
  // its chance to fire. A gap of 20 ms is too short to end the gesture.
  auto smooth = [&](double dy, double dx = 0) {
    NotchScrollView::Event e;
    e.dy = dy;
    e.dx = dx;
    e.time = t;
    e.precise = true;
    e.overIsland = true;
    e.phase = reader.phaseOf(e);
    const bool used = view->handle(e);
    clock.advance(std::chrono::milliseconds(20));
    t += 0.02;
    loop.runUntilIdle();
    return used;
  };
  auto pause = [&](int ms) {
    clock.advance(std::chrono::milliseconds(ms));
    t += ms / 1000.0;
    loop.runUntilIdle();
  };
  // The same sums as with real phases: 2, then 5, then 7 points, and the third event makes one
  // fine step.
  EXPECT_FALSE(smooth(2));
  EXPECT_FALSE(smooth(3));
  EXPECT_TRUE(smooth(2)) << "7 points gathered";
  EXPECT_DOUBLE_EQ(level, 0.5 + 1.0 / 64);
  EXPECT_EQ(view->gesture.owner, VolumeGesture::Owner::volume);
  // With the 20 ms after the last event this is a gap of 170 ms. No event follows, so the
  // gesture's end has to come from the loop.
  pause(150);
  EXPECT_FALSE(view->gesture.owner) << "the pause ended the gesture";
  EXPECT_TRUE(view->gesture.glideIsOurs);
  // The next touch is a gesture of its own, sideways: never the volume's.
  EXPECT_FALSE(smooth(0, 5));
  // Twenty upright points would be three fine steps, but this gesture began sideways.
  EXPECT_FALSE(smooth(20));
  EXPECT_DOUBLE_EQ(level, 0.5 + 1.0 / 64);
  // A wheel keeps no phase and turns at once.
  NotchScrollView::Event wheel;
  // The precise flag stays off, which marks the event as a wheel's for the reader.
  wheel.dy = 1;
  wheel.overIsland = true;
  EXPECT_EQ(reader.phaseOf(wheel), ui::ScrollPhase::none);
}

}  // namespace
}  // namespace halvo
