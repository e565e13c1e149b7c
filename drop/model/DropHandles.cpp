/*
 * Checks handles against the name and tag rules, folds names to a key that exposes imitations, and
 * answers small questions about groups, file names, media types and recent items. Parsing trims
 * and lowercases typed text before it applies the name rule, so the rule itself deals only with
 * lowercase. The imitation check puts the sender's and each candidate friend's name through the
 * same folding and compares the results. The functions keep no state between calls, so their order
 * is free.
 */
#include "drop/model/DropHandles.hpp"

#include <algorithm>
#include <iterator>
#include <cctype>
#include <cstdint>

#include "drop/model/DropActivity.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

bool isSeparator(char c) { return DropHandles::kSeparators.find(c) != std::string_view::npos; }
bool isNameCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || isSeparator(c); }

// One pass from left to right that never looks again at what it has written: "rrnn" gives "rmn"
// and "vvv" gives "wv". `from` must not be empty, since an empty match would never move `at`
// forward.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, from.size(), from) == 0) {
      out += to;
      at += from.size();
    } else {
      out += text[at++];
    }
  }
  text = std::move(out);
}

}  // namespace

bool DropHandles::isValidName(std::string_view name) {
  // Every name character is one byte, so any other character fails here or below.
  if (name.size() < kNameLeastCharacters) return false;
  for (char c : name)
    if (!isNameCharacter(c)) return false;
  if (name.size() > kNameMostCharacters) return false;
  // front() and back() need a non-empty name, which the least-length check above guarantees.
  if (isSeparator(name.front()) || isSeparator(name.back())) return false;
  // Two different separators side by side count too, so "a.-b" is refused just like "a..b".
  for (std::size_t i = 1; i < name.size(); ++i)
    if (isSeparator(name[i]) && isSeparator(name[i - 1])) return false;
  return true;
}

std::optional<DropHandle> DropHandles::parse(std::string_view text) {
  text = platform::trimmed(text);  // a pasted handle often ends in a no-break space
  auto hash = text.find('#');
  if (hash == std::string_view::npos || text.find('#', hash + 1) != std::string_view::npos) return std::nullopt;
  std::string name = platform::lowercased(text.substr(0, hash));
  std::string_view tag = text.substr(hash + 1);
  if (!isValidName(name)) return std::nullopt;
  // Fixing the length first keeps the sum below at 9999 or less, so it can't overflow. "0999"
  // passes as four digits but makes 999, which the range check then refuses.
  if (tag.size() != 4) return std::nullopt;
  std::int64_t value = 0;
  for (char c : tag) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < kTagLeast || value > kTagMost) return std::nullopt;
  return DropHandle{name, value};
}

// The key is only for comparing, not for showing. "c0r.n3r" loses its dot and folds its digits to
// "corner", then "rn" turns it into "comer", the same key that "comer" gives.
std::string DropHandles::lookalikeKey(std::string_view name) {
  std::string key;
  for (char c : platform::lowercased(name)) {
    if (isSeparator(c)) continue;
    switch (c) {
      case '0': key += 'o'; break;
      case '1': key += 'l'; break;
      case 'i': key += 'l'; break;
      case '3': key += 'e'; break;
      case '4': key += 'a'; break;
      case '5': key += 's'; break;
      case '7': key += 't'; break;
      case '8': key += 'b'; break;
      case '9': key += 'g'; break;
      default: key += c;
    }
  }
  // The pairs come last because dropping separators and folding digits can create them: "r.n"
  // holds no "rn" until its dot is gone.
  replaceAll(key, "rn", "m");
  replaceAll(key, "vv", "w");
  return key;
}

std::optional<DropHandle> dropRequestLookalike(const DropRequest& request, const std::vector<DropFriend>& friends) {
  if (request.lookalikeOf) return request.lookalikeOf;
  std::string key = DropHandles::lookalikeKey(request.from.handle.name);
  for (const DropFriend& f : friends) {
    if (f.status == DropFriend::Status::pending) continue;
    // A name has the same key as itself, so without this skip a friend's own handle would be
    // reported as its own imitation.
    if (f.handle == request.from.handle) continue;
    if (DropHandles::lookalikeKey(f.handle.name) == key) return f.handle;
  }
  return std::nullopt;
}

std::vector<DropPerson> dropGroupMembersExcept(const DropGroup& group, std::string_view personId) {
  std::vector<DropPerson> out;
  for (const DropPerson& member : group.members)
    if (member.id != personId) out.push_back(member);
  return out;
}


bool dropNameRunsCode(std::string_view name) {
  if (dropKindAsksFirst(DropFile::kindForName(name))) return true;
  static constexpr std::string_view kRunnable[] = {
      "jar", "exe", "msi", "msix", "appx", "bat", "cmd", "com", "scr", "pif", "ps1",
      "vbs", "vbe", "wsf", "jse", "lnk", "csh", "ksh", "fish", "elf", "bin"};
  const auto dot = name.rfind('.');
  const auto slash = name.rfind('/');
  // A dot that opens the last path part starts a hidden name, not an extension: in "a/.exe" the
  // slash is at 1 and the dot at 2, so the answer is no. The same test rejects a dot in a folder
  // name, as in "v1.2/tool".
  if (dot == std::string_view::npos || dot == 0 || (slash != std::string_view::npos && dot <= slash + 1)) return false;
  std::string extension(name.substr(dot + 1));
  extension = platform::asciiLowered(extension);
  return std::ranges::find(kRunnable, extension) != std::end(kRunnable);
}

bool dropMimeRunsCode(std::string_view mime) {
  // Parameters are cut off before comparing, so "text/x-python; charset=utf-8" is looked up as
  // "text/x-python". Without a ";" find gives npos and the whole text stays.
  std::string type(mime.substr(0, mime.find(';')));
  type = platform::asciiLowered(type);
  static constexpr std::string_view kRunnable[] = {
      "application/x-executable",     "application/x-pie-executable", "application/x-sharedlib",
      "application/x-elf",            "application/x-mach-binary",    "application/x-ms-dos-executable",
      "application/x-msdownload",     "application/vnd.microsoft.portable-executable",
      "application/x-msi",            "application/x-ms-installer",   "application/java-archive",
      "application/x-java-archive",   "application/x-desktop",        "application/x-shellscript",
      "application/x-sh",             "application/x-csh",            "application/x-perl",
      "application/x-python",         "application/x-ruby",           "application/vnd.appimage",
      "application/x-iso9660-appimage", "application/x-bat",
      "text/x-shellscript",           "text/x-python",                "text/x-python3",
      "text/x-perl"};
  if (std::ranges::find(kRunnable, type) != std::end(kRunnable)) return true;
  return type.ends_with("-executable") || type.ends_with("-script");
}

std::string DropRecentItem::id() const {
  // The prefixes keep an arrival and a transfer with equal ids apart. An added Mac gets its id
  // from friend, name and time cut to whole seconds. A new alternative in the variant needs an
  // overload here.
  struct Visitor {
    std::string operator()(const DropArrival& a) const { return "in:" + a.id; }
    std::string operator()(const DropTransfer& t) const { return "out:" + t.id; }
    std::string operator()(const DropLink& l) const { return "link:" + l.id; }
    std::string operator()(const FriendAddedMac& m) const {
      auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m.at.time_since_epoch()).count();
      return "mac:" + m.friend_ + ":" + m.macName + ":" + std::to_string(seconds);
    }
  };
  return std::visit(Visitor{}, entry);
}

}  // namespace halvo
