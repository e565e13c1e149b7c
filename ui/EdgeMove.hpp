#pragma once
// A view that comes in from an edge and goes out to it: moved by its own size, the way a
// sheet hanging from the top slides up out of sight.
#include "ui/View.hpp"

namespace halvo::ui {

Transition moveTransition(Edge edge);

}  // namespace halvo::ui
