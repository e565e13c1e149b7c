#include "kit/views/WrappingText.hpp"

#include <gtest/gtest.h>

#include "kit/tests/KitArtifacts.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

const HalvoType& style() { return HalvoType::settingsRowTitle; }

std::vector<std::string> texts(const std::string& s, std::optional<double> width) {
  std::vector<std::string> out;
  for (const auto& [t, w] : TextLines::lineTexts(s, style(), width)) out.push_back(t);
  return out;
}

TEST(TextLines, PiecesAndLineBreaks) {
  EXPECT_TRUE(TextLines::pieces("", style()).empty());
  EXPECT_EQ(TextLines::size({}, style(), ProposedSize::unspecified()).height, style().size * style().lineHeight);
  EXPECT_EQ(WrappingText::widestLineWidth("", style()), 0);

  const auto ps = TextLines::pieces("Open on hover", style());
  ASSERT_EQ(ps.size(), 3u);
  EXPECT_EQ(ps[0].shown, "Open");
  EXPECT_EQ(ps[0].spaced, "Open ");
  EXPECT_GT(ps[0].advance, ps[0].width);
  EXPECT_EQ(ps[2].spaced, "hover");
  EXPECT_DOUBLE_EQ(WrappingText::widestLineWidth("Open on hover", style()), ps[2].width);

  // A final line feed adds no empty line; two in a row give one empty line; CR LF counts once.
  EXPECT_EQ(texts("one\n", std::nullopt), (std::vector<std::string>{"one"}));
  EXPECT_EQ(texts("one\n\ntwo", std::nullopt), (std::vector<std::string>{"one", "", "two"}));
  EXPECT_EQ(texts("one\r\ntwo", std::nullopt), (std::vector<std::string>{"one", "two"}));
  // Without a width only line breaks break.
  EXPECT_EQ(texts("a b c d", std::nullopt).size(), 1u);
}

TEST(TextLines, WrapsAtTheWidthWithinASixtyFourth) {
  const auto ps = TextLines::pieces("alpha beta", style());
  const double both = ps[0].advance + ps[1].width;
  EXPECT_EQ(TextLines::lines(ps, both).size(), 1u);
  EXPECT_EQ(TextLines::lines(ps, both - 1.0 / 128).size(), 1u);  // within 1/64 stays
  EXPECT_EQ(TextLines::lines(ps, both - 1.0 / 32).size(), 2u);
  // Trailing spaces do not count; leading spaces of a wrapped line are not drawn.
  auto lines = TextLines::lineTexts("alpha   beta", style(), ps[0].width + 1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].first, "alpha");
  EXPECT_DOUBLE_EQ(lines[0].second, ps[0].width);
  EXPECT_EQ(lines[1].first, "beta");
  // A word wider than the width keeps its own line; the size is capped.
  const auto wide = TextLines::pieces("Extraordinarily", style());
  const auto wl = TextLines::lines(wide, 20);
  ASSERT_EQ(wl.size(), 1u);
  EXPECT_EQ(TextLines::size(wl, style(), {20.0, std::nullopt}).width, 20);
}

TEST(TextLines, CacheEmptiesPastItsLimit) {
  (void)TextLines::pieces("seed", style());
  for (std::size_t i = TextLines::cachedCount(); i < TextLines::cacheLimit; ++i)
    (void)TextLines::pieces("filler " + std::to_string(i), style());
  EXPECT_EQ(TextLines::cachedCount(), TextLines::cacheLimit);
  (void)TextLines::pieces("the one past the limit", style());
  EXPECT_EQ(TextLines::cachedCount(), 1u);
  HalvoType other = style();
  other.size += 1;  // another style is another key
  (void)TextLines::pieces("the one past the limit", other);
  EXPECT_EQ(TextLines::cachedCount(), 2u);
}

TEST(WrappingText, RightToLeftRanges) {
  struct Case {
    const char* text;
    bool rtl;
  } cases[] = {{"hello", false}, {"\u05E9\u05DC\u05D5\u05DD", true}, {"\u0645\u0631\u062D\u0628\u0627", true},
               {"\u0928\u092E\u0938\u094D\u0924\u0947", false}, {"\u0E2A\u0E27\u0E31\u0E2A", false}};
  for (const auto& c : cases) EXPECT_EQ(WrappingText::isRightToLeft(c.text), c.rtl) << c.text;
}

TEST(WrappingText, DrawsItsLinesAndTrailingAlignment) {
  const std::string text = "Show the notch on every screen, also while a full-screen app runs";
  View v = VStack(HAlign::leading, 10,
                  {View(WrappingText{text, HalvoType::settingsRowTitle, WrappingText::Alignment::leading}).frame(160, std::nullopt, Alignment::topLeading()),
                   View(WrappingText{text, HalvoType::settingsBody, WrappingText::Alignment::trailing}).frame(160, std::nullopt, Alignment::topTrailing())})
               .foregroundColor(Palette::windowInk)
               .padding(10)
               .background(View(Palette::settingsGrey42));
  test::Harness h(v, {200, 200});
  h.settle();
  h.writePNG(kittest::artifact("wrapping-text.png"));
  auto node = h.get(test::byLabel(text));
  const auto lines = TextLines::lines(TextLines::pieces(text, HalvoType::settingsRowTitle), 160);
  EXPECT_GE(lines.size(), 3u);
  EXPECT_DOUBLE_EQ(node.frame().size.height, HalvoType::settingsRowTitle.size * HalvoType::settingsRowTitle.lineHeight *
                                                 static_cast<double>(lines.size()));
}

}  // namespace
}  // namespace halvo
