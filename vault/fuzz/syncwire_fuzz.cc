// The sync wire's readers of outside bytes: device records, envelopes, the error reader
// and call-result reduction, HTTP dates, item pages and push answers, log entries (their
// JSON and their bodies fed to a fold), and the committed-log record. The first byte
// picks the reader.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vault/sync/SyncCallResult.hpp"
#include "vault/sync/SyncDeviceRecord.hpp"
#include "vault/sync/SyncFailure.hpp"
#include "vault/sync/SyncItemsPage.hpp"
#include "vault/sync/SyncLogState.hpp"

using namespace halvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  platform::ByteView bytes(data + 1, size - 1);
  auto json = VaultJSON::parse(bytes);
  switch (data[0] % 9) {
    case 0:
      if (auto record = SyncDeviceRecord::parse(bytes)) {
        if (record->bytes.size() != kSyncDeviceRecordBytes) std::abort();
        (void)record->verify(platform::Bytes(16, 1));
      }
      break;
    case 1:
      if (json) {
        if (auto e = SyncEnvelope::fromJSON(*json)) {
          if (SyncEnvelope::fromJSON(e->json()) != e) std::abort();  // one written form
        }
      }
      break;
    case 2: {
      SyncTransportResult r;
      r.status = data[0] >> 4 == 0 ? 200 : 400 + (data[0] >> 4);
      r.body = std::string(text);
      (void)interpretSyncTransportResult(r, 1 << 16);
      break;
    }
    case 3: (void)parseHTTPDate(text); break;
    case 4:
      if (json) {
        if (auto page = readItemsPage(*json, data[0] >> 4)) {
          for (std::size_t i = 1; i < page->rows.size(); ++i)
            if (page->rows[i].seq <= page->rows[i - 1].seq) std::abort();
        }
      }
      break;
    case 5:
      if (json) (void)readPushAnswers(*json);
      break;
    case 6:
      if (json) {
        if (auto entry = SyncLogEntry::fromJSON(*json)) {
          SyncLogState state(entry->body.vaultId);
          (void)state.delta(*entry);
        }
      }
      break;
    case 7:
      if (auto body = SyncEntryBody::parse(bytes)) {
        if (body->bytes.size() != bytes.size()) std::abort();  // kept as received
        SyncLogState state(body->vaultId);
        (void)state.delta(SyncLogEntry{*body, {}});
      }
      break;
    case 8: (void)SyncCommittedLog::decode(text); break;
  }
  return 0;
}
