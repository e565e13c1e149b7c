#pragma once
// Arrange mode's controls on the stage's tiles: the remove badge, the resize grip and the
// driver its pull runs through, the outline and size badge of a pulled tile, and the
// layer with the next free seat or the full-stage caption.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tiles/Stage.hpp"

namespace halvo {

// Runs one grip pull: begins it on the session, asks the seat store for each size the pull
// lands on and keeps the panel's live stage height.
struct ResizeDriver {
  enum class Outcome { accepted, refused, none };
  NotchTab tab = NotchTab::nowPlaying;
  platform::Rect seat;
  ArrangeSession& session;
  NotchViewModel& vm;
  bool reduceMotion = false;

  bool begin(platform::Point at);
  std::pair<TileSize, Outcome> update(platform::Point to);
  void updateLiveStageHeight();
};


struct ArrangeRemoveButton {
  bool armed = false;
  bool reduce = false;
  std::string help;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

struct ArrangeGrip {
  std::shared_ptr<StageState> state;
  NotchTab tab = NotchTab::nowPlaying;
  platform::Rect seat;
  ui::View body(ui::Ctx& ctx) const;
  static std::string helpText(NotchTab t) { return gripHelpText(t); }
};

// The grip's pull, attached where the tile places its grip.
ui::DragGesture gripDrag(const std::shared_ptr<StageState>& state, NotchTab tab, platform::Rect seat);

// The dashed amber outline of the seat behind a pulled tile, pulsing on each accepted size.
struct ResizeTarget {
  platform::Size size;
  std::int64_t generation = 0;
  bool reduce = false;
  platform::RunLoop* loop = nullptr;
  ui::View body(ui::Ctx& ctx) const;
};

// The outline behind and the size badge over the tile whose grip is pulled, as the grid's
// own layers (beside the tile, so that the tile and its grip keep their place while they
// come and go).
std::vector<ui::View> resizeDecorations(const ResizeMath::Live& live, const StageLayout& layout, bool reduce,
                                        platform::RunLoop* loop);

// The next free seat while arranging (its click hops the dock's add items), or the caption
// of a full stage.
struct ArrangeLayer {
  std::shared_ptr<StageState> state;
  StageLayout layout;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
