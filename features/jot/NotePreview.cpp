/*
 * Splits a note's text at newlines and turns it into checklist rows or styled spans, leaving
 * Markdown and box markers to the shared renderer and parser. NoteRender::of runs both passes, so
 * the spans are filled in even when there is a checklist. Nothing is kept between calls. A row's
 * id is its index in the split text, and toggleCheckbox takes that same index.
 */
#include "features/jot/NotePreview.hpp"

#include "features/jot/InlineMarkdown.hpp"
#include "features/jot/JotInk.hpp"
#include "features/notes/ListContinuation.hpp"
#include "features/notes/screens/Checklist.hpp"

namespace halvo::NotePreview {

namespace {

// The pieces are views into `text` and must not outlive it. There is always at least one: empty
// text gives one empty line, and "a\n" gives "a" and "".
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const auto nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) return lines;
    start = nl + 1;
  }
}

// Spaces, tabs and the Unicode space separators of the line's two ends.
std::string_view trimHorizontal(std::string_view s) {
  // Returns the byte width of the space at one end, 0 if there is none: 1 for a space or tab, 2
  // for U+00A0, 3 for U+2003. It reads a byte at once, so the loops below check for empty first.
  auto spaceAt = [](std::string_view t, std::size_t i, bool back) -> std::size_t {
    static const std::string_view wide[] = {"\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
                                            "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u202F",
                                            "\u205F", "\u3000"};
    if (back ? (t[i - 1] == ' ' || t[i - 1] == '\t') : (t[i] == ' ' || t[i] == '\t')) return 1;
    for (auto w : wide) {
      if (!back && t.substr(i).starts_with(w)) return w.size();
      if (back && t.substr(0, i).ends_with(w)) return w.size();
    }
    return 0;
  };
  while (!s.empty())
    if (auto n = spaceAt(s, 0, false)) s.remove_prefix(n);
    else break;
  while (!s.empty())
    if (auto n = spaceAt(s, s.size(), true)) s.remove_suffix(n);
    else break;
  return s;
}

}  // namespace

ui::Font font() { return ui::Font::system(11.5); }

std::vector<ui::TextSpan> render(std::string_view text) { return InlineMarkdown::render(text, font(), jot::soft); }

std::optional<std::vector<PreviewLine>> parsePreviewLines(std::string_view text) {
  const auto lines = splitLines(text);
  std::vector<std::optional<ChecklistMarker>> boxes;
  boxes.reserve(lines.size());
  bool any = false;
  for (auto line : lines) {
    boxes.push_back(ChecklistMarker::parse(line, 0));
    any = any || boxes.back().has_value();
  }
  if (!any) return std::nullopt;
  std::vector<PreviewLine> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    PreviewLine p;
    p.id = int(i);
    if (const auto& box = boxes[i]) {
      p.kind = PreviewLine::Kind::checkbox;
      p.label = std::string(trimHorizontal(lines[i].substr(box->label.location, box->label.length)));
      p.ticked = box->done;
    } else if (trimHorizontal(lines[i]).empty()) {
      // The id was set from `i` before this skip, so blank lines leave gaps: "- [ ] a\n\nb" yields
      // ids 0 and 2.
      continue;
    } else {
      p.text = render(lines[i]);
    }
    out.push_back(std::move(p));
  }
  return out;
}

std::string toggleCheckbox(std::string_view text, int line) { return ListContinuation::toggleChecklistItem(text, line); }

}  // namespace halvo::NotePreview

namespace halvo {

NoteRender NoteRender::of(const std::string& text) {
  return {text, NotePreview::render(text), NotePreview::parsePreviewLines(text)};
}

}  // namespace halvo
