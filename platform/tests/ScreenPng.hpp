#pragma once
// Test pictures: a region of an X drawable saved as a PNG, and where tests keep them.
// Include it after gtest (Xlib's macros break gtest); the test must link cairo.
#include <X11/Xlib.h>
#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/tests/ArtifactFolder.hpp"

namespace halvo::test {

using platform::testing::artifactFolder;

// The w × h pixels at (x, y) of `drawable` (a window, or the root for the screen) as a PNG.
inline bool writeDrawablePng(Display* dpy, Drawable drawable, int x, int y, int w, int h,
                             const std::filesystem::path& file) {
  XImage* img = XGetImage(dpy, drawable, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  if (!img) return false;
  auto* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_surface_flush(out);
  auto* data = cairo_image_surface_get_data(out);
  const int stride = cairo_image_surface_get_stride(out);
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col)
      reinterpret_cast<std::uint32_t*>(data + row * stride)[col] = std::uint32_t(XGetPixel(img, col, row));
  cairo_surface_mark_dirty(out);
  const bool written = cairo_surface_write_to_png(out, file.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(out);
  XDestroyImage(img);
  return written;
}

}  // namespace halvo::test
