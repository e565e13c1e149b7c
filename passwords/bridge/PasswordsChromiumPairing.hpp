#pragma once
// The pairing of Chromium extensions: an extension's 32-byte key becomes a request with
// four words both sides show; approving it stores only a hash of the key. One pending
// request at a time, live for 300 seconds. Thread-safe: one lock guards the pairs and
// the request, and the callbacks run after it is released.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/Uuid.hpp"
#include "vault/PasswordsLoginDraft.hpp"

namespace halvo {

class PasswordsChromiumPairing {
 public:
  using KeyHash = std::array<std::uint8_t, 32>;
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  // How long a request can be approved, in seconds.
  static constexpr double requestLifetimeSeconds = 300;

  struct Request {
    platform::Uuid id;
    KeyHash keyHash{};
    std::vector<std::string> words;
    PasswordsBrowser browser = PasswordsBrowser::other;
    std::optional<std::string> browserVersion;
    std::chrono::system_clock::time_point at;
    bool operator==(const Request&) const = default;
  };
  struct Pair {
    std::string keyHash;  // standard base64 of the 32-byte hash
    std::string browser;
    double pairedAt = 0;  // seconds since 2001-01-01 UTC
    bool operator==(const Pair&) const = default;
  };
  struct KeyState {
    enum class Case { paired, pending, notPaired };
    Case kind = Case::notPaired;
    std::vector<std::string> words;  // pending
    bool operator==(const KeyState&) const = default;
  };
  enum class Approval { paired, ended, notSaved };

  class Store {
   public:
    virtual ~Store() = default;
    // None when the stored list could not be read (not when there is none: that is empty).
    virtual std::optional<std::vector<Pair>> read() = 0;
    virtual bool write(const std::vector<Pair>& pairs) = 0;
  };
  class KeychainPairs final : public Store {
   public:
    static constexpr std::string_view service = "com.pelk27w.halvo.passwords.chromium-pairs";
    static constexpr std::string_view account = "pairs";
    KeychainPairs(platform::KeychainStore& keychain, std::function<void(const std::string&)> log);
    std::optional<std::vector<Pair>> read() override;
    bool write(const std::vector<Pair>& pairs) override;

   private:
    platform::KeychainStore& keychain_;
    std::function<void(const std::string&)> log_;
  };
  class MemoryPairs final : public Store {
   public:
    std::optional<std::vector<Pair>> read() override;
    bool write(const std::vector<Pair>& pairs) override;
    std::mutex lock;
    std::vector<Pair> pairs;
    bool refuseWrites = false;
    bool refuseReads = false;
  };

  PasswordsChromiumPairing(std::shared_ptr<Store> store, Clock now,
                           std::function<platform::Bytes()> nonce, std::function<void(const std::string&)> log);

  bool isPaired(const std::optional<std::string>& key);
  std::optional<Request> request(const std::optional<std::string>& key, PasswordsBrowser browser,
                                 std::optional<std::string> browserVersion);
  KeyState state(const std::optional<std::string>& key);
  Approval approve(const platform::Uuid& requestID);
  void turnDown(const platform::Uuid& requestID);
  // The key hashes of the stored pairs, read under the lock.
  std::vector<KeyHash> pairedHashes();

  void setOnRequest(std::function<void(const Request&)> f);
  void setOnPaired(std::function<void(const KeyHash&)> f);

  static std::optional<std::array<std::uint8_t, 32>> decodeExtensionKey(const std::optional<std::string>& text);
  static KeyHash keyHash(const std::array<std::uint8_t, 32>& key);
  static std::vector<std::string> pairWords(const std::array<std::uint8_t, 32>& key, platform::ByteView nonce);
  static std::string browserName(PasswordsBrowser browser);
  // Constant-time equality of two key hashes.
  static bool sameHash(const KeyHash& a, const KeyHash& b);

 private:
  // With the lock held.
  const std::vector<Pair>* loadedPairs();
  std::optional<Request> liveRequest();
  bool pairedLocked(const KeyHash& hash);

  std::shared_ptr<Store> store_;
  Clock now_;
  std::function<platform::Bytes()> nonce_;
  std::function<void(const std::string&)> log_;
  std::mutex lock_;
  std::optional<std::vector<Pair>> pairs_;
  std::optional<Request> pending_;
  std::function<void(const Request&)> onRequest_;
  std::function<void(const KeyHash&)> onPaired_;
};

}  // namespace halvo
