#pragma once
// Settings the shell reads whose values the settings store keeps: how an idle island
// shows on a screen without a camera notch, and which way page swipes turn.
namespace halvo {

enum class ExternalNotchStyle { hidden, pill, full };
enum class PageSwipeDirection { natural, inverted };

}  // namespace halvo
