#pragma once
// The feedback model: the form being written (kind, subject, details, picture, whether
// the diagnostics go), the draft kept while it is written, the outbox and the sending
// with its stages, the answer to the last send and the account's past reports. One per
// program, made by the composition root; main loop only.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "account/AccountServices.hpp"
#include "feedback/FeedbackApi.hpp"
#include "feedback/FeedbackPicture.hpp"
#include "feedback/FeedbackStore.hpp"
#include "feedback/FeedbackTypes.hpp"
#include "platform/Observation.hpp"
#include "platform/Result.hpp"
#include "platform/RunLoop.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

namespace platform {
class Http;
class Pasteboard;
}  // namespace platform

// What the diagnostics source gives: the report's diagnostics text and a short summary.
struct FeedbackDiagnosticsSnapshot {
  std::string text;
  std::optional<std::vector<std::string>> summary;  // halvo, this machine, checks, recent log
};

struct FeedbackDiagnosticsSummary {
  std::string halvo, thisMac, checks, recentLog;
  bool operator==(const FeedbackDiagnosticsSummary&) const = default;
};

// Where reports go by mail unless the setting names another address.
inline constexpr const char* kFeedbackSupportAddress = "support@halvo.app";
inline constexpr std::string_view kFeedbackSupportAddressKey = Settings::feedbackSupportAddressKey;
// The setting's address when it is one plain address (one "@", no spaces, nothing a
// mail link or a command line would read as more), else the default.
std::string feedbackSupportAddress(const std::optional<std::string>& setting);

// Why the desktop took no screenshot of an area.
struct FeedbackCaptureError {
  enum class Kind { noTool, failed };
  Kind kind = Kind::noTool;
  std::string reason;
  std::string sentence() const;
  bool operator==(const FeedbackCaptureError&) const = default;
};
// The file the desktop's screenshot tool wrote; none when the user cancelled.
using FeedbackAreaShot = platform::Result<std::optional<std::string>, FeedbackCaptureError>;

struct FeedbackEnvironment {
  FeedbackStore* store = nullptr;
  std::function<void(const std::string&)> log;
  platform::RunLoop* loop = nullptr;  // timers and answers come back here
  // Where a picture is read and prepared (up to 64 MB); none: on the caller's thread.
  platform::Executor* work = nullptr;
  platform::Http* http = nullptr;
  AccountOrigins origins;
  std::function<std::optional<std::string>()> accountEmail;
  std::function<std::optional<std::string>()> session;
  // Gathers the diagnostics off the loop (the log and the system's records can keep a
  // reader waiting); `done` runs on the loop with them.
  std::function<void(std::function<void(FeedbackDiagnosticsSnapshot)> done)> diagnostics;
  std::function<bool(const std::string& text)> copy;  // false: the clipboard refused
  std::function<std::string()> newID;
  // Reads a chosen or dropped file; none when it cannot be read.
  std::function<std::optional<platform::Bytes>(const std::string& path)> readFile;
  // The desktop's open panel for one picture, prompt "Attach"; `chosen` gets the file, none
  // when cancelled. None: no panel on this desktop.
  std::function<void(std::function<void(std::optional<std::string>)> chosen)> choosePicture;
  // Hands a report to the mail program; `handed` runs on the loop, false when none took it.
  std::function<void(const std::string& to, const std::string& subject, const std::string& body,
                     const std::vector<std::string>& attachments, std::function<void(bool)> handed)>
      mail;
  // The desktop's screenshot tool, the user picking an area or a window. None: no tool.
  std::function<void(std::function<void(FeedbackAreaShot)> done)> captureArea;
  // The desktop's settings where screen recording is allowed; false when none opened (the
  // line is logged there). None: this desktop has no such settings.
  std::function<bool()> openRecordingSettings;
  // Where reports handed to the mail program go (the support address setting).
  std::function<std::string()> supportAddress;
  // The sender's own network watcher: hands it the action to run on each change, with
  // whether a usable path is there. None: the minute's retry alone.
  std::function<void(std::function<void(bool online)>)> watchNetwork;
  std::chrono::milliseconds draftSaveDelay{500};  // zero: saved at once
  std::string zone;    // the time zone of names and times shown; empty: the user's
  std::string locale;  // the locale of times shown; empty: the user's
};

// The fields hold at most this many characters (grapheme clusters, as a person counts); the
// fields cut, the count shows and Send is allowed by this one count.
inline constexpr std::size_t kFeedbackSubjectMaxCharacters = 120;
inline constexpr std::size_t kFeedbackDetailsMaxCharacters = 5000;

class FeedbackModel : public platform::Observable {
 public:
  using Gate = FeedbackGateState;

  explicit FeedbackModel(FeedbackEnvironment env);
  ~FeedbackModel();

  // Brings back the draft and the outbox, then refresh().
  void start();
  // Its services are going: nothing more runs or writes (pending saves, sends and tries end).
  void shutDown();

  platform::Published<Gate> gate;
  platform::Published<FeedbackKind> kind{FeedbackKind::bug};
  platform::Published<std::string> subject;
  platform::Published<std::string> details;
  platform::Published<bool> includeDiagnostics{true};
  platform::Published<std::optional<FeedbackDiagnosticsSummary>> diagnosticsSummary;
  platform::Published<std::optional<FeedbackPreparedPicture>> picture;
  platform::Published<std::optional<FeedbackPictureProblem>> pictureProblem;
  platform::Published<std::optional<FeedbackTime>> restoredDraftSavedAt;
  platform::Published<std::optional<FeedbackSendStages>> sending;
  platform::Published<std::optional<std::string>> sendingRef;
  platform::Published<std::optional<FeedbackSentReport>> result;
  platform::Published<std::vector<FeedbackReportRow>> reports;
  platform::Published<bool> reportsFailed{false};

  const FeedbackEnvironment& env() const { return env_; }

  // The form's setters keep the draft.
  void setKind(FeedbackKind k);
  void setSubject(std::string text);
  void setDetails(std::string text);
  void setIncludeDiagnostics(bool on);

  // Subject 1–120 characters with white space runs collapsed, details 1–5,000 trimmed,
  // the gate open and nothing being sent.
  bool canSend() const;
  static std::size_t subjectCharacters(const std::string& subject);
  static std::size_t detailsCharacters(const std::string& details);

  void send();
  void stop();
  void refresh();
  void tryAgain(const std::string& reportID);
  // The network is back: the reports waiting for it go now.
  void backOnline();
  void emailInstead(const std::string& reportID);
  void startAnother();
  void startOver();
  // Copies the result's text; false (with the refusal line) when the clipboard refused.
  bool copySentText();
  std::optional<std::string> sentText(const std::string& reportID) const;
  void loadReports();

  // The diagnostics exactly as a report sends them (and a fresh summary): `done` runs on
  // the loop once they are gathered. Asked while a gathering is under way, it waits for
  // that one's answer; nothing on the loop waits for it.
  void diagnosticsText(std::function<void(const std::string&)> done);
  // Gathers them afresh and copies them; `done` (if any) hears whether the clipboard took them.
  void copyDiagnostics(std::function<void(bool copied)> done = {});

  // Pictures.
  bool paste(const platform::Pasteboard& pasteboard);
  // Read and prepared off the main loop where there is a worker; the draft takes it on the loop.
  void attachFile(const std::string& path);
  void attachData(const platform::Bytes& data, const std::string& name);
  void removePicture();
  // The open panel; a chosen file is attached, Cancel changes nothing.
  void choosePicture();
  // The desktop's screenshot tool; what it wrote is attached.
  void captureArea();
  // "Open System Settings" of a capture that needs Screen Recording; false (logged once per
  // press) when no settings opened.
  bool openRecordingSettings();
  void setPictureProblem(std::optional<FeedbackPictureProblem> problem) { pictureProblem.set(std::move(problem)); }

  // The outbox as it stands (for the past reports' held rows and for tests).
  const std::vector<FeedbackOutboxItem>& outbox() const { return outbox_; }

 private:
  struct Send;
  void log(const std::string& line) const;
  FeedbackTime now() const;
  void draftChanged();
  void saveDraft();
  void writeOutbox();
  FeedbackOutboxItem* item(const std::string& id);
  void begin(const std::string& id, bool first);
  void stepPicture(std::shared_ptr<Send> s);
  void stepReport(std::shared_ptr<Send> s);
  void finish(std::shared_ptr<Send> s, FeedbackOutcome outcome);
  void scheduleRetry(const FeedbackOutboxItem& item);
  void clearForm();
  std::string composedText(const std::string& diagnostics) const;
  std::string waitingLine(const FeedbackWaiting& w) const;

  FeedbackEnvironment env_;
  std::vector<FeedbackOutboxItem> outbox_;
  FeedbackStore::SentTexts sentTexts_;  // oldest first, as kept in the store
  std::shared_ptr<Send> current_;
  // Who waits on the diagnostics being gathered (none: no gathering under way).
  std::vector<std::function<void(const std::string&)>> diagnosticsWaiters_;
  platform::WorkItem draftSave_;
  std::map<std::string, platform::WorkItem> retries_;
  bool quiet_ = false;
  // A picture read and prepared; a file refused before its bytes were read has its own line.
  struct PictureAnswer {
    platform::Result<FeedbackPreparedPicture, FeedbackPictureProblem> prepared;
    const char* unreadLine = nullptr;
  };
  // Runs `prepare` on the worker (or here) and hands its answer to `takePicture` on the loop.
  void preparePicture(std::function<PictureAnswer()> prepare);
  void takePicture(PictureAnswer answer);
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo
