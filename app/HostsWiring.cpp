#include "app/HostsWiring.hpp"

#include "app/Keychain.hpp"
#include "app/SecretPasteboard.hpp"
#include "features/hosts/HostsStore.hpp"
#include "platform/Log.hpp"
#include "platform/Pasteboard.hpp"

namespace halvo {

HostsWiring::HostsWiring(Given given)
    : terminals_(std::make_unique<LinuxTerminalApps>(LinuxTerminalApps::systemSeams())) {
  HostsStore::Services s;
  s.loop = &given.loop;
  s.defaults = &given.defaults;
  s.storeURL = given.supportFolder / "hosts.json";
  s.sshDirectory = given.home / ".ssh";
  s.home = given.home;
  s.readPassword = [keychain = given.keychain](const std::string& account) { return keychain().readString(account); };
  s.writePassword = [keychain = given.keychain](const std::string& value, const std::string& account) {
    return keychain().write(value, account).kind != Keychain::WriteResult::Kind::failed;
  };
  s.copySecret = [secrets = given.secretPasteboard](const std::string& secret) {
    auto pasteboard = secrets ? secrets() : nullptr;
    return pasteboard && pasteboard->copy(secret, "hosts") == SecretPasteboard::Outcome::copied;
  };
  s.copyText = [pasteboard = given.pasteboard](const std::string& text) {
    if (!pasteboard().setString(text)) platform::Log::line("Halvo hosts: the clipboard refused the command");
  };
  s.terminals = terminals_.get();
  s.log = [](const std::string& line) { platform::Log::line(line); };
  store_ = std::make_shared<HostsStore>(std::move(s));
}

HostsWiring::~HostsWiring() {
  if (store_) store_->flush();
}

}  // namespace halvo
