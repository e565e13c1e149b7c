/*
 * Keeps the account's Drop state in step with the server and answers the events that call for a
 * new look: start, wake, network back, hints, clock ticks and a change of account. These events
 * lead to refresh(), which runs one pass at a time on the loop: session, profile and limits, this
 * Mac's registration, its own device list, friends, groups, then the inbox. Device lists are
 * checked against the copies pinned in the journal, and those pins feed the Mac lists and the four
 * words shown for a friend. Long waits are parked as completions in member lists and completed by
 * whichever method sees the event.
 */
#include "drop/engine/DropEngine.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "drop/api/DropOperations.hpp"
#include "drop/engine/DropEngineText.hpp"
#include "platform/Log.hpp"
#include "platform/crypto/Base64.hpp"

namespace halvo {

namespace {

using Code = DropServerCode;
using dropengine::codeOf;
using dropengine::quoted;
using dropengine::tagNumber;


platform::Bytes dropEngineBytesOf(platform::ByteView view) { return platform::Bytes(view.begin(), view.end()); }


bool looksLikeURL(const std::string& text) {
  const auto scheme = text.find("://");
  if (scheme == std::string::npos || scheme == 0) return false;
  for (std::size_t i = 0; i < scheme; ++i)
    if (!std::isalpha(static_cast<unsigned char>(text[i]))) return false;
  return scheme + 3 < text.size() && text.find_first_of(" \t\r\n") == std::string::npos;
}



}  // namespace

// The journal has to be loaded before the settings are copied from it and before restoreJobs()
// runs. The HTTP client gets a callback for the device id rather than a value, so the keychain is
// not read until the id is first needed.
DropEngine::DropEngine(DropEngineEnvironment environment, DropNetwork& network, DropHintSource* hints,
                       DropClockwork* clockwork)
    : env_(std::move(environment)), network_(network), hints_(hints), clockwork_(clockwork) {
  http_ = std::make_unique<DropHTTP>(env_.config, *env_.transport, env_.session, dropDeviceAtHand([this] { return thisMacId(); }));
  if (env_.journal) journal_ = env_.journal->load([this](const std::string& line) { log(line); });
  settings_.tellMeWhenSaved = journal_.tellMeWhenSaved;
  // The callback captures a raw this, so it holds a weak token as well and does nothing once the
  // token has expired. The callbacks given to the clockwork and the hint source follow the same
  // rule.
  std::weak_ptr<bool> alive = alive_;
  network_.setOnChange([this, alive] {
    if (alive.lock()) networkChanged();
  });
  restoreJobs();
}

// gone_ is raised first: a coroutine that copied the flag can read it after a suspension without
// touching the engine. The network callback is replaced by an empty one before the members are
// destroyed.
DropEngine::~DropEngine() {
  gone_->store(true);
  for (auto& [id, task] : jobTasks_) task.request_stop();
  network_.setOnChange({});
  lifetime_.request_stop();
}

const DropDisk& DropEngine::disk() const {
  // Stateless and never freed: a transfer still on its worker may ask it for a name after
  // the engine is gone.
  static const PosixDropDisk live;
  return env_.disk ? *env_.disk : live;
}

const DropDevice* DropEngine::thisMac() const {
  // The keychain is asked once and a refusal is remembered as well, so later calls return null
  // without asking or logging again. deviceText_ is filled together with device_, which is why
  // code that got a non-null result may dereference it.
  if (!deviceAsked_) {
    deviceAsked_ = true;
    device_ = env_.secrets ? env_.secrets->device(env_.random) : std::nullopt;
    if (device_) deviceText_ = device_->idText();
    else log("Halvo Drop: this Mac is not registered (the keychain would not keep its Drop keys)");
  }
  return device_ ? &*device_ : nullptr;
}

std::optional<std::string> DropEngine::thisMacId() const {
  if (!thisMac()) return std::nullopt;
  return deviceText_;
}

void DropEngine::log(const std::string& line) const {
  if (env_.log) env_.log(line);
  else platform::Log::line(line);
}

DropDate DropEngine::now() const { return env_.loop->clock().wallNow(); }
void DropEngine::changed() { subject_.emit(DropEvent{DropChanged{}}); }

std::vector<DropRecentItem> DropEngine::timeline() const {
  std::vector<DropRecentItem> items;
  for (const auto& a : arrivals_) items.push_back({a});
  for (const auto& t : transfers_) items.push_back({t});
  for (const auto& l : links_) items.push_back({l});
  for (const auto& n : macNotices_) items.push_back(n);
  // Newest first. A link gives the smallest possible date here, so links sink below all dated
  // items, and the stable sort keeps equal dates in the order in which they were added above.
  const auto dateOf = [](const DropRecentItem& item) {
    struct Visit {
      DropDate operator()(const DropArrival& a) const { return a.arrivedAt; }
      DropDate operator()(const DropTransfer& t) const { return t.startedAt; }
      DropDate operator()(const DropLink&) const { return DropDate::min(); }
      DropDate operator()(const DropRecentItem::FriendAddedMac& m) const { return m.at; }
    };
    return std::visit(Visit{}, item.entry);
  };
  std::stable_sort(items.begin(), items.end(),
                   [&](const DropRecentItem& a, const DropRecentItem& b) { return dateOf(a) > dateOf(b); });
  return items;
}

// ---- journal, lines, families ----

void DropEngine::saveJournal() {
  if (!env_.journal) return;
  // A failed save is not fatal: the journal in memory stays in use and the next save writes it
  // whole. The error text is part of the key, so a repeating error gives one line and a different
  // error gives its own.
  if (auto error = env_.journal->save(journal_))
    logOnce("journal:" + *error,
            "Halvo Drop: journal not saved (" + *error + "); a send in progress may start over after a relaunch");
}

DropFailure DropEngine::logFailure(DropFailure failure) {
  log(failure.logLine({}));
  return failure;
}

// The set insert is both the test and the record, so the first call with a key logs and returns
// true, and later ones return false. Callers put the reason or a version in the key to let a new
// situation through.
bool DropEngine::logOnce(const std::string& key, const std::string& line) const {
  if (!loggedOnce_.insert(key).second) return false;
  log(line);
  return true;
}

// Neutral filler for calls that concern no particular file or friend, because DropFailure::from
// takes a full context. Only the route, the app version, the limits and the time carry real
// values.
DropFailureContext DropEngine::failureContext(std::string route) const {
  DropFailureContext context;
  context.file = {"the file", 0, DropFile::kindForName("the file")};
  context.to = "a friend";
  context.route = std::move(route);
  context.version = env_.config.appVersion();
  context.limits = limits_;
  context.keptUntil = now();
  context.chunk = 0;
  context.what = "request";
  context.now = now();
  return context;
}

// An unauthorized answer is a change of state and not an error to report, so it signs the account
// out. Being offline is passed over in silence. The prefix keeps equal reasons from different
// calls apart in logOnce.
void DropEngine::noteCallFailure(const DropCallFailure& failure, const std::string& route, const std::string& prefix) {
  if (codeOf(failure) == Code::unauthorized) {
    becomeSignedOut();
    return;
  }
  if (failure.kind == DropReply::Case::noAnswer && failure.offline) return;
  auto reported = DropFailure::from(failure, failureContext(route));
  if (!reported) return;
  const std::string reason = reported->reason({});
  logOnce(prefix + reason, "Halvo Drop: " + reported->logText() + " (" + reason + ")");
}

void DropEngine::rememberFamilies(const std::vector<DropWire::Device>& devices) {
  // The key is the device id as base64url text, the form used on the wire. familyName() starts
  // from raw bytes and must encode them the same way to find the entry; an unknown id reads as
  // "Mac".
  for (const auto& d : devices) deviceFamilies_[d.deviceId] = macFamilyName(d.family.value_or("Mac"));
}

std::string DropEngine::familyName(platform::ByteView deviceId) const {
  auto it = deviceFamilies_.find(platform::base64URLEncode(deviceId));
  return it == deviceFamilies_.end() ? "Mac" : it->second;
}

// ---- waits ----

platform::Task<void> DropEngine::waitUntilOnline() {
  if (network_.isOnline()) co_return;
  // The completion stays parked until networkChanged() finds the network online and completes the
  // whole list.
  auto start = [this](platform::Completion<void> done, std::stop_token) { onlineWaiters_.push_back(std::move(done)); };
  co_await platform::awaitCompletion<void>(std::move(start));
}

platform::Task<void> DropEngine::waitForList(std::string dropId) {
  // Capturing dropId by reference is sound because the parameter was passed by value and lives in
  // the coroutine's frame, which outlasts the co_await below. A reference parameter would not give
  // that.
  auto start = [this, &dropId](platform::Completion<void> done, std::stop_token) {
    listWaiters_[dropId].push_back(std::move(done));
  };
  co_await platform::awaitCompletion<void>(std::move(start));
}

void DropEngine::inboxApplied() {
  // Every waiter is completed, whatever its id, so a resumed caller must check for itself whether
  // its drop is now listed. Taking the map out first lets a resumed caller wait again without
  // changing the map being walked.
  auto waiters = std::exchange(listWaiters_, {});
  for (auto& [id, list] : waiters)
    for (auto& done : list) done();
}

// ---- refresh ----

platform::Task<void> DropEngine::refresh() {
  // At most one loop runs. A call during a pass asks for one more, since that pass may already
  // have read what the caller wants renewed. With three calls during the first pass, one second
  // pass follows and all four callers are completed after it.
  if (refreshing_) {
    refreshAgain_ = true;
  } else {
    refreshing_ = true;
    platform::spawn(*env_.loop, refreshLoop(), {}, lifetime_);
  }
  auto start = [this](platform::Completion<void> done, std::stop_token) { refreshWaiters_.push_back(std::move(done)); };
  co_await platform::awaitCompletion<void>(std::move(start));
}

platform::Task<void> DropEngine::refreshLoop() {
  do {
    // Cleared before the pass and not after it, or a request made while the pass was suspended
    // would be lost.
    refreshAgain_ = false;
    co_await refreshOnce();
  } while (refreshAgain_);
  // The flag drops before the waiters are completed, so one that calls refresh() again on resuming
  // starts a new loop instead of marking one that has already ended.
  refreshing_ = false;
  auto waiters = std::exchange(refreshWaiters_, {});
  for (auto& done : waiters) done();
}

platform::Task<void> DropEngine::refreshOnce() {
  std::optional<std::string> session;
  // Without a session provider the session stays empty and is treated like a provider that
  // returned none: signed out.
  if (env_.session) session = co_await env_.session();
  if (!session) {
    becomeSignedOut();
    changed();
    co_return;
  }
  auto op = DropOps::me();
  if (!op) co_return;
  DropReply reply = co_await perform(*http_, std::move(*op), env_.random);
  auto me = DropWire::readAnswer<DropWire::Me>(reply, "Me");
  if (!me) {
    const DropCallFailure failure = *me.error().failure();
    const auto code = codeOf(failure);
    if (code == Code::unauthorized) {
      becomeSignedOut();
    } else if (code == Code::update_required) {
      DropFailure update = DropFailure::updateRequired(env_.config.appVersion(),
                                                       failure.server.fields.minimum.value_or("a newer version"));
      // The gate is compared first, so the same update requirement is logged once and not on each
      // refresh.
      if (gate_ != update) gate_ = logFailure(update);
    } else if (!(failure.kind == DropReply::Case::noAnswer && failure.offline)) {
      noteCallFailure(failure, "GET /v1/me", "me:");
    }
    changed();
    co_return;
  }
  // A good answer lifts only the update gate. A device conflict set by registerThisMac() stays in
  // place.
  if (gate_ && gate_->kind == DropFailure::Case::updateRequired) gate_.reset();
  apply(*me);
  meWire_ = *me;
  if (!profile_) {
    changed();
    co_return;
  }
  const std::string pid = profile_->pid;
  // Must come before registration and any list check: the pins in the journal belong to the
  // previous account until adoptAccount() has cleared them.
  if (!journal_.pid || *journal_.pid != pid) adoptAccount(pid);
  co_await registerThisMac(pid);
  // Verified lists are reused only until the next refresh reaches this point; after that
  // deviceList() asks the server again for each account.
  checked_.clear();
  if (registered_) {
    // apply() builds this account's Macs from the pinned list, and a verified answer has just
    // renewed that pin. Running apply() again on the kept answer shows the new list in the same
    // refresh.
    DropListCheck own = co_await deviceList(pid, true);
    if (std::holds_alternative<DropListCheck::Verified>(own.outcome) && meWire_) apply(*meWire_);
  }
  // A failed friends or groups answer keeps the lists as they were, unlogged.
  if (capabilities_.friends) {
    auto friendsOp = DropOps::friends();
    if (friendsOp) {
      DropReply friendsReply = co_await perform(*http_, std::move(*friendsOp), env_.random);
      auto friendsAnswer = DropWire::readAnswer<DropWire::Friends>(friendsReply, "Friends");
      if (friendsAnswer) applyWireFriends(*friendsAnswer);
    }
  }
  if (capabilities_.groups) {
    auto groupsOp = DropOps::groups();
    if (groupsOp) {
      DropReply groupsReply = co_await perform(*http_, std::move(*groupsOp), env_.random);
      auto groupsAnswer = DropWire::readAnswer<DropWire::Groups>(groupsReply, "Groups");
      if (groupsAnswer) applyWireGroups(groupsAnswer->groups.value_or(std::vector<DropWire::Group>{}));
    }
  } else if (!groups_.empty() || !groupInvites_.empty()) {
    groups_.clear();
    groupInvites_.clear();
  }
  co_await pollInbox(true);
  rebuildRecent();
  changed();
}

void DropEngine::apply(const DropWire::Me& me) {
  // A missing capability counts as off. Missing limits behave differently: most keep their earlier
  // value, because next starts as a copy of limits_.
  DropCapabilities caps;
  if (me.capabilities) {
    caps.friends = me.capabilities->friends.value_or(false);
    caps.links = me.capabilities->links.value_or(false);
    caps.groups = me.capabilities->groups.value_or(false);
  }
  if (caps != capabilities_) capabilities_ = caps;

  DropLimits next = limits_;
  if (me.limits) {
    const auto& l = *me.limits;
    if (l.fileBytesMax) next.bytesPerFile = *l.fileBytesMax;
    if (l.monthBytesMax) next.monthBytesMax = *l.monthBytesMax;
    if (l.monthBytesUsed) next.monthBytesUsed = *l.monthBytesUsed;
    if (l.liveBytesMax) next.liveBytesMax = *l.liveBytesMax;
    if (l.monthResetsAt) next.monthResetsAt = dropengine::fromMillis(*l.monthResetsAt);
    // Whole units, rounded down but never below 1. A keepMs of 129,600,000 is a day and a half and
    // gives 1 day; a linkTtlMs of 1,800,000 is half an hour and gives 1 hour instead of 0.
    if (l.keepMs) next.keptDays = std::max<std::int64_t>(*l.keepMs / 86'400'000, 1);
    if (l.linkTtlMs) next.linkHours = std::max<std::int64_t>(*l.linkTtlMs / 3'600'000, 1);
    if (l.linkLongestMs) next.linkLongestHours = std::max<std::int64_t>(*l.linkLongestMs / 3'600'000, 1);
    if (l.plan) {
      next.plan = *l.plan;
      // The plan counts as confirmed unless the server says otherwise; the comparison below is
      // true for an explicit false and not for an absent field.
      next.planConfirmed = l.planConfirmed.value_or(true);
      if (l.planConfirmed == false) platform::Log::line("Halvo Drop: Cloud plan not confirmed (the server sent the free limits)");
    }
    // Unlike the limits above, an absent minimum version clears the earlier one, so a requirement
    // the server has dropped does not linger.
    next.minimumVersion = l.minimumVersion.value_or("");
  }
  if (next != limits_) limits_ = next;

  profile_ = me.profile;
  DropSession nextSession = DropSession::needsName();
  if (profile_) {
    const auto& p = *profile_;
    DropMe mine;
    mine.id = p.pid;
    mine.handle = {p.name, tagNumber(p.tag.text)};
    mine.hue = dropHueForKey(p.pid);
    bool listed = false;
    if (auto list = pinnedList(p.pid)) {
      for (const auto& entry : list->entries) {
        const std::string idText = platform::base64URLEncode(entry.deviceId);
        const bool mineToo = thisMacId() == idText;
        listed = listed || mineToo;
        mine.macs.push_back({mineToo ? env_.macName : familyName(entry.deviceId), p.receivingDeviceId == idText, mineToo});
      }
    }
    // Before the first registration, or when the pinned list does not name this Mac, it is added
    // by hand so that the account still shows the Mac in use.
    if (!listed) mine.macs.push_back({env_.macName, p.receivingDeviceId == thisMacId(), true});
    if (p.inviteUrl && looksLikeURL(*p.inviteUrl)) mine.inviteLink = *p.inviteUrl;
    mine.emailConfirmed = me.account && me.account->verified == true;
    nextSession = DropSession::signedIn(std::move(mine));
  }
  if (nextSession != session_) session_ = std::move(nextSession);
}

void DropEngine::becomeSignedOut() {
  // Returning early when there is nothing left to clear avoids a change event on each refresh
  // while signed out. The journal, transfers and links are not cleared here: the same account may
  // sign in again, and adoptAccount() clears them if another one does.
  if (session_.kind == DropSession::Case::signedOut && friends_.empty() && arrivals_.empty()) return;
  session_ = DropSession::signedOut();
  profile_.reset();
  registered_ = false;
  friends_.clear();
  groups_.clear();
  requests_.clear();
  groupInvites_.clear();
  blocked_.clear();
  arrivals_.clear();
  recent_.clear();
  wireFriends_.clear();
  wireGroups_.clear();
  wireIncoming_.clear();
  opened_.clear();
  capabilities_ = {};
  changed();
}

void DropEngine::adoptAccount(const std::string& pid) {
  // The first account seen on this Mac only leaves its id. Everything below is for a different
  // account, whose predecessor's jobs, file keys, pins and history all go.
  if (!journal_.pid) {
    journal_.pid = pid;
    saveJournal();
    return;
  }
  // The last account's sends stop here: their jobs are about to be forgotten.
  for (auto& [id, task] : std::exchange(jobTasks_, {})) task.request_stop();
  // This has to run before the journal is replaced, as the jobs hold the only names used here for
  // the keys and the source files. For a source the job owns, the whole parent folder is removed,
  // so such a file must sit in a folder of its own.
  for (const auto& job : journal_.jobs) {
    if (env_.forgetFileKey) env_.forgetFileKey("halvoDrop.k." + job.dropId);
    if (job.ownsSource) {
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::path(job.sourcePath).parent_path(), ec);
    }
  }
  log("Halvo Drop: another account signed in (this Mac's Drop history of the last one was cleared)");
  journal_ = DropJournal{};
  transfers_.clear();
  links_.clear();
  arrivals_.clear();
  macNotices_.clear();
  journal_.pid = pid;
  saveJournal();
}

// ---- device lists ----

bool DropEngine::wireDeviceIsThisMac(const DropWire::Device& d) const {
  // The id alone is not enough: both public keys must match as well. A record with this id but
  // other keys makes registerThisMac() post a new one.
  const DropDevice* device = thisMac();
  if (!device || d.deviceId != *deviceText_) return false;
  auto agree = platform::base64URLDecode(d.agreeKey);
  auto sign = platform::base64URLDecode(d.signKey);
  return agree && sign && std::ranges::equal(*agree, device->keys.agreement.publicKey().raw()) &&
         std::ranges::equal(*sign, device->keys.signing.publicKey().raw());
}

std::optional<DropDeviceList> DropEngine::pinnedList(const std::string& pid) const {
  // Read again from the journal's bytes on each call. None means either that nothing is pinned or
  // that the stored bytes do not read as a list for this pid.
  auto bytes = journal_.pinnedList(pid);
  if (!bytes) return std::nullopt;
  auto list = DropDeviceList::read(*bytes, pid);
  if (!list) return std::nullopt;
  return std::move(*list);
}

std::vector<DropMac> DropEngine::pinnedMacs(const std::string& pid) const {
  std::vector<DropMac> macs;
  if (auto list = pinnedList(pid))
    for (const auto& entry : list->entries) macs.push_back({familyName(entry.deviceId), false, false});
  return macs;
}

std::string DropEngine::handleText(const std::string& pid) const {
  // Looks through friends, then group members, then senders of incoming drops, and takes the first
  // match. A pid found nowhere still gives text fit for a log line.
  for (const auto& f : wireFriends_)
    if (f.pid == pid) return f.name + "#" + f.tag.text;
  for (const auto& g : wireGroups_)
    if (g.members)
      for (const auto& m : *g.members)
        if (m.pid == pid) return m.name + "#" + m.tag.text;
  for (const auto& [id, drop] : wireIncoming_)
    if (drop.from.pid == pid) return drop.from.name + "#" + drop.from.tag.text;
  return "a friend";
}

std::optional<std::vector<std::string>> DropEngine::wordsWith(const std::string& pid) const {
  // The words come from both pinned lists, so there are none until each side has a readable pin,
  // and none for one's own account.
  if (!profile_ || pid == profile_->pid) return std::nullopt;
  auto mine = pinnedList(profile_->pid);
  auto theirs = pinnedList(pid);
  if (!mine || !theirs) return std::nullopt;
  return pairWords(*mine, *theirs);
}

// A new pin on either side can change the words, so deviceList() calls this after every pin.
// Friends who are not yet confirmed are skipped.
void DropEngine::refreshWords() {
  for (auto& f : friends_)
    if (f.status == DropFriend::Status::friend_)
      if (auto w = wordsWith(f.id); w != f.words) f.words = w;
  for (auto& r : requests_)
    if (auto w = wordsWith(r.from.id); w != r.words) r.words = w;
}

platform::Task<DropListCheck> DropEngine::deviceList(std::string pid, bool fresh) {
  if (!fresh) {
    auto it = checked_.find(pid);
    // Only a verified result is reused. A failed or refused one is stored too, but the next call
    // asks the server again.
    if (it != checked_.end() && std::holds_alternative<DropListCheck::Verified>(it->second.outcome)) co_return it->second;
  }
  DropListCheck result{DropCallFailure{}};
  auto op = DropOps::devices(pid);
  if (!op) {
    result.outcome = *op.error().failure();
    checked_[pid] = result;
    co_return result;
  }
  DropReply reply = co_await perform(*http_, std::move(*op), env_.random);
  auto answer = DropWire::readAnswer<DropWire::Devices>(reply, "Devices");
  if (!answer) {
    result.outcome = *answer.error().failure();
    checked_[pid] = result;
    co_return result;
  }
  const std::vector<DropWire::Device> devices = answer->devices.value_or(std::vector<DropWire::Device>{});
  rememberFamilies(devices);
  const std::int64_t version = answer->version.value_or(0);
  std::optional<platform::Bytes> bytes = answer->list ? platform::base64URLDecode(*answer->list) : std::nullopt;
  if (!bytes) {
    result.outcome = DropListCheck::Refused{DropCryptoError::make(DropCryptoError::Case::deviceListMalformed, "no list"), version};
    checked_[pid] = result;
    co_return result;
  }
  // Read before the new list is pinned below: it is what the new list is compared with, and later
  // it tells a first sight from a change.
  const std::optional<DropDeviceList> pinned = pinnedList(pid);
  auto list = DropDeviceList::read(*bytes, pid);
  std::optional<DropCryptoError> distrust;
  std::optional<DropDeviceList::Change> change;
  // Two separate tests: the bytes must read as a list for this pid, and the step from the pinned
  // list must be accepted. The first error found is kept as the reason.
  if (!list) {
    distrust = list.error();
  } else if (auto c = list->change(pinned); !c) {
    distrust = c.error();
  } else {
    change = *c;
  }
  if (distrust) {
    // The key holds the pid and the version, so each refused version is logged once, however often
    // it is fetched.
    logOnce("list:" + pid + ":" + std::to_string(version),
            "Halvo Drop: " + quoted(handleText(pid)) + " device list not trusted (" + std::string(distrust->code()) +
                ", version " + std::to_string(version) + "; nothing is sent to or opened from their Macs)");
    result.outcome = DropListCheck::Refused{*distrust, version};
    checked_[pid] = result;
    co_return result;
  }
  // Reached only after both tests pass. A refused list returns above and leaves the earlier pin as
  // the one to compare with next time.
  journal_.pins[pid] = *answer->list;
  saveJournal();
  for (auto& f : friends_)
    if (f.id == pid && f.status == DropFriend::Status::friend_)
      if (auto macs = pinnedMacs(pid); macs != f.macs) f.macs = macs;
  refreshWords();
  const bool mine = profile_ && profile_->pid == pid;
  // A first sight has no pin to differ from, and one's own Macs are no news, so neither gives a
  // notice. One added iMac reads "an iMac", one of unknown family "a new Mac", and three additions
  // "3 new Macs".
  if (pinned && !change->added.empty() && !mine) {
    const auto& added = change->added;
    std::string text;
    if (added.size() == 1) {
      const std::string family = familyName(added[0]);
      text = family == "Mac" ? "a new Mac" : (family.starts_with("iMac") ? "an " : "a ") + family;
    } else {
      text = std::to_string(added.size()) + " new Macs";
    }
    macNotices_.push_back({DropRecentItem::FriendAddedMac{pid, text, now()}});
    // One notice is added at a time, so removing the oldest from the front is enough to hold the
    // limit.
    if (macNotices_.size() > kDropMacNoticesMost) macNotices_.erase(macNotices_.begin());
    if (change->signedByNewMac)
      log("Halvo Drop: " + quoted(handleText(pid)) +
          " device list was signed by a Mac this Mac had not seen (compare the four words before sending)");
    subject_.emit(DropEvent{DropFriendAddedMac{pid, text}});
  }
  result.outcome = DropListCheck::Verified{std::move(*list), *change, devices};
  checked_[pid] = result;
  co_return result;
}

platform::Task<void> DropEngine::registerThisMac(std::string pid) {
  // Does nothing when already registered, while a gate is set, or without keys. Otherwise each
  // turn of the loop reads the current list, adds this Mac, signs the result and posts it; only a
  // stale version leads to another turn.
  if (registered_ || gate_ || !thisMac()) co_return;
  int retries = 0;
  for (;;) {
    auto op = DropOps::devices(pid);
    if (!op) co_return;
    DropReply reply = co_await perform(*http_, std::move(*op), env_.random);
    auto answer = DropWire::readAnswer<DropWire::Devices>(reply, "Devices");
    DropWire::Devices devices;
    if (answer) {
      devices = *answer;
    } else {
      const DropCallFailure failure = *answer.error().failure();
      // not_found is the normal answer for an account with no devices yet: devices stays empty,
      // the base version is 0 and this Mac signs version 1. Other failures end the attempt until a
      // later refresh.
      if (codeOf(failure) != Code::not_found) {
        if (codeOf(failure) == Code::unauthorized || (failure.kind == DropReply::Case::noAnswer && failure.offline))
          co_return;
        if (auto reported = DropFailure::from(failure, failureContext("GET /v1/devices"))) {
          const std::string reason = reported->reason({});
          logOnce("dev:" + reason, "Halvo Drop: " + reported->logText() + " (" + reason + ")");
        }
        co_return;
      }
    }
    const std::vector<DropWire::Device> records = devices.devices.value_or(std::vector<DropWire::Device>{});
    rememberFamilies(records);
    const std::int64_t base = devices.version.value_or(0);

    // An unreadable or untrusted list is never fatal: this Mac signs one of itself alone, and the
    // account's other Macs join again when they next register.
    std::vector<DropDeviceList::Entry> entries;
    if (auto bytes = devices.list ? platform::base64URLDecode(*devices.list) : std::nullopt) {
      std::optional<DropCryptoError> distrust;
      auto list = DropDeviceList::read(*bytes, pid);
      if (!list) distrust = list.error();
      else if (auto c = list->change(pinnedList(pid)); !c) distrust = c.error();
      else entries = list->entries;
      if (distrust)
        log("Halvo Drop: this account's device list not trusted (" + std::string(distrust->code()) +
            "); this Mac signs a new one with only itself");
    }
    const DropDeviceList::Entry mine{device_->id, dropEngineBytesOf(device_->keys.agreement.publicKey().raw()),
                                     dropEngineBytesOf(device_->keys.signing.publicKey().raw())};
    const bool recorded = std::ranges::any_of(records, [&](const DropWire::Device& d) { return wireDeviceIsThisMac(d); });
    // Both halves are needed: the server's record with these keys and the same entry in the
    // accepted list. If either is missing, the Mac signs and posts again.
    if (recorded && std::ranges::find(entries, mine) != entries.end()) {
      registered_ = true;
      co_return;
    }
    // Removes an older entry with this id, perhaps with other keys, so the Mac is replaced and not
    // listed twice. It also keeps this Mac out of the count of others, so signing again at the
    // limit still works.
    std::erase_if(entries, [&](const DropDeviceList::Entry& e) { return e.deviceId == mine.deviceId; });
    const std::size_t others = entries.size();
    entries.push_back(mine);
    if (others >= kDropListMaxMacs) {
      log("Halvo Drop: this Mac is not registered (the account already has " + std::to_string(kDropListMaxMacs) +
          " Macs on Drop)");
      co_return;
    }
    // The list always claims the next version. If the server is at 4, this signs 5; should another
    // Mac post its own 5 first, the stale answer sends the loop back to read that list and sign 6
    // on top of it.
    const auto version = static_cast<std::uint32_t>(base + 1);
    auto signedList = DropDeviceList::sign(pid, version, entries, device_->id, device_->keys);
    if (!signedList) {
      log("Halvo Drop: this Mac is not registered (signing the device list failed: " +
          std::string(signedList.error().code()) + ")");
      co_return;
    }
    const std::string blob = platform::base64URLEncode(signedList->bytes);
    auto post = DropOps::registerDevice(*deviceText_, platform::base64URLEncode(mine.DK),
                                        platform::base64URLEncode(mine.DS), macFamilyName(env_.macName), version, blob);
    if (!post) co_return;
    DropReply posted = co_await perform(*http_, std::move(*post), env_.random);
    auto result = DropWire::readAnswer<DropWire::ResultAnswer>(posted, "ResultAnswer");
    if (result) {
      registered_ = true;
      // The posted list is pinned at once, so the next check of this account compares with what
      // this Mac itself signed.
      journal_.pins[pid] = blob;
      saveJournal();
      const std::size_t count = signedList->entries.size();
      log("Halvo Drop: this Mac turned on Drop (device list version " + std::to_string(version) + ", " +
          std::to_string(count) + " Mac" + (count == 1 ? "" : "s") + ")");
      co_return;
    }
    const DropCallFailure failure = *result.error().failure();
    const auto code = codeOf(failure);
    if (code == Code::device_list_stale) {
      const auto& v = failure.server.fields.version;
      log("Halvo Drop: device list retry (another Mac changed it first; now version " + (v ? v->text : "newer") + ")");
      // Bounded, so Macs that keep overtaking each other cannot loop for ever. When the retries
      // run out, registered_ is still false and the next refresh tries again.
      if (retries < kDropStaleRetriesMost) {
        ++retries;
        continue;
      }
      co_return;
    }
    if (code == Code::device_conflict) {
      // The gate also stops registerThisMac() at its first line, so the conflict is not posted
      // again on each refresh.
      gate_ = logFailure(DropFailure::of(DropFailure::Case::deviceConflict));
      co_return;
    }
    if (code == Code::unauthorized || (failure.kind == DropReply::Case::noAnswer && failure.offline)) co_return;
    if (auto reported = DropFailure::from(failure, failureContext("POST /v1/devices"))) {
      const std::string reason = reported->reason({});
      logOnce("reg:" + reason, "Halvo Drop: " + reported->logText() + " (" + reason + ")");
    }
    co_return;
  }
}

// ---- start, stop, wake-ups ----

platform::Task<void> DropEngine::refreshInBackground() { co_await refresh(); }

platform::Task<void> DropEngine::refreshAndResume() {
  // Copied into the coroutine's frame because the engine may be destroyed while refresh() is
  // suspended. After the co_await the flag must be read before any member is touched.
  const auto gone = gone_;
  co_await refresh();
  if (gone->load()) co_return;
  resumeJobs();
}

void DropEngine::start() {
  if (started_) return;
  started_ = true;
  std::weak_ptr<bool> alive = alive_;
  if (clockwork_)
    clockwork_->start(
        [this, alive] {
          if (alive.lock()) clockTick();
        },
        [this, alive] {
          if (alive.lock()) didWake();
        },
        // The uploads in progress are paused before the inhibitor is let go.
        [this, alive](std::function<void()> done) {
          if (alive.lock()) pauseUploadsNow(std::move(done));
          else if (done) done();
        });
  connectHints();
  platform::spawn(*env_.loop, refreshAndResume(), {}, lifetime_);
}

void DropEngine::connectHints() {
  if (!hints_) return;
  std::weak_ptr<bool> alive = alive_;
  hints_->start(
      [this, alive](std::string kind) {
        if (alive.lock()) hintArrived(kind);
      },
      [this, alive] {
        if (alive.lock()) platform::spawn(*env_.loop, refreshInBackground(), {}, lifetime_);
      },
      [this, alive] {
        if (alive.lock()) platform::spawn(*env_.loop, refreshInBackground(), {}, lifetime_);
      });
}

void DropEngine::stop() {
  // Clearing the flag lets start() run again. lifetime_ is not stopped here, so a refresh in
  // progress runs on; only the destructor ends it.
  started_ = false;
  // Emptied at once: a stopped task may still be suspended, and a later start resumes its job.
  for (auto& [id, task] : std::exchange(jobTasks_, {})) task.request_stop();
  if (clockwork_) clockwork_->stop();
  if (hints_) hints_->stop();
}

void DropEngine::clockTick() {
  if (hints_) hints_->ping();
  platform::spawn(*env_.loop, refreshInBackground(), {}, lifetime_);
}

void DropEngine::didWake() { platform::spawn(*env_.loop, refreshAndResume(), {}, lifetime_); }

void DropEngine::networkChanged() {
  // Going offline needs no action here. On coming back, the parked waits are completed first, then
  // a refresh is queued that also resumes jobs.
  if (!network_.isOnline()) return;
  auto waiters = std::exchange(onlineWaiters_, {});
  for (auto& done : waiters) done();
  platform::spawn(*env_.loop, refreshAndResume(), {}, lifetime_);
}

void DropEngine::hintArrived(const std::string& kind) {
  // A cloud approval has nothing to do with Drop's own state, so it is passed on without a
  // refresh. Any other kind, known or not, leads to one.
  if (kind == "cloud_approval") {
    cloudApprovalHints_.emit();
    return;
  }
  // A codes-sync hint is for the codes, and refreshes Drop like any other.
  if (kind == "sync") syncHints_.emit();
  platform::spawn(*env_.loop, refreshInBackground(), {}, lifetime_);
}

void DropEngine::accountChanged() {
  // Registration belongs to an account, so the flag is dropped to make the coming refresh run
  // registerThisMac() again. The hints are started anew before that refresh is queued.
  registered_ = false;
  connectHints();
  platform::spawn(*env_.loop, refreshAndResume(), {}, lifetime_);
}

}  // namespace halvo
