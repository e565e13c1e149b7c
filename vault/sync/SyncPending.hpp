#pragma once
// Durable step records: a multi-step sync operation keeps its progress in the key store
// as {"record", "rev", "v": 1} before it sends anything, so a relaunch, a crash or a
// second caller resumes the same step with the same operation ids. Races between
// writers are settled by the key store on the exact stored bytes (insert-if-absent,
// replace-if-equal, delete-if-equal); the loser never overwrites, it resumes the stored
// record. Nothing here repairs a damaged record: only starting the step again does,
// after keeping its bytes aside.
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"
#include "vault/CodesKeyStore.hpp"
#include "vault/sync/SyncFailure.hpp"
#include "platform/Task.hpp"

namespace halvo {

// A step record: its kind label (log lines and failures), its record JSON (sorted keys,
// bytes as standard base64) and its own check (a problem text, or none when sound).
template <class R>
concept SyncPendingRecord = std::equality_comparable<R> && requires(const R& r, std::string_view text) {
  { R::kindLabel } -> std::convertible_to<std::string_view>;
  { r.recordJSON() } -> std::same_as<std::optional<std::string>>;
  { R::fromRecordJSON(text) } -> std::same_as<std::optional<R>>;
  { r.problem() } -> std::same_as<std::optional<std::string>>;
};

struct SyncRecordDamage {
  enum class Case { invalid, newerVersion, undecodable };
  Case kind = Case::undecodable;
  std::string reason;         // invalid
  std::uint64_t version = 0;  // newerVersion
  // "invalid <reason>", "written by a newer Halvo (version <n>)", "undecodable".
  std::string text() const;
  bool operator==(const SyncRecordDamage&) const = default;
};

template <class R>
struct SyncPending {
  R record;
  std::uint64_t rev = 0;
  Bytes raw;  // exactly as stored: the expected value of the next swap or delete
  bool operator==(const SyncPending&) const = default;
};

template <class R>
struct SyncStoredRead {
  enum class Case { found, damaged, notFound };
  Case kind = Case::notFound;
  std::optional<SyncPending<R>> pending;
  std::optional<SyncRecordDamage> damage;
  bool operator==(const SyncStoredRead&) const = default;
};

// The envelope without its record's type. Bytes without an integer "v" may hold a bare
// record (written before the envelope): it reads at rev 0.
struct SyncStoredEnvelope {
  enum class Case { current, bare, newer, undecodable };
  Case kind = Case::undecodable;
  std::uint64_t version = 0;
  std::uint64_t rev = 0;
  std::string recordJSON;
};
namespace syncRecordCoding {
// None when the record text is not a JSON object.
std::optional<Bytes> encode(std::string_view recordJSON, std::uint64_t rev);
SyncStoredEnvelope decode(ByteView stored);
}  // namespace syncRecordCoding

// The name a damaged record's bytes are kept under: the slot becomes "damaged-<slot>",
// or "damaged-record" without one.
KeyStoreName damagedCopyName(const KeyStoreName& name);

// Maps a key-store outcome other than done or conflict onto its failure.
template <class Outcome>
SyncFailure syncKeyStoreFailure(const Outcome& outcome, const std::string& what) {
  using C = typename Outcome::Case;
  if (outcome.kind == C::locked) return SyncFailure::keychainLocked(what);
  if (outcome.kind == C::missingEntitlement) return SyncFailure::keychainNotEntitled(what);
  return SyncFailure::keychainRefused(what, outcome.status);
}

// What the durable operations need of a session: the key store and the log closure.
// The operations are tasks that take their arguments by value, the context too.
struct SyncPendingContext {
  CodesKeyStore& keyStore;
  std::function<void(const std::string&)> log;
  void write(const std::string& line) const {
    if (log) log(line);
  }
};

template <SyncPendingRecord R>
SyncStoredRead<R> decodePending(ByteView stored) {
  SyncStoredRead<R> out;
  out.kind = SyncStoredRead<R>::Case::damaged;
  SyncStoredEnvelope envelope = syncRecordCoding::decode(stored);
  if (envelope.kind == SyncStoredEnvelope::Case::newer) {
    out.damage = SyncRecordDamage{SyncRecordDamage::Case::newerVersion, {}, envelope.version};
    return out;
  }
  std::optional<R> record;
  if (envelope.kind == SyncStoredEnvelope::Case::current || envelope.kind == SyncStoredEnvelope::Case::bare)
    record = R::fromRecordJSON(envelope.recordJSON);
  if (!record) {
    out.damage = SyncRecordDamage{};
    return out;
  }
  if (auto problem = record->problem()) {
    out.damage = SyncRecordDamage{SyncRecordDamage::Case::invalid, *problem, 0};
    return out;
  }
  out.kind = SyncStoredRead<R>::Case::found;
  out.pending = SyncPending<R>{std::move(*record), envelope.rev, Bytes(stored.begin(), stored.end())};
  return out;
}

// The envelope of a new or changed record; none when it fails its check or does not encode.
template <SyncPendingRecord R>
std::optional<Bytes> encodePending(const R& record, std::uint64_t rev) {
  if (record.problem()) return std::nullopt;
  auto json = record.recordJSON();
  if (!json) return std::nullopt;
  return syncRecordCoding::encode(*json, rev);
}

template <SyncPendingRecord R>
SyncFailure pendingUnreadable(const SyncRecordDamage& damage) {
  return SyncFailure::pendingUnreadable(std::string(R::kindLabel), damage.text(),
                                        damage.kind == SyncRecordDamage::Case::newerVersion);
}

// The record a maker gave, whether bare or as a result already checked.
template <class R>
R& syncPendingMade(R& made) {
  return made;
}
template <class R>
R& syncPendingMade(platform::Result<R, SyncFailure>& made) {
  return *made;
}

template <SyncPendingRecord R>
platform::Task<platform::Result<SyncStoredRead<R>, SyncFailure>> readPending(SyncPendingContext context,
                                                                             KeyStoreName name, std::string what) {
  auto read = co_await context.keyStore.read(name);
  if (read.kind == KeyStoreResult<Bytes>::Case::notFound) co_return SyncStoredRead<R>{};
  if (read.kind != KeyStoreResult<Bytes>::Case::found) co_return std::unexpected(syncKeyStoreFailure(read, what));
  co_return decodePending<R>(read.value);
}

// Resumes the stored record, or creates one from make at rev 0. make gives the record, or
// the record or the failure that ends the open.
template <SyncPendingRecord R, class Make>
platform::Task<platform::Result<SyncPending<R>, SyncFailure>> openPending(SyncPendingContext context, KeyStoreName name,
                                                                          std::string what, Make make) {
  const std::string kind(R::kindLabel);
  auto damaged = [&](const SyncRecordDamage& damage) {
    SyncFailure failure = pendingUnreadable<R>(damage);
    context.write(failure.logLine());
    return std::unexpected(std::move(failure));
  };
  for (int attempt = 0;; ++attempt) {
    auto read = co_await readPending<R>(context, name, what);
    if (!read) co_return std::unexpected(read.error());
    if (read->kind == SyncStoredRead<R>::Case::found) co_return std::move(*read->pending);
    if (read->kind == SyncStoredRead<R>::Case::damaged) co_return damaged(*read->damage);
    auto made = make();
    if constexpr (std::is_same_v<decltype(made), platform::Result<R, SyncFailure>>) {
      if (!made) co_return std::unexpected(made.error());
    }
    R fresh = std::move(syncPendingMade(made));
    auto bytes = encodePending(fresh, 0);
    if (!bytes) co_return std::unexpected(SyncFailure::keychainRefused(what, -50));
    auto created = co_await context.keyStore.create(*bytes, name);
    if (created.kind == KeyStoreCASResult::Case::done) co_return SyncPending<R>{std::move(fresh), 0, std::move(*bytes)};
    if (created.kind != KeyStoreCASResult::Case::conflict) co_return std::unexpected(syncKeyStoreFailure(created, what));
    if (created.current) {
      context.write("Halvo Codes: pending " + kind + " created elsewhere first, resuming it");
      auto other = decodePending<R>(*created.current);
      if (other.kind == SyncStoredRead<R>::Case::found) co_return std::move(*other.pending);
      co_return damaged(*other.damage);
    }
    if (attempt >= 2) co_return std::unexpected(SyncFailure::keychainRefused(what + ": record kept changing", -25299));
  }
}

// Writes the changed record by compare-and-swap on pending's bytes. None: the record
// changed elsewhere (logged); the caller resumes the stored one.
template <SyncPendingRecord R>
platform::Task<platform::Result<std::optional<SyncPending<R>>, SyncFailure>> storePending(SyncPendingContext context,
                                                                                          SyncPending<R> pending,
                                                                                          R record, KeyStoreName name,
                                                                                          std::string what) {
  if (pending.rev == std::numeric_limits<std::uint64_t>::max())
    co_return std::unexpected(SyncFailure::keychainRefused(what, -50));
  const std::uint64_t rev = pending.rev + 1;
  auto bytes = encodePending(record, rev);
  if (!bytes) co_return std::unexpected(SyncFailure::keychainRefused(what, -50));
  auto swapped = co_await context.keyStore.replace(*bytes, name, pending.raw);
  if (swapped.kind == KeyStoreCASResult::Case::done)
    co_return std::optional(SyncPending<R>{std::move(record), rev, std::move(*bytes)});
  if (swapped.kind != KeyStoreCASResult::Case::conflict) co_return std::unexpected(syncKeyStoreFailure(swapped, what));
  context.write("Halvo Codes: pending " + std::string(R::kindLabel) + " changed elsewhere (rev " +
                std::to_string(pending.rev) + "), resuming the stored one");
  co_return std::optional<SyncPending<R>>{};
}

// Removes the record if it still holds pending's bytes; a newer record stays.
template <SyncPendingRecord R>
platform::Task<platform::Result<std::monostate, SyncFailure>> clearPending(SyncPendingContext context,
                                                                            SyncPending<R> pending, KeyStoreName name,
                                                                            std::string what) {
  auto deleted = co_await context.keyStore.deleteIf(name, pending.raw);
  if (deleted.kind == KeyStoreCASResult::Case::done) co_return std::monostate{};
  if (deleted.kind != KeyStoreCASResult::Case::conflict) co_return std::unexpected(syncKeyStoreFailure(deleted, what));
  if (deleted.current)
    context.write("Halvo Codes: pending " + std::string(R::kindLabel) + " not cleared (another flight owns it now)");
  co_return std::monostate{};
}

// The replacement a start-again runs as its flight: keeps a damaged record's bytes
// under damagedCopyName, then puts the fresh record at rev 0 in its place (or removes
// it without one). A sound record is never replaced this way.
template <SyncPendingRecord R>
platform::Task<platform::Result<std::monostate, SyncFailure>> replaceDamagedPending(SyncPendingContext context,
                                                                                     KeyStoreName name, std::string what,
                                                                                     std::optional<R> fresh) {
  std::optional<Bytes> freshBytes;
  if (fresh) {
    freshBytes = encodePending(*fresh, 0);
    if (!freshBytes) co_return std::unexpected(SyncFailure::keychainRefused(what, -50));
  }
  auto read = co_await context.keyStore.read(name);
  if (read.kind == KeyStoreResult<Bytes>::Case::notFound) {
    if (!freshBytes) co_return std::monostate{};
    auto created = co_await context.keyStore.create(*freshBytes, name);
    if (created.kind == KeyStoreCASResult::Case::done) co_return std::monostate{};
    if (created.kind == KeyStoreCASResult::Case::conflict)
      co_return std::unexpected(SyncFailure::keychainRefused(what, -50));
    co_return std::unexpected(syncKeyStoreFailure(created, what));
  }
  if (read.kind != KeyStoreResult<Bytes>::Case::found) co_return std::unexpected(syncKeyStoreFailure(read, what));
  auto stored = decodePending<R>(read.value);
  if (stored.kind == SyncStoredRead<R>::Case::found)
    co_return std::unexpected(SyncFailure::keychainRefused(what + ": record is not damaged", -25299));
  const KeyStoreName copyName = damagedCopyName(name);
  auto kept = co_await context.keyStore.write(read.value, copyName);
  if (kept.kind != KeyStoreWriteResult::Case::done)
    co_return std::unexpected(syncKeyStoreFailure(kept, what + ": keep damaged copy"));
  KeyStoreCASResult swapped;
  if (freshBytes) {
    swapped = co_await context.keyStore.replace(*freshBytes, name, read.value);
  } else {
    swapped = co_await context.keyStore.deleteIf(name, read.value);
  }
  if (swapped.kind == KeyStoreCASResult::Case::conflict)
    co_return std::unexpected(SyncFailure::keychainRefused(what + ": record changed during restart", -25299));
  if (swapped.kind != KeyStoreCASResult::Case::done) co_return std::unexpected(syncKeyStoreFailure(swapped, what));
  const std::string kind(R::kindLabel), why = stored.damage->text();
  context.write(freshBytes ? "Halvo Codes: pending " + kind + " restarted (" + why + "), damaged copy kept"
                           : "Halvo Codes: pending " + kind + " set aside (" + why +
                                 "), damaged copy kept, the step starts from the beginning");
  co_return std::monostate{};
}

}  // namespace halvo
