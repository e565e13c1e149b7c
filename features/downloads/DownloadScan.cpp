/*
 * Reads a downloads folder once and returns its partial downloads as records, keeping no state
 * between calls. scan collects the matching names first, then measures them, asks a ".download"
 * bundle for its progress, and finally looks for the finished file of known partials that were not
 * measured. Progress comes from property lists, read as binary, XML or JSON into one dictionary
 * type. A missing or unreadable item becomes nullopt and is passed over; only a failed listing of
 * the folder itself reaches the caller as an error.
 */
#include "features/downloads/DownloadScan.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <set>

#include "features/downloads/BinaryPlist.hpp"

namespace halvo::downloads {

namespace {

// A bundle's property list is a few hundred bytes; anything far bigger is not one.
inline constexpr std::size_t kMaxPlistBytes = 1'000'000;

struct Stat {
  bool directory = false;
  std::int64_t size = 0;
  Date modified{};
};

// Follows symbolic links, as stat does: a link gives its target's size and date, and a dangling
// one gives none.
std::optional<Stat> statOf(const std::filesystem::path& url) {
  struct stat st {};
  if (::stat(url.c_str(), &st) != 0) return std::nullopt;
  Stat s;
  s.directory = S_ISDIR(st.st_mode);
  // A directory's own size is taken as 0, so a bundle's sum counts file contents and not the file
  // system's bookkeeping.
  s.size = s.directory ? 0 : static_cast<std::int64_t>(st.st_size);
  // Whole microseconds: what the saved hide list's seconds keep exactly.
  s.modified = Date(std::chrono::floor<std::chrono::microseconds>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                  std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return s;
}

std::optional<std::string> readSmallFile(const std::filesystem::path& url) {
  std::ifstream in(url, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char buffer[4096];
  // The last, short chunk sets the stream's fail state, so gcount is what keeps it: 5000 bytes
  // arrive as 4096, then 904, then 0 ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    // Checked after each chunk, so a huge file is given up at most one buffer past the limit.
    // Exactly 1,000,000 bytes still pass.
    if (text.size() > kMaxPlistBytes) return std::nullopt;
  }
  if (in.bad()) return std::nullopt;
  return text;
}

// The "bplist" prefix commits to the binary reader with no second try; other text is tried as XML,
// then as JSON. A value that is not a dictionary at the top gives none.
std::optional<platform::PlistDict> plistDictionaryAt(const std::filesystem::path& url) {
  std::error_code ec;
  // A directory stops here, which is how safariBundleProgress comes to look inside a bundle. With
  // the error code passed in, a failed check reads as false instead of throwing.
  if (!std::filesystem::is_regular_file(url, ec)) return std::nullopt;
  const auto text = readSmallFile(url);
  if (!text) return std::nullopt;
  if (text->starts_with("bplist")) {
    if (auto value = binaryPlistValue(*text); value && value->asDictionary()) return *value->asDictionary();
    return std::nullopt;
  }
  if (auto dict = xmlPlistDictionary(*text)) return dict;
  if (auto value = platform::plistFromJsonText(*text); value && value->asDictionary()) return *value->asDictionary();
  return std::nullopt;
}

// --- A small reader of XML property lists: the top-level dictionary's plain values.

class XmlPlist {
 public:
  // Holds only a view, so the text must outlive the parser. pos_ is the cursor that the helpers
  // below move forward.
  explicit XmlPlist(std::string_view text) : t_(text) {}

  // Whatever precedes the plist tag is ignored. From there the grammar is strict: a malformed key
  // or value discards the whole dictionary, not just its entry.
  std::optional<platform::PlistDict> dictionary() {
    const auto plist = t_.find("<plist");
    if (plist == std::string_view::npos) return std::nullopt;
    pos_ = plist;
    if (!skipPast(">")) return std::nullopt;
    skipSpace();
    if (consume("<dict/>")) return platform::PlistDict{};
    if (!consume("<dict>")) return std::nullopt;
    platform::PlistDict dict;
    for (;;) {
      skipSpace();
      if (consume("</dict>")) return dict;
      if (!consume("<key>")) return std::nullopt;
      auto key = textUntil("</key>");
      if (!key) return std::nullopt;
      skipSpace();
      auto value = readValue();
      if (!value) return std::nullopt;
      // The outer optional tells failure, the inner one a skipped container, whose key is left
      // out. Of a repeated key the last plain value wins.
      if (*value) dict.insert_or_assign(*key, std::move(**value));
    }
  }

 private:
  // Some(none) for a nested container, skipped.
  std::optional<std::optional<platform::PlistValue>> readValue() {
    if (consume("<true/>")) return std::optional<platform::PlistValue>(platform::PlistValue(true));
    if (consume("<false/>")) return std::optional<platform::PlistValue>(platform::PlistValue(false));
    if (consume("<integer>")) {
      auto text = textUntil("</integer>");
      if (!text) return std::nullopt;
      std::int64_t n = 0;
      // The number must fill the element: "12" is read, while "12 " or a value beyond 64 bits
      // fails the parse.
      const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
      if (ec != std::errc{} || end != text->data() + text->size()) return std::nullopt;
      return std::optional<platform::PlistValue>(platform::PlistValue(n));
    }
    if (consume("<real>")) {
      auto text = textUntil("</real>");
      if (!text) return std::nullopt;
      double d = 0;
      const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), d);
      if (ec != std::errc{} || end != text->data() + text->size()) return std::nullopt;
      return std::optional<platform::PlistValue>(platform::PlistValue(d));
    }
    if (consume("<string>")) {
      auto text = textUntil("</string>");
      if (!text) return std::nullopt;
      return std::optional<platform::PlistValue>(platform::PlistValue(*text));
    }
    if (consume("<string/>")) return std::optional<platform::PlistValue>(platform::PlistValue(std::string()));
    // Tags are matched literally, so an element outside these forms ends in the nullopt below.
    for (std::string_view tag : {"dict", "array", "data", "date"}) {
      if (consume(element(tag, "<", "/>"))) return std::optional<platform::PlistValue>();
      if (t_.substr(pos_).starts_with(element(tag, "<", ">"))) {
        if (!skipElement(tag)) return std::nullopt;
        return std::optional<platform::PlistValue>();
      }
    }
    return std::nullopt;
  }

  // "<tag>", "<tag/>" or "</tag>", built by appends.
  static std::string element(std::string_view tag, std::string_view before, std::string_view after) {
    std::string out(before);
    out.append(tag).append(after);
    return out;
  }

  // Expects the cursor on the opening tag, which raises depth to 1. Only tags of the same name are
  // counted: a dict holding an array holding a dict goes 1, 2, 1, 0 and stops after the outer
  // close. Text that ends first gives false.
  bool skipElement(std::string_view tag) {
    const std::string open = element(tag, "<", ">"), openEmpty = element(tag, "<", "/>"),
                      close = element(tag, "</", ">");
    int depth = 0;
    while (pos_ < t_.size()) {
      if (consume(openEmpty)) continue;
      if (consume(open)) {
        ++depth;
        continue;
      }
      if (consume(close)) {
        if (--depth == 0) return true;
        continue;
      }
      ++pos_;
    }
    return false;
  }

  std::optional<std::string> textUntil(std::string_view end) {
    const auto at = t_.find(end, pos_);
    if (at == std::string_view::npos) return std::nullopt;
    std::string raw(t_.substr(pos_, at - pos_));
    pos_ = at + end.size();
    // A "<" before the end tag means another element is nested where plain text is expected.
    if (raw.find('<') != std::string::npos) return std::nullopt;
    return unescape(raw);
  }

  // One pass, so replaced text is not read again: "&amp;lt;" becomes "&lt;", not "<". An unknown
  // entity stays as written, because only its "&" is copied here and the rest follows as ordinary
  // characters.
  static std::string unescape(const std::string& raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '&') {
        out.push_back(raw[i]);
        continue;
      }
      const auto semi = raw.find(';', i);
      const std::string_view entity = semi == std::string::npos ? std::string_view() : std::string_view(raw).substr(i, semi - i + 1);
      if (entity == "&amp;") out.push_back('&');
      else if (entity == "&lt;") out.push_back('<');
      else if (entity == "&gt;") out.push_back('>');
      else if (entity == "&quot;") out.push_back('"');
      else if (entity == "&apos;") out.push_back('\'');
      else {
        out.push_back('&');
        continue;
      }
      // Stops on the semicolon; the loop's own increment then steps past it.
      i = semi;
    }
    return out;
  }

  bool consume(std::string_view token) {
    if (t_.substr(pos_).starts_with(token)) {
      pos_ += token.size();
      return true;
    }
    return false;
  }
  bool skipPast(std::string_view token) {
    const auto at = t_.find(token, pos_);
    if (at == std::string_view::npos) return false;
    pos_ = at + token.size();
    return true;
  }
  void skipSpace() {
    for (;;) {
      while (pos_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[pos_]))) ++pos_;
      if (!t_.substr(pos_).starts_with("<!--")) return;
      // An unclosed comment moves the cursor to the end, so this loop ends and the next consume
      // fails.
      if (!skipPast("-->")) pos_ = t_.size();
    }
  }

  std::string_view t_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<platform::PlistDict> xmlPlistDictionary(std::string_view text) { return XmlPlist(text).dictionary(); }

std::optional<std::vector<std::filesystem::path>> listFolder(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return std::nullopt;
  std::vector<std::filesystem::path> entries;
  // A read that fails part way keeps what it read: the walk counts what it can.
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back(folder / std::string(name));
  }
  ::closedir(dir);
  return entries;
}

std::optional<Mark> measure(const std::filesystem::path& url) { return measure(url, listFolder); }

// A plain file is its own size and date. A directory is walked with an explicit stack, adding up
// sizes and keeping the latest date found, its own included, so a change deep inside still alters
// the mark.
std::optional<Mark> measure(const std::filesystem::path& url, const FolderListing& list) {
  const auto own = statOf(url);
  if (!own) return std::nullopt;
  if (!own->directory) return Mark{own->size, own->modified};
  Mark mark{0, own->modified};
  // Every folder below the bundle, each listed once; a linked folder is counted, not entered.
  std::vector<std::filesystem::path> folders{url};
  while (!folders.empty()) {
    const std::filesystem::path folder = std::move(folders.back());
    folders.pop_back();
    const auto entries = list ? list(folder) : std::nullopt;
    if (!entries) continue;  // gone or unreadable since its parent was listed: the rest still counts
    // Pushed in reverse because the stack pops from the back: for entries a, b the pushes are b,
    // a, and a is walked first.
    for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
      std::error_code ec;
      // symlink_status looks at the link itself, so a link back to a parent folder cannot make the
      // walk endless.
      if (std::filesystem::symlink_status(*it, ec).type() == std::filesystem::file_type::directory)
        folders.push_back(*it);
    }
    for (const auto& entry : *entries)
      if (const auto item = statOf(entry)) {
        mark.bytes += item->size;
        if (!mark.modified || item->modified > *mark.modified) mark.modified = item->modified;
      }
  }
  return mark;
}

std::optional<std::pair<std::int64_t, std::int64_t>> safariProgress(const platform::PlistDict& plist) {
  const auto so = plist.find("DownloadEntryProgressBytesSoFar");
  const auto total = plist.find("DownloadEntryProgressTotalToLoad");
  if (so == plist.end() || total == plist.end()) return std::nullopt;
  // The bounds lie just inside the 64-bit range, which keeps the cast defined; NaN fails both
  // comparisons.
  const auto number = [](const platform::PlistValue& v) -> std::optional<std::int64_t> {
    if (auto i = v.asInteger()) return *i;
    // A real is read as a 64-bit integer, truncated; one out of range is no number.
    if (auto d = v.asDouble(); d && *d > -9.2e18 && *d < 9.2e18) return static_cast<std::int64_t>(*d);
    return std::nullopt;
  };
  const auto bytes = number(so->second);
  const auto whole = number(total->second);
  // Requiring a total above 0 means a caller can divide by it.
  if (!bytes || !whole || *whole <= 0) return std::nullopt;
  return std::pair{*bytes, *whole};
}

std::optional<std::pair<std::int64_t, std::int64_t>> safariBundleProgress(const std::filesystem::path& bundle) {
  if (auto own = plistDictionaryAt(bundle))
    if (auto p = safariProgress(*own)) return p;
  const auto items = listFolder(bundle);
  if (!items) return std::nullopt;
  for (const auto& item : *items) {
    if (lowerExtension(item) != "plist") continue;
    if (auto dict = plistDictionaryAt(item))
      if (auto p = safariProgress(*dict)) return p;
  }
  return std::nullopt;
}

platform::Result<ScanResult, ListingError> scan(const std::filesystem::path& folder,
                                                const std::vector<std::filesystem::path>& known) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return std::unexpected(ListingError{errno});
  std::vector<std::filesystem::path> kept;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared before the call
    // tells them apart.
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (!e) break;
    const std::string_view name = e->d_name;
    if (name.empty() || name.front() == '.') continue;  // hidden, and "." and ".."
    std::filesystem::path url = folder / std::string(name);
    if (isPartialExtension(url)) kept.push_back(std::move(url));
  }
  // Taken before closedir, which may change errno.
  const int listingError = errno;
  ::closedir(dir);
  if (listingError != 0) return std::unexpected(ListingError{listingError});

  ScanResult result;
  std::set<std::string> paths;
  for (const auto& url : kept) {
    const auto mark = measure(url);
    // It vanished after the listing. Its path stays out of paths, so if it was known, the loop
    // below looks for its finished file.
    if (!mark) continue;
    Download download{displayName(url), mark->bytes, std::nullopt, url};
    if (lowerExtension(url) == "download")
      if (const auto progress = safariBundleProgress(url)) {
        // Only the displayed figures change; the mark stays the one measured on disk.
        download.bytesSoFar = progress->first;
        download.totalBytes = progress->second;
      }
    paths.insert(url.string());
    result.partials.push_back(Partial{url, std::move(download), *mark});
  }
  for (const auto& url : known) {
    if (paths.contains(url.string())) continue;
    std::filesystem::path final = url;
    // Drops the last extension only: "film.mkv.crdownload" becomes "film.mkv". The result is still
    // keyed by the partial's path, so the caller can match it.
    final.replace_extension();
    if (const auto mark = measure(final)) result.finished[url.string()] = Finished{final, mark->bytes, mark->modified};
  }
  return result;
}

}  // namespace halvo::downloads
