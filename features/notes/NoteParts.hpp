#pragma once
// A note's text as the screens show it: a title line and a body that join back into the
// very same text, the title to show and the preview lines under it, inline Markdown marks
// taken off, and the short day, age and mirror-status labels. Pure functions.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/notes/DueParser.hpp"
#include "features/notes/QuickNotesStore.hpp"

namespace halvo {

struct NoteParts {
  std::string title, body;
  bool hasTitleLine = false, hasBody = false;
  std::string titleBreak = "\n";
  bool operator==(const NoteParts&) const = default;

  explicit NoteParts(std::string_view text);
  NoteParts() = default;
  std::string joined() const;
  // Return typed or pasted in the title moves the rest into the body.
  void setTitle(std::string_view value);
  void setBody(std::string_view value);

  // Never empty: "New note" when nothing shows.
  static std::string displayTitle(std::string_view text);
  static std::vector<std::string> previewLines(std::string_view text, std::size_t limit);
};

bool startsWithChecklistItem(std::string_view text);
// A piece of a line's inline Markdown, with the marks it stood inside.
struct InlineRun {
  std::string text;
  bool strong = false, emphasis = false, code = false, struck = false;
  bool operator==(const InlineRun&) const = default;
};
// The line cut into runs of one look each: marks and link syntax off, link texts kept as
// plain text (nothing in a preview is a link).
std::vector<InlineRun> inlineRuns(std::string_view text);
// Emphasis, strong, code and strikethrough marks and link syntax off; link texts stay.
std::string plainInlineText(std::string_view text);
std::optional<std::string> meaningfulLineContent(std::string_view line);
std::vector<std::string> meaningfulLines(std::string_view text, std::size_t limit);
// The note with visible text changed last; the first of equals.
std::optional<QuickNotesStore::Note> latestWrittenNote(const std::vector<QuickNotesStore::Note>& notes);
// "Today", "Yesterday", else "Mar 5" ("Mar 5, 2023" in another year).
std::string dayLabel(double date, double now, const DueParser::Calendar& calendar, const std::string& locale);
// "just now", "5 min ago", "2 hr ago", "yesterday", "3 days ago".
std::string relativeAgeLabel(double since, double now);
// "12 notes saved · updated 3 min ago"; none before anything was saved.
std::optional<std::string> mirrorStatusLine(int count, std::optional<double> lastWrite, double now);

}  // namespace halvo
