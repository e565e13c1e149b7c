#pragma once
// The clipboard history as a plain list: newest first, how a new copy finds the clip it
// repeats, bringing a clip back to the top, pins, the "Keep up to" count, merging
// duplicates and the order the screens show. No file, pasteboard, timer or log.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.hpp"
#include "platform/Uuid.hpp"

namespace halvo {

enum class ClipKind { text, link, image, file, color, code };

// A picture clip's first copy, kept when the clip is brought back to the top.
struct ClipCaption {
  platform::Clock::WallTime date{};
  std::optional<std::string> app;
  bool operator==(const ClipCaption&) const = default;
};

struct Clip {
  platform::Uuid id;
  ClipKind kind = ClipKind::text;
  platform::Clock::WallTime date{};
  std::optional<std::string> text;
  std::optional<std::vector<std::string>> filePaths;
  // The picture's file name inside ClipboardImages.
  std::optional<std::string> imageFile;
  std::optional<std::int64_t> contentHash;
  bool pinned = false;
  std::optional<std::string> app;
  std::optional<ClipCaption> caption;
  bool operator==(const Clip&) const = default;
};

struct ClipboardHistory {
  using TimeOfDay = std::function<std::string(platform::Clock::WallTime)>;
  enum class Outcome { added, broughtBack };
  struct Recorded {
    Outcome outcome = Outcome::added;
    std::optional<platform::Uuid> id;  // the clip brought back
    bool operator==(const Recorded&) const = default;
  };

  // Every clip, newest first, pinned and unpinned mixed: what clipboard.json holds.
  std::vector<Clip> recency;

  // Pinned clips first, then the rest, each group newest first.
  std::vector<Clip> displayOrder() const;
  const Clip* item(const platform::Uuid& id) const;
  // The newest clip of that kind with that hash; none for no hash.
  const Clip* match(ClipKind kind, std::optional<std::int64_t> hash) const;
  Recorded record(Clip clip);
  // Moves the clip to the top with `date` (and `app` when known); a picture keeps its
  // first copy as its caption.
  bool bringBack(const platform::Uuid& id, platform::Clock::WallTime date, const std::optional<std::string>& app);
  bool setPinned(bool pinned, const platform::Uuid& id);
  std::optional<Clip> remove(const platform::Uuid& id);
  std::vector<Clip> clearUnpinned();
  // Of clips with the same kind and hash the newest stays; returns the merged ones.
  std::vector<Clip> mergeDuplicates();
  bool setHash(std::int64_t hash, const platform::Uuid& id, const std::string& file);
  bool isOverLimit(std::int64_t limit) const;
  // The newest unpinned clips up to the limit stay; returns those that left, newest first.
  std::vector<Clip> trim(std::int64_t limit);

  // The clipboard widget's clip: the first unpinned one, else the first.
  static std::optional<Clip> latest(const std::vector<Clip>& list);
  // A picture: "<app> at <time>" from its caption, else "Image"; else the text as kept.
  static std::string title(const Clip& clip, const TimeOfDay& timeOfDay);
  static std::vector<std::string> searchTexts(const Clip& clip, const TimeOfDay& timeOfDay);
  // A copied file's name: the last component of its path, a folder's too ("/x/Photos/" is "Photos").
  static std::string fileName(const std::string& path);

  bool operator==(const ClipboardHistory&) const = default;
};

// The published 64-bit FNV-1a hash, its bits read as a signed number.
std::int64_t fnv1a64(std::string_view bytes);

}  // namespace halvo
