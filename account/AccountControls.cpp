#include "account/AccountControls.hpp"

#include "kit/controls/Choices.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/controls/Settings.hpp"
#include "kit/controls/SettingsControls.hpp"
#include "kit/controls/TextFields.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/StyledText.hpp"
#include "ui/Shape.hpp"

namespace halvo::accountui {

using namespace ui;

View button(std::string title, ButtonKind kind, std::function<void()> action, bool busy, bool disabled) {
  // The rows' quiet actions are the kit's quiet pill.
  if (kind == ButtonKind::quiet) return View(QuietPill{std::move(title), std::nullopt, disabled, std::move(action)});
  // The primary, secondary and destructive kinds are the kit's own; the amber warning is the
  // kit's tinted pill with the settings look's colour (drawn as given: a fill, not a tint on
  // the island's black).
  auto tinted = [](Color c) { return HalvoButton::Kind::tinted(Tint{PaletteColor(c), PaletteColor(c)}); };
  HalvoButton b;
  b.title = std::move(title);
  b.size = HalvoButton::Size::small;
  switch (kind) {
    case ButtonKind::primary: b.kind = HalvoButton::Kind::primary(); break;
    case ButtonKind::secondary: b.kind = HalvoButton::Kind::secondary(); break;
    case ButtonKind::destructive: b.kind = HalvoButton::Kind::destructive(); break;
    case ButtonKind::amber: b.kind = tinted(look::amber); break;
    case ButtonKind::quiet: break;
  }
  b.isBusy = busy;
  b.action = std::move(action);
  return View(std::move(b)).disabled(disabled);
}

// The settings window's own row and rule: the kit's, with its icon tile, spacing and the
// 44-point least height.
View row(std::string title, std::optional<std::string> detail, std::optional<Glyph> icon, Color iconColour,
         View trailing) {
  std::optional<RowIconSpec> tile;
  if (icon) tile = RowIconSpec{*icon, PaletteColor(iconColour)};
  return View(SettingsRow{std::move(title), std::move(detail), std::move(tile), std::move(trailing)});
}

View rule() { return View(SettingsRule{}); }

View field(std::string placeholder, Binding<std::string> text, double width, std::function<void()> onSubmit,
           std::string label) {
  View f = View(SettingsField{std::move(placeholder), std::move(text), false, width, std::move(onSubmit), nullptr});
  if (!label.empty()) f = f.accessibilityLabel(label);
  return f;
}

View problemLine(std::string sentence, std::optional<std::pair<std::string, std::function<void()>>> fix) {
  std::optional<SettingsProblemLine::Fix> f;
  if (fix) f = SettingsProblemLine::Fix{fix->first, fix->second};
  return View(SettingsProblemLine{std::move(sentence), std::move(f)});
}

View toggle(bool isOn, std::string label, std::function<void(bool)> changed) {
  // The store's value is the truth: the switch shows it and asks for the other one.
  Binding<bool> value([isOn] { return isOn; }, [changed](bool on) {
    if (changed) changed(on);
  });
  return View(HalvoSwitch{std::move(value), std::move(label), HalvoSwitch::Look::settings});
}

View heading(std::string text, std::optional<Color> ink) {
  View v = styledText(std::move(text), textStyle(15, HalvoType::Weight::bold, 1.2));
  return ink ? v.foregroundColor(*ink) : v;
}

View body(std::string text) {
  return styledText(std::move(text), textStyle(12, HalvoType::Weight::regular, 1.3, 0, PaletteColor(look::detail)))
      .fixedSize(false, true);
}

}  // namespace halvo::accountui
