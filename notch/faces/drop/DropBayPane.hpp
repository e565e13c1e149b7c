#pragma once
// The drop bay under the closed notch while a file is carried to it: a band ("Drop to",
// or the Cloud's hint while Keep in Cloud is under the drag) over a row of large tiles,
// one per destination. A tile lights while the drag is over it, squashes when the file
// lands on it and hands the drop to the bay's landing. Once Send has opened, the row of
// faces to send to stands in for the tiles.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/CloudKeepTile.hpp"
#include "drop/model/DropActivity.hpp"
#include "drop/model/DropRecords.hpp"
#include "kit/FocusIn.hpp"
#include "kit/IslandModel.hpp"
#include "kit/style/Palette.hpp"
#include "notch/DropWatch.hpp"
#include "ui/Views.hpp"

namespace halvo {

class CloudStore;
class DropStore;

namespace facesenv {
// A tile drawn hot with no drag over it (the galleries and the tour show one so).
inline const ui::EnvKey<std::optional<DropTarget>> hotDropTile{"hotDropTile", std::nullopt};
}  // namespace facesenv

// The lock laid over a locked Keep in Cloud tile's symbol.
struct KeepLockBadge {
  double size = 14;    // the disc, in points
  double stroke = 2;   // its ring
  double lock = 8;     // the lock's box
  bool operator==(const KeepLockBadge&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct DropTile {
  DropTarget target = DropTarget::shelf;
  bool hot = false;
  bool landed = false;
  std::vector<DropFaceLook> pile;    // Send's faces; empty elsewhere
  std::optional<CloudKeepTile> keep;  // Keep in Cloud's words; none elsewhere

  // Points.
  static constexpr double kHeight = 96;
  static constexpr double kCorner = 20;
  static constexpr double kIcon = 22;
  static constexpr double kSquashedScale = 0.94;
  static constexpr double kHotScale = 1.05;
  // Seconds a landing's squash holds before it springs back.
  static constexpr double kSquashHoldSeconds = 0.12;

  static std::string title(DropTarget target);
  // Keep in Cloud's line is the Cloud store's words.
  static std::string subtitle(DropTarget target, const std::optional<CloudKeepTile>& keep);
  bool locked() const { return target == DropTarget::keep && keep && keep->locked; }
  std::string accessibilityLabel() const;
  // The hot fill's white alpha (the cold fill is 0.07), and the hot border.
  double hotFill() const;
  PaletteColor hotBorder() const { return locked() ? Palette::bayWhite20 : Palette::bayWhite35; }

  bool operator==(const DropTile&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct DropBayPane {
  IslandHousing housing;
  double width = 0;
  FocusIn::Change arrival = FocusIn::Change::first;
  std::shared_ptr<DropWatch> watch;
  DropStore* store = nullptr;  // none: no Send tile
  CloudStore* cloud = nullptr;  // none: no Keep in Cloud tile
  // A drop on a tile; true when it was taken.
  std::function<bool(DropTarget, const ui::DropPayload&)> onDrop;
  // Handed to the faces row.
  std::function<bool(const DropFaceTarget&, const ui::DropPayload&)> onFace;

  // A tile's drop area reaches this far beyond it (points), without moving it.
  static constexpr double kDropTop = 30, kDropSide = 6, kDropBottom = 40;
  static constexpr double kTileSpacing = 10;

  // The tiles, in order: Shelf and Ask Zeruzi always (AirDrop has no tile on this
  // desktop), Send while Drop reaches friends, Keep in Cloud while the Cloud store draws it.
  static std::vector<DropTarget> targets(const DropStore* store, const CloudStore* cloud);
  // Seconds before the tile at `index` enters.
  static double entranceDelay(int index, FocusIn::Change arrival);
  // What a tile's drop area takes: Shelf files, pictures and links; the others files.
  static std::vector<ui::DropType> acceptedTypes(DropTarget target);
  // The band's sides: "Drop to", or the Cloud's hint title and detail while Keep is hot.
  struct Band {
    std::string left;
    std::optional<std::string> right;
    bool operator==(const Band&) const = default;
  };
  static Band band(bool keepHot, const CloudStore* cloud);

  bool operator==(const DropBayPane& o) const {
    return housing == o.housing && width == o.width && arrival == o.arrival && watch == o.watch && store == o.store &&
           cloud == o.cloud;
  }
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
