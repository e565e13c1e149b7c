#include "kit/RollingText.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using Cell = RollingText::Cell;

TEST(RollingTextTest, PairsCharactersFromTheRight) {
  // 9 -> 10: the units digits pair up; the new tens digit has nothing to replace.
  auto c = RollingText::cells("9", "10");
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0], (Cell{0, "1", std::nullopt, true, 0.036}));
  EXPECT_EQ(c[1], (Cell{1, "0", std::string("9"), true, 0.018}));

  // 10 -> 9: one cell, the 1 simply vanishes.
  c = RollingText::cells("10", "9");
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0], (Cell{0, "9", std::string("0"), true, 0.018}));

  // Only the changed minute rolls; the rest keep their delays but stand still.
  c = RollingText::cells("12:05", "12:06");
  ASSERT_EQ(c.size(), 5u);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(c[i].changed) << i;
  EXPECT_TRUE(c[4].changed);
  EXPECT_NEAR(c[0].delay, 5 * 0.018, 1e-12);

  // A space is never a ghost.
  c = RollingText::cells("a b", "abc");
  ASSERT_EQ(c.size(), 3u);
  EXPECT_FALSE(c[0].changed);
  EXPECT_TRUE(c[1].changed);
  EXPECT_FALSE(c[1].ghost);
  EXPECT_EQ(c[2].ghost, "b");

  // Clusters, not bytes: a flag and an accented letter are one cell each.
  c = RollingText::cells("", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7" "e\xCC\x81");
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[1].character, "e\xCC\x81");
}

TEST(RollingTextTest, ReadsDisplayValues) {
  const NumberSeparators pointLocale{".", ","}, commaLocale{",", "."}, otherLocale{"\xD9\xAB", "'"};
  struct Case {
    const char* text;
    NumberSeparators locale;
    double value;
  };
  const Case cases[] = {
      {".5", pointLocale, 0.5},
      {"\xE2\x88\x92" "2", pointLocale, -2},
      {"3-", pointLocale, 3},
      {"1,234,567", pointLocale, 1234567},
      {"12,34,567", pointLocale, 1234567},
      {"1.234,5", pointLocale, 1234.5},
      {"1,5", pointLocale, 1.5},
      {"1,2,3", pointLocale, 0},
      {"1,500", pointLocale, 1500},
      {"1,500", commaLocale, 1.5},
      {"1.500", otherLocale, 1.5},
      {"1,500", otherLocale, 1500},
      {"\xEF\xBC\x91\xEF\xBC\x92", pointLocale, 12},  // fullwidth digits
      {"\xD9\xA3\xD9\xAB\xD9\xA5", pointLocale, 3.5},  // Arabic-Indic with its decimal sign
      {"Paused", pointLocale, 0},
      {"84%", pointLocale, 84},
      {"12:05", pointLocale, 1205},
      {"1.234.567", pointLocale, 1234567},
      {"1.23.4", pointLocale, 0},
      {"1,234.5", pointLocale, 1234.5},
      {"1.234", NumberSeparators{"\xD9\xAB", "'"}, 1.234},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(RollingText::numericValue(c.text, c.locale), c.value) << c.text;
}

TEST(RollingTextTest, SeparatorsFollowTheLocale) {
  struct Case {
    const char* locale;
    NumberSeparators separators;
  };
  const Case cases[] = {
      {"en_US", {".", ","}},
      {"de_DE", {",", "."}},
      {"fr_FR", {",", "\xE2\x80\xAF"}},  // narrow no-break space
      {"de_CH", {".", "\xE2\x80\x99"}},
  };
  for (const auto& c : cases) EXPECT_EQ(numberSeparatorsOf(c.locale), c.separators) << c.locale;
  // A German reader takes "1.500" as fifteen hundred, so 1.500 after 2,5 rolls up.
  EXPECT_TRUE(RollingText::rollsUp("2,5", "1.500", numberSeparatorsOf("de_DE")));
  EXPECT_FALSE(RollingText::rollsUp("2,5", "1.500", numberSeparatorsOf("en_US")));
}

// The number format is the desktop's formats setting (LC_NUMERIC), which may differ from
// the language (LANG); LC_ALL overrides both.
TEST(RollingTextTest, TheUsersNumberLocaleIsTheNumericOne) {
  struct Case {
    const char *all, *numeric, *lang;
    const char* locale;
  };
  const Case cases[] = {
      {nullptr, "de_DE.UTF-8", "en_US.UTF-8", "de_DE"},
      {"fr_FR.UTF-8", "de_DE.UTF-8", "en_US.UTF-8", "fr_FR"},
      {"", "", "en_GB.UTF-8", "en_GB"},
      {nullptr, "de_AT.UTF-8@euro", nullptr, "de_AT"},
      {nullptr, nullptr, nullptr, "en_US_POSIX"},
      {nullptr, "C", "de_DE.UTF-8", "en_US_POSIX"},
      {nullptr, "POSIX", nullptr, "en_US_POSIX"},
  };
  for (const auto& c : cases) {
    const auto environment = [&c](const char* name) -> const char* {
      const std::string_view n(name);
      return n == "LC_ALL" ? c.all : n == "LC_NUMERIC" ? c.numeric : n == "LANG" ? c.lang : nullptr;
    };
    EXPECT_EQ(userNumberLocale(environment), c.locale) << (c.numeric ? c.numeric : "-");
  }

  // The user's own separators come from LC_NUMERIC, not from the language.
  struct Saved {
    std::string name;
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* v = std::getenv(name);
    saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
  }
  ::unsetenv("LC_ALL");
  ::setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
  ::setenv("LANG", "en_US.UTF-8", 1);
  const auto separators = numberSeparatorsOf();
  for (const auto& s : saved)
    if (s.value) ::setenv(s.name.c_str(), s.value->c_str(), 1);
    else ::unsetenv(s.name.c_str());
  EXPECT_EQ(separators, (NumberSeparators{",", "."}));
}

TEST(RollingTextTest, PicksTheDirection) {
  const NumberSeparators l;
  EXPECT_TRUE(RollingText::rollsUp("9", "10", l));
  EXPECT_FALSE(RollingText::rollsUp("10", "9", l));
  EXPECT_FALSE(RollingText::rollsUp("Paused", "Playing", l));  // no digit: down
  EXPECT_FALSE(RollingText::rollsUp("3", "Done", l));
  EXPECT_TRUE(RollingText::rollsUp("5.0", "5.00", l));  // same number: up
}

TEST(RollingTextTest, ShapedTextAndReducedMotionNeverRoll) {
  const NumberSeparators l;
  for (const char* t : {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", "\xE0\xB8\x81",
                        "a\xE2\x80\x8D" "b", "\xE2\x80\xAB" "1", "\xEF\xBB\xBF"})
    EXPECT_TRUE(RollingText::needsPlainText(t)) << t;
  for (const char* t : {"12:05", "Caf\xC3\xA9", "\xE2\x88\x92" "3"}) EXPECT_FALSE(RollingText::needsPlainText(t)) << t;

  EXPECT_FALSE(RollingText::startRoll(std::nullopt, "1", "2", true, l));
  EXPECT_FALSE(RollingText::startRoll(std::nullopt, "same", "same", false, l));
  EXPECT_FALSE(RollingText::startRoll(std::nullopt, "1", "\xD7\xA9" "2", false, l));
  auto first = RollingText::startRoll(std::nullopt, "1", "2", false, l);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->generation, 1);
  auto next = RollingText::startRoll(first, "2", "3", false, l);
  EXPECT_EQ(next->generation, 2);
}

struct Counter {
  std::shared_ptr<platform::Published<std::string>> text;
  ui::View body(ui::Ctx&) const { return RollingText{text->get()}; }
};

TEST(RollingTextTest, RollsOnChangeAndSettlesBackToPlainText) {
  auto text = std::make_shared<platform::Published<std::string>>("9");
  ui::test::Harness h(Counter{text}, {200, 40});
  h.settle();
  // First show: plain text, nothing rolls.
  EXPECT_FALSE(h.exists(ui::test::byType<RollCell>()));

  text->set("10");
  h.settle();
  auto cells = h.findAll(ui::test::byType<RollCell>());
  ASSERT_EQ(cells.size(), 2u);
  // The plain text stays in the layout, invisible, while the cells roll over it.
  auto plain = h.get(ui::test::byText("10"));
  EXPECT_EQ(plain.opacity(), 0);
  EXPECT_TRUE(h.exists(ui::test::byText("9")));  // the ghost

  h.advance(0.45);
  EXPECT_FALSE(h.exists(ui::test::byText("9")));  // ghost dropped after 0.38 s
  EXPECT_TRUE(h.exists(ui::test::byType<RollCell>()));
  h.advance(0.1);  // 2 × 0.018 + 0.5 = 0.536 s
  EXPECT_FALSE(h.exists(ui::test::byType<RollCell>()));
  EXPECT_EQ(h.get(ui::test::byText("10")).opacity(), 1);
}

TEST(RollingTextTest, ANewerRollOutlivesTheSettleOfTheOlderOne) {
  auto text = std::make_shared<platform::Published<std::string>>("1");
  ui::test::Harness h(Counter{text}, {200, 40});
  h.settle();
  text->set("2");
  h.settle();
  h.advance(0.3);
  text->set("3");
  h.settle();
  // The first roll would have cleared at 0.518 s; the second runs until 0.3 + 0.518.
  h.advance(0.3);
  EXPECT_TRUE(h.exists(ui::test::byType<RollCell>()));
  h.advance(0.25);
  EXPECT_FALSE(h.exists(ui::test::byType<RollCell>()));
}

TEST(RollingTextTest, ThePlainTextHidesAtOnceEvenInsideAnAnimation) {
  auto text = std::make_shared<platform::Published<std::string>>("41");
  ui::test::Harness h(Counter{text}, {200, 40});
  h.settle();
  ui::withAnimation(ui::Animation::linear(1), [&] { text->set("42"); });
  h.settle();
  h.advance(1.0 / 60);
  EXPECT_EQ(h.get(ui::test::byText("42")).opacity(), 0);
}

TEST(RollingTextTest, TooNarrowShowsThePlainTruncatingText) {
  auto text = std::make_shared<platform::Published<std::string>>("1234567");
  ui::test::Harness h(ui::View(Counter{text}).frame(20, 20), {200, 40});
  h.settle();
  text->set("1234568");
  h.settle();
  bool truncatedShows = false;
  for (auto t : h.findAll(ui::test::byTextContaining("12")))
    truncatedShows |= t.isTruncated() && t.opacity() == 1 && t.frame().size.width < 20.5;
  EXPECT_TRUE(truncatedShows) << h.tree();
  // The roll still runs its course and clears.
  h.advance(0.7);
  EXPECT_FALSE(h.exists(ui::test::byType<RollCell>()));
}

TEST(RollingTextTest, ReducedMotionSwapsAtOnce) {
  auto text = std::make_shared<platform::Published<std::string>>("9");
  ui::EnvValues env;
  env.set(ui::env::reduceMotion, true);
  ui::test::Harness h(Counter{text}, {200, 40}, env);
  h.settle();
  text->set("10");
  h.settle();
  EXPECT_FALSE(h.exists(ui::test::byType<RollCell>()));
  EXPECT_EQ(h.get(ui::test::byText("10")).opacity(), 1);
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// The view draws in the font it is given, digits tabular, the rolling cells included.
TEST(RollingTextTest, DrawsInTheGivenFontWithTabularCells) {
  auto text = std::make_shared<platform::Published<std::string>>("11");
  ui::test::Harness h(ui::View(Counter{text}).font(ui::Font::system(30, ui::Font::semibold)), {300, 80});
  h.settle();
  const double plainHeight = h.get(ui::test::byText("11")).frame().size.height;
  EXPECT_GT(plainHeight, 30) << h.tree();

  text->set("18");
  h.settle();
  const auto plain = h.get(ui::test::byText("18")).frame();
  const auto row = h.get(ui::test::byType<RollCells>()).frame();
  // The cells lie exactly over the hidden plain text: same font, same tabular widths.
  EXPECT_NEAR(row.size.width, plain.size.width, 0.5) << h.tree();
  EXPECT_NEAR(row.size.height, plain.size.height, 0.5);
}

}  // namespace
}  // namespace halvo
