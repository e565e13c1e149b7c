/*
 * Turns picked paths into one thing to share: the file itself when a single file is left,
 * otherwise a zip in the destination folder. prepare runs the steps in order: sort the picks by
 * kind, wait for downloads, weigh the free room, copy into a hidden working folder, archive that
 * to a hidden partial file, and rename it to a free name. Downloads, free space, archiving, clock
 * and ids go through Doors, which liveDoors fills in. One ShareCancel is passed along and looked
 * at between steps. Picks dropped on the way are collected in LeftOut and returned with the
 * result, while a failure ends the run with a Failure value.
 */
#include "features/share/PrepareToShare.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "features/lists/LogNames.hpp"
#include "platform/Process.hpp"
#include "platform/ProcessStream.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/Uuid.hpp"

namespace halvo {

namespace fs = std::filesystem;

// The lock lets one thread cancel while another runs prepare. Neither method clears the flag, so a
// cancel seen at one check is still seen at the later ones.
void ShareCancel::cancel() {
  std::lock_guard guard(lock_);
  cancelled_ = true;
}

bool ShareCancel::isCancelled() const {
  std::lock_guard guard(lock_);
  return cancelled_;
}

namespace PrepareToShare {

namespace {

// The longest zip name, in decomposed UTF-8 bytes (leaving room for ".zip" and more).
constexpr std::size_t kNameBytes = 248;

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// Falls back to the text as given when ICU fails. The first status check must come before form is
// used, as a failed lookup gives no normalizer; the instance belongs to ICU and is not freed here.
std::string normalized(const std::string& text, bool decomposed) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* form =
      decomposed ? icu::Normalizer2::getNFDInstance(status) : icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return text;
  const auto out = form->normalize(icu::UnicodeString::fromUTF8(text), status);
  return U_FAILURE(status) ? text : utf8(out);
}

// The extension comes back without its dot. ".env" and "name." both give an empty string: the
// first is all stem to std::filesystem, the second has a bare dot.
std::string extensionOf(const std::string& name) {
  const fs::path p(name);
  const std::string ext = p.extension().string();
  return ext.size() > 1 ? ext.substr(1) : std::string();
}

std::string withoutExtension(const std::string& name) {
  const std::string ext = extensionOf(name);
  // Cuts just the last extension, so "a.tar.gz" becomes "a.tar"; the size test keeps at least one
  // character of stem.
  if (!ext.empty() && ext.size() + 1 < name.size()) return name.substr(0, name.size() - ext.size() - 1);
  return name;
}

// Links under a copied folder that resolve outside it are deleted from the copy; their
// paths, sorted, come back as "folder/relative".
std::vector<std::string> cutOutsideLinks(const fs::path& copy, const std::string& folderName) {
  std::error_code ec;
  const fs::path root = fs::canonical(copy, ec);
  if (ec) return {};
  // Links are collected first and removed after the walk, so the folder is not changed under its
  // iterator. The iterator does not descend into linked folders.
  std::vector<std::string> relative;
  for (auto it = fs::recursive_directory_iterator(copy, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Lexically: resolving the link here would name its target, and the target would be cut.
    if (it->is_symlink(ec)) relative.push_back(it->path().lexically_relative(copy).string());
  }
  std::vector<std::string> outside;
  const std::string rootText = root.string();
  for (const auto& rel : relative) {
    std::error_code resolveError;
    // canonical follows the whole chain and fails on a dangling link, which then counts as
    // outside. An absolute link into the picked folder is cut as well, since it leads to the
    // original and not to this copy.
    const fs::path resolved = fs::canonical(copy / rel, resolveError);
    const std::string text = resolved.string();
    // The added "/" keeps a sibling apart: with root "/w/Docs", the target "/w/Docs2/a" is not
    // inside.
    const bool inside = !resolveError && (text == rootText || text.starts_with(rootText + "/"));
    if (!inside) outside.push_back(rel);
  }
  for (const auto& rel : outside) {
    std::error_code removeError;
    // remove takes away the link itself and leaves its target alone.
    fs::remove(copy / rel, removeError);
  }
  std::sort(outside.begin(), outside.end());
  for (auto& rel : outside) rel = folderName + "/" + rel;
  return outside;
}

// The device of the nearest existing ancestor; none when it cannot be read.
std::optional<dev_t> volumeOf(const fs::path& url) {
  fs::path at = url;
  while (true) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) == 0) return st.st_dev;
    // "/" alone is one element and "/a" is two, so the climb from "/a/b" tries "/a", then "/", and
    // stops there instead of looping on the root's own parent.
    if (std::distance(at.begin(), at.end()) < 2) return std::nullopt;
    at = at.parent_path();
  }
}

// The archive door reports failure as text, so a full disk during zipping has to be recognised by
// its wording, in any ASCII case.
bool looksLikeAFullDisk(const std::string& why) {
  const auto lower = platform::asciiLowered(why);
  return lower.find("no space left") != std::string::npos || lower.find("disk full") != std::string::npos ||
         lower.find("out of space") != std::string::npos;
}

Failure failed(Failure::Case kind, std::string why = {}) {
  Failure f;
  f.kind = kind;
  f.why = std::move(why);
  return f;
}

// Returns none once nothing is pending, or the failure that ends the run. Downloads are all
// started before the first wait, and doors left empty have defaults: no placeholders, no errors,
// everything downloaded.
std::optional<Failure> waitForICloud(const std::vector<fs::path>& keep, const Doors& doors, ShareCancel& cancel,
                                     const std::function<void(const Step&)>& progress) {
  const auto pending = doors.iCloud.placeholders ? doors.iCloud.placeholders(keep) : std::vector<fs::path>{};
  if (pending.empty()) return std::nullopt;
  for (const auto& file : pending) {
    if (auto why = doors.iCloud.startDownload ? doors.iCloud.startDownload(file) : std::nullopt) {
      auto f = failed(Failure::Case::stillInICloud, *why);
      f.names = {file.filename().string()};
      return f;
    }
  }
  auto now = [&] { return doors.now ? doors.now() : std::chrono::system_clock::now(); };
  // The clock starts after the downloads were requested, so time spent asking for them does not
  // use up the patience.
  auto mark = now();
  if (cancel.isCancelled()) return failed(Failure::Case::cancelled);
  std::optional<std::size_t> reported;
  std::size_t previous = pending.size();
  while (true) {
    std::vector<fs::path> remaining;
    for (const auto& file : pending)
      if (!(doors.iCloud.isDownloaded ? doors.iCloud.isDownloaded(file) : true)) remaining.push_back(file);
    if (remaining.empty()) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& r : remaining) names.push_back(r.filename().string());
    for (const auto& r : remaining)
      if (auto why = doors.iCloud.downloadError ? doors.iCloud.downloadError(r) : std::nullopt) {
        auto f = failed(Failure::Case::stillInICloud, *why);
        f.names = names;
        return f;
      }
    // Patience is counted from the last file that finished, not from the start. With a patience of
    // 60 s, three files finishing at 50, 100 and 150 s all get through, while 60 s without a
    // finished file fails.
    if (remaining.size() < previous) mark = now();
    previous = remaining.size();
    if (std::chrono::duration<double>(now() - mark).count() > doors.iCloudPatience) {
      auto f = failed(Failure::Case::stillInICloud, "no file finished downloading in " +
                                                        std::to_string(static_cast<long long>(doors.iCloudPatience)) +
                                                        " s");
      f.names = names;
      return f;
    }
    // reported starts empty, so the first round is told, and later rounds only when the count has
    // changed.
    if (progress && reported != remaining.size()) {
      progress(Step{Step::Kind::downloading, remaining.size(), false, 0});
      reported = remaining.size();
    }
    if (doors.pause) doors.pause(doors.iCloudPoll);
    if (cancel.isCancelled()) return failed(Failure::Case::cancelled);
  }
}

// Moves the finished partial file to the first free "<base>.zip", "<base> 2.zip"…; a
// name that appears meanwhile is never replaced.
platform::Result<fs::path, Failure> finishZip(const fs::path& partial, const fs::path& destination,
                                              const std::string& base) {
  std::error_code ec;
  for (int attempt = 0; attempt < kZipNameAttempts; ++attempt) {
    fs::path chosen = destination / (base + ".zip");
    // symlink_status looks at the name itself, so even a dangling link counts as taken.
    for (int n = 2; fs::exists(fs::symlink_status(chosen, ec)); ++n)
      chosen = destination / (base + " " + std::to_string(n) + ".zip");
    // The search above and this rename are separate steps, so another process can take the name in
    // between. The kernel then refuses with EEXIST, and the loop searches again up to
    // kZipNameAttempts times. Partial and destination share a folder, so the rename stays on one
    // volume.
    if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, chosen.c_str(), RENAME_NOREPLACE) == 0) return chosen;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {  // no no-replace renames here: a hard link refuses a taken name too
      if (::link(partial.c_str(), chosen.c_str()) == 0) {
        // After the link the zip has two names; dropping the partial one finishes the move.
        fs::remove(partial, ec);
        return chosen;
      }
      err = errno;
    }
    if (err == EEXIST) continue;
    fs::remove(partial, ec);
    return std::unexpected(
        failed(Failure::Case::zipFailed, "the finished zip could not be named: " + std::generic_category().message(err)));
  }
  fs::remove(partial, ec);
  return std::unexpected(failed(Failure::Case::zipFailed, "every name for the zip was taken"));
}

}  // namespace

// lstat does not follow links, so a link is told as a link whatever it points to. Failures of
// lstat other than absence also give missing, and whatever is neither link nor folder counts as a
// file.
ItemKind itemKind(const fs::path& item) {
  struct stat st {};
  if (::lstat(item.c_str(), &st) != 0) return ItemKind::missing;
  if (S_ISLNK(st.st_mode)) return ItemKind::link;
  if (S_ISDIR(st.st_mode)) return ItemKind::folder;
  return ItemKind::file;
}

// No folder counts as a package here, so in prepare folders keep their whole name: the ".0" of
// "Trip 2.0" is not taken for an extension.
bool isPackage(const fs::path&) { return false; }

// Sums file lengths, not disk blocks. Inside a folder just regular files count, so links add
// nothing, and a walk that hits an error ends with the sum so far. A missing item is 0.
std::int64_t byteSize(const fs::path& item) {
  struct stat st {};
  if (::lstat(item.c_str(), &st) != 0) return 0;
  if (!S_ISDIR(st.st_mode)) return static_cast<std::int64_t>(st.st_size);
  std::int64_t total = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(item, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat entry {};
    if (::lstat(it->path().c_str(), &entry) == 0 && S_ISREG(entry.st_mode)) total += entry.st_size;
  }
  return total;
}

std::string zipStem(const std::string& name, bool keepsExtension) {
  const std::string kept = keepsExtension ? name : withoutExtension(name);
  // fromUTF8 turns malformed bytes into U+FFFD, so the stem is valid UTF-8 even when the file name
  // was not.
  icu::UnicodeString stem = icu::UnicodeString::fromUTF8(kept), out;
  for (int32_t i = 0; i < stem.length(); i = stem.moveIndex32(i, 1)) {
    const UChar32 c = stem.char32At(i);
    if (u_charType(c) == U_CONTROL_CHAR) out.append(UChar32(' '));
    else if (c == '/') out.append(UChar32('-'));
    else out.append(c);
  }
  // White space as Unicode counts it: a figure or narrow no-break space at an end goes too.
  const std::string spelled = utf8(out);
  // Trims, strips leading dots so the zip is not a hidden file, then trims what the dots were
  // covering: " . notes" becomes ". notes", " notes" and "notes". A name such as "..." ends empty
  // and gets the fixed one. text is a view into spelled, which must outlive it.
  std::string_view text = platform::trimmed(spelled);
  while (text.starts_with('.')) text.remove_prefix(1);
  text = platform::trimmed(text);
  return text.empty() ? "Shared files" : std::string(text);
}

// Measured decomposed because that form is longer: "é" takes 2 bytes composed and 3 decomposed. At
// most 247 bytes pass, so even " 100.zip" ends at 255, the usual limit for a file name.
bool nameFits(const std::string& base, const std::string& suffix) {
  return normalized(base + suffix, true).size() < kNameBytes;
}

std::string zipBaseName(const std::string& firstName, bool keepsExtension, std::size_t count) {
  const std::string suffix = count >= 2 ? " and " + std::to_string(count - 1) + " more" : "";
  const std::string base = zipStem(firstName, keepsExtension);
  if (nameFits(base, suffix)) return base + suffix;
  const std::string ellipsis = "\u2026";
  // Whole characters go, never half a flag, a joined emoji or a letter's accent alone.
  auto kept = platform::characters(base);
  std::string cut = base;
  // The suffix is never shortened, only the stem. For a 300-letter ASCII name and 3 items, " and 2
  // more" takes 11 bytes and the ellipsis 3, so the stem is cut to 233: 233 + 3 + 11 = 247.
  while (!kept.empty() && !nameFits(cut + ellipsis, suffix)) {
    cut.resize(cut.size() - kept.back().size());
    kept.pop_back();
  }
  return std::string(platform::trimmed(cut)) + ellipsis + suffix;
}

// Picks from different folders can share a name, and the working folder needs them apart. After
// "a.txt", "A.TXT" becomes "A 2.TXT"; a second folder "v1.0" becomes "v1.0 2". The name given is
// entered in used, so a later pick really called "A 2.TXT" is renumbered too.
std::string copyName(const std::string& name, bool keepsExtension, std::set<std::string>& used) {
  std::string stem = name, ext;
  if (!keepsExtension) {
    stem = withoutExtension(name);
    ext = stem.size() < name.size() ? extensionOf(name) : std::string();
  }
  // Lower-cased without the user's language: under Turkish "INVOICE" and "invoice" are still
  // one name; "Straße" and "STRASSE" are two.
  auto key = [](const std::string& n) { return platform::lowercased(platform::canonicalForm(n)); };
  std::string chosen = name;
  for (int n = 2; used.contains(key(chosen)); ++n) {
    chosen = stem;
    chosen += ' ';
    chosen += std::to_string(n);
    if (!ext.empty()) {
      chosen += '.';
      chosen += ext;
    }
  }
  used.insert(key(chosen));
  return chosen;
}

std::string countText(std::size_t count, bool items) { return countedNoun(count, items ? "item" : "file"); }

std::string Step::line() const {
  switch (kind) {
    case Kind::downloading: return "Downloading " + countedNoun(count, "file") + " from iCloud";
    case Kind::gathering: return "Gathering " + countText(count, items);
    case Kind::zipping: return "Zipping " + countText(count, items) + ", " + fileStyleByteCount(bytes);
  }
  return {};
}

// Relies on fields filled in by whoever built the failure: names for the lists, needs and free for
// a full disk. An unknown free space is left out of the text.
std::string Failure::logReason() const {
  switch (kind) {
    case Case::allGone: return "every picked file is gone: " + quotedNamesSummary(names);
    case Case::onlyLinks: return "only links were picked, and links are never followed: " + quotedNamesSummary(names);
    case Case::unreadable: return "could not read " + (names.empty() ? std::string() : names[0]) + ": " + why;
    case Case::diskFull:
      return "no room for the zip: needs about " + fileStyleByteCount(needs) +
             (free ? ", " + fileStyleByteCount(*free) + " free" : std::string()) + "; " + why;
    case Case::stillInICloud:
      return countedNoun(names.size(), "file") + " still in iCloud (" + quotedNamesSummary(names) + "): " + why;
    case Case::zipFailed: return "zip failed: " + why;
    case Case::cancelled: return "cancelled by the person";
  }
  return why;
}

// Takes the last non-empty line of the error output, or the status when there is none. In
// "a\nb\n\n" the end moves from 5 to 4 to 3 past the breaks, and the line found is "b".
std::string archiverFailure(const platform::Bytes& standardError, int exitStatus) {
  const auto text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(reinterpret_cast<const char*>(standardError.data()), static_cast<std::int32_t>(standardError.size())));
  const auto isLineBreak = [](UChar32 c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
  };
  std::int32_t end = text.length();
  while (end > 0) {
    std::int32_t start = end;
    while (start > 0 && !isLineBreak(text.char32At(start - 1))) start = text.moveIndex32(start, -1);
    if (start < end) {
      std::string line;
      icu::UnicodeString(text, start, end - start).toUTF8String(line);
      return line;
    }
    // Here start equals end, so the character before it is a line break; stepping over it is what
    // makes the loop end.
    end = text.moveIndex32(start, -1);
  }
  return "zip stopped with status " + std::to_string(exitStatus);
}

// With no placeholders reported, waitForICloud returns at once. startDownload and downloadError
// are not set here, so callers must keep testing them before use.
Doors liveDoors() {
  Doors doors;
  doors.iCloud.placeholders = [](const std::vector<fs::path>&) { return std::vector<fs::path>{}; };
  doors.iCloud.isDownloaded = [](const fs::path&) { return true; };
  doors.freeSpace = [](const fs::path& where) -> std::optional<std::int64_t> {
    // prepare asks before the destination is created, so the nearest existing parent answers for
    // it.
    fs::path at = where;
    std::error_code ec;
    while (!at.empty() && !fs::exists(at, ec)) at = at.parent_path();
    struct statvfs vfs {};
    if (at.empty() || ::statvfs(at.c_str(), &vfs) != 0) return std::nullopt;
    // f_bavail leaves out blocks reserved for the superuser and is counted in units of f_frsize,
    // not f_bsize.
    return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
  };
  doors.archive = [](const fs::path& folder, const fs::path& zipFile, ShareCancel& cancel) -> std::optional<std::string> {
    platform::ProcessOptions options;
    options.executable = "zip";
    // -y keeps links as links; the folder's contents are the archive's top level.
    options.arguments = {"-r", "-y", "-q", zipFile.string(), "."};
    options.workingDirectory = folder;
    options.captureStandardOutput = false;
    // zip removes its temporary file when asked to stop; the cancelled run then exits non-zero.
    // The runner sends the stop itself, and only while zip is unreaped: its id can't have
    // gone to another process yet.
    platform::ProcessStreaming stop;
    stop.shouldStop = [&cancel] { return cancel.isCancelled(); };
    auto outcome = platform::runProcess(options, stop);
    if (!outcome) return "zip would not start: " + std::string(platform::describe(outcome.error()));
    // A cancel that came before the first look at it can find zip already done: the run was
    // still asked to stop, so it is told as stopped, never as an archive made.
    if (outcome->exitCode == 0) return cancel.isCancelled() ? std::optional<std::string>("stopped before it finished") : std::nullopt;
    return archiverFailure(outcome->standardError, outcome->exitCode);
  };
  doors.willGather = [](const fs::path&) {};
  doors.now = [] { return std::chrono::system_clock::now(); };
  doors.pause = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
  doors.uuid = [] { return platform::Uuid::random().toString(); };
  return doors;
}

platform::Result<Made, Failure> prepare(const std::vector<fs::path>& picks, const fs::path& destination, const Doors& doors,
                                        ShareCancel& cancel, const std::function<void(const Step&)>& progress) {
  auto uuid = [&] { return doors.uuid ? doors.uuid() : platform::Uuid::random().toString(); };
  LeftOut leftOut;
  std::vector<fs::path> keep, linkPicks;
  std::set<std::string> seen;
  for (const auto& pick : picks) {
    // Compares spelling, not identity: "/a/./b" repeats "/a/b", while two hard links to one file
    // both stay.
    if (!seen.insert(pick.lexically_normal().string()).second) continue;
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
    // Reached with nothing to share. A single link among the picks is enough to report links, even
    // if other picks are gone.
    if (linkPicks.empty()) {
      auto f = failed(Failure::Case::allGone);
      f.names = leftOut.gone;
      return std::unexpected(f);
    }
    auto f = failed(Failure::Case::onlyLinks);
    f.names = leftOut.links;
    f.url = linkPicks.front();
    return std::unexpected(f);
  }
  if (auto waited = waitForICloud(keep, doors, cancel, progress)) return std::unexpected(*waited);
  if (cancel.isCancelled()) return std::unexpected(failed(Failure::Case::cancelled));
  // A lone file is handed over where it is, with no copy, no room check and no destination folder
  // made. If it vanished during the wait, the test fails and the gathering loop below reports it
  // gone.
  if (keep.size() == 1 && itemKind(keep[0]) == ItemKind::file) return Made{Made::AsIs{keep[0], leftOut}};

  std::int64_t total = 0, extra = 0;
  const auto home = volumeOf(destination);
  for (const auto& item : keep) {
    const auto size = byteSize(item);
    total += size;
    // Copies made on another volume than the zip's take room there too.
    if (const auto own = volumeOf(item); home && own && *own != *home) extra += size;
  }
  // With 300 MB on the destination's volume and 200 MB on another, total is 500, extra 200 and
  // needed 700. The reserve is added in the comparison but not in the reported needs, and an
  // unknown free space lets the run go on.
  const std::int64_t needed = total + extra;
  if (doors.freeSpace)
    if (auto free = doors.freeSpace(destination); free && *free < needed + kRoomReserveBytes) {
      auto f = failed(Failure::Case::diskFull, "checked before zipping");
      f.needs = needed;
      f.free = free;
      return std::unexpected(f);
    }

  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return std::unexpected(failed(Failure::Case::zipFailed, "the Shelf's folder could not be made: " + ec.message()));
  // mkdtemp writes the chosen name over the X's in place, so pattern must be a writable string and
  // holds the real path afterwards.
  std::string pattern = (destination / ".gather-XXXXXX").string();
  if (!::mkdtemp(pattern.data()))
    return std::unexpected(failed(Failure::Case::zipFailed, "no working folder beside the Shelf's: " +
                                                                 std::generic_category().message(errno)));
  const fs::path working = pattern;
  // Removes the copies on each way out of prepare, early returns included. The partial zip lies
  // outside this folder and has to be removed separately.
  struct RemoveWorking {
    fs::path path;
    ~RemoveWorking() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } removeWorking{working};

  const bool anyFolder = std::ranges::any_of(keep, [](const fs::path& p) { return itemKind(p) == ItemKind::folder; });
  if (progress) progress(Step{Step::Kind::gathering, keep.size(), anyFolder, 0});
  struct Recorded {
    fs::path url;
    bool folder = false;
  };
  std::vector<Recorded> recorded;
  std::set<std::string> used;
  for (const auto& item : keep) {
    if (cancel.isCancelled()) return std::unexpected(failed(Failure::Case::cancelled));
    if (doors.willGather) doors.willGather(item);
    // The kind is read again because the wait and earlier copies take time. An item that has since
    // become a link is not followed; it is listed with the gone ones.
    const ItemKind kind = itemKind(item);
    const std::string name = item.filename().string();
    if (kind == ItemKind::link || kind == ItemKind::missing) {
      leftOut.gone.push_back(name);
      continue;
    }
    const bool isFolder = kind == ItemKind::folder;
    const fs::path copy = working / copyName(name, isFolder && !isPackage(item), used);
    std::error_code copyError;
    // copy_symlinks copies links as links. Without it their targets' contents would be copied,
    // wherever they lie, before cutOutsideLinks could look at them.
    fs::copy(item, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks, copyError);
    if (!copyError) {
      if (isFolder)
        for (auto& cut : cutOutsideLinks(copy, name)) leftOut.links.push_back(std::move(cut));
      recorded.push_back({item, isFolder});
      continue;
    }
    // The item vanished during its copy. The half-made copy must go, because the archive takes in
    // everything under the working folder.
    if (itemKind(item) == ItemKind::missing) {
      std::error_code ignored;
      fs::remove_all(copy, ignored);
      leftOut.gone.push_back(name);
      continue;
    }
    const int code = copyError.value();
    // Read while the copies still exist, as the working folder is removed on return; the figure is
    // the room left at the moment of failure.
    const auto free = doors.freeSpace ? doors.freeSpace(destination) : std::nullopt;
    if (code == ENOSPC) {
      auto f = failed(Failure::Case::diskFull, copyError.message());
      f.needs = total;
      f.free = free;
      return std::unexpected(f);
    }
    auto f = failed(Failure::Case::unreadable, code == EPERM || code == EACCES ? "permission denied" : copyError.message());
    f.names = {name};
    f.url = item;
    return std::unexpected(f);
  }
  if (recorded.empty()) {
    auto f = failed(Failure::Case::allGone);
    f.names = leftOut.gone;
    return std::unexpected(f);
  }
  if (cancel.isCancelled()) return std::unexpected(failed(Failure::Case::cancelled));
  // Other picks may have vanished while gathering. A lone file left is shared from its own place,
  // and its copy is dropped with the working folder.
  if (recorded.size() == 1 && !recorded[0].folder) return Made{Made::AsIs{recorded[0].url, leftOut}};

  // Name and count come from what was really copied: of three picks with one gone, the zip is
  // "<first> and 1 more".
  const std::string base = zipBaseName(recorded[0].url.filename().string(),
                                       recorded[0].folder && !isPackage(recorded[0].url), recorded.size());
  const bool items = std::ranges::any_of(recorded, [](const Recorded& r) { return r.folder; });
  std::int64_t bytes = 0;
  for (const auto& r : recorded) bytes += byteSize(r.url);
  if (progress) progress(Step{Step::Kind::zipping, recorded.size(), items, bytes});
  std::string hidden = ".";
  hidden += uuid();
  hidden += ".partial";
  // The partial sits beside the working folder, not in it, or zip would be archiving its own
  // output and the cleanup would delete it. zip adds ".zip" only to names without an extension, so
  // ".partial" keeps the file at this path.
  const fs::path partial = destination / hidden;
  // archive is called without a test for being empty, so Doors must supply it. It gives a reason
  // on failure and none on success.
  if (auto why = doors.archive(working, partial, cancel)) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    // Asked before the reason is read: a stopped zip also comes back as a failure, and would
    // otherwise be reported as a broken one.
    if (cancel.isCancelled()) return std::unexpected(failed(Failure::Case::cancelled));
    if (looksLikeAFullDisk(*why)) {
      auto f = failed(Failure::Case::diskFull, *why);
      f.needs = bytes;
      f.free = doors.freeSpace ? doors.freeSpace(destination) : std::nullopt;
      return std::unexpected(f);
    }
    return std::unexpected(failed(Failure::Case::zipFailed, *why));
  }
  // Catches a cancel that an archive door did not notice itself. This is the last look; once
  // finishZip starts, the zip is kept.
  if (cancel.isCancelled()) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    return std::unexpected(failed(Failure::Case::cancelled));
  }
  auto zip = finishZip(partial, destination, base);
  if (!zip) return std::unexpected(zip.error());
  return Made{Made::Zip{*zip, recorded.size(), items, bytes, leftOut}};
}

}  // namespace PrepareToShare
}  // namespace halvo
