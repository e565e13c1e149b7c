#pragma once
// The one model of the SSH hosts: the saved hosts (hosts.json, written whole 0.4 s after
// the last change; passwords in the key store), the hosts of the ssh configuration, the
// team's hosts, the draft the add and edit forms work on, the default terminal, and the
// merged list every host list shows. Connecting builds one ssh argv and hands it to the
// chosen terminal, copying a stored password first. Main thread only.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/hosts/HostRecords.hpp"
#include "features/hosts/SSHConfigReader.hpp"
#include "features/hosts/TerminalApps.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}

class HostsStore : public platform::Observable, public std::enable_shared_from_this<HostsStore> {
 public:
  // From the last change to the write of hosts.json.
  static constexpr std::chrono::milliseconds kSaveDelay{400};
  static constexpr std::string_view kDefaultTerminalKey = Settings::hostsDefaultTerminalKey;

  struct ConnectResult {
    enum class Kind { launched, commandCopied, launchedPasswordCopied, failed };
    Kind kind = Kind::failed;
    HostTerminal terminal = HostTerminal::terminal;
    std::string sentence{};  // failed
    bool operator==(const ConnectResult&) const = default;
    static ConnectResult failure(std::string s) { return {Kind::failed, HostTerminal::terminal, std::move(s)}; }
  };
  // The row's line for a result: none for a launch.
  static std::optional<HostsReading::Feedback> feedback(const ConnectResult& result);

  struct Services {
    platform::RunLoop* loop = nullptr;             // the debounced save and connects; none: never saved
    platform::UserDefaults* defaults = nullptr;    // "hostsDefaultTerminal"; none: Terminal
    std::filesystem::path storeURL{};              // hosts.json; empty: nothing read or written
    std::filesystem::path sshDirectory{};          // its "config" is read; empty: no configured hosts
    std::filesystem::path home{};                  // what "~/" stands for
    std::function<std::optional<std::string>(const std::string& account)> readPassword{};
    // An empty value removes the item; false when the key store kept the old value.
    std::function<bool(const std::string& value, const std::string& account)> writePassword{};
    // The password on the clipboard, concealed and cleared later; false when refused.
    std::function<bool(const std::string& secret)> copySecret{};
    // Plain text on the clipboard (the command for Tabby and Warp).
    std::function<void(const std::string& text)> copyText{};
    TerminalApps* terminals = nullptr;  // none: no terminal is installed
    std::function<void(const std::string& line)> log{};
  };

  // A store over nothing: no file, no key store, no terminals.
  HostsStore() : HostsStore(Services{}) {}
  explicit HostsStore(Services services);
  ~HostsStore() override;
  HostsStore(const HostsStore&) = delete;
  HostsStore& operator=(const HostsStore&) = delete;

  platform::Published<std::vector<SSHProfile>> profiles;
  platform::Published<std::vector<SSHConfigHost>> configHosts;
  platform::Published<std::optional<std::string>> configError;
  platform::Published<std::map<std::string, double>> configLastUsed;  // alias → seconds since 2001
  platform::Published<std::vector<TeamHost>> teamHosts;
  platform::Published<std::optional<SSHProfile>> draft;
  platform::Published<bool> draftIsNew{false};
  platform::Published<std::string> draftPassword;
  platform::Published<std::optional<std::string>> loadFailure;
  // Bumped by announceChange(): the views of the store redraw (the default terminal changed).
  platform::Published<std::uint64_t> revision{0};

  const std::filesystem::path& sshDirectory() const { return services_.sshDirectory; }
  const std::filesystem::path& storeURL() const { return services_.storeURL; }
  platform::UserDefaults* defaults() const { return services_.defaults; }
  platform::RunLoop* loop() const { return services_.loop; }
  bool unsaved() const { return unsaved_; }
  // The configuration reads made so far (a refresh that found nothing changed reads none).
  int configReads() const { return configReads_; }

  std::string defaultTerminalID() const;
  // Writes "hostsDefaultTerminal" after telling the store's views.
  void setDefaultTerminalID(const std::string& id);
  void announceChange();
  HostTerminal terminal(const HostEntry& entry) const;
  bool isInstalled(HostTerminal t) const { return services_.terminals && services_.terminals->isInstalled(t); }

  std::vector<HostEntry> entries() const;
  void refreshConfig();
  void setTeamHosts(std::vector<TeamHost> hosts) { teamHosts = std::move(hosts); }

  void beginDraft(const std::optional<SSHProfile>& editing);
  void cancelDraft();
  // A draft whose host, trimmed of spaces and tabs, is not empty, and whose host and user
  // do not begin with "-".
  static bool canSave(const std::optional<SSHProfile>& draft);
  void saveDraft();
  void upsert(const SSHProfile& profile, const std::optional<std::string>& password);
  void remove(const platform::Uuid& id);
  void markUsed(const platform::Uuid& id);

  void scheduleSave();
  void save();
  // The pending save now (the application quits).
  void flush();

  platform::Task<ConnectResult> connect(HostEntry entry);
  // Runs a connect on the store's loop and hands its result to `done` there; without a
  // loop it runs at once.
  void connectThen(const HostEntry& entry, std::function<void(const ConnectResult&)> done);
  ConnectResult connectNow(const HostEntry& entry);

 private:
  void load();
  void note(const std::string& line) const;
  double now() const;
  HostTerminal defaultTerminal() const;
  enum class Outcome { launched, copied, noAnswer };
  Outcome launch(HostTerminal t, const std::vector<std::string>& argv, const std::string& command);

  Services services_;
  platform::WorkItem saveWork_;
  bool unsaved_ = false;
  std::optional<SSHConfigReader::Stamps> configSignature_;
  int configReads_ = 0;
};

}  // namespace halvo
