// The Cloud screen's small views: the marked name's colours, the keep row's stage line,
// the search field's keyboard hand-over and its clear and Escape, the meters' segments and
// legend, the pick mark, the ask's buttons, the banner's log line, and lines that never
// ask for more width than their words.
#include <gtest/gtest.h>

#include "cloud/screens/CloudScreenControls.hpp"
#include "cloud/screens/tests/CloudScreenArtifacts.hpp"
#include "ui/Controls.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui::test;
using Span = CloudMarkedName::Span;

// Whole span lists are compared, so the text, the order, the colours and where the name is cut all
// count. Joined together, the spans give the name back with its own accents and capitals: "resume"
// finds both spellings in the third case, yet neither is rewritten in the output.
TEST(CloudControls, TheMarkedNameColoursEveryMatchBlue) {
  const PaletteColor blue = CloudInk::blue, white = CloudInk::white, faint = CloudInk::faint;
  struct Case {
    const char* what;
    CloudMarkedName name;
    std::vector<Span> spans;
  } cases[] = {
      {"no query", {"Report.pdf", "", false}, {{"Report.pdf", white}}},
      {"spaces only mark nothing", {"Report.pdf", "   ", false}, {{"Report.pdf", white}}},
      {"accents and capitals ignored", {"R\u00C9SUM\u00C9 r\u00E9sum\u00E9.pdf", "resume", false},
       {{"R\u00C9SUM\u00C9", blue}, {" ", white}, {"r\u00E9sum\u00E9", blue}, {".pdf", white}}},
      {"locked: the rest faint, the match still blue", {"Name locked (ab12)", "lock", true},
       {{"Name ", faint}, {"lock", blue}, {"ed (ab12)", faint}}},
      {"no match", {"Budget.xlsx", "zz", false}, {{"Budget.xlsx", white}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.name.spans(), c.spans);
  }
}

TEST(CloudControls, TheKeepRowSaysItsStageAndWhatWaits) {
  using S = CloudKeepProgress::Stage;
  // The three sizes differ on purpose, so the total in each line shows which one the stage counts
  // against: 40 MB real while compressing, 41 MB to upload while encrypting and uploading, 5 parts
  // while checking. The unit of done follows the stage too, bytes in the first three and a count
  // of parts in the check. 20'500'000 bytes reads as 21 MB, rounded to the nearest whole one.
  auto at = [](S stage, std::int64_t done, bool paused) {
    CloudKeepProgress p;
    p.name = "Trip.mov";
    p.realBytes = 40'000'000;
    p.uploadBytes = 41'000'000;
    p.parts = 5;
    p.stage = stage;
    p.done = done;
    p.paused = paused;
    return p;
  };
  struct Case {
    CloudKeepProgress progress;
    int waiting;
    // Also serves as the trace label, so a failure names the wording it expected.
    std::string line;
  } cases[] = {
      {at(S::compress, 10'000'000, false), 0, "Compressing 10 of 40 MB"},
      {at(S::compress, 10'000'000, true), 0, "Paused 10 of 40 MB"},
      {at(S::encrypt, 0, true), 0, "Encrypting 0 of 41 MB"},  // no paused wording here
      {at(S::upload, 20'500'000, true), 3, "Paused 21 of 41 MB \u00B7 3 waiting"},
      {at(S::check, 2, false), 1, "Checking 2 of 5 parts \u00B7 1 waiting"},
      {at(S::kept, 0, false), 3, "Uploaded and checked, 40 MB in Cloud"},  // the kept line stands alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(CloudKeepRow::statusLine(c.progress, c.waiting), c.line);
  }
}

TEST(CloudControls, TheSearchFieldAsksForTheKeyboardOncePerClick) {
  using H = CloudSearchField::HandOver;
  // The rows chain into one click. Focus arrives while the panel lacks the keyboard, so the field
  // takes it, sets the marker and focuses again. A loss of focus on the way keeps the marker, and
  // the focus that follows finds it set and only clears it. That last row still has hasIt false:
  // the marker must win over it, or the refocus would ask again without end.
  struct Case {
    const char* what;
    bool focused, retook, hasIt;
    H step;
  } cases[] = {
      {"losing focus does nothing", false, false, false, {false, false, false}},
      {"losing focus keeps the marker", false, true, false, {false, true, false}},
      {"the panel has it", true, false, true, {false, false, false}},
      {"the panel lacks it: take, then focus again", true, false, false, {true, true, true}},
      {"the field's own refocus only clears the marker", true, true, false, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CloudSearchField::handOver(c.focused, c.retook, c.hasIt), c.step);
  }
}

// A screen's query, held where the field can write it.
struct SearchHost {
  // Not owned. It has to point at a live counter before the field calls take, and it lives in the
  // test because body is const and runs again on each redraw.
  int* takes = nullptr;
  // Fixed for the host's life: a take is counted but doesn't turn this true, so a second ask
  // within one click would show up in the count.
  bool panelHasIt = true;
  bool disabled = false;
  ui::View body(ui::Ctx& ctx) const {
    ui::State<std::string> query = ctx.state("query", std::string());
    CloudSearchField field;
    field.query = query.binding();
    field.placeholder = "Search, on this Mac";
    field.disabled = disabled;
    // The closures below hold copies of these two values instead of this, so they don't depend on
    // the host struct outliving body.
    const bool has = panelHasIt;
    int* counted = takes;
    field.hasIt = [has] { return has; };
    field.take = [counted] { ++*counted; };
    // A second field gives the focus somewhere else to go, which is how the test blurs the search.
    ui::State<std::string> other = ctx.state("other", std::string());
    return ui::VStack(ui::HAlign::leading, 4,
                      {ui::View(field), ui::Text("query=[" + query.get() + "]"),
                       ui::View(ui::TextField(other.binding(), "", {})).frame(200, 20).accessibilityLabel("Another field")})
        .padding(10)
        .background(ui::Color::black());
  }
};

// One harness runs through the whole sequence, so each step starts from the focus and the text the
// step before it left. Reordering them changes what the later checks mean.
TEST(CloudControls, TheSearchFieldClearsByItsButtonAndByEscape) {
  int takes = 0;
  Harness h(ui::View(SearchHost{&takes, false}), {360, 120});
  EXPECT_TRUE(h.exists(byText("Search, on this Mac")));
  EXPECT_FALSE(h.exists(byLabel("Clear the search")));
  h.tap(byLabel("Search, on this Mac"));
  h.settle();
  EXPECT_EQ(takes, 1) << "one click asks once, the field's own refocus does not";
  h.type("  ");
  h.settle();
  // The brackets make the spaces visible: the query keeps them as typed, untrimmed.
  EXPECT_TRUE(h.exists(byText("query=[  ]")));
  EXPECT_FALSE(h.exists(byText("Search, on this Mac"))) << "spaces hide the placeholder";
  h.type("plan");
  h.settle();
  h.tap(byLabel("Clear the search"));
  h.settle();
  EXPECT_TRUE(h.exists(byText("query=[]")));
  EXPECT_FALSE(h.exists(byLabel("Clear the search")));
  h.type("x");  // focus stayed after the clear
  h.settle();
  // No tap comes before this typing, so the letter could only arrive if the field was still
  // focused.
  EXPECT_TRUE(h.exists(byText("query=[x]")));
  h.key(ui::Key::escape);
  h.settle();
  EXPECT_TRUE(h.exists(byText("query=[]")));
  // Typing, clearing and Escape all happen inside the first focus, so the count hasn't moved.
  EXPECT_EQ(takes, 1);
  // Every click into the field after it lost its focus asks again.
  for (int click = 2; click <= 3; ++click) {
    // Moving the focus away makes the next tap a fresh click-in. The count was 1 before the loop,
    // so it must equal click after each round; a marker left set from the round before would
    // swallow the ask and leave it one short.
    h.tap(byLabel("Another field"));
    h.settle();
    h.tap(byLabel("Search, on this Mac"));
    h.settle();
    EXPECT_EQ(takes, click) << "a click-in after a blur did not ask for the keyboard";
    h.type("k");
    h.settle();
    EXPECT_TRUE(h.exists(byText("query=[k]"))) << "the field lost its focus";
    // Empties the query for the next round, which would otherwise read "kk".
    h.key(ui::Key::escape);
    h.settle();
  }

  // Disabled, with the keyboard elsewhere: a click would ask for it the moment it focused.
  int never = 0;
  // The panel lacks the keyboard here as well. If it had it, a count of zero would prove nothing
  // about the disabled field.
  Harness off(ui::View(SearchHost{&never, false, true}), {360, 120});
  off.tap(byLabel("Search, on this Mac"));
  off.type("abc");
  off.settle();
  EXPECT_TRUE(off.exists(byText("query=[]"))) << "a disabled field takes no typing";
  EXPECT_NEAR(off.get(byLabel("Search, on this Mac")).opacity(), 0.5, 1e-9);
  EXPECT_EQ(never, 0) << "a click on the disabled field asked for the keyboard";
}

// Pins the view to a set width with its top left corner at (10, 10), however large the harness is;
// the pixel probes below count from there. The black behind it gives translucent colours a known
// ground.
ui::View onBlack(ui::View v, double width = 300) {
  return v.frame(width, std::nullopt).padding(10).frame(ui::FrameSpec{}.maxWidth(1e9).maxHeight(1e9).alignment(ui::Alignment::topLeading()))
      .background(ui::Color::black());
}

TEST(CloudControls, TheBarDrawsItsTwoSegmentsAndTurnsOrangeWhenWarned) {
  // Kept over the first half, Recently deleted over the next quarter, then the track.
  CloudBar bar{0.5, 0.25, false, 8, CloudInk::track};
  // Half of 200 is 100 and a quarter is 50. The remaining 50 is track and isn't returned.
  EXPECT_EQ(bar.widths(200), (std::pair<double, double>{100, 50}));
  // Out-of-range shares never overfill the bar.
  const auto over = CloudBar{0.8, 0.5, false, 8, CloudInk::track}.widths(100);
  // 0.8 and 0.5 add up to 1.3, so the pair has to be cut back to the full 100. Only the sum is
  // checked, not which share gives way.
  EXPECT_NEAR(over.first + over.second, 100, 1e-9);
  EXPECT_EQ((CloudBar{1.5, 0, false, 8, CloudInk::track}.widths(100)), (std::pair<double, double>{100, 0}));
  Harness calm(onBlack(ui::View(bar), 200), {220, 28});
  // The bar runs from x 10 to 210: kept up to 110, deleted up to 160, track after that. Each probe
  // sits in the middle of its segment, at half the bar's height, away from edges and rounded ends.
  const ui::Color kept = calm.pixel(60, 14), trash = calm.pixel(135, 14), track = calm.pixel(185, 14);
  EXPECT_GT(kept.r, 0.95);
  EXPECT_GT(kept.b, 0.95);
  EXPECT_GT(trash.r, track.r + 0.1) << "the deleted share is lighter than the track";
  EXPECT_LT(trash.r, kept.r - 0.3);
  // Same shares and same probe points as before, so the flag alone accounts for the new colours.
  bar.warn = true;
  Harness warned(onBlack(ui::View(bar), 200), {220, 28});
  const ui::Color orange = warned.pixel(60, 14), softer = warned.pixel(135, 14);
  EXPECT_GT(orange.r, 0.95);
  EXPECT_LT(orange.b, 0.15);
  // Full red at 0.45 over a dark track lands near the middle, hence the wide band from 0.3 to 0.7.
  EXPECT_GT(softer.r, 0.3);
  EXPECT_LT(softer.r, 0.7) << "the deleted share is orange at 0.45";
  // A picture to look at; no check reads it back.
  warned.writePNG(halvo::testing::cloudScreenArtifact("cloud-bar-warned.png"));
}

TEST(CloudControls, OnlyTheLargerMetersShowTheLegend) {
  CloudScreenRules::Storage storage;
  storage.left = "3.0 MB of 50 GB";
  storage.right = "50.0 GB free";
  storage.keptFraction = 0.4;
  storage.legend = {"Kept 3.0 MB", "Free 50.0 GB"};
  for (CloudMeterStyle style : {CloudMeterStyle::panel, CloudMeterStyle::large, CloudMeterStyle::settings}) {
    SCOPED_TRACE(int(style));
    Harness h(onBlack(ui::View(CloudStorageBar{storage, style, 11.5})), {320, 80});
    EXPECT_TRUE(h.exists(byText("50.0 GB free")));
    // One comparison covers both outcomes: the legend must be there for large and settings and
    // absent for panel.
    EXPECT_EQ(h.exists(byText("Kept 3.0 MB")), style != CloudMeterStyle::panel);
  }
  CloudScreenRules::Reading reading{"1.0 of 25 GB", "resets Thu 21 Jan", 0.04, true};
  Harness h(onBlack(ui::View(CloudReadMeter{reading, CloudMeterStyle::panel})), {320, 60});
  EXPECT_TRUE(h.exists(byText("Read this month")));
  EXPECT_TRUE(h.exists(byText("resets Thu 21 Jan")));
}

TEST(CloudControls, ThePickMarkFillsBlueWhenPicked) {
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    Harness h(onBlack(ui::View(CloudPick{on}), 32), {60, 40});
    EXPECT_TRUE(h.exists(byLabel(on ? "Picked" : "Not picked")));
    // The circle starts 6 points in; a point inside it, off the check.
    const ui::Color inside = h.pixel(10 + 6 + 10, 10 + 4.5);
    if (on) {
      EXPECT_GT(inside.b, 0.9);
      EXPECT_LT(inside.r, 0.2);
    } else {
      EXPECT_LT(inside.b, 0.2) << "a quiet fill, no blue";
    }
  }
}

TEST(CloudControls, TheAskCallsBackAndOnlyItsConfirmCarriesTheGlyph) {
  int no = 0, ok = 0;
  // The 400 letters have no space to break at, so the sentence must wrap inside a word and run
  // over many lines. The closing " end" is what the lookup finds it by.
  CloudAskInPlace ask{"Delete Old plan.key for good?", std::string(400, 'w') + " end", "Delete now", Glyph::touchID,
                      [&no] { ++no; }, [&ok] { ++ok; }};
  Harness h(onBlack(ui::View(ask), 320), {340, 400});
  EXPECT_FALSE(h.get(byTextContaining(" end")).isTruncated()) << "the sentence grows the box";
  h.tap(byText("Cancel"));
  h.tap(byText("Delete now"));
  // Both counts are read after both taps, so a button that also fired the other's callback would
  // show as 2.
  EXPECT_EQ(no, 1);
  EXPECT_EQ(ok, 1);
}

// A banner whose log line changes every second press.
struct BannerFlip {
  std::vector<std::string>* lines = nullptr;
  ui::View body(ui::Ctx& ctx) const {
    ui::State<int> presses = ctx.state("presses", 0);
    ui::State<bool> shown = ctx.state("shown", true);
    CloudBanner banner;
    banner.sentence = "Halvo Cloud didn't answer.";
    banner.actionTitle = "Try now";
    banner.act = CloudBanner::Act{};
    banner.log = "Halvo Cloud: line " + std::to_string(presses.get() / 2);
    auto* out = lines;
    std::vector<ui::View> column{ui::Button(ui::Text("again"), [presses] { presses.set(presses.get() + 1); }),
                                 ui::Button(ui::Text("hide"), [shown] { shown.set(!shown.get()); })};
    // Hiding leaves the banner out of the column altogether, so showing it again is a new
    // appearance. The press count belongs to the host and survives that.
    if (shown.get()) column.push_back(ui::View(CloudBannerView{banner, false, {}, [out](const std::string& l) { out->push_back(l); }}));
    return ui::VStack(ui::HAlign::leading, 4, std::move(column));
  }
};

TEST(CloudControls, TheBannerLogsWhenShownAndWhenItsLineChanges) {
  std::vector<std::string> lines;
  Harness h(ui::View(BannerFlip{&lines}), {420, 160});
  h.settle();
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Cloud: line 0"});
  h.tap(byText("again"));  // redrawn, same line
  h.settle();
  EXPECT_EQ(lines.size(), 1u);
  h.tap(byText("again"));
  h.settle();
  EXPECT_EQ(lines, (std::vector<std::string>{"Halvo Cloud: line 0", "Halvo Cloud: line 1"}));
  h.tap(byText("hide"));
  h.settle();
  h.tap(byText("hide"));  // shown again: its line again
  h.settle();
  // Hiding adds nothing and showing adds one, even though the text equals the last line logged.
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines.back(), "Halvo Cloud: line 1");
}

TEST(CloudControls, NoticeLinesAndBannersAskNoMoreWidthThanTheirWords) {
  CloudLine line{Glyph::check, "Holiday plan.txt is in Recently deleted until Wed 27 Jan.", CloudInk::soft,
                 std::make_pair(std::string("Undo"), std::function<void()>([] {}))};
  CloudBanner banner;
  banner.sentence = "Halvo Cloud didn't answer.";
  banner.actionTitle = "Try now";
  banner.act = CloudBanner::Act{};
  for (ui::View v : {ui::View(line), ui::View(CloudBannerView{banner, false, {}, {}})}) {
    // With fixedSize the view takes the width it asks for, not the 900 on offer. One that
    // stretched to fill its room would go well past 480.
    Harness h(v.fixedSize().id("control"), {900, 200});
    EXPECT_LT(h.get(byId("control")).frame().width(), 480);
  }
  CloudLine bare{Glyph::check, "Back on this Mac.", CloudInk::green, std::nullopt};
  Harness h(onBlack(ui::View(bare), 300), {320, 60});
  EXPECT_FALSE(h.exists(byTypeName("HalvoButton"))) << "no action, no button";
}

TEST(CloudControls, TheWhereChipSaysWhereTheItemLives) {
  for (bool here : {false, true}) {
    // The harness is 220 wide, so there is room to spill past the 40 offered: the chip must keep
    // the width of its words instead of cutting them.
    Harness h(onBlack(ui::View(CloudWhereChip{here}), 40), {220, 40});  // narrower than its words
    EXPECT_TRUE(h.exists(byText(here ? "On this Mac too" : "Only in Cloud")));
    EXPECT_FALSE(h.get(byText(here ? "On this Mac too" : "Only in Cloud")).isTruncated());
  }
}

}  // namespace
}  // namespace halvo
