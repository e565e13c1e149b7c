// The setup card in the launched program: a home whose stored setup stopped on its first
// question, on a Mac never launched before with nobody signed in. A clicked open shows the
// setup card on the welcome; the four questions are answered by clicks (Hover, Music, Work,
// then Done) and each answer lands in the defaults at once; the welcome stays afterwards.
// Screenshots go to $HALVO_ARTIFACT_DIR/screenshots/setup/.
#include <gtest/gtest.h>

#include <chrono>

#include "app/tests/NewcomerHome.hpp"
#include "platform/Paths.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

// Where the card's amber shows on the screen: the filled Next/Done pill, and the ring of the
// choice in force (the leftmost amber above the pill).
struct AmberMarks {
  int pillX = 0, pillY = 0;
  int ringLeft = -1, ringTop = -1, ringBottom = -1;
};

class SetupLaunch : public test::NewcomerLaunch {
 protected:
  static constexpr int kChoice = 176, kMode = 150, kGap = 8;  // the card's choice widths and gap
  static constexpr int kStripBottom = 50;  // the open panel's mode strip ends above this row
  static constexpr int kRingEdge = 30;     // rows of amber on a choice ring's leading edge, at least
  void SetUp() override {
    NewcomerLaunch::SetUp();
    folder = "screenshots/setup";
    firstLaunch = LaunchedHalvo::Options::FirstLaunch::met;
  }
  void step(const std::string& name) const { desk->screenshot(name, 320, folder); }
  static bool amber(unsigned p) {
    const unsigned r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    return r > 215 && g > 140 && g < 200 && b < 110;
  }
  // One read of the panel's band below the strip.
  AmberMarks marks() const {
    AmberMarks m;
    const int x0 = desk->width() / 2 - 380, w = 760, y0 = 30, h = 280;
    XImage* img = XGetImage(desk->display(), DefaultRootWindow(desk->display()), x0, y0, unsigned(w), unsigned(h),
                            AllPlanes, ZPixmap);
    if (!img) return m;
    auto at = [&](int x, int y) {
      return x >= 0 && y >= 0 && x < w && y < h && amber(unsigned(XGetPixel(img, x, y) & 0xFFFFFF));
    };
    // The pill is the lowest filled amber (a switch that is on is amber too, higher up).
    auto filled = [&](int x, int y) { return at(x, y) && at(x + 6, y) && at(x, y + 6) && at(x + 6, y + 6); };
    int lowest = -1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (filled(x, y)) lowest = y;
    int solid = 0, sx = 0, sy = 0, top = h;
    for (int y = std::max(0, lowest - 20); lowest >= 0 && y <= lowest; ++y)
      for (int x = 0; x < w; ++x)
        if (filled(x, y)) {
          ++solid, sx += x + 3, sy += y + 3;
          top = std::min(top, y);
        }
    if (solid > 0) {
      m.pillX = x0 + sx / solid;
      m.pillY = y0 + sy / solid;
      // Below the mode strip, whose chosen segment is underlined in amber.
      const int fromRow = kStripBottom - y0;
      // The ring's leading edge is a tall amber line; the music mock's art ring is short.
      for (int x = 0; x < w && m.ringLeft < 0; ++x) {
        int run = 0;
        for (int y = fromRow; y < top - 6; ++y)
          if (at(x, y)) ++run;
        if (run >= kRingEdge) m.ringLeft = x0 + x;
      }
      if (m.ringLeft >= 0) {
        // The ring's top and bottom edges, a 1.5-pt line that may fall between two rows.
        const int mid = m.ringLeft - x0 + 60;
        auto tinted = [&](int y) {
          const unsigned p = unsigned(XGetPixel(img, mid, y) & 0xFFFFFF);
          const int r = int(p >> 16 & 0xFF), b = int(p & 0xFF);
          return r > 110 && r - b > 70;
        };
        for (int y = fromRow; y < top - 6; ++y)
          if (tinted(y)) {
            if (m.ringTop < 0) m.ringTop = y0 + y;
            m.ringBottom = y0 + y;
          }
      }
    }
    XDestroyImage(img);
    return m;
  }
  // Whether the footer's progress dots show this step (from 0) as the current one: its
  // capsule is 12 pt wide where the others are 5, 4 pt apart, and lit up to the current one.
  bool onStep(int index, int left, int dotsY) const {
    const auto lit = [&](int x) { return ((desk->pixelAt(x, dotsY) >> 8) & 0xFF) > 90; };
    const int start = left + index * 9;
    return lit(start + 2) && lit(start + 7);
  }
  // Waits for the card to show a step, standing still.
  ::testing::AssertionResult reached(int index, int left, int dotsY) {
    if (!DesktopDriver::waitFor([&] { return onStep(index, left, dotsY); }, kChange)) {
      std::string name = "not-on-step-";
      name += std::to_string(index + 1);
      step(name);
      return ::testing::AssertionFailure() << "the card did not come to step " << index + 1;
    }
    const int x0 = desk->width() / 2 - 380;
    if (!settled(x0, x0 + 759, 30, 300)) return ::testing::AssertionFailure() << "the card kept moving";
    return ::testing::AssertionSuccess();
  }
  std::unique_ptr<platform::UserDefaults> stored(platform::RunLoop& loop) const {
    return platform::UserDefaults::standard(platform::Paths(home.path), loop);
  }
  std::string setupRecord() const {
    platform::RunLoop loop;
    const auto d = stored(loop)->dataForKey("setup.v1");
    return d ? std::string(d->begin(), d->end()) : std::string();
  }
  bool recordHolds(const std::string& part) const { return setupRecord().find(part) != std::string::npos; }
  template <class F>
  bool storedSatisfies(F&& test) const {
    return DesktopDriver::waitFor(
        [&] {
          platform::RunLoop loop;
          return test(*stored(loop));
        },
        kChange);
  }
  // Waits for the card to stand still with its pill and a ring drawn, and gives their marks.
  ::testing::AssertionResult still(AmberMarks& m) {
    if (!DesktopDriver::waitFor(
            [&] {
              m = marks();
              return m.pillX > 0 && m.ringLeft > 0 && m.ringBottom - m.ringTop > 40;
            },
            kChange)) {
      step("no-choice-in-force");
      return ::testing::AssertionFailure() << "no setup card with a choice in force (pill " << m.pillX << "," << m.pillY
                                           << ", ring " << m.ringLeft << " " << m.ringTop << "-" << m.ringBottom << ")";
    }
    const int x0 = desk->width() / 2 - 380;
    if (!settled(x0, x0 + 759, 30, 300)) return ::testing::AssertionFailure() << "the card kept moving";
    m = marks();
    return ::testing::AssertionSuccess();
  }
};

TEST_F(SetupLaunch, AStoredSetupInProgressIsAnsweredByClicksOnTheWelcomeCard) {
  const std::string inProgress = R"({"status":"inProgress","step":"opens","rerun":false})";
  home.setDefaults({{"setup.v1", platform::PlistValue(platform::Bytes(inProgress.begin(), inProgress.end()))},
                    {"hasLaunchedBefore", false},
                    {Settings::openOnHoverKey, false},
                    {Settings::showMusicInNotch.key, false},
                    {"mode.auto", false}});
  auto halvo = launch();
  IslandProbe island{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << ended(*halvo);
  // The welcome owed at a first launch opens the notch by itself a second after the launch.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << ended(*halvo);

  // How it opens: Click is in force; Hover stands right of it.
  AmberMarks m;
  ASSERT_TRUE(still(m)) << ended(*halvo);
  step("1-opens");
  const int left = m.ringLeft, choiceY = (m.ringTop + m.ringBottom) / 2, dotsY = m.pillY;
  ASSERT_TRUE(onStep(0, left, dotsY)) << "the first dot is not the current one";
  desk->clickAt(left + kChoice + kGap + kChoice / 2, choiceY);
  ASSERT_TRUE(storedSatisfies([](platform::UserDefaults& d) { return d.boolForKey(Settings::openOnHoverKey) == true; }))
      << ended(*halvo);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return marks().ringLeft >= left + kChoice; }, kChange))
      << "the ring did not move to Hover\n" << ended(*halvo);
  desk->clickAt(m.pillX, m.pillY);  // Next
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return recordHolds(R"("step":"music")"); }, kChange)) << ended(*halvo);

  // Music on the closed notch: Music, the first card.
  ASSERT_TRUE(reached(1, left, dotsY)) << ended(*halvo);
  ASSERT_TRUE(still(m)) << ended(*halvo);
  step("2-music");
  desk->clickAt(left + kChoice / 2, choiceY);
  ASSERT_TRUE(storedSatisfies([](platform::UserDefaults& d) { return d.boolForKey(Settings::showMusicInNotch.key) == true; }))
      << ended(*halvo);
  desk->clickAt(m.pillX, m.pillY);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return recordHolds(R"("step":"mode")"); }, kChange)) << ended(*halvo);

  // The starting mode: Work, the second card.
  ASSERT_TRUE(reached(2, left, dotsY)) << ended(*halvo);
  ASSERT_TRUE(still(m)) << ended(*halvo);
  step("3-mode");
  desk->clickAt(left + kMode + kGap + kMode / 2, (m.ringTop + m.ringBottom) / 2);
  ASSERT_TRUE(storedSatisfies([](platform::UserDefaults& d) { return d.stringForKey("mode.manual") == "work"; }))
      << ended(*halvo);
  desk->clickAt(m.pillX, m.pillY);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return recordHolds(R"("step":"extras")"); }, kChange)) << ended(*halvo);

  // The extras wait for the person; Done finishes.
  ASSERT_TRUE(reached(3, left, dotsY)) << ended(*halvo);
  m = marks();
  step("4-extras");
  desk->clickAt(m.pillX, m.pillY);  // Done
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return recordHolds(R"("ending":"finished")"); }, kChange))
      << setupRecord() << "\n" << ended(*halvo);
  // Nobody signed in on a Mac never launched before: the welcome stays, the card gone.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return marks().pillX == 0 && island.open(); }, kChange)) << ended(*halvo);
  rest(600ms);
  step("5-welcome-stays");

  const std::string log = ended(*halvo);
  for (const char* line : {"Halvo setup: opens on hover", "Halvo setup: music in the notch on",
                           "Halvo setup: starts in 'work'", "Halvo setup: finished at 'extras'"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_NE(setupRecord().find(R"("status":"finished")"), std::string::npos) << setupRecord();
  platform::RunLoop loop;
  auto d = stored(loop);
  EXPECT_EQ(d->boolForKey(Settings::openOnHoverKey), true);
  EXPECT_EQ(d->stringForKey("mode.manual"), "work");
  EXPECT_EQ(d->boolForKey("mode.auto").value_or(false), false);
}

}  // namespace
}  // namespace halvo
