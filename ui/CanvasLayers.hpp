#pragma once
// Layers of a canvas drawing. What is drawn between beginLayer and endLayer lands on the
// surface as one; a knock-out inside a layer clears the layer's own pixels (a mark cut out of
// a filled shape), never what lies beneath it. Outside a layer a knock-out draws nothing.
// A filtered layer (blurred, or the shadow it casts) is drawn by a callback and lands at
// the context's opacity at the call; inside it the drawing starts at full opacity.
#include <functional>
#include <optional>

#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo::ui {

void beginLayer(GraphicsContext& g);
void endLayer(GraphicsContext& g);
void knockOut(GraphicsContext& g, const Path& p, const StrokeStyle& style);

// What `draw` draws, blurred by `radius` points as a view's blur. `reach` bounds the drawing
// in the context's coordinates at the call; only that, widened by the blur, is worked on.
void drawBlurred(GraphicsContext& g, double radius, const Rect& reach, const std::function<void(GraphicsContext&)>& draw);
// The shadow that what `draw` draws would cast, and only that: its silhouette in `color`,
// blurred by `radius` points and moved by (dx, dy), as a view's shadow. `reach` as for
// drawBlurred. `hidden`: a rectangle the caller paints over opaquely afterwards, where the
// shadow need not be laid.
void castShadow(GraphicsContext& g, Color color, double radius, double dx, double dy, const Rect& reach,
                const std::function<void(GraphicsContext&)>& draw, const std::optional<Rect>& hidden = std::nullopt);

}  // namespace halvo::ui
