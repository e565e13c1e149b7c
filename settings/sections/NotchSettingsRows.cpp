/*
 * Builds the panel's rows from small shared pieces and ties a switch to a stored bool. `toggleRow`
 * puts `rowLabel` and a switch into `framedRow`, and the binding it is handed decides how a flip
 * reaches the store. The bindings hold a bare pointer to the store, so it must outlive every row
 * that keeps one.
 */
#include "settings/sections/NotchSettingsRows.hpp"

#include "kit/controls/ValueControls.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/style/StyledText.hpp"
#include "platform/UserDefaults.hpp"
#include "settings/NotchSettingsLook.hpp"

namespace halvo::notchrows {

using namespace ui;

View framedRow(std::vector<View> content, double spacing) {
  return HStack(VAlign::center, spacing, std::move(content))
      .padding(EdgeInsets{5, 2, 5, 2})
      .frame(FrameSpec().minHeight(30));
}

View rowLabel(const std::string& title, const std::string& subtitle) {
  return VStack(HAlign::leading, 1,
                {plainText(title, 11, Font::medium, panellook::primary).lineLimit(1),
                 plainText(subtitle, 10, Font::medium, panellook::secondary).lineLimit(1)})
      .layoutPriority(1);
}

View toggleRow(const std::string& title, const std::string& subtitle, Binding<bool> isOn) {
  // The switch is built without a text of its own, so the title is given to it as its
  // accessibility label.
  return framedRow({rowLabel(title, subtitle), Spacer(4), View(HalvoToggle{std::move(isOn)}).accessibilityLabel(title)});
}

View accentActionLabel(const std::string& title) {
  return HStack(VAlign::center, 3,
                {Text(title).font(Font::system(10.5, Font::semibold)),
                 View(LucideIcon{{"M5 12h14", "M12 5l7 7-7 7"}, 9, 2.2})})
      .foregroundColor(panellook::amber)
      .frame(FrameSpec().minHeight(24).maxHeight(24).alignment(Alignment::leading()))
      .contentShape(Shape::rect());
}

Binding<bool> direct(SettingsStore& store, const WrappedSetting<bool>& setting) {
  auto* s = &store;
  const auto key = setting.key;
  return Binding<bool>([s, setting] { return s->wrapped(setting); },
                       [s, key](bool on) { s->defaults().set(key, platform::PlistValue(on)); });
}

Binding<bool> storedProperty(SettingsStore& store, const WrappedSetting<bool>& setting) {
  auto* s = &store;
  const auto key = setting.key;
  // The explicit <bool> is needed: T cannot be deduced from lambdas through the template's
  // std::function parameters.
  return storedProperty<bool>(
      store, [s, setting] { return s->wrapped(setting); },
      [s, key](bool on) { s->defaults().set(key, platform::PlistValue(on)); });
}

Binding<bool> keyBinding(SettingsStore& store, std::function<bool(const SettingsStore&)> read, std::string_view key) {
  auto* s = &store;
  // `key` is captured as a view, not a copy, so its characters must live as long as the binding,
  // as a string literal's do.
  return Binding<bool>([s, read = std::move(read)] { return read(*s); },
                       [s, key](bool on) {
                         s->set(key, platform::PlistValue(on));
                       });
}

}  // namespace halvo::notchrows
