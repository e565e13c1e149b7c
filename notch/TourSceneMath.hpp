#pragma once
// The tour scenes' timing: each step's loop length, the time shown when no clock runs,
// the fit of the 284 × 112 design space into a view, and for each step a pure function
// from the time within its loop to a pose. The same time always gives the same pose.
#include <optional>

#include "notch/TourRecord.hpp"

namespace halvo {

struct TourScenePoint {
  double x = 0, y = 0;
  bool operator==(const TourScenePoint&) const = default;
};

struct TourSceneMetrics {
  static constexpr double kWidth = 284;   // design units
  static constexpr double kHeight = 112;  // design units
  static constexpr double kLeastScale = 0.01;
  double scale = 1;    // view points per design unit
  double originX = 0;  // view x of the design space's left edge
  static TourSceneMetrics fitting(double width, double height);
  bool operator==(const TourSceneMetrics&) const = default;
};

namespace TourSceneMath {

struct OpenClosePose {
  TourScenePoint pointer;
  double pointerScale = 1, open = 0, ripple = 0, rippleOpacity = 0;
  bool operator==(const OpenClosePose&) const = default;
};
struct PagesPose {
  double page = 0;
  TourScenePoint fingers;
  double fingersOpacity = 0;
  bool operator==(const PagesPose&) const = default;
};
struct EditPose {
  TourScenePoint pointer;
  double hold = 0, ringOpacity = 0;
  bool lifted = false;
  double tileScale = 1, stretch = 0, handleOpacity = 0;
  bool operator==(const EditPose&) const = default;
};
struct ShelfPose {
  TourScenePoint doc;
  double docScale = 1, docOpacity = 1;
  TourScenePoint pointer;
  double open = 0;
  bool operator==(const ShelfPose&) const = default;
};
struct AgentPose {
  double pulse = 0, pulseOpacity = 0, allowScale = 1;
  bool operator==(const AgentPose&) const = default;
};

double loopLength(TourStep step);
double stillTime(TourStep step, bool click);
// The time within the loop; the still time without a clock.
double phase(TourStep step, bool click, std::optional<double> time);
// Eased progress through [a, b] on the standard ease-in-out curve.
double progress(double t, double a, double b);

OpenClosePose openClosePose(double t, bool click);
PagesPose pagesPose(double t);
EditPose editPose(double t);
ShelfPose shelfPose(double t);
AgentPose agentPose(double t);

}  // namespace TourSceneMath

}  // namespace halvo
