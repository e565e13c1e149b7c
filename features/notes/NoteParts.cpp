/*
 * Splits a note's text into a title line and a body, lets either be edited and joins them again,
 * and derives the titles, previews and age labels shown for notes. nextBreak() decides where lines
 * end both for the split and for meaningfulLines(). parseInline() turns inline marks into styled
 * runs, and plainInlineText() strings their words together. displayTitle() and previewLines()
 * build on both and must agree on which line serves as the title, or a line would show twice or go
 * missing.
 */
#include "features/notes/NoteParts.hpp"

#include <algorithm>
#include <cmath>

#include "features/notes/ListContinuation.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

// The first newline character at or after `from`: its position and length (0 when none).
std::pair<std::size_t, std::size_t> nextBreak(std::string_view s, std::size_t from = 0) {
  // Scanning bytes is enough in UTF-8: 0xC2 and 0xE2 only occur as lead bytes, so the multi-byte
  // breaks cannot match in the middle of another character.
  for (std::size_t i = from; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // "\r\n" counts as one break of two bytes; taken as two, it would put an empty line at the
    // start of the body.
    if (c == '\r') return {i, i + 1 < s.size() && s[i + 1] == '\n' ? 2u : 1u};
    if (c >= 0x0A && c <= 0x0C) return {i, 1};
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) return {i, 2};
    if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9))
      return {i, 3};
  }
  return {std::string_view::npos, 0};
}

std::string_view notePartsTrimBlanks(std::string_view s) { return platform::trimmedOfSpacesAndTabs(s); }

bool isChecklistLine(std::string_view line) {
  const auto m = ListContinuation::marker(line);
  // marker() gives ticked and unticked items alike a prefix ending in "[ ] ", while bullets and
  // numbers end in "- " or "4. ", so the ending alone tells them apart.
  return m && m->nextPrefix.ends_with("[ ] ");
}

std::string_view firstLine(std::string_view text) { return text.substr(0, nextBreak(text).first); }

}  // namespace

bool startsWithChecklistItem(std::string_view text) { return isChecklistLine(firstLine(text)); }

NoteParts::NoteParts(std::string_view text) {
  if (text.empty()) return;
  const auto [at, length] = nextBreak(text);
  const auto first = text.substr(0, at);
  // A note that opens with a checklist item has no title line, so the item stays in the body with
  // its box.
  if (isChecklistLine(first)) {
    body = std::string(text);
    hasBody = true;
    return;
  }
  hasTitleLine = true;
  title = std::string(first);
  if (at == std::string_view::npos) return;
  // The break is kept as found, so joined() gives back "\r\n" where the note had it. "Tea\n" has
  // an empty body but `hasBody` set, which keeps its trailing break; "Tea" alone has none.
  titleBreak = std::string(text.substr(at, length));
  body = std::string(text.substr(at + length));
  hasBody = true;
}

std::string NoteParts::joined() const {
  if (!hasTitleLine) return body;
  std::string out = title;
  if (hasBody) {
    out += titleBreak;
    out += body;
  }
  return out;
}

void NoteParts::setTitle(std::string_view value) {
  // A break inside the new title pushes the rest into the body: "Tea\nmilk" set over the body
  // "eggs" gives the title "Tea" and the body "milk\neggs".
  if (const auto [at, length] = nextBreak(value); at != std::string_view::npos) {
    const auto tail = value.substr(at + length);
    if (!hasBody && body.empty())
      body = std::string(tail);
    else
      body = std::string(tail) + "\n" + body;
    hasBody = true;
    title = std::string(value.substr(0, at));
  } else {
    title = std::string(value);
  }
  if (title.empty()) {
    // An emptied title keeps its line while ordinary text follows, or the first body line would
    // become the title on the next read. Before a checklist item, or with no body at all, the line
    // can go.
    if (startsWithChecklistItem(body) || (body.empty() && !hasBody)) hasTitleLine = false;
  } else {
    hasTitleLine = true;
    if (!body.empty()) hasBody = true;
  }
}

void NoteParts::setBody(std::string_view value) {
  body = std::string(value);
  hasBody = !body.empty();
  if (!hasTitleLine) {
    if (body.empty() || startsWithChecklistItem(body)) return;
    // Once the body stops opening with a checklist item, an empty title line is put before it, so
    // that its first line is not read back as the title.
    hasTitleLine = true;
    hasBody = true;
  }
  if (title.empty() && body.empty()) hasTitleLine = false;
}

// Inline marks only, whitespace kept: `code`, **strong**, __strong__, *em*, _em_,
// ~~strike~~ and [text](target). An opening mark without its closing one stays as typed.
namespace {

void addRun(std::vector<InlineRun>& out, const InlineRun& look, std::string_view text) {
  if (text.empty()) return;
  if (!out.empty()) {
    auto& last = out.back();
    // parseInline() adds plain text byte by byte; merging neighbours of the same look puts the
    // bytes of a multi-byte character back into one run.
    if (last.strong == look.strong && last.emphasis == look.emphasis && last.code == look.code && last.struck == look.struck) {
      last.text += text;
      return;
    }
  }
  InlineRun run = look;
  run.text = std::string(text);
  out.push_back(std::move(run));
}

// Whether the character ending just before `at`, or starting at `at`, is a letter or digit of
// any script: punctuation and spaces ("“", "—") leave an underscore free to mark.
bool letterBefore(std::string_view text, std::size_t at) {
  if (at == 0) return false;
  const auto c = platform::previousCodePoint(text, at);
  return c && platform::isLetterOrDecimalDigit(*c);
}

bool letterAt(std::string_view text, std::size_t at) {
  if (at >= text.size()) return false;
  const auto c = platform::nextCodePoint(text, at);
  return c && platform::isLetterOrDecimalDigit(*c);
}

// One pass over the line with the marks it stands inside; a mark without its closing
// twin is plain text.
void parseInline(std::string_view text, const InlineRun& look, std::vector<InlineRun>& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size() && std::string_view("\\`*_~[]()#!").find(text[i + 1]) != std::string_view::npos) {
      addRun(out, look, text.substr(i + 1, 1));
      i += 2;
      continue;
    }
    if (c == '`') {
      const auto close = text.find('`', i + 1);
      if (close != std::string_view::npos) {
        InlineRun inner = look;
        inner.code = true;
        // Text between backticks is added raw, not parsed: "`*a*`" keeps its stars. An unclosed
        // backtick falls through to plain text.
        addRun(out, inner, text.substr(i + 1, close - i - 1));
        i = close + 1;
        continue;
      }
    }
    if (c == '[') {
      const auto close = text.find("](", i + 1);
      const auto end = close == std::string_view::npos ? close : text.find(')', close + 2);
      if (close != std::string_view::npos && end != std::string_view::npos &&
          text.substr(i + 1, close - i - 1).find('\n') == std::string_view::npos) {
        // Only the label is kept, with marks inside it still read; the target is dropped.
        parseInline(text.substr(i + 1, close - i - 1), look, out);
        i = end + 1;
        continue;
      }
    }
    if (c == '*' || c == '_' || c == '~') {
      std::size_t run = 1;
      while (i + run < text.size() && text[i + run] == c && run < 2) ++run;
      // A single tilde marks nothing, so "~5 min" stays as typed.
      if (c == '~' && run < 2) {
        addRun(out, look, text.substr(i, 1));
        ++i;
        continue;
      }
      const std::string mark(run, c);
      // "_" never opens or closes inside a word: my_var_name and notes_2024_final stay as typed.
      const bool underscore = c == '_';
      if (underscore && letterBefore(text, i)) {
        // The whole run stays as typed, so "my__var__name" does not open from its second "_".
        std::size_t all = run;
        while (i + all < text.size() && text[i + all] == '_') ++all;
        addRun(out, look, text.substr(i, all));
        i += all;
        continue;
      }
      // A mark followed by a space does not open, which leaves "2 * 3" alone.
      const bool opens = i + run < text.size() && text[i + run] != ' ';
      auto close = opens ? text.find(mark, i + run) : std::string_view::npos;
      // An underscore followed by a letter or digit cannot close, so the search moves on: "_a_b_"
      // is one emphasised "a_b".
      while (underscore && close != std::string_view::npos && letterAt(text, close + run))
        close = text.find(mark, close + 1);
      // The marked text may be neither empty nor end in a space: "****" and "*a *" stay as typed.
      if (close != std::string_view::npos && close > i + run && text[close - 1] != ' ') {
        InlineRun inner = look;
        if (c == '~') inner.struck = true;
        else if (run == 2) inner.strong = true;
        else inner.emphasis = true;
        parseInline(text.substr(i + run, close - i - run), inner, out);
        i = close + run;
        continue;
      }
    }
    // Only one byte is taken, so the second half of an unclosed pair gets its own try: "**a*"
    // gives a plain "*" and an emphasised "a".
    addRun(out, look, text.substr(i, 1));
    ++i;
  }
}

}  // namespace

std::vector<InlineRun> inlineRuns(std::string_view text) {
  std::vector<InlineRun> out;
  // The backslash is in this set because escapes need the parser too, even in a line without
  // marks.
  if (text.find_first_of("`*_~[\\") == std::string_view::npos) {
    addRun(out, InlineRun{}, text);
    return out;
  }
  parseInline(text, InlineRun{}, out);
  return out;
}

std::string plainInlineText(std::string_view text) {
  if (text.find_first_of("`*_~[") == std::string_view::npos) return std::string(text);
  std::string out;
  for (const auto& run : inlineRuns(text)) out += run.text;
  return out;
}

std::optional<std::string> meaningfulLineContent(std::string_view line) {
  const auto trimmed = notePartsTrimBlanks(line);
  if (trimmed.empty()) return std::nullopt;
  std::string content = std::string(trimmed);
  if (const auto m = ListContinuation::marker(trimmed)) content = m->content;
  // Marks are removed only for this test; the content returned still has them. "- [ ]" and "``"
  // both count as empty.
  if (notePartsTrimBlanks(plainInlineText(content)).empty()) return std::nullopt;
  return content;
}

std::vector<std::string> meaningfulLines(std::string_view text, std::size_t limit) {
  std::vector<std::string> out;
  if (limit < 1) return out;
  std::size_t from = 0;
  // `from` may equal the size after a trailing break; the last piece is then empty and the loop
  // ends at the missing break.
  while (out.size() < limit && from <= text.size()) {
    const auto [at, length] = nextBreak(text, from);
    if (auto content = meaningfulLineContent(text.substr(from, at == std::string_view::npos ? text.npos : at - from)))
      out.push_back(std::move(*content));
    if (at == std::string_view::npos) break;
    from = at + length;
  }
  return out;
}

std::string NoteParts::displayTitle(std::string_view text) {
  const NoteParts parts(text);
  // The title is trimmed, then its marks removed: what the marks leave is shown as it stands.
  if (auto shown = plainInlineText(notePartsTrimBlanks(parts.title)); !shown.empty()) return shown;
  if (const auto lines = meaningfulLines(parts.body, 1); !lines.empty())
    if (auto shown = std::string(notePartsTrimBlanks(plainInlineText(lines.front()))); !shown.empty()) return shown;
  return "New note";
}

std::vector<std::string> NoteParts::previewLines(std::string_view text, std::size_t limit) {
  const NoteParts parts(text);
  if (!plainInlineText(notePartsTrimBlanks(parts.title)).empty()) return meaningfulLines(parts.body, limit);
  // The first body line already serves as the title here, so one more is fetched and then dropped:
  // "- [ ] milk\n- [ ] eggs" with a limit of 1 previews "eggs". The largest limit is passed
  // unchanged, since adding one would wrap it to 0.
  auto lines = meaningfulLines(parts.body, limit == std::size_t(-1) ? limit : limit + 1);
  if (!lines.empty()) lines.erase(lines.begin());
  return lines;
}

std::optional<QuickNotesStore::Note> latestWrittenNote(const std::vector<QuickNotesStore::Note>& notes) {
  const QuickNotesStore::Note* best = nullptr;
  for (const auto& n : notes) {
    if (platform::isBlank(n.text)) continue;
    // On equal times the earlier note in the list wins.
    if (!best || n.updatedAt > best->updatedAt) best = &n;
  }
  if (!best) return std::nullopt;
  return *best;
}

std::string dayLabel(double date, double now, const DueParser::Calendar& calendar, const std::string& locale) {
  const int days = DueParser::calendarDaysBetween(date, now, calendar);
  if (days == 0) return "Today";
  if (days == -1) return "Yesterday";
  return DueParser::shortDate(date, now, calendar, locale);
}

std::string relativeAgeLabel(double since, double now) {
  // Whole minutes, cut towards zero: 5400 seconds are 90 minutes and read "1 hr ago". A time in
  // the future gives a negative age and reads "just now".
  const auto age = static_cast<long long>(std::trunc((now - since) / 60));
  if (age < 1) return "just now";
  if (age < 60) return std::to_string(age) + " min ago";
  if (age < 1440) return std::to_string(age / 60) + " hr ago";
  // This means 24 to 48 hours gone by, not the previous calendar day as in dayLabel().
  if (age < 2880) return "yesterday";
  return std::to_string(age / 1440) + " days ago";
}

std::optional<std::string> mirrorStatusLine(int count, std::optional<double> lastWrite, double now) {
  if (count < 1 || !lastWrite) return std::nullopt;
  return std::to_string(count) + (count == 1 ? " note" : " notes") + " saved \u00B7 updated " +
         relativeAgeLabel(*lastWrite, now);
}

}  // namespace halvo
