/*
 * Builds the confirm key store, the confirm client and the security store, and wires them by
 * callables and raw pointers. The order is fixed: the client points at the key store, and the
 * security store's confirm step points at the client. Both targets sit behind unique_ptr, so their
 * addresses hold when the finished struct is moved out.
 */
#include "desktop/AccountLive.hpp"

#include "platform/Log.hpp"
#include "platform/Pasteboard.hpp"

namespace halvo {

AccountLive AccountLive::make(const AccountOrigins& origins, AccountKeychain keychain, platform::Http& http,
                              platform::UserDefaults& defaults, platform::OwnerAuthentication& owner,
                              std::function<platform::Pasteboard&()> pasteboard,
                              std::function<platform::Clock::WallTime()> now,
                              std::function<platform::Task<std::optional<std::string>>()> readSession,
                              platform::Executor* keychainWork) {
  auto log = [](const std::string& line) { platform::Log::line(line); };
  AccountLive live;
  auto read = keychain.readString;
  // A missing reader, a missing item and an empty string all come out as no session, so the store
  // has one signed-out case to handle.
  auto session = [read]() -> std::optional<std::string> {
    auto s = read ? read(kAccountSessionItem) : std::nullopt;
    if (!s || s->empty()) return std::nullopt;
    return s;
  };
  live.keys = std::make_unique<KeychainConfirmKeyStore>(keychain, defaults, owner, log);
  ConfirmClient::Seams seams;
  seams.origins = origins;
  seams.session = std::move(readSession);
  seams.keychainWork = keychainWork;
  seams.keys = live.keys.get();
  // Kept as a pointer, here and in the store's seams: the caller's `http` must outlive both.
  seams.http = &http;
  seams.now = now;
  seams.label = ConfirmClient::liveLabel();
  seams.touchID = [] { return touchIDState(); };
  seams.log = log;
  live.confirm = std::make_unique<ConfirmClient>(std::move(seams));

  AccountSecurityStore::Seams store;
  store.http = &http;
  store.origins = origins;
  store.session = session;
  // The client stays owned by the returned struct. Code that shares `security` can use its confirm
  // step only while that struct's client lives.
  ConfirmClient* client = live.confirm.get();
  store.confirm = [client](ConfirmAction action) { return client->confirm(action, std::string(phrase(action))); };
  store.log = log;
  store.now = now;
  // The codes go as one plain string that stays until something else is copied: the
  // person may still be saving them after the sheet is gone. Only histories pass them by.
  store.copyText = [pasteboard, log](const std::string& codes) {
    if (!pasteboard) return false;
    platform::Pasteboard& board = pasteboard();
    board.clearContents();
    platform::PasteboardItem item = platform::PasteboardItem::text(codes);
    // Added to the same item as the text, so the mark and the codes are written in one call.
    item.set(platform::PasteboardType::concealed, {});
    const platform::PasteboardItem items[] = {item};
    if (board.writeObjects(items)) return true;
    log("Halvo Account: backup codes not copied (the pasteboard refused them)");
    return false;
  };
  live.security = std::make_shared<AccountSecurityStore>(std::move(store));
  return live;
}

}  // namespace halvo
