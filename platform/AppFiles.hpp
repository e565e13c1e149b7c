#pragma once
// Programs as the desktop knows them, through their desktop entries (GIO reads them
// leniently; a broken entry counts as no program): an entry's file by its id, the
// program its Exec line starts, and starting it from its Exec line, never a shell.
#include <optional>
#include <string>
#include <vector>

namespace halvo::platform {

// The desktop entry's file for an id ("google-chrome" or "google-chrome.desktop"); none
// when no installed entry answers to it.
std::optional<std::string> appFileFor(const std::string& id);
// The program an entry's Exec starts, as found on the PATH; none for a broken entry.
std::optional<std::string> appProgramFor(const std::string& file);
// Starts the program of a desktop-entry file, handing it `uris`; the error's words when
// that failed.
std::optional<std::string> launchAppFile(const std::string& file, const std::vector<std::string>& uris = {});

}  // namespace halvo::platform
