/*
 * Converts between a value, its place on the track and its text, and builds the slider view from
 * these. A drag turns the pointer's x into a fraction of the knob's travel, then into a snapped
 * value that goes to the binding; drawing runs the other way, from the binding through the
 * position to the knob's offset. Both directions must use the same knob diameter and travel, or
 * the knob would drift from the pointer.
 */
#include "kit/controls/Slider.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kit/RollingText.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "platform/LocaleFormat.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo {

double HalvoSlider::position(double v) const {
  const double span = upper - lower;
  // Written as a negation so that a NaN span also ends here, along with an empty or reversed
  // range.
  if (!(span > 0)) return 0;
  const double t = (v - lower) / span;
  return std::isnan(t) ? 0 : std::clamp(t, 0.0, 1.0);
}

double HalvoSlider::snapped(double v) const {
  auto clampToRange = [this](double x) { return x < lower ? lower : x >= upper ? upper : x; };
  v = clampToRange(v);
  // Rounding can step past the upper bound, hence the second clamp: in 0 to 10 with step 4, the
  // value 10 rounds to 12 and comes back to 10. The upper bound can thus be reached even when it
  // is no whole number of steps away.
  if (step && *step > 0) v = clampToRange(lower + *step * std::round((v - lower) / *step));
  return v;
}

double HalvoSlider::valueAt(double x) const {
  const double k = knobDiameter();
  const double usable = std::max(width - k, 1.0);
  // The knob's centre travels from k / 2 to width - k / 2. With width 160 and a knob of 17, x = 80
  // gives (80 - 8.5) / 143 = 0.5.
  double f = (x - k / 2) / usable;
  f = std::isnan(f) || f < 0 ? 0 : std::min(f, 1.0);
  return snapped(lower + (upper - lower) * f);
}

std::string userDecimalSeparator() {
  // Read once: the user's locale does not change under a running program.
  static const std::string separator = numberSeparatorsOf().decimal;
  return separator;
}

std::string HalvoSlider::formatted(double v) const { return formatted(v, {}); }

std::string HalvoSlider::formatted(double v, std::string_view locale) const {
  // No step or 0.05 gives two digits, 0.5 gives one and 5 gives none.
  const int digits = !step || *step < 0.1 ? 2 : *step < 1 ? 1 : 0;
  // The locale's digits and separator, never its grouping.
  if (auto number = platform::formatNumber(v, platform::NumberStyle{}.grouped(false).fixed(digits), locale))
    return *number + unit.value_or("");
  // Used when the locale formatter returns nothing.
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text + unit.value_or("");
}

double HalvoSlider::adjusted(double v, int direction) const {
  // Without a step, one move is a twentieth of the range.
  const double amount = step ? *step : (upper - lower) / 20;
  return snapped(v + (direction > 0 ? amount : -amount));
}

ui::View HalvoSlider::body(ui::Ctx&) const {
  using ui::Shape;
  const double k = knobDiameter();
  const double v = value.get();
  const double t = position(v);
  // The knob's centre, where the filled track's white part ends.
  const double c = k / 2 + t * (width - k);
  const bool well = track == Track::well;
  ui::View groove =
      well ? Shape::capsule()
                 .fill(ui::LinearGradient{ui::Gradient::of({ui::Color(Palette::sliderShade[0]),
                                                            ui::Color(Palette::sliderShade[1])})})
                 .frame(width, 5)
           : ui::ZStack(ui::Alignment::leading(),
                        {Shape::capsule().fill(ui::Color(Palette::fillStrong)).frame(width, 4),
                         Shape::capsule().fill(ui::Color(Palette::whiteSolid)).frame(c, 4)});
  ui::View knob = Shape::circle()
                      .fill(ui::Color(well ? Palette::inputGrey221 : Palette::whiteSolid))
                      .frame(k, k)
                      .shadow(ui::Color(Palette::controlBlack30), well ? 1 : 2, 0, well ? 0.5 : 1)
                      .offset(t * (width - k), 0);
  // The handlers run after this call has returned, so they hold a copy of the slider.
  auto self = *this;
  ui::DragGesture drag;
  // A zero distance lets a plain press set the value without any movement.
  drag.minimumDistance = 0;
  drag.simultaneous = true;
  drag.onChanged = [self](const ui::DragValue& d) { self.value.set(self.valueAt(d.location.x)); };
  ui::View area = ui::ZStack(ui::Alignment::leading(), {groove, knob})
                      .frame(width, k, ui::Alignment::leading())
                      .contentShape(Shape::rect())
                      .onDrag(drag)
                      .accessibilityElement(ui::AccessibilityChildren::ignore)
                      .accessibilityLabel(label)
                      .accessibilityValue(formatted(v))
                      .accessibilityAddTraits(ui::AccessibilityTrait::adjustable)
                      .accessibilityAction("Increment", [self] { self.value.set(self.adjusted(self.value.get(), 1)); })
                      .accessibilityAction("Decrement", [self] { self.value.set(self.adjusted(self.value.get(), -1)); })
                      .padding(ui::Edge::horizontal, well ? 2 : 0);
  if (!unit) return area;
  ui::View text = halvoType(ui::Text(formatted(v)), HalvoType::settingsValue)
                      .frame(ui::FrameSpec().minWidth(42).alignment(ui::Alignment::trailing()));
  return ui::HStack(10, {area, text});
}

}  // namespace halvo
