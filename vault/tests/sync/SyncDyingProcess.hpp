#pragma once
// A process that dies after its n-th write to the key store: nothing it writes afterwards
// is kept and nothing more reaches the service. For killing a road at every stored step.
#include <memory>

#include "vault/InMemoryKeyStore.hpp"
#include "vault/sync/SyncTransport.hpp"

namespace halvo::testing {

// The engine's key store until the process dies: after `writesLeft` writes every further
// write fails, and `dead` tells the transport to stop too.
class DyingKeyStore final : public CodesKeyStore {
 public:
  DyingKeyStore(std::shared_ptr<InMemoryKeyStore> inner, int writesLeft, std::shared_ptr<bool> dead)
      : inner_(std::move(inner)), writesLeft_(writesLeft), dead_(std::move(dead)) {}

  KeyStoreResult<Bytes> read(const KeyStoreName& name) override { return inner_->read(name); }
  KeyStoreResult<KeyStoreItems> list(KeyStoreName::Kind kind) override { return inner_->list(kind); }
  KeyStoreWriteResult write(ByteView bytes, const KeyStoreName& name) override {
    if (!spend()) return KeyStoreWriteResult::failed(kDeadStatus);
    return inner_->write(bytes, name);
  }
  KeyStoreWriteResult deleteItem(const KeyStoreName& name) override {
    if (!spend()) return KeyStoreWriteResult::failed(kDeadStatus);
    return inner_->deleteItem(name);
  }
  KeyStoreCASResult create(ByteView bytes, const KeyStoreName& name) override {
    if (!spend()) return deadCAS();
    return inner_->create(bytes, name);
  }
  KeyStoreCASResult replace(ByteView newBytes, const KeyStoreName& name, ByteView expected) override {
    if (!spend()) return deadCAS();
    return inner_->replace(newBytes, name, expected);
  }
  KeyStoreCASResult deleteIf(const KeyStoreName& name, ByteView expected) override {
    if (!spend()) return deadCAS();
    return inner_->deleteIf(name, expected);
  }

 private:
  static constexpr OSStatus kDeadStatus = -25308;
  static KeyStoreCASResult deadCAS() { return KeyStoreCASResult::failed(kDeadStatus); }
  bool spend() {
    if (*dead_) return false;
    if (writesLeft_ == 0) {
      *dead_ = true;
      return false;
    }
    --writesLeft_;
    return true;
  }
  std::shared_ptr<InMemoryKeyStore> inner_;
  int writesLeft_;
  std::shared_ptr<bool> dead_;
};

// The service as the dying process reaches it: nothing once it is dead.
class DyingTransport final : public SyncTransport {
 public:
  DyingTransport(SyncTransport& inner, std::shared_ptr<bool> dead) : inner_(inner), dead_(std::move(dead)) {}
  platform::Task<SyncTransportResult> send(SyncTransportRequest request, std::int64_t limitBytes) override {
    if (*dead_) {
      SyncTransportResult gone;
      gone.kind = SyncTransportResult::Case::failed;
      gone.code = kSyncCodeNotConnected;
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
