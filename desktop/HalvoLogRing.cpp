/*
 * Captures standard error through a pipe and keeps the product's recent entries in a fixed-size
 * ring. startCapture swaps the descriptor and starts a detached reader thread, which forwards each
 * chunk to the old standard error, feeds it to the parser and applies the resulting events to the
 * ring. The parser turns bytes into whole lines and remembers whether the last header belonged to
 * the product, since lines without a header continue that entry. Names are redacted and lengths
 * capped on the way into the ring, so readers of a snapshot get cleaned text. The ring has its own
 * lock; a second one guards starting and stopping the capture.
 */
#include "desktop/HalvoLogRing.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <unordered_set>

#include "platform/Log.hpp"
#include "platform/Process.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

constexpr std::string_view kOpen = "\u2039";
constexpr std::string_view kClose = "\u203A";

// Length of the UTF-8 sequence starting at s[i], or 0 when it is not valid there.
std::size_t utf8Length(std::string_view s, std::size_t i) {
  // Needs i < s.size(), as the first byte is read without a check.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  return *p < 0x80 ? 1 : platform::wellFormedUTF8SequenceLength(p, s.size() - i);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Hex digits plus 'x', so both "3f" and "0x3f" pass as a thread id.
bool isThreadChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'x';
}

// Matches the system-log header at the start of a line; returns its length, or 0.
std::size_t headerLength(std::string_view line) {
  // Example: in "2024-05-01 10:00:00.123 Halvo[12:3f] Halvo: hi" the stamp fills 0 to 22, the
  // bracket opens at 29 and closes at 35, and the result is 37, where the message starts. A header
  // with nothing after its last space still matches and gives an empty message.
  static constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd.ddd";
  if (line.size() < shape.size() + 1) return 0;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd' ? !isDigit(line[i]) : line[i] != shape[i]) return 0;
  }
  std::size_t i = shape.size();
  if (line[i++] != ' ') return 0;
  // The process name runs to the first '[' (it can hold neither '[' nor a newline).
  while (i < line.size() && line[i] != '[' && line[i] != '\n') ++i;
  if (i >= line.size() || line[i] != '[') return 0;
  ++i;
  const std::size_t pidStart = i;
  while (i < line.size() && isDigit(line[i])) ++i;
  if (i == pidStart || i >= line.size() || line[i] != ':') return 0;
  ++i;
  const std::size_t tidStart = i;
  while (i < line.size() && isThreadChar(line[i])) ++i;
  if (i == tidStart || i + 1 >= line.size() + 0 || line[i] != ']') return 0;
  ++i;
  if (i >= line.size() || line[i] != ' ') return 0;
  return i + 1;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The caller must have checked that the range holds digits only; nothing is verified here.
int num(std::string_view s, std::size_t pos, std::size_t len) {
  int v = 0;
  for (std::size_t i = pos; i < pos + len; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

}  // namespace

// Depth counts open marks, and text is copied only at depth 0: "a ‹b ‹c› d› e" becomes "a [name]
// e". A closing mark without an opening one is kept as ordinary text.
std::string redactNames(std::string_view text) {
  if (text.find(kOpen) == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  int depth = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = utf8Length(text, i);
    // An invalid byte is taken as a single unit, so the loop moves on and does not stall.
    if (n == 0) n = 1;
    const std::string_view ch = text.substr(i, n);
    i += n;
    if (ch == "\n") {
      depth = 0;
      out += ch;
    } else if (ch == kOpen) {
      if (depth == 0) out += "[name]";
      ++depth;
    } else if (ch == kClose) {
      if (depth > 0) --depth;
      else out += ch;
    } else if (depth == 0) {
      out += ch;
    }
  }
  return out;
}

std::optional<HalvoLogRing::Date> HalvoLogRing::Parser::parseDate(std::string_view t) {
  if (t.size() != 23) return std::nullopt;
  static constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd.ddd";
  for (std::size_t i = 0; i < shape.size(); ++i)
    if (shape[i] == 'd' ? !isDigit(t[i]) : t[i] != shape[i]) return std::nullopt;
  const int year = num(t, 0, 4), month = num(t, 5, 2), day = num(t, 8, 2);
  const int hour = num(t, 11, 2), minute = num(t, 14, 2), second = num(t, 17, 2);
  const int millis = num(t, 20, 3);
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  // 2024-02-29 passes and 2023-02-29 is refused. The check is needed because mktime would quietly
  // turn the latter into March 1.
  const int maxDay = days[month - 1] + (month == 2 && isLeap(year) ? 1 : 0);
  if (day > maxDay || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Lets mktime work out whether daylight saving time applied at that moment.
  tm.tm_isdst = -1;
  const std::time_t when = ::mktime(&tm);
  if (when == static_cast<std::time_t>(-1)) return std::nullopt;
  return std::chrono::system_clock::from_time_t(when) + std::chrono::milliseconds(millis);
}

void HalvoLogRing::Parser::parseLine(std::string_view raw, std::vector<Event>& out) {
  // Done before the header is measured, so the offsets below refer to the same text that is
  // stored.
  const std::string line = platform::withReplacementCharacters(raw);
  const std::size_t header = headerLength(line);
  if (header > 0) {
    const std::string_view message = std::string_view(line).substr(header);
    // An entry needs both the product word and a real date. Any other header clears the flag, so
    // the lines that follow a foreign entry are dropped with it.
    const auto date = message.starts_with("Halvo") ? parseDate(line.substr(0, 23)) : std::nullopt;
    if (date) {
      inHalvoEntry_ = true;
      out.emplace_back(Entry{*date, std::string(message)});
    } else {
      inHalvoEntry_ = false;
    }
    return;
  }
  if (inHalvoEntry_) out.emplace_back(More{line});
}

// A chunk may end in the middle of a line, so the tail waits in partial_: "ab\ncd" followed by
// "ef\n" yields the lines "ab" and "cdef".
std::vector<HalvoLogRing::Parser::Event> HalvoLogRing::Parser::feed(platform::ByteView bytes) {
  partial_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::vector<Event> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = partial_.find('\n', start);
    if (nl == std::string::npos) break;
    parseLine(std::string_view(partial_).substr(start, nl - start), out);
    start = nl + 1;
  }
  partial_.erase(0, start);
  // A line that never ends must not grow the buffer without limit. It is parsed as it stands, and
  // what arrives later is treated as a new line, normally a continuation of the same entry.
  if (partial_.size() > partialCap) {
    const std::string all = std::move(partial_);
    partial_.clear();
    parseLine(all, out);
  }
  return out;
}

// Call at the end of input: it delivers a last line that had no newline.
std::vector<HalvoLogRing::Parser::Event> HalvoLogRing::Parser::finish() {
  std::vector<Event> out;
  if (partial_.empty()) return out;
  const std::string all = std::move(partial_);
  partial_.clear();
  parseLine(all, out);
  return out;
}

HalvoLogRing::HalvoLogRing() { buffer_.reserve(capacity); }

// Exactly one for the process: standard error is captured once.
HalvoLogRing& HalvoLogRing::shared() {
  // It is never deleted, so the detached reader thread can still append while static objects are
  // being destroyed at exit.
  static HalvoLogRing* ring = new HalvoLogRing();  // lives to the end of the process
  return *ring;
}

std::string HalvoLogRing::clean(std::string_view text) {
  std::string s = redactNames(text);
  if (s.size() <= messageCap) return s;
  // Looks at the first byte to be cut off. The bit pattern 10xxxxxx marks the inside of a UTF-8
  // character, so a plain resize there would leave half a character.
  const bool cutsCharacter = (static_cast<unsigned char>(s[messageCap]) & 0xC0) == 0x80;
  if (!cutsCharacter) {
    s.resize(messageCap);
    return s;
  }
  // Also within the cap: characters heavy with marks would let a message grow without end.
  return std::string(platform::charactersWithin(s, messageCap, messageCap / 2));
}

// Until the buffer is full, head_ stays 0. After that head_ marks the oldest entry, which is
// overwritten: the 401st entry goes into slot 0 and head_ becomes 1.
void HalvoLogRing::append(Entry entry) {
  entry.message = clean(entry.message);
  std::lock_guard lock(lock_);
  if (buffer_.size() >= capacity) {
    buffer_[head_] = std::move(entry);
    head_ = (head_ + 1) % capacity;
  } else {
    buffer_.push_back(std::move(entry));
  }
}

void HalvoLogRing::appendContinuation(std::string_view text) {
  std::lock_guard lock(lock_);
  if (buffer_.empty()) return;
  // In a full ring the newest entry sits just before head_; adding capacity first keeps the
  // unsigned index from wrapping, so head_ 0 gives slot 399.
  Entry& newest = buffer_.size() >= capacity ? buffer_[(head_ + capacity - 1) % capacity]
                                             : buffer_.back();
  // Tested before adding, so the line that crosses the cap is still kept whole and later ones are
  // dropped.
  if (newest.message.size() >= messageCap) return;
  newest.message += '\n';
  newest.message += clean(text);
}

// The order of events matters, because a continuation joins whichever entry is newest at that
// moment.
void HalvoLogRing::apply(const std::vector<Parser::Event>& events) {
  for (const auto& event : events) {
    if (const auto* entry = std::get_if<Entry>(&event)) append(*entry);
    else appendContinuation(std::get<Parser::More>(event).text);
  }
}

std::vector<HalvoLogRing::Entry> HalvoLogRing::snapshot() const {
  std::lock_guard lock(lock_);
  // Once the ring has wrapped, the oldest entry is at head_, so the two halves are swapped to
  // return entries oldest first. Otherwise the buffer is already in that order.
  if (buffer_.size() == capacity && head_ > 0) {
    std::vector<Entry> out;
    out.reserve(capacity);
    out.insert(out.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(head_), buffer_.end());
    out.insert(out.end(), buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(head_));
    return out;
  }
  return buffer_;
}

std::vector<HalvoLogRing::Entry> HalvoLogRing::entries(Date since) const {
  auto all = snapshot();
  std::erase_if(all, [&](const Entry& e) { return e.date < since; });
  return all;
}

std::string HalvoLogRing::stamp(Date date) {
  // floor rounds down even for times before the epoch, which keeps the milliseconds between 0 and
  // 999.
  const auto secs = std::chrono::floor<std::chrono::seconds>(date);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(date - secs).count();
  const std::time_t t = std::chrono::system_clock::to_time_t(secs);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%02d %02d:%02d:%02d.%03d", tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(millis));
  return buf;
}

// Merges both lists by time; on equal times those of the first list come first. A line present in
// both is kept once, compared by its printed stamp and message, and then the newest `limit` lines
// remain. A limit of zero or less gives none.
std::vector<std::string> HalvoLogRing::recentLines(const std::vector<Entry>& first,
                                                   const std::vector<Entry>& second,
                                                   int limit) {
  std::vector<Entry> all = first;
  all.insert(all.end(), second.begin(), second.end());
  std::stable_sort(all.begin(), all.end(),
                   [](const Entry& a, const Entry& b) { return a.date < b.date; });
  std::vector<std::string> lines;
  std::unordered_set<std::string> seen;
  for (const auto& e : all) {
    std::string line = stamp(e.date) + " " + e.message;
    if (seen.insert(line).second) lines.push_back(std::move(line));
  }
  const std::size_t keep = static_cast<std::size_t>(std::max(limit, 0));
  if (lines.size() > keep) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(keep));
  return lines;
}

// Polls with no timeout before each small piece, because a descriptor that is writable now may
// have little room left. When it is full or fails, the rest of the chunk is given up and counted:
// 600 bytes with only the first 512 accepted returns 88.
std::size_t HalvoLogRing::Capture::forward(int fd, platform::ByteView chunk) {
  if (fd < 0 || chunk.empty()) return 0;
  std::size_t pos = 0;
  while (pos < chunk.size()) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT)) return chunk.size() - pos;
    const std::size_t n = std::min<std::size_t>(512, chunk.size() - pos);
    const ssize_t w = ::write(fd, chunk.data() + pos, n);
    if (w > 0) {
      pos += static_cast<std::size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;  // polls again before retrying
    } else {
      return chunk.size() - pos;
    }
  }
  return 0;
}

std::shared_ptr<HalvoLogRing::Capture> HalvoLogRing::Capture::start(int readFD, int forwardFD,
                                                                    HalvoLogRing& ring) {
  return start(readFD, forwardFD, ring, Options{});
}

std::shared_ptr<HalvoLogRing::Capture> HalvoLogRing::Capture::start(int readFD, int forwardFD,
                                                                    HalvoLogRing& ring,
                                                                    Options options) {
  std::shared_ptr<Capture> capture(new Capture());
  // The thread holds its own reference, so the capture lives until run ends even if the caller
  // drops it. The ring is held by plain reference and must outlive the thread.
  std::thread([capture, readFD, forwardFD, &ring, options = std::move(options)]() mutable {
    platform::becomeUtilityThread("Halvo log ring");
    capture->run(readFD, forwardFD, ring, std::move(options));
  }).detach();
  return capture;
}

void HalvoLogRing::Capture::waitDone() {
  done_.acquire();
  // Puts the token back so that later or concurrent waiters also return.
  done_.release();
}

bool HalvoLogRing::Capture::waitDone(std::chrono::milliseconds cap) {
  if (!done_.try_acquire_for(cap)) return false;
  done_.release();
  return true;
}

void HalvoLogRing::Capture::run(int readFD, int forwardFD, HalvoLogRing& ring, Options options) {
  const ReadFn read = options.read ? options.read : ReadFn([](int fd, void* b, std::size_t n) {
    return ::read(fd, b, n);
  });
  Parser parser;
  std::vector<std::uint8_t> buf(16384);
  int failure = 0;
  for (;;) {
    const ssize_t n = read(readFD, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    // errno is saved at once, before later calls can overwrite it. End of input leaves failure at
    // 0 and so skips the give-back below.
    if (n < 0) failure = errno;
    if (n <= 0) break;
    const platform::ByteView chunk(buf.data(), static_cast<std::size_t>(n));
    dropped_ += static_cast<std::int64_t>(forward(forwardFD, chunk));
    ring.apply(parser.feed(chunk));
  }
  ring.apply(parser.finish());
  if (failure != 0 && options.restoreFD >= 0 && forwardFD >= 0) {
    // Nobody drains the pipe any more: give the writers their old descriptor back, or
    // every later write to it would block once the pipe is full.
    const bool restored = ::dup2(forwardFD, options.restoreFD) >= 0;
    platform::Log::error(
        "diagnostics", std::string("the in-app log stopped (reading the captured output failed: ") +
                           std::strerror(failure) + "); " +
                           (restored ? "standard error writes to its old place again"
                                     : "standard error could not be given back"));
  }
  // Released last, so a waiter that returns knows the final partial line is already in the ring.
  done_.release();
}

namespace {
// Guards the three values below. `started` is not reset by a failure or by stopCapture, which
// limits the process to one attempt.
std::mutex startLock;
bool started = false;
int savedStderr = -1;
std::shared_ptr<HalvoLogRing::Capture> running;
}  // namespace

void HalvoLogRing::stopCapture() {
  std::shared_ptr<Capture> capture;
  {
    std::lock_guard lock(startLock);
    if (!running) return;
    // Taking the pointer out makes a second call return early, and the wait below runs without the
    // lock. savedStderr stays open because the reader still forwards to it while draining the
    // pipe.
    capture = std::exchange(running, nullptr);
    ::dup2(savedStderr, STDERR_FILENO);  // closes the pipe's last write end
  }
  // A child that inherited the pipe keeps it open; do not wait for it long.
  capture->waitDone(std::chrono::seconds(1));
}

namespace {
constexpr const char* kForceStderr = "CFLOG_FORCE_STDERR";
bool forceStderrSet() {
  const char* v = std::getenv(kForceStderr);
  return v && std::string_view(v) == "1";
}
}  // namespace

void HalvoLogRing::prepareEnvironment() {
  // Skipping setenv when the value is already "1" is what makes the later call from startCapture
  // harmless to threads reading the environment.
  if (!forceStderrSet()) ::setenv(kForceStderr, "1", 1);
}

void HalvoLogRing::startCapture() {
  std::lock_guard lock(startLock);
  if (started) return;
  started = true;

  prepareEnvironment();  // a no-op when main prepared it, as it does
  // The parser recognises entries by their header, so it must be on before anything is captured;
  // the failure paths turn it off again.
  platform::Log::setStderrHeader(true);
  const int saved = ::dup(STDERR_FILENO);
  int fds[2] = {-1, -1};
  // If dup fails, no pipe is made, so saved is the only descriptor that may need closing here.
  if (saved < 0 || ::pipe(fds) != 0) {
    const int err = errno;
    if (saved >= 0) ::close(saved);
    platform::Log::setStderrHeader(false);
    platform::Log::error("diagnostics", std::string("the in-app log is off (stderr could not be piped: ") +
                                            std::strerror(err) +
                                            "); Copy diagnostics reads the unified log only");
    return;
  }
  ::fcntl(saved, F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  // From here on, writes to standard error enter the pipe. The saved descriptor and the read end
  // were marked close-on-exec, so a program started later inherits only the write end, as its
  // standard error.
  if (::dup2(fds[1], STDERR_FILENO) < 0) {
    const int err = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    ::close(saved);
    platform::Log::setStderrHeader(false);
    platform::Log::error("diagnostics",
                         std::string("the in-app log is off (stderr could not be redirected: ") +
                             std::strerror(err) + "); Copy diagnostics reads the unified log only");
    return;
  }
  ::close(fds[1]);
  // With the extra write end closed, standard error is this process's only one, so giving it back
  // in stopCapture lets the reader reach end of input.
  savedStderr = saved;
  running = Capture::start(fds[0], saved, shared(), Capture::Options{.restoreFD = STDERR_FILENO, .read = {}});
}

}  // namespace halvo
