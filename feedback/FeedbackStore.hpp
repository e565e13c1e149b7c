#pragma once
// The feedback folder: the draft the user left ("draft.json" with "draft-picture.png" or
// ".jpg") and the outbox of reports not yet received ("outbox.json", each picture in
// "outbox-<id>.<type>"). Every write is durable; a cut or hand-edited file is set aside
// with one line and reads as nothing.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feedback/FeedbackTypes.hpp"
#include "platform/Clock.hpp"
#include "platform/Result.hpp"

namespace halvo {

struct FeedbackDraft {
  FeedbackKind kind = FeedbackKind::bug;
  std::string subject;
  std::string details;
  bool includeDiagnostics = true;
  FeedbackTime savedAt{};
  std::optional<FeedbackPreparedPicture> picture;
  bool operator==(const FeedbackDraft&) const = default;
};

// A report queued to go: what is sent, for which account, and how its tries went.
struct FeedbackOutboxItem {
  std::string id;
  std::string account;  // the e-mail it was written under
  FeedbackKind kind = FeedbackKind::bug;
  std::string subject;
  std::string details;
  std::string text;  // the report exactly as composed for sending
  std::optional<std::string> diagnostics;
  std::optional<FeedbackPreparedPicture> picture;
  FeedbackTime createdAt{};
  int attempts = 0;
  bool triedBefore = false;  // an earlier send ended: no longer a first send
  std::optional<FeedbackWaiting> waiting;
  bool operator==(const FeedbackOutboxItem&) const = default;
};

struct FeedbackStoreError {
  enum class Kind { write, remove };
  Kind kind = Kind::write;
  std::string path;
  std::string reason;
  std::string sentence() const;
  bool operator==(const FeedbackStoreError&) const = default;
};

class FeedbackStore {
 public:
  static constexpr std::string_view kDraftFile = "draft.json";
  static constexpr std::string_view kOutboxFile = "outbox.json";
  static constexpr std::string_view kDraftPicture = "draft-picture.";
  static constexpr std::string_view kSentFile = "sent.json";
  static constexpr std::size_t kMaxFileBytes = 64 * 1024 * 1024;  // larger files are not read
  // The texts of this many reports sent last are kept for the past reports to show.
  static constexpr std::size_t kSentTextsKept = 50;

  FeedbackStore(std::filesystem::path folder, const platform::Clock& clock, std::function<void(const std::string&)> log);

  const std::filesystem::path& folder() const { return folder_; }

  std::optional<FeedbackDraft> readDraft() const;
  platform::Result<void, FeedbackStoreError> writeDraft(const FeedbackDraft& draft) const;
  // Deletes "draft.json" and "draft-picture.png|jpg" where they exist; a file that
  // cannot be deleted is skipped.
  void clearDraft() const;

  std::vector<FeedbackOutboxItem> readOutbox() const;
  // Writes the whole outbox; an empty one removes the file. Pictures of items no longer
  // listed are deleted.
  platform::Result<void, FeedbackStoreError> writeOutbox(const std::vector<FeedbackOutboxItem>& items) const;

  // The texts of reports as they were sent, oldest first (id, text).
  using SentTexts = std::vector<std::pair<std::string, std::string>>;
  SentTexts readSent() const;
  // Keeps the last kSentTextsKept of them.
  platform::Result<void, FeedbackStoreError> writeSent(const SentTexts& texts) const;

  // The readers alone, for the fuzz targets: none for anything they cannot use.
  static std::optional<FeedbackDraft> parseDraft(std::string_view json);
  static std::optional<std::vector<FeedbackOutboxItem>> parseOutbox(std::string_view json);
  static std::optional<SentTexts> parseSent(std::string_view json);

 private:
  void setAside(const std::filesystem::path& file, const std::string& why) const;
  // The file in the folder as `parse` reads it; none when it is missing, and set aside
  // with one line when it cannot be read.
  template <class Parse>
  auto readOrSetAside(std::string_view name, const std::string& why, Parse parse) const -> decltype(parse(""));
  std::filesystem::path folder_;
  const platform::Clock& clock_;
  std::function<void(const std::string&)> log_;
};

}  // namespace halvo
