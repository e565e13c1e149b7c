#pragma once
// Paths, shapes and paints. A Shape makes a Path for a rectangle; as a view it fills
// (or strokes) the whole proposal.
#include <functional>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/Geometry.hpp"

namespace halvo::ui {

class View;

class Path {
 public:
  enum class Op { move, line, quad, cubic, close };
  struct Element {
    Op op;
    Point p[3];
    bool operator==(const Element&) const = default;
  };

  void move(Point p);
  void line(Point p);
  void quad(Point control, Point p);
  void cubic(Point c1, Point c2, Point p);
  // An arc of a circle, from the current point (a line joins it first) or starting it.
  void arc(Point center, double radius, Angle start, Angle end, bool clockwise = false);
  void close();
  void addRect(Rect r);
  // Continuous corners follow a smoother curve than a quarter circle.
  void addRoundedRect(Rect r, double radius, bool continuous = true);
  void addEllipse(Rect r);
  void addPath(const Path& other);

  // The part of the path between the fractions `from` and `to` of its length.
  Path trimmed(double from, double to) const;
  Rect bounds() const;
  bool empty() const { return elements_.empty(); }
  bool contains(Point p) const;  // non-zero winding, curves flattened
  // The runs [from, to) of x inside the path along the line at y, left to right (the same
  // rule as contains), the curves flattened once for all of them.
  std::vector<std::pair<double, double>> spans(double y) const;
  const std::vector<Element>& elements() const { return elements_; }
  bool operator==(const Path&) const = default;

  // SVG path data (M L H V C S Q T A Z, absolute and relative).
  static Path parseSvg(std::string_view data);
  Path transformed(double sx, double sy, double tx, double ty) const;

 private:
  std::vector<Element> elements_;
  Point current_{}, start_{};
};

struct Gradient {
  struct Stop {
    Color color;
    double location;
    bool operator==(const Stop&) const = default;
  };
  std::vector<Stop> stops;
  bool operator==(const Gradient&) const = default;
  // Evenly spaced colours.
  static Gradient of(std::vector<Color> colors);
};
struct LinearGradient {
  Gradient gradient;
  UnitPoint start = UnitPoint::top(), end = UnitPoint::bottom();
  bool operator==(const LinearGradient&) const = default;
};
struct RadialGradient {
  Gradient gradient;
  UnitPoint center = UnitPoint::center();
  double startRadius = 0, endRadius = 1;
  bool operator==(const RadialGradient&) const = default;
};
struct AngularGradient {
  Gradient gradient;
  UnitPoint center = UnitPoint::center();
  Angle start{0}, end{2 * M_PI};
  bool operator==(const AngularGradient&) const = default;
};
using Paint = std::variant<Color, LinearGradient, RadialGradient, AngularGradient>;

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };
struct StrokeStyle {
  double lineWidth = 1;
  LineCap cap = LineCap::butt;
  LineJoin join = LineJoin::miter;
  double miterLimit = 10;
  std::vector<double> dash;
  double dashPhase = 0;
  bool operator==(const StrokeStyle&) const = default;
};

class Shape {
 public:
  enum class Kind { rect, roundedRect, capsule, circle, ellipse, custom };

  static Shape rect() { return Shape(Kind::rect); }
  static Shape roundedRect(double radius, bool continuous = true) {
    Shape s(Kind::roundedRect);
    s.radius_ = radius;
    s.continuous_ = continuous;
    return s;
  }
  static Shape capsule() { return Shape(Kind::capsule); }
  static Shape circle() { return Shape(Kind::circle); }
  static Shape ellipse() { return Shape(Kind::ellipse); }
  static Shape custom(std::function<Path(Rect)> make) {
    Shape s(Kind::custom);
    s.make_ = std::move(make);
    return s;
  }

  Shape inset(double by) const {
    Shape s = *this;
    s.inset_ += by;
    return s;
  }
  Shape trim(double from, double to) const {
    Shape s = *this;
    s.trimFrom_ = from;
    s.trimTo_ = to;
    return s;
  }

  Path path(Rect in) const;

  // As views: filled, stroked along the outline, or stroked inside it.
  View fill(Paint p) const;
  View stroke(Paint p, StrokeStyle style) const;
  View stroke(Paint p, double lineWidth = 1) const;
  View strokeBorder(Paint p, double lineWidth = 1) const;
  View strokeBorder(Paint p, StrokeStyle style) const;
  Kind kind() const { return kind_; }
  double trimFrom() const { return trimFrom_; }
  double trimTo() const { return trimTo_; }
  // Custom shapes never compare equal (their paths come from code).
  bool operator==(const Shape& o) const {
    return kind_ == o.kind_ && kind_ != Kind::custom && radius_ == o.radius_ &&
           continuous_ == o.continuous_ && inset_ == o.inset_ && trimFrom_ == o.trimFrom_ &&
           trimTo_ == o.trimTo_;
  }

 private:
  explicit Shape(Kind k) : kind_(k) {}
  Kind kind_;
  double radius_ = 0;
  bool continuous_ = true;
  double inset_ = 0;
  double trimFrom_ = 0, trimTo_ = 1;
  std::function<Path(Rect)> make_;
};

}  // namespace halvo::ui
