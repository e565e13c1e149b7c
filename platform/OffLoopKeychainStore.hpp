#pragma once
// The keychain store that never holds the main loop. Its backend (the Secret Service, or
// the 0600 file store when the session has none) is chosen and called on a thread of its
// own. Other threads wait for their answer as long as the backend takes to answer, but
// at most kChoiceWait for it to be chosen (choosing asks for nothing: a bus that never
// answers); the loop's thread waits at most kLoopWait: when the backend is slow, locked
// or asking for a password, that call answers unavailable, one log line says so, and
// until the backend has caught up every call from the loop answers unavailable at once
// without queueing. A local backend (the 0600 file) never asks for a password, so every
// thread waits for it as for any file: a busy disk must not turn a sign-in's write into
// a failure. Where the 0600 file keeps a copy of an item (a home that kept its secrets
// there before), a read the backend does not answer takes that copy, and off the loop
// waits for a backend still being chosen only as long as the loop would; writes never
// go to the copy.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/KeychainStore.hpp"

namespace halvo::platform {

class OffLoopKeychainStore final : public KeychainStore {
 public:
  // The longest a call from the loop's thread waits for the backend.
  static constexpr std::chrono::milliseconds kLoopWait{200};
  // The longest a call from another thread waits for the backend to be chosen: the
  // session bus's own limit for starting a service on demand.
  static constexpr std::chrono::milliseconds kChoiceWait{25'000};

  // What the store's thread settles on. No store: not now (a Secret Service that did not
  // answer); the next call tries again. `line` is logged when it differs from the last.
  struct Backend {
    std::unique_ptr<KeychainStore> store;
    std::string line;
    bool local = false;  // a file on this machine: the loop waits for it in full
  };
  struct Seams {
    std::function<Backend()> settle;  // on the store's thread
    std::function<void()> interrupt;  // any thread: cuts short the backend's call under way
    std::function<void(const std::string&)> log;
    std::optional<std::thread::id> loopThread;  // none: every caller waits as another thread does
    std::chrono::milliseconds loopWait = kLoopWait;
    std::chrono::milliseconds choiceWait = kChoiceWait;
    // The file store's items, read when the backend does not answer.
    std::shared_ptr<KeychainStore> copy;
    std::string copyName;  // named in the line that says the copy is read
  };

  explicit OffLoopKeychainStore(Seams seams);
  // Interrupts the backend and does not wait for a call that does not come back.
  ~OffLoopKeychainStore() override;
  OffLoopKeychainStore(const OffLoopKeychainStore&) = delete;
  OffLoopKeychainStore& operator=(const OffLoopKeychainStore&) = delete;

  platform::Result<Bytes, KeychainStatus> read(std::string_view service, std::string_view account) override;
  KeychainStatus write(std::string_view service, std::string_view account, ByteView value) override;
  KeychainStatus compareAndSwap(std::string_view service, std::string_view account,
                                std::optional<ByteView> expected, ByteView value) override;
  KeychainStatus remove(std::string_view service, std::string_view account) override;
  platform::Result<std::vector<std::string>, KeychainStatus> accounts(std::string_view service) override;
  // Offered once a backend is settled: the read waits its turn on the store's thread and
  // answers there as a read off the loop would (the file's copy for a backend away or
  // locked). Before, its wait for the backend's choice is a waiting caller's to bound.
  bool readThen(std::string_view service, std::string_view account,
                std::function<void(platform::Result<Bytes, KeychainStatus>)> done) override;

  struct State;

 private:
  // `choiceWait`: how long a caller off the loop waits for a backend still being chosen.
  template <class R>
  R run(std::function<R(KeychainStore&)> call, R unavailable, std::chrono::milliseconds choiceWait);
  bool onLoop() const;

  std::shared_ptr<State> state_;
};

}  // namespace halvo::platform
