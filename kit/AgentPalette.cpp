/*
 * Maps an agent to fixed colours and to its text name through switches; a value outside the enum
 * yields default-made colours or an empty string.
 */
#include "kit/AgentPalette.hpp"

#include <cstdint>

namespace halvo {

namespace {
// Takes red, green and blue from the low 24 bits and ignores the rest: 0xE8835C gives 232, 131 and
// 92, each over 255, with alpha 1.
constexpr PaletteColor hex(std::uint32_t v) {
  return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, 1};
}
}  // namespace

std::array<PaletteColor, 4> Palette::agentRamp(Agent a) {
  switch (a) {
    case Agent::zeruzi: return {hex(0xFFC9A8), hex(0xE8835C), hex(0xB64C2C), hex(0xFFE3D2)};
    case Agent::codex: return {hex(0xD9E6FF), hex(0x7AA5FF), hex(0x3563E0), hex(0xF1F6FF)};
    case Agent::copilot: return {hex(0xE3D4FF), hex(0x9D73FF), hex(0xFF86D8), hex(0x86C2FF)};
  }
  return {};
}

PaletteColor Palette::agentGlow(Agent a) {
  switch (a) {
    case Agent::zeruzi: return {0.878, 0.478, 0.333, 1};
    case Agent::codex: return {0.498, 0.659, 1.0, 1};
    case Agent::copilot: return {0.690, 0.549, 1.0, 1};
  }
  return {};
}

std::string_view toString(Palette::Agent a) {
  switch (a) {
    case Palette::Agent::zeruzi: return "zeruzi";
    case Palette::Agent::codex: return "codex";
    case Palette::Agent::copilot: return "copilot";
  }
  return "";
}

}  // namespace halvo
