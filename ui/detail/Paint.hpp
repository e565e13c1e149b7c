#pragma once
// Private: drawing helpers over cairo (declared with the opaque cairo_t only).
#include <string>

#include "ui/Shape.hpp"
#include "ui/Text.hpp"

typedef struct _cairo cairo_t;

namespace halvo::ui::detail {

void appendPath(cairo_t* cr, const Path& p);
void setSource(cairo_t* cr, const Paint& paint, Rect bounds, double alpha);
void applyStroke(cairo_t* cr, const StrokeStyle& s);
class ShapeImpl;
// How far past its frame a shape's or a text's ink can reach, in points.
double strokeReach(const ShapeImpl& s);
double textReach(double height);
// Whether a box in user space lies wholly outside the current clip.
bool outsideClip(cairo_t* cr, Rect local);
// A single line of text with its top-left at `at` (Text.cpp).
void drawTextRun(cairo_t* cr, const std::string& text, Point at, const Font& font, Color color, double alpha);

}  // namespace halvo::ui::detail
