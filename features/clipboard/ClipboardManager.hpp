#pragma once
// The clipboard history as the shelf and its tile use it: the clips, newest first, copying
// one again onto the pasteboard, and keeping a text dropped on the shelf. Runs on the main
// thread. The history lives for the session only and holds what reaches it here.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.hpp"
#include "platform/Observation.hpp"
#include "platform/Uuid.hpp"

namespace halvo::platform {
class Pasteboard;
class UserDefaults;
}  // namespace halvo::platform

namespace halvo {

class ClipboardManager : public platform::Observable {
 public:
  enum class Kind { text, link, image, file, color, code };
  struct Item {
    platform::Uuid id;
    Kind kind = Kind::text;
    platform::Clock::WallTime date{};
    std::optional<std::string> text;
    std::optional<std::vector<std::string>> filePaths;
    std::optional<std::string> imageFile;
    std::string contentHash;
    bool pinned = false;
    std::optional<std::string> app;
    std::optional<std::string> caption;
    bool operator==(const Item&) const = default;
  };
  enum class CopyAgainResult { copied, contentGone, refused, notInHistory };

  // The most characters a kept text holds.
  static constexpr std::size_t kTextCharacters = 20000;

  // `defaults` holds "clipboard.history.v1"; none: the history is on.
  // The pasteboard change count the history saw last; a part that writes the pasteboard
  // itself sets it right after, so the history does not record that write.
  std::int64_t changeCount = 0;

  ClipboardManager(platform::Pasteboard& pasteboard, const platform::UserDefaults* defaults,
                   const platform::Clock& clock);

  platform::Published<std::vector<Item>> items;

  // Whether the history keeps what is copied ("clipboard.history.v1"; absent or not a
  // Boolean counts as on).
  bool historyOn() const;
  // Puts the clip on the pasteboard again.
  CopyAgainResult copyAgain(const platform::Uuid& id);
  // Keeps a text dropped on the shelf; false (with its line) while the history is off or
  // for a blank text.
  bool keepDroppedText(const std::string& text);
  // Records a text at the front (a repeated text moves up); false for a blank one.
  bool recordText(const std::string& text, const std::optional<std::string>& app = std::nullopt);
  void remove(const platform::Uuid& id);

  // "an image clip", else "a <kind> clip".
  static std::string describe(Kind kind);
  static std::string kindName(Kind kind);

 private:
  platform::Pasteboard& pasteboard_;
  const platform::UserDefaults* defaults_;
  const platform::Clock& clock_;
};

// One line for a clip: "Image"; for files the first name with " +<others>", "Files"
// without any; else the text on one line, trimmed, "Text" when nothing is left.
std::string clipSummary(ClipboardManager::Kind kind, const std::optional<std::string>& text,
                        const std::optional<std::vector<std::string>>& filePaths);

}  // namespace halvo
