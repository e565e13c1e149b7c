#pragma once
// Text in one of the type styles, broken into lines by us at the text's line-break
// opportunities, so every view measuring the same text gets the same lines, widths and
// height. The pieces of a text are measured once per (text, style) and cached.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/style/HalvoType.hpp"
#include "ui/Views.hpp"

namespace halvo {

namespace TextLines {
struct Piece {
  std::string shown;   // without trailing white space
  std::string spaced;  // with it (same as shown when the piece ends a line)
  double width = 0;    // of shown
  double advance = 0;  // of spaced: the distance to the next piece on a line
  int newLines = 0;
  bool operator==(const Piece&) const = default;
};
struct Line {
  std::vector<int> pieces;
  double width = 0;
  bool operator==(const Line&) const = default;
};

// The cache holds at most this many (text, style) entries; past it, it starts empty.
inline constexpr std::size_t cacheLimit = 512;

std::vector<Piece> pieces(const std::string& text, const HalvoType& style);
std::vector<Line> lines(const std::vector<Piece>& pieces, std::optional<double> maxWidth);
ui::Size size(const std::vector<Line>& lines, const HalvoType& style, ui::ProposedSize proposal);
std::vector<std::pair<std::string, double>> lineTexts(const std::string& text, const HalvoType& style,
                                                      std::optional<double> maxWidth);
// Entries in the piece cache (tests).
std::size_t cachedCount();
}  // namespace TextLines

struct WrappingText {
  enum class Alignment { leading, trailing };
  std::string text;
  HalvoType style;
  Alignment alignment = Alignment::leading;
  bool operator==(const WrappingText&) const = default;

  // The widest piece of the text that cannot be broken; 0 for none.
  static double widestLineWidth(const std::string& text, const HalvoType& style);
  static bool isRightToLeft(const std::string& text);
  ui::View body(ui::Ctx& ctx) const;
};

struct WrappingLayout {
  std::vector<TextLines::Piece> pieces;
  HalvoType style;
  WrappingText::Alignment alignment = WrappingText::Alignment::leading;
  ui::Size sizeThatFits(ui::ProposedSize p, const ui::LayoutSubviews& s) const;
  void placeSubviews(ui::Rect bounds, ui::ProposedSize p, const ui::LayoutSubviews& s) const;
};

}  // namespace halvo
