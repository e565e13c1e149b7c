// Friends, requests, blocks and groups from the server's answers, and the recent
// recipients the send screens offer first.
#include <algorithm>
#include <chrono>
#include <set>

#include "drop/engine/DropEngine.hpp"
#include "drop/engine/DropEngineText.hpp"
#include "drop/engine/DropVersions.hpp"
#include "drop/model/DropHandles.hpp"

namespace halvo {

namespace {
using dropengine::fromMillis;
}  // namespace

DropFriend DropEngine::friendFrom(const DropWire::Friend& wire) const {
  DropFriend f;
  // Joins the server's record with what the engine holds about the same pid: pinned MACs, the
  // always-save mark and the words. The result is a snapshot, so a change to any of these, or to
  // limits_, shows only after another call.
  f.id = wire.pid;
  f.handle = {wire.name, dropengine::tagNumber(wire.tag.text)};
  f.hue = dropHueForKey(wire.pid);
  f.status = DropFriend::Status::friend_;
  if (wire.since) f.since = fromMillis(*wire.since);
  f.macs = pinnedMacs(wire.pid);
  f.alwaysSave = journal_.alwaysSave.count(wire.pid) > 0;
  if (wire.version && versionIsOlder(*wire.version, limits_.minimumVersion)) f.tooOldVersion = *wire.version;
  f.words = wordsWith(wire.pid);
  return f;
}

DropRequest DropEngine::requestFrom(const DropWire::Incoming& wire) const {
  DropRequest r;
  r.id = wire.requestId;
  // A request without a pid borrows its own id, so the person still has an id and a hue that
  // repeats; the words below need the real pid and are left unset.
  const std::string pid = wire.from.pid.value_or(wire.requestId);
  r.from = {pid, {wire.from.name, dropengine::tagNumber(wire.from.tag.text)}, dropHueForKey(pid), std::nullopt};
  if (wire.accountCreatedAt) r.from.accountMade = fromMillis(*wire.accountCreatedAt);
  r.sentAt = fromMillis(wire.at.value_or(0));
  r.via = wire.via == "invite" ? DropRequest::Via::invite : DropRequest::Via::tag;
  if (wire.mutual) {
    // Names that do not parse are dropped while the count is the server's own, so the two can
    // differ: two names, one of them unreadable, with a count of 5 give one handle and mutualCount
    // 5.
    for (const auto& name : wire.mutual->names.value_or(std::vector<std::string>{}))
      if (auto handle = DropHandles::parse(name)) r.mutual.push_back(*handle);
    r.mutualCount = wire.mutual->count.value_or(0);
  }
  r.newAccount = wire.newAccount.value_or(false);
  if (wire.lookalike) r.lookalikeOf = DropHandle{wire.lookalike->name, dropengine::tagNumber(wire.lookalike->tag.text)};
  if (wire.from.pid) r.words = wordsWith(*wire.from.pid);
  return r;
}

DropGroup DropEngine::groupFrom(const DropWire::Group& wire) const {
  DropGroup g;
  g.id = wire.groupId;
  g.name = wire.name;
  g.hue = dropHueForKey(wire.groupId);
  g.ownerID = wire.owner.value_or("");
  for (const auto& m : wire.members.value_or(std::vector<DropWire::Member>{}))
    if (m.state != "invited") g.members.push_back({m.pid, {m.name, dropengine::tagNumber(m.tag.text)}, dropHueForKey(m.pid), std::nullopt});
  return g;
}

DropGroupInvite DropEngine::groupInviteFrom(const DropWire::Group& wire) const {
  DropGroupInvite invite;
  invite.id = wire.groupId;
  invite.group = groupFrom(wire);
  // Placeholder for an owner who is not given or not among the members; the search below replaces
  // it. That search reads the wire's members, not invite.group's, so an owner is found whatever
  // the member's state.
  invite.from = {wire.owner.value_or(wire.groupId), {"someone", 0}, DropHue::gray, std::nullopt};
  if (wire.owner)
    for (const auto& m : wire.members.value_or(std::vector<DropWire::Member>{}))
      if (m.pid == *wire.owner) {
        invite.from = {m.pid, {m.name, dropengine::tagNumber(m.tag.text)}, dropHueForKey(m.pid), std::nullopt};
        break;
      }
  return invite;
}

// Replaces friends, requests and blocks as a whole, so a list absent from the answer empties its
// counterpart. The old ids are gathered first because the events depend on what was known before,
// and events go out only after all three lists are in place, so a listener reading the engine sees
// the new state.
void DropEngine::applyWireFriends(const DropWire::Friends& answer) {
  std::set<std::string> knownRequests, knownFriends;
  // An outgoing request is listed under its request id and a friend under the pid, so the two are
  // matched by handle.
  std::vector<DropHandle> pendingHandles;
  for (const auto& r : requests_) knownRequests.insert(r.id);
  for (const auto& f : friends_) {
    if (f.status == DropFriend::Status::friend_) knownFriends.insert(f.id);
    else pendingHandles.push_back(f.handle);
  }
  wireFriends_ = answer.friends.value_or(std::vector<DropWire::Friend>{});
  std::vector<DropFriend> nextFriends;
  for (const auto& w : wireFriends_) nextFriends.push_back(friendFrom(w));
  for (const auto& out : answer.outgoing.value_or(std::vector<DropWire::Outgoing>{})) {
    auto handle = DropHandles::parse(out.to);
    if (!handle) continue;
    DropFriend pending;
    pending.id = out.requestId;
    pending.handle = *handle;
    pending.hue = dropHueForKey(handle->name + "#" + std::to_string(handle->tag));
    pending.status = DropFriend::Status::pending;
    if (out.at) pending.since = fromMillis(*out.at);
    nextFriends.push_back(std::move(pending));
  }
  std::vector<DropWire::Incoming> incoming = answer.incoming.value_or(std::vector<DropWire::Incoming>{});
  std::stable_sort(incoming.begin(), incoming.end(),
                   [](const auto& a, const auto& b) { return a.at.value_or(0) < b.at.value_or(0); });
  std::vector<DropRequest> nextRequests;
  for (const auto& w : incoming) nextRequests.push_back(requestFrom(w));
  std::vector<DropPerson> nextBlocked;
  for (const auto& b : answer.blocked.value_or(std::vector<DropWire::Blocked>{}))
    nextBlocked.push_back({b.pid, {b.name, dropengine::tagNumber(b.tag.text)}, dropHueForKey(b.pid), std::nullopt});

  friends_ = std::move(nextFriends);
  requests_ = std::move(nextRequests);
  blocked_ = std::move(nextBlocked);
  for (const auto& r : requests_)
    if (!knownRequests.count(r.id)) subject_.emit(DropEvent{r});
  // Announces only a friend whose handle was pending in the old list; one that appears without a
  // pending entry, as on a first load, arrives silently.
  for (const auto& f : friends_)
    if (f.status == DropFriend::Status::friend_ && !knownFriends.count(f.id) &&
        std::ranges::find(pendingHandles, f.handle) != pendingHandles.end())
      subject_.emit(DropEvent{f});
}

void DropEngine::applyWireGroups(const std::vector<DropWire::Group>& answer) {
  std::set<std::string> knownInvites;
  for (const auto& i : groupInvites_) knownInvites.insert(i.id);
  wireGroups_ = answer;
  std::vector<DropWire::Group> member;
  std::vector<DropGroupInvite> invites;
  for (const auto& g : answer) {
    if (g.me == "invited") invites.push_back(groupInviteFrom(g));
    else member.push_back(g);
  }
  // Newest group first; one without a creation time counts as 0 and sorts as if made in 1970, and
  // ties keep the server's order.
  std::stable_sort(member.begin(), member.end(),
                   [](const auto& a, const auto& b) { return a.createdAt.value_or(0) > b.createdAt.value_or(0); });
  std::vector<DropGroup> nextGroups;
  for (const auto& g : member) nextGroups.push_back(groupFrom(g));
  groups_ = std::move(nextGroups);
  groupInvites_ = std::move(invites);
  for (const auto& i : groupInvites_)
    if (!knownInvites.count(i.id)) subject_.emit(DropEvent{i});
}

void DropEngine::noteRecent(const std::string& id, bool isGroup) {
  // The prefix keeps friend and group ids apart in one list, and the journal is updated before
  // rebuildRecent reads it.
  journal_.noteRecipient((isGroup ? "g:" : "f:") + id);
  saveJournal();
  rebuildRecent();
}

// Lists the journal's recipients in its own order, then the remaining friends, latest first and
// undated ones last. With entries g:7, f:a and f:x, a known group 7 and friends a, b and c, the
// result is group 7, a, then b and c by date; x is skipped but stays in the journal.
void DropEngine::rebuildRecent() {
  std::vector<DropRecipient> next;
  const auto isFriend = [&](const std::string& id) {
    return std::ranges::any_of(friends_, [&](const DropFriend& f) { return f.id == id && f.status == DropFriend::Status::friend_; });
  };
  for (const auto& key : journal_.recent) {
    if (key.starts_with("f:") && isFriend(key.substr(2))) next.push_back(DropRecipient::toFriend(key.substr(2)));
    else if (key.starts_with("g:") && std::ranges::any_of(groups_, [&](const DropGroup& g) { return g.id == key.substr(2); }))
      next.push_back(DropRecipient::toGroup(key.substr(2)));
  }
  std::vector<const DropFriend*> rest;
  for (const auto& f : friends_)
    if (f.status == DropFriend::Status::friend_ && std::ranges::find(next, DropRecipient::toFriend(f.id)) == next.end())
      rest.push_back(&f);
  std::stable_sort(rest.begin(), rest.end(), [](const DropFriend* a, const DropFriend* b) {
    return a->since.value_or(DropDate::min()) > b->since.value_or(DropDate::min());
  });
  for (const auto* f : rest) next.push_back(DropRecipient::toFriend(f->id));
  if (next != recent_) recent_ = std::move(next);
}

}  // namespace halvo
