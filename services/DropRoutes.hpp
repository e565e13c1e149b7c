#pragma once
// The Drop service: each account's profile (pid, name and tag), its versioned device list,
// friends and friend requests, drops to friends with their chunks checked against their
// SHA-256 and kept as files named by the service, the inbox and receipts, and replays of a
// repeated operation id; groups of friends a drop can go to, and blocks. A drop made to a
// link has no recipients: its page and its sealed parts are fetched by anyone who holds the
// link (the key stays in its fragment, which no request carries). A drop ends on the
// services' own clock: its parts are let go and reads of it answer 410 "gone".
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
inline constexpr std::int64_t kDropKeepMs = 7 * 86'400'000;       // a drop to people waits this long after its upload
inline constexpr std::int64_t kDropLinkMs = 24 * 3'600'000;       // a link works this long after its upload
inline constexpr std::size_t kMaxDropLinkIdBytes = 64;            // a link id in a page's path

class DropRoutes {
 public:
  DropRoutes(ServiceStore& store, ServiceEnvironment& env) : store_(store), env_(env) {}
  static platform::Result<void, StoreError> createTables(ServiceStore& store);
  static bool isDropPath(std::string_view path);
  // A link's page and parts, "/d/<link id>...", asked without a session.
  static bool isLinkPath(std::string_view path) { return path.starts_with("/d/"); }
  std::optional<platform::Result<ServiceReply, StoreError>> route(const ServiceRequest& request, std::int64_t account);
  platform::Result<ServiceReply, StoreError> linkRoute(const ServiceRequest& request);
  static bool handleValid(const DropHandleChoice& handle);
  // Gives the account's profile this tag (and name), so its handle is known before it picks
  // a name; false when another account holds the handle.
  platform::Result<bool, StoreError> holdHandle(std::int64_t account, const DropHandleChoice& handle);
  // Drops whose time ran out by now: marked expired and their parts let go (once the
  // transaction commits). Run in a transaction of its own before a Drop request's, so a
  // refused request does not take it back.
  platform::Result<void, StoreError> endExpired();

 private:
  using Answer = platform::Result<ServiceReply, StoreError>;
  Answer get(const ServiceRequest& r, std::int64_t account);
  Answer post(const ServiceRequest& r, std::int64_t account);
  Answer put(const ServiceRequest& r, std::int64_t account);
  Answer inbox(const ServiceRequest& r, std::int64_t account);
  Answer createDrop(const ServiceRequest& r, std::int64_t account);
  Answer dropAction(const ServiceRequest& r, std::int64_t account, const std::string& publicId, const std::string& action);
  Answer friendRequest(const ServiceRequest& r, std::int64_t account);
  Answer groups(std::int64_t account);
  Answer groupAction(const ServiceRequest& r, std::int64_t account, const std::vector<std::string>& p);
  Answer block(std::int64_t account, std::int64_t them);
  std::int64_t now() const { return env_.nowMs(); }

  ServiceStore& store_;
  ServiceEnvironment& env_;
};

}  // namespace halvo::services
