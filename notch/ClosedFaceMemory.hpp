#pragma once
// What the closed face of one island must keep across view rebuilds: the pane shown now
// and before, the activities that had their arrival light, each peek's measured height
// and where shared elements were last drawn, the song peek and the arrival door. Not observable: writing it redraws nothing.
// One per island, from a process-wide registry that holds the island weakly.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/FocusIn.hpp"
#include "notch/ClosedPanes.hpp"
#include "ui/Geometry.hpp"

namespace halvo {

namespace SharedFlight {
struct Origin;
}
class DropArrivalDoor;
class SongPeek;

class ClosedFaceMemory {
 public:
  // The heights map is emptied when it holds this many keys.
  static constexpr std::size_t kHeightKeysLimit = 64;

  std::optional<ClosedPanes::Shown> shown;
  std::optional<ClosedPanes::Shown> before;
  std::set<std::string> lit;
  std::map<std::string, std::map<std::string, ui::Rect>> places;
  std::map<std::string, double> heights;
  // Whether a Drop arrival may open the notch (made by the first face that draws).
  std::shared_ptr<DropArrivalDoor> arrivalDoor;
  // The peek of a newly playing song (made by the first who drives it, with its scheduler).
  std::shared_ptr<SongPeek> songPeek;

  // The island's memory; without an island, a new unregistered one each call (main thread).
  static std::shared_ptr<ClosedFaceMemory> memory(const std::shared_ptr<IslandModel>& island);
  static bool isBubbleKey(const std::string& key);

  void show(const std::string& key, double area);
  // The pane a pane of `key` follows: the one shown, or the one before once `key` is shown.
  std::optional<ClosedPanes::Shown> earlier(const std::string& key) const;
  // How a pane of `key` covering `area` (square points) comes after the panes shown before
  // it: first with none before it, else growing unless the earlier one was larger.
  FocusIn::Change arrival(const std::string& key, double area) const;
  void noteHeight(double height, const std::string& key, double width);
  void remember(const ui::Rect& frame, const std::string& element, const std::string& paneKey);
  // Where an element of the pane `paneKey` comes from: the first origin with a remembered
  // place for it (a pane other than this one, this pane, a side bubble big enough to show).
  std::optional<ui::Rect> origin(const std::string& element, const std::string& paneKey,
                                 const std::vector<SharedFlight::Origin>& from, const IslandModel* island) const;
  // The remembered height of a measured pane, or the unmeasured one.
  double height(const std::string& key) const;
};

}  // namespace halvo
