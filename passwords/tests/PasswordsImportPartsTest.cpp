// The import pages' stage rows, bars, confirm blocks and fail lines, drawn alone: what they
// show for each status and tone, and what a bar says. Pictures go under
// $HALVO_ARTIFACT_DIR/passwords-import/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "kit/HoverBus.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/KitHover.hpp"
#include "passwords/import/panes/PasswordsImportParts.hpp"
#include "platform/Observation.hpp"
#include "ui/Harness.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {
namespace {

using namespace ui;
using Status = PasswordsImportScreenStage::Status;

std::string passwordsImportPartsArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("passwords-import");
  return (base / name).string();
}

std::unique_ptr<ui::test::Harness> mount(View content, double height = 200) {
  View page = content.padding(EdgeInsets{16, 20, 16, 20}).frame(480, height, Alignment::topLeading());
  auto h = std::make_unique<ui::test::Harness>(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), page}), Size{480, height});
  h->settle();
  h->advance(1.0);
  return h;
}

// How many pixels of a rectangle pass a colour test.
int count(ui::test::Harness& h, Rect r, const std::function<bool(Color)>& pass) {
  int n = 0;
  for (double y = r.minY(); y < r.maxY(); y += 1)
    for (double x = r.minX(); x < r.maxX(); x += 1) n += pass(h.pixel(x, y));
  return n;
}

bool white(Color c) { return c.r > 0.85 && c.g > 0.85 && c.b > 0.85; }
bool faint(Color c) { return c.r > 0.07 && c.r < 0.2 && std::abs(c.r - c.g) < 0.02; }

TEST(PasswordsImportBar, TheLabelCountsPercentRoundedAwayFromZeroAndUnclamped) {
  const std::pair<double, const char*> cases[] = {{0.42, "42 percent"}, {0.125, "13 percent"}, {1.4, "140 percent"},
                                                  {0, "0 percent"},     {-0.125, "-13 percent"}};
  for (const auto& [fraction, words] : cases) EXPECT_EQ(PasswordsImportBar::label(fraction), words) << fraction;
}

// A row with a bar has its track under the title, filled as far as the fraction goes and
// no further than the track; a row without one has none.
TEST(PasswordsImportStageList, ABarsFillStaysWithinItsTrack) {
  struct Case {
    std::optional<double> bar;
    bool track;
    double filled;  // of the track
  } cases[] = {{std::nullopt, false, 0}, {0.0, true, 0}, {0.5, true, 0.5}, {1.4, true, 1.0}, {-0.3, true, 0}};
  for (const auto& c : cases) {
    auto h = mount(View(PasswordsImportStageList{{{"sync", "Syncing 4 to your account", Status::now, "2 of 4", c.bar}}}));
    const auto bars = h->findAll(ui::test::byType<PasswordsImportBar>());
    ASSERT_EQ(!bars.empty(), c.track) << (c.bar ? *c.bar : -1);
    if (!c.track) continue;
    const auto frame = bars.front().frame();
    // The bar starts where the title starts, 34 points in.
    const double x0 = frame.minX() + 34, x1 = frame.maxX();
    EXPECT_NEAR(frame.height(), 4, 0.5);
    const double y = frame.midY();
    int lit = 0, track = 0;
    for (double x = x0 + 2; x < x1 - 2; x += 1) {
      const auto px = h->pixel(x, y);
      lit += white(px);
      track += faint(px);
    }
    const double span = x1 - x0 - 4;
    EXPECT_NEAR(lit / span, c.filled, 0.03) << *c.bar;
    EXPECT_NEAR(track / span, 1 - c.filled, 0.03) << *c.bar;
  }
}

TEST(PasswordsImportStageList, EachStatusHasItsMarkAndQuietTitles) {
  auto green = [](Color c) { return c.g > 0.7 && c.r < 0.35 && c.b < 0.45; };
  auto red = [](Color c) { return c.r > 0.85 && c.g < 0.4 && c.b < 0.35; };
  auto orange = [](Color c) { return c.r > 0.85 && c.g > 0.45 && c.g < 0.75 && c.b < 0.2; };
  std::vector<PasswordsImportScreenStage> stages{{"a", "Found 3 logins", Status::done, "", std::nullopt},
                                                 {"b", "Encrypting 3 on this Mac", Status::fail, "1 of 3", std::nullopt},
                                                 {"c", "Synced 0 of 3, the rest wait", Status::wait, "", std::nullopt},
                                                 {"d", "Nothing new to check", Status::skipped, "", std::nullopt},
                                                 {"e", "Sync to your account", Status::todo, "", std::nullopt}};
  auto h = mount(View(PasswordsImportStageList{stages}), 220);
  ASSERT_TRUE(h->writePNG(passwordsImportPartsArtifact("stage-marks.png")));
  const auto marks = h->findAll(ui::test::byType<PasswordsImportStageMark>());
  ASSERT_EQ(marks.size(), stages.size());
  struct Want {
    bool green, red, orange;
  } want[] = {{true, false, false}, {false, true, false}, {false, false, true}, {false, false, false}, {false, false, false}};
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const auto box = marks[i].frame();
    EXPECT_EQ(count(*h, box, green) > 40, want[i].green) << stages[i].title;
    EXPECT_EQ(count(*h, box, red) > 40, want[i].red) << stages[i].title;
    EXPECT_EQ(count(*h, box, orange) > 15, want[i].orange) << stages[i].title;
  }
  // A stage that has not begun, or was passed over, reads quieter than one under way.
  auto brightest = [&](const std::string& title) {
    const auto r = h->get(ui::test::byText(title)).frame();
    double most = 0;
    for (double y = r.minY(); y < r.maxY(); y += 1)
      for (double x = r.minX(); x < r.maxX(); x += 1) most = std::max(most, h->pixel(x, y).r);
    return most;
  };
  EXPECT_GT(brightest("Encrypting 3 on this Mac"), 0.9);
  EXPECT_LT(brightest("Nothing new to check"), 0.5);
  EXPECT_LT(brightest("Sync to your account"), 0.5);
}

// A warning block carries a thin orange edge; a settled one has none.
TEST(PasswordsImportConfirm, OnlyAWarningHasAnEdge) {
  auto edged = [](PasswordsImportConfirm::Tone tone) {
    PasswordsImportConfirm block;
    block.tone = tone;
    block.title = "Now delete export.csv: it holds every password in plain text.";
    block.line = "Every login in it is in Halvo now, encrypted. Nothing needs the file.";
    auto h = mount(View(std::move(block)), 120);
    const auto frame = h->get(ui::test::byType<PasswordsImportConfirm>()).frame();
    // The left edge, away from the rounded corners.
    const Rect edge{frame.minX(), frame.minY() + 18, 2, frame.height() - 36};
    return count(*h, edge, [](Color c) { return c.r > 0.15 && c.r > c.b + 0.1; });
  };
  EXPECT_GT(edged(PasswordsImportConfirm::Tone::warn), 10);
  EXPECT_EQ(edged(PasswordsImportConfirm::Tone::ok), 0);
}

// Busy touches only the action: the second button stays as it was.
TEST(PasswordsImportFailLine, BusyMarksTheActionAndAStopIsRed) {
  PasswordsImportFailLine line;
  line.sentence = "Your account can hold 5,000 items and this file would make 5,005.";
  line.detail = "2 of the file's 7 items fit.";
  line.tone = PasswordsImportFailLine::Tone::stop;
  int imports = 0, others = 0;
  line.action = PasswordsImportFailLine::Action{"Import the first 2", true, [&imports] { ++imports; }};
  line.also = PasswordsImportFailLine::Action{"Choose another file", false, [&others] { ++others; }};
  line.busy = true;
  auto h = mount(View(line), 160);
  ASSERT_TRUE(h->writePNG(passwordsImportPartsArtifact("fail-line-stop-busy.png")));
  h->tap(ui::test::byLabel("Import the first 2"));
  h->tap(ui::test::byLabel("Choose another file"));
  EXPECT_EQ(imports, 0) << "a busy action took a click";
  EXPECT_EQ(others, 1) << "busy reached the second button";
  const auto tile = h->get(ui::test::byType<PasswordsImportFailLine>()).frame();
  const Rect glyph{tile.minX() + 9, tile.minY() + 9, 18, 18};
  EXPECT_GT(count(*h, glyph, [](Color c) { return c.r > 0.9 && c.g > 0.3 && c.g < 0.5 && c.b > 0.28 && c.b < 0.5; }), 8)
      << "the stop glyph is not the bright red";
}

// A file coming over the well lifts and tilts the drawn page; with reduce motion the spring
// is short and settles without swinging past its pose.
TEST(PasswordsImportWell, ReduceMotionSettlesWithoutOvershoot) {
  for (const bool reduce : {false, true}) {
    auto hot = std::make_shared<platform::Published<bool>>(false);
    ui::EnvValues env;
    env.set(ui::env::reduceMotion, reduce);
    struct Well {
      std::shared_ptr<platform::Published<bool>> hot;
      View body(Ctx&) const { return View(PasswordsImportWell{"Drop Passwords.csv here", (*hot)(), [] {}}); }
    };
    ui::test::Harness h(View(Well{hot}).frame(480, 100), Size{480, 100}, env);
    h.advance(0.5);
    *hot = true;
    h.settle();
    double most = 0;
    for (int frame = 0; frame < 60; ++frame) {
      h.advance(1.0 / 60);
      most = std::max(most, h.get(ui::test::byType<PasswordsImportDocIcon>()).scale());
    }
    EXPECT_NEAR(h.get(ui::test::byType<PasswordsImportDocIcon>()).scale(), 1.12, 0.005) << reduce;
    if (reduce) EXPECT_LT(most, 1.1205) << "the short spring swung past its pose";
    else EXPECT_GT(most, 1.125) << "the well's lively spring did not bounce";
  }
}

// The doc icon's shadow falls from each of its parts, not only from the page: just under a
// bar, on the page, the page is darker than the page clear of any part.
TEST(PasswordsImportDocIcon, EachPartCastsItsOwnShadow) {
  ui::test::Harness h(View(PasswordsImportDocIcon{192, 240}), Size{192, 240});
  h.settle();
  ASSERT_TRUE(h.writePNG(passwordsImportPartsArtifact("doc-icon-large.png")));
  // The first bar spans x 44 to 148 at y 66 to 72 on a page of 194 by 240 drawn 1:1 near
  // enough; under it at y 75 its shadow, at x 150 to the right of every bar the page alone.
  const Color under = h.pixel(96, 75), clear = h.pixel(160, 100);
  EXPECT_LT(under.r + under.g + under.b, clear.r + clear.g + clear.b - 0.03);
}

// In the notch the pointer is the panel's hover bus: a source tile brightens while the bus
// puts the pointer on it, and goes back when it leaves.
TEST(PasswordsImportTile, BrightensUnderTheBusPointer) {
  auto bus = std::make_shared<HoverBus>();
  ui::EnvValues env;
  env.set(kitenv::kitHoverBus, bus);
  View tile = View(PasswordsImportTile{PasswordsImportScreenSource::bitwarden, [] {}}).frame(300, 70);
  ui::test::Harness h(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), tile}), Size{320, 90}, env);
  h.settle();
  // A spot of bare plate, right of the words and left of the chevron.
  const double before = h.pixel(240, 60).r;
  bus->location.set(Point{150, 35});
  h.settle();
  EXPECT_GT(h.pixel(240, 60).r, before + 0.02);
  ASSERT_TRUE(h.writePNG(passwordsImportPartsArtifact("tile-hovered.png")));
  bus->location.set(Point{315, 85});
  h.settle();
  EXPECT_NEAR(h.pixel(240, 60).r, before, 0.005);
}

}  // namespace
}  // namespace halvo
