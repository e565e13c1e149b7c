/*
 * Draws the two quick toggles as clickable switches over a shared store. TogglesTile reads each
 * state from the store on every draw and passes it to a ToggleSwitch, which keeps nothing of its
 * own but the hover; a click goes back through flip(), and the store's new value is what changes
 * the look.
 */
#include "tiles/music/TogglesTile.hpp"

#include "kit/controls/Chips.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Animation.hpp"
#include "ui/Environment.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {
Animation togglesTileSmall(bool reduce) { return reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1, 0.14); }
}  // namespace

std::string TogglesTile::label(Switch s) { return s == Switch::dark ? "Dark" : "Mute"; }

// Returns a reference to static lists, which stay valid for the rest of the program. Each string
// is one SVG path, so the mute icon is drawn from three.
const std::vector<std::string>& TogglesTile::iconPaths(Switch s) {
  static const std::vector<std::string> moon{"M12 3a6 6 0 0 0 9 9 9 9 0 1 1-9-9Z"};
  static const std::vector<std::string> volumeX{"M11 5L6 9H2v6h4l5 4V5z", "M22 9l-6 6", "M16 9l6 6"};
  return s == Switch::dark ? moon : volumeX;
}

void TogglesTile::flip(QuickTogglesStore& store, Switch s) {
  if (s == Switch::dark) {
    store.toggleDark();
    return;
  }
  // Mute has no pending state: it clears the earlier failure, flips through the backend, then
  // reads the result back. The read must come after the flip, because the store takes what the
  // backend reports and not the opposite of its old value. With no reader set, it shows unmuted.
  store.clearFailure();
  if (store.backend.toggleMute) store.backend.toggleMute();
  store.isMuted.set(store.backend.isMuted ? store.backend.isMuted() : false);
}

std::string ToggleSwitch::helpText(TogglesTile::Switch s, bool on) {
  const auto l = TogglesTile::label(s);
  return on ? l + " is on. Tap to turn off" : "Turn " + l + " on";
}

View ToggleSwitch::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  const bool hot = hovering.get();
  // Being on outranks hovering, so a lit switch looks the same under the pointer; hover only
  // changes one that is off.
  const Color ink = on ? Palette::black : hot ? Palette::strongInk : Palette::normalInk;
  const Color ground = on ? Palette::strongInk : hot ? Palette::fillSoft : Palette::wash055;
  View box = kitChip(View(LucideIcon{TogglesTile::iconPaths(toggle), 13, 2}).foregroundColor(ink).frame(13, 13),
                     ChipStyle{30, 9.5, 9.5, 7, 1}, ground, on ? Palette::clear : Palette::wash085);
  std::vector<View> row{box};
  // The label is dropped on the smallest tile, where the help text and accessibility label still
  // name the switch.
  if (labelled) {
    HalvoType t;
    t.size = 10.5;
    t.weight = HalvoType::Weight::regular;
    t.ink = PaletteColor(on ? Palette::strongInk : Palette::normalInk);
    row.push_back(t.apply(Text(TogglesTile::label(toggle))).lineLimit(1));
  }
  // Copied so that the button's closure doesn't refer to this struct, which may be gone by the
  // time of a click.
  auto act = action;
  const auto help = helpText(toggle, on);
  View button = Button(HStack(VAlign::center, 6, std::move(row)).contentShape(Shape::rect()),
                       [act] {
                         // The click's own haptic; it also stamps the hover gate.
                         Haptics::playCommit();
                         if (act) act();
                       })
                    .buttonStyle(NoPressStyle{})
                    .help(help)
                    .accessibilityLabel(help);
  // Hover is written to view state, which redraws the switch. The two animations are keyed
  // separately, so a change of either `hot` or `on` is eased.
  return kitHover(button, true, false, [hovering](bool now) { hovering.set(now); })
      .animation(togglesTileSmall(reduceMotion), hot)
      .animation(togglesTileSmall(reduceMotion), on);
}

View TogglesTile::body(Ctx& ctx) const {
  auto s = store;
  if (!s) return EmptyView();
  const bool reduce = ctx.env(env::reduceMotion);
  // Labels need two cells in at least one direction: 2 × 1 and 1 × 2 have them, 1 × 1 doesn't.
  const bool labelled = !(size.w < 2 && size.h < 2);
  std::vector<View> row;
  for (const auto sw : kAll) {
    const bool on = sw == Switch::dark ? s->isDark.get() : s->isMuted.get();
    std::weak_ptr<QuickTogglesStore> weak = s;
    row.push_back(View(ToggleSwitch{sw, on, labelled, reduce, [weak, sw] {
                                      if (auto st = weak.lock()) flip(*st, sw);
                                    }})
                      .id(ViewId(label(sw))));
  }
  row.push_back(Spacer(0));
  // Refreshes when the tile appears, since dark mode or mute may have been changed elsewhere. The
  // weak pointer makes this a no-op once the store is gone.
  std::weak_ptr<QuickTogglesStore> weak = s;
  return HStack(VAlign::center, 6, std::move(row)).onAppear([weak] {
    if (auto st = weak.lock()) st->refresh();
  });
}

}  // namespace halvo
