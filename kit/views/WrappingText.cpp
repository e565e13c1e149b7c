/*
 * Breaks text into unbreakable pieces, measures them, and lays them out as lines. pieces() cuts
 * the text with ICU, measures each cut and caches the list under one lock; lines() then fills
 * lines greedily from those widths. WrappingLayout calls lines() both to report its size and to
 * place its subviews, so both follow the same breaks. Subview i stands for piece i throughout,
 * which ties the order of the children to the order of the pieces. Right-to-left text skips all
 * this and goes to the toolkit's own text view.
 */
#include "kit/views/WrappingText.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace halvo {

namespace {

// Keyed by text, then the style's hash with equal styles compared in full.
struct Cache {
  std::mutex lock;
  // The list under a text holds the styles it was measured in, searched in order with ==.
  std::map<std::string, std::vector<std::pair<HalvoType, std::vector<TextLines::Piece>>>> entries;
  // Counts (text, style) entries, not map keys, since one text may hold several styles; this is
  // the number held against cacheLimit.
  std::size_t count = 0;
};
Cache& cache() {
  // Allocated once and never deleted, so it stays usable while other static objects are being
  // destroyed at exit.
  static Cache* c = new Cache;
  return *c;
}

std::vector<std::string> segments(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status) || !it) {
    if (ut) utext_close(ut);
    // Without a break iterator the whole text becomes one piece, which still shows but cannot
    // wrap.
    return {text};
  }
  it->setText(ut, status);
  int32_t start = it->first();
  // Over a UTF-8 UText the iterator's positions are byte offsets, so they can cut the std::string
  // directly. The UText must stay open until the loop ends.
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
    out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  utext_close(ut);
  if (out.empty()) out.push_back(text);
  return out;
}

bool isLineBreak(UChar32 c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

int countNewLines(const std::string& s) {
  int n = 0;
  int32_t i = 0, len = static_cast<int32_t>(s.size());
  UChar32 prev = 0;
  while (i < len) {
    UChar32 c;
    U8_NEXT(s.data(), i, len, c);
    if (isLineBreak(c) && !(c == 0x0A && prev == 0x0D)) ++n;  // CR LF is one character
    prev = c;
  }
  return n;
}

std::string trimTrailingSpace(const std::string& s) {
  int32_t end = static_cast<int32_t>(s.size());
  // Steps back by whole code points, and end moves only past white space, so a multi-byte letter
  // is never cut. "Hi \n" gives "Hi"; a text of spaces gives an empty string.
  while (end > 0) {
    int32_t i = end;
    UChar32 c;
    U8_PREV(s.data(), 0, i, c);
    if (!u_isUWhiteSpace(c)) break;
    end = i;
  }
  return s.substr(0, static_cast<std::size_t>(end));
}

double width(const std::string& s, const HalvoType& style) { return s.empty() ? 0 : style.width(s); }

}  // namespace

namespace TextLines {

std::vector<Piece> pieces(const std::string& text, const HalvoType& style) {
  Cache& c = cache();
  {
    // The lock covers the lookup and later the insert, but not the measuring between them, so a
    // slow text does not hold up other callers. The list is returned by copy, as another thread
    // may clear the cache.
    std::lock_guard guard(c.lock);
    if (auto it = c.entries.find(text); it != c.entries.end())
      for (const auto& [s, list] : it->second)
        if (s == style) return list;
  }
  std::vector<Piece> out;
  for (const std::string& seg : segments(text)) {
    Piece p;
    p.newLines = countNewLines(seg);
    p.shown = trimTrailingSpace(seg);
    // White space before a line break is dropped, as nothing follows it on that line. Otherwise it
    // stays in the advance, to set off the next piece.
    p.spaced = p.newLines > 0 ? p.shown : seg;
    p.width = width(p.shown, style);
    p.advance = p.spaced == p.shown ? p.width : width(p.spaced, style);
    out.push_back(std::move(p));
  }
  std::lock_guard guard(c.lock);
  // A full cache is emptied before the insert, so with 512 entries held the next one leaves a
  // count of 1.
  if (c.count >= cacheLimit) {
    c.entries.clear();
    c.count = 0;
  }
  c.entries[text].emplace_back(style, out);
  ++c.count;
  return out;
}

std::size_t cachedCount() {
  std::lock_guard guard(cache().lock);
  return cache().count;
}

std::vector<Line> lines(const std::vector<Piece>& pieces, std::optional<double> maxWidth) {
  std::vector<Line> out;
  Line current;
  double x = 0;
  const bool wraps = maxWidth && std::isfinite(*maxWidth);
  for (int i = 0; i < static_cast<int>(pieces.size()); ++i) {
    const Piece& p = pieces[static_cast<std::size_t>(i)];
    // White space at a line start is skipped and appears in no Line. A piece with a line break is
    // kept even when it shows nothing, because it makes an empty line.
    if (current.pieces.empty() && p.shown.empty() && p.newLines == 0) continue;
    // Only the shown width has to fit, so a trailing space never forces a wrap. With a limit of
    // 100 and x = 60, a piece 40 wide stays even if its space takes the advance to 44. The 1/64
    // point absorbs rounding. A piece wider than the limit gets its own line and runs over.
    if (!current.pieces.empty() && wraps && *maxWidth + 1.0 / 64 < x + p.width) {
      out.push_back(std::move(current));
      current = Line{};
      x = 0;
    }
    current.pieces.push_back(i);
    current.width = x + p.width;
    if (p.newLines == 0) {
      x += p.advance;
    } else {
      out.push_back(std::move(current));
      // The first break ends the current line; each further one in the same piece adds an empty
      // line.
      for (int k = 1; k < p.newLines; ++k) out.push_back(Line{});
      current = Line{};
      x = 0;
    }
  }
  if (!current.pieces.empty()) out.push_back(std::move(current));
  return out;
}

ui::Size size(const std::vector<Line>& lines, const HalvoType& style, ui::ProposedSize proposal) {
  double w = 0;
  for (const Line& l : lines) w = std::max(w, l.width);
  if (proposal.width && std::isfinite(*proposal.width)) w = std::min(w, *proposal.width);
  // Text with no lines still takes the height of one.
  const double lineCount = static_cast<double>(std::max<std::size_t>(lines.size(), 1));
  return {w, style.size * style.lineHeight * lineCount};
}

std::vector<std::pair<std::string, double>> lineTexts(const std::string& text, const HalvoType& style,
                                                      std::optional<double> maxWidth) {
  const auto ps = pieces(text, style);
  std::vector<std::pair<std::string, double>> out;
  for (const Line& l : lines(ps, maxWidth)) {
    std::string s;
    for (int i : l.pieces) s += ps[static_cast<std::size_t>(i)].spaced;
    out.emplace_back(trimTrailingSpace(s), l.width);
  }
  return out;
}

}  // namespace TextLines

double WrappingText::widestLineWidth(const std::string& text, const HalvoType& style) {
  double w = 0;
  for (const auto& p : TextLines::pieces(text, style)) w = std::max(w, p.width);
  return w;
}

bool WrappingText::isRightToLeft(const std::string& text) {
  int32_t i = 0, len = static_cast<int32_t>(text.size());
  while (i < len) {
    UChar32 c;
    U8_NEXT(text.data(), i, len, c);
    // One character in these ranges is enough, wherever it stands in the text. body() needs this
    // test because placeSubviews only advances x from left to right.
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
        (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF))
      return true;
  }
  return false;
}

ui::View WrappingText::body(ui::Ctx&) const {
  if (isRightToLeft(text))
    return halvoType(ui::Text(text), style)
        .multilineTextAlignment(alignment == Alignment::trailing ? ui::TextAlignment::trailing : ui::TextAlignment::leading)
        .fixedSize(false, true);
  auto ps = TextLines::pieces(text, style);
  std::vector<ui::View> children;
  children.reserve(ps.size());
  for (const auto& p : ps) children.push_back(halvoType(ui::Text(p.shown), style).lineLimit(1).fixedSize());
  return ui::Layout(WrappingLayout{std::move(ps), style, alignment}, std::move(children))
      .accessibilityElement(ui::AccessibilityChildren::ignore)
      .accessibilityLabel(text)
      .accessibilityAddTraits(ui::AccessibilityTrait::staticText);
}

ui::Size WrappingLayout::sizeThatFits(ui::ProposedSize p, const ui::LayoutSubviews&) const {
  return TextLines::size(TextLines::lines(pieces, p.width), style, p);
}

void WrappingLayout::placeSubviews(ui::Rect bounds, ui::ProposedSize p, const ui::LayoutSubviews& s) const {
  const double lineHeight = style.size * style.lineHeight;
  // Uses the proposed width, as sizeThatFits does, so the breaks match the measured ones. The
  // bounds' width stands in only when nothing was proposed.
  const auto ls = TextLines::lines(pieces, p.width ? p.width : std::optional<double>(bounds.size.width));
  std::vector<bool> placed(s.size(), false);
  for (std::size_t r = 0; r < ls.size(); ++r) {
    // The middle of the row, to match the leading anchor used below: with a line height of 20, row
    // 1 is centred 30 below the top.
    const double y = bounds.origin.y + lineHeight * (static_cast<double>(r) + 0.5);
    double x = alignment == WrappingText::Alignment::leading ? bounds.origin.x
                                                             : bounds.origin.x + bounds.size.width - ls[r].width;
    for (int i : ls[r].pieces) {
      const auto idx = static_cast<std::size_t>(i);
      if (idx >= s.size()) continue;
      s[idx].place({x, y}, ui::UnitPoint::leading(), ui::ProposedSize::unspecified());
      placed[idx] = true;
      x += pieces[idx].advance;
    }
  }
  // Skipped pieces (white space at a line start) still need a place; they draw nothing.
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!placed[i]) s[i].place(bounds.origin, ui::UnitPoint::topLeading(), ui::ProposedSize::zero());
}

}  // namespace halvo
