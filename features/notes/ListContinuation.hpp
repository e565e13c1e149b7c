#pragma once
// List lines in a note's plain text: bullets, numbered items and checklist items, and
// appending lines so that they continue the list the note ends in.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace halvo {

struct ListContinuation {
  struct Marker {
    std::string indent, nextPrefix, content;
    bool operator==(const Marker&) const = default;
  };
  // None when the line is no list item.
  static std::optional<Marker> marker(std::string_view line);
  // The note's text with the addition's non-blank lines continuing its last list.
  static std::string append(std::string_view lines, std::string_view text);
  // First and last 1-based line of the added lines in what append() gives.
  static std::pair<int, int> appendedLineRange(std::string_view lines, std::string_view text);
  struct ChecklistItem {
    std::string text;
    bool ticked = false;
    bool operator==(const ChecklistItem&) const = default;
  };
  // Bytes of the line's leading Unicode white space: the indent a list item keeps.
  static std::size_t indentLength(std::string_view line);
  // A bullet with a box (" [ ]", " [x]", " [X]") and its text; none for any other line.
  static std::optional<ChecklistItem> checklistItem(std::string_view line);
  // The text with the box of its 0-based line `line` ticked or unticked; unchanged when
  // that line is no checklist item or there is no such line.
  static std::string toggleChecklistItem(std::string_view text, int line);
};

// "line 3" or "lines 3-5".
std::string lineRangeLabel(int first, int last);

}  // namespace halvo
