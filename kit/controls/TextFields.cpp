#include "kit/controls/TextFields.hpp"

#include "kit/Glyph.hpp"
#include "kit/ProgressRing.hpp"
#include "ui/Controls.hpp"

namespace halvo {

using namespace ui;

View placeholder(const View& field, const std::string& text, bool isShowing, const HalvoType& type) {
  // Always an overlay (empty when not showing), so the field keeps its identity and its
  // focus when the first character comes or the last one goes.
  View shown;
  if (isShowing) {
    HalvoType faint = type;
    faint.ink = Palette::inkTertiary;
    shown = halvoType(Text(text).lineLimit(1), faint).allowsHitTesting(false).accessibilityHidden(true);
  }
  return field.overlay(shown, Alignment::leading());
}

// Nothing to hold or enforce: the editor under it already paints its selection in the
// one selection ink (ui/TextField.cpp), so this only keeps its place and lets clicks by.
View systemSelection(const View& field) {
  return field.background(View(Palette::clear).allowsHitTesting(false));
}

namespace {

// Steps 1–4 of the plain field, shared with the search field: the bare editor in `type`,
// white ink and caret, the placeholder over it while the text is empty.
View bareField(const Binding<std::string>& text, const std::string& hint, const HalvoType& type,
               const std::optional<Binding<bool>>& focus = std::nullopt) {
  TextFieldOptions options;
  options.caretColor = Palette::ink;
  View editor = TextField(text, "", options);
  if (focus) editor = editor.focused(*focus);
  View f = halvoType(editor, type).foregroundColor(Palette::ink);
  return placeholder(systemSelection(f), hint, text.get().empty(), type);
}

}  // namespace

View HalvoTextField::body(Ctx&) const {
  const Shape plate = Shape::roundedRect(cornerRadius);
  View v = bareField(text, placeholder, HalvoType::rowLabel, focus)
               .padding(Edge::horizontal, sideInset)
               .frame(FrameSpec().maxWidth(infinity).minHeight(height).maxHeight(height))
               .background(plate.fill(Palette::hairline));
  if (ring) v = v.overlay(plate.strokeBorder(*ring, ringWidth));
  if (onSubmit) v = v.onSubmit(onSubmit);
  return v.accessibilityLabel(placeholder);
}

View HalvoSearchField::body(Ctx&) const {
  std::vector<View> items{
      glyphs::view(Glyph::search, glyphSize, Font::medium, glyphBox).frame(glyphBox, glyphBox).foregroundColor(Palette::inkTertiary)
          .accessibilityHidden(true),
      oneElement ? bareField(text, placeholder, HalvoType::listLabel, focus).layoutPriority(1)
                 : bareField(text, placeholder, HalvoType::listLabel, focus).accessibilityLabel(placeholder).layoutPriority(1)};
  if (trailing) {
    items.push_back(*trailing);
  } else if (!keys.empty()) {
    View caps = View(KeyCaps{keys});
    items.push_back(keysHelp.empty() ? caps : caps.help(keysHelp));
  }
  View field = HStack(VAlign::center, 8, std::move(items))
                   .padding(EdgeInsets{0, 12, 0, trailingInset})
                   .frame(FrameSpec().maxWidth(infinity).minHeight(height).maxHeight(height))
                   .background(Shape::roundedRect(cornerRadius).fill(Palette::hairline));
  if (!oneElement) return field;
  return field.accessibilityElement(AccessibilityChildren::combine).accessibilityLabel(placeholder);
}

}  // namespace halvo
