#pragma once
// When the view layer takes an animation off the values it moves: a spring once it has
// come to rest within the layer's tolerance, a curve once its duration has run. The layer
// reports no completions itself, so views that must act when a motion is over (a leaving
// step that leaves its parent) wait for this moment on the host's clock.
#include <functional>

#include "ui/View.hpp"

namespace halvo {

// Seconds from the start of an animation, its delay included, until it is removed from
// any value it moves (the layer's tolerance is relative to the size of the change).
double animationRemovalSeconds(const ui::Animation& a);

// Runs `done` once, when an animation `a` started as the view appeared has been removed.
// A view that leaves first never runs it.
ui::View onAppearAnimationRemoved(const ui::View& v, const ui::Animation& a, std::function<void()> done);

}  // namespace halvo
