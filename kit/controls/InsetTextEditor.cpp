#include "kit/controls/InsetTextEditor.hpp"

#include <functional>
#include <memory>
#include <utility>

#include "kit/style/Palette.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

View fieldWell(const View& content, const Shape& shape) {
  return content.background(View(shape.fill(Palette::wash05)))
      .overlay(shape.strokeBorder(Palette::wash085, 1));
}

bool InsetTextEditor::handleKey(const KeyEvent& e, EditorAccess& editor, bool submitsOnReturn,
                                const std::function<void()>& onCommandReturn,
                                const std::function<std::optional<SmartReturn>(const std::string&)>& onSmartReturn) {
  // The keypad's Enter is the editor's own line break: it never submits nor continues a list.
  if (e.key != Key::returnKey || e.keypad) return false;
  if (e.modifiers & Modifier::super) {
    // Command-Return never breaks the line, with or without a submit action.
    if (onCommandReturn) onCommandReturn();
    return true;
  }
  if (e.modifiers & (Modifier::shift | Modifier::control | Modifier::alt)) return false;
  if (submitsOnReturn) {
    if (onCommandReturn) onCommandReturn();
    return true;
  }
  if (!onSmartReturn) return false;
  const auto [lo, hi] = editor.selection();
  const std::string text = editor.text();
  if (lo != hi || lo > text.size()) return false;
  const std::string prefix = editor.currentLine();
  const auto answer = onSmartReturn(prefix);
  if (!answer) return false;
  if (const auto* ins = std::get_if<SmartReturn::Insert>(&answer->value)) {
    editor.insert(ins->text);
    return true;
  }
  std::size_t end = text.find('\n', lo);
  if (end == std::string::npos) end = text.size();
  const std::string rest = text.substr(lo, end - lo);
  // Only white space after the caret, in any script (a no-break or ideographic space too).
  if (!platform::isBlank(rest)) return false;
  editor.replace(lo - prefix.size(), lo, "");
  return true;
}

View InsetTextEditor::body(Ctx& ctx) const {
  auto focus = ctx.state("focus", false);
  // Each key the editor is handed counts here, so the body runs again once the key has
  // moved the caret or changed the text, and brings the caret back into sight.
  auto keys = ctx.state("keys", 0);
  const bool submits = submitsOnReturn;
  const auto command = onCommandReturn;
  const auto smart = onSmartReturn;
  TextFieldOptions options;
  options.caretColor = Palette::strongInk;
  View editor = TextEditor(
                    text,
                    [submits, command, smart, keys](const KeyEvent& e, EditorAccess& a) {
                      keys.set(keys.get() + 1);
                      return handleKey(e, a, submits, command, smart);
                    },
                    options)
                    .font(Font::system(11.5))
                    .foregroundColor(Palette::strongInk)
                    .focused(focus.binding());
  if (focusOnAppear) editor = editor.onAppear([focus] { focus.set(true); });
  // A text taller than the well scrolls, the insets with it; no scroller is drawn. While
  // the text is short the editor still fills the well, so a click below it lands in it.
  auto proxy = ctx.object<ScrollProxy>("scroll", [] { return new ScrollProxy(); });
  const View padded = editor.padding(EdgeInsets{inset.height, inset.width, inset.height, inset.width});
  View scrolled = GeometryReader([padded, proxy](const GeometryProxy& g) -> View {
    return ScrollView(padded.frame(FrameSpec().maxWidth(infinity).minHeight(g.size.height).alignment(Alignment::topLeading())),
                      Axis::vertical, proxy);
  });
  // After the pass that lays the change out, so the caret stands where it now shows. Kept
  // outside the view state: noting it must not build the editor once more.
  using Seen = std::pair<std::size_t, int>;
  const auto scrolledFor = ctx.state<std::shared_ptr<Seen>>("scrolledFor", std::make_shared<Seen>()).get();
  const Seen seen{std::hash<std::string>{}(text.get()), keys.get()};
  if (seen != *scrolledFor)
    ctx.post([proxy, scrolledFor, seen] {
      *scrolledFor = seen;
      proxy->scrollIntoView(editorCaretId());
    });
  return fieldWell(scrolled, Shape::roundedRect(9));
}

}  // namespace halvo
