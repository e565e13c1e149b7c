/*
 * Turns the URI a drag receiver answered with into a path to write, or into a reason for refusing
 * it. The URI is decoded first, then its folder is checked, and the cleaned offered name is placed
 * there under a free name. Nothing is created here.
 */
#include "platform/DirectSave.hpp"

#include <unistd.h>

#include <cctype>
#include <filesystem>

#include "platform/FileURL.hpp"

namespace halvo::platform {

namespace {

DirectSaveTarget refused(std::string why) { return {std::nullopt, std::move(why)}; }

// The name itself when free, else "stem 2.ext", "stem 3.ext"…
std::filesystem::path freePath(const std::filesystem::path& folder, const std::string& name) {
  std::error_code ec;
  std::filesystem::path at = folder / name;
  // symlink_status does not follow links, so a dangling link also counts as a taken name.
  if (!std::filesystem::exists(std::filesystem::symlink_status(at, ec))) return at;
  const std::filesystem::path n(name);
  // Only the last extension is split off: "a.tar.gz" becomes "a.tar 2.gz", and ".profile", which
  // has no extension, becomes ".profile 2".
  const std::string stem = n.stem().string(), ext = n.extension().string();
  for (int k = 2; k < 10'000; ++k) {
    at = folder / (stem + " " + std::to_string(k) + ext);
    if (!std::filesystem::exists(std::filesystem::symlink_status(at, ec))) return at;
  }
  return folder / name;
}

}  // namespace

std::string safeFileName(std::string_view name) {
  // Cutting at the last slash comes first, so "../x.txt" gives "x.txt" and "dir/" gives "file".
  const auto slash = name.find_last_of('/');
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  std::string out;
  for (const char c : name)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
  if (out.empty() || out == "." || out == "..") return "file";
  return out;
}

DirectSaveTarget directSaveTarget(std::string_view named, std::string_view offeredName, std::string_view hostName) {
  if (named.size() > kDirectSaveAnswerBytes) return refused("its answer is too long");
  auto decoded = pathOfFileURL(named, hostName);
  if (!decoded) {
    switch (decoded.error()) {
      case FileURLRefusal::notFileURL:
      case FileURLRefusal::noPath: return refused("it named no local file");
      case FileURLRefusal::anotherHost: return refused("it named a file on another computer");
      case FileURLRefusal::nul:
      case FileURLRefusal::notUTF8: return refused("its path is not valid UTF-8");
      case FileURLRefusal::climbs: return refused("its path climbs out with \"..\"");
      case FileURLRefusal::cutEscape:
      case FileURLRefusal::badEscape:
      case FileURLRefusal::queryOrFragment:
      case FileURLRefusal::escapedSeparator: return refused("its file URI is malformed");
    }
  }
  const std::filesystem::path asked(decoded ? std::move(*decoded) : std::string());
  // The last part of the receiver's path is dropped: "/tmp/a.txt" with the offered name "b.txt"
  // gives "/tmp/b.txt".
  const std::filesystem::path folder = asked.parent_path();
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return refused("its folder does not exist");
  // Creating an entry in a folder needs both write and search permission.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return refused("its folder cannot be written");
  return {freePath(folder, safeFileName(offeredName)).string(), {}};
}

}  // namespace halvo::platform
