#pragma once
// Service logos: the built-in table, the key a name or site reduces to, the lookup by
// slug, title and alias, the colours a logo draws in, its parsed and checked path, and
// the shape that scales a 24-point path into any rectangle.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/style/Palette.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Shape.hpp"
#include "ui/View.hpp"

namespace halvo {

struct CodesLogo {
  std::string slug, title;
  std::optional<std::uint32_t> hex;  // none: this build knows no brand colour for it
  std::string path;                  // SVG path data in a 24-point box; empty: no drawing
  bool operator==(const CodesLogo&) const = default;

  static const std::vector<CodesLogo>& all();
  static const std::vector<std::pair<std::string, std::string>>& aliases();
  static std::string key(std::string_view nameOrSite);
  // The logo of the text's key; none for an empty or unknown key.
  static const CodesLogo* lookup(std::string_view nameOrSite);
  // Keys in the dictionary (slugs, extra title keys and aliases).
  static std::size_t keyCount();
  // The first character of the text that is a letter or a number, whole and upper-cased
  // for the user's language; "?" without one.
  static std::string markLetter(std::string_view text);

  // The parsed path when it parses and fits its box (one log line per slug otherwise).
  std::optional<ui::Path> glyph() const;
  // Checks a path the way glyph() does.
  static std::optional<ui::Path> checkedPath(std::string_view data);
  struct Colors {
    PaletteColor fill, ink;
    bool neutral = false;
  };
  // (fill, ink) for drawing; none without a brand colour.
  std::optional<std::pair<PaletteColor, PaletteColor>> colors(double fillAlpha) const;
  static Colors colorsOf(std::uint32_t hex, double fillAlpha);
  // Where glyph() writes its line; the log by default.
  static std::function<void(const std::string&)>& logLine();
};

struct CodesLogoShape {
  ui::Path glyph;
  ui::Path path(ui::Rect in) const;
  ui::View view() const;
};

}  // namespace halvo
