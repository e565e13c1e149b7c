#include "features/assistant/screens/ZeruziField.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "kit/views/WrappingText.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

const HalvoType& ZeruziField::style() {
  static const HalvoType s = [] {
    HalvoType t;
    t.size = 14;
    t.weight = HalvoType::Weight::medium;
    t.lineHeight = 1.0;
    return t;
  }();
  return s;
}

double ZeruziField::lineHeight() { return std::ceil(style().measuredLineHeight()); }

double ZeruziField::heightFor(const std::string& text, double textWidth) {
  const double line = lineHeight();
  // Every hard line counts, an empty one too; a long one as many lines as it wraps to.
  double lines = 0;
  std::size_t start = 0;
  for (;;) {
    const auto cut = text.find('\n', start);
    const auto piece = text.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
    lines += piece.empty() ? 1 : std::max<double>(1, TextLines::lineTexts(piece, style(), textWidth).size());
    if (cut == std::string::npos) break;
    start = cut + 1;
  }
  return std::ceil(std::min(kMaxLines * line, std::max(lines * line, line))) + 2 * kVerticalInset;
}

bool ZeruziField::handleKey(const KeyEvent& e, EditorAccess& editor, const std::function<void()>& submit) {
  if (e.key != Key::returnKey) return false;
  if (!e.has(Modifier::super) && (e.has(Modifier::shift) || e.has(Modifier::alt))) {
    editor.insert("\n");
    return true;
  }
  if (submit) submit();
  return true;
}

View ZeruziField::body(Ctx& ctx) const {
  auto focus = ctx.state("focus", false);
  auto editing = ctx.state("editing", false);
  // Editing begins with the first change typed while the field has the keys (focus alone
  // is not yet editing) and ends when the field loses them.
  Binding<bool> watched([focus] { return focus.get(); },
                        [focus, editing, told = onEditing](bool on) {
                          focus.set(on);
                          if (on || !editing.get()) return;
                          editing.set(false);
                          if (told) told(false);
                        });
  // A text set from outside (a clear, the offer, an example, dictation) puts the caret at
  // its end; what the field wrote itself leaves the caret where the keys put it.
  struct Written {
    std::optional<std::string> text;
    int serial = 0;
  };
  auto written = ctx.object<Written>("written", [] { return new Written(); });
  Binding<std::string> typed([text = text] { return text.get(); },
                             [text = text, focus, editing, written, told = onEditing](std::string v) {
                               written->text = v;
                               text.set(std::move(v));
                               if (!focus.get() || editing.get()) return;
                               editing.set(true);
                               if (told) told(true);
                             });
  const std::string value = text.get();
  if (written->text && *written->text != value) ++written->serial;
  written->text = value;
  TextFieldOptions options;
  if (written->serial > 0) options.caretRequest = TextFieldOptions::CaretRequest{written->serial, std::string::npos};
  options.caretColor = Palette::ink;
  options.placeholderColor = Palette::clear;  // the overlay below draws it in the field's style
  const auto submit = onSubmit;
  View editor = TextEditor(
                    typed, [submit](const KeyEvent& e, EditorAccess& a) { return handleKey(e, a, submit); }, options)
                    .focused(watched);
  if (focusOnAppear) editor = editor.onAppear([focus] { focus.set(true); });
  // The row around the field decides its width (a button beside it may be wider than
  // guessed): the height is counted at the width the text really wraps at.
  auto laidWidth = ctx.state<std::optional<double>>("laidWidth", std::nullopt);
  const double height = heightFor(value, laidWidth.get().value_or(textWidth));
  View field = halvoType(editor, style()).foregroundColor(Palette::ink);
  if (value.empty()) {
    HalvoType faint = style();
    faint.ink = Palette::inkTertiary;
    field = field.overlay(halvoType(Text(placeholder).lineLimit(1), faint).allowsHitTesting(false).accessibilityHidden(true),
                          Alignment::topLeading());
  }
  const Shape plate = Shape::roundedRect(kCornerRadius);
  // Past five lines the text scrolls, keeping the caret's line in sight.
  auto proxy = ctx.object<ScrollProxy>("scroll", [] { return new ScrollProxy(); });
  View v = ScrollView(field.frame(FrameSpec().maxWidth(infinity).alignment(Alignment::topLeading())), Axis::vertical, proxy)
               .onChange<std::string>(value, std::function<void(const std::string&, const std::string&)>(
                   [proxy](const std::string&, const std::string&) { proxy->scrollIntoView(editorCaretId()); }))
               .frame(FrameSpec().maxWidth(infinity).minHeight(height - 2 * kVerticalInset).maxHeight(height - 2 * kVerticalInset))
               .padding(EdgeInsets{kVerticalInset, kSideInset, kVerticalInset, kSideInset})
               .background(plate.fill(Palette::hairline));
  if (ring && editing.get()) v = v.overlay(plate.strokeBorder(*ring, kRingWidth));
  return v
      .onFrame([laidWidth](Rect frame) {
        laidWidth.set(std::max(0.0, frame.width() - 2 * kSideInset));
      })
      .accessibilityLabel(placeholder);
}

}  // namespace halvo
