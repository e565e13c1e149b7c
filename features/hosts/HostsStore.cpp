/*
 * Keeps the list of SSH hosts and turns a chosen row into a terminal launch. Construction loads
 * the saved hosts; after that upsert(), remove() and markUsed() change them in memory and restart
 * one timer, whose save() writes the list. The destructor drops that timer, so flush() has to run
 * first for a change still waiting to reach the disk. entries() builds the merged list afresh on
 * each call and stores nothing. connect() and connectThen() both end in connectNow(), which checks
 * the row, calls launch() and records the use, and that use decides the order entries() gives
 * next.
 */
#include "features/hosts/HostsStore.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/DurableFile.hpp"
#include "platform/Log.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {

namespace {

// Spaces of any width and tabs off both ends.
std::string_view trimSpacesTabs(std::string_view s) { return platform::trimmedOfSpaces(s); }

}  // namespace

std::optional<HostsReading::Feedback> HostsStore::feedback(const ConnectResult& r) {
  switch (r.kind) {
    case ConnectResult::Kind::launched: return std::nullopt;
    case ConnectResult::Kind::commandCopied:
      return HostsReading::Feedback{std::string("Command copied, paste in ").append(name(r.terminal)), false};
    case ConnectResult::Kind::launchedPasswordCopied:
      return HostsReading::Feedback{"Password copied, paste at the prompt", false};
    case ConnectResult::Kind::failed: return HostsReading::Feedback{r.sentence, true};
  }
  return std::nullopt;
}

// load() reads services_, so it runs in the body, after the members are set up. Loading schedules
// no save.
HostsStore::HostsStore(Services services) : services_(std::move(services)) { load(); }

HostsStore::~HostsStore() { saveWork_.cancel(); }

void HostsStore::note(const std::string& line) const {
  if (services_.log) services_.log(line);
  else platform::Log::line(line);
}

// The loop's clock comes first, so times follow whatever clock the loop runs on. Unix time
// 978,307,200 (2001-01-01 UTC) comes out as 0.
double HostsStore::now() const {
  const auto wall = services_.loop ? services_.loop->clock().wallNow() : std::chrono::system_clock::now();
  return std::chrono::duration<double>(wall.time_since_epoch()).count() - kSecondsFrom1970To2001;
}

// ---- terminals ----------------------------------------------------------------------

std::string HostsStore::defaultTerminalID() const {
  (void)revision.get();
  // A stored id is returned as it stands, even one that names no terminal; defaultTerminal() does
  // the falling back.
  if (services_.defaults)
    if (auto id = services_.defaults->stringForKey(kDefaultTerminalKey)) return *id;
  return std::string(rawValue(HostTerminal::terminal));
}

// The number itself means nothing, only that it changes: defaultTerminalID() reads it, while the
// setting lives outside the published fields.
void HostsStore::announceChange() { revision = revision.peek() + 1; }

void HostsStore::setDefaultTerminalID(const std::string& id) {
  announceChange();
  if (services_.defaults) services_.defaults->set(kDefaultTerminalKey, platform::PlistValue(id));
}

HostTerminal HostsStore::defaultTerminal() const {
  return hostTerminal(defaultTerminalID()).value_or(HostTerminal::terminal);
}

// Only a saved host can carry its own terminal. An id that hostTerminal() doesn't know counts as
// none, so the row follows the default.
HostTerminal HostsStore::terminal(const HostEntry& entry) const {
  if (const auto* p = entry.profile(); p && p->terminalID)
    if (auto own = hostTerminal(*p->terminalID)) return *own;
  return defaultTerminal();
}

// ---- the merged list ------------------------------------------------------------------

std::vector<HostEntry> HostsStore::entries() const {
  std::vector<HostEntry> out;
  // A copy, so sorting for display leaves the order in profiles, and so in hosts.json, alone.
  auto saved = profiles.get();
  // Latest use first, then the hosts never used. The sort is stable, so those keep their stored
  // order: uses of 50, none, 90, none become 90, 50, and the two unused as they were.
  std::stable_sort(saved.begin(), saved.end(), [](const SSHProfile& a, const SSHProfile& b) {
    if (a.lastUsedAt && b.lastUsedAt) return *a.lastUsedAt > *b.lastUsedAt;
    return a.lastUsedAt.has_value() && !b.lastUsedAt.has_value();
  });
  // The lowercased titles of the saved rows. A configured alias with the same title is left out
  // below: a saved "Web" hides the alias "web", but a saved host named "Web" at "db1" doesn't hide
  // "db1".
  std::set<std::string> keys;
  for (const auto& p : saved) {
    keys.insert(platform::lowercased(p.name.empty() ? p.host : p.name));
    out.push_back(HostEntry{p});
  }
  std::vector<SSHConfigHost> kept;
  std::set<std::string> seen;
  for (const auto& h : configHosts.get()) {
    const auto key = platform::lowercased(h.alias);
    // Of aliases that differ only in case the first one read wins, and later ones are dropped.
    if (keys.contains(key) || !seen.insert(key).second) continue;
    kept.push_back(h);
  }
  const auto& used = configLastUsed.get();
  std::stable_sort(kept.begin(), kept.end(), [&used](const SSHConfigHost& a, const SSHConfigHost& b) {
    // Uses are looked up by the exact alias, as connectNow() records them, not by the lowercased
    // key.
    const auto ua = used.find(a.alias), ub = used.find(b.alias);
    const bool ha = ua != used.end(), hb = ub != used.end();
    if (ha && hb) return ua->second > ub->second;
    // Exactly one of the two has been used, and that one goes first; with neither used, the names
    // decide.
    if (ha != hb) return ha;
    return platform::finderLess(a.alias, b.alias);
  });
  for (auto& h : kept) out.push_back(HostEntry{std::move(h)});
  std::set<std::string> teamIDs;
  for (const auto& t : teamHosts.get()) {
    // The dash test comes first, so a host it drops doesn't claim its id, and a later host with
    // the same id can still get a row.
    if (teamTargetWord(t).starts_with('-') || !teamIDs.insert(t.id).second) continue;
    out.push_back(HostEntry{t});
  }
  return out;
}

// ---- the ssh configuration -------------------------------------------------------------

void HostsStore::refreshConfig() {
  if (services_.sshDirectory.empty()) return;
  // The earlier stamps are taken again and compared, and equal ones mean the last result still
  // holds. After a failure the configuration is read again on every refresh, changed or not.
  if (configSignature_ && !configError.peek() && SSHConfigReader::signature(*configSignature_) == *configSignature_)
    return;
  ++configReads_;
  auto read = SSHConfigReader::read(services_.sshDirectory, services_.home, [this](const std::string& l) { note(l); });
  configSignature_ = std::move(read.stamps);
  switch (read.result.kind) {
    case SSHConfigReader::Result::Kind::hosts:
      configHosts = std::move(read.result.hosts);
      configError = std::nullopt;
      break;
    case SSHConfigReader::Result::Kind::failed: {
      auto sentence = "Couldn't read ~/.ssh/config: " + read.result.reason;
      // Must compare before configError is replaced below: the same failure on repeated refreshes
      // is then logged once.
      if (configError.peek() != sentence) note("Halvo hosts: reading ~/.ssh/config failed (" + read.result.reason + ")");
      configHosts = std::vector<SSHConfigHost>{};
      configError = std::move(sentence);
      break;
    }
    // No configuration is an ordinary state: the list empties and an earlier error goes away.
    case SSHConfigReader::Result::Kind::missing:
      configHosts = std::vector<SSHConfigHost>{};
      configError = std::nullopt;
      break;
  }
}

// ---- drafts and saved hosts -------------------------------------------------------------

void HostsStore::beginDraft(const std::optional<SSHProfile>& editing) {
  // A new draft gets a random id, port 22 and agent login from the defaults. An edited one keeps
  // its id, by which upsert() finds the host to replace.
  draft = editing ? *editing : SSHProfile{};
  draftIsNew = !editing.has_value();
  // Starts empty for an edit too, since an empty field tells saveDraft() to leave the stored
  // password as it is.
  draftPassword = std::string();
}

void HostsStore::cancelDraft() {
  draft = std::nullopt;
  draftIsNew = false;
  draftPassword = std::string();
}

// The absent draft is ruled out first because the later tests dereference it. Trimming comes
// before the dash test, so " -x" is refused like "-x".
bool HostsStore::canSave(const std::optional<SSHProfile>& d) {
  if (!d || trimSpacesTabs(d->host).empty()) return false;
  return !trimSpacesTabs(d->host).starts_with('-') && !trimSpacesTabs(d->user).starts_with('-');
}

void HostsStore::saveDraft() {
  // A copy, so filling in the name below doesn't touch the draft the form shows.
  auto d = draft.peek();
  if (!d) return;
  if (!canSave(d)) {
    // Only a dash is logged; an empty host is refused silently. Either way the draft stays open.
    if (d->startsWithDash() || trimSpacesTabs(d->host).starts_with('-') || trimSpacesTabs(d->user).starts_with('-'))
      note("Halvo hosts: saving " + platform::quotedName(d->host) + " was refused (a host or user can't start with a dash)");
    return;
  }
  if (trimSpacesTabs(d->name).empty()) d->name = d->host;
  const auto& typed = draftPassword.peek();
  // An untouched password field must go in as absent, not as "": upsert() would pass an empty text
  // on, and that removes the stored item. cancelDraft() comes after because it empties the field
  // `typed` refers to.
  upsert(*d, typed.empty() ? std::nullopt : std::optional<std::string>(typed));
  cancelDraft();
}

// The id decides: a known one is replaced in its place in the list, a new one goes to the end.
void HostsStore::upsert(const SSHProfile& profile, const std::optional<std::string>& password) {
  profiles.modify([&](std::vector<SSHProfile>& list) {
    auto it = std::find_if(list.begin(), list.end(), [&](const SSHProfile& p) { return p.id == profile.id; });
    if (it != list.end()) *it = profile;
    else list.push_back(profile);
  });
  if (password && services_.writePassword) (void)services_.writePassword(*password, profile.passwordAccount());
  scheduleSave();
}

void HostsStore::remove(const platform::Uuid& id) {
  profiles.modify([&](std::vector<SSHProfile>& list) {
    std::erase_if(list, [&](const SSHProfile& p) { return p.id == id; });
  });
  // The key store account depends on the id alone, so a blank profile carrying it is enough to
  // name the password to remove.
  SSHProfile gone;
  gone.id = id;
  if (services_.writePassword) (void)services_.writePassword("", gone.passwordAccount());
  scheduleSave();
}

void HostsStore::markUsed(const platform::Uuid& id) {
  const auto& list = profiles.peek();
  // The host may be gone by the time its use is recorded; then nothing changes and no save is
  // scheduled.
  if (std::none_of(list.begin(), list.end(), [&](const SSHProfile& p) { return p.id == id; })) return;
  const double at = now();
  profiles.modify([&](std::vector<SSHProfile>& l) {
    for (auto& p : l)
      if (p.id == id) p.lastUsedAt = at;
  });
  scheduleSave();
}

// ---- hosts.json ---------------------------------------------------------------------------

void HostsStore::load() {
  if (services_.storeURL.empty()) return;
  auto bytes = platform::readFile(services_.storeURL);
  if (!bytes) return;
  auto decoded = decodeProfiles(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (decoded) {
    profiles = std::move(*decoded);
    return;
  }
  // The next save would replace the file and every host in it (their passwords with no
  // host left to reach them): the bytes go aside first.
  const auto file = services_.storeURL.filename().string();
  const auto when = services_.loop ? services_.loop->clock().wallNow() : std::chrono::system_clock::now();
  auto moved = platform::moveAside(services_.storeURL, "unreadable", when);
  note("Halvo hosts: reading " + file + " failed (" + decoded.error().sentence() + "); starting with no saved hosts" +
       (moved ? " and keeping the file as " + platform::quotedName(moved->filename().string())
              : " (moving it aside failed: " + moved.error().message() + ")"));
  // Stays until a save succeeds, which clears it.
  loadFailure = std::string("Halvo couldn't read your saved hosts. Saving a host starts the list again.");
}

// Each change restarts the wait: changes at 0 and 300 ms give one write at 700 ms. Without a loop
// nothing is timed, but unsaved_ is already set, so flush() still writes.
void HostsStore::scheduleSave() {
  unsaved_ = true;
  saveWork_.cancel();
  if (!services_.loop) return;
  // The destructor cancels the work, so it never outlives the store.
  saveWork_ = services_.loop->after(kSaveDelay, [this] { save(); });
}

void HostsStore::save() {
  unsaved_ = false;
  if (services_.storeURL.empty()) return;
  const auto text = encodeProfiles(profiles.peek());
  // Mode 0600 lets only the file's owner read and write it.
  auto written = platform::writeDurably(
      services_.storeURL, platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0600);
  if (written) {
    loadFailure = std::nullopt;
    return;
  }
  note("Halvo hosts: saving " + services_.storeURL.filename().string() + " failed (" + written.error().message() + ")");
}

// The timer is cancelled first so that it doesn't write the same list again later.
void HostsStore::flush() {
  saveWork_.cancel();
  if (unsaved_) save();
}

// ---- connecting ------------------------------------------------------------------------------

HostsStore::Outcome HostsStore::launch(HostTerminal t, const std::vector<std::string>& argv, const std::string& command) {
  auto* apps = services_.terminals;
  switch (t) {
    case HostTerminal::terminal:
    case HostTerminal::iterm:
    case HostTerminal::ghostty: {
      std::vector<std::string> args{"-e"};
      args.insert(args.end(), argv.begin(), argv.end());
      return apps && apps->open(t, args) ? Outcome::launched : Outcome::noAnswer;
    }
    case HostTerminal::tabby:
    case HostTerminal::warp:
      if (services_.copyText) services_.copyText(command);
      if (apps) (void)apps->open(t, {});
      return Outcome::copied;
  }
  return Outcome::noAnswer;
}

// The checks run from the terminal to the dash to the password, so the clipboard is left alone
// when the launch can't go ahead.
HostsStore::ConnectResult HostsStore::connectNow(const HostEntry& entry) {
  const auto t = terminal(entry);
  const std::string terminalName(name(t));
  const auto didntAnswer = terminalName + " didn't answer. Try again, or pick another terminal.";
  const auto home = services_.home.string();
  ConnectResult result;
  if (const auto* p = entry.profile()) {
    if (!isInstalled(t)) {
      result = ConnectResult::failure(terminalName + " isn't installed. Pick another terminal for this host.");
    } else if (p->startsWithDash()) {
      result = ConnectResult::failure("This host can't start with a dash. Edit the profile to fix it.");
    } else {
      bool passwordOK = true;
      if (p->auth == SSHProfile::Auth::password) {
        const auto password = services_.readPassword ? services_.readPassword(p->passwordAccount()) : std::nullopt;
        // An empty stored password counts as none.
        if (!password || password->empty()) {
          result = ConnectResult::failure("No password stored for this host. Edit the profile to set one.");
          passwordOK = false;
        } else if (!services_.copySecret || !services_.copySecret(*password)) {
          result = ConnectResult::failure("Couldn't copy the password: macOS refused the clipboard. Try again.");
          passwordOK = false;
        }
      }
      if (passwordOK) {
        switch (launch(t, p->sshArguments(home), p->sshCommand())) {
          case Outcome::launched:
            markUsed(p->id);
            result = {p->auth == SSHProfile::Auth::password ? ConnectResult::Kind::launchedPasswordCopied
                                                            : ConnectResult::Kind::launched,
                      t,
                      {}};
            break;
          case Outcome::copied:
            // A copied command counts as a use like a launch; a terminal that doesn't answer
            // doesn't, and the row keeps its place.
            markUsed(p->id);
            result = {ConnectResult::Kind::commandCopied, t, {}};
            break;
          case Outcome::noAnswer: result = ConnectResult::failure(didntAnswer); break;
        }
      }
    }
  } else {
    const auto* c = entry.config();
    // ssh gets only the alias and looks up the rest in its own configuration. An entry that is
    // neither a profile nor a configured host holds a team host, so team() isn't null here.
    const std::vector<std::string> argv = c ? std::vector<std::string>{"ssh", c->alias} : teamSSHArguments(*entry.team());
    const auto command = c ? "ssh " + SSHProfile::shellQuoted(c->alias) : teamSSHCommand(*entry.team());
    if (!isInstalled(t)) {
      result = ConnectResult::failure(terminalName + " isn't installed. Pick another terminal below.");
    } else if (argv.back().starts_with('-')) {
      result = ConnectResult::failure("This host can't start with a dash. Edit the profile to fix it.");
    } else {
      const auto outcome = launch(t, argv, command);
      // Kept in memory under the alias, with no save scheduled, unlike markUsed(). A team host's
      // use isn't recorded.
      if (outcome != Outcome::noAnswer && c) configLastUsed.modify([&](auto& m) { m[c->alias] = now(); });
      if (outcome == Outcome::launched) result = {ConnectResult::Kind::launched, t, {}};
      else if (outcome == Outcome::copied) result = {ConnectResult::Kind::commandCopied, t, {}};
      else result = ConnectResult::failure(didntAnswer);
    }
  }
  // Every failure above ends here, so each is logged once, with the row's title and the sentence
  // the user sees.
  if (result.kind == ConnectResult::Kind::failed)
    note("Halvo hosts: connecting to " + platform::quotedName(entry.displayName()) + " failed (" + result.sentence + ")");
  return result;
}

namespace {

// The coroutine's frame holds its parameters, so `keep` holds the store alive until the connect
// ends, and `entry` is its own copy. For a store not owned by a shared_ptr `keep` is null, and the
// owner has to keep the store alive that long.
platform::Task<HostsStore::ConnectResult> connectTask(std::shared_ptr<HostsStore> keep, HostsStore* store,
                                                      HostEntry entry) {
  (void)keep;
  co_return store->connectNow(entry);
}

}  // namespace

platform::Task<HostsStore::ConnectResult> HostsStore::connect(HostEntry entry) {
  return connectTask(weak_from_this().lock(), this, std::move(entry));
}

// `done` must hold a function. Without a loop it is called before this returns, so a caller can't
// count on it running later.
void HostsStore::connectThen(const HostEntry& entry, std::function<void(const ConnectResult&)> done) {
  if (!services_.loop) {
    done(connectNow(entry));
    return;
  }
  platform::spawn(*services_.loop, connect(entry), [done = std::move(done)](ConnectResult r) { done(r); });
}

}  // namespace halvo
