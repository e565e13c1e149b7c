#include "notch/ActivitySheet.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/Observation.hpp"
#include "notch/agents/AgentPromptHelpers.hpp"
#include "notch/faces/ActivityWords.hpp"
#include "ui/Harness.hpp"
#include "platform/tests/ArtifactFolder.hpp"

#include <cstdlib>
#include <filesystem>

namespace halvo {
namespace {

using namespace ui;

std::string agentsArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("agents");
  return (base / name).string();
}

struct Sheet {
  std::shared_ptr<platform::Published<ActivityDetail>> detail;
  View body(Ctx&) const { return View(LegacyActivitySheet{detail->get()}); }
};

ActivityDetail approval(AgentKind kind) {
  ApprovalDetail d;
  d.body = ApprovalDetail::Command{"rm -rf build", std::nullopt};
  return ActivityDetail{ActivityDetail::Approval{d, kind, {}}};
}

TEST(LegacyActivitySheet, AgentsByTheirShortNamesAndTheWholeSheetReplaced) {
  const struct {
    AgentKind kind;
    const char* title;
  } cases[] = {{AgentKind::copilot, "Copilot \u00b7 asked "}, {AgentKind::zeruziCode, "Zeruzi \u00b7 asked "},
               {AgentKind::codex, "Codex \u00b7 asked "}};
  for (const auto& c : cases) {
    auto d = std::make_shared<platform::Published<ActivityDetail>>(approval(c.kind));
    test::Harness h(Sheet{d}, {320, 120});
    h.settle();
    EXPECT_TRUE(h.exists(test::byTextContaining(c.title))) << c.title;
  }
  auto d = std::make_shared<platform::Published<ActivityDetail>>(approval(AgentKind::codex));
  test::Harness h(Sheet{d}, {320, 120});
  h.settle();
  EXPECT_TRUE(h.exists(test::byTypeName("ApprovalDetailSheet")));
  d->set(ActivityDetail{TeamNotice{"n1", "Deploy freeze until Monday", {}, std::nullopt}});
  h.settle();
  EXPECT_FALSE(h.exists(test::byTypeName("ApprovalDetailSheet")));
  EXPECT_TRUE(h.exists(test::byText("Deploy freeze until Monday")));
}

// The notice's words and, under them, who posted it, how long ago and until when.
TEST(TeamNoticeSheet, TheWordsAndTheMetaLine) {
  using namespace std::chrono;
  for (const bool ends : {false, true}) {
    const auto now = platform::ManualClock().wallNow();  // every manual clock starts at the same time
    TeamNotice notice{"n1", "Deploy freeze until Friday: no merges to main, please.", now - minutes(5), std::nullopt};
    if (ends) notice.expiresAt = now + hours(48);
    double height = 0;
    // As the notch hangs it: in the detail chrome, from the top.
    test::Harness sheet(VStack({View(ActivityDetailChrome{300, [&](double h) { height = h; }, View(TeamNoticeSheet{notice})}), Spacer()}),
                        {300, 90});
    sheet.settle();
    std::string meta = "From your team \u00B7 posted 5 min ago";
    if (ends) {
      meta += " \u00B7 until ";
      meta += dayMonthWords(*notice.expiresAt, GridCalendar::current());
    }
    ASSERT_TRUE(sheet.exists(test::byText(meta))) << meta;
    const auto words = sheet.get(test::byText(notice.text)).frame();
    const auto line = sheet.get(test::byText(meta)).frame();
    EXPECT_NEAR(words.minX(), 14, 0.5) << "at the leading edge, 14 pt in";
    EXPECT_NEAR(words.minY(), 9, 0.5);
    EXPECT_GT(line.minY(), words.maxY()) << "the meta line under the words";
    EXPECT_NEAR(height, line.maxY() + 10, 1) << "10 pt under the meta line; the height reaches the notch";
    EXPECT_TRUE(sheet.writePNG(agentsArtifact(ends ? "team-notice-sheet-until.png" : "team-notice-sheet-open-ended.png")));
  }
}

// The approval sheet per kind of request: the header's label, the box's lines with the
// "more lines" note, the words under the box and the folder, as the notch hangs it.
TEST(ApprovalDetailSheet, EachKindShowsWhatIsAskedWithItsNoteAndFolder) {
  const auto tenLines = [] {
    std::string t;
    for (int i = 1; i <= 10; ++i) {
      if (i > 1) t += "\n";
      t += "echo line " + std::to_string(i);
    }
    return t;
  }();
  struct Case {
    const char* name;
    ApprovalDetail::Body body;
    std::optional<std::string> where;
    std::vector<std::string> texts;  // shown
    std::optional<std::string> note;
    std::optional<std::string> under;
  };
  const std::vector<Case> cases = {
      {"command-ten-lines", ApprovalDetail::Command{tenLines, std::string("Prints ten lines")}, std::string("~/code/app"),
       {"Command", "echo line 1", "echo line 8"}, "2 more lines", "Prints ten lines"},
      {"command-nine-lines", ApprovalDetail::Command{tenLines.substr(0, tenLines.rfind('\n')), std::nullopt}, std::nullopt,
       {"echo line 8"}, "1 more line", std::nullopt},
      {"command-eight-lines", ApprovalDetail::Command{"a\nb\nc\nd\ne\nf\ng\nh", std::nullopt}, std::nullopt, {"h"}, std::nullopt,
       std::nullopt},
      {"edit", ApprovalDetail::Edit{"/home/ann/code/app/main.go", {"old one", "old two", "old three"}, {"new one", "new two"}, 5, 2},
       std::string("/Users/me/work/app"), {"~/code/app/main.go", "+2 \u22125", "old one", "new two"}, "2 more lines",
       std::nullopt},
      {"edit-complete", ApprovalDetail::Edit{"/opt/app/a.txt", {}, {}, 0, 0}, std::string("/opt/app"),
       {"/opt/app/a.txt", "+0 \u22120"}, std::nullopt, std::nullopt},
      {"write", ApprovalDetail::Write{"/home/ann/notes.md", 40, {"# Notes", "", "first", "second"}}, std::nullopt,
       {"~/notes.md", "40 lines", "# Notes", "second"}, "36 more lines", std::nullopt},
      {"write-one-line", ApprovalDetail::Write{"/tmp/x", 1, {"only"}}, std::nullopt, {"1 line", "only"}, std::nullopt, std::nullopt},
      {"fetch", ApprovalDetail::Fetch{"https://example.com/docs", std::string("Find the install steps")}, std::nullopt,
       {"Fetch", "https://example.com/docs"}, std::nullopt, "Find the install steps"},
      {"fetch-no-prompt", ApprovalDetail::Fetch{"https://example.com", std::nullopt}, std::nullopt, {"Fetch"}, std::nullopt,
       std::nullopt},
      {"search", ApprovalDetail::Search{"halvo notch"}, std::nullopt, {"Search", "\u201chalvo notch\u201d"}, std::nullopt,
       std::nullopt},
      {"fields", ApprovalDetail::Fields{{{"server", "github"}, {"tool", "create_issue"}}}, std::nullopt,
       {"Request", "server", "create_issue"}, std::nullopt, std::nullopt},
  };
  const auto now = platform::ManualClock().wallNow();
  for (const auto& c : cases) {
    ApprovalDetail d;
    d.body = c.body;
    d.where_ = c.where;
    test::Harness h(VStack({View(ActivityDetailChrome{360, {}, View(ApprovalDetailSheet{d, "Zeruzi", now, "/home/ann"})}), Spacer()}),
                    {360, 320});
    h.settle();
    for (const auto& t : c.texts) EXPECT_TRUE(h.exists(test::byText(t))) << c.name << ": " << t;
    const auto note = h.find(test::byId(ViewId("approval.more")));
    EXPECT_EQ(static_cast<bool>(note), c.note.has_value()) << c.name;
    if (c.note) {
      EXPECT_TRUE(h.exists(test::byText(*c.note))) << c.name;
    }
    const auto under = h.find(test::byId(ViewId("approval.secondary")));
    EXPECT_EQ(static_cast<bool>(under), c.under.has_value()) << c.name;
    if (c.under) {
      EXPECT_EQ(under.text(), *c.under) << c.name;
    }
    EXPECT_TRUE(h.writePNG(agentsArtifact(std::string("approval-sheet-") + c.name + ".png")));
  }
  // The folder line: a home path as it is, a deep one by its last two parts.
  for (const auto& [where, shown] : {std::pair<std::string, std::string>{"~/code/app", "in ~/code/app"},
                                     {"/Users/me/work/app", "in \u2026/work/app"},
                                     {"/opt/app", "in /opt/app"}})
    EXPECT_EQ(shortPlace(where), shown.substr(3)) << where;
  EXPECT_EQ(approvalsheet::tildePath("/home/ann/x", "/home/ann"), "~/x");
  EXPECT_EQ(approvalsheet::tildePath("/home/annex/x", "/home/ann"), "/home/annex/x") << "only the home folder itself";
  // A lone line feed splits, empty pieces kept; a carriage return and line feed pair does not.
  const struct {
    const char* text;
    std::size_t max;
    std::vector<std::string> lines;
    int left;
  } cuts[] = {{"make\n", 8, {"make", ""}, 0},
              {"a\r\nb\nc", 8, {"a\r\nb", "c"}, 0},
              {"a\n\nb", 8, {"a", "", "b"}, 0},
              {"\r\n", 8, {"\r\n"}, 0},
              {"a\rb\n", 8, {"a\rb", ""}, 0},
              {"1\n2\n3\n4", 2, {"1", "2"}, 2},
              {"", 8, {""}, 0}};
  for (const auto& c : cuts) {
    const auto [lines, left] = approvalsheet::linesCapped(c.text, c.max);
    EXPECT_EQ(lines, c.lines) << c.text;
    EXPECT_EQ(left, c.left) << c.text;
  }
}

TEST(ApprovalDetailSheet, TheAgeMovesOnByItselfAndTheChromeReportsEachHeight) {
  ApprovalDetail d;
  d.body = ApprovalDetail::Command{"make test", std::nullopt};
  auto detail = std::make_shared<platform::Published<ApprovalDetail>>(d);
  std::vector<double> heights;
  struct Host {
    std::shared_ptr<platform::Published<ApprovalDetail>> detail;
    std::vector<double>* heights;
    Date asked;
    View body(Ctx&) const {
      return VStack({View(ActivityDetailChrome{360, [h = heights](double v) { h->push_back(v); },
                                               View(ApprovalDetailSheet{detail->get(), "Codex", asked, "/home/ann"})}),
                     Spacer()});
    }
  };
  // Asked "now": every manual clock starts at the same time.
  test::Harness sheet(Host{detail, &heights, platform::ManualClock().wallNow()}, {360, 300});
  sheet.settle();
  EXPECT_TRUE(sheet.exists(test::byText("Codex \u00b7 asked just now")));
  sheet.advance(5.2);
  EXPECT_TRUE(sheet.exists(test::byText("Codex \u00b7 asked 5 s ago"))) << "the header redraws once a second";
  ASSERT_FALSE(heights.empty());
  const double small = heights.back();
  auto longer = d;
  longer.body = ApprovalDetail::Command{"make\ntest\ninstall\nclean", std::nullopt};
  detail->set(longer);
  sheet.settle();
  EXPECT_GT(heights.back(), small + 30) << "a longer command reports a taller sheet";
  detail->set(d);
  sheet.settle();
  EXPECT_NEAR(heights.back(), small, 0.5) << "and back";
}

// The age turns over on whole seconds since the ask, not on the clock's whole seconds: asked
// half a second into a second, "2 s ago" shows two seconds after the ask.
TEST(ApprovalDetailSheet, TheAgeStepsFromTheAsk) {
  ApprovalDetail d;
  d.body = ApprovalDetail::Command{"make test", std::nullopt};
  const Date start = platform::ManualClock().wallNow();
  const auto intoSecond = start.time_since_epoch() % std::chrono::seconds(1);
  const Date asked = start - intoSecond - std::chrono::milliseconds(500);
  test::Harness sheet(VStack({View(ApprovalDetailSheet{d, "Codex", asked, "/home/ann"}), Spacer()}), {360, 300});
  sheet.settle();
  const double sinceAsk = std::chrono::duration<double>(start - asked).count();
  sheet.advance(2.05 - sinceAsk);  // the clock's last whole second was 1.5 s after the ask
  EXPECT_TRUE(sheet.exists(test::byText("Codex \u00b7 asked 2 s ago")));
  sheet.advance(0.9);
  EXPECT_TRUE(sheet.exists(test::byText("Codex \u00b7 asked 2 s ago"))) << "2.95 s after the ask";
  sheet.advance(0.1);
  EXPECT_TRUE(sheet.exists(test::byText("Codex \u00b7 asked 3 s ago"))) << "3.05 s after the ask";
}

// The chrome hangs from the notch: square on top, its bottom corners continuous, so each
// meets the quarter circle of its radius on the diagonal and leaves the sides straight longer
// than a plain arc would.
TEST(ActivityDetailChrome, TheOutlineIsSquareOnTopWithContinuousCornersBelow) {
  const Rect box{0, 0, 300, 120};
  const Path p = ActivityDetailChrome::outline(box);
  EXPECT_TRUE(p.contains({0.2, 0.2}));
  EXPECT_TRUE(p.contains({299.8, 0.2}));
  const double r = 20, depth = r * (1 - std::sqrt(0.5));
  struct Corner {
    Point at, inward;
  };
  for (const Corner k : {Corner{{300, 120}, {-1, -1}}, Corner{{0, 120}, {1, -1}}}) {
    auto along = [&](double d) { return Point{k.at.x + k.inward.x * d, k.at.y + k.inward.y * d}; };
    EXPECT_TRUE(p.contains(along(depth + 0.1)));
    EXPECT_FALSE(p.contains(along(depth - 0.1)));
    // At a radius up the side, a plain arc is already back on the side; the continuous corner
    // is still easing in, a hair inside it.
    const Point side{k.at.x + k.inward.x * 0.05, k.at.y + k.inward.y * r};
    EXPECT_FALSE(p.contains(side)) << side.x << "," << side.y;
  }
}

}  // namespace
}  // namespace halvo
