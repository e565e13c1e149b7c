#include "features/assistant/DocumentText.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/xmlreader.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/HotKeys.hpp"

namespace halvo::documenttext {

namespace {

// Counts the code points of text appended to it, from the first that is not white space.
class Collected {
 public:
  explicit Collected(std::size_t stopAfter) : stopAfter_(stopAfter) {}
  void add(std::string_view utf8) {
    for (unsigned char c : utf8) {
      if (!started_ && (c == ' ' || c == '\n' || c == '\t' || c == '\r')) {
        text_ += static_cast<char>(c);
        continue;
      }
      started_ = true;
      if ((c & 0xC0) != 0x80) ++count_;
      text_ += static_cast<char>(c);
    }
  }
  void add(char32_t c) { add(std::string_view(platform::encodeUtf8(c))); }
  bool enough() const { return count_ > stopAfter_; }
  std::string take() { return std::move(text_); }

 private:
  std::size_t stopAfter_;
  std::size_t count_ = 0;
  bool started_ = false;
  std::string text_;
};

void quietPoppler(const std::string&, void*) {}

// ---- word-processing XML ----

constexpr std::string_view kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view kOdtTextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";

void quietXml(void*, const char*, xmlParserSeverities, xmlTextReaderLocatorPtr) {}

std::string_view view(const xmlChar* s) { return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view(); }

// Walks the body's elements and keeps the text of its runs.
std::optional<std::string> runsOf(xmlTextReaderPtr reader, Office kind) {
  if (!reader) return std::nullopt;
  xmlTextReaderSetErrorHandler(reader, quietXml, nullptr);
  Collected text(kEnoughCodePoints);
  int inRun = 0;   // DOCX: inside w:t
  int inPara = 0;  // ODT: inside text:p or text:h
  bool parsedAny = false;
  int got = 0;
  while ((got = xmlTextReaderRead(reader)) == 1 && !text.enough()) {
    parsedAny = true;
    const int type = xmlTextReaderNodeType(reader);
    const auto name = view(xmlTextReaderConstLocalName(reader));
    const auto ns = view(xmlTextReaderConstNamespaceUri(reader));
    const bool empty = xmlTextReaderIsEmptyElement(reader) == 1;
    if (kind == Office::docx) {
      if (ns != kWordNs && (type == XML_READER_TYPE_ELEMENT || type == XML_READER_TYPE_END_ELEMENT)) continue;
      if (type == XML_READER_TYPE_ELEMENT) {
        if (name == "t" && !empty) ++inRun;
        else if (name == "tab") text.add(std::string_view("\t"));
        else if (name == "br" || name == "cr") text.add(std::string_view("\n"));
        else if (name == "p" && empty) text.add(std::string_view("\n"));
      } else if (type == XML_READER_TYPE_END_ELEMENT) {
        if (name == "t" && inRun > 0) --inRun;
        else if (name == "p") text.add(std::string_view("\n"));
      } else if ((type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE ||
                  type == XML_READER_TYPE_CDATA) &&
                 inRun > 0) {
        text.add(view(xmlTextReaderConstValue(reader)));
      }
    } else {
      if (ns != kOdtTextNs && (type == XML_READER_TYPE_ELEMENT || type == XML_READER_TYPE_END_ELEMENT)) continue;
      const bool para = name == "p" || name == "h";
      if (type == XML_READER_TYPE_ELEMENT) {
        if (para && empty) text.add(std::string_view("\n"));
        else if (para) ++inPara;
        else if (inPara > 0 && name == "tab") text.add(std::string_view("\t"));
        else if (inPara > 0 && name == "line-break") text.add(std::string_view("\n"));
        else if (inPara > 0 && name == "s") {
          int spaces = 1;
          if (xmlChar* c = xmlTextReaderGetAttributeNs(reader, BAD_CAST "c", BAD_CAST kOdtTextNs.data())) {
            spaces = std::clamp(std::atoi(reinterpret_cast<const char*>(c)), 1, 1000);
            xmlFree(c);
          }
          text.add(std::string_view(std::string(static_cast<std::size_t>(spaces), ' ')));
        }
      } else if (type == XML_READER_TYPE_END_ELEMENT && para && inPara > 0) {
        --inPara;
        text.add(std::string_view("\n"));
      } else if ((type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE ||
                  type == XML_READER_TYPE_CDATA) &&
                 inPara > 0) {
        text.add(view(xmlTextReaderConstValue(reader)));
      }
    }
  }
  xmlFreeTextReader(reader);
  // Broken XML keeps what came before the break; XML broken from the start is no document.
  if (got < 0 && !parsedAny) return std::nullopt;
  return text.take();
}

// No network, no entity expansion (the default), no messages on the terminal.
constexpr int kXmlOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

void initXml() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

struct ZipEntryStream {
  zip_file_t* file = nullptr;
  std::size_t left = kArchiveXmlBytes;
};

int readEntry(void* context, char* buffer, int len) {
  auto* s = static_cast<ZipEntryStream*>(context);
  if (s->left == 0 || len <= 0) return 0;
  const auto want = std::min<std::size_t>(static_cast<std::size_t>(len), s->left);
  const zip_int64_t got = zip_fread(s->file, buffer, want);
  if (got < 0) return -1;
  s->left -= static_cast<std::size_t>(got);
  return static_cast<int>(got);
}

int closeEntry(void*) { return 0; }

}  // namespace

std::optional<std::string> pdf(const std::string& path, std::size_t pageLimit, std::size_t stopAfter) {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(quietPoppler, nullptr); });
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
  if (!doc || doc->is_locked()) return std::nullopt;
  Collected text(stopAfter);
  const int pages = std::min<int>(doc->pages(), static_cast<int>(pageLimit));
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    const std::vector<char> utf8 = page->text().to_utf8();
    if (utf8.empty()) continue;
    text.add(std::string_view(utf8.data(), utf8.size()));
    text.add(std::string_view("\n"));
    if (text.enough()) break;
  }
  return text.take();
}

std::optional<std::string> officeXml(std::string_view xml, Office kind) {
  initXml();
  if (xml.size() > kArchiveXmlBytes) xml = xml.substr(0, kArchiveXmlBytes);
  return runsOf(xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, kXmlOptions), kind);
}

std::optional<std::string> office(const std::string& path, Office kind) {
  initXml();
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!archive) return std::nullopt;
  const char* entry = kind == Office::docx ? "word/document.xml" : "content.xml";
  std::optional<std::string> out;
  if (zip_file_t* file = zip_fopen(archive, entry, 0)) {
    ZipEntryStream stream{file};
    out = runsOf(xmlReaderForIO(readEntry, closeEntry, &stream, nullptr, nullptr, kXmlOptions), kind);
    zip_fclose(file);
  }
  zip_close(archive);
  return out;
}

namespace {

// Windows-1252's 0x80…0x9F; the rest of the byte range is Latin-1.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

char32_t ansi(unsigned char b) { return b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b; }

bool skippedDestination(std::string_view word) {
  static constexpr std::array<std::string_view, 34> kSkipped = {
      "fonttbl",  "colortbl", "stylesheet", "info",       "pict",       "header",      "headerl",
      "headerr",  "headerf",  "footer",     "footerl",    "footerr",    "footerf",     "footnote",
      "object",   "themedata", "colorschememapping", "latentstyles", "datastore", "xmlnstbl",
      "listtable", "listoverridetable", "rsidtbl", "generator", "mmathPr", "fldinst", "bkmkstart",
      "bkmkend",  "pgdsctbl", "filetbl",    "revtbl",     "listtext",   "pntext",      "nonshppict"};
  return std::find(kSkipped.begin(), kSkipped.end(), word) != kSkipped.end();
}

struct RtfGroup {
  bool skip = false;
  int unicodeSkip = 1;  // characters after \uN that stand in for it
};

}  // namespace

namespace {

// Elements that end a line of the page's text, and those whose content is no text at all.
bool endsLine(std::string_view tag) {
  static constexpr std::string_view kBlocks[] = {"p",  "div", "br", "li", "tr", "h1", "h2",         "h3",
                                                 "h4", "h5",  "h6", "pre", "blockquote", "section", "article", "table"};
  return std::find(std::begin(kBlocks), std::end(kBlocks), tag) != std::end(kBlocks);
}
bool holdsNoText(std::string_view tag) {
  return tag == "script" || tag == "style" || tag == "noscript" || tag == "template" || tag == "head";
}

void htmlText(xmlNodePtr node, Collected& text, bool& blank, int depth) {
  // A crafted page nests without end: the walk stops deep down (libxml2 limits it too).
  if (depth > 256) return;
  for (auto* n = node; n && !text.enough(); n = n->next) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      for (const char c : view(n->content)) {
        const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f';
        if (space) {
          blank = true;
          continue;
        }
        if (blank) text.add(std::string_view(" "));
        blank = false;
        text.add(std::string_view(&c, 1));
      }
      continue;
    }
    if (n->type != XML_ELEMENT_NODE) continue;
    const auto tag = view(n->name);
    if (holdsNoText(tag)) continue;
    htmlText(n->children, text, blank, depth + 1);
    if (endsLine(tag)) {
      text.add(std::string_view("\n"));
      blank = false;
    }
  }
}

}  // namespace

std::optional<std::string> html(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(
      htmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options), xmlFreeDoc);
  if (!doc) return std::nullopt;
  Collected text(kEnoughCodePoints);
  bool blank = false;
  htmlText(xmlDocGetRootElement(doc.get()), text, blank, 0);
  auto out = text.take();
  if (out.find_first_not_of(" \n") == std::string::npos) return std::nullopt;
  return out;
}

std::optional<std::string> rtf(std::string_view s) {
  if (s.substr(0, 5) != "{\\rtf") return std::nullopt;
  Collected text(kEnoughCodePoints);
  std::vector<RtfGroup> groups{RtfGroup{}};
  // The groups nested deeper than this are read as part of the deepest one kept.
  constexpr std::size_t kMostGroups = 1024;
  std::size_t unkept = 0;
  int pendingSkip = 0;  // stand-in characters still to drop after a \u
  char32_t highSurrogate = 0;  // 0: none waiting
  auto emit = [&](char32_t c) {
    if (groups.back().skip) return;
    if (pendingSkip > 0) {
      --pendingSkip;
      return;
    }
    text.add(c);
  };
  std::size_t i = 0;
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
        std::size_t j = i + 1;
        while (j < s.size() && j - i <= 32 && std::isalpha(static_cast<unsigned char>(s[j]))) ++j;
        const std::string_view word = s.substr(i + 1, j - i - 1);
        bool hasParam = false, negative = false;
        long param = 0;
        if (j < s.size() && s[j] == '-') negative = true, ++j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
          hasParam = true;
          if (param < 10'000'000) param = param * 10 + (s[j] - '0');
          ++j;
        }
        if (negative) param = -param;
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
