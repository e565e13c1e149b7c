#pragma once
// The codes model's screen scanner on this desktop: pictures of every screen from the
// X11 capture, QR codes found in them with ZBar off the main thread, and the program
// whose window lies under a point. The X server asks no permission to read the screen,
// so access is always granted; without a display every look fails with its reason.
#include <cstddef>
#include <functional>

#include "codes/CodesModelSeams.hpp"

namespace halvo {

namespace platform {
class Executor;
class ScreenCapture;
class Workspace;
}  // namespace platform

// capture answers none while no display is open. aside(true) before each capture and
// aside(false) after it keep our own overlay out of the pictures.
CodesScanner liveCodesScanner(std::function<platform::ScreenCapture*()> capture,
                              std::function<platform::Workspace&()> workspace, platform::Executor& worker,
                              std::function<void(bool)> aside = nullptr);

// A scale of pixels per point at or below this counts as this (a display that reported none).
inline constexpr double minShotScale = 0.0001;

// The code links of one shot, in reading order, placed on the display and the desktop.
std::vector<CodesScreenQR> codeLinksIn(const CodesScreenShot& shot,
                                       const std::vector<CodesQRDecoder::Located>& found);

}  // namespace halvo
