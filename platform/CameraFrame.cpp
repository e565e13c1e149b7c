#include "platform/CameraFrame.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

namespace halvo::platform {

namespace {
std::uint8_t clamped(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// BT.601 limited range, in fixed point.
void yuvToRgb(int y, int u, int v, std::uint8_t* out) {
  const int c = y - 16, d = u - 128, e = v - 128;
  out[0] = clamped((298 * c + 409 * e + 128) >> 8);
  out[1] = clamped((298 * c - 100 * d - 208 * e + 128) >> 8);
  out[2] = clamped((298 * c + 516 * d + 128) >> 8);
  out[3] = 255;
}
}  // namespace

std::optional<RgbaPicture> yuyvFrame(std::span<const std::uint8_t> bytes, int width, int height) {
  if (width < 2 || height < 1 || width > kMaxCameraFramePixels || height > kMaxCameraFramePixels || width % 2 != 0)
    return std::nullopt;
  const std::size_t need = static_cast<std::size_t>(width) * height * 2;
  if (bytes.size() < need) return std::nullopt;
  RgbaPicture out;
  out.width = width;
  out.height = height;
  out.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t pair = 0; pair < need / 4; ++pair) {
    const std::uint8_t* p = &bytes[pair * 4];
    yuvToRgb(p[0], p[1], p[3], &out.rgba[pair * 8]);
    yuvToRgb(p[2], p[1], p[3], &out.rgba[pair * 8 + 4]);
  }
  return out;
}

std::optional<RgbaPicture> mjpegFrame(std::span<const std::uint8_t> bytes) {
  // A JPEG starts with its start-of-image mark; anything else is not tried.
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("jpeg", &error);
  if (!loader) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  std::optional<RgbaPicture> out;
  const bool wrote = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error);
  if (error) {
    g_error_free(error);
    error = nullptr;
  }
  const bool closed = gdk_pixbuf_loader_close(loader, &error);
  if (error) g_error_free(error);
  if (wrote && closed)
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
      const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
      const int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
      if (w >= 1 && h >= 1 && w <= kMaxCameraFramePixels && h <= kMaxCameraFramePixels && channels >= 3) {
        const guchar* px = gdk_pixbuf_read_pixels(pixbuf);
        const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
        RgbaPicture pic;
        pic.width = w;
        pic.height = h;
        pic.rgba.resize(static_cast<std::size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            const guchar* p = px + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * channels;
            std::uint8_t* o = &pic.rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            const unsigned a = alpha ? p[3] : 255;
            for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>((p[c] * a + 127) / 255);
            o[3] = static_cast<std::uint8_t>(a);
          }
        out = std::move(pic);
      }
    }
  g_object_unref(loader);
  return out;
}

}  // namespace halvo::platform
