#pragma once
// Checklist lines of a note's plain text ("- [ ] milk", "  * [x] done"), found by a scan
// after every edit, and the editing rules around their markers: the caret never stands
// inside a marker, Backspace at a label's start takes the whole marker, Forward Delete
// before an item joins its label to the line, Return continues the list (or ends it on an
// empty item), and a box click flips "[ ]" and "[x]". Offsets are bytes of the UTF-8 text.
// Pure functions.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvo {

struct TextRange {
  std::size_t location = 0, length = 0;
  std::size_t end() const { return location + length; }
  bool operator==(const TextRange&) const = default;
};

struct ChecklistMarker {
  TextRange marker;  // the bullet through "]" and the space after it: 6 long, 5 without the space
  TextRange box;     // "[ ]", "[x]" or "[X]"
  TextRange label;   // the rest of the line, without its line break
  bool done = false;
  bool operator==(const ChecklistMarker&) const = default;

  // One line without its break, starting at `lineStart` of the whole text.
  static std::optional<ChecklistMarker> parse(std::string_view line, std::size_t lineStart);
};

// One change of the text: bytes [from, to) become `text`; the caret goes to `caret`.
struct TextEdit {
  std::size_t from = 0, to = 0;
  std::string text;
  std::size_t caret = 0;
  bool operator==(const TextEdit&) const = default;
  std::string applied(std::string_view original) const;
};

namespace Checklist {

std::vector<ChecklistMarker> scan(std::string_view text);

// Where a caret placed at `caret` stands: out of any marker, at its label's start, or (when
// it came left from that label start, `before`) at the end of the line above.
std::size_t placeCaret(std::string_view text, const std::vector<ChecklistMarker>& markers, std::size_t caret,
                       std::optional<std::size_t> before = std::nullopt);
// A selection the keys moved: a caret as `placeCaret` puts it, a range widened to the
// whole of a marker its start or end lies inside. Gives (anchor, caret).
std::pair<std::size_t, std::size_t> keepSelection(std::string_view text, const std::vector<ChecklistMarker>& markers,
                                                  std::size_t anchor, std::size_t caret,
                                                  std::optional<std::size_t> before);
// Backspace with the caret at a label's start: the whole marker goes.
std::optional<TextEdit> backspace(const std::vector<ChecklistMarker>& markers, std::size_t caret);
// Forward Delete before the break of a line whose next line is an unindented item.
std::optional<TextEdit> deleteForward(std::string_view text, const std::vector<ChecklistMarker>& markers,
                                      std::size_t caret);
// Return: a list line continues with its prefix; an item with nothing typed ends the list.
// None: a plain line break.
std::optional<TextEdit> continueList(std::string_view text, std::size_t caret);
// The box of the marker's line in `text` written the other way ("[ ]" becomes "[x]", a
// done box "[ ]"), as the notes model ticks an item.
TextEdit toggle(std::string_view text, const ChecklistMarker& marker);

}  // namespace Checklist
}  // namespace halvo
