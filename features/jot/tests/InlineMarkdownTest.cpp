// Inline Markdown of note previews: what is styled, what stays literal, what fails.
#include "features/jot/InlineMarkdown.hpp"

#include <gtest/gtest.h>

namespace halvo {
namespace {

MarkdownRun plain(std::string t) { return MarkdownRun{std::move(t), false, false, false, false, std::nullopt}; }
MarkdownRun strong(std::string t) { MarkdownRun r = plain(std::move(t)); r.strong = true; return r; }
MarkdownRun em(std::string t) { MarkdownRun r = plain(std::move(t)); r.emphasis = true; return r; }
MarkdownRun code(std::string t) { MarkdownRun r = plain(std::move(t)); r.code = true; return r; }
MarkdownRun struck(std::string t) { MarkdownRun r = plain(std::move(t)); r.strike = true; return r; }
MarkdownRun link(std::string t, std::string to) { MarkdownRun r = plain(std::move(t)); r.link = std::move(to); return r; }

TEST(InlineMarkdown, StylesInlineConstructsAndKeepsBlockSyntaxAndSpaces) {
  struct Case {
    std::string source;
    std::vector<MarkdownRun> runs;
  } cases[] = {
      {"**bold** end", {strong("bold"), plain(" end")}},
      {"__bold__", {strong("bold")}},
      {"an *aside* here", {plain("an "), em("aside"), plain(" here")}},
      {"run `ls -la` now", {plain("run "), code("ls -la"), plain(" now")}},
      {"``a ` b``", {code("a ` b")}},
      {"see [the docs](https://x.example/a_(b)) ok", {plain("see "), link("the docs", "https://x.example/a_(b)"), plain(" ok")}},
      {"[**big** link](u)", {MarkdownRun{"big", true, false, false, false, "u"}, link(" link", "u")}},
      {"~~gone~~ kept", {struck("gone"), plain(" kept")}},
      {"# heading\n- item\n> quote", {plain("# heading\n- item\n> quote")}},
      {"two  spaces\n\nand lines", {plain("two  spaces\n\nand lines")}},
      {"\\*not em\\* and \\`tick", {plain("*not em* and `tick")}},
      {"snake_case_name and 2 * 3", {plain("snake_case_name and 2 * 3")}},
      {"- [ ] eggs [x] done [link]", {plain("- [ ] eggs [x] done [link]")}},
      {"*a **b** c*", {em("a "), MarkdownRun{"b", true, true, false, false, std::nullopt}, em(" c")}},
  };
  for (const auto& c : cases) {
    const auto runs = InlineMarkdown::parse(c.source);
    ASSERT_TRUE(runs.has_value()) << c.source;
    EXPECT_EQ(*runs, c.runs) << c.source;
  }
}

// A delimiter without its closer is text as typed; what closes around it is still styled.
TEST(InlineMarkdown, AnUnclosedDelimiterStaysLiteralAndTheRestIsStyled) {
  struct Case {
    std::string source;
    std::vector<MarkdownRun> runs;
  } cases[] = {
      {"an `unclosed code span", {plain("an `unclosed code span")}},
      {"**never closed", {plain("**never closed")}},
      {"half *open", {plain("half *open")}},
      {"~~dangling", {plain("~~dangling")}},
      {"[label](u) and `x", {link("label", "u"), plain(" and `x")}},
      {"**Call** Bob re 3*4 pricing", {strong("Call"), plain(" Bob re 3*4 pricing")}},
      {"``code` and `x`", {plain("``code"), code("and"), plain("x`")}},
      {"*a **b c*", {em("a **b c")}},
      {"~~a *b~~ c", {struck("a *b"), plain(" c")}},
      {"*x ~~y* z", {em("x ~~y"), plain(" z")}},
  };
  for (const auto& c : cases) {
    const auto runs = InlineMarkdown::parse(c.source);
    ASSERT_TRUE(runs.has_value()) << c.source;
    EXPECT_EQ(*runs, c.runs) << c.source;
  }
  const auto spans = InlineMarkdown::render("**Call** re 3*4", ui::Font::system(11), ui::Color::white());
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].text, "Call");
  EXPECT_EQ(spans[1].text, " re 3*4");
}

TEST(InlineMarkdown, DeepNestingIsRefusedAndHugeInputStaysLinear) {
  std::string deep;
  for (std::size_t i = 0; i <= InlineMarkdown::maxDepth; ++i) deep += i % 2 ? "*x " : "~~x ";
  EXPECT_FALSE(InlineMarkdown::parse(deep).has_value());
  // Many open brackets and link starts: parsed in one pass, kept as text.
  std::string brackets;
  for (int i = 0; i < 20000; ++i) brackets += "[a](";
  const auto runs = InlineMarkdown::parse(brackets);
  ASSERT_TRUE(runs.has_value());
  EXPECT_EQ(runs->size(), 1u);
}

TEST(InlineMarkdown, SpansCarryTheStyles) {
  const auto runs = InlineMarkdown::parse("**b** *i* `c` ~~s~~ [l](u)");
  ASSERT_TRUE(runs.has_value());
  const ui::Color blue{0, 0, 1, 1};
  const auto spans = InlineMarkdown::spans(*runs, ui::Font::system(11), blue);
  auto find = [&](const std::string& t) {
    for (const auto& s : spans)
      if (s.text == t) return s;
    ADD_FAILURE() << t;
    return ui::TextSpan{};
  };
  EXPECT_GE(find("b").font->weight, ui::Font::semibold);
  EXPECT_TRUE(find("i").font->italic);
  EXPECT_EQ(find("c").font->design, ui::Font::Design::mono);
  EXPECT_EQ(find("s").color, std::optional<ui::Color>(ui::Color::white(0.42)));
  EXPECT_EQ(find("s").strikethrough, std::optional<ui::Color>(ui::Color::white(0.42)));
  EXPECT_EQ(find("l").color, std::optional<ui::Color>(blue));
  EXPECT_EQ(find("l").underline, std::optional<ui::Color>(blue));
  EXPECT_EQ(find("b").strikethrough, std::nullopt);
  EXPECT_EQ(find("b").underline, std::nullopt);
}

}  // namespace
}  // namespace halvo
