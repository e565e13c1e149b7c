// The codes page: its pane keys, band, sentences and matching as tables; every state
// rendered offscreen into $HALVO_ARTIFACT_DIR/codes-screen/ with pixel probes; the copy
// road on the manual clock.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <numbers>
#include <optional>
#include <string>

#include "codes/parts/CodesLogo.hpp"
#include "codes/parts/CodesParts.hpp"
#include "codes/parts/CodesRoll.hpp"
#include "codes/screen/CodesAddKit.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/CodesPaneMotion.hpp"
#include "codes/screen/CodesScreen.hpp"
#include "codes/tests/CodesModelFixture.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/views/CaptureShield.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {
namespace {

using namespace ui;
using namespace std::chrono;
using testing::CodesModelFixture;
using PhaseKind = CodesModel::Phase::Kind;

std::string artifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("codes-screen");
  return (base / name).string();
}

bool near(Color c, PaletteColor p, double tol = 0.08) {
  return std::abs(c.r - p.red()) < tol && std::abs(c.g - p.green()) < tol && std::abs(c.b - p.blue()) < tol;
}

// ---- tables

TEST(CodesPaneKey, FollowsThePhaseThenTheRoute) {
  using R = CodesModel::Route;
  using Ph = CodesModel::Phase;
  struct Case {
    PhaseKind phase;
    R route;
    bool empty;
    int turn;
    std::string key;
  };
  const Case cases[] = {
      {PhaseKind::unavailable, R::list(), false, 0, "unavailable"},
      {PhaseKind::noVault, R::trash(), false, 0, "noVault"},
      {PhaseKind::opening, R::list(), false, 0, "opening"},
      {PhaseKind::hidden, R::edit("a"), false, 0, "hidden"},
      {PhaseKind::notSetUp, R::list(), false, 0, "setup.intro"},
      {PhaseKind::notSetUp, R::settingUp(CodesModel::SetupStep::Kind::saving), false, 0, "setup.stages"},
      {PhaseKind::codes, R::settingUp(CodesModel::SetupStep::Kind::working), false, 0, "setup.stages"},
      {PhaseKind::codes, R::list(), true, 3, "empty"},
      {PhaseKind::codes, R::list(), false, 0, "list"},
      {PhaseKind::codes, R::list(), false, 3, "list.3"},
      {PhaseKind::codes, R::confirmDelete("ab"), false, 0, "confirmDelete.ab"},
      {PhaseKind::codes, R::edit("cd"), false, 0, "edit.cd"},
      {PhaseKind::codes, R::adding(CodesModel::AddStep::Kind::typeKey), false, 0, "add.typeKey"},
      {PhaseKind::codes, R::adding(CodesModel::AddStep::added("x")), false, 0, "add.added"},
      {PhaseKind::codes, R::importingStep(CodesModel::ImportStep::choose()), false, 0, "import.choose"},
      {PhaseKind::codes, R::exportingStep(CodesModel::ExportStep::done(2, "/tmp/x")), false, 0, "export.done"},
      {PhaseKind::codes, R::duplicates({"g1", {"a", "b"}}), false, 0, "duplicates.g1"},
      {PhaseKind::codes, R::trash(), false, 0, "trash"},
      {PhaseKind::codes, R::confirmDeleteAll(), false, 0, "confirmDeleteAll"},
  };
  for (const auto& c : cases) {
    Ph phase;
    phase.kind = c.phase;
    if (c.phase == PhaseKind::unavailable) phase.failure = CodesFailure::of(CodesFailure::Kind::keychainLocked);
    EXPECT_EQ(codesPaneKey(phase, c.route, c.empty, c.turn), c.key);
  }
}

TEST(CodesFailureText, SplitsAtTheFirstFullStopAndSpace) {
  struct Case {
    std::string message, title;
    std::optional<std::string> sentence;
  };
  const Case cases[] = {
      {"The keychain is locked. Unlock it and try again.", "The keychain is locked", "Unlock it and try again."},
      {"Nothing to add. \t ", "Nothing to add", std::nullopt},
      {"Codes need version 2.5 or later.", "Codes need version 2.5 or later", std::nullopt},
      {"No full stop", "No full stop", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(codesFailureText(c.message), (CodesFailureText{c.title, c.sentence})) << c.message;
}

TEST(CodesCopiedLine, FollowsTheClearingChoice) {
  using C = CodesSecretPasteboard::ClearAfter;
  const std::pair<C, const char*> cases[] = {{C::never, "Copied"},
                                             {C::thirty, "Copied, clears in 30 s"},
                                             {C::minute, "Copied, clears in 1 min"},
                                             {C::twoMinutes, "Copied, clears in 2 min"}};
  for (const auto& [after, text] : cases) EXPECT_EQ(codesCopiedLine(after), text);
}

TEST(CodesSentences, RowLabelWaitSecondsDaysAndCounts) {
  CodesMath::Countdown c;
  c.secondsLeft = 12;
  EXPECT_EQ(codesRowLabel("Acme", c), "Copy the Acme code, 12 seconds left");
  c.secondsLeft = 1;
  EXPECT_EQ(codesRowLabel("Acme", c), "Copy the Acme code, 1 second left");
  EXPECT_EQ(codesRowLabel("Acme", std::nullopt), "Copy the Acme code");
  const auto t0 = system_clock::time_point(seconds(1000));
  EXPECT_EQ(codesWaitSeconds(t0, t0 + milliseconds(4500)), 4);
  EXPECT_EQ(codesWaitSeconds(t0, t0 + milliseconds(1200)), 1);
  EXPECT_EQ(codesWaitSeconds(t0, t0 + milliseconds(300)), 1);
  EXPECT_EQ(codesDaysLeftText(1), "1 day left");
  EXPECT_EQ(codesDaysLeftText(12), "12 days left");
  EXPECT_EQ(codesCountText(1), "1 code");
  EXPECT_EQ(codesCountText(0), "0 codes");
  EXPECT_EQ(codesNoMatchLine("  zz "), "No codes match \u201czz\u201d. Search looks at names and accounts.");
  EXPECT_EQ(codesNoMatchLine("\u00a0zz\u3000"), "No codes match \u201czz\u201d. Search looks at names and accounts.");
}

TEST(CodesMatching, EveryWordInNameOrAccountWithoutCaseOrAccents) {
  std::vector<CodesItem> items{InMemoryCodesVault::item("1", "GitHub", "anna"), InMemoryCodesVault::item("2", "Caf\u00e9", "bob"),
                               InMemoryCodesVault::item("3", "Acme", "ops@acme.io")};
  items[2].pinned = true;
  auto ids = [](const std::vector<CodesItem>& v) {
    std::string s;
    for (const auto& i : v) s += i.id;
    return s;
  };
  EXPECT_EQ(ids(CodesMath::matching(items, "")), "321");  // pinned first, then by name
  EXPECT_EQ(ids(CodesMath::matching(items, "   ")), "321");
  EXPECT_EQ(ids(CodesMath::matching(items, "git hub")), "1");
  EXPECT_EQ(ids(CodesMath::matching(items, "\u00a0\u3000")), "321");
  EXPECT_EQ(ids(CodesMath::matching(items, "hub\u00a0anna\u2003")), "1") << "words part at any white space";
  EXPECT_EQ(ids(CodesMath::matching(items, "hub ANNA")), "1");
  EXPECT_EQ(ids(CodesMath::matching(items, "cafe")), "2");
  EXPECT_EQ(ids(CodesMath::matching(items, "acme ops")), "3");
  EXPECT_EQ(ids(CodesMath::matching(items, "zz")), "");
}

// Case and accents fold away; width, superscripts and circled forms are other characters
// and stay apart.
TEST(CodesMatching, FoldsCaseAndAccentsButNoOtherForms) {
  const std::vector<CodesItem> items{InMemoryCodesVault::item("1", "GitHub", "anna"),
                                     InMemoryCodesVault::item("3", "Zone2", "me"),
                                     InMemoryCodesVault::item("4", "Cr\u00e8me", "br\u00fbl\u00e9e")};
  struct Case {
    const char* query;
    const char* ids;
  };
  const Case cases[] = {
      {"creme BRULEE", "4"},
      {"CRE\u0300ME", "4"},  // a combining accent
      {"git", "1"},
      {"\uff47\uff49\uff54", ""},  // full-width git
      {"zone\u00b2", ""},           // a superscript two
      {"\u2461", ""},               // a circled two
      {"zone2", "3"},
  };
  for (const auto& c : cases) {
    std::string ids;
    for (const auto& i : CodesMath::matching(items, c.query)) ids += i.id;
    EXPECT_EQ(ids, c.ids) << c.query;
  }
}

TEST(CodesMatching, OrdersByFoldedNameThenAccountThenId) {
  std::vector<CodesItem> items{InMemoryCodesVault::item("1", "beta", "a"), InMemoryCodesVault::item("2", "\u00c1lpha", "z"),
                               InMemoryCodesVault::item("4", "ALPHA", "A"), InMemoryCodesVault::item("3", "alpha", "a")};
  std::string order;
  for (const auto& i : CodesMath::matching(items, "")) order += i.id;
  EXPECT_EQ(order, "3421");
}

TEST(CodesLogo, KeysAndLookups) {
  const std::pair<const char*, const char*> found[] = {
      {"GitHub", "github"},          {"GITHUB.com", "github"},     {"www.github.com", "github"},
      {"https://github.com", "github"}, {"GitHub: anna@x.io", "github"}, {"GitHub Enterprise", "github"},
      {"Google (work)", "google"},   {"Twitter", "x"},             {"x.com", "x"},
      {"Battle.net", "battledotnet"}, {"BattleNet", "battledotnet"}, {"Blizzard", "battledotnet"},
      {"Stripe, Inc.", "stripe"},    {"Stripe LLC", "stripe"},     {"addy.io", "addydotio"},
      {"\uFF27\uFF49\uFF54\uFF28\uFF55\uFF42", "github"}, {"G\u00CFTHUB", "github"}, {"\uAD6C\uAE00", "google"},
  };
  for (const auto& [name, slug] : found) {
    const auto* logo = CodesLogo::lookup(name);
    ASSERT_NE(logo, nullptr) << name;
    EXPECT_EQ(logo->slug, slug) << name;
  }
  EXPECT_EQ(CodesLogo::key("inc"), "inc");
  EXPECT_EQ(CodesLogo::lookup("!!!"), nullptr);
  EXPECT_EQ(CodesLogo::lookup(""), nullptr);
  EXPECT_EQ(CodesLogo::all().size(), 225u);
  EXPECT_EQ(CodesLogo::keyCount(), 281u);
  EXPECT_EQ(CodesLogo::markLetter("  ¿éclair"), "\u00c9");
  EXPECT_EQ(CodesLogo::markLetter("--"), "?");
}

// The key folds case, accents and width and nothing else, and keeps letters, marks and
// numbers of any kind; the mark is the first whole character that is a letter or a number.
TEST(CodesLogo, KeysKeepWhatTheFoldLeavesAndMarksTakeWholeCharacters) {
  const std::pair<const char*, const char*> keys[] = {
      {"\uFF21\uFF43\uFF4D\uFF45 Bank", "acmebank"},  // fullwidth letters are ordinary ones
      {"\uFF71\uFF76\uFF9E", "\u30A2\u30AB"},           // halfwidth katakana, its voicing an accent
      {"\u00C9clair \u2161", "eclair\u2171"},          // a Roman numeral is a number, kept
      {"\u2460 Bank", "\u2460bank"},                     // a circled digit is no width variant
      {"X\u00B2 \u00BD", "x\u00B2\u00BD"},             // superscripts and fractions stay as written
      {"\u0915\u093F", "\u0915\u093F"},                 // a spacing vowel sign is a mark, kept
  };
  for (const auto& [text, key] : keys) EXPECT_EQ(CodesLogo::key(text), key) << text;
  const std::pair<const char*, const char*> marks[] = {
      {"e\u0301clair", "E\u0301"},
      {"\u00BD off", "\u00BD"},
      {"\u216B Club", "\u216B"},
      {"\u2460 Bank", "\u2460"},
      {"--", "?"},
  };
  for (const auto& [text, mark] : marks) EXPECT_EQ(CodesLogo::markLetter(text), mark) << text;
}

TEST(CodesLogo, ColoursPathsAndShape) {
  const auto grey = CodesLogo::colorsOf(0x000000, 0.24);
  EXPECT_TRUE(grey.neutral);
  EXPECT_EQ(grey.ink, Palette::ink);
  EXPECT_DOUBLE_EQ(grey.fill.alpha(), 0.14);
  const auto blue = CodesLogo::colorsOf(0x4285F4, 0.24);
  EXPECT_FALSE(blue.neutral);
  EXPECT_DOUBLE_EQ(blue.fill.alpha(), 0.24);
  EXPECT_GT(blue.ink.blue(), blue.ink.red());
  // Rows without artwork draw no glyph and log nothing.
  std::vector<std::string> lines;
  CodesLogo::logLine() = [&](const std::string& l) { lines.push_back(l); };
  EXPECT_FALSE(CodesLogo::lookup("GitHub")->glyph());
  CodesLogo broken{"testbroken", "Broken", 0x123456, "M0 0 L25.5 25.5 Z"};
  EXPECT_FALSE(broken.glyph());
  EXPECT_FALSE(broken.glyph());
  EXPECT_EQ(lines.size(), 1u);
  CodesLogo good{"testgood", "Good", 0x123456, "M2 2 H22 V22 H2 Z"};
  const auto g = good.glyph();
  ASSERT_TRUE(g);
  const Rect drawn = CodesLogoShape{*g}.path(Rect(0, 0, 40, 20)).bounds();
  EXPECT_NEAR(drawn.minX(), 10 + 2 * 20.0 / 24, 1e-9);
  EXPECT_NEAR(drawn.height(), 20 * 20.0 / 24, 1e-9);
  EXPECT_FALSE(CodesLogo::checkedPath("L1 1"));
  CodesLogo::logLine() = [](const std::string&) {};
}

// The mark as the rows draw it: without artwork, a service the table knows draws the letter
// of its name on the colour pair of that name, as any other name does; never the brand's.
TEST(CodesLogo, AMarkWithoutArtworkIsTheNamesLetterOnItsPair) {
  const double size = 40;
  View strip = HStack(VAlign::top, 0,
                      {View(CodesMark{"google", std::nullopt, size}), View(CodesMark{"Qwzx Local", 3, size})});
  test::Harness h(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), strip}), Size{2 * size, size});
  h.settle();
  ASSERT_TRUE(h.writePNG(artifact("marks.png")));
  ASSERT_FALSE(CodesLogo::lookup("google")->glyph());
  const auto logoColors = CodesLogo::lookup("google")->colors(0.24);
  ASSERT_TRUE(logoColors);
  const auto over = [](PaletteColor p) {  // a translucent fill over the black behind
    return PaletteColor{p.red() * p.alpha(), p.green() * p.alpha(), p.blue() * p.alpha(), 1};
  };
  struct Case {
    std::string name;
    std::optional<int> mark;
    double left;
  };
  for (const Case& c : {Case{"google", std::nullopt, 0}, Case{"Qwzx Local", 3, size}}) {
    SCOPED_TRACE(c.name);
    const CodesMarkPair& pair = codesMarkPair(c.name, c.mark);
    // The square's edge, clear of the letter.
    EXPECT_TRUE(near(h.pixel(c.left + size / 2, 2), over(pair.base.opacity(0.24)), 0.03));
    // The letter: some pixel of the middle in the pair's ink.
    bool inked = false;
    for (double x = c.left + size * 0.3; x < c.left + size * 0.7 && !inked; x += 1)
      for (double y = size * 0.3; y < size * 0.7 && !inked; y += 1) inked = near(h.pixel(x, y), pair.ink, 0.06);
    EXPECT_TRUE(inked) << "no pixel of the letter in the pair's ink";
  }
  EXPECT_FALSE(near(h.pixel(size / 2, 2), over(logoColors->first), 0.03)) << "a mark without artwork took the brand's fill";
}

TEST(CodesParts, WeightsSpinnerAndClock) {
  EXPECT_EQ(codesGlyphWeight(1.43), Font::light);
  EXPECT_EQ(codesGlyphWeight(1.44), Font::regular);
  EXPECT_EQ(codesGlyphWeight(2.15), Font::semibold);
  EXPECT_EQ(codesGlyphWeight(2.75), Font::bold);
  EXPECT_DOUBLE_EQ(CodesSpinner::turn(std::nullopt), -135);
  EXPECT_NEAR(CodesSpinner::turn(0.4), 45, 1e-9);
  EXPECT_NEAR(codesFontWeightValue(650), 0.35, 1e-9);
  EXPECT_NEAR(codesFontWeightValue(500), 0.23, 1e-9);
  const auto t = system_clock::time_point(milliseconds(10'000));
  EXPECT_NEAR(CodesClock::untilNextTick(t), 0.05, 1e-6);
  EXPECT_NEAR(CodesClock::untilNextTick(t + milliseconds(60)), 0.24, 1e-6);
  EXPECT_NEAR(CodesBeat::remaining(30, system_clock::time_point(seconds(25))), 5, 1e-9);
  EXPECT_EQ(CodesBeat::remaining(0, t), 0);
  EXPECT_EQ(codesMarkPair("", std::nullopt).base, codesMarkPairs()[1].base);
  EXPECT_EQ(codesMarkPair("x", -1).base, codesMarkPairs()[9].base);
  EXPECT_EQ(CodesCodeText::shown("123 456"), "123\u2009456");
  EXPECT_EQ(CodesCodeText::shown("\u2022\u2022\u2022 \u2022\u2022\u2022"), "\u2022\u2022\u2022 \u2022\u2022\u2022");
}

// A row's 22-point ring: the arc follows the period left, or with reduced motion the whole
// seconds left; the seconds are written inside, in the late ink near the end.
TEST(CodesParts, TheRowRingWritesItsSecondsAndStepsInWholeSecondsWithReducedMotion) {
  struct Case {
    std::string name;
    CodesRowRing ring;
    std::string seconds;
    bool arcPastFourOClock;  // 120 degrees from twelve
    bool lateInk;
  };
  const Case cases[] = {
      {"sweeping", {30, 12, 0, 0.2, false, false}, "12", false, false},
      // 12 of 30 seconds: 0.4 of a turn, whatever the fraction says.
      {"reduced-motion", {30, 12, 0, 0.2, false, true}, "12", true, false},
      {"late", {30, 4, 0, 0.13, true, false}, "4", false, true},
  };
  const PaletteColor lateInk{1, 138 / 255.0, 130 / 255.0, 1};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Harness h(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), View(c.ring).padding(10)}), Size{42, 42});
    h.settle();
    ASSERT_TRUE(h.writePNG(artifact("row-ring-" + c.name + ".png")));
    EXPECT_TRUE(h.exists(test::byText(c.seconds))) << h.tree();
    const Point centre{21, 21};
    const double r = 11 - CodesRowRing::lineWidth / 2;
    const double a = 120 * std::numbers::pi / 180;
    bool lit = false;
    for (double dx = -1; dx <= 1; dx += 1)
      for (double dy = -1; dy <= 1; dy += 1) {
        const Color px = h.pixel(centre.x + r * std::sin(a) + dx, centre.y - r * std::cos(a) + dy);
        lit = lit || std::max({px.r, px.g, px.b}) > 0.6;
      }
    EXPECT_EQ(lit, c.arcPastFourOClock);
    bool inked = false;
    for (double x = 15; x < 28; x += 1)
      for (double y = 15; y < 28; y += 1) inked = inked || near(h.pixel(x, y), lateInk, 0.08);
    EXPECT_EQ(inked, c.lateInk) << "the seconds' ink";
  }
  // Three digits shrink to the 16.4-point frame, never below half the size.
  EXPECT_DOUBLE_EQ(CodesRowRing::numberSize("9"), 10);
  const double three = CodesRowRing::numberSize("120");
  EXPECT_LE(textStyle(three, HalvoType::Weight::semibold, 1.0, -0.02, std::nullopt, true).width("120"),
            CodesRowRing::numberWidth + 1e-6);
  EXPECT_GE(three, 5);
  EXPECT_DOUBLE_EQ(CodesRowRing::numberSize("123456789"), 5);
}

// The next-code line opens from nothing to 12 points: whatever its height on the way, what
// follows it starts there and nothing of the line is drawn below it.
TEST(CodesParts, TheNextLineOpensToTwelvePointsClipped) {
  struct Case {
    double height;
  };
  for (const Case c : {Case{0}, Case{5}, Case{CodesNextOpen::openHeight}}) {
    SCOPED_TRACE(c.height);
    View line = View(Text("next 111 222").font(Font::system(16, Font::bold)).foregroundColor(Color{1, 1, 1, 1}).fixedSize())
                    .modifier(CodesNextOpen{c.height});
    View page = VStack(HAlign::leading, 0, {line, View(Text("after").font(Font::system(10)).foregroundColor(Color{0, 0, 0, 1}))}).frame(200, 80, Alignment::topLeading());
    test::Harness h(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), page}), Size{200, 80});
    h.settle();
    EXPECT_NEAR(h.get(test::byText("after")).frame().minY(), c.height, 0.5);
    const Rect text = h.get(test::byText("next 111 222")).frame();
    int lit = 0, below = 0;
    for (double x = text.minX(); x < text.maxX(); x += 1)
      for (double y = text.minY(); y < text.maxY(); y += 1) {
        const Color px = h.pixel(x, y);
        if (px.r > 0.5 && px.g > 0.5 && px.b > 0.5) {
          ++(y >= c.height ? below : lit);
        }
      }
    EXPECT_EQ(below, 0);
    if (c.height == CodesNextOpen::openHeight) {
      EXPECT_GT(lit, 20);
    }
  }
}

// A pane's foot: a short hint stays on one line beside free room, a long one wraps with the
// buttons whole at the trailing edge, and without a hint the buttons sit at that edge.
TEST(CodesParts, APaneFootsHintTakesTheRoomTheButtonsLeave) {
  struct Case {
    std::optional<std::string> hint;
    int buttons;
    bool oneLine;
  };
  const Case cases[] = {
      {"GitHub \u00b7 anna@example.com", 2, true},
      {"Marked on your screen.", 2, true},
      {"The words work until 0:05.", 2, true},
      {"Only encrypted codes leave this Mac. You can close the notch, it keeps going.", 1, false},
      {"Only encrypted codes leave this Mac. You can close the notch, it keeps going. The link works once.", 2, false},
      {std::nullopt, 2, true},
  };
  const double width = 496, button = 110;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hint.value_or("no hint"));
    std::vector<View> acts;
    for (int i = 0; i < c.buttons; ++i)
      acts.push_back(View(Color{1, 1, 1, 1}).frame(button, 28).id(ViewId("b" + std::to_string(i))));
    test::Harness h(View(codesPaneFoot(c.hint, std::move(acts))).frame(width, 80), Size{width, 80});
    h.settle();
    const Rect last = h.get(test::byId(ViewId("b" + std::to_string(c.buttons - 1)))).frame();
    EXPECT_NEAR(last.maxX(), width, 0.5) << "the buttons at the trailing edge";
    EXPECT_EQ(last.width(), button);
    if (!c.hint) continue;
    const auto drawn = h.drawn(*c.hint);
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(drawn->whole());
    EXPECT_EQ(drawn->lines.size() == 1, c.oneLine);
    EXPECT_LT(drawn->box.maxX(), h.get(test::byId(ViewId("b0"))).frame().minX());
  }
}

// A clock on screen hands its content the time four times a second; where loops are
// hidden it drops to hourly.
TEST(CodesParts, AClockTicksQuarterlyOnlyWhereLoopsShow) {
  struct Case {
    bool loopsVisible;
    int atLeast, atMost;
  };
  for (const Case c : {Case{true, 8, 11}, Case{false, 0, 1}}) {
    auto calls = std::make_shared<int>(0);
    CodesClock clock;
    test::Harness* host = nullptr;
    clock.now = [&host] { return host ? host->clock().wallNow() : system_clock::now(); };
    clock.content = [calls](CodesTimePoint) {
      ++*calls;
      return View(Color{1, 1, 1, 1}).frame(4, 4);
    };
    test::Harness h(View(clock).env(kitenv::loopsVisible, c.loopsVisible), {40, 40});
    host = &h;
    h.settle();
    const int before = *calls;
    for (int i = 0; i < 40; ++i) h.advance(0.05);  // two seconds
    const int ticks = *calls - before;
    EXPECT_GE(ticks, c.atLeast) << "loops visible " << c.loopsVisible;
    EXPECT_LE(ticks, c.atMost) << "loops visible " << c.loopsVisible;
  }
  EXPECT_NEAR(CodesClock::untilNextTick(system_clock::time_point(milliseconds(10'000)), CodesClock::idleInterval), 3590.05, 1e-6);
}

// The codes list's ticker keeps the clock's pace: quarter seconds while its page is in
// front, nothing while the pager holds it behind, and the time at once when it comes back.
struct CodesDriverFront : platform::Observable {
  platform::Published<bool> shown{true};
};
struct CodesDriverInFront {
  std::shared_ptr<CodesDriverFront> front;
  View content;
  View body(Ctx&) const { return content.env(kitenv::loopsVisible, front->shown.get()); }
};

TEST(CodesParts, AListTickerRestsWhileItsPageIsBehind) {
  auto front = std::make_shared<CodesDriverFront>();
  auto ticker = std::make_shared<CodesTicker>();
  test::Harness* host = nullptr;
  std::function<CodesTimePoint()> now = [&host] { return host ? host->clock().wallNow() : system_clock::now(); };
  test::Harness h(View(CodesDriverInFront{front, View(CodesTickerDriver{ticker, now})}), {40, 40});
  host = &h;
  h.settle();
  auto ticksOverTwoSeconds = [&] {
    int ticks = 0;
    auto last = ticker->now.peek();
    for (int i = 0; i < 40; ++i) {
      h.advance(0.05);
      if (ticker->now.peek() != last) ++ticks;
      last = ticker->now.peek();
    }
    return ticks;
  };
  EXPECT_GE(ticksOverTwoSeconds(), 7);

  front->shown.set(false);
  h.settle();
  EXPECT_EQ(ticksOverTwoSeconds(), 0) << "a list behind the front page kept its quarter-second ticks";

  h.advance(0.02);
  front->shown.set(true);
  h.settle();
  EXPECT_EQ(ticker->now.peek(), h.clock().wallNow()) << "back in front, the list kept a stale time until its next tick";
  EXPECT_GE(ticksOverTwoSeconds(), 7);
}

// ---- the page on screen

class CodesScreenRender : public CodesModelFixture {
 protected:
  std::unique_ptr<test::Harness> h;
  bool pinned = false;
  // Whether the panel holds the keyboard, and how often a pane asked for it.
  bool hasKey = true;
  int keyTakes = 0;
  // The feedback capture's shield, as the notch hands it to the page.
  std::shared_ptr<CaptureShield> shield = std::make_shared<CaptureShield>();

  CodesScreenRender() {
    // 10 s into a 30 s period.
    const double into = std::fmod(std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count(), 30.0);
    clock.advance(duration_cast<platform::Clock::Duration>(duration<double>(std::fmod(40 - into, 30.0))));
    CodesLogo::logLine() = [](const std::string&) {};
  }

  void mount(Size size = {540, 420}) {
    CodesPanel panel;
    panel.pinOpen = [this](bool on) { pinned = on; };
    panel.hasKey = [this] { return hasKey; };
    panel.requestKey = [this] {
      ++keyTakes;
      hasKey = true;
    };
    View page = View(CodesScreenPage{model, panel}).frame(size.width, size.height, Alignment::topLeading());
    EnvValues env;
    env.set(kitenv::captureShield, shield);
    h = std::make_unique<test::Harness>(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), page}), size, env);
    // The page's time and the harness's both move when the test moves them.
    model->seams.now = [this] { return h->clock().wallNow(); };
    h->clock().advance(clock.wallNow() - h->clock().wallNow());
    settle();
  }
  void settle() {
    for (int i = 0; i < 3; ++i) {
      idle();
      h->settle();
    }
  }
  // Moves both clocks and lets the model's scheduled work run.
  void step(double seconds) {
    const int frames = static_cast<int>(std::ceil(seconds * 20));
    for (int i = 0; i < frames; ++i) {
      clock.advance(duration_cast<platform::Clock::Duration>(duration<double>(seconds / frames)));
      idle();
      h->advance(seconds / frames);
    }
    settle();
  }
  void shot(const std::string& name) { ASSERT_TRUE(h->writePNG(artifact(name + ".png"))); }
  void twoCodes() {
    addItem("a1", "GitHub", "123456");
    vault->live.back().account = "anna@example.com";
    addItem("b2", "Acme", "654321");
    vault->live.back().account = "ops@acme.io";
    vault->readings["a1"].next = "111222";
    vault->readings["b2"].next = "333444";
  }
  Rect frameOf(const std::string& text) { return h->get(test::byText(text)).frame(); }
  void tapFirst(const std::string& text) {
    const Rect r = h->findAll(test::byText(text)).front().frame();
    h->tapAt(Point{r.midX(), r.midY()});
  }
  int count(Rect r, const std::function<bool(Color)>& test) {
    int n = 0;
    for (double x = r.minX(); x < r.maxX(); x += 1)
      for (double y = r.minY(); y < r.maxY(); y += 1) n += test(h->pixel(x, y));
    return n;
  }
};

TEST_F(CodesScreenRender, StatePanes) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string shows;
  };
  const Case cases[] = {
      {"reading", [&] { vault->vaultState = {CodesVaultState::Kind::loading, std::nullopt}; },
       "Reading your codes from the keychain"},
      {"unavailable",
       [&] { vault->vaultState = {CodesVaultState::Kind::unavailable, CodesFailure::of(CodesFailure::Kind::keychainLocked)}; },
       codesFailureText(CodesFailure::of(CodesFailure::Kind::keychainLocked).message()).title},
      {"hidden", [] {}, "Codes are hidden"},
      {"empty", [&] { unlocked(); }, "No codes yet"},
  };
  for (const auto& c : cases) {
    vault->vaultState = {CodesVaultState::Kind::ready, std::nullopt};
    c.arrange();
    mount();
    EXPECT_TRUE(h->exists(test::byText(c.shows))) << c.name << "\n" << h->tree();
    shot("state-" + c.name);
    if (c.name == "empty") {
      // The import link reads whole beside the free room before the scan button.
      const auto link = h->drawn("Moving from another app? Import");
      ASSERT_TRUE(link);
      EXPECT_TRUE(link->whole());
      const auto scan = h->drawn("Scan a QR code");
      ASSERT_TRUE(scan);
      EXPECT_LT(link->ink().maxX(), scan->ink().minX());
    }
  }
  // No vault: the model has none.
  model = makeModel(nullptr);
  mount();
  EXPECT_TRUE(h->exists(test::byTextContaining(codesFailureText(CodesFailure::of(CodesFailure::Kind::noVault).message()).title)));
  shot("state-no-vault");
}

TEST_F(CodesScreenRender, ListCountsDownAndCopies) {
  twoCodes();
  unlocked();
  mount();
  ASSERT_TRUE(h->exists(test::byText("GitHub"))) << h->tree();
  EXPECT_TRUE(h->exists(test::byText("Acme")));
  EXPECT_TRUE(h->exists(test::byLabel("Copy the GitHub code, 20 seconds left")));
  EXPECT_TRUE(h->exists(test::byLabel("Copy the Acme code, 20 seconds left")));
  // Both rows count down in the same frame.
  step(1.2);
  EXPECT_TRUE(h->exists(test::byLabel("Copy the GitHub code, 19 seconds left")));
  EXPECT_TRUE(h->exists(test::byLabel("Copy the Acme code, 19 seconds left")));
  shot("list");
  // 19 s of 30 left: the 22-point ring's arc is white at twelve and three o'clock, the
  // track alone shows at nine, and the seconds left are written inside.
  const Rect code = frameOf("654\u2009321");
  const Point ring{code.minX() - 8 - 11, code.midY()};
  auto bright = [](Color c) { return c.r > 0.8 && c.g > 0.8 && c.b > 0.8; };
  EXPECT_GT(count(Rect(ring.x - 2, ring.y - 11, 4, 3), bright), 2) << "no arc at twelve";
  EXPECT_GT(count(Rect(ring.x + 8, ring.y - 2, 3, 4), bright), 2) << "no arc at three";
  EXPECT_EQ(count(Rect(ring.x - 11, ring.y - 1, 3, 2), bright), 0) << "the arc reaches nine";
  EXPECT_GE(h->findAll(test::byText("19")).size(), 2u) << "the rings do not show the seconds left";
  // A copy with more than 5 s left shows the copied line for 1.7 s.
  h->tap(test::byText("GitHub"));
  settle();
  EXPECT_EQ(pasteboard->copies.size(), 1u);
  ASSERT_TRUE(h->exists(test::byText("Copied, clears in 1 min"))) << h->tree();
  step(0.3);
  shot("list-copied");
  const Rect copiedRow = frameOf("Copied, clears in 1 min");
  EXPECT_GT(count(Rect(copiedRow.minX() - 60, copiedRow.minY() - 20, 40, 40),
                  [](Color c) { return c.g > c.r + 0.03 && c.g > c.b + 0.03; }),
            50)
      << "the copied row is not green";
  EXPECT_GT(count(copiedRow, [](Color c) { return near(c, Palette::green, 0.2); }), 20) << "the copied line is not green";
  // Gone once its 0.3 s exit has run.
  step(1.8);
  EXPECT_FALSE(h->exists(test::byText("Copied, clears in 1 min")));
}

// The list reads each code once per time step, not on every tick or second; a vault
// change or the code's end reads it again.
TEST_F(CodesScreenRender, RowsReadTheirCodeOncePerTimeStep) {
  twoCodes();
  unlocked();
  mount();
  vault->readingsMade = 0;
  step(10);
  EXPECT_EQ(vault->readingsMade, 0) << "rows read their codes again within the step";
  vault->readings["a1"].current = "999000";
  vault->emitChange();
  step(0.5);
  EXPECT_GE(vault->readingsMade, 1);
  EXPECT_TRUE(h->exists(test::byLabel("999 000"))) << h->tree();
  const int afterChange = vault->readingsMade;
  step(11);  // past the codes' end
  EXPECT_GE(vault->readingsMade, afterChange + 2);
}

TEST_F(CodesScreenRender, AListOfManyCodesBuildsReadsAndTicksOnlyTheRowsInView) {
  constexpr int kCodes = 300;
  for (int i = 0; i < kCodes; ++i) {
    std::string name = "Service ";
    name += std::to_string(1000 + i);
    std::string id = "c";
    id += std::to_string(i);
    addItem(id, name);
  }
  unlocked();
  vault->readingsMade = 0;
  mount();
  // The list shows about six rows; a few more are built ahead.
  constexpr int kRowsNearView = 20;
  EXPECT_LE(vault->readingsMade, kRowsNearView);
  EXPECT_TRUE(h->exists(test::byText("Service 1000")));
  EXPECT_FALSE(h->exists(test::byText("Service 1299")));
  // A second's ticks rebuild only rows near the view, where every row once took its turn.
  const auto bodies = h->host().bodyRuns();
  step(1);
  EXPECT_LT(h->host().bodyRuns() - bodies, static_cast<std::uint64_t>(kCodes));
  vault->readingsMade = 0;
  step(20);  // past the codes' end: every built row reads its next code
  EXPECT_GE(vault->readingsMade, 1);
  EXPECT_LE(vault->readingsMade, kRowsNearView);
  // Scrolled to its end, the list builds and shows the last rows.
  const Rect first = frameOf("Service 1000");
  for (int i = 0; i < 80 && !h->exists(test::byText("Service 1299")); ++i) {
    h->host().scroll({Point{first.midX(), first.midY()}, 0, 600, 0});
    settle();
  }
  ASSERT_TRUE(h->exists(test::byText("Service 1299"))) << h->tree();
  EXPECT_FALSE(h->exists(test::byText("Service 1000")));
  // Drawn, not held back by a cascade meant for the first rows.
  const Rect last = frameOf("Service 1299");
  EXPECT_GT(count(last, [](Color c) { return c.r > 0.8 && c.g > 0.8 && c.b > 0.8; }), 20);
  shot("codes-many-scrolled");
}

TEST_F(CodesScreenRender, NearThePeriodsEndTheRowWaitsThenCopiesTheNextCode) {
  twoCodes();
  unlocked();
  endsIn("a1", 4.5);
  mount();
  EXPECT_TRUE(h->exists(test::byTextContaining("next 111")));
  {
    // The next line is drawn whole on one line, its code at 0.22 points of tracking.
    int next = 0, whole = 0;
    for (const auto& t : h->drawnTexts())
      if (t.text.starts_with("next 111")) {
        ++next;
        whole += t.whole() && t.lines.size() == 1;
      }
    EXPECT_GE(next, 1);
    EXPECT_EQ(whole, next);
  }
  h->tap(test::byText("GitHub"));
  settle();
  EXPECT_TRUE(pasteboard->copies.empty());
  ASSERT_TRUE(h->exists(test::byText("Copying the new code in 4 s"))) << h->tree();
  step(0.3);
  shot("list-waiting");
  step(3.3);
  EXPECT_TRUE(h->exists(test::byText("Copying the new code in 1 s")));
  EXPECT_TRUE(pasteboard->copies.empty());
  step(1.3);
  EXPECT_EQ(pasteboard->copies.size(), 1u);
  EXPECT_TRUE(h->exists(test::byText("Copied, clears in 1 min")));
}

// A capture of the notch for feedback never shows a code: the codes and the next line are
// blanked while the shield is up, and come back after.
TEST_F(CodesScreenRender, ACaptureOfTheNotchBlanksTheCodesAndTheNextOne) {
  twoCodes();
  unlocked();
  endsIn("a1", 4.5);
  mount();
  ASSERT_TRUE(h->exists(test::byTextContaining("next 111")));
  shield->active.set(true);
  settle();
  EXPECT_NEAR(h->get(test::byTextContaining("next 111")).opacity(), 0, 1e-6);
  shot("list-capture-blanked");
  shield->active.set(false);
  settle();
  EXPECT_NEAR(h->get(test::byTextContaining("next 111")).opacity(), 1, 1e-6);
}

// Painted only where it changed, over the last picture, tick after tick, the list shows the
// pixels a whole repaint shows: rings sweep, seconds pass, a row is copied and turns green, a
// code nears its end and shows the next one. Most ticks leave the rest of the picture alone.
TEST_F(CodesScreenRender, TheListRepaintedWhereItChangedLooksRepaintedWhole) {
  twoCodes();
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (int i = 0; i < 8; ++i) addItem("c" + std::to_string(i), "Service " + std::to_string(i));
#pragma GCC diagnostic pop
  unlocked();
  endsIn("b2", 7.1);
  mount();
  const int w = 540, height = 420;
  cairo_surface_t* kept = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, height);
  cairo_surface_t* whole = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, height);
  auto draw = [&](cairo_surface_t* s, bool changedOnly) {
    cairo_t* cr = cairo_create(s);
    if (changedOnly)
      h->host().renderChanged(cr);
    else
      h->host().render(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
  };
  auto px = [&](cairo_surface_t* s, int x, int y) -> std::uint32_t& {
    return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s))[x];
  };
  draw(kept, false);
  // A pixel far from the list, marked before each repaint: it stays marked when the repaint
  // left it alone, and is put back as it was before comparing.
  const int mx = 1, my = height - 2;
  int partial = 0;
  for (int tick = 0; tick < 48; ++tick) {
    // A click on a row of the faded list copies its code.
    if (tick == 8) h->tap(test::byText("GitHub"));
    step(0.25);
    const std::uint32_t was = px(kept, mx, my);
    px(kept, mx, my) = 0xff102030;
    cairo_surface_mark_dirty(kept);
    draw(kept, true);
    if (px(kept, mx, my) == 0xff102030) {
      ++partial;
      px(kept, mx, my) = was;
    }
    draw(whole, false);
    int differing = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < w; ++x) differing += px(kept, x, y) != px(whole, x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0) << "tick " << tick;
  }
  EXPECT_EQ(pasteboard->copies.size(), 1u);
  EXPECT_GT(partial, 24) << "the ticks repainted the whole picture";
  cairo_surface_destroy(kept);
  cairo_surface_destroy(whole);
}

TEST_F(CodesScreenRender, RowsThatCannotOpenMenusAndSearch) {
  twoCodes();
  vault->live.push_back(InMemoryCodesVault::item("c3", "Broken"));
  vault->live.back().problem = CodesItem::Problem::damaged;
  unlocked();
  mount();
  EXPECT_TRUE(h->exists(test::byText("Can't open this code")));
  h->tap(test::byText("Broken"));
  settle();
  EXPECT_TRUE(pasteboard->copies.empty());
  shot("list-cannot-open");
  h->hover(test::byText("Acme"));
  settle();
  h->tap(test::byLabel("More for Acme"));
  step(0.4);
  ASSERT_TRUE(h->exists(test::byText("Pin to the top"))) << h->tree();
  EXPECT_TRUE(h->exists(test::byText("Delete\u2026")));
  shot("list-row-menu");
  h->tap(test::byText("Pin to the top"));
  settle();
  EXPECT_TRUE(vault->called("setPinned"));
  model->query = std::string("zzz");
  settle();
  EXPECT_TRUE(h->exists(test::byText(codesNoMatchLine("zzz"))));
  shot("list-no-match");
}

// With no notices and no banners, the list stands one spacing (10 pt) under the search field.
TEST_F(CodesScreenRender, TheListStandsOneSpacingUnderTheSearchField) {
  twoCodes();
  unlocked();
  mount();
  ASSERT_TRUE(h->exists(test::byText("GitHub"))) << h->tree();
  const Rect field = h->get(test::byTypeName("HalvoSearchField")).frame();
  const Rect firstRow = h->get(test::byTypeName("CodesRow")).frame();
  EXPECT_DOUBLE_EQ(firstRow.minY() - field.maxY(), 10) << h->tree();
  model->query = std::string("zzz");
  settle();
  const Rect line = frameOf(codesNoMatchLine("zzz"));
  EXPECT_NEAR(line.minY() - field.maxY(), 10 + 18, 1.5) << "one spacing, then the line's own 18-pt inset (and its leading)";
}

TEST_F(CodesScreenRender, TheRowMenuShowsWholeOverTheFootInsideAPageAsTallAsItsContent) {
  // The notch is as tall as its page: the menu of the only row, or of a row at the
  // scrolling list's bottom edge, must fit inside the page and lie over the foot.
  struct Case {
    std::string name;
    int codes;
    std::string row;
  };
  const Case cases[] = {{"one-code", 1, "Svc1"}, {"long-list-bottom", 8, "Svc6"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vault->live.clear();
    for (int i = 1; i <= c.codes; ++i) addItem("id" + std::to_string(i), "Svc" + std::to_string(i));
    if (c.codes == 1) unlocked();
    model->setRoute(CodesModel::Route::list());
    CodesPanel panel;
    auto page = std::make_shared<Rect>();
    View fitted = View(CodesScreenPage{model, panel})
                      .fixedSize(false, true)
                      .background(Color{0.08, 0.08, 0.09, 1})
                      .onFrame([page](Rect global) { *page = global; });
    const Size size{540, 600};
    h = std::make_unique<test::Harness>(
        ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), fitted.frame(size.width, size.height, Alignment::topLeading())}),
        size);
    model->seams.now = [this] { return h->clock().wallNow(); };
    h->clock().advance(clock.wallNow() - h->clock().wallNow());
    settle();
    ASSERT_LT(page->height(), size.height - 40) << "the page filled the harness; it must be as tall as its content";
    h->hover(test::byText(c.row));
    settle();
    h->tap(test::byLabel("More for " + c.row));
    step(0.4);
    shot("list-row-menu-" + c.name);
    for (const char* entry : {"Pin to the top", "Edit name and site", "Delete\u2026"}) {
      ASSERT_TRUE(h->exists(test::byText(entry))) << entry << "\n" << h->tree();
      const Rect r = frameOf(entry);
      EXPECT_TRUE(r.minY() >= page->minY() && r.maxY() <= page->maxY() && r.minX() >= page->minX() && r.maxX() <= page->maxX())
          << entry << " lies outside the page";
      // The menu's plate right of the entry's words, not the foot's button drawn over it.
      EXPECT_TRUE(near(h->pixel(r.maxX() + 8, r.midY()), PaletteColor{44 / 255.0, 44 / 255.0, 48 / 255.0, 1}, 0.05))
          << entry << " is covered";
    }
    // Pointed at, an entry sits on blue and Delete\u2026 on red.
    const Rect edit = frameOf("Edit name and site");
    h->moveTo(Point{edit.midX(), edit.midY()});
    settle();
    EXPECT_TRUE(near(h->pixel(edit.maxX() + 8, edit.midY()), PaletteColor{10 / 255.0, 132 / 255.0, 1, 1}, 0.05))
        << "no blue under the pointed entry";
    const Rect del = frameOf("Delete\u2026");
    h->moveTo(Point{del.midX(), del.midY()});
    settle();
    EXPECT_TRUE(near(h->pixel(del.maxX() + 8, del.midY()), PaletteColor{1, 69 / 255.0, 58 / 255.0, 1}, 0.05))
        << "no red under Delete\u2026";
    EXPECT_TRUE(near(h->pixel(edit.maxX() + 8, edit.midY()), PaletteColor{44 / 255.0, 44 / 255.0, 48 / 255.0, 1}, 0.05))
        << "the entry left behind stays lit";
    h->tapAt(Point{del.midX(), del.midY()});
    settle();
    EXPECT_EQ(model->route().kind, CodesModel::Route::Kind::confirmDelete) << "the click on Delete\u2026 went elsewhere";
    EXPECT_FALSE(h->exists(test::byText("Pin to the top")));
  }
}

TEST_F(CodesScreenRender, TheRowMenuArrivesFromItsPoseAndGoesAtOnce) {
  twoCodes();
  unlocked();
  mount();
  h->hover(test::byText("Acme"));
  settle();
  const Rect more = h->get(test::byLabel("More for Acme")).frame();
  h->tapAt(Point{more.midX(), more.midY()});
  h->advance(0.03);
  ASSERT_TRUE(h->exists(test::byText("Edit name and site"))) << h->tree();
  const Rect edit = frameOf("Edit name and site");
  const PaletteColor plate{44 / 255.0, 44 / 255.0, 48 / 255.0, 1};
  EXPECT_FALSE(near(h->pixel(edit.maxX() + 8, edit.midY()), plate, 0.05)) << "the menu showed whole at once";
  step(0.5);
  EXPECT_TRUE(near(h->pixel(edit.maxX() + 8, edit.midY()), plate, 0.05)) << "the menu never settled";
  // The open menu keeps the more button lit with the pointer elsewhere.
  h->moveTo(Point{2, 2});
  settle();
  ASSERT_TRUE(h->exists(test::byLabel("More for Acme"))) << "the more button went while its menu is open";
  // Its wash (white at 0.11) still lies over the row's own fill, beside the dots.
  const Color wash = h->pixel(more.minX() + 4, more.midY());
  const Color row = h->pixel(more.midX(), more.minY() - 4);
  EXPECT_GT(wash.r - row.r, 0.06) << "the open menu's button lost its lit look";
  h->tapAt(Point{more.midX(), more.midY()});
  h->advance(0.0);
  EXPECT_FALSE(h->exists(test::byText("Edit name and site"))) << "the menu lingered as it closed";
}

TEST_F(CodesScreenRender, EachRowsMenuActsOnThatRowsCode) {
  // Three rows, the middle one a pinned counter code. The pointer goes over a row and
  // clicks its more button, as a person does; every entry must reach that row's code,
  // also after another row's menu was opened and shut.
  struct Case {
    std::string name, row, id, entry;
    std::optional<std::string> shutFirst;  // a row whose menu opens and shuts first
  };
  const Case cases[] = {
      {"first-delete", "GitHub", "a1", "Delete\u2026", std::nullopt},
      {"first-delete-after-second", "GitHub", "a1", "Delete\u2026", "Acme"},
      {"second-delete-after-first", "Acme", "b2", "Delete\u2026", "GitHub"},
      {"last-delete", "Dropbox", "c3", "Delete\u2026", std::nullopt},
      {"first-edit", "GitHub", "a1", "Edit name and site", "Dropbox"},
      {"second-unpin", "Acme", "b2", "Unpin", std::nullopt},
      {"last-pin", "Dropbox", "c3", "Pin to the top", "GitHub"},
      {"second-next-code", "Acme", "b2", "Make the next code", "GitHub"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vault->live.clear();
    vault->calls.clear();
    addItem("a1", "GitHub");
    addItem("b2", "Acme");
    vault->live.back().kind = CodesItemKind::hotp;
    vault->live.back().period = std::nullopt;
    vault->live.back().pinned = true;
    addItem("c3", "Dropbox");
    if (!lock->isUnlocked()) unlocked();
    model->setRoute(CodesModel::Route::list());
    mount();
    const auto openMenuOf = [&](const std::string& row) {
      const Rect r = frameOf(row);
      h->moveTo(Point{r.midX(), r.midY()});
      settle();
      const Rect more = h->get(test::byLabel("More for " + row)).frame();
      h->tapAt(Point{more.midX(), more.midY()});
      step(0.4);
      return more;
    };
    if (c.shutFirst) {
      const Rect more = openMenuOf(*c.shutFirst);
      ASSERT_TRUE(h->exists(test::byText("Delete\u2026"))) << h->tree();
      h->tapAt(Point{more.midX(), more.midY()});
      step(0.4);
      ASSERT_FALSE(h->exists(test::byText("Delete\u2026"))) << "the more button did not shut its menu";
    }
    openMenuOf(c.row);
    ASSERT_TRUE(h->exists(test::byText(c.entry))) << h->tree();
    // Only the counter code's menu makes a next code.
    EXPECT_EQ(h->exists(test::byText("Make the next code")), c.id == "b2");
    const Rect e = frameOf(c.entry);
    h->tapAt(Point{e.midX(), e.midY()});
    settle();
    EXPECT_FALSE(h->exists(test::byText("Delete\u2026"))) << "the menu stayed open";
    const auto reached = [&](const std::string& op) {
      return std::any_of(vault->calls.begin(), vault->calls.end(), [&](const InMemoryCodesVault::Call& call) {
        return call.op == op && !call.args.empty() && call.args.front() == c.id;
      });
    };
    if (c.entry == "Delete\u2026")
      EXPECT_EQ(model->route(), CodesModel::Route::confirmDelete(c.id));
    else if (c.entry == "Edit name and site")
      EXPECT_EQ(model->route(), CodesModel::Route::edit(c.id));
    else if (c.entry == "Make the next code")
      EXPECT_TRUE(reached("advanceCounter")) << "the next code was made for another code";
    else
      EXPECT_TRUE(reached("setPinned")) << "the pin went to another code";
  }
}

TEST_F(CodesScreenRender, RecentlyDeletedAndDeleting) {
  twoCodes();
  auto gone = InMemoryCodesVault::item("t9", "Dropbox", "me@box.com");
  gone.trashedAt = clock.wallNow() - hours(24 * 18);
  vault->trashed.push_back(gone);
  unlocked();
  mount();
  EXPECT_TRUE(h->exists(test::byText("Recently deleted")));
  const Rect liveRow = frameOf("GitHub");
  h->tap(test::byText("Recently deleted"));
  settle();
  EXPECT_TRUE(h->exists(test::byText("12 days left"))) << h->tree();
  // The picture waits for the pane swap: the live list has left and nothing of it is drawn.
  step(0.8);
  EXPECT_FALSE(h->exists(test::byText("GitHub"))) << "the live list is still there";
  shot("trash");
  EXPECT_EQ(count(liveRow, [](Color c) { return c.r > 0.8 && c.g > 0.8 && c.b > 0.8; }), 0) << "the live list's row is still drawn";
  h->tap(test::byText("Delete all now\u2026"));
  step(0.3);
  EXPECT_TRUE(h->exists(test::byText("Delete 1 code for good?")));
  shot("trash-delete-all");
  model->setRoute(CodesModel::Route::confirmDelete("a1"));
  step(0.3);
  EXPECT_TRUE(h->exists(test::byText("Delete the GitHub code?")));
  shot("confirm-delete");
  h->tap(test::byText("Delete"));
  step(0.3);
  EXPECT_TRUE(h->exists(test::byText("GitHub moved to Recently deleted"))) << h->tree();
  h->tap(test::byText("Undo"));
  step(0.3);
  EXPECT_TRUE(vault->called("restore"));
  EXPECT_EQ(model->listTurn.peek(), 1);
}

TEST_F(CodesScreenRender, PanesLeaveAndArriveWithTheirOwnMotion) {
  twoCodes();
  auto gone = InMemoryCodesVault::item("t9", "Dropbox", "me@box.com");
  gone.trashedAt = clock.wallNow() - hours(24 * 18);
  vault->trashed.push_back(gone);
  unlocked();
  mount();
  // The page's first pane is there at once.
  const auto first = h->get(test::byText("GitHub"));
  EXPECT_DOUBLE_EQ(first.opacity(), 1);
  EXPECT_DOUBLE_EQ(first.blur(), 0);

  model->setRoute(CodesModel::Route::trash());
  idle();
  h->advance(0.05);
  // 50 ms in: the list is fading, blurring and folding; the trash still waits its 70 ms.
  const auto leaving = h->get(test::byText("GitHub"));
  EXPECT_GT(leaving.blur(), 0);
  EXPECT_LT(leaving.blur(), 5);
  EXPECT_LT(leaving.opacity(), 1);
  const auto arriving = h->get(test::byText("12 days left"));
  EXPECT_NEAR(arriving.opacity(), 0, 1e-9);
  EXPECT_NEAR(arriving.blur(), 9, 1e-9);
  EXPECT_NEAR(arriving.scale(), 0.985, 1e-9);

  step(0.6);
  EXPECT_FALSE(h->exists(test::byText("GitHub")));
  const auto arrived = h->get(test::byText("12 days left"));
  EXPECT_NEAR(arrived.opacity(), 1, 1e-6);
  EXPECT_NEAR(arrived.blur(), 0, 1e-6);
  EXPECT_NEAR(arrived.scale(), 1, 1e-6);
}

TEST_F(CodesScreenRender, AfterAnUnlockRowsRiseInOneAfterAnother) {
  twoCodes();
  unlocked();
  mount();
  const Rect restAcme = frameOf("Acme"), restGit = frameOf("GitHub");
  model->setRoute(CodesModel::Route::trash());
  step(0.6);
  model->lock->justUnlocked = true;
  model->setRoute(CodesModel::Route::list());
  idle();
  h->advance(0.18);
  // Acme (row 0) has just begun; GitHub (row 1) waits until 0.205 s, 10 points down.
  EXPECT_NEAR(frameOf("GitHub").minY() - restGit.minY(), 10, 0.01);
  EXPECT_LT(h->get(test::byText("GitHub")).opacity(), 0.01);
  EXPECT_GT(frameOf("Acme").minY(), restAcme.minY());
  step(1.5);
  EXPECT_NEAR(frameOf("GitHub").minY(), restGit.minY(), 0.01);
  EXPECT_NEAR(h->get(test::byText("GitHub")).opacity(), 1, 1e-6);
}

TEST_F(CodesScreenRender, ACodeRefusedAsAlreadyHereOffersAddAnywayBeforeShowIt) {
  twoCodes();
  unlocked();
  mount();
  vault->nextFailures["add"].push_back(CodesFailure::alreadyAdded("GitHub"));
  model->add(CodesDraft::link("otpauth://totp/GitHub:anna?secret=JBSWY3DPEHPK3PXP"), false);
  step(0.3);
  ASSERT_EQ(model->problem.peek(), CodesFailure::alreadyAdded("GitHub"));
  ASSERT_TRUE(h->exists(test::byText("Add anyway"))) << h->tree();
  ASSERT_TRUE(h->exists(test::byText("Show it")));
  EXPECT_LT(frameOf("Add anyway").minX(), frameOf("Show it").minX()) << "Add anyway comes first";
  shot("problem-add-anyway");
  h->tap(test::byText("Add anyway"));
  step(0.3);
  ASSERT_GE(vault->calls.size(), 2u);
  EXPECT_EQ(vault->calls.back(), (InMemoryCodesVault::Call{"add", {"otpauth://totp/GitHub:anna?secret=JBSWY3DPEHPK3PXP", "true"}}));
  EXPECT_FALSE(model->problem.peek());
  // Without the refused code held, only the fix shows.
  model->problem = CodesFailure::alreadyAdded("GitHub");
  step(0.3);
  EXPECT_TRUE(h->exists(test::byText("Show it")));
  EXPECT_FALSE(h->exists(test::byText("Add anyway")));
}

// A vault whose add runs out of memory after its first wait.
struct CodesScreenRunningOutVault final : InMemoryCodesVault {
  Async<std::string> add(CodesDraft, bool) override {
    co_await platform::yieldTurn();
    throw std::bad_alloc();
    co_return std::unexpected(CodesFailure{});
  }
};

// A code add that runs out of memory says so on the screen, and the page takes the next
// step: one whose step cannot even start (no memory for its task), and one that runs out
// with none left for its log line either.
TEST_F(CodesScreenRender, ACodeAddThatRunsOutOfMemorySaysSoOnTheScreen) {
  vault = std::make_shared<CodesScreenRunningOutVault>();
  model = makeModel(vault);
  twoCodes();
  unlocked();
  mount();
  const auto start = model->seams.start;
  const auto log = model->seams.log;
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"no memory to start the step",
       [&] { model->seams.start = [](platform::Task<void>) { throw std::bad_alloc(); }; }},
      {"the step runs out, and its log line too",
       [&] { model->seams.log = [](const std::string&) { throw std::bad_alloc(); }; }},
  };
  const std::string sentence = "Halvo couldn't finish that. Your codes are unchanged.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model->problem = std::nullopt;
    step(0.5);
    c.arrange();
    EXPECT_NO_THROW(model->add(CodesDraft::link("otpauth://totp/Shop:me?secret=JBSWY3DPEHPK3PXP"), false));
    step(0.8);
    model->seams.start = start;
    model->seams.log = log;
    ASSERT_TRUE(model->problem.peek()) << "the add never answered";
    EXPECT_EQ(model->problem.peek(), codesFailureOfBadAlloc());
    EXPECT_FALSE(model->busy.peek());
    EXPECT_TRUE(h->exists(test::byText(sentence))) << h->tree();
    shot(std::string("problem-out-of-memory-") + (&c == cases ? "start" : "log"));
  }
}

// The page's spring follows the problem itself: one problem giving way to another of a
// different height moves the list below it smoothly, as its arrival does.
TEST_F(CodesScreenRender, OneProblemGivingWayToAnotherAnimates) {
  twoCodes();
  unlocked();
  mount();
  model->problem = CodesFailure::of(CodesFailure::Kind::copyRefused);
  step(0.8);
  shot("problem-short");
  const double before = frameOf("Add a code").minY();
  model->problem = CodesFailure::of(CodesFailure::Kind::notSignedForKeychain);
  step(0.8);
  shot("problem-long");
  const double after = frameOf("Add a code").minY();
  ASSERT_GT(std::abs(after - before), 4) << "the two problem lines should differ in height";
  model->problem = CodesFailure::of(CodesFailure::Kind::copyRefused);
  h->settle();
  h->advance(0.05);
  const double midway = frameOf("Add a code").minY();
  EXPECT_GT(std::abs(midway - after), 1) << "the list jumped without the spring";
  EXPECT_GT(std::abs(midway - before), 1) << "the list jumped without the spring";
  step(0.8);
  EXPECT_NEAR(frameOf("Add a code").minY(), before, 0.5);
}

TEST_F(CodesScreenRender, EditNoticesAndDuplicates) {
  twoCodes();
  vault->conflicts.push_back({"a1.issuer", "a1", "Another Mac changed GitHub's name while its clock ran ahead.", "held"});
  vault->groups.push_back({"g1", {"a1", "b2"}});
  unlocked();
  mount();
  EXPECT_TRUE(h->exists(test::byText("Use that change")));
  EXPECT_TRUE(h->exists(test::byText("Review")));
  shot("notices");
  h->tap(test::byText("Review"));
  step(0.3);
  EXPECT_TRUE(h->exists(test::byText("These codes share one secret")));
  shot("duplicates");
  model->setRoute(CodesModel::Route::edit("a1"));
  step(0.3);
  EXPECT_TRUE(h->exists(test::byText("Edit name and site")));
  EXPECT_TRUE(pinned) << "the edit pane holds the notch open";
  shot("edit");
  // The codes screens' own field: a click while the panel lacks the keyboard claims it once,
  // and the field rings while it has the focus.
  hasKey = false;
  const Rect name = h->get(test::byText("GitHub")).frame();
  const Color rest = h->pixel(name.minX() - 11.5, name.midY());
  h->tap(test::byText("GitHub"));
  step(0.3);
  EXPECT_EQ(keyTakes, 1);
  EXPECT_FALSE(near(h->pixel(name.minX() - 11.5, name.midY()), rest, 0.02)) << "no focus ring";
  model->setRoute(CodesModel::Route::list());
  step(0.3);
  EXPECT_FALSE(pinned);
}

TEST_F(CodesScreenRender, DuplicatesPaneListsTheWholeGroupAndMergesThePickedCode) {
  const char* names[] = {"GitHub", "Acme", "Bank", "Mail", "Shop"};
  for (int i = 0; i < 5; ++i) {
    addItem("c" + std::to_string(i), names[i], "12345" + std::to_string(i));
    vault->live.back().account = "anna@example.com";
  }
  vault->live[1].account = "";
  vault->groups.push_back({"g5", {"c0", "c1", "gone", "c2", "c3", "c4"}});
  unlocked();
  mount({540, 700});
  model->openDuplicates(vault->groups.front());
  step(0.3);
  EXPECT_TRUE(h->exists(test::byText("Two accounts can share a secret on purpose. If they are the same account, merge them: the one "
                                     "you pick stays, the others go to Recently deleted.")));
  EXPECT_TRUE(h->exists(test::byText("Pick the one to keep.")));
  EXPECT_EQ(h->findAll(test::byType<CodesMark>()).size(), 3u + 5u) << "three marks in the head, one per row";
  const auto row = [&](const std::string& issuer) { return h->get(test::byLabel("Keep " + issuer)); };
  for (const char* n : names) EXPECT_TRUE(h->exists(test::byLabel(std::string("Keep ") + n))) << n;
  // With no click yet the first code is the chosen one.
  EXPECT_TRUE(row("GitHub").traits() & AccessibilityTrait::selected);
  EXPECT_FALSE(row("Bank").traits() & AccessibilityTrait::selected);
  // An empty account keeps the row as high as the others.
  EXPECT_DOUBLE_EQ(row("Acme").frame().height(), row("GitHub").frame().height());
  shot("duplicates-five");

  h->tap(test::byLabel("Keep Bank"));
  step(0.3);
  EXPECT_TRUE(row("Bank").traits() & AccessibilityTrait::selected);
  EXPECT_FALSE(row("GitHub").traits() & AccessibilityTrait::selected);

  // A refused merge stays in the pane with the failure and the pick as they were.
  vault->failures["mergeDuplicates"] = CodesFailure::of(CodesFailure::Kind::keychainLocked);
  h->tap(test::byText("Merge"));
  step(0.3);
  EXPECT_TRUE(vault->calls.back() == (InMemoryCodesVault::Call{"mergeDuplicates", {"c2", "c0,c1,gone,c2,c3,c4"}}))
      << vault->calls.back().op;
  EXPECT_TRUE(h->exists(test::byText("Pick the one to keep.")));
  EXPECT_TRUE(h->exists(test::byTextContaining("keychain is locked")));
  EXPECT_TRUE(row("Bank").traits() & AccessibilityTrait::selected);
  shot("duplicates-refused");

  vault->failures.erase("mergeDuplicates");
  h->tap(test::byText("Merge"));
  step(0.3);
  EXPECT_TRUE(vault->calls.back() == (InMemoryCodesVault::Call{"mergeDuplicates", {"c2", "c0,c1,gone,c2,c3,c4"}}));
  EXPECT_EQ(model->route().kind, CodesModel::Route::Kind::list);
}

TEST_F(CodesScreenRender, DuplicatesPaneWithNoCodeFoundCannotMergeButKeepsBoth) {
  twoCodes();
  vault->groups.push_back({"g0", {"x1", "x2"}});
  unlocked();
  mount();
  model->openDuplicates(vault->groups.front());
  step(0.3);
  EXPECT_TRUE(h->exists(test::byText("These codes share one secret")));
  EXPECT_TRUE(h->findAll(test::byType<CodesMark>()).empty());
  h->tap(test::byText("Merge"));
  step(0.3);
  EXPECT_FALSE(vault->called("mergeDuplicates")) << "Merge is disabled with nothing to keep";
  h->tap(test::byText("Keep both"));
  step(0.3);
  EXPECT_TRUE(vault->called("keepBoth"));
  EXPECT_EQ(model->route().kind, CodesModel::Route::Kind::list);
}

// Recently deleted is as tall as its rows up to 302 points, then scrolls; the delete questions'
// buttons are filled with the danger red.
TEST_F(CodesScreenRender, TrashListFollowsItsRowsUpToItsCapAndDeletesAreRed) {
  struct Case {
    int codes;
    bool capped;
  } cases[] = {{2, false}, {40, true}};
  addItem("a1", "GitHub");
  unlocked();
  mount({540, 700});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codes);
    vault->trashed.clear();
    for (int i = 0; i < c.codes; ++i) {
      auto it = InMemoryCodesVault::item("t" + std::to_string(i), "Site " + std::to_string(i));
      it.trashedAt = clock.wallNow() - std::chrono::hours(2);
      vault->trashed.push_back(std::move(it));
    }
    model->setRoute(CodesModel::Route::list());
    step(0.3);
    model->setRoute(CodesModel::Route::trash());
    step(0.3);
    const Rect first = frameOf("Site 0");
    const Rect foot = frameOf("Kept for 30 days, then gone for good.");
    const double listHeight = foot.minY() - first.minY();
    if (c.capped) EXPECT_NEAR(listHeight, 302 + 10 + 9, 14) << "the list does not stop at its cap";
    else EXPECT_LT(listHeight, 160) << "a short list is as tall as its rows";
    EXPECT_TRUE(h->exists(test::byText("30 days left")));
  }
  shot("trash-capped");
  h->tap(test::byText("Delete all now\u2026"));
  step(0.3);
  const Rect button = frameOf("Delete for good");
  auto red = [](Color col) { return col.r > 0.7 && col.g < 0.45 && col.b < 0.4; };
  EXPECT_GT(count(Rect{button.minX() - 6, button.minY() - 3, 6, button.height() + 6}, red), 10) << "the button is not red";
  shot("trash-delete-all-red");
}

TEST(CodesSameSecretLine, ShortensTheAccount) {
  auto times = [](std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  auto line = [](const std::string& account) { return "Same secret as \u201cGitHub (" + account + ")\u201d."; };
  const std::string accent = "e\u0301";                                   // e and a combining acute
  const std::string flag = "\U0001F1EB\U0001F1F7";                        // two regional indicators
  const std::string family = "\U0001F469\u200D\U0001F469\u200D\U0001F467";  // three emoji, joined
  struct Case {
    std::string account;
    std::string line;
  } cases[] = {
      {"", "Same secret as \u201cGitHub\u201d."},
      {"anna@example.com", "Same secret as \u201cGitHub (anna@\u2026)\u201d."},
      {"@handle", "Same secret as \u201cGitHub (@handle)\u201d."},
      {"xactly18characters", "Same secret as \u201cGitHub (xactly18characters)\u201d."},
      {"nineteencharacters1", "Same secret as \u201cGitHub (nineteencharacter\u2026)\u201d."},
      // Cut between letters, not inside one.
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
       "Same secret as \u201cGitHub (\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u2026)\u201d."},
      // Counted and cut in the characters a reader sees, whatever their code points.
      {times(accent, 18), line(times(accent, 18))},
      {times(accent, 19), line(times(accent, 17) + "\u2026")},
      {times(flag, 10), line(times(flag, 10))},
      {times(flag, 19), line(times(flag, 17) + "\u2026")},
      {"team" + times(family, 3), line("team" + times(family, 3))},
      {"abcdefghijklmnop" + times(family, 3), line("abcdefghijklmnop" + family + "\u2026")},
  };
  for (const auto& c : cases) {
    CodesItem item;
    item.issuer = "GitHub";
    item.account = c.account;
    EXPECT_EQ(CodesModel::sameSecretLine(item), c.line) << c.account;
  }
  EXPECT_EQ(CodesModel::sameSecretLine(std::nullopt), "Same secret as another code here.");
}

TEST_F(CodesScreenRender, NoticeBannersOpenTheirLogLineAndSettleConflictsEitherWay) {
  twoCodes();
  vault->noticeList.push_back({"n1", "a1", CodesFailure::itemDamaged("1A2B3C4D", "bad tag")});
  vault->noticeList.push_back({"n2", "b2", CodesFailure::itemDamaged("5E6F7A8B", "short")});
  vault->conflicts.push_back({"a1.issuer", "a1", "Another Mac changed GitHub's name while its clock ran ahead.", "held"});
  vault->conflicts.push_back({"zz.issuer", "zz", "Another Mac changed a code that is gone.", "held"});
  vault->groups.push_back({"g1", {"a1", "b2"}});
  unlocked();
  mount({540, 700});
  EXPECT_EQ(h->findAll(test::byText("Show details")).size(), 2u) << h->tree();
  EXPECT_TRUE(h->exists(test::byText("GitHub. Your copy stays until you choose.")));
  EXPECT_TRUE(h->exists(test::byText("Your copy stays until you choose."))) << "a conflict whose code is gone";
  // The newest code of the group names it; the oldest is the one it repeats.
  EXPECT_TRUE(h->exists(test::byText("Acme may be a duplicate")));
  EXPECT_TRUE(h->exists(test::byText(CodesModel::sameSecretLine(model->item("a1")))));
  shot("notices-closed");

  // Show details opens that notice only.
  tapFirst("Show details");
  step(0.3);
  const std::string logged = "What Halvo logged: " + CodesFailure::itemDamaged("1A2B3C4D", "bad tag").logKind() + " (" +
                             CodesFailure::itemDamaged("1A2B3C4D", "bad tag").logText() + ")";
  EXPECT_TRUE(h->exists(test::byText(logged))) << h->tree();
  EXPECT_EQ(h->findAll(test::byText("Show details")).size(), 1u);
  EXPECT_FALSE(vault->called("dismissNotice"));
  shot("notices-open");
  h->tap(test::byText("OK"));
  step(0.3);
  EXPECT_TRUE(vault->calls.back() == (InMemoryCodesVault::Call{"dismissNotice", {"n1"}}));
  EXPECT_FALSE(h->exists(test::byText(logged)));
  EXPECT_EQ(h->findAll(test::byText("Show details")).size(), 1u);

  // Keep mine drops the other Mac's change; Use that change applies it.
  tapFirst("Keep mine");
  step(0.3);
  EXPECT_TRUE(vault->calls.back() == (InMemoryCodesVault::Call{"resolve", {"a1.issuer", "false"}}));
  h->tap(test::byText("Use that change"));
  step(0.3);
  EXPECT_TRUE(vault->calls.back() == (InMemoryCodesVault::Call{"resolve", {"zz.issuer", "true"}}));
  EXPECT_FALSE(h->exists(test::byText("Use that change")));
}

TEST_F(CodesScreenRender, TheSearchShowsTheCodesShortcutAsBound) {
  twoCodes();
  unlocked();
  auto book = std::make_shared<ShortcutBook>();
  CodesPanel panel;
  View page = View(CodesListPane{model, false, book}).frame(540, 420, Alignment::topLeading());
  h = std::make_unique<test::Harness>(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), page}), Size{540, 420});
  settle();
  // The default: Control, Option and K.
  EXPECT_TRUE(h->exists(test::byText("Ctrl")));
  EXPECT_TRUE(h->exists(test::byText("K")));
  // Rebound to Command Shift 2 (key code 19): shown at once.
  book->bindings = std::map<ShortcutBook::Hotkey, ShortcutBook::Binding>{
      {ShortcutBook::Hotkey::codes, {ShortcutBook::Hotkey::codes, 19, 0x0300, true}}};
  settle();
  EXPECT_TRUE(h->exists(test::byText("Super"))) << h->tree();
  EXPECT_TRUE(h->exists(test::byText("Shift")));
  EXPECT_FALSE(h->exists(test::byText("Ctrl")));
  // Switched off: no caps at all.
  book->bindings = std::map<ShortcutBook::Hotkey, ShortcutBook::Binding>{
      {ShortcutBook::Hotkey::codes, {ShortcutBook::Hotkey::codes, 19, 0x0300, false}}};
  settle();
  EXPECT_FALSE(h->exists(test::byText("Super")));
  EXPECT_FALSE(h->exists(test::byText("K")));
}

// The search: its glass in a 15-point box, 8 points after the caps; a click into it while the
// panel lacks the keyboard claims it once, and the focus it gets back claims nothing more.
TEST_F(CodesScreenRender, TheSearchClaimsThePanelsKeyboardOnce) {
  twoCodes();
  unlocked();
  auto book = std::make_shared<ShortcutBook>();
  bool hasIt = false;
  int takes = 0;
  CodesKeyboard keyboard;
  keyboard.hasIt = [&] { return hasIt; };
  keyboard.take = [&] {
    ++takes;
    hasIt = true;
  };
  View page = View(CodesListPane{model, false, book}).env(codesKeyboard, keyboard).frame(540, 420, Alignment::topLeading());
  h = std::make_unique<test::Harness>(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), page}), Size{540, 420});
  settle();
  const auto field = h->get(test::byLabel("Search codes")).frame();
  EXPECT_NEAR(field.height(), 34, 0.01);
  EXPECT_NEAR(h->get(test::byText("K")).frame().maxX(), field.maxX() - 8 - 5, 6) << "the caps end 8 points in";
  h->tapAt({field.midX(), field.midY()});
  settle();
  EXPECT_EQ(takes, 1);
  h->type("G");
  settle();
  EXPECT_EQ(model->query.get(), "G") << "the field kept its focus";
  EXPECT_EQ(takes, 1);
}

// A code row is one button that plays the kit's hover tick when the pointer comes in.
TEST_F(CodesScreenRender, ARowIsAButtonThatTicksOnHover) {
  twoCodes();
  unlocked();
  int hovers = 0;
  EnvValues env;
  env.set(kitenv::kitHaptics, std::optional<KitHaptics>(KitHaptics{[&hovers] { ++hovers; }, [] {}}));
  View page = View(CodesListPane{model, false, std::make_shared<ShortcutBook>()}).frame(540, 420, Alignment::topLeading());
  h = std::make_unique<test::Harness>(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), page}), Size{540, 420}, env);
  settle();
  const auto row = h->get(test::byLabel("Copy the GitHub code, 20 seconds left"));
  EXPECT_TRUE(row.traits() & AccessibilityTrait::button);
  h->hover(test::byText("GitHub"));
  settle();
  EXPECT_EQ(hovers, 1);
  EXPECT_TRUE(h->exists(test::byLabel("More for GitHub")));
}

// The list's search takes the keyboard just after the pane comes on screen, with no click.
TEST_F(CodesScreenRender, TheSearchTakesTheKeyboardWhenTheListShows) {
  twoCodes();
  unlocked();
  bool hasIt = false;
  int takes = 0;
  CodesKeyboard keyboard;
  keyboard.hasIt = [&] { return hasIt; };
  keyboard.take = [&] {
    ++takes;
    hasIt = true;
  };
  View page = View(CodesListPane{model, false, std::make_shared<ShortcutBook>()})
                  .env(codesKeyboard, keyboard)
                  .frame(540, 420, Alignment::topLeading());
  h = std::make_unique<test::Harness>(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), page}), Size{540, 420});
  settle();
  EXPECT_EQ(takes, 0) << "not before the short wait";
  h->advance(0.05);
  settle();
  EXPECT_EQ(takes, 1);
  h->type("hub");
  settle();
  EXPECT_EQ(model->query.get(), "hub");
}

TEST_F(CodesScreenRender, TypingASetupKeyAddsACode) {
  twoCodes();
  unlocked();
  mount();
  h->tap(test::byText("Add a code"));
  step(0.3);
  ASSERT_TRUE(h->exists(test::byText("Type a setup key"))) << h->tree();
  auto field = [&](const std::string& placeholder) {
    const auto all = h->findAll(test::byLabel(placeholder));
    ASSERT_FALSE(all.empty());
    const Rect r = all.back().frame();
    h->tapAt({r.midX(), r.midY()});
  };
  field("Name");
  h->type("Example");
  field("Setup key");
  h->type("JBSWY3DPEHPK3PXP");
  settle();
  // A key the vault refuses marks the key field and shows the failure.
  vault->failures["add"] = CodesFailure::of(CodesFailure::Kind::invalidSetupKey);
  h->tap(test::byText("Add code"));
  step(0.3);
  ASSERT_TRUE(model->problem.peek().has_value());
  EXPECT_TRUE(h->exists(test::byText(CodesFailure::of(CodesFailure::Kind::invalidSetupKey).message())));
  shot("type-key-bad");
  vault->failures.erase("add");
  h->tap(test::byText("Add code"));
  step(0.3);
  ASSERT_TRUE(h->exists(test::byText("Example added"))) << h->tree();
  EXPECT_TRUE(h->exists(test::byText("3 codes")));
  shot("added");
  h->tap(test::byText("Done"));
  step(0.4);
  EXPECT_TRUE(h->exists(test::byText("GitHub")));
  EXPECT_TRUE(h->exists(test::byText("Example")));
}

// The added code as the site will ask for it: 38-point digits over the account, its
// 34-point ring of 30 seconds at the trailing end; "Fill in" only with the fill seam.
TEST_F(CodesScreenRender, TheAddedPaneShowsTheLiveCodeBesideItsRing) {
  twoCodes();
  unlocked();
  mount();
  model->setRoute(CodesModel::Route::adding(CodesModel::AddStep::added("a1")));
  step(0.6);
  ASSERT_TRUE(h->exists(test::byText("GitHub added"))) << h->tree();
  EXPECT_TRUE(h->exists(test::byText("2 codes")));
  EXPECT_FALSE(h->exists(test::byText("Fill in")));
  const Rect code = h->get(test::byTypeName("CodesRollingCode")).frame();
  const Rect ring = h->get(test::byTypeName("CodesBeat")).frame();
  const Rect account = frameOf("anna@example.com");
  EXPECT_GE(code.height(), 38 * 0.95) << "the code is set at 38 points";
  EXPECT_NEAR(ring.width(), 34, 0.5);
  EXPECT_NEAR(ring.height(), 34, 0.5);
  EXPECT_GT(account.minY(), code.maxY()) << "the account sits under the code";
  EXPECT_GT(ring.minX(), code.maxX()) << "the ring sits beside the code";
  EXPECT_NEAR(ring.maxX(), frameOf("2 codes").maxX(), 6) << "at the pane's trailing edge";
  EXPECT_NEAR(ring.midY(), (code.minY() + account.maxY()) / 2, 3) << "centred on the code and its account";
  // The code's digits are drawn in white across its frame.
  EXPECT_GT(count(code, [](Color c) { return c.r > 0.9 && c.g > 0.9 && c.b > 0.9; }), 200);
  shot("added-pane");
  std::vector<std::string> filled;
  model->seams.fill = [&filled](const std::string& id) { filled.push_back(id); };
  model->setRoute(CodesModel::Route::list());
  model->setRoute(CodesModel::Route::adding(CodesModel::AddStep::added("a1")));
  step(0.6);
  ASSERT_TRUE(h->exists(test::byText("Fill in"))) << h->tree();
  EXPECT_LT(frameOf("Fill in").minX(), frameOf("Copy").minX());
  // Return presses "Fill in", the default action.
  h->key(Key::returnKey);
  step(0.1);
  EXPECT_EQ(filled, std::vector<std::string>{"a1"});
  EXPECT_FALSE(model->copiedID.get()) << "Return copied instead";
}

TEST_F(CodesScreenRender, ANewCodeRollsInAndARestoredRowFlashes) {
  twoCodes();
  unlocked();
  mount();
  EXPECT_EQ(CodesRollingCode::settleDelay(7), 0.496 + 6 * 0.026);
  EXPECT_EQ(h->findAll(test::byText("GitHub")).size(), 1u) << h->tree();
  vault->readings["a1"].current = "123987";
  vault->emitChange();
  settle();
  // Mid-roll the code is cells, not one text; the unchanged 123 stays.
  EXPECT_FALSE(h->exists(test::byText("123\u2009987"))) << h->tree();
  EXPECT_TRUE(h->exists(test::byLabel("123 987")));
  step(0.25);
  shot("row-rolling");
  step(0.45);
  EXPECT_TRUE(h->exists(test::byText("123\u2009987"))) << "the plain code did not come back";
  // A restored row lights up, holds and fades.
  const Rect row = frameOf("GitHub");
  const Point probe{300, row.midY() + 14};
  const double before = h->pixel(probe.x, probe.y).r;
  model->flash("a1");
  step(0.3);
  const double lit = h->pixel(probe.x, probe.y).r;
  EXPECT_GT(lit, before + 0.05) << "the row did not light up";
  shot("row-flash");
  step(2.0);
  EXPECT_NEAR(h->pixel(probe.x, probe.y).r, before, 0.02) << "the flash did not fade";
}

// A row kept from one second to the next still shows what changed under it: a code renamed
// by another Mac, and the code that follows when its period ends.
TEST_F(CodesScreenRender, AKeptRowShowsARenameAndTheNextPeriodsCode) {
  twoCodes();
  unlocked();
  endsIn("a1", 2.2);
  mount();
  step(1.0);
  vault->live.front().issuer = "GitHub Work";
  vault->emitChange();
  step(0.5);
  EXPECT_TRUE(h->exists(test::byText("GitHub Work"))) << h->tree();
  EXPECT_TRUE(h->exists(test::byLabel("Copy the GitHub Work code, 19 seconds left"))) << h->tree();
  EXPECT_FALSE(h->exists(test::byText("GitHub")));
  // The next code, read only once the one shown ends.
  vault->readings["a1"].current = "777888";
  endsIn("a1", 30);
  step(0.2);
  EXPECT_TRUE(h->exists(test::byLabel("123 456"))) << "the row read its code again within the step";
  step(1.5);
  EXPECT_TRUE(h->exists(test::byLabel("777 888"))) << h->tree();
}

// A code as a row shows it, over a text the test turns.
struct RollingCodeHost {
  std::shared_ptr<platform::Published<std::string>> text;
  double tracking = 0;
  View body(Ctx&) const {
    return View(CodesRollingCode{text->get(), 20, Palette::ink, tracking}).id("code").frame(220, 60, Alignment::topLeading());
  }
};

// Where an animation from `from` to `to`, started at time 0, shows at `t`.
double rollShownAt(Animation a, double from, double to, double t) {
  AnimatedScalar s;
  s.jump(from);
  s.retarget(to, a, 0);
  s.step(t);
  return s.value;
}

// The two digits of a turning cell change in one update, each on its own motion: the
// leaving one eases in and out of the window over its 0.18 s, the arriving one settles on
// its spring, and the second cell waits its stagger.
TEST(CodesRollingCode, LeavingDigitsTakeTheirExitCurveAndArrivingOnesTheirSpring) {
  auto text = std::make_shared<platform::Published<std::string>>("123456");
  test::Harness h(View(RollingCodeHost{text}), {220, 60});
  h.settle();
  text->set("789789");
  h.settle();
  const Animation exit = Animation::curve(0.42, 0, 1, 1, CodesRollingCode::digitExit);
  const Animation settle = Animation::spring(0.3, 0.84);
  auto leftmost = [&](const std::string& digit) {
    auto all = h.findAll(test::byText(digit));
    EXPECT_FALSE(all.empty()) << digit << " is not drawn";
    NodeRef best;
    for (const auto& n : all)
      if (!best || n.frame().minX() < best.frame().minX()) best = n;
    return best;
  };
  double at = 0;
  for (int frames : {2, 2, 2, 3, 3, 6}) {
    h.advance(frames / 60.0);
    at += frames / 60.0;
    SCOPED_TRACE(::testing::Message() << at << " s into the roll");
    ASSERT_TRUE(h.exists(test::byText("1")));
    EXPECT_NEAR(h.get(test::byText("1")).opacity(), rollShownAt(exit, 1, 0, at), 1e-3) << "the first leaving digit";
    EXPECT_NEAR(leftmost("7").opacity(), std::min(1.0, rollShownAt(settle, 0, 1, at)), 1e-3) << "the first arriving digit";
    const double second = std::max(0.0, at - CodesRollingCode::stagger);
    EXPECT_NEAR(h.get(test::byText("2")).opacity(), rollShownAt(exit, 1, 0, second), 1e-3) << "the second leaving digit";
  }
}

// A tracked code is as wide while its digits roll as at rest: the rolling cells stand apart
// by the tracking the whole line has between its characters.
TEST(CodesRollingCode, ATrackedCodeKeepsItsWidthWhileItRolls) {
  for (const double tracking : {0.0, 0.015, 0.12}) {
    SCOPED_TRACE(tracking);
    auto text = std::make_shared<platform::Published<std::string>>("123 456");
    test::Harness h(View(RollingCodeHost{text, tracking}), {220, 60});
    h.settle();
    const double rest = h.get(test::byId("code")).frame().width();
    text->set("123 789");
    h.settle();
    h.advance(0.05);
    EXPECT_NEAR(h.get(test::byId("code")).frame().width(), rest, 0.6);
  }
}

// Every screen that shows a rolling code (the list, the added pane, the passwords' chips
// and widget) leaves it out of a feedback capture.
TEST(CodesRollingCode, AFeedbackCaptureBlanksTheCode) {
  auto text = std::make_shared<platform::Published<std::string>>("123 456");
  auto shield = std::make_shared<CaptureShield>();
  test::Harness h(View(RollingCodeHost{text}).env(kitenv::captureShield, shield), {220, 60});
  h.settle();
  const std::string shown = "123\u2009456";
  EXPECT_DOUBLE_EQ(h.get(test::byText(shown)).opacity(), 1);
  shield->active = true;
  h.settle();
  EXPECT_DOUBLE_EQ(h.get(test::byText(shown)).opacity(), 0);
  shield->active = false;
  h.settle();
  EXPECT_DOUBLE_EQ(h.get(test::byText(shown)).opacity(), 1);
}

// A link's title wraps onto more lines where its row is narrow, never cut to one line.
TEST(CodesLink, ALongTitleWrapsInANarrowRow) {
  CodesLink link;
  link.title = "Use a recovery key instead of the other Mac";
  link.glyph = Glyph::key;
  test::Harness h(View(link).frame(FrameSpec().maxWidth(150)).padding(10).background(View(Color{0.1, 0.1, 0.12, 1})),
                  {170, 90});
  h.settle();
  ASSERT_TRUE(h.writePNG(artifact("link-wrapped.png")));
  const auto title = h.get(test::byText(link.title)).frame();
  EXPECT_GT(title.height(), 2 * 12 - 1) << "two lines or more";
  EXPECT_LE(title.width(), 150);
}

// Lengths and changes are counted in the characters a reader sees: an accented letter
// written as a letter and its accent is one cell, and the same letter in either form is no change.
TEST(CodesRollingCode, RollsOnlyEqualLengthChangesWithMotion) {
  const struct {
    const char* from;
    const char* to;
    bool reduceMotion;
    bool rolls;
  } cases[] = {
      {"123 456", "123 457", false, true},
      {"123 456", "123 457", true, false},
      {"123 456", "1234 5678", false, false},
      {"123 456", "123 456", false, false},
      {"E\u0301 12", "X 12", false, true},
      {"\U0001F1EB\U0001F1F7 1", "AB 1", false, false},
      {"\U0001F1EB\U0001F1F7 1", "A 1", false, true},
      {"E\u0301 12", "\u00C9 12", false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CodesRollingCode::rolls(c.from, c.to, c.reduceMotion), c.rolls) << c.from << " to " << c.to;
  EXPECT_EQ(CodesRollingCode::characters("1\u20092\u2022"), (std::vector<std::string>{"1", "\u2009", "2", "\u2022"}));
  EXPECT_EQ(CodesRollingCode::characters("E\u0301\U0001F1EB\U0001F1F77"),
            (std::vector<std::string>{"E\u0301", "\U0001F1EB\U0001F1F7", "7"}));
}

TEST_F(CodesScreenRender, ComingBackAfterHalfAnHourHidesTheCodes) {
  twoCodes();
  unlocked();
  lock->noteSeen();
  clock.advance(seconds(1800));
  mount();
  EXPECT_TRUE(h->exists(test::byText("Codes are hidden")));
}


// A codes pane arrives by fading in from a light blur at 98.5 % size on one curve after
// its delay; it leaves folded to nothing and deaf to clicks. The shell's layers beside the
// codes screen wear the same two.

// Where the arrival curve, started at time 0 after its delay, shows at `t`.
double codesArrivalCurveAt(double delay, double t) {
  AnimatedScalar s;
  s.jump(0);
  s.retarget(1, Animation::curve(0.2, 0.7, 0.2, 1.0, 0.3).delayed(delay), 0);
  s.step(t);
  return s.value;
}

View codesArrivingPane(const CodesPaneArrival& arrival) {
  return VStack(HAlign::center, 0, {View(Text("pane")).frame(120, 60).modifier(arrival), Spacer()})
      .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::top()));
}

TEST(CodesPaneArrival, FadesInFromABlurHeldAtItsTopAfterItsDelay) {
  struct Case {
    const char* name;
    CodesPaneArrival arrival;
    bool reduce;
    bool atOnce;
  };
  const Case cases[] = {
      {"a new pane", {0.07, false}, false, false},
      {"beside a notch change", {0.04, false}, false, false},
      {"a pane made arrived", {0.07, true}, false, true},
      {"reduced motion", {0.07, false}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvValues env;
    env.set(env::reduceMotion, c.reduce);
    ui::test::Harness h(codesArrivingPane(c.arrival), {200, 120}, env);
    h.settle();
    auto text = [&] { return h.get(test::byTextContaining("pane")); };
    if (c.atOnce) {
      EXPECT_EQ(text().opacity(), 1);
      EXPECT_EQ(text().blur(), 0);
      EXPECT_EQ(text().scale(), 1);
      continue;
    }
    EXPECT_EQ(text().opacity(), 0);
    EXPECT_EQ(text().blur(), 9);
    EXPECT_NEAR(text().scale(), 0.985, 1e-9);
    double at = 0;
    for (double step : {c.arrival.delay / 2, c.arrival.delay / 2 + 0.05, 0.1, 0.1, 0.2}) {
      h.advance(step);
      at += step;
      SCOPED_TRACE(::testing::Message() << at << " s after it appeared");
      const double f = codesArrivalCurveAt(c.arrival.delay, at);
      EXPECT_NEAR(text().opacity(), f, 1e-3);
      EXPECT_NEAR(text().blur(), 9 * (1 - f), 1e-2);
      EXPECT_NEAR(text().scale(), 0.985 + 0.015 * f, 1e-4);
    }
    EXPECT_NEAR(text().opacity(), 1, 1e-6);
  }
}

TEST(CodesPaneLeaving, AGonePaneFoldsToNothingAndTakesNoClicks) {
  struct Case {
    bool gone;
    double opacity, blur;
    bool folded;
    int taps;
  };
  for (const Case& c : {Case{false, 1, 0, false, 1}, Case{true, 0, 5, true, 0}}) {
    SCOPED_TRACE(c.gone ? "gone" : "shown");
    int taps = 0;
    ui::test::Harness h(VStack(HAlign::center, 0,
                     {View(Text("pane")).frame(120, 60).onTapGesture([&taps] { ++taps; }).modifier(CodesPaneLeaving{c.gone}),
                      View(Text("below")), Spacer()}),
              {200, 160});
    h.settle();
    EXPECT_EQ(h.get(test::byTextContaining("pane")).opacity(), c.opacity);
    EXPECT_EQ(h.get(test::byTextContaining("pane")).blur(), c.blur);
    const double below = h.get(test::byTextContaining("below")).frame().minY();
    if (c.folded)
      EXPECT_NEAR(below, 0, 0.5) << "the pane below moves up into the folded pane's place";
    else
      EXPECT_NEAR(below, 60, 0.5);
    h.tapAt({100, 30});
    EXPECT_EQ(taps, c.taps);
  }
}

}  // namespace
}  // namespace halvo
