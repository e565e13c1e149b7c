#pragma once
// The text of the documents Zeruzi reads: a PDF's pages, a word-processing file's text
// runs (DOCX and ODT are zip archives of XML) and RTF. Each reader is bounded: it stops
// once it holds more text than the assistant takes, and reads at most a set number of
// bytes, so a crafted or oversized file costs a bounded amount of memory and time.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace halvo::documenttext {

// Code points past the first visible one after which a reader stops: well over the
// assistant's 20,000 characters, so cutting to characters afterwards still has enough.
inline constexpr std::size_t kEnoughCodePoints = 80'000;
// Bytes of XML read out of a word-processing archive at most (a zip bomb stops here).
inline constexpr std::size_t kArchiveXmlBytes = 32'000'000;

// Pages 0 ..< min(pages, `pageLimit`), each followed by a line feed; stops after the page
// at which the text holds more than `stopAfter` characters (as a reader counts them, not
// code points). None when the file is no readable PDF.
std::optional<std::string> pdf(const std::string& path, std::size_t pageLimit, std::size_t stopAfter);

enum class Office { docx, odt };
// The text runs of the document's body, paragraphs ended by line feeds. None when the
// file is no such archive or its XML does not parse from the start.
std::optional<std::string> office(const std::string& path, Office kind);
// The same from the XML of the body itself (word/document.xml or content.xml).
std::optional<std::string> officeXml(std::string_view xml, Office kind);

// The visible text of an HTML page (its scripts, styles and head left out), blocks ended
// by line feeds and runs of white space as one blank. None when nothing is left.
std::optional<std::string> html(std::string_view bytes);

// The text of an RTF document: groups, control words, escapes and Unicode; the tables,
// pictures and other destinations left out. None when it does not begin as RTF.
std::optional<std::string> rtf(std::string_view bytes);

}  // namespace halvo::documenttext
