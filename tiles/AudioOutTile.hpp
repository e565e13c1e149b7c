#pragma once
// The audio output module's tile: the current output (and microphone at 1×1), and wider a
// click to switch to the next output.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pager/SeatGrid.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/View.hpp"

namespace halvo {

struct AudioOutTile {
  using AudioDevice = AudioSwitcherStore::AudioDevice;
  struct OutputPair {
    std::optional<AudioDevice> current, next;
    bool operator==(const OutputPair&) const = default;
  };

  TileSize size;
  std::shared_ptr<AudioSwitcherStore> store;
  ui::View body(ui::Ctx& ctx) const;

  static std::optional<std::string> deviceName(std::uint32_t id, const std::vector<AudioDevice>& devices);
  static OutputPair outputPair(const std::vector<AudioDevice>& outputs, std::uint32_t current);
  static void switchOutput(AudioSwitcherStore& store, std::uint32_t id);
};

}  // namespace halvo
