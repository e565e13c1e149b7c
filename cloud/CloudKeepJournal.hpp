#pragma once
// The plan and state of one keep in progress, written after every step so the keep
// survives a quit or a crash; and the store of those journals ("<itemId>.json" each).
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/Result.hpp"

namespace halvo {

inline constexpr std::int64_t kCloudPartBytes = 8'388'608;  // 8 MiB of plaintext per part
inline constexpr std::int64_t kCloudPartOverheadBytes = 28;  // nonce + tag

std::int64_t cloudPartCount(std::int64_t size);
std::int64_t cloudStoredBytes(std::int64_t size);

struct CloudKeepEntry {
  std::string path;  // relative, "/"-joined; empty for a single file
  std::int64_t size = 0;
  std::int64_t modified = 0;  // ms since 1970
  std::string fileId;
  std::string headerNonce;
  std::int64_t partsDone = 0;
  bool operator==(const CloudKeepEntry&) const = default;
  std::int64_t parts() const { return cloudPartCount(size); }
};

struct CloudKeepJournal {
  enum class Stage { reserve, files, parts, commit };
  std::int64_t v = 1;
  std::string itemId;
  std::uint32_t epoch = 0;
  std::string name;
  bool isFolder = false;
  std::string original;
  std::string source;
  bool snapshot = false;
  std::vector<CloudKeepEntry> entries;
  Stage stage = Stage::reserve;
  std::int64_t filesAdded = 0;
  bool operator==(const CloudKeepJournal&) const = default;

  std::int64_t storedBytes() const;
  std::int64_t totalParts() const;
  std::int64_t bytesUp() const;
  std::int64_t realBytes() const;

  std::string encoded() const;
  // None for anything but a whole journal: a missing or mistyped key, another stage
  // word, counters out of range, or an entry path that is absolute or climbs.
  static std::optional<CloudKeepJournal> decode(std::string_view json);
};
std::string_view toString(CloudKeepJournal::Stage stage);

class CloudKeepJournals {
 public:
  virtual ~CloudKeepJournals() = default;
  virtual platform::Result<void, std::error_code> save(const CloudKeepJournal& journal) = 0;
  virtual std::vector<CloudKeepJournal> all() = 0;
  virtual void remove(std::string_view itemId) = 0;
};

// "<itemId>.json" each, and no other file: every save replaces the whole journal at once.
class FileCloudKeepJournals final : public CloudKeepJournals {
 public:
  explicit FileCloudKeepJournals(std::filesystem::path folder) : folder_(std::move(folder)) {}
  const std::filesystem::path& folder() const { return folder_; }
  platform::Result<void, std::error_code> save(const CloudKeepJournal& journal) override;
  std::vector<CloudKeepJournal> all() override;
  void remove(std::string_view itemId) override;

 private:
  std::optional<std::filesystem::path> fileOf(std::string_view itemId) const;
  std::filesystem::path folder_;
  std::map<std::string, std::filesystem::path, std::less<>> seen_;  // ids read by all() that are no plain file name
};

}  // namespace halvo
