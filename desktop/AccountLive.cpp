#include "desktop/AccountLive.hpp"

#include "desktop/SecretPasteboard.hpp"
#include "platform/Log.hpp"

namespace halvo {

AccountLive AccountLive::make(const AccountOrigins& origins, AccountKeychain keychain, platform::Http& http,
                              platform::UserDefaults& defaults, platform::OwnerAuthentication& owner,
                              std::function<std::shared_ptr<SecretPasteboard>()> pasteboard,
                              std::function<platform::Clock::WallTime()> now) {
  auto log = [](const std::string& line) { platform::Log::line(line); };
  AccountLive live;
  auto read = keychain.readString;
  auto session = [read]() -> std::optional<std::string> {
    auto s = read ? read(kAccountSessionItem) : std::nullopt;
    if (!s || s->empty()) return std::nullopt;
    return s;
  };
  live.keys = std::make_unique<KeychainConfirmKeyStore>(keychain, defaults, owner, log);
  ConfirmClient::Seams seams;
  seams.origins = origins;
  seams.session = session;
  seams.keys = live.keys.get();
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
  ConfirmClient* client = live.confirm.get();
  store.confirm = [client](ConfirmAction action) { return client->confirm(action, std::string(phrase(action))); };
  store.log = log;
  store.now = now;
  // The codes are a secret: concealed and transient, cleared after the user's clearing
  // choice and on sleep or lock, and only while the pasteboard still holds them.
  store.copySecret = [pasteboard](const std::string& codes) {
    auto secrets = pasteboard ? pasteboard() : nullptr;
    if (secrets) secrets->copy(codes, "Account");
  };
  live.security = std::make_shared<AccountSecurityStore>(std::move(store));
  return live;
}

}  // namespace halvo
