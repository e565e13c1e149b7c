/*
 * Wraps the demo service so that a test can make chosen operations fail. Reads and events come
 * straight from the demo, so after a refusal the screens still see its unchanged state. Six
 * operations look up their own name in refusals first: setAlwaysSave, setTellMeWhenSaved,
 * addFriend, unblock, remove and setReceivingMac. An entry under any other name, such as "block",
 * has no effect. An entry is not used up: it refuses each call until the test takes it out.
 */
#pragma once
// The demo service behind a seam that can refuse: every member goes to the demo, except
// an operation named in `refusals`, which changes nothing and answers its failure. For
// screens that must show what a refused change looks like, which the demo never refuses.
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "drop/service/FakeDropService.hpp"

namespace halvo::droptest {

class RefusingDropService final : public DropService {
 public:
  // Takes ownership of the demo, which must not be null, because the members use it without
  // checking.
  explicit RefusingDropService(std::unique_ptr<FakeDropService> demo) : demo_(std::move(demo)) {}

  // Direct access for a test to set up or inspect the demo. Calls made this way pass by refusals.
  FakeDropService& demo() { return *demo_; }
  // By operation name ("setAlwaysSave", "addFriend", "remove", ...): the failure it answers.
  std::map<std::string, DropFailure> refusals;

  DropSession session() const override { return demo_->session(); }
  std::vector<DropFriend> friends() const override { return demo_->friends(); }
  std::vector<DropGroup> groups() const override { return demo_->groups(); }
  std::vector<DropRecipient> recent() const override { return demo_->recent(); }
  std::vector<DropRequest> requests() const override { return demo_->requests(); }
  std::vector<DropGroupInvite> groupInvites() const override { return demo_->groupInvites(); }
  std::vector<DropTransfer> transfers() const override { return demo_->transfers(); }
  std::vector<DropLink> links() const override { return demo_->links(); }
  std::vector<DropArrival> arrivals() const override { return demo_->arrivals(); }
  std::vector<DropRecentItem> timeline() const override { return demo_->timeline(); }
  std::vector<DropPerson> blocked() const override { return demo_->blocked(); }
  DropSettings settings() const override { return demo_->settings(); }
  DropLimits limits() const override { return demo_->limits(); }
  DropCapabilities capabilities() const override { return demo_->capabilities(); }
  // This is the demo's own signal, not a copy. A refused call never reaches the demo, so it raises
  // no event here.
  platform::Signal<DropEvent>& events() override { return demo_->events(); }

  DropTask<std::string> send(DropPaths files, DropRecipient to) override { return demo_->send(std::move(files), std::move(to)); }
  DropTask<DropLink> makeLink(DropPaths files) override { return demo_->makeLink(std::move(files)); }
  // cancel, ignore, decline and refresh return a plain Task<void>, which has no place for a
  // DropFailure, so they could not be refused in the way the others are.
  platform::Task<void> cancel(std::string id) override { return demo_->cancel(std::move(id)); }
  DropTask<void> unsend(std::string id) override { return demo_->unsend(std::move(id)); }
  DropTask<std::filesystem::path> save(std::string id) override { return demo_->save(std::move(id)); }
  DropTask<std::filesystem::path> saveDraggedOut(std::string id, std::filesystem::path to) override {
    return demo_->saveDraggedOut(std::move(id), std::move(to));
  }
  DropTask<void> moveToTrash(std::string id) override { return demo_->moveToTrash(std::move(id)); }
  DropTask<void> askAgain(std::string id) override { return demo_->askAgain(std::move(id)); }
  DropTask<void> setAlwaysSave(bool on, std::string id) override {
    // The lookup runs when the method is called, not when the task is awaited, so an entry has to
    // be in place before the call. The other refusable operations follow the same pattern, each
    // with its own name as the key.
    if (auto it = refusals.find("setAlwaysSave"); it != refusals.end()) return refused(it->second);
    return demo_->setAlwaysSave(on, std::move(id));
  }
  DropTask<void> setTellMeWhenSaved(bool on) override {
    if (auto it = refusals.find("setTellMeWhenSaved"); it != refusals.end()) return refused(it->second);
    return demo_->setTellMeWhenSaved(on);
  }
  DropTask<DropHandle> pickName(std::string name) override { return demo_->pickName(std::move(name)); }
  DropTask<void> addFriend(DropHandle handle) override {
    if (auto it = refusals.find("addFriend"); it != refusals.end()) return refused(it->second);
    return demo_->addFriend(std::move(handle));
  }
  DropTask<DropFriend> accept(std::string id) override { return demo_->accept(std::move(id)); }
  platform::Task<void> ignore(std::string id) override { return demo_->ignore(std::move(id)); }
  DropTask<void> block(std::string id) override { return demo_->block(std::move(id)); }
  DropTask<void> unblock(std::string id) override {
    if (auto it = refusals.find("unblock"); it != refusals.end()) return refused(it->second);
    return demo_->unblock(std::move(id));
  }
  DropTask<void> remove(std::string id) override {
    if (auto it = refusals.find("remove"); it != refusals.end()) return refused(it->second);
    return demo_->remove(std::move(id));
  }
  // Refusing an operation that returns a value, like this one, would need another form of
  // refused(), which yields only DropTask<void>.
  DropTask<DropGroup> makeGroup(std::string name, std::vector<std::string> ids) override {
    return demo_->makeGroup(std::move(name), std::move(ids));
  }
  DropTask<DropGroup> join(std::string id) override { return demo_->join(std::move(id)); }
  platform::Task<void> decline(std::string id) override { return demo_->decline(std::move(id)); }
  DropTask<void> leave(std::string id) override { return demo_->leave(std::move(id)); }
  DropTask<DropGroup> addMembers(std::vector<std::string> ids, std::string group) override {
    return demo_->addMembers(std::move(ids), std::move(group));
  }
  DropTask<void> removeMember(std::string id, std::string group) override {
    return demo_->removeMember(std::move(id), std::move(group));
  }
  DropTask<void> setReceivingMac(std::string name) override {
    if (auto it = refusals.find("setReceivingMac"); it != refusals.end()) return refused(it->second);
    return demo_->setReceivingMac(std::move(name));
  }
  platform::Task<void> refresh() override { return demo_->refresh(); }

 private:
  // The failure is taken by value and so lives in the coroutine itself: a test may change or erase
  // the map entry while the task is still pending. Being static, the task does not depend on this
  // object either.
  static DropTask<void> refused(DropFailure failure) { co_return std::unexpected(std::move(failure)); }
  // Lives as long as this object, and so does the reference that demo() hands out.
  std::unique_ptr<FakeDropService> demo_;
};

}  // namespace halvo::droptest
