/*
 * Records what is copied to the pasteboard and lets a clip be copied again. A change notice leads
 * to poll(), which waits for the pasteboard's answers and hands over to record(), where a text,
 * file or image clip is built and put into the shared `history`. Changes to the history then end
 * in publish() for the shown order, save() for the stored list and forget() for the pictures and
 * caches of clips that left. Rows rest in clipboard.json and pictures as files in ClipboardImages;
 * load() brings the two back in line. Callbacks that may run later hold a weak reference to
 * alive_, so one that outlives the manager does nothing.
 */
#include "features/clipboard/ClipboardManager.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "features/clipboard/ClipAge.hpp"
#include "features/lists/LogNames.hpp"
#include "features/lists/StoredRows.hpp"
#include "platform/DurableFile.hpp"
#include "platform/FileURL.hpp"
#include "platform/LocaleFormat.hpp"
#include "platform/Log.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/PictureConvert.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settingkeys/SettingRead.hpp"

namespace halvo {

namespace {

// clipOf() looks a stored kind name up in this table, so a kind missing here could be written by
// rowOf() but its row would be refused on the next load.
constexpr ClipboardManager::Kind kAllKinds[] = {ClipboardManager::Kind::text,  ClipboardManager::Kind::link,
                                                ClipboardManager::Kind::image, ClipboardManager::Kind::file,
                                                ClipboardManager::Kind::color, ClipboardManager::Kind::code};

// A stored optional field: absent (or null) is none.
const nlohmann::json* present(const nlohmann::json& row, const char* key) {
  const auto it = row.find(key);
  return it == row.end() || it->is_null() ? nullptr : &*it;
}

// A NUL byte is refused because C path functions stop at it: "/a", NUL, "b" would silently name
// "/a".
bool absolutePath(const std::string& p) {
  return !p.empty() && p.front() == '/' && p.find('\0') == std::string::npos &&
         p.size() <= ClipboardManager::kMaxPathBytes;
}

// A name that stays inside the pictures folder and is no hidden or half-written file.
bool plainName(const std::string& n) {
  // The name can come from the stored JSON and is appended to the folder's path. "../x" fails on
  // its leading dot, "a/b" on the slash.
  return !n.empty() && n.size() <= ClipboardManager::kMaxNameBytes && n.front() != '.' &&
         n.find('/') == std::string::npos && n.find('\0') == std::string::npos;
}

// Two layers of answer: the outer result fails when the field is there but is not text, while the
// inner optional is empty when the field is absent or null. Callers test the outer one first.
platform::Result<std::optional<std::string>, RowProblem> optionalText(const nlohmann::json& row, std::size_t index,
                                                                      const char* key) {
  const auto* v = present(row, key);
  if (!v) return std::optional<std::string>{};
  if (!v->is_string()) return std::unexpected(rows::wrong(key, "is not text", index));
  return std::optional<std::string>(v->get<std::string>());
}

// Builds a clip from one stored row, or returns the first problem found. The id, kind and date
// must be there; the other fields may be missing, but one that is present with the wrong type
// refuses the whole row instead of being dropped quietly.
platform::Result<ClipboardManager::Item, RowProblem> clipOf(const nlohmann::json& row, std::size_t index) {
  using Item = ClipboardManager::Item;
  Item clip;
  auto id = rows::text(row, index, "id");
  if (!id) return std::unexpected(id.error());
  const auto uuid = platform::Uuid::parse(*id);
  if (!uuid) return std::unexpected(rows::wrong("id", "is not a UUID", index));
  clip.id = *uuid;
  auto kind = rows::text(row, index, "kind");
  if (!kind) return std::unexpected(kind.error());
  const auto* k = std::find_if(std::begin(kAllKinds), std::end(kAllKinds),
                               [&](ClipboardManager::Kind c) { return ClipboardManager::kindName(c) == *kind; });
  if (k == std::end(kAllKinds)) return std::unexpected(rows::wrong("kind", "is not a kind of clip", index));
  clip.kind = *k;
  auto date = rows::date(row, index, "date");
  if (!date) return std::unexpected(date.error());
  clip.date = *date;
  auto text = optionalText(row, index, "text");
  if (!text) return std::unexpected(text.error());
  clip.text = *text;
  if (const auto* paths = present(row, "filePaths")) {
    if (!paths->is_array()) return std::unexpected(rows::wrong("filePaths", "is not a list", index));
    std::vector<std::string> list;
    // Kept as written: a path that names no file (a relative one too) is skipped where the
    // clip is copied or dragged, like a file that is gone.
    for (const auto& p : *paths) {
      if (!p.is_string()) return std::unexpected(rows::wrong("filePaths", "holds a path that is not text", index));
      list.push_back(p.get<std::string>());
    }
    clip.filePaths = std::move(list);
  }
  auto image = optionalText(row, index, "imageFile");
  if (!image) return std::unexpected(image.error());
  if (*image && !plainName(**image)) return std::unexpected(rows::wrong("imageFile", "is not a file name", index));
  clip.imageFile = *image;
  if (const auto* hash = present(row, "contentHash")) {
    // The unsigned test comes first because the JSON library also calls an unsigned number an
    // integer. A value above the signed range keeps its 64 bits and turns negative:
    // 18446744073709551615 becomes -1.
    if (hash->is_number_unsigned()) clip.contentHash = static_cast<std::int64_t>(hash->get<std::uint64_t>());
    else if (hash->is_number_integer()) clip.contentHash = hash->get<std::int64_t>();
    else return std::unexpected(rows::wrong("contentHash", "is not a whole number", index));
  }
  if (const auto* pinned = present(row, "pinned")) {
    if (!pinned->is_boolean()) return std::unexpected(rows::wrong("pinned", "is not true or false", index));
    clip.pinned = pinned->get<bool>();
  }
  auto app = optionalText(row, index, "app");
  if (!app) return std::unexpected(app.error());
  clip.app = *app;
  // Trouble inside the caption is reported under the row's own field name. A caption without an
  // app is kept; one without a readable date refuses the row.
  if (const auto* caption = present(row, "caption")) {
    auto at = rows::date(*caption, index, "date");
    if (!at) return std::unexpected(rows::wrong("caption", "has no date", index));
    auto from = optionalText(*caption, index, "app");
    if (!from) return std::unexpected(rows::wrong("caption", "names no app", index));
    clip.caption = ClipboardManager::Caption{*at, *from};
  }
  return clip;
}

// The counterpart of clipOf(): a field added to one must be added to the other or it is lost over
// a save and load. Unset optional fields are left out, which present() reads back as none.
nlohmann::json rowOf(const ClipboardManager::Item& clip) {
  nlohmann::json row = {{"id", clip.id.toString()},
                        {"kind", ClipboardManager::kindName(clip.kind)},
                        {"date", rows::secondsSince2001(clip.date)}};
  if (clip.text) row["text"] = *clip.text;
  if (clip.filePaths) row["filePaths"] = *clip.filePaths;
  if (clip.imageFile) row["imageFile"] = *clip.imageFile;
  if (clip.contentHash) row["contentHash"] = *clip.contentHash;
  row["pinned"] = clip.pinned;
  if (clip.app) row["app"] = *clip.app;
  if (clip.caption) {
    nlohmann::json caption = {{"date", rows::secondsSince2001(clip.caption->date)}};
    if (clip.caption->app) caption["app"] = *clip.caption->app;
    row["caption"] = std::move(caption);
  }
  return row;
}

// A white-space character that is no line break becomes a plain space.
bool lineBreak(UChar32 c) { return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool whiteSpace(UChar32 c) { return u_isUWhiteSpace(c) != 0; }

bool containsWhitespace(std::string_view t) {
  const auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(t.data(), static_cast<std::int32_t>(t.size())));
  // moveIndex32 steps by whole code points, so a character stored as two UTF-16 units is never
  // tested by halves.
  for (std::int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1))
    if (whiteSpace(u.char32At(i))) return true;
  return false;
}

// Whitespace and line breaks (any Unicode ones) off both ends; empty for a blank text.
std::string trimmedUnicode(const std::string& s) {
  const auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
  // UTF-16 positions, with `last` one past the end of what is kept. For two spaces, "a" and one
  // space, first stops at 2 and last at 3. In a blank text first runs up to last and the result is
  // empty.
  std::int32_t first = 0, last = u.length();
  while (first < last && whiteSpace(u.char32At(first))) first = u.moveIndex32(first, 1);
  while (last > first && whiteSpace(u.char32At(u.moveIndex32(last, -1)))) last = u.moveIndex32(last, -1);
  std::string out;
  u.tempSubStringBetween(first, last).toUTF8String(out);
  return out;
}

// The first `limit` user-perceived characters; invalid UTF-8 reads as U+FFFD.
std::string cutToGraphemes(const std::string& s, std::size_t limit) {
  return platform::withReplacementCharacters(platform::firstCharacters(s, limit));
}

// "http(s)://" then an authority as a web address has it (user info before an "@", a host
// of the characters a host may carry, or a bracketed address, a port after a colon), then
// only printable ASCII.
bool parsesAsURL(std::string_view lower) {
  // Relies on classify() having checked the scheme, so "://" is sure to be found. With "b:80/c"
  // after it, hostEnd is 4, the authority is "b:80", and the parts below come out as host "b" and
  // port ":80".
  const auto rest = lower.substr(lower.find("://") + 3);
  const auto hostEnd = rest.find_first_of("/?#");
  const auto authority = rest.substr(0, hostEnd);
  // The last "@" ends the user info; an earlier one falls into the user info, where authorityChar
  // lets it through.
  const auto at = authority.rfind('@');
  const auto hostAndPort = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (hostAndPort.empty()) return false;
  // The characters an authority may carry: unreserved, percent escapes, sub-delimiters,
  // ":" and "@"; non-ASCII for an international name.
  const auto authorityChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("-._~%!$&'()*+,;=:@").find(c) != std::string_view::npos ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  std::string_view host = hostAndPort, port;
  // A bracketed address has colons of its own, so it must be split before the search for a port
  // colon. "[::1]:80" gives close 4 and port ":80"; "[]" gives close 1 and is refused as empty.
  if (hostAndPort.front() == '[') {
    const auto close = hostAndPort.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    for (const char c : hostAndPort.substr(1, close - 1))
      if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return false;
    host = hostAndPort.substr(0, close + 1);
    port = hostAndPort.substr(close + 1);
    if (!port.empty() && port.front() != ':') return false;
  } else {
    // The first colon ends the host. In "a:b:80" the port becomes ":b:80", which fails the digit
    // check below.
    const auto colon = hostAndPort.find(':');
    host = hostAndPort.substr(0, colon);
    if (colon != std::string_view::npos) port = hostAndPort.substr(colon);
    if (host.empty()) return false;
    for (const char c : host)
      if (c == ':' || c == '@' || !authorityChar(c)) return false;
  }
  // The port still has its colon, so a bare ":" leaves no digits to check and passes.
  if (!port.empty())
    for (const char c : port.substr(1))
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  for (const char c : authority.substr(0, at == std::string_view::npos ? 0 : at))
    if (!authorityChar(c)) return false;
  // Goes over everything after the scheme and refuses control characters, spaces and the listed
  // punctuation. Bytes from 0x80 up are not on the list, so non-ASCII text in a path still counts
  // as a link.
  for (const char c : rest)
    if (static_cast<unsigned char>(c) < 0x21 || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' ||
        c == '^' || c == '`' || c == '{' || c == '|' || c == '}')
      return false;
  return true;
}

std::string_view trimmedQuery(std::string_view q) { return platform::trimmed(q); }

}  // namespace

// changeCount starts at the pasteboard's present count, so what was already on it when the manager
// was made is not taken for a new copy by poll().
ClipboardManager::ClipboardManager(platform::Pasteboard& pasteboard, const platform::UserDefaults* defaults,
                                   const platform::Clock& clock, std::filesystem::path folder)
    : changeCount(pasteboard.changeCount()),
      pasteboard_(pasteboard),
      defaults_(defaults),
      clock_(clock),
      folder_(std::move(folder)) {}

// Timers that capture `this` are cancelled. Running beats are not settled here, so a clip still
// shown as copied does not move up unless saveNow() ran before.
ClipboardManager::~ClipboardManager() {
  pollSoon_.cancel();
  settingsLook_.cancel();
  for (auto& b : beats_) b.end.cancel();
}

void ClipboardManager::line(const std::string& text) const {
  if (log) log(text);
  else platform::Log::line(text);
}

// The `now` hook, when set, stands in for the clock in every date given to a clip.
platform::Clock::WallTime ClipboardManager::moment() const { return now ? now() : clock_.wallNow(); }

ClipboardHistory::TimeOfDay ClipboardManager::clockText() const {
  if (timeOfDay) return timeOfDay;
  return [](platform::Clock::WallTime t) { return shortTimeOfDay(t); };
}

// Formats the time alone, with no date part, and returns an empty text when the platform cannot
// format it.
std::string ClipboardManager::shortTimeOfDay(platform::Clock::WallTime t, const std::string& locale,
                                             const std::string& timeZone) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  const auto text = platform::formatDateStyle(static_cast<double>(ms), platform::DateStyle::none,
                                              platform::DateStyle::shortStyle, locale, timeZone);
  if (!text) return {};
  // Styles put a narrow no-break space before "PM"; a title keeps plain spaces.
  std::string out;
  // Tabs and every space separator other than the plain one become U+0020; other characters pass
  // through unchanged.
  for (char32_t c : platform::codePoints(*text))
    platform::appendCodePoint(out, c == 0x09 || (c != 0x20 && platform::isSpaceSeparator(c)) ? U' ' : c);
  return out;
}

// Makes the stored list on first use. Without a folder there is none and the history lives in
// memory alone, so each caller has to test the pointer.
StoredList* ClipboardManager::store() {
  if (folder_.empty()) return nullptr;
  if (!store_) {
    auto seams = rows::heldListSeams(
        alive_,
        [this] {
          // Reads the history at the moment the list asks for its contents, not when the change
          // was reported. Rows are written in recency order, which is the order load() reads them
          // back in.
          nlohmann::json array = nlohmann::json::array();
          for (const auto& clip : history.recency) array.push_back(rowOf(clip));
          return array;
        },
        &later, [this](const std::string& l) { line(l); });
    store_ = std::make_unique<StoredList>(folder_ / "clipboard.json", "clipboard", "clip", "the history",
                                          std::move(seams.contents), std::move(seams.later), std::move(seams.log));
  }
  return store_.get();
}

// A new value on each call, with an empty path when there is no folder. Its log callback captures
// `this`, so it must not be kept longer than the manager.
OwnedFolder ClipboardManager::picturesFolder() const {
  return OwnedFolder{folder_.empty() ? std::filesystem::path{} : folder_ / "ClipboardImages",
                     "clipboard",
                     "picture",
                     "the history",
                     [this](const std::string& l) { line(l); }};
}

// An empty path is the answer both for a manager without a folder and for a name that plainName()
// refuses, and callers test for it. The folder name has to match the one in picturesFolder().
std::filesystem::path ClipboardManager::pictureFile(const std::string& name) const {
  if (folder_.empty() || !plainName(name)) return {};
  return folder_ / "ClipboardImages" / name;
}

// A setting below kLeastLimit is raised to it, so a zero or negative value cannot empty the
// history.
std::int64_t ClipboardManager::limit() const {
  return std::max(Settings::read(defaults_, Settings::clipboardLimit), kLeastLimit);
}

// Cuts the history and hands back what was let go, nothing more. The caller still has to publish,
// save and pass the result to forget(), or the pictures and caches of those clips stay behind.
std::vector<ClipboardManager::Item> ClipboardManager::trimToLimit() { return history.trim(limit()); }

void ClipboardManager::publish() {
  auto shown = history.displayOrder();
  // The signal is set only when the shown list really differs, so watchers are not woken for
  // nothing.
  if (shown != items.peek()) items.set(std::move(shown));
  // filter() makes a key for each clip it is given, even one that has left the history. More keys
  // than clips means some are stale, and only then is the map swept.
  if (searchKeys_.size() > history.recency.size())
    std::erase_if(searchKeys_, [&](const auto& entry) { return history.item(entry.first) == nullptr; });
}

// Replaces the history with what is on disk. The order matters: image clips without a file are
// left out, duplicates are merged, unlisted pictures are put back, and the limit is applied last.
// forget() and save() come after that because both look at the finished history.
void ClipboardManager::load() {
  cancelBeats();
  // The held pictures are dropped from the waiting list, not deleted: the rows about to be read
  // may name them again.
  heldPictures_.files.clear();
  auto* list = store();
  if (!list) return;
  std::vector<Item> loaded;
  (void)list->load([&](const nlohmann::json& row, std::size_t index) -> std::optional<RowProblem> {
    auto clip = clipOf(row, index);
    if (!clip) return clip.error();
    loaded.push_back(std::move(*clip));
    return std::nullopt;
  });
  ClipboardHistory next;
  std::size_t gone = 0;
  for (auto& clip : loaded) {
    if (clip.kind == Kind::image) {
      std::error_code ec;
      const auto file = clip.imageFile ? pictureFile(*clip.imageFile) : std::filesystem::path{};
      // An image clip with no picture name, a refused name or no regular file behind it has
      // nothing to show or copy, so it does not enter the history.
      if (file.empty() || !std::filesystem::is_regular_file(file, ec)) {
        ++gone;
        continue;
      }
    }
    next.recency.push_back(std::move(clip));
  }
  if (gone) line("Halvo clipboard: left out " + countedNoun(gone, "image clip") + " whose file is gone");
  // Taken before the merge: a duplicate merged away still lists its picture, so the
  // picture goes with it instead of coming back as a pinned clip of its own.
  std::set<std::string> listed;
  std::set<platform::Uuid> ids;
  for (const auto& c : next.recency) {
    if (c.imageFile) listed.insert(*c.imageFile);
    ids.insert(c.id);
  }
  searchKeys_.clear();
  picturesFolder().clearPartials();
  auto merged = next.mergeDuplicates();
  if (!merged.empty())
    line("Halvo clipboard: merged " + countedNoun(merged.size(), "clip") + " held twice into the one copied last");
  history = next;
  const auto back = putBackUnlistedPictures(listed, ids);
  // Recorded from the back, so the first picture found is recorded last and counts as the most
  // recent of them.
  for (auto it = back.rbegin(); it != back.rend(); ++it) (void)history.record(*it);
  if (!back.empty()) {
    std::vector<std::string> names;
    for (const auto& c : back) names.push_back(c.imageFile.value_or(""));
    line("Halvo clipboard: put back " + countedNoun(back.size(), "picture") + " that no clip listed (" +
         quotedNamesSummary(names) + "), from ClipboardImages, pinned (no rule lets a pin go)");
  }
  // Trimmed only after the merge; before it, clips held twice would take up places and push others
  // out.
  auto trimmed = trimToLimit();
  if (!trimmed.empty())
    line("Halvo clipboard: let go of " + countedNoun(trimmed.size(), "clip") + " past the limit of " +
         std::to_string(limit()) + " (Settings: Keep up to)");
  publish();
  forget(merged);
  forget(trimmed);
  // Clips left out for a missing picture do not by themselves cause a save here. Their rows leave
  // the file when another change has it written.
  if (!back.empty() || !merged.empty() || !trimmed.empty()) save(true);
  hashUnhashedPictures();
}

// Makes a pinned image clip for each picture file that no row lists, and logs the files it leaves
// alone. `ids` is taken by value because it grows with each clip made, which keeps two of them
// from sharing an id.
std::vector<ClipboardManager::Item> ClipboardManager::putBackUnlistedPictures(const std::set<std::string>& listed,
                                                                              std::set<platform::Uuid> ids) {
  std::vector<Item> out;
  if (folder_.empty()) return out;
  std::vector<std::string> leftAlone;
  for (const auto& file : picturesFolder().unlistedFiles(listed)) {
    std::error_code ec;
    auto ext = file.extension().string();
    ext = platform::asciiLowered(ext);
    const auto name = file.filename().string();
    // The extension was lowered first, so "A.PNG" is taken as well. Folders and names that
    // pictureFile() would refuse are left alone, since a clip could not reach them later.
    if (ext != ".png" || !std::filesystem::is_regular_file(file, ec) || !plainName(name)) {
      leftAlone.push_back(name);
      continue;
    }
    Item clip;
    // recordImage() names a picture after its clip's id, so the file name usually gives the clip
    // its former id back. A name that is no UUID, or an id already in use, gets a random one.
    const auto own = platform::Uuid::parse(file.stem().string());
    clip.id = own && !ids.contains(*own) ? *own : platform::Uuid::random();
    ids.insert(clip.id);
    clip.kind = Kind::image;
    clip.date = moment();
    // No content hash is set here; hashUnhashedPictures(), at the end of load(), fills it in from
    // the file.
    clip.imageFile = name;
    clip.pinned = true;
    out.push_back(std::move(clip));
  }
  if (!leftAlone.empty())
    line("Halvo clipboard: left alone " + countedNoun(leftAlone.size(), "file") + " in ClipboardImages that no clip lists (" +
         quotedNamesSummary(leftAlone) + "): Halvo keeps only .png pictures there");
  return out;
}

// Fills in missing hashes for image clips, since recordImage() can recognise a picture copied
// again only by its hash. Files are read through offMain when that hook is set, otherwise right
// here before the call returns.
void ClipboardManager::hashUnhashedPictures() {
  // What the reading needs is copied out beforehand, because the work may run off the main loop
  // and must not touch the history there.
  struct Read {
    platform::Uuid id;
    std::string name;
    std::filesystem::path file;
    std::optional<std::int64_t> hash;
    std::string why;  // when it could not be read
  };
  std::vector<Read> reads;
  for (const auto& c : history.recency)
    if (c.kind == Kind::image && c.imageFile && !c.contentHash) reads.push_back({c.id, *c.imageFile, pictureFile(*c.imageFile), {}, {}});
  if (reads.empty()) return;
  std::weak_ptr<bool> alive = alive_;
  // Applied back on the main loop, and only to a clip that still names the file it had.
  auto landed = [this, alive](const std::vector<Read>& done) {
    if (!alive.lock()) return;
    std::vector<std::string> failed;
    std::string firstWhy;
    for (const auto& r : done) {
      if (r.hash) continue;
      const auto* clip = history.item(r.id);
      // A clip that left or now names another file while the reading went on is no failure worth a
      // log line.
      if (!clip || clip->imageFile != r.name) continue;
      if (failed.empty()) firstWhy = r.why;
      failed.push_back(r.name);
    }
    if (!failed.empty())
      line("Halvo clipboard: could not read " + countedNoun(failed.size(), "picture") + " kept without a hash (" +
           quotedNamesSummary(failed) + "): " + firstWhy + "; copying the same picture again adds a second clip");
    // Hashes go into a copy, which replaces the history only if at least one was taken.
    ClipboardHistory next = history;
    bool any = false;
    for (const auto& r : done)
      if (r.hash) any |= next.setHash(*r.hash, r.id, r.name);
    if (!any) return;
    // With the hashes known, two image clips holding the same picture can be recognised as one.
    auto merged = next.mergeDuplicates();
    history = std::move(next);
    publish();
    // New hashes without a merge do not cause a save. They are in the history and go out with the
    // next write of the list.
    if (merged.empty()) return;
    line("Halvo clipboard: merged " + countedNoun(merged.size(), "clip") + " held twice into the one copied last");
    forget(merged);
    save(true);
  };
  // backOnMain is copied into the work so that the member is not read from another thread.
  auto work = [reads = std::move(reads), landed, back = backOnMain]() mutable {
    for (auto& r : reads) {
      // The hash covers the file's bytes, as in recordImage(), which hashes just what it writes.
      // The two must stay alike or a picture would not match its own later copy.
      if (auto bytes = platform::readFile(r.file)) r.hash = fnv1a64(platform::stringOf(*bytes));
      else r.why = bytes.error().message();
    }
    if (back) back([landed, reads] { landed(reads); });
    else landed(reads);
  };
  if (offMain) offMain(std::move(work));
  else work();
}

// Beats are settled first, so a clip copied again moments ago is written in its new place.
void ClipboardManager::saveNow() {
  settleBeats();
  if (auto* list = store()) list->saveNow();
}

// Reports a change to the stored list, then deletes held pictures that no clip names. `automatic`
// is true where the manager changed the list on its own (loading, merging, a lowered limit) and
// false for changes that follow from a copy or a user's action.
void ClipboardManager::save(bool automatic) {
  auto* list = store();
  if (!list) return;
  list->changed(automatic);
  // While the list cannot be written, the file on disk may still name the held pictures, so they
  // stay for a later save.
  if (!list->canWrite() || heldPictures_.files.empty()) return;
  // The file now says which pictures are listed: the held ones no clip names go.
  std::vector<std::filesystem::path> unlisted;
  for (const auto& f : heldPictures_.files) {
    const auto name = f.filename().string();
    if (std::none_of(history.recency.begin(), history.recency.end(), [&](const Item& c) { return c.imageFile == name; }))
      unlisted.push_back(f);
  }
  heldPictures_.files.clear();
  picturesFolder().deleteFiles(unlisted);
}

// Lets go of all that belongs to clips no longer in the history: picture files, beats, the copied
// mark and caches. The clips must already be out of `history`, because a picture that a remaining
// clip names is kept.
void ClipboardManager::forget(const std::vector<Item>& gone) {
  if (gone.empty()) return;
  std::vector<std::filesystem::path> release;
  for (const auto& clip : gone) {
    if (!clip.imageFile) continue;
    const auto file = pictureFile(*clip.imageFile);
    const bool listed = std::any_of(history.recency.begin(), history.recency.end(),
                                    [&](const Item& c) { return c.imageFile == clip.imageFile; });
    // Two gone clips may have shared one picture; its path is released once.
    if (!file.empty() && !listed && std::find(release.begin(), release.end(), file) == release.end())
      release.push_back(file);
  }
  if (auto* list = store(); list && !release.empty()) heldPictures_.release(release, picturesFolder(), *list);
  for (const auto& clip : gone) {
    dropBeats(clip.id);
    if (copiedItemID.peek() == clip.id) copiedItemID.set(std::nullopt);
    imageCache_.erase(clip.id);
    searchKeys_.erase(clip.id);
    thumbnailsFailed_.erase(clip.id);
    // Tested first because modify() would otherwise wake the watchers of the thumbnails with
    // nothing changed.
    if (thumbnails.peek().contains(clip.id)) thumbnails.modify([&](auto& all) { all.erase(clip.id); });
  }
}

// For a limit that was lowered in the settings. Beats are settled before the trim so that an old
// clip just copied again has moved up and is not let go for its former place.
void ClipboardManager::enforceLimit() {
  if (!history.isOverLimit(limit())) return;
  settleBeats();
  auto gone = trimToLimit();
  publish();
  if (gone.empty()) return;
  line("Halvo clipboard: let go of " + countedNoun(gone.size(), "clip") + " past the limit of " +
       std::to_string(limit()) + " (Settings: Keep up to)");
  forget(gone);
  save(true);
}

void ClipboardManager::record(Item clip) {
  // Clips copied again earlier move up first, so the new clip ends up above them.
  settleBeats();
  (void)history.record(std::move(clip));
  auto gone = trimToLimit();
  publish();
  save(false);
  forget(gone);
}

// Beats: a clip copied again stays where it is while it shows as copied, then moves up.
void ClipboardManager::startBeat(const platform::Uuid& id) {
  // Clicking the same clip again restarts its time instead of adding a second beat. Different
  // clips can have beats running side by side.
  dropBeats(id);
  Beat beat{id, moment(), {}};
  // Without the `later` hook the beat gets no timer and lasts until it is settled, dropped or
  // cancelled.
  if (later) {
    std::weak_ptr<bool> alive = alive_;
    beat.end = later(kCopiedSeconds, [this, alive, id] {
      if (alive.lock()) endBeat(id);
    });
  }
  beats_.push_back(std::move(beat));
  copiedItemID.set(id);
}

void ClipboardManager::endBeat(const platform::Uuid& id) {
  const auto it = std::find_if(beats_.begin(), beats_.end(), [&](const Beat& b) { return b.id == id; });
  if (it == beats_.end()) return;
  // Taken out before the erase, which makes `it` invalid. The clip gets the time of the click, not
  // the time the beat ended.
  const auto clicked = it->clicked;
  beats_.erase(it);
  // If another clip was copied in the meantime, the mark is that clip's and stays.
  if (copiedItemID.peek() == id) copiedItemID.set(std::nullopt);
  // Kept for comparison, so a beat that leaves the list as it was does not cause a save.
  const auto before = history.recency;
  (void)history.bringBack(id, clicked, std::nullopt);
  publish();
  if (history.recency != before) save(false);
}

// Ends all running beats at once, for callers about to change or write the list. Beats are kept in
// click order: with A clicked, then B, A is brought back first and B after it, so B ends up as the
// more recent one.
void ClipboardManager::settleBeats() {
  if (beats_.empty()) return;
  auto running = std::move(beats_);
  beats_.clear();
  for (auto& b : running) {
    b.end.cancel();
    (void)history.bringBack(b.id, b.clicked, std::nullopt);
  }
  copiedItemID.set(std::nullopt);
  publish();
  save(false);
}

// Unlike settleBeats(), this moves no clip: load() is about to replace the history the beats refer
// to.
void ClipboardManager::cancelBeats() {
  for (auto& b : beats_) b.end.cancel();
  beats_.clear();
  copiedItemID.set(std::nullopt);
}

// Leaves copiedItemID as it is; startBeat() sets it anew and forget() clears it.
void ClipboardManager::dropBeats(const platform::Uuid& id) {
  std::erase_if(beats_, [&](Beat& b) {
    if (b.id != id) return false;
    b.end.cancel();
    return true;
  });
}

// These names are written into the stored rows and matched on load. Changing one would make
// clipOf() refuse the rows already saved under it.
std::string ClipboardManager::kindName(Kind kind) {
  switch (kind) {
    case Kind::text: return "text";
    case Kind::link: return "link";
    case Kind::image: return "image";
    case Kind::file: return "file";
    case Kind::color: return "color";
    case Kind::code: return "code";
  }
  return "text";
}

std::string ClipboardManager::describe(Kind kind) {
  return kind == Kind::image ? "an image clip" : "a " + kindName(kind) + " clip";
}

bool ClipboardManager::historyOn() const {
  // When the `historySetting` hook is set it decides instead of the stored defaults, and an empty
  // answer from it means the setting's fallback.
  if (historySetting) return historySetting().value_or(Settings::clipboardHistory.fallback);
  return Settings::read(defaults_, Settings::clipboardHistory);
}

// The watch: a look at the change count after each change while the history is on.
void ClipboardManager::start(platform::Signal<>* settingsNotice) {
  if (started_) return;
  started_ = true;
  // Loading comes before the watch begins, because load() replaces the history and would discard a
  // clip recorded earlier. A second call to start() does nothing.
  load();
  syncPolling();
  if (settingsNotice) {
    std::weak_ptr<bool> alive = alive_;
    // The notice comes before the change: the setting is read once the loop is back.
    settingsWatch_ = settingsNotice->connect([this, alive] {
      if (!alive.lock()) return;
      if (!later) {
        syncPolling();
        return;
      }
      // Several notices before the loop comes round end in one look at the setting.
      settingsLook_.cancel();
      settingsLook_ = later(0, [this, alive] {
        if (alive.lock()) syncPolling();
      });
    });
  }
}

// Brings the watch in line with the setting. It may be called at any time: if the wanted state is
// the one already in force, only the shown setting and the paused mark are touched.
void ClipboardManager::syncPolling() {
  historyShown.set(historyOn());
  const bool target = started_ && historyOn();
  if (started_ && !target) pausedWhileOff_ = true;
  if (target == watching_) return;
  pollSoon_.cancel();
  pollSoon_ = {};
  changesWatch_.reset();
  watching_ = target;
  if (!target) return;
  if (pausedWhileOff_) {
    // What was copied while the history was off is never recorded.
    changeCount = pasteboard_.changeCount();
    pausedWhileOff_ = false;
  }
  std::weak_ptr<bool> alive = alive_;
  changesWatch_ = pasteboard_.changes().connect([this, alive](std::int64_t) {
    if (!alive.lock()) return;
    if (!later) {
      poll();
      return;
    }
    // This program's own copy announces itself before its items are written.
    if (pollSoon_.isPending()) return;
    // By the time the loop is back, copyAgain() has stored the new change count, so poll() finds
    // nothing new and the program's own copy is not recorded. One pending poll is enough for
    // several notices, since the count is read when it runs.
    pollSoon_ = later(0, [this, alive] {
      if (alive.lock()) poll();
    });
  });
}

void ClipboardManager::poll() {
  const auto count = pasteboard_.changeCount();
  if (count == changeCount) return;
  // Noted even when the history turns out to be off, so this copy is not picked up by a later poll
  // once it is on again.
  changeCount = count;
  if (!historyOn()) return;
  // Another program's copy is read as its answers come; a later copy meanwhile is its own poll.
  std::weak_ptr<bool> alive = alive_;
  pasteboard_.whenRead([this, alive, count] {
    if (alive.lock() && pasteboard_.changeCount() == count) record();
  });
}

// Decides what the copy is and records one clip at most: files if every URL names a local file,
// else a picture, else text.
void ClipboardManager::record() {
  const auto types = pasteboard_.types();
  if (types.empty()) return;
  // One of these marks among the types is enough to leave the whole copy unrecorded, whatever else
  // it offers.
  for (const auto& t : types)
    if (t == platform::PasteboardType::concealed || t == platform::PasteboardType::transient ||
        t == platform::PasteboardType::autoGenerated || t == platform::PasteboardType::promisedFile)
      return;
  const auto app = frontmostApp ? frontmostApp() : std::nullopt;
  std::vector<std::string> paths;
  bool allFiles = true;
  const auto urls = pasteboard_.readFileURLs();
  // The host name is looked up only when there are URLs to compare it with.
  const std::string thisHost = urls.empty() ? std::string() : platform::localHostName();
  for (const auto& url : urls) {
    // Another host's file, a malformed URL or a path that is not UTF-8 is no file here.
    auto path = platform::pathOfFileURL(url, thisHost);
    if (!path || !absolutePath(*path)) {
      // One URL that is no local file drops the file reading altogether, so a clip never lists
      // just part of what was copied; the copy may still be kept as a picture or text.
      allFiles = false;
      break;
    }
    paths.push_back(std::move(*path));
  }
  if (allFiles && !paths.empty()) {
    recordFiles(paths, app);
    return;
  }
  const auto has = [&](std::string_view type) { return std::find(types.begin(), types.end(), type) != types.end(); };
  // PNG is preferred because it is stored as it comes, while a TIFF has to be converted first.
  const std::string_view pictureType = has(platform::PasteboardType::png)    ? platform::PasteboardType::png
                                       : has(platform::PasteboardType::tiff) ? platform::PasteboardType::tiff
                                                                             : std::string_view{};
  if (!pictureType.empty())
    if (const auto data = pasteboard_.data(pictureType); data && !data->empty()) {
      (void)recordImage(platform::view(*data), pictureType, app);
      return;
    }
  if (const auto text = pasteboard_.string()) (void)recordText(*text, app);
}

// Expects text already trimmed, as recordText() passes it, because whitespace anywhere rules out a
// link or a colour. A link is tested before a colour, and code before falling back to plain text.
ClipboardManager::Kind ClipboardManager::classify(std::string_view t) {
  const bool spaced = containsWhitespace(t);
  if (spaced) return looksLikeCode(t) ? Kind::code : Kind::text;
  std::string lower(t);
  lower = platform::asciiLowered(lower);
  if ((lower.starts_with("http://") || lower.starts_with("https://")) && parsesAsURL(lower)) return Kind::link;
  if (t.size() > 1 && t.front() == '#') {
    const auto digits = t.substr(1);
    // Three, six or eight hex digits after the "#" make a colour: "#1a2b3c" has six and passes,
    // while "#12345" has five and ends up as text.
    if ((digits.size() == 3 || digits.size() == 6 || digits.size() == 8) &&
        std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isxdigit(c) != 0; }))
      return Kind::color;
  }
  return looksLikeCode(t) ? Kind::code : Kind::text;
}

// Counts bracket-like symbols, "=" and ";". Two are enough when there is a line break. On a single
// line it takes three and a "(" or "{": "f(x);" has three and is code, "a = b" has one and is not,
// and "<b></b>" has four but no "(" or "{", so it is not.
bool ClipboardManager::looksLikeCode(std::string_view text) {
  std::size_t symbols = 0;
  for (const char c : text)
    if (std::string_view("{}();=<>[]").find(c) != std::string_view::npos) ++symbols;
  if (text.find('\n') != std::string_view::npos && symbols >= 2) return true;
  // Counted as a person counts characters, not code points.
  if (platform::characterCount(text) > 120 || symbols < 3) return false;
  return text.find_first_of("({") != std::string_view::npos;
}

// The trimmed text decides whether the copy is blank and what kind it is, but the text is kept
// with its outer whitespace. The return value is false for blank text alone.
bool ClipboardManager::recordText(const std::string& text, const std::optional<std::string>& app) {
  const auto trimmed = trimmedUnicode(text);
  if (trimmed.empty()) return false;
  Item clip;
  clip.id = platform::Uuid::random();
  clip.kind = classify(trimmed);
  clip.date = moment();
  clip.text = cutToGraphemes(text, kTextCharacters);
  // Hashed after the cut, so two long texts that differ only past kTextCharacters get the same
  // hash.
  clip.contentHash = fnv1a64(*clip.text);
  clip.app = app;
  record(std::move(clip));
  return true;
}

void ClipboardManager::recordFiles(const std::vector<std::string>& paths, const std::optional<std::string>& app) {
  if (paths.empty()) return;
  auto name = [](const std::string& p) { return ClipboardHistory::fileName(p); };
  Item clip;
  clip.id = platform::Uuid::random();
  clip.kind = Kind::file;
  clip.date = moment();
  clip.filePaths = paths;
  if (paths.size() == 1) {
    clip.text = name(paths.front());
  } else {
    // The title names at most three files: five of them read as "5 items: a, b, c".
    std::string t = std::to_string(paths.size()) + " items: ";
    for (std::size_t i = 0; i < paths.size() && i < 3; ++i) {
      if (i) t += ", ";
      t += name(paths[i]);
    }
    clip.text = std::move(t);
  }
  // Joined with line breaks so that different lists hash differently: without them "/a" and "/b"
  // would give the same "/a/b" as one single path. The order counts too.
  std::string joined;
  for (const auto& p : paths) {
    if (!joined.empty()) joined += '\n';
    joined += p;
  }
  clip.contentHash = fnv1a64(joined);
  clip.app = app;
  record(std::move(clip));
}

// Keeps a picture as a file and a clip that names it. A picture the history already holds gets no
// second file; its clip is brought back with the new time and app. The size limit applies to the
// data as it arrived, before any conversion.
bool ClipboardManager::recordImage(platform::ByteView data, std::string_view type,
                                   const std::optional<std::string>& app) {
  if (data.size() > kPictureBytes) {
    line("Halvo clipboard: an image copy was not kept (" + fileStyleByteCount(std::int64_t(data.size())) +
         ", over the " + fileStyleByteCount(std::int64_t(kPictureBytes)) + " the history keeps)");
    return false;
  }
  platform::Bytes bytes(data.begin(), data.end());
  if (type == platform::PasteboardType::tiff)
    if (auto png = platform::reencodedPicture(data, platform::PictureFormat::png)) bytes = std::move(*png);
  // Taken after the conversion, so it describes the bytes that go into the file.
  const auto hash = fnv1a64(platform::stringOf(bytes));
  if (const auto* same = history.match(Kind::image, hash)) {
    // Copied out because settleBeats() and bringBack() rearrange the history, after which `same`
    // may no longer point at this clip.
    const auto id = same->id;
    settleBeats();
    (void)history.bringBack(id, moment(), app);
    publish();
    save(false);
    return true;
  }
  if (folder_.empty()) return false;
  const auto id = platform::Uuid::random();
  const auto name = id.toString() + ".png";
  // The file is written before the clip is recorded, so a failed write leaves no clip naming a
  // picture that is not there.
  if (auto written = picturesFolder().write(platform::view(bytes), name); !written) {
    line("Halvo clipboard: an image copy was not kept (could not write its file: " + written.error().message() + ")");
    return false;
  }
  Item clip;
  clip.id = id;
  clip.kind = Kind::image;
  clip.date = moment();
  clip.imageFile = name;
  clip.contentHash = hash;
  clip.app = app;
  record(std::move(clip));
  return true;
}

// Puts a clip back on the pasteboard and starts its beat. A clip whose content no longer exists is
// removed from the history; one the pasteboard refuses stays.
ClipboardManager::CopyAgainResult ClipboardManager::copyAgain(const platform::Uuid& id) {
  const auto* found = history.item(id);
  if (!found) {
    line("Halvo clipboard: a clip was not copied again (it is no longer in the history)");
    return CopyAgainResult::notInHistory;
  }
  const Item clip = *found;
  // Everything is gathered before the pasteboard is cleared, so a clip whose content is gone
  // leaves what the user had there untouched.
  std::optional<std::string> gone;
  std::vector<platform::PasteboardItem> out;
  switch (clip.kind) {
    case Kind::image: {
      const auto file = clip.imageFile ? pictureFile(*clip.imageFile) : std::filesystem::path{};
      std::optional<std::vector<std::uint8_t>> bytes;
      if (!file.empty())
        if (auto read = platform::readFile(file)) bytes = std::move(*read);
      if (!bytes) gone = "its image file is gone";
      else if (bytes->empty()) gone = "its image file is empty";
      else {
        platform::PasteboardItem picture;
        picture.set(platform::PasteboardType::png, platform::view(*bytes));
        out.push_back(std::move(picture));
      }
      break;
    }
    case Kind::file: {
      for (const auto& p : clip.filePaths.value_or(std::vector<std::string>{})) {
        std::error_code ec;
        // Missing files are skipped: with three paths and one file gone, two are copied. The clip
        // counts as gone only when nothing is left to write.
        if (!std::filesystem::exists(p, ec)) continue;
        if (auto url = platform::fileURLOfPath(p)) out.push_back(platform::PasteboardItem::fileURL(*url));
      }
      if (out.empty()) gone = "none of its files exist any more";
      break;
    }
    default:
      if (!clip.text) gone = "it has no text";
      else out.push_back(platform::PasteboardItem::text(*clip.text));
  }
  if (gone) {
    line("Halvo clipboard: " + describe(clip.kind) + " could not be copied again (" + *gone +
         "); removed it from the history");
    remove(id);
    return CopyAgainResult::contentGone;
  }
  pasteboard_.clearContents();
  if (!pasteboard_.writeObjects(out)) {
    line("Halvo clipboard: " + describe(clip.kind) + " was not copied again (the pasteboard refused the write)");
    return CopyAgainResult::refused;
  }
  // The program's own write is marked as seen, otherwise poll() would record it as a new clip.
  changeCount = pasteboard_.changeCount();
  startBeat(id);
  return CopyAgainResult::copied;
}

// A dropped text does not come through the pasteboard, so the check poll() makes on the setting
// has to be made here.
bool ClipboardManager::keepDroppedText(const std::string& text) {
  if (!historyOn()) {
    line("Halvo clipboard: a dropped text was not kept (the clipboard history is off in Settings)");
    return false;
  }
  if (recordText(text, frontmostApp ? frontmostApp() : std::nullopt)) return true;
  line("Halvo clipboard: a dropped text was not kept (it is blank)");
  return false;
}

void ClipboardManager::remove(const platform::Uuid& id) {
  auto gone = history.remove(id);
  publish();
  if (!gone) return;
  save(false);
  forget({*gone});
}

void ClipboardManager::togglePin(const platform::Uuid& id) {
  const auto* clip = history.item(id);
  if (!clip) return;
  const bool changed = history.setPinned(!clip->pinned, id);
  publish();
  if (changed) save(false);
}

// Empties the whole history, pinned clips included. The clips are moved out first so that forget()
// finds no remaining clip naming their pictures.
void ClipboardManager::clear() {
  auto gone = std::move(history.recency);
  history.recency.clear();
  publish();
  imageCache_.clear();
  // Emptied in one go, so watchers are told once; forget() then finds no thumbnails to remove one
  // by one.
  thumbnails.set({});
  save(false);
  forget(gone);
}

void ClipboardManager::clearUnpinned() {
  auto gone = history.clearUnpinned();
  publish();
  save(false);
  forget(gone);
}

// Loads the full picture during the call and caches it under the clip's id until the clip is
// forgotten or the history cleared. A failed load is not remembered, so the next call tries again.
ClipboardManager::Picture ClipboardManager::image(const Item& clip) {
  if (clip.kind != Kind::image || !clip.imageFile) return nullptr;
  if (const auto cached = imageCache_.find(clip.id); cached != imageCache_.end()) return cached->second;
  const auto file = pictureFile(*clip.imageFile);
  if (file.empty()) return nullptr;
  // The whole picture: no side is scaled down.
  auto loaded = platform::pictureThumbnail(file.string(), std::numeric_limits<int>::max());
  if (!loaded) return nullptr;
  auto picture = std::make_shared<const platform::RgbaPicture>(std::move(*loaded));
  imageCache_[clip.id] = picture;
  return picture;
}

void ClipboardManager::requestThumbnail(const Item& clip) {
  if (clip.kind != Kind::image || !clip.imageFile) return;
  // Nothing is done if the thumbnail exists, is being made or has failed before. A failure is
  // remembered until the clip is forgotten, which keeps a broken file from being read and logged
  // at every request.
  if (thumbnails.peek().contains(clip.id) || thumbnailsInFlight_.contains(clip.id) || thumbnailsFailed_.contains(clip.id))
    return;
  const auto file = pictureFile(*clip.imageFile);
  if (file.empty()) return;
  thumbnailsInFlight_.insert(clip.id);
  std::weak_ptr<bool> alive = alive_;
  // The id and name are copied because `clip` is a reference that may be gone when the result
  // lands.
  auto landed = [this, alive, id = clip.id, name = *clip.imageFile](Picture picture) {
    if (!alive.lock()) return;
    // Cleared before the other checks, so the id does not stay marked as in flight when the clip
    // has left or the picture failed.
    thumbnailsInFlight_.erase(id);
    if (!history.item(id)) return;  // the clip left meanwhile
    if (!picture) {
      thumbnailsFailed_.insert(id);
      line("Halvo clipboard: could not make the picture of an image clip (" + name + " did not read as an image)");
      return;
    }
    thumbnails.modify([&](auto& all) { all[id] = std::move(picture); });
  };
  auto make = [file, landed, back = backOnMain]() mutable {
    Picture picture;
    if (auto made = platform::pictureThumbnail(file.string(), kThumbnailPixels))
      picture = std::make_shared<const platform::RgbaPicture>(std::move(*made));
    if (back) back([landed, picture] { landed(picture); });
    else landed(picture);
  };
  if (offMain) offMain(std::move(make));
  else make();
}

// Looks at the disk on each call, so a picture deleted meanwhile gives none instead of a path to
// nothing.
std::optional<std::filesystem::path> ClipboardManager::pictureURL(const Item& clip) const {
  if (clip.kind != Kind::image || !clip.imageFile) return std::nullopt;
  const auto file = pictureFile(*clip.imageFile);
  std::error_code ec;
  if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

// Folds a text for searching: "Café" becomes "cafe". NFD splits the accented letter into "e" and a
// mark, the mark is dropped and the case folded. Key and query must both go through here, or they
// would not match. Where the normalizers are not available, letters with built-in accents keep
// them and only the other steps apply.
std::string ClipboardManager::searchFold(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* nfc = U_SUCCESS(status) ? icu::Normalizer2::getNFCInstance(status) : nullptr;
  const auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(u, status) : u;
  if (U_FAILURE(status)) decomposed = u;
  icu::UnicodeString kept;
  for (std::int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
    const UChar32 c = decomposed.char32At(i);
    if (u_charType(c) == U_NON_SPACING_MARK) continue;
    // Line breaks are kept, so a space typed in a query does not match across two lines, while a
    // tab or a no-break space counts as a plain space.
    kept.append(u_isUWhiteSpace(c) && !lineBreak(c) ? UChar32(' ') : c);
  }
  kept.foldCase();
  UErrorCode composing = U_ZERO_ERROR;
  // Composed again because NFD also splits characters that carry no dropped mark, such as Hangul
  // syllables; left in parts, a query could match half of one.
  icu::UnicodeString composed = nfc ? nfc->normalize(kept, composing) : kept;
  if (U_FAILURE(composing)) composed = kept;
  std::string out;
  composed.toUTF8String(out);
  return out;
}

// Returns the folded search text of a clip from the cache. The unfolded text is kept beside it and
// compared on each call, so folding is repeated only when a field of the clip or its time text has
// changed. The reference points into searchKeys_ and is no longer valid once that entry is erased.
const std::string& ClipboardManager::searchKey(const Item& clip) {
  std::string made;
  for (const auto& t : ClipboardHistory::searchTexts(clip, clockText())) {
    if (!made.empty()) made += '\0';
    made += t;
  }
  auto& key = searchKeys_[clip.id];
  if (key.key.empty() || key.made != made) {
    key.key = searchFold(made);
    key.made = std::move(made);
    ++searchKeysMade_;
  }
  return key.key;
}

std::vector<ClipboardManager::Item> ClipboardManager::filter(const std::vector<Item>& list, std::string_view query) {
  const auto trimmed = trimmedQuery(query);
  // A blank query filters nothing and gives the whole list back, as does one left empty after
  // folding.
  if (trimmed.empty()) return list;
  auto needle = searchFold(trimmed);
  // Fields are joined by NUL: a query never matches across two of them.
  std::erase(needle, '\0');
  if (needle.empty()) return list;
  std::vector<Item> out;
  for (const auto& clip : list) {
    const auto& key = searchKey(clip);
    // A plain byte search is enough: both sides are folded alike, and in UTF-8 a whole character
    // never matches from the middle of another.
    if (key.size() >= needle.size() && memmem(key.data(), key.size(), needle.data(), needle.size()) != nullptr)
      out.push_back(clip);
  }
  return out;
}

// Makes a one-line title: "/a/b/" alone gives "b", and with two more files "b +2". Missing file
// paths give "Files" and blank text gives "Text", so the title is not left empty for those.
std::string clipSummary(ClipboardManager::Kind kind, const std::optional<std::string>& text,
                        const std::optional<std::vector<std::string>>& filePaths) {
  using Kind = ClipboardManager::Kind;
  if (kind == Kind::image) return "Image";
  if (kind == Kind::file) {
    if (!filePaths || filePaths->empty()) return "Files";
    // A folder's path may end in "/": its name is still the last component.
    std::string front = filePaths->front();
    while (front.size() > 1 && front.back() == '/') front.pop_back();
    const auto first = std::filesystem::path(front).filename().string();
    if (filePaths->size() == 1) return first;
    return first + " +" + std::to_string(filePaths->size() - 1);
  }
  std::string line = text.value_or("");
  std::replace(line.begin(), line.end(), '\n', ' ');
  line = std::string(platform::trimmedOfSpaces(line));  // spaces of every width and tabs
  return line.empty() ? "Text" : line;
}

}  // namespace halvo
