#include "services/Services.hpp"

#include <algorithm>
#include <set>

#include "services/AccountRoutes.hpp"
#include "services/CloudRoutes.hpp"
#include "services/DropRoutes.hpp"
#include "services/SyncRoutes.hpp"

namespace halvo::services {

std::string_view sentence(AccountMakeError e) {
  switch (e) {
    case AccountMakeError::badEmail: return "That is not an email address.";
    case AccountMakeError::badPassword: return "A password is 8 to 1024 bytes long.";
    case AccountMakeError::exists: return "An account with that address is already there.";
    case AccountMakeError::store: return "The account could not be written to the services' database.";
    case AccountMakeError::badHandle: return "A Drop handle is a name of up to 32 bytes without \"#\", then \"#\" and a tag of 1 to 6 digits.";
    case AccountMakeError::handleTaken: return "Another account already has that Drop handle.";
  }
  return "The account was not made.";
}

Services::Services(ServiceStore& store, ServiceEnvironment env) : store_(store), env_(std::move(env)) {
  account_ = std::make_unique<AccountRoutes>(store_, env_);
  sync_ = std::make_unique<SyncRoutes>(store_, env_, *account_);
  drop_ = std::make_unique<DropRoutes>(store_, env_);
  cloud_ = std::make_unique<CloudRoutes>(store_, env_, *account_);
}
Services::~Services() = default;

platform::Result<std::unique_ptr<Services>, StoreError> Services::make(ServiceStore& store, ServiceEnvironment env) {
  if (auto t = store.begin(); !t) return std::unexpected(t.error());
  for (auto create : {&AccountRoutes::createTables, &SyncRoutes::createTables, &DropRoutes::createTables,
                      &CloudRoutes::createTables})
    if (auto made = create(store); !made) {
      store.rollback();
      return std::unexpected(made.error());
    }
  if (auto t = store.commit(); !t) return std::unexpected(t.error());
  return std::unique_ptr<Services>(new Services(store, std::move(env)));
}

void Services::setOrigin(std::string origin) {
  std::lock_guard lock(mutex_);
  env_.origin = std::move(origin);
}

platform::Result<void, AccountMakeError> Services::makeAccount(const std::string& email, const std::string& password,
                                                               const std::optional<DropHandleChoice>& handle) {
  std::lock_guard lock(mutex_);
  if (handle && !DropRoutes::handleValid(*handle)) return std::unexpected(AccountMakeError::badHandle);
  if (!store_.begin()) return std::unexpected(AccountMakeError::store);
  auto made = account_->makeAccount(email, password);
  if (made && handle) {
    auto held = drop_->holdHandle(*made, *handle);
    if (!held) made = std::unexpected(AccountMakeError::store);
    else if (!*held) made = std::unexpected(AccountMakeError::handleTaken);
  }
  if (!made) {
    store_.rollback();
    return std::unexpected(made.error());
  }
  if (!store_.commit()) return std::unexpected(AccountMakeError::store);
  return {};
}

std::int64_t Services::accountOf(const ServiceRequest& request) {
  std::lock_guard lock(mutex_);
  if (!store_.begin()) return 0;
  auto account = account_->sessionAccount(request);
  if (!account || !store_.commit()) {
    store_.rollback();
    return 0;
  }
  return *account;
}

std::optional<ServiceReply> Services::admit(const ServiceRequest& head, std::uint64_t declaredBytes) {
  // Every /v1/ route answers 401 without a session: its body is not worth reading.
  if (SyncRoutes::isSyncPath(head.path) && accountOf(head) == 0)
    return ServiceReply{401, R"({"error":"unauthorized"})", "application/json", {}};
  // A Cloud part is never larger than a full sealed one.
  if (head.method == "PUT" && CloudRoutes::isCloudPath(head.path) && takesBodyFile(head.method, head.path) &&
      declaredBytes > static_cast<std::uint64_t>(kCloudPartPlainBytes + kCloudPartSealBytes))
    return ServiceReply{413, R"({"error":"chunk_size"})", "application/json", {}};
  return std::nullopt;
}

// The accounts a Drop write may change things for: the writer's friends, the other side of
// each friend request it has and the people of its groups, read before the write and after
// it (a block or a leave ends the tie it has to tell of). A hint only says "look now", so one
// too many costs a listing and one too few a wait for the next poll.
bool Services::hintsFor(const ServiceRequest& request, std::int64_t account) const {
  return env_.hint && account != 0 && request.method != "GET" && DropRoutes::isDropPath(request.path);
}

void Services::addNeighbours(std::int64_t account, std::set<std::int64_t>& into) {
  auto others = store_.run(
      "SELECT b FROM drop_friends WHERE a = ?1 UNION SELECT a FROM drop_friends WHERE b = ?1 UNION SELECT to_account FROM "
      "drop_requests WHERE from_account = ?1 UNION SELECT from_account FROM drop_requests WHERE to_account = ?1 UNION SELECT "
      "o.account FROM drop_group_members m JOIN drop_group_members o ON o.group_id = m.group_id WHERE m.account = ?1",
      {account});
  if (others)
    for (const auto& row : *others) into.insert(row.integer(0));
}

void Services::hintAfter(const ServiceRequest& request, std::int64_t account, std::set<std::int64_t> accounts) {
  const std::string kind = request.path.starts_with("/v1/friends") || request.path.starts_with("/v1/blocks") ? "request"
                           : request.path.starts_with("/v1/groups")                                        ? "group"
                           : request.path.find("/receipt") != std::string::npos                             ? "receipt"
                                                                                                            : "drop";
  addNeighbours(account, accounts);
  accounts.insert(account);  // the writer's other homes
  for (auto a : accounts) env_.hint(a, kind);
}

ServiceReply Services::handle(const ServiceRequest& request) {
  std::lock_guard lock(mutex_);
  std::int64_t writer = 0;
  std::set<std::int64_t> before;
  if (auto begun = store_.begin(); !begun)
    return jsonError(503, "busy", sentence(begun.error()));
  auto answer = [&]() -> std::optional<platform::Result<ServiceReply, StoreError>> {
    if (auto a = account_->route(request)) return a;
    if (DropRoutes::isLinkPath(request.path)) return drop_->linkRoute(request);
    if (SyncRoutes::isSyncPath(request.path)) {
      auto account = account_->sessionAccount(request);
      if (!account) return std::unexpected(account.error());
      writer = *account;
      if (hintsFor(request, writer)) addNeighbours(writer, before);
      if (DropRoutes::isDropPath(request.path)) return drop_->route(request, *account);
      if (CloudRoutes::isCloudPath(request.path)) return cloud_->route(request, *account);
      return sync_->route(request, *account);
    }
    if (CloudRoutes::isLinkPagePath(request.path)) return cloud_->linkPage(request);
    return std::nullopt;
  }();
  if (!answer) {
    store_.rollback();
    return jsonError(501, "not_served",
                     "These local services do not serve " + request.method + " " + request.path + ".");
  }
  if (!*answer) {
    store_.rollback();
    return jsonError(500, "store", sentence(answer->error()));
  }
  if (auto committed = store_.commit(); !committed) {
    store_.rollback();
    return jsonError(500, "store", sentence(committed.error()));
  }
  if ((*answer)->status / 100 == 2 && env_.sessionEnded && request.method == "POST" && request.path == "/auth/logout")
    env_.sessionEnded(request.bearer());
  // A replayed operation changed nothing, so it wakes no one.
  const bool replayed = std::ranges::any_of((*answer)->headers, [](const auto& h) { return h.first == "Halvo-Replayed"; });
  if ((*answer)->status / 100 == 2 && !replayed && hintsFor(request, writer)) hintAfter(request, writer, std::move(before));
  // A browser's ask changed: the account's homes look at once instead of at their next poll.
  if ((*answer)->status / 100 == 2 && !replayed && env_.hint && writer != 0 && request.method != "GET" &&
      CloudRoutes::isWebRequestPath(request.path))
    env_.hint(writer, "cloud_approval");
  return std::move(**answer);
}

}  // namespace halvo::services
