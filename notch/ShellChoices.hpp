#pragma once
// Settings the shell reads whose values the settings store keeps: how an idle island
// shows on a screen without a camera notch, and which way page swipes turn.
#include <array>
#include <string_view>
#include <utility>

#include "settingkeys/SettingChoice.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

enum class ExternalNotchStyle { hidden, pill, full };
enum class PageSwipeDirection { natural, inverted };

template <>
struct EnumNames<ExternalNotchStyle> {
  static constexpr std::array<std::pair<ExternalNotchStyle, std::string_view>, 3> all = {
      {{ExternalNotchStyle::hidden, "hidden"}, {ExternalNotchStyle::pill, "pill"}, {ExternalNotchStyle::full, "full"}}};
};
template <>
struct EnumNames<PageSwipeDirection> {
  static constexpr std::array<std::pair<PageSwipeDirection, std::string_view>, 2> all = {
      {{PageSwipeDirection::natural, "natural"}, {PageSwipeDirection::inverted, "inverted"}}};
};

namespace Settings {
// Read as stored only: with none, the screen-shape rules work the style out (pill unless
// a drawn notch makes it full), so the fallback is pill.
inline constexpr ChoiceSetting<ExternalNotchStyle> externalNotchStyle{externalNotchStyleKey, ExternalNotchStyle::pill};
inline constexpr ChoiceSetting<PageSwipeDirection> swipeDirection{swipeDirectionKey, PageSwipeDirection::natural};
}  // namespace Settings

}  // namespace halvo
