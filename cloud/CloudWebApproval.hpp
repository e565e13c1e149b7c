#pragma once
// Letting a browser tab open Cloud on the web: the tab and this computer swap nonces
// through the service (the tab commits to its nonce first), both derive four words from
// one digest, the user compares them on the notch, and only after "They match" and Confirm
// it's you is the Cloud key sealed to the tab's P-256 key and sent.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/ConfirmClient.hpp"
#include "cloud/CloudActivity.hpp"
#include "platform/Bytes.hpp"
#include "platform/Result.hpp"
#include "platform/Task.hpp"
#include "vault/CloudKey.hpp"

namespace halvo {

class DropHTTP;
namespace platform {
class P256PrivateKey;
class RunLoop;
}  // namespace platform

struct CloudWebPending {
  std::string requestId;
  std::string tabPub;
  std::string tabCommit;
  std::optional<std::string> whereLine;
  std::string state;
  double expiresAt = 0;  // ms since 1970
  std::optional<std::string> macNonce;
  std::optional<std::string> tabNonce;
  std::optional<std::string> answeredBy;
  bool operator==(const CloudWebPending&) const = default;
};

struct CloudWebPendingList {
  std::vector<CloudWebPending> approvals;
  bool operator==(const CloudWebPendingList&) const = default;
  // None when the body is not an object with "approvals", or an approval lacks a required
  // field or has one of the wrong type. The answer's byte cap bounds how many it holds.
  static std::optional<CloudWebPendingList> decode(std::string_view body);
};

struct CloudWebWork {
  CloudWebPending pending;
  platform::Bytes macNonce;
  bool operator==(const CloudWebWork&) const = default;
};

inline constexpr std::size_t kCloudWebMacNonceBytes = 32;
inline constexpr std::size_t kCloudWebSealNonceBytes = 12;
inline constexpr std::size_t kCloudWebSealedBytes = 129;  // 65 + 12 + 36 + 16

namespace CloudWebCrypto {
enum class SealError { tabKey, key };
platform::Bytes commitment(platform::ByteView tabPub, platform::ByteView tabNonce);
platform::Bytes sasDigest(std::string_view requestId, platform::ByteView tabPub, platform::ByteView tabNonce,
                          platform::ByteView macNonce);
platform::Result<platform::Bytes, SealError> seal(const CloudKey& key, platform::ByteView tabPub, std::string_view requestId,
                                                  const platform::P256PrivateKey& ephemeral, platform::ByteView nonce);
// Whether the tab's decoded nonce opens its decoded commitment.
bool commitmentHolds(const CloudWebPending& pending);
}  // namespace CloudWebCrypto

// The ask shown for a pending approval whose commitment held, with the words of `macNonce`.
CloudApprovalAsk cloudApprovalAsk(const CloudWebPending& pending, platform::ByteView macNonce);
// The first 4 characters of the request id's UTF-8 in unpadded base64url.
std::string approvalLogTag(std::string_view requestId);

// The buttons an ask can hear.
struct CloudApprovalButton {
  enum class Case { allow, deny, other };
  Case kind = Case::other;
  std::string logName;  // other
};

class CloudWebApprovalController {
 public:
  using ConfirmResult = platform::Result<ConfirmToken, ConfirmItsYouError>;
  struct Deps {
    const DropHTTP* http = nullptr;
    platform::RunLoop* loop = nullptr;
    // The ask to show (pinned or not), or none to end the activity.
    std::function<void(const std::optional<CloudApprovalAsk>&, bool pinned)> post;
    std::function<platform::Task<ConfirmResult>(ConfirmAction, std::string)> confirm;
    // The account's Cloud key, none when this computer has none; empty: no source installed.
    std::function<platform::Task<std::optional<CloudKey>>()> keySource;
    std::function<void(const std::string&)> log;
    std::function<std::int64_t()> nowMs;
    std::function<platform::Bytes(std::size_t)> random;
    std::function<platform::P256PrivateKey()> ephemeral;  // empty: a fresh key each seal
  };

  static constexpr std::string_view kListPath = "/v1/cloud/web/approvals";
  static constexpr std::chrono::seconds kPollEvery{2};
  static constexpr std::chrono::milliseconds kSentStays{2400};
  static constexpr std::chrono::milliseconds kFailedStays{6000};
  static constexpr std::string_view kNoKeySentence =
      "This Mac doesn't have your Cloud key yet, so it can't let a browser in. Approve it from a Mac that has it, or use "
      "the recovery key on the page.";
  static constexpr std::string_view kNotLetInSentence =
      "That browser wasn't let in, and nothing was sent to it. Start again on the page.";

  explicit CloudWebApprovalController(Deps deps);
  ~CloudWebApprovalController();
  CloudWebApprovalController(const CloudWebApprovalController&) = delete;
  CloudWebApprovalController& operator=(const CloudWebApprovalController&) = delete;

  void start();
  void stop();
  // A hint from the Drop engine's hint connection.
  void hint();
  // A button of the ask; a text is why nothing was done.
  std::optional<std::string> handleAction(const CloudApprovalButton& button);

  platform::Task<void> poll();
  platform::Task<void> approve(CloudApprovalAsk ask);
  platform::Task<void> refuse(std::string requestId);

  const std::optional<CloudWebWork>& work() const { return work_; }
  const std::optional<CloudApprovalAsk>& shown() const { return shown_; }
  bool polling() const { return polling_; }
  // Requests waiting on the service now (a quitting program must not pull the transport
  // from under them).
  int inFlight() const { return inFlight_; }

 private:
  platform::Task<void> pollOnce();
  platform::Task<void> pollingLoop();
  void showAsk(const CloudWebPending& listed, const CloudWebWork& work);
  void ensurePolling();
  void fail(CloudApprovalAsk ask, std::string text);
  void setShown(std::optional<CloudApprovalAsk> ask, bool pinned = true);
  void clear();
  void log(const std::string& line) const {
    if (deps_.log) deps_.log(line);
  }
  void spawnHere(platform::Task<void> task);

  Deps deps_;
  std::optional<CloudWebWork> work_;
  std::optional<CloudApprovalAsk> shown_;
  bool polling_ = false;
  bool pollRunning_ = false;
  bool pollAgain_ = false;
  bool started_ = false;
  int inFlight_ = 0;
  std::uint64_t generation_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo
