/*
 * Turns the typed fields into a draft, writes it to the vault and follows it until another device
 * has it or the wait ends, and also runs the generator card. submit() uses the generated password
 * if the card is open, and otherwise saves or points out the website. A save passes its checks,
 * writes through the model, and hands over to confirmPush(), which moves the phase to saved and
 * refreshes the rows; a failed write leaves the phase ready, so fixProblem() can try again. On the
 * card, changed settings lead to generate(), which leaves either a candidate or a problem
 * sentence, not both.
 */
#include "passwords/models/PasswordsEditor.hpp"

#include <algorithm>

#include "platform/ScopeExit.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

using Kind = PasswordsGeneratorSettings::Kind;
using Option = PasswordsGeneratorSettings::Option;

std::string PasswordsEditor::strengthText(int level) {
  return platform::lowercased(PasswordsDetailState::strengthWord(std::clamp(level, 0, 4)));
}

std::string PasswordsEditor::websiteValue() const {
  const auto verdict = checkedWebsite();
  return verdict.isSite() ? verdict.text : PasswordsSiteCheck::trimmed(website());
}

std::string PasswordsEditor::savedWebsiteValue() const {
  if (!original_ || original_->websites.empty()) return {};
  const auto verdict = PasswordsSiteCheck::check(original_->websites.front());
  return verdict.isSite() ? verdict.text : PasswordsSiteCheck::trimmed(original_->websites.front());
}

// For a new login this asks just for a website that is not blank and a password. A refused address
// still passes, so that save() can run and say what is wrong with it.
bool PasswordsEditor::canSave() const {
  if (!phase().is(Phase::Case::ready) || busy()) return false;
  if (!mode.isAdd()) return hasUnsavedChanges();
  return !PasswordsSiteCheck::trimmed(website()).empty() && !password().empty();
}

platform::Task<void> PasswordsEditor::submit() {
  auto self = shared_from_this();
  // With the card open, submitting puts the candidate in the field and stops there; saving takes a
  // second submit. Without a candidate nothing happens.
  if (generator.peek()) {
    useCandidate();
    co_return;
  }
  if (canSave()) {
    co_await save();
    co_return;
  }
  // The submit cause makes an empty website show its line, which typing does not.
  updateSiteLine(Cause::submit);
}

PasswordsLoginDraft PasswordsEditor::makeDraft() const {
  PasswordsLoginDraft record;
  const auto site = websiteValue();
  record.title = title().value_or(PasswordsSiteCheck::displayName(site));
  if (original_ && !original_->websites.empty()) {
    record.websites = original_->websites;
    // An untouched site keeps its saved address as it was written.
    if (site != savedWebsiteValue()) record.websites.front() = site;
  } else {
    record.websites = {site};
  }
  // The username loses its outer spaces; password and notes are written exactly as typed, since a
  // space can be part of them.
  record.username = PasswordsSiteCheck::trimmed(username());
  record.password = password();
  record.notes = notes();
  record.codeID = codeRemoved() || !original_ ? std::nullopt : original_->codeID;
  // An edited login keeps the source it was created with, even when its new password was
  // generated.
  record.source = original_ ? original_->source
                            : (generated() ? PasswordsSource::generated() : PasswordsSource::manual());
  return record;
}

// Lists what differs from the saved login as fixed phrases without values, which makes the result
// fit for the log. Empty for a new login.
std::vector<std::string> PasswordsEditor::changes(const PasswordsLoginDraft& record) const {
  std::vector<std::string> out;
  if (!original_) return out;
  if (passwordSet()) out.emplace_back("password changed, the old one kept in History");
  if (record.username != original_->username) out.emplace_back("username changed");
  // Calling front() on an empty vector is undefined, so a missing first website becomes an empty
  // optional that still compares.
  auto first = [](const std::vector<std::string>& sites) {
    return sites.empty() ? std::optional<std::string>() : std::optional(sites.front());
  };
  if (first(record.websites) != first(original_->websites)) out.emplace_back("website changed");
  if (record.notes != original_->notes) out.emplace_back("notes changed");
  if (codeRemoved()) out.emplace_back("code removed");
  return out;
}

platform::Task<void> PasswordsEditor::save() {
  // Keeps the editor alive over the awaits. Declared before the scope guard below, it is destroyed
  // after it, so the guard still finds the editor when it resets busy.
  auto self = shared_from_this();
  // Checked here as well as in canSave(), because fixProblem() calls save() directly.
  if (!phase.peek().is(Phase::Case::ready) || busy.peek()) co_return;
  // Brings the site line up to date first, as the decision to block below is read from it.
  updateSiteLine(Cause::submit);
  const auto verdict = checkedWebsite();
  passwordEmpty = password.peek().empty();
  using Line = SiteLine::Case;
  const auto& line = siteLine.peek();
  // Having other logins on the site is information and does not block. An existing login with the
  // same username blocks adding but not editing.
  const bool siteBlocks = line && (line->kind == Line::refused || line->kind == Line::nearly ||
                                   line->kind == Line::empty || (line->kind == Line::alreadyIn && mode.isAdd()));
  if (siteBlocks || password.peek().empty()) {
    std::vector<std::string> reasons;
    if (verdict.kind == PasswordsSiteCheck::Verdict::Case::empty) reasons.emplace_back("website: empty");
    if (verdict.kind == PasswordsSiteCheck::Verdict::Case::refused)
      reasons.push_back("website: " + std::string(toString(verdict.refusal)));
    if (verdict.isSite() && line && line->kind == Line::alreadyIn && mode.isAdd())
      reasons.emplace_back("already in Passwords");
    if (password.peek().empty()) reasons.emplace_back("password: empty");
    log(PasswordsEditorTexts::notSavedLogLine(reasons));
    // If both fields are at fault, the website gets the focus first.
    focusRequest = siteBlocks ? Field::website : Field::password;
    co_return;
  }

  // Nothing suspends between the check above and this line, so on the main thread two saves cannot
  // both get through. It stays set through the push and the refresh.
  busy = true;
  // Free again however the save ends: a failure, a throw, or the task let go while it waits.
  platform::ScopeExit idle([this] { busy = false; });
  // Taken before the first await: the setters still accept typing during the write, and that must
  // not change what is written or logged.
  auto record = makeDraft();
  // Also remains when the strength closure gives no level.
  std::string strengthWord = "strength not wired";
  if (judgesPassword() && seams.strength)
    if (auto level = seams.strength(password.peek())) strengthWord = strengthText(*level);

  if (mode.isAdd()) {
    auto writing = model->writing->save(record);
    auto added = co_await std::move(writing);
    if (!added) {
      reportWriteFailure(added.error());
      co_return;
    }
    // Both are set before the push is confirmed, since logSite() takes its answer from the hash.
    savedID_ = added->id;
    savedHash_ = added->siteHash;
    log("Halvo Passwords: added a login (site " + *savedHash_ + "; password " +
        (generated.peek() ? "generated in Halvo" : "typed") + ", " + strengthWord + "; " +
        (record.username.empty() ? "without" : "with") + " a username; encrypted on this Mac)");
  } else {
    auto writing = model->writing->update(*mode.editID, record);
    auto updated = co_await std::move(writing);
    if (!updated) {
      reportWriteFailure(updated.error());
      co_return;
    }
    // changes() still compares with the login as it was opened, because the save leaves original_
    // alone.
    log(PasswordsEditorTexts::savedLogLine(logSite(), changes(record)));
  }
  // Reached after a successful write alone. A failure returns earlier and keeps the open question,
  // the card and the typed fields.
  ask = std::nullopt;
  problem = std::nullopt;
  closeGenerator(std::nullopt);
  co_await confirmPush(mode.isAdd());
  record = {};  // the password goes with it
}

platform::Task<void> PasswordsEditor::confirmPush(bool added) {
  auto self = shared_from_this();
  const auto device = seams.otherDevice ? seams.otherDevice() : std::nullopt;
  if (device) {
    // Set before the wait, so the editor already counts as saved and the setters stop taking text
    // while the push is pending.
    phase = Phase::savedAs({Saved::Case::syncing, *device});
    bool confirmed = false;
    // False is not a failed save: the login is on this Mac, and the phase falls back to here. A
    // missing closure is treated the same way.
    if (seams.pushed) confirmed = co_await seams.pushed();
    if (confirmed) {
      phase = Phase::savedAs({Saved::Case::synced, *device});
      log(PasswordsEditorTexts::pushedLogLine(logSite(), added));
    } else {
      phase = Phase::savedAs({Saved::Case::here, {}});
      log("Halvo Passwords: saved on this Mac, push not confirmed yet (site " + logSite() +
          "; it syncs on the next push)");
    }
  } else {
    phase = Phase::savedAs({Saved::Case::here, {}});
  }
  // Runs on each path, with or without another device, so the model's rows can take in the saved
  // login.
  co_await model->refresh();
}

void PasswordsEditor::reportWriteFailure(const PasswordsWriteError& error) {
  problem = Problem{error};
  log(std::string("Halvo Passwords: save ") + (mode.isAdd() ? "a new login" : "a change") + " failed (" +
      error.logText() + ")");
}

platform::Task<void> PasswordsEditor::fixProblem() {
  auto self = shared_from_this();
  // A copy, because problem is cleared below before the retry.
  const auto current = problem.peek();
  if (!current) co_return;
  switch (current->error.kind) {
    case PasswordsWriteError::Case::tooLarge:
      focusRequest = Field::notes;
      co_return;
    case PasswordsWriteError::Case::overLimit: {
      // The account is full: keep the typed password on the clipboard so it is not lost.
      const auto outcome = model->pasteboard ? model->pasteboard->copy(password.peek(), "Passwords")
                                             : CodesSecretPasteboard::Outcome::refused;
      if (outcome == CodesSecretPasteboard::Outcome::refused)
        log("Halvo Passwords: copy failed (a password; pasteboard writeObjects false)");
      else
        log("Halvo Passwords: copied a password (site " + logSite() + ", concealed, from the editor, account full)");
      co_return;
    }
    case PasswordsWriteError::Case::storeFailed:
    case PasswordsWriteError::Case::locked:
    case PasswordsWriteError::Case::notFound:
      // Cleared before the retry; if the write fails again, reportWriteFailure() sets a new one.
      problem = std::nullopt;
      co_await save();
      co_return;
  }
}

// ---- the generator card ----

std::optional<std::string> PasswordsEditor::candidateStrength() const {
  const auto& made = candidate.peek();
  if (!made || !seams.strength) return std::nullopt;
  auto level = seams.strength(*made);
  if (!level) return std::nullopt;
  return strengthText(*level);
}

void PasswordsEditor::generateButton() {
  if (generator.peek())
    closeGenerator("Generate pressed again");
  else
    openGenerator(Kind::characters);
}

void PasswordsEditor::openGenerator(Kind kind) {
  if (generator.peek() || phase.peek().is(Phase::Case::saved)) return;
  // Settings used earlier for this kind return, including its length and options; the defaults
  // serve the first time.
  auto it = generatorMemory.find(kind);
  generator = it != generatorMemory.end() ? it->second : PasswordsGeneratorSettings::defaults(kind);
  generate();
  // Logs nothing when no candidate was made; generate() has its own log lines for failures.
  logGenerator("made a password");
}

void PasswordsEditor::generate() {
  const auto settings = generator.peek();
  if (!settings) return;
  auto made = seams.generate ? seams.generate(*settings)
                             : platform::Result<std::string, GenerateFailure>(
                                   std::unexpected(GenerateFailure{PasswordsGeneratorUnwired{}}));
  if (made) {
    candidate = std::move(*made);
    generatorProblem = std::nullopt;
    return;
  }
  candidate = std::nullopt;
  if (std::holds_alternative<PasswordsGeneratorUnwired>(made.error())) {
    generatorProblem = std::string(unwiredSentence);
    // Each change on the card generates again, so this is logged once per editor and not once per
    // change.
    if (!saidUnwired_) {
      saidUnwired_ = true;
      log("Halvo Passwords: generator unavailable (not wired in this build: lane L2's generator comes at integration)");
    }
    return;
  }
  // The reason goes to the log; the screen gets the fixed sentence.
  generatorProblem = std::string(failedSentence);
  log("Halvo Passwords: generator unavailable (" + std::get<std::string>(made.error()) + ")");
}

void PasswordsEditor::logGenerator(const std::string& what) {
  const auto& settings = generator.peek();
  if (!settings || !candidate.peek()) return;
  log(PasswordsEditorTexts::generatorLogLine(what, *settings, candidateStrength()));
}

void PasswordsEditor::switchGeneratorKind(Kind kind) {
  const auto current = generator.peek();
  if (!current || current->kind == kind) return;
  // Stored before the other kind is loaded, so switching there and back restores what was set.
  generatorMemory[current->kind] = *current;
  auto it = generatorMemory.find(kind);
  generator = it != generatorMemory.end() ? it->second : PasswordsGeneratorSettings::defaults(kind);
  generate();
  logGenerator(std::string("generator on ") + std::string(toString(kind)));
}

void PasswordsEditor::setGeneratorLength(int length) {
  auto settings = generator.peek();
  // When setLength() returns false the published settings and the current candidate stay as they
  // are; the change was tried on a copy.
  if (!settings || !settings->setLength(length)) return;
  generator = *settings;
  generate();
}

void PasswordsEditor::makeAnother() {
  auto settings = generator.peek();
  if (!settings) return;
  // The count is part of the settings, so the generator receives a different input although length
  // and options are the same.
  settings->attempt += 1;
  generator = *settings;
  generate();
}

void PasswordsEditor::toggleGeneratorOption(Option option) {
  auto settings = generator.peek();
  if (!settings || !settings->toggle(option)) return;
  generator = *settings;
  generate();
  const std::string name = option == Option::number ? "a number" : std::string(toString(option));
  // Read after the toggle, so the log states the new setting.
  logGenerator(name + (settings->flag(option) ? " on" : " off"));
}

void PasswordsEditor::useCandidate() {
  if (!generator.peek() || !candidate.peek()) return;
  // Copied because closeGenerator() clears the candidate. The field is then assigned directly, as
  // setPassword() would reset the generated flag.
  const std::string made = *candidate.peek();
  password = made;
  passwordSet = mode.isAdd() ? true : made != savedPassword();
  generated = true;
  shown = true;
  passwordEmpty = false;
  // Has to come before the card closes: logGenerator() needs both the settings and the candidate.
  logGenerator("generated password put in the field, not saved until Save");
  closeGenerator(std::nullopt);
  checkSamePassword();
}

// Does nothing when the card is already closed, so save() and addAnother() call it without asking.
// The settings are remembered under their kind, the candidate is dropped, and an empty reason
// closes without a log line.
void PasswordsEditor::closeGenerator(std::optional<std::string> reason) {
  const auto settings = generator.peek();
  if (!settings) return;
  generatorMemory[settings->kind] = *settings;
  generator = std::nullopt;
  candidate = std::nullopt;
  generatorProblem = std::nullopt;
  if (reason) log("Halvo Passwords: generator closed (" + *reason + ")");
}

}  // namespace halvo
