#pragma once
// Input events a host feeds into the view tree, in the host's view coordinates.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Geometry.hpp"

namespace halvo::ui {

namespace Modifier {
inline constexpr unsigned shift = 1, control = 2, alt = 4, super = 8;
}

// The pointer's shape over a view (`View::pointerCursor`).
enum class PointerCursor { arrow, openHand };

struct PointerEvent {
  enum class Kind { move, down, up, leave };
  Kind kind = Kind::move;
  Point location;
  int button = 1;
  int clickCount = 1;
  unsigned modifiers = 0;
};

// Where a scroll stands in its gesture; a wheel's notches have none. `glide` is the
// momentum after the fingers left.
enum class ScrollPhase { none, began, changed, ended, cancelled, mayBegin, glide };

struct ScrollEvent {
  Point location;
  double dx = 0, dy = 0;  // points; positive dy scrolls content up (wheel down)
  unsigned modifiers = 0;
  bool precise = false;           // a touchpad's smooth deltas, not wheel notches
  bool naturalScrolling = false;  // the device reverses its direction
  double time = 0;                // seconds on the loop's clock
  // The host's word: a list under the pointer holds more than it shows (so it may scroll,
  // at its end too), for wheel handlers further up.
  bool overScrollableList = false;
  ScrollPhase phase = ScrollPhase::none;
};

// X11's smooth scrolls carry no phases, so a gesture is read from their timing: one begins
// after a gap of more than kGestureGap and ends kGesturePause after its last event (the
// owner's timer calls end()). Nothing marks a glide.
class ScrollPhases {
 public:
  static constexpr double kGestureGap = 0.3;     // seconds between events that begins a new gesture
  static constexpr double kGesturePause = 0.12;  // seconds of quiet that ends one

  // The phase of an event as it arrives: began or changed when smooth, none for a wheel.
  ScrollPhase next(const ScrollEvent& e) {
    if (!e.precise) return ScrollPhase::none;
    const bool begins = !last_ || e.time - *last_ > kGestureGap;
    last_ = e.time;
    return begins ? ScrollPhase::began : ScrollPhase::changed;
  }
  void end() { last_.reset(); }

 private:
  std::optional<double> last_;
};

enum class Key {
  character, returnKey, escape, tab, backspace, deleteForward, left, right, up, down, home, end,
  pageUp, pageDown, space
};

struct KeyEvent {
  Key key = Key::character;
  std::string text;  // the typed character(s) for Key::character, UTF-8
  unsigned modifiers = 0;
  bool keypad = false;    // Key::returnKey from the keypad's Enter key
  bool capsLock = false;  // Caps Lock is on (it is no modifier of the key)
  bool isRepeat = false;  // the key is held and this press is the keyboard's repeat
  bool has(unsigned m) const { return (modifiers & m) == m; }
};

// A drag out of the window starts once its press has moved this far, in points.
inline constexpr double kDragSourceStart = 3;

// Drags: a press that moves at least minimumDistance. Locations are local to the view
// (or in host coordinates when `global`).
struct DragValue {
  Point startLocation;
  Point location;
  Size translation;  // width = dx, height = dy
};
struct DragGesture {
  double minimumDistance = 10;
  bool global = false;
  // Runs alongside the gestures of the views inside (their taps and buttons still work).
  bool simultaneous = false;
  std::function<void(const DragValue&)> onChanged;
  std::function<void(const DragValue&)> onEnded;
  // The press was taken away before its button came up (another press replaced it, or a
  // drag out took it): no onEnded follows.
  std::function<void()> onCancelled = nullptr;
};

enum class DropType { fileURL, image, url, plainText };
// A dragged-out file that is made only where it is let go: `deliver` gets the local
// path the receiver named and answers whether the file was written there.
struct ImageBitmap;

struct FilePromiseOut {
  std::string fileName;
  std::function<void(const std::string& path, std::function<void(bool written)> answer)> deliver;
  std::shared_ptr<const ImageBitmap> image;  // what follows the pointer; none: nothing
  // Where the file is first written for a receiver that takes a URI instead of a direct
  // save; empty: direct save only.
  std::string cachePath;
};

struct DropPayload {
  std::vector<std::string> fileURLs;
  std::vector<std::string> urls;
  std::optional<std::string> text;
  std::vector<std::uint8_t> imagePNG;
  std::vector<std::uint8_t> imageJPEG;
  std::vector<std::uint8_t> imageOther;  // GIF, BMP, TIFF or WebP, when neither of those came
  // Drops only: every type the drag offered, as the pasteboard names it, in its order, also
  // those whose data came back empty or refused.
  std::vector<std::string> offeredTypes;
  // Drops only: the offered types the source refused to give, with why.
  struct Refused {
    std::string type;
    std::string why;
    bool operator==(const Refused&) const = default;
  };
  std::vector<Refused> refusedTypes;
  std::optional<FilePromiseOut> promise;  // drags out only
  bool copyOnly = false;                  // drags out only: a target may copy the files, not move or link them
  bool outsideOnly = false;               // drags out only: never dropped on a window of this program
  // Drags out of files only: their icons start centred on the dragged view and fan out from
  // there, rather than the first lying under the pointer.
  bool fanFromSourceMiddle = false;
  // Drags out of one file only: its icon drawn in the dragged view's bounds, lying where the
  // view lay and held where it was pressed.
  bool heldInSourceBounds = false;
  // Drags out only, set by the host as the drag starts: the dragged view's size and the
  // point of it the press held, in points.
  Size sourceSize;
  Point pressedAt;
  bool has(DropType t) const;
};

struct DragEvent {
  enum class Kind { enter, move, leave, drop };
  Kind kind = Kind::move;
  Point location;
  DropPayload payload;
  // What the drag offers before it is dropped (its payload is read only on the drop).
  std::vector<DropType> offered;
};

}  // namespace halvo::ui
