// The detail panes' kit: strength levels, class colours, the hidden dots, a row's copy
// feedback, the icon button, the from pill's words, the conflict note's two faces and
// the confirm box, on the manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "codes/parts/CodesParts.hpp"
#include "kit/style/StyledText.hpp"
#include "passwords/detail/PasswordsDetailKit.hpp"
#include "passwords/detail/PasswordsDetailPanes.hpp"
#include "passwords/list/PasswordsListViews.hpp"
#include "passwords/tests/PasswordsArtifacts.hpp"
#include "passwords/tests/PasswordsModelFixture.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using namespace std::chrono;
using testing::PasswordsModelFixture;

std::string artifact(const std::string& name) { return testing::passwordsArtifact(name); }

// Each channel must be strictly closer than tol, by default 0.06, which is about 15 steps of 255.
// Alpha isn't compared, so a colour drawn translucent over black has to be written out as the
// blend it ends up as.
bool near(Color c, const PaletteColor& p, double tol = 0.06) {
  return std::abs(c.r - p.r) < tol && std::abs(c.g - p.g) < tol && std::abs(c.b - p.b) < tol;
}

// Written as fractions of 255 so they can be set beside the pixels read back. Orange and amber are
// the closest pair: their greens differ by 20 / 255, about 0.08, and their blues by 54 / 255,
// about 0.21, so near's default tolerance still tells them apart.
constexpr PaletteColor kRed{1, 69 / 255.0, 58 / 255.0, 1}, kOrange{1, 159 / 255.0, 10 / 255.0, 1},
    kGreen{48 / 255.0, 209 / 255.0, 88 / 255.0, 1}, kBlue{90 / 255.0, 169 / 255.0, 1, 1}, kAmber{1, 179 / 255.0, 64 / 255.0, 1};

// The opaque black ground makes a translucent colour read back as its own value times its alpha.
// The 10 points of padding put the content's top left corner at (10, 10) and, in the default
// 420-point width, its right edge at 410; the positions expected in the tests below are counted
// from there. The view is settled before it is handed back, so a caller can measure at once.
std::unique_ptr<test::Harness> mountOnBlack(View v, Size size = {420, 120}) {
  auto h = std::make_unique<test::Harness>(
      ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), v.padding(10).frame(size.width, size.height, Alignment::topLeading())}), size);
  h->settle();
  return h;
}

TEST(PasswordsDetailStrength, LevelsLightAndWord) {
  struct Case {
    int score;
    int lit;
    PaletteColor ink;
    const char* word;
  };
  // The scores -3 and 9 lie outside the range and must land on its ends: -3 gives one segment and
  // "Very weak", 9 gives four and "Very strong". Scores 0 and 1 light the same single red segment,
  // so only the word separates them.
  const Case cases[] = {{-3, 1, kRed, "Very weak"}, {0, 1, kRed, "Very weak"}, {1, 1, kRed, "Weak"}, {2, 2, kOrange, "Fair"},
                        {3, 3, kGreen, "Strong"},   {4, 4, kGreen, "Very strong"}, {9, 4, kGreen, "Very strong"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.score);
    EXPECT_EQ(PasswordsDetailStrength::litCount(c.score), c.lit);
    EXPECT_EQ(PasswordsDetailStrength::levelWord(c.score), c.word);
    auto h = mountOnBlack(View(PasswordsDetailStrength{c.score, true}));
    // Four 18-point segments 3 apart from x = 10, 4 points high.
    for (int position = 1; position <= 4; ++position) {
      // Samples the middle of each segment: a step of 21 is 18 points of segment and 3 of gap, so
      // positions 1 to 4 read x = 19, 40, 61 and 82. The height comes from the meter found by its
      // label, so a wrong label fails here as well.
      const Color px = h->pixel(10 + (position - 1) * 21 + 9, h->get(test::byLabel(std::string("Strength: ") + c.word)).frame().midY());
      if (position <= c.lit) EXPECT_TRUE(near(px, c.ink)) << position;
      else EXPECT_LT(px.r, 0.2) << position;
    }
    EXPECT_TRUE(h->exists(test::byText(c.word)));
  }
  // Without the word the meter still names its level.
  auto h = mountOnBlack(View(PasswordsDetailStrength{2, false}));
  EXPECT_TRUE(h->exists(test::byLabel("Strength: Fair")));
  EXPECT_FALSE(h->exists(test::byText("Fair")));
}

TEST(PasswordsDetailChars, ClassColoursAndSpaces) {
  // Eight characters must give eight runs even where neighbours share a colour, as $, the tab and
  // the no-break space do. Only the plain space is swapped for a visible sign; the tab and the
  // no-break space come back as they went in.
  const auto runs = PasswordsDetailInlineChars::runs("a1 $\t\u00a0\u0663\u00e9");
  // Stops the test on a wrong count, because the loop below runs to runs.size() and would read
  // past the end of expected if there were more than eight.
  ASSERT_EQ(runs.size(), 8u);
  const std::pair<std::string, PaletteColor> expected[] = {
      {"a", Palette::ink}, {"1", kBlue},  {"\u2423", kAmber},   {"$", kAmber},
      {"\t", kAmber},             {"\u00a0", kAmber}, {"\u0663", kBlue}, {"\u00e9", Palette::ink}};
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].first, expected[i].first) << i;
    EXPECT_EQ(runs[i].second, expected[i].second) << i;
  }
  EXPECT_TRUE(PasswordsDetailInlineChars::runs("").empty());
  // One run per character as it is seen, coloured by what it is, not one per code point.
  struct Case {
    // A \U escape takes exactly eight hex digits, so the 7 after the skin tone is a character of
    // its own: three code points, two runs. The keycap goes the other way, three code points that
    // make one run in the digit's blue.
    const char* password;
    std::vector<std::pair<std::string, PaletteColor>> runs;
  } clusters[] = {
      {"e\u0301x", {{"e\u0301", Palette::ink}, {"x", Palette::ink}}},  // the accent stays with its e
      {"1\uFE0F\u20E3", {{"1\uFE0F\u20E3", kBlue}}},                               // a keycap one
      {"\U0001F44D\U0001F3FD7", {{"\U0001F44D\U0001F3FD", kAmber}, {"7", kBlue}}},  // a toned emoji
      {"\U0001F1E9\U0001F1EA ", {{"\U0001F1E9\U0001F1EA", kAmber}, {"\u2423", kAmber}}},
  };
  for (const auto& c : clusters) EXPECT_EQ(PasswordsDetailInlineChars::runs(c.password), c.runs) << c.password;
  // Drawn, a decomposed accent sits on its letter in the letter's white.
  {
    auto h = mountOnBlack(View(PasswordsDetailInlineChars{"e\u0301a1 $\U0001F44D\U0001F3FD", 36}), {360, 80});
    h->writePNG(artifact("inline-chars-combined.png"));
  }

  // A password wider than its column stays on one line and ends in an ellipsis.
  auto h = mountOnBlack(View(PasswordsDetailInlineChars{std::string(80, 'x') + "1", 13.5}).frame(160, std::nullopt), {200, 60});
  // The text has 81 characters and 160 points of room, under 2 points for each at a size of 13.5.
  // It can't fit on one line, so it is either cut, as wanted here, or wrapped.
  EXPECT_TRUE(h->get(test::byTextContaining("xxx")).isTruncated());
}

TEST(PasswordsDetailDots, TwelveBulletsWhateverThePassword) {
  // The view is built without being given a password, so the number of dots can't tell its length.
  auto h = mountOnBlack(View(PasswordsDetailDots{}));
  const auto dots = h->get(test::byLabel("Password hidden"));
  // Each bullet is a text of its own, which is why the search counts twelve matches and the line
  // after it can ask a single one whether it was cut.
  EXPECT_EQ(h->findAll(test::byText("\u2022")).size(), 12u);
  EXPECT_FALSE(h->get(test::byText("\u2022")).isTruncated());
  EXPECT_GT(dots.frame().width(), 12 * 5.0);
}

TEST(PasswordsDetailRow, CopyFeedbackAndLabelColumn) {
  // Shared between the test and the mounted view: the test writes a new value after mounting, and
  // the next settle shows what the body makes of it.
  auto copied = std::make_shared<platform::Published<bool>>(false);
  struct Host {
    std::shared_ptr<platform::Published<bool>> copied;
    bool withGround = true;
    std::string words = "Copied, clears in 30 s";
    // The row and its copy button are built afresh from the same published value, so the row's
    // words and the button's state can't disagree about whether something was copied.
    View body(Ctx&) const {
      PasswordsDetailRow row;
      row.label = "A label far longer than its column";
      row.labelType = textStyle(12, HalvoType::Weight::medium);
      row.copied = copied->get();
      row.copiedWords = words;
      // The same blue fills all three colours, so the pixel checks don't depend on which of them
      // the row draws with.
      if (withGround) row.ground = LookColor{{0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}};
      row.value = Text("ann@example.com");
      row.actions = {View(PasswordsDetailIconButton{Glyph::copy, "Copy", copied->get(), true, [] {}})};
      return View(PasswordsDetailGroup{{View(row)}}).frame(400, std::nullopt);
    }
  };
  auto h = mountOnBlack(View(Host{copied}), {420, 80});
  EXPECT_TRUE(h->get(test::byTextContaining("A label")).isTruncated());
  // The value starts 12 points after the 96-point column, 14 in from the card.
  EXPECT_NEAR(h->get(test::byText("ann@example.com")).frame().minX(), 10 + 14 + 96 + 12, 0.5);
  // Measured before the copy and kept, so the later pixel checks look at the same spot while the
  // value is hidden.
  const double y = h->get(test::byText("ann@example.com")).frame().midY();
  // The spot is 15 points above the middle line, beyond the 12-point half height of a 24-point
  // button and clear of the value's text. At x = 380 it is still inside the card, whose right edge
  // is at 410.
  EXPECT_TRUE(near(h->pixel(380, y - 15), {0, 0, 1, 1}, 0.1));  // the ground

  *copied = true;
  h->settle();
  // The harness runs on a manual clock, so time passes only when the test moves it. Settling first
  // takes in the new value, and the half second then carries the fade to its end; read earlier,
  // the opacity could be anywhere between 1 and 0.
  h->advance(0.5);
  EXPECT_TRUE(h->exists(test::byText("Copied, clears in 30 s")));
  // The value stays in the tree and is only hidden, so it can still be found and measured while
  // the copied words are shown.
  EXPECT_TRUE(h->get(test::byText("ann@example.com")).isHidden());
  EXPECT_NEAR(h->get(test::byText("ann@example.com")).opacity(), 0, 1e-6);
  // The wash, not the ground, while copied.
  EXPECT_TRUE(near(h->pixel(380, y - 15), {48 / 255.0 * 0.12, 209 / 255.0 * 0.12, 88 / 255.0 * 0.12, 1}, 0.03));
  ASSERT_TRUE(h->writePNG(artifact("kit-row-copied.png")));

  *copied = false;
  h->settle();
  h->advance(0.5);
  EXPECT_FALSE(h->exists(test::byText("Copied, clears in 30 s")));
  EXPECT_NEAR(h->get(test::byText("ann@example.com")).opacity(), 1, 1e-6);
  EXPECT_TRUE(near(h->pixel(380, y - 15), {0, 0, 1, 1}, 0.1));
}

// The header's two sizes change mark, gaps and title together; a long name ends in an
// ellipsis on one line while the right views keep their room; the sub line shows one line.
TEST(PasswordsDetailHeader, SizesLongNamesAndOneSubLine) {
  // The box has a fixed size of 60 by 24 and a label to find it by, so a header that squeezes its
  // right views shows up as a narrower frame.
  auto box = [](const std::string& label) { return View(Color{0, 0, 1, 1}).frame(60, 24).accessibilityLabel(label); };
  struct Case {
    bool small;
    double mark, gap, titleHeight;
  };
  // The expected title heights are one line each: 20 * 1.2 = 24 points for the large size and 15 *
  // 1.25 = 18.75 for the small one. They are more than 5 points apart, so the 1.5 tolerance can't
  // take one size for the other.
  for (const Case& c : {Case{false, 44, 14, 20 * 1.2}, Case{true, 30, 12, 15 * 1.25}}) {
    SCOPED_TRACE(c.small);
    auto h = mountOnBlack(View(PasswordsDetailHeader{"Digital", std::nullopt, c.small,
                                                     styledText("first line\nsecond line", textStyle(12.5, HalvoType::Weight::regular, 1.3)),
                                                     box("Edit")}),
                          {420, 80});
    const Rect mark = h->get(test::byTypeName("CodesMark")).frame();
    const Rect title = h->get(test::byText("Digital")).frame();
    EXPECT_NEAR(mark.width(), c.mark, 0.5);
    EXPECT_NEAR(title.minX() - mark.maxX(), c.gap, 0.5);
    EXPECT_NEAR(title.height(), c.titleHeight, 1.5);
    EXPECT_NEAR(h->get(test::byLabel("Edit")).frame().maxX(), 410, 1) << "the right views sit at the trailing end";
    // One sub line is 12.5 * 1.3 = 16.25 points high and two would be 32.5. The limit of one and a
    // half lines, about 24.4, falls between them, so the line break in the text must not open a
    // second line.
    EXPECT_LT(h->get(test::byTextContaining("first line")).frame().height(), 12.5 * 1.3 * 1.5) << "one sub line";
  }
  const std::string name = "A login with a name far too long for the room that its header gives it here";
  auto h = mountOnBlack(View(PasswordsDetailHeader{name, 3, false, Text("digital.example"),
                                                   HStack(VAlign::center, 8, {box("Edit"), box("Copy")})}),
                        {420, 80});
  EXPECT_TRUE(h->get(test::byText(name)).isTruncated());
  // The same kind of limit for the title: one line is 24 points, two are 48, and the bound is 36.
  EXPECT_LT(h->get(test::byText(name)).frame().height(), 20 * 1.2 * 1.5);
  EXPECT_NEAR(h->get(test::byLabel("Edit")).frame().width(), 60, 0.5);
  EXPECT_NEAR(h->get(test::byLabel("Copy")).frame().maxX(), 410, 1);
  // With the right edge at 410, Copy spans 350 to 410 and Edit 282 to 342, which leaves the gap of
  // 8 between them. The long name has to give way to these 128 points and not the other way round.
  EXPECT_NEAR(h->get(test::byLabel("Copy")).frame().minX() - h->get(test::byLabel("Edit")).frame().maxX(), 8, 0.5);
  ASSERT_TRUE(h->writePNG(artifact("kit-header-long-name.png")));
}

// A truth line wraps its whole text; its glyph sits level with the first line, or on the
// middle of the block when centred, in a column of its own width whatever the glyph.
TEST(PasswordsDetailTruth, WrapsAndPlacesItsGlyph) {
  const std::string long_ = "Old passwords stay with the login, encrypted and synced like the rest, so a change on any "
                            "device never loses one, whichever Mac made it.";
  // Finds the first and last rows of the area that hold a strongly red pixel, going down by half
  // points. It works because the caller draws the glyph in pure red. With no red found, top stays
  // at 1e9 and bottom at -1, so callers must check bottom >= top before they use the pair.
  auto glyphRows = [](test::Harness& h, Rect area) {
    double top = 1e9, bottom = -1;
    for (double y = area.minY(); y < area.maxY(); y += 0.5)
      for (double x = area.minX(); x < area.maxX(); x += 1)
        if (const Color c = h.pixel(x, y); c.r > 0.5 && c.g < 0.3 && c.b < 0.3) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    return std::pair(top, bottom);
  };
  for (const bool centred : {false, true}) {
    SCOPED_TRACE(centred);
    auto h = mountOnBlack(View(PasswordsDetailTruth{Glyph::lock, long_, 18, 10, PaletteColor{1, 0, 0, 1}, centred}).frame(260, std::nullopt),
                          {280, 120});
    const auto text = h->get(test::byText(long_));
    EXPECT_FALSE(text.isTruncated());
    // Three lines at 12 points with a line height of 1.45 come to 52.2 points; the 1 taken off
    // allows for rounding. A text of one line would make the two glyph positions tested below the
    // same.
    EXPECT_GT(text.frame().height(), 3 * 12 * 1.45 - 1) << "three lines or more";
    EXPECT_NEAR(text.frame().minX(), 10 + 18 + 10, 0.5);
    // The strip covers the glyph's 18-point column only, from x = 10 to 28 and over the full
    // height, so it finds the glyph wherever it was placed vertically.
    const auto [top, bottom] = glyphRows(*h, Rect{10, 0, 18, 120});
    // An assertion and not an expectation, because without any red pixel the middle worked out
    // next would come from the two starting values and mean nothing.
    ASSERT_GE(bottom, top) << "the glyph is drawn in its column";
    const double middle = (top + bottom) / 2;
    // In a block of three lines the middle is about 26 points below the top, while the first line
    // ends at 17.4. A glyph placed the wrong way therefore fails whichever of the two checks
    // applies.
    if (centred) EXPECT_NEAR(middle, text.frame().midY(), 2);
    else EXPECT_LT(middle, text.frame().minY() + 12 * 1.45) << "level with the first line";
    ASSERT_TRUE(h->writePNG(artifact(centred ? "kit-truth-centred.png" : "kit-truth-first-line.png")));
  }
  // Stacked lines with different glyphs align their texts; an empty text keeps the column.
  auto h = mountOnBlack(VStack(HAlign::leading, 5,
                               {View(PasswordsDetailTruth{Glyph::globe, "Used on digital.example", 16, 8, Palette::inkTertiary, true}),
                                View(PasswordsDetailTruth{Glyph::importFile, "Imported from a file", 16, 8, Palette::inkTertiary, true}),
                                View(PasswordsDetailTruth{Glyph::plus, "", 16, 8, PaletteColor{1, 0, 0, 1}, true})}),
                        {280, 120});
  EXPECT_NEAR(h->get(test::byText("Used on digital.example")).frame().minX(), 10 + 16 + 8, 0.5);
  EXPECT_NEAR(h->get(test::byText("Imported from a file")).frame().minX(), 10 + 16 + 8, 0.5);
  // The strip runs past all three glyphs, but only the last one is drawn in red, so a hit can only
  // come from the line whose text is empty.
  const auto [top, bottom] = glyphRows(*h, Rect{10, 0, 16, 120});
  EXPECT_GE(bottom, top) << "an empty line still draws its glyph";
}

TEST(PasswordsDetailBigChars, CellsColoursSummaryAndTheCopiedGround) {
  // Gives the pixel with the largest sum of red, green and blue. The edges of a letter are blended
  // with the dark ground and read too dim, so the brightest sample in the frame is the nearest to
  // the true ink. Half-point steps help to hit thin strokes.
  auto brightest = [](test::Harness& h, Rect r) {
    Color best{0, 0, 0, 1};
    for (double x = r.minX(); x < r.maxX(); x += 0.5)
      for (double y = r.minY(); y < r.maxY(); y += 0.5) {
        const Color c = h.pixel(x, y);
        if (c.r + c.g + c.b > best.r + best.g + best.b) best = c;
      }
    return best;
  };
  {
    auto h = mountOnBlack(View(PasswordsDetailBigChars{"ab 7!", false, "Copied, clears in 30 s"}), {460, 200});
    h->writePNG(artifact("big-chars.png"));
    // Cells carry their position, counted from 0, as their id. Cell 0 is measured here and again
    // for the long password below, where it must have shrunk from 54 by 70 to 38 by 50.
    const auto cell = h->get(test::byId(ViewId("0"))).frame();
    EXPECT_NEAR(cell.width(), 54, 0.01);
    EXPECT_NEAR(cell.height(), 70, 0.01);
    EXPECT_GT(h->get(test::byText("a")).frame().height(), 30) << "36-point characters";
    struct Case {
      const char* shown;
      PaletteColor ink;
    } inks[] = {{"a", {1, 1, 1, 1}}, {"7", kBlue}, {"!", kAmber}, {"\u2423", kAmber}};
    for (const auto& c : inks) EXPECT_TRUE(near(brightest(*h, h->get(test::byText(c.shown)).frame()), c.ink, 0.1)) << c.shown;
    // The space counts as a symbol: "ab 7!" has the letters a and b, the digit 7, and the space
    // and ! as its 2 symbols.
    EXPECT_TRUE(h->exists(test::byText("5 characters: 2 letters, 1 digit, 2 symbols")));
    // The summary's digit part is blue, its symbols part orange.
    const auto summary = h->get(test::byText("5 characters: 2 letters, 1 digit, 2 symbols")).frame();
    // The summary is one line in several colours, so its brightest pixel would tell about one of
    // them at most. Counting the samples near each ink shows that both coloured parts are drawn.
    int blue = 0, amber = 0;
    for (double x = summary.minX(); x < summary.maxX(); x += 0.5)
      for (double y = summary.minY(); y < summary.maxY(); y += 0.5) {
        const Color px = h->pixel(x, y);
        blue += near(px, kBlue, 0.12) ? 1 : 0;
        amber += near(px, kAmber, 0.12) ? 1 : 0;
      }
    EXPECT_GT(blue, 5);
    EXPECT_GT(amber, 5);
    EXPECT_EQ(h->get(test::byLabel("Password, 5 characters")).label(), "Password, 5 characters");
  }
  {
    // A letter with its combining mark and an emoji with its skin tone fill one cell each.
    auto h = mountOnBlack(View(PasswordsDetailBigChars{"e\u0301a\U0001F44D\U0001F3FD", false, ""}), {460, 200});
    h->writePNG(artifact("big-chars-combined.png"));
    EXPECT_TRUE(h->exists(test::byText("e\u0301")));
    EXPECT_TRUE(h->exists(test::byId(ViewId("2"))));
    EXPECT_FALSE(h->exists(test::byId(ViewId("3")))) << "a character was split across cells";
    EXPECT_TRUE(h->exists(test::byLabel("Password, 3 characters")));
  }
  {
    auto h = mountOnBlack(View(PasswordsDetailBigChars{std::string(33, 'x'), false, ""}), {460, 420});
    const auto cell = h->get(test::byId(ViewId("0"))).frame();
    EXPECT_NEAR(cell.width(), 38, 0.01);
    EXPECT_NEAR(cell.height(), 50, 0.01);
  }
  {
    auto h = mountOnBlack(View(PasswordsDetailBigChars{"ab 7!", true, "Copied, clears in 30 s"}), {460, 200});
    h->advance(1.0);
    h->writePNG(artifact("big-chars-copied.png"));
    EXPECT_TRUE(h->exists(test::byText("Copied, clears in 30 s")));
    // The summary is faded out and not removed, so it is still found by its id at opacity 0 once
    // the second above has passed.
    EXPECT_NEAR(h->get(test::byId("summary")).opacity(), 0, 1e-6);
    const auto card = h->get(test::byLabel("Password, 5 characters")).frame();
    // Read near the card's corner to get the ground and not a character. Comparing green with red
    // in the same pixel shows the tint without fixing its exact shade, since a neutral grey would
    // have the two equal.
    const Color ground = h->pixel(card.minX() + 6, card.minY() + 8);
    EXPECT_GT(ground.g, ground.r + 0.05) << "the ground turns green while copied";
  }
}

TEST(PasswordsDetailIconButton, DisabledIgnoresPressesAndDims) {
  int pressed = 0;
  // The two buttons add different amounts, so the one counter tells which of them acted: 0 after
  // the tap on the disabled one, then exactly 10. A total of 1 or 11 would mean the disabled
  // button ran its action.
  auto h = mountOnBlack(HStack(VAlign::center, 8,
                               {View(PasswordsDetailIconButton{Glyph::copy, "Copy one", false, false, [&pressed] { ++pressed; }}),
                                View(PasswordsDetailIconButton{Glyph::eye, "Show one", true, true, [&pressed] { pressed += 10; }})}));
  h->tap(test::byLabel("Copy one"));
  h->settle();
  EXPECT_EQ(pressed, 0);
  EXPECT_NEAR(h->get(test::byLabel("Copy one")).opacity(), 0.32, 1e-6);
  EXPECT_EQ(h->get(test::byLabel("Copy one")).helpText(), "Copy one");
  EXPECT_NEAR(h->get(test::byLabel("Copy one")).frame().width(), 24, 0.5);
  h->tap(test::byLabel("Show one"));
  h->settle();
  EXPECT_EQ(pressed, 10);
}

// The round wash follows the pointer on a live button only.
TEST(PasswordsDetailIconButton, HoverWashOnlyWhenEnabled) {
  const struct {
    bool enabled;
    bool washed;
  } cases[] = {{true, true}, {false, false}};
  for (const auto& c : cases) {
    // Each case gets a harness of its own, so no pointer position or half-finished fade is carried
    // over from the one before.
    auto h = mountOnBlack(View(PasswordsDetailIconButton{Glyph::copy, "Copy one", false, c.enabled, [] {}}));
    const Rect f = h->get(test::byLabel("Copy one")).frame();
    // At half height a round wash reaches its full width, so a point 3 in from the edge is inside
    // it while staying away from the glyph in the middle. The same distance from a corner would
    // miss the circle.
    const Point edge{f.minX() + 3, f.midY()};
    const double before = h->pixel(edge.x, edge.y).r;
    h->hover(test::byLabel("Copy one"));
    h->advance(1.0);
    h->settle();
    const double after = h->pixel(edge.x, edge.y).r;
    // Compares two truth values, so one line covers both cases: the live button must brighten by
    // more than 0.02, about 5 steps of 255, and the disabled one must not.
    EXPECT_EQ(after > before + 0.02, c.washed) << "enabled " << c.enabled << ": " << before << " -> " << after;
  }
}

TEST(PasswordsDetailFromPill, Words) {
  const auto utc = PasswordsCalendar::utc();
  // A fixed day 20000 days after the clock's epoch, at 14:12; with the UTC calendar passed in, the
  // pill's words don't depend on the zone of the machine that runs the test.
  const PasswordsDate at = PasswordsDate{} + hours(24 * 20000) + hours(14) + minutes(12);
  const PasswordsDate early = PasswordsDate{} + hours(24 * 20000) + hours(9) + minutes(5);
  // The time for this Mac's side starts out empty, so its words stop at "this Mac's". Once it is
  // set they gain ", 9:05": the hour without a leading zero, the minutes with one.
  PasswordsDetailConflict c{"Studio's iPhone", at, std::nullopt, 0};
  EXPECT_EQ(PasswordsDetailFromPill::text(true, c, utc), "this Mac's");
  EXPECT_EQ(PasswordsDetailFromPill::text(false, c, utc), "Studio's iPhone, 14:12");
  c.mineAt = early;
  EXPECT_EQ(PasswordsDetailFromPill::text(true, c, utc), "this Mac's, 9:05");
}

TEST(PasswordsDetailConfirm, CheckAndButtons) {
  auto h = mountOnBlack(View(PasswordsDetailConfirm{"Restored", true, "The one it replaced is right under Now, if you need it back.",
                                                    {Button(std::string("Undo"), [] {})}}),
                        {420, 100});
  auto plain = mountOnBlack(View(PasswordsDetailConfirm{"Use it again?", false, "A sentence.",
                                                        {Button(std::string("Cancel"), [] {}), Button(std::string("Restore"), [] {})}}),
                            {420, 100});
  // The check sits 6 points before a done title; a plain title starts at the inset.
  EXPECT_NEAR(h->get(test::byText("Restored")).frame().minX(), 10 + 14 + 15 + 6, 0.5);
  EXPECT_NEAR(plain->get(test::byText("Use it again?")).frame().minX(), 10 + 14, 0.5);
  const Rect cancel = plain->get(test::byText("Cancel")).frame(), restore = plain->get(test::byText("Restore")).frame();
  EXPECT_LT(cancel.maxX(), restore.minX());
  EXPECT_NEAR(restore.maxX(), 410 - 12, 8);  // at the trailing side
  ASSERT_TRUE(h->writePNG(artifact("kit-confirm-done.png")));
}

// TEST_F takes its suite name from the class, so this empty subclass gives the conflict tests a
// name of their own while they share the model fixture.
class PasswordsConflictNoteTest : public PasswordsModelFixture {};

TEST_F(PasswordsConflictNoteTest, TwoFacesAndTheirActions) {
  auto d = login("d", "Digital", "ann", "https://digital.example");
  d.password = "mine-now";
  // The entry in the History names another device, and that is what makes the login a conflict.
  // The note shows this full name beside the time, but shortens it to "MacBook Air" in its
  // sentence.
  d.history = {{"theirs-was", clock.wallNow() - hours(2), std::string("Studio's MacBook Air")}};
  add(d);
  unlocked();
  makeAndRefresh();
  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::conflict, "d"));
  auto h = std::make_unique<test::Harness>(
      ZStack(Alignment::topLeading(),
             {View(Color{0, 0, 0, 1}), View(PasswordsScreen{model, {}, nullptr}).padding(EdgeInsets{20, 22, 16, 22}).frame(560, 520, Alignment::topLeading())}),
      Size{560, 520});
  // The fixture and the harness each keep a clock. Moving the harness by the difference brings
  // both to the same wall time, so a time taken from one isn't read against another moment on the
  // other.
  h->clock().advance(clock.wallNow() - h->clock().wallNow());
  // Work on the loop can change the model, and drawing that change can start more work on the
  // loop, so one pass over each may not be enough. Four rounds let such a chain run out, and the
  // fixed count ends even if something keeps going.
  auto settle = [&] {
    for (int i = 0; i < 4; ++i) {
      loop.runUntilIdle();
      h->settle();
    }
  };
  settle();
  // The taps below need the note to be there, so the test stops if it isn't and prints the view
  // tree to show what was drawn instead.
  ASSERT_TRUE(h->exists(test::byTextContaining("Changed on two devices"))) << h->tree();
  EXPECT_TRUE(h->exists(test::byTextContaining("Halvo kept the MacBook Air's and saved this Mac's in History.")));
  EXPECT_TRUE(h->exists(test::byText("Use this Mac's")));
  EXPECT_TRUE(h->exists(test::byText("Show History")));
  EXPECT_TRUE(h->exists(test::byTextContaining("Studio's MacBook Air, ")));

  h->tap(test::byText("Use this Mac's"));
  settle();
  // The settle before this runs the swap that the tap started, the second then lets the change of
  // faces play out, and the settle after it takes in what that left behind.
  h->advance(1.0);
  settle();
  EXPECT_TRUE(h->exists(test::byText("Now using this Mac's password.")));
  EXPECT_TRUE(h->exists(test::byText("The MacBook Air's is in History, so nothing is lost either way.")));
  EXPECT_TRUE(h->exists(test::byText("Undo")));
  EXPECT_TRUE(h->exists(test::byTextContaining("this Mac's")));
  EXPECT_FALSE(h->exists(test::byText("Use this Mac's")));
  ASSERT_TRUE(h->writePNG(artifact("conflict-mine.png")));

  h->tap(test::byText("Undo"));
  settle();
  h->advance(1.0);
  settle();
  EXPECT_TRUE(h->exists(test::byText("Use this Mac's")));
  // Kept for last because it moves the route from the conflict to the History; by then Undo has
  // brought the first face back.
  h->tap(test::byText("Show History"));
  settle();
  EXPECT_EQ(model->route().kind, PasswordsModel::Route::Case::history);
  EXPECT_EQ(model->route().id, "d");
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

TEST(PasswordsDetailDeleteAsk, WordsWhatGoesAndRunsItsButtons) {
  PasswordsRowItem login, linked, code;
  login.kind = linked.kind = PasswordsRowItem::Kind::login;
  // The linked login differs from the plain one only by its code id, and that alone must change
  // the title to "Delete this login and its code?". With no row at all, the box falls back to the
  // plain login's words.
  linked.codeID = "c1";
  code.kind = PasswordsRowItem::Kind::codeOnly;
  struct Case {
    std::optional<PasswordsRowItem> row;
    const char* title;
  } cases[] = {{std::nullopt, "Delete this login?"},
               {login, "Delete this login?"},
               {linked, "Delete this login and its code?"},
               {code, "Delete this code?"}};
  for (const auto& c : cases) {
    int cancelled = 0, removed = 0;
    // The harness is declared after the counters its buttons refer to, so it is destroyed before
    // them.
    auto h = mountOnBlack(View(PasswordsDetailDeleteAsk{c.row, [&] { ++cancelled; }, [&] { ++removed; }}), {460, 100});
    ASSERT_TRUE(h->exists(test::byText(c.title))) << c.title;
    EXPECT_TRUE(h->exists(test::byText("Moves to Recently deleted for 30 days.")));
    h->tap(test::byText("Delete"));
    // Cancel can still be tapped after Delete because the box doesn't close itself; it only calls
    // what it was given. One tap on each with both counters at exactly 1 shows that the two
    // actions aren't crossed.
    h->tap(test::byText("Cancel"));
    EXPECT_EQ(removed, 1) << c.title;
    EXPECT_EQ(cancelled, 1) << c.title;
  }
  auto h = mountOnBlack(View(PasswordsDetailDeleteAsk{linked, [] {}, [] {}}), {460, 100});
  h->writePNG(artifact("detail-delete-ask.png"));
  // Red at 0.12 over black inside the card, 12 points in from its leading edge to the title.
  const auto title = h->get(test::byText("Delete this login and its code?")).frame();
  // The title starts 12 points inside the card, so 6 points before it is halfway into that inset:
  // on the card's ground and off the letters.
  const Color ground = h->pixel(title.minX() - 6, title.minY() + 2);
  EXPECT_NEAR(ground.r, 0.12, 0.02);
  // Over black a channel is its value times the alpha: 69 / 255 * 0.12 is about 0.03 for green,
  // against 0.12 for red.
  EXPECT_NEAR(ground.g, 69 / 255.0 * 0.12, 0.02);
}

TEST(PasswordsDetailLockedLine, OneLineAndItsUnlock) {
  int unlocks = 0;
  auto h = mountOnBlack(View(PasswordsDetailLockedLine{[&] { ++unlocks; }}), {460, 80});
  h->writePNG(artifact("detail-locked-line.png"));
  EXPECT_TRUE(h->exists(test::byText("Passwords and codes are hidden")));
  EXPECT_FALSE(h->exists(test::byTextContaining("Touch ID shows them"))) << "the list's banner sentence";
  h->tap(test::byText("Show with Touch ID"));
  EXPECT_EQ(unlocks, 1);
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

TEST(PasswordsCharactersByClass, TheEditorColoursWholeCharactersAndKeepsSpaces) {
  const PaletteColor white{1, 1, 1, 1}, blue{90 / 255.0, 169 / 255.0, 1, 1}, amber{1, 179 / 255.0, 64 / 255.0, 1};
  struct Case {
    const char* password;
    std::vector<std::pair<std::string, PaletteColor>> runs;
  } cases[] = {
      {"", {}},
      {"e\u0301", {{"e\u0301", white}}},  // the accent stays with its letter
      {"a b", {{"a", white}, {" ", amber}, {"b", white}}},
      {"\u0663", {{"\u0663", blue}}},  // an Arabic-Indic digit
      {"\U0001F44D\U0001F3FD7", {{"\U0001F44D\U0001F3FD", amber}, {"7", blue}}},
  };
  // Unlike runs, characterRuns leaves the space as a space. Joined up again, the pieces of "a b"
  // are "a b", so the coloured text stays equal to the password that is being edited.
  for (const auto& c : cases) EXPECT_EQ(PasswordsDetailInlineChars::characterRuns(c.password), c.runs) << c.password;
  // The detail's one-line characters still show a space as the open-box sign.
  EXPECT_EQ(PasswordsDetailInlineChars::runs(" ").front().first, "\u2423");
}

}  // namespace
}  // namespace halvo
