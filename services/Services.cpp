#include "services/Services.hpp"

#include <algorithm>
#include <set>

#include "services/AccountRoutes.hpp"
#include "services/CloudRoutes.hpp"
#include "services/DropRoutes.hpp"
#include "services/SyncRoutes.hpp"

#include <filesystem>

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
  if (auto swept = sweepOrphans(store); !swept) return std::unexpected(swept.error());
  return std::unique_ptr<Services>(new Services(store, std::move(env)));
}

platform::Result<void, StoreError> Services::sweepOrphans(ServiceStore& store) {
  auto named = store.run(
      "SELECT file FROM cloud_parts UNION SELECT file FROM cloud_link_parts UNION SELECT file FROM drop_chunks UNION SELECT "
      "picture_file FROM feedback_reports WHERE picture_file IS NOT NULL");
  if (!named) return std::unexpected(named.error());
  std::set<std::string> names;
  for (const auto& row : *named) names.insert(row.text(0));
  std::error_code ec;
  const auto folder = store.folder() / "files";
  std::vector<std::filesystem::path> orphans;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    if (!names.contains(it->path().filename().string())) orphans.push_back(it->path());
  for (const auto& file : orphans) std::filesystem::remove(file, ec);
  return {};
}

void Services::sweep() {
  const std::int64_t now = env_.nowMs();
  if (swept_ && now - lastSweepMs_ < kSweepEveryMs && now >= lastSweepMs_) return;
  if (!store_.begin()) return;
  // A link that ended lets its copies go at once; its row stays a while, so its page can
  // still say that it ended.
  auto copies = store_.run("SELECT p.file FROM cloud_link_parts p JOIN cloud_links l ON l.link_id = p.link_id WHERE l.expires_at < ?",
                           {now});
  if (copies)
    for (const auto& row : *copies) store_.unlinkAfterCommit(store_.folder() / "files" / row.text(0));
  const std::pair<const char*, std::int64_t> kPurges[] = {
      {"DELETE FROM sessions WHERE created_at <= ?", now - kSessionMs},
      {"DELETE FROM twostep_pending WHERE until < ? OR used != 0", now},
      {"DELETE FROM handoffs WHERE until < ? OR used != 0", now},
      {"DELETE FROM lock_links WHERE until < ? OR used != 0", now},
      {"DELETE FROM confirm_tokens WHERE until < ? OR used != 0", now},
      {"DELETE FROM sync_challenges WHERE until < ?", now - kEndedRowsKeepMs},
      {"DELETE FROM sync_recovery_attempts WHERE at < ?", now - kSyncRecoveryAttemptsMs},
      {"DELETE FROM sync_enroll WHERE expires_at < ? AND state != 'approved'", now - kEndedRowsKeepMs},
      {"DELETE FROM cloud_web_requests WHERE expires_at < ?", now - kEndedRowsKeepMs},
      {"DELETE FROM sync_replays WHERE at < ?", now - kReplayKeepMs},
      {"DELETE FROM drop_replays WHERE at < ?", now - kReplayKeepMs},
      {"DELETE FROM cloud_replays WHERE at < ?", now - kReplayKeepMs},
      {"DELETE FROM cloud_link_parts WHERE link_id IN (SELECT link_id FROM cloud_links WHERE expires_at < ?)", now},
      {"DELETE FROM cloud_links WHERE expires_at < ?", now - kEndedLinkToldMs},
  };
  bool ok = copies.has_value();
  for (auto [sql, at] : kPurges)
    if (ok && !store_.run(sql, {at})) ok = false;
  if (!ok || !store_.commit()) {
    store_.rollback();
    return;
  }
  lastSweepMs_ = now;
  swept_ = true;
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
  // A password's key is stretched before the lock is taken: one sign-in does not hold up
  // everyone else's requests for its rounds.
  auto prepared = AccountRoutes::passwordOf(request);
  if (prepared) {
    std::optional<platform::Bytes> salt;
    {
      std::lock_guard lock(mutex_);
      salt = account_->saltOf(prepared->email);
    }
    AccountRoutes::stretch(*prepared, salt);
  }
  std::lock_guard lock(mutex_);
  sweep();
  if ((DropRoutes::isDropPath(request.path) || DropRoutes::isLinkPath(request.path)) && store_.begin()) {
    if (!drop_->endExpired() || !store_.commit()) store_.rollback();
  }
  account_->prepare(std::move(prepared));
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
  // A refusal leaves nothing behind unless its route says the refusal itself counts.
  if ((*answer)->status >= 400 && !store_.keepsWritesOnRefusal()) {
    store_.rollback();
    return std::move(**answer);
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
  // A new Mac asked to join the account's codes, or was answered: the account's homes look
  // at once instead of at their next sync pass.
  if ((*answer)->status / 100 == 2 && !replayed && env_.hint && writer != 0 && request.method == "POST" &&
      (request.path == "/v1/enroll" || request.path.starts_with("/v1/enroll/")))
    env_.hint(writer, "sync");
  return std::move(**answer);
}

}  // namespace halvo::services
