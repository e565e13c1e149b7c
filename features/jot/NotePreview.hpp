#pragma once
// A note's card preview: the whole text as inline Markdown, or, when some line is a
// checkbox item ("- [ ] milk", "* [x] done"), its non-blank lines as a checklist whose
// boxes tick in place. Parsed once per text; pure functions.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Text.hpp"

namespace halvo {

struct PreviewLine {
  enum class Kind { text, checkbox };
  int id = 0;  // the line's 0-based index in the text split at "\n", blank lines counted
  Kind kind = Kind::text;
  std::vector<ui::TextSpan> text;  // text lines: the line rendered
  std::string label;               // checkbox lines
  bool ticked = false;
  bool operator==(const PreviewLine&) const = default;
};

namespace NotePreview {
// Lines of the checklist the card shows at most; the rest are counted under them.
inline constexpr std::size_t shownLines = 6;
ui::Font font();
// The rendered text of one line or a whole note (the raw text when its Markdown fails).
std::vector<ui::TextSpan> render(std::string_view text);
// None when no line is a checkbox item: the card shows the rendered text instead.
std::optional<std::vector<PreviewLine>> parsePreviewLines(std::string_view text);
// The text with line `line`'s box flipped; unchanged when that line holds no box.
std::string toggleCheckbox(std::string_view text, int line);
}  // namespace NotePreview

// What a card shows of a note, kept until its text changes.
struct NoteRender {
  std::string text;
  std::vector<ui::TextSpan> spans;
  std::optional<std::vector<PreviewLine>> lines;
  static NoteRender of(const std::string& text);
};

}  // namespace halvo
