#pragma once
// The closed notch's music look, chosen from four cards, each with a miniature of the
// closed notch drawn in its style. The picker edits the binding it is given and stores
// nothing itself.
#include <functional>
#include <string_view>

#include "settings/ClosedMusicStyle.hpp"
#include "ui/Views.hpp"

namespace halvo {

// The four styles in the order the picker lists them.
inline constexpr ClosedMusicStyle kClosedMusicStyles[] = {ClosedMusicStyle::twinCircles, ClosedMusicStyle::progressRing,
                                                          ClosedMusicStyle::bareEqualizer, ClosedMusicStyle::miniTransport};
std::string_view closedMusicStyleRaw(ClosedMusicStyle style);
std::string_view cardTitle(ClosedMusicStyle style);
// Also the card's hover help.
std::string_view cardDescription(ClosedMusicStyle style);

// The closed notch in miniature: the art slot, the notch, the side slot.
struct MiniNotch {
  ClosedMusicStyle style = ClosedMusicStyle::progressRing;
  bool operator==(const MiniNotch&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct MusicStyleCard {
  ClosedMusicStyle style = ClosedMusicStyle::progressRing;
  bool selected = false;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
  // The card's fill: white at 6 % when selected or hovered, else 4 %.
  static double fillOpacity(bool selected, bool hovering) { return selected || hovering ? 0.06 : 0.04; }
};

struct ClosedMusicStylePicker {
  ui::Binding<ClosedMusicStyle> selection;
  int columns = 2;  // flexible, at least 10 points wide, 8 points apart
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
