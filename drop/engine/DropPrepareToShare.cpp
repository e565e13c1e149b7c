/*
 * Turns picked paths into one thing to send: a lone file goes as it is, anything else is copied
 * into a hidden working folder, zipped and given a free name. prepare runs this in a fixed order:
 * sort the picks, check the room, gather copies, archive, link the finished zip into place. Doors
 * supplies the outside effects, such as free space and the zip program, and liveDoors gives the
 * real ones. ShareCancel is polled between steps and carries the action that stops a running zip.
 * Items left behind are collected in LeftOut and returned with a successful result.
 */
#include "drop/engine/DropPrepareToShare.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

#include "drop/engine/DropEngineText.hpp"
#include "drop/model/DropTexts.hpp"
#include "platform/Process.hpp"

namespace halvo {

namespace fs = std::filesystem;

// The stop action is copied under the lock and run after its release, so it may itself use this
// object without holding up isCancelled.
void ShareCancel::cancel() {
  std::function<void()> stop;
  {
    std::lock_guard guard(lock_);
    cancelled_ = true;
    stop = stop_;
  }
  if (stop) stop();
}

bool ShareCancel::isCancelled() const {
  std::lock_guard guard(lock_);
  return cancelled_;
}

void ShareCancel::setStop(std::function<void()> stop) {
  std::lock_guard guard(lock_);
  stop_ = std::move(stop);
}

// Short input is padded with zeros and extra bytes are dropped. Bytes 6 and 8 carry the version 4
// and variant marks of a random UUID, so FF becomes 4F in the first and BF in the second.
std::string dropUUIDText(const std::vector<std::uint8_t>& random16) {
  std::vector<std::uint8_t> b = random16;
  b.resize(16, 0);
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0F];
  }
  return out;
}

namespace PrepareToShare {

namespace {

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Up to three names between quotes, then " and N more".
std::string quotedNames(const std::vector<std::string>& names) {
  std::string out;
  const std::size_t shown = std::min<std::size_t>(names.size(), 3);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += ", ";
    out += dropengine::quoted(names[i]);
  }
  if (names.size() > shown) out += " and " + std::to_string(names.size() - shown) + " more";
  return out;
}

// The extension without its dot; empty for a leading-dot name such as .profile and for a name that
// ends in a dot.
std::string extensionOf(const std::string& name) {
  const fs::path p(name);
  const std::string ext = p.extension().string();
  return ext.size() > 1 ? ext.substr(1) : std::string();
}

// Links under a copied folder that resolve outside it are deleted from the copy; their
// paths, sorted, come back as "folder/relative".
std::vector<std::string> cutOutsideLinks(const fs::path& copy, const std::string& folderName) {
  std::error_code ec;
  // The copy's own path is resolved too, because a link higher up would otherwise make every
  // target look outside.
  const fs::path root = fs::canonical(copy, ec);
  if (ec) return {};
  std::vector<std::string> relative;
  for (auto it = fs::recursive_directory_iterator(copy, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_symlink(ec)) relative.push_back(fs::relative(it->path(), copy, ec).string());
  }
  std::vector<std::string> outside;
  const std::string rootText = root.string();
  for (const auto& rel : relative) {
    std::error_code resolveError;
    // All links are judged before the first removal, so a chain of links gets the same verdict in
    // any order. A link that does not resolve counts as outside, and so does an absolute link back
    // into the original folder, since that is not the copy.
    const fs::path resolved = fs::canonical(copy / rel, resolveError);
    const std::string text = resolved.string();
    // The added slash matters: with root /s/a, the target /s/ab/x is not inside.
    const bool inside = !resolveError && (text == rootText || text.starts_with(rootText + "/"));
    if (!inside) outside.push_back(rel);
  }
  for (const auto& rel : outside) {
    std::error_code removeError;
    fs::remove(copy / rel, removeError);
  }
  std::sort(outside.begin(), outside.end());
  for (auto& rel : outside) rel = folderName + "/" + rel;
  return outside;
}

}  // namespace

// lstat looks at the link itself, so links are told apart instead of followed. Any failure reads
// as missing, and whatever is neither link nor folder counts as a file.
ItemKind itemKind(const fs::path& item) {
  struct stat st{};
  if (::lstat(item.c_str(), &st) != 0) return ItemKind::missing;
  if (S_ISLNK(st.st_mode)) return ItemKind::link;
  if (S_ISDIR(st.st_mode)) return ItemKind::folder;
  return ItemKind::file;
}

// Inside a folder only regular files are summed, so links and the folders' own entries add
// nothing. What cannot be read counts as 0, which makes the result an estimate.
std::int64_t byteSize(const fs::path& item) {
  struct stat st{};
  if (::lstat(item.c_str(), &st) != 0) return 0;
  if (!S_ISDIR(st.st_mode)) return static_cast<std::int64_t>(st.st_size);
  std::int64_t total = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(item, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat entry{};
    if (::lstat(it->path().c_str(), &entry) == 0 && S_ISREG(entry.st_mode)) total += entry.st_size;
  }
  return total;
}

std::string zipStem(const std::string& name, bool keepsExtension) {
  std::string stem = name;
  if (!keepsExtension) {
    const std::string ext = extensionOf(name);
    if (!ext.empty() && ext.size() + 1 < name.size()) stem = name.substr(0, name.size() - ext.size() - 1);
  }
  for (char& c : stem) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
    else if (c == '/') c = '-';
  }
  stem = trimmed(stem);
  while (!stem.empty() && stem.front() == '.') stem.erase(0, 1);
  stem = trimmed(stem);
  return stem.empty() ? "Shared files" : stem;
}

// With notes.txt first of three items the result is "notes and 2 more". Length is counted in bytes
// and stays below 248; only the stem is shortened, so the count survives.
std::string zipBaseName(const std::string& firstName, bool keepsExtension, std::size_t count) {
  constexpr std::size_t most = 248;
  const std::string suffix = count >= 2 ? " and " + std::to_string(count - 1) + " more" : "";
  std::string base = zipStem(firstName, keepsExtension);
  if (base.size() + suffix.size() < most) return base + suffix;
  const std::string ellipsis = "\u2026";
  while (!base.empty() && base.size() + ellipsis.size() + suffix.size() >= most) {
    base.pop_back();
    while (!base.empty() && (static_cast<unsigned char>(base.back()) & 0xC0) == 0x80) base.pop_back();
  }
  return trimmed(base) + ellipsis + suffix;
}

// Picks from different folders may share a name, so a second a.txt becomes "a 2.txt". Names are
// compared lower-cased, so A.txt and a.txt also count as a clash. The same used vector must serve
// the whole gathering.
std::string copyName(const std::string& name, bool keepsExtension, std::vector<std::string>& used) {
  std::string stem = name, ext;
  if (!keepsExtension) {
    ext = extensionOf(name);
    if (!ext.empty() && ext.size() + 1 < name.size()) stem = name.substr(0, name.size() - ext.size() - 1);
    else ext.clear();
  }
  std::string chosen = name;
  for (int n = 2; std::ranges::find(used, lowered(chosen)) != used.end(); ++n)
    chosen = stem + " " + std::to_string(n) + (ext.empty() ? "" : "." + ext);
  used.push_back(lowered(chosen));
  return chosen;
}

std::string Failure::logReason() const {
  switch (kind) {
    case Case::allGone: return "every picked file is gone: " + quotedNames(names);
    case Case::onlyLinks: return "only links were picked, and links are never followed: " + quotedNames(names);
    case Case::unreadable: return "could not read " + (names.empty() ? std::string() : names[0]) + ": " + why;
    case Case::diskFull:
      return "no room for the zip: needs about " + dropByteCountText(needs) +
             (free ? ", " + dropByteCountText(*free) + " free" : std::string()) + "; " + why;
    case Case::stillInICloud:
      return (names.size() == 1 ? std::string("1 file") : std::to_string(names.size()) + " files") + " still in iCloud (" +
             quotedNames(names) + "): " + why;
    case Case::zipFailed: return "zip failed: " + why;
    case Case::cancelled: return "cancelled by the person";
  }
  return why;
}

Doors liveDoors(std::function<std::string()> uuid) {
  Doors doors;
  doors.freeSpace = [](const fs::path& where) -> std::optional<std::int64_t> {
    fs::path at = where;
    std::error_code ec;
    while (!at.empty() && !fs::exists(at, ec)) at = at.parent_path();
    struct statvfs vfs{};
    if (at.empty() || ::statvfs(at.c_str(), &vfs) != 0) return std::nullopt;
    return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
  };
  doors.archive = [](const fs::path& folder, const fs::path& zipFile, ShareCancel& cancel) -> std::optional<std::string> {
    platform::ProcessOptions options;
    options.executable = "zip";
    // -r walks the folder, -y stores links as links instead of following them, and naming "." from
    // inside the working folder keeps that folder's path out of the entries.
    options.arguments = {"-r", "-y", "-q", zipFile.string(), "."};
    options.workingDirectory = folder;
    options.captureStandardOutput = false;
    options.onStarted = [&cancel](int pid) { cancel.setStop([pid] { ::kill(pid, SIGKILL); }); };
    auto outcome = platform::runProcess(options);
    // Cleared once zip has ended, because its pid may then belong to another process.
    cancel.setStop({});
    if (!outcome) return "zip could not start (" + std::string(platform::describe(outcome.error())) + ")";
    if (outcome->exitCode != 0) {
      std::string err(outcome->standardError.begin(), outcome->standardError.end());
      while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.pop_back();
      if (err.empty()) err = "exit status " + std::to_string(outcome->exitCode);
      return err;
    }
    return std::nullopt;
  };
  doors.willGather = [](const fs::path&) {};
  doors.uuid = std::move(uuid);
  return doors;
}

platform::Result<Made, Failure> prepare(const std::vector<fs::path>& picks, const fs::path& destination, const Doors& doors,
                                        ShareCancel& cancel) {
  LeftOut leftOut;
  std::vector<fs::path> keep, linkPicks;
  std::vector<std::string> seen;
  for (const auto& pick : picks) {
    // Compared as text only, so /a/./b and /a/b are one pick, while two routes through a link stay
    // two.
    const std::string key = pick.lexically_normal().string();
    if (std::ranges::find(seen, key) != seen.end()) continue;
    seen.push_back(key);
    switch (itemKind(pick)) {
      case ItemKind::file:
      case ItemKind::folder: keep.push_back(pick); break;
      case ItemKind::link:
        linkPicks.push_back(pick);
        leftOut.links.push_back(pick.filename().string());
        break;
      case ItemKind::missing: leftOut.gone.push_back(pick.filename().string()); break;
    }
  }
  if (keep.empty()) {
    // An empty list of picks ends here too, with no names; when links and missing items are mixed,
    // the links are reported.
    if (linkPicks.empty()) return std::unexpected(Failure{Failure::Case::allGone, leftOut.gone, {}, 0, {}});
    return std::unexpected(Failure{Failure::Case::onlyLinks, leftOut.links, {}, 0, {}});
  }
  if (cancel.isCancelled()) return std::unexpected(Failure{Failure::Case::cancelled, {}, {}, 0, {}});
  // A lone file needs no copy, so it returns before the space check and before anything is made on
  // disk.
  if (keep.size() == 1 && itemKind(keep[0]) == ItemKind::file) return Made{Made::AsIs{keep[0], leftOut}};

  std::int64_t total = 0;
  for (const auto& item : keep) total += byteSize(item);
  constexpr std::int64_t kRoomMarginBytes = 52'428'800;
  // Without a reading of the free space the check is skipped, and a full disk shows up while
  // copying or zipping. The failure reports total without the margin.
  if (doors.freeSpace)
    if (auto free = doors.freeSpace(destination); free && *free < total + kRoomMarginBytes)
      return std::unexpected(Failure{Failure::Case::diskFull, {}, "checked before zipping", total, free});

  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return std::unexpected(Failure{Failure::Case::zipFailed, {}, "the Shelf's folder could not be made: " + ec.message(), 0, {}});
  const fs::path working = destination / ("." + doors.uuid() + ".gather");
  fs::create_directory(working, ec);
  if (ec) return std::unexpected(Failure{Failure::Case::zipFailed, {}, "no working folder beside the Shelf's: " + ec.message(), 0, {}});
  // Clears the working folder on every return from here on. The .partial file lies outside it, so
  // each later path removes that one itself.
  struct RemoveWorking {
    fs::path path;
    ~RemoveWorking() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } removeWorking{working};

  struct Recorded {
    fs::path url;
    bool folder = false;
  };
  std::vector<Recorded> recorded;
  std::vector<std::string> used;
  for (const auto& item : keep) {
    if (cancel.isCancelled()) return std::unexpected(Failure{Failure::Case::cancelled, {}, {}, 0, {}});
    if (doors.willGather) doors.willGather(item);
    // Read again after willGather, since an item may have vanished or turned into a link since the
    // first pass.
    const ItemKind kind = itemKind(item);
    const std::string name = item.filename().string();
    if (kind == ItemKind::link || kind == ItemKind::missing) {
      leftOut.gone.push_back(name);
      continue;
    }
    const bool isFolder = kind == ItemKind::folder;
    const fs::path copy = working / copyName(name, isFolder, used);
    std::error_code copyError;
    // Links are copied as links, so their targets are not pulled in; cutOutsideLinks then removes
    // those that lead out of the folder.
    fs::copy(item, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks, copyError);
    if (!copyError) {
      if (isFolder)
        for (auto& cut : cutOutsideLinks(copy, name)) leftOut.links.push_back(std::move(cut));
      recorded.push_back({item, isFolder});
      continue;
    }
    // An item that vanished during the copy counts as gone, not as a failure. Its half-made copy
    // must go, as the archive takes everything in the working folder.
    if (itemKind(item) == ItemKind::missing) {
      std::error_code ignored;
      fs::remove_all(copy, ignored);
      leftOut.gone.push_back(name);
      continue;
    }
    const int code = copyError.value();
    std::optional<std::int64_t> free = doors.freeSpace ? doors.freeSpace(destination) : std::nullopt;
    if (code == ENOSPC) return std::unexpected(Failure{Failure::Case::diskFull, {}, copyError.message(), total, free});
    if (code == EPERM || code == EACCES)
      return std::unexpected(Failure{Failure::Case::unreadable, {name}, "permission denied", 0, {}});
    return std::unexpected(Failure{Failure::Case::unreadable, {name}, copyError.message(), 0, {}});
  }
  if (recorded.empty()) return std::unexpected(Failure{Failure::Case::allGone, leftOut.gone, {}, 0, {}});
  if (cancel.isCancelled()) return std::unexpected(Failure{Failure::Case::cancelled, {}, {}, 0, {}});
  // When the others fell away and one file is left, the original is returned and its copy goes
  // with the working folder.
  if (recorded.size() == 1 && !recorded[0].folder) return Made{Made::AsIs{recorded[0].url, leftOut}};

  const std::string base = zipBaseName(recorded[0].url.filename().string(), recorded[0].folder, recorded.size());
  const bool items = std::ranges::any_of(recorded, [](const Recorded& r) { return r.folder; });
  std::int64_t bytes = 0;
  for (const auto& r : recorded) bytes += byteSize(r.url);
  // Placed in the destination because link() below needs both names on one file system.
  const fs::path partial = destination / ("." + doors.uuid() + ".partial");
  if (auto why = doors.archive(working, partial, cancel)) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    // Asked first because a killed zip also comes back as an error.
    if (cancel.isCancelled()) return std::unexpected(Failure{Failure::Case::cancelled, {}, {}, 0, {}});
    const std::string lower = lowered(*why);
    // The archive door reports only text, so a full disk is recognised by its wording; anything
    // else ends as zipFailed.
    if (lower.find("no space") != std::string::npos || lower.find("disk full") != std::string::npos)
      return std::unexpected(
          Failure{Failure::Case::diskFull, {}, *why, bytes, doors.freeSpace ? doors.freeSpace(destination) : std::nullopt});
    return std::unexpected(Failure{Failure::Case::zipFailed, {}, *why, 0, {}});
  }
  if (cancel.isCancelled()) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    return std::unexpected(Failure{Failure::Case::cancelled, {}, {}, 0, {}});
  }
  for (int attempt = 0; attempt < 1000; ++attempt) {
    fs::path chosen = destination / (base + ".zip");
    for (int n = 2; fs::exists(chosen, ec); ++n) chosen = destination / (base + " " + std::to_string(n) + ".zip");
    // link() refuses a name that appeared meanwhile, so a finished zip never replaces one.
    if (::link(partial.c_str(), chosen.c_str()) == 0) {
      // Both names refer to the same data, so dropping the partial one leaves the zip whole.
      fs::remove(partial, ec);
      return Made{Made::Zip{chosen, recorded.size(), items, bytes, leftOut}};
    }
    const int err = errno;
    // The name was taken between the check and the link, so the search starts again, for at most
    // 1000 attempts.
    if (err == EEXIST) continue;
    std::error_code ignored;
    fs::remove(partial, ignored);
    return std::unexpected(Failure{Failure::Case::zipFailed, {},
                                   "the finished zip could not be named: " + std::generic_category().message(err), 0, {}});
  }
  fs::remove(partial, ec);
  return std::unexpected(Failure{Failure::Case::zipFailed, {}, "every name for the zip was taken", 0, {}});
}

}  // namespace PrepareToShare
}  // namespace halvo
