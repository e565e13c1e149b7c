#pragma once
// The Cloud service: each account's key record, its items (a file or a folder) with their
// file rows, and each file's sealed parts checked against their size and SHA-256 and kept
// as files named by the service. A commit keeps an item only when every part is in; trash,
// restore and delete-now move it, a Confirm token from the account side checked where the
// client sends one (delete-now always). A public link is a copy of one kept file's sealed
// parts behind a page of these services, until it ends. A browser tab asking to open Cloud
// and the homes letting it in meet in the web approvals.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.hpp"
#include "services/ServiceHttp.hpp"
#include "services/ServiceStore.hpp"
#include "services/Services.hpp"

namespace halvo::services {

inline constexpr std::int64_t kCloudQuotaBytes = 50'000'000'000;      // one account's Cloud, bytes
inline constexpr std::int64_t kCloudFileMaxBytes = 10'000'000'000;    // one kept file, bytes
inline constexpr std::int64_t kCloudPartPlainBytes = 8'388'608;       // plaintext of a full part, bytes
inline constexpr std::int64_t kCloudPartSealBytes = 28;               // nonce and tag a sealed part adds, bytes
inline constexpr std::size_t kCloudFilesPerItem = 100'000;            // file rows of one item
inline constexpr std::size_t kCloudFilesPage = 1000;                  // file rows per listing page
inline constexpr std::size_t kCloudIdBytes = 64;                      // an item or file id, bytes of text
inline constexpr std::size_t kCloudTextBytes = 64 * 1024;             // a sealed name, wrap or header, bytes of text
inline constexpr std::int64_t kCloudTrashMs = 30LL * 24 * 3600 * 1000;  // a trashed item can come back this long
inline constexpr std::int64_t kCloudSpaceFreesMs = 30LL * 24 * 3600 * 1000;  // a kept item's space frees this long after its keep
inline constexpr std::int64_t kCloudLinkDaysMax = 30;                  // the longest a public link lasts, days
inline constexpr std::int64_t kCloudWebRequestMs = 10 * 60'000;        // a browser's ask waits this long for a home
inline constexpr std::size_t kCloudWebRequestsOpen = 8;                // asks of one account waiting at once
inline constexpr std::size_t kCloudWebWhereBytes = 200;                // a browser's where line, bytes

class AccountRoutes;

class CloudRoutes {
 public:
  CloudRoutes(ServiceStore& store, ServiceEnvironment& env, AccountRoutes& account)
      : store_(store), env_(env), account_(account) {}
  static platform::Result<void, StoreError> createTables(ServiceStore& store);
  static bool isCloudPath(std::string_view path) { return path == "/v1/cloud" || path.starts_with("/v1/cloud/"); }
  // A public link's page and its sealed pieces, asked for without a session.
  static bool isLinkPagePath(std::string_view path) { return path.starts_with("/c/"); }
  // The browser tab's side of a web approval: a change there is what a home hears a hint of.
  static bool isWebRequestPath(std::string_view path) { return path.starts_with("/v1/cloud/web/requests"); }
  std::optional<platform::Result<ServiceReply, StoreError>> route(const ServiceRequest& request, std::int64_t account);
  platform::Result<ServiceReply, StoreError> linkPage(const ServiceRequest& request);

 private:
  using Answer = platform::Result<ServiceReply, StoreError>;
  Answer dispatch(const ServiceRequest& r, std::int64_t account);
  Answer me(std::int64_t account);
  Answer putKey(const ServiceRequest& r, std::int64_t account);
  Answer listItems(std::int64_t account);
  Answer reserve(const ServiceRequest& r, std::int64_t account);
  Answer itemFiles(const ServiceRequest& r, std::int64_t account, const std::string& itemId);
  Answer addFiles(const ServiceRequest& r, std::int64_t account, const std::string& itemId);
  Answer commit(const ServiceRequest& r, std::int64_t account, const std::string& itemId);
  Answer move(const ServiceRequest& r, std::int64_t account, const std::string& itemId, const std::string& verb);
  Answer deleteNow(const ServiceRequest& r, std::int64_t account, const std::string& itemId);
  // The item's part rows go, and their files once the transaction commits.
  platform::Result<void, StoreError> dropParts(std::int64_t account, const std::string& itemId);
  Answer putPart(const ServiceRequest& r, std::int64_t account, const std::string& fileId, const std::string& index);
  Answer getPart(const ServiceRequest& r, std::int64_t account, const std::string& fileId, const std::string& index);
  Answer header(std::int64_t account, const std::string& fileId);
  Answer makeLink(const ServiceRequest& r, std::int64_t account, const std::string& fileId);
  Answer linkJob(std::int64_t account, const std::string& job);
  // The browser's ask (its tab's side) and the homes' list, nonce and answer.
  Answer webRequest(const ServiceRequest& r, std::int64_t account, const std::vector<std::string>& p);
  Answer webApprovals(const ServiceRequest& r, std::int64_t account, const std::vector<std::string>& p);
  std::int64_t now() const { return env_.nowMs(); }

  ServiceStore& store_;
  ServiceEnvironment& env_;
  AccountRoutes& account_;
};

}  // namespace halvo::services
