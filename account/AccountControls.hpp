#pragma once
// The controls of the settings look the account screens need: the kit's pill button in
// the account's kinds, its switch, the settings field and problem line, and rows and the
// hairline rule in a small form of their own.
#include <functional>
#include <optional>
#include <string>

#include "kit/Glyph.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Controls.hpp"
#include "ui/Views.hpp"

namespace halvo::accountui {

enum class ButtonKind { primary, secondary, destructive, amber, quiet };

namespace look {
inline constexpr ui::Color text = Palette::strongInk;
inline constexpr ui::Color detail = ui::Color{0.922, 0.922, 0.961, 0.64};
inline constexpr ui::Color problem = Palette::coral;
inline constexpr ui::Color amber = Palette::orangeLight;
inline constexpr ui::Color primary = Palette::blue;
inline constexpr ui::Color destructive = Palette::red;
inline constexpr ui::Color switchOn = Palette::green;
inline constexpr ui::Color panel = Palette::settingsGrey30;
}  // namespace look

// The kit's small pill; `busy` shows its spinner and ignores presses, `disabled` dims it
// and ignores presses.
ui::View button(std::string title, ButtonKind kind, std::function<void()> action, bool busy = false,
                bool disabled = false);
ui::View row(std::string title, std::optional<std::string> detail, std::optional<Glyph> icon = std::nullopt,
             ui::Color iconColour = Palette::ink, ui::View trailing = ui::EmptyView());
ui::View rule();
// The kit's text field at a fixed width; `label` names it for accessibility in place of
// the placeholder when given.
ui::View field(std::string placeholder, ui::Binding<std::string> text, double width = 220,
               std::function<void()> onSubmit = nullptr, std::string label = "");
// The sentence and, when given, a small secondary button; inset 14 at the sides, 10 below.
ui::View problemLine(std::string sentence, std::optional<std::pair<std::string, std::function<void()>>> fix);
ui::View toggle(bool isOn, std::string label, std::function<void(bool)> changed);
// In `ink`, or without one in the colour around it.
ui::View heading(std::string text, std::optional<ui::Color> ink = look::text);
ui::View body(std::string text);

}  // namespace halvo::accountui
