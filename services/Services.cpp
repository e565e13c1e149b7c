#include "services/Services.hpp"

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

platform::Result<void, AccountMakeError> Services::makeAccount(const std::string& email, const std::string& password) {
  std::lock_guard lock(mutex_);
  if (!store_.begin()) return std::unexpected(AccountMakeError::store);
  auto made = account_->makeAccount(email, password);
  if (!made) {
    store_.rollback();
    return made;
  }
  if (!store_.commit()) return std::unexpected(AccountMakeError::store);
  return {};
}

ServiceReply Services::handle(const ServiceRequest& request) {
  std::lock_guard lock(mutex_);
  if (auto begun = store_.begin(); !begun)
    return jsonError(503, "busy", sentence(begun.error()));
  auto answer = [&]() -> std::optional<platform::Result<ServiceReply, StoreError>> {
    if (auto a = account_->route(request)) return a;
    if (SyncRoutes::isSyncPath(request.path)) {
      auto account = account_->sessionAccount(request);
      if (!account) return std::unexpected(account.error());
      if (DropRoutes::isDropPath(request.path)) return drop_->route(request, *account);
      if (CloudRoutes::isCloudPath(request.path)) return cloud_->route(request, *account);
      return sync_->route(request, *account);
    }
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
  return std::move(**answer);
}

}  // namespace halvo::services
