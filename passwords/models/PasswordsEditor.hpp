#pragma once
// The model behind the screen that adds a login or changes a saved one: the four typed
// fields, the live judgement of the website against the saved logins, the generator
// card, the questions before a linked code is removed or unsaved typing is dropped, and
// the write to the vault. Nothing secret reaches the log; sites are named by hash.
// Main thread only; the asynchronous operations suspend there.
//
// Where it is defined: opening, fields and the site line in PasswordsEditor.cpp; save,
// push and the generator card in PasswordsEditorSave.cpp; derived lines, questions and
// leaving in PasswordsEditorLines.cpp.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "passwords/models/PasswordsDetailState.hpp"
#include "passwords/models/PasswordsEditorTexts.hpp"
#include "passwords/models/PasswordsGeneratorSettings.hpp"
#include "passwords/models/PasswordsModel.hpp"
#include "passwords/models/PasswordsSiteCheck.hpp"

namespace halvo {

class CodesModel;

class PasswordsEditor : public platform::Observable, public std::enable_shared_from_this<PasswordsEditor> {
 public:
  struct Mode {
    std::optional<std::string> editID;  // none: adding
    bool isAdd() const { return !editID.has_value(); }
    bool operator==(const Mode&) const = default;
    static Mode add() { return {}; }
    static Mode edit(std::string id) { return {std::move(id)}; }
  };
  struct Saved {
    enum class Case { syncing, synced, here };
    Case kind = Case::here;
    std::string device;  // syncing, synced
    bool operator==(const Saved&) const = default;
  };
  struct Phase {
    enum class Case { unopened, saved, opening, ready };
    Case kind = Case::ready;
    std::string sentence;  // unopened
    Saved saved;           // saved
    bool operator==(const Phase&) const = default;
    static Phase of(Case kind) { return {kind, {}, {}}; }
    static Phase unopened(std::string why) { return {Case::unopened, std::move(why), {}}; }
    static Phase savedAs(Saved how) { return {Case::saved, {}, std::move(how)}; }
    bool is(Case c) const { return kind == c; }
  };
  struct SiteLine {
    enum class Case { refused, nearly, alreadyIn, others, empty };
    Case kind = Case::empty;
    PasswordsSiteCheck::Refusal refusal = PasswordsSiteCheck::Refusal::spaces;  // refused
    std::string name;     // nearly, others
    std::string website;  // nearly
    std::string id;       // alreadyIn
    std::int64_t count = 0;  // others
    bool operator==(const SiteLine&) const = default;
    static SiteLine of(Case kind) {
      SiteLine line;
      line.kind = kind;
      return line;
    }
  };
  enum class Ask { leave, removeCode };
  enum class Field { website, username, password, notes };
  enum class Cause { commit, submit, typing };
  struct Problem {
    PasswordsWriteError error;
    bool operator==(const Problem&) const = default;
    std::string text() const { return error.userText(); }
  };
  // A generator that fails names why; notWired when none is in this build.
  using GenerateFailure = std::variant<PasswordsGeneratorUnwired, std::string>;

  // Every closure is called on the main thread.
  struct Seams {
    std::function<platform::Result<std::string, GenerateFailure>(const PasswordsGeneratorSettings&)> generate;
    std::function<std::optional<int>(const std::string& password)> strength;
    std::function<platform::Task<std::optional<std::string>>(std::string password, std::optional<std::string> leaveOut)>
        samePassword;
    std::function<std::optional<std::string>()> otherDevice;
    std::function<platform::Task<bool>()> pushed;
    using AttachCode = std::function<platform::Task<PasswordsWriteResult<>>(std::string codeID, std::string loginID)>;
    AttachCode attachCode;
    std::function<std::shared_ptr<CodesModel>()> codes;
    PasswordsCalendar calendar = PasswordsCalendar::current();
    // Nothing wired: no generator, meter, same-password answer, other device or code joining.
    static Seams unwired();
  };

  static std::shared_ptr<PasswordsEditor> make(std::shared_ptr<PasswordsModel> model,
                                               std::optional<std::string> loginID, Seams seams);

  const std::shared_ptr<PasswordsModel> model;
  const Mode mode;
  const Seams seams;

  platform::Published<std::string> website;
  platform::Published<std::string> username;
  platform::Published<std::string> password;
  platform::Published<std::string> notes;
  platform::Published<bool> passwordSet{false};
  platform::Published<bool> generated{false};
  platform::Published<bool> shown{false};
  platform::Published<bool> codeRemoved{false};
  platform::Published<Phase> phase;
  platform::Published<std::optional<SiteLine>> siteLine;
  platform::Published<bool> passwordEmpty{false};
  platform::Published<std::optional<Ask>> ask;
  platform::Published<std::optional<Problem>> problem;
  platform::Published<std::optional<std::string>> twin;
  platform::Published<bool> busy{false};
  platform::Published<std::optional<Field>> focusRequest;
  platform::Published<std::optional<PasswordsGeneratorSettings>> generator;
  platform::Published<std::optional<std::string>> candidate;
  platform::Published<std::optional<std::string>> generatorProblem;

  std::map<PasswordsGeneratorSettings::Kind, PasswordsGeneratorSettings> generatorMemory;
  const std::optional<PasswordsLogin>& original() const { return original_; }
  const std::optional<std::string>& savedID() const { return savedID_; }
  const std::optional<std::string>& savedHash() const { return savedHash_; }

  // ---- opening, fields, site line ----
  // Reads the edited login; its outcome lands here and a failure is logged.
  platform::Task<void> open();
  void setWebsite(std::string text);
  void setUsername(std::string text);
  void setPassword(std::string text);
  void setNotes(std::string text);
  // Shows or hides the password field's text; logged by site.
  void setShown(bool on);
  void commitWebsite();
  void updateSiteLine(Cause cause);
  void forgetSecrets();
  std::optional<PasswordsRowItem> editedRow() const;
  PasswordsSiteCheck::Verdict checkedWebsite() const { return PasswordsSiteCheck::check(website()); }

  // ---- save and push ----
  bool canSave() const;
  platform::Task<void> submit();
  platform::Task<void> save();
  PasswordsLoginDraft makeDraft() const;
  std::vector<std::string> changes(const PasswordsLoginDraft& record) const;
  platform::Task<void> confirmPush(bool added);
  void reportWriteFailure(const PasswordsWriteError& error);
  platform::Task<void> fixProblem();

  // ---- generator card ----
  void generateButton();
  void openGenerator(PasswordsGeneratorSettings::Kind kind);
  void generate();
  void logGenerator(const std::string& what);
  void switchGeneratorKind(PasswordsGeneratorSettings::Kind kind);
  void setGeneratorLength(int length);
  // "Make another password": the same settings, one attempt more.
  void makeAnother();
  void toggleGeneratorOption(PasswordsGeneratorSettings::Option option);
  void useCandidate();
  void closeGenerator(std::optional<std::string> reason);

  // ---- derived lines, questions, leaving ----
  void openSaved(const std::string& loginID);
  void askRemoveCode();
  void keepCode();
  void removeCode();
  void leave();
  void discardAndLeave();
  void closeEditor();
  void escape();
  void addAnother();
  bool hasUnsavedChanges() const;
  std::optional<std::string> title() const;
  std::optional<int> siteMark() const;
  std::string headerLine() const;
  std::optional<std::string> historyNote() const;
  bool judgesPassword() const;
  std::string logSite() const;

  static constexpr std::string_view unwiredSentence =
      "The password generator isn't in this build yet. Type a password instead.";
  static constexpr std::string_view failedSentence = "Halvo couldn't make a password just now. Make another, or type one.";
  // The strength word of a level in lower case, the level clamped to 0...4.
  static std::string strengthText(int level);

 private:
  PasswordsEditor(std::shared_ptr<PasswordsModel> owner, std::optional<std::string> loginID, Seams wiring);
  void log(const std::string& line) const;
  void checkSamePassword();
  static platform::Task<void> askSamePassword(std::weak_ptr<PasswordsEditor> weak, std::uint64_t turn,
                                              std::string typed, std::optional<std::string> leaveOut);
  // The host of the website check, else the field trimmed.
  std::string websiteValue() const;
  // The same of the saved login's first website: "https://a.example/x" and a typed
  // "a.example" are one site.
  std::string savedWebsiteValue() const;
  std::string savedPassword() const { return original_ ? original_->password : std::string(); }
  std::optional<std::string> candidateStrength() const;

  std::optional<PasswordsLogin> original_;
  bool saidUnwired_ = false;
  bool siteChecked_ = false;
  std::optional<std::string> savedID_;
  std::optional<std::string> savedHash_;
  std::uint64_t twinAsk_ = 0;
};

// At most one editor per passwords model, so a redrawn screen finds its unsaved typing.
class PasswordsEditorSessions {
 public:
  explicit PasswordsEditorSessions(PasswordsEditor::Seams wiring) : seams(std::move(wiring)) {}

  std::shared_ptr<PasswordsEditor> editor(const std::shared_ptr<PasswordsModel>& model,
                                          std::optional<std::string> loginID);
  std::shared_ptr<PasswordsEditor> current(const std::shared_ptr<PasswordsModel>& model) const;
  // The screen went away for good: drops its editor when it is still the current one.
  void dropped(const std::shared_ptr<PasswordsEditor>& editor);

  PasswordsEditor::Seams seams;

 private:
  std::map<const PasswordsModel*, std::shared_ptr<PasswordsEditor>> open_;
};

}  // namespace halvo
