/*
 * Image files become small premultiplied RGBA pictures. pictureThumbnail decodes at full size,
 * turns the picture upright and only then measures and scales it, while pictureAtSize leaves the
 * scaling to the loader. Both end in premultiplied, which copies the pixels out so that the pixbuf
 * can be released.
 */
#include "platform/PictureThumbnail.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>

namespace halvo::platform {

namespace {
// The pixbuf's pixels as premultiplied RGBA rows.
std::optional<RgbaPicture> premultiplied(GdkPixbuf* pixbuf) {
  RgbaPicture out;
  out.width = gdk_pixbuf_get_width(pixbuf);
  out.height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
  if (out.width < 1 || out.height < 1 || channels < 3) return std::nullopt;
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const guchar* px = gdk_pixbuf_read_pixels(pixbuf);
  out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      // Rows are found by the stride, which can be more than width * channels because gdk-pixbuf
      // pads them.
      const guchar* p = px + y * stride + x * channels;
      std::uint8_t* o = &out.rgba[(static_cast<std::size_t>(y) * out.width + x) * 4];
      const unsigned a = alpha ? p[3] : 255;
      // Adding 127 rounds to the nearest: 201 at alpha 128 is (25728 + 127) / 255 = 101, where
      // plain division gives 100.
      for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>((p[c] * a + 127) / 255);
      o[3] = static_cast<std::uint8_t>(a);
    }
  }
  return out;
}
}  // namespace

std::optional<RgbaPicture> pictureThumbnail(const std::string& path, int maxPixelSize) {
  return pictureThumbnail(path, maxPixelSize, maxPixelSize);
}

std::optional<RgbaPicture> pictureThumbnail(const std::string& path, int maxWidth, int maxHeight) {
  if (maxWidth < 1 || maxHeight < 1) return std::nullopt;
  GError* error = nullptr;
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (error) g_error_free(error);
  if (!loaded) return std::nullopt;
  GdkPixbuf* upright = gdk_pixbuf_apply_embedded_orientation(loaded);
  g_object_unref(loaded);
  if (!upright) return std::nullopt;
  const int w0 = gdk_pixbuf_get_width(upright), h0 = gdk_pixbuf_get_height(upright);
  if (w0 < 1 || h0 < 1) {
    g_object_unref(upright);
    return std::nullopt;
  }
  // The 1.0 prevents enlarging. 4000 × 3000 in a 256 × 256 box gives min(0.064, 0.085, 1.0) =
  // 0.064, so 256 × 192.
  const double s = std::min({static_cast<double>(maxWidth) / w0, static_cast<double>(maxHeight) / h0, 1.0});
  // 4000 × 5 in that box would get a height of 0 (0.32 rounded), which gdk-pixbuf refuses, so each
  // side is at least 1.
  const int w = std::max(1, static_cast<int>(std::lround(s * w0))), h = std::max(1, static_cast<int>(std::lround(s * h0)));
  GdkPixbuf* small = gdk_pixbuf_scale_simple(upright, w, h, GDK_INTERP_BILINEAR);
  g_object_unref(upright);
  if (!small) return std::nullopt;
  auto out = premultiplied(small);
  g_object_unref(small);
  return out;
}

std::optional<RgbaPicture> pictureAtSize(const std::string& path, int width, int height) {
  if (width < 1 || height < 1) return std::nullopt;
  GError* error = nullptr;
  // There is no 1.0 cap here: a 16 × 16 picture asked for at 64 × 64 is enlarged to that size.
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file_at_size(path.c_str(), width, height, &error);
  if (error) g_error_free(error);
  if (!loaded) return std::nullopt;
  auto out = premultiplied(loaded);
  g_object_unref(loaded);
  return out;
}

}  // namespace halvo::platform
