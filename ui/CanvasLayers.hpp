#pragma once
// Layers of a canvas drawing. What is drawn between beginLayer and endLayer lands on the
// surface as one; a knock-out inside a layer clears the layer's own pixels (a mark cut out of
// a filled shape), never what lies beneath it. Outside a layer a knock-out draws nothing.
#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo::ui {

void beginLayer(GraphicsContext& g);
void endLayer(GraphicsContext& g);
void knockOut(GraphicsContext& g, const Path& p, const StrokeStyle& style);

}  // namespace halvo::ui
