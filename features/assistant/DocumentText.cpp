/*
 * Turns a document into plain text by two routes. PDF, word-processing and HTML calls go through a
 * table of functions taken from a module that is opened on the first such call; that outcome, good
 * or bad, holds for the rest of the run, and without a table these calls answer none. RTF is
 * parsed here in one forward pass that needs no module: a stack of groups decides what is skipped,
 * and the rest goes out as UTF-8 until there is enough.
 */
#include "features/assistant/DocumentText.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "features/assistant/DocumentReaders.hpp"
#include "platform/HotKeys.hpp"
#include "platform/Log.hpp"

namespace halvo::documenttext {

namespace {

using Collected = CollectedText;

// The program's readers, opened once, with the first document read; none (logged once)
// when the module is missing or of another build.
const Readers* programReaders() {
  // The initialiser runs once, even when several threads call at the same time, and a failure is
  // remembered like a success: a module put in place later is found only by the next run.
  static const Readers* readers = []() -> const Readers* {
    auto opened = openReaders(readersFolders());
    if (opened) return *opened;
    platform::Log::line("Halvo: documents cannot be read (" + opened.error().sentence + ")");
    return nullptr;
  }();
  return readers;
}

}  // namespace

// A program at /opt/halvo/bin/halvo gives /opt/halvo/bin, then /opt/halvo/lib/halvo. When the link
// cannot be read the list is empty, and openReaders then reports "any place".
std::vector<std::filesystem::path> readersFolders() {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const auto folder = program.parent_path();
  return {folder, folder.parent_path() / "lib" / "halvo"};
}

platform::Result<const Readers*, DocumentReadersError> openReaders(const std::vector<std::filesystem::path>& folders) {
  std::string tried;
  // Only an absent file moves the search on. The first one found decides: if it does not open or
  // does not match, the answer is an error even when a later folder holds a good one.
  for (const auto& folder : folders) {
    const auto file = folder / kReadersModule;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
      tried += (tried.empty() ? "" : ", ") + file.string();
      continue;
    }
    // RTLD_NOW resolves the module's functions here, so a missing symbol is an error now and not
    // in the middle of a read; RTLD_LOCAL keeps its symbols out of the lookups of libraries opened
    // later.
    void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      // dlerror clears its message when read, so it is called once and the pointer kept.
      const char* why = ::dlerror();
      return std::unexpected(DocumentReadersError{file.string() + " does not open: " + (why ? why : "no reason given")});
    }
    using Entry = const Readers* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(module, kReadersEntry));
    const Readers* readers = entry ? entry() : nullptr;
    // The version is compared before the function pointers, since a table of another version may
    // be laid out differently.
    if (!readers || readers->version != kReadersVersion || !readers->pdf || !readers->office || !readers->officeXml ||
        !readers->html) {
      ::dlclose(module);
      return std::unexpected(DocumentReadersError{file.string() + " is of another build of Halvo"});
    }
    // Kept open for the rest of the run: its readers are handed out.
    return readers;
  }
  return std::unexpected(DocumentReadersError{"no " + std::string(kReadersModule) + " at " +
                                              (tried.empty() ? std::string("any place") : tried)});
}

// None stands for a missing module as well as for a file the reader refuses; the caller cannot
// tell them apart.
std::optional<std::string> pdf(const std::string& path, std::size_t pageLimit, std::size_t stopAfter) {
  const auto* r = programReaders();
  return r ? r->pdf(path, pageLimit, stopAfter) : std::nullopt;
}

std::optional<std::string> office(const std::string& path, Office kind) {
  const auto* r = programReaders();
  return r ? r->office(path, kind) : std::nullopt;
}

std::optional<std::string> officeXml(std::string_view xml, Office kind) {
  const auto* r = programReaders();
  return r ? r->officeXml(xml, kind) : std::nullopt;
}

std::optional<std::string> html(std::string_view bytes) {
  const auto* r = programReaders();
  return r ? r->html(bytes) : std::nullopt;
}

namespace {

// Windows-1252's 0x80…0x9F; the rest of the byte range is Latin-1.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Byte 0x93 takes entry 0x13 of the table, U+201C; 0xE9 is its own code point.
char32_t ansi(unsigned char b) { return b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b; }

// Whole, case-sensitive match. Of a field, the instruction (fldinst) is listed and the result is
// not, so the result is read.
bool skippedDestination(std::string_view word) {
  static constexpr std::array<std::string_view, 34> kSkipped = {
      "fonttbl",  "colortbl", "stylesheet", "info",       "pict",       "header",      "headerl",
      "headerr",  "headerf",  "footer",     "footerl",    "footerr",    "footerf",     "footnote",
      "object",   "themedata", "colorschememapping", "latentstyles", "datastore", "xmlnstbl",
      "listtable", "listoverridetable", "rsidtbl", "generator", "mmathPr", "fldinst", "bkmkstart",
      "bkmkend",  "pgdsctbl", "filetbl",    "revtbl",     "listtext",   "pntext",      "nonshppict"};
  return std::find(kSkipped.begin(), kSkipped.end(), word) != kSkipped.end();
}

// A group starts as a copy of the one around it and is dropped at its closing brace, so both
// settings reach inwards and never outwards.
struct RtfGroup {
  bool skip = false;
  int unicodeSkip = 1;  // characters after \uN that stand in for it
};

}  // namespace

std::optional<std::string> rtf(std::string_view s) {
  if (s.substr(0, 5) != "{\\rtf") return std::nullopt;
  Collected text(kEnoughCodePoints);
  std::vector<RtfGroup> groups{RtfGroup{}};
  // The groups nested deeper than this are read as part of the deepest one kept.
  constexpr std::size_t kMostGroups = 1024;
  // Counts opened groups that were not pushed, so that their closing braces do not pop kept ones.
  // The base group fills one of the 1024 places: of 1025 nested opening braces the last two are
  // only counted, and the first two closing ones undo that.
  std::size_t unkept = 0;
  int pendingSkip = 0;  // stand-in characters still to drop after a \u
  char32_t highSurrogate = 0;  // 0: none waiting
  auto emit = [&](char32_t c) {
    if (groups.back().skip) return;
    if (pendingSkip > 0) {
      --pendingSkip;
      return;
    }
    text.add(std::string_view(platform::encodeUtf8(c)));
  };
  std::size_t i = 0;
  // One pass emits at most one code point, so reading ends at 80,001 counted ones, one above
  // kEnoughCodePoints.
  while (i < s.size() && !text.enough()) {
    const char c = s[i];
    if (c == '{') {
      if (groups.size() < kMostGroups)
        groups.push_back(groups.back());
      else
        ++unkept;
      pendingSkip = 0;
      ++i;
    } else if (c == '}') {
      // Surplus closing braces leave the base group in place, because groups.back() must stay
      // valid.
      if (unkept > 0)
        --unkept;
      else if (groups.size() > 1)
        groups.pop_back();
      pendingSkip = 0;
      ++i;
    } else if (c == '\r' || c == '\n') {
      ++i;
    } else if (c != '\\') {
      emit(ansi(static_cast<unsigned char>(c)));
      ++i;
    } else if (i + 1 >= s.size()) {
      ++i;
    } else {
      const char n = s[i + 1];
      if (std::isalpha(static_cast<unsigned char>(n))) {
        // At most 32 letters make a word; letters after that are read as text.
        std::size_t j = i + 1;
        while (j < s.size() && j - i <= 32 && std::isalpha(static_cast<unsigned char>(s[j]))) ++j;
        const std::string_view word = s.substr(i + 1, j - i - 1);
        bool hasParam = false, negative = false;
        long param = 0;
        if (j < s.size() && s[j] == '-') negative = true, ++j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
          hasParam = true;
          // Stops growing at 99,999,999 at most, so it cannot overflow; further digits are still
          // consumed.
          if (param < 10'000'000) param = param * 10 + (s[j] - '0');
          ++j;
        }
        if (negative) param = -param;
        // One blank ends the control word and belongs to it; a second one is text.
        if (j < s.size() && s[j] == ' ') ++j;
        i = j;
        if (skippedDestination(word)) {
          groups.back().skip = true;
        } else if (word == "par" || word == "line" || word == "sect" || word == "row" || word == "page") {
          emit('\n');
        } else if (word == "tab" || word == "cell") {
          emit('\t');
        } else if (word == "uc" && hasParam) {
          groups.back().unicodeSkip = static_cast<int>(std::clamp(param, 0L, 16L));
        } else if (word == "u" && hasParam) {
          char32_t u = static_cast<char32_t>(param < 0 ? param + 65536 : param);
          if (u >= 0xD800 && u <= 0xDBFF) {
            highSurrogate = u;
          } else {
            if (u >= 0xDC00 && u <= 0xDFFF)
              u = highSurrogate ? 0x10000 + ((highSurrogate - 0xD800) << 10) + (u - 0xDC00) : 0xFFFD;
            highSurrogate = 0;
            emit(u);
          }
          pendingSkip = groups.back().skip ? 0 : groups.back().unicodeSkip;
        } else if (word == "emdash") {
          emit(0x2014);
        } else if (word == "endash") {
          emit(0x2013);
        } else if (word == "bullet") {
          emit(0x2022);
        } else if (word == "lquote") {
          emit(0x2018);
        } else if (word == "rquote") {
          emit(0x2019);
        } else if (word == "ldblquote") {
          emit(0x201C);
        } else if (word == "rdblquote") {
          emit(0x201D);
        }
      } else if (n == '\'') {
        // If this is still negative after the parse, only the \' is passed over and what follows
        // it is read as text.
        int value = -1;
        if (i + 3 < s.size()) {
          const std::string hex(s.substr(i + 2, 2));
          char* end = nullptr;
          const long v = std::strtol(hex.c_str(), &end, 16);
          if (end == hex.c_str() + hex.size() && hex.size() == 2) value = static_cast<int>(v);
        }
        i += value >= 0 ? 4 : 2;
        if (value >= 0) emit(ansi(static_cast<unsigned char>(value)));
      } else if (n == '*') {
        // \* marks a destination that a reader may ignore when it does not know it; here the group
        // is left out either way.
        groups.back().skip = true;
        i += 2;
      } else if (n == '\\' || n == '{' || n == '}') {
        emit(static_cast<unsigned char>(n));
        i += 2;
      } else if (n == '~') {
        emit(0x00A0);
        i += 2;
      } else if (n == '_') {
        emit(0x2011);
        i += 2;
      } else if (n == '\r' || n == '\n') {
        // An escaped line break ends a paragraph. Of \r\n only the \r is taken here; the \n falls
        // to the branch for bare line breaks, so one line feed results.
        emit('\n');
        i += 2;
      } else {
        i += 2;  // \- (an optional hyphen) and symbols without text
      }
    }
  }
  return text.take();
}

}  // namespace halvo::documenttext
