#pragma once
// The Cloud services in the running program: the Cloud client over the account session,
// the key provider, the keep engine with its journals, and the shared Cloud store tied
// to the notch's live activities ("cloud.keep", "cloud.locked", "cloud.keep.failed"),
// the signed-in account and a launch task that refreshes the account and resumes keeps.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/ConfirmClient.hpp"
#include "cloud/CloudActivity.hpp"
#include "drop/api/DropHTTP.hpp"
#include "platform/Signal.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

class ActivityFaceTable;
class CloudAPI;
class CloudExport;
class CloudExportCenter;
class CloudExportJournalStore;
class CloudGetBackCenter;
class FileManager;
class DesktopFiles;
class LiveDesktopFiles;
class CloudKeep;
class CloudLinkModel;
class CloudPartLane;
class CloudList;
class CloudScreenLive;
struct CloudShelfItem;
class CloudKeyProvider;
class CloudKeyVault;
class CloudStore;
class CloudWebApprovalController;
class DropHTTP;
class DropLiveEngine;
class FileCloudKeepJournals;
class HttpSyncTransport;
class LiveActivityCoordinator;
class VaultStore;
struct ActivityAction;
struct ActivityOutcome;
struct LiveActivity;

namespace platform {
class DBus;
class Http;
class Paths;
class RunLoop;
class UserDefaults;
class WorkerPool;
}  // namespace platform

inline constexpr std::string_view kCloudOriginKey = Settings::cloudOriginKey;
inline constexpr std::string_view kCloudDefaultOrigin = "https://api.halvo.app";
inline constexpr std::string_view kCloudOriginEnvironment = "HALVO_CLOUD_ORIGIN";
// Connection clients a keep sends its parts over, each with its own thread: a part is
// sealed on its client's thread as it goes out, so one client would seal one part at a time.
inline constexpr std::size_t kCloudPartLaneClients = 4;

struct CloudWiringDeps {
  platform::RunLoop* loop = nullptr;
  platform::WorkerPool* pool = nullptr;  // sealing, digests and file work
  const platform::Paths* paths = nullptr;
  platform::UserDefaults* defaults = nullptr;
  platform::Http* http = nullptr;
  // A fresh client for each of a keep's part lanes; none: the lanes share `http`.
  std::function<std::unique_ptr<platform::Http>()> partHttp;
  DropSessionSource session;  // the account's bearer session, read for each request
  // Whether an account is signed in, as the screens and the widget draw it.
  std::function<bool()> signedIn;
  std::function<std::shared_ptr<VaultStore>()> vault;   // the codes vault's store, when loaded
  // The account's recovery public key from the vault sync's verified log; none until it verifies.
  std::function<platform::Task<std::optional<platform::Bytes>>()> recoveryPublicKey;
  // Whether the codes sync here is on (turning on, resuming or on), the one road to a
  // recovery key; none: not known.
  std::function<bool()> syncOn;
  std::shared_ptr<LiveActivityCoordinator> coordinator;
  // The account's address now, and its changes; the address present when the changes are
  // first followed is no news.
  std::function<std::optional<std::string>()> accountEmail;
  platform::Signal<std::optional<std::string>>* accountEmails = nullptr;
  std::function<void(const std::string&)> log;
  std::function<bool(const std::string&)> openURL;  // mail and file-manager links
  platform::DBus* sessionBus = nullptr;              // the file manager
  LiveDesktopFiles* files = nullptr;                 // the desktop's one file chooser; none: no panels
  std::string homeFolder;
  // Browser approval: this computer's Drop device id, Confirm it's you, and the Drop
  // engine's "cloud_approval" hints (none: the controller polls at start only).
  DropDeviceSource deviceId;
  std::function<platform::Task<platform::Result<ConfirmToken, ConfirmItsYouError>>(ConfirmAction, std::string)> confirm;
  platform::Signal<>* approvalHints = nullptr;
  std::function<void()> openCloudSettings;        // the Settings window at its Cloud section
  std::function<void()> openRecoveryKeySettings;  // at that section's recovery key row
  std::function<void()> openSyncSettings;         // at Passwords and codes, on the sync switch
  std::function<void(const std::string&)> copyText;  // the clipboard (share links)
};

class CodesLaunch;
struct CloudRunning;

// The activities the Cloud services post draw with Cloud's faces: puts Cloud's row in the table.
void addCloudFaces(ActivityFaceTable& faces);

class CloudServices {
 public:
  // Builds and connects everything but the browser approvals (startApprovals), once; a
  // second call while wired gives none.
  static std::unique_ptr<CloudServices> wire(CloudWiringDeps deps);
  // The recovery key Cloud seals its first key to: the codes' vault sync engine's, read
  // from its verified log; none while codes do not sync here.
  static platform::Task<std::optional<platform::Bytes>> syncedRecoveryKey(std::shared_ptr<CodesLaunch> launch);
  // Whether the codes sync is on here as the settings show it: turning on, resuming or on.
  static bool syncOn(const std::shared_ptr<CodesLaunch>& launch);
  ~CloudServices();  // unwires: the store is disconnected and the provider forgets its key

  CloudStore& store() { return *store_; }
  CloudKeep& engine() { return *engine_; }
  CloudKeyProvider& keys() { return *keys_; }
  const CloudAPI& api() const { return *api_; }
  FileManager& desktop() { return *desktop_; }
  // None until startApprovals.
  CloudWebApprovalController* approvals() { return approvals_.get(); }
  CloudExportCenter& exportCenter() { return *exportCenter_; }
  void presentExportSheet();
  // The browser-approval controller, made, registered for its activity and started; once.
  // The launch does it after the settings and Cloud card hooks are in.
  void startApprovals();
  // The Drop engine's "cloud_approval" hints wake the approval controller from now on
  // (the Drop engine starts after Cloud is wired).
  void listenForApprovalHints(platform::Signal<>& hints);
  // The share-link sheet's model for a kept file; a made link goes to the clipboard.
  std::shared_ptr<CloudLinkModel> shareLink(CloudShelfItem item);
  // The Cloud screen's live side over the kept list, made on first use.
  std::shared_ptr<CloudScreenLive> screenLive();
  // The download-everything journal: "current.json" in "CloudExport".
  static std::filesystem::path exportJournalFile(const platform::Paths& paths);
  // Whether the account's address differs from the last one seen (which it becomes): the
  // same address again, or a second sign-out, is no news.
  static bool emailChanged(std::optional<std::optional<std::string>>& seen, const std::optional<std::string>& email) {
    if (seen.has_value() && *seen == email) return false;
    seen = email;
    return true;
  }
  // Tells `changed` of each new address (none: signed out) from now on; `present`, the one
  // the account has as this begins, is not news.
  static platform::Subscription followAccountEmails(platform::Signal<std::optional<std::string>>& emails,
                                                    std::optional<std::string> present,
                                                    std::function<void(const std::optional<std::string>&)> changed);
  static LiveActivity exportActivity(const CloudExportProgress& progress);

  // The origin of the Cloud service: the environment's when it is a usable origin, else
  // the setting's, else the default.
  static std::string origin(const platform::UserDefaults& defaults, const std::function<void(const std::string&)>& log);
  // The keep journals' folder: "keeps" in "Cloud" in the codes folder.
  static std::filesystem::path journalsFolder(const platform::Paths& paths);
  // Where link pages live: the "cloud.linkOrigin" setting when it is a usable origin, else the default.
  static std::string linkOrigin(const platform::UserDefaults& defaults);
  static std::filesystem::path scratchFolder(const platform::Paths& paths);
  // The partial files of downloads being written, swept at every start.

  // What the locked pane's buttons do; a text is why nothing was done.
  static std::optional<std::string> handleLockedPaneAction(CloudStore& store, const ActivityAction& action,
                                                           const std::function<void(CloudLockedDrop::Action)>& run,
                                                           const std::function<void(const std::string&)>& log);
  // The locked pane's button once the pane was answered: Write to us opens a mail to
  // support, then the notch shows its Cloud page.
  static void runLockedPaneAction(CloudLockedDrop::Action action, const std::function<bool(const std::string&)>& openURL,
                                  const std::function<bool()>& openCloudPage,
                                  const std::function<void(const std::string&)>& log);
  static LiveActivity keepActivity(const CloudKeepProgress& progress);
  static LiveActivity lockedActivity(const CloudLockedDrop& drop);
  static LiveActivity failedActivity(const CloudKeepFailed& failed);
  static LiveActivity approvalActivity(const CloudApprovalAsk& ask, bool pinned);

 private:
  explicit CloudServices(CloudWiringDeps deps);
  void connect();
  // The keep, failure and export activities' buttons reach the store and the export centre.
  void wireCloudActivities();
  void wireGettingBack();

  CloudWiringDeps deps_;
  std::unique_ptr<HttpSyncTransport> transport_;
  std::unique_ptr<CloudAPI> api_;
  std::unique_ptr<CloudKeyVault> vaultView_;
  std::shared_ptr<VaultStore> heldStore_;
  std::unique_ptr<CloudKeyProvider> keys_;
  std::unique_ptr<FileCloudKeepJournals> journals_;
  std::vector<std::unique_ptr<platform::Http>> laneClients_;
  std::vector<std::unique_ptr<CloudPartLane>> lanes_;
  std::unique_ptr<CloudKeep> engine_;
  std::shared_ptr<CloudStore> store_;
  std::unique_ptr<FileManager> desktop_;
  std::shared_ptr<DesktopFiles> files_;  // the choosers of what to keep and where a download goes
  std::unique_ptr<CloudExportJournalStore> exportJournal_;
  std::unique_ptr<CloudExport> exporter_;
  std::shared_ptr<CloudExportCenter> exportCenter_;
  std::shared_ptr<CloudGetBackCenter> getBackCenter_;
  std::shared_ptr<CloudList> list_;
  std::shared_ptr<CloudScreenLive> screen_;
  std::unique_ptr<DropHTTP> approvalHttp_;
  std::shared_ptr<CloudWebApprovalController> approvals_;
  platform::Subscription hints_;
  platform::Subscription emails_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // The client and the key provider as the screen's calls and the list reach them at each call.
  std::shared_ptr<CloudRunning> running_;
};

// The live Drop engine's "cloud_approval" hints wake Cloud's approval controller.
void listenForCloudApprovalHints(CloudServices& cloud, DropLiveEngine& drop);
// The sync hints Drop's socket hears, for as long as the subscription lives.
platform::Subscription listenForSyncHints(DropLiveEngine& drop, std::function<void()> heard);

}  // namespace halvo
