#include "kit/controls/LineIcon.hpp"

#include <gtest/gtest.h>

#include "kit/tests/KitArtifacts.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace ui;
using Op = Path::Op;

Path lineIconGrid(std::vector<std::string> paths) { return LucideIcon::path(paths, {0, 0, 24, 24}); }

// The end point of every element, in order (close as the point it returns to is not
// recorded: its slot holds nothing).
std::vector<std::pair<Op, Point>> ends(const Path& p) {
  std::vector<std::pair<Op, Point>> out;
  for (const auto& e : p.elements()) {
    const int i = e.op == Op::cubic ? 2 : e.op == Op::quad ? 1 : 0;
    out.push_back({e.op, e.p[i]});
  }
  return out;
}

void expectNear(Point a, Point b, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, 1e-3) << what;
  EXPECT_NEAR(a.y, b.y, 1e-3) << what;
}

TEST(LucideIcon, ReadsThePathDataOfTheIcons) {
  {
    const auto e = ends(LucideIcon::path({"M5 12h14"}, {0, 0, 16, 16}));
    ASSERT_EQ(e.size(), 2u);
    expectNear(e[0].second, {3.333, 8}, "h start");
    expectNear(e[1].second, {12.667, 8}, "h end");
  }
  {
    const auto e = ends(lineIconGrid({"m7 15 5 5 5-5"}));
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[1].first, Op::line);
    expectNear(e[1].second, {12, 20}, "relative line");
    expectNear(e[2].second, {17, 15}, "relative line 2");
  }
  {
    // The first arc ends at (17.54, 13.54): "7.54.54" is two numbers.
    const auto e = ends(lineIconGrid({"M10 13a5 5 0 0 0 7.54.54l3-3a5 5 0 0 0-7.07-7.07l-1.72 1.71"}));
    int i = 1;
    while (i < int(e.size()) && e[i].first == Op::cubic && !(std::abs(e[i].second.x - 17.54) < 1e-6)) ++i;
    ASSERT_LT(i, int(e.size()));
    expectNear(e[i].second, {17.54, 13.54}, "arc end");
    expectNear(e[i + 1].second, {20.54, 10.54}, "line after the arc");
  }
  {
    // An 's' after an arc takes the current point as its first control.
    const Path p = lineIconGrid({"M9.9 4.2A9.1 9.1 0 0 1 12 4c7 0 10 8 10 8a18 18 0 0 1-2.16 3.19M6.6 6.6A18 18 0 0 0 2 12s3 8 10 8a9 9 0 0 0 5.4-1.6"});
    int moves = 0;
    for (const auto& e : p.elements()) moves += e.op == Op::move;
    EXPECT_EQ(moves, 2);
    const auto& el = p.elements();
    for (std::size_t i = 1; i < el.size(); ++i)
      if (el[i].op == Op::cubic && std::abs(el[i].p[2].x - 12) < 1e-9 && std::abs(el[i].p[2].y - 20) < 1e-9)
        expectNear(el[i].p[0], {2, 12}, "s after arc");
  }
  {
    const auto e = ends(lineIconGrid({"M19 6v14a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V6m3 0V4a1 1 0 0 1 1-1h4a1 1 0 0 1 1 1v2"}));
    auto second = std::find_if(e.begin() + 1, e.end(), [](auto& x) { return x.first == Op::move; });
    ASSERT_NE(second, e.end());
    expectNear(second->second, {8, 6}, "m after V");
  }
  {
    const Path p = lineIconGrid({"M18 8a6 6 0 0 0-12 0c0 7-3 9-3 9h18s-3-2-3-9z"});
    const auto& el = p.elements();
    // The 's' after 'h' starts from the current point (21, 17).
    const auto s = std::find_if(el.begin(), el.end(), [](auto& x) {
      return x.op == Op::cubic && std::abs(x.p[2].x - 18) < 1e-9 && std::abs(x.p[2].y - 8) < 1e-9;
    });
    ASSERT_NE(s, el.end());
    expectNear(s->p[0], {21, 17}, "s after h");
    EXPECT_EQ(el.back().op, Op::close);
  }
  {
    const auto e = ends(lineIconGrid({"M13 2L3 14h9l-1 8 10-12h-9l1-8z"}));
    expectNear(e[e.size() - 2].second, {13, 2}, "polygon closes where it began");
    EXPECT_EQ(e.back().first, Op::close);
  }
}

TEST(LucideIcon, MalformedDataKeepsWhatWasDrawn) {
  const struct {
    const char* data;
    std::size_t elements;
    Point last;
  } cases[] = {
      {"M1 2 3", 1, {1, 2}},       // the second pair misses its y
      {"M3 3 X 5 5", 1, {3, 3}},   // 'X' draws nothing, '5' ends the string
      {"M1e2 0", 1, {100, 0}},
      {"M1e 0", 0, {}},
      {"M0 0L5 5L1e5e2 3", 2, {5, 5}},
      {"M0 0 5-5", 2, {5, -5}},
      {"M.5 0", 1, {0.5, 0}},
      {"M+2 1.5e-3", 1, {2, 0.0015}},
      {"", 0, {}},
      {"12 M3 3", 0, {}},
      {"M0 0\r L5 5", 1, {0, 0}},  // a carriage return is no separator
  };
  for (const auto& c : cases) {
    const auto e = ends(lineIconGrid({c.data}));
    ASSERT_EQ(e.size(), c.elements) << c.data;
    if (c.elements) expectNear(e.back().second, c.last, c.data);
  }
  // The next string reads as usual after a broken one, from a fresh state.
  const auto e = ends(lineIconGrid({"M1 2 3", "l4 4"}));
  ASSERT_EQ(e.size(), 2u);
  expectNear(e[1].second, {4, 4}, "fresh current point");
  // Flags: "0 110" and "0110" read two flags and the number 10.
  for (const char* arc : {"M0 0A5 5 0 0 110 0", "M0 0A5 5 0 0110 0"}) {
    const auto a = ends(lineIconGrid({arc}));
    ASSERT_GE(a.size(), 2u) << arc;
    expectNear(a.back().second, {10, 0}, arc);
  }
}

TEST(LucideIcon, ArcsAreCutIntoQuarterTurnsAndTheGridScalesWithoutMoving) {
  auto pieces = [](const char* d) {
    int n = 0;
    const Path p = lineIconGrid({d});
    for (const auto& e : p.elements()) n += e.op == Op::cubic;
    return n;
  };
  EXPECT_EQ(pieces("M0 10A10 10 0 0 1 19.9 9"), 2);    // a little less than a half turn
  EXPECT_EQ(pieces("M0 10A10 10 0 0 1 10.5 0.0125"), 2);  // a little more than a quarter
  EXPECT_EQ(pieces("M0 10A10 10 0 0 1 9 0.05"), 1);     // less than a quarter
  EXPECT_EQ(pieces("M0 0A0 5 0 0 1 9 9"), 0);           // a zero radius: a line
  EXPECT_EQ(ends(lineIconGrid({"M3 3A5 5 0 0 1 3 3"})).size(), 1u);  // to itself: nothing
  for (Rect r : {Rect{0, 0, 48, 24}, Rect{0, 0, 24, 48}, Rect{10, 10, 24, 24}}) {
    const auto e = ends(LucideIcon::path({"M5 12h14"}, r));
    expectNear(e[0].second, {5, 12}, "scale 1, not moved");
  }
  EXPECT_NEAR((LucideIcon{{}, 16, 2}.lineWidth()), 1.333, 1e-3);
  EXPECT_NEAR((LucideIcon{{}, 22, 1.6}.lineWidth()), 1.467, 1e-3);
}

TEST(LucideIcon, StrokesInTheForegroundColour) {
  test::Harness h(View(LucideIcon{{"M5 12h14", "M12 5v14"}, 24, 2}).foregroundColor(Color(1, 0.4, 0, 1)).padding(4)
                      .background(View(Color::black())),
                  {32, 32});
  h.settle();
  h.writePNG(kittest::artifact("line-icon-plus.png"));
  const Color mid = h.pixel(16, 16);
  EXPECT_NEAR(mid.r, 1, 0.02);
  EXPECT_NEAR(mid.g, 0.4, 0.05);
  EXPECT_LT(h.pixel(6, 6).r, 0.05);
}

}  // namespace
}  // namespace halvo
