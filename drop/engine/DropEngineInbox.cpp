// Receiving: the inbox poll and what its answer changes, the receipts this Mac owes,
// opening what arrived, the arrivals as the screens show them, their saves into
// Downloads › Halvo Shared › the sender, and the chunk fetch beneath a save.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "drop/api/DropOperations.hpp"
#include "drop/crypto/DropChunks.hpp"
#include "drop/crypto/DropWrap.hpp"
#include "drop/disk/DropDisk.hpp"
#include "drop/model/DropHandles.hpp"
#include "drop/engine/DropEngine.hpp"
#include "drop/engine/DropEngineText.hpp"
#include "drop/model/DropTexts.hpp"
#include "platform/crypto/Base64.hpp"
#include "vault/VaultBytes.hpp"

namespace halvo {

namespace fs = std::filesystem;
using Code = DropServerCode;
using ArrivalCase = DropArrivalState::Case;
using dropengine::codeOf;
using dropengine::fromMillis;
using dropengine::quoted;

namespace {





std::string posixText(int code) { return "POSIX " + std::to_string(code); }

// A spent user quota counts as a full disk too, so a write that hits either limit is reported by
// downloadArrival as diskFull and not as a bare POSIX number.
bool outOfSpace(const std::error_code& ec) { return ec.value() == ENOSPC || ec.value() == EDQUOT; }

// For an arrival that was never opened on this Mac: its real name and size are unknown, yet a
// failure still needs a DropFile to speak about.
DropFile fallbackFile() { return {"the file", 0, DropFile::kindForName("the file")}; }

}  // namespace

// One running save, shared by everyone who wants the same drop. The coroutine that downloads and
// the callers that wait each hold it through a shared_ptr, so a result can still be handed over
// after the engine itself is gone.
struct DropEngine::SaveTask {
  std::string dropId;
  bool automatic = false;
  std::optional<fs::path> to;
  std::optional<DropOutcome<fs::path>> result;
  std::vector<platform::Completion<void>> waiters;

  // The result is stored before the waiters run, because awaitSave reads it as soon as it resumes.
  // The list is emptied first, so a resumed caller that touches waiters does not change the vector
  // being walked.
  void finish(DropOutcome<fs::path> outcome) {
    result = std::move(outcome);
    auto waiting = std::exchange(waiters, {});
    for (auto& done : waiting) done();
  }
};

// ---- the poll and its answer ----

platform::Task<void> DropEngine::pollInbox(bool mayReRegister) {
  auto op = DropOps::inbox();
  if (!op) co_return;
  DropReply reply = co_await perform(*http_, std::move(*op), env_.random);
  auto inbox = DropWire::readAnswer<DropWire::Inbox>(reply, "Inbox");
  if (inbox) {
    // Applying comes before sending: openIncoming queues the "delivered" receipts, so they go out
    // in this same poll and need not wait for the next one.
    co_await applyInbox(std::move(*inbox));
    co_await sendPendingReceipts();
    co_return;
  }
  const DropCallFailure failure = *inbox.error().failure();
  // An unknown device is registered again and the poll repeated once. The repeat passes false, so
  // a second device_unknown falls through to noteCallFailure and cannot loop.
  if (codeOf(failure) == Code::device_unknown && mayReRegister && profile_) {
    log("Halvo Drop: this Mac is not registered (Halvo-Device unknown to the server)");
    registered_ = false;
    const std::string pid = profile_->pid;
    co_await registerThisMac(pid);
    if (registered_) co_await pollInbox(false);
    co_return;
  }
  noteCallFailure(failure, "GET /v1/inbox", "inbox:");
}

platform::Task<void> DropEngine::applyInbox(DropWire::Inbox inbox) {
  for (const auto& notice : inbox.notices.value_or(std::vector<DropWire::Notice>{})) {
    if (std::ranges::find(journal_.seenNotices, notice.noticeId) != journal_.seenNotices.end()) continue;
    // Noted as seen before the kind is looked at, so notices that are skipped below are not
    // examined again on later polls either.
    journal_.noteSeen(notice.noticeId);
    if (notice.kind != "device_added" || !notice.pid) continue;
    if (profile_ && profile_->pid == *notice.pid) continue;
    const std::string pid = *notice.pid;
    (void)co_await deviceList(pid, true);  // records new Macs; its outcome is not needed here
  }
  mergeOutgoing(inbox.outgoing.value_or(std::vector<DropWire::OutDrop>{}));
  // The map is rebuilt from each answer, so a drop the server no longer lists disappears here.
  // Iterators and references into it do not survive a co_await during which a poll may run; look
  // the drop up again by id, as downloadArrival does.
  wireIncoming_.clear();
  std::vector<DropWire::InDrop> incoming = inbox.incoming.value_or(std::vector<DropWire::InDrop>{});
  for (const auto& drop : incoming) wireIncoming_[drop.dropId] = drop;
  // Oldest first. A drop without createdAt counts as 0 and goes to the front, and equal times keep
  // the server's order.
  std::stable_sort(incoming.begin(), incoming.end(),
                   [](const auto& a, const auto& b) { return a.createdAt.value_or(0) < b.createdAt.value_or(0); });
  // Opening must come before refreshArrivals, since arrivalFrom returns nothing for a drop that
  // has no entry in opened_.
  for (auto& drop : incoming) co_await openIncoming(drop);
  // One write covers the seen notices and the receipts queued while opening.
  saveJournal();
  refreshArrivals();
  inboxApplied();
}

platform::Task<void> DropEngine::sendPendingReceipts() {
  // A copy is walked because the journal's map can change while a request is awaited, for example
  // when a save finishes and queues its own receipt.
  std::vector<std::pair<std::string, std::string>> pending(journal_.pendingReceipts.begin(), journal_.pendingReceipts.end());
  for (const auto& [dropId, kind] : pending) {
    auto op = DropOps::receipt(dropId, kind);
    if (!op) continue;
    DropReply reply = co_await perform(*http_, std::move(*op), env_.random);
    bool done = reply.isOk();
    if (reply.kind == DropReply::Case::refused) {
      const auto code = dropServerCodeFromRaw(reply.server.rawCode);
      // These refusals will not change on a repeat, so the receipt is dropped. After any other
      // failure it stays in the journal and the next poll tries it again.
      done = code == Code::not_found || code == Code::gone || code == Code::invalid;
    }
    if (!done) continue;
    auto it = journal_.pendingReceipts.find(dropId);
    // Erased only if the kind is still the one just sent. If "delivered" was in flight when a save
    // stored "saved" for the same drop, the newer receipt stays and is sent later.
    if (it != journal_.pendingReceipts.end() && it->second == kind) journal_.pendingReceipts.erase(it);
  }
  saveJournal();
}

platform::Task<void> DropEngine::openIncoming(DropWire::InDrop drop) {
  // A drop is opened once and its key kept, so later polls return here at once. Failures are not
  // remembered, so those drops are tried again on each poll, and logOnce keeps them from filling
  // the log.
  if (opened_.count(drop.dropId) || !thisMac()) co_return;
  const std::string handle = drop.from.name + "#" + drop.from.tag.text;
  std::optional<platform::Bytes> wrapBytes = drop.wrap ? platform::base64URLDecode(*drop.wrap) : std::nullopt;
  std::optional<platform::Bytes> header = drop.meta ? platform::base64URLDecode(*drop.meta) : std::nullopt;
  // Both parts must be present and decode. The log line about a missing key is written only when
  // the server did send meta.
  if (!wrapBytes || !header) {
    if (drop.meta)
      logOnce("nowrap:" + drop.dropId, "Halvo Drop: a file from " + quoted(handle) +
                                           " can't open on this Mac (no key was wrapped for it; it was sent before this "
                                           "Mac turned on Drop)");
    co_return;
  }
  if (!drop.from.pid) co_return;
  const std::string sender = *drop.from.pid;
  DropListCheck senders = co_await deviceList(sender, false);
  auto* verified = std::get_if<DropListCheck::Verified>(&senders.outcome);
  // Without a verified device list for the sender nothing is opened. The drop stays unopened and
  // thus unseen on the screens, and the next poll asks again.
  if (!verified) co_return;
  std::optional<DropCryptoError> failure;
  // Three steps, each needing the one before: parse the wrap, open it with this Mac's keys against
  // the sender's verified list to get the file key, then open the header with that key to read the
  // meta. The first that fails leaves its error in failure.
  auto wrap = DropWrap::parse(*wrapBytes);
  if (!wrap) {
    failure = wrap.error();
  } else if (auto key = wrap->open(*header, device_->id, device_->keys, verified->list); !key) {
    failure = key.error();
  } else {
    DropRecord record{drop.dropId, drop.size, drop.chunkCount, drop.chunkBytes};
    auto reader = DropReader::open(*key, *header, record);
    // Key and header are kept beside the meta because downloadArrival builds a new reader from
    // them when the file is saved.
    if (!reader) failure = reader.error();
    else opened_[drop.dropId] = Opened{*key, *header, reader->meta};
  }
  if (failure) {
    auto idBytes = platform::base64URLDecode(drop.dropId);
    const std::string shortId = idBytes ? shortHashHex(*idBytes) : "?";
    logOnce("open:" + drop.dropId, "Halvo Drop: could not open " + quoted(shortId) + " from " + quoted(handle) + " (" +
                                       std::string(failure->code()) + "; nothing was saved)");
    // Leaving here also means no "delivered" receipt is queued for a drop this Mac could not open.
    co_return;
  }
  // Queued only while the server still has the drop as pending and this Mac has neither a save
  // record nor a waiting receipt, so a queued "saved" is not turned back into "delivered".
  if (drop.mine == "pending" && !journal_.saves.count(drop.dropId) && !journal_.pendingReceipts.count(drop.dropId))
    journal_.pendingReceipts[drop.dropId] = "delivered";
}

// ---- the phases of send and link jobs ----

DropSendPhase DropEngine::sendPhase(const DropJob& job) const {
  using Stage = DropJob::Stage;
  using S = DropSendPhase::Case;
  // A recorded failure wins over the job's stage, whatever that stage is.
  if (auto failed = jobFailures_.find(job.dropId); failed != jobFailures_.end()) return {S::failed, 0, 0, {}, failed->second};
  const bool offline = offlineJobs_.count(job.dropId) > 0;
  switch (job.stage) {
    case Stage::preparing:
      // While offline the phase carries the encrypted size with 0 sent, so the wait can be shown
      // against a total.
      return offline ? DropSendPhase{S::waitingOffline, 0, job.encryptedBytes, {}, std::nullopt}
                     : DropSendPhase{S::encrypting, 0, 0, {}, std::nullopt};
    case Stage::uploading:
      return {offline ? S::waitingOffline : S::sending, job.uploadedBytes, job.encryptedBytes, {}, std::nullopt};
    case Stage::uploaded: {
      auto out = wireOutgoing_.find(job.dropId);
      // The server may have marked the drop unsent after this Mac finished uploading, so its word
      // overrides the local stage.
      if (out != wireOutgoing_.end() && out->second.state == "unsent") return {S::unsent, 0, 0, {}, std::nullopt};
      return {S::uploaded, 0, 0, receipts(job), std::nullopt};
    }
    case Stage::cancelled:
    case Stage::stopped: return {S::cancelled, 0, 0, {}, std::nullopt};
    case Stage::unsent: return {S::unsent, 0, 0, {}, std::nullopt};
    // The job's own reason is used when there is one, otherwise the plain word "stopped".
    case Stage::failed: return {S::failed, 0, 0, {}, DropFailure::uploadStopped(job.file, job.failure.value_or("stopped"))};
  }
  return {};
}

DropLinkPhase DropEngine::linkPhase(const DropJob& job) const {
  using Stage = DropJob::Stage;
  using L = DropLinkPhase::Case;
  if (auto failed = jobFailures_.find(job.dropId); failed != jobFailures_.end()) return {L::failed, 0, 0, {}, failed->second};
  auto out = wireOutgoing_.find(job.dropId);
  // Empty while the server has not listed this drop. Comparing an empty optional with a text gives
  // false, so the checks below then rest on the job alone.
  const std::optional<std::string> state = out == wireOutgoing_.end() ? std::nullopt : out->second.state;
  switch (job.stage) {
    case Stage::preparing: return {L::preparing, 0, 0, {}, std::nullopt};
    case Stage::uploading: {
      // Either side can pause a link: this Mac by being offline, or the server by saying so.
      const bool paused = offlineJobs_.count(job.dropId) > 0 || state == "paused";
      return {paused ? L::paused : L::uploading, job.uploadedBytes, job.encryptedBytes, {}, std::nullopt};
    }
    case Stage::uploaded: {
      if (state == "removed") return {L::removed, 0, 0, {}, std::nullopt};
      std::optional<DropDate> end = job.expiresAt;
      // The job's own expiry comes first; the server's is used only when the job has none.
      if (!end && out != wireOutgoing_.end() && out->second.expiresAt) end = fromMillis(*out->second.expiresAt);
      if (end) {
        // The clock alone is enough to end a link, so it reads as ended from its end time on, even
        // if the last answer from the server still said otherwise.
        if (now() >= *end || state == "expired") return {L::ended, 0, 0, *end, std::nullopt};
        return {L::ready, 0, 0, *end, std::nullopt};
      }
      if (state == "expired") return {L::ended, 0, 0, now(), std::nullopt};
      // With no end time from either side, the full link lifetime is counted from now. With
      // linkHours at 24 that is 86,400 seconds ahead, and it moves along with each call until a
      // real time is known.
      return {L::ready, 0, 0, now() + std::chrono::seconds(limits_.linkHours * 3'600), std::nullopt};
    }
    // A link whose upload was cancelled, unsent or stopped has nothing left to offer, so all three
    // read as removed.
    case Stage::cancelled:
    case Stage::unsent:
    case Stage::stopped: return {L::removed, 0, 0, {}, std::nullopt};
    case Stage::failed:
      return {L::failed, 0, 0, {}, DropFailure::uploadStopped(job.file, job.failure.value_or("stopped"))};
  }
  return {};
}

// ---- arrivals ----

std::optional<DropFile> DropEngine::openedFile(const std::string& dropId) const {
  auto it = opened_.find(dropId);
  if (it == opened_.end()) return std::nullopt;
  // The name comes from the sender, so it is cleaned before it is shown or used for a path. The
  // kind is taken from the cleaned name, so both describe the same file.
  std::string name = PosixDropDisk::safeFileName(it->second.meta.name);
  return DropFile{name, it->second.meta.size, DropFile::kindForName(name)};
}

DropDate DropEngine::keptUntil(const DropWire::InDrop& drop) const {
  // keepUntil counts only once the drop is saved; before that the expiry decides. For a pending
  // drop with both times set, the answer is expiresAt. createdAt and then the present moment are
  // the last resorts.
  if (drop.mine == "saved" && drop.keepUntil) return fromMillis(*drop.keepUntil);
  if (drop.expiresAt) return fromMillis(*drop.expiresAt);
  if (drop.createdAt) return fromMillis(*drop.createdAt);
  return now();
}

DropHandle DropEngine::senderHandle(const DropWire::InDrop& drop) const {
  return {drop.from.name, dropengine::tagNumber(drop.from.tag.text)};
}

std::optional<DropArrival> DropEngine::arrivalFrom(const DropWire::InDrop& drop) const {
  auto opened = opened_.find(drop.dropId);
  if (opened == opened_.end()) return std::nullopt;
  DropArrival a;
  a.id = drop.dropId;
  // openedFile looks in the same map as the check above, so it has a value here.
  a.file = *openedFile(drop.dropId);
  a.fromID = drop.from.pid.value_or(drop.dropId);
  a.fromHandle = senderHandle(drop);
  const auto named = opened->second.meta.from.color ? dropHueFromString(*opened->second.meta.from.color) : std::nullopt;
  // A missing, unknown or gray colour gives way to a hue derived from the sender's id, or from the
  // drop id when no pid came with it.
  a.hue = named && *named != DropHue::gray ? *named : dropHueForKey(a.fromID);
  if (drop.group) a.viaGroup = drop.group->name;
  a.arrivedAt = drop.createdAt ? fromMillis(*drop.createdAt) : now();
  a.keptUntil = keptUntil(drop);
  a.state = arrivalState(drop, a.file);
  // The thumbnail is a data URL and only image types are taken. From "data:image/png;base64,AAAA"
  // the part after the comma, "AAAA", is decoded; if that fails, the arrival simply has no
  // preview.
  if (const auto& thumb = opened->second.meta.thumb; thumb && thumb->starts_with("data:image/")) {
    const auto comma = thumb->find(',');
    if (comma != std::string::npos)
      if (auto bytes = platform::base64Decode(std::string_view(*thumb).substr(comma + 1))) a.preview = *bytes;
  }
  return a;
}

DropArrivalState DropEngine::arrivalState(const DropWire::InDrop& drop, const DropFile& file) const {
  DropArrivalState state;
  // The order of the checks is the rule: what this Mac did with the file, then a save that is
  // running, then a failed save, and only then the server's view. Moving the server's state up
  // would hide a local save or failure.
  if (auto save = journal_.saves.find(drop.dropId); save != journal_.saves.end()) {
    using How = DropSaveRecord::How;
    const std::string place = save->second.path.value_or(env_.downloads.string());
    switch (save->second.how) {
      case How::saved:
      case How::draggedOut: return {ArrivalCase::saved, 0, 0, place, std::nullopt};
      case How::autoSaved: return {ArrivalCase::autoSaved, 0, 0, place, std::nullopt};
      case How::dismissed:
      case How::trashed: return {ArrivalCase::deleted, 0, 0, {}, std::nullopt};
    }
  }
  if (saveTasks_.count(drop.dropId)) {
    // Progress exists only after the first written chunk has been reported. Until then a running
    // save shows as saving, without numbers.
    if (auto progress = arrivalProgress_.find(drop.dropId); progress != arrivalProgress_.end())
      return {ArrivalCase::downloading, progress->second, file.bytes, {}, std::nullopt};
    return {ArrivalCase::saving, 0, 0, {}, std::nullopt};
  }
  // A failure stays until a save succeeds and runSave clears it. During a retry the running task
  // is found first, so the old failure does not show.
  if (auto failed = arrivalFailures_.find(drop.dropId); failed != arrivalFailures_.end())
    return {ArrivalCase::failed, 0, 0, {}, failed->second};
  if (drop.state == "unsent") return {ArrivalCase::unsent, 0, 0, {}, std::nullopt};
  const auto otherMac = [&] {
    std::string family = drop.savedOn && drop.savedOn->family ? macFamilyName(*drop.savedOn->family) : "Mac";
    // With no known family the text would be just "Mac", which does not say which one, so it
    // becomes "other Mac".
    return family == "Mac" ? std::string("other Mac") : family;
  };
  if (drop.state == "expired") {
    // A drop that one of the person's other Macs saved in time is no failure here, even though it
    // has expired since.
    if (drop.mine == "saved") return {ArrivalCase::savedOnOtherMac, 0, 0, otherMac(), std::nullopt};
    const DropDate endedAt = drop.expiresAt ? fromMillis(*drop.expiresAt) : keptUntil(drop);
    DropFailure ended = DropFailure::endedBeforeSaved(file, senderHandle(drop), limits_.keptDays, endedAt);
    // The state is worked out anew on each refresh, so the line is logged once per drop.
    logOnce("ended:" + drop.dropId, ended.logLine({}));
    return {ArrivalCase::failed, 0, 0, {}, ended};
  }
  if (drop.mine == "saved") return {ArrivalCase::savedOnOtherMac, 0, 0, otherMac(), std::nullopt};
  if (drop.mine == "dismissed") return {ArrivalCase::deleted, 0, 0, {}, std::nullopt};
  // Any state other than uploading and paused counts here as fully there: kinds that ask first
  // become asks, the rest new.
  if (drop.state != "uploading" && drop.state != "paused") {
    state.kind = dropKindAsksFirst(file.kind) ? ArrivalCase::asks : ArrivalCase::new_;
    return state;
  }
  const std::int64_t ready = std::max<std::int64_t>(drop.chunksReady.value_or(0), 0);
  // Dividing before multiplying keeps a huge chunk count from overflowing. If chunks were 4 bytes
  // and the file 10, then 10 / 4 is 2: with 2 chunks ready the result is 8, and with 3 it is
  // capped at 10.
  const std::int64_t received = ready > file.bytes / kDropChunkBytes ? file.bytes : std::min(ready * kDropChunkBytes, file.bytes);
  return {ArrivalCase::downloading, received, file.bytes, {}, std::nullopt};
}

bool DropEngine::isReceivingMac() const {
  return profile_ && profile_->receivingDeviceId && profile_->receivingDeviceId == thisMacId();
}

bool DropEngine::savesByItself(const DropWire::InDrop& drop, const DropArrival& arrival) {
  // The server's word counts only together with this Mac's own always-save and kind rules.
  if (!(drop.autoSave ? *drop.autoSave : isReceivingMac())) return false;
  if (!journal_.alwaysSave.count(arrival.fromID)) return false;
  if (dropKindAsksFirst(arrival.file.kind)) return false;
  if (drop.state != "ready") return false;
  // Only an untouched arrival qualifies. One that is saved, being saved or has failed is in
  // another state, so a failed automatic save is not started again by each poll.
  if (arrival.state.kind != ArrivalCase::new_) return false;
  // An unset lowDataAsks counts as yes, so Low Data Mode holds automatic saves back unless the
  // setting says otherwise.
  if (network_.isConstrained() && (!env_.lowDataAsks || env_.lowDataAsks())) {
    logOnce("lowdata:" + drop.dropId, "Halvo Drop: " + quoted(arrival.file.name) + " from " +
                                          quoted(arrival.fromHandle.description()) +
                                          " waits for Save (Low Data Mode is on; it saves by itself only on a normal "
                                          "network)");
    return false;
  }
  return true;
}

void DropEngine::announce(const DropArrival& arrival) {
  const bool opens = !env_.opensOnArrival || env_.opensOnArrival();
  if (!opens)
    log("Halvo Drop: " + quoted(arrival.file.name) + " arrived from " + quoted(arrival.fromHandle.description()) +
        " (the notch stays closed: Open the notch when a file arrives is off)");
  // An unset opensOnArrival counts as on. When it is off, subscribers still hear of the arrival,
  // but as ArrivalChanged, which does not announce it as new.
  if (opens) subject_.emit(DropEvent{DropEvent::Arrived{arrival}});
  else subject_.emit(DropEvent{DropEvent::ArrivalChanged{arrival}});
}

void DropEngine::refreshArrivals() {
  std::map<std::string, DropArrival> prior;
  // The list as it stood before, by id: it tells below which arrivals are new and which merely
  // changed.
  for (const auto& a : arrivals_) prior[a.id] = a;
  std::vector<DropArrival> next;
  std::vector<std::string> autoSave;
  for (const auto& [id, drop] : wireIncoming_) {
    auto arrival = arrivalFrom(drop);
    if (!arrival) continue;
    // Something deleted is kept only if it was on the list already, so an open row can change to
    // deleted while drops dismissed earlier do not come back.
    if (arrival->state.kind == ArrivalCase::deleted && !prior.count(arrival->id)) continue;
    // The id must be taken before the move below empties the arrival.
    if (savesByItself(drop, *arrival)) autoSave.push_back(arrival->id);
    next.push_back(std::move(*arrival));
  }
  // Newest first, with the id deciding between equal times, so the order does not shift from one
  // refresh to the next.
  std::stable_sort(next.begin(), next.end(), [](const DropArrival& a, const DropArrival& b) {
    if (a.arrivedAt != b.arrivedAt) return a.arrivedAt > b.arrivedAt;
    return a.id < b.id;
  });
  if (next != arrivals_) arrivals_ = next;
  for (const auto& a : next) {
    // Arrivals about to save by themselves get no event here; runSave announces them when the save
    // has ended, with the outcome already in the state.
    if (std::ranges::find(autoSave, a.id) != autoSave.end()) continue;
    auto before = prior.find(a.id);
    if (before == prior.end()) {
      const auto k = a.state.kind;
      const bool shows = k == ArrivalCase::downloading || k == ArrivalCase::savedOnOtherMac || k == ArrivalCase::failed ||
                         k == ArrivalCase::new_ || k == ArrivalCase::asks;
      // The journal's list is checked as well as prior, because arrivals_ starts out empty and
      // would make known drops look new. Noting and writing come before the event, so a drop is
      // announced once.
      if (shows && std::ranges::find(journal_.announced, a.id) == journal_.announced.end()) {
        journal_.noteAnnounced(a.id);
        saveJournal();
        announce(a);
      }
    } else if (before->second != a) {
      subject_.emit(DropEvent{DropEvent::ArrivalChanged{a}});
    }
  }
  // Started only after arrivals_ has been replaced, since startSave calls refreshArrival, which
  // updates the entry it finds there.
  for (const auto& id : autoSave)
    if (!saveTasks_.count(id)) startSave(id, true, std::nullopt);
}

void DropEngine::refreshArrival(const std::string& dropId) {
  auto drop = wireIncoming_.find(dropId);
  if (drop == wireIncoming_.end()) return;
  auto arrival = arrivalFrom(drop->second);
  if (!arrival) return;
  for (auto& a : arrivals_)
    if (a.id == dropId) {
      // No event when nothing visible changed. An id that is not in arrivals_ is not added either;
      // only refreshArrivals adds and sorts.
      if (a == *arrival) return;
      a = *arrival;
      subject_.emit(DropEvent{DropEvent::ArrivalChanged{a}});
      return;
    }
}

// ---- saves ----

std::shared_ptr<DropEngine::SaveTask> DropEngine::startSave(const std::string& dropId, bool automatic,
                                                            std::optional<fs::path> to) {
  // A save already running is joined, so one drop has one download at a time. The second caller
  // gets the first one's result, including where that save put the file.
  if (auto running = saveTasks_.find(dropId); running != saveTasks_.end()) return running->second;
  auto task = std::make_shared<SaveTask>();
  task->dropId = dropId;
  task->automatic = automatic;
  task->to = std::move(to);
  // Registered before the refresh, because arrivalState looks in saveTasks_ to show the arrival as
  // saving.
  saveTasks_[dropId] = task;
  refreshArrival(dropId);
  platform::spawn(*env_.loop, runSave(task, alive_), {}, lifetime_);
  return task;
}

platform::Task<void> DropEngine::runSave(std::shared_ptr<SaveTask> task, std::weak_ptr<bool> alive) {
  // The engine went away before the save began: its callers still get an answer.
  if (!alive.lock()) {
    const std::string name = "the file";
    task->finish(std::unexpected(DropFailure::notOnServer(DropFile{name, 0, DropFile::kindForName(name)})));
    co_return;
  }
  auto result = co_await downloadArrival(task->dropId, task->automatic, task->to);
  // The engine may have gone during the download. From here on only the task and the local result
  // may be touched, no member.
  if (!alive.lock()) {
    task->finish(std::move(result));
    co_return;
  }
  const std::string id = task->dropId;
  // The task is removed before the arrival is rebuilt; otherwise arrivalState would still say
  // saving and not show the saved place or the failure.
  saveTasks_.erase(id);
  arrivalProgress_.erase(id);
  if (result) arrivalFailures_.erase(id);
  else arrivalFailures_.insert_or_assign(id, result.error());
  auto drop = wireIncoming_.find(id);
  std::optional<DropArrival> fresh = drop == wireIncoming_.end() ? std::nullopt : arrivalFrom(drop->second);
  // The first announcement of an automatic save, whether it worked or failed. The entry in
  // arrivals_ is set directly, since refreshArrival would emit an ArrivalChanged on top of the
  // event from announce.
  if (task->automatic && std::ranges::find(journal_.announced, id) == journal_.announced.end() && fresh) {
    journal_.noteAnnounced(id);
    saveJournal();
    for (auto& a : arrivals_)
      if (a.id == id) a = *fresh;
    announce(*fresh);
  } else {
    refreshArrival(id);
  }
  // Last, so that waiting callers resume when the journal, the arrivals and the events already
  // reflect the outcome.
  task->finish(std::move(result));
}

platform::Task<DropOutcome<fs::path>> DropEngine::awaitSave(std::shared_ptr<SaveTask> task) {
  // A finished task answers at once. Otherwise the completion joins the task's waiters and
  // SaveTask::finish resumes this coroutine with the result set.
  if (!task->result) {
    auto start = [&task](platform::Completion<void> done, std::stop_token) { task->waiters.push_back(std::move(done)); };
    co_await platform::awaitCompletion<void>(std::move(start));
  }
  // A copy, because several callers can wait on the same task.
  co_return *task->result;
}

platform::Task<DropOutcome<fs::path>> DropEngine::save(std::string dropId) {
  auto task = startSave(dropId, false, std::nullopt);
  auto result = co_await awaitSave(task);
  co_return result;
}

platform::Task<DropOutcome<fs::path>> DropEngine::saveDraggedOut(std::string dropId, fs::path to) {
  // The target may be an existing folder or a full file path; downloadArrival tells them apart.
  auto task = startSave(dropId, false, to);
  auto result = co_await awaitSave(task);
  co_return result;
}

platform::Task<DropOutcome<void>> DropEngine::moveToTrash(std::string dropId) {
  auto record = journal_.saves.find(dropId);
  // With no record or no path there is nothing on disk to move, and that counts as success.
  if (record == journal_.saves.end() || !record->second.path) co_return DropOutcome<void>{};
  const fs::path path = *record->second.path;
  auto moved = disk().moveToTrash(path);
  if (moved) {
    // The record stays, now as trashed, so arrivalState shows the arrival as deleted. A later save
    // downloads again, since only saved and autoSaved records short-cut downloadArrival.
    journal_.saves[dropId] = {DropSaveRecord::How::trashed, path.string(), now()};
    saveJournal();
    refreshArrival(dropId);
    co_return DropOutcome<void>{};
  }
  // The drop may no longer be listed or opened, so the failure text falls back to the file name on
  // disk and a neutral sender.
  auto drop = wireIncoming_.find(dropId);
  const DropFile file = openedFile(dropId).value_or(
      DropFile{path.filename().string(), 0, DropFile::kindForName(path.filename().string())});
  const DropHandle from = drop == wireIncoming_.end() ? DropHandle{"them", 0} : senderHandle(drop->second);
  const DropDate kept = drop == wireIncoming_.end() ? now() : keptUntil(drop->second);
  co_return std::unexpected(logFailure(DropFailure::saveFailed(
      file, from, "could not move it to the Trash (" + posixText(moved.error().value()) + ")", kept)));
}

platform::Task<DropOutcome<void>> DropEngine::askAgain(std::string dropId) {
  if (gate_) co_return std::unexpected(*gate_);
  auto drop = wireIncoming_.find(dropId);
  // Both texts are taken before the request, because the drop can leave wireIncoming_ while the
  // answer is awaited.
  const std::string sender =
      drop == wireIncoming_.end() ? "the sender" : drop->second.from.name + "#" + drop->second.from.tag.text;
  const std::string fileText = openedFile(dropId) ? openedFile(dropId)->name : "the file";
  auto op = DropOps::onDrop(dropId, DropOps::DropAction::askAgain);
  if (!op) co_return std::unexpected(logFailure(DropFailure::serverError("POST /v1/drops/:id/ask-again")));
  DropReply reply = co_await perform(*http_, std::move(*op), env_.random);
  if (reply.isOk()) {
    log("Halvo Drop: asked " + quoted(sender) + " to send " + quoted(fileText) + " again");
    co_return DropOutcome<void>{};
  }
  const DropCallFailure failure = *reply.failure();
  // The server refuses because of the state the drop is in. The caller gets success, and the
  // refresh brings the list up to date with that state.
  if (codeOf(failure) == Code::drop_state) {
    log("Halvo Drop: ask again for " + quoted(fileText) + " not sent (the drop is " +
        failure.server.fields.state.value_or("still there") + ")");
    co_await refresh();
    co_return DropOutcome<void>{};
  }
  if (codeOf(failure) == Code::unauthorized) becomeSignedOut();
  DropFailureContext context = failureContext("POST /v1/drops/:id/ask-again");
  context.to = sender;
  context.what = fileText;
  auto mapped = DropFailure::from(failure, context);
  // A failure that has no mapping of its own is reported as a server error on this route.
  co_return std::unexpected(logFailure(mapped.value_or(DropFailure::serverError(context.route))));
}

platform::Task<DropOutcome<void>> DropEngine::setAlwaysSave(bool on, std::string friendID) {
  // savesByItself reads the journal, so that set decides; the flag on the friend below is a copy
  // kept in step with it.
  if (on) journal_.alwaysSave.insert(friendID);
  else journal_.alwaysSave.erase(friendID);
  saveJournal();
  for (auto& f : friends_)
    if (f.id == friendID) {
      f.alwaysSave = on;
      break;
    }
  changed();
  co_return DropOutcome<void>{};
}

platform::Task<DropOutcome<void>> DropEngine::setTellMeWhenSaved(bool on) {
  journal_.tellMeWhenSaved = on;
  // The setting lives in the journal and in settings_, and both must change together.
  settings_.tellMeWhenSaved = on;
  saveJournal();
  changed();
  co_return DropOutcome<void>{};
}

// ---- the download ----

platform::Task<DropOutcome<fs::path>> DropEngine::downloadArrival(std::string dropId, bool automatic,
                                                                  std::optional<fs::path> to) {
  // Held in the coroutine's own frame, because alive_ is a member and cannot be read once the
  // engine is gone.
  std::weak_ptr<bool> alive = alive_;
  auto record = wireIncoming_.find(dropId);
  const std::optional<DropFile> file = openedFile(dropId);
  if (record == wireIncoming_.end() || !file)
    co_return std::unexpected(logFailure(DropFailure::notOnServer(file.value_or(fallbackFile()))));
  // Copies from here on: a poll during one of the waits below clears wireIncoming_ and would leave
  // the iterator dangling.
  DropWire::InDrop drop = record->second;
  const DropFile f = *file;
  const DropHandle from = senderHandle(drop);
  const DropDate kept = keptUntil(drop);
  if (!to)
    if (auto saved = journal_.saves.find(dropId); saved != journal_.saves.end()) {
      using How = DropSaveRecord::How;
      // The error_code form of exists does not throw; an error reads as not there. A file this Mac
      // saved earlier and still finds is returned as it is, while one the person has since removed
      // is downloaded again.
      std::error_code ec;
      if ((saved->second.how == How::saved || saved->second.how == How::autoSaved) && saved->second.path &&
          fs::exists(*saved->second.path, ec))
        co_return fs::path(*saved->second.path);
    }
  for (;;) {
    if (drop.state == "uploading" || drop.state == "paused") {
      // The sender is still uploading, so wait for news of the list and look the drop up afresh.
      // The loop goes round until the state is neither uploading nor paused.
      co_await waitForList(dropId);
      if (!alive.lock()) co_return std::unexpected(DropFailure::notOnServer(f));
      auto again = wireIncoming_.find(dropId);
      if (again == wireIncoming_.end()) co_return std::unexpected(logFailure(DropFailure::notOnServer(f)));
      drop = again->second;
      continue;
    }
    if (drop.state == "unsent") co_return std::unexpected(logFailure(DropFailure::notOnServer(f)));
    if (drop.state == "expired")
      co_return std::unexpected(logFailure(DropFailure::endedBeforeSaved(
          f, from, limits_.keptDays, drop.expiresAt ? fromMillis(*drop.expiresAt) : kept)));
    break;
  }
  fs::path folder;
  std::string name = f.name;
  std::error_code ec;
  if (!to) {
    // Three targets: with no path, the sender's folder inside Halvo Shared; with an existing
    // folder, that folder and the file's own name; with anything else, the path's parent folder
    // and its last part, cleaned, as the name.
    folder = env_.downloads / "Halvo Shared" / dropSenderFolderName(PosixDropDisk::safeFileName(drop.from.name));
  } else if (fs::is_directory(*to, ec)) {
    folder = *to;
  } else {
    folder = to->parent_path();
    name = PosixDropDisk::safeFileName(to->filename().string());
  }
  fs::create_directories(folder, ec);
  if (ec && !fs::is_directory(folder))
    co_return std::unexpected(
        logFailure(DropFailure::saveFailed(f, from, "could not make the folder (" + posixText(ec.value()) + ")", kept)));
  // The margin comes on top of the file. With 900 bytes to save, a margin of 200 and 1,000 free,
  // 1,000 is below 1,100 and the save stops before fetching anything. If the free space cannot be
  // read, the save goes on.
  if (auto space = disk().freeSpace(folder); space && space->freeBytes < f.bytes + env_.diskMargin)
    co_return std::unexpected(logFailure(DropFailure::diskFull(f, from, f.bytes, space->freeBytes, space->name, kept)));
  const auto& opened = opened_.at(dropId);
  auto reader = DropReader::open(opened.key, opened.header, DropRecord{drop.dropId, drop.size, drop.chunkCount, drop.chunkBytes});
  if (!reader) co_return std::unexpected(logFailure(DropFailure::saveFailed(f, from, std::string(reader.error().code()), kept)));

  // The transfer runs on a worker; each chunk it asks for is fetched on the loop, one at
  // a time, and handed back. The final move never replaces: a clash takes the next free name.
  struct Bridge {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<DropChunkOutcome> answer;
    // The reader sees only a general DropFetchError. The exact reason waits here until the
    // transfer has returned, where it picks the failure to report.
    std::optional<DropChunkFetchError> failed;
  };
  // Shared, because a chunk may still be delivered after the worker has stopped waiting for it.
  auto bridge = std::make_shared<Bridge>();
  platform::RunLoop* loop = env_.loop;
  auto gone = gone_;
  const DropDisk* names = &disk();
  const fs::path destination = names->uniqueURL(folder, name);
  auto fetch = [this, alive, bridge, loop, gone, dropId](std::int64_t index) -> DropFetchResult {
    {
      std::lock_guard lock(bridge->mutex);
      // Cleared before the request is posted; otherwise the wait below would take the previous
      // chunk's answer for this one.
      bridge->answer.reset();
    }
    loop->post([this, alive, bridge, loop, dropId, index] {
      const auto deliver = [bridge](DropChunkOutcome outcome) {
        std::lock_guard lock(bridge->mutex);
        bridge->answer = std::move(outcome);
        bridge->ready.notify_all();
      };
      if (!alive.lock()) return deliver(std::unexpected(DropChunkFetchError{}));
      // fetchChunk works with the engine's state and so runs on the loop. The worker only blocks
      // until deliver hands over the outcome.
      platform::spawn(*loop, fetchChunk(dropId, index), deliver, lifetime_);
    });
    std::unique_lock lock(bridge->mutex);
    // The loop covers spurious wake-ups. The 100 ms limit lets the worker notice gone even if no
    // answer ever comes, for a loop that has stopped would otherwise leave it waiting forever.
    while (!bridge->answer)
      if (bridge->ready.wait_for(lock, std::chrono::milliseconds(100)) == std::cv_status::timeout && gone->load())
        return std::unexpected(DropFetchError{"the engine stopped"});
    if (!*bridge->answer) {
      bridge->failed = bridge->answer->error();
      return std::unexpected(DropFetchError{"chunk fetch failed"});
    }
    return std::optional<platform::Bytes>(std::move(**bridge->answer));
  };
  auto progress = [this, alive, loop, dropId](std::int64_t written, std::int64_t) {
    loop->post([this, alive, dropId, written] {
      // A report posted just before the end can run after runSave has removed the task. Without
      // this check it would put back a progress entry that nobody clears.
      if (!alive.lock() || !saveTasks_.count(dropId)) return;
      arrivalProgress_[dropId] = written;
      refreshArrival(dropId);
    });
  };
  // The final name is checked as well as the sender's, since a path given by the caller can end in
  // a different extension.
  const bool runsCode = dropKindAsksFirst(f.kind) || dropNameRunsCode(f.name) || dropNameRunsCode(destination.filename().string());
  // The reader is captured by reference, which holds because this coroutine's frame stays
  // suspended until the worker has finished.
  auto transfer = [&reader, destination, folder, fetch, progress, runsCode, names]() {
    DropReader::Destination where{destination, false,
                                  [folder, names](const fs::path& taken) {
                                    return std::optional<fs::path>(names->uniqueURL(folder, taken.filename().string()));
                                  },
                                  runsCode};
    return reader->write(where, fetch, progress);
  };
  auto written = co_await platform::onWorker(offLoop(), std::move(transfer));
  // Checked right after the wait and before any member is used, logFailure included.
  if (!alive.lock()) co_return std::unexpected(DropFailure::notOnServer(f));
  if (!written) {
    const DropFileFailure& failure = written.error();
    if (std::holds_alternative<DropFetchError>(failure) && bridge->failed) {
      const DropChunkFetchError& e = *bridge->failed;
      switch (e.kind) {
        case DropChunkFetchError::Case::gone:
          // The end time comes from the chunk's refusal if it has one, then from the drop's
          // expiry, then from the kept-until time worked out at the start.
          co_return std::unexpected(logFailure(DropFailure::endedBeforeSaved(
              f, from, limits_.keptDays,
              e.endedAt ? fromMillis(*e.endedAt) : drop.expiresAt ? fromMillis(*drop.expiresAt) : kept)));
        case DropChunkFetchError::Case::refused: {
          DropFailureContext context = failureContext("GET /v1/drops/:id/chunks/:n");
          context.file = f;
          context.to = drop.from.name + "#" + std::to_string(from.tag);
          context.who = from;
          context.keptUntil = kept;
          auto mapped = DropFailure::from(e.server, context);
          co_return std::unexpected(logFailure(mapped.value_or(DropFailure::saveFailed(
              f, from, "the server refused a chunk (" + e.server.description() + ")", kept))));
        }
        case DropChunkFetchError::Case::notFound: co_return std::unexpected(logFailure(DropFailure::notOnServer(f)));
        case DropChunkFetchError::Case::noAnswer:
          co_return std::unexpected(logFailure(DropFailure::saveFailed(f, from, "the server did not answer for a chunk", kept)));
      }
    }
    // The check before the download cannot promise the space stays free, so a disk that fills up
    // during the write is reported the same way. Free space that cannot be read shows as 0.
    if (const auto* code = std::get_if<std::error_code>(&failure); code && outOfSpace(*code)) {
      auto space = disk().freeSpace(folder);
      co_return std::unexpected(logFailure(DropFailure::diskFull(f, from, f.bytes, space ? space->freeBytes : 0,
                                                                 space ? space->name : "this Mac", kept)));
    }
    if (const auto* crypto = std::get_if<DropCryptoError>(&failure))
      co_return std::unexpected(
          logFailure(DropFailure::saveFailed(f, from, std::string(crypto->code()) + ", nothing was saved", kept)));
    const auto* code = std::get_if<std::error_code>(&failure);
    co_return std::unexpected(
        logFailure(DropFailure::saveFailed(f, from, code ? posixText(code->value()) : describe(failure), kept)));
  }
  // The reader returns where the file really went. After a name clash that differs from
  // destination, so the steps below use landed.
  const fs::path landed = *written;
  auto refused = env_.quarantine ? env_.quarantine(landed, now()) : DropQuarantine::apply(landed, "Halvo", now());
  if (refused) {
    // A volume that holds no user attributes at all (some network and FAT volumes): the
    // file stays; nothing here reads the mark, and received code is never opened.
    if (refused->find(std::generic_category().message(ENOTSUP)) != std::string::npos) {
      auto space = disk().freeSpace(folder);
      const std::string volume = space ? space->name : folder.string();
      // insert reports true only for a volume not yet in the set, so the note is logged once per
      // volume.
      if (quarantineVolumesSaid_.insert(volume).second)
        log("Halvo Drop: saved files on " + quoted(volume) + " carry no quarantine mark (the volume keeps no attributes)");
    } else {
      std::error_code removeError;
      // Any other failure to set the mark undoes the save. The journal has not been touched yet,
      // so no record or receipt speaks of a file that is gone.
      fs::remove(landed, removeError);
      co_return std::unexpected(logFailure(DropFailure::saveFailed(
          f, from, "the quarantine flag could not be set (" + *refused + "); the file was removed", kept)));
    }
  }
  using How = DropSaveRecord::How;
  // A given target always records draggedOut; without one, the automatic flag chooses between
  // autoSaved and saved.
  journal_.saves[dropId] = {to ? How::draggedOut : automatic ? How::autoSaved : How::saved, landed.string(), now()};
  // There is one receipt slot per drop, so this replaces a "delivered" still waiting.
  journal_.pendingReceipts[dropId] = "saved";
  // Written before the receipt is sent. If sending fails, or the app quits first, the journal
  // still holds the receipt for the next poll.
  saveJournal();
  co_await sendPendingReceipts();
  co_return landed;
}

platform::Task<DropChunkOutcome> DropEngine::fetchChunk(std::string dropId, std::int64_t index) {
  // Counts only real failures. Waiting for the sender's upload or for the network does not use up
  // an attempt.
  int attempt = 0;
  for (;;) {
    auto op = DropOps::getChunk(dropId, index);
    if (!op) co_return std::unexpected(DropChunkFetchError{DropChunkFetchError::Case::notFound, std::nullopt, {}});
    DropReply reply = co_await perform(*http_, std::move(*op), env_.random);
    bool counted = false;
    std::optional<DropChunkFetchError> giveUp;
    switch (reply.kind) {
      case DropReply::Case::ok: co_return platform::bytesOf(reply.body);
      case DropReply::Case::refused: {
        const auto code = dropServerCodeFromRaw(reply.server.rawCode);
        // Codes that may pass on their own: the chunk is asked for again after a pause, and this
        // refusal is kept to return if the attempts run out.
        if (code == Code::storage_unavailable || code == Code::rate_limited || code == Code::server_error) {
          counted = true;
          giveUp = DropChunkFetchError{DropChunkFetchError::Case::refused, std::nullopt, reply.server};
        } else if (code == Code::not_found && reply.server.fields.detail == "not_uploaded") {
          // The chunk exists but the sender has not uploaded it yet, so wait for news of the list
          // and ask again.
          co_await waitForList(dropId);
          continue;
        } else if (code == Code::not_found) {
          co_return std::unexpected(DropChunkFetchError{DropChunkFetchError::Case::notFound, std::nullopt, {}});
        } else if (code == Code::gone) {
          // The end time from the answer travels along, so downloadArrival can say when the drop
          // ended.
          co_return std::unexpected(DropChunkFetchError{DropChunkFetchError::Case::gone, reply.server.fields.endedAt, {}});
        } else {
          co_return std::unexpected(DropChunkFetchError{DropChunkFetchError::Case::refused, std::nullopt, reply.server});
        }
        break;
      }
      case DropReply::Case::noAnswer:
        if (reply.offline) {
          co_await waitUntilOnline();
          continue;
        }
        counted = true;
        giveUp = DropChunkFetchError{DropChunkFetchError::Case::noAnswer, std::nullopt, {}};
        break;
      case DropReply::Case::bad:
      case DropReply::Case::rejected:
        // Neither case is asked for again; both end the fetch as no answer.
        co_return std::unexpected(DropChunkFetchError{DropChunkFetchError::Case::noAnswer, std::nullopt, {}});
    }
    if (counted) {
      const int next = attempt + 1;
      // The limit counts requests, not retries. If it were 3, the first two failures would each
      // lead to a pause and the third would give up.
      if (next >= kDropChunkRequestsMost) co_return std::unexpected(*giveUp);
      // The pause doubles with each failure up to the cap. If the first were 1 second and the cap
      // 8, the waits would be 1, 2, 4, 8 and 8 seconds.
      const std::int64_t pause = std::min<std::int64_t>(kDropChunkPauseFirstSeconds << attempt, kDropChunkPauseMostSeconds);
      bool slept = co_await platform::sleepFor(*env_.loop, std::chrono::seconds(pause));
      (void)slept;  // a cancelled pause just tries again sooner
      attempt = next;
    }
  }
}

}  // namespace halvo
