#pragma once
// The sign-ins waiting for the browser: newest first, at most three, each alive 15
// minutes from its last start, kept as one JSON document in a keychain item, and in
// memory when the keychain refuses. Main loop only; never fails towards its caller.
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/Clock.hpp"
#include "platform/KeychainStore.hpp"
#include "quorvokit/QuorvoSignIn.hpp"
#include "platform/Result.hpp"

namespace halvo::quorvo::signin {

struct StoredFlow {
  std::string verifier;
  std::optional<Provider> provider;  // none: the browser door
  platform::Clock::WallTime createdAt;
  platform::Clock::WallTime startedAt;
  bool operator==(const StoredFlow&) const = default;
  // Started in the browser: no provider was picked.
  bool viaBrowser() const { return !provider; }

  static StoredFlow make(std::string verifier, std::optional<Provider> provider, platform::Clock::WallTime createdAt,
                         std::optional<platform::Clock::WallTime> startedAt = std::nullopt) {
    return {std::move(verifier), provider, createdAt, startedAt.value_or(createdAt)};
  }
  std::string door() const { return provider ? std::string(rawValue(*provider)) : "browser"; }
  std::string challenge() const { return challengeFor(verifier); }
  std::string logID() const { return challenge().substr(0, 8); }
  std::optional<Pending> pending() const {
    if (!provider) return std::nullopt;
    return Pending{verifier, *provider, startedAt};
  }
};

class SignInVault {
 public:
  virtual ~SignInVault() = default;
  virtual std::optional<platform::Bytes> load() = 0;
  // None removes what is stored. True when the storage took the change.
  virtual bool save(const std::optional<platform::Bytes>& bytes) = 0;
};

class KeychainSignInVault final : public SignInVault {
 public:
  KeychainSignInVault(platform::KeychainStore& store, std::string service, std::string account)
      : store_(store), service_(std::move(service)), account_(std::move(account)) {}
  std::optional<platform::Bytes> load() override;
  bool save(const std::optional<platform::Bytes>& bytes) override;

 private:
  platform::KeychainStore& store_;
  std::string service_, account_;
};

class MemorySignInVault final : public SignInVault {
 public:
  explicit MemorySignInVault(std::optional<platform::Bytes> initial = std::nullopt) : data(std::move(initial)) {}
  std::optional<platform::Bytes> load() override { return data; }
  bool save(const std::optional<platform::Bytes>& bytes) override {
    if (refusesWrites) return false;
    data = bytes;
    return true;
  }
  std::optional<platform::Bytes> data;
  bool refusesWrites = false;
};

inline constexpr std::chrono::seconds kPendingLifetime{900};
inline constexpr std::size_t kPendingCapacity = 3;

// Why the stored sign-in flows do not decode; a version other than 2 keeps its number.
struct PendingFlowsError {
  enum class Kind {
    notAnObject, noVersion, otherVersion, noFlows, flowNotAnObject, noVerifierOrCreated, createdOutOfRange,
    startedNotANumber, startedOutOfRange, providerNotAString, unknownProvider
  } kind;
  std::int64_t version = 0;  // otherVersion
  std::string sentence() const;
  bool operator==(const PendingFlowsError&) const = default;
};

class PendingStore {
 public:
  using Now = std::function<platform::Clock::WallTime()>;
  using LogLine = std::function<void(const std::string&)>;
  PendingStore(SignInVault& vault, Now now, LogLine log) : vault_(vault), now_(std::move(now)), log_(std::move(log)) {}

  std::vector<StoredFlow> flows();
  void push(StoredFlow flow);
  void remove(const std::string& verifier);
  void removeAll();
  std::optional<StoredFlow> newest();
  std::optional<StoredFlow> restamp(const std::string& verifier);
  static bool isLive(const StoredFlow& flow, platform::Clock::WallTime now);

  // The stored document (version 2) of a list, and back; for the store and its tests.
  static platform::Bytes encode(const std::vector<StoredFlow>& flows);
  static platform::Result<std::vector<StoredFlow>, PendingFlowsError> decode(platform::ByteView bytes);

 private:
  std::vector<StoredFlow> load();
  void save(const std::vector<StoredFlow>& flows);

  SignInVault& vault_;
  Now now_;
  LogLine log_;
  std::optional<std::vector<StoredFlow>> fallback_;
};

}  // namespace halvo::quorvo::signin
