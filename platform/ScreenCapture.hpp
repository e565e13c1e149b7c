#pragma once
// Pictures of what the screens show right now, one per screen, for finding QR codes on
// them. The X11 one reads the root window's pixels over each screen's frame.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Geometry.hpp"
#include "platform/Screens.hpp"
#include "platform/Result.hpp"

namespace halvo::platform {

struct ScreenPicture {
  std::uint32_t displayNumber = 0;
  Rect frame;  // the screen's frame, global coordinates
  double scale = 1;
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, rows top to bottom
};

// The X server refused one screen's pixels: which output and the X error code.
struct ScreenCaptureError {
  std::string outputName;
  int xError = 0;
  std::string sentence() const {
    return "the X server did not give the pixels of " + outputName + " (error " + std::to_string(xError) + ")";
  }
  bool operator==(const ScreenCaptureError&) const = default;
};

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  // Every screen, in the order of Screens::screens(); an error names why none could be read.
  virtual platform::Result<std::vector<ScreenPicture>, ScreenCaptureError> captureScreens() = 0;
};

}  // namespace halvo::platform
