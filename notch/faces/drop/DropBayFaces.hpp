#pragma once
// The drop bay's send row: once Send has been held under a dragged file, the bay shows
// the recent friends and groups (and a face that copies a link) as drop targets, with a
// band that names the face under the drag. A file let go on a face goes to the bay's
// send action.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// The one rule by which a face flies: a look with a share identity marks its view as one
// end of a shared-element flight under that name; an empty one leaves the view as it is.
ui::View sharedFace(const ui::View& face, const std::string& share);

// A face in the person's hue with the initial of the name: a circle for a friend, a
// rounded square for a group. None: the link face (the link mark on a pale disc).
struct DropFaceDisc {
  std::optional<DropFaceLook> look;
  double size = 52;
  bool operator==(const DropFaceDisc&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

// Overlapping faces left to right; `saved` of them (from the first) checked, the rest
// dimmed; `more` counted after the discs.
struct DropFacePile {
  std::vector<DropFaceLook> faces;
  double size = 22;
  std::optional<int> saved;
  int more = 0;
  bool operator==(const DropFacePile&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

// A drop that a face of the send row took: where the pointer let go, from the centre
// of that face's disc, and the first file of the drag.
struct SinkingFileDrop {
  DropFaceTarget face;
  ui::Size from;
  std::optional<std::string> file;  // a path
  bool operator==(const SinkingFileDrop&) const = default;
};

// The dropped file's icon, standing where it was let go, sinking into the face.
struct SinkingFile {
  SinkingFileDrop drop;
  bool operator==(const SinkingFile&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

// One face of the send row: a halo and a larger face while the drag hovers, a short
// squash when a file is let go on it, the file sinking in, and its caption.
struct BayFace {
  DropFaceTarget target;
  std::optional<DropFaceLook> look;  // none: copy link
  bool hot = false;
  bool took = false;
  double size = 52;
  std::optional<SinkingFileDrop> sink;
  // Scales of the face and its halo.
  static constexpr double kSquashedScale = 0.88;
  static constexpr double kHotScale = 1.12;
  // How long the squash holds before it springs back (seconds).
  static constexpr double kSquashHoldSeconds = 0.12;
  bool operator==(const BayFace&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

// The Send tile's ring: filled `fill` (0…1) clockwise from the top, 16 points across.
struct SpringRing {
  double fill = 0;
  bool operator==(const SpringRing&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

// The Send tile's ring as the tile shows it: empty at every change of `hot`, then, while
// hot, filled over the drag watch's Send spring (0.42 s); shown only while hot.
struct SendTileRing {
  bool hot = false;
  bool operator==(const SendTileRing&) const = default;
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
std::vector<DropFaceLook> dropPileLooks(const DropStore& store);

struct SendFacesRow {
  IslandHousing housing;
  double width = 0;
  FocusIn::Change arrival = FocusIn::Change::first;
  std::shared_ptr<DropWatch> watch;
  DropStore* store = nullptr;
  // The bay's send action: true when it took the file.
  std::function<bool(const DropFaceTarget&, const ui::DropPayload&)> onFace;
  // Where the pointer let go, in a face's enlarged drop area, gives the sinking file's
  // start (from the centre of that face's disc).
  static ui::Size sinkOffset(ui::Point inDropArea);
  // Faces are drawn this big, in cells this wide, this far apart (points).
  static constexpr double kFaceSize = 52;
  static constexpr double kCellWidth = 64;
  static constexpr double kSpacing = 26;
  static constexpr double kRowHeight = 112;
  // A face's drop area reaches this far beyond its cell (points).
  static constexpr double kDropTop = 30, kDropSide = 18, kDropBottom = 40;
  bool operator==(const SendFacesRow& o) const {
    return housing == o.housing && width == o.width && arrival == o.arrival && watch == o.watch && store == o.store;
  }
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
