#pragma once
// A bus inside the process for tests: the code under test talks to it through DBus&,
// the test plays the peers. Replies and signals arrive as loop work, like the real
// bus's; a call to a service set to ignore calls times out on the loop's clock, so a
// ManualClock drives time limits.
//
//   InMemoryDBus bus(loop);
//   bus.handle("org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings", "ReadOne",
//              [](const DBusMessage&) { return DBusArgs{DBusValue::variant(1u)}; });
//   bus.deliver({.sender = ":1.7", .path = "/org/freedesktop/login1", ...});
//   loop.runUntilIdle();
#include <map>
#include <mutex>
#include <set>

#include "platform/DBus.hpp"

namespace halvo::platform {

using DBusArgs = std::vector<DBusValue>;

class InMemoryDBus final : public DBus {
 public:
  using Handler = std::function<Result<DBusArgs, DBusError>(const DBusMessage& call)>;

  explicit InMemoryDBus(RunLoop& loop, SerialQueue* blocking = nullptr, std::string uniqueName = ":1.1");
  ~InMemoryDBus() override;

  // Answers calls to destination/interface/member (the destination then has an owner).
  void handle(std::string destination, std::string interface, std::string member, Handler handler);
  // Calls to `destination` are taken and never answered.
  void ignoreCalls(std::string destination);
  // Later calls to `destination` are answered again; those already taken stay unanswered.
  void answerCalls(const std::string& destination);
  // Served through org.freedesktop.DBus.Properties.Get and GetAll.
  void setProperty(std::string destination, std::string path, std::string interface, std::string name,
                   DBusValue value);
  // Another peer takes (or, with empty, drops) a well-known name; NameOwnerChanged follows.
  void setNameOwner(std::string name, std::string owner);
  // A peer's signal, heard by the matches it fits on a later loop turn.
  void deliver(DBusMessage signal);
  // A message between two peers, heard by this side's monitors on a later loop turn.
  void deliverMonitored(DBusMessage message);
  // The bus refuses to make a monitor of this connection, with this error.
  std::optional<DBusError> refusesMonitors;
  // A peer calls an object this side serves (the reply comes on a later loop turn).
  void callServed(DBusMessage call, std::function<void(Reply)> done);
  // The bus goes away: later calls fail with disconnected, matches hear nothing.
  void disconnect();

  // What the code under test sent.
  std::vector<DBusMessage> calls() const;
  const std::vector<DBusMessage>& emitted() const { return emitted_; }
  std::size_t matchCount() const;

  Subscription call(DBusCall call, std::chrono::milliseconds limit, std::function<void(Reply)> done) override;
  Reply callBlocking(DBusCall call, std::chrono::milliseconds limit) override;
  Subscription match(DBusMatchRule rule, std::function<void(const DBusMessage&)> onSignal) override;
  Result<void, DBusError> emit(DBusSignalOut signal) override;
  Subscription serve(std::string path, MethodHandler handler) override;
  Subscription becomeMonitor(std::vector<std::string> rules, std::function<void(const DBusMessage&)> onMessage,
                             std::function<void(Result<void, DBusError>)> done) override;
  std::string uniqueName() const override { return uniqueName_; }
  bool isConnected() const override { return connected_; }

 private:
  struct Match {
    DBusMatchRule rule;
    std::function<void(const DBusMessage&)> onSignal;
  };
  struct State;
  Reply answer(const DBusMessage& call);
  Reply answerBus(const DBusMessage& call);
  void changeOwner(const std::string& name, const std::string& owner);
  bool hasOwner(const std::string& name) const;

  RunLoop& loop_;
  SerialQueue* blocking_;
  std::string uniqueName_;
  bool connected_ = true;
  mutable std::recursive_mutex mutex_;  // callBlocking answers from the queue's thread
  std::map<std::tuple<std::string, std::string, std::string>, Handler> handlers_;
  std::set<std::string> ignoring_;
  std::map<std::tuple<std::string, std::string, std::string, std::string>, DBusValue> properties_;
  std::map<std::string, std::string> owners_;
  std::vector<DBusMessage> calls_, emitted_;
  std::shared_ptr<State> state_;
};

}  // namespace halvo::platform
