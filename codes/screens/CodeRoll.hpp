#pragma once
// Rolling code digits on the notch: each character of a code sits in its own cell and
// rolls when it changes (the old one slides up and out, the new one rises from below,
// fading in and sharpening), cells one after another; a row that comes on screen just
// after the offer arrived rolls every character in from a blank, widening cell by cell.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "kit/style/HalvoType.hpp"
#include "ui/Views.hpp"

namespace halvo {

// How a cell first shows: when its springs start and from where.
struct CodeRollArrival {
  using Time = std::chrono::system_clock::time_point;

  static constexpr double stagger = 0.026;     // seconds per index
  static constexpr double exitTime = 0.18;     // seconds the leaving character lives
  static constexpr double planWindow = 0.25;   // seconds after rollInAt an arrival is still planned
  static constexpr double travel = 0.7;        // of the character's height
  static constexpr double startBlur = 2;       // points

  double wait = 0;      // seconds before the springs start
  double from = 0;      // starting progress, 0 (below, hidden) to 1 (in place)
  double velocity = 0;  // of the remaining distance per second
  double exitLeft = 0;  // seconds until the blank placeholder goes
  bool operator==(const CodeRollArrival&) const = default;

  // None without rollInAt, with reduced motion, or from planWindow after rollInAt on.
  static std::optional<CodeRollArrival> make(Time now, std::optional<Time> rollInAt, int index, bool reduceMotion);
};

// Value and velocity at `seconds` of a spring of `response` and `damping` going from 0
// to 1 at rest.
struct CodeRollSpring {
  double value = 0, velocity = 0;
  static CodeRollSpring at(double seconds, double response, double damping);
};

// Moves its content down by `fraction` of `height` (negative: up); the fraction animates.
struct CodeRollShift {
  double fraction = 0;
  double height = 0;
  ui::View body(ui::Ctx& ctx, const ui::View& content) const;
  void animatableData(std::vector<double>& out) const { out.push_back(fraction); }
  void setAnimatableData(const std::vector<double>& in) { fraction = in.empty() ? fraction : in[0]; }
  bool operator==(const CodeRollShift&) const = default;
};

// One character and its roll.
struct CodeRollCell {
  std::string character;
  int index = 0;
  HalvoType type;
  std::optional<CodeRollArrival::Time> rollInAt;
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const CodeRollCell&) const = default;
};

struct CodeRoll {
  std::string text;
  HalvoType type;
  std::optional<CodeRollArrival::Time> rollInAt;
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const CodeRoll&) const = default;
};

}  // namespace halvo
