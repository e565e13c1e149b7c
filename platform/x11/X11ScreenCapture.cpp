// The screens' pixels from the root window, one XGetImage per screen. Under a
// compositor the root shows the composited desktop; without one it shows the windows'
// own contents, which is what a QR code search needs either way.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/ScreenCapture.hpp"
#include "platform/x11/Backends.hpp"
#include "platform/Result.hpp"

namespace halvo::platform::x11 {

namespace {

// One channel of a pixel moved to 8 bits at `shift`.
std::uint32_t channel(unsigned long pixel, unsigned long mask, int shift) {
  // A visual with no such channel has a zero mask, and the loop below would find no set bit to
  // stop at.
  if (!mask) return 0;
  int low = 0;
  while (!((mask >> low) & 1)) ++low;
  int bits = 0;
  while ((mask >> (low + bits)) & 1) ++bits;
  const std::uint64_t v = (pixel & mask) >> low;
  const std::uint64_t top = (std::uint64_t{1} << bits) - 1;
  // Scaling by the channel's own maximum lets full intensity reach 255 at any depth: with 5 bits,
  // 31 gives 255 and 16 gives 16 * 255 / 31 = 131, while a plain shift left by 3 would stop at
  // 248.
  return static_cast<std::uint32_t>(v * 255 / top) << shift;
}

class X11ScreenCapture final : public ScreenCapture {
 public:
  X11ScreenCapture(XCore& x, Screens& screens) : x_(x), screens_(screens) {}

  // One failed read drops the pictures already taken and returns the error under that screen's
  // output name. Screens without area are passed over, so the result can be shorter than the
  // screen list; match by displayNumber, not by position.
  platform::Result<std::vector<ScreenPicture>, ScreenCaptureError> captureScreens() override {
    std::vector<ScreenPicture> out;
    for (const Screen& s : screens_.screens()) {
      const Point topLeft = x_.coords.topLeftDown(s.frame);
      const int w = static_cast<int>(s.frame.width()), h = static_cast<int>(s.frame.height());
      if (w <= 0 || h <= 0) continue;
      auto pixels = readRootPixels(x_, static_cast<int>(topLeft.x), static_cast<int>(topLeft.y), w, h);
      if (!pixels)
        return std::unexpected(ScreenCaptureError{s.outputName, pixels.error()});
      ScreenPicture picture;
      picture.displayNumber = s.displayNumber;
      picture.frame = s.frame;
      picture.scale = s.backingScale;
      picture.width = w;
      picture.height = h;
      picture.pixels = std::move(*pixels);
      out.push_back(std::move(picture));
    }
    return out;
  }

 private:
  XCore& x_;
  Screens& screens_;
};

}  // namespace

platform::Result<std::vector<std::uint32_t>, int> readRootPixels(XCore& x, int left, int top, int w, int h) {
  ErrorTrap trap(x.dpy);
  XImage* image = XGetImage(x.dpy, x.root, left, top, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  const int error = trap.sync();
  // A rectangle that reaches off the root is a BadMatch from the server. The same code stands in
  // when there is no image and no trapped error, so a failure is never reported as 0.
  if (!image || error) {
    if (image) XDestroyImage(image);
    return std::unexpected(error ? error : BadMatch);
  }
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  // Pixels already laid out as 0xRRGGBB in 32-bit units are copied with only the top byte cleared;
  // other layouts take one XGetPixel call per pixel.
  const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
                      image->blue_mask == 0xFF && image->byte_order == LSBFirst;
  for (int row = 0; row < h; ++row) {
    std::uint32_t* to = pixels.data() + static_cast<std::size_t>(row) * w;
    if (direct) {
      // Rows are stepped by bytes_per_line because the server may pad them.
      const auto* from = reinterpret_cast<const std::uint32_t*>(image->data + row * image->bytes_per_line);
      for (int col = 0; col < w; ++col) to[col] = from[col] & 0xFFFFFF;
      continue;
    }
    for (int col = 0; col < w; ++col) {
      const unsigned long p = XGetPixel(image, col, row);
      to[col] = channel(p, image->red_mask, 16) | channel(p, image->green_mask, 8) | channel(p, image->blue_mask, 0);
    }
  }
  XDestroyImage(image);
  return pixels;
}

std::unique_ptr<ScreenCapture> makeScreenCapture(XCore& x, Screens& screens) {
  return std::make_unique<X11ScreenCapture>(x, screens);
}

}  // namespace halvo::platform::x11
