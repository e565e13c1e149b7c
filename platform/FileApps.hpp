#pragma once
// The programs of the desktop's MIME associations that open a file, and opening a file
// with one of them (GIO's application database).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace halvo::platform {

struct FileApp {
  std::string id;    // the desktop entry's file name ("org.gnome.TextEditor.desktop")
  std::string name;  // its display name
  bool operator==(const FileApp&) const = default;
};

// The programs for the file's content type, the default one first; touches the disk.
std::vector<FileApp> applicationsForFile(const std::filesystem::path& file);
// Every program the desktop shows in its menus, by display name.
std::vector<FileApp> allApplications();
// Starts the program on the file; none when it started, else the system's reason.
std::optional<std::string> openFileWith(const std::filesystem::path& file, const std::string& appId);

}  // namespace halvo::platform
