#pragma once
// A key store in memory that records every call and can be switched into the keychain's
// failure states. Every vault test runs on it; the application never builds one.
// Operations run one at a time, when their task is awaited, and never suspend midway,
// so a compare-and-swap is one step; a task that awaits it goes on without a hop.
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "vault/CodesKeyStore.hpp"

namespace halvo {

class InMemoryKeyStore final : public CodesKeyStore {
 public:
  struct Mode {
    enum class Case { failing, normal, locked, missingEntitlement };
    Case kind = Case::normal;
    OSStatus status = 0;  // for failing
    static Mode normal() { return {Case::normal, 0}; }
    static Mode failing(OSStatus s) { return {Case::failing, s}; }
    static Mode locked() { return {Case::locked, 0}; }
    static Mode missingEntitlement() { return {Case::missingEntitlement, 0}; }
  };

  InMemoryKeyStore() = default;

  Task<KeyStoreResult<Bytes>> read(const KeyStoreName& name) override;
  Task<KeyStoreWriteResult> write(ByteView bytes, const KeyStoreName& name) override;
  Task<KeyStoreWriteResult> deleteItem(const KeyStoreName& name) override;
  Task<KeyStoreResult<KeyStoreItems>> list(KeyStoreName::Kind kind) override;
  Task<KeyStoreCASResult> create(ByteView bytes, const KeyStoreName& name) override;
  Task<KeyStoreCASResult> replace(ByteView newBytes, const KeyStoreName& name, ByteView expected) override;
  Task<KeyStoreCASResult> deleteIf(const KeyStoreName& name, ByteView expected) override;

  void setMode(Mode mode);
  std::vector<std::string> calls() const;
  void clearCalls();
  std::unordered_map<KeyStoreName, Bytes> items() const;
  // Stores an item without recording a call, for setting a test up.
  void put(const KeyStoreName& name, Bytes bytes);

 private:
  // Runs body, under the lock, when the task is awaited.
  template <class R>
  static Task<R> run(std::function<R()> body);
  template <class R>
  bool refuse(R& out) const;

  mutable std::mutex mutex_;
  std::unordered_map<KeyStoreName, Bytes> items_;
  Mode mode_;
  std::vector<std::string> calls_;
};

}  // namespace halvo
