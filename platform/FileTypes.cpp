#include "platform/FileTypes.hpp"

#include <gio/gio.h>

namespace halvo::platform {

bool extensionIsTextLike(const std::string& extension) {
  if (extension.empty()) return false;
  const std::string name = "file." + extension;
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
  if (!type) return false;
  bool out = false;
  // An extension the database does not know comes back as the unknown type.
  if (!g_content_type_is_unknown(type))
    out = g_content_type_is_a(type, "text/plain") || g_content_type_is_a(type, "application/pdf") ||
          g_content_type_is_a(type, "text/rtf") || g_content_type_is_a(type, "application/rtf");
  g_free(type);
  return out;
}

}  // namespace halvo::platform
