#pragma once
// The user's look and motion choices, as the settings store keeps them under
// "notch.look.v1" and "notch.motion.v1".

namespace halvo {

enum class NotchLook { classic, glass };
enum class MotionPreference { full, reduced };

}  // namespace halvo
