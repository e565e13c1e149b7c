/*
 * Encoded cover bytes go through a gdk-pixbuf loader and come out as premultiplied ARGB32, the
 * layout that the colour code samples. Input that is empty, oversized, unreadable or not 8-bit RGB
 * gives a null pointer.
 */
#include "music/ArtworkDecode.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

#include "ui/Views.hpp"

namespace halvo {

std::shared_ptr<const ui::ImageBitmap> decodeArtwork(platform::ByteView bytes) {
  if (bytes.empty() || bytes.size() > kArtworkMaxBytes) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // Scale huge covers while they load so a 30000-pixel square never becomes one bitmap.
  g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* l, int w, int h, gpointer) {
                     // A 3000 × 1500 cover loads as 1024 × 512. For a strip of 30000 × 10 the
                     // short side would divide down to 0, so it is held at 1.
                     const int side = std::max(w, h);
                     if (side > kArtworkMaxSide)
                       gdk_pixbuf_loader_set_size(l, std::max(1, w * kArtworkMaxSide / side),
                                                  std::max(1, h * kArtworkMaxSide / side));
                   }),
                   nullptr);
  GError* error = nullptr;
  const bool wrote = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error);
  // GLib expects an empty error slot on each call, so it is cleared before close reuses it.
  if (error) g_clear_error(&error);
  const bool closed = gdk_pixbuf_loader_close(loader, &error);
  if (error) g_clear_error(&error);
  // Both results matter: a truncated picture can be written without complaint and be refused only
  // at close. The pixbuf is borrowed from the loader, so its pixels are copied out before the
  // unref.
  GdkPixbuf* pixbuf = wrote && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::shared_ptr<ui::ImageBitmap> out;
  if (pixbuf && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 && gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB) {
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const guchar* px = gdk_pixbuf_read_pixels(pixbuf);
    if (w > 0 && h > 0 && channels >= 3) {
      out = std::make_shared<ui::ImageBitmap>();
      out->width = w;
      out->height = h;
      out->pixels.resize(static_cast<std::size_t>(w) * h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Rows can be padded, so the row offset uses the stride, not width times channels.
          const guchar* p = px + static_cast<std::ptrdiff_t>(y) * stride + x * channels;
          const std::uint32_t a = alpha ? p[3] : 255;
          // Adding 127 rounds to the nearest value, and at alpha 255 the channel comes back
          // unchanged.
          const auto pre = [a](guchar c) { return static_cast<std::uint32_t>((c * a + 127) / 255); };
          out->pixels[static_cast<std::size_t>(y) * w + x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
        }
    }
  }
  g_object_unref(loader);
  return out;
}

}  // namespace halvo
