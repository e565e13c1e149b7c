/*
 * Runs an editor from its start up to the point of saving: the fields are loaded or left blank,
 * typing is taken in, and the website and password are compared with the saved logins. Adding
 * begins ready, while editing waits in the opening phase until open() has read the login and
 * filled the fields. The setters then pass changes on to updateSiteLine and checkSamePassword, the
 * second of which answers later and discards answers that have been overtaken. The session map at
 * the end hands back the same editor for the same model and login, and clears the secrets of an
 * editor it replaces or drops.
 */
#include "passwords/models/PasswordsEditor.hpp"

#include <algorithm>

#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

// Being a coroutine, it can be awaited just as a wired closure would be, and it finishes at once
// with no match.
platform::Task<std::optional<std::string>> noSamePassword(std::string, std::optional<std::string>) {
  co_return std::nullopt;
}
platform::Task<bool> notPushed() { co_return false; }
// Fails instead of reporting success, so a caller cannot take the code as joined.
platform::Task<PasswordsWriteResult<>> noCodeJoining(std::string, std::string) {
  co_return std::unexpected(PasswordsWriteError::storeFailed("joining a code to a login is not wired"));
}

// The lock's answer as its log names it: "cancelled", or "refused(\"why\")".
std::string passwordsEditorGateText(const PasswordsGateError& error) {
  if (error.kind == PasswordsGateError::Case::cancelled) return "cancelled";
  return "refused(\"" + error.text + "\")";
}

// Folds both kinds of vault error into one: a write error passes through unchanged, and a gate
// error becomes storeFailed with the gate's text, so a cancelled unlock arrives as
// storeFailed("cancelled").
PasswordsWriteError passwordsEditorAsWriteError(const PasswordsVaultError& error) {
  if (auto* write = std::get_if<PasswordsWriteError>(&error)) return *write;
  return PasswordsWriteError::storeFailed(passwordsEditorGateText(std::get<PasswordsGateError>(error)));
}

}  // namespace

// Each closure gets a body, because calling an empty std::function throws. The calendar keeps its
// default from the struct.
PasswordsEditor::Seams PasswordsEditor::Seams::unwired() {
  Seams s;
  s.generate = [](const PasswordsGeneratorSettings&) -> platform::Result<std::string, GenerateFailure> {
    return std::unexpected(GenerateFailure{PasswordsGeneratorUnwired{}});
  };
  s.strength = [](const std::string&) { return std::optional<int>(); };
  s.samePassword = noSamePassword;
  s.otherDevice = [] { return std::optional<std::string>(); };
  s.pushed = notPushed;
  s.attachCode = noCodeJoining;
  s.codes = [] { return std::shared_ptr<CodesModel>(); };
  return s;
}

std::shared_ptr<PasswordsEditor> PasswordsEditor::make(std::shared_ptr<PasswordsModel> owner,
                                                       std::optional<std::string> loginID, Seams wiring) {
  // The constructor is private, so std::make_shared cannot reach it. The editor must be owned by a
  // shared_ptr: open(), submit() and save() call shared_from_this(), which throws without one.
  return std::shared_ptr<PasswordsEditor>(new PasswordsEditor(std::move(owner), std::move(loginID), std::move(wiring)));
}

PasswordsEditor::PasswordsEditor(std::shared_ptr<PasswordsModel> owner, std::optional<std::string> loginID,
                                 Seams wiring)
    : model(std::move(owner)), mode{std::move(loginID)}, seams(std::move(wiring)) {
  // A new password is visible while it is typed; a saved one starts hidden. The opening phase
  // keeps canSave() and save() off until the login has been read.
  shown = mode.isAdd();
  phase = Phase::of(mode.isAdd() ? Phase::Case::ready : Phase::Case::opening);
}

void PasswordsEditor::log(const std::string& line) const {
  if (model->seams.log) model->seams.log(line);
}

// Searches the model's current rows on each call, so the result follows a refreshed list. Empty
// when adding, and also when the edited login is no longer among the rows.
std::optional<PasswordsRowItem> PasswordsEditor::editedRow() const {
  if (!mode.editID) return std::nullopt;
  for (const auto& row : model->rows())
    if (row.id == *mode.editID) return row;
  return std::nullopt;
}

// A call after a successful read returns at once, so it cannot overwrite typing. After a failure
// original_ is still empty, and calling again retries the read.
platform::Task<void> PasswordsEditor::open() {
  if (mode.isAdd() || original_) co_return;
  // Holds the editor alive while the read is suspended; the lines after the await use its members.
  auto self = shared_from_this();
  phase = Phase::of(Phase::Case::opening);
  const auto row = editedRow();
  // Named first: g++ 12 frees temporaries of a co_await expression twice.
  std::string site = row ? row->website : std::string();
  auto reason = PasswordsUnlockReason::show(std::move(site));
  std::string loginID = *mode.editID;
  auto read = co_await model->reading->login(std::move(loginID), std::move(reason));
  if (!read) {
    const auto error = passwordsEditorAsWriteError(read.error());
    log("Halvo Passwords: edit could not open the login (" + error.logText() + ")");
    // The screen gets one of two sentences: notFound has its own, and any other error, a cancelled
    // unlock included, shows the locked one. The exact cause is in the log line above.
    phase = Phase::unopened(error.kind == PasswordsWriteError::Case::notFound
                                ? PasswordsWriteError::notFound().userText()
                                : PasswordsWriteError::locked().userText());
    co_return;
  }
  // Kept whole as the baseline for hasUnsavedChanges(), changes() and makeDraft(). The fields
  // below are assigned directly, not through the setters, so passwordSet stays false for a
  // password that was merely loaded.
  original_ = *read;
  // The field edits the first website alone; makeDraft() carries the others over from original_.
  website = read->websites.empty() ? std::string() : read->websites.front();
  username = read->username;
  password = read->password;
  notes = read->notes;
  // Set after the fields, so whoever sees ready also finds them filled.
  phase = Phase::of(Phase::Case::ready);
  checkSamePassword();
}

// Like the other field setters, ignores text equal to the current value, and any text once the
// phase is saved.
void PasswordsEditor::setWebsite(std::string text) {
  if (text == website.peek() || phase.peek().is(Phase::Case::saved)) return;
  website = std::move(text);
  updateSiteLine(Cause::typing);
}

void PasswordsEditor::setUsername(std::string text) {
  if (text == username.peek() || phase.peek().is(Phase::Case::saved)) return;
  username = std::move(text);
  // The username matters to the site line just when the website is a site, where it separates
  // alreadyIn from others.
  if (checkedWebsite().isSite()) updateSiteLine(Cause::typing);
}

void PasswordsEditor::setPassword(std::string text) {
  if (text == password.peek() || phase.peek().is(Phase::Case::saved)) return;
  // When editing, typing the saved password back counts as no change: with "abc" saved, "abcd"
  // sets the flag and deleting the d clears it. Must come before the move below empties text.
  passwordSet = mode.isAdd() ? !text.empty() : text != savedPassword();
  password = std::move(text);
  // A generated password altered by hand counts as typed, so makeDraft() gives a new login the
  // manual source.
  generated = false;
  passwordEmpty = false;
  checkSamePassword();
}

void PasswordsEditor::setNotes(std::string text) {
  if (text == notes.peek() || phase.peek().is(Phase::Case::saved)) return;
  notes = std::move(text);
}

void PasswordsEditor::setShown(bool on) {
  if (on == shown.peek()) return;
  shown = on;
  log(PasswordsEditorTexts::passwordVisibilityLogLine(on, logSite()));
}

void PasswordsEditor::commitWebsite() {
  if (!phase.peek().is(Phase::Case::ready)) return;
  if (PasswordsSiteCheck::trimmed(website.peek()).empty()) return;
  const auto verdict = checkedWebsite();
  if (verdict.isSite() && verdict.text != website.peek()) website = verdict.text;
  updateSiteLine(Cause::commit);
  if (verdict.kind == PasswordsSiteCheck::Verdict::Case::refused)
    log(PasswordsEditorTexts::websiteRefusedLogLine(
        toString(verdict.refusal), static_cast<std::int64_t>(PasswordsSiteCheck::characterCount(verdict.text))));
}

void PasswordsEditor::updateSiteLine(Cause cause) {
  using Case = PasswordsSiteCheck::Verdict::Case;
  // Stays set once a commit or submit has happened. Before that a refused website shows no line,
  // so a half-typed address is not criticised; afterwards typing shows refusals as well.
  if (cause != Cause::typing) siteChecked_ = true;
  const auto verdict = checkedWebsite();
  if (verdict.kind == Case::refused) {
    if (!siteChecked_) {
      siteLine = std::nullopt;
      return;
    }
    // A bare word without a dot may mean a login already saved, in which case the line offers that
    // login's name and website in place of a refusal.
    if (verdict.refusal == PasswordsSiteCheck::Refusal::noDot) {
      if (auto named = PasswordsSiteCheck::login(website.peek(), model->rows())) {
        auto line = SiteLine::of(SiteLine::Case::nearly);
        line.name = named->name;
        line.website = named->website;
        siteLine = line;
        return;
      }
    }
    auto line = SiteLine::of(SiteLine::Case::refused);
    line.refusal = verdict.refusal;
    siteLine = line;
    return;
  }
  if (verdict.kind == Case::empty) {
    // An empty field is pointed out on submit alone; typing or committing just clears the line.
    siteLine = cause == Cause::submit ? std::optional(SiteLine::of(SiteLine::Case::empty)) : std::nullopt;
    return;
  }
  const std::string& host = verdict.text;
  if (!mode.isAdd() && original_ && !original_->websites.empty() &&
      PasswordsSiteCheck::covers(original_->websites.front(), host)) {
    siteLine = std::nullopt;  // the login still belongs to its site
    return;
  }
  auto candidates = PasswordsSiteCheck::logins(host, model->rows());
  // Without this the edited login would be reported as a duplicate of itself.
  if (mode.editID) std::erase_if(candidates, [&](const PasswordsRowItem& r) { return r.id == *mode.editID; });
  // Case and outer spaces do not make a different user: " Ann " typed matches a saved "ANN".
  const auto typedUser = platform::lowercased(PasswordsSiteCheck::trimmed(username.peek()));
  if (!typedUser.empty()) {
    for (const auto& r : candidates) {
      if (platform::lowercased(r.username) != typedUser) continue;
      auto line = SiteLine::of(SiteLine::Case::alreadyIn);
      line.id = r.id;
      siteLine = line;
      return;
    }
  }
  if (candidates.empty()) {
    siteLine = std::nullopt;
    return;
  }
  // Same site but no matching username: the count covers all candidates, while the name is the
  // first one's.
  auto line = SiteLine::of(SiteLine::Case::others);
  line.count = static_cast<std::int64_t>(candidates.size());
  line.name = candidates.front().name;
  siteLine = line;
}

void PasswordsEditor::checkSamePassword() {
  // Raised even for an empty password, so a pending answer is outdated too: asked at turn 4,
  // cleared at turn 5, and the answer for 4 is dropped.
  const auto turn = ++twinAsk_;
  if (password.peek().empty()) {
    twin = std::nullopt;
    return;
  }
  model->start(askSamePassword(weak_from_this(), turn, password.peek(), mode.editID));
}

// Static with a weak pointer, so a waiting question does not keep a closed editor and its password
// alive. The text and ID are taken by value because the coroutine outlives the caller's arguments.
platform::Task<void> PasswordsEditor::askSamePassword(std::weak_ptr<PasswordsEditor> weak, std::uint64_t turn,
                                                      std::string typed, std::optional<std::string> leaveOut) {
  // A copy of the closure stays in this coroutine's frame: if it is a capturing coroutine lambda,
  // its captures must outlast the await even when the editor goes away.
  std::function<platform::Task<std::optional<std::string>>(std::string, std::optional<std::string>)> asker;
  if (auto self = weak.lock()) asker = self->seams.samePassword;
  if (!asker) co_return;
  auto pending = asker(std::move(typed), std::move(leaveOut));
  auto answer = co_await std::move(pending);
  auto self = weak.lock();
  // An answer for an older password is dropped.
  if (!self || self->twinAsk_ != turn) co_return;
  self->twin = std::move(answer);
}

void PasswordsEditor::forgetSecrets() {
  password = std::string();
  candidate = std::nullopt;
  generator = std::nullopt;
  original_.reset();
}

std::shared_ptr<PasswordsEditor> PasswordsEditorSessions::editor(const std::shared_ptr<PasswordsModel>& model,
                                                                 std::optional<std::string> loginID) {
  // Keyed by raw address; the entry stays valid because the editor in it holds a shared_ptr to its
  // model.
  auto& slot = open_[model.get()];
  if (slot && slot->model == model && slot->mode.editID == loginID) return slot;
  // Someone else may still hold the replaced editor, so its secrets go now and not with the last
  // reference.
  if (slot) slot->forgetSecrets();
  slot = PasswordsEditor::make(model, std::move(loginID), seams);
  return slot;
}

std::shared_ptr<PasswordsEditor> PasswordsEditorSessions::current(const std::shared_ptr<PasswordsModel>& model) const {
  auto it = open_.find(model.get());
  if (it == open_.end() || !it->second || it->second->model != model) return nullptr;
  return it->second;
}

void PasswordsEditorSessions::dropped(const std::shared_ptr<PasswordsEditor>& editor) {
  // A late call from a screen whose editor has been replaced must not remove the successor.
  if (!editor || current(editor->model) != editor) return;
  editor->forgetSecrets();
  open_.erase(editor->model.get());
}

}  // namespace halvo
