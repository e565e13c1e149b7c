// The readers that stand on poppler and libxml2, built as the module the program opens
// with the first document it reads (features/assistant/DocumentReaders.hpp).
#include <libxml/HTMLparser.h>
#include <libxml/xmlreader.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "features/assistant/DocumentReaders.hpp"

namespace halvo::documenttext {

namespace {

using Collected = CollectedText;

// Replaces poppler's own error output, so a damaged PDF writes nothing to the terminal.
void quietPoppler(const std::string&, void*) {}

// ---- word-processing XML ----

constexpr std::string_view kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
// Also handed to libxml2 through data() as a C string. That works because the view spans a whole
// literal with its terminating zero, which a cut-down view would not have.
constexpr std::string_view kOdtTextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";

void quietXml(void*, const char*, xmlParserSeverities, xmlTextReaderLocatorPtr) {}

// Borrows the bytes without copying. A node's value belongs to the reader and lasts only until its
// next read, so use the view before then.
std::string_view view(const xmlChar* s) { return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view(); }

// Walks the body's elements and keeps the text of its runs.
std::optional<std::string> runsOf(xmlTextReaderPtr reader, Office kind) {
  // Takes ownership of the reader and frees it below, so callers must not free it. A null reader
  // means libxml2 could not set one up.
  if (!reader) return std::nullopt;
  xmlTextReaderSetErrorHandler(reader, quietXml, nullptr);
  Collected text(kEnoughCodePoints);
  int inRun = 0;   // DOCX: inside w:t
  int inPara = 0;  // ODT: inside text:p or text:h
  bool parsedAny = false;
  int got = 0;
  // The read comes first, so stopping on enough text leaves got at 1. The end of the document
  // gives 0 and a parse error -1, which is told apart after the loop.
  while ((got = xmlTextReaderRead(reader)) == 1 && !text.enough()) {
    parsedAny = true;
    const int type = xmlTextReaderNodeType(reader);
    const auto name = view(xmlTextReaderConstLocalName(reader));
    const auto ns = view(xmlTextReaderConstNamespaceUri(reader));
    // An empty element such as <w:t/> gets no end event, so raising a counter for it would leave
    // the counter raised for the rest of the document.
    const bool empty = xmlTextReaderIsEmptyElement(reader) == 1;
    if (kind == Office::docx) {
      // Only element events are filtered by namespace. Text nodes carry none and must get through
      // to the branch below.
      if (ns != kWordNs && (type == XML_READER_TYPE_ELEMENT || type == XML_READER_TYPE_END_ELEMENT)) continue;
      if (type == XML_READER_TYPE_ELEMENT) {
        // A paragraph with the run "Hi", a w:tab and the run "you" comes out as "Hi", a tab, "you"
        // and a line feed.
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
          // ODT writes repeated spaces as one element with a count, and no count means one. The
          // clamp turns "0" into 1 and "5000" into 1000, so one attribute cannot ask for a huge
          // string.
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

// The budget counts unpacked bytes, so a small archive that swells to a huge entry is cut off at
// kArchiveXmlBytes.
struct ZipEntryStream {
  zip_file_t* file = nullptr;
  std::size_t left = kArchiveXmlBytes;
};

// Follows libxml2's read contract: 0 is the end of input and -1 a failure. A spent budget
// therefore looks like XML that stops early, and runsOf keeps the text before the cut.
int readEntry(void* context, char* buffer, int len) {
  auto* s = static_cast<ZipEntryStream*>(context);
  if (s->left == 0 || len <= 0) return 0;
  const auto want = std::min<std::size_t>(static_cast<std::size_t>(len), s->left);
  const zip_int64_t got = zip_fread(s->file, buffer, want);
  if (got < 0) return -1;
  s->left -= static_cast<std::size_t>(got);
  return static_cast<int>(got);
}

// libxml2 calls this as the reader is freed. It leaves the entry open because officeText closes it
// afterwards.
int closeEntry(void*) { return 0; }

}  // namespace

// Nothing is returned for a file that cannot be opened or is locked, but a readable PDF without
// text gives an empty string.
std::optional<std::string> pdfText(const std::string& path, std::size_t pageLimit, std::size_t stopAfter) {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(quietPoppler, nullptr); });
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
  if (!doc || doc->is_locked()) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // Counts grapheme clusters, so an "e" followed by a combining accent is one character. The root
  // locale keeps the count independent of the user's language.
  std::unique_ptr<icu::BreakIterator> chars(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !chars) return std::nullopt;
  std::string text;
  // Characters as a reader sees them. A page ends in a line feed, after which a character
  // always starts, so the pages' counts add up to the whole text's.
  std::size_t held = 0;
  const int pages = std::min<int>(doc->pages(), static_cast<int>(pageLimit));
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    std::vector<char> utf8 = page->text().to_utf8();
    if (utf8.empty()) continue;
    utf8.push_back('\n');
    const icu::UnicodeString added = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    chars->setText(added);
    // first() stands at offset 0 and is not counted, so each next() adds one character: "ab" and
    // its line feed add 3.
    chars->first();
    while (chars->next() != icu::BreakIterator::DONE) ++held;
    text.append(utf8.data(), utf8.size());
    // Checked after the whole page is added, so no page is cut. With stopAfter 100 and pages of 80
    // characters, the second page brings 160 and ends the loop with both kept.
    if (held > stopAfter) break;
  }
  return text;
}

std::optional<std::string> officeXmlText(std::string_view xml, Office kind) {
  initXml();
  // Cutting first keeps the parser's input within the archive limit. The cut may fall inside a
  // tag, and runsOf then returns what it read before that point.
  if (xml.size() > kArchiveXmlBytes) xml = xml.substr(0, kArchiveXmlBytes);
  return runsOf(xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, kXmlOptions), kind);
}

std::optional<std::string> officeText(const std::string& path, Office kind) {
  initXml();
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!archive) return std::nullopt;
  const char* entry = kind == Office::docx ? "word/document.xml" : "content.xml";
  std::optional<std::string> out;
  // An archive without the expected entry leaves out empty, the same answer as for a file that is
  // no archive.
  if (zip_file_t* file = zip_fopen(archive, entry, 0)) {
    ZipEntryStream stream{file};
    // The reader keeps a pointer to stream on this stack frame. runsOf frees the reader before it
    // returns, so both stream and file outlast it.
    out = runsOf(xmlReaderForIO(readEntry, closeEntry, &stream, nullptr, nullptr, kXmlOptions), kind);
    zip_fclose(file);
  }
  zip_close(archive);
  return out;
}

namespace {

// Elements that end a line of the page's text, and those whose content is no text at all.
bool endsLine(std::string_view tag) {
  // Names are compared in lower case, which is how libxml2's HTML parser stores the tags it knows.
  static constexpr std::string_view kBlocks[] = {"p",  "div", "br", "li", "tr", "h1", "h2",         "h3",
                                                 "h4", "h5",  "h6", "pre", "blockquote", "section", "article", "table"};
  return std::find(std::begin(kBlocks), std::end(kBlocks), tag) != std::end(kBlocks);
}
bool holdsNoText(std::string_view tag) {
  return tag == "script" || tag == "style" || tag == "noscript" || tag == "template" || tag == "head";
}

// blank is shared by reference through the whole walk, so a space at the end of one inline element
// and one at the start of the next become a single space.
void htmlText(xmlNodePtr node, Collected& text, bool& blank, int depth) {
  // A crafted page nests without end: the walk stops deep down (libxml2 limits it too).
  if (depth > 256) return;
  for (auto* n = node; n && !text.enough(); n = n->next) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      for (const char c : view(n->content)) {
        // All five are ASCII, so no byte inside a multi-byte UTF-8 character can match.
        const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f';
        if (space) {
          // A space is only remembered here and written before the next visible character: "a", a
          // line feed, then " b" inside a bold tag gives "a b".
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
      // Drops a space still waiting, so "<p>a </p><p>b</p>" gives "a" and "b" on their own lines
      // with no space before "b".
      blank = false;
    }
  }
}

}  // namespace

std::optional<std::string> htmlText(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(
      htmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options), xmlFreeDoc);
  if (!doc) return std::nullopt;
  Collected text(kEnoughCodePoints);
  bool blank = false;
  htmlText(xmlDocGetRootElement(doc.get()), text, blank, 0);
  auto out = text.take();
  // A page that yields only spaces and line feeds, such as one built wholly by scripts, counts as
  // having no text.
  if (out.find_first_not_of(" \n") == std::string::npos) return std::nullopt;
  return out;
}


}  // namespace halvo::documenttext

// C linkage keeps the name unmangled and default visibility exports it, so the program can look it
// up by name once the module is loaded.
extern "C" __attribute__((visibility("default"))) const halvo::documenttext::Readers* halvo_document_readers() {
  namespace doc = halvo::documenttext;
  // The table is static, so the pointer stays good while the module is loaded. The field's type
  // picks the one-argument htmlText over the recursive helper of the same name.
  static const doc::Readers readers{doc::kReadersVersion, doc::pdfText, doc::officeText, doc::officeXmlText, doc::htmlText};
  return &readers;
}
