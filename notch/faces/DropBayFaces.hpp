#pragma once
// The drop bay's send row: once Send has been held under a dragged file, the bay shows
// the recent friends and groups (and a face that copies a link) as drop targets, with a
// band that names the face under the drag. A file let go on a face goes to the bay's
// send action.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "drop/model/DropActivity.hpp"
#include "drop/model/DropRecords.hpp"
#include "kit/FocusIn.hpp"
#include "kit/IslandModel.hpp"
#include "ui/Views.hpp"

namespace halvo {

class DropStore;
class DropWatch;

// A person's or group's face as it shows in the bay: the look of a recipient, from the
// store's friends and groups (grey under the store's fallback name once it is unknown).
DropFaceLook dropFaceLookOf(const DropRecipient& recipient, const DropStore& store);

// A round face in the person's hue with the first letter of the name; none: the link face.
struct DropFaceDisc {
  std::optional<DropFaceLook> look;
  double size = 52;
  bool hot = false;
  bool operator==(const DropFaceDisc&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

// A face inside a thin progress ring (white, green once done), `size` + 8 across.
struct RingedFace {
  DropFaceLook look;
  double fill = 0;
  bool done = false;
  double size = 20;
  bool operator==(const RingedFace&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

// The side bubble of a Drop activity: the ringed face of a send, the plain face of an
// arrival, the bare link mark of a link.
ui::View dropBubble(const DropActivity& activity);

// The Send tile's pile: the faces of the first three recent friends and groups, each
// overlapping the one before; none when there are none.
inline constexpr std::size_t kDropPileMostFaces = 3;
std::optional<ui::View> dropFacePile(const DropStore& store, double size);

struct SendFacesRow {
  IslandHousing housing;
  double width = 0;
  FocusIn::Change arrival = FocusIn::Change::first;
  std::shared_ptr<DropWatch> watch;
  DropStore* store = nullptr;
  // The bay's send action: true when it took the file.
  std::function<bool(const DropFaceTarget&, const ui::DropPayload&)> onFace;
  // Faces are drawn this big, in cells this wide, this far apart (points).
  static constexpr double kFaceSize = 52;
  static constexpr double kCellWidth = 64;
  static constexpr double kSpacing = 26;
  static constexpr double kRowHeight = 112;
  bool operator==(const SendFacesRow& o) const {
    return housing == o.housing && width == o.width && arrival == o.arrival && watch == o.watch && store == o.store;
  }
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
