/*
 * Lists installed programs through GIO, for one file or for the whole desktop, and starts a chosen
 * one on a file. Both lists are built by appsOf, and the id each entry carries is what
 * openFileWith takes to find the program again.
 */
#include "platform/FileApps.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>

namespace halvo::platform {

namespace {

// Takes over the list: its cells and one reference to each item are released here, so callers must
// not use it afterwards.
std::vector<FileApp> appsOf(GList* list) {
  std::vector<FileApp> out;
  for (GList* l = list; l; l = l->next) {
    auto* info = G_APP_INFO(l->data);
    const char* id = g_app_info_get_id(info);
    // An entry without an id could not be launched by id later, so it is left out.
    if (!id) continue;
    const char* name = g_app_info_get_display_name(info);
    out.push_back({id, name ? name : ""});
  }
  g_list_free_full(list, g_object_unref);
  return out;
}

}  // namespace

std::vector<FileApp> applicationsForFile(const std::filesystem::path& file) {
  GFile* f = g_file_new_for_path(file.c_str());
  GFileInfo* info = g_file_query_info(f, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  std::string type;
  if (info) {
    if (const char* t = g_file_info_get_content_type(info)) type = t;
    g_object_unref(info);
  }
  g_object_unref(f);
  // Reached when the file could not be queried, for example because it does not exist; the type is
  // then guessed from the name alone.
  if (type.empty()) {
    gboolean uncertain = FALSE;
    gchar* guessed = g_content_type_guess(file.filename().c_str(), nullptr, 0, &uncertain);
    if (guessed) type = guessed;
    g_free(guessed);
  }
  if (type.empty()) return {};
  return appsOf(g_app_info_get_all_for_type(type.c_str()));
}

std::vector<FileApp> allApplications() {
  GList* all = g_app_info_get_all();
  GList* shown = nullptr;
  for (GList* l = all; l; l = l->next) {
    // The extra reference keeps the item alive when the full list is freed below; appsOf releases
    // it.
    if (g_app_info_should_show(G_APP_INFO(l->data))) shown = g_list_prepend(shown, g_object_ref(l->data));
  }
  g_list_free_full(all, g_object_unref);
  auto out = appsOf(shown);
  // Names compare by bytes, so "Zed" sorts before "apple".
  std::sort(out.begin(), out.end(), [](const FileApp& a, const FileApp& b) { return a.name < b.name; });
  return out;
}

// Returns none on success and otherwise the reason as text.
std::optional<std::string> openFileWith(const std::filesystem::path& file, const std::string& appId) {
  GDesktopAppInfo* app = g_desktop_app_info_new(appId.c_str());
  if (!app) return "no program " + appId + " is installed";
  GFile* f = g_file_new_for_path(file.c_str());
  GList* files = g_list_append(nullptr, f);
  GError* error = nullptr;
  const gboolean ok = g_app_info_launch(G_APP_INFO(app), files, nullptr, &error);
  std::optional<std::string> why;
  if (!ok) why = error && error->message ? std::string(error->message) : std::string("the program would not start");
  if (error) g_error_free(error);
  // Frees only the list cell; the GFile has its own unref next.
  g_list_free(files);
  g_object_unref(f);
  g_object_unref(app);
  return why;
}

}  // namespace halvo::platform
