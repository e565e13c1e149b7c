#include "features/assistant/AskZeruziAbout.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>

#include "features/assistant/DocumentText.hpp"
#include "platform/FileTypes.hpp"
#include "platform/Log.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/Uuid.hpp"

namespace halvo {

namespace {

constexpr std::array<std::string_view, 14> kReadable = {"pdf", "docx", "doc", "rtf",      "rtfd", "odt",  "html",
                                                        "htm", "md",   "markdown", "txt", "text", "csv", "json"};
// A web page is text as it stands, markup and all, read like any other text file.
constexpr std::array<std::string_view, 5> kDocuments = {"rtf", "rtfd", "docx", "doc", "odt"};

std::string lowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  ext = platform::asciiLowered(ext);
  return ext;
}

std::string nameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::optional<std::string> utf16(std::string_view s, bool little) {
  std::string out;
  auto unit = [&](std::size_t i) {
    const auto a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]);
    return static_cast<char16_t>(little ? (a | (b << 8)) : ((a << 8) | b));
  };
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
    const char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 >= s.size()) return std::nullopt;
      const char16_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

std::optional<std::string> utf32(std::string_view s, bool little) {
  std::string out;
  for (std::size_t i = 0; i + 3 < s.size(); i += 4) {
    std::array<char32_t, 4> b{};
    for (std::size_t k = 0; k < 4; ++k) b[k] = static_cast<unsigned char>(s[i + k]);
    const char32_t c = little ? (b[0] | (b[1] << 8) | (b[2] << 16) | (b[3] << 24))
                              : ((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    appendUtf8(out, c);
  }
  return out;
}

// Trimmed of white space and line breaks at both ends, cut to the character limit.
std::optional<CopilotContextItem> itemOf(const std::string& path, const std::string& text) {
  const std::string whole = platform::withReplacementCharacters(text);
  const auto trimmed = platform::trimmed(whole);
  if (trimmed.empty()) return std::nullopt;
  CopilotContextItem item;
  item.id = platform::Uuid::random().toString();
  item.name = nameOf(path);
  const auto kept = platform::firstCharacters(trimmed, kCopilotContextChars);
  item.truncated = kept.size() < trimmed.size();
  item.text = std::string(kept);
  return item;
}

}  // namespace

bool AskZeruziAbout::canRead(const std::string& path) {
  const auto ext = lowerExtension(path);
  if (ext.empty()) return false;
  if (std::find(kReadable.begin(), kReadable.end(), ext) != kReadable.end()) return true;
  return platform::extensionIsTextLike(ext);
}

namespace {

// With `latin1` bytes without a mark that are no UTF-8 are read as Latin-1; without it
// they are no text.
std::optional<std::string> decodedText(const std::string& bytes, bool latin1) {
  const std::string_view all(bytes);
  auto starts = [&](std::string_view mark) { return all.substr(0, mark.size()) == mark; };
  enum class Enc { utf8, utf16le, utf16be, utf32le, utf32be };
  Enc enc = Enc::utf8;
  std::size_t skip = 0;
  using namespace std::string_view_literals;
  if (starts("\xEF\xBB\xBF"sv)) skip = 3;
  else if (starts("\xFF\xFE\x00\x00"sv)) enc = Enc::utf32le, skip = 4;
  else if (starts("\x00\x00\xFE\xFF"sv)) enc = Enc::utf32be, skip = 4;
  else if (starts("\xFF\xFE"sv)) enc = Enc::utf16le, skip = 2;
  else if (starts("\xFE\xFF"sv)) enc = Enc::utf16be, skip = 2;
  const std::string_view body = all.substr(skip);
  for (std::size_t drop = 0; drop < 4; ++drop) {
    if (enc == Enc::utf8) {
      if (body.size() < drop + 1) break;
      const auto part = body.substr(0, body.size() - drop);
      if (platform::isValidUTF8(part)) return std::string(part);
    } else if (enc == Enc::utf16le || enc == Enc::utf16be) {
      const std::size_t even = body.size() / 2 * 2;
      if (even < 2 * drop + 1) break;
      if (auto t = utf16(body.substr(0, even - 2 * drop), enc == Enc::utf16le)) return t;
    } else {
      const std::size_t whole = body.size() / 4 * 4;
      if (whole < 4 * drop + 1) break;
      if (auto t = utf32(body.substr(0, whole - 4 * drop), enc == Enc::utf32le)) return t;
    }
  }
  if (skip > 0 || !latin1) return std::nullopt;
  std::string latin;
  for (unsigned char c : all) appendUtf8(latin, c);
  return latin;
}

}  // namespace

std::optional<std::string> AskZeruziAbout::decodeText(const std::string& bytes) { return decodedText(bytes, true); }

namespace {

// At most `limit` bytes of a regular file; none when it cannot be opened or read.
std::optional<std::string> boundedBytes(const std::filesystem::path& path, std::size_t limit) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(limit, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::optional<std::string> documentText(const std::string& path, const std::string& ext) {
  namespace doc = documenttext;
  if (ext == "docx") return doc::office(path, doc::Office::docx);
  if (ext == "odt") return doc::office(path, doc::Office::odt);
  // An .rtfd is a folder whose text is its TXT.rtf.
  const auto file = ext == "rtfd" ? std::filesystem::path(path) / "TXT.rtf" : std::filesystem::path(path);
  if (ext == "rtf" || ext == "rtfd")
    if (auto bytes = boundedBytes(file, AskZeruziAbout::kDocumentBytes)) return doc::rtf(*bytes);
  // Old Word files have no reader here.
  return std::nullopt;
}

bool looksLikeWebPage(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  const auto start = bytes.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  const std::string head = platform::asciiLowered(std::string(bytes.substr(start, 14)));
  return head.starts_with("<!doctype html") || head.starts_with("<html");
}

// A file whose name gives no kind known here (an extensionless README the picker's text
// types matched): RTF or a web page by its content, else UTF-8 text; no other bytes.
std::optional<std::string> textOfUnknownKind(const std::string& path) {
  auto bytes = boundedBytes(path, AskZeruziAbout::kPlainBytes);
  if (!bytes || bytes->empty()) return std::nullopt;
  if (auto text = documenttext::rtf(*bytes); text && !platform::isBlank(*text)) return text;
  if (looksLikeWebPage(*bytes))
    if (auto text = documenttext::html(*bytes)) return text;
  return decodedText(*bytes, false);
}

}  // namespace

std::optional<std::string> AskZeruziAbout::plainText(const std::string& path) {
  auto bytes = boundedBytes(path, kPlainBytes);
  if (!bytes || bytes->empty()) return std::nullopt;
  return decodeText(*bytes);
}

std::optional<CopilotContextItem> AskZeruziAbout::item(const std::string& path, Documents documents) {
  // The drop bay takes only the kinds it knows by name; the file picker's files were
  // matched by the desktop's text types already, so any other one is tried as text.
  const bool known = canRead(path);
  if (!known && documents == Documents::readerOnly) return std::nullopt;
  const auto ext = lowerExtension(path);
  // Only files (and an .rtfd's folder): a pipe or a device would block or never end.
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !(std::filesystem::is_regular_file(status) || (ext == "rtfd" && std::filesystem::is_directory(status))))
    return std::nullopt;
  std::optional<std::string> text;
  if (ext == "pdf") {
    text = documenttext::pdf(path, kPdfPages, kCopilotContextChars);
  } else if (std::find(kDocuments.begin(), kDocuments.end(), ext) != kDocuments.end()) {
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && size > kDocumentBytes) {
      // Said by whoever asked: the drop bay, or the assistant's file picker.
      const char* who = documents == Documents::plainTextAfter ? "Halvo Zeruzi: " : "Halvo drop bay: ";
      platform::Log::line(who + platform::quotedName(nameOf(path)) + " is too big to read as a document (over " +
                          std::to_string(kDocumentBytes / 1'000'000) + " MB)");
      return std::nullopt;
    }
    text = documentText(path, ext);
    // For the file picker, a document its reader cannot read, or that gives no text, may
    // still be plain UTF-8; anything else (an archive, old Word's binary) is not text to hand on.
    if (documents == Documents::plainTextAfter && (!text || text->find_first_not_of(" \t\r\n") == std::string::npos)) {
      text.reset();
      if (auto bytes = boundedBytes(path, kPlainBytes); bytes && !bytes->empty() && platform::isValidUTF8(*bytes)) text = std::move(*bytes);
    }
  } else if (documents == Documents::plainTextAfter && (ext == "html" || ext == "htm")) {
    // The file picker reads a web page as what it shows; the drop bay as the text file it is.
    if (auto bytes = boundedBytes(path, kDocumentBytes)) text = documenttext::html(*bytes);
    if (!text || text->find_first_not_of(" \t\r\n") == std::string::npos) text = plainText(path);
  } else if (known) {
    text = plainText(path);
  } else {
    text = textOfUnknownKind(path);
  }
  if (!text) return std::nullopt;
  return itemOf(path, *text);
}

AskZeruziAbout::Reading AskZeruziAbout::reading(const std::vector<std::string>& paths, Documents documents) {
  Reading out;
  for (const auto& p : paths) {
    if (auto i = item(p, documents))
      out.items.push_back(std::move(*i));
    else
      out.failed.push_back(nameOf(p));
  }
  return out;
}

void AskZeruziAbout::read(std::vector<std::string> paths, platform::Executor& queue, platform::Executor& main,
                          std::function<void(Reading)> done, Documents documents) {
  platform::runThenPost(queue, [paths = std::move(paths), documents] { return reading(paths, documents); }, main, std::move(done));
}

}  // namespace halvo
