/*
 * Shows the current sound output and, on wider tiles, offers a click that switches to another. The
 * body reads the device lists and defaults from the shared AudioSwitcherStore, and the click goes
 * back through the same store. Appearing and disappearing drive the store's watcher count, so the
 * two have to stay paired.
 */
#include "tiles/AudioOutTile.hpp"

#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "tiles/TileKit.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
using TileKit::Weight;

// An unknown id and a device with an empty name both give nullopt, so the 1×1 face never shows a
// blank line.
std::optional<std::string> AudioOutTile::deviceName(std::uint32_t id, const std::vector<AudioDevice>& devices) {
  for (const auto& d : devices)
    if (d.id == id) return d.name.empty() ? std::nullopt : std::optional<std::string>(d.name);
  return std::nullopt;
}

// The next output is the first in the list that is not current, not the one following it: with ids
// 5, 8 and 9 and 8 current, next is 5. If the current id is not listed, current stays empty and
// next is the first output.
AudioOutTile::OutputPair AudioOutTile::outputPair(const std::vector<AudioDevice>& outputs, std::uint32_t current) {
  OutputPair p;
  for (const auto& o : outputs) {
    if (o.id == current && !p.current) p.current = o;
    if (o.id != current && !p.next) p.next = o;
  }
  return p;
}

// The haptic answers the click itself, before the outcome is known. No callback is passed, so a
// failed switch is reported through the store's failure value.
void AudioOutTile::switchOutput(AudioSwitcherStore& s, std::uint32_t id) {
  if (KitHooks::hoverHapticsEnabled && KitHooks::hoverHapticsEnabled()) Haptics::playCommit();
  s.setDefaultDevice(id);
}

View AudioOutTile::body(Ctx&) const {
  auto s = store;
  // With no store there is nothing to watch, so this returns before the appear and disappear
  // handlers are attached.
  if (!s) return View(TileEmpty{"No output", std::string("Outputs land here as they connect.")});
  const auto& outputs = s->outputs.get();
  const auto current = s->defaultOutput.get();
  View face;
  if (isUnit(size)) {
    if (auto name = deviceName(current, outputs)) {
      std::vector<View> lines{TileKit::line(*name, 12, Weight::semibold, TileKit::ink)};
      // The microphone line is left out when the default input has no usable name.
      if (auto mic = deviceName(s->defaultInput.get(), s->inputs.get()))
        lines.push_back(TileKit::line("Mic: " + *mic, 10.5, Weight::regular, TileKit::secondary));
      face = VStack(HAlign::leading, 1, std::move(lines));
    } else {
      face = View(TileEmpty{"No output", std::string("Outputs land here as they connect.")});
    }
  } else {
    const auto pair = outputPair(outputs, current);
    std::vector<View> column;
    if (pair.current)
      column.push_back(HStack(VAlign::center, 7,
                              {Shape::circle().fill(TileKit::ink).frame(6, 6),
                               TileKit::line(pair.current->name, 12, Weight::semibold, TileKit::ink), Spacer(0)})
                           .frame(FrameSpec().minHeight(24)));
    else
      column.push_back(View(TileEmpty{"No output", std::nullopt}));
    if (pair.next) {
      // Copied out of the pair, because the click runs after this body has returned.
      const auto next = *pair.next;
      View label = HStack(VAlign::center, 7,
                          {Shape::circle().strokeBorder(TileKit::tertiary, 1).frame(6, 6),
                           TileKit::line(next.name + " \u00b7 click to switch", 10.5, Weight::regular, TileKit::tertiary)})
                       .frame(FrameSpec().minWidth(24).minHeight(24))
                       .contentShape(Shape::rect());
      const std::string help = "Make " + next.name + " the output";
      column.push_back(Button(label, [s, next] { switchOutput(*s, next.id); })
                           .buttonStyle(NoPressStyle{})
                           .help(help)
                           .accessibilityLabel(help));
    } else if (pair.current) {
      column.push_back(TileKit::line("The only output right now", 10, Weight::regular, TileKit::tertiary));
    }
    face = VStack(HAlign::leading, 2, std::move(column));
  }
  // The handlers hold the store by shared pointer, so it is still there for the stop that balances
  // the start.
  return face.frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()))
      .onAppear([s] { s->startWatching(); })
      .onDisappear([s] { s->stopWatching(); });
}

}  // namespace halvo
