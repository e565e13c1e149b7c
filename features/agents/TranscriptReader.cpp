/*
 * Follows a growing file by handing out the complete lines past an offset together with the offset
 * for the next call. readNewLines picks the start, readToEnd fetches the bytes from there, and
 * appendLines splits them up to the last line feed. No position is kept here, so the caller has to
 * store the returned offset whenever lines are present.
 */
#include "features/agents/TranscriptReader.hpp"
#include "platform/UnicodeText.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace halvo {

namespace {

constexpr std::size_t readChunkBytes = 1'048'576;

// Closes on each return path; a copy would close the same descriptor twice.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Bytes from `at` to the current end; false when a read failed.
bool readToEnd(int fd, std::uint64_t at, std::string& out) {
  // The size known now, in one go; what is appended after this is the next read's.
  struct stat st{};
  if (::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > at) {
    const auto want = static_cast<std::size_t>(static_cast<std::uint64_t>(st.st_size) - at);
    out.resize(want);
    std::size_t got = 0;
    while (got < want) {
      ssize_t n = ::pread(fd, out.data() + got, want - got, static_cast<off_t>(at + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        out.clear();
        return false;
      }
      // The file shrank after fstat; what was read so far is kept.
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return true;
  }
  // Reached when the size is unknown or not past `at`; reads in chunks until pread reports the
  // end, leaving out empty if nothing is there.
  for (;;) {
    const auto have = out.size();
    out.resize(have + readChunkBytes);
    ssize_t n;
    do n = ::pread(fd, out.data() + have, readChunkBytes, static_cast<off_t>(at)); while (n < 0 && errno == EINTR);
    if (n < 0) {
      out.resize(have);
      return false;
    }
    out.resize(have + static_cast<std::size_t>(n));
    if (n == 0) return true;
    at += static_cast<std::uint64_t>(n);
  }
}

// A file shorter than count is no failure; out just ends up shorter.
bool readUpTo(int fd, std::uint64_t count, std::string& out) {
  out.resize(count);
  std::size_t got = 0;
  while (got < count) {
    ssize_t n = ::pread(fd, out.data() + got, count - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return true;
}

void appendLines(std::string_view bytes, std::vector<std::string>& lines) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    auto end = bytes.find('\n', at);
    if (end == std::string_view::npos) end = bytes.size();
    // Empty lines are skipped.
    if (end > at) lines.push_back(platform::withEachBadByteReplaced(bytes.substr(at, end - at)));
    at = end + 1;
  }
}

}  // namespace

TranscriptLines readNewLines(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t size,
                             std::uint64_t limit) {
  Fd f{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return {};
  std::vector<std::string> prefix;
  std::uint64_t start = offset;
  // With a size of 5,000,000 and the default limit, reading starts at byte 2,902,848.
  const bool tail = offset == 0 && size > limit;
  if (tail) {
    std::string head;
    if (readUpTo(f.fd, std::min(size, transcriptHeadBytes), head)) {
      if (auto lf = head.find('\n'); lf != std::string::npos && lf > 0)
        prefix.push_back(platform::withEachBadByteReplaced(std::string_view(head).substr(0, lf)));
    }
    start = size - limit;
  }
  // With a first line in hand, start is returned too, so the next call goes on from the tail and
  // does not repeat that line. Without one, lines stay absent and the caller's offset stands.
  const auto onlyPrefix = [&]() -> TranscriptLines {
    if (prefix.empty()) return {};
    return {std::move(prefix), start};
  };
  std::string data;
  if (!readToEnd(f.fd, start, data) || data.empty()) return onlyPrefix();
  std::size_t from = 0;
  // The tail may begin inside a line, so everything through its first line feed is dropped. That
  // also keeps a first line reaching into the tail from coming twice.
  if (tail) {
    const auto lf = data.find('\n');
    if (lf == std::string::npos) return onlyPrefix();
    from = lf + 1;
  }
  const auto to = data.rfind('\n');
  // No complete line. After a tail cut the offset still moves past the dropped piece, even with an
  // empty list.
  if (to == std::string::npos || to < from) {
    const auto newOffset = start + from;
    if (prefix.empty() && newOffset == offset) return {};
    return {std::move(prefix), newOffset};
  }
  std::vector<std::string> lines = std::move(prefix);
  appendLines(std::string_view(data).substr(from, to - from), lines);
  // An unfinished last line is left for the next call: from offset 100, "ab\ncd\nef" gives "ab"
  // and "cd" and the new offset 106, where "ef" begins.
  return {std::move(lines), start + to + 1};
}

std::string clipLine(std::string_view text) {
  std::string one(text);
  // Done before trimming, so line feeds at either end vanish as well.
  std::replace(one.begin(), one.end(), '\n', ' ');
  one = std::string(platform::trimmedOfSpacesAndTabs(one));
  // A character is at least one code point, so a short text needs no break iterator.
  if (platform::codePointCount(one) <= clipLineCharacters) return one;
  // Plain ASCII up to one past the cut: each byte is a character of its own (a carriage
  // return could pair with what follows, so it takes the long way).
  if (one.size() > clipLineCharacters &&
      std::all_of(one.begin(), one.begin() + clipLineCharacters + 1, [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; }))
    return one.substr(0, clipLineCharacters) + "\u2026";
  // Several code points can form one character, so a text over the code point count may still need
  // no cut and is then returned whole.
  if (auto cut = platform::cutAfterCharacters(one, clipLineCharacters)) return *cut + "\u2026";
  return one;
}

}  // namespace halvo
