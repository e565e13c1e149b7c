// The detail panes' kit: strength levels, class colours, the hidden dots, a row's copy
// feedback, the icon button, the from pill's words, the conflict note's two faces and
// the confirm box, on the manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "codes/parts/CodesParts.hpp"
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

bool near(Color c, const PaletteColor& p, double tol = 0.06) {
  return std::abs(c.r - p.r) < tol && std::abs(c.g - p.g) < tol && std::abs(c.b - p.b) < tol;
}

constexpr PaletteColor kRed{1, 69 / 255.0, 58 / 255.0, 1}, kOrange{1, 159 / 255.0, 10 / 255.0, 1},
    kGreen{48 / 255.0, 209 / 255.0, 88 / 255.0, 1}, kBlue{90 / 255.0, 169 / 255.0, 1, 1}, kAmber{1, 179 / 255.0, 64 / 255.0, 1};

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
  const Case cases[] = {{-3, 1, kRed, "Very weak"}, {0, 1, kRed, "Very weak"}, {1, 1, kRed, "Weak"}, {2, 2, kOrange, "Fair"},
                        {3, 3, kGreen, "Strong"},   {4, 4, kGreen, "Very strong"}, {9, 4, kGreen, "Very strong"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.score);
    EXPECT_EQ(PasswordsDetailStrength::litCount(c.score), c.lit);
    EXPECT_EQ(PasswordsDetailStrength::levelWord(c.score), c.word);
    auto h = mountOnBlack(View(PasswordsDetailStrength{c.score, true}));
    // Four 18-point segments 3 apart from x = 10, 4 points high.
    for (int position = 1; position <= 4; ++position) {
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
  const auto runs = PasswordsDetailInlineChars::runs("a1 $\t\u00a0\u0663\u00e9");
  ASSERT_EQ(runs.size(), 8u);
  const std::pair<std::string, PaletteColor> expected[] = {
      {"a", Palette::whiteSolid}, {"1", kBlue},  {"\u2423", kAmber},   {"$", kAmber},
      {"\t", kAmber},             {"\u00a0", kAmber}, {"\u0663", kBlue}, {"\u00e9", Palette::whiteSolid}};
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].first, expected[i].first) << i;
    EXPECT_EQ(runs[i].second, expected[i].second) << i;
  }
  EXPECT_TRUE(PasswordsDetailInlineChars::runs("").empty());

  // A password wider than its column stays on one line and ends in an ellipsis.
  auto h = mountOnBlack(View(PasswordsDetailInlineChars{std::string(80, 'x') + "1", 13.5}).frame(160, std::nullopt), {200, 60});
  EXPECT_TRUE(h->get(test::byTextContaining("xxx")).isTruncated());
}

TEST(PasswordsDetailDots, TwelveBulletsWhateverThePassword) {
  auto h = mountOnBlack(View(PasswordsDetailDots{}));
  const auto dots = h->get(test::byLabel("Password hidden"));
  EXPECT_EQ(h->findAll(test::byText("\u2022")).size(), 12u);
  EXPECT_FALSE(h->get(test::byText("\u2022")).isTruncated());
  EXPECT_GT(dots.frame().width(), 12 * 5.0);
}

TEST(PasswordsDetailRow, CopyFeedbackAndLabelColumn) {
  auto copied = std::make_shared<platform::Published<bool>>(false);
  struct Host {
    std::shared_ptr<platform::Published<bool>> copied;
    bool withGround = true;
    std::string words = "Copied, clears in 30 s";
    View body(Ctx&) const {
      PasswordsDetailRow row;
      row.label = "A label far longer than its column";
      row.labelType = codesType(12, HalvoType::Weight::medium);
      row.copied = copied->get();
      row.copiedWords = words;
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
  const double y = h->get(test::byText("ann@example.com")).frame().midY();
  EXPECT_TRUE(near(h->pixel(380, y - 15), {0, 0, 1, 1}, 0.1));  // the ground

  *copied = true;
  h->settle();
  h->advance(0.5);
  EXPECT_TRUE(h->exists(test::byText("Copied, clears in 30 s")));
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

TEST(PasswordsDetailIconButton, DisabledIgnoresPressesAndDims) {
  int pressed = 0;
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

TEST(PasswordsDetailFromPill, Words) {
  const auto utc = PasswordsCalendar::utc();
  const PasswordsDate at = PasswordsDate{} + hours(24 * 20000) + hours(14) + minutes(12);
  const PasswordsDate early = PasswordsDate{} + hours(24 * 20000) + hours(9) + minutes(5);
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

class PasswordsConflictNoteTest : public PasswordsModelFixture {};

TEST_F(PasswordsConflictNoteTest, TwoFacesAndTheirActions) {
  auto d = login("d", "Digital", "ann", "https://digital.example");
  d.password = "mine-now";
  d.history = {{"theirs-was", clock.wallNow() - hours(2), std::string("Studio's MacBook Air")}};
  add(d);
  unlocked();
  makeAndRefresh();
  model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::conflict, "d"));
  auto h = std::make_unique<test::Harness>(
      ZStack(Alignment::topLeading(),
             {View(Color{0, 0, 0, 1}), View(PasswordsScreen{model, {}, nullptr}).padding(EdgeInsets{20, 22, 16, 22}).frame(560, 520, Alignment::topLeading())}),
      Size{560, 520});
  h->clock().advance(clock.wallNow() - h->clock().wallNow());
  auto settle = [&] {
    for (int i = 0; i < 4; ++i) {
      loop.runUntilIdle();
      h->settle();
    }
  };
  settle();
  ASSERT_TRUE(h->exists(test::byTextContaining("Changed on two devices"))) << h->tree();
  EXPECT_TRUE(h->exists(test::byTextContaining("Halvo kept the MacBook Air's and saved this Mac's in History.")));
  EXPECT_TRUE(h->exists(test::byText("Use this Mac's")));
  EXPECT_TRUE(h->exists(test::byText("Show History")));
  EXPECT_TRUE(h->exists(test::byTextContaining("Studio's MacBook Air, ")));

  h->tap(test::byText("Use this Mac's"));
  settle();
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
  h->tap(test::byText("Show History"));
  settle();
  EXPECT_EQ(model->route().kind, PasswordsModel::Route::Case::history);
  EXPECT_EQ(model->route().id, "d");
}

}  // namespace
}  // namespace halvo
