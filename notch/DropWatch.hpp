#pragma once
// The drag-over state of one closed face: whether the face or a tile of the drop bay is
// under a dragged file, and so whether the bay is wanted. A drag that comes wants the
// bay at once; one that leaves lets it go a moment later (so crossing from the face to a
// tile does not fold it); a drop that lands keeps it out while the tile takes the file.
// Send held under the drag for a moment opens into the row of faces to send to.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "drop/model/DropRecords.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

// The drop bay's destinations, in the order the bay lays its tiles out.
enum class DropTarget { shelf, airdrop, zeruzi, send, keep };

class DropWatch {
 public:
  // Seconds: the bay's want outlives the last target by this; a landing lasts this.
  static constexpr double kClearAfter = 0.15;
  static constexpr double kLanding = 0.32;
  // Seconds Send stays under the drag before it opens into the faces (its ring's fill).
  static constexpr double kSendSpring = 0.42;

  explicit DropWatch(platform::RunLoop* loop) : loop_(loop) {}
  ~DropWatch();
  DropWatch(const DropWatch&) = delete;
  DropWatch& operator=(const DropWatch&) = delete;

  bool paneTargeted = false;
  platform::Published<std::set<DropTarget>> hotTiles;
  // The tile the last drop landed on, while its landing lasts.
  platform::Published<std::optional<DropTarget>> landed;
  // The row of faces replaces the tiles until the next reset.
  platform::Published<bool> sendOpen{false};
  platform::Published<std::vector<DropFaceTarget>> hotFaces;
  platform::Published<std::optional<DropFaceTarget>> landedFace;
  std::function<void()> onSendOpened;
  // Run, and emptied, when a landing has finished.
  std::vector<std::function<void()>> afterLanding;

  // Whether the bay is wanted by what the drag is over; the face turns it into the bay
  // wish (with the file-drag watch's near) and writes the panel model's dropBay.
  platform::Published<bool> wanted{false};
  bool wantsBay() const { return wanted.peek(); }
  bool landing() const { return landing_.isPending(); }
  void setPaneTargeted(bool on);
  void setTileHot(DropTarget tile, bool on);
  void setFaceHot(const DropFaceTarget& face, bool on);
  // The first of `faces`, in their order, that a drag is over.
  std::optional<DropFaceTarget> hotFace(const std::vector<DropFaceTarget>& faces) const;
  // After a target changed: targeted, the bay is wanted now; untargeted, a moment later not.
  void retarget();
  // Forgets the targets, the want and any landing, cancels pending work and runs what
  // waited for the landing.
  void reset();
  // A tile took the drop: the bay stays out for the landing, then the work after it runs.
  void beginLanding(DropTarget tile);
  void beginFaceLanding(const DropFaceTarget& face);

 private:
  void want(bool on);
  // The bay stays out, untargeted, while a dropped file lands.
  void holdForLanding();
  void armSendSpring(bool hot);
  void land();
  platform::RunLoop* loop_;
  platform::WorkItem clear_, landing_, spring_;
};

}  // namespace halvo
