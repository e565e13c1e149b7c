#include "ui/EdgeMove.hpp"

#include <vector>

#include "ui/Views.hpp"

namespace halvo::ui {

namespace {

// Places its one child moved by shares of the child's own size.
struct EdgeMoveLayout {
  double fx = 0, fy = 0;
  Size sizeThatFits(ProposedSize p, const LayoutSubviews& s) const { return s.empty() ? Size{} : s[0].sizeThatFits(p); }
  void placeSubviews(Rect b, ProposedSize p, const LayoutSubviews& s) const {
    if (s.empty()) return;
    s[0].place({b.origin.x + fx * b.size.width, b.origin.y + fy * b.size.height}, UnitPoint::topLeading(), p);
  }
};

// The shares animate, so each frame of the move places the view anew.
struct EdgeMoveEffect {
  double fx = 0, fy = 0;
  View body(Ctx&, const View& content) const { return Layout(EdgeMoveLayout{fx, fy}, {content}); }
  void animatableData(std::vector<double>& out) const {
    out.push_back(fx);
    out.push_back(fy);
  }
  void setAnimatableData(const std::vector<double>& in) {
    if (in.size() < 2) return;
    fx = in[0];
    fy = in[1];
  }
  bool operator==(const EdgeMoveEffect&) const = default;
};

}  // namespace

Transition moveTransition(Edge edge) {
  EdgeMoveEffect away;
  switch (edge) {
    case Edge::top: away.fy = -1; break;
    case Edge::bottom: away.fy = 1; break;
    case Edge::leading: away.fx = -1; break;
    case Edge::trailing: away.fx = 1; break;
    default: break;
  }
  return Transition::modifier(away, EdgeMoveEffect{});
}

}  // namespace halvo::ui
