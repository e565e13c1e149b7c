#pragma once
// Files handed to Zeruzi (let go on the drop bay's Zeruzi tile) become context items: each
// file's name and up to 20,000 characters of its text. Reading runs off the main thread
// on one serial queue, "halvo.ask-zeruzi-about"; the answer comes back on the main loop.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/assistant/CopilotStore.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

struct AskZeruziAbout {
  struct Reading {
    std::vector<CopilotContextItem> items;  // in the order of the paths given
    std::vector<std::string> failed;        // the names of the files that gave no text
    bool operator==(const Reading&) const = default;
  };

  static constexpr std::size_t kPdfPages = 400;
  static constexpr std::uintmax_t kDocumentBytes = 32'000'000;
  static constexpr std::size_t kPlainBytes = 4'000'000;

  // Whether a file can be read as text: a known text, PDF or document extension (any
  // case), or one the desktop types as text, PDF or RTF.
  static bool canRead(const std::string& path);
  // Reads on `queue` (a serial one answers in the order asked), then calls `done` once on
  // `main` (also for no paths).
  // How a document its reader cannot read is taken: the drop bay's as unreadable, the
  // assistant's file picker's as plain UTF-8 text first. A file canRead does not know
  // (no extension, or an unknown one) the drop bay refuses; the picker reads it as RTF or
  // a web page by its content, else as UTF-8 text.
  enum class Documents { readerOnly, plainTextAfter };
  static void read(std::vector<std::string> paths, platform::Executor& queue, platform::Executor& main,
                   std::function<void(Reading)> done, Documents documents = Documents::readerOnly);
  // Blocking; what `read` runs.
  static Reading reading(const std::vector<std::string>& paths, Documents documents = Documents::readerOnly);
  static std::optional<CopilotContextItem> item(const std::string& path, Documents documents = Documents::readerOnly);
  // Up to kPlainBytes of the file, decoded; none when unreadable or empty.
  static std::optional<std::string> plainText(const std::string& path);
  // A byte-order mark picks UTF-8, UTF-32 or UTF-16 (either order), else UTF-8; each is
  // tried with up to one cut character dropped at the end. With no mark and no valid
  // UTF-8 the bytes are Latin-1; after a mark that does not decode there is no text.
  static std::optional<std::string> decodeText(const std::string& bytes);
};

}  // namespace halvo
