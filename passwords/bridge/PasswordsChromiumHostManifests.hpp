#pragma once
// The native-messaging host manifests that let Chromium-family browsers start
// halvo-chromium-host: written, refreshed or removed in each installed browser's
// profile folder under ~/.config, unless the browser's managed policy keeps it from
// starting the host. One summary line per run.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "settingkeys/SettingKeys.hpp"
#include "vault/PasswordsLoginDraft.hpp"

namespace halvo {

class PasswordsChromiumHostManifests {
 public:
  struct Browser {
    std::string name;
    std::string folder;  // below the config folder; empty: no such browser here
    std::string policyFolder;  // the managed policies' JSON folder
    PasswordsBrowser browser = PasswordsBrowser::other;
    bool operator==(const Browser&) const = default;
  };
  struct Outcome {
    enum class Case { blockedByPolicy, failed, notInstalled, written, unchanged, rewroteMoved, rewroteChanged, removed };
    Case kind = Case::notInstalled;
    std::string reason;  // blockedByPolicy, failed
    bool operator==(const Outcome&) const = default;
  };
  struct Report {
    Browser browser;
    Outcome outcome;
    bool operator==(const Report&) const = default;
  };
  struct Seams {
    std::filesystem::path configFolder;          // ~/.config, or $XDG_CONFIG_HOME
    std::optional<std::string> hostPath;         // none: no executable host beside halvo
    std::function<bool()> isEnabled;             // "passwords.chromium.enabled"
    // A managed policy's value for a browser, none when it sets none.
    std::function<std::optional<nlohmann::json>(const std::string& key, const Browser&)> policy;
    std::function<void(const std::string&)> log;
  };

  static constexpr std::string_view hostName = "com.pelk27w.halvo.passwords";
  static constexpr std::string_view enabledKey = Settings::chromiumBridgeEnabledKey;
  // The extension the manifests allow when the settings name no other.
  static constexpr std::string_view defaultExtensionID = "inmcicadnkhoddibdhjideoojknbfpib";

  PasswordsChromiumHostManifests(Seams seams, std::string pinnedExtensionID);

  static const std::vector<Browser>& browsers();
  std::vector<Report> writeAll();
  std::vector<Report> removeAll();
  // Writes when support is on, removes when it is off.
  std::vector<Report> apply();
  std::vector<Report> reports() const;
  std::optional<std::string> policyBlock(const Browser& browser) const;
  bool isPinnedOrigin(const std::optional<std::string>& origin) const;
  std::filesystem::path manifestPath(const Browser& browser) const;
  // The manifest's exact bytes: sorted keys, two spaces, " : ", escaped slashes.
  std::string manifestText() const;
  static std::string errorText(const std::error_code& error);

  // The live seams: the user's config folder, the host beside halvo, the managed JSON
  // policy folders of /etc.
  static Seams liveSeams(const std::filesystem::path& helpersFolder, std::function<bool()> isEnabled,
                         std::function<void(const std::string&)> log);

 private:
  Seams seams_;
  std::string pinned_;
  mutable std::mutex lock_;
  std::vector<Report> reports_;
};

}  // namespace halvo
