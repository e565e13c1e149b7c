// The page menu: its rows (the update row only while one waits), the card held between
// 188 and 506 points, row clicks and the arrival look; drawn under shell/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "kit/views/PageMenu.hpp"
#include "ui/Harness.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {
namespace {

using namespace ui;

std::string artifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("shell");
  return (base / name).string();
}

struct Menu {
  std::vector<std::string> calls;
  PageMenu make(std::string title, bool update) {
    return PageMenu{std::move(title), update, [this] { calls.push_back("edit"); }, [this] { calls.push_back("ask"); },
                    [this] { calls.push_back("settings"); }, [this] { calls.push_back("update"); }};
  }
};

TEST(PageMenu, ThreeRowsOrFourAndTheCardBetweenItsBounds) {
  Menu m;
  {
    test::Harness h(View(m.make("Home", false)).padding(20), Size{300, 200});
    h.settle();
    ASSERT_TRUE(h.writePNG(artifact("page-menu.png")));
    EXPECT_TRUE(h.exists(test::byLabel("Edit Home")));
    EXPECT_TRUE(h.exists(test::byLabel("Ask Zeruzi")));
    EXPECT_TRUE(h.exists(test::byLabel("Settings")));
    EXPECT_TRUE(h.exists(test::byText("Ctrl+,")));
    EXPECT_FALSE(h.exists(test::byLabel("Update available")));
    const auto card = h.get(test::byLabel("Page menu")).frame();
    EXPECT_DOUBLE_EQ(card.width(), 188);
    // Three rows of 28 with 1 between them and 5 around.
    EXPECT_NEAR(card.height(), 3 * 28 + 2 + 10, 1);
    // The whole rounded row answers, not just its text.
    const auto row = h.get(test::byLabel("Settings")).frame();
    h.tapAt({row.minX() + 4, row.midY()});
    h.tap(test::byLabel("Edit Home"));
    EXPECT_EQ(m.calls, (std::vector<std::string>{"settings", "edit"}));
  }
  {
    test::Harness h(View(m.make(std::string(120, 'W'), true)).padding(20), Size{700, 200});
    h.settle();
    EXPECT_TRUE(h.exists(test::byLabel("Update available")));
    EXPECT_DOUBLE_EQ(h.get(test::byLabel("Page menu")).frame().width(), 506);
    EXPECT_TRUE(h.get(test::byLabel("Edit " + std::string(120, 'W'))).isTruncated());

    h.tap(test::byLabel("Update available"));
    EXPECT_EQ(m.calls.back(), "update");
  }
  // An empty title keeps the trailing space; a middling one sets the width between.
  {
    test::Harness h(View(m.make("", false)), Size{600, 200});
    h.settle();
    EXPECT_TRUE(h.exists(test::byLabel("Edit ")));
  }
  {
    test::Harness h(View(m.make("A rather long page title", false)), Size{600, 200});
    h.settle();
    const double w = h.get(test::byLabel("Page menu")).frame().width();
    EXPECT_GT(w, 188);
    EXPECT_LT(w, 506);
  }
}

// Squeezed, a row cuts its title and keeps its key whole on one line.
TEST(PageMenu, ARowsKeyStaysWholeWhenTheRowIsNarrow) {
  test::Harness h(View(PageMenuRow{"Settings and more", Glyph::gear, Font::medium, std::string("Ctrl+,"), [] {}}).frame(120, 40),
                  Size{200, 60});
  h.settle();
  ASSERT_TRUE(h.writePNG(artifact("page-menu-row-narrow.png")));
  const auto key = h.get(test::byText("Ctrl+,"));
  EXPECT_FALSE(key.isTruncated());
  EXPECT_LT(key.frame().height(), 16) << "one line of 10.5 pt";
  EXPECT_TRUE(h.get(test::byText("Settings and more")).isTruncated());
}

TEST(PageMenu, HoveringARowPaintsItBlue) {
  Menu m;
  test::Harness h(View(m.make("Home", false)).padding(20), Size{300, 200});
  h.settle();
  const auto row = h.get(test::byLabel("Ask Zeruzi")).frame();
  const auto before = h.pixel(row.minX() + 3, row.midY());
  h.hover(test::byLabel("Ask Zeruzi"));
  h.settle();
  const auto hot = h.pixel(row.minX() + 3, row.midY());
  EXPECT_LT(before.b, 0.5);
  EXPECT_GT(hot.b, 0.9);
  EXPECT_NEAR(hot.r, 10 / 255.0, 0.05);
  h.unhover();
  h.settle();
  EXPECT_LT(h.pixel(row.minX() + 3, row.midY()).b, 0.5);
}

TEST(PageMenu, ArrivingTheCardIsInvisibleSmallerAndHigher) {
  Menu m;
  test::Harness h(View(m.make("Home", false)).modifier(PageMenuDrop{true}).padding(40), Size{300, 200});
  h.settle();
  const auto card = h.get(test::byLabel("Page menu"));
  EXPECT_DOUBLE_EQ(card.opacity(), 0);
  EXPECT_NEAR(card.scale(), 0.96, 1e-9);
}

}  // namespace
}  // namespace halvo
