#pragma once
// The key store of the vault: seven operations that report every outcome as a value.
// Each is a task the caller awaits; an implementation makes each call, compare-and-swap
// included, one atomic unit with respect to every other call on the same instance, and
// keeps blocking keychain calls off the caller's thread itself.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/Task.hpp"
#include "vault/KeyStoreName.hpp"

namespace halvo {

// A keychain status code, kept unchanged for the log where no case of its own fits.
using OSStatus = std::int32_t;

namespace keychainStatus {
constexpr OSStatus success = 0;
constexpr OSStatus duplicateItem = -25299;
constexpr OSStatus itemNotFound = -25300;
constexpr OSStatus interactionNotAllowed = -25308;  // locked
constexpr OSStatus decode = -26275;
constexpr OSStatus missingEntitlement = -34018;
}  // namespace keychainStatus

template <class T>
struct KeyStoreResult {
  enum class Case { found, failed, notFound, locked, missingEntitlement };
  Case kind = Case::notFound;
  T value{};
  OSStatus status = 0;

  static KeyStoreResult found(T v) { return {Case::found, std::move(v), 0}; }
  static KeyStoreResult failed(OSStatus s) { return {Case::failed, T{}, s}; }
  static KeyStoreResult notFound() { return {Case::notFound, T{}, 0}; }
  static KeyStoreResult locked() { return {Case::locked, T{}, 0}; }
  static KeyStoreResult missingEntitlement() { return {Case::missingEntitlement, T{}, 0}; }

  bool operator==(const KeyStoreResult& o) const {
    if (kind != o.kind) return false;
    if (kind == Case::found) return value == o.value;
    if (kind == Case::failed) return status == o.status;
    return true;
  }
};

struct KeyStoreWriteResult {
  enum class Case { failed, done, locked, missingEntitlement };
  Case kind = Case::done;
  OSStatus status = 0;

  static KeyStoreWriteResult failed(OSStatus s) { return {Case::failed, s}; }
  static KeyStoreWriteResult done() { return {Case::done, 0}; }
  static KeyStoreWriteResult locked() { return {Case::locked, 0}; }
  static KeyStoreWriteResult missingEntitlement() { return {Case::missingEntitlement, 0}; }

  bool operator==(const KeyStoreWriteResult& o) const {
    return kind == o.kind && (kind != Case::failed || status == o.status);
  }
};

struct KeyStoreCASResult {
  enum class Case { conflict, failed, done, locked, missingEntitlement };
  Case kind = Case::done;
  std::optional<Bytes> current;  // conflict: what the item holds now, none when absent
  OSStatus status = 0;

  static KeyStoreCASResult conflict(std::optional<Bytes> now) { return {Case::conflict, std::move(now), 0}; }
  static KeyStoreCASResult failed(OSStatus s) { return {Case::failed, std::nullopt, s}; }
  static KeyStoreCASResult done() { return {Case::done, std::nullopt, 0}; }
  static KeyStoreCASResult locked() { return {Case::locked, std::nullopt, 0}; }
  static KeyStoreCASResult missingEntitlement() { return {Case::missingEntitlement, std::nullopt, 0}; }

  bool operator==(const KeyStoreCASResult& o) const {
    if (kind != o.kind) return false;
    if (kind == Case::conflict) return current == o.current;
    if (kind == Case::failed) return status == o.status;
    return true;
  }
};

using KeyStoreItems = std::map<std::string, Bytes>;  // account text → bytes

// The arguments are taken when an operation is called, so the task may be awaited after
// they are gone.
class CodesKeyStore {
 public:
  template <class T>
  using Task = platform::Task<T>;
  virtual ~CodesKeyStore() = default;
  virtual Task<KeyStoreResult<Bytes>> read(const KeyStoreName& name) = 0;
  // Creates or replaces.
  virtual Task<KeyStoreWriteResult> write(ByteView bytes, const KeyStoreName& name) = 0;
  // An absent item is done too.
  virtual Task<KeyStoreWriteResult> deleteItem(const KeyStoreName& name) = 0;
  // Every item of the kind; none gives found with an empty map.
  virtual Task<KeyStoreResult<KeyStoreItems>> list(KeyStoreName::Kind kind) = 0;
  // Only when absent; else conflict with the present bytes.
  virtual Task<KeyStoreCASResult> create(ByteView bytes, const KeyStoreName& name) = 0;
  // Only while the item holds exactly the expected bytes; an absent item is a conflict.
  virtual Task<KeyStoreCASResult> replace(ByteView newBytes, const KeyStoreName& name, ByteView expected) = 0;
  virtual Task<KeyStoreCASResult> deleteIf(const KeyStoreName& name, ByteView expected) = 0;
};

}  // namespace halvo
