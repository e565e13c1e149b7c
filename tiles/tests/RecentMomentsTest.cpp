// Recent moments beside a resting face: days newest first with their labels, duplicates
// dropped, icons and tints by exact word, as many lines as fit, and no column at all
// without lines.
#include <gtest/gtest.h>

#include <filesystem>

#include "tiles/ModuleFeeds.hpp"
#include "tiles/RecentMoments.hpp"
#include "tiles/TileKit.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

using namespace halvo;
using Line = LatelyStore::Line;

namespace {

// The harness's wall clock: 2026-01-01T00:00:00Z; moments are placed before it.
constexpr double kNow = 1'767'225'600;

std::filesystem::path stageArtifacts() {
  const char* dir = std::getenv("HALVO_ARTIFACT_DIR");
  auto base = (dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path()) / "stage";
  std::filesystem::create_directories(base);
  return base;
}

ui::View onGround(RestWithRecent rest, double w, double h) {
  return ui::ZStack(std::vector<ui::View>{ui::View(ui::Color{0.06, 0.06, 0.06, 1}), ui::View(std::move(rest)).frame(w, h)});
}

// The fitting choice keeps every candidate mounted (the others laid out in an empty frame,
// their rows running past the view); a shown line lies whole inside the view's height.
bool shown(ui::test::Harness& h, const std::string& text, double height) {
  for (const auto& n : h.findAll(ui::test::byText(text)))
    if (n.frame().size.height > 0 && n.frame().origin.y >= 0 && n.frame().origin.y + n.frame().size.height <= height)
      return true;
  return false;
}

TEST(RecentMoments, SectionsLabelsAndDuplicates) {
  const double today = MeetingReading::startOfDay(kNow);
  const std::vector<Line> lines{
      {"1", "Standup notes", "Parlo", "met", today + 60},
      {"2", "standup notes!", "Parlo", "met", today + 60.2},
      {"3", "Release cut", "Halvo", "decided", today - 3600},
      {"4", "Demo take 2", "Vidlo", "recorded", today + 120},
      {"5", "Old thing", "Other", "Met", today - 9 * 86400},
  };
  const auto sections = LatelyStore::sections(lines, kNow);
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].label, "Today");
  ASSERT_EQ(sections[0].lines.size(), 2u) << "the same app, second and title: once";
  EXPECT_EQ(sections[0].lines[0].id, "4") << "newest first";
  EXPECT_EQ(sections[1].label, "Yesterday");
  EXPECT_NE(sections[2].label.find(','), std::string::npos) << "a week or more: month, day and year";
  EXPECT_EQ(LatelyStore::dayLabel(today - 3 * 86400, kNow).size() > 3, true) << "the full weekday";
  EXPECT_EQ(LatelyStore::dayLabel(today + 86400, kNow), "Today") << "a future day";

  EXPECT_NE(RecentMoments::kindIcon("met"), RecentMoments::kindIcon("decided"));
  EXPECT_EQ(RecentMoments::kindIcon("Met"), RecentMoments::kindIcon("anything")) << "exact words only";
  EXPECT_EQ(RecentMoments::appTint("Halvo"), TileKit::amber);
  EXPECT_EQ(RecentMoments::appTint("Notes"), TileKit::tertiary);
}

TEST(RestWithRecent, TheColumnOnlyWithLinesAndAsManyAsFit) {
  const ui::View face = TileKit::line("Resting face", 13, TileKit::Weight::semibold, TileKit::ink);
  {
    ui::test::Harness h(onGround(RestWithRecent{{}, face}, 724, 84), {724, 84});
    h.settle();
    h.writePNG((stageArtifacts() / "rest-with-recent-empty.png").string());
    EXPECT_FALSE(h.exists(ui::test::byText("Recent")));
    EXPECT_NEAR(h.get(ui::test::byText("Resting face")).frame().midX(), 362, 1) << "the face takes the whole width";
  }
  const double today = MeetingReading::startOfDay(kNow);
  std::vector<Line> lines;
  const char* kinds[] = {"met", "decided", "promised", "recorded", "exported", "filed", "culled", "valued"};
  const char* apps[] = {"Parlo", "Halvo", "Vidlo"};
  for (int i = 0; i < 8; ++i)
    lines.push_back({std::to_string(i), std::string("Moment ") + std::to_string(i), apps[i % 3], kinds[i], today + 3600 - i * 900});
  lines.push_back({"y", "Yesterday's call", "Parlo", "met", today - 7200});
  ui::test::Harness tall(onGround(RestWithRecent{lines, face}, 724, 268), {724, 268});
  tall.settle();
  tall.writePNG((stageArtifacts() / "rest-with-recent.png").string());
  EXPECT_TRUE(tall.exists(ui::test::byText("Recent")));
  ui::NodeRef recent;
  for (const auto& n : tall.findAll(ui::test::byText("Recent")))
    if (n.frame().size.width > 0) recent = n;
  ASSERT_TRUE(recent);
  EXPECT_NEAR(recent.frame().origin.x, 724 - 272 + 16, 1) << "272 points with 16 of padding";
  ui::test::Harness low(onGround(RestWithRecent{lines, face}, 724, 84), {724, 84});
  low.settle();
  low.writePNG((stageArtifacts() / "rest-with-recent-short.png").string());
  EXPECT_TRUE(shown(low, "Moment 0", 84));
  EXPECT_FALSE(shown(low, "Moment 7", 84)) << "lines from the end are left out";
  EXPECT_TRUE(shown(tall, "Moment 3", 268));
}

}  // namespace
