// The account's actions on the server: the name, friend requests, blocks, friends, groups
// and their members, and which Mac saves arriving files by itself.

#include <algorithm>
#include <set>

#include "drop/api/DropOperations.hpp"
#include "drop/engine/DropEngine.hpp"
#include "drop/engine/DropEngineText.hpp"
#include "drop/model/DropHandles.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/crypto/Base64.hpp"

namespace halvo {

namespace {

using Code = DropServerCode;

// Gives failures that must name a file something to name when no file is involved, such as "the
// group" or "Drop". The size stays 0, and the kind is worked out from file.name because `name` has
// already been moved from.
DropFile dropNamed(std::string name) {
  DropFile file{std::move(name), 0, DropFileKind::document};
  file.kind = DropFile::kindForName(file.name);
  return file;
}

}  // namespace

// The shared path of the one-request actions: it checks the gate, sends, and turns a bad reply
// into one logged failure. The success value is the raw body, so decoding it and waiting for a
// refresh are left to the caller. A closed gate is handed back without a log line, and nothing is
// sent.
platform::Task<DropOutcome<std::string>> DropEngine::write(DropOpResult op, std::string what) {
  if (gate_) co_return std::unexpected(*gate_);
  // An operation that could not be built has no path to report, so the failure carries a fixed
  // route text.
  if (!op) co_return std::unexpected(logFailure(DropFailure::serverError("POST request")));
  // Taken before the request goes out, because `*op` is moved into perform() and its path cannot
  // be read afterwards.
  const std::string route = "POST " + dropLogPath(op->path);
  DropReply reply = co_await perform(*http_, std::move(*op), env_.random);
  if (reply.isOk()) co_return std::move(reply.body);
  const DropCallFailure failure = *reply.failure();
  // Only a refusal by the server with this code signs the account out; other refusals and
  // unanswered calls leave the session as it is. The failure is still logged and returned below.
  if (failure.kind == DropReply::Case::refused && dropServerCodeFromRaw(failure.server.rawCode) == Code::unauthorized)
    becomeSignedOut();
  DropFailureContext context = failureContext(route);
  context.to = what;
  context.what = what;
  // from() may give no failure for a reply, so value_or makes sure the caller still gets an error
  // rather than a success.
  co_return std::unexpected(logFailure(DropFailure::from(failure, context).value_or(DropFailure::serverError(route))));
}

platform::Task<DropOutcome<DropHandle>> DropEngine::pickName(std::string name) {
  // Lower-cased before the check, so "Anna" is tested and sent as "anna" and capitals alone do not
  // cause a shape refusal.
  const std::string lower = platform::lowercased(name);
  if (!DropHandles::isValidName(lower))
    co_return std::unexpected(logFailure(DropFailure::nameRefused(DropFailure::NameRefusal::shape)));
  auto written = co_await write(DropOps::setName(lower), "name");
  if (!written) co_return std::unexpected(written.error());
  auto answer = DropWire::decode<DropWire::ProfileAnswer>(*written);
  if (!answer) co_return std::unexpected(logFailure(DropFailure::serverError("POST /v1/me/name answer")));
  co_await refresh();
  co_return DropHandle{answer->profile.name, dropengine::tagNumber(answer->profile.tag.text)};
}

platform::Task<DropOutcome<void>> DropEngine::addFriend(DropHandle handle) {
  auto written = co_await write(DropOps::requestFriend(handle.name, handle.tag), "friend request");
  if (!written) co_return std::unexpected(written.error());
  co_await refresh();
  co_return DropOutcome<void>{};
}

platform::Task<DropOutcome<DropFriend>> DropEngine::accept(std::string requestID) {
  auto written = co_await write(DropOps::onRequest(requestID, DropOps::RequestAction::accept), "friend request");
  if (!written) co_return std::unexpected(written.error());
  // The refresh comes before the answer is decoded, so the lists are brought up to date even when
  // the answer turns out to be unreadable.
  co_await refresh();
  auto answer = DropWire::decode<DropWire::FriendAnswer>(*written);
  if (!answer) co_return std::unexpected(logFailure(DropFailure::serverError("POST /v1/friends/requests/:id/accept answer")));
  // The refreshed entry is preferred because it holds everything the lists know. If the refresh
  // did not bring this friend, one is built from the answer's pid, name and tag.
  for (const auto& f : friends_)
    if (f.id == answer->friend_.pid) co_return f;
  DropFriend made;
  made.id = answer->friend_.pid;
  made.handle = {answer->friend_.name, dropengine::tagNumber(answer->friend_.tag.text)};
  made.hue = dropHueForKey(made.id);
  made.status = DropFriend::Status::friend_;
  co_return made;
}

platform::Task<void> DropEngine::ignore(std::string requestID) {
  (void)co_await write(DropOps::onRequest(requestID, DropOps::RequestAction::ignore), "friend request");  // logged there
  // The row goes whether or not the write succeeded, and before the refresh, so the screen does
  // not wait for another round trip.
  std::erase_if(requests_, [&](const DropRequest& r) { return r.id == requestID; });
  changed();
  co_await refresh();
}

// `id` may be a request's id or a person's. With a request "R1" from person "P7", both block("R1")
// and block("P7") block through request "R1"; a person with no request here is blocked directly.
platform::Task<DropOutcome<void>> DropEngine::block(std::string id) {
  DropOpResult op = DropOps::onPerson(id, DropOps::PersonAction::block);
  if (std::ranges::any_of(requests_, [&](const DropRequest& r) { return r.id == id; })) {
    op = DropOps::onRequest(id, DropOps::RequestAction::block);
  } else {
    for (const auto& r : requests_)
      if (r.from.id == id) {
        op = DropOps::onRequest(r.id, DropOps::RequestAction::block);
        break;
      }
  }
  auto written = co_await write(std::move(op), "block");
  if (!written) co_return std::unexpected(written.error());
  co_await refresh();
  co_return DropOutcome<void>{};
}

platform::Task<DropOutcome<void>> DropEngine::unblock(std::string pid) {
  auto written = co_await write(DropOps::onPerson(pid, DropOps::PersonAction::unblock), "unblock");
  if (!written) co_return std::unexpected(written.error());
  co_await refresh();
  co_return DropOutcome<void>{};
}

platform::Task<DropOutcome<void>> DropEngine::remove(std::string pid) {
  auto it = std::ranges::find_if(friends_, [&](const DropFriend& f) { return f.id == pid; });
  // Copied into a bool before the write, since `it` points into friends_, which a refresh may
  // replace while the write is suspended.
  const bool pending = it != friends_.end() && it->status == DropFriend::Status::pending;
  // A friend still pending is only a request, so removing them cancels it, with the same id passed
  // as the request's id.
  DropOpResult op = pending ? DropOps::onRequest(pid, DropOps::RequestAction::cancel)
                            : DropOps::onPerson(pid, DropOps::PersonAction::remove);
  auto written = co_await write(std::move(op), pending ? "friend request" : "remove friend");
  if (!written) co_return std::unexpected(written.error());
  // Done only once the server has accepted, so a failed removal keeps the person's always-save
  // choice. Erasing an absent pid does nothing.
  journal_.alwaysSave.erase(pid);
  saveJournal();
  co_await refresh();
  co_return DropOutcome<void>{};
}

platform::Task<DropOutcome<DropGroup>> DropEngine::makeGroup(std::string name, std::vector<std::string> memberIDs) {
  if (!capabilities_.groups)
    co_return std::unexpected(logFailure(DropFailure::capabilityOff(DropCapability::groups)));
  auto written = co_await write(DropOps::makeGroup(name), "group");
  if (!written) co_return std::unexpected(written.error());
  auto answer = DropWire::decode<DropWire::GroupAnswer>(*written);
  if (!answer) co_return std::unexpected(logFailure(DropFailure::serverError("POST /v1/groups answer")));
  const std::string groupID = answer->group.groupId;
  // One request per member, in the order given. The first failure ends the call, and no request is
  // made to undo the ones before it.
  for (const auto& pid : memberIDs) {
    // Checked again on each turn because these requests bypass write(), and the gate may have
    // closed while the previous one was suspended.
    if (gate_) co_return std::unexpected(*gate_);
    auto op = DropOps::addMember(groupID, pid);
    if (!op) co_return std::unexpected(logFailure(DropFailure::serverError("POST /v1/groups/:id/members")));
    const std::string route = "POST " + dropLogPath(op->path);
    DropReply reply = co_await perform(*http_, std::move(*op), env_.random);
    if (reply.isOk()) continue;
    const DropCallFailure failure = *reply.failure();
    if (failure.kind == DropReply::Case::refused && dropServerCodeFromRaw(failure.server.rawCode) == Code::unauthorized)
      becomeSignedOut();
    DropFailureContext context = failureContext(route);
    context.to = "group member";
    context.what = "group member";
    co_return std::unexpected(logFailure(DropFailure::from(failure, context).value_or(DropFailure::serverError(route))));
  }
  co_await refresh();
  for (const auto& g : groups_)
    if (g.id == groupID) co_return g;
  // Stands in when the refresh did not bring the group: its member list is left unfilled, and the
  // owner is the answer's, else this account, else empty.
  DropGroup made;
  made.id = groupID;
  made.name = answer->group.name;
  made.hue = dropHueForKey(groupID);
  made.ownerID = answer->group.owner.value_or(profile_ ? profile_->pid : "");
  co_return made;
}

platform::Task<DropOutcome<DropGroup>> DropEngine::join(std::string groupID) {
  auto written = co_await write(DropOps::onGroup(groupID, DropOps::GroupAction::accept), "group invite");
  if (!written) co_return std::unexpected(written.error());
  co_await refresh();
  for (const auto& g : groups_)
    if (g.id == groupID) co_return g;
  // The server took the answer to the invite, but success also needs the group to appear in the
  // refreshed list.
  co_return std::unexpected(logFailure(DropFailure::notInGroup(dropNamed("the group"))));
}

platform::Task<void> DropEngine::decline(std::string groupID) {
  (void)co_await write(DropOps::onGroup(groupID, DropOps::GroupAction::decline), "group invite");  // logged there
  std::erase_if(groupInvites_, [&](const DropGroupInvite& i) { return i.id == groupID; });
  changed();
  co_await refresh();
}

platform::Task<DropOutcome<void>> DropEngine::leave(std::string groupID) {
  auto written = co_await write(DropOps::onGroup(groupID, DropOps::GroupAction::leave), "leave group");
  if (!written) co_return std::unexpected(written.error());
  co_await refresh();
  co_return DropOutcome<void>{};
}

platform::Task<DropOutcome<DropGroup>> DropEngine::addMembers(std::vector<std::string> memberIDs, std::string groupID) {
  if (!capabilities_.groups)
    co_return std::unexpected(logFailure(DropFailure::capabilityOff(DropCapability::groups)));
  auto group = std::ranges::find_if(groups_, [&](const DropGroup& g) { return g.id == groupID; });
  if (group == groups_.end()) co_return std::unexpected(logFailure(DropFailure::notInGroup(dropNamed("the group"))));
  // Ids are copied before the first suspension, as `group` points into groups_ and must not be
  // used once a refresh could have replaced it. With members A and B, a request to add B and C
  // posts only C.
  std::set<std::string> present;
  for (const auto& m : group->members) present.insert(m.id);
  if (gate_) co_return std::unexpected(*gate_);
  const std::string route = "POST /v1/groups/:id/members";
  for (const auto& pid : memberIDs) {
    if (present.count(pid)) continue;
    // The fallback for a pid that is not among the friends. The handle is copied, so it outlasts
    // the refresh made before the failure is worded.
    DropHandle who{"them", 0};
    for (const auto& f : friends_)
      if (f.id == pid) {
        who = f.handle;
        break;
      }
    auto op = DropOps::addMember(groupID, pid);
    if (!op) co_return std::unexpected(logFailure(DropFailure::serverError(route)));
    DropReply reply = co_await perform(*http_, std::move(*op), env_.random);
    if (reply.isOk()) continue;
    const DropCallFailure failure = *reply.failure();
    if (failure.kind == DropReply::Case::refused && dropServerCodeFromRaw(failure.server.rawCode) == Code::unauthorized)
      becomeSignedOut();
    // Members added on earlier turns are already in the group, so the lists are refreshed even
    // though the call fails.
    co_await refresh();
    DropFailureContext context = failureContext(route);
    context.to = who.description();
    context.who = who;
    context.what = "group member";
    co_return std::unexpected(logFailure(DropFailure::from(failure, context).value_or(DropFailure::serverError(route))));
  }
  co_await refresh();
  for (const auto& g : groups_)
    if (g.id == groupID) co_return g;
  co_return std::unexpected(logFailure(DropFailure::notInGroup(dropNamed("the group"))));
}

platform::Task<DropOutcome<void>> DropEngine::removeMember(std::string pid, std::string groupID) {
  // The operation takes the group first and the person second, the reverse of this method; both
  // are strings, so the compiler would not catch a swap.
  auto written = co_await write(DropOps::removeMember(groupID, pid), "group member");
  if (!written) co_return std::unexpected(written.error());
  co_await refresh();
  co_return DropOutcome<void>{};
}

platform::Task<DropOutcome<void>> DropEngine::setReceivingMac(std::string macName) {
  // This Mac is matched by its own name and needs no pinned list; other Macs are matched by family
  // name below.
  if (macName == env_.macName) {
    auto made = co_await makeThisMacReceive();
    co_return made;
  }
  const auto refuse = [this](std::string why) {
    return logFailure(DropFailure::cantRead(dropNamed("Drop"), std::move(why)));
  };
  // Candidates come from the list pinned on this Mac, so with no profile or no pin the choice is
  // refused before anything is sent.
  auto list = profile_ ? pinnedList(profile_->pid) : std::nullopt;
  if (!list) co_return std::unexpected(refuse("this account's Macs are not verified on this Mac yet"));
  // These point into `list`, which must stay alive and unchanged until the chosen id has been
  // encoded.
  std::vector<const DropDeviceList::Entry*> candidates;
  // This Mac is left out because it can share a family name with the one meant. Without keys it
  // has no id to compare, so every entry is considered.
  for (const auto& entry : list->entries)
    if ((!thisMac() || entry.deviceId != thisMac()->id) && familyName(entry.deviceId) == macName) candidates.push_back(&entry);
  if (candidates.empty()) co_return std::unexpected(refuse("no Mac on this account is a " + macName));
  if (candidates.size() > 1)
    log("Halvo Drop: " + std::to_string(candidates.size()) + " Macs on this account are a " + macName +
        "; the first one listed now saves files");
  auto written = co_await write(DropOps::setReceiving(platform::base64URLEncode(candidates.front()->deviceId)), "receiving Mac");
  if (!written) co_return std::unexpected(written.error());
  co_await refresh();
  co_return DropOutcome<void>{};
}

platform::Task<DropOutcome<void>> DropEngine::makeThisMacReceive() {
  // Must come before the write: `*deviceText_` is read there without a check of its own and relies
  // on this Mac's keys being present.
  if (!thisMac())
    co_return std::unexpected(
        logFailure(DropFailure::cantRead(dropNamed("Drop"), "this Mac's Drop keys could not be kept in the keychain")));
  auto written = co_await write(DropOps::setReceiving(*deviceText_), "receiving Mac");
  if (!written) co_return std::unexpected(written.error());
  co_await refresh();
  co_return DropOutcome<void>{};
}

// The first letter or number of a name, upper-cased ("?" when there is none).
std::string dropInitial(std::string_view text) {
  // Whole characters as the reader sees them, so an accent stays on its letter; each is
  // what its first code point is.
  for (std::string_view character : platform::characters(text)) {
    std::size_t at = 0;
    const std::optional<char32_t> first = platform::nextCodePoint(character, at);
    // Punctuation, spaces and symbols are passed over: "(élan)" skips the bracket and gives "É",
    // and "#3" gives "3".
    if (!first || (!platform::isLetter(*first) && !platform::isNumber(*first))) continue;
    return platform::uppercased(character);
  }
  return "?";
}

}  // namespace halvo
