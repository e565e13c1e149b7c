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

bool Services::sweep() {
  const std::int64_t now = env_.nowMs();
  if (swept_ && now - lastSweepMs_ < kSweepEveryMs && now >= lastSweepMs_) return false;
  if (!store_.begin()) return false;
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
      {"DELETE FROM password_misses WHERE at < ?", now - kEndedRowsKeepMs},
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
    return false;
  }
  lastSweepMs_ = now;
  swept_ = true;
  return true;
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
  auto locked = account_->sessionLocked(request);
  if (!account || !locked || !store_.commit()) {
    store_.rollback();
    return 0;
  }
  return *locked ? 0 : *account;
}

namespace {

ServiceReply lockedRefusal() {
  return jsonError(423, "account_locked", "The account is locked: unlock it in Halvo's settings, under Account.");
}

}  // namespace

std::optional<ServiceReply> Services::admit(const ServiceRequest& head, std::uint64_t declaredBytes) {
  // A route that takes a body only with a session refuses one without it before it is sent;
  // a locked account's session sends none but what unlocking needs.
  if (bodyTakerFor(head.method, head.path) == BodyTaker::session) {
    std::lock_guard lock(mutex_);
    if (!store_.begin()) return jsonError(503, "busy");
    auto account = account_->sessionAccount(head);
    auto locked = account_->sessionLocked(head);
    const bool read = account && locked && store_.commit().has_value();
    if (!read) store_.rollback();
    if (!read || *account == 0) return ServiceReply{401, R"({"error":"unauthorized"})", "application/json", {}};
    if (*locked && !AccountRoutes::servedWhileLocked(head.method, head.path)) return lockedRefusal();
  }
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
  ServiceReply reply;
  AccountRoutes::AfterCommit after;
  bool swept = false;
  std::filesystem::path mailbox;
  {
    std::lock_guard lock(mutex_);
    swept = sweep();
    account_->prepare(std::move(prepared));
    account_->forgetAfterCommit();
    reply = answer(request);
    after = account_->takeAfterCommit();
    mailbox = store_.folder() / "mailbox";
  }
  // What can block (a file written, a line said) waits for no one's request: the lock is let go.
  if (env_.accountSignedOut)
    for (auto account : after.signedOut) env_.accountSignedOut(account);
  for (const auto& letter : after.letters) AccountRoutes::deliver(mailbox, letter, env_.say);
  if (swept) AccountRoutes::purgeMail(mailbox, env_.nowMs() - kMailKeepMs);
  return reply;
}

ServiceReply Services::answer(const ServiceRequest& request) {
  if ((DropRoutes::isDropPath(request.path) || DropRoutes::isLinkPath(request.path)) && store_.begin()) {
    if (!drop_->endExpired() || !store_.commit()) store_.rollback();
  }
  std::int64_t writer = 0;
  std::set<std::int64_t> before;
  if (auto begun = store_.begin(); !begun)
    return jsonError(503, "busy", sentence(begun.error()));
  // Nothing left to do after a refusal: its transaction is rolled back, its mail unsent.
  const auto rollback = [&] {
    store_.rollback();
    account_->forgetAfterCommit();
  };
  // A locked account's sessions reach nothing but what unlocking needs.
  const std::string& p = request.path;
  const bool sessionRoute = SyncRoutes::isSyncPath(p) || (p.starts_with("/account/") && p != "/account/lock-link") ||
                            p.starts_with("/feedback/") || p.starts_with("/app/team");
  if (sessionRoute && !request.bearer().empty() && !AccountRoutes::servedWhileLocked(request.method, p)) {
    auto locked = account_->sessionLocked(request);
    if (!locked) {
      rollback();
      return jsonError(500, "store", sentence(locked.error()));
    }
    if (*locked) {
      rollback();
      return lockedRefusal();
    }
  }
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
    rollback();
    return jsonError(501, "not_served",
                     "These local services do not serve " + request.method + " " + request.path + ".");
  }
  if (!*answer) {
    rollback();
    return jsonError(500, "store", sentence(answer->error()));
  }
  // A refusal leaves nothing behind unless its route says the refusal itself counts.
  if ((*answer)->status >= 400 && !store_.keepsWritesOnRefusal()) {
    rollback();
    return std::move(**answer);
  }
  if (auto committed = store_.commit(); !committed) {
    rollback();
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
