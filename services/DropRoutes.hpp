#pragma once
// The Drop service: each account's profile (pid, name and tag), its versioned device list,
// friends and friend requests, drops to friends with their chunks checked against their
// SHA-256 and kept as files named by the service, the inbox and receipts, and replays of a
// repeated operation id; groups of friends a drop can go to, and blocks. Links are not
// served here (501): their page is on the web, which these services do not answer.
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

inline constexpr std::size_t kMaxDropNameBytes = 32;             // a profile's name, UTF-8 bytes
inline constexpr std::int64_t kMaxDropBytes = 64LL << 30;         // one drop's size, bytes (64 GiB)
inline constexpr std::int64_t kMaxDropChunks = 1 << 20;           // chunks of one drop
inline constexpr std::size_t kMaxDropMetaBytes = 64 * 1024;       // a drop's sealed meta, bytes of text
inline constexpr std::size_t kMaxDropRecipients = 64;             // friends one drop goes to
inline constexpr std::size_t kMaxDropKeyBytes = 4096;             // a device's key or wrap, bytes of text
inline constexpr std::size_t kMaxDropGroupNameBytes = 64;         // a group's name, UTF-8 bytes
inline constexpr std::int64_t kMaxDropGroupMembers = 64;          // members and invited of one group

class DropRoutes {
 public:
  DropRoutes(ServiceStore& store, ServiceEnvironment& env) : store_(store), env_(env) {}
  static platform::Result<void, StoreError> createTables(ServiceStore& store);
  static bool isDropPath(std::string_view path);
  std::optional<platform::Result<ServiceReply, StoreError>> route(const ServiceRequest& request, std::int64_t account);

 private:
  using Answer = platform::Result<ServiceReply, StoreError>;
  Answer get(const ServiceRequest& r, std::int64_t account);
  Answer post(const ServiceRequest& r, std::int64_t account);
  Answer put(const ServiceRequest& r, std::int64_t account);
  Answer inbox(const ServiceRequest& r, std::int64_t account);
  Answer createDrop(const ServiceRequest& r, std::int64_t account);
  Answer dropAction(const ServiceRequest& r, std::int64_t account, const std::string& dropId, const std::string& action);
  Answer friendRequest(const ServiceRequest& r, std::int64_t account);
  Answer groups(std::int64_t account);
  Answer groupAction(const ServiceRequest& r, std::int64_t account, const std::vector<std::string>& p);
  Answer block(std::int64_t account, std::int64_t them);
  std::int64_t now() const { return env_.nowMs(); }

  ServiceStore& store_;
  ServiceEnvironment& env_;
};

}  // namespace halvo::services
