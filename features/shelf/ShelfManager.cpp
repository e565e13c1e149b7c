/*
 * Turns drops, new screenshots and stored rows into one newest-first list, and keeps that list in
 * step with its pictures, its facts, its JSON file and the files in ShelfDrops. A drop enters
 * through takeDrop or handleDrop and is cut down to one kind per item; pictures and links are
 * first written into ShelfDrops, so that add() only ever sees paths. Changes publish `items`
 * before they call save() and releaseFiles(), because both read `items` to learn which files are
 * still listed. Work that answers later holds a weak copy of alive_ and does nothing once the
 * shelf is gone.
 */
#include "features/shelf/ShelfManager.hpp"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "features/clipboard/ClipboardManager.hpp"
#include "features/lists/StoredRows.hpp"
#include "platform/FileIconTheme.hpp"
#include "platform/FileURL.hpp"
#include "platform/Log.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/PercentDecoding.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

// keepSeconds hands these out unchanged, and sweepExpired compares its period with kDaySeconds to
// choose the words of its log line.
constexpr double kDaySeconds = 86'400.0, kWeekSeconds = 604'800.0;
// The longest file name the file systems here take, in bytes.
constexpr std::size_t kMaxNameBytes = 255;

// A path that ends in "/" has an empty file name, so "/a/b/" answers itself whole and a log line
// still has something to show.
std::string lastComponent(const std::string& path) {
  const auto name = std::filesystem::path(path).filename().string();
  return name.empty() ? path : name;
}

std::vector<std::string> namesOf(const std::vector<ShelfManager::Item>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(lastComponent(i.path));
  return out;
}

// A URL's text: a scheme, ":" and something after it, no blanks or control characters.
bool parsesAsURL(const std::string& s) {
  // At least one character must stand on each side of the first colon: "a:" and ":b" are refused,
  // "a:b" passes.
  const auto colon = s.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= s.size() || !platform::isValidUTF8(s)) return false;
  // The casts here and below matter: isalpha and isalnum are undefined for a negative char, which
  // a byte above 0x7f is where char is signed.
  if (!std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  // Without the cast, the bytes of a non-ASCII character could compare as negative, fall under
  // 0x20 and get a good link refused.
  return std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

// Works in a single pass over the input, so the ampersands it inserts are not escaped a second
// time.
std::string xmlEscaped(const std::string& s) {
  std::string out;
  for (const char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// "Image 2025-03-04 at 09.15.02" in the local zone.
std::string imageName(platform::Clock::WallTime at) {
  // The text is 28 characters plus its terminator, well within the buffer. It is exact to the
  // second only, so two pictures kept in the same second get the same name, and keepDroppedFile
  // numbers the later one.
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[64];
  std::strftime(buf, sizeof buf, "Image %Y-%m-%d at %H.%M.%S", &local);
  return buf;
}

// itemOf demands all four of these keys. Renaming one here alone would make every row written from
// then on fail to load.
nlohmann::json rowOf(const ShelfManager::Item& item) {
  return {{"id", item.id.toString()},
          {"path", item.path},
          {"addedAt", rows::secondsSince2001(item.addedAt)},
          {"isScreenshot", item.isScreenshot}};
}

// Reads the four fields first and checks what they hold afterwards, and answers only the first
// problem found, with the row's index.
platform::Result<ShelfManager::Item, RowProblem> itemOf(const nlohmann::json& row, std::size_t index) {
  auto id = rows::text(row, index, "id");
  if (!id) return std::unexpected(id.error());
  auto path = rows::text(row, index, "path");
  if (!path) return std::unexpected(path.error());
  auto added = rows::date(row, index, "addedAt");
  if (!added) return std::unexpected(added.error());
  auto shot = rows::boolean(row, index, "isScreenshot");
  if (!shot) return std::unexpected(shot.error());
  const auto uuid = platform::Uuid::parse(*id);
  if (!uuid) return std::unexpected(rows::wrong("id", "is not a UUID", index));
  // Calls such as stat stop reading at a NUL, so a path with one inside would be checked as a
  // different, shorter path than the one listed.
  if (path->empty() || path->front() != '/' || path->find('\0') != std::string::npos)
    return std::unexpected(rows::wrong("path", "is not an absolute path", index));
  // The length counts bytes, not characters; a path of exactly 4096 bytes is still accepted.
  if (path->size() > ShelfManager::kMaxPathBytes)
    return std::unexpected(
        rows::wrong("path", "is longer than " + std::to_string(ShelfManager::kMaxPathBytes) + " bytes", index));
  return ShelfManager::Item{*uuid, *path, *added, *shot};
}

}  // namespace

// Counts what came, before oneKindEach trims it: one file with a PNG of it is 2 here but 1 in
// takenCount. Refused files and a text count here and not there.
std::size_t ShelfDrop::itemCount() const {
  const auto loaded =
      files.size() + refusedFiles.size() + links.size() + (pictureBytes().empty() ? 0 : 1) + (text ? 1 : 0);
  // A drag whose every offered type came back empty still held its one item.
  return loaded == 0 && !types.empty() ? 1 : loaded;
}

// Works on a copy; the text, the offered types and the refusals pass through unchanged.
ShelfDrop ShelfDrop::oneKindEach() const {
  ShelfDrop out = *this;
  // Refused files count as well, so a picture does not slip in as a substitute for a file that was
  // left out.
  if (!out.files.empty() || !out.refusedFiles.empty()) {
    out.png.clear();
    out.jpeg.clear();
    out.picture.clear();
  }
  // Must come after the step above. One file, a PNG and two links keep the file and both links,
  // because the PNG is already gone; without the file, the PNG stays and the links go.
  if (!out.pictureBytes().empty()) out.links.clear();
  return out;
}

std::size_t ShelfDrop::takenCount() const {
  const ShelfDrop each = oneKindEach();
  return each.files.size() + each.links.size() + (each.pictureBytes().empty() ? 0 : 1);
}

std::optional<std::string> ShelfDrop::neverLoaded() const {
  // A refused file counts as an answer here, since the caller logs each of those with its own
  // reason.
  if (!files.empty() || !refusedFiles.empty() || !links.empty() || !pictureBytes().empty()) return std::nullopt;
  const struct {
    const char* noun;
    std::vector<std::string_view> types;
  } kinds[] = {
      {"file", {platform::PasteboardType::fileURL}},
      {"image",
       {"public.image", platform::PasteboardType::png, platform::PasteboardType::jpeg, platform::PasteboardType::tiff,
        platform::PasteboardType::gif, platform::PasteboardType::bmp, platform::PasteboardType::webp}},
      {"link", {platform::PasteboardType::url}},
  };
  // The order of the table decides: a drag that offered both an image and a URL, with neither
  // loaded, is reported as an image.
  for (const auto& kind : kinds) {
    const auto offered = std::find_if(types.begin(), types.end(), [&](const std::string& t) {
      return std::find(kind.types.begin(), kind.types.end(), t) != kind.types.end();
    });
    if (offered == types.end()) continue;
    std::string detail = "no payload";
    // The first refusal of any type of this kind gives the reason, which need not be the type that
    // matched above.
    for (const auto& [type, why] : refusedTypes)
      if (std::find(kind.types.begin(), kind.types.end(), type) != kind.types.end()) {
        detail = why;
        break;
      }
    return std::string("Halvo shelf: a dropped ") + kind.noun + " never loaded (" + detail + ")";
  }
  // Reached when only other types were offered, such as text; takeDrop relies on this to go on and
  // treat the drop as text.
  return std::nullopt;
}

// The result refers to a member of this drop, so the drop must outlive it. Callers that trim first
// keep the result of oneKindEach in a named variable for that reason.
const std::vector<std::uint8_t>& ShelfDrop::pictureBytes() const {
  return !png.empty() ? png : !jpeg.empty() ? jpeg : picture;
}

// Peels the link from the outside in: path, then user part, then port or brackets. An authority
// "u@h:80" becomes "h:80" and then "h".
std::string shelfLinkName(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return "Link";
  std::string host = url.substr(scheme + 3);
  // Cutting the path first keeps an "@" or ":" inside it from being taken for the end of a user
  // part or the start of a port.
  host = host.substr(0, host.find_first_of("/?#"));
  if (const auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  if (host.starts_with('[')) {
    // An address in brackets: the address itself, without its brackets or port.
    const auto close = host.find(']');
    // For "[::1]:80" the closing bracket is at 4, so three characters from 1 give "::1". Without a
    // closing bracket the host becomes empty and ends as "Link" below.
    host = close == std::string::npos ? std::string() : host.substr(1, close - 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  // The host as it reads, its escapes undone; one that does not decode to text is no name.
  auto decoded = platform::percentDecoded(host);
  if (!decoded) return "Link";
  host = std::move(*decoded);
  // The path was cut off earlier, so a slash here can only come from an undone escape. Left in, it
  // would turn the file name into a path with a folder.
  std::replace(host.begin(), host.end(), '/', '-');
  // Any host a link can hold names its file, but one whose bytes are no text or that hides
  // a control character in the name.
  bool plain = !host.empty() && platform::isValidUTF8(host);
  // The code points are read only once the bytes are known to be UTF-8; otherwise the loop runs
  // over an empty string and `plain` stays false.
  for (const char32_t c : plain ? platform::codePoints(host) : std::u32string())
    if (platform::isControl(c)) plain = false;
  // A leading dot would hide the file, and "." or ".." name no file at all.
  if (!plain || host.starts_with('.')) return "Link";
  // Room for " 999" and ".webloc" within a file name's 255 bytes.
  constexpr std::size_t kHostBytes = kMaxNameBytes - 16;
  if (host.size() > kHostBytes) {
    // The limit is 255 - 16 = 239 bytes. host[cut] is the first byte to be dropped; while it is a
    // continuation byte (10xxxxxx) the cut moves back. A two-byte character at 238 and 239 thus
    // goes whole, leaving 238 bytes.
    std::size_t cut = kHostBytes;  // never inside a character
    while (cut > 0 && (static_cast<unsigned char>(host[cut]) & 0xC0) == 0x80) --cut;
    host.resize(cut);
  }
  return host;
}

// Escapes the markup characters and nothing else. The caller has already put the link through
// parsesAsURL, so it is valid UTF-8, as the header declares, without blanks or ASCII control
// characters.
std::string weblocFile(const std::string& url) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n\t<key>URL</key>\n\t<string>";
  out += xmlEscaped(url);
  out += "</string>\n</dict>\n</plist>\n";
  return out;
}

std::string ShelfManager::Item::sizeLine(const std::optional<FileFacts>& facts) const {
  auto ext = std::filesystem::path(path).extension().string();
  ext = platform::asciiLowered(ext);
  // Tested before the facts, so a link reads "Link" even while its facts are missing. The
  // extension was lowered first, so ".WEBLOC" counts too.
  if (ext == ".webloc") return "Link";
  if (!facts) return {};
  if (facts->isFolder) return "Folder";
  if (facts->bytes) return fileStyleByteCount(*facts->bytes);
  return {};
}

namespace {
constexpr const char* kDropsFolderName = "ShelfDrops";
}  // namespace

// A failure to make the folder is dropped here, so a caller that needs the folder must find out
// from its own first write.
std::filesystem::path ShelfManager::madeDropsFolder(const std::filesystem::path& folder) {
  const auto drops = folder / kDropsFolderName;
  std::error_code ignored;
  std::filesystem::create_directories(drops, ignored);
  return drops;
}

// Only works out paths and touches no file; restore() does the reading. The launch time comes from
// the given clock and not from `now`, which can't be set yet. The clock is held by reference and
// must outlive the shelf.
ShelfManager::ShelfManager(std::filesystem::path folder, const platform::Clock& clock)
    : drops_(folder / kDropsFolderName), listFile_(folder / "shelf.json"), clock_(clock), launchDate_(clock.wallNow()) {}

ShelfManager::~ShelfManager() {
  retentionWork_.cancel();
  settingsSweep_.cancel();
  // The loop must stop watching before the descriptor is closed, or it would watch a closed number
  // that the system may hand to another file.
  folderSource_.reset();
  if (folderDescriptor_ >= 0) ::close(folderDescriptor_);
}

void ShelfManager::startScreenshotWatch(platform::RunLoop& loop, const std::filesystem::path& folder) {
  // A second call does nothing once a watch stands. folderDescriptor_ is set only after both
  // inotify calls worked, so after a failure the call can be tried again.
  if (folderDescriptor_ >= 0 || folder.empty()) return;
  screenshotFolder_ = folder;
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return;
  // Both events mean a finished file: one whose writer closed it, or one renamed into the folder.
  // Mere creation is not watched, as the picture would still be incomplete.
  if (::inotify_add_watch(fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
    ::close(fd);
    return;
  }
  folderDescriptor_ = fd;
  std::weak_ptr<bool> alive = alive_;
  folderSource_ = loop.watch(fd, platform::FdEvent::readable, [this, alive](unsigned) {
    if (!alive.lock()) return;
    alignas(struct inotify_event) char buffer[4096];
    // Empties the queue so that the descriptor stops being readable; the events themselves are not
    // looked at, since the scan reads the whole folder. The loop ends only because the descriptor
    // is non-blocking: on an empty queue read fails instead of waiting.
    while (::read(folderDescriptor_, buffer, sizeof buffer) > 0) {
    }
    scanScreenshotFolder();
  });
}

void ShelfManager::scanScreenshotFolder() {
  // Returns before any path is marked as known, so the setting being off leaves no trace in
  // knownScreenshotPaths_.
  if (autoScreenshots && !autoScreenshots()) return;
  std::error_code ec;
  std::filesystem::directory_iterator it(screenshotFolder_, ec);
  if (ec) return;
  for (const auto& entry : it) {
    const auto name = entry.path().filename().string();
    const auto path = entry.path().string();
    if (name.starts_with('.') || knownScreenshotPaths_.contains(path)) continue;
    // What the desktop's screenshot tools name their pictures.
    if (!name.starts_with("Screenshot") || !name.ends_with(".png")) continue;
    struct statx sx {};
    // If statx fails, this earliest possible time stays and the launch test below skips the file.
    platform::Clock::WallTime made = platform::Clock::WallTime::min();
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) == 0) {
      // Not every file system records a birth time; the mask tells whether it was filled in, and
      // the time of last change stands in for it.
      const auto& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
      made = platform::Clock::WallTime(std::chrono::duration_cast<platform::Clock::WallTime::duration>(
          std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
    }
    if (made <= launchDate_) continue;
    // Marked before the delay, not after it: another event within the 0.6 s scans the folder again
    // and would otherwise land the same file twice.
    knownScreenshotPaths_.insert(path);
    std::weak_ptr<bool> alive = alive_;
    auto land = [this, alive, path] {
      std::error_code gone;
      // The file may have been moved or deleted during the wait, so it is looked for again before
      // it lands.
      if (alive.lock() && std::filesystem::exists(path, gone)) ingestCapture(path);
    };
    if (later) (void)later(kScreenshotDelaySeconds, std::move(land));  // never called off
    else land();
  }
}

const std::vector<std::string>& ShelfManager::dropTypes() {
  static const std::vector<std::string> types{"public.file-url", "public.image", "public.url", "public.plain-text",
                                              "public.utf8-plain-text"};
  return types;
}

void ShelfManager::line(const std::string& text) const {
  if (log) log(text);
  else platform::Log::line(text);
}

platform::Clock::WallTime ShelfManager::moment() const { return now ? now() : clock_.wallNow(); }

bool ShelfManager::owns(const std::string& path) const {
  // The closing slash keeps a sibling such as "ShelfDrops2/x" from matching. The folder itself is
  // not owned either, as the path must be longer than the base.
  const auto base = drops_.string() + "/";
  if (path.size() <= base.size() || !path.starts_with(base)) return false;
  // "ShelfDrops/../x" lies elsewhere: only plain components count.
  for (const auto& part : std::filesystem::path(path.substr(base.size())))
    if (part == "." || part == ".." || part.empty()) return false;
  return true;
}

// Made anew for each use. Its log callback holds a plain `this`, so the result must not be kept
// longer than the shelf.
OwnedFolder ShelfManager::ownedFolder() const {
  return OwnedFolder{drops_, "shelf", "file", "the shelf", [this](const std::string& l) { line(l); }};
}

StoredList& ShelfManager::store() {
  if (!store_) {
    // The rows are built from `items` at the moment the contents callback runs, so a delayed write
    // stores the list as it is then, not as it was when the save was asked for.
    auto seams = rows::heldListSeams(
        alive_,
        [this] {
          nlohmann::json array = nlohmann::json::array();
          for (const auto& item : items.peek()) array.push_back(rowOf(item));
          return array;
        },
        &later, [this](const std::string& l) { line(l); });
    store_ = std::make_unique<StoredList>(listFile_, "shelf", "file", "the shelf", std::move(seams.contents),
                                          std::move(seams.later), std::move(seams.log));
  }
  return *store_;
}

void ShelfManager::saveNow() { store().saveNow(); }

std::optional<ShelfManager::FileFacts> ShelfManager::fileFacts(const std::string& path) {
  struct stat st {};
  // stat follows links, so the facts are those of the file pointed to. A folder keeps `bytes`
  // empty, and whether a file is a picture is judged from its name alone.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileFacts facts;
  if (S_ISDIR(st.st_mode)) {
    facts.isFolder = true;
    return facts;
  }
  facts.bytes = static_cast<std::int64_t>(st.st_size);
  facts.isPicture = platform::fileNameIsPicture(lastComponent(path));
  return facts;
}

// Call it only after the item is in `items`: requestPicture throws away a picture whose entry is
// not listed. A file that can't be read leaves no facts.
void ShelfManager::readFactsAndPicture(const Item& item) {
  if (auto f = fileFacts(item.path)) facts.modify([&](auto& m) { m[item.id] = *f; });
  requestPicture(item);
}

std::vector<ShelfManager::Item> ShelfManager::add(const std::vector<std::string>& paths, bool isScreenshot) {
  // All changes go into a copy that is published once, so watchers of `items` never see the list
  // half done or over 40.
  auto list = items.peek();
  std::vector<Item> touched, made;
  const auto at = moment();
  // Each path goes in at the front, so the last one given ends up first: adding a, then b gives b,
  // a.
  for (const auto& path : paths) {
    // A link counts by what it points to: a link to nothing is no file to shelve.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) || ec) {
      line("Halvo shelf: a file was not shelved (" + platform::quotedName(lastComponent(path)) +
           " is no longer where it was dropped from)");
      continue;
    }
    // A path already listed is moved, not doubled: it keeps its id, picture, facts and screenshot
    // mark, and only its time is new.
    auto it = std::find_if(list.begin(), list.end(), [&](const Item& i) { return i.path == path; });
    Item item;
    if (it != list.end()) {
      item = *it;
      list.erase(it);
      item.addedAt = at;
    } else {
      item = Item{platform::Uuid::random(), path, at, isScreenshot};
      made.push_back(item);
    }
    list.insert(list.begin(), item);
    touched.push_back(item);
  }
  if (touched.empty()) return {};
  std::vector<Item> gone;
  if (list.size() > maxItems) {
    // With 39 entries and 3 new ones the list has 42, and the last 2 fall out. A call with more
    // than 40 new paths even loses its own first ones, which is why the loops below check that an
    // entry is still listed.
    gone.assign(list.begin() + maxItems, list.end());
    list.resize(maxItems);
  }
  forget(gone);
  items.set(list);
  for (const auto& m : made)
    if (std::any_of(list.begin(), list.end(), [&](const Item& i) { return i.id == m.id; })) readFactsAndPicture(m);
  save(false);
  releaseFiles(gone);
  if (!gone.empty()) {
    const auto names = namesOf(gone);
    // The 40 in this text is written out and must be changed together with maxItems.
    line("Halvo shelf: let go of " + countedNoun(gone.size(), "file") + " past the 40 the shelf holds (" +
         quotedNamesSummary(names) + ")");
    lastEvicted.set(names);
  }
  std::vector<Item> out;
  for (const auto& t : touched)
    if (std::any_of(list.begin(), list.end(), [&](const Item& i) { return i.id == t.id; })) out.push_back(t);
  return out;
}

void ShelfManager::forget(const std::vector<Item>& gone) {
  if (gone.empty()) return;
  thumbnails.modify([&](auto& m) {
    for (const auto& g : gone) m.erase(g.id);
  });
  facts.modify([&](auto& m) {
    for (const auto& g : gone) m.erase(g.id);
  });
}

void ShelfManager::ingestCapture(const std::string& path) {
  // A capture that did not land (its file gone) still counts as ingested and still flashes.
  (void)add({path}, true);
  if (onCaptureIngested) onCaptureIngested();
  if (screenshotFlash && !screenshotFlash()) return;
  std::weak_ptr<bool> alive = alive_;
  auto flash = [this, alive](Picture picture) {
    if (alive.lock()) screenshotEvent.emit(std::move(picture));
  };
  // Asks without the icon fallback, so a capture that yields no picture still sends its event,
  // with a null picture. Without `pictures` the thumbnail is made here and the event goes out
  // before this call returns.
  if (pictures) return pictures(path, kFlashWidthPixels, kFlashHeightPixels, false, std::move(flash));
  auto made = platform::pictureThumbnail(path, kFlashWidthPixels, kFlashHeightPixels);
  flash(made ? std::make_shared<const platform::RgbaPicture>(std::move(*made)) : nullptr);
}

void ShelfManager::remove(const platform::Uuid& id) {
  auto list = items.peek();
  std::vector<Item> gone;
  for (auto it = list.begin(); it != list.end();) {
    if (it->id == id) {
      gone.push_back(*it);
      it = list.erase(it);
    } else {
      ++it;
    }
  }
  // An unknown id changes nothing and causes no save.
  if (gone.empty()) return;
  items.set(std::move(list));
  forget(gone);
  save(false);
  releaseFiles(gone);
}

void ShelfManager::clear() {
  // This must be a copy taken before the list is emptied, as releaseFiles needs the paths at the
  // end.
  auto gone = items.peek();
  items.set({});
  thumbnails.set({});
  facts.set({});
  save(false);
  releaseFiles(gone);
}

// `automatic` is false for add, remove and clear, and true for what restore and the expiry sweep
// do by themselves.
void ShelfManager::save(bool automatic) {
  auto& list = store();
  list.changed(automatic);
  // Files held back earlier are deleted only once the list can be written. One that is listed
  // again by now is spared; the rest go.
  if (list.canWrite() && !heldDrops_.files.empty()) {
    std::set<std::string> listed;
    for (const auto& i : items.peek()) listed.insert(i.path);
    std::vector<std::filesystem::path> unlisted;
    for (const auto& f : heldDrops_.files)
      if (!listed.contains(f.string())) unlisted.push_back(f);
    heldDrops_.files.clear();
    ownedFolder().deleteFiles(unlisted);
  }
  // Each saved change may alter which entry is oldest, so the expiry timer is set anew here.
  scheduleSweep();
}

// Expects `items` to be without the entries in `gone` already. Picks only files inside ShelfDrops
// that no remaining entry lists, each once; files elsewhere on disk are never passed on.
void ShelfManager::releaseFiles(const std::vector<Item>& gone) {
  std::set<std::string> listed;
  for (const auto& i : items.peek()) listed.insert(i.path);
  std::vector<std::filesystem::path> owned;
  for (const auto& g : gone)
    if (owns(g.path) && !listed.contains(g.path) &&
        std::find(owned.begin(), owned.end(), std::filesystem::path(g.path)) == owned.end())
      owned.emplace_back(g.path);
  heldDrops_.release(owned, ownedFolder(), store());
}

void ShelfManager::restore() {
  heldDrops_.files.clear();
  std::vector<Item> loaded;
  (void)store().load([&](const nlohmann::json& row, std::size_t index) -> std::optional<RowProblem> {
    auto item = itemOf(row, index);
    if (!item) return item.error();
    loaded.push_back(*item);
    return std::nullopt;
  });
  std::vector<Item> kept;
  for (const auto& item : loaded) {
    std::error_code ec;
    // An entry whose file is gone is left out of the list, but that alone causes no save.
    if (std::filesystem::exists(item.path, ec) && !ec) kept.push_back(item);
  }
  if (kept.size() < loaded.size())
    line("Halvo shelf: left out " + countedNoun(loaded.size() - kept.size(), "file") + " no longer on disk");
  const auto folder = ownedFolder();
  folder.clearPartials();
  std::set<std::string> listed;
  const auto base = drops_.string() + "/";
  // Notes the first part below ShelfDrops: an entry at "ShelfDrops/a/b" marks "a" as listed, so
  // the folder holding it is not put back as a stray.
  for (const auto& item : kept)
    if (owns(item.path)) listed.insert(std::filesystem::path(item.path.substr(base.size())).begin()->string());
  std::vector<Item> back;
  const auto at = moment();
  // A file without a row gets a new id and the present time, so its day or week starts over.
  for (const auto& file : folder.unlistedFiles(listed)) back.push_back({platform::Uuid::random(), file.string(), at, false});
  auto list = back;
  list.insert(list.end(), kept.begin(), kept.end());
  // The list must be published before pictures are asked for, since an answer may come at once and
  // is dropped for an unlisted id. It is not cut to 40 here; the next add does that.
  items.set(list);
  for (const auto& item : list) readFactsAndPicture(item);
  if (!back.empty()) {
    line("Halvo shelf: put back " + countedNoun(back.size(), "file") + " that no row listed (" +
         quotedNamesSummary(namesOf(back)) + "), from " + drops_.filename().string());
    save(true);
  }
  sweepExpired();
}

std::optional<double> ShelfManager::keepSeconds() const {
  switch (keep ? keep() : ShelfKeep::forever) {
    case ShelfKeep::forever: return std::nullopt;
    case ShelfKeep::day: return kDaySeconds;
    case ShelfKeep::week: return kWeekSeconds;
  }
  return std::nullopt;
}

void ShelfManager::sweepExpired() {
  const auto period = keepSeconds();
  const auto at = moment();
  std::vector<Item> expired, rest;
  for (const auto& item : items.peek()) {
    // The limit itself counts as old, which fits scheduleSweep: it arms for oldest + period
    // exactly. With a strict comparison, a sweep on that moment would find nothing and arm itself
    // for the same moment again.
    const bool old = period && std::chrono::duration<double>(at - item.addedAt).count() >= *period;
    (old ? expired : rest).push_back(item);
  }
  if (expired.empty()) {
    // Also the way a changed keep choice takes hold: with nothing to let go of, the timer is still
    // set for the new period.
    scheduleSweep();
    return;
  }
  items.set(rest);
  forget(expired);
  // Reading *period is sound here, because without a period no entry can have been found old.
  line("Halvo shelf: let go of " + countedNoun(expired.size(), "file") + " kept " +
       (*period == kDaySeconds ? "for a day" : "for a week") + " (Settings: Keep files on the Shelf)");
  releaseFiles(expired);
  save(true);
}

void ShelfManager::scheduleSweep() {
  retentionWork_.cancel();
  retentionWork_ = {};
  const auto period = keepSeconds();
  const auto& list = items.peek();
  if (!period || list.empty() || (!atWall && !later)) return;
  auto oldest = list.front().addedAt;
  // Looks through the whole list instead of taking the last entry: stored times are kept over a
  // relaunch and the clock can be set back, so list order need not be time order.
  for (const auto& i : list) oldest = std::min(oldest, i.addedAt);
  const auto due = oldest + std::chrono::duration_cast<platform::Clock::WallTime::duration>(
                                std::chrono::duration<double>(*period));
  std::weak_ptr<bool> alive = alive_;
  auto sweep = [this, alive] {
    if (alive.lock()) sweepExpired();
  };
  if (atWall) {
    retentionWork_ = atWall(due, std::move(sweep));
    return;
  }
  // An entry already overdue gives a negative wait, which becomes 0.
  retentionWork_ = later(std::max(0.0, std::chrono::duration<double>(due - moment()).count()), std::move(sweep));
}

void ShelfManager::watchSettings(platform::Signal<>& changes) {
  std::weak_ptr<bool> alive = alive_;
  settingsWatch_ = changes.connect([this, alive] {
    if (!alive.lock()) return;
    // Each notice replaces the waiting sweep: notices at 0 s and 0.2 s give one sweep, at 0.5 s.
    // Without `later` every notice sweeps at once.
    settingsSweep_.cancel();
    settingsSweep_ = {};
    if (!later) {
      sweepExpired();
      return;
    }
    settingsSweep_ = later(kSettingsSweepDelaySeconds, [this, alive] {
      if (alive.lock()) sweepExpired();
    });
  });
}

void ShelfManager::writeFileURLs(const std::vector<std::string>& paths) {
  if (!pasteboard) return;
  std::vector<platform::PasteboardItem> out;
  for (const auto& p : paths)
    if (auto url = platform::fileURLOfPath(p)) out.push_back(platform::PasteboardItem::fileURL(*url));
  // The contents are cleared even when no path could be made into a URL, and the callback below
  // runs after a refused write too.
  pasteboard->clearContents();
  (void)pasteboard->writeObjects(out);  // a refused write leaves the pasteboard empty; nothing to tell
  if (afterPasteboardWrite) afterPasteboardWrite();
}

void ShelfManager::copyAll() {
  const auto& list = items.peek();
  // An empty shelf must not wipe what the pasteboard holds, which writeFileURLs would do.
  if (list.empty()) return;
  std::vector<std::string> paths;
  for (const auto& i : list) paths.push_back(i.path);
  writeFileURLs(paths);
}

void ShelfManager::copyToPasteboard(const Item& item) { writeFileURLs({item.path}); }

void ShelfManager::requestPicture(const Item& item) {
  std::weak_ptr<bool> alive = alive_;
  const auto id = item.id;
  auto answer = [this, alive, id, path = item.path](Picture picture) {
    if (!alive.lock()) return;
    const auto& list = items.peek();
    // The entry may have left while its picture was being made; storing it then would leave a
    // picture that forget() has already passed by.
    if (std::none_of(list.begin(), list.end(), [&](const Item& i) { return i.id == id; })) return;
    if (!picture && icon) picture = icon(path);
    if (!picture) return;
    thumbnails.modify([&](auto& m) { m[id] = std::move(picture); });
  };
  if (pictures) {
    pictures(item.path, kPictureWidthPixels, kPictureHeightPixels, true, std::move(answer));
    return;
  }
  auto made = platform::pictureThumbnail(item.path, kPictureWidthPixels, kPictureHeightPixels);
  answer(made ? std::make_shared<const platform::RgbaPicture>(std::move(*made)) : nullptr);
}

void ShelfManager::addAndAnnounce(const std::vector<std::string>& paths, bool quiet) {
  const auto added = add(paths);
  if (!quiet && !added.empty()) landedOnNotch.emit(added);
}

bool ShelfManager::keepDroppedFile(const std::vector<std::uint8_t>& data, const std::string& base,
                                   const std::string& ext, const std::string& wording, bool quiet) {
  std::error_code ec;
  auto name = base + "." + ext;
  // symlink_status looks at the name itself, so even a link that points to nothing counts as
  // taken. Further files of one base become "base 2", "base 3" and so on, with the extension after
  // the number.
  for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(drops_ / name, ec)); ++n)
    name = base + " " + std::to_string(n) + "." + ext;
  auto written = ownedFolder().write(platform::ByteView(data.data(), data.size()), name);
  if (!written) {
    line("Halvo shelf: " + wording + " was not kept (could not write its file: " + written.error().message() + ")");
    return false;
  }
  addAndAnnounce({written->string()}, quiet);
  return true;
}

// Answers whether the drop was of these kinds, not whether anything was kept: a link that does not
// parse or a picture that does not convert still counts as taken. Refused files alone get their
// lines but leave the answer false.
bool ShelfManager::takeFilesPicturesAndLinks(const ShelfDrop& dropped, bool quiet) {
  const ShelfDrop drop = dropped.oneKindEach();
  bool took = false;
  for (const auto& why : drop.refusedFiles) line("Halvo shelf: a dropped file never loaded (" + why + ")");
  // An item that offered a file, picture or link is of that kind even when its data never came.
  if (auto never = drop.neverLoaded()) {
    line(*never);
    return true;
  }
  if (!drop.files.empty()) {
    addAndAnnounce(drop.files, quiet);
    took = true;
  }
  const auto& picture = drop.pictureBytes();
  if (!picture.empty()) {
    // Set before the conversion, whose answer may come after this method has returned.
    // convertPicture takes the bytes by value, so the local `drop` may end before then.
    took = true;
    // Only a picture this machine decodes is kept, and always as a PNG; it is named when
    // its PNG is back on the main thread.
    std::weak_ptr<bool> alive = alive_;
    auto keepPNG = [this, alive, quiet](platform::Result<platform::Bytes, platform::PictureConvertError> png) {
      if (!alive.lock()) return;
      if (!png) line("Halvo shelf: a dropped image was not kept (it would not convert to PNG)");
      else keepDroppedFile(*png, imageName(moment()), "png", "a dropped image", quiet);
    };
    if (convertPicture) convertPicture(picture, std::move(keepPNG));
    else keepPNG(platform::reencodedPicture(platform::view(picture), platform::PictureFormat::png));
  }
  for (const auto& link : drop.links) {
    took = true;
    if (!parsesAsURL(link)) {
      line("Halvo shelf: a dropped link never loaded (it is not a link)");
      continue;
    }
    const auto xml = weblocFile(link);
    keepDroppedFile(std::vector<std::uint8_t>(xml.begin(), xml.end()), shelfLinkName(link), "webloc", "a dropped link",
                    quiet);
  }
  return took;
}

bool ShelfManager::handleDrop(const ShelfDrop& drop, bool quiet) {
  // The copy leaves the caller's drop as it was. The offered types stay in it, so a file that
  // never loaded still gets its line.
  ShelfDrop noText = drop;
  noText.text.reset();
  return takeFilesPicturesAndLinks(noText, quiet);
}

bool ShelfManager::takeDrop(const ShelfDrop& drop, ShelfManager& shelf, ClipboardManager& clipboard) {
  // Quiet, so entries that come in this way are not sent on landedOnNotch.
  const bool found = shelf.takeFilesPicturesAndLinks(drop, true);
  // A text counts only when nothing else came with it (a file's drag also offers its path as
  // text); an offered text type makes a text item even when its text never came.
  const bool offersText = std::any_of(drop.types.begin(), drop.types.end(), [](const std::string& t) {
    return t == platform::PasteboardType::string || t == "public.plain-text";
  });
  // neverLoaded is asked as well, so a drag that offered a file whose data never came does not
  // have its path kept as text.
  const bool hasText = (drop.text || offersText) && drop.files.empty() && drop.refusedFiles.empty() &&
                       drop.links.empty() && drop.pictureBytes().empty() && !drop.neverLoaded();
  if (hasText) {
    // With the history off no text is read at all, so a text that would not load is refused the same.
    if (!clipboard.historyOn()) {
      shelf.line("Halvo shelf: a dropped text was not kept (the clipboard history is off in Settings)");
      // `found` is false here, as a drop counts as text only when it brought and offered no file,
      // picture or link.
      return found;
    }
    if (!drop.text) {
      std::string detail = "no payload";
      for (const auto& [type, why] : drop.refusedTypes)
        if (type == platform::PasteboardType::string || type == "public.plain-text") {
          detail = why;
          break;
        }
      shelf.line("Halvo shelf: a dropped text never loaded (" + detail + ")");
      // True although nothing was kept: the drop was recognised as a text and has had its line, so
      // it must not be reported again as not taken.
      return true;
    }
    if (!platform::isValidUTF8(*drop.text)) {
      shelf.line("Halvo shelf: a dropped text never loaded (it is not UTF-8 text)");
      return true;
    }
    (void)clipboard.keepDroppedText(*drop.text);  // the history logs its own refusals
    return true;
  }
  if (!found) {
    std::string types;
    for (const auto& t : drop.types) {
      if (!types.empty()) types += ", ";
      types += t;
    }
    shelf.line("Halvo shelf: a " + std::to_string(drop.itemCount()) +
               "-item drop was not taken (no file, image, link or text among [" + types + "])");
    return false;
  }
  return true;
}

}  // namespace halvo
