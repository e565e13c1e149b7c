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
// A single line of text with its top-left at `at` (Text.cpp).
void drawTextRun(cairo_t* cr, const std::string& text, Point at, const Font& font, Color color, double alpha);

}  // namespace halvo::ui::detail
