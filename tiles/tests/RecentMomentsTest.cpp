// Recent moments beside a resting face: days newest first with their labels, duplicates
// dropped, icons and tints by exact word, as many lines as fit, and no column at all
// without lines.
#include <gtest/gtest.h>

#include <set>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "quorvokit/QuorvoGraph.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "tiles/RecentMoments.hpp"
#include "tiles/TileKit.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "platform/tests/ArtifactFolder.hpp"
#include "platform/tests/ScopedLocale.hpp"

using namespace halvo;
using Line = LatelyStore::Line;

namespace {

// The harness's wall clock: 2026-01-01T00:00:00Z; moments are placed before it.
constexpr double kMomentsNow = 1'767'225'600;

std::filesystem::path stageArtifacts() {
  const auto base = halvo::platform::testing::artifactFolder("stage");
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
  const double today = MeetingReading::startOfDay(kMomentsNow);
  const std::vector<Line> lines{
      {"1", "Standup notes", "Parlo", "met", today + 60},
      {"2", "standup notes!", "Parlo", "met", today + 60.2},
      {"3", "Release cut", "Halvo", "decided", today - 3600},
      {"4", "Demo take 2", "Vidlo", "recorded", today + 120},
      {"5", "Old thing", "Other", "Met", today - 9 * 86400},
  };
  const auto sections = LatelyStore::sections(lines, kMomentsNow);
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].label, "Today");
  ASSERT_EQ(sections[0].lines.size(), 2u) << "the same app, second and title: once";
  EXPECT_EQ(sections[0].lines[0].id, "4") << "newest first";
  EXPECT_EQ(sections[1].label, "Yesterday");
  EXPECT_NE(sections[2].label.find(','), std::string::npos) << "a week or more: month, day and year";
  EXPECT_EQ(LatelyStore::dayLabel(today - 3 * 86400, kMomentsNow).size() > 3, true) << "the full weekday";
  EXPECT_EQ(LatelyStore::dayLabel(today + 86400, kMomentsNow), "Today") << "a future day";
  // Weekdays and dates are told in the user's locale.
  {
    std::string weekday, dated;
    {
      platform::testing::ScopedLocale german("de_DE");
      weekday = LatelyStore::dayLabel(today - 3 * 86400, kMomentsNow);
      dated = LatelyStore::dayLabel(today - 9 * 86400, kMomentsNow);
    }
    const std::set<std::string> german{"Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag"};
    EXPECT_TRUE(german.contains(weekday)) << weekday;
    EXPECT_NE(dated.find("2025"), std::string::npos) << dated;
    EXPECT_EQ(dated.find(','), std::string::npos) << "a German date has no comma: " << dated;
  }

  EXPECT_NE(RecentMoments::kindIcon("met"), RecentMoments::kindIcon("decided"));
  EXPECT_EQ(RecentMoments::kindIcon("Met"), RecentMoments::kindIcon("anything")) << "exact words only";
  EXPECT_EQ(RecentMoments::appTint("Halvo"), TileKit::amber);
  EXPECT_EQ(RecentMoments::appTint("Notes"), TileKit::tertiary);
}

// Repeats are told apart by their words alone, in any script: the case of an accented
// letter and a no-break or ideographic space at the end make no new line; a different
// accent does.
// An app's name is its slug with the first character upper-cased as a person reads it.
TEST(RecentMoments, AnAppsNameUpperCasesItsFirstCharacter) {
  const struct {
    const char* slug;
    const char* name;
  } cases[] = {{"parlo", "Parlo"}, {"\u00e9lan", "\u00c9lan"}, {"e\u0301lan", "E\u0301lan"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(LatelyStore::appDisplayName(c.slug), c.name) << c.slug;
}

TEST(RecentMoments, RepeatsAreFoundWhateverTheScriptsCaseAndSpaces) {
  const double at = kMomentsNow - 600;
  struct Case {
    const char* what;
    std::string first, second;
    std::size_t kept;
  };
  const Case cases[] = {
      {"an accented capital", "CAF\u00c9 PLANS.", "caf\u00e9 plans", 1},
      {"a no-break space and a mark", "Standup\u00a0!", "standup", 1},
      {"an ideographic space before", "\u3000\u00c9quipe", "\u00e9quipe", 1},
      {"a Cyrillic capital", "\u041f\u043b\u0430\u043d", "\u043f\u043b\u0430\u043d?", 1},
      {"another accent", "caf\u00e9", "cafe", 2},
  };
  for (const auto& c : cases) {
    const std::vector<Line> lines{{"1", c.first, "Parlo", "met", at}, {"2", c.second, "Parlo", "met", at + 0.2}};
    EXPECT_EQ(LatelyStore::dedupe(lines).size(), c.kept) << c.what;
  }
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
  const double today = MeetingReading::startOfDay(kMomentsNow);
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
  const auto yesterday = tall.drawn("Yesterday's call");
  ASSERT_TRUE(yesterday);
  EXPECT_TRUE(yesterday->whole()) << "a short title beside free room is not cut";
}

// A row's title takes the room its time leaves, not half of it: drawn whole on one line
// while it fits, cut at its end only past that, the time always whole.
TEST(RecentMoments, ARowsTitleTakesTheRoomItsTimeLeaves) {
  const double today = MeetingReading::startOfDay(kMomentsNow);
  struct Case {
    std::string title;
    bool fits;
  };
  const Case cases[] = {{"Yesterday's call", true},
                        {"Review with the team", true},
                        {"A very long moment title that no column of this width could ever hold", false}};
  for (const auto& c : cases) {
    const Line l{"a", c.title, "Parlo", "met", today + 600};
    ui::test::Harness h(ui::View(RecentMoments{{l}}).frame(256, 80), {256, 80});
    h.settle();
    const auto title = h.drawn(c.title);
    ASSERT_TRUE(title) << c.title;
    EXPECT_EQ(title->whole(), c.fits) << c.title;
    EXPECT_EQ(title->lines.size(), 1u) << c.title;
    const auto time = h.drawn(MeetingReading::shortTime(l.when));
    ASSERT_TRUE(time) << c.title;
    EXPECT_TRUE(time->whole()) << c.title;
    EXPECT_LE(time->box.maxX(), 256.5) << c.title;
  }
}

}  // namespace

// ---- The store over a real moments folder

namespace {

using Clock = std::chrono::system_clock;

struct MomentsFolder {
  std::filesystem::path root = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "lately-XXXXXX").string();
    return std::filesystem::path(::mkdtemp(pattern.data())) / "graph";
  }();
  ~MomentsFolder() { std::filesystem::remove_all(root.parent_path()); }
  std::unique_ptr<QuorvoGraphWriter> writer(const std::string& app) {
    return std::move(*QuorvoGraphWriter::make(app, false, root));
  }
};

Clock::time_point at(double seconds) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}

std::vector<std::string> titles(const std::vector<Line>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.title);
  return out;
}

}  // namespace

// What a refresh publishes for a recorder: its own newest moments, once each, never the
// books' own or a retracted one, and nothing at all while the app is not installed.
TEST(LatelyStore, ARefreshPublishesTheAppsNewestMomentsOnly) {
  MomentsFolder folder;
  auto parlo = folder.writer("parlo");
  auto vidlo = folder.writer("vidlo");
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(parlo->record("met", "Meeting " + std::to_string(i), {}, {}, false, at(kMomentsNow - 3600 + i * 60)));
  ASSERT_TRUE(vidlo->record("recorded", "Take 1", {}, {}, false, at(kMomentsNow - 30)));
  // The same line twice in one second, in another case and with a full stop: once.
  ASSERT_TRUE(vidlo->record("recorded", "Demo cut", {}, {}, false, at(kMomentsNow - 10.1)));
  ASSERT_TRUE(vidlo->record("recorded", "demo cut.", {}, {}, false, at(kMomentsNow - 9.9)));
  ASSERT_TRUE(vidlo->record("recorded", "Withdrawn take", {}, {}, false, at(kMomentsNow - 5)));
  ASSERT_TRUE(vidlo->retract(at(kMomentsNow - 5), std::nullopt, at(kMomentsNow - 4)));

  struct Case {
    const char* name;
    QuorvoApp app;
    bool installed;
    std::vector<std::string> titles;
  } cases[] = {
      {"twenty moments: the six newest", QuorvoApp::parlo, true,
       {"Meeting 19", "Meeting 18", "Meeting 17", "Meeting 16", "Meeting 15", "Meeting 14"}},
      {"repeats once (the newer), the retracted and the books never", QuorvoApp::vidlo, true, {"demo cut.", "Take 1"}},
      {"not installed", QuorvoApp::vidlo, false, {}},
  };
  for (const auto& c : cases) {
    auto store = LatelyStore::make(c.app, {folder.root, [&c] { return c.installed; }, nullptr, nullptr});
    store->refresh();
    EXPECT_TRUE(store->loaded.peek()) << c.name;
    EXPECT_EQ(titles(store->lines.peek()), c.titles) << c.name;
  }
  auto store = LatelyStore::make(QuorvoApp::vidlo, {folder.root, [] { return true; }, nullptr, nullptr});
  store->refresh();
  ASSERT_FALSE(store->lines.peek().empty());
  EXPECT_EQ(store->lines.peek()[0].app, "Vidlo");
  EXPECT_EQ(store->lines.peek()[0].kind, "recorded");
  // Lines of one kind and title minutes apart keep identities of their own.
  auto again = folder.writer("halvo");
  ASSERT_TRUE(again->record("met", "Standup", {}, {}, false, at(kMomentsNow - 600.5)));
  ASSERT_TRUE(again->record("met", "Standup", {}, {}, false, at(kMomentsNow - 300)));
  auto halvo = LatelyStore::make(QuorvoApp::halvo, {folder.root, [] { return true; }, nullptr, nullptr});
  halvo->refresh();
  const auto& both = halvo->lines.peek();
  ASSERT_EQ(both.size(), 2u);
  EXPECT_NE(both[0].id, both[1].id);
  EXPECT_EQ(both[1].id, "1767224999.5|met|Standup") << "seconds since 1970 with their fraction, the kind, the title";
  EXPECT_EQ(both[0].id, "1767225300|met|Standup");
}

// The read runs on the background queue and the lines arrive on the main one; a store let
// go before then publishes nothing and nothing breaks.
TEST(LatelyStore, TheReadIsOffTheLoopAndALostStoreDropsIt) {
  MomentsFolder folder;
  ASSERT_TRUE(folder.writer("vidlo")->record("recorded", "Take 1", {}, {}, false, at(kMomentsNow - 30)));
  ui::test::ManualExecutor background, main;
  bool asked = false;
  auto store = LatelyStore::make(QuorvoApp::vidlo, {folder.root, [&asked] { return asked = true; }, &background, &main});
  store->refresh();
  EXPECT_FALSE(asked) << "the installed check ran in place";
  background.runAll();
  EXPECT_TRUE(asked);
  EXPECT_FALSE(store->loaded.peek()) << "published off the main queue";
  main.runAll();
  EXPECT_TRUE(store->loaded.peek());
  EXPECT_EQ(titles(store->lines.peek()), std::vector<std::string>{"Take 1"});

  store->refresh();
  background.runAll();
  store.reset();
  main.runAll();  // the load's result is dropped
}
