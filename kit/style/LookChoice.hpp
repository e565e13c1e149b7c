#pragma once
// The user's look and motion choices, as the settings store keeps them under
// "notch.look.v1" and "notch.motion.v1".
#include <array>
#include <string_view>
#include <utility>

#include "settingkeys/SettingChoice.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

enum class NotchLook { classic, glass };
enum class MotionPreference { full, reduced };

template <>
struct EnumNames<NotchLook> {
  static constexpr std::array<std::pair<NotchLook, std::string_view>, 2> all = {
      {{NotchLook::classic, "classic"}, {NotchLook::glass, "glass"}}};
};
template <>
struct EnumNames<MotionPreference> {
  static constexpr std::array<std::pair<MotionPreference, std::string_view>, 2> all = {
      {{MotionPreference::full, "full"}, {MotionPreference::reduced, "reduced"}}};
};

namespace Settings {
inline constexpr ChoiceSetting<NotchLook> look{lookKey, NotchLook::classic};
inline constexpr ChoiceSetting<MotionPreference> motion{motionKey, MotionPreference::full};
}  // namespace Settings

}  // namespace halvo
