/*
 * Plays the Drop service in memory, with edits to state_ in place of server replies; listeners
 * learn of them through subject_. The coroutines at the end wrap plain Now methods, which
 * typically look up an entry by id, edit it and then emit either the changed item or a bare
 * DropChanged. Time is simulated as well: advance moves state_.now and walks transfers and links
 * through their phases, driven by a loop timer when autoplay is on. That timer runs while hasWork
 * is true, so code that adds work calls startClockIfNeeded after storing it.
 */
#include "drop/service/FakeDropService.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>

#include "drop/model/DropTexts.hpp"
#include "platform/CalendarDays.hpp"
#include "platform/Paths.hpp"

namespace halvo {

namespace fs = std::filesystem;
using Send = DropSendPhase::Case;
using LinkCase = DropLinkPhase::Case;
using Arrive = DropArrivalState::Case;

namespace {

// The cast is explicit because chrono does not turn floating-point seconds into whole clock ticks
// by itself; any part of a tick is cut off.
DropDate::duration seconds(double value) {
  return std::chrono::duration_cast<DropDate::duration>(std::chrono::duration<double>(value));
}

// Local midnight at the start of a calendar day, Gregorian, in the zone.
DropDate midnight(const std::string& zone, int year, int month, int day) {
  const auto millis = platform::startOfDate({year, month, day}, zone);
  // With no answer from startOfDate, the default DropDate is used and the demo data still builds.
  if (!millis) return DropDate{};
  return DropDate{} + std::chrono::duration_cast<DropDate::duration>(std::chrono::duration<double, std::milli>(*millis));
}

DropPerson personOf(const DropFriend& f) { return {f.id, f.handle, f.hue, std::nullopt}; }

// The pointer aims into the vector itself, so edits made through it stick, but an insert or erase
// on that vector can leave it dangling. acceptNow and joinNow therefore copy what they need before
// erasing. Null means no match.
template <class T, class P>
T* findIf(std::vector<T>& list, P&& pred) {
  auto it = std::find_if(list.begin(), list.end(), pred);
  return it == list.end() ? nullptr : &*it;
}

// A path that ends in a slash has an empty filename in std::filesystem, so trailing slashes go
// first: "/tmp/Photos/" gives "Photos". The size check keeps a lone "/" from being emptied.
std::string lastComponent(const fs::path& file) {
  std::string text = file.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text).filename().string();
}

std::string inviteLink() {
  return std::string(FakeDropService::kWebSite) + "/add/" + std::string(FakeDropService::kSampleInviteCode);
}

}  // namespace

// Compares against toString, so the accepted spellings cannot drift from the printed ones. The
// match is exact: "Empty" with a capital falls through to friends.
FakeDropService::Start FakeDropService::startNamed(std::string_view raw) {
  for (Start s : {Start::friends, Start::signedOut, Start::needsName, Start::empty})
    if (raw == toString(s)) return s;
  return Start::friends;
}

std::string_view FakeDropService::toString(Start start) {
  switch (start) {
    case Start::friends: return "friends";
    case Start::signedOut: return "signedOut";
    case Start::needsName: return "needsName";
    case Start::empty: return "empty";
  }
  return "friends";
}

fs::path FakeDropService::defaultDownloads() { return platform::Paths::fromEnvironment().downloads(); }

// Order counts here: buildDemo reads timeZone_ and state_.now for its dates, so both are set
// before it runs. Without a given now, the loop's wall clock supplies the starting time; from then
// on advance moves it.
FakeDropService::FakeDropService(platform::RunLoop& loop, std::optional<DropDate> now, std::string timeZone,
                                 bool autoplay, fs::path downloads)
    : loop_(loop), timeZone_(std::move(timeZone)) {
  state_.now = now.value_or(loop_.clock().wallNow());
  state_.downloads = std::move(downloads);
  buildDemo();
  autoplay_ = false;
  // buildDemo adds no transfers or links, so the clock has nothing to do yet; sendNow and
  // makeLinkNow start it once there is work.
  setAutoplay(autoplay);
}

// Builds the full friends demo first, then takes away what the chosen start lacks. Autoplay is on
// for friends alone; the other starts need setAutoplay before time moves by itself.
FakeDropService::FakeDropService(platform::RunLoop& loop, Start start, std::optional<DropDate> now,
                                 std::string timeZone, fs::path downloads)
    : FakeDropService(loop, now, std::move(timeZone), start == Start::friends, std::move(downloads)) {
  switch (start) {
    case Start::friends: break;
    case Start::signedOut:
      // The demo's friends and groups stay in state_. What refuses a send from here is profile(),
      // which is null without a signed-in session.
      state_.session = DropSession::signedOut();
      changed();
      break;
    case Start::needsName:
      state_.session = DropSession::needsName();
      changed();
      break;
    case Start::empty:
      // The session stays signed in, so this is a user with a profile but no friends, groups or
      // requests.
      state_.friends.clear();
      changed();
      state_.groups.clear();
      changed();
      state_.recent.clear();
      changed();
      state_.requests.clear();
      changed();
      break;
  }
}

FakeDropService::~FakeDropService() { timer_.cancel(); }

// Fills state_ directly and emits nothing. The lists are built as locals and moved in at the end,
// because the groups and the request copy details out of friendList while it is still whole.
void FakeDropService::buildDemo() {
  const DropDate start = state_.now;
  const auto day = [this](int y, int m, int d) { return midnight(timeZone_, y, m, d); };

  // g++ 12 at -O3 reads the aggregate's strings before they are built (a false -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  DropMe me{"me", {"quill", 4821}, DropHue::orange,
            {{"MacBook Pro", true, true}, {"MacBook Air", false, false}}, inviteLink(), true};
#pragma GCC diagnostic pop

  const auto friendOf = [&](std::string id, std::string name, std::int64_t tag, DropHue hue, DropDate since,
                            std::vector<DropMac> macs) {
    DropFriend f;
    f.id = std::move(id);
    f.handle = {std::move(name), tag};
    f.hue = hue;
    f.status = DropFriend::Status::friend_;
    f.since = since;
    f.macs = std::move(macs);
    return f;
  };
  std::vector<DropFriend> friendList;
  friendList.push_back(friendOf("birch", "birch", 4170, DropHue::blue, day(2026, 8, 1),
                                {{"MacBook Air", true, false}, {"Mac mini", false, false}}));
  friendList.back().words = std::vector<std::string>{"orbit", "canvas", "lemon", "spirit"};
  friendList.push_back(friendOf("fennel", "fennel.v", 2290, DropHue::pink, day(2026, 8, 1), {{"MacBook Pro", true, false}}));
  friendList.push_back(friendOf("cobalt", "cobalt_", 3348, DropHue::indigo, day(2026, 9, 1), {{"iMac", true, false}}));
  friendList.push_back(friendOf("thistle", "thistle", 5106, DropHue::mint, day(2026, 9, 1), {{"MacBook Air", true, false}}));
  friendList.push_back(friendOf("larch", "larch", 9012, DropHue::purple, day(2026, 10, 1), {{"MacBook Pro", true, false}}));
  friendList.push_back(friendOf("wick", "wick", 7731, DropHue::green, day(2026, 10, 1), {{"MacBook Pro", true, false}}));
  // Makes sendNow refuse this friend with tooOld whatever the file size, since the version check
  // comes before the size check.
  friendList.back().tooOldVersion = "6.4.1";

  // The result is dereferenced without a check, so the id must already be in friendList. pebble
  // and sorrel are not friends, which is why they are written out by hand.
  const auto lookup = [&](std::string_view id) {
    auto it = std::find_if(friendList.begin(), friendList.end(), [&](const DropFriend& f) { return f.id == id; });
    return personOf(*it);
  };
  // Has the same id as the profile, which is how a group can tell the user from the other members.
  const DropPerson mePerson{"me", {"quill", 4821}, DropHue::orange, std::nullopt};
  const DropPerson pebble{"pebble", {"pebble", 6604}, DropHue::teal, std::nullopt};
  // g++ 12 at -O3 reads the aggregate's strings before they are built (a false -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  const DropPerson sorrel{"sorrel", {"sorrel", 1187}, DropHue::yellow, day(2026, 3, 1)};
#pragma GCC diagnostic pop

  DropGroup crew{"crew", "Design crew", DropHue::teal, "fennel",
                 {lookup("fennel"), mePerson, lookup("birch"), lookup("cobalt"), lookup("larch")}};
  DropGroup ski{"ski", "Ski trip", DropHue::red, "me",
                {mePerson, lookup("birch"), lookup("thistle"), lookup("larch"), lookup("wick"), pebble, sorrel}};

  std::vector<DropRecipient> recentList = {
      DropRecipient::toFriend("birch"),  DropRecipient::toFriend("fennel"),  DropRecipient::toGroup("crew"),
      DropRecipient::toFriend("cobalt"), DropRecipient::toFriend("thistle"), DropRecipient::toGroup("ski"),
      DropRecipient::toFriend("larch"),  DropRecipient::toFriend("wick")};

  DropRequest request;
  request.id = "req-sorrel";
  request.from = sorrel;
  request.sentAt = start - std::chrono::seconds(600);
  request.via = DropRequest::Via::tag;
  // The indexes follow the push order above: 0 is birch and 3 is thistle. Reordering friendList
  // changes who is mutual, and mutualCount has to be kept equal to the length of this list by
  // hand.
  request.mutual = {friendList[0].handle, friendList[3].handle};
  request.mutualCount = 2;
  request.newAccount = false;
  request.words = std::vector<std::string>{"harbor", "velvet", "minute", "tiger"};

  state_.session = DropSession::signedIn(std::move(me));
  state_.friends = std::move(friendList);
  state_.groups = {std::move(crew), std::move(ski)};
  state_.recent = std::move(recentList);
  state_.requests = {std::move(request)};
  state_.limits = DropLimits{2'000'000'000, 20'000'000'000, 0, std::nullopt, 10'000'000'000, 7, 1, "6.6"};
}

// ---- helpers ----

void FakeDropService::emit(DropEvent event) { subject_.emit(std::move(event)); }
// Tells listeners that something moved, but not what. Methods that edit two lists call it after
// each edit, so a listener may see the state in between: in removeNow the friend is already gone
// while recent can still name them.
void FakeDropService::changed() { emit(DropEvent{DropChanged{}}); }

// Null unless the session is signed in and holds a profile. The pointer aims into state_.session,
// so it must not be used after the session is replaced.
const DropMe* FakeDropService::profile() const {
  return state_.session.kind == DropSession::Case::signedIn && state_.session.me ? &*state_.session.me : nullptr;
}

// Records the failure in state_.logged as well as logging it, then hands it back so a caller can
// wrap it in std::unexpected in one expression. sendNow also uses it for being offline, which does
// not stop the send.
DropFailure FakeDropService::fail(DropFailure failure) {
  state_.logged.push_back(failure.logLine(timeZone_));
  failure.log(timeZone_);
  return failure;
}

// A size entered in state_.sizes wins over the disk, so a huge file can be acted out without
// existing; the key has to match the path's text exactly. A path that stat cannot read counts as 0
// bytes.
std::int64_t FakeDropService::fileSize(const fs::path& file) const {
  if (auto it = state_.sizes.find(file.string()); it != state_.sizes.end()) return it->second;
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return 0;
  return static_cast<std::int64_t>(info.st_size);
}

// Several files become one zip in name only, and nothing is packed: "a.txt" with two others gives
// "a and 2 more.zip", sized as the plain sum of the three. An empty list gives "Untitled" with 0
// bytes.
DropFile FakeDropService::dropFile(const DropPaths& files) const {
  if (files.empty()) return {"Untitled", 0, DropFile::kindForName("Untitled")};
  if (files.size() == 1) {
    std::string name = lastComponent(files[0]);
    return {name, fileSize(files[0]), DropFile::kindForName(name)};
  }
  std::int64_t total = 0;
  for (const auto& file : files) total += fileSize(file);
  const std::string first = fs::path(lastComponent(files[0])).stem().string();
  return {first + " and " + std::to_string(files.size() - 1) + " more.zip", total, DropFileKind::zip};
}

// Decides whether the timer is worth running. Transfers in waitingOffline and links in paused do
// not count.
bool FakeDropService::hasWork() const {
  for (const auto& t : state_.transfers) {
    if (t.phase.kind == Send::sending || t.phase.kind == Send::encrypting) return true;
    // An uploaded transfer still counts while receipts are due, because stepTransfer goes on
    // adding saves until saved reaches people.
    if (t.phase.kind == Send::uploaded && state_.receipts && t.phase.receipts.saved < t.phase.receipts.people) return true;
  }
  for (const auto& l : state_.links) {
    if (l.phase.kind == LinkCase::uploading) return true;
    // A ready link needs the clock until its end time; stepLink ends it once now reaches at, and
    // then this test fails.
    if (l.phase.kind == LinkCase::ready && l.phase.at > state_.now) return true;
  }
  return false;
}

void FakeDropService::setAutoplay(bool on) {
  autoplay_ = on;
  if (on) {
    startClockIfNeeded();
  } else {
    timer_.cancel();
    // startClockIfNeeded tests timer_ to see whether a clock is running, so the handle is emptied
    // as well as cancelled.
    timer_ = {};
  }
}

void FakeDropService::startClockIfNeeded() {
  // A second timer beside the first would make simulated time run twice as fast.
  if (!autoplay_ || timer_ || !hasWork()) return;
  // 20 steps a second, each free to come 10 ms late so the loop can serve it with other
  // work. Cancelled on destruction, so a firing never outlives the service.
  timer_ = loop_.every(kStepInterval, kStepTolerance, [this] {
    assert(loop_.isLoopThread());
    // Adds the nominal step and not the time that really passed, so late ticks make the simulation
    // lag behind the wall clock.
    advance(kStepSeconds);
  });
}

// One call takes an item through at most one phase change and drops the time left over. So
// advance(3600) on an encrypting transfer gets it to sending at best, not to uploaded; reaching
// the end takes several calls.
void FakeDropService::advance(double secs) {
  // Put this way round, the test turns away NaN as well as zero and negative values.
  if (!(secs > 0)) return;
  state_.now += seconds(secs);
  // A step may emit, and a listener that adds an item can make the vector reallocate. An index
  // with the size read anew copes with that, where an iterator would dangle.
  for (std::size_t i = 0; i < state_.transfers.size(); ++i) stepTransfer(state_.transfers[i], secs);
  for (std::size_t i = 0; i < state_.links.size(); ++i) stepLink(state_.links[i], secs);
  // The last piece of work may have ended in this pass, and an idle timer would keep waking the
  // loop.
  if (!hasWork() && timer_) {
    timer_.cancel();
    timer_ = {};
  }
}

// Works on a copy and compares it at the end, so an event goes out only when something in the
// transfer changed. The seconds in elapsed are kept by transfer id outside the transfer and go
// back to zero where a new wait begins.
void FakeDropService::stepTransfer(DropTransfer& transfer, double secs) {
  double& elapsed = state_.elapsed[transfer.id];
  elapsed += secs;
  DropTransfer next = transfer;
  DropSendPhase& phase = next.phase;
  switch (transfer.phase.kind) {
    case Send::encrypting:
      // Encrypting carries a total of 0, so both ways out of it fill in the file size. The wait is
      // over once elapsed reaches encryptFor; with encryptFor at 0 that is the first step.
      if (state_.offline) {
        phase = {Send::waitingOffline, 0, transfer.file.bytes, {}, std::nullopt};
      } else if (!(state_.encryptFor > elapsed)) {
        elapsed = 0;
        phase = {Send::sending, 0, transfer.file.bytes, {}, std::nullopt};
      }
      break;
    case Send::sending:
      if (state_.offline) {
        // Changes the kind alone, so the bytes already sent and the total are kept.
        phase.kind = Send::waitingOffline;
      } else {
        // The cast drops part bytes at every step: 0.05 seconds at 50 bytes per second is 2.5,
        // counted as 2. An empty file meets 0 >= 0 and is uploaded on its first sending step.
        const std::int64_t sent = phase.sent + static_cast<std::int64_t>(secs * state_.bytesPerSecond);
        if (sent >= phase.total) {
          elapsed = 0;
          // The keeping time is counted again from the end of the upload and replaces the date
          // sendNow set at the start. With keptDays at 7 it adds 604,800 seconds.
          next.keptUntil = state_.now + std::chrono::seconds(state_.limits.keptDays * 86'400);
          phase = {Send::uploaded, 0, 0, DropReceipts{next.people, next.people, 0, 0, std::nullopt}, std::nullopt};
        } else {
          phase.sent = sent;
        }
      }
      break;
    case Send::uploaded: {
      DropReceipts& r = phase.receipts;
      if (state_.receipts && r.saved < r.people && !(state_.receiptAfter > elapsed)) {
        elapsed = 0;
        // Saves in a group come in bursts of people less two, but at least one. With 6 people,
        // saved goes from 0 to 4 and then to 6, where min stops it from reaching 8. With 2 people
        // it goes 1, 2. A single friend is done at 1.
        r.saved = transfer.to.kind == DropRecipient::Case::group
                      ? std::min(r.people, r.saved + std::max<std::int64_t>(r.people - 2, 1))
                      : 1;
        r.lastSavedAt = state_.now;
      }
      break;
    }
    // Passing time moves none of these phases, though elapsed still grows for them.
    case Send::waitingOffline:
    case Send::failed:
    case Send::cancelled:
    case Send::unsent: break;
  }
  if (next == transfer) return;
  // Stored before the event goes out, so a listener that reads the service finds the same values
  // as in the event.
  transfer = next;
  emit(DropEvent{transfer});
}

void FakeDropService::stepLink(DropLink& link, double secs) {
  DropLink next = link;
  DropLinkPhase& phase = next.phase;
  switch (link.phase.kind) {
    case LinkCase::ready:
      // The ended phase keeps the old at, the moment the link ran out, even when this step comes
      // somewhat later.
      if (state_.now >= phase.at) phase = {LinkCase::ended, 0, 0, link.phase.at, std::nullopt};
      break;
    case LinkCase::paused:
      // Only the kind changes, so the upload picks up from the bytes already sent, starting with
      // the next step.
      if (!state_.offline) phase.kind = LinkCase::uploading;
      break;
    case LinkCase::uploading:
      if (state_.offline) {
        phase.kind = LinkCase::paused;
      } else {
        const std::int64_t sent = phase.sent + static_cast<std::int64_t>(secs * state_.bytesPerSecond);
        // An empty file is ready on its first step here too. With linkHours at 1, the link's end
        // is set 3,600 seconds after the upload finishes.
        if (sent >= phase.total)
          phase = {LinkCase::ready, 0, 0, state_.now + std::chrono::seconds(state_.limits.linkHours * 3'600), std::nullopt};
        else
          phase.sent = sent;
      }
      break;
    default: break;
  }
  if (next == link) return;
  link = next;
  emit(DropEvent{link});
}

// Gathers copies in the order arrivals, transfers, links, extras, then sorts them newest first.
// The sort is stable, so equal dates keep that order, and links, which share the lowest date, stay
// in the order of state_.links.
std::vector<DropRecentItem> FakeDropService::timeline() const {
  std::vector<DropRecentItem> items;
  for (const auto& a : state_.arrivals) items.push_back({a});
  for (const auto& t : state_.transfers) items.push_back({t});
  for (const auto& l : state_.links) items.push_back({l});
  for (const auto& e : state_.extraTimeline) items.push_back(e);
  const auto dateOf = [](const DropRecentItem& item) {
    struct Visit {
      DropDate operator()(const DropArrival& a) const { return a.arrivedAt; }
      DropDate operator()(const DropTransfer& t) const { return t.startedAt; }
      DropDate operator()(const DropLink&) const { return DropDate::min(); }  // links come last
      DropDate operator()(const DropRecentItem::FriendAddedMac& m) const { return m.at; }
    };
    return std::visit(Visit{}, item.entry);
  };
  std::stable_sort(items.begin(), items.end(),
                   [&](const DropRecentItem& a, const DropRecentItem& b) { return dateOf(a) > dateOf(b); });
  return items;
}

// ---- operations ----

DropOutcome<std::string> FakeDropService::sendNow(const DropPaths& files, const DropRecipient& to) {
  call("send");
  // Worked out ahead of the checks because several of the failures below carry the file.
  const DropFile file = dropFile(files);
  const DropMe* me = profile();
  if (!me) return std::unexpected(fail(DropFailure::of(DropFailure::Case::signedOut)));
  DropTransfer transfer;
  std::string recipientText;
  if (to.kind == DropRecipient::Case::group) {
    const DropGroup* group = findIf(state_.groups, [&](const DropGroup& g) { return g.id == to.id; });
    if (!group) return std::unexpected(fail(DropFailure::notInGroup(file)));
    transfer.toName = group->name;
    transfer.hue = group->hue;
    // The sender is not a recipient: a group of five that includes the user counts four people.
    transfer.people = static_cast<std::int64_t>(group->membersExcept(me->id).size());
    recipientText = group->name;
  } else {
    const DropFriend* f = findIf(state_.friends, [&](const DropFriend& x) { return x.id == to.id; });
    // An unknown id has no handle to show, so the failure gets one made from the id. A pending
    // friend has a real handle but is refused all the same.
    if (!f || f->status == DropFriend::Status::pending)
      return std::unexpected(fail(DropFailure::notFriends(file, f ? f->handle : DropHandle{to.id, 1000})));
    if (f->tooOldVersion)
      return std::unexpected(fail(DropFailure::tooOld(f->handle, *f->tooOldVersion, state_.limits.minimumVersion)));
    transfer.toName = f->handle.name;
    transfer.toHandle = f->handle;
    transfer.hue = f->hue;
    transfer.people = 1;
    recipientText = f->handle.description();
  }
  // Comes after the recipient checks so that the failure can name the recipient. A file of exactly
  // bytesPerFile passes.
  if (file.bytes > state_.limits.bytesPerFile)
    return std::unexpected(fail(DropFailure::tooBig(file, recipientText, state_.limits.bytesPerFile)));
  transfer.id = "drop-" + std::to_string(state_.nextID++);
  transfer.file = file;
  transfer.to = to;
  // Going offline skips encrypting and has the total from the start; encrypting leaves it at 0
  // until stepTransfer moves on.
  transfer.phase = state_.offline ? DropSendPhase{Send::waitingOffline, 0, file.bytes, {}, std::nullopt}
                                  : DropSendPhase{Send::encrypting, 0, 0, {}, std::nullopt};
  transfer.startedAt = state_.now;
  transfer.keptUntil = state_.now + std::chrono::seconds(state_.limits.keptDays * 86'400);
  if (state_.offline) (void)fail(DropFailure::offline(file, recipientText));  // logged, and the send goes on
  state_.transfers.insert(state_.transfers.begin(), transfer);
  state_.elapsed[transfer.id] = 0;
  // Taking the recipient out before putting it in front keeps it from being listed twice: sending
  // to fennel turns birch, fennel, crew into fennel, birch, crew.
  std::erase(state_.recent, to);
  changed();
  state_.recent.insert(state_.recent.begin(), to);
  changed();
  emit(DropEvent{transfer});
  // Has to follow the insert, since hasWork looks in state_.transfers. A send that starts offline
  // does not start the clock by itself.
  startClockIfNeeded();
  return transfer.id;
}

DropOutcome<DropLink> FakeDropService::makeLinkNow(const DropPaths& files) {
  call("makeLink");
  const DropFile file = dropFile(files);
  const DropMe* me = profile();
  if (!me) return std::unexpected(fail(DropFailure::of(DropFailure::Case::signedOut)));
  if (!me->emailConfirmed) return std::unexpected(fail(DropFailure::of(DropFailure::Case::emailUnconfirmed)));
  // Unlike a send, a link is not queued while offline: it is refused and nothing is stored.
  if (state_.offline) return std::unexpected(fail(DropFailure::offline(file, "a link")));
  if (file.bytes > state_.limits.bytesPerFile)
    return std::unexpected(fail(DropFailure::tooBig(file, "a link", state_.limits.bytesPerFile)));
  DropLink link;
  link.id = "link-" + std::to_string(state_.nextID++);
  link.file = file;
  // nextID has already moved on at this point, so the link with id link-7 has 8 after its token.
  link.url = std::string(kShortLinkHost) + "/" + std::string(kSampleLinkToken) + std::to_string(state_.nextID) +
             "#k=" + std::string(kSampleLinkKey);
  link.phase = {LinkCase::uploading, 0, file.bytes, {}, std::nullopt};
  state_.links.insert(state_.links.begin(), link);
  emit(DropEvent{link});
  startClockIfNeeded();
  return link;
}

// Does nothing for an unknown id or once the upload has finished or stopped; unsendNow deals with
// finished ones. The timer is left alone, because the next advance stops it if no other work
// remains.
void FakeDropService::cancelNow(const std::string& transferID) {
  call("cancel");
  DropTransfer* t = findIf(state_.transfers, [&](const DropTransfer& x) { return x.id == transferID; });
  if (!t) return;
  const auto kind = t->phase.kind;
  if (kind != Send::sending && kind != Send::waitingOffline && kind != Send::encrypting) return;
  t->phase = {Send::cancelled, 0, 0, {}, std::nullopt};
  emit(DropEvent{*t});
}

void FakeDropService::unsendNow(const std::string& transferID) {
  call("unsend");
  DropTransfer* t = findIf(state_.transfers, [&](const DropTransfer& x) { return x.id == transferID; });
  if (!t || t->phase.kind != Send::uploaded) return;
  const DropReceipts& r = t->phase.receipts;
  // Refused once everyone has saved or dismissed the file. With 4 people, 2 saved and 1 dismissed,
  // one is left and the unsend goes through. r refers into the phase, so it has to be read before
  // the phase is overwritten.
  if (r.saved + r.dismissed >= r.people) return;
  t->phase = {Send::unsent, 0, 0, {}, std::nullopt};
  emit(DropEvent{*t});
}

// The save and trash methods change an arrival through here, so each change is followed by its
// event. An unknown id changes nothing and emits nothing.
void FakeDropService::setArrivalState(const std::string& arrivalID, DropArrivalState arrivalState) {
  DropArrival* a = findIf(state_.arrivals, [&](const DropArrival& x) { return x.id == arrivalID; });
  if (!a) return;
  a->state = std::move(arrivalState);
  emit(DropEvent{DropEvent::ArrivalChanged{*a}});
}

DropOutcome<fs::path> FakeDropService::saveNow(const std::string& arrivalID) {
  call("save");
  const DropArrival* a = findIf(state_.arrivals, [&](const DropArrival& x) { return x.id == arrivalID; });
  if (!a) return std::unexpected(fail(DropFailure::notOnServer({"the file", 0, DropFile::kindForName("the file")})));
  // A failed arrival passes this switch, so a save that ran out of room can be tried again when
  // freeBytes allows it. A save under way or already done is refused.
  switch (a->state.kind) {
    case Arrive::saved:
    case Arrive::autoSaved:
    case Arrive::saving:
    case Arrive::deleted:
    case Arrive::unsent: return std::unexpected(fail(DropFailure::notOnServer(a->file)));
    default: break;
  }
  // A file that takes up exactly the free space still fits.
  if (a->file.bytes <= state_.freeBytes) {
    // A demo: the address is given, nothing is written.
    fs::path place = state_.downloads / "Halvo Shared" / dropSenderFolderName(a->fromHandle.name) / a->file.name;
    setArrivalState(arrivalID, {Arrive::saved, 0, 0, place.string(), std::nullopt});
    return place;
  }
  DropFailure full = fail(DropFailure::diskFull(a->file, a->fromHandle, a->file.bytes, state_.freeBytes,
                                                state_.volumeName, a->keptUntil));
  // The same failure goes into the arrival's state and back to the caller, after being logged once
  // by fail.
  setArrivalState(arrivalID, {Arrive::failed, 0, 0, {}, full});
  return std::unexpected(full);
}

// Takes the destination as given, without the state and space checks of saveNow, and returns it
// even when the id is unknown.
fs::path FakeDropService::saveDraggedOutNow(const std::string& arrivalID, const fs::path& destination) {
  call("saveDraggedOut");
  setArrivalState(arrivalID, {Arrive::saved, 0, 0, destination.string(), std::nullopt});
  return destination;
}

void FakeDropService::moveToTrashNow(const std::string& arrivalID) {
  call("moveToTrash");
  setArrivalState(arrivalID, {Arrive::deleted, 0, 0, {}, std::nullopt});
}

void FakeDropService::setAlwaysSaveNow(bool on, const std::string& friendID) {
  call("setAlwaysSave");
  DropFriend* f = findIf(state_.friends, [&](const DropFriend& x) { return x.id == friendID; });
  if (!f) return;
  f->alwaysSave = on;
  changed();
}

void FakeDropService::setTellMeWhenSavedNow(bool on) {
  call("setTellMeWhenSaved");
  state_.settings.tellMeWhenSaved = on;
  changed();
}

// Replaces whatever session there is with a fresh signed-in one holding a single Mac. The tag is
// fixed, so the same name gives the same handle.
DropHandle FakeDropService::pickNameNow(const std::string& name) {
  call("pickName");
  // g++ 12 at -O3 reads the aggregate's strings before they are built (a false -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  DropMe me{"me", {name, 4821}, DropHue::orange, {{"MacBook Pro", true, true}}, inviteLink(), true};
#pragma GCC diagnostic pop
  // Taken before me is moved into the session, after which its strings can no longer be relied on.
  DropHandle handle = me.handle;
  state_.session = DropSession::signedIn(std::move(me));
  changed();
  return handle;
}

// Asking again for a handle already in the list, pending or not, adds nothing and emits nothing.
// The new entry's id starts with "pending-", and sendNow refuses it while that status lasts.
void FakeDropService::addFriendNow(const DropHandle& handle) {
  call("addFriend " + handle.description());
  if (findIf(state_.friends, [&](const DropFriend& f) { return f.handle == handle; })) return;
  DropFriend f;
  f.id = "pending-" + handle.description();
  f.handle = handle;
  f.hue = DropHue::gray;
  f.status = DropFriend::Status::pending;
  state_.friends.push_back(std::move(f));
  changed();
}

DropOutcome<DropFriend> FakeDropService::acceptNow(const std::string& requestID) {
  call("accept");
  const DropRequest* r = findIf(state_.requests, [&](const DropRequest& x) { return x.id == requestID; });
  if (!r) return std::unexpected(fail(DropFailure::serverError("POST /v1/friends/requests/:id/accept")));
  // The friend is filled in before the request is erased, because the erase leaves r dangling.
  DropFriend f;
  f.id = r->from.id;
  f.handle = r->from.handle;
  f.hue = r->from.hue;
  f.status = DropFriend::Status::friend_;
  f.since = state_.now;
  f.macs = {{"MacBook Air", true, false}};
  std::erase_if(state_.requests, [&](const DropRequest& x) { return x.id == requestID; });
  changed();
  state_.friends.insert(state_.friends.begin(), f);
  changed();
  state_.recent.insert(state_.recent.begin(), DropRecipient::toFriend(f.id));
  changed();
  // Sent last, when the request is gone and the friend is already in both friends and recent.
  emit(DropEvent{f});
  return f;
}

void FakeDropService::ignoreNow(const std::string& requestID) {
  call("ignore");
  std::erase_if(state_.requests, [&](const DropRequest& x) { return x.id == requestID; });
  // Goes out even when no request had this id.
  changed();
}

// Looks in requests first, then in friends, and keeps a copy because the erases below remove the
// original. An id found in neither blocks nobody, though changed() still fires after each erase.
// Groups keep the person as a member.
void FakeDropService::blockNow(const std::string& personID) {
  call("block");
  std::optional<DropPerson> person;
  if (const DropRequest* r = findIf(state_.requests, [&](const DropRequest& x) { return x.from.id == personID; }))
    person = r->from;
  else if (const DropFriend* f = findIf(state_.friends, [&](const DropFriend& x) { return x.id == personID; }))
    person = personOf(*f);
  if (person) {
    state_.blocked.push_back(*person);
    changed();
  }
  std::erase_if(state_.requests, [&](const DropRequest& x) { return x.from.id == personID; });
  changed();
  std::erase_if(state_.friends, [&](const DropFriend& x) { return x.id == personID; });
  changed();
  std::erase(state_.recent, DropRecipient::toFriend(personID));
  changed();
}

// Does not bring back the friendship, request or recent entry that blockNow took away.
void FakeDropService::unblockNow(const std::string& personID) {
  call("unblock");
  std::erase_if(state_.blocked, [&](const DropPerson& x) { return x.id == personID; });
  changed();
}

void FakeDropService::removeNow(const std::string& friendID) {
  call("remove");
  std::erase_if(state_.friends, [&](const DropFriend& x) { return x.id == friendID; });
  changed();
  // Left in recent, the person could still be picked, and sendNow would answer notFriends. Their
  // group memberships stay.
  std::erase(state_.recent, DropRecipient::toFriend(friendID));
  changed();
}

// Walks state_.friends and not friendIDs, so members follow the order of the friends list, a
// repeated id counts once and an unknown id drops out. The user goes in first, so the cut to
// kGroupMost takes members from the end.
DropOutcome<DropGroup> FakeDropService::makeGroupNow(const std::string& name, const std::vector<std::string>& friendIDs) {
  call("makeGroup");
  const DropMe* me = profile();
  if (!me) return std::unexpected(fail(DropFailure::of(DropFailure::Case::signedOut)));
  std::vector<DropPerson> members{{me->id, me->handle, me->hue, std::nullopt}};
  for (const auto& f : state_.friends)
    if (std::find(friendIDs.begin(), friendIDs.end(), f.id) != friendIDs.end()) members.push_back(personOf(f));
  if (members.size() > static_cast<std::size_t>(kGroupMost)) members.resize(static_cast<std::size_t>(kGroupMost));
  DropGroup group{"group-" + std::to_string(state_.nextID++), name, DropHue::teal, me->id, std::move(members)};
  state_.groups.insert(state_.groups.begin(), group);
  changed();
  state_.recent.insert(state_.recent.begin(), DropRecipient::toGroup(group.id));
  changed();
  return group;
}

DropOutcome<DropGroup> FakeDropService::joinNow(const std::string& inviteID) {
  call("join");
  const DropGroupInvite* i = findIf(state_.groupInvites, [&](const DropGroupInvite& x) { return x.id == inviteID; });
  if (!i) return std::unexpected(fail(DropFailure::serverError("POST /v1/groups/:id/accept")));
  // Copied out because the erase leaves i dangling. Unlike makeGroupNow, joining adds nothing to
  // recent.
  DropGroup group = i->group;
  std::erase_if(state_.groupInvites, [&](const DropGroupInvite& x) { return x.id == inviteID; });
  changed();
  state_.groups.insert(state_.groups.begin(), group);
  changed();
  return group;
}

void FakeDropService::declineNow(const std::string& inviteID) {
  call("decline");
  std::erase_if(state_.groupInvites, [&](const DropGroupInvite& x) { return x.id == inviteID; });
  changed();
}

void FakeDropService::leaveNow(const std::string& groupID) {
  call("leave");
  std::erase_if(state_.groups, [&](const DropGroup& x) { return x.id == groupID; });
  changed();
  // A group left in recent could still be picked, and the send would end in notInGroup.
  std::erase(state_.recent, DropRecipient::toGroup(groupID));
  changed();
}

// All or none: if the newcomers do not fit together, nobody is added and the failure names the
// first of them. With a limit of 10, 8 members and 3 newcomers make 11, so none gets in. Ids that
// are not friends or are already members are skipped before the count, so asking a full group for
// an existing member still succeeds.
DropOutcome<DropGroup> FakeDropService::addMembersNow(const std::vector<std::string>& personIDs,
                                                      const std::string& groupID) {
  call("addMembers");
  DropGroup* group = findIf(state_.groups, [&](const DropGroup& x) { return x.id == groupID; });
  if (!group) return std::unexpected(fail(DropFailure::notInGroup({"", 0, DropFile::kindForName("")})));
  std::vector<DropPerson> candidates;
  for (const auto& f : state_.friends) {
    if (std::find(personIDs.begin(), personIDs.end(), f.id) == personIDs.end()) continue;
    if (std::any_of(group->members.begin(), group->members.end(), [&](const DropPerson& m) { return m.id == f.id; }))
      continue;
    candidates.push_back(personOf(f));
  }
  if (!candidates.empty() && group->members.size() + candidates.size() > static_cast<std::size_t>(kGroupMost))
    return std::unexpected(fail(DropFailure::groupFull(candidates.front().handle)));
  group->members.insert(group->members.end(), candidates.begin(), candidates.end());
  DropGroup out = *group;
  changed();
  return out;
}

// An unknown group ends without an event; an unknown person in a known group still sends one.
void FakeDropService::removeMemberNow(const std::string& personID, const std::string& groupID) {
  call("removeMember");
  DropGroup* group = findIf(state_.groups, [&](const DropGroup& x) { return x.id == groupID; });
  if (!group) return;
  std::erase_if(group->members, [&](const DropPerson& m) { return m.id == personID; });
  changed();
}

void FakeDropService::setReceivingMacNow(const std::string& macName) {
  call("setReceivingMac " + macName);
  const DropMe* me = profile();
  // Without this check an unknown name would match no Mac, and the loop below would turn receiving
  // off on all of them.
  if (!me || std::none_of(me->macs.begin(), me->macs.end(), [&](const DropMac& m) { return m.name == macName; }))
    return;
  // Edits a copy, since me points into the session that is about to be replaced.
  DropMe updated = *me;
  for (auto& mac : updated.macs) mac.receives = mac.name == macName;
  state_.session = DropSession::signedIn(std::move(updated));
  changed();
}

// ---- the contract's coroutines: each runs its edit to the end without suspending ----

DropTask<std::string> FakeDropService::send(DropPaths files, DropRecipient to) { co_return sendNow(files, to); }
DropTask<DropLink> FakeDropService::makeLink(DropPaths files) { co_return makeLinkNow(files); }
// A platform::Task<void> carries no DropOutcome, so the caller is not told when there was nothing
// to cancel. The same goes for ignore and decline.
platform::Task<void> FakeDropService::cancel(std::string transferID) {
  cancelNow(transferID);
  co_return;
}
// Reports success even when unsendNow changed nothing; the emitted transfer is what shows that it
// took effect.
DropTask<void> FakeDropService::unsend(std::string transferID) {
  unsendNow(transferID);
  co_return DropOutcome<void>{};
}
DropTask<fs::path> FakeDropService::save(std::string arrivalID) { co_return saveNow(arrivalID); }
DropTask<fs::path> FakeDropService::saveDraggedOut(std::string arrivalID, fs::path destination) {
  co_return saveDraggedOutNow(arrivalID, destination);
}
DropTask<void> FakeDropService::moveToTrash(std::string arrivalID) {
  moveToTrashNow(arrivalID);
  co_return DropOutcome<void>{};
}
// The id is ignored: no arrival changes and no event goes out.
DropTask<void> FakeDropService::askAgain(std::string) {
  call("askAgain");
  co_return DropOutcome<void>{};
}
DropTask<void> FakeDropService::setAlwaysSave(bool on, std::string friendID) {
  setAlwaysSaveNow(on, friendID);
  co_return DropOutcome<void>{};
}
DropTask<void> FakeDropService::setTellMeWhenSaved(bool on) {
  setTellMeWhenSavedNow(on);
  co_return DropOutcome<void>{};
}
DropTask<DropHandle> FakeDropService::pickName(std::string name) { co_return pickNameNow(name); }
DropTask<void> FakeDropService::addFriend(DropHandle handle) {
  addFriendNow(handle);
  co_return DropOutcome<void>{};
}
DropTask<DropFriend> FakeDropService::accept(std::string requestID) { co_return acceptNow(requestID); }
platform::Task<void> FakeDropService::ignore(std::string requestID) {
  ignoreNow(requestID);
  co_return;
}
DropTask<void> FakeDropService::block(std::string personID) {
  blockNow(personID);
  co_return DropOutcome<void>{};
}
DropTask<void> FakeDropService::unblock(std::string personID) {
  unblockNow(personID);
  co_return DropOutcome<void>{};
}
DropTask<void> FakeDropService::remove(std::string friendID) {
  removeNow(friendID);
  co_return DropOutcome<void>{};
}
DropTask<DropGroup> FakeDropService::makeGroup(std::string name, std::vector<std::string> friendIDs) {
  co_return makeGroupNow(name, friendIDs);
}
DropTask<DropGroup> FakeDropService::join(std::string inviteID) { co_return joinNow(inviteID); }
platform::Task<void> FakeDropService::decline(std::string inviteID) {
  declineNow(inviteID);
  co_return;
}
DropTask<void> FakeDropService::leave(std::string groupID) {
  leaveNow(groupID);
  co_return DropOutcome<void>{};
}
DropTask<DropGroup> FakeDropService::addMembers(std::vector<std::string> personIDs, std::string groupID) {
  co_return addMembersNow(personIDs, groupID);
}
DropTask<void> FakeDropService::removeMember(std::string personID, std::string groupID) {
  removeMemberNow(personID, groupID);
  co_return DropOutcome<void>{};
}
DropTask<void> FakeDropService::setReceivingMac(std::string macName) {
  setReceivingMacNow(macName);
  co_return DropOutcome<void>{};
}
// Fetches nothing, since state_ already holds the data, and sends no event.
platform::Task<void> FakeDropService::refresh() {
  call("refresh");
  co_return;
}

}  // namespace halvo
