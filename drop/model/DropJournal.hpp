#pragma once
// The Drop journal: what the engine keeps across a relaunch on this Mac (sends and links
// with their progress, how arrivals left the inbox, always-save people, the
// tell-me-when-saved setting, recent recipients, pinned device lists, handled notices
// and arrivals, receipts still to post), in one JSON file, "Drop/engine.json" under the
// application-support folder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "drop/model/DropRecords.hpp"
#include "platform/Bytes.hpp"
#include "platform/Clock.hpp"
#include "vault/sync/SyncStoredRequest.hpp"

namespace halvo {

inline constexpr std::int64_t kDropJournalVersion = 1;
inline constexpr std::size_t kDropRecentMost = 50;
inline constexpr std::size_t kDropSeenNoticesMost = 500;
inline constexpr std::size_t kDropAnnouncedMost = 1'000;

struct DropJob {
  enum class Kind { friend_, group, link };
  enum class Stage { preparing, uploading, uploaded, cancelled, unsent, stopped, failed };
  std::string dropId;
  Kind kind = Kind::friend_;
  std::optional<std::string> recipient;
  std::string toName;
  std::optional<DropHandle> toHandle;
  std::int64_t people = 1;
  DropFile file;
  std::string sourcePath;
  std::int64_t sourceBytes = 0;
  double sourceModified = 0;  // seconds since 1970
  bool ownsSource = false;
  platform::Bytes header;
  std::optional<SyncStoredRequest> create;
  Stage stage = Stage::preparing;
  bool created = false;
  DropDate startedAt{};
  std::optional<DropDate> expiresAt;
  std::optional<std::string> linkId;
  std::optional<std::string> linkURL;
  std::int64_t uploadedBytes = 0;
  std::int64_t encryptedBytes = 0;
  std::optional<std::string> failure;
  std::optional<DropReceipts> receipts;
  bool operator==(const DropJob&) const = default;
};
std::string_view toString(DropJob::Kind kind);
std::string_view toString(DropJob::Stage stage);

struct DropSaveRecord {
  enum class How { saved, autoSaved, draggedOut, dismissed, trashed };
  How how = How::saved;
  std::optional<std::string> path;
  DropDate at{};
  bool operator==(const DropSaveRecord&) const = default;
};
std::string_view toString(DropSaveRecord::How how);

struct DropJournal {
  std::int64_t version = kDropJournalVersion;
  std::optional<std::string> pid;
  std::vector<DropJob> jobs;
  std::map<std::string, DropSaveRecord> saves;
  std::set<std::string> alwaysSave;
  bool tellMeWhenSaved = true;
  std::vector<std::string> recent;  // "f:" + friend id or "g:" + group id, newest first
  std::map<std::string, std::string> pins;  // person id -> signed device list, Base64
  std::vector<std::string> seenNotices;
  std::vector<std::string> announced;
  std::map<std::string, std::string> pendingReceipts;  // drop id -> receipt word
  bool operator==(const DropJournal&) const = default;

  // The first job of that drop, in list order.
  DropJob* job(std::string_view dropId);
  void noteSeen(std::string id);       // newest 500 kept
  void noteAnnounced(std::string id);  // newest 1,000 kept
  // A recipient sent to: moved (or put) at the front; the newest 50 kept.
  void noteRecipient(std::string key);
  // A pinned list's bytes from either Base64 alphabet; none when it reads as neither.
  std::optional<platform::Bytes> pinnedList(const std::string& pid) const;

  // The file's form: compact JSON, keys sorted at every level, "/" written "\/".
  // A text that is not UTF-8 (or starts with a NUL) is written as a NUL and its bytes in
  // Base64, and reads back to the same bytes.
  std::string encode() const;
  // Every key but `pid` required; any damage or wrong type fails with the reader's words.
  static platform::Result<DropJournal, DropTextError> decode(std::string_view text);
};

class DropJournalFile {
 public:
  using Log = std::function<void(const std::string&)>;
  DropJournalFile(std::filesystem::path file, const platform::Clock& clock) : file_(std::move(file)), clock_(&clock) {}
  // "Drop/engine.json" in the application-support folder.
  static std::filesystem::path standardPath(const std::filesystem::path& applicationSupport);

  const std::filesystem::path& path() const { return file_; }

  // The journal in the file, or a fresh one. A file that is missing gives a fresh one
  // silently; one that cannot be read, does not decode or is of another version is moved
  // aside under a time-stamped name (earlier copies stay) with one line naming it, so
  // the next save never writes over it.
  DropJournal load(const Log& log);
  // Written whole and durably; on failure "<domain> <code>" and the old file untouched.
  std::optional<std::string> save(const DropJournal& journal);

 private:
  std::filesystem::path file_;
  const platform::Clock* clock_;
  bool keepOff_ = false;  // a file that could not be set aside: never written over
};

}  // namespace halvo
