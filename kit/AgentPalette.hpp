#pragma once
// Colours of the coding agents and of the small indicators.
#include <array>
#include <string_view>

#include "kit/Palette.hpp"

namespace halvo {

namespace Palette {
enum class Agent { zeruzi, codex, copilot };

// Four opaque colours per agent: light, base, deep, pale.
std::array<PaletteColor, 4> agentRamp(Agent a);
PaletteColor agentGlow(Agent a);

inline constexpr PaletteColor highlight{1, 1, 1, 0.7};
inline constexpr PaletteColor shade{0, 0, 0, 0.34};

inline constexpr PaletteColor indicatorOn{1, 1, 1, 1};
inline constexpr PaletteColor indicatorDim{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.2};
inline constexpr PaletteColor indicatorDimNote{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.36};
inline constexpr PaletteColor keyFill{1, 1, 1, 0.12};
inline constexpr PaletteColor keyEdge{0, 0, 0, 0.35};
}  // namespace Palette

std::string_view toString(Palette::Agent a);

}  // namespace halvo
