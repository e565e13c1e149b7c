#include "desktop/SharedHelpers.hpp"

#include <cairo.h>

#include <cmath>
#include <system_error>

#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

std::filesystem::path appSupportFolder(const platform::Paths& paths) {
  // The program's Application Support folder is already the one named for it.
  return paths.applicationSupport();
}

std::filesystem::path supportSubfolder(const platform::Paths& paths, std::string_view name) {
  const auto folder = appSupportFolder(paths) / name;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

std::filesystem::path shelfDropsFolder(const platform::Paths& paths) { return supportSubfolder(paths, "ShelfDrops"); }
std::filesystem::path approvalsFolder(const platform::Paths& paths) { return supportSubfolder(paths, "approvals"); }

bool hoverHapticsEnabled(const platform::UserDefaults& defaults) {
  auto v = defaults.object(Settings::hoverHaptics.key);
  return !(v && v->isBool()) || *v->asBool();
}

std::optional<platform::Bytes> pngData(int width, int height, platform::ByteView rgba) {
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * height * 4) return std::nullopt;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = 0; x < width; ++x) {
      const auto* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      const std::uint32_t a = p[3];
      auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      row[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
    }
  }
  cairo_surface_mark_dirty(surface);
  platform::Bytes out;
  const auto status = cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* bytes, unsigned int length) {
        auto* o = static_cast<platform::Bytes*>(closure);
        o->insert(o->end(), bytes, bytes + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS || out.empty()) return std::nullopt;
  return out;
}

std::optional<platform::Bytes> lenientDataFromHex(std::string_view text) {
  std::string digits;
  for (char c : text)
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) digits += c;
  if (digits.size() < 2) return std::nullopt;
  digits.resize(digits.size() / 2 * 2);
  auto bytes = platform::fromHex(digits);
  if (!bytes || bytes->empty()) return std::nullopt;
  return bytes;
}

}  // namespace halvo
