#pragma once
// Text: fonts, styled runs, and measuring for code outside views. Drawn with Pango.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Geometry.hpp"

namespace halvo::ui {

struct Font {
  enum class Design { sans, mono };
  // Numeric weights as in CSS: 400 regular … 700 bold; any value in between works.
  static constexpr int ultraLight = 100, thin = 200, light = 300, regular = 400, medium = 500,
                       semibold = 600, bold = 700, heavy = 800, black = 900;

  Design design = Design::sans;
  double size = 13;
  int weight = regular;
  bool tabularDigits = false;
  bool italic = false;
  double tracking = 0;     // extra space after each character, points
  double lineSpacing = 0;  // extra space between lines, points
  bool operator==(const Font&) const = default;

  static Font system(double size, int weight = regular, Design design = Design::sans) {
    Font f;
    f.size = size;
    f.weight = weight;
    f.design = design;
    return f;
  }
  Font monospacedDigit() const { Font f = *this; f.tabularDigits = true; return f; }
  Font monospaced() const { Font f = *this; f.design = Design::mono; return f; }
  Font withTracking(double t) const { Font f = *this; f.tracking = t; return f; }
  Font withLineSpacing(double s) const { Font f = *this; f.lineSpacing = s; return f; }
};

enum class TruncationMode { head, middle, tail };
enum class TextAlignment { leading, center, trailing };

// One styled run of a text. Unset fields come from the text's font and foreground.
struct TextSpan {
  TextSpan() = default;
  explicit TextSpan(std::string t) : text(std::move(t)) {}
  std::string text;
  std::optional<int> weight;
  std::optional<Color> color;
  std::optional<double> tracking;
  std::optional<Font> font;
  // A line through or under the run, in this colour.
  std::optional<Color> strikethrough;
  std::optional<Color> underline;
  // A box behind the run's glyphs, in this colour.
  std::optional<Color> background;
  bool operator==(const TextSpan&) const = default;
};

// Measuring without a view: widths of runs, line metrics, where lines may break.
class TextMeasure {
 public:
  static double runWidth(std::string_view text, const Font& font);
  // Natural height of one line ("Ag").
  static double lineHeight(const Font& font);
  static double ascent(const Font& font);
  static double descent(const Font& font);
  // Byte offsets where a line may break (after spaces, hyphens…), in order.
  static std::vector<std::size_t> lineBreakOpportunities(std::string_view text, const Font& font = {});
  // Size of the laid-out text for a width (absent = one line).
  static Size size(std::string_view text, const Font& font, std::optional<double> width = std::nullopt,
                   std::optional<int> lineLimit = std::nullopt);
};

}  // namespace halvo::ui
