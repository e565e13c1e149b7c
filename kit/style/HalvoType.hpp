#pragma once
// Text styles: the program's type scale, each style a size, weight, line height,
// tracking, face, ink, case and digit style, applied to a view by halvoType().
#include <cstddef>
#include <optional>
#include <string>

#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}

struct HalvoType {
  enum class Weight { light = 300, regular = 400, medium = 500, semibold = 600, bold = 700, weight650 = 650 };
  enum class Face { system, mono };
  enum class Numerals { proportional, tabular };

  double size = 13;
  Weight weight = Weight::regular;
  double lineHeight = 1.0;  // a multiple of the size
  double tracking = 0;      // a fraction of the size
  Face face = Face::system;
  std::optional<PaletteColor> ink;  // absent: the surrounding foreground
  bool uppercase = false;
  Numerals numerals = Numerals::proportional;
  bool operator==(const HalvoType&) const = default;
  std::size_t hash() const;

  // Only the six raw values name a weight.
  static std::optional<Weight> weightFrom(int raw);
  // The numeric weight drawn: 650 on the variable weight axis for the system face; the
  // mono face has no such axis and takes semibold.
  int drawnWeight() const;
  double trackingPoints() const { return tracking * size; }

  // The font of the style with tabular digits when asked (tracking included).
  ui::Font font() const;
  // The font as measured outside views: digits proportional.
  ui::Font nsFont() const;
  // The font and, when not zero, the tracking in points, as measuring needs them.
  struct TextAttributes {
    ui::Font font;
    std::optional<double> tracking;
    bool operator==(const TextAttributes&) const = default;
  };
  TextAttributes textAttributes() const;
  // The string in the font with tracking and ink; line height and capitals are left to
  // halvoType().
  ui::Text textRun(std::string s) const;
  // Natural height of one line of the style's face, size and weight, measured once per
  // process.
  double measuredLineHeight() const;
  // Width of a one-line text in this style.
  double width(std::string_view text) const;

  ui::View apply(ui::View text) const;

  static const HalvoType title, cardTitle, headline, downloadFigure, label, body, detail, rowTitle, code,
      offerTitle, notice, pill, buttonSmall, sectionLabel, bigFigure, caption, captionFaint, captionLabel,
      question, questionBody, tag, chip, badge, timecode, detailMedium, faceTitle, toastTitle, pageTitle,
      calendarBadge, rowLabel, listLabel, stateCaption, stateBody, windowTitle, menuItem, sidebarCaption,
      settingsGroupTitle, settingsFootnote, settingsRowTitle, settingsRowDetail, settingsBody, segment,
      settingsValue, settingsControl;
  // The settings pages' own scale. Four of its styles share their sizes' names with the
  // kit's settings rows and groups above, which keep theirs; the pages' take a Page prefix.
  static const HalvoType settingsTitle, settingsHeading, settingsPageRowTitle, settingsPageBody, settingsField,
      settingsPageRowDetail, settingsLabel, settingsAccent, settingsExplanation, settingsSubtitle, settingsProblem,
      settingsPageFootnote, settingsTag;
};

// The natural line heights measured so far, shared by every thread under one lock.
namespace NaturalLineHeights {
struct Key {
  double size;
  HalvoType::Weight weight;
  HalvoType::Face face;
  bool operator==(const Key&) const = default;
};
double height(const HalvoType& style);
// How many keys were measured (tests).
std::size_t measuredCount();
}  // namespace NaturalLineHeights

// The style applied to a view: font, tracking, line spacing and the padding that makes
// each line `size × lineHeight` tall, capitals and ink.
ui::View halvoType(const ui::View& content, const HalvoType& style);

// Start-up: font smoothing off for this process only (the argument domain).
void disableFontSmoothing(platform::UserDefaults& defaults);

}  // namespace halvo
