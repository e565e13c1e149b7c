/*
 * Pictures are decoded with gdk-pixbuf, turned upright and written out again as PNG, JPEG or TIFF.
 * The two entry points differ in how they get the pixbuf: from bytes through a loader, or from a
 * path. After that, upright takes over the reference it is given, while encode only borrows its
 * own. A failed decode travels on as a null pixbuf, which encode turns into notAPicture.
 */
#include "platform/PictureConvert.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace halvo::platform {

namespace {

Result<Bytes, PictureConvertError> encode(GdkPixbuf* pixbuf, PictureFormat format) {
  if (!pixbuf) return std::unexpected(PictureConvertError::notAPicture);
  // JPEG has no alpha: a picture with transparency is laid on white first.
  GdkPixbuf* source = pixbuf;
  if (format == PictureFormat::jpeg && gdk_pixbuf_get_has_alpha(pixbuf)) {
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    // The size stays the same, 255 leaves the picture's own alpha at full weight, and both check
    // colours are white, so the checks make one plain ground.
    source = gdk_pixbuf_composite_color_simple(pixbuf, w, h, GDK_INTERP_NEAREST, 255, 8, 0xffffffu, 0xffffffu);
    if (!source) return std::unexpected(PictureConvertError::notEncoded);
  }
  const char* type = format == PictureFormat::png ? "png" : format == PictureFormat::jpeg ? "jpeg" : "tiff";
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save_to_buffer(source, &buffer, &size, type, &error, nullptr);
  // Only the copy laid on white is released here; pixbuf stays the caller's.
  if (source != pixbuf) g_object_unref(source);
  if (error) g_error_free(error);
  if (!saved || !buffer) {
    g_free(buffer);
    return std::unexpected(PictureConvertError::notEncoded);
  }
  Bytes out(reinterpret_cast<const std::uint8_t*>(buffer), reinterpret_cast<const std::uint8_t*>(buffer) + size);
  g_free(buffer);
  return out;
}

// Turned by its EXIF orientation, as a viewer shows it.
GdkPixbuf* upright(GdkPixbuf* raw) {
  if (!raw) return nullptr;
  GdkPixbuf* turned = gdk_pixbuf_apply_embedded_orientation(raw);
  g_object_unref(raw);
  return turned;
}

}  // namespace

std::string_view sentence(PictureConvertError e) {
  switch (e) {
    case PictureConvertError::notAPicture: return "It is no picture this computer reads.";
    case PictureConvertError::notEncoded: return "The picture would not write in that format.";
  }
  return "The picture would not write in that format.";
}

Result<Bytes, PictureConvertError> reencodedPicture(ByteView data, PictureFormat format) {
  if (data.empty()) return std::unexpected(PictureConvertError::notAPicture);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, data.data(), data.size(), &error);
  if (error) {
    g_error_free(error);
    error = nullptr;
    ok = false;
  }
  // Closed even after a failed write, since gdk-pixbuf wants a loader closed before its last
  // reference goes. Closing can still find the data incomplete, and "&& ok" keeps an earlier
  // failure.
  ok = gdk_pixbuf_loader_close(loader, &error) && ok;
  if (error) {
    g_error_free(error);
    ok = false;
  }
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The loader owns the pixbuf it hands out, so a reference is taken before the loader goes;
  // upright gives that one up.
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  GdkPixbuf* shown = upright(pixbuf);
  auto out = encode(shown, format);
  if (shown) g_object_unref(shown);
  return out;
}

Result<Bytes, PictureConvertError> reencodedPictureFile(const std::string& path, PictureFormat format) {
  GError* error = nullptr;
  GdkPixbuf* shown = upright(gdk_pixbuf_new_from_file(path.c_str(), &error));
  if (error) g_error_free(error);
  auto out = encode(shown, format);
  if (shown) g_object_unref(shown);
  return out;
}

}  // namespace halvo::platform
