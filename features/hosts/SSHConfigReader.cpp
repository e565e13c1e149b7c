/*
 * Turns ssh client configuration text into a list of hosts, following Include lines from file to
 * file and stamping the paths it looks at. `read` stamps and loads the main file, then `parse`
 * cuts the text into lines for parseLine, which updates one shared ParseState. An Include line
 * goes out through the callback to Walk::follow, which expands the pattern and calls `parse` again
 * one level deeper with the same state. Since that state is shared, the order of files and lines
 * decides the outcome: the first usable value for a host's setting stays.
 */
#include "features/hosts/SSHConfigReader.hpp"

#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/DurableFile.hpp"
#include "platform/Log.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo::SSHConfigReader {

namespace fs = std::filesystem;

// A path that can't be examined gives none, and two nones compare equal. So a file that stays
// absent counts as unchanged, while one that appears or vanishes makes the stamps differ.
std::optional<Stamp> Stamp::of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return Stamp{static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9,
               static_cast<std::int64_t>(st.st_size)};
}

// notText is tested first because the read itself succeeded in that case and `cause` holds no
// error. Otherwise `cause` must carry an errno number, since strerror looks it up as one: ENOENT
// comes out as "no such file or directory".
std::string reason(const ReadError& error) {
  if (error.notText) return "it isn't UTF-8 text";
  if (error.cause == std::errc::permission_denied) return "permission denied";
  std::string text = std::strerror(error.cause.value());
  text = platform::asciiLowered(text);
  return text;
}

namespace {

// The length of a line break at `at` (LF, VT, FF, CR, NEL, LS, PS), 0 when none.
std::size_t breakAt(std::string_view s, std::size_t at) {
  const char c = s[at];
  if (c == '\n' || c == '\r' || c == '\v' || c == '\f') return 1;
  if (c == '\xC2' && at + 1 < s.size() && s[at + 1] == '\x85') return 2;
  if (c == '\xE2' && at + 2 < s.size() && s[at + 1] == '\x80' && (s[at + 2] == '\xA8' || s[at + 2] == '\xA9')) return 3;
  return 0;
}

// The length of a horizontal blank at `at` (space, tab, no-break and other Unicode spaces).
std::size_t blankAt(std::string_view s, std::size_t at) {
  // Bytes are compared unsigned, as a plain char above 0x7F may be negative and would then not
  // equal 0xC2.
  const auto u = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s[at] == ' ' || s[at] == '\t') return 1;
  if (u(at) == 0xC2 && at + 1 < s.size() && u(at + 1) == 0xA0) return 2;
  if (at + 2 < s.size()) {
    const unsigned a = u(at), b = u(at + 1), c = u(at + 2);
    if (a == 0xE1 && b == 0x9A && c == 0x80) return 3;                         // U+1680
    if (a == 0xE2 && b == 0x80 && (c <= 0x8A || c == 0xAF)) return 3;          // U+2000…U+200A, U+202F
    if (a == 0xE2 && b == 0x81 && c == 0x9F) return 3;                         // U+205F
    if (a == 0xE3 && b == 0x80 && c == 0x80) return 3;                         // U+3000
  }
  return 0;
}

// Blanks are one to three bytes long, so the end can't be recognised from the last byte alone.
// Stepping through other characters a byte at a time is fine in UTF-8, where a lead byte such as
// 0xE2 can't occur inside a character. A line of blanks gives an empty view.
std::string_view trimmed(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size()) {
    const auto n = blankAt(line, start);
    if (!n) break;
    start += n;
  }
  std::size_t end = line.size();
  // Walk back over blanks: find the last non-blank by scanning forward once.
  std::size_t lastEnd = start;
  for (std::size_t i = start; i < line.size();) {
    const auto n = blankAt(line, i);
    if (n) {
      i += n;
    } else {
      ++i;
      lastEnd = i;
    }
  }
  end = lastEnd;
  return line.substr(start, end - start);
}

// Quotes toggle in the middle of a word too, so a"b c"d is the one argument ab cd, and "" is an
// empty argument. A # starts a comment only at the start of a word: `web #x` gives web, while
// `web#x` stays whole. A quote left open runs to the end of the line.
std::vector<std::string> arguments(std::string_view rest) {
  std::vector<std::string> args;
  std::string current;
  bool started = false, quoted = false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '"') {
      quoted = !quoted;
      started = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (started) args.push_back(std::move(current));
      current.clear();
      started = false;
    } else if (!quoted && c == '#' && !started) {
      return args;
    } else {
      current.push_back(c);
      started = true;
    }
  }
  if (started) args.push_back(std::move(current));
  return args;
}

// "%%" is tested before "%h" and both characters are skipped, so "%%h" gives a literal "%h". With
// the alias web, "%h.lan" becomes "web.lan"; other percent sequences are copied as they are.
std::string expandHostName(std::string_view value, const std::string& alias) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%') {
      out.push_back('%');
      ++i;
    } else if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == 'h') {
      out.append(alias);
      ++i;
    } else {
      out.push_back(value[i]);
    }
  }
  return out;
}

std::optional<int> portOf(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number: "22x" stops early, "+22" and an empty text don't parse, and
  // "0" and "70000" fall outside the range.
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) return std::nullopt;
  return value;
}

void parseLine(std::string_view line, int depth, ParseState& state, const IncludeFollower& include) {
  line = trimmed(line);
  if (line.empty() || line.front() == '#') return;
  // The key ends at a blank or an equals sign. In "Port = 2222" it ends at 4, the sign is at 5 and
  // the arguments start at 7; "Port=2222" and "Port 2222" give the same result.
  const auto keyEnd = std::min(line.find_first_of("= \t"), line.size());
  const auto key = platform::asciiLowered(line.substr(0, keyEnd));
  std::size_t at = keyEnd;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (at < line.size() && line[at] == '=') {
    ++at;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  }
  const auto args = arguments(line.substr(at));
  if (args.empty()) return;
  if (key == "host") {
    state.current.clear();
    for (const auto& a : args) {
      // Patterns and negations name no single host, and an alias with a leading dash would read as
      // an option on ssh's command line. A block with nothing but such names leaves `current`
      // empty, so its settings go to no host.
      if (a.find_first_of("*?!") != std::string::npos || a.starts_with('-')) continue;
      // An alias seen before keeps its record, so a later block for it can only fill in what is
      // unset. Indexes are stored rather than pointers because `hosts` may reallocate as it grows.
      auto [it, added] = state.byAlias.try_emplace(a, state.hosts.size());
      if (added) state.hosts.push_back(SSHConfigHost{a, {}, {}, {}});
      if (std::find(state.current.begin(), state.current.end(), it->second) == state.current.end())
        state.current.push_back(it->second);
    }
  } else if (key == "match") {
    // Match conditions are not evaluated, so clearing `current` keeps the lines below from landing
    // on the preceding Host.
    state.current.clear();
  } else if (key == "include") {
    if (depth >= kMaxIncludeDepth) return;
    for (const auto& pattern : args) include(pattern, depth, state);
  } else if (key == "hostname" || key == "user" || key == "port") {
    for (auto index : state.current) {
      auto& h = state.hosts[index];
      if (key == "hostname" && !h.hostName) h.hostName = expandHostName(args.front(), h.alias);
      else if (key == "user" && !h.user) h.user = args.front();
      else if (key == "port" && !h.port) h.port = portOf(args.front());
    }
  }
}

struct Walk {
  fs::path directory, home;
  const LineSink* log;
  Stamps stamps;
  // Starts at 1 to count the main file, which `read` loads itself.
  std::size_t filesParsed = 1;
  bool capped = false;

  void note(const std::string& line) const {
    if (*log) (*log)(line);
  }

  void follow(std::string_view pattern, int depth, ParseState& state) {
    std::string path;
    if (pattern.starts_with("~/")) path = home.string().append(pattern.substr(1));
    else if (pattern.starts_with('/')) path = std::string(pattern);
    else path = (directory / std::string(pattern)).string();
    if (path.find_first_of("*?[") != std::string::npos) {
      const auto parent = fs::path(path).parent_path().string();
      // Adding or removing a file changes its folder's modification time, which is how a new match
      // for the wildcard shows up later.
      stamps[parent] = Stamp::of(parent);
    }
    glob_t g{};
    const int rc = ::glob(path.c_str(), 0, nullptr, &g);
    std::vector<std::string> matches;
    if (rc == 0)
      for (std::size_t i = 0; i < g.gl_pathc; ++i) matches.emplace_back(g.gl_pathv[i]);
    ::globfree(&g);
    // Byte order doesn't depend on the locale, unlike glob's own sorting, and the order matters
    // because earlier values win.
    std::sort(matches.begin(), matches.end());
    for (const auto& m : matches) {
      // Regular files only (a link to one counts): a folder, a pipe or a device is not a
      // configuration, and reading a pipe would never end.
      std::error_code ec;
      if (!fs::is_regular_file(m, ec)) continue;
      // The depth limit alone wouldn't be enough: a file that includes itself twice would be
      // parsed 65,536 times at depth 16. `capped` keeps the note to one, as the outer calls still
      // unwinding reach this check too.
      if (filesParsed >= kMaxFilesPerRead) {
        if (!capped)
          note("Halvo hosts: stopped following Include after " + std::to_string(kMaxFilesPerRead) +
               " files in one read (files that include each other); the hosts read so far are listed");
        capped = true;
        return;
      }
      // Stamped before reading, so a write that lands in between shows up as a change next time
      // instead of going unnoticed.
      stamps[m] = Stamp::of(m);
      auto bytes = platform::readFile(m);
      ReadError error;
      if (!bytes) error.cause = bytes.error();
      std::string text = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
      if (bytes && !platform::isValidUTF8(text)) error.notText = true;
      if (!bytes || error.notText) {
        note("Halvo hosts: couldn't read included " + platform::quotedName(m) + ": " + reason(error));
        // An unreadable include costs only its own hosts, whereas an unreadable main file fails
        // the whole read.
        continue;
      }
      ++filesParsed;
      parse(text, depth + 1, state, [this](std::string_view p, int d, ParseState& s) { follow(p, d, s); });
    }
  }
};

}  // namespace

// CR and LF count as separate breaks, so CRLF yields an extra empty line, which parseLine ignores.
// Text after the last break is parsed as a line of its own.
void parse(std::string_view text, int depth, ParseState& state, const IncludeFollower& include) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (const auto n = breakAt(text, i)) {
      parseLine(text.substr(start, i - start), depth, state, include);
      i += n;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) parseLine(text.substr(start), depth, state, include);
}

Read read(const fs::path& directory, const fs::path& home, const LineSink& log) {
  Walk walk{directory, home, &log, {}};
  const auto config = (directory / "config").string();
  walk.stamps[config] = Stamp::of(config);
  std::error_code ec;
  // The link itself is checked, not its target: a dangling link therefore goes on to the read and
  // ends as failed, not missing.
  if (!fs::exists(fs::symlink_status(config, ec)) || ec) return {Result{Result::Kind::missing, {}, {}}, walk.stamps};
  auto bytes = platform::readFile(config);
  ReadError error;
  if (!bytes) error.cause = bytes.error();
  std::string text = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  if (bytes && !platform::isValidUTF8(text)) error.notText = true;
  if (!bytes || error.notText) {
    if (log) log("Halvo hosts: couldn't read " + platform::quotedName(config) + ": " + reason(error));
    return {Result{Result::Kind::failed, {}, reason(error)}, walk.stamps};
  }
  ParseState state;
  parse(text, 0, state, [&walk](std::string_view p, int d, ParseState& s) { walk.follow(p, d, s); });
  return {Result{Result::Kind::hosts, std::move(state.hosts), {}}, std::move(walk.stamps)};
}

// The result has the same keys as its input, so the two maps can be compared directly. It finds no
// new includes; that takes another `read`.
Stamps signature(const Stamps& stamps) {
  Stamps fresh;
  for (const auto& [path, _] : stamps) fresh[path] = Stamp::of(path);
  return fresh;
}

}  // namespace halvo::SSHConfigReader
