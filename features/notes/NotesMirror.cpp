/*
 * Brings the folder in line with the notes in one pass of sync: entries of notes that are gone are
 * settled first, then each remaining note gets a name, is written, and loses its previous file.
 * Two records steer the pass: state_, the saved map of ids to file names, and written_, which
 * remembers what this run of the program last wrote so that unchanged notes need no disk access.
 * The map alone is never enough to touch an existing file; the id in its front matter must match
 * too. A missing folder or a failed write ends the pass, while a failed move to the Trash or
 * removal is only logged.
 */
#include "features/notes/NotesMirror.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "features/notes/FileFailureReason.hpp"
#include "platform/DurableFile.hpp"
#include "platform/JsonText.hpp"
#include "platform/Log.hpp"
#include "platform/Trash.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace fs = std::filesystem;
using Note = QuickNotesStore::Note;

namespace {

std::string standardPath(const fs::path& p) {
  auto s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The search resumes after the inserted text, so a replacement that contains the searched text,
// such as one backslash becoming two, is not replaced again. The searched text must not be empty,
// or the loop would not end.
std::string replacedAll(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

std::string localStamp(double seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  localtime_r(&t, &parts);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H.%M", &parts);
  return buf;
}

std::string errorWords(const std::error_code& e) { return e.message(); }

}  // namespace

std::string NotesMirror::isoDate(double seconds) {
  // Rounds down rather than toward zero, so times before 1970 land in the right second: -0.5
  // becomes -1, which is 1969-12-31T23:59:59Z.
  const std::time_t t = static_cast<std::time_t>(std::floor(seconds));
  std::tm parts{};
  gmtime_r(&t, &parts);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return buf;
}

// ---- the file of one note

std::string NotesMirror::baseName(const Note& note) {
  const std::string text = platform::withReplacementCharacters(note.text);
  // The first line, a slash, a colon, a control or a format character read as a space.
  std::string cleaned;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = platform::nextCodePoint(text, i).value_or(U'\uFFFD');
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) break;
    const bool blank = c == U'/' || c == U':' || platform::isControl(c) || platform::isFormatCharacter(c);
    platform::appendCodePoint(cleaned, blank ? U' ' : c);
  }
  std::string joined;
  for (const auto word : platform::splitAtWhiteSpace(cleaned)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  // Leading heading marks, dots and spaces go, so a name can't start with a dot and be hidden. "#
  // Buy: milk/eggs" has become "# Buy milk eggs" by here and ends as "Buy milk eggs". A line of
  // such marks alone leaves nothing and gets the dated name below.
  joined.erase(0, std::min(joined.find_first_not_of("#. "), joined.size()));
  std::string out = joined;
  if (auto cut = platform::cutAfterCharacters(joined, baseNameLimit)) out = platform::trimmedOfSpacesAndTabs(*cut);
  if (out.empty()) {
    out = "Note ";
    out += localStamp(note.createdAt);
  }
  return out;
}

// Quotes a value that YAML could read as something other than this text. Work stays bare, while
// 12, yes and a: b are quoted.
std::string NotesMirror::yamlScalar(const std::string& value) {
  auto plain = [&] {
    if (value.empty()) return false;
    if (value.find_first_of(":#{}[],&*!|>'\"%@`\\") != std::string::npos) return false;
    if (value.front() == '-' || value.front() == '?') return false;
    if (platform::trimmedOfSpacesAndTabs(value) != value) return false;
    const auto l = platform::lowercased(value);
    for (const char* word : {"true", "false", "yes", "no", "on", "off", "null", "~"})
      if (l == word) return false;
    // Reads wholly as a C-locale floating-point number ("12", "1e3", "0x1A", "inf").
    if (!std::isspace(static_cast<unsigned char>(value.front()))) {
      char* stop = nullptr;
      errno = 0;
      (void)std::strtod(value.c_str(), &stop);
      if (stop && stop != value.c_str() && *stop == '\0') return false;
    }
    return true;
  };
  if (plain()) return value;
  std::string out = "\"";
  // Backslashes are doubled before quotes are escaped; the other way round, the backslashes added
  // for the quotes would be doubled as well.
  out += replacedAll(replacedAll(value, "\\", "\\\\"), "\"", "\\\"");
  out += '"';
  return out;
}

std::string NotesMirror::markdown(const Note& note) {
  std::string out = "---\ncreated: ";
  out += isoDate(note.createdAt);
  out += "\nupdated: ";
  out += isoDate(note.updatedAt);
  out += "\ncategory: ";
  out += yamlScalar(note.category);
  out += "\nhalvo: ";
  out += note.id.toString();
  out += "\n---\n";
  out += note.text;
  if (note.text.empty() || note.text.back() != '\n') out += '\n';
  return out;
}

std::optional<platform::Uuid> NotesMirror::frontMatterID(std::string_view head) {
  std::vector<std::string_view> lines;
  while (true) {
    const auto cut = head.find('\n');
    lines.push_back(head.substr(0, cut));
    if (cut == std::string_view::npos) break;
    head.remove_prefix(cut + 1);
  }
  if (lines.empty() || lines.front() != "---") return std::nullopt;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // The search stops at the closing line, so a "halvo: " line in the note's own text is never
    // taken for its mark.
    if (lines[i] == "---") return std::nullopt;
    if (lines[i].starts_with("halvo: ")) return platform::Uuid::parse(platform::trimmedOfSpacesAndTabs(lines[i].substr(7)));
  }
  return std::nullopt;
}

// Tells whether a note may keep the name it has: the base itself, or the base with a number above
// 1. For the base "Plan", "Plan.md", "Plan 3.md" and "Plan 007.md" fit, but "Plan 1.md" and "Plan
// B.md" do not. Without this, a numbered note would be renamed whenever a lower number came free.
bool NotesMirror::nameFits(const std::string& name, const std::string& base) {
  if (!name.ends_with(".md")) return false;
  const std::string stem = name.substr(0, name.size() - 3);
  if (stem == base) return true;
  if (!stem.starts_with(base + " ")) return false;
  std::string_view rest = std::string_view(stem).substr(base.size() + 1);
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    if (rest.front() == '-') return false;  // a negative number is never above 1
    rest.remove_prefix(1);
  }
  if (rest.empty()) return false;
  for (char c : rest)
    if (c < '0' || c > '9') return false;
  // Any length of number: compared by its digits, so no width can overflow.
  const auto first = rest.find_first_not_of('0');
  if (first == std::string_view::npos) return false;
  rest.remove_prefix(first);
  return rest.size() > 1 || rest.front() > '1';
}

std::string abbreviateHomePath(const fs::path& path, const std::string& home) {
  const std::string p = standardPath(path);
  if (p == home) return "~";
  // The slash keeps a neighbour out: with the home "/home/ann", "/home/annex" is not shortened.
  if (!home.empty() && p.starts_with(home + "/")) {
    std::string out = "~";
    out += p.substr(home.size());
    return out;
  }
  return p;
}

std::string NotesMirror::marked(const std::string& text) {
  std::string out = "\u2039";
  // Marks inside the text become plain angle signs, so the outer pair is the only one and shows
  // where the text starts and ends.
  out += replacedAll(replacedAll(text, "\u2039", "<"), "\u203A", ">");
  out += "\u203A";
  return out;
}

std::string NotesMirror::failureMessage(const fs::path& folder, const std::string& reason, const std::string& home) {
  return "Can't write to " + abbreviateHomePath(folder, home) + ": " + reason + ". Your notes are still safe in Halvo.";
}

// ---- the folder map

std::optional<NotesMirror::State> NotesMirror::decodeState(std::string_view text) {
  // The false turns exceptions off, so broken text comes back as a discarded value. From here on,
  // one entry of the wrong type rejects the whole map rather than giving a partial one.
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  const auto json = platform::withBytesReadBack(parsed);
  if (!json.is_object() || !json.contains("folders") || !json["folders"].is_object()) return std::nullopt;
  State s;
  for (const auto& [path, names] : json["folders"].items()) {
    if (!names.is_object()) return std::nullopt;
    auto& map = s.folders[path];
    for (const auto& [id, name] : names.items()) {
      if (!name.is_string()) return std::nullopt;
      map[id] = name.get<std::string>();
    }
  }
  if (json.contains("lastWrite")) {
    if (!json["lastWrite"].is_string()) return std::nullopt;
    std::tm parts{};
    const auto text2 = json["lastWrite"].get<std::string>();
    if (!strptime(text2.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts)) return std::nullopt;
    // timegm reads the parts as UTC, matching isoDate, so the time comes back the same in any time
    // zone, to the whole second.
    s.lastWrite = double(timegm(&parts));
  }
  return s;
}

// The slashes are escaped in the finished text. In JSON a slash can stand only inside a string, so
// the structure is not affected.
std::string NotesMirror::encodeState(const State& s) {
  nlohmann::json folders = nlohmann::json::object();
  for (const auto& [path, names] : s.folders) {
    nlohmann::json map = nlohmann::json::object();
    for (const auto& [id, name] : names) map[id] = name;
    folders[path] = map;
  }
  nlohmann::json json = nlohmann::json::object();
  json["folders"] = folders;
  if (s.lastWrite) json["lastWrite"] = isoDate(*s.lastWrite);
  // Sorted keys (nlohmann's object is ordered by key); slashes escaped as the platform's
  // encoder writes them. A folder or file name that is not UTF-8 keeps its bytes, so the
  // map still finds that folder's notes after a restart.
  return replacedAll(platform::withBytesKept(json).dump(), "/", "\\/");
}

// ---- the mirror

NotesMirror::FileOps NotesMirror::FileOps::live() {
  FileOps f;
  f.fileExists = [](const fs::path& p) {
    std::error_code ec;
    const auto st = fs::status(p, ec);
    return Kind{!ec && fs::exists(st), !ec && fs::is_directory(st)};
  };
  f.read = [](const fs::path& p) { return platform::readFile(p); };
  f.write = [](platform::ByteView bytes, const fs::path& p) -> std::error_code {
    auto done = platform::replaceFile(p, bytes);
    return done ? std::error_code() : done.error();
  };
  f.remove = [](const fs::path& p) {
    std::error_code ec;
    // fs::remove returns false without an error when there was nothing to remove; that is turned
    // into an error so the caller can tell.
    if (!fs::remove(p, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return ec;
  };
  f.trash = [](const fs::path& p) -> std::error_code {
    auto moved = platform::moveToTrash(p, platform::xdgDataHome(), std::chrono::system_clock::now());
    return moved ? std::error_code() : moved.error();
  };
  return f;
}

// The map is loaded before the status, which counts its entries. If it can't be read or decoded it
// starts empty, and sync can still take up a note's file again when the name it tries carries that
// note's id.
NotesMirror::NotesMirror(Services services) : services_(std::move(services)) {
  if (services_.stateURL) {
    if (auto bytes = platform::readFile(*services_.stateURL))
      if (auto decoded = decodeState(std::string(bytes->begin(), bytes->end()))) state_ = std::move(*decoded);
  }
  refreshStatus(services_.config ? services_.config() : Config::off());
}

void NotesMirror::log(const std::string& line) const {
  if (services_.log)
    services_.log(line);
  else
    platform::Log::line(line);
}

void NotesMirror::refreshStatus(const Config& config) {
  int count = 0;
  if (config.folder)
    if (const auto it = state_.folders.find(standardPath(*config.folder)); it != state_.folders.end())
      count = int(it->second.size());
  savedCount.set(count);
  // The last write is kept once for all folders, so it is hidden for a folder that has no notes in
  // the map.
  lastWrite.set(count >= 1 ? state_.lastWrite : std::nullopt);
}

// An empty result means the file isn't known to belong to a note, and callers then leave it alone
// or choose another name.
std::optional<platform::Uuid> NotesMirror::ownerOf(const fs::path& file) const {
  auto bytes = services_.files.read(file);
  if (!bytes) return std::nullopt;
  std::string head(bytes->begin(), bytes->begin() + std::ptrdiff_t(std::min(bytes->size(), ownerHeadBytes)));
  // A head cut inside a character, or not UTF-8 at all, is none of this program's.
  if (!platform::isValidUTF8(head)) return std::nullopt;
  return frontMatterID(head);
}

// A name is free if nothing is there or if the file already belongs to this very note. A folder of
// that name is never free.
bool NotesMirror::isFree(const std::string& name, const platform::Uuid& id, const fs::path& folder) const {
  const auto kind = services_.files.fileExists(folder / name);
  if (!kind.exists) return true;
  if (kind.folder) return false;
  return ownerOf(folder / name) == id;
}

void NotesMirror::reportFailure(const fs::path& folder, const std::string& reason) {
  const std::string home = services_.home ? services_.home() : std::string();
  const auto message = failureMessage(folder, reason, home);
  const auto shown = abbreviateHomePath(folder, home);
  // The path is marked only in the log line; lastError keeps the unmarked message. An empty path
  // must not reach replacedAll.
  const auto text = shown.empty() ? message : replacedAll(message, shown, marked(shown));
  log("Halvo notes: " + text + " (" + marked(standardPath(folder)) + ")");
  lastError.set(message);
}

void NotesMirror::saveFolderMap(const std::map<std::string, std::string>& map, const std::string& path) {
  // Memory is updated first, so a failed save costs only the copy on disk, and later passes still
  // use the new map.
  state_.folders[path] = map;
  if (!services_.stateURL) return;
  const auto text = encodeState(state_);
  auto done = platform::writeDurably(*services_.stateURL, platform::bytesOf(text));
  if (!done) log("Halvo notes: could not save the folder map: " + errorWords(done.error()));
}

void NotesMirror::sync(const std::vector<Note>& notes, const std::optional<QuickNotesStore::IdSet>& deleted) {
  const auto config = services_.config ? services_.config() : Config::off();
  if (!config.enabled || !config.folder) {
    refreshStatus(config);
    return;
  }
  const fs::path folder = *config.folder;
  const std::string path = standardPath(folder);
  // What was written to another folder says nothing about this one, so every note is checked on
  // disk again after a change of folder.
  if (lastFolderPath_ != path) {
    written_.clear();
    lastFolderPath_ = path;
  }
  const auto kind = services_.files.fileExists(folder);
  if (!kind.exists || !kind.folder) {
    reportFailure(folder, "the folder is missing");
    return;
  }
  // The loop below reads old while it erases from working, so the two must be separate copies.
  const auto old = state_.folders.count(path) ? state_.folders[path] : std::map<std::string, std::string>{};
  auto working = old;
  QuickNotesStore::IdSet ids;
  for (const auto& n : notes) ids.insert(n.id);
  std::set<std::string> inUse;

  for (const auto& [key, name] : old) {
    const auto id = platform::Uuid::parse(key);
    if (id && ids.count(*id)) continue;
    // When the caller names the deleted notes, one that is missing but not named keeps its file
    // and entry, and its name stays taken. With no such set, every missing note counts as deleted.
    if (id && deleted && !deleted->count(*id)) {
      inUse.insert(platform::lowercased(name));
      continue;
    }
    if (id && ownerOf(folder / name) == *id)
      if (auto e = services_.files.trash(folder / name))
        log("Halvo notes: could not move " + marked(name) + " to the Trash: " + errorWords(e));
    working.erase(key);
    if (id) written_.erase(*id);
  }

  // Oldest first, with the id settling ties, so numbering doesn't depend on the order of the list:
  // of two new notes titled "Plan", the older gets "Plan.md" and the newer "Plan 2.md".
  auto ordered = notes;
  std::ranges::stable_sort(ordered, [](const Note& a, const Note& b) {
    if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
    return a.id.toString() < b.id.toString();
  });
  for (const auto& note : ordered) {
    const auto key = note.id.toString();
    const auto base = baseName(note);
    const auto text = markdown(note);
    const auto existingIt = working.find(key);
    const std::optional<std::string> existing =
        existingIt == working.end() ? std::nullopt : std::optional(existingIt->second);
    std::optional<std::string> name;
    // Names are compared in lower case throughout, so no two notes get names that differ only in
    // case, which some file systems treat as one file.
    if (existing && !inUse.count(platform::lowercased(*existing)) && nameFits(*existing, base)) {
      const auto signature = path + "\n" + *existing + "\n" + text;
      // Same folder, name and text as last written, so the file is not even read. The name must
      // still be claimed, or a later note could take it.
      if (auto w = written_.find(note.id); w != written_.end() && w->second == signature) {
        inUse.insert(platform::lowercased(*existing));
        continue;
      }
      if (isFree(*existing, note.id, folder)) name = existing;
    }
    // Tries the base, then the base with 2, 3 and so on. Names claimed in this pass are passed
    // over before the disk is asked.
    for (int n = 1; !name; ++n) {
      const std::string candidate = n == 1 ? base + ".md" : base + " " + std::to_string(n) + ".md";
      if (inUse.count(platform::lowercased(candidate))) continue;
      if (isFree(candidate, note.id, folder)) name = candidate;
    }
    inUse.insert(platform::lowercased(*name));
    const auto signature = path + "\n" + *name + "\n" + text;
    const auto bytes = platform::bytesOf(text);
    const auto current = services_.files.read(folder / *name);
    // A file that already holds these bytes is left as it is, so its modification time doesn't
    // change.
    if (!current || *current != bytes)
      if (auto e = services_.files.write(bytes, folder / *name)) {
        // Saves what the pass achieved so far. The failed note still has its former entry and
        // file, since both change only after a successful write.
        saveFolderMap(working, path);
        reportFailure(folder, fileFailureReason(e));
        return;
      }
    // The old file goes only once the new one is written, so a failure can't leave the note
    // without a file. A change of case alone is excluded, because on some disks both names mean
    // the file just written.
    if (existing && platform::lowercased(*existing) != platform::lowercased(*name) && ownerOf(folder / *existing) == note.id)
      if (auto e = services_.files.remove(folder / *existing))
        log("Halvo notes: could not remove the old file " + marked(*existing) + ": " + errorWords(e));
    working[key] = *name;
    written_[note.id] = signature;
  }
  // Must be set before the map is saved, which stores it, and before refreshStatus, which
  // publishes it.
  state_.lastWrite = services_.now ? services_.now() : 0;
  saveFolderMap(working, path);
  lastError.set(std::nullopt);
  refreshStatus(config);
}

}  // namespace halvo
