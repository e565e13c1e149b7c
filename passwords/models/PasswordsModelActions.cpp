// What one row can do, and Recently deleted, undo and the import hand-off.
#include <set>
#include <variant>

#include "passwords/models/PasswordsModel.hpp"

namespace halvo {

namespace {

// Gives the log the kind of error without its content.
std::string errorTypeName(const PasswordsVaultError& error) {
  return std::holds_alternative<PasswordsWriteError>(error) ? "PasswordsWriteError" : "PasswordsGateError";
}

PasswordsWriteError asWriteError(const PasswordsVaultError& error) {
  if (auto* write = std::get_if<PasswordsWriteError>(&error)) return *write;
  // Any error that is not a write error is treated as a locked vault.
  return PasswordsWriteError::locked();
}

}  // namespace

// ---- copying ----

void PasswordsModel::copy(const std::string& text, const PasswordsRowItem& row, Copied::What what) {
  // Having no pasteboard counts as a refusal, so the user gets the same message and no copied flag
  // appears.
  const auto outcome = pasteboard ? pasteboard->copy(text, "Passwords") : CodesSecretPasteboard::Outcome::refused;
  if (outcome == CodesSecretPasteboard::Outcome::refused) {
    log("Halvo Passwords: copy failed (" + std::string(passwordsWhatText(what)) + "; pasteboard writeObjects false)");
    problem = std::string(pasteboardRefused);
    return;
  }
  Copied mark{row.id, what};
  copied = mark;
  problem = std::nullopt;
  // The line carries the kind of text and the site tag, not the copied text.
  log(passwordsCopiedLogLine(passwordsWhatText(what), row.siteHash, passwordsClearNote(pasteboard->clearChoice())));
  // The timer clears only its own mark. With a password copied at 0 s and a username at 1 s, the
  // first timer at 2.2 s finds the username's mark and leaves it; the second clears it at 3.2 s.
  later(2.2, [mark](PasswordsModel& m) {
    if (m.copied.peek() == mark) m.copied = std::nullopt;
  });
}

platform::Task<void> PasswordsModel::copyPassword(PasswordsRowItem row) {
  auto self = shared_from_this();
  // A code-only row carries a code id, so there is no login credential to read.
  if (row.kind != PasswordsRowItem::Kind::login) co_return;
  auto reason = PasswordsUnlockReason::copy(row.website);
  // There is no unlockFirst() here: the read is given the reason itself, and a failure comes back
  // in its result.
  auto read = co_await reading->credential(row.id, std::move(reason));
  if (!read) {
    log("Halvo Passwords: copy password failed (" + asWriteError(read.error()).logText() + ")");
    co_return;
  }
  copy(read->password, row, Copied::What::password);
}

void PasswordsModel::copyCurrentCode(const PasswordsRowItem& row) {
  // Never prompts: while locked, or without a code, it quietly does nothing. Callers that want a
  // prompt run unlockFirst() before it.
  if (phase_.peek().isLocked() || !row.codeID || !seams.codeReading) return;
  // Read at the moment of copying, so time spent in an unlock prompt cannot leave an outdated code
  // on the clipboard.
  auto current = seams.codeReading(*row.codeID, now());
  if (!current) return;
  copy(current->current, row, Copied::What::code);
}

platform::Task<void> PasswordsModel::copyCode(PasswordsRowItem row) {
  auto self = shared_from_this();
  // While the row asks whether to delete, activating it does nothing. An empty askingDelete equals
  // no id.
  if (askingDelete.peek() == row.id) co_return;
  const bool open = co_await unlockFirst();
  if (!open) co_return;
  copyCurrentCode(row);
}

platform::Task<void> PasswordsModel::copyRow(PasswordsRowItem row) {
  auto self = shared_from_this();
  // The choice depends on the filter too: a login seen in the Codes filter copies its code,
  // elsewhere its password.
  if (treatedAsCode(row)) co_await copyCode(std::move(row));
  else co_await copyPassword(std::move(row));
}

platform::Task<bool> PasswordsModel::copyCommand() {
  auto self = shared_from_this();
  if (filter_.peek() == Filter::deleted) co_return false;
  // False tells the caller that the command was not taken here, so selected text in a field is
  // left to the field.
  if (seams.fieldHasSelection && seams.fieldHasSelection()) co_return false;
  auto row = selectedRow();
  if (!row) co_return false;
  co_await copyRow(std::move(*row));
  // True means a row was picked, not that the copy succeeded.
  co_return true;
}

// ---- opening, pins, codes, fill ----

platform::Task<void> PasswordsModel::open(PasswordsRowItem row) {
  auto self = shared_from_this();
  if (askingDelete.peek() == row.id) co_return;
  const bool unlocked = co_await unlockFirst();
  if (!unlocked) co_return;
  // Decided after the unlock, since the filter may have changed during the wait. A code is copied
  // in place; a login opens its detail screen.
  if (treatedAsCode(row)) copyCurrentCode(row);
  else setRoute(Route::detail(row.id));
}

platform::Task<void> PasswordsModel::togglePin(PasswordsRowItem row) {
  auto self = shared_from_this();
  // Unlike copying and opening, pinning does not ask for an unlock.
  if (phase_.peek().isLocked()) co_return;
  const bool wasPinned = row.pinned;
  // The vault keeps whether a login is pinned, not in which order, so its facts name no
  // pins: the pinned rows count too, and a count never goes below zero.
  std::set<std::string> pinnedNow(pins.begin(), pins.end());
  for (const auto& r : rows())
    if (r.pinned) pinnedNow.insert(r.id);
  // Makes sure the row is in the set before one is taken off for it. With two other rows pinned,
  // pinning this one logs 3 and unpinning it logs 2.
  if (wasPinned) pinnedNow.insert(row.id);
  const std::int64_t n = static_cast<std::int64_t>(pinnedNow.size()) + (wasPinned ? -1 : 1);
  std::string what = "a code";
  // The row's kind decides, not the filter: a login seen in the Codes filter is still pinned as a
  // login.
  if (row.kind == PasswordsRowItem::Kind::login) {
    auto done = co_await facts->setPinned(row.id, !wasPinned);
    if (!done) {
      reportFailure("pin", done.error());
      co_return;
    }
    what = "a login";
  } else if (seams.pinCode) {
    seams.pinCode(row.id);
  }
  log("Halvo Passwords: " + std::string(wasPinned ? "unpinned" : "pinned") + " " + what + " (site " + row.siteHash +
      "; " + std::to_string(n) + " pinned)");
  co_await refresh();
}

platform::Task<void> PasswordsModel::nextCode(PasswordsRowItem row) {
  auto self = shared_from_this();
  if (!row.codeID) co_return;
  const bool unlocked = co_await unlockFirst();
  if (!unlocked) co_return;
  // Runs before the copy so that the reading is taken after the code has moved on. It passes the
  // code's id, which differs from the row's id when the row is a login.
  if (seams.nextCode) seams.nextCode(*row.codeID);
  copyCurrentCode(row);
}

platform::Task<void> PasswordsModel::fillFromSearch() {
  auto self = shared_from_this();
  // Recently deleted shows its own list: Return there names no row the user can see.
  if (filter_.peek() == Filter::deleted) co_return;
  auto picked = selectedRow();
  if (!picked) {
    // The reference extends the life of the returned list, so the first row can be copied out of
    // it. Return without a selection takes that row.
    const auto& visible = visibleRows();
    if (visible.empty()) co_return;
    picked = visible.front();
  }
  PasswordsRowItem row = std::move(*picked);
  // A code is not typed into the page; it goes to the clipboard, and while locked nothing happens.
  if (treatedAsCode(row)) {
    copyCurrentCode(row);
    co_return;
  }
  auto reason = PasswordsUnlockReason::fill(row.website);
  auto read = co_await reading->credential(row.id, std::move(reason));
  if (!read) {
    log("Halvo Passwords: fill from search failed (site " + row.siteHash + "; " + errorTypeName(read.error()) + ")");
    co_return;
  }
  // Stays false without a fill seam, which then reads the same as a page that refused.
  bool took = false;
  if (seams.fillInFront) took = co_await seams.fillInFront(*read);
  if (!took) {
    log("Halvo Passwords: fill from search failed (site " + row.siteHash + "; no page in front took it)");
    problem = std::string(noPageTookFill);
    co_return;
  }
  log("Halvo Passwords: filled a login from search (site " + row.siteHash + ", typed into the page in front)");
  // Reached only after a page took the login, so failed fills do not count as uses.
  co_await writing->markUsed(row.id, PasswordsBrowser::other);
}

void PasswordsModel::add() { setRoute(Route::of(filter_.peek() == Filter::codes ? Route::Case::addCode : Route::Case::add)); }

platform::Task<void> PasswordsModel::edit(PasswordsRowItem row) {
  // Does not check the lock; perform() unlocks before it comes here.
  setRoute(Route::edit(row.id));
  co_return;
}

void PasswordsModel::askDelete(const std::string& id) { askingDelete = id; }

std::vector<PasswordsMenuItem> PasswordsModel::menu(const PasswordsRowItem& row) const {
  using A = PasswordsMenuItem::Act;
  const A pin = row.pinned ? A::unpin : A::pin;
  std::vector<A> acts;
  if (treatedAsCode(row)) {
    acts = {pin, A::editNameAndSite, A::nextCode, A::rule, A::delete_};
  } else {
    // An unpinned login with a code gets copyPassword, copyUsername, copyCode, rule, pin, edit,
    // rule, delete_. Without a code only copyCode drops out.
    acts = {A::copyPassword, A::copyUsername};
    if (row.codeID) acts.push_back(A::copyCode);
    acts.insert(acts.end(), {A::rule, pin, A::edit, A::rule, A::delete_});
  }
  std::vector<PasswordsMenuItem> out;
  for (auto a : acts) out.push_back({a});
  return out;
}

platform::Task<void> PasswordsModel::perform(PasswordsMenuItem item, PasswordsRowItem row) {
  auto self = shared_from_this();
  using A = PasswordsMenuItem::Act;
  switch (item.act) {
    case A::copyPassword: co_await copyPassword(std::move(row)); break;
    // Needs no unlock, because usernames show while the vault is locked.
    case A::copyUsername: copy(row.username, row, Copied::What::username); break;
    case A::copyCode: co_await copyCode(std::move(row)); break;
    case A::pin:
    // Both acts share one path, since togglePin() goes by the row's pinned flag.
    case A::unpin: co_await togglePin(std::move(row)); break;
    case A::edit:
    case A::editNameAndSite: {
      const bool unlocked = co_await unlockFirst();
      if (unlocked) co_await edit(std::move(row));
      break;
    }
    case A::nextCode: co_await nextCode(std::move(row)); break;
    case A::delete_: {
      const bool unlocked = co_await unlockFirst();
      // Only raises the question; confirmDelete() does the deleting.
      if (unlocked) askDelete(row.id);
      break;
    }
    case A::rule: break;
  }
}

// ---- Recently deleted and undo ----

void PasswordsModel::scheduleUndoExpiry(Undo offer) {
  // Compares the whole offer. With the default 8 s, deleting one row at 0 s and another at 5 s
  // lets the first timer pass without removing the second offer.
  later(seams.undoFor, [offer](PasswordsModel& m) {
    if (m.undo.peek() == offer) m.undo = std::nullopt;
  });
}

platform::Task<void> PasswordsModel::performUndo() {
  auto self = shared_from_this();
  if (!undo.peek()) co_return;
  const Undo offer = *undo.peek();
  // Withdrawn before the restore suspends, so a second undo in the meantime finds nothing to do.
  // The copy above is what the rest works from.
  undo = std::nullopt;
  if (offer.kind == PasswordsRowItem::Kind::login) {
    auto done = co_await writing->restore(offer.id);
    if (!done) {
      reportFailure("undo", done.error());
      co_return;
    }
  } else if (seams.restoreCode) {
    seams.restoreCode(offer.id);
  }
  co_await refresh();
  // An offer carries no site tag. For a code it can be recomputed from the name, as codeOnlyRows()
  // does; for a login this is a placeholder until the refreshed row supplies its tag.
  std::string site = offer.kind == PasswordsRowItem::Kind::login ? "0000" : siteHash(offer.name);
  for (const auto& r : rows_.peek())
    if (r.id == offer.id) {
      site = r.siteHash;
      break;
    }
  log(passwordsUndoneLogLine(site, counts_.peek().items));
  const std::string id = offer.id;
  // Set after the refresh, so the restored row can already be in the list when the flash begins.
  flashed = id;
  later(1.2, [id](PasswordsModel& m) {
    if (m.flashed.peek() == id) m.flashed = std::nullopt;
  });
}

platform::Task<void> PasswordsModel::restore(PasswordsTrashedSummary entry) {
  auto self = shared_from_this();
  auto done = co_await writing->restore(entry.summary.id);
  if (!done) {
    reportFailure("restore", done.error());
    co_return;
  }
  co_await refresh();
  // Comes after the refresh, so the number is the size of the trash as last published.
  log(passwordsRestoredLogLine("a login", entry.summary.siteHash, static_cast<std::int64_t>(trash_.peek().size())));
  const std::string id = entry.summary.id;
  flashed = id;
  later(1.2, [id](PasswordsModel& m) {
    if (m.flashed.peek() == id) m.flashed = std::nullopt;
  });
}

platform::Task<void> PasswordsModel::deleteForGood(PasswordsTrashedSummary entry) {
  auto self = shared_from_this();
  askingDelete = std::nullopt;
  auto done = co_await writing->deleteForGood(entry.summary.id);
  if (!done) {
    reportFailure("delete now", done.error());
    co_return;
  }
  co_await refresh();
  log(passwordsPurgedLogLine("a login", entry.summary.siteHash, static_cast<std::int64_t>(trash_.peek().size())));
  // Built from the entry passed in, which still has the title after the vault has dropped the
  // login. The timer compares the sentence, so a later message is not cut short.
  const std::string sentence = entry.summary.title + " is gone for good.";
  gone = sentence;
  later(4.0, [sentence](PasswordsModel& m) {
    if (m.gone.peek() == sentence) m.gone = std::nullopt;
  });
}

platform::Task<void> PasswordsModel::confirmDelete(PasswordsRowItem row) {
  auto self = shared_from_this();
  askingDelete = std::nullopt;
  // Worked out before anything is deleted: 5 items give 4, and 0 stays 0 instead of going
  // negative.
  const std::int64_t left = std::max<std::int64_t>(counts_.peek().items - 1, 0);
  Undo offer{row.id, row.name, row.kind};
  if (row.kind == PasswordsRowItem::Kind::codeOnly) {
    if (seams.trashCode) seams.trashCode(row.id);
    log(passwordsTrashedLogLine("a code", row.siteHash, left));
    // The trash seam returns no result, so the offer is made without a check; the login branch
    // makes it only after the vault has accepted.
    undo = offer;
    co_await refresh();
  } else {
    auto done = co_await writing->trash(row.id);
    if (!done) {
      reportFailure("delete", done.error());
      co_return;
    }
    log(passwordsTrashedLogLine("a login", row.siteHash, left));
    undo = offer;
    // Leaves the detail screen of the login just deleted; any other route stays as it is.
    if (route_.peek() == Route::detail(row.id)) setRoute(Route::list());
    co_await refresh();
  }
  // Starts counting after the refresh, so a slow read does not eat into the time for undo.
  scheduleUndoExpiry(offer);
}

// ---- the import screen ----

bool PasswordsModel::showImport(std::shared_ptr<PasswordsImportScreenModel> screen) {
  const auto& shown = importScreen.peek();
  // Replacing a running import would drop the screen that shows its progress. Showing the same
  // screen again is allowed, even while it runs.
  if (shown && shown != screen && shown->isRunning()) {
    log("Halvo Passwords: chosen file not imported (another import is still writing)");
    problem = std::string("Another import is still writing. Let it finish, then choose the file again.");
    return false;
  }
  importScreen = std::move(screen);
  setRoute(Route::of(Route::Case::importing));
  return true;
}

void PasswordsModel::closeImport() {
  // A running import keeps its screen after the page closes, so showImport() can still see it and
  // turn away a second one.
  if (const auto& shown = importScreen.peek(); shown && !shown->isRunning()) importScreen = nullptr;
  if (route_.peek().kind == Route::Case::importing) setRoute(Route::list());
}

bool PasswordsModel::acceptDroppedFile(const std::optional<std::filesystem::path>& file) {
  // Needs both the route and a screen. It is asked again after openImport, which may have changed
  // either one.
  auto isOpen = [this] { return route_.peek().kind == Route::Case::importing && importScreen.peek(); };
  if (!isOpen() && seams.openImport) seams.openImport();
  if (isOpen()) {
    if (file) importScreen.peek()->receiveFile(*file);
    else importScreen.peek()->receiveNoFile();
    return true;
  }
  log("Halvo Passwords: dropped file not imported (the import did not open)");
  problem = std::string("The import didn't open for that file. Choose Import passwords, then pick the file.");
  return false;
}

}  // namespace halvo
