#include "features/notes/screens/Checklist.hpp"

#include "features/notes/ListContinuation.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Controls.hpp"

namespace halvo {

namespace {
// The break that ends the line before the one holding `at`; none on the first line.
std::optional<ui::LineBreak> checklistBreakBefore(std::string_view text, std::size_t at) {
  std::optional<ui::LineBreak> found;
  for (auto brk = ui::nextLineBreak(text, 0); brk && brk->end <= at; brk = ui::nextLineBreak(text, brk->end))
    found = brk;
  return found;
}
}  // namespace

std::string TextEdit::applied(std::string_view original) const {
  std::string out(original.substr(0, std::min(from, original.size())));
  out += text;
  out += original.substr(std::min(to, original.size()));
  return out;
}

std::optional<ChecklistMarker> ChecklistMarker::parse(std::string_view line, std::size_t lineStart) {
  // The notes model's reading of a checklist line, so the editor and the model agree on every line.
  const auto item = ListContinuation::checklistItem(line);
  if (!item) return std::nullopt;
  const std::size_t indent = ListContinuation::indentLength(line);
  ChecklistMarker m;
  const std::size_t start = lineStart + indent;
  const std::size_t length = line.size() > indent + 5 && line[indent + 5] == ' ' ? 6 : 5;
  m.marker = {start, length};
  m.box = {start + 2, 3};
  m.label = {start + length, lineStart + line.size() - (start + length)};
  m.done = item->ticked;
  return m;
}

namespace Checklist {

std::vector<ChecklistMarker> scan(std::string_view text) {
  std::vector<ChecklistMarker> out;
  std::size_t start = 0;
  // A line ends where the editor draws a new one.
  while (start < text.size()) {
    const auto brk = ui::nextLineBreak(text, start);
    const std::size_t end = brk ? brk->at : text.size();
    if (auto m = ChecklistMarker::parse(text.substr(start, end - start), start)) out.push_back(*m);
    if (!brk) break;
    start = brk->end;
  }
  return out;
}

std::size_t placeCaret(std::string_view text, const std::vector<ChecklistMarker>& markers, std::size_t caret,
                       std::optional<std::size_t> before) {
  for (const auto& m : markers) {
    if (caret < m.marker.location || caret >= m.marker.end()) continue;
    if (before != m.marker.end()) return m.marker.end();
    // Left from the label's start: over the marker to the end of the line above.
    const auto brk = checklistBreakBefore(text, m.marker.location);
    return brk ? brk->at : m.marker.end();
  }
  return caret;
}

std::pair<std::size_t, std::size_t> keepSelection(std::string_view text, const std::vector<ChecklistMarker>& markers,
                                                  std::size_t anchor, std::size_t caret,
                                                  std::optional<std::size_t> before) {
  if (anchor == caret) {
    const auto at = placeCaret(text, markers, caret, before);
    return {at, at};
  }
  // A range keeps whole markers: a start inside one moves to its start, an end to its end.
  std::size_t& lo = anchor < caret ? anchor : caret;
  std::size_t& hi = anchor < caret ? caret : anchor;
  for (const auto& m : markers)
    if (lo > m.marker.location && lo < m.marker.end()) {
      lo = m.marker.location;
      break;
    }
  for (const auto& m : markers)
    if (hi > m.marker.location && hi < m.marker.end()) {
      hi = m.marker.end();
      break;
    }
  return {anchor, caret};
}

std::optional<TextEdit> backspace(const std::vector<ChecklistMarker>& markers, std::size_t caret) {
  for (const auto& m : markers)
    if (caret == m.marker.end()) return TextEdit{m.marker.location, m.marker.end(), "", m.marker.location};
  return std::nullopt;
}

std::optional<TextEdit> deleteForward(std::string_view text, const std::vector<ChecklistMarker>& markers,
                                      std::size_t caret) {
  const auto brk = ui::nextLineBreak(text, caret);
  if (!brk || brk->at != caret) return std::nullopt;
  for (const auto& m : markers)
    if (m.marker.location == brk->end) return TextEdit{caret, m.marker.end(), "", caret};
  return std::nullopt;
}

std::optional<TextEdit> continueList(std::string_view text, std::size_t caret) {
  if (caret > text.size()) return std::nullopt;
  // The caret's line ends where scan() ends lines, so a list on CR or U+2029 lines continues too.
  const auto before = checklistBreakBefore(text, caret);
  const std::size_t lineStart = before ? before->end : 0;
  const auto marker = ListContinuation::marker(text.substr(lineStart, caret - lineStart));
  if (!marker) return std::nullopt;
  if (!marker->content.empty()) {
    std::string insert = "\n";
    insert += marker->indent;
    insert += marker->nextPrefix;
    return TextEdit{caret, caret, insert, caret + insert.size()};
  }
  // Only the marker so far: the list ends here, unless the line goes on after the caret
  // with more than spaces (of any width) and tabs.
  const auto after = ui::nextLineBreak(text, caret);
  const std::size_t lineEnd = after ? after->at : text.size();
  if (!platform::trimmedOfSpaces(text.substr(caret, lineEnd - caret)).empty()) return std::nullopt;
  return TextEdit{lineStart, caret, "", lineStart};
}

TextEdit toggle(std::string_view text, const ChecklistMarker& marker) {
  // The model's ticking of the marker's line, as the least edit that makes it.
  const auto brk = checklistBreakBefore(text, marker.marker.location);
  const std::size_t start = brk ? brk->end : 0, end = std::min(marker.label.end(), text.size());
  const std::string_view line = text.substr(start, end - start);
  const std::string next = ListContinuation::toggleChecklistItem(line, 0);
  std::size_t same = 0;
  while (same < line.size() && same < next.size() && line[same] == next[same]) ++same;
  std::size_t tail = 0;
  while (tail < line.size() - same && tail < next.size() - same && line[line.size() - 1 - tail] == next[next.size() - 1 - tail])
    ++tail;
  // The box itself is always in the edit, so the caret lands after it as a click leaves it.
  const std::size_t from = std::min(same, marker.box.location - start);
  tail = std::min(tail, line.size() - (marker.box.end() - start));
  const std::string written = next.substr(from, next.size() - from - tail);
  return TextEdit{start + from, end - tail, written, start + from + written.size()};
}

}  // namespace Checklist
}  // namespace halvo
