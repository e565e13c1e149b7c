#include "account/AccountControls.hpp"

#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "ui/Shape.hpp"

namespace halvo::accountui {

using namespace ui;

View button(std::string title, ButtonKind kind, std::function<void()> action, bool busy, bool disabled) {
  Color fill = Color::white(0.12), ink = look::text;
  switch (kind) {
    case ButtonKind::primary: fill = look::primary, ink = Color::white(); break;
    case ButtonKind::secondary: fill = Color::white(0.12), ink = look::text; break;
    case ButtonKind::destructive: fill = look::destructive, ink = Color::white(); break;
    case ButtonKind::amber: fill = look::amber, ink = Color::black(0.85); break;
    case ButtonKind::quiet: fill = Color::white(0.07), ink = Color::white(0.78); break;
  }
  bool pill = kind == ButtonKind::amber || kind == ButtonKind::quiet;
  std::vector<View> parts;
  if (busy) parts.push_back(View(Shape::circle().fill(ink.opacity(0.7))).frame(6, 6));
  parts.push_back(Text(title).font(Font::system(12, Font::medium)).foregroundColor(ink));
  View label = HStack(VAlign::center, 5, std::move(parts))
                   .padding(Edge::horizontal, pill ? 12 : 10)
                   .frame(std::nullopt, 24)
                   .background(pill ? View(Shape::capsule().fill(fill)) : View(Shape::roundedRect(6).fill(fill)))
                   .fixedSize();
  bool inert = busy || disabled;
  return Button(label.opacity(disabled ? 0.45 : 1), [action, inert] {
           if (!inert && action) action();
         })
      .buttonStyle(NoPressStyle{})
      .accessibilityLabel(title);
}

View row(std::string title, std::optional<std::string> detail, std::optional<Glyph> icon, Color iconColour,
         View trailing) {
  std::vector<View> texts{Text(title).font(Font::system(13, Font::medium)).foregroundColor(look::text)};
  if (detail)
    texts.push_back(Text(*detail).font(Font::system(11.5)).foregroundColor(look::detail).fixedSize(false, true));
  std::vector<View> parts;
  if (icon)
    parts.push_back(glyphs::view(*icon, 14, Font::medium, 24)
                        .foregroundColor(Color::white())
                        .frame(26, 26)
                        .background(Shape::roundedRect(6).fill(iconColour)));
  parts.push_back(VStack(HAlign::leading, 2, std::move(texts)).layoutPriority(1));
  parts.push_back(Spacer(8));
  parts.push_back(trailing);
  return HStack(VAlign::center, 10, std::move(parts)).padding(Edge::horizontal, 14).padding(Edge::vertical, 9);
}

View rule() { return View(Shape::rect().fill(Color::white(0.1))).frame(std::nullopt, 0.5); }

View field(std::string placeholder, Binding<std::string> text, double width, bool secure,
           std::function<void()> onSubmit, std::string label) {
  TextFieldOptions options;
  options.secure = secure;
  options.placeholderColor = Color::white(0.35);
  View f = TextField(std::move(text), placeholder, options)
               .font(Font::system(12))
               .foregroundColor(look::text)
               .padding(Edge::horizontal, 8)
               .frame(width, 24)
               .background(Shape::roundedRect(6).fill(Color::white(0.06)))
               .overlay(Shape::roundedRect(6).strokeBorder(Color::white(0.14), 1));
  if (onSubmit) f = f.onSubmit(std::move(onSubmit));
  if (!label.empty()) f = f.accessibilityLabel(label);
  return f;
}

View problemLine(std::string sentence, std::optional<std::pair<std::string, std::function<void()>>> fix) {
  std::vector<View> parts{glyphs::view(Glyph::warning, 12, Font::medium, 16).foregroundColor(look::problem),
                          Text(sentence).font(Font::system(11.5)).foregroundColor(look::problem).fixedSize(false, true)
                              .layoutPriority(1),
                          Spacer(6)};
  if (fix) parts.push_back(button(fix->first, ButtonKind::secondary, fix->second));
  return HStack(VAlign::center, 6, std::move(parts));
}

View toggle(bool isOn, std::string label, std::function<void(bool)> changed) {
  View track = ZStack(Alignment{isOn ? HAlign::trailing : HAlign::leading, VAlign::center},
                      {View(Shape::capsule().fill(isOn ? look::switchOn : Color::white(0.2))).frame(34, 20),
                       View(Shape::circle().fill(Color::white())).frame(16, 16).padding(2)})
                   .frame(34, 20);
  return Button(track, [changed, isOn] {
           if (changed) changed(!isOn);
         })
      .buttonStyle(NoPressStyle{})
      .accessibilityLabel(label)
      .accessibilityValue(isOn ? "on" : "off");
}

View heading(std::string text) {
  return Text(std::move(text)).font(Font::system(15, Font::bold)).foregroundColor(look::text);
}

View body(std::string text) {
  return Text(std::move(text)).font(Font::system(12)).foregroundColor(look::detail).fixedSize(false, true);
}

}  // namespace halvo::accountui
