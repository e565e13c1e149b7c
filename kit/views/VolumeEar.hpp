#pragma once
// The volume ear of the open notch: while the output volume is being changed, a speaker
// glyph and a level bar take the trailing end of the page header, and the header content
// they cover fades (and blurs) out beneath them. The shell's root view puts the current
// volume into the environment; the pages wrap the covered content in volumeEar().
#include <optional>
#include <string>

#include "ui/View.hpp"

namespace halvo {

// The payload of the volume activity, as the ear needs it.
struct VolumeLevel {
  double level = 0;  // 0...1 in normal use
  bool muted = false;
  bool operator==(const VolumeLevel&) const = default;
};

namespace kitenv {
inline const ui::EnvKey<std::optional<VolumeLevel>> openVolume{"openVolume", std::nullopt};
}

struct VolumeEarIndicator {
  VolumeLevel level;
  // "Volume muted", or "Volume 43 percent".
  static std::string accessibilityLabel(const VolumeLevel& level);
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const VolumeEarIndicator&) const = default;
};

// The content the ear may cover, with the ear over its trailing edge while the
// environment's openVolume is present. The ear takes no clicks.
ui::View volumeEar(const ui::View& content);

}  // namespace halvo
