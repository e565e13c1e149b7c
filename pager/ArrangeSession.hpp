#pragma once
// The short-lived arrange state of one stage: the tile in hand, the settle of a dropped
// tile, the pulse of a long-pressed one and the armed remove badge, each mark ended by
// its own timer. The decisions are ArrangeMath's; the seats live in HomeGridStore, which
// the session never writes. Main thread only.
#include <functional>
#include <memory>
#include <optional>

#include "pager/ArrangeMath.hpp"
#include "pager/ResizeMath.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

class ArrangeSession : public platform::Observable, public std::enable_shared_from_this<ArrangeSession> {
 public:
  static constexpr double kPulse = 0.13, kSettle = 0.3, kReduced = 0.12;  // seconds
  static constexpr double kSuppression = 1.0;                            // seconds
  static constexpr double kRelease = 0.34;                               // seconds

  static std::shared_ptr<ArrangeSession> make(platform::RunLoop& loop);

  platform::Published<ArrangeMath::State> state;
  platform::Published<ResizeMath::Live> resize;
  // Seconds on the loop's clock.
  std::function<double()> clock;

  void pickUp(NotchTab tab, platform::Point at, platform::Rect frame);
  void pulse(NotchTab tab, bool reduceMotion);
  std::optional<SeatGrid::Cell> move(platform::Point to, bool reduceMotion);
  std::optional<NotchTab> drop(bool reduceMotion);
  void forget(NotchTab tab);
  ArrangeMath::RemoveArm::Outcome armRemove(NotchTab tab, bool reduceMotion);
  // A grip's pull: begun, moved (the size worth asking for), answered by the seat store,
  // ended (the tab whose pull ended).
  bool beginResize(NotchTab tab, int w, int h, platform::Point at, platform::Rect frame);
  std::optional<TileSize> pullResize(platform::Point to);
  void resizeSeated(int w, int h);
  void resizeRefused(int w, int h);
  std::optional<NotchTab> endResize(bool reduceMotion);
  void reset(bool reduceMotion);
  void cancelWork();
  // A click on a tile is swallowed while a drop's, a pulse's or a pull's click may still come.
  bool suppressesClick() const;
  // A tile's click takes the suppression with it, spent or not: true when it swallows the click.
  bool consumeClick();

 private:
  explicit ArrangeSession(platform::RunLoop& loop);
  platform::WorkItem after(double seconds, std::function<void(ArrangeSession&)> work);
  platform::RunLoop& loop_;
  platform::WorkItem pulseWork_, lapseWork_, settleWork_, releaseWork_;
};

}  // namespace halvo
