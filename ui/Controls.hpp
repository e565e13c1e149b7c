#pragma once
// Editable text and scrolling.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Views.hpp"

namespace halvo::ui {

// What an editor draws in place of some of its text, and the ink of other parts. Offsets
// are bytes of the text; ranges stay within one line and do not overlap.
struct EditorDecor {
  struct Piece {
    std::size_t from = 0, to = 0;  // the characters it stands for (drawn as nothing else)
    double width = 0;              // points it takes in the line
    std::function<View()> view;    // drawn at the range's place, one line high
    // What the view shows: a line whose text and pieces' looks stay the same keeps the views
    // it drew, so `view` must not hold anything a later text changes.
    std::string look;
  };
  struct Ink {
    std::size_t from = 0, to = 0;
    Color color;
    // A fading ink: `color` blended toward `toward` by `phase` (0 or less: no ink of its own,
    // the text keeps its colour; 1 or more: `toward`). A new phase moves there with
    // `animation` on a line with pieces, at once without one or on a line of text alone.
    std::optional<Color> toward = std::nullopt;
    double phase = 1;
    std::optional<Animation> animation = std::nullopt;
    // A new generation shows its phase at once, ending a fade in flight.
    int generation = 0;
    // The colour drawn at phase `p`; none where the text keeps its own.
    std::optional<Color> at(double p) const {
      if (!toward) return color;
      if (!(p > 0)) return std::nullopt;
      return color.blended(std::min(p, 1.0), *toward);
    }
  };
  std::vector<Piece> pieces;
  std::vector<Ink> inks;
};

// A line break of an editor's text: its bytes [at, end). An editor draws a new line at
// "\n", "\r", "\r\n" and U+2029 alike, so text pasted from other systems keeps its lines.
struct LineBreak {
  std::size_t at = 0, end = 0;
  bool operator==(const LineBreak&) const = default;
};
// The first break at or after `from`; none on the last line.
std::optional<LineBreak> nextLineBreak(std::string_view text, std::size_t from);

// What the views an editor draws in place of its text (EditorDecor pieces) find in their
// environment: edits made through it are the editor's own, one undo step each, and leave
// the caret and selection where they were.
class EditorEdits {
 public:
  virtual ~EditorEdits() = default;
  // Replaces the bytes [from, to) of the text as it stands now.
  virtual void replace(std::size_t from, std::size_t to, const std::string& text) const = 0;
};
namespace env {
inline const EnvKey<std::shared_ptr<const EditorEdits>> editorEdits{"editorEdits", nullptr};
}

struct TextFieldOptions {
  bool secure = false;                 // shows bullets; no copy or cut
  std::optional<Color> caretColor;     // the foreground colour when absent
  std::optional<Color> placeholderColor;
  // Editors only: worked out from the text on every change.
  std::function<EditorDecor(const std::string& text)> decor;
  // Puts the caret once for each new serial (a focus request that says where the caret
  // goes): at a byte offset, cut to the text.
  struct CaretRequest {
    int serial = 0;
    std::size_t at = 0;
    bool operator==(const CaretRequest&) const = default;
  };
  std::optional<CaretRequest> caretRequest;
  // Editors only: where a selection the keys moved (anchor, caret) is kept instead, told
  // where the caret stood before when that was a caret (text with hidden parts).
  std::function<std::pair<std::size_t, std::size_t>(const std::string& text, std::size_t anchor, std::size_t caret,
                                                    std::optional<std::size_t> caretBefore)>
      keepSelection;
  // Selectable text: it takes focus, the selection moves and copies, but nothing edits it
  // and no caret is drawn. Keys it does not use go on as from any field.
  bool readOnly = false;
};

// A single-line field bound to a string: caret, selection (shift + arrows, Ctrl-A),
// clipboard (Ctrl-C/X/V through the environment's platform::Pasteboard), undo (Ctrl-Z,
// Ctrl-Shift-Z). Return goes on to .onSubmit; other keys it does not use go on to the
// .onKeyPress handlers above it. A click focuses it.
View TextField(Binding<std::string> text, std::string placeholder = "", TextFieldOptions options = {});
inline View SecureField(Binding<std::string> text, std::string placeholder = "") {
  TextFieldOptions o;
  o.secure = true;
  return TextField(std::move(text), std::move(placeholder), o);
}

// One line of text the reader can select (a click, then Ctrl-A or Shift with the arrows)
// and copy (Ctrl-C); in the surrounding font and colour, as wide as offered.
View SelectableText(std::string text);

namespace detail {
class ScrollImpl;
}

}  // namespace halvo::ui
namespace halvo::platform {
class Pasteboard;
}
namespace halvo::ui {

// What an editor's key hook can do before the default handling.
class EditorAccess {
 public:
  explicit EditorAccess(detail::Node* n);
  std::string text() const;
  std::size_t caret() const;  // byte offset
  std::pair<std::size_t, std::size_t> selection() const;
  std::string currentLine() const;  // from the line's start to the caret
  // Replaces the selection (or inserts at the caret), undoable.
  void insert(const std::string& s);
  // Replaces the bytes [from, to) and puts the caret after the new text, undoable.
  void replace(std::size_t from, std::size_t to, const std::string& s);
  // Gives the focus to the window's next focusable view, as Tab does where the window
  // cycles its key views.
  void focusNext();
  // True when the pasteboard answers now for what it holds, to be read at once. Otherwise
  // another program's new copy is still coming, and `then` runs with this editor once it
  // has come (while the editor still stands): a paste is made when the answer comes.
  bool pasteboardReadOr(platform::Pasteboard& pb, std::function<void(EditorAccess&)> then);

 private:
  detail::Node* node_;
};

// A multi-line editor: wraps at its width; Return inserts a line break unless the key
// hook (run before any default handling) takes the key.
View TextEditor(Binding<std::string> text, std::function<bool(const KeyEvent&, EditorAccess&)> keyHook = nullptr,
                TextFieldOptions options = {});

// The id a focused editor's caret carries: ScrollProxy::scrollIntoView(editorCaretId())
// keeps it in sight.
ViewId editorCaretId();

// Lets code scroll a ScrollView to one of its children by id.
class ScrollProxy {
 public:
  void scrollTo(const ViewId& id, UnitPoint anchor = UnitPoint::top());
  // Scrolls the least that shows the child whole (nothing when it already shows).
  void scrollIntoView(const ViewId& id);
  double offset() const { return offset_; }

 private:
  friend class ScrollAccess;
  friend class detail::ScrollImpl;
  detail::Node* node_ = nullptr;
  double offset_ = 0;
};

// Scrolls its content along `axis` by the wheel; the content is clipped to its bounds.
View ScrollView(View content, Axis axis = Axis::vertical, std::shared_ptr<ScrollProxy> proxy = nullptr);

// An overlay knob along a vertical scroll view's trailing edge, drawn over the content
// while the content is longer than the view: as long as the shown share of the content
// and standing where that share is.
struct ScrollIndicator {
  double width = 5;         // points across the knob
  double inset = 2;         // points kept free from the trailing, top and bottom edges
  double minLength = 24;    // points: the shortest knob, however long the content
  Color color{1, 1, 1, 0.35};  // a light knob, for a dark ground
  bool operator==(const ScrollIndicator&) const = default;
};
View ScrollView(View content, Axis axis, std::shared_ptr<ScrollProxy> proxy, ScrollIndicator indicator);

}  // namespace halvo::ui
