/*
 * Reduces a service name or site to a bare key and finds its logo in a dictionary built once from
 * slugs, titles and aliases. Both sides of a lookup go through the same key function, which is
 * what makes them meet. A found row then yields a path checked against its box and cached by slug,
 * and colours derived from its brand colour. The shape scales such a path into a rectangle.
 */
#include "codes/parts/CodesLogo.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "codes/CodesMath.hpp"
#include "kit/SVGPathData.hpp"
#include "platform/Log.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

constexpr std::string_view kCompanyWords[] = {"inc", "llc", "ltd", "gmbh", "ag", "plc", "corp"};
constexpr std::string_view kSiteSuffixes[] = {".com", ".io", ".net", ".org", ".co", ".app", ".dev", ".ai", ".me"};

// Case, accents and character width folded away, lower-cased, and nothing else: a
// fullwidth "ＧｉｔＨｕｂ" is "github", while "①" stays a circled one and "²" a superscript.
std::string codesLogoFolded(std::string_view text) {
  std::string narrowed;
  for (char32_t c : platform::codePoints(text)) {
    // The ideographic space and the halfwidth and fullwidth forms are the characters that
    // have a width variant; each folds to its ordinary form.
    if (c == 0x3000 || (c >= 0xFF01 && c <= 0xFFEE)) {
      std::string one;
      platform::appendCodePoint(one, c);
      narrowed += platform::searchFolded(one);
    } else {
      platform::appendCodePoint(narrowed, c);
    }
  }
  return platform::canonicalForm(platform::lowercased(platform::accentsAndCaseFolded(narrowed)));
}

std::string trimmed(std::string_view s) {
  return std::string(platform::trimmed(platform::withReplacementCharacters(s)));
}

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string trimDots(std::string_view s) {
  while (!s.empty() && s.front() == '.') s.remove_prefix(1);
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return std::string(s);
}

struct Dictionary {
  std::unordered_map<std::string, const CodesLogo*> byKey;
};

// Built on the first call and kept. emplace does not replace, so the first row to claim a key
// keeps it, and aliases go in last so that they cannot take a key from a row. An alias whose slug
// names no row is skipped.
const Dictionary& dictionary() {
  static const Dictionary d = [] {
    Dictionary out;
    std::map<std::string, const CodesLogo*> bySlug;
    for (const auto& row : CodesLogo::all()) bySlug.emplace(row.slug, &row);
    auto insert = [&out](const std::string& key, const CodesLogo* row) {
      if (!key.empty()) out.byKey.emplace(key, row);
    };
    for (const auto& row : CodesLogo::all()) {
      insert(CodesLogo::key(row.slug), &row);
      insert(CodesLogo::key(row.title), &row);
    }
    for (const auto& [alias, slug] : CodesLogo::aliases())
      if (auto it = bySlug.find(slug); it != bySlug.end()) insert(CodesLogo::key(alias), it->second);
    return out;
  }();
  return d;
}

}  // namespace

// The order of the cuts matters. "Example, Inc. (work)" is folded to lower case, loses the bracket
// at its end, splits into "example" and "inc.", drops the company word and gives the key
// "example".
std::string CodesLogo::key(std::string_view nameOrSite) {
  std::string s = trimmed(codesLogoFolded(nameOrSite));
  if (s.starts_with("https://")) s.erase(0, 8);
  if (s.starts_with("http://")) s.erase(0, 7);
  // The schemes must be gone by now, or their own colon would cut the text down to "https".
  // "name:account" becomes "name".
  if (auto colon = s.find(':'); colon != std::string::npos) s.erase(colon);
  if (!s.empty() && s.back() == ')')
    if (auto open = s.rfind('('); open != std::string::npos) s.erase(open);
  s = trimmed(s);
  if (s.starts_with("www.")) s.erase(0, 4);
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : s) {
    if (c == ' ' || c == ',') {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  // Several company words in a row are dropped, but one piece stays, so a service called just
  // "Corp" still has a key.
  while (pieces.size() >= 2 &&
         std::find(std::begin(kCompanyWords), std::end(kCompanyWords), trimDots(pieces.back())) != std::end(kCompanyWords))
    pieces.pop_back();
  std::string joined;
  for (const auto& p : pieces) joined += (joined.empty() ? "" : " ") + p;
  for (auto suffix : kSiteSuffixes)
    if (endsWith(joined, suffix) && joined.size() > suffix.size()) {
      joined.erase(joined.size() - suffix.size());
      break;
    }
  std::string out;
  // Letters, marks and numbers of every kind, as a service writes its name.
  for (char32_t c : platform::codePoints(joined))
    if (platform::isLetter(c) || platform::isMark(c) || platform::isNumber(c)) platform::appendCodePoint(out, c);
  return out;
}

const CodesLogo* CodesLogo::lookup(std::string_view nameOrSite) {
  const std::string k = key(nameOrSite);
  if (k.empty()) return nullptr;
  const auto& d = dictionary().byKey;
  auto it = d.find(k);
  return it == d.end() ? nullptr : it->second;
}

std::size_t CodesLogo::keyCount() { return dictionary().byKey.size(); }

std::string CodesLogo::markLetter(std::string_view text) { return CodesMath::initial(text); }

// Returned by reference, so assigning to it redirects the line for the whole process. It must hold
// a callable, since glyph() calls it unchecked.
std::function<void(const std::string&)>& CodesLogo::logLine() {
  static std::function<void(const std::string&)> line = [](const std::string& l) { platform::Log::line(l); };
  return line;
}

std::optional<ui::Path> CodesLogo::checkedPath(std::string_view data) {
  auto p = SVGPathData::path(data);
  if (!p || p->empty()) return std::nullopt;
  const ui::Rect b = p->bounds();
  const double edges[] = {b.minX(), b.minY(), b.maxX(), b.maxY()};
  for (double e : edges)
    if (!std::isfinite(e)) return std::nullopt;
  if (!(b.width() > 0 && b.height() > 0)) return std::nullopt;
  // One unit of slack on each side of the box: an edge at 24.6 passes, one at 25.2 gives no path.
  if (b.minX() < -1 || b.minY() < -1 || b.maxX() > 25 || b.maxY() > 25) return std::nullopt;
  return p;
}

std::optional<ui::Path> CodesLogo::glyph() const {
  // Rows without a drawing give no glyph and no line.
  if (path.empty()) return std::nullopt;
  // Failures are stored too, as empty optionals, so a bad path is parsed and logged once. Rows
  // that shared a slug would also share the cached drawing.
  static std::unordered_map<std::string, std::optional<ui::Path>> cache;
  if (auto it = cache.find(slug); it != cache.end()) return it->second;
  auto p = checkedPath(path);
  if (!p)
    logLine()("Halvo Codes: a bundled logo did not draw (its path did not parse or left its 24 point box); the code "
              "keeps its letter");
  cache.emplace(slug, p);
  return p;
}

CodesLogo::Colors CodesLogo::colorsOf(std::uint32_t rgb, double fillAlpha) {
  const PaletteColor brand = PaletteColor::hex(rgb);
  const double hi = std::max({brand.red(), brand.green(), brand.blue()});
  const double lo = std::min({brand.red(), brand.green(), brand.blue()});
  // The gap between the strongest and weakest channel tells a colour from a grey. 0xFF8040 gives
  // about 1 - 0.25 = 0.75 and is tinted; 0x333333 gives 0 and takes the neutral pair, on which
  // fillAlpha has no effect.
  if (hi - lo >= 0.12) {
    const PaletteColor ink = Palette::legibleTint(brand);
    return {ink.opacity(std::clamp(fillAlpha, 0.0, 1.0)), ink, false};
  }
  return {Palette::codesWhite14, Palette::logoWhite, true};
}

std::optional<std::pair<PaletteColor, PaletteColor>> CodesLogo::colors(double fillAlpha) const {
  if (!hex) return std::nullopt;
  const auto c = colorsOf(*hex, fillAlpha);
  return std::pair{c.fill, c.ink};
}

ui::Path CodesLogoShape::path(ui::Rect in) const {
  // The shorter side sets the scale, so proportions hold, and path point (12, 12) lands on the
  // rectangle's centre. A 48 by 30 rectangle at the origin gives scale 1.25 and a shift of 24 - 15
  // = 9 across and 0 down.
  const double scale = std::min(in.width(), in.height()) / 24;
  const double tx = in.midX() - 12 * scale, ty = in.midY() - 12 * scale;
  return glyph.transformed(scale, scale, tx, ty);
}

ui::View CodesLogoShape::view() const {
  const ui::Path g = glyph;
  return ui::Shape::custom([g](ui::Rect r) { return CodesLogoShape{g}.path(r); });
}

}  // namespace halvo
