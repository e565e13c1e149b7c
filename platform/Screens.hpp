#pragma once
// The attached screens, in the program's y-up point coordinates, with a change signal.
// No Linux screen reports a camera notch, so built-in screens can carry a simulated one
// (a top safe-area inset with the two auxiliary areas beside it).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Geometry.hpp"
#include "platform/Signal.hpp"

namespace halvo::platform {

struct Screen {
  std::string id;             // stable across runs: from the EDID, else the output name
  std::string localizedName;  // the monitor's own name, else the output name
  std::string outputName;     // "eDP-1", "HDMI-1", ...
  std::uint32_t displayNumber = 0;  // stands in for the platform's display number; 0 = none
  Rect frame;
  Rect visibleFrame;          // without panels and docks that reserve space
  bool builtIn = false;       // eDP/LVDS/DSI panels
  double refreshRate = 60;    // Hz of the current mode
  double backingScale = 1;
  std::optional<Size> nativePixelSize;  // the mode with the most pixels
  EdgeInsets safeAreaInsets;            // top > 0 only with a (simulated) notch
  std::optional<Rect> auxiliaryTopLeftArea;
  std::optional<Rect> auxiliaryTopRightArea;

  bool operator==(const Screen&) const = default;
};

// A notch of `width` x `height` points put on built-in screens. Zero means none.
struct SimulatedNotch {
  double width = 0;
  double height = 0;
  // The output it applies to; none: the built-in screens.
  std::optional<std::string> output{};
  bool enabled() const { return width > 0 && height > 0; }
  bool appliesTo(const std::string& outputName, bool builtIn) const { return output ? *output == outputName : builtIn; }
  // "200x32" or "200x32@<output>"; nullopt for anything else.
  static std::optional<SimulatedNotch> fromString(std::string_view text);
  bool operator==(const SimulatedNotch&) const = default;
};

// Gives a screen the inset and auxiliary areas of a notch centred on its top edge.
void applySimulatedNotch(Screen& screen, SimulatedNotch notch);

// Converts between X11 pixels (origin top left of the root window, y down) and the
// program's coordinates (origin bottom left of the main screen, y up).
struct ScreenCoordinates {
  double mainX = 0;       // the main screen's left edge in X11 pixels
  double mainBottom = 0;  // the main screen's bottom edge (y + height) in X11 pixels

  Point toUp(double x, double y) const { return {x - mainX, mainBottom - y}; }
  Rect toUp(double x, double y, double w, double h) const {
    return {x - mainX, mainBottom - (y + h), w, h};
  }
  // Back to X11: the top left corner of the rectangle.
  Point toDown(Point p) const { return {p.x + mainX, mainBottom - p.y}; }
  Point topLeftDown(const Rect& r) const { return {r.minX() + mainX, mainBottom - r.maxY()}; }
};

class Screens {
 public:
  virtual ~Screens() = default;
  // The main screen first (the one whose bottom left is the coordinate origin).
  virtual std::vector<Screen> screens() const = 0;
  // Fires on the main loop after outputs, modes or work areas changed.
  Signal<>& changed() { return changed_; }

  std::optional<Screen> screen(std::string_view id) const;
  std::optional<Screen> mainScreen() const;
  // The screen holding the point, else nullopt.
  std::optional<Screen> screenAt(Point p) const;
  // How X11 root-window pixels map to these coordinates. Without the display's own word,
  // the screens together are taken to start at the root's top left corner.
  virtual ScreenCoordinates coordinates() const;

 protected:
  Signal<> changed_;
};

class MemoryScreens final : public Screens {
 public:
  MemoryScreens() = default;
  explicit MemoryScreens(std::vector<Screen> screens) : screens_(std::move(screens)) {}
  std::vector<Screen> screens() const override { return screens_; }
  // Replaces the set and announces the change.
  void set(std::vector<Screen> screens);

  // A 1512 x 982 built-in screen with a 200 x 32 notch, and a 1920 x 1080 external
  // screen to its right: the usual pair for notch tests.
  static Screen notchedBuiltIn();
  static Screen external(double x = 1512);

 private:
  std::vector<Screen> screens_;
};

}  // namespace halvo::platform
