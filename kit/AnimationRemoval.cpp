#include "kit/AnimationRemoval.hpp"

#include <memory>

namespace halvo {

using namespace ui;

double animationRemovalSeconds(const Animation& a) {
  // The layer's spring is exact at any instant and its tolerance scales with the change, so
  // a change from 0 to 1 stepped finely finds the moment for every change of 1 or more.
  constexpr double step = 1.0 / 1000;  // seconds
  constexpr double longest = 60;       // seconds: a spring that never settles is cut here
  AnimatedScalar s;
  s.jump(0);
  s.retarget(1, a, 0);
  double t = 0;
  while (s.active && t < longest) {
    t += step;
    s.step(t);
  }
  return t;
}

View onAppearAnimationRemoved(const View& v, const Animation& a, std::function<void()> done) {
  const double after = animationRemovalSeconds(a);
  auto once = std::make_shared<std::function<void()>>(std::move(done));
  return v.task([after, once](TaskScope& scope) {
    scope.after(after, [once] {
      if (!*once) return;
      auto run = std::move(*once);
      *once = nullptr;
      run();
    });
  });
}

}  // namespace halvo
