/*
 * Runs the screens of one login: opening it, copying from it, its History, restoring an old
 * password and settling a conflict. open() fills the observable fields from the model's reading
 * side, and the caption and text methods derive their words from those fields, falling back to the
 * list row while no login is held. Writes go through writePassword, which updates the store and
 * reads the login back so that the history on screen matches it. A generation counter, raised by
 * open() and clearRevealed(), lets a late read notice that it is out of date. Optional hooks for
 * the clock, calendar, conflicts and openers come from a table keyed by model.
 */
#include "passwords/models/PasswordsDetailState.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_set>
#include <variant>

#include "platform/EnumText.hpp"
#include "platform/ScopeExit.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

// An error that is not a write error, such as a refused unlock, is folded into storeFailed under
// one fixed name, so callers have a single kind to log and put into words.
PasswordsWriteError asWriteError(const PasswordsVaultError& error) {
  if (auto* write = std::get_if<PasswordsWriteError>(&error)) return *write;
  return PasswordsWriteError::storeFailed("PasswordsGateError");
}

std::string trimmedEnds(std::string_view text) { return PasswordsModel::trimmed(text); }

struct SeamsBox {
  std::weak_ptr<PasswordsModel> model;
  PasswordsDetailSeams seams;
};
std::map<const PasswordsModel*, SeamsBox>& seamsTable() {
  static std::map<const PasswordsModel*, SeamsBox> table;
  return table;
}

}  // namespace

// Reads a conflict out of the newest History entry, index 0: if it names who replaced it, that
// name and time are theirs. A name of blanks counts as none. The time of this side's change stays
// unknown.
std::optional<PasswordsDetailConflict> PasswordsDetailSeams::defaultConflict(const PasswordsLogin& stored) {
  if (stored.history.empty()) return std::nullopt;
  const auto& first = stored.history.front();
  if (!first.replacedBy || trimmedEnds(*first.replacedBy).empty()) return std::nullopt;
  return PasswordsDetailConflict{*first.replacedBy, first.replacedAt, std::nullopt, 0};
}

// The key is a bare address, which a later model may reuse. The weak pointer must still lead to
// this very model; otherwise default seams are returned instead of those of a model that is gone.
PasswordsDetailSeams PasswordsDetailSeams::current(const PasswordsModel& model) {
  auto& table = seamsTable();
  if (auto it = table.find(&model); it != table.end())
    if (auto held = it->second.model.lock(); held.get() == &model) return it->second.seams;
  return {};
}

void PasswordsDetailSeams::registerFor(const std::shared_ptr<PasswordsModel>& model, PasswordsDetailSeams seams) {
  seamsTable()[model.get()] = {model, std::move(seams)};
}

// The filter must be chosen before visibleRows is read, because the selection is an index into the
// filtered list. If the login is not among those rows, the selection stays as the calls above left
// it.
void passwordsOpenWatch(PasswordsModel& model, const std::string& loginID) {
  model.setRoute(PasswordsModel::Route::list());
  model.choose(PasswordsModel::Filter::watch);
  const auto& rows = model.visibleRows();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].id == loginID) {
      model.selection = static_cast<int>(i);
      return;
    }
}

// A website that already has a scheme is passed on as it is, and a bare one gets https in front.
// Blank websites and unknown ids give nothing.
std::optional<std::string> passwordsOfferPreviewAddress(const PasswordsModel& model, const std::string& loginID) {
  for (const auto& row : model.rows()) {
    if (row.id != loginID) continue;
    const std::string site = trimmedEnds(row.website);
    if (site.empty()) return std::nullopt;
    if (site.find("://") != std::string::npos) return site;
    return "https://" + site;
  }
  return std::nullopt;
}

PasswordsDetailSeams passwordsLiveDetailSeams(std::weak_ptr<PasswordsModel> model,
                                              std::function<std::optional<PasswordsDate>()> unlockedAt,
                                              std::function<void(const std::string& address)> previewOffer,
                                              std::function<void(const std::string&)> log) {
  PasswordsDetailSeams seams;
  seams.unlockedAt = std::move(unlockedAt);
  // The hooks hold the model weakly: they are registered in a table that would otherwise keep it
  // alive.
  seams.openWatch = [model](const std::string& id) {
    if (auto m = model.lock()) passwordsOpenWatch(*m, id);
  };
  seams.openOffer = [model, previewOffer = std::move(previewOffer), log = std::move(log)](const std::string& id) {
    auto m = model.lock();
    const auto address = m ? passwordsOfferPreviewAddress(*m, id) : std::nullopt;
    if (address && previewOffer) {
      previewOffer(*address);
      return;
    }
    // Reached with an address only when there is no previewOffer, hence "no login offer". A model
    // that is gone reads as "no website".
    if (log) log(std::string("Halvo Passwords: notch offer preview not shown (") + (address ? "no login offer" : "no website") + ")");
  };
  return seams;
}

// The coroutines below call shared_from_this, which needs the object to be owned by a shared_ptr
// from the start.
std::shared_ptr<PasswordsDetailState> PasswordsDetailState::make(std::shared_ptr<PasswordsModel> owner,
                                                                 std::string loginID, Screen which) {
  return std::shared_ptr<PasswordsDetailState>(new PasswordsDetailState(std::move(owner), std::move(loginID), which));
}

PasswordsDetailState::PasswordsDetailState(std::shared_ptr<PasswordsModel> owner, std::string loginID, Screen which)
    : model(std::move(owner)), id(std::move(loginID)), screen(which) {}

void PasswordsDetailState::log(const std::string& line) const {
  if (model->seams.log) model->seams.log(line);
}

PasswordsDate PasswordsDetailState::now() const {
  return model->seams.now ? model->seams.now() : std::chrono::system_clock::now();
}

std::optional<PasswordsRowItem> PasswordsDetailState::row() const {
  for (const auto& r : model->rows())
    if (r.id == id) return r;
  return std::nullopt;
}

// Prefers the opened login, then the list row, which still has a name after clearRevealed has
// dropped the login.
std::string PasswordsDetailState::title() const {
  if (const auto& held = login.get()) return held->title;
  if (auto r = row()) return r->name;
  return "Passwords";
}

std::string PasswordsDetailState::website() const {
  if (const auto& held = login.get(); held && !held->websites.empty()) return held->websites.front();
  if (auto r = row()) return r->website;
  return {};
}

std::string PasswordsDetailState::username() const {
  if (const auto& held = login.get()) return held->username;
  if (auto r = row()) return r->username;
  return {};
}

// A hash that stands in for the site in log lines. Without a row it is made from the login's id,
// so the line still has a tag.
std::string PasswordsDetailState::siteTag() const {
  if (auto r = row()) return r->siteHash;
  return PasswordsModel::siteHash(id);
}

std::string PasswordsDetailState::readSite() const {
  auto site = website();
  return site.empty() ? title() : site;
}

// ---- opening ----

platform::Task<void> PasswordsDetailState::open() {
  // Keeps this object alive across the waits, even if the screen drops its own pointer meanwhile.
  auto self = shared_from_this();
  // Each opening takes a new number. If opening 1 is still reading when opening 2 starts, 1 no
  // longer equals generation_ and its result is dropped.
  const std::uint64_t run = ++generation_;
  const auto found = row();
  if (!found) {
    phase = Phase::of(Phase::Case::missing);
    log("Halvo Passwords: opening a login failed (site " + PasswordsModel::siteHash(id) + "; not found)");
    co_return;
  }
  const std::string tag = found->siteHash;
  const std::string site = found->website;
  const bool codeOnly = found->kind == PasswordsRowItem::Kind::codeOnly;
  auto summaries = co_await model->reading->summaries();
  // Set before the lock is looked at, so a locked screen can still list the usernames for the
  // site.
  siblings = siblingsOf(site, summaries);
  // These screens need the summaries alone, so they become ready without reading the login, even
  // while locked.
  if (screen == Screen::twoLogins || codeOnly) {
    if (run == generation_) phase = Phase::of(Phase::Case::ready);
    co_return;
  }
  // Checked before the read, so opening a login while locked does not itself ask for an unlock.
  // Anything revealed earlier is dropped first.
  if (model->phase().isLocked()) {
    clearRevealed();
    phase = Phase::of(Phase::Case::locked);
    log("Halvo Passwords: login opened while locked (site " + tag + "; usernames only until Touch ID)");
    co_return;
  }
  auto reason = PasswordsUnlockReason::show(readSite());
  auto read = co_await model->reading->login(id, std::move(reason));
  // A run begun before a lock or a newer open must not show what it read.
  if (run != generation_ || model->phase().isLocked()) co_return;
  if (!read) {
    const auto error = asWriteError(read.error());
    // Also raises the generation, so a reload still under way cannot put a login back behind the
    // error.
    clearRevealed();
    phase = error.kind == PasswordsWriteError::Case::notFound ? Phase::of(Phase::Case::missing)
                                                             : Phase::failed(sentence(error));
    log("Halvo Passwords: opening a login failed (site " + tag + "; " + error.logText() + ")");
    co_return;
  }
  login = *read;
  const auto seams = PasswordsDetailSeams::current(*model);
  // A conflict found earlier is kept when the login is opened again, and it is read with peek
  // because it is only tested here.
  if (screen == Screen::conflict && !conflict.peek()) {
    conflict = seams.conflict ? seams.conflict(*read) : std::nullopt;
    if (const auto& c = conflict.peek()) {
      std::optional<std::int64_t> apart;
      if (c->mineAt) {
        // The gap is taken without its sign and rounded to whole minutes: 150 seconds is 2.5 and
        // becomes 3. It stays empty when this side's time is unknown.
        const double s = std::abs(std::chrono::duration<double>(c->theirsAt - *c->mineAt).count());
        apart = static_cast<std::int64_t>(std::round(s / 60.0));
      }
      log(mergedConflictLog(tag, apart));
    } else {
      log("Halvo Passwords: conflict not found (site " + tag + "; no History entry from another device, showing the login)");
    }
  }
  phase = Phase::of(Phase::Case::ready);
  if (screen == Screen::reveal) {
    std::optional<std::string> at;
    if (seams.unlockedAt)
      if (auto when = seams.unlockedAt()) at = clockTime(*when, seams.calendar);
    log(largeTypeLog(tag, at));
  }
}

// Takes the current generation without raising it, so it gives way to any newer open(). The read
// is returned even when it is not stored, so a caller can succeed while the screen stays cleared
// after a lock.
platform::Task<PasswordsResult<PasswordsLogin>> PasswordsDetailState::reload() {
  auto self = shared_from_this();
  const std::uint64_t run = generation_;
  auto reason = PasswordsUnlockReason::show(readSite());
  auto read = co_await model->reading->login(id, std::move(reason));
  if (read && run == generation_ && !model->phase().isLocked()) login = *read;
  co_return read;
}

void PasswordsDetailState::clearRevealed() {
  // Turns away reads already under way; without it, one that began before the lock could refill
  // the login after an unlock. The siblings, conflict and restore note are left in place.
  ++generation_;
  login = std::nullopt;
  shown = std::set<HistoryID>{};
  askingRestore = std::nullopt;
  copied = std::nullopt;
}

void PasswordsDetailState::report(std::string_view action, const PasswordsVaultError& error) {
  const auto e = asWriteError(error);
  log(failureLog(action, siteTag(), e));
  problem = sentence(e);
}

// ---- copies ----

void PasswordsDetailState::copy(const std::string& text, const Field& field, std::string_view what,
                                std::optional<std::string> site) {
  auto& board = model->pasteboard;
  // Having no pasteboard counts as a refusal, so the user sees the same problem text in both
  // cases.
  const auto outcome = board ? board->copy(text, "Passwords") : CodesSecretPasteboard::Outcome::refused;
  if (outcome == CodesSecretPasteboard::Outcome::refused) {
    log("Halvo Passwords: copy failed (" + std::string(what) + "; pasteboard writeObjects false)");
    problem = std::string(PasswordsModel::pasteboardRefused);
    return;
  }
  copied = field;
  problem = std::nullopt;
  // The log gets the kind of thing copied and a site hash, not the text itself. The hash is the
  // caller's when the copy belongs to a sibling login.
  log(passwordsCopiedLogLine(what, site.value_or(siteTag()), passwordsClearNote(board->clearChoice())));
  // Without a scheduler the copied mark stays until another copy replaces it or clearRevealed
  // drops it.
  if (!model->seams.schedule) return;
  std::weak_ptr<PasswordsDetailState> weak = weak_from_this();
  model->seams.schedule(2.2, [weak, field] {
    // The mark is cleared only if it is still on this field. After copying the username and then
    // the password, the first timer finds the password marked and leaves it.
    if (auto s = weak.lock(); s && s->copied.peek() == field) s->copied = std::nullopt;
  });
}

// Reads the credential afresh for each copy instead of using the held login, so it works without
// one and goes through the reading side with a reason for the unlock.
platform::Task<void> PasswordsDetailState::copyPassword(Field field) {
  auto self = shared_from_this();
  auto reason = PasswordsUnlockReason::copy(readSite());
  auto read = co_await model->reading->credential(id, std::move(reason));
  if (!read) {
    report("copy password", read.error());
    co_return;
  }
  copy(read->password, field, "a password");
}

// Copies from the History screen, either the current password or an older one by its index in the
// stored history.
platform::Task<void> PasswordsDetailState::copyPassword(HistoryID which) {
  auto self = shared_from_this();
  auto reason = PasswordsUnlockReason::copy(readSite());
  auto read = co_await model->reading->login(id, std::move(reason));
  if (!read) {
    report("copy old password", read.error());  // the History screen's copy, also for the current one
    co_return;
  }
  std::string text = read->password;
  std::string what = "a password";
  if (!which.isNow) {
    // The index came from the history on screen, but the login has just been read again and may
    // have fewer entries, so it is checked against the fresh one.
    if (which.index < 0 || which.index >= static_cast<int>(read->history.size())) {
      report("copy old password", PasswordsVaultError(PasswordsWriteError::notFound()));
      co_return;
    }
    text = read->history[static_cast<std::size_t>(which.index)].password;
    what = "an old password";
  }
  Field field = Field::of(Field::Case::history);
  field.history = which;
  copy(text, field, what);
}

void PasswordsDetailState::copyCode() {
  // A locked model, a row without a code or a missing reader ends the copy quietly, with no
  // problem text. The code is read at the moment of copying, since it changes with time.
  if (model->phase().isLocked()) return;
  const auto r = row();
  if (!r || !r->codeID || !model->seams.codeReading) return;
  if (auto reading = model->seams.codeReading(*r->codeID, now())) copy(reading->current, Field::of(Field::Case::code), "a code");
}

// Copies the code of another login on the same site, so the mark carries that login's id and the
// log its site hash.
void PasswordsDetailState::copyCode(const std::string& codeID, const PasswordsLoginSummary& of) {
  if (model->phase().isLocked() || !model->seams.codeReading) return;
  auto reading = model->seams.codeReading(codeID, now());
  if (!reading) return;
  Field field = Field::of(Field::Case::codeOf);
  field.loginID = of.id;
  copy(reading->current, field, "a code", of.siteHash);
}

// ---- lines ----

std::optional<std::string> PasswordsDetailState::usedLine() const {
  const auto seams = PasswordsDetailSeams::current(*model);
  std::optional<PasswordsUse> use;
  if (const auto& held = login.get()) use = held->lastUsed;
  // The summaries also carry the last use, so the line can be shown while no login is held, or
  // when the held one has no use recorded.
  if (!use)
    for (const auto& s : siblings.get())
      if (s.id == id) use = s.lastUsed;
  if (!use) return std::nullopt;
  return useLine(*use, now(), seams.calendar);
}

std::optional<std::string> PasswordsDetailState::originText() const {
  const auto& held = login.get();
  if (!held) return std::nullopt;
  return originLine(held->source, held->createdAt, now(), PasswordsDetailSeams::current(*model).calendar);
}

// Says since when the current password holds. A restore made here comes first, then the newest
// History entry, whose replacedAt is the moment the current password took over. With no history
// the login's own change date is used.
std::string PasswordsDetailState::currentCaption() const {
  const auto& held = login.get();
  if (!held) return {};
  const auto seams = PasswordsDetailSeams::current(*model);
  const auto at = now();
  auto when = [&](PasswordsDate d) {
    return seams.calendar.parts(d).year == seams.calendar.parts(at).year &&
                   seams.calendar.parts(d).month == seams.calendar.parts(at).month &&
                   seams.calendar.parts(d).day == seams.calendar.parts(at).day
               ? "today at " + clockTime(d, seams.calendar)
               : dayText(d, seams.calendar, true);
  };
  if (const auto& r = restored.get()) return "Since " + when(r->at) + ", restored from " + r->label;
  if (!held->history.empty()) {
    const auto& first = held->history.front();
    std::string out = "Since " + when(first.replacedAt);
    // Another device's name rules out a browser on this Mac, so it is tested before replacedIn is
    // asked.
    if (first.replacedBy) return out + ", from " + *first.replacedBy;
    if (seams.replacedIn)
      if (auto b = seams.replacedIn(*held, 0))
        if (auto name = browserName(*b)) return out + ", in " + *name + " on this Mac";
    return out + ", on this Mac";
  }
  return "Since " + when(held->changedAt) + ", on this Mac";
}

// An index out of range gives an empty text. After a restore the newest entry is just "Today",
// because historyCaption gives the time for that entry.
std::string PasswordsDetailState::historyDate(int index) const {
  const auto& held = login.get();
  if (!held || index < 0 || index >= static_cast<int>(held->history.size())) return {};
  if (index == 0 && restored.get()) return "Today";
  const auto seams = PasswordsDetailSeams::current(*model);
  const auto d = held->history[static_cast<std::size_t>(index)].replacedAt;
  const auto p = seams.calendar.parts(d), n = seams.calendar.parts(now());
  if (p.year == n.year && p.month == n.month && p.day == n.day) return "Today " + clockTime(d, seams.calendar);
  return dayText(d, seams.calendar, true);
}

std::string PasswordsDetailState::historyCaption(int index) const {
  const auto& held = login.get();
  if (!held || index < 0 || index >= static_cast<int>(held->history.size())) return {};
  const auto seams = PasswordsDetailSeams::current(*model);
  // Only index 0 can be the password the restore pushed out; the older entries keep their usual
  // captions.
  if (index == 0)
    if (const auto& r = restored.get()) return "Replaced at " + clockTime(r->at, seams.calendar) + " by a restore";
  const auto& entry = held->history[static_cast<std::size_t>(index)];
  // An entry replaced no later than the import came in with it, so it names the import format
  // instead of a browser. An entry that names a replacer is not treated this way.
  if (!entry.replacedBy && held->source.kind == PasswordsSource::Case::imported &&
      entry.replacedAt <= passwordsDate(held->source.importedAt))
    return importKeptLine(held->source.format);
  std::optional<PasswordsBrowser> browser = seams.replacedIn ? seams.replacedIn(*held, index) : std::nullopt;
  return replacedLine(browser, entry.replacedBy);
}

std::optional<std::string> PasswordsDetailState::password(const HistoryID& which) const {
  const auto& held = login.get();
  if (!held) return std::nullopt;
  if (which.isNow) return held->password;
  if (which.index < 0 || which.index >= static_cast<int>(held->history.size())) return std::nullopt;
  return held->history[static_cast<std::size_t>(which.index)].password;
}

// Leaves out the current password and repeats, keeping the newest of each. With current "a" and
// history b, a, b, c the result is 0 and 3. These are positions in the full history, so password()
// and restore() can use them directly.
std::vector<int> PasswordsDetailState::olderPasswords(const PasswordsLogin& stored) {
  std::unordered_set<std::string> seen{stored.password};
  std::vector<int> out;
  for (std::size_t i = 0; i < stored.history.size(); ++i)
    if (seen.insert(stored.history[i].password).second) out.push_back(static_cast<int>(i));
  return out;
}

// ---- History, restore and conflicts ----

void PasswordsDetailState::toggleShown(const HistoryID& which) {
  // Works on a copy and assigns it back, so the change goes through the observable field. Hiding
  // is silent; showing writes a log line.
  auto set = shown.peek();
  if (set.erase(which)) {
    shown = std::move(set);
    return;
  }
  set.insert(which);
  shown = std::move(set);
  const auto& held = login.peek();
  const std::size_t kept = held ? olderPasswords(*held).size() : 0;
  log("Halvo Passwords: showed " + std::string(which.isNow ? "the current" : "an older") + " password in History (site " +
      siteTag() + "; " + std::to_string(kept) + " older kept)");
}

// Both arguments are taken by value: reload() replaces the held login while this coroutine runs,
// so a reference into it would not do.
platform::Task<PasswordsResult<PasswordsLogin>> PasswordsDetailState::writePassword(PasswordsLogin current,
                                                                                     std::string newPassword) {
  auto self = shared_from_this();
  // The update takes a whole draft, so the title, websites, username, notes, code and source are
  // copied over and the password alone differs.
  PasswordsLoginDraft draft;
  draft.title = current.title;
  draft.websites = current.websites;
  draft.username = current.username;
  draft.password = std::move(newPassword);
  draft.notes = current.notes;
  draft.codeID = current.codeID;
  draft.source = current.source;
  auto written = co_await model->writing->update(id, std::move(draft));
  if (!written) co_return std::unexpected(PasswordsVaultError(written.error()));
  // The store writes the new history, so the login is read back rather than patched here; callers
  // count the older passwords from this result.
  auto back = co_await reload();
  co_return back;
}

platform::Task<void> PasswordsDetailState::restore() {
  auto self = shared_from_this();
  const auto asked = askingRestore.peek();
  const auto& held = login.peek();
  if (!asked || !held || *asked < 0 || *asked >= static_cast<int>(held->history.size())) co_return;
  // A copy, because the write below reloads the login and its history with it.
  const auto entry = held->history[static_cast<std::size_t>(*asked)];
  // Closes the question before the busy test, so it goes away even when another write is still
  // running.
  askingRestore = std::nullopt;
  const auto seams = PasswordsDetailSeams::current(*model);
  const auto at = now();
  const auto p = seams.calendar.parts(entry.replacedAt), n = seams.calendar.parts(at);
  // The label is made before the write, from the date the entry had in the list the user picked
  // from.
  const std::string label = p.year == n.year && p.month == n.month && p.day == n.day
                                ? "Today " + clockTime(entry.replacedAt, seams.calendar)
                                : dayText(entry.replacedAt, seams.calendar, true);
  if (busy.peek()) co_return;
  busy = true;
  // Clears busy on every way out, the failed write included. It is declared after self, so it runs
  // first and the object is still alive.
  platform::ScopeExit idle([this] { busy = false; });
  auto back = co_await writePassword(*held, entry.password);
  if (!back) {
    report("restore", back.error());
    co_return;
  }
  restored = Restore{label, now()};
  // Shown passwords are remembered by position. The write moves entries along, so old marks could
  // uncover a different password.
  shown = std::set<HistoryID>{};
  log("Halvo Passwords: restored an older password (site " + siteTag() + "; the current one moved to History, " +
      std::to_string(olderPasswords(*back).size()) + " older kept)");
  problem = std::nullopt;
}

// Counts on the restore having put the password it replaced at the front of the history. If N was
// current and O was restored, the front is N, and writing N makes it current again.
platform::Task<void> PasswordsDetailState::undoRestore() {
  auto self = shared_from_this();
  if (!restored.peek()) co_return;
  const auto& held = login.peek();
  if (!held || held->history.empty()) co_return;
  if (busy.peek()) co_return;
  busy = true;
  platform::ScopeExit idle([this] { busy = false; });
  auto back = co_await writePassword(*held, held->history.front().password);
  if (!back) {
    report("undo restore", back.error());
    co_return;
  }
  restored = std::nullopt;
  shown = std::set<HistoryID>{};
  log("Halvo Passwords: undid a restore (site " + siteTag() + "; the password before it is current again, " +
      std::to_string(olderPasswords(*back).size()) + " older kept)");
  problem = std::nullopt;
}

// Makes this Mac's password from the conflict current again. The checks refuse a second choice, a
// missing conflict or login, and a history index outside the held history.
platform::Task<void> PasswordsDetailState::chooseMine() {
  auto self = shared_from_this();
  if (mineChosen.peek()) co_return;
  const auto& c = conflict.peek();
  const auto& held = login.peek();
  if (!c || !held || c->historyIndex < 0 || c->historyIndex >= static_cast<int>(held->history.size())) co_return;
  // Copied out before the wait, since the reload replaces the history it points into.
  const std::string mine = held->history[static_cast<std::size_t>(c->historyIndex)].password;
  if (busy.peek()) co_return;
  busy = true;
  platform::ScopeExit idle([this] { busy = false; });
  auto back = co_await writePassword(*held, mine);
  if (!back) {
    report("conflict choice", back.error());
    co_return;
  }
  mineChosen = true;
  log("Halvo Passwords: conflict settled by hand (site " + siteTag() +
      "; this Mac's password is current, the newer one saved in History)");
  problem = std::nullopt;
}

// Undoes the choice as undoRestore does: chooseMine left the newer password at the front of the
// history, so writing that front entry brings it back.
platform::Task<void> PasswordsDetailState::undoChoice() {
  auto self = shared_from_this();
  if (!mineChosen.peek()) co_return;
  const auto& held = login.peek();
  if (!held || held->history.empty()) co_return;
  if (busy.peek()) co_return;
  busy = true;
  platform::ScopeExit idle([this] { busy = false; });
  auto back = co_await writePassword(*held, held->history.front().password);
  if (!back) {
    report("conflict undo", back.error());
    co_return;
  }
  // Reset only after the write has succeeded; after a failure the choice still stands and can be
  // undone again.
  mineChosen = false;
  log("Halvo Passwords: conflict choice undone (site " + siteTag() + "; the newer password is current again)");
  problem = std::nullopt;
}

// ---- actions ----

platform::Task<void> PasswordsDetailState::remove() {
  auto self = shared_from_this();
  askingDelete = false;
  auto found = row();
  if (!found) co_return;
  // Kept aside because found is moved into the call below.
  const std::string rowID = found->id;
  co_await model->confirmDelete(std::move(*found));
  // confirmDelete's result is read from the model: an undo offer for this very row means it was
  // deleted. Without one the screen stays open with the login still shown.
  if (const auto& offer = model->undo.peek(); offer && offer->id == rowID) {
    clearRevealed();
    model->setRoute(PasswordsModel::Route::list());
  }
}

void PasswordsDetailState::edit() { model->setRoute(PasswordsModel::Route::edit(id)); }

void PasswordsDetailState::openWatch() {
  const auto found = row();
  // A row without a Watch finding has nowhere to lead, so nothing is logged or opened.
  if (!found || !found->watch) return;
  // Indexed by the numeric value of the finding's kind, so the words must stay in the order of
  // that enum and cover each of its values.
  static constexpr const char* kinds[] = {"reused", "old", "breached", "weak"};
  log("Halvo Passwords: Watch opened from a login (site " + found->siteHash + "; " +
      kinds[static_cast<int>(found->watch->kind)] + ")");
  if (auto open = PasswordsDetailSeams::current(*model).openWatch) open(id);
}

void PasswordsDetailState::previewOffer() {
  log(offerPreviewLog(siteTag(), static_cast<std::int64_t>(siblings.peek().size())));
  if (auto open = PasswordsDetailSeams::current(*model).openOffer) open(id);
}

std::vector<PasswordsLoginSummary> PasswordsDetailState::siblingsOf(std::string_view site,
                                                                    const std::vector<PasswordsLoginSummary>& summaries) {
  // Without this, logins that have no website would all count as siblings of each other.
  if (site.empty()) return {};
  const std::string wanted = platform::caseFolded(site);
  std::vector<PasswordsLoginSummary> out;
  for (const auto& s : summaries)
    if (platform::caseFolded(s.website) == wanted) out.push_back(s);
  // Logins that were used come first, the latest at the top, and equal times go by username. Those
  // never used follow by username. Uses on Monday and Friday and one never used give Friday,
  // Monday, never.
  std::stable_sort(out.begin(), out.end(), [](const PasswordsLoginSummary& x, const PasswordsLoginSummary& y) {
    if (x.lastUsed && y.lastUsed) {
      if (x.lastUsed->at != y.lastUsed->at) return x.lastUsed->at > y.lastUsed->at;
      return platform::finderCompare(x.username, y.username) < 0;
    }
    // Exactly one of the two has been used here, and that one goes first.
    if (x.lastUsed || y.lastUsed) return x.lastUsed.has_value();
    // As a file browser sorts names: "user2" before "user10".
    return platform::finderCompare(x.username, y.username) < 0;
  });
  return out;
}

std::string_view toString(PasswordsDetailState::Screen screen) {
  using S = PasswordsDetailState::Screen;
  switch (screen) {
    case S::detail: return "detail";
    case S::reveal: return "reveal";
    case S::twoLogins: return "twoLogins";
    case S::history: return "history";
    case S::conflict: return "conflict";
  }
  // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
  // when a new screen is left out.
  return "detail";
}

// Matches against the words of toString, so the two directions agree. A new screen must be added
// to both the switch and the list of screens to be found here.
std::optional<PasswordsDetailState::Screen> passwordsDetailScreenFromString(std::string_view text) {
  return platform::enumFromText(text, kAllPasswordsDetailScreens,
                                [](PasswordsDetailState::Screen s) { return toString(s); });
}

}  // namespace halvo
