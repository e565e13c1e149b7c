#pragma once
// The notifications module's stage tile: the newest mirrored alert with its app and time,
// the latest few, or one line saying why the mirror shows nothing and what opening the
// module does about it.
#include <memory>
#include <string>
#include <variant>

#include "pager/SeatGrid.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/View.hpp"

namespace halvo {

struct NotificationsTile {
  struct Latest {
    std::string title, clock;
    bool operator==(const Latest&) const = default;
  };
  struct Unavailable {
    std::string reason;
    bool operator==(const Unavailable&) const = default;
  };
  struct Quiet {
    bool operator==(const Quiet&) const = default;
  };
  struct Off {
    bool operator==(const Off&) const = default;
  };
  using Face = std::variant<Latest, Unavailable, Quiet, Off>;
  enum class Layout { compact, tall, band, square, wide };

  static Face face(const NotificationMirror::State& state, const std::vector<NotificationMirror::Item>& items,
                   const NotificationMirror* mirror = nullptr);
  static Layout layout(TileSize size);
  // The item's title, or its app's name (the mirror's, when there is one) when the title is empty.
  static std::string titleOf(const NotificationMirror::Item& item, const NotificationMirror* mirror = nullptr);

  TileSize size;
  std::shared_ptr<NotificationMirror> mirror;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
