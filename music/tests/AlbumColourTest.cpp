// The album colour over its 64 × 64 sample (bins, share, ties, greys, see-through covers),
// its memory of 64 covers by pixels, and the wash: blurred, saturated, its deep colour,
// remembered for 8 images by object. PNG of a wash under $HALVO_ARTIFACT_DIR/music/.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "music/AlbumColour.hpp"
#include "platform/RunLoop.hpp"
#include "platform/WorkerPool.hpp"
#include "music/tests/MusicArtifacts.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

std::shared_ptr<ui::ImageBitmap> cover(int w, int h, std::uint32_t argb) {
  auto b = std::make_shared<ui::ImageBitmap>();
  b->width = w;
  b->height = h;
  b->pixels.assign(static_cast<std::size_t>(w) * h, argb);
  return b;
}
// The left `fraction` of the cover in another colour.
void paintLeft(ui::ImageBitmap& b, double fraction, std::uint32_t argb) {
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < int(b.width * fraction); ++x) b.pixels[static_cast<std::size_t>(y) * b.width + x] = argb;
}

TEST(AlbumColour, TheColourRule) {
  struct Case {
    const char* name;
    std::shared_ptr<ui::ImageBitmap> art;
    bool coloured;
    double red, green, blue;
  };
  auto grey = cover(32, 32, 0xff808080);
  auto clear = cover(32, 32, 0x40400000);  // alpha 64: see-through
  auto red = cover(32, 32, 0xffe02020);
  auto speck = cover(64, 64, 0xff808080);
  paintLeft(*speck, 2.0 / 64, 0xff2040ff);  // 3 % blue: below the 4 % share
  auto mix = cover(64, 64, 0xff707060);     // a dull body with a strong blue quarter
  paintLeft(*mix, 0.25, 0xff1030ff);
  Case cases[] = {{"grey", grey, false, 0, 0, 0},        {"see-through", clear, false, 0, 0, 0},
                  {"red", red, true, 0.878, 0.125, 0.125}, {"speck", speck, false, 0, 0, 0},
                  {"strong quarter", mix, true, 0.063, 0.188, 1.0}};
  for (const auto& c : cases) {
    auto s = AlbumColour::sample(*c.art);
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(s->bytes.size(), 16384u);
    const auto t = AlbumColour::tint(*s);
    EXPECT_EQ(t.has_value(), c.coloured) << c.name;
    if (t && c.coloured) {
      EXPECT_NEAR(t->r, c.red, 0.02) << c.name;
      EXPECT_NEAR(t->g, c.green, 0.02) << c.name;
      EXPECT_NEAR(t->b, c.blue, 0.02) << c.name;
    }
  }
  EXPECT_EQ(AlbumColour::key(*AlbumColour::sample(*red)).size(), 64u);
  EXPECT_EQ(AlbumColour::key(*AlbumColour::sample(*red)), AlbumColour::key(*AlbumColour::sample(*cover(32, 32, 0xffe02020))));
}

TEST(AlbumColour, TheReaderRemembersCoversByPixelsAndAnswersInOrder) {
  platform::RunLoop loop;
  platform::WorkerPool pool(1);
  std::vector<std::string> logged;
  AlbumTintReader reader(loop, pool, 64, &AlbumColour::tint, [&](const std::string& l) { logged.push_back(l); });
  std::vector<std::optional<Tint>> answers;
  auto ask = [&](Artwork art) { reader.read(std::move(art), [&](std::optional<Tint> t) { answers.push_back(t); }); };
  std::vector<Artwork> covers;
  for (int i = 0; i < 65; ++i) covers.push_back(cover(8, 8, 0xff000000u | std::uint32_t(i * 3) << 16 | 0x20ff));
  for (auto& c : covers) ask(c);
  ask(cover(8, 8, 0xff000000u | 0x20ff));  // the first cover's pixels again, another object
  ask(covers[64]);
  ask(cover(0, 0, 0));
  EXPECT_EQ(reader.asked(), 68) << "every request counts as it is made, remembered and failed ones too";
  ASSERT_TRUE(loop.runUntil([&] { return answers.size() == 68; }));
  EXPECT_EQ(reader.extracted(), 66) << "the first was forgotten after 65; the last was remembered";
  EXPECT_TRUE(answers[0].has_value());
  EXPECT_EQ(answers[0], answers[65]);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "Halvo music: reading the album's colour failed (the artwork has no bitmap to read, 0x0 pt); the music stays white");
}

// The reader answers with the colour rule it was given, made opaque and in range, beside
// its legible form; an absent colour is remembered like a present one, so the second
// asking of a cover answers from memory without running the rule again.
TEST(AlbumColour, TheReaderAnswersWithTheRuleItWasGiven) {
  struct Case {
    const char* name;
    std::optional<PaletteColor> given;
    std::optional<PaletteColor> source;
  };
  const Case cases[] = {
      {"a colour", PaletteColor{0.2, 0.4, 0.9, 1}, PaletteColor{0.2, 0.4, 0.9, 1}},
      {"out of range, see-through", PaletteColor{1.4, -0.2, 0.5, 0.3}, PaletteColor{1, 0, 0.5, 1}},
      {"none for a red cover", std::nullopt, std::nullopt},
  };
  const auto red = cover(32, 32, 0xffe02020);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::RunLoop loop;
    platform::WorkerPool pool(1);
    std::vector<AlbumColour::Sample> seen;  // touched on the reader's queue only, read after the answers
    AlbumTintReader reader(
        loop, pool, 64,
        [&](const AlbumColour::Sample& s) {
          seen.push_back(s);
          return c.given;
        },
        {});
    std::vector<std::optional<Tint>> answers;
    for (int i = 0; i < 2; ++i) reader.read(red, [&](std::optional<Tint> t) { answers.push_back(t); });
    ASSERT_TRUE(loop.runUntil([&] { return answers.size() == 2; }));
    ASSERT_EQ(seen.size(), 1u) << "the second asking is answered from memory";
    EXPECT_EQ(seen[0], *AlbumColour::sample(*red)) << "the rule reads the cover's sample";
    for (const auto& t : answers) {
      ASSERT_EQ(t.has_value(), c.source.has_value());
      if (!t) continue;
      EXPECT_EQ(t->source, *c.source);
      EXPECT_EQ(t->value, Palette::legibleTint(*c.source));
    }
  }
}

// The maker answers with the wash rule it was given; an image it makes nothing of is
// logged once with its point size, and its absent answer is remembered for that image.
TEST(AlbumWash, TheMakerAnswersWithTheRuleItWasGiven) {
  platform::RunLoop loop;
  platform::WorkerPool pool(1);
  const auto plain = cover(16, 16, 0xff402020), refused = cover(12, 10, 0xff402020);
  const AlbumWashMade given{cover(1, 1, 0xff102030), PaletteColor{0.1, 0.2, 0.3, 1}};
  std::vector<Artwork> handed;  // touched on the maker's queue only, read after the answers
  std::vector<std::string> logged;
  AlbumWashMaker maker(
      loop, pool, 8,
      [&](const Artwork& art) -> std::optional<AlbumWashMade> {
        handed.push_back(art);
        if (art == refused) return std::nullopt;
        return given;
      },
      [&](const std::string& l) { logged.push_back(l); });
  std::vector<std::optional<AlbumWashMade>> answers;
  for (const auto& art : {plain, refused, plain, refused})
    maker.wash(art, [&](std::optional<AlbumWashMade> w) { answers.push_back(w); });
  ASSERT_TRUE(loop.runUntil([&] { return answers.size() == 4; }));
  EXPECT_EQ(handed, (std::vector<Artwork>{plain, refused}));
  const std::vector<std::optional<AlbumWashMade>> expected{given, std::nullopt, given, std::nullopt};
  EXPECT_EQ(answers, expected);
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "Halvo music: making the album's wash failed (the artwork has no bitmap, 12 x 10 pt); the page shows its plain ground"}));
}

// Black beside white: across the seam the wash follows the normal curve of its sigma.
TEST(AlbumWash, TheSeamSpreadsAsAGaussianOfItsSigma) {
  auto art = cover(96, 96, 0xffffffff);
  paintLeft(*art, 0.5, 0xff000000);
  auto wash = AlbumWash::image(*art);
  ASSERT_TRUE(wash);
  for (int x = 36; x <= 60; ++x) {
    const double shown = ((wash->pixels[static_cast<std::size_t>(48) * 96 + x] >> 8) & 0xFF) / 255.0;
    const double normal = 0.5 * std::erfc(-(x - 47.5) / (AlbumWash::kBlurSigma * std::sqrt(2.0)));
    EXPECT_NEAR(shown, normal, 2.5 / 255) << x;
  }
}

TEST(AlbumWash, BlurSaturationDeepColourAndMemory) {
  auto art = cover(120, 80, 0xff603030);
  paintLeft(*art, 0.5, 0xff303060);
  auto wash = AlbumWash::image(*art);
  ASSERT_TRUE(wash);
  EXPECT_EQ(wash->width, 96);
  const auto px = [&](int x, int y) { return wash->pixels[static_cast<std::size_t>(y) * 96 + x]; };
  const auto redOf = [](std::uint32_t p) { return int((p >> 16) & 0xFF); };
  EXPECT_GT(redOf(px(95, 48)), 0x60) << "saturation pushes the red further from grey";
  EXPECT_LT(redOf(px(40, 48)), redOf(px(56, 48))) << "blurred across the seam";
  const auto deep = AlbumWash::deep(*AlbumColour::sample(*art));
  ASSERT_TRUE(deep);
  EXPECT_NEAR(deep->r + deep->b, (0x60 + 0x30) / 255.0, 0.05);
  EXPECT_FALSE(AlbumWash::deep(*AlbumColour::sample(*cover(8, 8, 0xff808080)))) << "grey has no deep colour";
  const auto g = AlbumWash::scaled(PaletteColor{0.5, 0.25, 0, 0.3}, 30 / 255.0);
  EXPECT_NEAR(g.r, 30 / 255.0, 1e-9);
  EXPECT_EQ(g.a, 1);
  const auto black = AlbumWash::scaled(PaletteColor{0, 0, 0, 0.4}, 0.5);
  EXPECT_EQ(black.a, 0.4) << "no channel above 0: unchanged";

  ui::test::Harness h(ui::Image(wash, true, ui::ContentMode::fill).frame(192, 192), {192, 192});
  h.advance(0.1);
  EXPECT_TRUE(h.writePNG(testing::musicArtifact("wash.png")));

  platform::RunLoop loop;
  platform::WorkerPool pool(1);
  AlbumWashMaker maker(loop, pool, 8, &AlbumWash::made, {});
  int answered = 0;
  std::vector<Artwork> arts;
  for (int i = 0; i < 9; ++i) arts.push_back(cover(16, 16, 0xff402020));
  for (auto& a : arts) maker.wash(a, [&](auto) { ++answered; });
  maker.wash(arts[8], [&](auto) { ++answered; });
  maker.wash(arts[0], [&](auto) { ++answered; });
  ASSERT_TRUE(loop.runUntil([&] { return answered == 11; }));
  EXPECT_EQ(maker.made(), 10) << "by object: nine made, the ninth remembered, the first forgotten";
}

}  // namespace
}  // namespace halvo
