#include "features/notes/ListContinuation.hpp"

#include <vector>

namespace halvo {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSpaceOrBreak(char c) { return c == ' ' || c == '\t' || (c >= '\n' && c <= '\r'); }

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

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

std::optional<ListContinuation::Marker> ListContinuation::marker(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && isSpaceOrBreak(line[i])) ++i;
  if (i == line.size()) return std::nullopt;
  Marker m{std::string(line.substr(0, i)), {}, {}};
  const char c = line[i];
  if (c == '-' || c == '*') {
    const std::string_view tail = line.substr(i + 1);
    for (std::string_view token : {" [ ]", " [x]", " [X]"}) {
      if (!tail.starts_with(token)) continue;
      const std::string_view after = tail.substr(token.size());
      if (!after.empty() && after.front() != ' ') continue;
      m.nextPrefix = std::string(1, c) + " [ ] ";
      m.content = std::string(trimBlanks(after));
      return m;
    }
    if (!tail.empty() && tail.front() != ' ') return std::nullopt;
    m.nextPrefix = std::string(1, c) + " ";
    m.content = std::string(trimBlanks(tail));
    return m;
  }
  std::size_t end = i;
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
  if (end == i || end - i >= 7 || end == line.size()) return std::nullopt;
  const char d = line[end];
  if (d != '.' && d != '-' && d != ')') return std::nullopt;
  const std::string_view after = line.substr(end + 1);
  if (!after.empty() && after.front() != ' ') return std::nullopt;
  m.nextPrefix = std::to_string(std::stol(std::string(line.substr(i, end - i))) + 1);
  m.nextPrefix += d;
  m.nextPrefix += ' ';
  m.content = std::string(trimBlanks(after));
  return m;
}

std::string ListContinuation::append(std::string_view lines, std::string_view text) {
  std::vector<std::string_view> pieces;
  for (auto piece : splitLines(lines))
    if (auto t = trimBlanks(piece); !t.empty()) pieces.push_back(t);
  if (pieces.empty()) return std::string(text);
  std::string result(text);
  while (!result.empty() && isSpaceOrBreak(result.back())) result.pop_back();
  std::string previous;
  for (auto l : splitLines(result))
    if (!trimBlanks(l).empty()) previous = std::string(l);
  for (auto piece : pieces) {
    std::string line;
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
    previous = std::move(line);
  }
  return result;
}

std::pair<int, int> ListContinuation::appendedLineRange(std::string_view lines, std::string_view text) {
  const int count = int(splitLines(append(lines, text)).size());
  int k = 0;
  for (auto piece : splitLines(lines))
    if (!trimBlanks(piece).empty()) ++k;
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
