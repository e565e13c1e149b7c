#pragma once
// The one seam between the Drop store and whatever does the Drop work (the live engine or
// the demo service). The store reads the properties, listens to `events` and calls the
// operations; nothing else crosses. Every member belongs to the main run loop.
//
// What every implementation keeps:
//  - an operation changes the state before it completes, and each change is followed by
//    at least one event, sent after the state it announces is in place;
//  - what an operation returns equals what the properties show afterwards;
//  - an operation that fails changes nothing it was asked to do (a record that already
//    exists, such as an arrival that failed to save, may carry the failure);
//  - the operations that cannot fail (cancel, ignore, decline, refresh) report nothing,
//    also for ids they do not know.
#include <filesystem>
#include <string>
#include <vector>

#include "drop/model/DropActivity.hpp"
#include "drop/model/DropFailure.hpp"
#include "drop/model/DropRecords.hpp"
#include "platform/Result.hpp"
#include "platform/Signal.hpp"
#include "platform/Task.hpp"

namespace halvo {

template <class T>
using DropOutcome = platform::Result<T, DropFailure>;
// An operation that may fail; it fails only with a DropFailure.
template <class T>
using DropTask = platform::Task<DropOutcome<T>>;

using DropPaths = std::vector<std::filesystem::path>;

class DropService {
 public:
  virtual ~DropService() = default;

  virtual DropSession session() const = 0;
  virtual std::vector<DropFriend> friends() const = 0;
  virtual std::vector<DropGroup> groups() const = 0;
  virtual std::vector<DropRecipient> recent() const = 0;
  virtual std::vector<DropRequest> requests() const = 0;
  virtual std::vector<DropGroupInvite> groupInvites() const = 0;
  virtual std::vector<DropTransfer> transfers() const = 0;
  virtual std::vector<DropLink> links() const = 0;
  virtual std::vector<DropArrival> arrivals() const = 0;
  // Arrivals, transfers, links and notes that a friend added a Mac, as one list, newest
  // first; made on every read.
  virtual std::vector<DropRecentItem> timeline() const = 0;
  virtual std::vector<DropPerson> blocked() const = 0;
  virtual DropSettings settings() const = 0;
  virtual DropLimits limits() const = 0;
  virtual DropCapabilities capabilities() const = 0;
  // The change stream; it does not replay, a new subscriber sees only later events.
  virtual platform::Signal<DropEvent>& events() = 0;

  // Several files go as one zip; returns the new transfer's id.
  virtual DropTask<std::string> send(DropPaths files, DropRecipient to) = 0;
  virtual DropTask<DropLink> makeLink(DropPaths files) = 0;
  virtual platform::Task<void> cancel(std::string transferID) = 0;
  virtual DropTask<void> unsend(std::string transferID) = 0;
  // Into Downloads › Halvo Shared › the sender; returns where the file is.
  virtual DropTask<std::filesystem::path> save(std::string arrivalID) = 0;
  virtual DropTask<std::filesystem::path> saveDraggedOut(std::string arrivalID, std::filesystem::path destination) = 0;
  virtual DropTask<void> moveToTrash(std::string arrivalID) = 0;
  virtual DropTask<void> askAgain(std::string arrivalID) = 0;
  virtual DropTask<void> setAlwaysSave(bool on, std::string friendID) = 0;
  virtual DropTask<void> setTellMeWhenSaved(bool on) = 0;
  virtual DropTask<DropHandle> pickName(std::string name) = 0;
  virtual DropTask<void> addFriend(DropHandle handle) = 0;
  virtual DropTask<DropFriend> accept(std::string requestID) = 0;
  virtual platform::Task<void> ignore(std::string requestID) = 0;
  virtual DropTask<void> block(std::string personID) = 0;
  virtual DropTask<void> unblock(std::string personID) = 0;
  virtual DropTask<void> remove(std::string friendID) = 0;
  virtual DropTask<DropGroup> makeGroup(std::string name, std::vector<std::string> friendIDs) = 0;
  virtual DropTask<DropGroup> join(std::string inviteID) = 0;
  virtual platform::Task<void> decline(std::string inviteID) = 0;
  virtual DropTask<void> leave(std::string groupID) = 0;
  virtual DropTask<DropGroup> addMembers(std::vector<std::string> personIDs, std::string groupID) = 0;
  virtual DropTask<void> removeMember(std::string personID, std::string groupID) = 0;
  virtual DropTask<void> setReceivingMac(std::string macName) = 0;
  virtual platform::Task<void> refresh() = 0;
};

}  // namespace halvo
