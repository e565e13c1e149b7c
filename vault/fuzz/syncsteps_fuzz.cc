// Stored step records as a damaged key store may hold them: the envelope read with each
// record kind's reader and check, and the removal record's JSON. The first byte picks
// the kind; the rest is the stored bytes. A record that reads as found must write and
// read back as the same record.
#include <cstdint>
#include <cstdlib>

#include "vault/sync/SyncApprovalBook.hpp"
#include "vault/sync/SyncEnrollment.hpp"
#include "vault/sync/SyncLogAppend.hpp"
#include "vault/sync/SyncPending.hpp"
#include "vault/sync/SyncRecovery.hpp"
#include "vault/sync/SyncRemovalRecord.hpp"
#include "vault/sync/SyncTokenClaim.hpp"
#include "vault/sync/SyncVaultCreation.hpp"
#include "vault/sync/SyncVaultStatus.hpp"

using namespace halvo;

namespace {

template <class R>
void roundTrip(platform::ByteView bytes) {
  auto read = decodePending<R>(bytes);
  if (read.kind != SyncStoredRead<R>::Case::found) return;
  auto again = encodePending(read.pending->record, read.pending->rev);
  if (!again) std::abort();
  auto back = decodePending<R>(*again);
  if (back.kind != SyncStoredRead<R>::Case::found || !(back.pending->record == read.pending->record) ||
      back.pending->rev != read.pending->rev)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  platform::ByteView bytes(data + 1, size - 1);
  switch (data[0] % 8) {
    case 0: roundTrip<SyncTokenClaimRecord>(bytes); break;
    case 1: roundTrip<SyncApprovalBook>(bytes); break;
    case 2: roundTrip<SyncVaultCreateRecord>(bytes); break;
    case 3: roundTrip<SyncLogAppendRecord>(bytes); break;
    case 4: roundTrip<SyncEnrollmentRecord>(bytes); break;
    case 5: roundTrip<SyncOneShotRecord>(bytes); break;
    case 6: roundTrip<SyncRecoveryRecord>(bytes); break;
    default:
      if (auto r = SyncRemovalRecord::decode(bytes)) {
        const std::string text = r->encoded();
        auto back = SyncRemovalRecord::decode(platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        if (!back || !(*back == *r)) std::abort();
      }
  }
  return 0;
}
