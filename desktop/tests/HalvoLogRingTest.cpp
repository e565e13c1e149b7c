/*
 * Follows log text from raw bytes to stored entries: a parser splits timestamped text into entries
 * and continuation lines, a ring keeps the newest 400 with marked names redacted, and a capture
 * thread reads one pipe, forwards the bytes to a second descriptor and fills the ring. Parser
 * tests check events and ring tests append entries by hand, so a failure points to one stage. The
 * capture tests that compare forwarded output first end the reader, by closing the pipe or forcing
 * a read error, and call waitDone. The priority test instead polls the ring while the reader is
 * still alive.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "desktop/HalvoLogRing.hpp"
#include "notch/MenuBarCourtesy.hpp"
#include "platform/Log.hpp"

using namespace halvo;
using Entry = HalvoLogRing::Entry;
using Parser = HalvoLogRing::Parser;

namespace {

// The shape the parser accepts: date, time with three millisecond digits, name[pid:thread], then
// one space. Without that last space the line would count as a continuation.
const std::string kHeader = "2026-03-14 09:26:53.589 halvo[4242:0x1a2b] ";

std::vector<Parser::Event> feed(Parser& p, std::string_view text) {
  return p.feed(platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Pads to two digits, so 5 gives 09:26:05.000. Keep second within 0 to 59, because the parsed date
// is dereferenced directly.
Entry entryAt(int second, std::string message) {
  return Entry{*Parser::parseDate("2026-03-14 09:26:" + std::string(second < 10 ? "0" : "") +
                                  std::to_string(second) + ".000"),
               std::move(message)};
}

}  // namespace

TEST(LogRingParser, KeepsOwnLinesAndTheirContinuationsOnly) {
  Parser p;
  // Of the seven lines, three yield nothing: the orphan has no entry to continue, the CoreFoo
  // entry is not one of ours, and "noise tail" follows a dropped entry. The other four become two
  // entries and two continuations, one of them an empty line.
  const std::string input = "orphan continuation\n" + kHeader + "Halvo Drop: sent (3 files)\n" +
                            "  second line\n\n" + kHeader + "CoreFoo: noise\n" + "noise tail\n" +
                            kHeader + "Halvo Music: paused\n";
  auto events = feed(p, input);
  ASSERT_EQ(events.size(), 4u);
  const auto& first = std::get<Entry>(events[0]);
  EXPECT_EQ(first.message, "Halvo Drop: sent (3 files)");
  EXPECT_EQ(HalvoLogRing::stamp(first.date), "03-14 09:26:53.589");
  EXPECT_EQ(std::get<Parser::More>(events[1]).text, "  second line");
  EXPECT_EQ(std::get<Parser::More>(events[2]).text, "");
  EXPECT_EQ(std::get<Entry>(events[3]).message, "Halvo Music: paused");

  HalvoLogRing ring;
  ring.apply(events);
  auto snap = ring.snapshot();
  ASSERT_EQ(snap.size(), 2u);
  // Each continuation is joined with a newline before it, so the empty one leaves just the final
  // newline.
  EXPECT_EQ(snap[0].message, "Halvo Drop: sent (3 files)\n  second line\n");
}

TEST(LogRingParser, HeaderShapes) {
  // Lines whose header does not match are continuation lines of the entry before; a
  // matching header whose time does not parse drops the line and what follows it.
  struct Case {
    std::string line;
    // True when the line should be kept as text of the entry before it; false when its header
    // matches.
    bool continues;
  };
  const std::vector<Case> cases = {
      {"2026-03-14 09:26:53.58 halvo[1:0x1] Halvo X: short millis", true},
      {"2026-03-14 09:26:53.589 halvo[:0x1] Halvo X: no pid", true},
      {"2026-03-14 09:26:53.589 halvo[12:] Halvo X: no thread", true},
      {"2026-03-14 09:26:53.589 halvo[12:0x1]Halvo X: no space", true},
      {"2026-03-14 09:26:53.589 halvo[12:0xZ] Halvo X: bad thread digit", true},
      {"2026-02-30 09:26:53.589 halvo[12:0x1] Halvo X: no such day", false},
      {"2026-03-14 09:26:53.589 Some App[12:0x1] Halvo X: spaced name", false},
  };
  for (const auto& c : cases) {
    Parser p;
    // A good entry comes first so that a continuation has something to attach to, and a plain line
    // comes last to show where text after the tested line goes.
    auto events = feed(p, kHeader + "Halvo A: before\n" + c.line + "\ncontinuation\n");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(std::get<Entry>(events[0]).message, "Halvo A: before") << c.line;
    if (c.continues) {
      ASSERT_EQ(events.size(), 3u) << c.line;
      EXPECT_EQ(std::get<Parser::More>(events[1]).text, c.line);
    } else if (c.line.starts_with("2026-02-30")) {
      // The date does not exist, so both this line and "continuation" vanish. Attaching them to
      // "Halvo A: before" would mix two writers' text.
      EXPECT_EQ(events.size(), 1u) << c.line;
    } else {
      ASSERT_EQ(events.size(), 3u) << c.line;
      EXPECT_EQ(std::get<Entry>(events[1]).message, "Halvo X: spaced name");
    }
  }
}

TEST(LogRingParser, PartialLinesWaitForNewlineUntilTheCap) {
  Parser p;
  EXPECT_TRUE(feed(p, kHeader + "Halvo A: par").empty());
  auto events = feed(p, "ts\n");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<Entry>(events[0]).message, "Halvo A: parts");

  // The 43-byte header, 9 bytes of prefix and 60,000 x make 60,052 bytes, still under the cap. The
  // 6,000 y below bring it to 66,052, which forces the unfinished line out as an entry.
  EXPECT_TRUE(feed(p, kHeader + "Halvo B: " + std::string(60000, 'x')).empty());
  events = feed(p, std::string(6000, 'y'));
  ASSERT_EQ(events.size(), 1u);  // over 65,536 bytes without a newline
  // The forced entry ended the line as far as the parser is concerned, so "tail" starts a new one
  // and comes out of finish as a continuation. A second finish has nothing left to give.
  EXPECT_TRUE(feed(p, "tail").empty());
  events = p.finish();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<Parser::More>(events[0]).text, "tail");
  EXPECT_TRUE(p.finish().empty());
}

TEST(LogRingParser, InvalidUtf8BecomesReplacementCharacters) {
  Parser p;
  // Neither 0xff nor 0xfe can begin a UTF-8 sequence, so each counts as its own bad sequence and
  // gets its own replacement character.
  auto events = feed(p, kHeader + "Halvo A: bad \xff\xfe byte\n");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<Entry>(events[0]).message, "Halvo A: bad \uFFFD\uFFFD byte");
  // A sequence cut short is one bad sequence: one replacement character.
  events = feed(p, kHeader + "Halvo A: cut \xE2\x82 euro\n");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<Entry>(events[0]).message, "Halvo A: cut \uFFFD euro");
}

// g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
TEST(LogRing, KeepsTheNewest400OldestFirst) {
  HalvoLogRing ring;
  // 401 appends into 400 places push out just the oldest, m0, so the snapshot runs from m1 to
  // m400.
  for (int i = 0; i < 401; ++i) ring.append(Entry{{}, "m" + std::to_string(i)});
  auto snap = ring.snapshot();
  ASSERT_EQ(snap.size(), 400u);
  EXPECT_EQ(snap.front().message, "m1");
  EXPECT_EQ(snap.back().message, "m400");
  ring.appendContinuation("more");
  EXPECT_EQ(ring.snapshot().back().message, "m400\nmore");
}
#pragma GCC diagnostic pop

TEST(LogRing, CapsMessagesAtCharacterBoundaries) {
  EXPECT_EQ(HalvoLogRing::clean(std::string(10000, 'a')).size(), 8192u);
  // 8,191 ASCII bytes then two-byte characters: byte 8,192 falls inside one.
  std::string mixed = std::string(8191, 'a');
  for (int i = 0; i < 100; ++i) mixed += "\u00e9";
  // When the 8,192-byte limit would split a character, the cut falls back to the first 4,096 whole
  // characters, here all of them a, rather than stepping back one byte to 8,191.
  const std::string cut = HalvoLogRing::clean(mixed);
  EXPECT_EQ(cut, std::string(4096, 'a'));
  // Whole characters: an accent that follows its letter is counted with it.
  std::string marked;
  for (int i = 0; i < 2000; ++i) marked += "e\u0301";
  marked += std::string(8191 - marked.size(), 'a');
  for (int i = 0; i < 100; ++i) marked += "\u00e9";
  // The first 2,000 accented letters take 6,000 bytes and count as 2,000 characters. The remaining
  // 2,096 of the 4,096 are single-byte a, which gives 8,096 bytes.
  EXPECT_EQ(HalvoLogRing::clean(marked), marked.substr(0, 6000 + 2096));
  // Characters heavy with marks still keep the message within its cap.
  std::string heavy;
  for (int i = 0; i < 3000; ++i) heavy += "e\u0301";
  // Here 4,096 characters would cover the whole 9,000 bytes, so the byte cap decides: 8,192 / 3
  // leaves 2,730 whole characters, or 8,190 bytes.
  EXPECT_EQ(HalvoLogRing::clean(heavy), heavy.substr(0, 3 * 2730));

  HalvoLogRing ring;
  ring.append(Entry{{}, std::string(8000, 'b')});
  // A continuation is refused only once the message is already over the cap. At 8,000 bytes this
  // one still goes in, making 8,000 + 1 newline + 500 = 8,501, and the next is dropped.
  ring.appendContinuation(std::string(500, 'c'));  // pushes past the cap once
  ring.appendContinuation("dropped");
  const auto message = ring.snapshot().back().message;
  EXPECT_EQ(message.size(), 8501u);
  EXPECT_EQ(message.find("dropped"), std::string::npos);
  HalvoLogRing empty;
  empty.appendContinuation("nothing to continue");
  EXPECT_TRUE(empty.snapshot().empty());
}

TEST(LogRing, RedactsMarkedNames) {
  struct Case {
    std::string in, out;
  };
  // An opening mark without a partner hides the rest of its line but not the next line, nested
  // marks collapse into one [name], and a closing mark on its own is ordinary text.
  const std::vector<Case> cases = {
      {"no names here", "no names here"},
      {"from \u2039Ann\u203A to \u2039Bob\u203A done", "from [name] to [name] done"},
      {"stray \u203A stays", "stray \u203A stays"},
      {"open \u2039never closed\nnext line", "open [name]\nnext line"},
      {"nested \u2039a \u2039b\u203A c\u203A end", "nested [name] end"},
  };
  for (const auto& c : cases) EXPECT_EQ(redactNames(c.in), c.out) << c.in;
  HalvoLogRing ring;
  ring.append(Entry{{}, "Halvo Drop: from \u2039Ann\u203A"});
  EXPECT_EQ(ring.snapshot()[0].message, "Halvo Drop: from [name]");
}

TEST(LogRing, ScreenNamesInHoverLinesAreRedactedWhole) {
  // Screen names come from the outside world and may hold the quote marks themselves.
  for (const std::string name : {"a\u203Ab", "\u2039a", "x\u203A\u203A y", "DELL <2>", "\u203A"}) {
    // If a name's own marks reached the line as they are, the closing mark in "a›b" would end the
    // redaction early and leave b readable.
    const auto line = MenuBarCourtesy::menuBarLine(name, MenuBarCourtesy::ClickPolicy::takes("the panel is open"), false);
    EXPECT_EQ(redactNames(line), "Halvo hover: '[name]' takes clicks: the panel is open") << name;
    HalvoLogRing ring;
    ring.append(Entry{{}, line});
    EXPECT_EQ(ring.snapshot()[0].message, "Halvo hover: '[name]' takes clicks: the panel is open") << name;
  }
}

TEST(LogRing, EntriesSinceAndRecentLines) {
  HalvoLogRing ring;
  ring.append(entryAt(1, "Halvo A: one"));
  ring.append(entryAt(3, "Halvo A: three"));
  // The start date is inclusive: the entry stamped exactly at second 3 is returned.
  EXPECT_EQ(ring.entries(entryAt(3, "").date).size(), 1u);

  const std::vector<Entry> first = {entryAt(5, "Halvo A: five"), entryAt(2, "Halvo A: two")};
  const std::vector<Entry> second = {entryAt(2, "Halvo A: two"), entryAt(2, "Halvo B: two"),
                                     entryAt(9, "Halvo A: nine")};
  // Five inputs give four lines, since the entry with the same date and message in both lists is
  // kept once. "Halvo B: two" shares only the date and stays. The result is sorted by time
  // although first is not.
  auto lines = HalvoLogRing::recentLines(first, second, 10);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "03-14 09:26:02.000 Halvo A: two");
  EXPECT_EQ(lines[1], "03-14 09:26:02.000 Halvo B: two");
  EXPECT_EQ(lines[3], "03-14 09:26:09.000 Halvo A: nine");
  // The limit keeps the newest lines, here seconds 5 and 9, still oldest first.
  lines = HalvoLogRing::recentLines(first, second, 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "03-14 09:26:05.000 Halvo A: five");
  EXPECT_TRUE(HalvoLogRing::recentLines(first, second, -1).empty());
}

namespace {
// Owns both ends and closes them on destruction. A test that closes an end early must set it to
// -1, or the destructor would close that number again, perhaps after it was reused.
struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    r = fds[0];
    w = fds[1];
  }
  ~Pipe() {
    if (r >= 0) ::close(r);
    if (w >= 0) ::close(w);
  }
  // Polls with a zero timeout before each read, because the write end may still be open and a
  // plain read on an empty pipe would then block for good.
  std::string drain() const {
    std::string out;
    char buf[4096];
    for (;;) {
      pollfd p{r, POLLIN, 0};
      if (::poll(&p, 1, 0) != 1) break;
      const ssize_t n = ::read(r, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
};

// The nice value of this process's thread of that name, if one runs.
std::optional<int> niceOfThread(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string n;
    std::getline(comm, n);
    if (n != name) continue;
    std::ifstream statFile(task.path() / "stat");
    // The thread name may itself contain spaces or parentheses, so the search goes from the right;
    // + 2 skips the parenthesis and the space after it.
    std::string stat((std::istreambuf_iterator<char>(statFile)), {});
    // After the name's closing parenthesis: state is field 3, nice field 19.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    // Reads and discards fields 3 to 18, sixteen in all, which leaves the stream at field 19.
    for (int i = 3; i < 19; ++i) rest >> field;
    int nice = 0;
    rest >> nice;
    return nice;
  }
  return std::nullopt;
}
}  // namespace

TEST(LogRingCapture, TheReaderRunsAtTheUtilityPriority) {
  Pipe in, out;
  HalvoLogRing ring;
  auto capture = HalvoLogRing::Capture::start(in.r, out.w, ring);
  const std::string text = kHeader + "Halvo A: hello\n";
  ASSERT_EQ(::write(in.w, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // The line is stored once the reader has named itself and run.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ring.snapshot().empty() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
  ASSERT_FALSE(ring.snapshot().empty());
  // Has to come before in.w is closed, since end of input lets the reader finish and its /proc
  // entry disappear. The name is 14 characters, within the 15 that Linux keeps in comm.
  EXPECT_EQ(niceOfThread("Halvo log ring"), 10);
  ::close(in.w);
  in.w = -1;
  capture->waitDone();
}

TEST(LogRingCapture, ForwardsEverythingAndStoresOwnLines) {
  Pipe in, out;
  HalvoLogRing ring;
  auto capture = HalvoLogRing::Capture::start(in.r, out.w, ring);
  const std::string text = kHeader + "Halvo A: hello\nother writer\n";
  ASSERT_EQ(::write(in.w, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(in.w);
  in.w = -1;
  // Closing in.w above gives the reader its end of input; without that, this wait would not
  // return.
  capture->waitDone();
  EXPECT_EQ(out.drain(), text);
  EXPECT_EQ(capture->droppedBytes(), 0);
  ASSERT_EQ(ring.snapshot().size(), 1u);
  EXPECT_EQ(ring.snapshot()[0].message, "Halvo A: hello\nother writer");
}

TEST(LogRingCapture, AFullForwardTargetDropsInsteadOfBlocking) {
  Pipe out;
  ::fcntl(out.w, F_SETFL, O_NONBLOCK);
  // Non-blocking writes fill the pipe until one returns -1, so forward finds no room and reports
  // all 10 bytes of chunk as dropped.
  std::string filler(1 << 20, 'z');
  while (::write(out.w, filler.data(), filler.size()) > 0) {
  }
  const std::string chunk = "lost bytes";
  EXPECT_EQ(HalvoLogRing::Capture::forward(
                out.w, platform::ByteView(reinterpret_cast<const std::uint8_t*>(chunk.data()),
                                          chunk.size())),
            chunk.size());
  EXPECT_EQ(HalvoLogRing::Capture::forward(-1, {}), 0u);
}

TEST(LogRingCapture, AReadErrorGivesTheWritersTheirOldDescriptorBack) {
  platform::Log::setStderr(false);
  std::vector<std::string> lines;
  auto sink = platform::Log::addSink([&](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
  Pipe in, out;
  // A stand-in for descriptor 2: a descriptor that writes into the captured pipe.
  const int target = ::dup(in.w);
  HalvoLogRing ring;
  int calls = 0;
  HalvoLogRing::Capture::Options options;
  options.restoreFD = target;
  // The first call really reads and the second fails with EIO. Both in.w and target stay open, so
  // the reader ends through this error and not through end of input.
  options.read = [&](int fd, void* buf, std::size_t n) -> ssize_t {
    if (++calls == 1) return ::read(fd, buf, n);
    errno = EIO;
    return -1;
  };
  auto capture = HalvoLogRing::Capture::start(in.r, out.w, ring, options);
  const std::string text = kHeader + "Halvo A: before the failure\n";
  ASSERT_EQ(::write(target, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  capture->waitDone();
  EXPECT_EQ(ring.snapshot().size(), 1u);
  // Writes to the descriptor now reach the old target directly.
  ASSERT_EQ(::write(target, "after\n", 6), 6);
  // The first line came through the reader and "after" straight through target, which now refers
  // to the forward target. Together they show nothing lost or doubled.
  EXPECT_EQ(out.drain(), text + "after\n");
  ::close(target);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("Halvo diagnostics: the in-app log stopped (reading the captured output failed"),
            std::string::npos);
  platform::Log::setStderr(true);
}
