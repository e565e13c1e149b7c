#pragma once
// A process that dies after its n-th write to the key store: nothing it writes afterwards
// is kept and nothing more reaches the service. For killing a road at every stored step.
#include <cerrno>
#include <memory>

#include "vault/InMemoryKeyStore.hpp"
#include "vault/sync/SyncLogDisk.hpp"
#include "vault/sync/SyncTransport.hpp"
#include "vault/tests/KeyStoreAnswer.hpp"

namespace halvo::testing {

// The writes a process has left before it dies; the key store and the step files spend
// them alike. Once one more is asked for, the process is dead: `dead` tells the others.
struct DyingBudget {
  int writesLeft = 0;
  std::shared_ptr<bool> dead;
  bool spend() {
    if (*dead) return false;
    if (writesLeft == 0) {
      *dead = true;
      return false;
    }
    --writesLeft;
    return true;
  }
};

// The engine's key store until the process dies: after `writesLeft` writes every further
// write fails, and `dead` tells the transport to stop too.
class DyingKeyStore final : public CodesKeyStore {
 public:
  DyingKeyStore(std::shared_ptr<InMemoryKeyStore> inner, int writesLeft, std::shared_ptr<bool> dead)
      : inner_(std::move(inner)), budget_(std::make_shared<DyingBudget>(DyingBudget{writesLeft, std::move(dead)})) {}
  DyingKeyStore(std::shared_ptr<InMemoryKeyStore> inner, std::shared_ptr<DyingBudget> budget)
      : inner_(std::move(inner)), budget_(std::move(budget)) {}

  Task<KeyStoreResult<Bytes>> read(const KeyStoreName& name) override { return inner_->read(name); }
  Task<KeyStoreResult<KeyStoreItems>> list(KeyStoreName::Kind kind) override { return inner_->list(kind); }
  Task<KeyStoreWriteResult> write(ByteView bytes, const KeyStoreName& name) override {
    if (!spend()) return keyAnswerReady(KeyStoreWriteResult::failed(kDeadStatus));
    return inner_->write(bytes, name);
  }
  Task<KeyStoreWriteResult> deleteItem(const KeyStoreName& name) override {
    if (!spend()) return keyAnswerReady(KeyStoreWriteResult::failed(kDeadStatus));
    return inner_->deleteItem(name);
  }
  Task<KeyStoreCASResult> create(ByteView bytes, const KeyStoreName& name) override {
    if (!spend()) return keyAnswerReady(deadCAS());
    return inner_->create(bytes, name);
  }
  Task<KeyStoreCASResult> replace(ByteView newBytes, const KeyStoreName& name, ByteView expected) override {
    if (!spend()) return keyAnswerReady(deadCAS());
    return inner_->replace(newBytes, name, expected);
  }
  Task<KeyStoreCASResult> deleteIf(const KeyStoreName& name, ByteView expected) override {
    if (!spend()) return keyAnswerReady(deadCAS());
    return inner_->deleteIf(name, expected);
  }

 private:
  static constexpr OSStatus kDeadStatus = -25308;
  static KeyStoreCASResult deadCAS() { return KeyStoreCASResult::failed(kDeadStatus); }
  bool spend() { return budget_->spend(); }
  std::shared_ptr<InMemoryKeyStore> inner_;
  std::shared_ptr<DyingBudget> budget_;
};

// The step files beside the log until the process dies: each rename, unlink or removal of
// a tree is one stored step and spends a write; after death nothing on disk changes.
class DyingLogDisk final : public SyncLogDisk {
 public:
  DyingLogDisk(std::shared_ptr<SyncLogDisk> inner, std::shared_ptr<DyingBudget> budget)
      : inner_(std::move(inner)), budget_(std::move(budget)) {}
  int createExclusive(const std::filesystem::path& path) override {
    return *budget_->dead ? -EIO : inner_->createExclusive(path);
  }
  int openRead(const std::filesystem::path& path) override { return inner_->openRead(path); }
  int openFolder(const std::filesystem::path& path) override { return inner_->openFolder(path); }
  std::int64_t write(int fd, const std::uint8_t* bytes, std::size_t count) override {
    return *budget_->dead ? -EIO : inner_->write(fd, bytes, count);
  }
  std::int64_t read(int fd, std::uint8_t* into, std::size_t count) override { return inner_->read(fd, into, count); }
  int sync(int fd) override { return *budget_->dead ? -EIO : inner_->sync(fd); }
  int close(int fd) override { return inner_->close(fd); }
  int rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return budget_->spend() ? inner_->rename(from, to) : -EIO;
  }
  int unlink(const std::filesystem::path& path) override { return budget_->spend() ? inner_->unlink(path) : -EIO; }
  int makeFolder(const std::filesystem::path& path) override {
    return *budget_->dead ? -EIO : inner_->makeFolder(path);
  }
  int removeTree(const std::filesystem::path& path) override {
    return budget_->spend() ? inner_->removeTree(path) : -EIO;
  }
  bool exists(const std::filesystem::path& path) override { return inner_->exists(path); }
  std::vector<std::string> list(const std::filesystem::path& folder) override { return inner_->list(folder); }

 private:
  std::shared_ptr<SyncLogDisk> inner_;
  std::shared_ptr<DyingBudget> budget_;
};

// The service as the dying process reaches it: nothing once it is dead.
class DyingTransport final : public SyncTransport {
 public:
  DyingTransport(SyncTransport& inner, std::shared_ptr<bool> dead) : inner_(inner), dead_(std::move(dead)) {}
  platform::Task<SyncTransportResult> send(SyncTransportRequest request, std::int64_t limitBytes) override {
    if (*dead_) {
      SyncTransportResult gone;
      gone.kind = SyncTransportResult::Case::failed;
      gone.code = platform::kCallCodeNotConnected;
      gone.offline = true;
      co_return gone;
    }
    auto sending = inner_.send(std::move(request), limitBytes);
    SyncTransportResult answer = co_await std::move(sending);
    co_return answer;
  }

 private:
  SyncTransport& inner_;
  std::shared_ptr<bool> dead_;
};

}  // namespace halvo::testing
