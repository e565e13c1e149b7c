#pragma once
// What the program and its document readers' module share. The readers that stand on
// large libraries (poppler for PDFs, libxml2 for word-processing files and HTML) live in
// a module of their own, halvo-documents.so, opened with the first document read: a run
// that reads none never maps those libraries.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <filesystem>
#include <string_view>
#include <vector>

#include "features/assistant/DocumentText.hpp"
#include "platform/Result.hpp"

namespace halvo::documenttext {

// Raised whenever the table below changes: a module of another build is refused.
inline constexpr std::uint32_t kReadersVersion = 2;
inline constexpr std::string_view kReadersModule = "halvo-documents.so";
inline constexpr const char* kReadersEntry = "halvo_document_readers";

struct Readers {
  std::uint32_t version = kReadersVersion;
  std::optional<std::string> (*pdf)(const std::string& path, std::size_t pageLimit, std::size_t stopAfter) = nullptr;
  std::optional<std::string> (*office)(const std::string& path, Office kind) = nullptr;
  std::optional<std::string> (*officeXml)(std::string_view xml, Office kind) = nullptr;
  std::optional<std::string> (*html)(std::string_view bytes) = nullptr;
};

struct DocumentReadersError {
  std::string sentence;
  bool operator==(const DocumentReadersError&) const = default;
};

// Where the program looks for the module, in order: beside its executable, then in the
// install's lib folder (<prefix>/lib/halvo beside <prefix>/bin; the build tree's lib/halvo).
std::vector<std::filesystem::path> readersFolders();
// Opens the module of the first of `folders` that holds one and takes its readers; it
// stays open. An error when none holds it, it does not open, or it is of another build.
platform::Result<const Readers*, DocumentReadersError> openReaders(const std::vector<std::filesystem::path>& folders);

// Counts the code points of text appended to it, from the first that is not white space.
class CollectedText {
 public:
  explicit CollectedText(std::size_t stopAfter) : stopAfter_(stopAfter) {}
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
  bool enough() const { return count_ > stopAfter_; }
  std::string take() { return std::move(text_); }

 private:
  std::size_t stopAfter_;
  std::size_t count_ = 0;
  bool started_ = false;
  std::string text_;
};

}  // namespace halvo::documenttext

// The module's one exported function: its table of readers.
extern "C" const halvo::documenttext::Readers* halvo_document_readers();
