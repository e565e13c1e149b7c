// The service's answers to the session steps, as a hostile server may send them: a listed
// join request, the enroll status with the trusted Mac's values, the vault status, an
// envelope, an old-items row and the recovery proof's envelopes. The first byte picks the reader; the rest is the answer.
// Nothing may crash, and what reads must hold the bounds its reader promises.
#include <cstdint>
#include <cstdlib>

#include "vault/VaultJSON.hpp"
#include "vault/sync/SyncApproval.hpp"
#include "vault/sync/SyncDeviceRecord.hpp"
#include "vault/sync/SyncEnrollment.hpp"
#include "vault/sync/SyncItemsPage.hpp"
#include "vault/sync/SyncRecovery.hpp"
#include "vault/sync/SyncVaultStatus.hpp"

using namespace halvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto json = VaultJSON::parse(platform::ByteView(data + 1, size - 1));
  if (!json) return 0;
  switch (data[0] % 6) {
    case 0:
      if (auto r = SyncListedRequest::fromJSON(*json)) {
        if (r->requestId.size() != 16 || r->commit.size() != 32 || r->platform < 1 || r->platform > 4) std::abort();
        if (r->nonceN && r->nonceN->size() != 32) std::abort();
      }
      break;
    case 1: {
      auto status = SyncEnrollStatusAnswer::fromJSON(*json);
      if (status.values && (status.values->nonceA.size() != 32 || status.values->headHash.size() != 32)) std::abort();
      break;
    }
    case 2:
      if (auto s = SyncVaultStatus::fromJSON(*json)) {
        if (s->kind == SyncVaultStatus::Case::active &&
            (!s->active || s->active->vaultId.size() != 16 || s->active->epoch == 0 || s->active->rows < 0))
          std::abort();
      }
      break;
    case 3:
      if (auto e = SyncEnvelope::fromJSON(*json)) {
        if (e->epoch == 0) std::abort();
        (void)e->json();
      }
      break;
    case 4:
      if (auto envelopes = readRecoveryProveAnswer(*json))
        for (const auto& e : *envelopes)
          if (e.recipient != SyncParty::recovery() || e.epoch == 0) std::abort();
      break;
    default:
      if (auto row = SyncItemRow::fromJSON(*json)) {
        if (row->row.itemId.size() != 16 || row->row.revision < 1 || row->row.epoch == 0) std::abort();
        (void)row->json();
      }
  }
  return 0;
}
