/*
 * Fills a CodesScanner for this desktop. look captures the screens as grey shots, find decodes one
 * shot on the worker and hands the result to codeLinksIn, which keeps the code links and converts
 * their pixel boxes to points, and appAt searches the window list. The permission functions answer
 * with fixed values, and mark draws nothing.
 */
#include "codes/CodesScreenScanner.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "platform/ScreenCapture.hpp"
#include "platform/Task.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/Workspace.hpp"

namespace halvo {

namespace {

bool isCodeLink(std::string_view text) {
  text = platform::trimmed(text);
  auto startsWith = [&](std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
  };
  return startsWith("otpauth://") || startsWith("otpauth-migration://");
}

platform::Task<CodesScreenLook> lookAtScreens(std::function<platform::ScreenCapture*()> capture,
                                              std::function<void(bool)> aside) {
  platform::ScreenCapture* source = capture ? capture() : nullptr;
  if (!source) co_return CodesScreenLook::failed("no X display is open");
  if (aside) aside(true);
  auto pictures = source->captureScreens();
  // Runs before the result is checked, so a failed capture brings the overlay back too.
  if (aside) aside(false);
  if (!pictures) co_return CodesScreenLook::failed(pictures.error().sentence());
  std::vector<CodesScreenShot> shots;
  for (const auto& p : *pictures)
    shots.push_back({p.displayNumber, GrayImage::fromRGB32(p.pixels.data(), p.width, p.height, p.width * 4), p.frame,
                     p.scale});
  co_return CodesScreenLook::of(std::move(shots));
}

// The shot is taken by value on purpose: the coroutine holds its own copy while the worker reads
// it through the lambda's reference, whatever becomes of the caller's shot.
platform::Task<std::vector<CodesScreenQR>> findCodeLinks(CodesScreenShot shot, platform::Executor* worker) {
  auto scan = [&shot] { return CodesQRDecoder::locate(shot.image); };
  auto found = co_await platform::onWorker(*worker, std::move(scan));
  // A failed scan looks the same to the caller as a screen without codes.
  if (!found) co_return std::vector<CodesScreenQR>{};
  co_return codeLinksIn(shot, *found);
}

}  // namespace

std::vector<CodesScreenQR> codeLinksIn(const CodesScreenShot& shot, const std::vector<CodesQRDecoder::Located>& found) {
  // The floor keeps a scale of 0 from causing a division by zero below.
  const double scale = std::max(shot.scale, minShotScale);
  std::vector<CodesScreenQR> out;
  // In the detector's order: an over-long link goes on too, for the import to refuse it.
  for (const auto& l : found) {
    // A link without a box is dropped, since it could not be placed on the screen.
    if (!l.text || !isCodeLink(*l.text) || !l.box) continue;
    const platform::Rect box = *l.box;
    CodesScreenQR qr;
    qr.payload = *l.text;
    qr.displayID = shot.displayID;
    // On the display: points from its top left. On the desktop: y grows upward.
    qr.rect = {box.minX() / scale, box.minY() / scale, box.width() / scale, box.height() / scale};
    // At scale 2, with a frame whose minX is 1000 and maxY 900, a box centred on pixel (300, 200)
    // lies 150 points right and 100 down, so its centre on the desktop is (1150, 800).
    qr.globalCenter = {shot.frame.minX() + box.midX() / scale, shot.frame.maxY() - box.midY() / scale};
    out.push_back(std::move(qr));
  }
  return out;
}

CodesScanner liveCodesScanner(std::function<platform::ScreenCapture*()> capture,
                              std::function<platform::Workspace&()> workspace, platform::Executor& worker,
                              std::function<void(bool)> aside) {
  CodesScanner s;
  s.access = [] { return CodesScreenAccess::granted; };
  s.request = [] { return true; };
  s.look = [capture, aside] { return lookAtScreens(capture, aside); };
  // Only the pointer is kept, so the worker must outlive the scanner.
  platform::Executor* pool = &worker;
  s.find = [pool](const CodesScreenShot& shot) { return findCodeLinks(shot, pool); };
  s.appAt = [workspace](platform::Point p) -> std::optional<std::string> {
    if (!workspace) return std::nullopt;
    const int self = static_cast<int>(::getpid());
    // Only an ordinary window names the app: a dock, panel or menu over the code is not where
    // the code was found. The frontmost one left answers, even when it names no owner.
    for (const auto& w : workspace().windows()) {
      // Our own windows are passed over, so the search goes on to what lies beneath them.
      if (w.layer != platform::WindowLayer::normal || w.ownerPid == self || !w.bounds.contains(p)) continue;
      if (w.ownerName.empty()) return std::nullopt;
      return w.ownerName;
    }
    return std::nullopt;
  };
  s.mark = [](const CodesScanMark&) {};
  s.screenGuide = [] { return PermissionPhase::granted; };
  s.screenFix = [](const PermissionFix&) {};
  return s;
}

}  // namespace halvo
