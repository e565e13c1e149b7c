/*
 * Derives the editor's title, mark, header and notes from the typed fields, the saved login and
 * the model's rows, and handles the questions asked before something is lost. The derived values
 * are worked out anew on each call, and makeDraft() also stores the title. Leaving goes through
 * leave(), which closes at once or raises a question that discardAndLeave() settles; both end in
 * closeEditor(), which changes the route. Marking a code for removal just sets a flag that the
 * next save reads.
 */
#include "passwords/models/PasswordsEditor.hpp"

namespace halvo {

bool PasswordsEditor::hasUnsavedChanges() const {
  if (phase().is(Phase::Case::saved)) return false;
  // With no login loaded, an edit has nothing to lose, so leave() closes it without asking. For a
  // new login, spaces alone in website or username do not count, but in the password or notes they
  // do.
  if (!original_) {
    if (!mode.isAdd()) return false;
    return !PasswordsSiteCheck::trimmed(website()).empty() || !PasswordsSiteCheck::trimmed(username()).empty() ||
           !password().empty() || !notes().empty();
  }
  if (passwordSet() || codeRemoved()) return true;
  if (notes() != original_->notes || username() != original_->username) return true;
  return websiteValue() != savedWebsiteValue();
}

// Tries the saved title first, then the name of the first saved login on the typed site, then a
// name made from the host, then the row's name. makeDraft() writes the result, so moving a login
// to a site its first website does not cover also changes its stored title.
std::optional<std::string> PasswordsEditor::title() const {
  const auto verdict = checkedWebsite();
  if (original_ && !original_->websites.empty()) {
    // An address that is not yet a site keeps the saved title, so it does not jump about during
    // typing.
    if (!verdict.isSite() || PasswordsSiteCheck::covers(original_->websites.front(), verdict.text))
      return original_->title;
  }
  if (verdict.isSite()) {
    auto found = PasswordsSiteCheck::logins(verdict.text, model->rows());
    if (!found.empty()) return found.front().name;
    return PasswordsSiteCheck::displayName(verdict.text);
  }
  if (auto row = editedRow()) return row->name;
  return std::nullopt;
}

std::optional<int> PasswordsEditor::siteMark() const {
  const auto verdict = checkedWebsite();
  const auto row = editedRow();
  if (row) {
    // Needs original_: while the login is still being read the row's mark stands. After a move the
    // mark comes from the first login on the new site, or there is none.
    const bool movedAway =
        original_ && verdict.isSite() && !PasswordsSiteCheck::covers(row->website, verdict.text);
    if (!movedAway) return row->mark;
  }
  if (!verdict.isSite()) return std::nullopt;
  auto found = PasswordsSiteCheck::logins(verdict.text, model->rows());
  if (found.empty()) return std::nullopt;
  return found.front().mark;
}

std::string PasswordsEditor::headerLine() const {
  if (phase().is(Phase::Case::saved)) return "Saved";
  if (mode.isAdd()) {
    auto user = PasswordsSiteCheck::trimmed(username());
    if (!user.empty()) return user;
    return title() ? "No username yet" : "Type the website first";
  }
  if (original_) {
    const auto now = model->seams.now ? model->seams.now() : std::chrono::system_clock::now();
    // The last use takes precedence; a login without one tells where it came from and when it was
    // created.
    if (const auto& use = original_->lastUsed) {
      std::string line = "Used " + PasswordsDetailState::whenText(use->at, now, seams.calendar);
      if (auto browser = PasswordsDetailState::browserName(use->browser)) line += " in " + *browser;
      return line;
    }
    return PasswordsDetailState::originLine(original_->source, original_->createdAt, now, seams.calendar);
  }
  if (auto row = editedRow()) return row->username;
  return "";
}

// Names the saved website, not the typed one, because that is where the old password is in use.
// The row serves when the saved login lists no website.
std::optional<std::string> PasswordsEditor::historyNote() const {
  if (mode.isAdd() || !passwordSet() || password().empty()) return std::nullopt;
  std::string site;
  if (original_ && !original_->websites.empty())
    site = original_->websites.front();
  else if (auto row = editedRow())
    site = row->website;
  return "The old password goes into History, so nothing is lost. Change it on " + site + " too.";
}

bool PasswordsEditor::judgesPassword() const {
  if (password().empty()) return false;
  if (mode.isAdd()) return true;
  // A saved password that is hidden and unchanged gets no judgement.
  return shown() || passwordSet();
}

// The hash the vault returned for a new login comes first, then the edited row's. Before either
// exists, the host or the raw field text is hashed, so the log line carries a hash in place of the
// typed address.
std::string PasswordsEditor::logSite() const {
  if (savedHash_) return *savedHash_;
  if (auto row = editedRow()) return row->siteHash;
  const auto verdict = checkedWebsite();
  return PasswordsModel::siteHash(verdict.isSite() ? verdict.text : website());
}

// ---- the code-removal question ----

void PasswordsEditor::askRemoveCode() {
  ask = Ask::removeCode;
  log("Halvo Passwords: asked before removing a code (site " + logSite() + ")");
}

void PasswordsEditor::keepCode() {
  ask = std::nullopt;
  log("Halvo Passwords: kept the code (site " + logSite() + "; asked before removing)");
}

void PasswordsEditor::removeCode() {
  // Just a mark: makeDraft() leaves the code ID out when it sees it.
  codeRemoved = true;
  ask = std::nullopt;
  log("Halvo Passwords: code marked for removal (site " + logSite() + "; nothing changes until Save)");
}

// ---- leaving ----

void PasswordsEditor::leave() {
  if (!hasUnsavedChanges()) {
    closeEditor();
    return;
  }
  // A repeated attempt while the question is open neither asks nor logs again.
  if (ask.peek() == Ask::leave) return;
  ask = Ask::leave;
  log(std::string("Halvo Passwords: asked before leaving the editor (") +
      (passwordSet.peek() ? "a new password is not saved" : "changes are not saved") + ")");
}

void PasswordsEditor::discardAndLeave() {
  log(std::string("Halvo Passwords: left the editor without saving (") +
      (passwordSet.peek() ? "a new password was discarded" : "changes discarded") + ")");
  closeEditor();
}

// Changes the route and nothing else about the typing: the fields stay until the session drops or
// replaces the editor.
void PasswordsEditor::closeEditor() {
  ask = std::nullopt;
  if (mode.isAdd()) {
    model->setRoute(PasswordsModel::Route::list());
    return;
  }
  // A login that has gone from the rows has no detail to return to, so the list is shown.
  model->setRoute(editedRow() ? PasswordsModel::Route::detail(*mode.editID) : PasswordsModel::Route::list());
}

void PasswordsEditor::escape() {
  // Closes one layer at a time: the first Escape shuts the generator card, the next one tries to
  // leave.
  if (generator.peek()) {
    closeGenerator("Escape");
    return;
  }
  leave();
}

void PasswordsEditor::openSaved(const std::string& loginID) {
  // Stays in the log line when no row has this ID.
  std::string tag = "0000";
  for (const auto& row : model->rows())
    if (row.id == loginID) {
      tag = row.siteHash;
      break;
    }
  log("Halvo Passwords: opened the login already saved (site " + tag + "; nothing added)");
  model->setRoute(PasswordsModel::Route::detail(loginID));
}

void PasswordsEditor::addAnother() {
  if (!mode.isAdd()) return;
  // Assigned directly because the setters ignore text while the phase is still saved.
  website = std::string();
  username = std::string();
  password = std::string();
  notes = std::string();
  passwordSet = false;
  generated = false;
  passwordEmpty = false;
  shown = true;
  siteLine = std::nullopt;
  ask = std::nullopt;
  problem = std::nullopt;
  twin = std::nullopt;
  savedID_.reset();
  // logSite() prefers this hash, so leaving it would log the next login under the previous site.
  savedHash_.reset();
  siteChecked_ = false;
  closeGenerator(std::nullopt);
  // Comes after the reset, so the setters and save() open up again on empty fields.
  phase = Phase::of(Phase::Case::ready);
  focusRequest = Field::website;
}

}  // namespace halvo
