/*
 * Reads single lines as bullets, numbers or checklist items, and uses that reading to extend a
 * list or flip a box in a note's plain text. Text is split on "\n" into views of the caller's
 * buffer and results are copied out as new strings, so nothing is kept between calls. marker()
 * works out the prefix the next item would carry, and append() puts it before plain lines;
 * appendedLineRange() runs append() itself to count where they land. checklistItem() recognises
 * the box that toggleChecklistItem() rewrites.
 */
#include "features/notes/ListContinuation.hpp"
#include "platform/UnicodeText.hpp"

#include <vector>

namespace halvo {
namespace {

// The code point at byte `i` of `s` and where the next one starts; a broken sequence reads
// as U+FFFD and moves on by one byte.
char32_t listCodePointAt(std::string_view s, std::size_t i, std::size_t& next) {
  next = i;
  return platform::nextCodePoint(s, next).value_or(U'\uFFFD');
}

char32_t listCodePointBefore(std::string_view s, std::size_t end, std::size_t& start) {
  start = end;
  return platform::previousCodePoint(s, start).value_or(U'\uFFFD');
}

// Spaces and tabs: the space separators and U+0009, never a line break.
std::string_view trimBlanks(std::string_view s) { return platform::trimmedOfSpaces(s); }

// The result holds at least one line, even for empty text, and "a\n" gives "a" and an empty second
// line. The pieces point into `s`, so its buffer must outlive them.
std::vector<std::string_view> splitLines(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto at = s.find('\n');
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

std::size_t ListContinuation::indentLength(std::string_view line) {
  std::size_t i = 0, next = 0;
  while (i < line.size() && platform::isUnicodeWhiteSpace(listCodePointAt(line, i, next))) i = next;
  return i;
}

std::optional<ListContinuation::Marker> ListContinuation::marker(std::string_view line) {
  std::size_t i = indentLength(line), next = 0;
  if (i == line.size()) return std::nullopt;
  Marker m{std::string(line.substr(0, i)), {}, {}};
  const char c = line[i];
  if (c == '-' || c == '*') {
    const std::string_view tail = line.substr(i + 1);
    for (std::string_view token : {" [ ]", " [x]", " [X]"}) {
      if (!tail.starts_with(token)) continue;
      const std::string_view after = tail.substr(token.size());
      // A box has to end the line or be followed by a space: "- [x]y" falls through to a plain
      // bullet whose content is "[x]y".
      if (!after.empty() && after.front() != ' ') continue;
      // The next item starts unticked whatever this one holds: after "- [x] tea" comes "- [ ] ".
      m.nextPrefix = std::string(1, c) + " [ ] ";
      m.content = std::string(trimBlanks(after));
      return m;
    }
    if (!tail.empty() && tail.front() != ' ') return std::nullopt;
    m.nextPrefix = std::string(1, c) + " ";
    m.content = std::string(trimBlanks(tail));
    return m;
  }
  // A run of numeric characters (of any script); only one of ASCII digits reads as a number.
  std::size_t end = i, run = 0;
  bool ascii = true;
  while (end < line.size()) {
    const char32_t d = listCodePointAt(line, end, next);
    if (!platform::hasNumericType(d)) break;
    ascii = ascii && d >= '0' && d <= '9';
    ++run;
    end = next;
  }
  // Six digits at most keep std::stol in range; "999999." still leads to "1000000.", but a
  // seven-digit number is no list marker.
  if (run == 0 || run >= 7 || !ascii || end == line.size()) return std::nullopt;
  const char d = line[end];
  if (d != '.' && d != '-' && d != ')') return std::nullopt;
  const std::string_view after = line.substr(end + 1);
  if (!after.empty() && after.front() != ' ') return std::nullopt;
  // Going through a number drops leading zeros, so "007)" is followed by "8) ".
  m.nextPrefix = std::to_string(std::stol(std::string(line.substr(i, end - i))) + 1);
  m.nextPrefix += d;
  m.nextPrefix += ' ';
  m.content = std::string(trimBlanks(after));
  return m;
}

std::optional<ListContinuation::ChecklistItem> ListContinuation::checklistItem(std::string_view line) {
  const std::size_t i = indentLength(line);
  if (i == line.size() || (line[i] != '-' && line[i] != '*')) return std::nullopt;
  const std::string_view tail = line.substr(i + 1);
  const std::pair<std::string_view, bool> tokens[] = {{" [ ]", false}, {" [x]", true}, {" [X]", true}};
  for (const auto& [token, ticked] : tokens) {
    if (!tail.starts_with(token)) continue;
    const std::string_view after = tail.substr(token.size());
    if (!after.empty() && after.front() != ' ') continue;
    return ChecklistItem{std::string(trimBlanks(after)), ticked};
  }
  return std::nullopt;
}

std::string ListContinuation::toggleChecklistItem(std::string_view text, int line) {
  auto lines = splitLines(text);
  if (line < 0 || std::size_t(line) >= lines.size()) return std::string(text);
  const auto item = checklistItem(lines[std::size_t(line)]);
  if (!item) return std::string(text);
  // The box the item was read from, right after its bullet and space, is the one written:
  // a ticked box whose words hold another "[X]" leaves those words alone.
  std::string changed(lines[std::size_t(line)]);
  // Bullet and space take one byte each, so the box starts two bytes past the indent: in "  - [x]
  // tea" bytes 4 to 6 become "[ ]".
  changed.replace(indentLength(changed) + 2, 3, item->ticked ? "[ ]" : "[x]");
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += i == std::size_t(line) ? std::string_view(changed) : lines[i];
  }
  return out;
}

// `lines` is the addition and `text` the note. Adding "milk\neggs" to "3. tea" gives "3. tea\n4.
// milk\n5. eggs".
std::string ListContinuation::append(std::string_view lines, std::string_view text) {
  std::vector<std::string_view> pieces;
  for (auto piece : splitLines(lines))
    if (auto t = trimBlanks(piece); !t.empty()) pieces.push_back(t);
  if (pieces.empty()) return std::string(text);
  // Trailing white space and line breaks go (U+0085, U+2028 and U+2029 are White_Space too).
  std::string result(text);
  for (std::size_t start = 0; !result.empty() && platform::isUnicodeWhiteSpace(listCodePointBefore(result, result.size(), start));)
    result.resize(start);
  std::string previous;
  for (auto l : splitLines(result))
    if (!trimBlanks(l).empty()) previous = std::string(l);
  for (auto piece : pieces) {
    std::string line;
    // A piece with its own marker stays as typed. An empty item such as "4." ends the list, so
    // plain words after it get no prefix.
    if (marker(piece)) {
      line = std::string(piece);
    } else if (auto m = marker(previous); m && !m->content.empty()) {
      line = m->indent;
      line += m->nextPrefix;
      line += piece;
    } else {
      line = std::string(piece);
    }
    if (!result.empty()) result += '\n';
    result += line;
    // The line just built is the one the next piece continues; without this each number would
    // repeat.
    previous = std::move(line);
  }
  return result;
}

std::pair<int, int> ListContinuation::appendedLineRange(std::string_view lines, std::string_view text) {
  const int count = int(splitLines(append(lines, text)).size());
  int k = 0;
  for (auto piece : splitLines(lines))
    if (!trimBlanks(piece).empty()) ++k;
  // Each non-blank piece adds exactly one line at the end: "x\n\ny" added to a two-line note gives
  // four lines, k = 2 and the range 3 to 4. With nothing added, the last line stands for both
  // ends.
  return k == 0 ? std::pair{count, count} : std::pair{count - k + 1, count};
}

std::string lineRangeLabel(int first, int last) {
  std::string out = first == last ? "line " : "lines ";
  out += std::to_string(first);
  if (first != last) {
    out += '-';
    out += std::to_string(last);
  }
  return out;
}

}  // namespace halvo
