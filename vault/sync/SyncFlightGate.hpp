#pragma once
// One running flight per key-store name. A caller whose step tag and result type match the
// running flight's joins it and gets its result instead of sending a second request under
// a new operation id; steps that can stand in for each other share a tag (an enrollment
// check and a word confirmation both give the enrollment's view). Anything else that asks
// for a busy name is refused busy: a deny must never receive the result of an accept that
// happens to hold the same record. The flight runs as a task of its own on the first
// caller's executor; the gate's map is guarded and the body runs outside the lock.
#include <any>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Result.hpp"
#include "platform/Task.hpp"
#include "vault/CodesKeyStore.hpp"
#include "vault/sync/SyncFailure.hpp"
#include "vault/sync/SyncLanes.hpp"
#include "vault/sync/SyncPending.hpp"

namespace halvo {

class SyncFlightGate {
 public:
  SyncFlightGate() = default;
  SyncFlightGate(const SyncFlightGate&) = delete;
  SyncFlightGate& operator=(const SyncFlightGate&) = delete;

  // Runs body as the one flight of name. step names what the body does to the record
  // (for example "accept <request>"); only a caller with the same step and result type
  // joins, any other gets the busy failure for the name's key-store kind.
  template <class T>
  platform::Task<platform::Result<T, SyncFailure>> run(KeyStoreName name, std::string step,
                                                       platform::Task<platform::Result<T, SyncFailure>> body);

  // Begins an operation afresh: never beside a flight of the name, never joining one;
  // the refusal names the operation's kind label and is logged.
  template <class T>
  platform::Task<platform::Result<T, SyncFailure>> start(std::string label, KeyStoreName name, std::string step,
                                                         platform::Task<platform::Result<T, SyncFailure>> body,
                                                         std::function<void(const std::string&)> log);

  bool isRunning(const KeyStoreName& name) const {
    std::lock_guard lock(mutex_);
    return flights_.contains(name);
  }
  std::int64_t joins() const {
    std::lock_guard lock(mutex_);
    return joins_;
  }

 private:
  struct Flight {
    std::type_index type;
    std::string step;
    std::optional<std::any> result;
    std::vector<std::function<void(const std::any&)>> waiters;
  };

  // Holds a name in flight. The flight's task and the caller that started it each hold it;
  // the last to let go frees the name, by name: so the name stays until the body's outcome
  // is in and its starter has it, and a caller in between joins.
  struct Hold {
    SyncFlightGate& gate;
    KeyStoreName name;
    Hold(SyncFlightGate& g, KeyStoreName n) : gate(g), name(std::move(n)) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() {
      std::lock_guard lock(gate.mutex_);
      gate.flights_.erase(name);
    }
  };

  // The flight's task going without an outcome (its executor went away with its wake-up
  // queued) lets its waiters go too, as a dropped completion does, and so its name.
  struct BodyEnd {
    SyncFlightGate& gate;
    std::shared_ptr<Flight> flight;
    std::shared_ptr<Hold> hold;
    BodyEnd(SyncFlightGate& g, std::shared_ptr<Flight> f, std::shared_ptr<Hold> h)
        : gate(g), flight(std::move(f)), hold(std::move(h)) {}
    BodyEnd(const BodyEnd&) = delete;
    BodyEnd& operator=(const BodyEnd&) = delete;
    ~BodyEnd() {
      std::vector<std::function<void(const std::any&)>> orphaned;
      {
        std::lock_guard lock(gate.mutex_);
        if (!flight->result) orphaned = std::move(flight->waiters);
      }
    }
  };

  // Under the lock: the flight to join, or a new one (mine) recorded under the name; none
  // when refused. A fresh start joins nothing and is refused beside any flight of the name.
  struct Entry {
    std::shared_ptr<Flight> flight;
    bool mine = false;
  };
  Entry enter(const KeyStoreName& name, const std::string& step, std::type_index type, bool fresh) {
    std::lock_guard lock(mutex_);
    auto found = flights_.find(name);
    if (found == flights_.end()) {
      auto flight = std::make_shared<Flight>(Flight{type, step, std::nullopt, {}});
      flights_.emplace(name, flight);
      return {std::move(flight), true};
    }
    if (!fresh && found->second->type == type && found->second->step == step) {
      ++joins_;
      return {found->second, false};
    }
    return {};
  }

  template <class T>
  platform::Task<platform::Result<T, SyncFailure>> fly(KeyStoreName name, Entry entry,
                                                       platform::Task<platform::Result<T, SyncFailure>> body);
  template <class T>
  static platform::Task<platform::Result<T, SyncFailure>> flown(std::shared_ptr<BodyEnd> end,
                                                                platform::Task<platform::Result<T, SyncFailure>> body);
  template <class T>
  static platform::Task<platform::Result<T, SyncFailure>> join(SyncFlightGate& gate, std::shared_ptr<Flight> flight);

  mutable std::mutex mutex_;
  std::unordered_map<KeyStoreName, std::shared_ptr<Flight>> flights_;
  std::int64_t joins_ = 0;
};

template <class T>
platform::Task<platform::Result<T, SyncFailure>> SyncFlightGate::join(SyncFlightGate& gate,
                                                                      std::shared_ptr<Flight> flight) {
  using R = platform::Result<T, SyncFailure>;
  auto start = [&gate, flight](platform::Completion<R> done, std::stop_token) {
    std::unique_lock lock(gate.mutex_);
    if (flight->result) {
      R copy = std::any_cast<const R&>(*flight->result);
      lock.unlock();
      done(std::move(copy));
      return;
    }
    flight->waiters.push_back([done](const std::any& result) { done(std::any_cast<const R&>(result)); });
  };
  R result = co_await platform::awaitCompletion<R>(std::move(start));
  co_return result;
}

// The end is held by the task's frame for as long as the task lives.
template <class T>
platform::Task<platform::Result<T, SyncFailure>> SyncFlightGate::flown(
    std::shared_ptr<BodyEnd> end, platform::Task<platform::Result<T, SyncFailure>> body) {
  (void)end;
  auto result = co_await std::move(body);
  co_return result;
}

template <class T>
platform::Task<platform::Result<T, SyncFailure>> SyncFlightGate::fly(KeyStoreName name, Entry entry,
                                                                     platform::Task<platform::Result<T, SyncFailure>> body) {
  using R = platform::Result<T, SyncFailure>;
  std::shared_ptr<Hold> hold;
  if (entry.mine) {
    hold = std::make_shared<Hold>(*this, name);
    // A task of its own: cancelling the caller that started it does not cancel it for the others.
    platform::Executor& executor = *co_await syncLaneExecutor();
    auto end = std::make_shared<BodyEnd>(*this, entry.flight, hold);
    auto finished = [this, flight = entry.flight](R result) {
      std::vector<std::function<void(const std::any&)>> waiters;
      {
        std::lock_guard lock(mutex_);
        flight->result = std::any(std::move(result));
        waiters = std::move(flight->waiters);
      }
      for (auto& wake : waiters) wake(*flight->result);
    };
    platform::spawn(executor, flown<T>(std::move(end), std::move(body)), std::move(finished));
  }
  R result = co_await join<T>(*this, std::move(entry.flight));
  co_return result;
}

template <class T>
platform::Task<platform::Result<T, SyncFailure>> SyncFlightGate::run(KeyStoreName name, std::string step,
                                                                     platform::Task<platform::Result<T, SyncFailure>> body) {
  using R = platform::Result<T, SyncFailure>;
  Entry entry = enter(name, step, std::type_index(typeid(R)), false);
  if (!entry.flight) co_return std::unexpected(SyncFailure::flightBusy(std::string(toString(name.kind))));
  auto flying = fly<T>(std::move(name), std::move(entry), std::move(body));
  auto result = co_await std::move(flying);
  co_return result;
}

template <class T>
platform::Task<platform::Result<T, SyncFailure>> SyncFlightGate::start(std::string label, KeyStoreName name,
                                                                       std::string step,
                                                                       platform::Task<platform::Result<T, SyncFailure>> body,
                                                                       std::function<void(const std::string&)> log) {
  using R = platform::Result<T, SyncFailure>;
  // Refused and entered in one look at the map: no flight slips in between.
  Entry entry = enter(name, step, std::type_index(typeid(R)), true);
  if (!entry.flight) {
    SyncFailure busy = SyncFailure::flightBusy(label);
    if (log) log(busy.logLine());
    co_return std::unexpected(std::move(busy));
  }
  auto flying = fly<T>(std::move(name), std::move(entry), std::move(body));
  auto result = co_await std::move(flying);
  co_return result;
}

// The body as the flight of name on the gate, or directly without one.
template <class T>
platform::Task<platform::Result<T, SyncFailure>> runAsFlight(SyncFlightGate* gate, KeyStoreName name, std::string step,
                                                             platform::Task<platform::Result<T, SyncFailure>> body) {
  if (!gate) {
    auto direct = co_await std::move(body);
    co_return direct;
  }
  auto shared = co_await gate->run<T>(std::move(name), std::move(step), std::move(body));
  co_return shared;
}

namespace detail {
template <SyncPendingRecord R>
platform::Task<platform::Result<std::monostate, SyncFailure>> replaceDamagedFlight(SyncPendingContext context,
                                                                                 KeyStoreName name, std::string what,
                                                                                 std::optional<R> fresh) {
  auto replacing = [&] { return replaceDamagedPending<R>(context, name, what, fresh); };
  auto replaced = co_await replacing();
  co_return replaced;
}
}  // namespace detail

// Starts a damaged step again as the flight of its record's name; never beside a flight
// of that name that is still running, and never joining one.
template <SyncPendingRecord R>
platform::Task<platform::Result<std::monostate, SyncFailure>> restartPending(SyncFlightGate& gate,
                                                                           SyncPendingContext context,
                                                                           KeyStoreName name, std::string what,
                                                                           std::optional<R> fresh) {
  // Begun afresh: refused, and logged, beside any flight of the name.
  // Named in full: a file of the same batch may bring ui::detail in with `using namespace ui`.
  auto body = halvo::detail::replaceDamagedFlight<R>(context, name, what, std::move(fresh));
  auto log = [context](const std::string& line) { context.write(line); };
  auto started = gate.start<std::monostate>(std::string(R::kindLabel), name, "restart", std::move(body), log);
  auto result = co_await std::move(started);
  co_return result;
}

}  // namespace halvo
