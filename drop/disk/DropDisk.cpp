/*
 * Finds names, free space and a trash for received files, and reads and writes their quarantine
 * attribute. safeFileName turns a sender's name into one plain path component, fitFileName cuts a
 * name to a byte limit, and uniqueURL picks a name not yet taken in a folder. Names are cut by
 * grapheme, so that a letter and its accents stay together, while limits are counted in UTF-8
 * bytes. Nothing is kept between calls; results depend on the arguments, the file system, the
 * clock and random ids.
 */
#include "drop/disk/DropDisk.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/Trash.hpp"
#include "platform/Uuid.hpp"

namespace halvo {

namespace {

// Starts with the real "/", ":" and "\". safeFileName puts "_" in place of a character that
// contains one of these.
constexpr std::array<UChar32, 16> kSeparators = {0x2F,   0x3A,   0x5C,   0x2044, 0x2215, 0x29F8, 0xFF0F, 0xFF3C,
                                                 0x2216, 0xFE68, 0x2571, 0x2572, 0xFF1A, 0xA789, 0x2236, 0xFE55};
// The plain "." is not in this list, so ordinary extensions survive.
constexpr std::array<UChar32, 9> kDotLookAlikes = {0x2024, 0xFE52, 0xFF0E, 0x0701, 0x0702, 0xA4F8, 0x2E31, 0x00B7, 0x2027};

// Covers controls, zero-width characters, direction marks and variation selectors; the ICU
// property adds further ignorable ones. A direction override such as 0x202E could make a name show
// its extension in another place than it has.
bool invisible(UChar32 c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if ((c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069)) return true;
  if (c == 0xAD || c == 0x34F || c == 0x61C || c == 0x180E || c == 0xFEFF) return true;
  if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFFF9 && c <= 0xFFFB)) return true;
  return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// If ICU fails, the text comes back unnormalized, not empty, so a name is not lost.
icu::UnicodeString nfc(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return text;
  icu::UnicodeString out = normalizer->normalize(text, status);
  return U_FAILURE(status) ? text : out;
}

// Joining the pieces gives the input back, and empty text gives no pieces.
std::vector<icu::UnicodeString> graphemes(const icu::UnicodeString& text) {
  std::vector<icu::UnicodeString> out;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) {
    // Without a break iterator it falls back to code points. moveIndex32 steps over a surrogate
    // pair as one, so no half of a pair is split off.
    for (int32_t i = 0; i < text.length();) {
      int32_t next = text.moveIndex32(i, 1);
      out.emplace_back(text, i, next - i);
      i = next;
    }
    return out;
  }
  it->setText(text);
  for (int32_t start = it->first(), end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
    out.emplace_back(text, start, end - start);
  return out;
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string utf8(const std::vector<icu::UnicodeString>& characters) {
  std::string out;
  for (const auto& c : characters) c.toUTF8String(out);
  return out;
}

// Only a bare "." counts as a dot; one with a combining mark does not. White space is judged by
// the first code point.
bool dotOrSpace(const icu::UnicodeString& character) {
  if (character == icu::UnicodeString(u".")) return true;
  return character.length() > 0 && u_isUWhiteSpace(character.char32At(0));
}

void trimEnd(std::vector<icu::UnicodeString>& characters) {
  while (!characters.empty() && dotOrSpace(characters.back())) characters.pop_back();
}

std::size_t bytesOf(const std::vector<icu::UnicodeString>& characters) { return utf8(characters).size(); }

// The text after the last "."; none when the only "." opens the name.
std::string_view pathExtension(std::string_view name) {
  // "a.tar.gz" gives "gz", and ".profile" gives none. "name." also gives an empty view, so callers
  // treat it as a name without extension.
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// lstat does not follow links, so a dangling symbolic link still counts as taking its name. Any
// lstat error gives false.
bool somethingAt(const std::filesystem::path& path) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0;
}

// "\040" and the like in /proc and udev names.
std::string unescapeOctal(std::string_view text) {
  // Both escapes are four characters long: "\040" is octal for 32 and "\x20" hexadecimal for 32,
  // each a space. Hence the jump of 3 plus the loop's own step. A backslash with fewer than three
  // characters after it is copied as it is.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 3)), nullptr, 8));
      i += 3;
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The label of the file system holding a path, from the mount table and udev's labels.
std::optional<std::string> volumeLabel(const std::filesystem::path& path) {
  // Goes from path to device number, from there to the mount source, then to the label whose link
  // leads to the same device. A failure on the way gives no label.
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  // The third field of a mountinfo line has this form, such as "8:1".
  std::string wanted = std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev));
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line, source;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string id, parent, device;
    fields >> id >> parent >> device;
    if (device != wanted) continue;
    // The number of optional fields before " - " varies, so type and source are found from this
    // separator and not by counting.
    std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream tail(line.substr(dash + 3));
    std::string type;
    tail >> type >> source;
    break;
  }
  // Sources such as "tmpfs" or a network share do not start with "/" and have no device node to
  // look up.
  if (source.empty() || source[0] != '/') return std::nullopt;
  std::error_code error;
  std::filesystem::path device = std::filesystem::canonical(unescapeOctal(source), error);
  if (error) return std::nullopt;
  // With an error code, a missing by-label folder gives an empty range instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/disk/by-label", error)) {
    std::error_code again;
    // Uses its own error code, so one dangling link is passed over and the search goes on. Label
    // names in this folder are escaped, hence the decoding.
    if (std::filesystem::canonical(entry.path(), again) == device && !again) return unescapeOctal(entry.path().filename().string());
  }
  return std::nullopt;
}

}  // namespace

// Example: "../a.txt" becomes ".._a.txt" when the slash is replaced, then "_a.txt" when the dots
// in front are trimmed. The name "..", trimmed to nothing, becomes "file".
std::string PosixDropDisk::safeFileName(std::string_view name) {
  icu::UnicodeString text = nfc(icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size()))));
  icu::UnicodeString cleaned;
  for (const auto& character : graphemes(text)) {
    // A separator with a combining mark is still a separator to the file system: the
    // whole character goes, not only a bare one.
    bool separates = false;
    for (int32_t i = 0; i < character.length(); i = character.moveIndex32(i, 1)) {
      UChar32 c = character.char32At(i);
      if (std::ranges::find(kSeparators, c) != kSeparators.end() || std::ranges::find(kDotLookAlikes, c) != kDotLookAlikes.end())
        separates = true;
    }
    if (separates) {
      cleaned += u'_';
      continue;
    }
    // Invisible code points are dropped even inside a character, so an emoji held together by
    // joiners falls apart into its members.
    for (int32_t i = 0; i < character.length(); i = character.moveIndex32(i, 1)) {
      UChar32 c = character.char32At(i);
      if (!invisible(c)) cleaned.append(c);
    }
  }
  // Normalized and split again because removing a character can bring neighbours together: "e", a
  // zero-width space and a combining accent now form one letter.
  std::vector<icu::UnicodeString> characters = graphemes(nfc(cleaned));
  std::size_t front = 0;
  while (front < characters.size() && dotOrSpace(characters[front])) ++front;
  // Trimming the front also keeps a received file from getting a hidden name that starts with a
  // dot.
  characters.erase(characters.begin(), characters.begin() + static_cast<std::ptrdiff_t>(front));
  trimEnd(characters);
  std::vector<icu::UnicodeString> fitted = graphemes(icu::UnicodeString::fromUTF8(fitFileName(utf8(characters))));
  // The cut to length can leave a space or dot at the end that was in the middle before, so the
  // end is trimmed once more.
  trimEnd(fitted);
  std::string out = utf8(fitted);
  return out.empty() ? "file" : out;
}

// Shortens the stem and keeps the extension. With a limit of 10, "abcdefgh.txt" becomes
// "abcdef.txt", provided three bytes are within the extension limit. An extension over that limit
// is treated as part of the stem and cut with it.
std::string PosixDropDisk::fitFileName(std::string_view name, std::size_t maxBytes) {
  if (name.size() <= maxBytes) return std::string(name);
  std::string_view extension = pathExtension(name);
  std::string suffix;
  std::string_view stemText = name;
  if (!extension.empty() && extension.size() <= kDropExtensionMaxBytes) {
    // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    suffix = "." + std::string(extension);
#pragma GCC diagnostic pop
    stemText = name.substr(0, name.size() - suffix.size());
  }
  std::vector<icu::UnicodeString> stem =
      graphemes(icu::UnicodeString::fromUTF8(icu::StringPiece(stemText.data(), static_cast<int32_t>(stemText.size()))));
  std::size_t bytes = bytesOf(stem);
  while (!stem.empty() && bytes + suffix.size() > maxBytes) {
    // Takes off the bytes of the dropped character instead of encoding the whole stem again in
    // each round.
    bytes -= utf8(std::vector<icu::UnicodeString>{stem.back()}).size();
    stem.pop_back();
  }
  return utf8(stem) + suffix;
}

// If "photo.jpg" is taken it tries "photo 2.jpg", then 3 and so on. It only looks and creates
// nothing, so the answer holds for the moment of the call.
std::filesystem::path PosixDropDisk::uniqueURL(const std::filesystem::path& folder, std::string_view name) const {
  if (!somethingAt(folder / std::string(name))) return folder / std::string(name);
  std::string_view extension = pathExtension(name);
  std::string stem(extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1));
  for (int n = 2; n <= kDropNumberedNamesLast; ++n) {
    // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    std::string candidate = stem + " " + std::to_string(n) + (extension.empty() ? "" : "." + std::string(extension));
#pragma GCC diagnostic pop
    std::filesystem::path path = folder / fitFileName(candidate);
    if (!somethingAt(path)) return path;
  }
  // Cut to 200 characters, and to 255 bytes so the name can exist at all.
  std::vector<icu::UnicodeString> last =
      graphemes(icu::UnicodeString::fromUTF8(platform::Uuid::random().toString() + " " + std::string(name)));
  // The random id stands in front, so cutting from the end leaves it whole; the original name and
  // its extension are what gets shortened. This path is returned without a lookup.
  if (last.size() > kDropLastResortNameMaxCharacters) last.resize(kDropLastResortNameMaxCharacters);
  while (bytesOf(last) > kDropFileNameMaxBytes) last.pop_back();
  return folder / utf8(last);
}

// The location need not exist yet: the loop climbs to the nearest existing parent, so "/a/b" may
// be measured at "/a" or "/". It stops at a single component, where parent_path would lead no
// further.
std::optional<DropVolumeSpace> PosixDropDisk::freeSpace(const std::filesystem::path& location) const {
  std::filesystem::path at = location;
  while (!somethingAt(at) && std::distance(at.begin(), at.end()) >= 2) at = at.parent_path();
  struct statvfs info{};
  if (::statvfs(at.c_str(), &info) != 0) return std::nullopt;
  DropVolumeSpace space;
  // f_bavail counts blocks open to ordinary users, without those reserved for root, and its unit
  // is f_frsize.
  space.freeBytes = static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
  space.name = volumeLabel(at).value_or("this Mac");
  return space;
}

platform::Result<std::filesystem::path, std::error_code> PosixDropDisk::moveToTrash(const std::filesystem::path& file) const {
  return platform::moveToTrash(file, platform::xdgDataHome(), std::chrono::system_clock::now());
}

namespace DropQuarantine {

// Four fields joined by ";". The time is in seconds since 1970 as at least eight hex digits:
// 1000000000 gives "3b9aca00". The cast keeps the low 32 bits, so eight digits and the final zero
// fit the buffer.
std::string value(std::string_view agent, std::chrono::system_clock::time_point date, std::string_view eventId) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<std::uint32_t>(static_cast<std::int64_t>(seconds)));
  return "0083;" + std::string(hex) + ";" + std::string(agent) + ";" + std::string(eventId);
}

// Returns nothing on success and the error text on failure. The attribute is set on a link itself,
// not on its target, and with flags 0 an existing value is replaced; each call writes a new random
// id.
std::optional<std::string> apply(const std::filesystem::path& file, std::string_view agent,
                                 std::chrono::system_clock::time_point date) {
  std::string text = value(agent, date, platform::Uuid::random().toString());
  if (::lsetxattr(file.c_str(), std::string(kDropQuarantineAttribute).c_str(), text.data(), text.size(), 0) != 0)
    return "setxattr failed (" + std::string(std::strerror(errno)) + ")";
  return std::nullopt;
}

// Asks for the size first, then reads. A missing or empty attribute gives no value, and so does
// one whose length changed between the two calls.
std::optional<std::string> read(const std::filesystem::path& file) {
  std::string name(kDropQuarantineAttribute);
  ssize_t size = ::lgetxattr(file.c_str(), name.c_str(), nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::string buffer(static_cast<std::size_t>(size), '\0');
  ssize_t got = ::lgetxattr(file.c_str(), name.c_str(), buffer.data(), buffer.size());
  if (got != size) return std::nullopt;
  // Passing through ICU puts replacement characters where the stored bytes are not valid UTF-8, so
  // callers get well-formed text.
  return utf8(icu::UnicodeString::fromUTF8(buffer));
}

}  // namespace DropQuarantine

}  // namespace halvo
