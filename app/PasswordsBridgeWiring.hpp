#pragma once
// The live password bridge: the pairing over the keychain, the router over the password
// vault (over the codes vault's store), the lock, the secret pasteboard and the
// generator, and the server on the group container's socket.
#include <filesystem>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>

#include "activity/LiveActivity.hpp"
#include "codes/CodesVault.hpp"
#include "passwords/bridge/PasswordsBridgeRouter.hpp"
#include "passwords/bridge/PasswordsChromiumHostManifests.hpp"
#include "passwords/import/PasswordsGenerator.hpp"
#include "passwords/offer/PasswordsOfferProvider.hpp"
#include "passwords/offer/PasswordsOfferRules.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Signal.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

class LiveActivityCoordinator;
class PasswordsOfferProvider;
class PasswordsOfferKeys;
class PasswordsOfferHandoff;
class PasswordsFillPresenting;
class PasswordsOfferSwitch;
class PasswordsWidgetModel;
class PasswordsBridgeServer;
class PasswordsChromiumHostManifests;
class PasswordsChromiumPairing;
class PasswordsChromeHeard;
class PasswordsPairingPrompt;
class PasswordsLockBridge;
class PasswordsLidWatch;
class PasswordsVaultLive;
class SecretPasteboard;
class VaultStore;
class AtspiReader;
class PasswordsAccessibilitySwitch;
namespace platform {
class Executor;
class DBus;
class KeyPoster;
class SerialQueue;
class KeychainStore;
class Paths;
class UserDefaults;
enum class SessionEvent;
}  // namespace platform

// The password the router hands an extension that asks for one: five lower-case words
// joined by "-", or characters with digits and symbols (20 unless a length is asked).
// A failed random source is logged and gives none.
class PasswordsLaunchMaker final : public PasswordsBridgePasswordMaker {
 public:
  using Source = PasswordsGenerator::RandomSource;
  explicit PasswordsLaunchMaker(std::function<void(const std::string&)> log, Source source = PasswordsGenerator::randomBytes)
      : log_(std::move(log)), source_(std::move(source)) {}
  std::optional<std::string> make(std::optional<int> length, bool words) override;

 private:
  std::function<void(const std::string&)> log_;
  Source source_;
};

class CodesModel;

struct PasswordsBridgeParts {
  platform::RunLoop* loop = nullptr;
  platform::Executor* work = nullptr;  // the program's pool, where logins are typed
  const platform::Paths* paths = nullptr;
  platform::UserDefaults* defaults = nullptr;
  platform::KeychainStore* keychain = nullptr;
  std::function<std::shared_ptr<VaultStore>()> store;  // none until the codes vault is made
  // The codes' model, whose lock is the passwords' too, and whose code follows a login.
  std::function<std::shared_ptr<CodesModel>()> codesModel;
  std::function<std::shared_ptr<SecretPasteboard>()> pasteboard;
  platform::Signal<platform::SessionEvent>* sessionEvents = nullptr;
  std::shared_ptr<LiveActivityCoordinator> activities;  // the closed notch; none: no login offer
  // Typing a login without the extension: the session bus (for the accessibility bus),
  // the key poster, the program in front and whether the application is live.
  platform::DBus* session = nullptr;
  platform::DBus* systemBus = nullptr;  // logind's lid; none: the lid counts as open
  std::function<platform::KeyPoster*()> keys;
  std::function<int()> frontPid;
  // The program in front: its executable (none when unknown) and process.
  std::function<std::pair<std::optional<std::string>, int>()> frontApp;
  // Calls back with the program in front (its executable and process) each time it changes.
  std::function<platform::Subscription(std::function<void(std::optional<std::string>, int)>)> watchFront;
  std::function<bool()> isLive;
  // Whether the left mouse button is down now (a drag under way); none: never.
  std::function<bool()> leftButtonDown;
  // The keys of a hovered offer (none: the offer takes no keys) and a page opener.
  std::shared_ptr<PasswordsOfferKeys> offerKeys;
  std::function<void(const std::string&)> openURL;
  // The flight of a fill from the notch to the field (none: typing starts at once).
  std::function<std::shared_ptr<PasswordsFillPresenting>()> fillMotion;
  // The sites the login offer looks after, which the code offer reads too; none: the offer's own.
  std::shared_ptr<PasswordsOfferHandoff> offerHandoff;
  std::filesystem::path helpersFolder;  // where halvo-autofill and halvo-chromium-host lie
  std::string version;
  // Told of every Chromium-family extension connection; none: nobody listens.
  PasswordsChromeHeard* chromeHeard = nullptr;
  std::function<void(const std::string&)> log;
};

// The code a browser extension is given for a login's linked code: the reading's digits
// until its end, or 30 s from `at` for a counter-based code.
PasswordsBridgeCode passwordsBridgeCodeOf(const CodesReading& reading, PasswordsDate at);

// Whether the shared lock asks for Touch ID before the codes show ("codes.askTouchID.v1",
// on when absent or unreadable), read anew through a settings store made for this one
// read, so a bad value is reported at each read.
bool codesAskTouchID(platform::UserDefaults& defaults, platform::RunLoop& loop);

// The offer's repeating timer: on `loop`, with a tolerance of a third of its interval.
PasswordsOfferProvider::Repeating passwordsOfferRepeating(platform::RunLoop& loop);

// What around the notch holds a login offer back: a meeting under way or Parlo recording
// (on a call), a volume or brightness display, or the left mouse button down (a drag).
PasswordsOfferSurroundings passwordsOfferSurroundings(const std::vector<LiveActivity>& activities, bool leftButtonDown,
                                                      platform::Clock::WallTime now);

// Reads again what holds a login offer back until it clears. Armed each time the offer
// finds its surroundings not clear, it reads them at the offer's own pace and, the first
// time they are clear, runs `cleared` once (the held page is decided again) and rests. A
// drag's end (the button let go) changes no activity on the notch, nor does a meeting that
// runs past its end, so neither would be heard otherwise. Main loop only.
class PasswordsSurroundingsWatch {
 public:
  static constexpr std::chrono::milliseconds checkEvery{
      static_cast<std::int64_t>(PasswordsOfferProvider::pollSeconds * 1000)};
  PasswordsSurroundingsWatch(platform::RunLoop& loop, std::function<PasswordsOfferSurroundings()> read,
                             std::function<void()> cleared);
  ~PasswordsSurroundingsWatch();
  PasswordsSurroundingsWatch(const PasswordsSurroundingsWatch&) = delete;
  PasswordsSurroundingsWatch& operator=(const PasswordsSurroundingsWatch&) = delete;
  void arm();
  bool armed() const { return timer_.isPending(); }

 private:
  void check();
  platform::RunLoop& loop_;
  std::function<PasswordsOfferSurroundings()> read_;
  std::function<void()> cleared_;
  platform::WorkItem timer_;
};

class PasswordsBridgeWiring {
 public:
  // The chromium extension id the host manifests allow, unless the setting names another.
  static constexpr std::string_view extensionIDKey = Settings::chromiumExtensionIDKey;
  static constexpr const char* defaultExtensionID = PasswordsChromiumHostManifests::defaultExtensionID.data();

  static std::unique_ptr<PasswordsBridgeWiring> start(PasswordsBridgeParts parts);
  ~PasswordsBridgeWiring();

  PasswordsBridgeServer& server() { return *server_; }
  PasswordsBridgeRouter& router() { return *router_; }
  // The lock and the vault the bridge serves, shared with the passwords page; none until
  // the codes vault's store is there.
  const std::shared_ptr<PasswordsLockBridge>& gate() const { return gate_; }
  const std::shared_ptr<PasswordsVaultLive>& vault() const { return vault_; }
  // Starts the vault the bridge serves, hands it to the router and builds the pairing
  // question; `makeModels` builds the screens' models over it before the line that says
  // the start is done. Once; nothing of it without the codes vault's store.
  void startVault(const std::function<void()>& makeModels = {});
  // Starts the login offer over the started vault (none: it says so), which follows the
  // program in front once the vault's launch read is done, and gives the widget's model,
  // if any, its page in front and its Fill in. Once.
  void startOffer(PasswordsWidgetModel* widget);
  // Gives the passwords widget's model the page in front and its Fill in through the
  // login offer; a widget made before the offer is wired gets "not started" fills.
  void wireWidget(PasswordsWidgetModel& model);
  // The login offer of a page at `address` on the notch, as a browser reporting it would
  // bring it: the detail pane's "See the offer in the notch".
  void previewOffer(const std::string& address);
  // Whether the lid is shut, as the lid watch last heard it; open before the offer starts it.
  bool lidClosed() const;
  // The offer's Accessibility fix: the accessibility bus switched on and connected again,
  // and the desktop's Accessibility settings opened; why they did not open, if not.
  std::optional<std::string> fixAccessibility();
  // Logins can be typed: the accessibility bus answers.
  bool typingAllowed() const;
  // "passwords.chromium.enabled" on, and every browser's host manifest written again.
  void enableChromiumHosts();
  // The pairing question the passwords page shows while a browser's request waits; none
  // until the vault is started.
  const std::shared_ptr<PasswordsPairingPrompt>& prompt() const { return prompt_; }

 private:
  explicit PasswordsBridgeWiring(PasswordsBridgeParts parts);
  void makeOffer();
  // Starts the offer's switch (and its following of the settings); once.
  void startOfferSwitch();

  PasswordsBridgeParts parts_;
  std::shared_ptr<PasswordsChromiumPairing> pairing_;
  std::shared_ptr<PasswordsPairingPrompt> prompt_;
  std::shared_ptr<PasswordsBridgeRouter> router_;
  std::unique_ptr<PasswordsBridgeServer> server_;
  std::unique_ptr<PasswordsChromiumHostManifests> manifests_;
  std::shared_ptr<PasswordsLockBridge> gate_;
  std::shared_ptr<PasswordsVaultLive> vault_;
  std::shared_ptr<PasswordsOfferProvider> offer_;
  std::unique_ptr<PasswordsAccessibilitySwitch> a11y_;  // the focused field's reader, once the bus is found
  std::unique_ptr<PasswordsLidWatch> lid_;
  std::unique_ptr<platform::SerialQueue> typing_;
  platform::Subscription lockWatch_;
  platform::Subscription activitiesWatch_;
  std::unique_ptr<PasswordsOfferSwitch> offerSwitch_;
  std::unique_ptr<PasswordsSurroundingsWatch> surroundingsWatch_;
  platform::Subscription defaultsWatch_;
  platform::Subscription storeRead_;  // until the vault's launch read is done
  // The offer's start, posted once the read is done; the token goes with this wiring, so a
  // start still queued then does nothing.
  bool offerStartPosted_ = false;
  std::shared_ptr<bool> offerStartAlive_ = std::make_shared<bool>(true);
};

}  // namespace halvo
