#pragma once
// The assistant's screen on the open notch: while the zeruzi tool is looked for, a
// checking line; without it, the install invite; else the conversation: the route chips,
// the field that sends on Return, and the reading area (invite, thinking, the streaming
// answer, the failure, the plan with "Do it", the results). It owns no model.
#include <functional>
#include <memory>
#include <string>

#include "features/assistant/ZeruziSession.hpp"
#include "kit/style/Palette.hpp"
#include "ui/View.hpp"

namespace halvo {

inline constexpr PaletteColor kZeruziAccent{224 / 255.0, 122 / 255.0, 85 / 255.0, 1};
inline constexpr PaletteColor kZeruziAccentInk{255 / 255.0, 176 / 255.0, 140 / 255.0, 1};
inline constexpr PaletteColor kZeruziAlertRed{255 / 255.0, 69 / 255.0, 58 / 255.0, 1};

struct ZeruziScreen {
  static constexpr double kMinHeight = 170;  // points
  std::shared_ptr<ZeruziSession> session;
  // Keeps the notch open while the field is being edited (true) and lets it go (false).
  std::function<void(bool)> holdPanel;
  // Puts a script on the prompter strip ("Present"); none: no strip here.
  std::function<void(std::string script)> present;

  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
