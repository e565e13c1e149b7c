#pragma once
// The judge of the scroll events that reach the open panel: whether a gesture is a
// sideways page swipe the pager takes or belongs to what lies under the pointer, how far
// off its slot the track is drawn while it follows, and where it lands on the lift. Mouse
// wheels (no phases) turn pages by distance alone. Also the ordered pages, the pager's
// shared watch and the one-shot timer the pager times swipes with. Main thread only.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pager/ModeStore.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

struct PagerSwipe {
  enum class Stage { wheel, touch, began, changed, ended, cancelled, momentum };
  // The platform's scroll phase flags.
  enum Phase : unsigned { none = 0, phaseBegan = 1, phaseStationary = 2, phaseChanged = 4, phaseEnded = 8,
                          phaseCancelled = 16, phaseMayBegin = 32 };
  static Stage stage(unsigned phase, unsigned momentumPhase);

  struct Input {
    double deltaX = 0;  // points; negative heads for the next page
    double deltaY = 0;
    Stage stage = Stage::wheel;
    double time = 0;  // seconds on the clock of the event stamps
    bool inside = false;
    bool overSidewaysScroller = false;
    bool operator==(const Input&) const = default;
  };

  enum class Owner { pager, other };

  struct Note {
    enum class Kind { tookSwipe, leftVertical, forgotStaleGesture, startedOffThePager, swallowedGlide,
                      leftToSidewaysScroller };
    Kind kind;
    double a = 0;  // carried, sideways, gap
    double b = 0;  // upDown
    bool operator==(const Note&) const = default;
    std::string describe(std::string_view where, std::string_view surface) const;
  };

  struct Reaction {
    enum class Kind { follow, release, pass, locked, swallowed };
    Kind kind = Kind::pass;
    double offset = 0;
    bool operator==(const Reaction&) const = default;
  };

  struct Settled {
    int index = 0;
    bool moved = false;
    double shown = 0;
    double velocity = 0;
  };

  struct Sample {
    double time = 0;
    double delta = 0;
    bool operator==(const Sample&) const = default;
  };

  // How far a wheel pull goes before it turns at once (points).
  static constexpr double kWheelRelease = 110;
  // Travel past which a lift turns (points).
  static constexpr double kSettleDistance = 60;
  static constexpr double kFlickSpeed = 250;      // points per second
  static constexpr double kFlickDistance = 16;    // points
  static constexpr double kVerticalLock = 6;      // points
  static constexpr double kStaleGap = 0.8;        // seconds
  static constexpr double kSampleWindow = 0.08;   // seconds
  static constexpr double kWheelLock = 0.5;       // seconds

  double drag = 0;
  double shown = 0;
  std::optional<double> lockedUntil;
  std::optional<Owner> gesture;
  bool glideIsOurs = false;
  bool phased = false;
  std::vector<Sample> recent;
  std::optional<double> startedAt;
  double pendingX = 0, pendingY = 0;
  double carried = 0;
  std::optional<double> lastEventAt;
  bool glideNoted = false;
  std::vector<Note> notes;

  bool operator==(const PagerSwipe& o) const {
    return drag == o.drag && shown == o.shown && lockedUntil == o.lockedUntil && gesture == o.gesture &&
           glideIsOurs == o.glideIsOurs && phased == o.phased && startedAt == o.startedAt && pendingX == o.pendingX &&
           pendingY == o.pendingY && carried == o.carried && recent == o.recent;
  }

  Reaction feed(const Input& input, int index, int count, double width, double now, double carriedArgument);
  Settled settle(double now, int index, int count);
  double velocity(double at) const;
  // Back to a new judge, the wheel lock kept.
  void reset();

 private:
  double band(double t, double b) const;
  Reaction track(const Input& input, int index, int count, double width);
};

std::string_view toString(PagerSwipe::Stage stage);

struct PagerPages {
  struct Page {
    std::string id;
    std::string title;
    std::optional<HalvoMode> mode;
    int slot = -1;
    bool operator==(const Page& o) const { return id == o.id && title == o.title && slot == o.slot; }
  };
  std::vector<Page> pages;

  PagerPages() = default;
  PagerPages(const std::vector<HalvoMode>& modes, bool withNowPlaying);
  const Page* page(const std::optional<std::string>& id) const;
  int index(const std::optional<std::string>& id) const;
  int clamp(int index, bool skippingNowPlaying) const;
  bool leadsWithNowPlaying() const { return !pages.empty() && !pages.front().mode; }
  int count() const { return static_cast<int>(pages.size()); }
  bool operator==(const PagerPages&) const = default;
};

// Shared by the pager and the screen host.
class PagerWatch : public platform::Observable {
 public:
  platform::Published<std::map<std::string, bool>> pages;
  platform::Published<std::map<std::string, std::string>> namespaces;
  // The offsets the track drew during the current turn; cleared when a turn starts.
  std::vector<double> trackDrawn;

  void setPage(const std::string& id, bool visible);
  void forgetPage(const std::string& id);
  void setNamespace(const std::optional<std::string>& ns, const std::string& id);
};

// The label under which the page menu names the automatic mode's reason (the trimmed
// word itself when there is none; nothing for an empty one).
std::optional<std::string> autoReasonLabel(const std::optional<std::string>& reason);

// One-shot main-thread timer that also fires while a gesture or menu is tracked (the
// loop has no tracking modes, so every timer does). Negative or non-numeric delays are 0.
platform::WorkItem commonModesTimer(platform::RunLoop& loop, double seconds, std::function<void()> body);

}  // namespace halvo
