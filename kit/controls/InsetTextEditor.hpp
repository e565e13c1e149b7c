#pragma once
// The kit's multi-line plain-text editor in a rounded well, bound to a string: Command-
// Return (or, when asked, plain Return) submits, and a smart Return lets the caller go on
// with a list or end it on the current line. And the well itself, for any content.
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "ui/Controls.hpp"

namespace halvo {

struct InsetTextEditor {
  struct SmartReturn {
    struct Insert {
      std::string text;
      bool operator==(const Insert&) const = default;
    };
    struct EndList {
      bool operator==(const EndList&) const = default;
    };
    std::variant<Insert, EndList> value;
    static SmartReturn insert(std::string s) { return {Insert{std::move(s)}}; }
    static SmartReturn endList() { return {EndList{}}; }
    bool operator==(const SmartReturn&) const = default;
  };

  ui::Binding<std::string> text;
  ui::Size inset{8, 6};  // points: left and right, top and bottom
  bool focusOnAppear = false;
  bool submitsOnReturn = false;
  std::function<void()> onCommandReturn = [] {};
  // Given the line from its start to the caret, what Return should do; none: a line break.
  std::function<std::optional<SmartReturn>(const std::string&)> onSmartReturn;

  // What the editor does with a key before the standard handling: true when it took it.
  static bool handleKey(const ui::KeyEvent& e, ui::EditorAccess& editor, bool submitsOnReturn,
                        const std::function<void()>& onCommandReturn,
                        const std::function<std::optional<SmartReturn>(const std::string&)>& onSmartReturn);

  ui::View body(ui::Ctx& ctx) const;
};

// The faint well many fields sit in: `shape` filled with white at 0.05 behind the content
// and its 1-point border at 0.085 inside the edge. No space of its own.
ui::View fieldWell(const ui::View& content, const ui::Shape& shape);

}  // namespace halvo
