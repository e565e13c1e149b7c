#pragma once
// A key store in memory that records every call and can be switched into the keychain's
// failure states. Every vault test runs on it; the application never builds one.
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

  KeyStoreResult<Bytes> read(const KeyStoreName& name) override;
  KeyStoreWriteResult write(ByteView bytes, const KeyStoreName& name) override;
  KeyStoreWriteResult deleteItem(const KeyStoreName& name) override;
  KeyStoreResult<KeyStoreItems> list(KeyStoreName::Kind kind) override;
  KeyStoreCASResult create(ByteView bytes, const KeyStoreName& name) override;
  KeyStoreCASResult replace(ByteView newBytes, const KeyStoreName& name, ByteView expected) override;
  KeyStoreCASResult deleteIf(const KeyStoreName& name, ByteView expected) override;

  void setMode(Mode mode);
  std::vector<std::string> calls() const;
  void clearCalls();
  std::unordered_map<KeyStoreName, Bytes> items() const;
  // Stores an item without recording a call, for setting a test up.
  void put(const KeyStoreName& name, Bytes bytes);

 private:
  template <class R>
  bool refuse(R& out) const;

  mutable std::mutex mutex_;
  std::unordered_map<KeyStoreName, Bytes> items_;
  Mode mode_;
  std::vector<std::string> calls_;
};

}  // namespace halvo
