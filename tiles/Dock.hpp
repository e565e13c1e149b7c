#pragma once
// The row of module buttons under the stage: the current mode's stage, its seated modules,
// the rest of the catalogue and the arrange switch. Outside arranging a module button
// opens its module; while arranging the unseated ones add themselves, and a refused add
// shows the full notice in its label for 1.8 s. An amber dot marks what shows now.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tiles/Stage.hpp"

namespace halvo {

struct Dock {
  struct ItemID {
    enum class Kind { stage, module, arrange };
    Kind kind = Kind::stage;
    NotchTab tab = NotchTab::nowPlaying;  // for module
    static ItemID stage() { return {}; }
    static ItemID module(NotchTab t) { return {Kind::module, t}; }
    static ItemID arrange() { return {Kind::arrange, NotchTab::nowPlaying}; }
    bool operator==(const ItemID& o) const { return kind == o.kind && (kind != Kind::module || tab == o.tab); }
    bool operator<(const ItemID& o) const;
    std::string key() const;
  };
  enum class Group { stage, seated, rest, arrange };
  enum class ModuleState { open, add, onStage };
  struct Item {
    ItemID id;
    Group group = Group::stage;
    std::vector<std::string> glyph;
    std::string name;
    std::optional<ModuleState> state;
    bool arranging = false;
    bool operator==(const Item&) const = default;
  };

  // How long a refused add keeps its notice (seconds).
  static constexpr double kFullNoticeSeconds = 1.8;
  // Between the hops of neighbouring add items (seconds).
  static constexpr double kHopStagger = 0.018;

  static const std::vector<NotchTab>& catalog();
  static std::vector<Item> items(const HalvoMode& mode, const std::vector<Seat>& seats, bool arranging);
  // Which item shows now; none while a card shows or a module outside the catalogue is open.
  static std::optional<ItemID> activeItem(bool arranging, bool showingCard, bool moduleSurface, NotchTab tab);
  static std::string label(const Item& item);
  static std::string fullNotice(const HalvoMode& mode);
  // The hop's delay of an add item.
  static double hopDelay(int addIndex) { return std::max(addIndex, 0) * kHopStagger; }

  StageServices services;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
