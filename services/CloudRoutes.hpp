#pragma once
// The Cloud service: each account's key record, its items (a file or a folder) with their
// file rows, and each file's sealed parts checked against their size and SHA-256 and kept
// as files named by the service. A commit keeps an item only when every part is in; trash,
// restore and delete-now move it, a Confirm token from the account side checked where the
// client sends one (delete-now always). Public links are not served here (501).
#include <cstdint>
#include <optional>
#include <string_view>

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

class AccountRoutes;

class CloudRoutes {
 public:
  CloudRoutes(ServiceStore& store, ServiceEnvironment& env, AccountRoutes& account)
      : store_(store), env_(env), account_(account) {}
  static platform::Result<void, StoreError> createTables(ServiceStore& store);
  static bool isCloudPath(std::string_view path) { return path == "/v1/cloud" || path.starts_with("/v1/cloud/"); }
  std::optional<platform::Result<ServiceReply, StoreError>> route(const ServiceRequest& request, std::int64_t account);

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
  Answer putPart(const ServiceRequest& r, std::int64_t account, const std::string& fileId, const std::string& index);
  Answer getPart(std::int64_t account, const std::string& fileId, const std::string& index);
  Answer header(std::int64_t account, const std::string& fileId);
  std::int64_t now() const { return env_.nowMs(); }

  ServiceStore& store_;
  ServiceEnvironment& env_;
  AccountRoutes& account_;
};

}  // namespace halvo::services
