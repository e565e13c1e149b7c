#include "platform/AppFiles.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace halvo::platform {

std::optional<std::string> appFileFor(const std::string& id) {
  if (id.empty() || id.find('/') != std::string::npos) return std::nullopt;
  const std::string desktop = id.ends_with(".desktop") ? id : id + ".desktop";
  GDesktopAppInfo* info = g_desktop_app_info_new(desktop.c_str());
  if (!info) return std::nullopt;
  std::optional<std::string> file;
  if (const char* f = g_desktop_app_info_get_filename(info)) file = f;
  g_object_unref(info);
  return file;
}

std::optional<std::string> appProgramFor(const std::string& file) {
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
  if (!info) return std::nullopt;
  std::optional<std::string> program;
  if (const char* exe = g_app_info_get_executable(G_APP_INFO(info)); exe && *exe) {
    if (char* found = g_find_program_in_path(exe)) {
      program = found;
      g_free(found);
    }
  }
  g_object_unref(info);
  return program;
}

std::optional<std::string> launchAppFile(const std::string& file, const std::vector<std::string>& uris) {
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
  if (!info) return "no program is described at " + file;
  GList* list = nullptr;
  for (auto it = uris.rbegin(); it != uris.rend(); ++it) list = g_list_prepend(list, const_cast<char*>(it->c_str()));
  GError* error = nullptr;
  const bool ok = g_app_info_launch_uris(G_APP_INFO(info), list, nullptr, &error);
  g_list_free(list);
  g_object_unref(info);
  if (ok) return std::nullopt;
  std::string why = error && error->message ? error->message : "the program did not start";
  if (error) g_error_free(error);
  return why;
}

}  // namespace halvo::platform
