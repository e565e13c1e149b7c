#pragma once
// The one observable Cloud state the drop bay, the notch's Cloud faces and the Cloud
// screen share: the account's Cloud record, the keep in hand and the files waiting for
// it, the last failure, the pane of a refused drop, and the originals of kept files
// (which can go to the Trash once checked, and come back).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/CloudAPI.hpp"
#include "cloud/CloudActivity.hpp"
#include "cloud/CloudFailure.hpp"
#include "cloud/CloudKeepTile.hpp"
#include "cloud/CloudPeekAnswers.hpp"
#include "cloud/CloudWire.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

namespace platform {
class RunLoop;
class UserDefaults;
}  // namespace platform

class CloudKeep;

inline constexpr std::string_view kCloudKeepInBayKey = Settings::cloudKeepInBay.key;
inline constexpr std::string_view kCloudOfferRemoveKey = Settings::cloudOfferRemove.key;
inline constexpr std::string_view kCloudHerePathsKey = Settings::cloudHerePathsKey;

// Where this computer keeps its copy of each kept item ("cloud.here.paths").
struct CloudHerePaths {
  static std::map<std::string, std::string> read(const platform::UserDefaults& defaults);
  static void remember(std::string_view itemId, const std::filesystem::path& path, platform::UserDefaults& defaults);
  static void forget(std::string_view itemId, platform::UserDefaults& defaults);
  // The recorded path, only when a file exists there.
  static std::optional<std::filesystem::path> copyURL(std::string_view itemId, const platform::UserDefaults& defaults);
  static bool hasCopy(std::string_view itemId, const platform::UserDefaults& defaults) { return copyURL(itemId, defaults).has_value(); }
};
inline void rememberHerePath(std::string_view itemId, const std::filesystem::path& path, platform::UserDefaults& defaults) {
  CloudHerePaths::remember(itemId, path, defaults);
}

// While a keep only moves its counts, its progress is shown at most this often: a folder of
// thousands of small files would otherwise draw the notch again for every file. A new stage,
// a pause, another item or the end is shown at once.
inline constexpr std::chrono::milliseconds kCloudKeepProgressEvery{100};

class CloudStore : public platform::Observable {
 public:
  using Trash = std::function<platform::Result<std::filesystem::path, std::error_code>(const std::filesystem::path&)>;

  CloudStore(platform::RunLoop& loop, platform::UserDefaults& defaults, Trash trash);
  ~CloudStore() override;

  platform::Published<std::optional<CloudWire::Me>> me;
  platform::Published<std::optional<CloudKeepProgress>> keeping;
  platform::Published<std::vector<std::filesystem::path>> waiting;
  platform::Published<std::optional<CloudFailure>> lastFailure;
  platform::Published<std::optional<CloudLockedDrop>> lockedDrop;
  platform::Published<std::optional<CloudKeepFailed>> shownFailure;
  platform::Published<std::map<std::string, std::filesystem::path>> originals;
  platform::Published<std::map<std::string, std::filesystem::path>> trashed;
  platform::Published<std::optional<CloudCallFailure>> meFailure;

  const CloudAPI* api = nullptr;
  CloudKeep* engine = nullptr;
  std::function<void(const std::optional<CloudKeepProgress>&)> post;
  std::function<void(const std::optional<CloudLockedDrop>&)> postLocked;
  std::function<void(const std::optional<CloudKeepFailed>&)> postFailure;
  std::function<void(const std::string&)> say;
  std::function<void(const std::string&)> log;
  // The notch's Cloud screen; answers whether a notch showed it.
  std::function<bool()> openCloudScreen;
  std::function<void()> openCloudSettings;  // Settings at its Cloud section
  // Settings at Cloud's recovery key row, which says how to get the key; none: the section.
  std::function<void()> openRecoveryKeySettings;
  // Settings at Passwords and codes, on the sync switch
  std::function<void()> openSyncSettings;
  std::function<bool(const std::string&)> openURL;  // mail
  std::function<bool()> openWiFiSettings;            // the desktop's network settings; false: none opened

  bool showsKeepTarget() const;
  CloudKeepTile stateWords(const CloudWire::Me& record) const { return cloudStateWords(record); }
  std::optional<CloudFailure> keep(std::vector<std::filesystem::path> urls);
  platform::Task<void> refreshMe();
  void apply(std::optional<CloudWire::Me> record);
  void receiveProgress(const std::optional<CloudKeepProgress>& progress);
  void stopKeeping();
  bool isTrashed(std::string_view itemId) const;
  bool originalExists(std::string_view itemId) const;
  bool canOfferRemove(std::string_view itemId) const;
  bool removeOriginal(std::string_view itemId);
  bool putBack(std::string_view itemId);
  void clearShownFailure();
  // The keep peek's and the failure peek's buttons.
  CloudPeekAnswer answerKeepPeek(const CloudPeekPress& press);
  CloudPeekAnswer answerKeepFailure(const CloudPeekPress& press);
  // The failed keep's own button: a settings link, the Cloud section, a mail, or a fresh keep.
  void fix(const CloudKeepFailed& failed);
  // A fix pressed elsewhere (`pressedOn` names where, for its log line); `url` is the item a
  // fresh keep takes, empty when there is none.
  void fix(CloudFailure::Action action, const std::string& url, std::string_view pressedOn);
  bool showLockedDrop(const CloudWire::Me& record, const std::optional<std::string>& name);
  std::optional<CloudLockedDrop::Action> answerLocked(std::optional<CloudLockedDrop::Action> action);
  bool draining() const { return running_; }
  const std::optional<std::filesystem::path>& current() const { return current_; }

 private:
  platform::Task<void> drain();
  void writeLog(const std::string& line) const;
  void openSettingsAtCloud() const;
  void sayLine(const std::string& line) const;

  // A keep's progress shown at once, or held for the next showing (kCloudKeepProgressEvery).
  void showKeeping(const std::optional<CloudKeepProgress>& progress);

  platform::RunLoop& loop_;
  std::optional<platform::Clock::MonoTime> keepShownAt_;
  std::optional<std::optional<CloudKeepProgress>> keepHeld_;
  platform::WorkItem showKeepHeld_;
  platform::UserDefaults& defaults_;
  Trash trash_;
  bool running_ = false;
  std::optional<std::filesystem::path> current_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo
