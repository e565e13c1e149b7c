/*
 * Feeds path strings to the parser and compares the resulting elements, whose points are absolute
 * even where the command was relative. Arc conversion is also called directly through arcPieces,
 * which returns lines or curves.
 */
#include "kit/SVGPathData.hpp"

#include <gtest/gtest.h>

namespace halvo {
namespace {

using ui::Path;
using ui::Point;
using Op = Path::Op;

// Records a failure for an unparsable string and returns an empty list, so the missing path is
// never dereferenced.
std::vector<Path::Element> elements(const char* d) {
  auto p = SVGPathData::path(d);
  EXPECT_TRUE(p) << d;
  return p ? p->elements() : std::vector<Path::Element>{};
}

TEST(SVGPathData, MalformedGivesNoPath) {
  // One fault rejects the whole string, with no partial path: a missing first move, dangling
  // commas, an exponent without digits, a number after Z, five numbers where C takes six, an arc
  // flag of 2, or 1e999, which overflows a double.
  for (const char* bad : {"", "   ", "L1 1", "M0,0 L10,,", "M0 0L10 10,", "M0 0 L 1e 0", "M0 0 Z 5", "M0 0 X1 1",
                          "M0 0 C1 1 2 2 3", "M0 0 A5 5 0 2 0 10 10", "M0 0 L1e999 0", "M0 0 L. 1"})
    EXPECT_FALSE(SVGPathData::path(bad)) << '"' << bad << '"';
}

TEST(SVGPathData, MovesLinesAndRepetition) {
  auto e = elements("M0 0");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].op, Op::move);
  // Further pairs after a move are lines, and after a relative m they are relative too: 10 + 5 =
  // 15.
  e = elements("M10 10 20 20");
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1].op, Op::line);
  EXPECT_EQ(e[1].p[0], (Point{20, 20}));
  e = elements("m10 10 5 5");
  EXPECT_EQ(e[1].p[0], (Point{15, 15}));
  e = elements("M0 0 L 1e2 0");
  EXPECT_EQ(e[1].p[0], (Point{100, 0}));
  // "v.5.5" is two numbers and so two lines: y goes from -5 to -4.5 to -4.
  e = elements("M0 0 L10-5 H+3 v.5.5");  // signs and second points separate numbers
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[1].p[0], (Point{10, -5}));
  EXPECT_EQ(e[2].p[0], (Point{3, -5}));
  EXPECT_EQ(e[3].p[0], (Point{3, -4.5}));
  EXPECT_EQ(e[4].p[0], (Point{3, -4}));
  // After a close, drawing starts a new subpath at the start point.
  e = elements("M0 0 L10 0 Z L5 5");
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[2].op, Op::close);
  EXPECT_EQ(e[3].op, Op::move);
  EXPECT_EQ(e[3].p[0], (Point{0, 0}));
}

TEST(SVGPathData, ReflectedControlPoints) {
  // The last control point is mirrored about the current point: (5, 5) about (10, 0) gives (15,
  // -5). Without a preceding curve of the same kind, the current point itself is used.
  auto e = elements("M0 0 Q5 5 10 0 T20 0");
  EXPECT_EQ(e[2].p[0], (Point{15, -5}));
  e = elements("M0 0 T10 0");
  EXPECT_EQ(e[1].p[0], (Point{0, 0}));
  e = elements("M0 0 C1 1 2 2 3 3 S5 5 6 6");
  EXPECT_EQ(e[2].p[0], (Point{4, 4}));
  e = elements("M0 0 L3 3 S5 5 6 6");
  EXPECT_EQ(e[2].p[0], (Point{3, 3}));
}

TEST(SVGPathData, Arcs) {
  // Equal end points give nothing, and a zero radius gives a straight line.
  EXPECT_TRUE(SVGPathData::arcPieces({1, 1}, {1, 1}, {5, 5}, 0, false, true).empty());
  auto line = SVGPathData::arcPieces({0, 0}, {10, 0}, {0, 5}, 0, false, true);
  ASSERT_EQ(line.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<SVGPathData::ArcLine>(line[0]));
  auto half = SVGPathData::arcPieces({0, 0}, {10, 0}, {5, 5}, 0, false, true);
  ASSERT_EQ(half.size(), 2u);
  const auto& mid = std::get<SVGPathData::ArcCurve>(half[0]);
  EXPECT_NEAR(mid.end.x, 5, 1e-9);
  EXPECT_NEAR(std::abs(mid.end.y), 5, 1e-9);
  // Compared exactly: the last piece must end on the given point, without rounding error from the
  // arc's maths.
  EXPECT_EQ(std::get<SVGPathData::ArcCurve>(half[1]).end, (Point{10, 0}));
  // Three quarters of a circle of radius 5 centred at (5, 0).
  auto threeQuarter = SVGPathData::arcPieces({0, 0}, {5, 5}, {5, 5}, 0, true, true);
  EXPECT_EQ(threeQuarter.size(), 3u);
  // Flags written together: 1, 0, then the relative end point.
  auto e = elements("M0 0 a5 5 0 1010 10");
  // p[2] is the cubic's end point, after its two control points.
  EXPECT_EQ(e.back().p[2], (Point{10, 10}));
}

}  // namespace
}  // namespace halvo
