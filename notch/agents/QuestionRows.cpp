#include "notch/agents/QuestionRows.hpp"

#include "notch/agents/QuestionStage.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

Animation rowSpring(bool reduce) { return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84); }
constexpr Color quietInk{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.36};

StrokeStyle line(double width, bool rounded) {
  StrokeStyle st;
  st.lineWidth = width;
  if (rounded) {
    st.cap = LineCap::round;
    st.join = LineJoin::round;
  }
  return st;
}

}  // namespace

View DrawnTick::body(Ctx& ctx) const {
  auto drawn = ctx.state<bool>("drawn", false);
  const bool reduce = ctx.env(env::reduceMotion);
  // Its own animation scope: the pop around it moves on another spring in the same update.
  const Animation draw = reduce ? rowSpring(true) : rowSpring(false).delayed(0.05);
  return PickTick::shape()
      .trim(0, drawn.get() ? 1 : 0)
      .stroke(Color::white(1), line(lineWidth, true))
      .animation(draw, drawn.get())
      .frame(16, 16)
      .onAppear([drawn] { drawn.set(true); });
}

View PopIn::body(Ctx& ctx, View content) const {
  auto arrived = ctx.state<bool>("arrived", false);
  const bool reduce = ctx.env(env::reduceMotion);
  const Animation pop = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.56);
  return content.scaleEffect(arrived.get() ? 1 : startScale).animation(pop, arrived.get()).onAppear([arrived] { arrived.set(true); });
}

View PickMark::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  const Shape shape = multiSelect ? Shape::roundedRect(6) : Shape::circle();
  std::vector<View> layers{View(shape.strokeBorder(quietInk, line(isPicked ? 0.0 : 1.6, false))).id("pick-ring")};
  if (isPicked)
    layers.push_back(ZStack({View(shape.fill(tint)), View(DrawnTick{})})
                         .modifier(PopIn{})
                         .transition(Transition::opacity().animation(rowSpring(reduce)))
                         .id("pick-fill"));
  return ZStack(std::move(layers)).frame(20, 20).animation(rowSpring(reduce), isPicked);
}

}  // namespace halvo
