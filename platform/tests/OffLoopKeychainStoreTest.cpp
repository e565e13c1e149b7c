// The keychain store that never holds the loop: a backend stuck in a call (a Secret
// Service locked or asking for a password) costs the loop's thread one short wait and
// then nothing, while other threads wait for their answers.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/OffLoopKeychainStore.hpp"

namespace halvo::platform {
namespace {

// A memory store whose calls wait at a gate until it opens.
class GatedStore final : public KeychainStore {
 public:
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> calls{0};
    void release() {
      std::lock_guard lock(mutex);
      open = true;
      opened.notify_all();
    }
    void close() {
      std::lock_guard lock(mutex);
      open = false;
    }
    void pass() {
      ++calls;
      std::unique_lock lock(mutex);
      opened.wait(lock, [&] { return open; });
    }
  };
  // `fails`: every call, once past the gate, answers that.
  explicit GatedStore(std::shared_ptr<Gate> gate, std::optional<KeychainStatus> fails = std::nullopt) : gate_(std::move(gate)) {
    if (fails) inner_.failWith(*fails);
  }
  Result<Bytes, KeychainStatus> read(std::string_view s, std::string_view a) override { return gate_->pass(), inner_.read(s, a); }
  KeychainStatus write(std::string_view s, std::string_view a, ByteView v) override { return gate_->pass(), inner_.write(s, a, v); }
  KeychainStatus compareAndSwap(std::string_view s, std::string_view a, std::optional<ByteView> e, ByteView v) override {
    return gate_->pass(), inner_.compareAndSwap(s, a, e, v);
  }
  KeychainStatus remove(std::string_view s, std::string_view a) override { return gate_->pass(), inner_.remove(s, a); }
  Result<std::vector<std::string>, KeychainStatus> accounts(std::string_view s) override {
    return gate_->pass(), inner_.accounts(s);
  }

 private:
  std::shared_ptr<Gate> gate_;
  MemoryKeychainStore inner_;
};

struct Fixture {
  std::shared_ptr<GatedStore::Gate> gate = std::make_shared<GatedStore::Gate>();
  std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<std::mutex> linesMutex = std::make_shared<std::mutex>();
  std::unique_ptr<OffLoopKeychainStore> store;
  explicit Fixture(std::optional<std::thread::id> loop = std::this_thread::get_id(), bool local = false,
                   std::chrono::milliseconds loopWait = OffLoopKeychainStore::kLoopWait,
                   std::shared_ptr<KeychainStore> copy = nullptr) {
    OffLoopKeychainStore::Seams seams;
    seams.copy = std::move(copy);
    seams.copyName = "the copy";
    seams.settle = [gate = gate, local] {
      return OffLoopKeychainStore::Backend{std::make_unique<GatedStore>(gate), "chosen", local};
    };
    seams.loopWait = loopWait;
    seams.log = [lines = lines, m = linesMutex](const std::string& l) {
      std::lock_guard lock(*m);
      lines->push_back(l);
    };
    seams.loopThread = loop;
    store = std::make_unique<OffLoopKeychainStore>(std::move(seams));
  }
  std::vector<std::string> said() const {
    std::lock_guard lock(*linesMutex);
    return *lines;
  }
  ~Fixture() { gate->release(); }
};

const Bytes kValue{1, 2, 3};

TEST(OffLoopKeychainStore, AStuckBackendCostsTheLoopOneShortWaitThenNothing) {
  Fixture f;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(f.store->read("s", "a").error(), KeychainStatus::unavailable);
  EXPECT_GE(std::chrono::steady_clock::now() - started, OffLoopKeychainStore::kLoopWait);
  // While it is stuck, the loop's calls answer at once and are not queued behind it:
  // the write never reaches the backend, so the old value stays.
  EXPECT_EQ(f.store->write("s", "a", kValue), KeychainStatus::unavailable);
  EXPECT_EQ(f.store->accounts("s").error(), KeychainStatus::unavailable);
  const auto said = f.said();
  ASSERT_EQ(said.size(), 2u) << "the backend's line and one line for the stall";
  EXPECT_EQ(said[0], "chosen");
  EXPECT_NE(said[1].find("has not answered in 200 ms"), std::string::npos) << said[1];

  // Caught up, it serves the loop again, and the write that gave up had not landed.
  f.gate->release();
  auto answer = f.store->read("s", "a");
  // The backend's thread catches up when the machine lets it: a bound in time, not in turns.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!answer && answer.error() == KeychainStatus::unavailable && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
    answer = f.store->read("s", "a");
  }
  EXPECT_EQ(answer.error(), KeychainStatus::itemNotFound);
  EXPECT_EQ(f.store->write("s", "a", kValue), KeychainStatus::success);
  EXPECT_EQ(f.store->read("s", "a"), kValue);
  EXPECT_EQ(f.said().size(), 2u);
}

TEST(OffLoopKeychainStore, OtherThreadsWaitForTheirAnswer) {
  Fixture f;
  KeychainStatus answered = KeychainStatus::unavailable;
  std::thread worker([&] { answered = f.store->write("s", "a", kValue); });
  // The loop gives up on its own call; the worker's is still waiting behind the gate.
  EXPECT_EQ(f.store->read("s", "b").error(), KeychainStatus::unavailable);
  f.gate->release();
  worker.join();
  EXPECT_EQ(answered, KeychainStatus::success);
  // The loop's own read waits its 200 ms, and a loaded machine may not have let the backend
  // take it by then: a bound in time, not in turns, as above.
  auto answer = f.store->read("s", "a");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!answer && answer.error() == KeychainStatus::unavailable && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
    answer = f.store->read("s", "a");
  }
  EXPECT_EQ(answer, kValue);
}

// The file store never prompts: a write from the loop that the disk holds up past the
// loop's wait (a sign-in's session, on a machine busy writing) still lands and says so.
TEST(OffLoopKeychainStore, TheLoopWaitsInFullForALocalFile) {
  constexpr std::chrono::milliseconds kShortWait{2};
  Fixture f(std::this_thread::get_id(), /*local=*/true, kShortWait);
  f.gate->release();
  std::thread([&] { (void)f.store->accounts("s"); }).join();  // settled
  f.gate->close();
  const int before = f.gate->calls.load();
  std::thread disk([&] {
    while (f.gate->calls.load() == before) std::this_thread::yield();
    std::this_thread::sleep_for(kShortWait * 10);  // held up well past the loop's wait
    f.gate->release();
  });
  EXPECT_EQ(f.store->write("s", "a", kValue), KeychainStatus::success);
  disk.join();
  EXPECT_EQ(f.store->read("s", "a"), kValue);
  EXPECT_EQ(f.said(), std::vector<std::string>{"chosen"}) << "no stall is reported";
}

// A home that kept its secrets in the file while the backend hangs: the loop reads the
// items the file holds, a miss there stays unavailable, and nothing is written to it.
TEST(OffLoopKeychainStore, AStuckBackendsLoopReadsTakeTheFilesCopy) {
  auto copy = std::make_shared<MemoryKeychainStore>();
  ASSERT_EQ(copy->write("s", "session", kValue), KeychainStatus::success);
  Fixture f(std::this_thread::get_id(), false, OffLoopKeychainStore::kLoopWait, copy);
  EXPECT_EQ(f.store->read("s", "session"), kValue) << "the first read, past its wait";
  EXPECT_EQ(f.store->read("s", "session"), kValue) << "while stalled, at once";
  EXPECT_EQ(f.store->read("s", "other").error(), KeychainStatus::unavailable);
  EXPECT_EQ(f.store->write("s", "session", Bytes{9}), KeychainStatus::unavailable);
  EXPECT_EQ(copy->read("s", "session"), kValue) << "the copy is never written";
  const auto said = f.said();
  ASSERT_EQ(said.size(), 3u);
  EXPECT_EQ(said[2], "reading the copies the copy keeps while the keychain does not answer");
  // Another thread waits for the backend's own answer, never the copy.
  Result<Bytes, KeychainStatus> worker = std::unexpected(KeychainStatus::ioError);
  std::thread reader([&] { worker = f.store->read("s", "session"); });
  f.gate->release();
  reader.join();
  EXPECT_EQ(worker.error(), KeychainStatus::itemNotFound);
}

// A locked keyring gives no item: a copy the file keeps stands in for a read, while what
// the copy lacks, and every write, answers locked.
TEST(OffLoopKeychainStore, ALockedBackendsReadsTakeTheFilesCopy) {
  auto copy = std::make_shared<MemoryKeychainStore>();
  ASSERT_EQ(copy->write("s", "session", kValue), KeychainStatus::success);
  OffLoopKeychainStore::Seams seams;
  seams.copy = copy;
  seams.copyName = "the copy";
  seams.settle = [] {
    auto locked = std::make_unique<MemoryKeychainStore>();
    locked->failWith(KeychainStatus::locked);
    return OffLoopKeychainStore::Backend{std::move(locked), "chosen", false};
  };
  seams.log = [](const std::string&) {};
  seams.loopThread = std::nullopt;
  OffLoopKeychainStore store(std::move(seams));
  EXPECT_EQ(store.read("s", "session"), kValue);
  EXPECT_EQ(store.read("s", "other").error(), KeychainStatus::locked);
  EXPECT_EQ(store.write("s", "session", Bytes{9}), KeychainStatus::locked);
  EXPECT_EQ(copy->read("s", "session"), kValue) << "the copy is never written";
}

// What a read that waits for nothing hands to its `done`, and on which thread.
struct LaterAnswer {
  std::mutex mutex;
  std::condition_variable came;
  std::optional<Result<Bytes, KeychainStatus>> value;
  std::thread::id on;
  std::function<void(Result<Bytes, KeychainStatus>)> done() {
    return [this](Result<Bytes, KeychainStatus> got) {
      std::lock_guard lock(mutex);
      value = std::move(got);
      on = std::this_thread::get_id();
      came.notify_all();
    };
  }
  bool arrives() {
    std::unique_lock lock(mutex);
    return came.wait_for(lock, std::chrono::seconds(10), [this] { return value.has_value(); });
  }
  bool pending() {
    std::lock_guard lock(mutex);
    return !value.has_value();
  }
};

// A read that waits for nothing is offered only once a backend is settled (a choice's wait
// is a waiting caller's to bound); it answers on the store's thread in its turn, behind a
// call under way, and the caller waits for none of it.
TEST(OffLoopKeychainStore, AReadThatWaitsForNothingAnswersOnTheStoresThreadInItsTurn) {
  auto choosing = std::make_shared<GatedStore::Gate>();
  auto gate = std::make_shared<GatedStore::Gate>();
  OffLoopKeychainStore::Seams seams;
  seams.settle = [choosing, gate] {
    choosing->pass();
    return OffLoopKeychainStore::Backend{std::make_unique<GatedStore>(gate), "chosen"};
  };
  seams.log = [](const std::string&) {};
  seams.loopThread = std::this_thread::get_id();
  OffLoopKeychainStore store(std::move(seams));
  while (choosing->calls.load() == 0) std::this_thread::yield();
  LaterAnswer early;
  EXPECT_FALSE(store.readThen("s", "a", early.done())) << "offered while the backend is still being chosen";
  choosing->release();
  gate->release();
  std::thread([&] { EXPECT_EQ(store.write("s", "a", kValue), KeychainStatus::success); }).join();

  gate->close();
  const int before = gate->calls.load();
  std::thread busy([&] { (void)store.accounts("s"); });
  while (gate->calls.load() == before) std::this_thread::yield();
  LaterAnswer read;
  ASSERT_TRUE(store.readThen("s", "a", read.done()));
  EXPECT_TRUE(read.pending()) << "answered before the call ahead of it";
  gate->release();
  busy.join();
  ASSERT_TRUE(read.arrives());
  EXPECT_EQ(*read.value, kValue);
  EXPECT_NE(read.on, std::this_thread::get_id());
  EXPECT_TRUE(early.pending()) << "a read not offered is answered after all";
}

// A backend away or locked gives no item: the read gives what the file's copy holds, and
// a miss there stays the backend's answer.
TEST(OffLoopKeychainStore, AReadThatWaitsForNothingTakesTheCopyOfABackendAwayOrLocked) {
  for (const auto status : {KeychainStatus::unavailable, KeychainStatus::locked}) {
    SCOPED_TRACE(std::string(toString(status)));
    auto copy = std::make_shared<MemoryKeychainStore>();
    ASSERT_EQ(copy->write("s", "kept", kValue), KeychainStatus::success);
    OffLoopKeychainStore::Seams seams;
    seams.settle = [status] {
      auto down = std::make_unique<MemoryKeychainStore>();
      down->failWith(status);
      return OffLoopKeychainStore::Backend{std::move(down), "chosen"};
    };
    seams.log = [](const std::string&) {};
    seams.loopThread = std::nullopt;
    seams.copy = copy;
    seams.copyName = "the copy";
    OffLoopKeychainStore store(std::move(seams));
    (void)store.accounts("s");  // settled
    LaterAnswer kept, missing;
    ASSERT_TRUE(store.readThen("s", "kept", kept.done()));
    ASSERT_TRUE(store.readThen("s", "missing", missing.done()));
    ASSERT_TRUE(kept.arrives());
    ASSERT_TRUE(missing.arrives());
    EXPECT_EQ(*kept.value, kValue);
    EXPECT_EQ(missing.value->error(), status);
  }
}

TEST(OffLoopKeychainStore, GoingAwayDoesNotWaitForAStuckCall) {
  Fixture f;
  // A call from another thread, stuck in the backend.
  std::thread caller([store = f.store.get()] { (void)store->write("s", "a", kValue); });
  while (f.gate->calls.load() == 0) std::this_thread::yield();
  const auto started = std::chrono::steady_clock::now();
  f.store.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  f.gate->release();
  caller.join();  // answered once the backend comes back
}

// A caller off the loop still waiting in a locked backend's call when the store goes away
// (a request's session read, at the program's end) is answered once the backend comes
// back, with what the file's copy keeps.
TEST(OffLoopKeychainStore, ACallerStillWaitingWhenTheStoreGoesAwayTakesTheCopy) {
  struct Case {
    const char* name;
    std::function<bool(OffLoopKeychainStore&)> call;  // whether it gave the copy's answer
  };
  const Case cases[] = {
      {"read", [](OffLoopKeychainStore& s) { return s.read("s", "session") == Result<Bytes, KeychainStatus>(kValue); }},
      {"accounts",
       [](OffLoopKeychainStore& s) {
         return s.accounts("s") == Result<std::vector<std::string>, KeychainStatus>(std::vector<std::string>{"session"});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto copy = std::make_shared<MemoryKeychainStore>();
    ASSERT_EQ(copy->write("s", "session", kValue), KeychainStatus::success);
    auto gate = std::make_shared<GatedStore::Gate>();
    auto lines = std::make_shared<std::vector<std::string>>();
    OffLoopKeychainStore::Seams seams;
    seams.copy = copy;
    seams.copyName = "the copy";
    seams.settle = [gate] {
      return OffLoopKeychainStore::Backend{std::make_unique<GatedStore>(gate, KeychainStatus::locked), "chosen"};
    };
    seams.log = [lines](const std::string& l) { lines->push_back(l); };
    seams.loopThread = std::nullopt;
    auto store = std::make_unique<OffLoopKeychainStore>(std::move(seams));
    gate->release();
    (void)store->remove("s", "settled");  // the backend is settled
    gate->close();
    const int before = gate->calls.load();
    bool copied = false;
    std::thread caller([&c, &copied, s = store.get()] { copied = c.call(*s); });
    while (gate->calls.load() == before) std::this_thread::yield();
    store.reset();
    gate->release();
    caller.join();
    EXPECT_TRUE(copied);
    EXPECT_EQ(lines->back(), "reading the copies the copy keeps while the keychain does not answer");
  }
}

// A backend still being chosen when the loop first asks (the Secret Service's bus took the
// connection and never answers): the loop's wait counts from when the choice began, so a
// call made after that much time has passed answers at once, said once.
TEST(OffLoopKeychainStore, ABackendStillBeingChosenPastTheWaitCostsTheLoopNothing) {
  auto gate = std::make_shared<GatedStore::Gate>();
  std::vector<std::string> lines;
  std::mutex linesMutex;
  OffLoopKeychainStore::Seams seams;
  seams.settle = [gate] {
    gate->pass();
    return OffLoopKeychainStore::Backend{std::make_unique<MemoryKeychainStore>(), "chosen"};
  };
  seams.log = [&](const std::string& l) {
    std::lock_guard lock(linesMutex);
    lines.push_back(l);
  };
  seams.loopThread = std::this_thread::get_id();
  auto store = std::make_unique<OffLoopKeychainStore>(std::move(seams));
  while (gate->calls.load() == 0) std::this_thread::yield();
  const auto began = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - began < OffLoopKeychainStore::kLoopWait) std::this_thread::yield();

  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(store->read("s", "a").error(), KeychainStatus::unavailable);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, OffLoopKeychainStore::kLoopWait / 2)
      << "the loop waited again for a choice that had had its time";
  EXPECT_EQ(store->write("s", "a", kValue), KeychainStatus::unavailable);
  {
    std::lock_guard lock(linesMutex);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("has not answered in 200 ms"), std::string::npos) << lines[0];
  }
  gate->release();
  store.reset();
}

// A backend whose choice never ends (a session bus that takes the connection and never
// answers), called from a thread other than the loop's, as a feature's own queue calls
// it: an item the file's copy holds is read from it after the loop's short wait; what the
// copy lacks, and every write, waits the choice's bound and answers unavailable, so the
// queue goes on. Once chosen, the backend answers again.
TEST(OffLoopKeychainStore, AChoiceThatNeverEndsHoldsNoOtherThreadForGood) {
  constexpr std::chrono::milliseconds kChoiceWait{2000};
  auto gate = std::make_shared<GatedStore::Gate>();
  auto copy = std::make_shared<MemoryKeychainStore>();
  ASSERT_EQ(copy->write("codes", "key", kValue), KeychainStatus::success);
  std::vector<std::string> lines;
  std::mutex linesMutex;
  OffLoopKeychainStore::Seams seams;
  seams.settle = [gate] {
    gate->pass();
    return OffLoopKeychainStore::Backend{std::make_unique<MemoryKeychainStore>(), "chosen"};
  };
  seams.log = [&](const std::string& l) {
    std::lock_guard lock(linesMutex);
    lines.push_back(l);
  };
  seams.loopThread = std::this_thread::get_id();
  seams.choiceWait = kChoiceWait;
  seams.copy = copy;
  seams.copyName = "the copy";
  using Clock = std::chrono::steady_clock;
  // The wait is counted from the choice's start, which is the store's making.
  const auto began = Clock::now();
  auto store = std::make_unique<OffLoopKeychainStore>(std::move(seams));
  while (gate->calls.load() == 0) std::this_thread::yield();

  struct Seen {
    Result<Bytes, KeychainStatus> held = std::unexpected(KeychainStatus::ioError);
    Result<std::vector<std::string>, KeychainStatus> listed = std::unexpected(KeychainStatus::ioError);
    Clock::duration heldTook{};
    Result<Bytes, KeychainStatus> missing = std::unexpected(KeychainStatus::ioError);
    Clock::duration missingTook{};
    KeychainStatus written = KeychainStatus::success;
  } seen;
  std::thread queue([&] {
    auto t = Clock::now();
    seen.held = store->read("codes", "key");
    seen.heldTook = Clock::now() - t;
    seen.listed = store->accounts("codes");
    t = Clock::now();
    seen.missing = store->read("codes", "other");
    seen.missingTook = Clock::now() - t;
    seen.written = store->write("codes", "key", Bytes{9});
  });
  queue.join();
  EXPECT_EQ(seen.held, kValue);
  EXPECT_LT(seen.heldTook, kChoiceWait) << "an item the copy holds waited for the choice in full";
  EXPECT_EQ(seen.listed, std::vector<std::string>{"key"});
  EXPECT_EQ(seen.missing.error(), KeychainStatus::unavailable);
  EXPECT_GE(Clock::now() - began, kChoiceWait) << "what the copy lacks gave up before the choice had its time";
  EXPECT_EQ(seen.written, KeychainStatus::unavailable);
  EXPECT_EQ(copy->read("codes", "key"), kValue) << "the copy is never written";
  {
    std::lock_guard lock(linesMutex);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("has not answered in 200 ms"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "reading the copies the copy keeps while the keychain does not answer");
  }

  // Chosen at last: the same thread's calls reach the backend, which holds no such item.
  gate->release();
  std::thread later([&] {
    auto answer = store->read("codes", "other");
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (!answer && answer.error() == KeychainStatus::unavailable && Clock::now() < until) {
      std::this_thread::yield();
      answer = store->read("codes", "other");
    }
    EXPECT_EQ(answer.error(), KeychainStatus::itemNotFound);
    EXPECT_EQ(store->write("codes", "other", kValue), KeychainStatus::success);
    EXPECT_EQ(store->read("codes", "other"), kValue);
  });
  later.join();
  store.reset();
}

}  // namespace
}  // namespace halvo::platform
